// Eight 32-bit lanes (AVX2), the lane type of miplanes_p.h. For files built
// for AVX2 only: include it after the target pragma.
#pragma once

#include <immintrin.h>

namespace {

struct Lanes8 {
    __m256i v;
    Lanes8() : v(_mm256_setzero_si256()) {}
    Lanes8(__m256i x) : v(x) {}
    Lanes8(int x) : v(_mm256_set1_epi32(x)) {}
};
inline Lanes8 operator+(Lanes8 a, Lanes8 b)
{
    return _mm256_add_epi32(a.v, b.v);
}
inline Lanes8 operator-(Lanes8 a, Lanes8 b)
{
    return _mm256_sub_epi32(a.v, b.v);
}
inline Lanes8 operator-(Lanes8 a)
{
    return _mm256_sub_epi32(_mm256_setzero_si256(), a.v);
}
inline Lanes8 operator&(Lanes8 a, Lanes8 b)
{
    return _mm256_and_si256(a.v, b.v);
}
inline Lanes8 both(Lanes8 a, Lanes8 b)
{
    return a & b;
}
inline Lanes8 operator>>(Lanes8 a, int n)
{
    return _mm256_srai_epi32(a.v, n);
}
// The low 32 bits of each product, as the int product wraps.
inline Lanes8 operator*(Lanes8 a, Lanes8 b)
{
    return _mm256_mullo_epi32(a.v, b.v);
}
inline Lanes8 select(Lanes8 m, Lanes8 a, Lanes8 b)
{
    return _mm256_blendv_epi8(b.v, a.v, m.v);
}
inline Lanes8 bit(Lanes8 m)
{
    return _mm256_srli_epi32(m.v, 31);
}
inline Lanes8 gt(Lanes8 a, Lanes8 b)
{
    return _mm256_cmpgt_epi32(a.v, b.v);
}
inline Lanes8 ge(Lanes8 a, Lanes8 b)
{
    return _mm256_xor_si256(_mm256_cmpgt_epi32(b.v, a.v), _mm256_set1_epi32(-1));
}
inline Lanes8 vmin(Lanes8 a, Lanes8 b)
{
    return _mm256_min_epi32(a.v, b.v);
}
inline Lanes8 vmax(Lanes8 a, Lanes8 b)
{
    return _mm256_max_epi32(a.v, b.v);
}
inline Lanes8 vabs(Lanes8 a)
{
    return _mm256_abs_epi32(a.v);
}
// Division by two toward zero, as int division rounds.
inline Lanes8 half(Lanes8 a)
{
    return _mm256_srai_epi32(_mm256_add_epi32(a.v, _mm256_srli_epi32(a.v, 31)), 1);
}

// a / b toward zero, for b > 0 (see the SSE2 lanes).
inline Lanes8 quotient(Lanes8 a, Lanes8 b)
{
    const __m256d low = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a.v)),
                                      _mm256_cvtepi32_pd(_mm256_castsi256_si128(b.v)));
    const __m256d high = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(a.v, 1)),
                                       _mm256_cvtepi32_pd(_mm256_extracti128_si256(b.v, 1)));
    return _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low));
}

// Loads and stores of neighbouring cells, whose samples lie two apart in a row.
struct Cells8 {
    using T = Lanes8;
    static constexpr int n = 8;
    // Lanes from p[0], p[2] ... p[14].
    static T evens(const short *p)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
    }
    // The lanes to p[0], p[2] ... p[14]; p[1], p[3] ... stay as they are.
    static void storeEvens(short *p, T v)
    {
        __m256i *q = reinterpret_cast<__m256i *>(p);
        _mm256_storeu_si256(q, _mm256_blend_epi16(_mm256_loadu_si256(q), v.v, 0x55));
    }
    // Lanes from p[0], p[2] ... p[14] of unsigned samples.
    static T evensU(const unsigned short *p)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
    }
    // The lanes' 32-bit words to p[0] .. p[15], low half first.
    static void store(short *p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v.v); }
    static T loadInts(const int *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void storeInts(int *p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v.v); }
    // 0, 1 ... 7
    static T iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    // Lanes from p[0] .. p[7], signed or unsigned samples.
    static T load(const short *p)
    {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static T load(const unsigned short *p)
    {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    // The lanes, each in 0 .. 32767, to p[0] .. p[7].
    static void storeNarrow(short *p, T v)
    {
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(v.v), _mm256_extracti128_si256(v.v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), packed);
    }
};

} // namespace
