// The AVX-512 row paths. Every function here carries the target attribute
// and nothing else in the library is built for AVX-512, so that the program
// still runs on processors without it; no lambdas, which would not inherit it.
#include "mipavx512_p.h"

#include <immintrin.h>

#include <cstdint>

// GCC 12 takes the deliberately undefined pass-through operand inside the
// 512-bit shift intrinsics for an uninitialised variable.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define MIP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace mip::avx512 {
namespace {

MIP_AVX512 inline __m512i load32(const short *p)
{
    return _mm512_loadu_si512(p);
}

// Thirty-two pixels at a time, as the 256-bit path does sixteen: pmaddwd
// forms m0 r + m1 g and m2 b + 2048 s in 32-bit lanes, wrapping exactly as
// the scalar sum does (2048 s adds the sharpening term s to the sum >> 11
// and nothing below bit 11). Bits 11..26 of the sums are blended into words
// without putting the pixels back in order: in each 128-bit lane, word
// 2 k holds pixel k and word 2 k + 1 pixel k + 4 of the lane's eight; the
// byte permutes of the lookup undo it.
struct Correct32 {
    __m512i rg[3], bs[3];
};

MIP_AVX512 inline __m512i coefficientPair(int a, int b)
{
    return _mm512_set1_epi32(int(uint32_t(uint16_t(a)) | uint32_t(uint16_t(b)) << 16));
}

MIP_AVX512 inline Correct32 makeCorrect32(const int m[3][3])
{
    Correct32 k;
    for (int i = 0; i < 3; ++i) {
        k.rg[i] = coefficientPair(m[i][0], m[i][1]);
        k.bs[i] = coefficientPair(m[i][2], 2048);
    }
    return k;
}

MIP_AVX512 inline void correct(const Correct32 &k, const short *const rgb[3], const short *sharp, int x, __m512i out[3])
{
    const __m512i r = load32(rgb[0] + x), g = load32(rgb[1] + x), b = load32(rgb[2] + x);
    const __m512i s = sharp ? load32(sharp + x) : _mm512_setzero_si512();
    const __m512i rgLo = _mm512_unpacklo_epi16(r, g), rgHi = _mm512_unpackhi_epi16(r, g);
    const __m512i bsLo = _mm512_unpacklo_epi16(b, s), bsHi = _mm512_unpackhi_epi16(b, s);
    for (int i = 0; i < 3; ++i) {
        const __m512i lo = _mm512_add_epi32(_mm512_madd_epi16(rgLo, k.rg[i]), _mm512_madd_epi16(bsLo, k.bs[i]));
        const __m512i hi = _mm512_add_epi32(_mm512_madd_epi16(rgHi, k.rg[i]), _mm512_madd_epi16(bsHi, k.bs[i]));
        out[i] = _mm512_mask_blend_epi16(0xAAAAAAAAu, _mm512_srli_epi32(lo, 11), _mm512_slli_epi32(hi, 5));
    }
}

// The word of pixel p (0..31) of a corrected vector.
constexpr int wordOfPixel(int p)
{
    return 8 * (p / 8) + (p % 8 < 4 ? 2 * (p % 8) : 2 * (p % 8 - 4) + 1);
}

// The prepared table in registers, and the constants of the lookup.
struct Lookup {
    __m512i direct[8], base[4], steps[4];
    __m512i lowZero, minusLowZero, top, lowNibble, one, directEnd;
    // Byte q of a packed vector holds pixel 16 j + 4 k + i of the 64, where
    // q = 16 k + 4 j + i: then the two in-lane unpacks that build the
    // output words put pixels 16 j .. 16 j + 15 in order into word vector j.
    // The pixel is read from its word as correct() leaves it.
    __m512i packLow, packHigh;
};

MIP_AVX512 inline Lookup makeLookup(const GammaBytes &g)
{
    Lookup l;
    for (int i = 0; i < 8; ++i)
        l.direct[i] = _mm512_load_si512(g.direct + 64 * i);
    for (int i = 0; i < 4; ++i) {
        l.base[i] = _mm512_load_si512(g.base + 64 * i);
        l.steps[i] = _mm512_load_si512(g.steps + 64 * i);
    }
    l.lowZero = _mm512_set1_epi16(g.lowZero);
    l.minusLowZero = _mm512_set1_epi16(short(-int(g.lowZero)));
    l.top = _mm512_set1_epi16(4095);
    l.lowNibble = _mm512_set1_epi8(15);
    l.one = _mm512_set1_epi8(1);
    l.directEnd = _mm512_set1_epi16(short(sizeof g.direct));
    alignas(64) unsigned char low[64], high[64];
    for (int q = 0; q < 64; ++q) {
        const int k = q / 16, j = (q / 4) % 4, i = q % 4;
        const int pixel = 16 * j + 4 * k + i;
        const int word = pixel < 32 ? wordOfPixel(pixel) : 32 + wordOfPixel(pixel - 32);
        low[q] = (unsigned char)(2 * word);
        high[q] = (unsigned char)(2 * word + 1);
    }
    l.packLow = _mm512_load_si512(low);
    l.packHigh = _mm512_load_si512(high);
    return l;
}

// 0..4095 for every 16-bit pattern, as the table folds it (see GammaBytes).
MIP_AVX512 inline __m512i fold(const Lookup &l, __m512i v)
{
    const __m512i w = _mm512_sub_epi16(v, l.lowZero);
    return _mm512_min_epu16(_mm512_subs_epu16(w, l.minusLowZero), l.top);
}

// A 256-entry byte table: the low seven bits pick within a half, bit 7 the half.
MIP_AVX512 inline __m512i lookup256(const __m512i t[4], __m512i index, __mmask64 upper)
{
    return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(t[0], index, t[1]),
                                  _mm512_permutex2var_epi8(t[2], index, t[3]));
}

// The lookup of samples from 512 up: the base of the run of 16 they lie
// in, plus one for each step of the run they have passed.
MIP_AVX512 inline __m512i fromRuns(const Lookup &l, __m512i x0, __m512i x1, __m512i low)
{
    const __m512i run = _mm512_permutex2var_epi8(_mm512_srli_epi16(x0, 4), l.packLow, _mm512_srli_epi16(x1, 4));
    const __mmask64 runBit7 = _mm512_movepi8_mask(run);
    const __m512i base = lookup256(l.base, run, runBit7);
    const __m512i steps = lookup256(l.steps, run, runBit7);
    const __m512i offset = _mm512_and_si512(low, l.lowNibble);
    const __m512i first = _mm512_and_si512(steps, l.lowNibble);
    const __m512i second = _mm512_and_si512(_mm512_srli_epi16(steps, 4), l.lowNibble);
    const __m512i once = _mm512_mask_add_epi8(base, _mm512_cmpgt_epu8_mask(offset, first), base, l.one);
    return _mm512_mask_add_epi8(once, _mm512_cmpgt_epu8_mask(offset, second), once, l.one);
}

// Sixty-four gamma bytes from two vectors of corrected samples. Neighbouring
// samples mostly lie on the same side of 512, so a block wholly above or
// wholly below it takes only its own half of the lookup.
MIP_AVX512 inline __m512i gamma64(const Lookup &l, __m512i samples0, __m512i samples1)
{
    const __m512i x0 = fold(l, samples0), x1 = fold(l, samples1);
    const __mmask32 direct0 = _mm512_cmplt_epu16_mask(x0, l.directEnd);
    const __mmask32 direct1 = _mm512_cmplt_epu16_mask(x1, l.directEnd);
    const __m512i low = _mm512_permutex2var_epi8(x0, l.packLow, x1); // x & 255
    if ((direct0 | direct1) == 0)
        return fromRuns(l, x0, x1, low);

    const __m512i high = _mm512_permutex2var_epi8(x0, l.packHigh, x1); // x >> 8, 0..15
    const __mmask64 lowBit7 = _mm512_movepi8_mask(low);
    const __m512i direct = _mm512_mask_blend_epi8(_mm512_test_epi8_mask(high, l.one), lookup256(l.direct, low, lowBit7),
                                                  lookup256(l.direct + 4, low, lowBit7));
    if ((direct0 & direct1) == 0xFFFFFFFFu)
        return direct;
    return _mm512_mask_blend_epi8(_mm512_cmplt_epu8_mask(high, _mm512_set1_epi8(2)), fromRuns(l, x0, x1, low), direct);
}

} // namespace

MIP_AVX512 int ColorGammaBlocks(const short *const rgb[3], unsigned char *out, int width, const int m[3][3],
                                const short *sharp, const GammaBytes &gamma)
{
    const Correct32 k = makeCorrect32(m);
    const Lookup l = makeLookup(gamma);
    const __m512i zero = _mm512_setzero_si512();
    const __mmask64 colourBytes = 0x7777777777777777ull; // the fourth byte of each pixel is not written
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        __m512i a[3], b[3];
        correct(k, rgb, sharp, x, a);
        correct(k, rgb, sharp, x + 32, b);
        const __m512i red = gamma64(l, a[0], b[0]), green = gamma64(l, a[1], b[1]), blue = gamma64(l, a[2], b[2]);
        const __m512i bgLo = _mm512_unpacklo_epi8(blue, green), bgHi = _mm512_unpackhi_epi8(blue, green);
        const __m512i rLo = _mm512_unpacklo_epi8(red, zero), rHi = _mm512_unpackhi_epi8(red, zero);
        unsigned char *o = out + 4 * x;
        // The masked stores read the output lines first; asking for the lines
        // two blocks ahead keeps them from stalling on the memory behind.
        for (int j = 512; j < 768; j += 64)
            __builtin_prefetch(o + j, 1, 3);
        _mm512_mask_storeu_epi8(o, colourBytes, _mm512_unpacklo_epi16(bgLo, rLo));
        _mm512_mask_storeu_epi8(o + 64, colourBytes, _mm512_unpackhi_epi16(bgLo, rLo));
        _mm512_mask_storeu_epi8(o + 128, colourBytes, _mm512_unpacklo_epi16(bgHi, rHi));
        _mm512_mask_storeu_epi8(o + 192, colourBytes, _mm512_unpackhi_epi16(bgHi, rHi));
    }
    return x;
}

} // namespace mip::avx512
