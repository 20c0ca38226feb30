// The arguments every frame benchmark takes, {width, height, threads (0 =
// all)}, and the counters it reports.
#pragma once

#include <benchmark/benchmark.h>
#include <tbb/info.h>

namespace {

inline int threadsOf(const benchmark::State &state)
{
    return state.range(2) == 0 ? tbb::info::default_concurrency() : int(state.range(2));
}

inline void countFrame(benchmark::State &state)
{
    const double pixels = double(state.range(0)) * double(state.range(1));
    state.counters["Mpix/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threadsOf(state);
}

} // namespace
