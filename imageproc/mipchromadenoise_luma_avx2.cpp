// The clear-pixel luma filter in eight 32-bit AVX2 lanes: the same integer
// steps as the scalar filter, eight neighbouring pixels of a row at a time.
// Only this file is built for AVX2 (the pragma below, after every standard
// header), and ydensh calls in only when the processor has it.
#include "mipchromadenoise.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

#pragma GCC target("avx2")

#include "mipchromadenoise_luma_p.h"
#include "miplanes_avx2_p.h"

namespace {

// excluded counts 0 .. 32
Lanes8 weightOf(Lanes8 excluded)
{
    return _mm256_i32gather_epi32(kWeights, _mm256_srli_epi32(excluded.v, 1), 4);
}

struct Neighbourhood8 {
    const short *const *rows; // row y - 3
    int x;
    Lanes8 at(int dy, int dx) const
    {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[dy + 3] + x + dx)));
    }
};

} // namespace

namespace mip::luma {

int blocksAvx2(const short *const *rows, unsigned short *out, int x, int width, const OrleskPlusParam &p,
               unsigned &dither)
{
    for (; x >= 3 && x + 8 + 2 < width; x += 8) {
        alignas(32) int d[8];
        for (int &k : d) {
            k = int(dither);
            dither = lfsr24(dither);
        }
        const Lanes8 v = lumaSample<Lanes8>(Neighbourhood8{rows, x}, p,
                                            _mm256_load_si256(reinterpret_cast<const __m256i *>(d)));
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(v.v), _mm256_extracti128_si256(v.v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), packed);
    }
    return x;
}

} // namespace mip::luma
