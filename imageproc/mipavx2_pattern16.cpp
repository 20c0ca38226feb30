// The 16-bit passes of the pattern-recognition demosaic in sixteen AVX2 word
// lanes. Only this file is built for AVX2 (the marks below, after every
// standard header); the demosaic calls in only when the processor has it.
#include "mipavx2_p.h"

#include <immintrin.h>

#include "miptarget_p.h"
MIP_TARGET_BEGIN_AVX2

#include "mippattern16_p.h"

namespace {

// Sixteen word lanes; a lane mask is a vector of all-ones or zero words.
struct Words16 {
    using V = __m256i;
    struct M {
        __m256i m;
        M operator|(M b) const { return {_mm256_or_si256(m, b.m)}; }
        M operator^(M b) const { return {_mm256_xor_si256(m, b.m)}; }
        M operator~() const { return {_mm256_xor_si256(m, _mm256_set1_epi32(-1))}; }
    };
    static constexpr int n = 16;

    static V load(const short *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void store(short *p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    static V set1(int v) { return _mm256_set1_epi16(short(v)); }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V sra(V a, int k) { return _mm256_srai_epi16(a, k); }
    static V band(V a, V b) { return _mm256_and_si256(a, b); }
    static V min(V a, V b) { return _mm256_min_epi16(a, b); }
    static V max(V a, V b) { return _mm256_max_epi16(a, b); }
    static M gt(V a, V b) { return {_mm256_cmpgt_epi16(a, b)}; }
    // m ? a : b, lane by lane
    static V select(M m, V a, V b) { return _mm256_blendv_epi8(b, a, m.m); }
    static M butNot(M a, M b) { return {_mm256_andnot_si256(b.m, a.m)}; }
    // a - 1 where m is set
    static V lessOne(V a, M m) { return _mm256_add_epi16(a, m.m); }
    static M evenLanes() { return {_mm256_set1_epi32(0x0000FFFF)}; }

    struct Interleaver {};
    static Interleaver interleaver() { return {}; }
    // p[2 k] = even[k], p[2 k + 1] = odd[k], k = 0 .. 15
    static void storeInterleaved(short *p, V even, V odd, Interleaver)
    {
        const __m256i lo = _mm256_unpacklo_epi16(even, odd), hi = _mm256_unpackhi_epi16(even, odd);
        store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
        store(p + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
};

} // namespace

namespace mip::avx2 {

int PatternGreenBlocks16(const short *uu, const short *u, const short *c, const short *d, const short *dd,
                         short *green, int x, int w2, bool narrow)
{
    // every read of the blocks lies in columns x - 2 .. last block + 17
    const int end = x + (w2 - x - 2) / 16 * 16;
    const short *rows[5] = {uu, u, c, d, dd};
    if (end <= x || (!narrow && !NarrowSamples(rows, 5, x - 2, end + 2)))
        return x;
    return greenBlocks<Words16>(uu, u, c, d, dd, green, x, w2);
}

int PatternGreenSites16(const SiteRows &rows, short *green, int i, int w2)
{
    return greenSites<Words16>(rows, green, i, w2);
}

int ColourDifferenceBlocks16(const short *u, const short *c, const short *d, const short *gU, const short *g,
                             const short *gD, short *own, short *cross, int x, int w2, int greenParity, bool narrow)
{
    const int end = x + (w2 - x - 1) / 16 * 16;
    const short *rows[6] = {u, c, d, gU, g, gD};
    if (end <= x || (!narrow && !NarrowSamples(rows, 6, x - 1, end + 1)))
        return x;
    return differenceBlocks<Words16>(u, c, d, gU, g, gD, own, cross, x, w2, greenParity);
}

int ColourDifferenceSites16(const DifferenceRows &rows, short *own, short *cross, int j, int w2)
{
    return differenceSites<Words16>(rows, own, cross, j, w2);
}

} // namespace mip::avx2

MIP_TARGET_END
