// The demonstration board's frame: rendering a 4000 x 3000 Bayer-10 frame
// beside a copy of one, so that the board is never what limits the window.
#include "simboard/sim_scene.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Both benchmarks take width and height from their arguments and build the same shot from them, so
// the render and the plain copy handle equally many bytes and their rates compare directly.
SimShot bayer10(benchmark::State &state)
{
    SimShot shot;
    shot.width = static_cast<uint32_t>(state.range(0));
    shot.height = static_cast<uint32_t>(state.range(1));
    shot.bits = 10;
    shot.pedestal = 42;
    return shot;
}

void count(benchmark::State &state, size_t bytes)
{
    // The library wants the whole run's total, not one pass's; 64 bits keep many passes over a
    // large frame from overflowing.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_RenderBayer10(benchmark::State &state)
{
    SimShot shot = bayer10(state);
    std::vector<uint8_t> frame(sim_shot_bytes(shot));
    for (auto _ : state) {
        sim_render(shot, frame.data(), frame.size());
        benchmark::DoNotOptimize(frame.data());
    }
    count(state, frame.size());
}

void BM_MemcpyOfTheBayer10Frame(benchmark::State &state)
{
    SimShot shot = bayer10(state);
    // Constructing the vectors writes both in full, so first-touch page faults stay out of the
    // timed loop.
    std::vector<uint8_t> from(sim_shot_bytes(shot), 1), to(from.size());
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size());
        // Without this the compiler could drop the copy, as nothing reads it.
        benchmark::DoNotOptimize(to.data());
    }
    count(state, from.size());
}

} // namespace

BENCHMARK(BM_RenderBayer10)->Args({4000, 3000})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheBayer10Frame)->Args({4000, 3000})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
