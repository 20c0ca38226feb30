// The pattern-recognition green of eight red or blue sites at a time, in
// 32-bit lanes: the same integer steps as pattern_recog_S12, without
// branches, so every sample gives what the scalar rule gives.
#include "mipavx2_p.h"

#include <immintrin.h>

#include <cstdint>

#define MIP_AVX2 __attribute__((target("avx2")))

namespace mip::avx2 {

namespace {

// Sixteen samples from p as two sets of eight 32-bit lanes: samples 0, 2, ...
// (even) and 1, 3, ... (odd), sign-extended.
struct Pairs {
    __m256i even, odd;
};

MIP_AVX2 inline Pairs loadPairs(const short *p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    return {_mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16), _mm256_srai_epi32(v, 16)};
}

MIP_AVX2 inline __m256i add4(__m256i a, __m256i b, __m256i c, __m256i d)
{
    return _mm256_add_epi32(_mm256_add_epi32(a, b), _mm256_add_epi32(c, d));
}

MIP_AVX2 inline __m256i either(__m256i v, int a, int b)
{
    return _mm256_or_si256(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(a)), _mm256_cmpeq_epi32(v, _mm256_set1_epi32(b)));
}

MIP_AVX2 inline __m256i bit(__m256i v, __m256i mean, int value)
{
    return _mm256_and_si256(_mm256_cmpgt_epi32(v, mean), _mm256_set1_epi32(value));
}

} // namespace

MIP_AVX2 int PatternGreenBlocks(const short *uu, const short *u, const short *c, const short *d, const short *dd,
                                short *green, int x, int w2)
{
    for (; x + 18 <= w2; x += 16) {
        const Pairs cm = loadPairs(c + x - 2), c0 = loadPairs(c + x);
        const Pairs um = loadPairs(u + x - 2), u0 = loadPairs(u + x), up = loadPairs(u + x + 2);
        const Pairs dm = loadPairs(d + x - 2), d0 = loadPairs(d + x), dp = loadPairs(d + x + 2);
        const Pairs uum = loadPairs(uu + x - 2), uu0 = loadPairs(uu + x);
        const Pairs ddm = loadPairs(dd + x - 2), dd0 = loadPairs(dd + x);
        const __m256i n = u0.even, w = cm.odd, e = c0.odd, s = d0.even;
        const __m256i mean = _mm256_srai_epi32(_mm256_add_epi32(add4(n, w, e, s), _mm256_set1_epi32(2)), 2);
        const __m256i pattern = _mm256_or_si256(_mm256_or_si256(bit(n, mean, 1), bit(w, mean, 2)),
                                                _mm256_or_si256(bit(e, mean, 4), bit(s, mean, 8)));
        const __m256i a = _mm256_max_epi32(_mm256_min_epi32(n, w), _mm256_min_epi32(e, s));
        const __m256i b = _mm256_min_epi32(_mm256_max_epi32(n, w), _mm256_max_epi32(e, s));
        const __m256i lo = _mm256_min_epi32(a, b), hi = _mm256_max_epi32(a, b), sum = _mm256_add_epi32(hi, lo);
        // uu[x + 1], u[x + 2], d[x - 2], dd[x - 1] and the mirrored four.
        const __m256i q1 = add4(uu0.odd, up.even, dm.even, ddm.odd), q2 = add4(uum.odd, um.even, dp.even, dd0.odd);
        const __m256i two = _mm256_set1_epi32(2);
        const __m256i t1 = _mm256_sub_epi32(sum, _mm256_srai_epi32(_mm256_add_epi32(q1, two), 2));
        const __m256i t2 = _mm256_sub_epi32(sum, _mm256_srai_epi32(_mm256_add_epi32(q2, two), 2));
        const __m256i t3 =
            _mm256_sub_epi32(_mm256_slli_epi32(mean, 1),
                             _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(q1, q2), _mm256_set1_epi32(4)), 3));
        const __m256i m1 = either(pattern, 3, 12), m2 = either(pattern, 5, 10), m3 = either(pattern, 6, 9);
        __m256i t = _mm256_blendv_epi8(t3, t1, m1);
        t = _mm256_blendv_epi8(t, t2, m2);
        t = _mm256_min_epi32(_mm256_max_epi32(t, lo), hi);
        __m256i g = _mm256_blendv_epi8(_mm256_srai_epi32(sum, 1), t, _mm256_or_si256(m1, _mm256_or_si256(m2, m3)));
        g = _mm256_blendv_epi8(g, n, _mm256_cmpeq_epi32(pattern, _mm256_setzero_si256()));
        // The sites' lanes take the result; the green samples between them stay.
        __m256i *out = reinterpret_cast<__m256i *>(green + x);
        const __m256i old = _mm256_loadu_si256(out);
        const __m256i low = _mm256_set1_epi32(0xFFFF);
        _mm256_storeu_si256(out, _mm256_or_si256(_mm256_and_si256(g, low), _mm256_andnot_si256(low, old)));
    }
    return x;
}

} // namespace mip::avx2

namespace mip::avx2 {

namespace {

MIP_AVX2 inline __m256i load8(const short *p)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// The low 16 bits of eight 32-bit lanes, as short() keeps them.
MIP_AVX2 inline void store8(short *p, __m256i v)
{
    const __m256i s = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(s, s), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(packed));
}

} // namespace

MIP_AVX2 int ColourDifferenceBlocks(const short *u, const short *c, const short *d, const short *gU, const short *g,
                                    const short *gD, short *own, short *cross, int x, int w2, int greenParity)
{
    // Lanes whose column is a green site: columns x, x + 2, ... when x has
    // the green parity.
    const __m256i alternate = _mm256_set_epi32(0, -1, 0, -1, 0, -1, 0, -1);
    for (; x + 9 <= w2; x += 8) {
        const __m256i greenLanes =
            ((x ^ greenParity) & 1) == 0 ? alternate : _mm256_xor_si256(alternate, _mm256_set1_epi32(-1));
        const __m256i cl = load8(c + x - 1), c0 = load8(c + x), cr = load8(c + x + 1);
        const __m256i gl = load8(g + x - 1), g0 = load8(g + x), gr = load8(g + x + 1);
        const __m256i ul = load8(u + x - 1), u0 = load8(u + x), ur = load8(u + x + 1);
        const __m256i dl = load8(d + x - 1), d0 = load8(d + x), dr = load8(d + x + 1);
        const __m256i gul = load8(gU + x - 1), gu0 = load8(gU + x), gur = load8(gU + x + 1);
        const __m256i gdl = load8(gD + x - 1), gd0 = load8(gD + x), gdr = load8(gD + x + 1);
        // Green sites: own from the row's neighbours, cross from the rows above and below.
        const __m256i ownGreen = _mm256_add_epi32(
            _mm256_srai_epi32(_mm256_sub_epi32(_mm256_add_epi32(cl, cr), _mm256_add_epi32(gl, gr)), 1), g0);
        const __m256i crossGreen = _mm256_add_epi32(
            _mm256_srai_epi32(_mm256_sub_epi32(_mm256_add_epi32(u0, d0), _mm256_add_epi32(gu0, gd0)), 1), g0);
        // Other sites: own is the sample, cross from the four diagonals.
        const __m256i diag = _mm256_sub_epi32(add4(ul, ur, dl, dr), add4(gul, gur, gdl, gdr));
        const __m256i crossOther = _mm256_add_epi32(_mm256_srai_epi32(diag, 2), g0);
        store8(own + x, _mm256_blendv_epi8(c0, ownGreen, greenLanes));
        store8(cross + x, _mm256_blendv_epi8(crossOther, crossGreen, greenLanes));
    }
    return x;
}

} // namespace mip::avx2

// What the 16-bit passes (mippattern16_p.h) need of their rows: the range
// check, the pre-gain and the column planes.
namespace mip::avx2 {

namespace {

MIP_AVX2 inline __m256i load16(const short *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

} // namespace

MIP_AVX2 bool NarrowSamples(const short *const *rows, int count, int from, int to)
{
    __m256i lo = _mm256_set1_epi16(-8192), hi = _mm256_set1_epi16(8191);
    __m256i outside = _mm256_setzero_si256();
    for (int i = 0; i < count; ++i) {
        const short *row = rows[i];
        int x = from;
        for (; x + 16 <= to; x += 16) {
            const __m256i v = load16(row + x);
            outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpgt_epi16(lo, v), _mm256_cmpgt_epi16(v, hi)));
        }
        for (; x < to; ++x)
            if (row[x] < -8192 || row[x] > 8191)
                return false;
    }
    return _mm256_testz_si256(outside, outside);
}

namespace {

// The low 16 bits of (sample x gain) >> 11 of sixteen samples, from the two
// halves of the 32-bit product: what short() keeps.
MIP_AVX2 inline __m256i gained(const short *src, __m256i gain)
{
    const __m256i v = load16(src);
    const __m256i low = _mm256_mullo_epi16(v, gain), high = _mm256_mulhi_epi16(v, gain);
    return _mm256_or_si256(_mm256_srli_epi16(low, 11), _mm256_slli_epi16(high, 5));
}

// Thirty-two consecutive samples a, b into sixteen even and sixteen odd ones.
MIP_AVX2 inline void splitPair(__m256i a, __m256i b, short *even, short *odd)
{
    // within each 128-bit lane: the four even samples, then the four odd ones
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12,
                                           13, 2, 3, 6, 7, 10, 11, 14, 15);
    a = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(a, order), 0xD8);
    b = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(b, order), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(even), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(odd), _mm256_permute2x128_si256(a, b, 0x31));
}

// Columns from 2 i on, one at a time.
void splitRest(const short *row, short *even, short *odd, int i, int width)
{
    for (; 2 * i < width; ++i) {
        even[i] = row[2 * i];
        if (2 * i + 1 < width)
            odd[i] = row[2 * i + 1];
    }
}

MIP_AVX2 inline __m256i outsideNarrow(__m256i v)
{
    return _mm256_or_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(-8192), v),
                           _mm256_cmpgt_epi16(v, _mm256_set1_epi16(8191)));
}

} // namespace

MIP_AVX2 void SplitColumns(const short *row, short *even, short *odd, int width)
{
    int i = 0;
    for (; 2 * i + 32 <= width; i += 16)
        splitPair(load16(row + 2 * i), load16(row + 2 * i + 16), even + i, odd + i);
    splitRest(row, even, odd, i, width);
}

MIP_AVX2 bool PreGainRowNarrow(const short *src, short *dst, int width, const short *gains, short *even, short *odd)
{
    const __m256i gain = _mm256_set1_epi32(int(uint32_t(uint16_t(gains[0])) | uint32_t(uint16_t(gains[1])) << 16));
    __m256i outside = _mm256_setzero_si256();
    int x = 0;
    if (even)
        for (; x + 32 <= width; x += 32) {
            const __m256i a = gained(src + x, gain), b = gained(src + x + 16, gain);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x + 16), b);
            outside = _mm256_or_si256(outside, _mm256_or_si256(outsideNarrow(a), outsideNarrow(b)));
            splitPair(a, b, even + x / 2, odd + x / 2);
        }
    const int split = x;
    for (; x + 16 <= width; x += 16) {
        const __m256i out = gained(src + x, gain);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), out);
        outside = _mm256_or_si256(outside, outsideNarrow(out));
    }
    bool narrow = _mm256_testz_si256(outside, outside);
    for (; x < width; ++x) {
        dst[x] = short((src[x] * gains[x & 1]) >> 11);
        narrow = narrow && dst[x] >= -8192 && dst[x] <= 8191;
    }
    if (even)
        splitRest(dst, even, odd, split / 2, width);
    return narrow;
}

} // namespace mip::avx2
