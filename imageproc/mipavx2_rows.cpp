// The AVX2 row paths. Every function here carries the target attribute and
// nothing else in the library is built for AVX2, so that the program still
// runs on processors without it; no lambdas, which would not inherit it.
#include "mipavx2_p.h"
#include "mipgammabytes.h"
#include "mipgammarun_p.h"

#include <immintrin.h>

#include <climits>
#include <cstdint>
#include <cstring>

#define MIP_AVX2 __attribute__((target("avx2")))

namespace mip::avx2 {
namespace {

MIP_AVX2 inline __m256i load16(const short *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

MIP_AVX2 inline void store16(short *p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// mask lanes take a, the others b
MIP_AVX2 inline __m256i select(__m256i mask, __m256i a, __m256i b)
{
    return _mm256_blendv_epi8(b, a, mask);
}

// Running minimum and maximum of the samples a 16-bit pass has read.
struct SampleRange {
    __m256i lo, hi;
};

MIP_AVX2 inline void take(SampleRange &r, __m256i v)
{
    r.lo = _mm256_min_epi16(r.lo, v);
    r.hi = _mm256_max_epi16(r.hi, v);
}

// sums of four samples of -8192..8191 stay inside 16 bits
MIP_AVX2 inline bool fitsSumsOfFour(const SampleRange &r)
{
    const __m256i below = _mm256_cmpgt_epi16(_mm256_set1_epi16(-8192), r.lo);
    const __m256i above = _mm256_cmpgt_epi16(r.hi, _mm256_set1_epi16(8191));
    return _mm256_testz_si256(_mm256_or_si256(below, above), _mm256_or_si256(below, above));
}

// Sixteen columns from x, lanes alternating between the two site kinds.
MIP_AVX2 inline void linearBlock(const short *u, const short *c, const short *d, LinearPlanes p, int x, __m256i mask,
                                 SampleRange &range)
{
    const __m256i cl = load16(c + x - 1), cm = load16(c + x), cr = load16(c + x + 1);
    const __m256i ul = load16(u + x - 1), um = load16(u + x), ur = load16(u + x + 1);
    const __m256i dl = load16(d + x - 1), dm = load16(d + x), dr = load16(d + x + 1);
    take(range, um);
    take(range, cm);
    take(range, dm);
    const __m256i h = _mm256_add_epi16(cl, cr), v = _mm256_add_epi16(um, dm);
    const __m256i diag4 = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(ul, ur), _mm256_add_epi16(dl, dr)), 2);
    store16(p.own + x, select(mask, _mm256_srai_epi16(h, 1), cm));
    store16(p.green + x, select(mask, _mm256_srai_epi16(_mm256_add_epi16(cm, diag4), 1),
                                _mm256_srai_epi16(_mm256_add_epi16(h, v), 2)));
    store16(p.cross + x, select(mask, _mm256_srai_epi16(v, 1), diag4));
}

} // namespace

MIP_AVX2 int LinearBlocks(const short *u, const short *c, const short *d, LinearPlanes p, int w2, bool greenFirst,
                          bool *fits)
{
    const __m256i mask = _mm256_set1_epi32(greenFirst ? 0x0000FFFF : int(0xFFFF0000u));
    SampleRange range{_mm256_set1_epi16(SHRT_MAX), _mm256_set1_epi16(SHRT_MIN)};
    int x = 1;
    for (; x + 16 <= w2 - 1; x += 16)
        linearBlock(u, c, d, p, x, mask, range);
    // the shifted loads also read column 0 and column x
    const short *rows[3] = {u, c, d};
    for (const short *row : rows)
        take(range, _mm256_setr_epi16(row[0], row[x], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    *fits = fitsSumsOfFour(range);
    return x;
}

namespace {

// Sixteen pixels at a time: pmaddwd forms m0 r + m1 g and m2 b + 2048 s in
// 32-bit lanes, wrapping exactly as the scalar sum does (2048 s adds the
// sharpening term s to the sum >> 11 and nothing below bit 11); the
// in-lane unpack and pack undo each other, so pixels keep their order.
struct Correct16 {
    __m256i rg[3], bs[3];
};

MIP_AVX2 inline __m256i coefficientPair(int a, int b)
{
    return _mm256_set1_epi32(int(uint32_t(uint16_t(a)) | uint32_t(uint16_t(b)) << 16));
}

MIP_AVX2 inline Correct16 makeCorrect16(const int m[3][3])
{
    Correct16 k;
    for (int i = 0; i < 3; ++i) {
        k.rg[i] = coefficientPair(m[i][0], m[i][1]);
        k.bs[i] = coefficientPair(m[i][2], 2048);
    }
    return k;
}

// Bits 11..26 of each sum are the 16 bits a short keeps of sum >> 11. The
// sums of pixels 0..3 and 8..11 come in lo, of 4..7 and 12..15 in hi. One
// channel at a time, so that the sums of the three do not all wait in
// registers for their packs (with six sets of coefficients held as well,
// they had to be spilled).
MIP_AVX2 inline void correct(const Correct16 &k, const short *red, const short *green, const short *blue,
                             const short *sharp, int x, __m256i out[3])
{
    const __m256i r = load16(red + x), g = load16(green + x), b = load16(blue + x);
    const __m256i s = sharp ? load16(sharp + x) : _mm256_setzero_si256();
    const __m256i rgLo = _mm256_unpacklo_epi16(r, g), rgHi = _mm256_unpackhi_epi16(r, g);
    const __m256i bsLo = _mm256_unpacklo_epi16(b, s), bsHi = _mm256_unpackhi_epi16(b, s);
    for (int i = 0; i < 3; ++i) {
        const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(rgLo, k.rg[i]), _mm256_madd_epi16(bsLo, k.bs[i]));
        const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(rgHi, k.rg[i]), _mm256_madd_epi16(bsHi, k.bs[i]));
        out[i] = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(lo, 5), 16),
                                    _mm256_srai_epi32(_mm256_slli_epi32(hi, 5), 16));
    }
}

// A corrected sample folded into 0..4095 as a table that GammaWords holds
// reads it: v - lowZero as an unsigned code puts lowZero..-1 below -lowZero
// (saturating to 0 in the subtraction), 0..4095 just above it, and both the
// codes above 4095 and those below lowZero (wrapped past 32767) above 4095.
struct Fold {
    __m256i lowZero, span, top;
};

MIP_AVX2 inline Fold makeFold(const GammaWords &w)
{
    return Fold{_mm256_set1_epi16(w.lowZero), _mm256_set1_epi16(short(-int(w.lowZero))), _mm256_set1_epi16(4095)};
}

MIP_AVX2 inline __m256i fold(const Fold &f, __m256i v)
{
    return _mm256_min_epu16(_mm256_subs_epu16(_mm256_sub_epi16(v, f.lowZero), f.span), f.top);
}

MIP_AVX2 inline uint32_t loadPair(const uint16_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The lookups of a run through the prepared words, eight pixels a step. The
// samples come two to a load: three loads fewer per pair of pixels for two
// more register operations, which pays where loads and stores are what the
// lookups wait for.
MIP_AVX2 inline void lookupWords(const GammaWords &t, RunSamples s, int n, uint32_t *words)
{
    // keeps the compiler from taking lanes out of the registers that stored them
    __asm__("" : : "r"(s.red), "r"(s.green), "r"(s.blue) : "memory");
    for (int i = 0; i < n; i += 8)
        for (int j = i; j < i + 8; j += 2) {
            const uint32_t r = loadPair(s.red + j), g = loadPair(s.green + j), b = loadPair(s.blue + j);
            words[j] = t.red[r & 0xFFFF] | t.green[g & 0xFFFF] | t.blue[b & 0xFFFF];
            words[j + 1] = t.red[r >> 16] | t.green[g >> 16] | t.blue[b >> 16];
        }
}

// The same through the table itself, for tables that do not fold.
MIP_AVX2 inline void lookupBytes(const unsigned char *table, RunSamples s, int n, uint32_t *words)
{
    __asm__("" : : "r"(s.red), "r"(s.green), "r"(s.blue) : "memory");
    for (int i = 0; i < n; i += 8)
        for (int j = i; j < i + 8; j += 2) {
            const uint32_t r = loadPair(s.red + j), g = loadPair(s.green + j), b = loadPair(s.blue + j);
            words[j] = uint32_t(table[r & 0xFFFF]) << 16 | uint32_t(table[g & 0xFFFF]) << 8 | table[b & 0xFFFF];
            words[j + 1] = uint32_t(table[r >> 16]) << 16 | uint32_t(table[g >> 16]) << 8 | table[b >> 16];
        }
}

// Blocks of 16 from x up to x + n (a multiple of 16, at most a run),
// corrected into a run buffer (folded for the prepared words) and then
// looked up.
MIP_AVX2 void colorGammaRun(const Correct16 &k, const short *const rgb[3], const short *sharp, int x, int n,
                            unsigned char *out, const unsigned char *table, const GammaWords *prepared)
{
    alignas(32) uint16_t samples[3][kGammaRun];
    const Fold f = prepared ? makeFold(*prepared) : Fold{};
    for (int i = 0; i < n; i += 16) {
        __m256i v[3];
        correct(k, rgb[0], rgb[1], rgb[2], sharp, x + i, v);
        for (int c = 0; c < 3; ++c)
            _mm256_store_si256(reinterpret_cast<__m256i *>(samples[c] + i), prepared ? fold(f, v[c]) : v[c]);
    }
    alignas(32) uint32_t words[kGammaRun];
    unsigned char *o = out + 4 * x;
    prefetchNextRun(o, n);
    const RunSamples run{samples[0], samples[1], samples[2]};
    if (prepared)
        lookupWords(*prepared, run, n, words);
    else
        lookupBytes(table, run, n, words);
    const __m256i keep = _mm256_set1_epi32(int(0xFF000000u));
    for (int i = 0; i < n; i += 8) {
        __m256i *dst = reinterpret_cast<__m256i *>(o + 4 * i);
        const __m256i kept = _mm256_and_si256(_mm256_loadu_si256(dst), keep);
        _mm256_storeu_si256(dst,
                            _mm256_or_si256(kept, _mm256_load_si256(reinterpret_cast<const __m256i *>(words + i))));
    }
}

} // namespace

MIP_AVX2 int ColorCorrectBlocks(short *red, short *green, short *blue, int width, const int m[3][3], const short *sharp)
{
    const Correct16 k = makeCorrect16(m);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i v[3];
        correct(k, red, green, blue, sharp, x, v);
        store16(red + x, v[0]);
        store16(green + x, v[1]);
        store16(blue + x, v[2]);
    }
    return x;
}

MIP_AVX2 int ColorGammaBlocks(const short *const rgb[3], unsigned char *out, int width, const int m[3][3],
                              const short *sharp, const unsigned char *table, const GammaWords *words)
{
    const Correct16 k = makeCorrect16(m);
    const int end = width & ~15;
    for (int x = 0; x < end; x += kGammaRun)
        colorGammaRun(k, rgb, sharp, x, end - x < kGammaRun ? end - x : kGammaRun, out, table, words);
    return end;
}

} // namespace mip::avx2
