// The windowed chroma filter of the clear-pixel stage in eight AVX2 lanes, the
// same integer steps as the scalar filter. Only this file is built for AVX2
// (the pragma below, after every standard header); the filter calls in only
// when the processor has it.
#include "mipchromadenoise.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#pragma GCC target("avx2")

#include "mipchromadenoise_fir_p.h"
#include "miplanes_avx2_p.h"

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
