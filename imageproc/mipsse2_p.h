// Small SSE2 helpers of the vector row paths. The vector paths widen to
// 32-bit lanes where the scalar formulas compute in 32 bits, and narrow by
// truncation, so that they give the scalar results for every input.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <type_traits>

namespace mip::sse2 {

struct Wide {
    __m128i lo, hi; // lanes 0..3 and 4..7 as 32-bit values
};

inline Wide widen(__m128i v)
{
    return {_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)};
}

inline Wide load(const short *p)
{
    return widen(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// Keeps the low 16 bits of every lane, as a store to a short does.
inline __m128i narrow(Wide w)
{
    __m128i lo = _mm_srai_epi32(_mm_slli_epi32(w.lo, 16), 16), hi = _mm_srai_epi32(_mm_slli_epi32(w.hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

inline void store(short *p, Wide w)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), narrow(w));
}

template <typename Op> inline Wide map2(Wide a, Wide b, Op op)
{
    return {op(a.lo, b.lo), op(a.hi, b.hi)};
}

inline Wide add(Wide a, Wide b)
{
    return map2(a, b, [](__m128i x, __m128i y) { return _mm_add_epi32(x, y); });
}

template <int N> inline Wide sra(Wide a)
{
    return {_mm_srai_epi32(a.lo, N), _mm_srai_epi32(a.hi, N)};
}

// mask lanes take a, the others b
inline Wide select(__m128i mask, Wide a, Wide b)
{
    auto pick = [mask](__m128i x, __m128i y) {
        return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y));
    };
    return {pick(a.lo, b.lo), pick(a.hi, b.hi)};
}

// Eight 16-bit lanes: exact where the caller knows that no sum overflows.
struct Narrow {
    __m128i v;
};

inline Narrow add(Narrow a, Narrow b)
{
    return {_mm_add_epi16(a.v, b.v)};
}

template <int N> inline Narrow sra(Narrow a)
{
    return {_mm_srai_epi16(a.v, N)};
}

inline Narrow select(__m128i mask, Narrow a, Narrow b)
{
    return {_mm_or_si128(_mm_and_si128(mask, a.v), _mm_andnot_si128(mask, b.v))};
}

inline void store(short *p, Narrow n)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), n.v);
}

// Eight samples as lanes of either width, so one loop body serves both.
template <typename Lanes> inline Lanes loadAs(const short *p)
{
    if constexpr (std::is_same_v<Lanes, Narrow>)
        return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))};
    else
        return load(p);
}

// A mask that picks every other lane, starting with lane 0 when first is set.
template <typename Lanes> inline __m128i alternateLanes(bool first)
{
    if constexpr (std::is_same_v<Lanes, Narrow>)
        return _mm_set1_epi32(first ? 0x0000FFFF : int(0xFFFF0000u));
    else
        return first ? _mm_set_epi32(0, -1, 0, -1) : _mm_set_epi32(-1, 0, -1, 0);
}

} // namespace mip::sse2
#endif
