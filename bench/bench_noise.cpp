// Optical black, the clear-pixel demosaic, the clear-pixel noise reduction
// and the noise statistics at 12 MP, beside a memcpy of the 16-bit frame
// (the first and last are read as multiples of it) and, with OpenCV, the
// bilateral filters that are the yardsticks of the other two.
#include "colorpipe/noise_calc.h"
#include "imageproc/mipalloc.h"
#include "imageproc/mipbayer16.h"
#include "imageproc/mipdenoise.h"
#include "imageproc/mipopticalblack.h"

#include <benchmark/benchmark.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#ifdef VISTREL_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 4000, kH = 3000;

int threadArg(const benchmark::State &state)
{
    return state.range(0) == 0 ? tbb::info::default_concurrency() : int(state.range(0));
}

void count(benchmark::State &state, int w = kW, int h = kH)
{
    state.counters["Mpix/s"] = benchmark::Counter(double(w) * h, benchmark::Counter::kIsIterationInvariantRate);
}

// A 12-bit scene with flat areas, gradients, edges and some noise.
std::vector<short> scene(int w, int h, int pitch)
{
    std::vector<short> f(size_t(pitch) * size_t(h) * 3); // room for 6-byte scratch
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 300 + ((x & 1) ? 200 : 0) + ((y & 1) ? 100 : 0) + x * 1500 / w + ((x / 97 + y / 89) % 2) * 900;
            v += int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 28) - 8;
            f[size_t(y) * size_t(pitch) + size_t(x)] = short(v);
        }
    return f;
}

void BM_Memcpy16(benchmark::State &state)
{
    const size_t bytes = size_t(kW) * kH * 2;
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    count(state);
}

// Flags 3 (bands and rectangle), row filter 8, 16-row and 16-column bands.
void BM_OpticalBlack(benchmark::State &state)
{
    const int pitch = mm_PitchS12(kW);
    const std::vector<short> source = scene(kW, kH, pitch);
    std::vector<short> frame = source, second(frame.size());
    tbb::task_arena arena(threadArg(state));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(frame.data(), source.data(), size_t(pitch) * kH * 2);
        state.ResumeTiming();
        int rect[4] = {100, 100, 200, 200};
        int rowStart[2] = {0, kH - 16}, rowEnd[2] = {16, kH}, colStart[2] = {0, kW - 16}, colEnd[2] = {16, kW};
        arena.execute([&] {
            mm_OpticalBlack(frame.data(), second.data(), kW, kH, 3, 8, rect, rowStart, rowEnd, colStart, colEnd);
        });
    }
    count(state);
    state.counters["threads"] = threadArg(state);
}

void BM_RgbcStandard(benchmark::State &state)
{
    const int pitch = mm_PitchS12(kW);
    const std::vector<short> source = scene(kW, kH, pitch);
    std::vector<short> frame = source;
    std::vector<unsigned char> out(size_t(kW) * kH * 4);
    mip_context *ctx = nullptr;
    Init_IPContext(&ctx);
    mi_imageFormat_t in{MI_BAYER_S12, kW, kH, pitch * 2}, outFormat{MI_RGB32, kW, kH, kW * 4};
    auto *ip = reinterpret_cast<mip_ip_context *>(ctx);
    ip->format = &in;
    ip->cfa = 3;
    tbb::task_arena arena(1);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(frame.data(), source.data(), size_t(pitch) * kH * 2);
        state.ResumeTiming();
        arena.execute(
            [&] { InterpolationGenericS12(ctx, &in, frame.data(), &outFormat, out.data(), MIP_DM_RGBC_STANDARD); });
    }
    Free_IPContext(ctx);
    count(state);
}

void BM_OrleskPlus(benchmark::State &state)
{
    const int pitch = mm_PitchS12(kW);
    std::vector<short> in = scene(kW, kH, pitch), out(in.size());
    CDeNoise dn(nullptr);
    // its demosaic would otherwise spread its rows over every core
    tbb::task_arena arena(1);
    for (auto _ : state)
        arena.execute([&] { dn.Bayer_Algorithm_OrleskPlus(in.data(), out.data(), kW, kH, pitch, 1); });
    count(state);
}

void BM_NoiseAddFrame(benchmark::State &state)
{
    const int pitch = mm_PitchS12(kW);
    const std::vector<short> frame = scene(kW, kH, pitch);
    CNoiseCalculator calc;
    calc.BeginAnalysis(CNoiseCalculator::IMAGE_BAYER_S12, kW, kH, pitch * 2);
    for (auto _ : state)
        calc.AddFrame(reinterpret_cast<const unsigned char *>(frame.data()));
    count(state);
}

#ifdef VISTREL_HAVE_OPENCV
// The clear-pixel filter's yardstick: the colour planes of the 2 x 2 cells
// filtered with the clear plane as the guide.
void BM_OpenCvJointBilateral(benchmark::State &state)
{
    const int w = kW / 2, h = kH / 2;
    cv::setNumThreads(1);
    cv::Mat guide(h, w, CV_32FC1), colour(h, w, CV_32FC3), dst;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            guide.at<float>(y, x) = float((x * 3 + y * 5) % 4096);
            colour.at<cv::Vec3f>(y, x) = cv::Vec3f(float(x % 4096), float(y % 4096), float((x + y) % 4096));
        }
    for (auto _ : state)
        cv::ximgproc::jointBilateralFilter(guide, colour, dst, 5, 0.005 * 4095, 1.0);
    count(state, w, h);
}

void BM_OpenCvBilateral8u(benchmark::State &state)
{
    cv::setNumThreads(1);
    cv::Mat src(kH, kW, CV_8UC3), dst;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            src.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 7 + y), uchar(x + y * 3), uchar(x ^ y));
    for (auto _ : state)
        cv::bilateralFilter(src, dst, 9, 25, 5);
    count(state);
}
#endif

} // namespace

BENCHMARK(BM_Memcpy16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpticalBlack)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RgbcStandard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrleskPlus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoiseAddFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VISTREL_HAVE_OPENCV
BENCHMARK(BM_OpenCvJointBilateral)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvBilateral8u)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

int main(int argc, char **argv)
{
    mm_ProcessorFeatures(); // as the colour pipeline does before any filter runs
    if (std::getenv("VISTREL_BENCH_NO_AVX512"))
        g_bAVX512 = false;
    if (std::getenv("VISTREL_BENCH_NO_AVX2")) { // the figures of a processor with SSE2 only
        g_bAVX2 = false;
        g_bAVX512 = false;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
