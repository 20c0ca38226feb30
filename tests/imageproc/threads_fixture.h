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
