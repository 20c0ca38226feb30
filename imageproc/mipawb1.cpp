/*
 * Estimates white balance from averages over a grid of zones. MeasureZones reduces the frame to
 * four raw averages per zone; a candidate matrix then corrects them, and zoneStatus sorts out the
 * zones that say nothing about the light. CalcGoodIMMatrix searches the position between the two
 * base matrices and IterGains the red and blue gains at that position, both keeping the trial
 * whose used zones average nearest the target ratios. CalcCcmPosition does the measuring and the
 * position search, so it has to run before IterGains, which reads the zones and m_dPosition it
 * leaves.
 */
#include "mipawb.h"
#include "mipparallel.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTan15 = 0.2679491924311227;
constexpr double kTan30 = 0.5773502691896257;
constexpr double kPi6 = 0.5235987755982988;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// The enum is backed by int and can carry other values, so this check has to come before indexing
// the two-element arrays.
bool valid(tagCCM which)
{
    return which == CCM_INCANDESCENT || which == CCM_SUN;
}

// Zones along one axis: the grid is inset by `inset` pixels in 32-pixel zones
// when the frame is large enough, else one zone spans the frame.
struct Axis {
    int zones, margin, zone, sub, inset;
};

// A size of 640 gives 640 / 32 - 3 = 17 zones; with an inset of 64 they end at pixel 608, inside
// the frame. Sizes below 128 fall back to the single zone. Pixel positions come from the inset,
// not from the margin.
Axis axis(int size, int inset)
{
    int n = size / 32 - 3;
    if (n <= 0)
        return {1, 0, size, size / 2, 0};
    return {n, 3, 32, 16, inset};
}

// The arc functions inline, for the hue of every zone of every trial.
inline double atanRational(double x)
{
    double x2 = x * x;
    return x * (0.4378497304 * x2 + 1.6867629106) / (x2 + 1.6867633134);
}

// Folds the argument to at most tan 15 degrees, where the rational form is accurate: the
// reciprocal for values above 1, then a rotation by 30 degrees. For x = 2, t is 0.5, the rotated
// argument is about -0.060, the angle 0.4636, and half pi less that gives 1.1071.
inline double atanFast(double x)
{
    double m = std::fabs(x);
    double t = m > 1 ? 1 / m : m;
    double a = t > kTan15 ? atanRational((t - kTan30) / (1 + kTan30 * t)) + kPi6 : atanRational(t);
    if (m > 1)
        a = kHalfPi - a;
    return x < 0 ? -a : a;
}

// Needs x within -1 to 1. At the ends the quotient is infinite, its reciprocal 0, and the result
// comes out as 0 or pi.
inline double acosFast(double x)
{
    return kHalfPi - atanFast(x / std::sqrt(1 - x * x));
}

// Sub-zone statistics are corrected by the one colour-correction arithmetic,
// so that a matrix keeping grey keeps a grey zone grey.
void correct(const CMatrixCC &m, AwbSubZone &s)
{
    // The measured averages stay untouched and only the copies are corrected in place, so each
    // trial matrix starts from the same measurement.
    s.cr = s.r, s.cg = s.g, s.cb = s.b;
    m.ApplyCCMatrix(&s.cr, &s.cg, &s.cb);
}

double spread(const AwbZone &z, double (*diff)(double, double))
{
    double sum = 0;
    for (const AwbSubZone &s : z.sub)
        sum += diff(s.hue, z.hue);
    return sum / 4;
}

// Hues lie on a circle: 350 and 10 degrees are 20 apart, not 340.
double hueDifference(double a, double b)
{
    double d = std::fabs(a - b);
    return d > 180 ? 360 - d : d;
}

// Larger grids call f from several threads at once, so f may write only to the zones of its own
// row.
template <typename F> void forRows(int rows, F &&f)
{
    // Small grids are not worth the hand-over to the worker threads.
    if (rows < 8) {
        for (int i = 0; i < rows; ++i)
            f(i);
        return;
    }
    mip::parallelRows(tbb::blocked_range<int>(0, rows, 2), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); ++i)
            f(i);
    });
}

} // namespace

double atan_66s(double x)
{
    return atanRational(x);
}

double atan_66(double x)
{
    return atanFast(x);
}

double fast_acos(double x)
{
    return acosFast(x);
}

CAwbCalc1::CAwbCalc1(_mi_camera_t *) {}

int CAwbCalc1::SetCCM(tagCCM which, CMatrixCC *m)
{
    if (!valid(which) || !m)
        return 0;
    m_ccm[which] = *m;
    return 1;
}

// The pointer leads into this object, so writing through it changes the stored base matrix.
CMatrix *CAwbCalc1::GetCCM(tagCCM which)
{
    return valid(which) ? &m_ccm[which] : nullptr;
}

int CAwbCalc1::SetCCGain(tagCCM which, CMipGain *g)
{
    if (!valid(which) || !g)
        return 0;
    m_ccGain[which] = *g;
    return 1;
}

CMipGain *CAwbCalc1::GetCCGain(tagCCM which)
{
    return valid(which) ? &m_ccGain[which] : nullptr;
}

double CAwbCalc1::CalcCcmPosition(short *img, int width, int height, int pitch, int phase, int cfa)
{
    MeasureZones(img, width, height, pitch, phase, cfa);
    CalcGoodIMMatrix(&m_ccm[0], &m_ccGain[0], &m_ccm[1], &m_ccGain[1]);
    return m_dPosition;
}

// Quads of the sub-zone from (y0, x0): red right of the unused top-left
// sample, blue below it, green diagonal.
void CAwbCalc1::measureSubZone(AwbSubZone &s, const short *img, int y0, int x0, int width, int height,
                               int pitch) const
{
    // The ends stop one short of the frame because each quad also reads the next row and the next
    // column.
    const int yEnd = std::min(height - 1, y0 + m_nSubHeight), xEnd = std::min(width - 1, x0 + m_nSubWidth);
    long long r = 0, g = 0, b = 0, quads = 0;
    for (int y = y0; y < yEnd; y += 2) {
        const short *top = img + static_cast<ptrdiff_t>(y) * pitch, *bottom = top + pitch;
        for (int x = x0; x < xEnd; x += 2) {
            r += top[x + 1];
            g += bottom[x + 1];
            b += bottom[x];
            ++quads;
        }
    }
    // Without a complete quad the averages keep the zeros MeasureZones put there.
    if (quads == 0)
        return;
    // Division by 16 takes 12-bit data to 8 bits; doing it together with the mean truncates only
    // once. Four samples of 4095 give 16380 / 64 = 255.
    s.r = static_cast<int>(r / (16 * quads));
    s.g = static_cast<int>(g / (16 * quads));
    s.b = static_cast<int>(b / (16 * quads));
}

void CAwbCalc1::MeasureZones(short *img, int width, int height, int pitch, int phase, int)
{
    const Axis ax = axis(width, 64), ay = axis(height, 32);
    m_nZonesX = ax.zones, m_nLeftMargin = ax.margin, m_nZoneWidth = ax.zone, m_nSubWidth = ax.sub;
    m_nZonesY = ay.zones, m_nTopMargin = ay.margin, m_nZoneHeight = ay.zone, m_nSubHeight = ay.sub;
    m_nSubZonesX = m_nSubZonesY = 2;
    m_nZones = m_nZonesX * m_nZonesY;
    // Zones are cleared before the frame is checked, so a missing or tiny frame leaves zeros
    // rather than the averages of the frame before.
    m_Zones.assign(static_cast<size_t>(m_nZones), AwbZone{});
    if (!img || width < 3 || height < 3)
        return;
    forRows(m_nZonesY, [&](int i) {
        for (int j = 0; j < m_nZonesX; ++j)
            for (int k = 0; k < 4; ++k) {
                // Rounding down to even and then adding the phase bit starts each sub-zone on the
                // same Bayer colour. With inset 32, zone row 1, lower sub-zone and an odd row
                // phase, 32 + 32 + 16 = 80 becomes 81.
                int y0 = ((ay.inset + m_nZoneHeight * i + m_nSubHeight * (k >> 1)) & ~1) + ((phase >> 1) & 1);
                int x0 = ((ax.inset + m_nZoneWidth * j + m_nSubWidth * (k & 1)) & ~1) + (phase & 1);
                measureSubZone(m_Zones[static_cast<size_t>(i * m_nZonesX + j)].sub[k], img, y0, x0, width, height,
                               pitch);
            }
    });
}

// The weights add up to 1024, so a grey of value v has luma exactly v.
int CAwbCalc1::GetY(int r, int g, int b) const
{
    return (306 * r + 601 * g + 117 * b) >> 10;
}

// The hue of integer statistics depends only on the differences r - g and
// g - b; near-grey zones, the ones that count, keep both small, so their
// hues come from a table made once with the same arithmetic.
double CAwbCalc1::HueOfInts(int r, int g, int b) const
{
    constexpr int kSpan = 255, kSide = 2 * kSpan + 1;
    // Built on first use and shared by all objects, which works because Hue reads no members;
    // initialisation of a local static is safe when several workers arrive together.
    static const std::vector<double> table = [this] {
        std::vector<double> t(static_cast<size_t>(kSide) * kSide);
        for (int a = -kSpan; a <= kSpan; ++a)
            for (int c = -kSpan; c <= kSpan; ++c)
                t[static_cast<size_t>((a + kSpan) * kSide + c + kSpan)] = Hue(a, 0, -c);
        return t;
    }();
    const long long a = static_cast<long long>(r) - g, c = static_cast<long long>(g) - b;
    // Differences beyond the table are computed directly, with the same formula.
    if (a < -kSpan || a > kSpan || c < -kSpan || c > kSpan)
        return Hue(r, g, b);
    return table[static_cast<size_t>((a + kSpan) * kSide + c + kSpan)];
}

// Corrects the sub-zones, averages them and decides the status. The tests run in order: a uniform
// zone without green is reported as uniform, and a zone rejected for luma keeps whatever hues it
// had.
void CAwbCalc1::zoneStatus(AwbZone &z, const CMatrixCC &m) const
{
    int r = 0, g = 0, b = 0;
    for (AwbSubZone &s : z.sub) {
        correct(m, s);
        r += s.cr, g += s.cg, b += s.cb;
    }
    z.r = r / 4, z.g = g / 4, z.b = b / 4;
    const int y = GetY(z.r, z.g, z.b);
    // With the default limit of 20, lumas from 20 to 235 pass.
    z.status = y < m_nLumaLimit || y > 255 - m_nLumaLimit ? AWB_ZONE_LUMA : AWB_ZONE_USED;
    if (z.status != AWB_ZONE_USED)
        return;
    z.hue = HueOfInts(z.r, z.g, z.b);
    for (AwbSubZone &s : z.sub)
        s.hue = HueOfInts(s.cr, s.cg, s.cb);
    // Four sub-zones sharing nearly one hue suggest a coloured surface, which would pull the
    // average away from grey. Sub-zones that are all exactly grey have hue 0, hence spread 0, and
    // are rejected here too.
    if (spread(z, hueDifference) < m_dHueLimit)
        z.status = AWB_ZONE_UNIFORM;
    else if (z.g == 0)
        z.status = AWB_ZONE_NO_GREEN;
}

// Rewrites the corrected averages and statuses in m_Zones itself, unlike evaluate, which works on
// copies.
void CAwbCalc1::CalcZones(CMatrixCC matrix)
{
    forRows(m_nZonesY, [&](int i) {
        for (int j = 0; j < m_nZonesX; ++j)
            zoneStatus(m_Zones[static_cast<size_t>(i * m_nZonesX + j)], matrix);
    });
}

// Hue angle in degrees, with red at 0. For pure blue (0, 0, 1), d is 1 and c is -0.5, giving 120
// degrees; blue above green mirrors that to 240.
double CAwbCalc1::Hue(double r, double g, double b) const
{
    double d = (r - g) * (r - g) + (r - b) * (g - b);
    // Zero means r = g = b, which has no hue and would divide by zero below.
    if (d <= 0)
        return 0;
    // Rounding can carry the quotient just past 1, where the arc cosine
    // has no value.
    double c = std::clamp(((r - g) + (r - b)) / 2 / std::sqrt(d), -1.0, 1.0);
    double theta = acosFast(c) * kRadToDeg;
    return b > g ? 360 - theta : theta;
}

double CAwbCalc1::DiffH(double a, double b) const
{
    return hueDifference(a, b);
}

// The index is not checked and must be below m_nZones.
double CAwbCalc1::Disp(int zone) const
{
    return spread(m_Zones[static_cast<size_t>(zone)], hueDifference);
}

// Relies on the statuses CalcZones left. Straight after MeasureZones every zone still counts as
// used, with averages of 0. Answers the number of zones used; with none the averages are 0.
int CAwbCalc1::GetGoodAverRGB(double *r, double *g, double *b)
{
    double sr = 0, sg = 0, sb = 0;
    int n = 0;
    for (const AwbZone &z : m_Zones)
        if (z.status == AWB_ZONE_USED) {
            sr += z.r, sg += z.g, sb += z.b;
            ++n;
        }
    *r = n ? sr / n : 0;
    *g = n ? sg / n : 0;
    *b = n ? sb / n : 0;
    return n;
}

CAwbCalc1::Trial CAwbCalc1::makeTrial(const CMatrixCC &base, double red, double green, double blue) const
{
    Trial t{base};
    t.matrix.MultRGB(red, green, blue);
    t.matrix.NormalizeCC(false);
    return t;
}

void CAwbCalc1::evaluate(Trial &t) const
{
    double sr = 0, sg = 0, sb = 0;
    int n = 0;
    for (const AwbZone &zone : m_Zones) {
        AwbZone z = zone;
        zoneStatus(z, t.matrix);
        if (z.status == AWB_ZONE_USED) {
            sr += z.r, sg += z.g, sb += z.b;
            ++n;
        }
    }
    // With no used zone or no green, both ratios become 0 and the distance stays finite, so only
    // `found` tells such a trial from a real one.
    const double g = n ? sg / n : 0;
    t.found = g > 0;
    const double rg = g > 0 ? sr / n / g : 0, bg = g > 0 ? sb / n / g : 0;
    t.distance = (rg - m_dTargetRG) * (rg - m_dTargetRG) + (bg - m_dTargetBG) * (bg - m_dTargetBG);
}

int CAwbCalc1::bestTrial(std::vector<Trial> &trials, double &best, bool needFound)
{
    const int n = static_cast<int>(trials.size());
    mip::parallelRows(tbb::blocked_range<int>(0, n, 1), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); ++i)
            evaluate(trials[static_cast<size_t>(i)]);
    });
    int chosen = -1;
    // The choice is made serially after the parallel part, so equal distances resolve to the lower
    // index however the threads ran.
    for (int i = 0; i < n; ++i) {
        const Trial &t = trials[static_cast<size_t>(i)];
        if ((!needFound || t.found) && t.distance < best)
            best = t.distance, chosen = i;
    }
    // The trials corrected private copies; this brings the stored zones up to date for whoever
    // reads them next.
    if (n > 0)
        CalcZones(trials.back().matrix);
    return chosen;
}

void CAwbCalc1::CalcGoodIMMatrix(CMatrixCC *m0, CMipGain *g0, CMatrixCC *m1, CMipGain *g1)
{
    // When the bases share red and blue gains, there is nothing to interpolate: the trials use the
    // gains of the first base as they are, and the camera gains in m_gains play no part.
    const bool differ = g0->red != g1->red || g0->blue != g1->blue;
    const double kr = mip_usableGain(m_gains.green1) / mip_usableGain(m_gains.red);
    const double kb = mip_usableGain(m_gains.green1) / mip_usableGain(m_gains.blue);
    double red = g0->red, green = g0->green1, blue = g0->blue;
    if (differ)
        red *= kr, blue *= kb;
    // The reference trial first; it sets the distance to beat.
    std::vector<Trial> trials;
    trials.push_back(makeTrial(*m0, red, green, blue));
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        CMatrixCC m = *m0;
        // t runs from 0 at the first base to 1 at the second in steps of 0.05, and matrix and
        // gains move together.
        m += (*m1 - *m0) * t;
        if (differ) {
            green = g0->green1 + t * (g1->green1 - g0->green1);
            red = kr * (g0->red + t * (g1->red - g0->red));
            blue = kb * (g0->blue + t * (g1->blue - g0->blue));
        }
        trials.push_back(makeTrial(m, red, green, blue));
    }
    double best = std::numeric_limits<double>::infinity();
    const int chosen = bestTrial(trials, best, false);
    // Index 0 is the reference, so trial i + 1 stands for i / 20: a choice of 8 means 0.35. The
    // reference winning, or no winner, both give 0.
    m_dPosition = chosen <= 0 ? 0 : (chosen - 1) / 20.0;
}

void CAwbCalc1::IterGains()
{
    CMatrixCC m = m_ccm[0];
    m += (m_ccm[1] - m_ccm[0]) * m_dPosition;
    // The best distance carries over from the coarse to the fine search, so a fine pair is taken
    // only if it beats the coarse one. If no trial finds a usable zone, the gains remain 1.
    double best = 100000, bestRed = 1, bestBlue = 1;
    // A grid of gain pairs, red the outer loop; ties keep the earlier pair.
    auto search = [&](double red0, double blue0, double step, int count) {
        std::vector<Trial> trials;
        std::vector<std::pair<double, double>> gains;
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j) {
                gains.emplace_back(red0 + i * step, blue0 + j * step);
                trials.push_back(makeTrial(m, gains.back().first, m_dGreenGain, gains.back().second));
            }
        const int chosen = bestTrial(trials, best, true);
        if (chosen >= 0)
            std::tie(bestRed, bestBlue) = gains[static_cast<size_t>(chosen)];
    };
    // Six steps from 1/3 to 3 for each gain, 36 trials.
    search(1.0 / 3, 1.0 / 3, 8.0 / 15, 6);
    // Five points each side of the gap around the coarse best, which is
    // not itself tried again.
    search(bestRed - 4.0 / 15, bestBlue - 4.0 / 15, 8.0 / 75, 5);
    m_dRedGain = bestRed;
    m_dBlueGain = bestBlue;
}
