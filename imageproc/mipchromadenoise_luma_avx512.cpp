// The clear-pixel luma filter in sixteen 32-bit AVX-512 lanes: the same
// integer steps as the scalar filter, sixteen neighbouring pixels of a row at
// a time. Only this file is built for AVX-512 (the pragma below, after every
// standard header), and ydensh calls in only when the processor has it.
#include "mipchromadenoise.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

#pragma GCC target("avx512f,avx512bw")
// GCC 12 takes the deliberately undefined pass-through operand inside the
// 512-bit intrinsics for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "mipchromadenoise_luma_p.h"
#include "miplanes_avx512_p.h"

namespace {

// excluded counts 0 .. 32: weights 0 .. 15 from the first register, 16 from the second
Lanes16 weightOf(Lanes16 excluded)
{
    const __m512i low = _mm512_loadu_si512(kWeights), high = _mm512_set1_epi32(kWeights[16]);
    return _mm512_permutex2var_epi32(low, _mm512_srli_epi32(excluded.v, 1), high);
}

struct Neighbourhood16 {
    const short *const *rows; // row y - 3
    int x;
    Lanes16 at(int dy, int dx) const
    {
        return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[dy + 3] + x + dx)));
    }
};

} // namespace

namespace mip::luma {

int blocksAvx512(const short *const *rows, unsigned short *out, int x, int width, const OrleskPlusParam &p,
                 unsigned &dither)
{
    for (; x >= 3 && x + 16 + 2 < width; x += 16) {
        alignas(64) int d[16];
        for (int &k : d) {
            k = int(dither);
            dither = lfsr24(dither);
        }
        const Lanes16 v = lumaSample<Lanes16>(Neighbourhood16{rows, x}, p, _mm512_load_si512(d));
        // every sample lies in 0 .. 4095: the truncating narrowing keeps it
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm512_cvtepi32_epi16(v.v));
    }
    return blocksAvx2(rows, out, x, width, p, dither);
}

} // namespace mip::luma
