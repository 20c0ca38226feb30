// The clear-pixel noise reduction's luma filter, windowed chroma filter and
// luma mix in eight AVX2 lanes, the same integer steps as the scalar code.
// Only this file is built for AVX2 (the pragma below, after every standard
// header); the stage calls in only when the processor has it.
#include "mipchromadenoise.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#pragma GCC target("avx2")

#include "mipchromadenoise_fir_p.h"
#include "mipchromadenoise_luma_p.h"
#include "mipchromadenoise_mix_p.h"
#include "miplanes_avx2_p.h"

namespace {

// excluded counts 0 .. 32
Lanes8 weightOf(Lanes8 excluded)
{
    return _mm256_i32gather_epi32(kWeights, _mm256_srli_epi32(excluded.v, 1), 4);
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
