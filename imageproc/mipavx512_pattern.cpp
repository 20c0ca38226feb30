// The 16-bit passes of the pattern-recognition demosaic in 32 AVX-512 word
// lanes, the lane choices in mask registers. Only this file is built for
// AVX-512 (the marks below, after every standard header); the demosaic
// calls in only when the processor has it.
#include "mipavx512_p.h"

#include <immintrin.h>

#include "miptarget_p.h"
MIP_TARGET_BEGIN_AVX512

#include "mippattern16_p.h"

namespace {

// Thirty-two word lanes.
struct Words32 {
    using V = __m512i;
    struct M {
        __mmask32 k;
        M operator|(M b) const { return {__mmask32(k | b.k)}; }
        M operator^(M b) const { return {__mmask32(k ^ b.k)}; }
        M operator~() const { return {__mmask32(~k)}; }
    };
    static constexpr int n = 32;

    static V load(const short *p) { return _mm512_loadu_si512(p); }
    static void store(short *p, V v) { _mm512_storeu_si512(p, v); }
    static V set1(int v) { return _mm512_set1_epi16(short(v)); }
    static V add(V a, V b) { return _mm512_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V sra(V a, int k) { return _mm512_srai_epi16(a, unsigned(k)); }
    static V band(V a, V b) { return _mm512_and_si512(a, b); }
    static V min(V a, V b) { return _mm512_min_epi16(a, b); }
    static V max(V a, V b) { return _mm512_max_epi16(a, b); }
    static M gt(V a, V b) { return {_mm512_cmpgt_epi16_mask(a, b)}; }
    // m ? a : b, lane by lane
    static V select(M m, V a, V b) { return _mm512_mask_blend_epi16(m.k, b, a); }
    static M butNot(M a, M b) { return {__mmask32(a.k & ~b.k)}; }
    // a - 1 where m is set
    static V lessOne(V a, M m) { return _mm512_mask_sub_epi16(a, m.k, a, _mm512_set1_epi16(1)); }
    static M evenLanes() { return {0x55555555u}; }

    // Word indices that put the words of the first operand of a two-source
    // permute at the even lanes and those of the second at the odd lanes:
    // words 0 .. 15 of each (low) or 16 .. 31 (high).
    struct Interleaver {
        __m512i low, high;
    };
    static Interleaver interleaver()
    {
        alignas(64) short low[32], high[32];
        for (int k = 0; k < 32; ++k) {
            low[k] = short(k % 2 ? 32 + k / 2 : k / 2);
            high[k] = short(low[k] + 16);
        }
        return {_mm512_load_si512(low), _mm512_load_si512(high)};
    }
    // p[2 k] = even[k], p[2 k + 1] = odd[k], k = 0 .. 31
    static void storeInterleaved(short *p, V even, V odd, const Interleaver &il)
    {
        store(p, _mm512_permutex2var_epi16(even, il.low, odd));
        store(p + 32, _mm512_permutex2var_epi16(even, il.high, odd));
    }
};

} // namespace

namespace mip::avx512 {

int PatternGreenBlocks32(const short *uu, const short *u, const short *c, const short *d, const short *dd,
                         short *green, int x, int w2)
{
    return greenBlocks<Words32>(uu, u, c, d, dd, green, x, w2);
}

int PatternGreenSites32(const avx2::SiteRows &rows, short *green, int i, int w2)
{
    return greenSites<Words32>(rows, green, i, w2);
}

int ColourDifferenceBlocks32(const short *u, const short *c, const short *d, const short *gU, const short *g,
                             const short *gD, short *own, short *cross, int x, int w2, int greenParity)
{
    return differenceBlocks<Words32>(u, c, d, gU, g, gD, own, cross, x, w2, greenParity);
}

int ColourDifferenceSites32(const avx2::DifferenceRows &rows, short *own, short *cross, int j, int w2)
{
    return differenceSites<Words32>(rows, own, cross, j, w2);
}

} // namespace mip::avx512

MIP_TARGET_END
