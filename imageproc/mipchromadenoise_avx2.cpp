// The clear-pixel noise reduction's luma filter, windowed chroma filter and
// luma mix in eight AVX2 lanes, the same integer steps as the scalar code.
// Only this file is built for AVX2 (the marks below, after every standard
// header); the stage calls in only when the processor has it.
#include "mipchromadenoise.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "miptarget_p.h"
MIP_TARGET_BEGIN_AVX2

#include "mipchromadenoise_fir_p.h"
#include "mipchromadenoise_luma_p.h"
#include "mipchromadenoise_mix_p.h"
#include "miplanes_avx2_p.h"

namespace {

// excluded counts 0 .. 32: weights 0 .. 7 and 8 .. 15 by permutes, 16 past them
Lanes8 weightOf(Lanes8 excluded)
{
    const __m256i index = _mm256_srli_epi32(excluded.v, 1);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kWeights));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kWeights + 8));
    const __m256i w = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, index),
                                         _mm256_permutevar8x32_epi32(high, index),
                                         _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
    return _mm256_blendv_epi8(w, _mm256_set1_epi32(kWeights[16]), _mm256_cmpgt_epi32(index, _mm256_set1_epi32(15)));
}

} // namespace

namespace mip::luma {

int blocksAvx2(const short *const *rows, unsigned short *out, int x, int width, const OrleskPlusParam &p,
               unsigned &dither)
{
    return lumaBlocks<Cells8>(rows, out, x, width, p, dither);
}

} // namespace mip::luma

namespace mip::fir {

int columnsAvx2(const Grid &g, const Setup &s, const Columns &c, int y, int qx)
{
    return firColumnBlocks<Cells8>(g, s, c, y, qx);
}

int cellsAvx2(const Grid &g, const Setup &s, const Columns &c, int y, int qx, img_t *out, img_t *classes)
{
    return firCellBlocks<Cells8>(g, s, c, y, qx, out, classes);
}

} // namespace mip::fir

namespace mip::mix {

int rowAvx2(const OrleskPlusParam &p, short *g, unsigned short *c1, unsigned short *c2, const unsigned short *luma,
            int x, int width)
{
    return mixBlocks<Cells8>(p, g, c1, c2, luma, x, width);
}

} // namespace mip::mix

MIP_TARGET_END
