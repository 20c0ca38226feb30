// The per-sample stages of the denoiser: the clamp of isolated hot and cold
// samples and the two averages of near same-colour samples.
#include "mipdenoise.h"
#include "mipdenoise_p.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
MIP_CLEANUP_INLINE void adaptBody(const short *row, short *o, int pitch, int first, int width, int greenParity,
                                  Wide nearT, Wide rangeT)
{
    const short *up = row - pitch, *dn = row + pitch, *u2 = row - 2 * pitch, *d2 = row + 2 * pitch;
    for (int x = first; x < width - 2; ++x) {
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
    int first; // the first column left to the wide builds
};

void adaptPlain(const AdaptRow &a, bool narrow)
{
    if (narrow)
        adaptBody<int32_t>(a.row, a.o, a.pitch, a.first, a.width, a.greenParity, a.nearT, a.rangeT);
    else
        adaptBody<int64_t>(a.row, a.o, a.pitch, a.first, a.width, a.greenParity, a.nearT, a.rangeT);
}

MIP_CLEANUP_SSE41 void adaptSse41(const AdaptRow &a, bool narrow)
{
    if (narrow)
        adaptBody<int32_t>(a.row, a.o, a.pitch, a.first, a.width, a.greenParity, a.nearT, a.rangeT);
    else
        adaptBody<int64_t>(a.row, a.o, a.pitch, a.first, a.width, a.greenParity, a.nearT, a.rangeT);
}

MIP_CLEANUP_AVX2 void adaptAvx2(const AdaptRow &a, bool narrow)
{
    if (narrow)
        adaptBody<int32_t>(a.row, a.o, a.pitch, a.first, a.width, a.greenParity, a.nearT, a.rangeT);
    else
        adaptBody<int64_t>(a.row, a.o, a.pitch, a.first, a.width, a.greenParity, a.nearT, a.rangeT);
}

// (f · m) >> 13 of the 32-bit product, whose value fits 16 bits.
inline __m128i productShift13(__m128i f, __m128i m)
{
    return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(f, m), 3), _mm_srli_epi16(_mm_mullo_epi16(f, m), 13));
}

// The adaptive average of eight columns per step in 16-bit lanes, for
// thresholds below 16384 while the samples read stay in 0..4095. The tests
// a·8192 < f·T become a < ceil(f·T / 8192), computed as −((f·−T) >> 13);
// f·T stays below 2^28, so every step fits 16 bits. Answers the first
// column left, or 2 when a sample fell outside (the row is then redone
// wide).
int adaptNarrow(const AdaptRow &a)
{
    const short *row = a.row, *up = row - a.pitch, *dn = row + a.pitch, *u2 = row - 2 * a.pitch,
                *d2 = row + 2 * a.pitch;
    const __m128i top = _mm_set1_epi16(4095), zero = _mm_setzero_si128();
    const __m128i negNear = _mm_set1_epi16(short(-a.nearT)), negRange = _mm_set1_epi16(short(-a.rangeT));
    const __m128i minSum = _mm_set1_epi16(50);
    // lanes 0, 2, ... hold the even columns, since every step starts at one
    const __m128i evenLanes = _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1);
    const __m128i green = a.greenParity ? _mm_xor_si128(evenLanes, _mm_set1_epi16(-1)) : evenLanes;
    __m128i outside = zero;
    auto load = [&](const short *p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        outside = _mm_or_si128(outside, _mm_subs_epu16(v, top));
        return v;
    };
    auto pick = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    int x = 2;
    for (; x + 7 < a.width - 2; x += 8) {
        const __m128i c = load(row + x);
        const __m128i g0 = pick(green, load(up + x - 1), load(up + x)), g1 = pick(green, load(up + x + 1), load(dn + x));
        const __m128i g2 = pick(green, load(dn + x - 1), load(row + x - 1));
        const __m128i g3 = pick(green, load(dn + x + 1), load(row + x + 1));
        const __m128i f = _mm_add_epi16(_mm_add_epi16(g0, g1), _mm_add_epi16(g2, g3));
        const __m128i spread = _mm_sub_epi16(_mm_max_epi16(_mm_max_epi16(g0, g1), _mm_max_epi16(g2, g3)),
                                             _mm_min_epi16(_mm_min_epi16(g0, g1), _mm_min_epi16(g2, g3)));
        const __m128i nearLimit = _mm_sub_epi16(zero, productShift13(f, negNear));
        const __m128i rangeLimit = _mm_sub_epi16(zero, productShift13(f, negRange));
        __m128i sum = zero;
        for (const short *p : {u2 + x - 2, u2 + x, u2 + x + 2, row + x - 2, row + x + 2, d2 + x - 2, d2 + x, d2 + x + 2}) {
            const __m128i v = load(p), d = _mm_sub_epi16(v, c);
            const __m128i apart = _mm_max_epi16(d, _mm_sub_epi16(zero, d));
            sum = _mm_add_epi16(sum, pick(_mm_cmplt_epi16(apart, nearLimit), v, c));
        }
        const __m128i flat = _mm_and_si128(_mm_cmpgt_epi16(f, minSum), _mm_cmplt_epi16(spread, rangeLimit));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(a.o + x), pick(flat, _mm_srai_epi16(sum, 3), c));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(outside, zero)) == 0xFFFF ? x : 2;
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
    forRows(0, height, 8, [&](int y) {
        copyRow(in, out, pitch, y);
        if (y < 2 || y >= height - 2 || width <= 4)
            return;
        const short *row = in + size_t(y) * size_t(pitch);
        short *o = out + size_t(y) * size_t(pitch);
        const int greenParity = isGreenIndex(colourIndex(y, 0, phase)) ? 0 : 1;
        AdaptRow a{row, o, pitch, width, greenParity, nearT, rangeT, 2};
        if (narrow && g_bSSE2)
            a.first = adaptNarrow(a);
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
