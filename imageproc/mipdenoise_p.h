// Helpers the noise stages share: the Bayer colour index and the row loop.
#pragma once

#include "mipparallel.h"

#include <tbb/blocked_range.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

namespace mip {

inline int normalPhase(int phase)
{
    return phase >= 0 && phase <= 3 ? phase : 0;
}

// 0 green of red rows, 1 red, 2 blue, 3 green of blue rows.
inline int colourIndex(int y, int x, int phase)
{
    return (((y & 1) << 1) | (x & 1)) ^ phase;
}

inline bool isGreenIndex(int k)
{
    return k == 0 || k == 3;
}

// Runs body(y) for every row in [begin, end) on the worker threads and
// returns when all rows are done.
template <typename Body> void forRows(int begin, int end, int grain, const Body &body)
{
    if (end <= begin)
        return;
    tbb::task_group_context context;
    mip::parallelRows(
        tbb::blocked_range<int>(begin, end, grain),
        [&](const tbb::blocked_range<int> &rows) {
            for (int y = rows.begin(); y != rows.end(); ++y)
                body(y);
        },
        tbb::auto_partitioner(), context);
}

} // namespace mip

// The clean-up row loops are plain C++ that the compiler vectorizes; each
// is built for the baseline and for AVX2 (some also for SSE4.1), and the
// widest build the processor has runs while the vector switch is on.
// Integer arithmetic only, so every build gives the same samples.
#define MIP_CLEANUP_AVX2 __attribute__((target("avx2")))
#define MIP_CLEANUP_SSE41 __attribute__((target("sse4.1")))
#define MIP_CLEANUP_INLINE [[gnu::always_inline]] inline

#include "mipalloc.h"

namespace mip {

inline bool cleanupAvx2()
{
    return g_bAVX2 && g_bSSE2;
}

inline bool cleanupSse41()
{
    return g_bSSE41 && g_bSSE2;
}

// (a · b) >> shift of the 32-bit product of two 16-bit values, for
// results that fit 16 bits, from the high and low halves of the product:
// the form the compiler turns into 16-bit lane multiplies.
MIP_CLEANUP_INLINE short mulShift16(short a, short b, int shift)
{
    const short high = short((int(a) * int(b)) >> 16);
    const unsigned short low = static_cast<unsigned short>(int(a) * int(b));
    return short((high << (16 - shift)) | (low >> shift));
}

// The widest of three builds of one row loop that the processor can run.
template <typename F> F cleanupPick(F plain, F sse41, F avx2)
{
    return cleanupAvx2() ? avx2 : cleanupSse41() ? sse41 : plain;
}

} // namespace mip
