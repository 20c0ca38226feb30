// Integer filters written once over a lane type: int for one pixel, or a
// vector of 32-bit lanes for neighbouring pixels (cells) of a row. A lane type
// supplies + - * & >>, comparisons that give a mask, select() and bit() of a
// mask, vmin, vmax, vabs and half (division by two toward zero); the results
// are the int results lane by lane. This header has the int lane and the SSE2
// lanes; miplanes_avx2_p.h and miplanes_avx512_p.h the wider ones, for the
// files built for those processors. Everything here has internal linkage, so
// that no build's copy stands in for another's.
#pragma once

#include <emmintrin.h>

// On the block loops of a filter: every lane operation inlined into the loop,
// where the compiler's size limits would otherwise leave calls passing
// vectors through memory.
#define MIP_LANES_FLATTEN __attribute__((flatten))

#include <algorithm>
#include <cstdlib>

namespace {

// The scalar lane. Comparisons give a mask (bool, or a vector mask for the
// vector lanes) that select() and bit() read.
inline int select(bool m, int a, int b)
{
    return m ? a : b;
}
inline int bit(bool m)
{
    return int(m);
}
inline bool gt(int a, int b)
{
    return a > b;
}
inline bool ge(int a, int b)
{
    return a >= b;
}
// Both masks: the lanes where each is set.
inline bool both(bool a, bool b)
{
    return a && b;
}
inline int vmin(int a, int b)
{
    return std::min(a, b);
}
inline int vmax(int a, int b)
{
    return std::max(a, b);
}
inline int vabs(int a)
{
    return std::abs(a);
}
inline int half(int a)
{
    return a / 2;
}
// a / b toward zero, for b > 0.
inline int quotient(int a, int b)
{
    return a / b;
}

template <typename T> T vclamp(T v, T lo, T hi)
{
    return vmin(vmax(v, lo), hi);
}

// Four 32-bit lanes (SSE2).
struct Lanes4 {
    __m128i v;
    Lanes4() : v(_mm_setzero_si128()) {}
    Lanes4(__m128i x) : v(x) {}
    Lanes4(int x) : v(_mm_set1_epi32(x)) {}
};
inline Lanes4 operator+(Lanes4 a, Lanes4 b)
{
    return _mm_add_epi32(a.v, b.v);
}
inline Lanes4 operator-(Lanes4 a, Lanes4 b)
{
    return _mm_sub_epi32(a.v, b.v);
}
inline Lanes4 operator-(Lanes4 a)
{
    return _mm_sub_epi32(_mm_setzero_si128(), a.v);
}
inline Lanes4 operator&(Lanes4 a, Lanes4 b)
{
    return _mm_and_si128(a.v, b.v);
}
inline Lanes4 both(Lanes4 a, Lanes4 b)
{
    return a & b;
}
inline Lanes4 operator>>(Lanes4 a, int n)
{
    return _mm_srai_epi32(a.v, n);
}
// The low 32 bits of each product, as the int product wraps.
inline Lanes4 operator*(Lanes4 a, Lanes4 b)
{
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a.v, 4), _mm_srli_si128(b.v, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
inline Lanes4 select(Lanes4 m, Lanes4 a, Lanes4 b)
{
    return _mm_or_si128(_mm_and_si128(m.v, a.v), _mm_andnot_si128(m.v, b.v));
}
inline Lanes4 bit(Lanes4 m)
{
    return _mm_srli_epi32(m.v, 31);
}
inline Lanes4 gt(Lanes4 a, Lanes4 b)
{
    return _mm_cmpgt_epi32(a.v, b.v);
}
inline Lanes4 ge(Lanes4 a, Lanes4 b)
{
    return _mm_andnot_si128(_mm_cmplt_epi32(a.v, b.v), _mm_set1_epi32(-1));
}
inline Lanes4 vmin(Lanes4 a, Lanes4 b)
{
    return select(gt(a, b), b, a);
}
inline Lanes4 vmax(Lanes4 a, Lanes4 b)
{
    return select(gt(a, b), a, b);
}
inline Lanes4 vabs(Lanes4 a)
{
    const __m128i sign = _mm_srai_epi32(a.v, 31);
    return _mm_sub_epi32(_mm_xor_si128(a.v, sign), sign);
}
// Division by two toward zero, as int division rounds.
inline Lanes4 half(Lanes4 a)
{
    return _mm_srai_epi32(_mm_add_epi32(a.v, _mm_srli_epi32(a.v, 31)), 1);
}

// a / b toward zero, for b > 0: in doubles, where the quotient of two ints
// never rounds across a whole number, so the truncation is the int one.
inline Lanes4 quotient(Lanes4 a, Lanes4 b)
{
    const __m128d low = _mm_div_pd(_mm_cvtepi32_pd(a.v), _mm_cvtepi32_pd(b.v));
    const __m128d high =
        _mm_div_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(a.v, a.v)), _mm_cvtepi32_pd(_mm_unpackhi_epi64(b.v, b.v)));
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

// Loads and stores of neighbouring cells, whose samples lie two apart in a row.
struct Cells4 {
    using T = Lanes4;
    static constexpr int n = 4;
    // Lanes from p[0], p[2], p[4] and p[6].
    static T evens(const short *p)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    }
    // The lanes to p[0], p[2], p[4] and p[6]; p[1], p[3] ... stay as they are.
    static void storeEvens(short *p, T v)
    {
        __m128i *q = reinterpret_cast<__m128i *>(p);
        const __m128i keep = _mm_set1_epi32(int(0xFFFF0000u));
        const __m128i low = _mm_and_si128(v.v, _mm_set1_epi32(0xFFFF));
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), keep), low));
    }
    // Lanes from p[0], p[2], p[4] and p[6] of unsigned samples.
    static T evensU(const unsigned short *p)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return _mm_and_si128(v, _mm_set1_epi32(0xFFFF));
    }
    // The lanes' 32-bit words to p[0] .. p[7], low half first.
    static void store(short *p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v.v); }
    static T loadInts(const int *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void storeInts(int *p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v.v); }
    // 0, 1, 2, 3
    static T iota() { return _mm_setr_epi32(0, 1, 2, 3); }
    // Lanes from p[0] .. p[3], signed or unsigned samples.
    static T load(const short *p)
    {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    }
    static T load(const unsigned short *p)
    {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
    }
    // The lanes, each in 0 .. 32767, to p[0] .. p[3].
    static void storeNarrow(short *p, T v)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packs_epi32(v.v, v.v));
    }
};

} // namespace
