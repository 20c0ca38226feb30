// Runs a kernel on one worker thread or on several, for the tests that
// compare the parallel row loops with their naive references.
#pragma once

#include <tbb/task_arena.h>

template <typename F> void runOnThreads(int threads, F &&f)
{
    tbb::task_arena arena(threads);
    arena.execute(f);
}

// The thread counts every row-parallel kernel is tried with.
inline constexpr int kThreadCounts[] = {1, 8};

#include "imageproc/mipalloc.h"

#include <vector>

// The row loops have a baseline and an AVX2 build; the tests compare both
// with their references where the processor has AVX2.
inline std::vector<bool> vectorPaths()
{
    mm_ProcessorFeatures();
    return g_bAVX2 ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

inline void useVectorPath(bool avx2)
{
    mm_ProcessorFeatures();
    g_bAVX2 = g_bAVX2 && avx2;
}
