// The green estimates of the clear-pixel demosaic in sixteen AVX-512 lanes,
// the same integer steps as the scalar stages. Only this file is built for
// AVX-512 (the marks below, after every standard header); the demosaic calls
// in only when the processor has it.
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

#include "miplanes_avx512_p.h"
#include "miprgbc_p.h"

namespace mip::rgbc {

int clearBlocksAvx512(const GreenRows &g, int y, int x, int last)
{
    return clearBlocks<Cells16>(g, y, x, last);
}

int colourBlocksAvx512(const GreenRows &g, int y, int x, int last)
{
    return colourBlocks<Cells16>(g, y, x, last);
}

} // namespace mip::rgbc

MIP_TARGET_END
