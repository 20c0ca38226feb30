/*
 * Steers a sensor's shutter and gain so that the measured brightness approaches a target. A frame
 * is measured in a centre and a surround zone, the chosen rule reduces this to one luma from 0 to
 * 100, and the control law turns it into a new product of exposure time and gain. That product is
 * split into a time and a gain, both rounded to what the registers can hold, and the registers are
 * then sent through the caller's list. The current time, gain and shutter registers are kept
 * between frames, since each step scales the previous product. Changed settings raise a force flag
 * that makes the next step run even inside the tolerance.
 */
#include "mipaexposure.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_parts.h"

#include <algorithm>
#include <cmath>

namespace {

// 50 to the power -1/x is exp(-ln 50 / x).
constexpr double kLn50 = 3.912023005428145;

std::array<int, CAExposure::kHistBins> histogram_edges()
{
    std::array<int, CAExposure::kHistBins> x{};
    // The edges widen in three stretches: steps of 4 up to 252, steps of 32 up to 4092 at index
    // 183, then steps of 1024.
    for (int i = 0; i < CAExposure::kHistBins; ++i)
        x[size_t(i)] = i < 64 ? 4 * i : x[size_t(i - 1)] + (i < 184 ? 32 : 1024);
    return x;
}

bool hdr_part(mi_u32 part)
{
    return part == 89 || part == 98;
}

int sensor_width(_mi_camera_t *cam)
{
    return cam && cam->sensor ? static_cast<int>(cam->sensor->width) : 0;
}

} // namespace

const std::array<int, CAExposure::kHistBins> CAExposure::m_emb_Histogram_Xpts_Hesnar = histogram_edges();

CAExposure::CAExposure(_mi_sensorControl_t *record)
    : m_dExposure(0), m_dGain(misc_getGain(record)), m_nAeRule(1), m_pCamera(record ? record->camera : nullptr),
      m_pSensorControl(record), m_nShutterWidth(misc_getShutterWidth(record)),
      m_nShutterDelay(static_cast<int>(misc_getShutterDelay(record))), m_nHdrMaxRows(672)
{
    if (hdr_part(misc_partId(m_pCamera))) {
        m_nAeRule = 2;
        m_nHdrMaxRows = 1120;
    }
    // Has to follow the shutter width and delay, from which the time is computed.
    m_dExposure = misc_computeExposureTime(record, m_nShutterWidth, static_cast<mi_u32>(m_nShutterDelay));
}

void CAExposure::InitialExposure()
{
    m_nShutterWidth = misc_getShutterWidth(m_pSensorControl);
    m_nShutterDelay = static_cast<int>(misc_getShutterDelay(m_pSensorControl));
    m_dExposure = misc_computeExposureTime(m_pSensorControl, m_nShutterWidth, static_cast<mi_u32>(m_nShutterDelay));
    m_dGain = misc_getGain(m_pSensorControl);
    // Makes the next newExposure skip its tolerance test, so the loop starts from the values just
    // read back.
    m_bForce = 1;
    m_bEnabled = 1;
    forgetUnclipped();
}

// A row time of 1 means unknown; without a master clock no time is known.
bool CAExposure::rowTimeKnown()
{
    if (!m_pSensorControl || m_pSensorControl->master_clock <= 0)
        return false;
    return misc_computeRowTime(m_pSensorControl, 0, sensor_width(m_pCamera)) != 1;
}

double CAExposure::frameTime()
{
    misc_computeRowTime(m_pSensorControl, 0, sensor_width(m_pCamera));
    return misc_computeFrameTime(m_pSensorControl, 1);
}

void CAExposure::findExposure(double t)
{
    misc_computeRowTime(m_pSensorControl, 0, sensor_width(m_pCamera));
    misc_overheadTime(m_pSensorControl);
    mi_u32 width = 1;
    int32_t delay = 0;
    misc_findExposureRegisters(m_pSensorControl, t, &width, &delay);
    m_nShutterWidth = width;
    m_nShutterDelay = delay;
    // Keeps the time that the registers give, not the one asked for; computeExposureGain relies on
    // this to correct the gain.
    m_dExposure = misc_computeExposureTime(m_pSensorControl, width, static_cast<mi_u32>(delay));
}

void CAExposure::findGain(double g, double *residual)
{
    if (!m_bFixedGain)
        m_dGain = misc_setAdjGainRegisters(m_pSensorControl, g, nullptr, 0);
    if (residual)
        *residual = m_dGain > 0 ? g / m_dGain : 1.0;
}

// Longest exposure first up to the frame time, then gain up to the soft
// limit, then longer exposures.
double CAExposure::splitExposure(double product, double gainSel, double maxExposure)
{
    double Fm = std::max(frameTime(), 1.0 / 120);
    double S = m_dSoftGainLimit;
    // The time needed at the lowest gain. Take a frame time of 1/30 s, S = 4, gainSel = 1 and a
    // longest exposure of 0.5 s. A product of 0.02 then gives 0.02 s; 0.1 gives 1/30 s with gain
    // 3; 0.2 gives 0.05 s with gain 4; 3 gives 0.5 s with gain 6.
    double E1 = product / gainSel;
    double A = std::min(Fm, S * maxExposure), B = std::min(S * Fm, S * maxExposure);
    if (E1 < A)
        return std::min(E1, maxExposure);
    if (E1 < B)
        return std::min(Fm, maxExposure);
    if (E1 < S * maxExposure)
        return std::min(maxExposure, m_bFixedGain ? product / m_dGain : product / (S * gainSel));
    return maxExposure;
}

void CAExposure::computeExposureGain(double product, double *residual)
{
    _mi_sensorControl_t *r = m_pSensorControl;
    double gainSel = m_bFixedGain ? m_dGain : std::max(1.0, r->min_global_gain * misc_minGreenGain(r));
    double Emax = misc_computeExposureTime(r, static_cast<mi_u32>(r->max_integ_rows), 0);
    if (m_dShutterLimit > 0)
        Emax = std::min(Emax, m_dShutterLimit);
    m_dMaxExposure = Emax;
    double E = splitExposure(product, gainSel, Emax);
    // Rounds down to whole flicker periods so that rows gather equal light: at 100 flashes per
    // second 0.037 s becomes 0.03 s. Times up to one period cannot be rounded this way and stay as
    // they are.
    if (m_nFlicker != 0 && E > 1.0 / m_nFlicker)
        E = std::floor(E * m_nFlicker) / m_nFlicker;
    // The time must be fixed first, because the gain is computed from the time actually reached
    // and so makes up for its rounding.
    findExposure(E);
    findGain(m_dExposure > 0 ? product / m_dExposure : m_dGain, residual);
}

int CAExposure::newExposure(double L, double dt, double *residual)
{
    double T = m_dTarget;
    // The tolerance is a percentage of the target but at least 1: a target of 50 with 10 percent
    // leaves the exposure alone while the luma is within 5.
    if (!m_bForce && std::fabs(L - T) < std::max(1.0, T * m_dTolerance / 100))
        return 0;
    m_bForce = 0;
    double X;
    if (L > kClippedLuma && m_dLumaTarget < 60) {
        X = std::min(frameTime(), 0.3 * m_dExposure * m_dGain);
    } else {
        // Keeps the division by L below finite for a black picture.
        L = std::max(L, 0.5);
        // So close to clipping, the luma no longer tells how far over the exposure is, so a fixed
        // cut is used instead of a ratio.
        if (L > 96) {
            X = 0.4 * m_dExposure * m_dGain;
        } else {
            double x = dt * m_dSpeed;
            // The share of the gap to the target that remains after this step; it shrinks as more
            // time passes or the speed rises. Without elapsed time it is 0, which selects the 0.8
            // step below.
            double e = x > 0 ? std::exp(-kLn50 / x) : 0.0;
            double Tc = std::clamp(T, 5.0, 95.0);
            // At least a fifth of the gap is kept to avoid overshoot. With target 50, luma 25 and
            // a small e, the aim is 45, so the product grows by 45 / 25 = 1.8.
            double Lp = e < 0.2 ? 0.8 * Tc + 0.2 * L : (1 - e) * Tc + e * L;
            X = m_dExposure * m_dGain * Lp / L;
        }
    }
    computeExposureGain(X, residual);
    return 1;
}

int CAExposure::newExposureAvgY(short *img, int width, int height, int pitch, int phase, int cfa, double dt,
                                double *residual)
{
    if (!img || !rowTimeKnown())
        return 0;
    MeasureZoneAE(img, width, height, pitch, phase, cfa);
    // An empty centre measured nothing; a black one goes through the law,
    // which raises it.
    if (!m_nCenterSamples)
        return 0;
    double L = centreLuma(static_cast<float>(m_dCenterMean * 100));
    m_dTarget = m_dLumaTarget;
    return newExposure(L, dt, residual);
}

int CAExposure::newExposureDrt(short *img, int width, int height, int pitch, int phase, int cfa, double dt,
                               double *residual)
{
    if (!img || !rowTimeKnown())
        return 0;
    MeasureZoneAE(img, width, height, pitch, phase, cfa);
    if (!m_nCenterSamples)
        return 0;
    double c = m_dCenterMean, L = centreLuma(100 * c);
    m_dTarget = m_dLumaTarget;
    bool fractionsSmall =
        m_dSurroundDark < 0.1 && m_dSurroundBright < 0.1 && m_dCenterDark < 0.1 && m_dCenterBright < 0.1;
    // The zone mix is used just for moderate scenes; near the ends of the range, or with many dark
    // or bright samples, the plain centre luma stands.
    if (m_dTarget > 10 && m_dTarget < 90 && L > 10 && L < 90 && fractionsSmall) {
        double s = m_dSurroundMean;
        // A brighter surround, as in back light, moves weight to the centre.
        double w = s <= c ? 0.0 : std::min(1.0, 10 * (s - c));
        double a = (m_dInnerZone / m_dOuterZone) * (m_dInnerZone / m_dOuterZone);
        // Without extra weight the centre counts by its share of the area. With a = 0.25, w = 0
        // gives 0.25, w = 0.5 gives 0.5 and w = 1 gives the centre alone.
        double wc = ((w + 1) / 2 * a) / ((1 - a) * (1 - w) / 2 + (w + 1) / 2 * a);
        double ws = 1 - wc;
        double D = std::clamp(100 * (ws * m_dSurroundDark + wc * m_dCenterDark), -3.0, 5.0);
        double Bt = std::clamp(100 * (ws * m_dSurroundBright + wc * m_dCenterBright) - 3, -3.0, 5.0);
        // Bright samples raise the luma and dark ones lower it by a few points. With 2 percent
        // dark, 4 percent bright and mid and mean values of 0.5, this is (1 - 2) + 30 + 20 = 49.
        L = (Bt - D) + 60 * (ws * m_dSurroundMid + wc * m_dCenterMid) + 40 * (ws * s + wc * c);
    }
    return newExposure(std::clamp(L, 0.0, 100.0), dt, residual);
}

void CAExposure::SelectLevelAE(unsigned oldWidth, unsigned oldDelay, mi_regList_t *list, double *, bool force)
{
    _mi_sensorControl_t *r = m_pSensorControl;
    misc_setAdjGainRegisters(r, m_dGain, list, force ? 1 : 0);
    // Receives the shutter width by address and so may change it, which is why it comes before the
    // comparison with the old width.
    if (misc_partId(m_pCamera) == 101 && r->sensor && r->sensor->version <= 1)
        misc_tradeLineLength(r, &m_nShutterWidth, list);
    if (force || m_nShutterWidth != oldWidth || static_cast<unsigned>(m_nShutterDelay) != oldDelay)
        misc_setExposureRegisters(r, m_nShutterWidth, m_nShutterDelay, list);
}

void CAExposure::AutoExposure(unsigned char *raw, short *img, int width, int height, int pitch, int phase, int cfa,
                              double dt, mi_regList_t *list, double *digitalGain, bool force)
{
    if (!m_bEnabled || !rowTimeKnown())
        return;
    // Saved before the rule runs, since findExposure overwrites both members.
    unsigned oldWidth = m_nShutterWidth;
    unsigned oldDelay = static_cast<unsigned>(m_nShutterDelay);
    double residual = 1.0;
    int changed = 0;
    if (m_nAeRule == 0)
        changed = newExposureAvgY(img, width, height, pitch, phase, cfa, dt, &residual);
    else if (m_nAeRule == 1)
        changed = newExposureDrt(img, width, height, pitch, phase, cfa, dt, &residual);
    else if (m_nAeRule == 2 && m_pCamera->sensor->pixel_bits > 9)
        changed = newExposureHdr(raw, img, width, height, pitch, phase, cfa, dt, &residual);
    if (!changed && !force)
        return;
    SelectLevelAE(oldWidth, oldDelay, list, &residual, force);
    // A remainder below one eighth is dropped, not passed on as digital gain. If nothing changed
    // and force is off, digitalGain is not written at all.
    if (residual < 1.125)
        residual = 1.0;
    if (digitalGain)
        *digitalGain = residual;
}

void CAExposure::Exposure(double t, mi_regList_t *list, double *ratio)
{
    _mi_sensorControl_t *r = m_pSensorControl;
    double longest = misc_computeExposureTime(r, static_cast<mi_u32>(r->max_integ_rows), 0);
    int32_t width = 1, delay = 0;
    misc_setExposureV2(r, std::min(t, longest), &width, &delay, list);
    m_nShutterWidth = static_cast<unsigned>(width);
    m_nShutterDelay = delay;
    m_dExposure = misc_computeExposureTime(r, m_nShutterWidth, static_cast<mi_u32>(delay));
    forgetUnclipped();
    // Tells the caller how much of the wish is missing: 0.2 s asked for with 0.1 s reached gives
    // 2. The gain is left alone here.
    if (ratio)
        *ratio = m_dExposure > 0 ? t / m_dExposure : 1.0;
}

void CAExposure::Set_AE_Flicker(int mainsHz)
{
    // Lamps flash twice per mains cycle, so 50 Hz is stored as 100; 0 turns the rounding off.
    if (2 * mainsHz != m_nFlicker)
        m_bForce = 1;
    m_nFlicker = 2 * mainsHz;
}

void CAExposure::Set_AE_ShutterLimit(double seconds)
{
    if (std::fabs(seconds - m_dShutterLimit) > 1e-5)
        m_bForce = 1;
    // A limit of 0 or less means none, as computeExposureGain applies just positive ones.
    m_dShutterLimit = seconds;
}

void CAExposure::Set_AE_SoftGainLimit(double gain)
{
    // A limit below 1 would upset the order of the ranges in splitExposure.
    gain = std::max(1.0, gain);
    if (std::fabs(gain - m_dSoftGainLimit) > 1e-5)
        m_bForce = 1;
    m_dSoftGainLimit = gain;
}
