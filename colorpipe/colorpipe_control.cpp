// The host-side control loops: software auto exposure with its software gain
// and fade, software white balance with the slow trim of the sensor's
// relative gains, and the parameter refreshes the tone and white-balance
// states call. Register writes only go to the display worker's pending list.
#include "colorpipe.h"
#include "filter.h"

#include "imageproc/mipaexposure.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipconvert.h"
#include "imageproc/mipgamma.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_shared.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns frame measurements into exposure, gain and colour settings. AutoExposure runs the exposure
// step and counts down m_nGainPush; AutoWhiteBalance holds off until that count is zero, then may
// change the sensor's red and blue ratios and set the count to 4, which makes the next
// AutoExposure call write the gains out. The exposure step also yields a fade between 0 and 1, and
// NewAeFade spreads it to saturation, aperture and exposure target. The later methods hand stored
// states to the colour corrector, and each applied value is remembered so that an unchanged one
// costs no refresh.
double relgain_adjustment(double ccm, double rel, int, double step, double band, bool atEdge)
{
    double h = rel * (ccm - 1 - band);
    if (rel * band > std::fabs(h))
        h = 0;
    // At the edge of the corrector's range a ratio already below 0.8 may not fall further and one
    // above 2 may not rise further, while moves back towards the middle still pass.
    if (atEdge && ((rel < 0.8 && h < 0) || (h > 0 && rel > 2)))
        h = 0;
    // One call moves the ratio by at most a fifth of itself: with rel 1, ccm 2, band 0.1 and step
    // 0.5 the wish is 0.45, and 0.2 is returned.
    return std::clamp(step * h, -0.2 * rel, 0.2 * rel);
}

// The fade is 1 at the lowest gain and falls linearly to 0 at the highest, which is taken as at
// least 16. With limits 1 and 8 the span is 15, so a gain of 4 gives 1 - 3/15 = 0.8.
double CColorPipe::AeFade(double gain, double gmin, double gmax)
{
    const double span = std::max(gmax, 16.0) - gmin;
    // No room between the limits (a model without gains) leaves nothing to fade.
    if (!(span > 0))
        return 1;
    return std::clamp(1 - (gain - gmin) / span, 0.0, 1.0);
}

// Returns true when out holds the amplified copy. On false, out has not been written, so the
// caller has to go on with in.
bool CColorPipe::SoftwareGain(const unsigned char *in, unsigned char *out)
{
    const double gain = m_dSoftwareGain;
    const int w = RawWidth(), h = RawHeight();
    // Writing the test as !(gain >= 1.01) also turns away a NaN gain.
    if (m_nState[PURE_RAW] || NormalizedType() != MI_BAYER_S12 || !in || !out || !(gain >= 1.01))
        return false;
    const size_t bytes = static_cast<size_t>(CFilter::StrideFromType(MI_BAYER_S12, w)) * static_cast<size_t>(h);
    if (bytes == 0 || bytes > m_nWorkBytes)
        return false;
    memcpy(out, in, bytes);
    mm_SoftwareGainS12(reinterpret_cast<short *>(out), nullptr, w, h, gain);
    return true;
}

void CColorPipe::AutoExposure(const unsigned char *raw, const unsigned char *image, double frameRate,
                              mi_regList_t *list)
{
    if (m_nState[PURE_RAW])
        return;
    _mi_sensorControl_t *rec = m_pSensorControl;
    // Read before the countdown below, so a count of 4 is seen as a push in one call; the calls at
    // 3, 2 and 1 just keep white balance waiting.
    const bool push = m_nGainPush == 4;
    if (push && m_pCCorrect && rec) {
        double red = 1, blue = 1;
        m_pCCorrect->GetCurrentCCMs(nullptr, &red, &blue);
        misc_setAwbGainValues(rec, red, 1.0, blue, list);
    }
    if (!m_nState[AUTO_EXPOSURE] || !m_nInputBayer) {
        DropExposureSoftwareGain();
        // A fade of 1 lifts any dimming of saturation, aperture and target left from earlier
        // exposure steps.
        NewAeFade(1);
        if (push && rec)
            misc_setAdjGainRegisters(rec, misc_getGain(rec), list, 1);
    }
    if (m_bExposureDue) {
        m_bExposureDue = false;
        ExposureStep(raw, image, frameRate, list, push);
    }
    if (m_nGainPush > 0)
        --m_nGainPush;
}

void CColorPipe::ExposureStep(const unsigned char *raw, const unsigned char *image, double frameRate,
                              mi_regList_t *list, bool push)
{
    if (!m_pAExposure || !list || !list->items || !m_pSensorControl)
        return;
    const int w = RawWidth(), h = RawHeight();
    // The exposure code gets a null image pointer unless the normalized data is 12-bit Bayer.
    short *s12 = NormalizedType() == MI_BAYER_S12 ? reinterpret_cast<short *>(const_cast<unsigned char *>(image))
                                                  : nullptr;
    const double before = m_dSoftwareGain;
    double gain = before;
    // The width is rounded up to a multiple of 8 for the stride, so 1283 becomes 1288. The frame
    // rate is divided by the control period: 30 with a period of 3 is passed as 10. gain goes in
    // as the current software gain and comes back as the new one.
    m_pAExposure->AutoExposure(const_cast<unsigned char *>(raw), s12, w, h, (w + 7) & ~7, m_nBayerOffset,
                               FilterColourKind(), frameRate / m_nControlPeriod, list, &gain, push);
    gain = std::min(gain, m_dSoftGainLimit.load());
    m_dSoftwareGain = gain;
    // Marks the gain as set by auto exposure, so that DropExposureSoftwareGain resets it and
    // leaves a gain from elsewhere alone.
    m_bExposureOwnsSoftwareGain = true;
    // Changes of 1% or less take effect without a notification: from 2.0, a step to 2.01 is
    // silent, while 2.03 fires the state with 2030.
    if (std::fabs(gain - before) > 0.01 * before)
        FireState(SOFTWARE_GAIN, static_cast<int>(gain * 1000));
    NewAeFade(AeFade(m_pAExposure->m_dGain, misc_minGreenGain(m_pSensorControl), misc_maxGreenGain(m_pSensorControl)));
}

// A software gain left behind would brighten the image with nothing on the
// page or in the registers to show for it.
void CColorPipe::DropExposureSoftwareGain()
{
    // The exchange gives up ownership in the same step as testing it, so a second call finds
    // nothing to drop.
    if (!m_bExposureOwnsSoftwareGain.exchange(false) || m_dSoftwareGain == 1.0)
        return;
    m_dSoftwareGain = 1.0;
    FireState(SOFTWARE_GAIN, 1000);
}

// The corrector's gains are the sensor's channel gains over its minimum. A
// gain of 0 or below (no gain model, no minimum) stands for no gain at all.
void CColorPipe::CorrectorGainsFromSensor()
{
    const _mi_sensorControl_t *rec = m_pSensorControl;
    const double min = mip_usableGain(rec->min_gain);
    m_pCCorrect->m_sensorGain =
        CMipGain{mip_usableGain(mi_loadShared(rec->green1_gain)) / min, mip_usableGain(mi_loadShared(rec->red_gain)) / min,
                 mip_usableGain(mi_loadShared(rec->blue_gain)) / min, mip_usableGain(mi_loadShared(rec->green2_gain)) / min};
    m_pCCorrect->m_wbGain = CMipGain{};
}

// A true result also guarantees that the corrector and the sensor record exist, which its callers
// rely on.
bool CColorPipe::WhiteBalanceApplies() const
{
    const int cfa = m_nState[CFA_PATTERN];
    return !m_nState[PURE_RAW] && NormalizedType() == MI_BAYER_S12 && !m_nState[MONOCHROME] && (cfa == 1 || cfa == 3) &&
           m_pCCorrect && m_pSensorControl;
}

void CColorPipe::AutoWhiteBalance(const unsigned char *image, double frameRate)
{
    // Returning here leaves m_bWhiteBalanceDue set, so a due measurement waits until the gain push
    // has run out.
    if (m_nState[WHITE_BALANCE] != 1 || m_nGainPush != 0 || !WhiteBalanceApplies() || !image)
        return;
    const bool due = m_bWhiteBalanceDue;
    CMipCCorrect &cc = *m_pCCorrect;
    if (due) {
        CorrectorGainsFromSensor();
        // Has to follow CorrectorGainsFromSensor, which resets m_wbGain and would wipe these red
        // and blue values.
        if (!m_nState[WB_APPLY_GAINS_TO_CCM])
            cc.GetCurrentCCMs(nullptr, &cc.m_wbGain.red, &cc.m_wbGain.blue);
        const int w = RawWidth();
        cc.AutoWhiteBalance(reinterpret_cast<short *>(const_cast<unsigned char *>(image)), w, RawHeight(),
                            (w + 7) & ~7, m_nBayerOffset, m_nState[CFA_PATTERN], frameRate / m_nControlPeriod);
    } else {
        // Between measurements the corrector just updates its current setting, without looking at
        // the image.
        cc.UpdateCurrent();
    }
    double a = 0, r = 1, b = 1;
    cc.GetCurrentCCMs(&a, &r, &b);
    // Publishes the automatic result in the hundredths that UpdateWBManual reads, so manual mode
    // can start from it. The cast truncates: 1.239 is stored as 123.
    m_nState[WB_MANUAL_POSITION] = static_cast<int>(a * 100);
    m_nState[WB_MANUAL_REDGREEN] = static_cast<int>(r * 100);
    m_nState[WB_MANUAL_BLUEGREEN] = static_cast<int>(b * 100);
    if (due)
        AdjustRelativeGains(a, r, b);
    m_bWhiteBalanceDue = false;
}

void CColorPipe::AdjustRelativeGains(double a, double r, double b)
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    // A fade of 0.3 or less means a high sensor gain, and the ratios are then left as they are.
    if (!m_nState[WB_ADJUST_GAINS] || PartId() == 36 || m_nState[AUTO_EXPOSURE_FREEZE_GAINS] || !(m_dAeFade > 0.3))
        return;
    const bool atEdge = a <= 0 || a >= 1;
    const double k = m_pCCorrect->m_dFactor, band = m_dWbBand;
    const double dr = relgain_adjustment(r, rec->red_ratio, 1, k, band, atEdge);
    const double db = relgain_adjustment(b, rec->blue_ratio, 1, k, band, atEdge);
    SetRecordDouble(&rec->red_ratio, rec->red_ratio + dr);
    SetRecordDouble(&rec->blue_ratio, rec->blue_ratio + db);
    // Starts the countdown: the next AutoExposure call that gets past its raw check sees 4 and
    // pushes the new ratios.
    if (dr != 0 || db != 0)
        m_nGainPush = 4;
    // The new ratios can leave no green gain that suits all channels, with the maximum below the
    // minimum. Both then go back to 1, and that is pushed too.
    if (misc_maxGreenGain(rec) < misc_minGreenGain(rec)) {
        SetRecordDouble(&rec->red_ratio, 1.0);
        SetRecordDouble(&rec->blue_ratio, 1.0);
        m_nGainPush = 4;
    }
    m_nState[RELATIVE_RED_GAIN] = static_cast<int>(std::lround(rec->red_ratio * 1000));
    m_nState[RELATIVE_BLUE_GAIN] = static_cast<int>(std::lround(rec->blue_ratio * 1000));
}

// The box is in the shown image's pixels and weighed where it lies in the
// raw image; one with no place there leaves the whole frame weighed.
void CColorPipe::AwbMapPosition(const unsigned char *image, int x0, int x1, int y0, int y1)
{
    if (!m_pCCorrect)
        return;
    m_pCCorrect->SetRoi(0, 0, 0, 0);
    if (!m_pCCorrect->GetWeightMap() || m_pCCorrect->GetWeightMap()->method == 0 || !WhiteBalanceApplies() || !image)
        return;
    const ViewPlace place = ViewMap().Rect(x0, y0, x1, y1, FrameStage::Raw);
    if (!place.ok)
        return;
    CorrectorGainsFromSensor();
    // The region's ends are inclusive and ordered x, x, y, y: a place at x 100 with width 50
    // becomes 100 to 149.
    m_pCCorrect->SetRoi(place.x, place.x + place.w - 1, place.y, place.y + place.h - 1);
    const int w = RawWidth();
    m_pCCorrect->CalcRoiMapPosition(reinterpret_cast<short *>(const_cast<unsigned char *>(image)), w, RawHeight(),
                                    (w + 7) & ~7, m_nBayerOffset, m_nState[CFA_PATTERN]);
}

void CColorPipe::SetExposureTime(double seconds, mi_regList_t *list)
{
    if (m_pAExposure && m_pSensorControl && list)
        m_pAExposure->Exposure(seconds, list, nullptr);
}

double CColorPipe::CalculateExposureTime(mi_u32 rows, mi_u32 fine)
{
    return m_pSensorControl ? misc_computeExposureTime(m_pSensorControl, rows, fine) : 0;
}

void CColorPipe::NewAeFade(double fade)
{
    if (fade == m_dAeFade)
        return;
    // Stored before the three refreshes, since each of them reads m_dAeFade.
    m_dAeFade = fade;
    NewSaturation();
    NewAperture();
    NewAeTarget(false);
}

void CColorPipe::NewSaturation()
{
    // Saturation fades to half at most: a setting of 12 at fade 0.5 is scaled by 0.75 to 9, which
    // reaches the corrector as 0.9.
    const double f = m_nState[AUTO_EXPOSURE_FADE_SATURATION] ? m_dAeFade / 2 + 0.5 : 1;
    const int s = static_cast<int>(m_nState[SATURATION] * f);
    if (s == m_nAppliedSaturation)
        return;
    m_nAppliedSaturation = s;
    if (m_pCCorrect)
        m_pCCorrect->UpdateSat(s / 10.0);
}

void CColorPipe::NewAperture()
{
    // Unlike saturation, aperture can fade all the way to 0.
    const double f = m_nState[AUTO_EXPOSURE_FADE_APERTURE] ? m_dAeFade.load() : 1;
    const int a = static_cast<int>(m_nState[APERTURE] * f);
    if (a == m_nAppliedAperture)
        return;
    m_nAppliedAperture = a;
    UpdateFilter();
}

void CColorPipe::NewAeTarget(bool force)
{
    int t = m_nState[AUTO_EXPOSURE_TARGET];
    // The target fades towards 30, so settings of 30 or less stay put. A target of 60 at fade 0.5
    // gives 45.
    if (m_nState[AUTO_EXPOSURE_FADE_TARGET] && t >= 31)
        t = static_cast<int>(std::floor((t - 30) * m_dAeFade + 30 + 0.5));
    if (!force && t == m_nAppliedAeTarget)
        return;
    m_nAppliedAeTarget = t;
    if (!m_pAExposure)
        return;
    const int gamma = m_nState[GAMMA_CORRECTION];
    // Undoes the gamma curve, so that the target applies to brightness before gamma: target 50
    // with gamma 50 gives 100 * 0.5^2 = 25. The gamma > 0 test keeps the division valid.
    m_pAExposure->m_dLumaTarget = m_nState[COLOR_CORRECTION] && gamma > 0 ? 100 * std::pow(t / 100.0, 100.0 / gamma) : t;
}

void CColorPipe::NewGammaOrBlack()
{
    if (m_pGamma)
        m_pGamma->UpdateGamma(m_nState[GAMMA_CORRECTION] / 100.0, m_nState[BLACK_CORRECT], m_nState[CONTRAST] / 20.0);
    // Forced, because a new gamma changes the luma target even when the target number stays the
    // same.
    NewAeTarget(true);
}

void CColorPipe::UpdateWBManual()
{
    if (m_nState[WHITE_BALANCE] != 2 || !m_pCCorrect)
        return;
    // Out-of-range states are limited here: a red setting of 20 becomes 1/3 instead of 0.2.
    m_pCCorrect->SetCurrentCCMs(std::clamp(m_nState[WB_MANUAL_POSITION] / 100.0, 0.0, 1.0),
                                std::clamp(m_nState[WB_MANUAL_REDGREEN] / 100.0, 1.0 / 3, 3.0),
                                std::clamp(m_nState[WB_MANUAL_BLUEGREEN] / 100.0, 1.0 / 3, 3.0));
}

void CColorPipe::UpdateAwbMatrix(int index)
{
    if (!m_pCCorrect || index < 0 || index > 1)
        return;
    // Held while the nine values are read, so that a writer taking the same lock cannot leave a
    // half-changed matrix in use.
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    const double(*m)[3] = m_dMatrix[index];
    CMatrixCC c(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
    m_pCCorrect->SetCCM(static_cast<tagCCM>(index), &c);
}

void CColorPipe::UpdateAwbGain(int index)
{
    if (!m_pCCorrect || index < 0 || index > 1)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    // The order is green, red, blue, green, as in CorrectorGainsFromSensor; both greens stay at 1.
    CMipGain g{1.0, m_dAwbGain[index][0], m_dAwbGain[index][1], 1.0};
    m_pCCorrect->SetCCGain(static_cast<tagCCM>(index), &g);
}

void CColorPipe::UpdateCustomMatrix()
{
    if (m_nState[WHITE_BALANCE] != 3 || !m_pCCorrect)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    double(*m)[3] = m_dMatrix[kWbCustomMatrix];
    // Monochrome writes the identity into the stored custom matrix itself, so the earlier
    // coefficients are not kept there.
    if (m_nState[MONOCHROME])
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = r == c;
    m_pCCorrect->UpdateFinalCCM(CMatrixCC(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1],
                                          m[2][2]));
}

// White-balance states that the colour corrector holds a copy of.
void CColorPipe::CorrectorEffect(TState state, int value)
{
    if (!m_pCCorrect)
        return;
    switch (state) {
    case WB_SPEED:
        m_pCCorrect->m_nSpeed = value;
        break;
    case WB_APPLY_GAINS_TO_CCM:
        m_pCCorrect->SetApplyGainsToCcm(value != 0);
        break;
    case WB_INTERPOLATE_SATURATION:
        m_pCCorrect->SetSaturationInterpolation(value != 0);
        break;
    case WB_NORMALIZE_MATRIX:
        m_pCCorrect->SetMatrixNormalization(value != 0);
        break;
    case WB_ZONE_OVERLAY:
        m_pCCorrect->m_nAwb2Mode = value != 0;
        break;
    default:
        break;
    }
}

void CColorPipe::PushWeightMap()
{
    if (!m_pCCorrect)
        return;
    WeightMap map;
    // Fills the struct as 46 consecutive ints, so its layout must match the order of m_nWeightMap.
    // A field added, moved or given another type needs both the array and this count checked.
    int *fields = reinterpret_cast<int *>(&map);
    for (int i = 0; i < 46; ++i)
        fields[i] = m_nWeightMap[i];
    m_pCCorrect->SetWeightMap(&map);
}
