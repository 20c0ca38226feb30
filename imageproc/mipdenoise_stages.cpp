// The per-sample stages of the denoiser: the clamp of isolated hot and cold
// samples and the two averages of near same-colour samples.
#include "mipdenoise.h"
#include "mipdenoise_p.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace mip;

namespace {

// The eight same-colour neighbours two samples away of column x of the row
// at `row`, in the order up-left, up, up-right, left, right, down-left,
// down, down-right.
struct Ring {
    short v[8];

    Ring(const short *row, int pitch, int x)
    {
        const short *u = row - 2 * pitch, *d = row + 2 * pitch;
        const short s[8] = {u[x - 2], u[x], u[x + 2], row[x - 2], row[x + 2], d[x - 2], d[x], d[x + 2]};
        std::copy(std::begin(s), std::end(s), v);
    }
    int largest() const { return *std::max_element(std::begin(v), std::end(v)); }
    int smallest() const { return *std::min_element(std::begin(v), std::end(v)); }
    // Sum of the neighbours that pass `near`, the centre standing in for
    // the others, shifted down to their mean.
    template <typename Near> int nearMean(int c, const Near &near) const
    {
        int sum = 0;
        for (short n : v)
            sum += near(n) ? n : c;
        return sum >> 3;
    }
};

void copyRow(const short *in, short *out, int pitch, int y)
{
    std::memcpy(out + size_t(y) * size_t(pitch), in + size_t(y) * size_t(pitch), size_t(pitch) * sizeof(short));
}

} // namespace

namespace {

// One row of the adaptive average; both green probes are formed at every
// column and the one of the column's colour taken, so the loop has no
// branch. Wide holds the products of sums and thresholds.
template <typename Wide>
MIP_CLEANUP_INLINE void adaptBody(const short *row, short *o, int pitch, int width, int greenParity, Wide nearT,
                                  Wide rangeT)
{
    const short *up = row - pitch, *dn = row + pitch, *u2 = row - 2 * pitch, *d2 = row + 2 * pitch;
    for (int x = 2; x < width - 2; ++x) {
        const bool green = (x & 1) == greenParity;
        const int ul = up[x - 1], ur = up[x + 1], dl = dn[x - 1], dr = dn[x + 1];
        const int u = up[x], d = dn[x], l = row[x - 1], r = row[x + 1];
        const int g0 = green ? ul : u, g1 = green ? ur : d, g2 = green ? dl : l, g3 = green ? dr : r;
        const Wide f = g0 + g1 + g2 + g3;
        const Wide spread = std::max(std::max(g0, g1), std::max(g2, g3)) - std::min(std::min(g0, g1), std::min(g2, g3));
        const int c = row[x];
        const Wide limit = f * nearT;
        const int n[8] = {u2[x - 2], u2[x], u2[x + 2], row[x - 2], row[x + 2], d2[x - 2], d2[x], d2[x + 2]};
        int sum = 0;
        for (int v : n)
            sum += Wide(std::abs(v - c)) * 8192 < limit ? v : c;
        const bool flat = f > 50 && spread * 8192 < f * rangeT;
        o[x] = short(flat ? sum >> 3 : c);
    }
}

struct AdaptRow {
    const short *row;
    short *o;
    int pitch, width, greenParity, nearT, rangeT;
};

void adaptPlain(const AdaptRow &a, bool narrow)
{
    if (narrow)
        adaptBody<int32_t>(a.row, a.o, a.pitch, a.width, a.greenParity, a.nearT, a.rangeT);
    else
        adaptBody<int64_t>(a.row, a.o, a.pitch, a.width, a.greenParity, a.nearT, a.rangeT);
}

MIP_CLEANUP_SSE41 void adaptSse41(const AdaptRow &a, bool narrow)
{
    if (narrow)
        adaptBody<int32_t>(a.row, a.o, a.pitch, a.width, a.greenParity, a.nearT, a.rangeT);
    else
        adaptBody<int64_t>(a.row, a.o, a.pitch, a.width, a.greenParity, a.nearT, a.rangeT);
}

MIP_CLEANUP_AVX2 void adaptAvx2(const AdaptRow &a, bool narrow)
{
    if (narrow)
        adaptBody<int32_t>(a.row, a.o, a.pitch, a.width, a.greenParity, a.nearT, a.rangeT);
    else
        adaptBody<int64_t>(a.row, a.o, a.pitch, a.width, a.greenParity, a.nearT, a.rangeT);
}

// The adaptive average in 16-bit steps, which the compiler runs in 16-bit
// lanes, for thresholds below 16384 on rows whose samples and those of the
// two rows on either side lie in 0..4095. The tests a·8192 < f·T become
// a < ceil(f·T / 8192), computed as −((f·−T) >> 13); f·T stays below 2^28,
// so every step fits 16 bits.
MIP_CLEANUP_INLINE void adaptNarrowBody(const AdaptRow &a)
{
    const short *row = a.row, *up = row - a.pitch, *dn = row + a.pitch, *u2 = row - 2 * a.pitch,
                *d2 = row + 2 * a.pitch;
    const short negNear = short(-a.nearT), negRange = short(-a.rangeT);
    short *__restrict o = a.o;
    for (int x = 2; x < a.width - 2; ++x) {
        const bool green = (x & 1) == a.greenParity;
        const short p[9] = {up[x - 1], up[x + 1], dn[x - 1], dn[x + 1], up[x], dn[x], row[x - 1], row[x + 1], row[x]};
        const short n[8] = {u2[x - 2], u2[x], u2[x + 2], row[x - 2], row[x + 2], d2[x - 2], d2[x], d2[x + 2]};
        const short g0 = green ? p[0] : p[4], g1 = green ? p[1] : p[5], g2 = green ? p[2] : p[6];
        const short g3 = green ? p[3] : p[7], c = p[8];
        const short f = short(g0 + g1 + g2 + g3);
        const short spread = short(std::max(std::max(g0, g1), std::max(g2, g3)) - std::min(std::min(g0, g1), std::min(g2, g3)));
        const short nearLimit = short(-mulShift16(f, negNear, 13)), rangeLimit = short(-mulShift16(f, negRange, 13));
        short sum = 0;
        for (short v : n) {
            const short d = short(v - c), apart = d < 0 ? short(-d) : d;
            sum = short(sum + (apart < nearLimit ? v : c));
        }
        const bool flat = f > 50 && spread < rangeLimit;
        o[x] = flat ? short(sum >> 3) : c;
    }
}

void adaptNarrowPlain(const AdaptRow &a)
{
    adaptNarrowBody(a);
}

MIP_CLEANUP_AVX2 void adaptNarrowAvx2(const AdaptRow &a)
{
    adaptNarrowBody(a);
}

// Per row: 1 when its first `width` samples all lie in 0..4095. One pass
// over the frame spares the per-sample checks of the five rows each row
// reads.
std::vector<unsigned char> rowsIn12Bits(const short *in, int width, int height, int pitch)
{
    std::vector<unsigned char> fits(size_t(height), 0);
    forRows(0, height, 16, [&](int y) {
        const short *row = in + size_t(y) * size_t(pitch);
        unsigned short outside = 0;
        for (int x = 0; x < width; ++x)
            outside |= static_cast<unsigned short>(row[x]) > 4095;
        fits[size_t(y)] = outside == 0;
    });
    return fits;
}

MIP_CLEANUP_INLINE void hiLowBody(const short *row, short *o, int pitch, int width)
{
    const short *u = row - 2 * pitch, *d = row + 2 * pitch;
    // above all eight: down to the largest; below all: up to the smallest
    for (int x = 3; x < width - 3; ++x) {
        short hi = std::max(std::max(std::max(u[x - 2], u[x]), std::max(u[x + 2], row[x - 2])),
                            std::max(std::max(row[x + 2], d[x - 2]), std::max(d[x], d[x + 2])));
        short lo = std::min(std::min(std::min(u[x - 2], u[x]), std::min(u[x + 2], row[x - 2])),
                            std::min(std::min(row[x + 2], d[x - 2]), std::min(d[x], d[x + 2])));
        o[x] = std::min(std::max(row[x], lo), hi);
    }
}

void hiLowPlain(const short *row, short *o, int pitch, int width)
{
    hiLowBody(row, o, pitch, width);
}

MIP_CLEANUP_AVX2 void hiLowAvx2(const short *row, short *o, int pitch, int width)
{
    hiLowBody(row, o, pitch, width);
}

} // namespace

bool CDeNoise::Bayer_Algorithm_HiLow(short *in, short *out, int width, int height, int pitch)
{
    if (!in || !out || width <= 0 || height <= 0)
        return false;
    forRows(0, height, 8, [&](int y) {
        copyRow(in, out, pitch, y);
        if (y < 3 || y >= height - 3 || width <= 6)
            return;
        const short *row = in + size_t(y) * size_t(pitch);
        short *o = out + size_t(y) * size_t(pitch);
        (cleanupAvx2() ? hiLowAvx2 : hiLowPlain)(row, o, pitch, width);
    });
    return true;
}

bool CDeNoise::Bayer_Algorithm_AdaptAvgNear(short *in, short *out, int width, int height, int pitch, int phase)
{
    if (m_nRangeThreshold < 2 || !in || !out || width <= 0 || height <= 0)
        return false;
    const int nearT = m_nNearThreshold, rangeT = m_nRangeThreshold;
    // four samples sum to at most 131072 in size: below 16384 the products fit 32 bits
    const bool narrow = std::abs(nearT) < 16384 && rangeT < 16384;
    phase = normalPhase(phase);
    const bool lanes16 = narrow && g_bSSE2;
    const std::vector<unsigned char> fits = lanes16 ? rowsIn12Bits(in, width, height, pitch) : std::vector<unsigned char>();
    forRows(0, height, 8, [&](int y) {
        copyRow(in, out, pitch, y);
        if (y < 2 || y >= height - 2 || width <= 4)
            return;
        const short *row = in + size_t(y) * size_t(pitch);
        short *o = out + size_t(y) * size_t(pitch);
        const int greenParity = isGreenIndex(colourIndex(y, 0, phase)) ? 0 : 1;
        const AdaptRow a{row, o, pitch, width, greenParity, nearT, rangeT};
        if (lanes16 && std::all_of(fits.begin() + (y - 2), fits.begin() + (y + 3), [](unsigned char f) { return f; }))
            (cleanupAvx2() ? adaptNarrowAvx2 : adaptNarrowPlain)(a);
        else
            cleanupPick(adaptPlain, adaptSse41, adaptAvx2)(a, narrow);
    });
    return true;
}

bool CDeNoise::Bayer_Algorithm_CaldrinSOC(short *in, short *out, int width, int height, int pitch)
{
    if (m_nNearThreshold <= 1 || m_nRangeThreshold <= 1 || !in || !out || width <= 0 || height <= 0)
        return false;
    for (int y = 0; y < height; ++y) {
        copyRow(in, out, pitch, y);
        if (y < 2 || y >= height - 2)
            continue;
        const short *row = in + size_t(y) * size_t(pitch);
        short *o = out + size_t(y) * size_t(pitch);
        for (int x = 2; x < width - 2; ++x) {
            Ring ring(row, pitch, x);
            const int c = row[x];
            const int largest = std::max(ring.largest(), 0), smallest = std::min(ring.smallest(), 30000);
            if (largest - smallest < m_nRangeThreshold)
                o[x] = short(ring.nearMean(c, [&](int v) { return std::abs(v - c) < m_nNearThreshold; }));
        }
    }
    return true;
}
