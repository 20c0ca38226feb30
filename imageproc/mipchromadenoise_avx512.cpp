// The clear-pixel noise reduction's luma filter, windowed chroma filter and
// luma mix in sixteen AVX-512 lanes, the same integer steps as the scalar
// code. Only this file is built for AVX-512 (the marks below, after every
// standard header); the stage calls in only when the processor has it.
#include "mipchromadenoise.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "miptarget_p.h"
MIP_TARGET_BEGIN_AVX512
// GCC 12 takes the deliberately undefined pass-through operand inside the
// 512-bit intrinsics for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "mipchromadenoise_fir_p.h"
#include "mipchromadenoise_luma_p.h"
#include "mipchromadenoise_mix_p.h"
#include "miplanes_avx512_p.h"

namespace {

// excluded counts 0 .. 32: weights 0 .. 15 from the first register, 16 from the second
Lanes16 weightOf(Lanes16 excluded)
{
    const __m512i low = _mm512_loadu_si512(kWeights), high = _mm512_set1_epi32(kWeights[16]);
    return _mm512_permutex2var_epi32(low, _mm512_srli_epi32(excluded.v, 1), high);
}

} // namespace

namespace mip::luma {

int blocksAvx512(const short *const *rows, unsigned short *out, int x, int width, const OrleskPlusParam &p,
                 unsigned &dither)
{
    return blocksAvx2(rows, out, lumaBlocks<Cells16>(rows, out, x, width, p, dither), width, p, dither);
}

} // namespace mip::luma

namespace mip::fir {

int columnsAvx512(const Grid &g, const Setup &s, const Columns &c, int y, int qx)
{
    return firColumnBlocks<Cells16>(g, s, c, y, qx);
}

int cellsAvx512(const Grid &g, const Setup &s, const Columns &c, int y, int qx, img_t *out, img_t *classes)
{
    return firCellBlocks<Cells16>(g, s, c, y, qx, out, classes);
}

} // namespace mip::fir

namespace mip::mix {

int rowAvx512(const OrleskPlusParam &p, short *g, unsigned short *c1, unsigned short *c2, const unsigned short *luma,
              int x, int width)
{
    return mixBlocks<Cells16>(p, g, c1, c2, luma, x, width);
}

} // namespace mip::mix

MIP_TARGET_END
