/*
 * Places the light between an incandescent and a sunlight calibration and turns that place into a
 * colour matrix. Each AutoWhiteBalance call gets a target position and red and blue gains with the
 * help of one of two estimators, UpdateCurrent moves the current values part of the way there, and
 * CalcNewBaseMatrix, currentFromBase and ApplySat rebuild the matrices in that order. Each stage
 * starts from the stored result of the one before, so a later stage can be rerun alone without its
 * effect building up.
 */
#include "mipccorrect.h"

#include "mipccorrect_p.h"

#include "sensorlib/misc_geometry.h"

#include <cmath>

namespace {

// The enum value itself indexes the two-element arrays, so every accessor refuses other values
// here first.
bool valid(tagCCM which)
{
    return which == CCM_INCANDESCENT || which == CCM_SUN;
}

// 50 to the power -1/x is exp(-ln 50 / x).
constexpr double kLn50 = 3.912023005428145;

} // namespace

CMipCCorrect::CMipCCorrect(_mi_camera_t *camera, double saturation)
    : m_pAwb1(new CAwbCalc1(camera)), m_pAwb2(new CAwbCalc2(camera)), m_dSaturation(saturation)
{
    // A null camera counts as head type 0, which no table row lists, so it gets the generic
    // family.
    const CCFamily &f = mip_ccFamily(camera ? misc_getSensorHeadType(camera, 0) : 0);
    m_ccm[0] = *f.incandescent;
    m_ccm[1] = *f.sun;
    m_ccGain[0] = f.incandescentGain ? *f.incandescentGain : mip_IncandescentGain_Generic;
    m_ccGain[1] = f.sunGain ? *f.sunGain : mip_SunGain_Generic;
}

CMipCCorrect::~CMipCCorrect()
{
    delete m_pAwb1;
    delete m_pAwb2;
}

CMatrixCC *CMipCCorrect::GetCCM(tagCCM which)
{
    return valid(which) ? &m_ccm[which] : nullptr;
}

int CMipCCorrect::SetCCM(tagCCM which, CMatrixCC *m)
{
    if (!valid(which) || !m)
        return 0;
    // The matrix in use does not change yet; the new base shows at the next UpdateCurrent or
    // SetCurrentCCMs.
    m_ccm[which] = *m;
    return 1;
}

CMipGain *CMipCCorrect::GetCCGain(tagCCM which)
{
    return valid(which) ? &m_ccGain[which] : nullptr;
}

int CMipCCorrect::SetCCGain(tagCCM which, CMipGain *g)
{
    if (!valid(which) || !g)
        return 0;
    // Gains are stored relative to green, red against the first green and blue against the second:
    // 2, 3, 5, 2.5 becomes 1, 1.5, 2, 1.
    m_ccGain[which] = CMipGain{1.0, g->red / g->green1, g->blue / g->green2, 1.0};
    return 1;
}

WeightMap *CMipCCorrect::GetWeightMap()
{
    return m_pAwb2 ? &m_pAwb2->m_map : nullptr;
}

int CMipCCorrect::SetWeightMap(WeightMap *map)
{
    return m_pAwb2 ? m_pAwb2->SetWeightMap(map) : 0;
}

void CMipCCorrect::SetRoi(int left, int right, int top, int bottom)
{
    if (m_pAwb2)
        m_pAwb2->SetRoi(left, right, top, bottom);
}

bool CMipCCorrect::GetRoiMapXY(double &x, double &y)
{
    // The pair -1000, -1000 stands for no position, both here and in the estimator's own fields.
    if (!m_pAwb2 || !m_bRoiMap) {
        x = y = -1000;
        return false;
    }
    x = m_pAwb2->m_dMapX;
    y = m_pAwb2->m_dMapY;
    return !(x == -1000 && y == -1000);
}

void CMipCCorrect::CalcRoiMapPosition(short *img, int width, int height, int pitch, int phase, int cfa)
{
    if (m_pAwb2 && m_bRoiMap && m_pAwb2->m_map.method != 0)
        m_pAwb2->CalcRoiMapPosition(img, width, height, pitch, phase, cfa);
}

void CMipCCorrect::GetCurrentCCMs(double *pos, double *red, double *blue)
{
    if (pos)
        *pos = m_dCurrentPos;
    if (red)
        *red = m_dCurrentGain[0];
    if (blue)
        *blue = m_dCurrentGain[2];
}

void CMipCCorrect::SetCurrentCCMs(double pos, double red, double blue)
{
    // The targets are set along with the current values, so a later UpdateCurrent finds no
    // distance to cover and does not drift back to an older target.
    m_dTargetPos = pos;
    m_dTargetGain[0] = red;
    m_dTargetGain[2] = blue;
    CalcNewBaseMatrix(&m_ccm[m_nFrom], &m_ccm[m_nTo], pos);
    m_dCurrentPos = pos;
    m_dCurrentGain[0] = red;
    m_dCurrentGain[2] = blue;
    currentFromBase();
}

int CMipCCorrect::ApplySat()
{
    // Saturation and normalisation work on a copy; m_currentCcm stays untouched, so repeated
    // saturation changes do not add up.
    m_currentCcmSat = m_currentCcm;
    if (m_bSatInterp)
        m_currentCcmSat.InterpolateSat(m_dSaturation);
    if (m_bNormalize)
        m_currentCcmSat.NormalizeCC(false);
    return 1;
}

int CMipCCorrect::UpdateSat(double saturation)
{
    m_dSaturation = saturation;
    return ApplySat();
}

int CMipCCorrect::UpdateFinalCCM(CMatrixCC m)
{
    m_currentCcm = m;
    return ApplySat();
}

int CMipCCorrect::SetApplyGainsToCcm(bool on)
{
    m_bApplyGains = on;
    currentFromBase();
    return 1;
}

int CMipCCorrect::SetSaturationInterpolation(bool on)
{
    m_bSatInterp = on;
    return ApplySat();
}

int CMipCCorrect::SetMatrixNormalization(bool on)
{
    m_bNormalize = on;
    return ApplySat();
}

void CMipCCorrect::currentFromBase()
{
    // Restarting from the base keeps the gains from being multiplied in twice when this runs
    // again.
    m_currentCcm = m_baseCcm;
    if (m_bApplyGains)
        m_currentCcm.MultRGB(m_dCurrentGain[0], m_dCurrentGain[1], m_dCurrentGain[2]);
    ApplySat();
}

// Computes a + t * b - t * a, so 0 gives a, 1 gives b, and entries 2 and 4 at 0.25 give 2 + 1 -
// 0.5 = 2.5. The position is not clamped here.
void CMipCCorrect::CalcNewBaseMatrix(CMatrixCC *a, CMatrixCC *b, double t)
{
    m_baseCcm = *a;
    m_baseCcm += *b * t;
    m_baseCcm -= *a * t;
}

bool CMipCCorrect::weightMapMode() const
{
    return m_pAwb2 && m_pAwb2->m_map.method != 0;
}

void CMipCCorrect::CalcNewBaseGain(CMipGain *a, CMipGain *b, double t)
{
    double dR = b->red - a->red, dB = b->blue - a->blue;
    if (weightMapMode() && std::fabs(dR) > 0.01 && std::fabs(dB) > 0.01) {
        // The parameter at which the interpolated gains have the linearly
        // interpolated red-to-blue ratio.
        double q = a->red / a->blue + t * (b->red / b->blue - a->red / a->blue);
        // Solves (a.red + s * dR) / (a.blue + s * dB) = q for s. With red 0.875 to 1.5, blue 2 to
        // 1.25 and t = 0.5, q is 0.81875 and s about 0.615, not 0.5.
        t = (a->blue * q - a->red) / (dR - q * dB);
        if (t <= -0.1)
            t = -0.1;
        else if (t > 1.1)
            t = 1.1;
    }
    m_baseGain.green1 = a->green1 + t * (b->green1 - a->green1);
    m_baseGain.red = a->red + t * (b->red - a->red);
    m_baseGain.blue = a->blue + t * (b->blue - a->blue);
    m_baseGain.green2 = a->green2 + t * (b->green2 - a->green2);
}

CMipGain CMipCCorrect::estimatorGains() const
{
    if (m_bApplyGains)
        return m_sensorGain;
    return CMipGain{m_sensorGain.green1 * m_wbGain.green1, m_sensorGain.red * m_wbGain.red,
                    m_sensorGain.blue * m_wbGain.blue, m_sensorGain.green2 * m_wbGain.green2};
}

void CMipCCorrect::AutoWhiteBalance(short *img, int width, int height, int pitch, int phase, int cfa, double dt)
{
    m_dTimeStep = dt;
    CMipGain gains = estimatorGains();
    if (!weightMapMode()) {
        m_pAwb1->m_gains = gains;
        m_pAwb1->SetCCM(CCM_INCANDESCENT, &m_ccm[m_nFrom]);
        m_pAwb1->SetCCM(CCM_SUN, &m_ccm[m_nTo]);
        m_pAwb1->SetCCGain(CCM_INCANDESCENT, &m_ccGain[0]);
        m_pAwb1->SetCCGain(CCM_SUN, &m_ccGain[1]);
        m_dTargetPos = m_pAwb1->CalcCcmPosition(img, width, height, pitch, phase, cfa);
        // With unit gains at both ends interpolation could give nothing but 1, so the estimator's
        // iterated gains become the target instead.
        bool unitBases = m_ccGain[0].red == 1 && m_ccGain[0].blue == 1 && m_ccGain[1].red == 1 && m_ccGain[1].blue == 1;
        if (unitBases) {
            m_pAwb1->IterGains();
            m_dTargetGain[0] = m_pAwb1->m_dRedGain;
            m_dTargetGain[2] = m_pAwb1->m_dBlueGain;
            UpdateCurrent();
            return;
        }
    } else {
        m_pAwb2->m_gains = gains;
        m_pAwb2->m_ccGain[0] = m_ccGain[0];
        m_pAwb2->m_ccGain[1] = m_ccGain[1];
        m_pAwb2->m_nMark = m_nAwb2Mode;
        m_dTargetPos = m_pAwb2->CalcCcmPosition(img, width, height, pitch, phase, cfa);
    }
    CalcNewBaseGain(&m_ccGain[0], &m_ccGain[1], m_dTargetPos);
    // What the sensor already amplifies relative to green is divided out: base red 1.5 with sensor
    // green 2 and red 3 leaves 1.5 * 2 / 3 = 1.
    m_dTargetGain[0] = m_baseGain.red * mip_usableGain(m_sensorGain.green1) / mip_usableGain(m_sensorGain.red);
    m_dTargetGain[2] = mip_usableGain(m_sensorGain.green1) * m_baseGain.blue / mip_usableGain(m_sensorGain.blue);
    UpdateCurrent();
}

void CMipCCorrect::UpdateCurrent()
{
    double x = m_nSpeed * m_dTimeStep;
    double f = 0.5;
    if (x >= 1) {
        // The step is chosen so that x calls towards a fixed target leave 1/50 of the distance.
        // For x = 15, e is about 0.77 and the step 0.23. Below x of about 5.64, e falls under 0.5
        // and the step stays at one half.
        double e = std::exp(-kLn50 / x);
        if (e >= 0.5)
            f = 1 - e;
    }
    m_dFactor = f;
    m_dCurrentPos += f * (m_dTargetPos - m_dCurrentPos);
    for (int i = 0; i < 3; ++i)
        m_dCurrentGain[i] += f * (m_dTargetGain[i] - m_dCurrentGain[i]);
    CalcNewBaseMatrix(&m_ccm[m_nFrom], &m_ccm[m_nTo], m_dCurrentPos);
    currentFromBase();
}
