// Calibration of the knee-table model of the co-processor sensors: one
// step of every fourth call moves each knee's step value by one towards the
// target profile.
#include "miplenscorrect.h"

#include "sensorlib/misc_lens1.h"

#include <algorithm>
#include <cmath>

namespace {

// Entries that come before position 0 in each stored profile; the pointers handed to the adjusters
// start past them.
constexpr int kMargin = 32;
constexpr int kMaxKnees = 33;

} // namespace

// Bits 0 to 2 of mode select the horizontal tables of the three channels and bits 4 to 6 the
// vertical ones; 0x10000 also moves the start values. Mode 0x21 adjusts channel 0 horizontally and
// channel 1 vertically.
void CLensCorrect2::AutoCorrectPwq(unsigned char *frame, int width, int height, int stride, unsigned mode,
                                   mi_regList_t *list)
{
    // the sensor needs frames to show a written step before the next one
    if (++s_nPwqCalls < 4)
        return;
    // Reset before the checks, so a refused call still uses up its turn.
    s_nPwqCalls = 0;
    if (misc_getLcRegisters(m_pSensorControl, 0, nullptr, nullptr, nullptr, nullptr) != 1 || !frame || mode == 0 ||
        !list || list->capacity == 0 || width <= 0 || !SizeAccepted(width, height))
        return;
    // Sensor pixels per view pixel, rounded: 2560 across a 640 frame gives 2880 / 640 = 4.
    int s = std::max(1, (m_nWidth + width / 2) / width);
    m_nScale = s;
    if (!BandViewHolds(m_nWidth / s, m_nHeight / s, "the knee-table fit") ||
        GetBandDataRgb_i(frame, m_nWidth / s, m_nHeight / s, stride ? stride : 4 * width) != 0 || !BandLevelsUsable())
        return;
    MergeBands(m_nWidth / s, m_nHeight / s);
    for (int c = 0; c < 3; ++c) {
        if (!(mode & ((1u << c) | (1u << (4 + c)))))
            continue;
        int horizontal[kMaxKnees] = {}, vertical[kMaxKnees] = {}, a = 0, b = 0;
        GetPwqRegisters(static_cast<Channel_t>(c), horizontal, vertical, &a, &b);
        if (mode & (1u << c)) {
            AutoAdjustPwq(0, c, horizontal, m_nWidth / s, m_pProfileX[c] + kMargin);
            // Runs after the knees have moved, because the curve's minimum depends on them.
            if (mode & 0x10000)
                AutoAdjustInitialPwq(0, horizontal, m_nWidth / s, m_pProfileX[c] + kMargin, a);
        }
        if (mode & (1u << (4 + c))) {
            AutoAdjustPwq(1, c, vertical, m_nHeight / s, m_pProfileY[c] + kMargin);
            if (mode & 0x10000)
                AutoAdjustInitialPwq(1, vertical, m_nHeight / s, m_pProfileY[c] + kMargin, a);
        }
        SetPwqRegisters(static_cast<Channel_t>(c), horizontal, vertical, a, b, list);
    }
}

void CLensCorrect2::AutoAdjustPwq(int dir, int ch, int *values, int length, float *profile)
{
    int knees = dir ? m_nKneesY : m_nKneesX;
    if (!values || !profile || length <= 0 || knees < 2)
        return;
    int step = m_nPwqKneeStep[dir & 1], s = std::max(1, m_nScale), last = length * s - 1;
    float peak = *std::max_element(profile, profile + length);
    // Entry 0 is the curve's start value, which AutoAdjustInitialPwq moves.
    for (int j = 1; j < knees && j < kMaxKnees; ++j) {
        // Each knee is judged over a span centred on it, in sensor pixels: with step 128, knee 2
        // sits at 128 and compares 64 with 192. A knee more than one step past the end gets m == l
        // after clamping, so d is 0 and it stays put.
        int p = (j - 1) * step, m, l;
        if (j == 1)
            m = 0, l = std::min(last, (step / 3) * 2);
        else if (p < length * s)
            m = p - step / 2, l = std::min(last, p + step / 2);
        else
            m = (last + p - step) / 2, l = last;
        m = std::clamp(m, 0, last);
        l = std::clamp(l, 0, last);
        // Measured rise minus target rise at the profile's peak level. The dead band grows with
        // the spacing, 2 levels at step 128, and stops a settled knee from oscillating.
        double d = (profile[l / s] - profile[m / s]) - (TargetF(ch, dir, l) - TargetF(ch, dir, m)) * peak;
        if (d < -2.0 * step / 128)
            values[j] += 1;
        if (d > 2.0 * step / 128)
            values[j] -= 1;
        values[j] = std::clamp(values[j], -128, 127);
    }
}

void CLensCorrect2::AutoAdjustInitialPwq(int dir, int *values, int length, float *, int scaleA)
{
    if (!values)
        return;
    // Shifts the start value until the curve's lowest point lies within 0.03 of zero.
    double g = FindMinGainPwq(dir, values, length * std::max(1, m_nScale), scaleA);
    if (g < -0.03)
        values[0] += 1;
    if (g > 0.03)
        values[0] -= 1;
    values[0] = std::clamp(values[0], 0, 255);
}

// Sums the slope pixel by pixel, interpolating it linearly between knees, and returns the lowest
// value met. Unusable input returns 0, which leaves the caller's start value unmoved.
double CLensCorrect2::FindMinGainPwq(int dir, int *values, int count, int scaleA)
{
    if (!values || scaleA == 0)
        return 0;
    int knees = std::min(dir ? m_nKneesY : m_nKneesX, kMaxKnees), step = std::max(1, m_nPwqKneeStep[dir & 1]);
    double u = 1.0 / m_fPwqScale[dir & 1], e = u * values[0], least = e, slope = 0, increment = 0;
    for (int p = 0; p < count; ++p) {
        if (p % step == 0) {
            int k = p / step;
            // Past the last knee the slope entry repeats, so no index leaves the table.
            int next = k + 1 < knees ? values[k + 1] : 0, after = k + 2 < knees ? values[k + 2] : next;
            slope = u * (next + 1) / scaleA;
            increment = u * (after - next) / (static_cast<double>(scaleA) * step);
        }
        slope += increment;
        least = std::min(least, e);
        e += slope;
    }
    return least;
}
