// Sixteen 32-bit lanes (AVX-512), the lane type of miplanes_p.h; comparisons
// give a lane mask. For files built for AVX-512 (foundation and byte and word
// operations) only: include it after the target pragma.
#pragma once

#include <immintrin.h>

namespace {

struct Lanes16 {
    __m512i v;
    Lanes16() : v(_mm512_setzero_si512()) {}
    Lanes16(__m512i x) : v(x) {}
    Lanes16(int x) : v(_mm512_set1_epi32(x)) {}
};
// Comparisons give a lane mask.
struct Mask16 {
    __mmask16 k;
};
inline Lanes16 operator+(Lanes16 a, Lanes16 b)
{
    return _mm512_add_epi32(a.v, b.v);
}
inline Lanes16 operator-(Lanes16 a, Lanes16 b)
{
    return _mm512_sub_epi32(a.v, b.v);
}
inline Lanes16 operator-(Lanes16 a)
{
    return _mm512_sub_epi32(_mm512_setzero_si512(), a.v);
}
inline Lanes16 operator&(Lanes16 a, Lanes16 b)
{
    return _mm512_and_si512(a.v, b.v);
}
inline Lanes16 operator>>(Lanes16 a, int n)
{
    return _mm512_srai_epi32(a.v, unsigned(n));
}
// The low 32 bits of each product, as the int product wraps.
inline Lanes16 operator*(Lanes16 a, Lanes16 b)
{
    return _mm512_mullo_epi32(a.v, b.v);
}
inline Lanes16 select(Mask16 m, Lanes16 a, Lanes16 b)
{
    return _mm512_mask_blend_epi32(m.k, b.v, a.v);
}
inline Lanes16 bit(Mask16 m)
{
    return _mm512_maskz_set1_epi32(m.k, 1);
}
inline Mask16 gt(Lanes16 a, Lanes16 b)
{
    return {_mm512_cmpgt_epi32_mask(a.v, b.v)};
}
inline Mask16 ge(Lanes16 a, Lanes16 b)
{
    return {_mm512_cmpge_epi32_mask(a.v, b.v)};
}
inline Lanes16 vmin(Lanes16 a, Lanes16 b)
{
    return _mm512_min_epi32(a.v, b.v);
}
inline Lanes16 vmax(Lanes16 a, Lanes16 b)
{
    return _mm512_max_epi32(a.v, b.v);
}
inline Lanes16 vabs(Lanes16 a)
{
    return _mm512_abs_epi32(a.v);
}
// Division by two toward zero, as int division rounds.
inline Lanes16 half(Lanes16 a)
{
    return _mm512_srai_epi32(_mm512_add_epi32(a.v, _mm512_srli_epi32(a.v, 31)), 1);
}

inline Mask16 operator&(Mask16 a, Mask16 b)
{
    return {__mmask16(a.k & b.k)};
}
inline Mask16 both(Mask16 a, Mask16 b)
{
    return a & b;
}

// a / b toward zero, for b > 0 (see the SSE2 lanes).
inline Lanes16 quotient(Lanes16 a, Lanes16 b)
{
    const __m512d low = _mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(a.v)),
                                      _mm512_cvtepi32_pd(_mm512_castsi512_si256(b.v)));
    const __m512d high = _mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a.v, 1)),
                                       _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(b.v, 1)));
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(low)), _mm512_cvttpd_epi32(high), 1);
}

// Loads and stores of neighbouring cells, whose samples lie two apart in a row.
struct Cells16 {
    using T = Lanes16;
    static constexpr int n = 16;
    // Lanes from p[0], p[2] ... p[30].
    static T evens(const short *p)
    {
        const __m512i v = _mm512_loadu_si512(p);
        return _mm512_srai_epi32(_mm512_slli_epi32(v, 16), 16);
    }
    // The lanes to p[0], p[2] ... p[30]; p[1], p[3] ... stay as they are.
    static void storeEvens(short *p, T v) { _mm512_mask_storeu_epi16(p, 0x55555555u, v.v); }
    // Lanes from p[0], p[2] ... p[30] of unsigned samples.
    static T evensU(const unsigned short *p) { return _mm512_and_si512(_mm512_loadu_si512(p), _mm512_set1_epi32(0xFFFF)); }
    // The lanes' 32-bit words to p[0] .. p[31], low half first.
    static void store(short *p, T v) { _mm512_storeu_si512(p, v.v); }
    static T loadInts(const int *p) { return _mm512_loadu_si512(p); }
    static void storeInts(int *p, T v) { _mm512_storeu_si512(p, v.v); }
    // 0, 1 ... 15
    static T iota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    // Lanes from p[0] .. p[15], signed or unsigned samples.
    static T load(const short *p)
    {
        return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    }
    static T load(const unsigned short *p)
    {
        return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    }
    // The lanes, each in 0 .. 32767, to p[0] .. p[15].
    static void storeNarrow(short *p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_cvtepi32_epi16(v.v)); }
};

} // namespace
