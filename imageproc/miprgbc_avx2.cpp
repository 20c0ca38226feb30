// The green estimates of the clear-pixel demosaic in eight AVX2 lanes, the
// same integer steps as the scalar stages. Only this file is built for AVX2
// (the marks below, after every standard header); the demosaic calls in
// only when the processor has it.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "miptarget_p.h"
MIP_TARGET_BEGIN_AVX2

#include "miplanes_avx2_p.h"
#include "miprgbc_p.h"

namespace mip::rgbc {

int clearBlocksAvx2(const GreenRows &g, int y, int x, int last)
{
    return clearBlocks<Cells8>(g, y, x, last);
}

int colourBlocksAvx2(const GreenRows &g, int y, int x, int last)
{
    return colourBlocks<Cells8>(g, y, x, last);
}

} // namespace mip::rgbc

MIP_TARGET_END
