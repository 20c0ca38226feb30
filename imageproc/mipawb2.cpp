/*
 * Judges the light by where colours fall on a weight map over log-chromaticity. MapPlacer turns an
 * 8-bit colour into map coordinates and a weight. CalcCcmPosition sums the weighted quads of the
 * whole frame and places their blue to red ratio between the two base gain ratios;
 * CalcRoiMapPosition instead averages a sampled region and reports its place on the map. Both need
 * a map accepted by SetWeightMap, and read the gains and factors in force at the time of the call.
 */
#include "mipawb.h"
#include "mipparallel.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

const std::array<int, 256> awb_32log2 = [] {
    std::array<int, 256> t{};
    // Starting at 1 leaves entry 0 at 0, so black never asks for the logarithm of zero. For 255
    // the rounded value is 256, hence the limit.
    for (int x = 1; x < 256; ++x)
        t[static_cast<size_t>(x)] = std::min(255, static_cast<int>(std::lround(32 * std::log2(x))));
    return t;
}();

namespace {

// The registers hold shifts in 11 and centres in 10 bits, two's complement.
int signedField(int v, int bits)
{
    const int top = 1 << (bits - 1);
    return v >= top ? (v & ((1 << bits) - 1)) - (1 << bits) : v;
}

// The whole power of two in the scale, at most 7: 100 gives 6, 128 and 256 both give 7.
int scaleShift(int scale)
{
    return scale <= 0 ? 0 : std::min(7, static_cast<int>(std::bit_width(static_cast<unsigned>(scale))) - 1);
}

// Places a colour on the map: the centre follows the gains in force unless a
// fixed one is set.
class MapPlacer {
  public:
    MapPlacer(const WeightMap &map, const double gains[3])
        : m_Map(map), m_dCos(map.angleCos / 64.0), m_dSin(map.angleSin / 64.0), m_nSx(scaleShift(map.xScale)),
          m_nSy(scaleShift(map.yScale))
    {
        const int lR = logGain(gains[0]), lG = logGain(gains[1]), lB = logGain(gains[2]);
        if (map.useFixedCenter) {
            m_nCx = map.fixedXCenter, m_nCy = map.fixedYCenter;
        } else {
            // Gains are subtracted as logarithms, which divides them out of the colour. A red gain
            // of 2 with the others at 1 moves the x centre by 32, one doubling.
            m_nCx = map.xCenter + (map.method == 1 ? lR + lB - 2 * lG : lR - lG);
            m_nCy = map.yCenter + lB - lG;
        }
    }
    // Rotated and shifted, before scaling.
    void rotate(int r, int g, int b, int &x, int &y) const
    {
        // The colours index the table unchecked, so they must already lie within 0 to 255.
        const int lr = awb_32log2[static_cast<size_t>(r)], lg = awb_32log2[static_cast<size_t>(g)],
                  lb = awb_32log2[static_cast<size_t>(b)];
        const int u = (m_Map.method == 1 ? lr + lb - 2 * lg : lr - lg) - m_nCx;
        const int v = lb - lg - m_nCy;
        x = static_cast<int>(u * m_dCos - v * m_dSin) + m_Map.xShift;
        y = static_cast<int>(u * m_dSin + v * m_dCos) + m_Map.yShift;
    }
    // Method 2 multiplies, method 1 only shifts. With scale 128, x = 101 gives cell 25 by method 2
    // and 404 by method 1; the position functions keep the fraction, 25.25 for method 2.
    int scaleX(int x) const { return m_Map.method == 2 ? (x * m_Map.xScale) >> 9 : (x << m_nSx) >> 5; }
    int scaleY(int y) const { return m_Map.method == 2 ? (y * m_Map.yScale) >> 9 : (y << m_nSy) >> 5; }
    double positionX(int x) const { return m_Map.method == 2 ? x * m_Map.xScale / 512.0 : x * double(1 << m_nSx) / 32; }
    double positionY(int y) const { return m_Map.method == 2 ? y * m_Map.yScale / 512.0 : y * double(1 << m_nSy) / 32; }
    // The cell weight; 0 outside the map.
    int weight(int r, int g, int b) const
    {
        int x, y;
        rotate(r, g, b, x, y);
        if (x < 0 || y < 0)
            return 0;
        const int cx = scaleX(x), cy = scaleY(y);
        if (cx < 0 || cx > 15 || cy < 0 || cy > 7)
            return 0;
        // Each row of 16 cells takes four ints holding four 4-bit weights, the leftmost in the
        // highest bits. Column 6 of row 2 is cells[9] shifted right by 4.
        if (m_Map.method == 2)
            return (m_Map.cells[4 * cy + cx / 4] >> (12 - 4 * (cx % 4))) & 15;
        // Here a row is one 16-bit mask with column 0 in the top bit. The weight counts the set
        // bits up to four columns either side, 0 to 9, so a clear cell next to set ones still
        // weighs something.
        const unsigned row = static_cast<unsigned>(m_Map.cells[cy]) & 0xFFFF;
        int w = 0;
        for (int c = std::max(0, cx - 4); c <= std::min(15, cx + 4); ++c)
            w += (row >> (15 - c)) & 1;
        return w;
    }

  private:
    static int logGain(double g) { return static_cast<int>(std::lround(32 * std::log2(mip_usableGain(g)))); }

    // Held by reference, so the map must outlive the placer and stay unchanged while workers use
    // it.
    const WeightMap &m_Map;
    double m_dCos, m_dSin;
    int m_nSx, m_nSy;
    int m_nCx = 0, m_nCy = 0;
};

// Red, green, blue: the gains in force times their factors.
void effectiveGains(const CMipGain &g, const double factors[4], double out[3])
{
    out[0] = mip_usableGain(g.red * factors[1]);
    out[1] = mip_usableGain(g.green1 * factors[0]);
    out[2] = mip_usableGain(g.blue * factors[2]);
}

// Brings 12-bit samples to 8 bits and clamps them, which keeps them valid as table indices.
int to8(short v)
{
    return v < 0 ? 0 : std::min(255, v >> 4);
}

// One per quad row, so workers add without locks.
struct RowSums {
    long long count, r, g, b;
};

// Indexed by weight; entry 0 is not reached, since quads of weight 0 are skipped before marking.
const short kMarkLevel[8] = {0, 4000, 3000, 3000, 2000, 2000, 1000, 1000};

} // namespace

CAwbCalc2::CAwbCalc2(_mi_camera_t *) {}

int CAwbCalc2::SetWeightMap(WeightMap *map)
{
    if (!map || (map->method != 1 && map->method != 2))
        return 0;
    m_map = *map;
    // Converted here, once, so that every calculation places colours alike
    // whichever of them runs first.
    m_map.xShift = signedField(m_map.xShift, 11), m_map.yShift = signedField(m_map.yShift, 11);
    m_map.xCenter = signedField(m_map.xCenter, 10), m_map.yCenter = signedField(m_map.yCenter, 10);
    m_map.fixedXCenter = signedField(m_map.fixedXCenter, 10), m_map.fixedYCenter = signedField(m_map.fixedYCenter, 10);
    return 1;
}

void CAwbCalc2::SetRoi(int left, int right, int top, int bottom)
{
    m_roi[0] = left;
    m_roi[1] = right;
    m_roi[2] = top;
    m_roi[3] = bottom;
    if (!left && !right && !top && !bottom)
        m_dMapX = m_dMapY = -1000;
}

double CAwbCalc2::CalcCcmPosition(short *img, int width, int height, int pitch, int phase, int)
{
    m_dPosition = 0.5;
    if ((m_map.method != 1 && m_map.method != 2) || !img || width < 2 || height < 2)
        return m_dPosition;
    double gains[3];
    effectiveGains(m_gains, m_factors, gains);
    const MapPlacer place(m_map, gains);
    // Inverse gains scaled by 255, so the sums below are taken with the gains removed: a gain of 2
    // gives 128, about half after the shift by 8.
    const long long kR = std::lround(255 / gains[0]), kG = std::lround(255 / gains[1]), kB = std::lround(255 / gains[2]);
    const int rowPhase = (phase >> 1) & 1, colPhase = phase & 1;
    const int rows = std::max(0, (height - rowPhase - 1) / 2);
    std::vector<RowSums> sums(static_cast<size_t>(rows), RowSums{});
    const int lo = m_map.lumaLow, hi = m_map.lumaHigh;
    const bool mark = m_nMark != 0;
    mip::parallelRows(tbb::blocked_range<int>(0, rows, 4), [&](const tbb::blocked_range<int> &range) {
        for (int i = range.begin(); i != range.end(); ++i) {
            RowSums &s = sums[static_cast<size_t>(i)];
            short *top = img + static_cast<ptrdiff_t>(2 * i + rowPhase) * pitch, *bottom = top + pitch;
            for (int x = colPhase; x < width - 1; x += 2) {
                const int r = to8(top[x + 1]), g = to8(bottom[x + 1]), b = to8(bottom[x]);
                if (std::min({r, g, b}) < lo || std::max({r, g, b}) > hi)
                    continue;
                const int w = place.weight(r, g, b);
                if (w == 0)
                    continue;
                ++s.count;
                // The weight is an exponent, each step doubling the contribution. With r = 200, kR
                // = 128 and weight 1 this adds 51200 >> 8 = 200.
                s.r += (r * kR << w) >> 8;
                s.g += (g * kG << w) >> 8;
                s.b += (b * kB << w) >> 8;
                // Marking overwrites the caller's frame, after the quad has been read; a later
                // calculation on the same frame would measure the marks.
                if (mark && w <= 7) {
                    top[x + 1] = 100;
                    top[x] = bottom[x] = bottom[x + 1] = kMarkLevel[w];
                }
            }
        }
    });
    RowSums total{};
    for (const RowSums &s : sums)
        total.count += s.count, total.r += s.r, total.g += s.g, total.b += s.b;
    if (total.count == 0)
        return m_dPosition;
    // The count is of quads, not of weights, and cancels out in the ratio of blue to red.
    const double red = double(total.r) / double(total.count), blue = double(total.b) / double(total.count);
    const CMipGain &g0 = m_ccGain[0], &g1 = m_ccGain[1];
    // Equal base ratios (as in the generic gains), a zero blue base or no
    // red leave nothing to place the frame between: the middle then.
    if (g0.blue == 0 || g1.blue == 0 || red == 0)
        return m_dPosition;
    const double q0 = g0.red / g0.blue, q1 = g1.red / g1.blue;
    if (q0 == q1)
        return m_dPosition;
    // A grey surface shows a blue to red ratio equal to the red gain over the blue gain that
    // balances it. With q0 = 0.5, q1 = 2 and a measured 1.25, (0.5 - 1.25) / (0.5 - 2) = 0.5.
    m_dPosition = std::clamp((q0 - blue / red) / (q0 - q1), 0.0, 1.0);
    return m_dPosition;
}

void CAwbCalc2::CalcRoiMapPosition(short *img, int width, int height, int pitch, int phase, int)
{
    // Set first, so that each early return leaves -1000, meaning no position.
    m_dMapX = m_dMapY = -1000;
    const int left = m_roi[0], right = m_roi[1], top = m_roi[2], bottom = m_roi[3];
    if (!img || left >= right || top >= bottom || (m_map.method != 1 && m_map.method != 2))
        return;
    const int rowPhase = (phase >> 1) & 1, colPhase = phase & 1;
    // A selection reaching past the frame is sampled only where quads lie.
    const int y0 = (top & ~1) + rowPhase, y1 = std::min((bottom & ~1) + rowPhase, height - 1);
    const int x0 = (left & ~1) + colPhase, x1 = std::min((right & ~1) + colPhase, width - 1);
    if (y0 < 0 || x0 < 0)
        return;
    // Takes roughly a hundred samples or more per axis in even steps, which stay on the same Bayer
    // colour: a span of 650 gives a step of 6, a short one 2.
    const int dy = std::max(2, ((y1 - y0) / 100) & ~1), dx = std::max(2, ((x1 - x0) / 100) & ~1);
    long long sr = 0, sg = 0, sb = 0, n = 0;
    for (int y = y0; y < y1; y += dy) {
        const short *t = img + static_cast<ptrdiff_t>(y) * pitch, *b = t + pitch;
        for (int x = x0; x < x1; x += dx) {
            sr += t[x + 1] >> 4, sg += b[x + 1] >> 4, sb += b[x] >> 4;
            ++n;
        }
    }
    if (n == 0)
        return;
    // Single samples were not clamped, so the averages are, before they index the logarithm table.
    const int r = static_cast<int>(std::clamp(sr / n, 0LL, 255LL)), g = static_cast<int>(std::clamp(sg / n, 0LL, 255LL)),
              b = static_cast<int>(std::clamp(sb / n, 0LL, 255LL));
    if (std::min({r, g, b}) < m_map.lumaLow || std::max({r, g, b}) > m_map.lumaHigh)
        return;
    double gains[3];
    effectiveGains(m_gains, m_factors, gains);
    const MapPlacer place(m_map, gains);
    int x, y;
    place.rotate(r, g, b, x, y);
    // The position is not limited to the map and can be negative for colours beyond its edge.
    m_dMapX = place.positionX(x);
    m_dMapY = place.positionY(y);
}
