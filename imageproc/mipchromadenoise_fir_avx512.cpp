// The windowed chroma filter of the clear-pixel stage in sixteen AVX-512
// lanes, the same integer steps as the scalar filter. Only this file is built
// for AVX-512 (the pragma below, after every standard header); the filter
// calls in only when the processor has it.
#include "mipchromadenoise.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#pragma GCC target("avx512f,avx512bw")
// GCC 12 takes the deliberately undefined pass-through operand inside the
// 512-bit intrinsics for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "mipchromadenoise_fir_p.h"
#include "miplanes_avx512_p.h"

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
