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

// The same two passes in sixteen 16-bit lanes, every column at once, while
// the samples stay inside -8192..8191: then every sum of four fits and the
// wider sums are formed from halves and remainders without wrapping.
namespace mip::avx2 {

namespace {

MIP_AVX2 inline __m256i load16(const short *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

MIP_AVX2 inline __m256i sum4(__m256i a, __m256i b, __m256i c, __m256i d)
{
    return _mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(c, d));
}

// (a + b) >> 3 for a and b that fit while their sum need not.
MIP_AVX2 inline __m256i sumShift3(__m256i a, __m256i b)
{
    const __m256i carry = _mm256_and_si256(_mm256_and_si256(a, b), _mm256_set1_epi16(1));
    return _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_srai_epi16(a, 1), _mm256_srai_epi16(b, 1)), carry), 2);
}

// (a - b) >> 2 likewise: the quarters less one when b's remainder is larger.
MIP_AVX2 inline __m256i differenceShift2(__m256i a, __m256i b)
{
    const __m256i three = _mm256_set1_epi16(3);
    const __m256i borrow = _mm256_cmpgt_epi16(_mm256_and_si256(b, three), _mm256_and_si256(a, three));
    return _mm256_add_epi16(_mm256_sub_epi16(_mm256_srai_epi16(a, 2), _mm256_srai_epi16(b, 2)), borrow);
}

// Lanes whose column is a green site, for a block starting at column x.
MIP_AVX2 inline __m256i greenLanes(int x, int greenParity)
{
    const __m256i even = _mm256_set1_epi32(0x0000FFFF);
    return ((x ^ greenParity) & 1) == 0 ? even : _mm256_xor_si256(even, _mm256_set1_epi32(-1));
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

namespace {

// The pattern-recognition green of sixteen sites from their four neighbours
// n, w, e, s and the two sums of four (each plus two) of the wider ring.
MIP_AVX2 inline __m256i patternGreen(__m256i n, __m256i w, __m256i e, __m256i s, __m256i q1, __m256i q2)
{
    const __m256i mean = _mm256_srai_epi16(_mm256_add_epi16(sum4(n, w, e, s), _mm256_set1_epi16(2)), 2);
    const __m256i pn = _mm256_cmpgt_epi16(n, mean), pw = _mm256_cmpgt_epi16(w, mean);
    const __m256i pe = _mm256_cmpgt_epi16(e, mean), ps = _mm256_cmpgt_epi16(s, mean);
    const __m256i a = _mm256_max_epi16(_mm256_min_epi16(n, w), _mm256_min_epi16(e, s));
    const __m256i b = _mm256_min_epi16(_mm256_max_epi16(n, w), _mm256_max_epi16(e, s));
    const __m256i lo = _mm256_min_epi16(a, b), hi = _mm256_max_epi16(a, b), sum = _mm256_add_epi16(hi, lo);
    const __m256i t1 = _mm256_sub_epi16(sum, _mm256_srai_epi16(q1, 2));
    const __m256i t2 = _mm256_sub_epi16(sum, _mm256_srai_epi16(q2, 2));
    const __m256i t3 = _mm256_sub_epi16(_mm256_add_epi16(mean, mean), sumShift3(q1, q2));
    // How many neighbours lie above the mean (each mask is -1 or 0).
    // Two of them: which two follows from whether W, or else E, goes
    // with N; none: N itself.
    const __m256i count = _mm256_add_epi16(_mm256_add_epi16(pn, pw), _mm256_add_epi16(pe, ps));
    const __m256i two = _mm256_cmpeq_epi16(count, _mm256_set1_epi16(-2));
    __m256i t = _mm256_blendv_epi8(t3, t2, _mm256_cmpeq_epi16(pn, pe));
    t = _mm256_blendv_epi8(t, t1, _mm256_cmpeq_epi16(pn, pw));
    t = _mm256_min_epi16(_mm256_max_epi16(t, lo), hi);
    const __m256i g = _mm256_blendv_epi8(_mm256_srai_epi16(sum, 1), t, two);
    return _mm256_blendv_epi8(g, n, _mm256_cmpeq_epi16(count, _mm256_setzero_si256()));
}

} // namespace

MIP_AVX2 int PatternGreenBlocks16(const short *uu, const short *u, const short *c, const short *d, const short *dd,
                                  short *green, int x, int w2, bool narrow)
{
    // every read of the blocks lies in columns x - 2 .. last block + 17
    const int end = x + (w2 - x - 2) / 16 * 16;
    const short *rows[5] = {uu, u, c, d, dd};
    if (end <= x || (!narrow && !NarrowSamples(rows, 5, x - 2, end + 2)))
        return x;
    const __m256i sites = _mm256_set1_epi32(0x0000FFFF), plus2 = _mm256_set1_epi16(2);
    for (; x < end; x += 16) {
        // uu[x + 1], u[x + 2], d[x - 2], dd[x - 1] and the mirrored four, each plus two
        const __m256i q1 = _mm256_add_epi16(
            sum4(load16(uu + x + 1), load16(u + x + 2), load16(d + x - 2), load16(dd + x - 1)), plus2);
        const __m256i q2 = _mm256_add_epi16(
            sum4(load16(uu + x - 1), load16(u + x - 2), load16(d + x + 2), load16(dd + x + 1)), plus2);
        const __m256i g = patternGreen(load16(u + x), load16(c + x - 1), load16(c + x + 1), load16(d + x), q1, q2);
        // the green samples between the sites stay
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(green + x), _mm256_blendv_epi8(load16(c + x), g, sites));
    }
    return x;
}

MIP_AVX2 int PatternGreenSites16(const SiteRows &r, short *green, int i, int w2)
{
    const __m256i plus2 = _mm256_set1_epi16(2);
    const int p = r.p;
    // site i is column 2 i + p; a block reads columns 2 i + p - 2 .. 2 i + p + 32
    for (; 2 * i + p + 32 <= w2 - 1; i += 16) {
        const short *uu = r.others[0] + i + p, *u = r.sites[1] + i, *c = r.others[2] + i + p, *d = r.sites[3] + i,
                    *dd = r.others[4] + i + p;
        // the other planes at i + p hold the column right of site i
        const __m256i e = load16(c);
        const __m256i q1 = _mm256_add_epi16(sum4(load16(uu), load16(u + 1), load16(d - 1), load16(dd - 1)), plus2);
        const __m256i q2 = _mm256_add_epi16(sum4(load16(uu - 1), load16(u - 1), load16(d + 1), load16(dd)), plus2);
        const __m256i g = patternGreen(load16(u), load16(c - 1), e, load16(d), q1, q2);
        // each site, then the green sample right of it
        const __m256i lo = _mm256_unpacklo_epi16(g, e), hi = _mm256_unpackhi_epi16(g, e);
        short *o = green + 2 * i + p;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return i;
}

MIP_AVX2 int ColourDifferenceBlocks16(const short *u, const short *c, const short *d, const short *gU,
                                      const short *g, const short *gD, short *own, short *cross, int x, int w2,
                                      int greenParity, bool narrow)
{
    const int end = x + (w2 - x - 1) / 16 * 16;
    const short *rows[6] = {u, c, d, gU, g, gD};
    if (end <= x || (!narrow && !NarrowSamples(rows, 6, x - 1, end + 1)))
        return x;
    const __m256i greens = greenLanes(x, greenParity);
    for (; x < end; x += 16) {
        const __m256i c0 = load16(c + x), g0 = load16(g + x);
        const __m256i h = _mm256_sub_epi16(_mm256_add_epi16(load16(c + x - 1), load16(c + x + 1)),
                                           _mm256_add_epi16(load16(g + x - 1), load16(g + x + 1)));
        const __m256i v = _mm256_sub_epi16(_mm256_add_epi16(load16(u + x), load16(d + x)),
                                           _mm256_add_epi16(load16(gU + x), load16(gD + x)));
        const __m256i diag = differenceShift2(
            sum4(load16(u + x - 1), load16(u + x + 1), load16(d + x - 1), load16(d + x + 1)),
            sum4(load16(gU + x - 1), load16(gU + x + 1), load16(gD + x - 1), load16(gD + x + 1)));
        const __m256i ownGreen = _mm256_add_epi16(_mm256_srai_epi16(h, 1), g0);
        const __m256i crossGreen = _mm256_add_epi16(_mm256_srai_epi16(v, 1), g0);
        const __m256i crossOther = _mm256_add_epi16(diag, g0);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(own + x), _mm256_blendv_epi8(c0, ownGreen, greens));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(cross + x), _mm256_blendv_epi8(crossOther, crossGreen, greens));
    }
    return x;
}

MIP_AVX2 int ColourDifferenceSites16(const DifferenceRows &r, short *own, short *cross, int j, int w2)
{
    const int q = r.greenParity;
    // columns 2 j .. 2 j + 31; reads reach 2 j - 1 .. 2 j + 32
    for (; 2 * j + 32 <= w2 - 1; j += 16) {
        const PlanePair u = planesOf(r, 0, j), c = planesOf(r, 1, j), d = planesOf(r, 2, j);
        const PlanePair gU = planesOf(r, 3, j), g = planesOf(r, 4, j), gD = planesOf(r, 5, j);
        // green site j is column 2 j + q; its left and right neighbours are
        // other columns j - 1 + q and j + q; other column j is 2 j + 1 - q,
        // its neighbours green sites j - q and j + 1 - q
        const __m256i g0 = load16(g.green);
        const __m256i h = _mm256_sub_epi16(_mm256_add_epi16(load16(c.other - 1 + q), load16(c.other + q)),
                                           _mm256_add_epi16(load16(g.other - 1 + q), load16(g.other + q)));
        const __m256i v = _mm256_sub_epi16(_mm256_add_epi16(load16(u.green), load16(d.green)),
                                           _mm256_add_epi16(load16(gU.green), load16(gD.green)));
        const __m256i diag = differenceShift2(
            sum4(load16(u.green - q), load16(u.green + 1 - q), load16(d.green - q), load16(d.green + 1 - q)),
            sum4(load16(gU.green - q), load16(gU.green + 1 - q), load16(gD.green - q), load16(gD.green + 1 - q)));
        const __m256i ownGreen = _mm256_add_epi16(_mm256_srai_epi16(h, 1), g0);
        const __m256i crossGreen = _mm256_add_epi16(_mm256_srai_epi16(v, 1), g0);
        const __m256i ownOther = load16(c.other), crossOther = _mm256_add_epi16(diag, load16(g.other));
        // back to column order: even columns first in each pair
        const __m256i ownEven = q ? ownOther : ownGreen, ownOdd = q ? ownGreen : ownOther;
        const __m256i crossEven = q ? crossOther : crossGreen, crossOdd = q ? crossGreen : crossOther;
        const __m256i ownLo = _mm256_unpacklo_epi16(ownEven, ownOdd), ownHi = _mm256_unpackhi_epi16(ownEven, ownOdd);
        const __m256i crossLo = _mm256_unpacklo_epi16(crossEven, crossOdd),
                      crossHi = _mm256_unpackhi_epi16(crossEven, crossOdd);
        __m256i *o = reinterpret_cast<__m256i *>(own + 2 * j), *x = reinterpret_cast<__m256i *>(cross + 2 * j);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(ownLo, ownHi, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(ownLo, ownHi, 0x31));
        _mm256_storeu_si256(x, _mm256_permute2x128_si256(crossLo, crossHi, 0x20));
        _mm256_storeu_si256(x + 1, _mm256_permute2x128_si256(crossLo, crossHi, 0x31));
    }
    return j;
}

} // namespace mip::avx2
