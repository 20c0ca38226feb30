// The flat-region filter's pixel pass in vector lanes: N samples of one
// colour at a time in the compiler's generic vectors of 32-bit integers,
// built as 4 lanes for the baseline (SSE2) and SSE4.1 and as 8 for AVX2;
// the widest the processor has runs. (A 16-lane build for AVX-512 ran slower: the
// compiler spells its lane comparisons out one lane at a time.) Integer
// steps only, and a float quotient that is corrected to the exact one, so
// every build gives the samples of the sample-by-sample code.
//
// Every helper that takes or returns a vector is inlined into the build of
// its width, so no vector crosses a call and the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "mipdenoise_frf_p.h"
#include "mipdenoise_p.h"

#include <algorithm>
#include <cstring>

namespace mip::frf {
namespace {

template <int N> struct Vec {
    typedef int I __attribute__((vector_size(4 * N)));
    typedef float F __attribute__((vector_size(4 * N)));
};

template <typename V> MIP_CLEANUP_INLINE V load(const int *p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V> MIP_CLEANUP_INLINE void store(int *p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// Division by 2^s rounded toward zero, as C++ divides.
template <typename V> MIP_CLEANUP_INLINE V divPow2(V v, int s)
{
    return (v + ((v >> 31) & ((1 << s) - 1))) >> s;
}

// n / d rounded toward zero, for d ≥ 1 and |n| < 2^24: the float quotient
// is within one half of the true one, and the remainder says which way
// its truncation is off, if at all.
template <int N> MIP_CLEANUP_INLINE typename Vec<N>::I divideTruncated(typename Vec<N>::I n, typename Vec<N>::I d)
{
    using I = typename Vec<N>::I;
    using F = typename Vec<N>::F;
    const I q = __builtin_convertvector(__builtin_convertvector(n, F) / __builtin_convertvector(d, F), I);
    const I r = n - q * d;
    const I down = n >= 0 ? r < 0 : r <= -d, up = n >= 0 ? r >= d : r > 0;
    return q + down - up; // the masks are −1 where true
}

// The lanes of one colour of the row: at(dy, dx) is the sample dy rows and
// dx columns away from every lane's centre.
struct Lanes {
    const int *p[5][10]; // columns −4 .. 5
    LaneTables t;

    Lanes(const Row &r, int parity) : t(r.lanes[parity])
    {
        for (int dy = 0; dy < 5; ++dy)
            for (int dx = -4; dx <= 5; ++dx)
                p[dy][dx + 4] = r.plane[dy][(parity + dx) & 1] + ((parity + dx) >> 1);
    }
};

// The samples dy rows and dx columns away from lanes j .. j + N − 1.
template <typename I> struct Window {
    const Lanes &l;
    int j;
    MIP_CLEANUP_INLINE I operator()(int dy, int dx) const { return load<I>(l.p[dy + 2][dx + 4] + j); }
};

// What the blocks of a row share for all its lanes of one colour.
struct Blend {
    const int *blocks[3];
    int stride;
    int own;       // the lanes' channel
    int bandOn[3]; // −1 where the row may use band b
    int edge;      // −1 when texture holds a sample back

    Blend(const Row &r, int k) : blocks{r.blocks[0], r.blocks[1], r.blocks[2]}, stride(r.blockStride)
    {
        own = isGreenIndex(k) ? 1 : k == 1 ? 0 : 2;
        for (int b = 0; b < 3; ++b)
            bandOn[b] = -r.bandOn[b];
        edge = r.edgeConstrained != 0 ? -1 : 0;
    }
};

// A field of the blocks under lanes j .. j + N − 1: at most N blocks from
// the first lane's, spread over the lanes by a permute.
template <typename I> struct BlockLanes {
    int first;
    int stride;
    I index;
    MIP_CLEANUP_INLINE I operator()(const int *blocks, int field) const
    {
        const I v = load<I>(blocks + first + field * stride);
#if defined(__clang__)
        // clang has no permute of generic vectors by a variable index; the
        // lanes one by one are the same permute
        I r;
        for (unsigned k = 0; k < sizeof(I) / sizeof(int); ++k)
            r[k] = v[index[k]];
        return r;
#else
        return __builtin_shuffle(v, index);
#endif
    }
};

// True when every lane of the mask is set.
template <typename I> MIP_CLEANUP_INLINE bool allSet(I mask)
{
    long long part[sizeof(I) / 8];
    std::memcpy(part, &mask, sizeof mask);
    long long all = -1;
    for (long long p : part)
        all &= p;
    return all == -1;
}

// The blended value, and in `use` the lanes where every channel of a band
// agrees and texture does not hold the sample back.
template <int N>
MIP_CLEANUP_INLINE typename Vec<N>::I blended(const Lanes &l, const Blend &bl, int j, const typename Vec<N>::I local[3],
                                              typename Vec<N>::I c, typename Vec<N>::I texture, typename Vec<N>::I &use)
{
    using I = typename Vec<N>::I;
    const int first = l.t.block[j];
    const BlockLanes<I> lanes{first, bl.stride, load<I>(l.t.block + j) - first};
    const I wl = load<I>(l.t.leftWeight + j), on = load<I>(l.t.blends + j);
    // w is the blocks' weight of 64 and cw the centre's share c · w, kept
    // as shifts: SSE2 has no 32-bit lane product
    I w = c * 0, cw = c * 0, s = c * 0;
    for (int b = 0; b < 3; ++b) {
        const int *blocks = bl.blocks[b];
        I all = on & bl.bandOn[b];
        for (int ch = 0; ch < 3; ++ch)
            all &= (lanes(blocks, 2 * ch) < local[ch]) & (local[ch] < lanes(blocks, 2 * ch + 1));
        // wl · left + wr · right with wr = 8 − wl
        const I right = lanes(blocks, kRight + bl.own);
        const I pair = wl * (lanes(blocks, kLeft + bl.own) - right) + (right << 3);
        w += all & (8 << b);
        cw += all & (c << (3 + b));
        s += all & (pair << b);
    }
    use = (w != 0) & ~(texture & bl.edge);
    return divPow2((c << 6) - cw + s, 6);
}

// The estimate of greens from the similar greens around.
template <int N, bool Ext>
MIP_CLEANUP_INLINE typename Vec<N>::I greenEstimate(const Window<typename Vec<N>::I> &at, typename Vec<N>::I c,
                                                    typename Vec<N>::I t)
{
    using I = typename Vec<N>::I;
    I sum = c * 0, weights = c * 0;
    if constexpr (!Ext) {
        for (I v : {at(-1, -1), at(-1, 1), at(1, -1), at(1, 1), at(0, -2), at(0, 2), at(-2, 0), at(2, 0)}) {
            const I ok = magnitude(v - c) < t;
            sum += v & ok;
            weights -= ok;
        }
    } else {
        const I half = t >> 1, twice = 2 * t;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                if (((dy + dx) & 1) || (!dy && !dx))
                    continue;
                const I v = at(dy, dx), diff = magnitude(v - c);
                // 4, 2, 1 or 0 (a difference is never negative)
                const I w = ((diff < half) & 2) - (diff < t) - (diff < twice);
                sum += w * v;
                weights += w;
            }
    }
    // |sum| < 24 · 4 · 2^15
    return weights != 0 ? divideTruncated<N>(sum, weights != 0 ? weights : 1) : c;
}

template <int N, bool Ext>
MIP_CLEANUP_INLINE void greenLanes(const Row &r, const Lanes &l, int k, int j0, int j1, int *value, int *texture,
                                   const int *threshold, const int *textureLimit)
{
    using I = typename Vec<N>::I;
    const bool blueRow = k == 3;
    const Blend bl(r, k);
    for (int j = j0; j < j1; j += N) {
        const Window<I> at{l, j};
        const I c = at(0, 0), t = load<I>(threshold + j);
        const I tex = gradientSum<I>(at) > load<I>(textureLimit + j);
        const I g2 = at(0, -2), g6 = at(-2, 0), g7 = at(2, 0), g11 = at(0, 2);

        const I across = at(1, 2) + at(-1, -2), acrossB = at(1, -2) + at(-1, 2);
        const I down = at(2, 1) + at(-2, -1), downB = at(2, -1) + at(-2, 1);
        const I a1 = blueRow ? across : down, a2 = blueRow ? acrossB : downB;
        const I b1 = blueRow ? down : across, b2 = blueRow ? downB : acrossB;
        const I local[3] = {((a2 >> 1) + (a1 >> 1)) >> 1, (((g7 + g6) >> 1) + ((g11 + g2) >> 1)) >> 1,
                            ((b2 >> 1) + (b1 >> 1)) >> 1};

        I use;
        const I mix = blended<N>(l, bl, j, local, c, tex, use);
        // most lanes of a flat area blend: their estimate is not needed
        store(value + j, allSet(use) ? mix : use ? mix : greenEstimate<N, Ext>(at, c, t));
        store(texture + j, tex);
    }
}

// A colour difference d is accepted when it lies within the tolerance of
// the centre's.
template <typename I> MIP_CLEANUP_INLINE void consider(I d, I centre, I tol, I &accepted, I &count)
{
    const I ok = magnitude(d - centre) < tol;
    accepted += d & ok;
    count -= ok;
}

// The estimate of reds or blues from the colour differences around that
// are near the centre's.
template <int N, bool Ext>
MIP_CLEANUP_INLINE typename Vec<N>::I redBlueEstimate(const Window<typename Vec<N>::I> &at, typename Vec<N>::I c,
                                                      typename Vec<N>::I tol)
{
    using I = typename Vec<N>::I;
    const I sum4 = at(1, 0) + at(0, -1) + at(0, 1) + at(-1, 0);
    const I m = Ext ? sum4 >> 2 : divPow2(sum4, 2);
    I accepted = c * 0, count = c * 0;
    if constexpr (!Ext) {
        for (int dy = -2; dy <= 2; dy += 2)
            for (int dx = -2; dx <= 2; dx += 2) {
                if (!dy && !dx)
                    continue;
                const I g1 = at(dy, dx + (dx > 0 ? -1 : 1)), g2 = at(dy + (dy > 0 ? -1 : 1), dx);
                consider(at(dy, dx) - divPow2(g1 + g2, 1), c - m, tol, accepted, count);
            }
    } else {
        for (int dy = -2; dy <= 2; dy += 2)
            for (int dx = -4; dx <= 4; dx += 2)
                if (dy || dx)
                    consider(at(dy, dx) - at(dy, dx + 1), c - m, tol, accepted, count);
    }
    // m + accepted / count truncated, as the sum in doubles gives it: the
    // exact fraction is a multiple of 1 / count, far from any rounding
    // (|m · count + accepted| < 2^22)
    const I n = count != 0 ? count : 1, whole = divideTruncated<N>(m * n + accepted, n);
    const I limited = whole < 0 ? 0 : whole > 4095 ? 4095 : whole;
    return count != 0 ? limited : c;
}

template <int N, bool Ext>
MIP_CLEANUP_INLINE void redBlueLanes(const Row &r, const Lanes &l, int k, int j0, int j1, int *value,
                                     const int *texture, const int *tolerance)
{
    using I = typename Vec<N>::I;
    const Blend bl(r, k);
    for (int j = j0; j < j1; j += N) {
        const Window<I> at{l, j};
        const I c = at(0, 0);
        const I own = divPow2(((at(0, 2) + at(0, -2)) >> 1) + ((at(2, 0) + at(-2, 0)) >> 1), 1);
        const I green = divPow2(((at(0, 1) + at(0, -1)) >> 1) + ((at(1, 0) + at(-1, 0)) >> 1), 1);
        const I opposite = divPow2(((at(1, -1) + at(-1, 1)) >> 1) + ((at(1, 1) + at(-1, -1)) >> 1), 1);
        const I local[3] = {k == 1 ? own : opposite, green, k == 1 ? opposite : own};
        I use;
        const I mix = blended<N>(l, bl, j, local, c, load<I>(texture + j), use);
        store(value + j, allSet(use) ? mix : use ? mix : redBlueEstimate<N, Ext>(at, c, load<I>(tolerance + j)));
    }
}

// Table look-ups by level, apart from the lanes: they are gathers.
MIP_CLEANUP_INLINE void lookUp(const int *centre, int j0, int j1, const int *table, int *to)
{
    for (int j = j0; j < j1; ++j)
        to[j] = table[centre[j]];
}

template <int N> MIP_CLEANUP_INLINE void rowBody(const Row &r)
{
    const int qGreen = isGreenIndex(colourIndex(r.y, 0, r.phase)) ? 0 : 1, qOther = 1 - qGreen;
    const int kGreen = colourIndex(r.y, qGreen, r.phase), kOther = colourIndex(r.y, qOther, r.phase);
    // lane j of parity q is column 2j + q; columns 4 .. width − 5
    const int j0 = 2, jGreen = (r.width - 3 - qGreen) / 2, jOther = (r.width - 3 - qOther) / 2;
    int *greenValue = r.scratch, *texture = r.scratch + r.half, *otherValue = r.scratch + 2 * r.half;
    int *first = r.scratch + 3 * r.half, *second = r.scratch + 4 * r.half, *textureOther = r.scratch + 5 * r.half;
    const Lanes green(r, qGreen), other(r, qOther);

    lookUp(green.p[2][4], j0, jGreen, r.tables.thresholdGreen, first);
    lookUp(green.p[2][4], j0, jGreen, r.tables.textureGreen, second);
    if (r.extMode == 0)
        greenLanes<N, false>(r, green, kGreen, j0, jGreen, greenValue, texture, first, second);
    else
        greenLanes<N, true>(r, green, kGreen, j0, jGreen, greenValue, texture, first, second);

    // a red or blue takes the texture of the green before it; column 3 is none
    const int shift = qOther == 1 ? 0 : -1;
    texture[j0 - 1] = 0;
    for (int j = j0; j < jOther; ++j)
        textureOther[j] = texture[j + shift];
    lookUp(other.p[2][4], j0, jOther, r.tables.tolerance[kOther == 1 ? 0 : 1], first);
    if (r.extMode == 0)
        redBlueLanes<N, false>(r, other, kOther, j0, jOther, otherValue, textureOther, first);
    else
        redBlueLanes<N, true>(r, other, kOther, j0, jOther, otherValue, textureOther, first);

    const int *even = qGreen == 0 ? greenValue : otherValue, *odd = qGreen == 0 ? otherValue : greenValue;
    const int jEven = qGreen == 0 ? jGreen : jOther, jOdd = qGreen == 0 ? jOther : jGreen;
    short *o = r.out;
    for (int j = j0; j < jOdd; ++j) {
        o[2 * j] = short(even[j]);
        o[2 * j + 1] = short(odd[j]);
    }
    for (int j = jOdd; j < jEven; ++j)
        o[2 * j] = short(even[j]);
}

void rowPlain(const Row &r)
{
    rowBody<4>(r);
}

MIP_CLEANUP_SSE41 void rowSse41(const Row &r)
{
    rowBody<4>(r);
}

MIP_CLEANUP_AVX2 void rowAvx2(const Row &r)
{
    rowBody<8>(r);
}

} // namespace

void pixelRow(const Row &row)
{
    cleanupPick(rowPlain, rowSse41, rowAvx2)(row);
}

} // namespace mip::frf
