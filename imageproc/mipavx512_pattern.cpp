// The two passes of the pattern-recognition demosaic in 32 16-bit lanes, for
// rows known to hold samples inside -8192..8191: the steps of the 256-bit
// paths, with the lane choices in mask registers. Only the target attribute
// builds anything here for AVX-512, so that the program still runs without it.
#include "mipavx512_p.h"

#include <immintrin.h>

#define MIP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace mip::avx512 {

namespace {

MIP_AVX512 inline __m512i load32(const short *p)
{
    return _mm512_loadu_si512(p);
}

MIP_AVX512 inline __m512i sum4(__m512i a, __m512i b, __m512i c, __m512i d)
{
    return _mm512_add_epi16(_mm512_add_epi16(a, b), _mm512_add_epi16(c, d));
}

// (a + b) >> 3 for a and b that fit while their sum need not.
MIP_AVX512 inline __m512i sumShift3(__m512i a, __m512i b)
{
    const __m512i carry = _mm512_and_si512(_mm512_and_si512(a, b), _mm512_set1_epi16(1));
    return _mm512_srai_epi16(
        _mm512_add_epi16(_mm512_add_epi16(_mm512_srai_epi16(a, 1), _mm512_srai_epi16(b, 1)), carry), 2);
}

// (a - b) >> 2 likewise: the quarters less one when b's remainder is larger.
MIP_AVX512 inline __m512i differenceShift2(__m512i a, __m512i b)
{
    const __m512i three = _mm512_set1_epi16(3);
    const __mmask32 borrow = _mm512_cmpgt_epi16_mask(_mm512_and_si512(b, three), _mm512_and_si512(a, three));
    const __m512i quarters = _mm512_sub_epi16(_mm512_srai_epi16(a, 2), _mm512_srai_epi16(b, 2));
    return _mm512_mask_sub_epi16(quarters, borrow, quarters, _mm512_set1_epi16(1));
}

// Lanes 0, 2, 4, ... of a block
constexpr __mmask32 kEvenLanes = 0x55555555u;

// Word indices that put the words of the first operand of a two-source
// permute at the even lanes and those of the second at the odd lanes:
// words 0 .. 15 of each (low) or 16 .. 31 (high).
struct Interleave {
    __m512i low, high;
};

MIP_AVX512 inline Interleave makeInterleave()
{
    alignas(64) short low[32], high[32];
    for (int k = 0; k < 32; ++k) {
        low[k] = short(k % 2 ? 32 + k / 2 : k / 2);
        high[k] = short(low[k] + 16);
    }
    return Interleave{_mm512_load_si512(low), _mm512_load_si512(high)};
}

} // namespace

namespace {

// The pattern-recognition green of 32 sites from their four neighbours n,
// w, e, s and the two sums of four (each plus two) of the wider ring.
MIP_AVX512 inline __m512i patternGreen(__m512i n, __m512i w, __m512i e, __m512i s, __m512i q1, __m512i q2)
{
    const __m512i mean = _mm512_srai_epi16(_mm512_add_epi16(sum4(n, w, e, s), _mm512_set1_epi16(2)), 2);
    const __mmask32 pn = _mm512_cmpgt_epi16_mask(n, mean), pw = _mm512_cmpgt_epi16_mask(w, mean);
    const __mmask32 pe = _mm512_cmpgt_epi16_mask(e, mean), ps = _mm512_cmpgt_epi16_mask(s, mean);
    const __m512i a = _mm512_max_epi16(_mm512_min_epi16(n, w), _mm512_min_epi16(e, s));
    const __m512i b = _mm512_min_epi16(_mm512_max_epi16(n, w), _mm512_max_epi16(e, s));
    const __m512i lo = _mm512_min_epi16(a, b), hi = _mm512_max_epi16(a, b), sum = _mm512_add_epi16(hi, lo);
    const __m512i t1 = _mm512_sub_epi16(sum, _mm512_srai_epi16(q1, 2));
    const __m512i t2 = _mm512_sub_epi16(sum, _mm512_srai_epi16(q2, 2));
    const __m512i t3 = _mm512_sub_epi16(_mm512_add_epi16(mean, mean), sumShift3(q1, q2));
    // Two neighbours above the mean (the four cannot all be): an even
    // number of them, not none. Which two follows from whether W, or
    // else E, goes with N; none: N itself.
    const __mmask32 any = pn | pw | pe | ps, two = __mmask32(~(pn ^ pw ^ pe ^ ps) & any);
    __m512i t = _mm512_mask_blend_epi16(__mmask32(~(pn ^ pe)), t3, t2);
    t = _mm512_mask_blend_epi16(__mmask32(~(pn ^ pw)), t, t1);
    t = _mm512_min_epi16(_mm512_max_epi16(t, lo), hi);
    const __m512i g = _mm512_mask_blend_epi16(two, _mm512_srai_epi16(sum, 1), t);
    return _mm512_mask_blend_epi16(__mmask32(~any), g, n);
}

} // namespace

MIP_AVX512 int PatternGreenBlocks32(const short *uu, const short *u, const short *c, const short *d, const short *dd,
                                    short *green, int x, int w2)
{
    const int end = x + (w2 - x - 2) / 32 * 32; // reads reach two columns past each block
    const __m512i plus2 = _mm512_set1_epi16(2);
    for (; x < end; x += 32) {
        const __m512i q1 = _mm512_add_epi16(
            sum4(load32(uu + x + 1), load32(u + x + 2), load32(d + x - 2), load32(dd + x - 1)), plus2);
        const __m512i q2 = _mm512_add_epi16(
            sum4(load32(uu + x - 1), load32(u + x - 2), load32(d + x + 2), load32(dd + x + 1)), plus2);
        const __m512i g = patternGreen(load32(u + x), load32(c + x - 1), load32(c + x + 1), load32(d + x), q1, q2);
        // the green samples between the sites stay
        _mm512_storeu_si512(green + x, _mm512_mask_blend_epi16(kEvenLanes, load32(c + x), g));
    }
    return x;
}

MIP_AVX512 int PatternGreenSites32(const avx2::SiteRows &r, short *green, int i, int w2)
{
    // each site, then the green sample right of it
    const Interleave interleave = makeInterleave();
    const __m512i plus2 = _mm512_set1_epi16(2);
    const int p = r.p;
    // site i is column 2 i + p; a block reads columns 2 i + p - 2 .. 2 i + p + 64
    for (; 2 * i + p + 64 <= w2 - 1; i += 32) {
        const short *uu = r.others[0] + i + p, *u = r.sites[1] + i, *c = r.others[2] + i + p, *d = r.sites[3] + i,
                    *dd = r.others[4] + i + p;
        // the other planes at i + p hold the column right of site i
        const __m512i e = load32(c);
        const __m512i q1 = _mm512_add_epi16(sum4(load32(uu), load32(u + 1), load32(d - 1), load32(dd - 1)), plus2);
        const __m512i q2 = _mm512_add_epi16(sum4(load32(uu - 1), load32(u - 1), load32(d + 1), load32(dd)), plus2);
        const __m512i g = patternGreen(load32(u), load32(c - 1), e, load32(d), q1, q2);
        short *o = green + 2 * i + p;
        _mm512_storeu_si512(o, _mm512_permutex2var_epi16(g, interleave.low, e));
        _mm512_storeu_si512(o + 32, _mm512_permutex2var_epi16(g, interleave.high, e));
    }
    return i;
}

MIP_AVX512 int ColourDifferenceBlocks32(const short *u, const short *c, const short *d, const short *gU,
                                        const short *g, const short *gD, short *own, short *cross, int x, int w2,
                                        int greenParity)
{
    const int end = x + (w2 - x - 1) / 32 * 32; // a block's last column stays left of w2 - 1
    const __mmask32 greens = ((x ^ greenParity) & 1) == 0 ? kEvenLanes : __mmask32(~kEvenLanes);
    for (; x < end; x += 32) {
        const __m512i c0 = load32(c + x), g0 = load32(g + x);
        const __m512i h = _mm512_sub_epi16(_mm512_add_epi16(load32(c + x - 1), load32(c + x + 1)),
                                           _mm512_add_epi16(load32(g + x - 1), load32(g + x + 1)));
        const __m512i v = _mm512_sub_epi16(_mm512_add_epi16(load32(u + x), load32(d + x)),
                                           _mm512_add_epi16(load32(gU + x), load32(gD + x)));
        const __m512i diag = differenceShift2(
            sum4(load32(u + x - 1), load32(u + x + 1), load32(d + x - 1), load32(d + x + 1)),
            sum4(load32(gU + x - 1), load32(gU + x + 1), load32(gD + x - 1), load32(gD + x + 1)));
        const __m512i ownGreen = _mm512_add_epi16(_mm512_srai_epi16(h, 1), g0);
        const __m512i crossGreen = _mm512_add_epi16(_mm512_srai_epi16(v, 1), g0);
        const __m512i crossOther = _mm512_add_epi16(diag, g0);
        _mm512_storeu_si512(own + x, _mm512_mask_blend_epi16(greens, c0, ownGreen));
        _mm512_storeu_si512(cross + x, _mm512_mask_blend_epi16(greens, crossOther, crossGreen));
    }
    return x;
}

MIP_AVX512 int ColourDifferenceSites32(const avx2::DifferenceRows &r, short *own, short *cross, int j, int w2)
{
    const Interleave interleave = makeInterleave();
    const int q = r.greenParity;
    // columns 2 j .. 2 j + 63; reads reach 2 j - 1 .. 2 j + 64
    for (; 2 * j + 64 <= w2 - 1; j += 32) {
        const avx2::PlanePair u = avx2::planesOf(r, 0, j), c = avx2::planesOf(r, 1, j), d = avx2::planesOf(r, 2, j);
        const avx2::PlanePair gU = avx2::planesOf(r, 3, j), g = avx2::planesOf(r, 4, j), gD = avx2::planesOf(r, 5, j);
        // green site j is column 2 j + q; its left and right neighbours are
        // other columns j - 1 + q and j + q; other column j is 2 j + 1 - q,
        // its neighbours green sites j - q and j + 1 - q
        const __m512i g0 = load32(g.green);
        const __m512i h = _mm512_sub_epi16(_mm512_add_epi16(load32(c.other - 1 + q), load32(c.other + q)),
                                           _mm512_add_epi16(load32(g.other - 1 + q), load32(g.other + q)));
        const __m512i v = _mm512_sub_epi16(_mm512_add_epi16(load32(u.green), load32(d.green)),
                                           _mm512_add_epi16(load32(gU.green), load32(gD.green)));
        const __m512i diag = differenceShift2(
            sum4(load32(u.green - q), load32(u.green + 1 - q), load32(d.green - q), load32(d.green + 1 - q)),
            sum4(load32(gU.green - q), load32(gU.green + 1 - q), load32(gD.green - q), load32(gD.green + 1 - q)));
        const __m512i ownGreen = _mm512_add_epi16(_mm512_srai_epi16(h, 1), g0);
        const __m512i crossGreen = _mm512_add_epi16(_mm512_srai_epi16(v, 1), g0);
        const __m512i ownOther = load32(c.other), crossOther = _mm512_add_epi16(diag, load32(g.other));
        const __m512i ownEven = q ? ownOther : ownGreen, ownOdd = q ? ownGreen : ownOther;
        const __m512i crossEven = q ? crossOther : crossGreen, crossOdd = q ? crossGreen : crossOther;
        _mm512_storeu_si512(own + 2 * j, _mm512_permutex2var_epi16(ownEven, interleave.low, ownOdd));
        _mm512_storeu_si512(own + 2 * j + 32, _mm512_permutex2var_epi16(ownEven, interleave.high, ownOdd));
        _mm512_storeu_si512(cross + 2 * j, _mm512_permutex2var_epi16(crossEven, interleave.low, crossOdd));
        _mm512_storeu_si512(cross + 2 * j + 32, _mm512_permutex2var_epi16(crossEven, interleave.high, crossOdd));
    }
    return j;
}

} // namespace mip::avx512
