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

// The row loops have a baseline and an AVX2 build, some an SSE4.1 build
// too; the tests compare each the processor can run with their references.
enum VectorPath { kBaselinePath, kSse41Path, kAvx2Path };

inline std::vector<int> vectorPaths()
{
    mm_ProcessorFeatures();
    std::vector<int> paths{kBaselinePath};
    if (g_bSSE41)
        paths.push_back(kSse41Path);
    if (g_bAVX2)
        paths.push_back(kAvx2Path);
    return paths;
}

// The widest build up to `path` that the processor has.
inline void useVectorPath(int path)
{
    mm_ProcessorFeatures();
    g_bSSE41 = g_bSSE41 && path >= kSse41Path;
    g_bAVX2 = g_bAVX2 && path >= kAvx2Path;
}
