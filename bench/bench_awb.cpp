// The white-balance estimators on a 12 MP Bayer frame (122 x 90 zones): one
// zone estimate with every trial of both searches, and one weight-map
// estimate, on one thread and on all; with OpenCV's contributed modules, the
// grey-world balance of the same scene as an 8-bit BGR image as the yardstick.
#include "imageproc/mipalloc.h"
#include "imageproc/mipawb.h"

#include "bench_frame.h"

#include <benchmark/benchmark.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#ifdef VISTREL_HAVE_XPHOTO
#include <opencv2/core.hpp>
#include <opencv2/xphoto/white_balance.hpp>
#endif

#include <vector>

namespace {

// Near-grey 16-pixel tiles leaning towards red, green or blue under a warm
// cast (GRBG), so that the zones are in use and the searches do real work.
double level(int y, int x, int w, int h)
{
    const int colour = (y % 2) == 0 ? ((x % 2) ? 0 : 1) : ((x % 2) ? 1 : 2);
    const int tint = 2 * ((y / 16) % 2) + (x / 16) % 2;
    const double shade = 800 + 1600.0 * (x + y) / (w + h);
    const double cast[3] = {1.4, 1.0, 0.75};
    return shade * cast[colour] * (tint == colour ? 1.06 : 1.0);
}

std::vector<short> scene(int w, int h)
{
    std::vector<short> frame(size_t(mm_PitchS12(w)) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame[size_t(y) * size_t(mm_PitchS12(w)) + size_t(x)] = short(level(y, x, w, h));
    return frame;
}

template <typename F> void timed(benchmark::State &state, F &&body)
{
    tbb::task_arena arena(threadsOf(state));
    for (auto _ : state)
        arena.execute(body);
    countFrame(state);
}

void BM_AwbZoneEstimate(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<short> frame = scene(w, h);
    CAwbCalc1 awb(nullptr);
    timed(state, [&] {
        benchmark::DoNotOptimize(awb.CalcCcmPosition(frame.data(), w, h, mm_PitchS12(w), 0, 1));
        awb.IterGains();
    });
    state.counters["zones"] = awb.m_nZones;
}

void BM_AwbWeightMapEstimate(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<short> frame = scene(w, h);
    CAwbCalc2 awb(nullptr);
    WeightMap map;
    map.method = 2;
    for (int &cell : map.cells)
        cell = 0x1234;
    map.xShift = 32;
    map.yShift = 8;
    awb.SetWeightMap(&map);
    awb.m_ccGain[0] = CMipGain{1, 1.25, 2.25, 1};
    awb.m_ccGain[1] = CMipGain{1, 2.25, 1.375, 1};
    timed(state, [&] { benchmark::DoNotOptimize(awb.CalcCcmPosition(frame.data(), w, h, mm_PitchS12(w), 0, 1)); });
}

#ifdef VISTREL_HAVE_XPHOTO
void BM_OpenCvGrayworldWB(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    cv::Mat src(h, w, CV_8UC3), dst;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int y0 = y & ~1, x0 = x & ~1;
            src.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(level(y0 + 1, x0, w, h) / 16), uchar(level(y0, x0, w, h) / 16),
                                                uchar(level(y0, x0 + 1, w, h) / 16));
        }
    cv::setNumThreads(threadsOf(state));
    cv::Ptr<cv::xphoto::GrayworldWB> wb = cv::xphoto::createGrayworldWB();
    for (auto _ : state)
        wb->balanceWhite(src, dst);
    countFrame(state);
}
#endif

// {width, height, threads (0 = all)}
void frameSizes(benchmark::internal::Benchmark *b)
{
    for (int threads : {1, 0})
        b->Args({4000, 3000, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_AwbZoneEstimate)->Apply(frameSizes);
BENCHMARK(BM_AwbWeightMapEstimate)->Apply(frameSizes);
#ifdef VISTREL_HAVE_XPHOTO
BENCHMARK(BM_OpenCvGrayworldWB)->Apply(frameSizes);
#endif

BENCHMARK_MAIN();
