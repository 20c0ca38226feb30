// What the benchmark programs share: the test scene, the thread argument,
// the frame sizes, OpenCV's demosaic rows as the yardstick and the start-up.
#pragma once

#include "bench_frame.h"
#include "imageproc/mipalloc.h"

#include <benchmark/benchmark.h>
#include <tbb/info.h>

#ifdef VISTREL_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// A deterministic 12-bit Bayer scene: gradients with a few hard edges.
inline std::vector<short> makeS12(int width, int height, int stride)
{
    std::vector<short> frame(size_t(stride) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = (x * 4095 / width + y * 1000 / height + ((x / 64 + y / 64) % 2) * 600) % 4096;
            frame[size_t(y) * size_t(stride) + size_t(x)] = short(v);
        }
    return frame;
}

// {width, height, threads (0 = all)}
inline void frameSizes(benchmark::internal::Benchmark *b)
{
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{4000, 3000}})
        for (int threads : {1, 0})
            b->Args({w, h, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

#ifdef VISTREL_HAVE_OPENCV
// The yardstick: OpenCV's Bayer to BGR on 16-bit data, nothing else.
inline void openCvBayer(benchmark::State &state, int code)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<short> s12 = makeS12(w, h, w);
    cv::Mat src(h, w, CV_16UC1, s12.data()), dst;
    // One thread runs in the calling thread, as ours does in its one-slot arena.
    cv::setNumThreads(threadsOf(state));
    // The output is allocated on the first call; on a virtual machine under
    // load faulting its pages in costs up to 40 times the conversion, and a
    // one-thread row that takes one iteration would time only that. Ours
    // runs one frame before its loop for the same reason.
    cv::cvtColor(src, dst, code);
    for (auto _ : state)
        cv::cvtColor(src, dst, code);
    countFrame(state);
}

void BM_OpenCvBayerBilinear16u(benchmark::State &state)
{
    openCvBayer(state, cv::COLOR_BayerGR2BGR);
}

void BM_OpenCvBayerEdgeAware16u(benchmark::State &state)
{
    openCvBayer(state, cv::COLOR_BayerGR2BGR_EA);
}

BENCHMARK(BM_OpenCvBayerBilinear16u)->Apply(frameSizes);
BENCHMARK(BM_OpenCvBayerEdgeAware16u)->Apply(frameSizes);
#endif

} // namespace

// As the colour pipeline does before any filter runs; with
// VISTREL_BENCH_NO_AVX512 set, the figures of a processor with AVX2 only.
// The pipeline asks for the features again when it builds its tables: a
// benchmark of it runs one frame first and then calls this again.
inline void benchFeatures()
{
    mm_ProcessorFeatures();
    if (std::getenv("VISTREL_BENCH_NO_AVX512"))
        g_bAVX512 = false;
}

#define VISTREL_BENCH_MAIN()                                                                                           \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        benchFeatures();                                                                                               \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
