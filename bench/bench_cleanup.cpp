// Raw clean-up and Bayer corrections at 12 MP, on one thread and on all of
// them, beside a memcpy of the 16-bit frame timed in the same program (the
// figures are read as multiples of it) and, with OpenCV, a 3×3 median of
// the same 16-bit frame as the yardstick of the per-sample filters.
#include "imageproc/mipalloc.h"
#include "imageproc/mipdecompress.h"
#include "imageproc/mipdefect.h"
#include "imageproc/mipdenoise.h"
#include "imageproc/mipfocus.h"
#include "imageproc/mipgreenbalance.h"

#include "bench_frame.h"

#include <benchmark/benchmark.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#ifdef VISTREL_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A 12-bit Bayer scene with flat areas, gradients, edges and some noise.
std::vector<short> scene(int w, int h)
{
    // The padding up to the pitch is filled like the picture, so a filter that reads past the
    // width meets plausible samples instead of zeros.
    const int pitch = mm_PitchS12(w);
    std::vector<short> f(size_t(pitch) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < pitch; ++x) {
            // Inside the width the sum stays between 292 and 3006, within 12 bits and never
            // negative. Sample (1, 0) at width 4000 is 300 + 200 + 0, and its noise of 9 - 8 makes
            // it 501.
            int v = 300 + ((x & 1) ? 200 : 0) + ((y & 1) ? 100 : 0) + x * 1500 / w + ((x / 97 + y / 89) % 2) * 900;
            // The unsigned products wrap by design; the top four bits of the mix give 0 to 15, so
            // the noise runs from -8 to 7 and is the same on each run.
            v += int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 28) - 8;
            f[size_t(y) * size_t(pitch) + size_t(x)] = short(v);
        }
    return f;
}

// The arena is built once, outside the timing, and caps the TBB work that body starts at the row's
// thread count. Buffers belong in the caller, since whatever body allocates is timed.
template <typename Body> void runFrames(benchmark::State &state, Body body)
{
    tbb::task_arena arena(threadsOf(state));
    for (auto _ : state)
        arena.execute(body);
    countFrame(state);
}

void BM_Memcpy16(benchmark::State &state)
{
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 2;
    // Both vectors are written here, so their pages are already in memory when the timing starts.
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    countFrame(state);
}

// srcBytesPerPixel4 is the source size of four pixels: 4 for 8-bit samples, 5 for packed 10-bit
// ones. A 4000 x 3000 packed frame thus takes 15,000,000 bytes, plus 16 spare at the end.
void decompress(benchmark::State &state, mi_image_types type, int compress, int format, size_t srcBytesPerPixel4)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> src(size_t(w) * size_t(h) * srcBytesPerPixel4 / 4 + 16);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t((i * 2654435761u) >> 13);
    std::vector<unsigned short> dst(size_t(w) * size_t(h));
    runFrames(state, [&] {
        // Type and depth go in by address, so each frame starts from fresh copies and nothing
        // written to them reaches the next iteration.
        mi_image_types t = type;
        int bits = 0;
        mm_DecompressBayer(src.data(), dst.data(), w, h, &t, &bits, compress, format, nullptr);
    });
}

void BM_Compand8To12(benchmark::State &state)
{
    decompress(state, MI_BAYER_8, 2, 0xC08, 4);
}

void BM_Unpack10(benchmark::State &state)
{
    decompress(state, MI_BAYER_10, 0x100, 0x0A0A, 5);
}

void BM_Dpcm10_8_10(benchmark::State &state)
{
    decompress(state, MI_BAYER_8, 1, 0xA08, 4);
}

void denoise(benchmark::State &state, int stage)
{
    const int w = int(state.range(0)), h = int(state.range(1)), pitch = mm_PitchS12(w);
    std::vector<short> in = scene(w, h), out(in.size());
    // One object and one input serve all iterations, so whatever dn keeps between frames comes
    // from the same picture.
    CDeNoise dn(nullptr);
    runFrames(state, [&] {
        switch (stage) {
        case 0:
            dn.Bayer_Algorithm_Temporal(in.data(), out.data(), w, h, pitch);
            break;
        case 1:
            dn.Bayer_Algorithm_HiLow(in.data(), out.data(), w, h, pitch);
            break;
        case 2:
            dn.Bayer_Algorithm_AdaptAvgNear(in.data(), out.data(), w, h, pitch, 0);
            break;
        default:
            dn.Bayer_Algorithm_FlatRegion(in.data(), out.data(), w, h, pitch, 0);
            break;
        }
    });
}

void BM_TemporalDepth2(benchmark::State &state)
{
    denoise(state, 0);
}

void BM_HiLow(benchmark::State &state)
{
    denoise(state, 1);
}

void BM_AdaptiveAverage(benchmark::State &state)
{
    denoise(state, 2);
}

void BM_FlatRegion(benchmark::State &state)
{
    denoise(state, 3);
}

void BM_GreenBalance(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<short> in = scene(w, h), out(in.size());
    CGreenBalance gb(nullptr);
    gb.m_bEnabled = true;
    runFrames(state, [&] { gb.Correct(in.data(), out.data(), w, h, 0, 1); });
}

void BM_DefectDetect(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<short> in = scene(w, h);
    // 4000 lies well above the scene's highest value of about 3006, so the planted samples stand
    // out even on the bright squares.
    for (size_t i = 0; i < in.size(); i += 7919)
        in[i] = 4000; // a few hundred hot pixels
    CDefectCorrect dc(nullptr);
    runFrames(state, [&] { dc.Detect(in.data(), unsigned(w), unsigned(h)); });
    // Read after the loop, so it shows the count the last Detect left, not a sum over the
    // iterations.
    state.counters["defects"] = dc.m_nDefects;
}

void BM_FocusMiddleThird(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 4);
    // The four bytes of a pixel are equal, giving grey blocks 3 wide and 5 high. The pixel at
    // column 3, row 5 gets (1 + 1) * 7 = 14; the remainder keeps values at 250 or below.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(((i / 4) % size_t(w) / 3 + (i / 4) / size_t(w) / 5) * 7 % 251);
    CFocus focus(nullptr);
    runFrames(state, [&] {
        // The window spans columns 1333 to 2666 and rows 1000 to 2000 of a 4000 x 3000 frame,
        // about a ninth of it, while countFrame still counts the whole frame in Mpix/s.
        focus.Calculate(rgb.data(), unsigned(w), unsigned(h), w / 3, 2 * w / 3, h / 3, 2 * h / 3, false);
    });
}

#ifdef VISTREL_HAVE_OPENCV
void BM_OpenCvMedian3x3(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<short> s = scene(w, h);
    // The Mat borrows the samples of s, which must outlive it, and takes its step in bytes, hence
    // the pitch times 2. Reading the shorts as unsigned changes nothing, as the scene has no
    // negative values.
    cv::Mat src(h, w, CV_16UC1, s.data(), size_t(mm_PitchS12(w)) * 2), dst;
    // OpenCV takes its thread count from this global setting, so the loop does without the arena.
    cv::setNumThreads(threadsOf(state));
    for (auto _ : state)
        cv::medianBlur(src, dst, 3);
    countFrame(state);
}
#endif

// {width, height, threads (0 = all)}
void frameSizes(benchmark::internal::Benchmark *b)
{
    for (int threads : {1, 0})
        b->Args({4000, 3000, threads});
    // Wall-clock time, because the calling thread's CPU time would miss the work done by the other
    // threads.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

// The copy runs on the calling thread alone, so there is no all-threads row; the third argument is
// still needed, as countFrame reads it.
BENCHMARK(BM_Memcpy16)->Args({4000, 3000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compand8To12)->Apply(frameSizes);
BENCHMARK(BM_Unpack10)->Apply(frameSizes);
BENCHMARK(BM_Dpcm10_8_10)->Apply(frameSizes);
BENCHMARK(BM_TemporalDepth2)->Apply(frameSizes);
BENCHMARK(BM_HiLow)->Apply(frameSizes);
BENCHMARK(BM_AdaptiveAverage)->Apply(frameSizes);
BENCHMARK(BM_FlatRegion)->Apply(frameSizes);
BENCHMARK(BM_GreenBalance)->Apply(frameSizes);
BENCHMARK(BM_DefectDetect)->Apply(frameSizes);
BENCHMARK(BM_FocusMiddleThird)->Apply(frameSizes);
#ifdef VISTREL_HAVE_OPENCV
BENCHMARK(BM_OpenCvMedian3x3)->Apply(frameSizes);
#endif

int main(int argc, char **argv)
{
    // Must come before the overrides below, or detection would undo them.
    mm_ProcessorFeatures(); // as the colour pipeline does before any filter runs
    // Only the variable's presence counts: setting it to 0 also turns AVX2 off.
    if (std::getenv("VISTREL_BENCH_NO_AVX2"))
        g_bAVX2 = false; // the SSE4.1 builds of the row loops that have one, else the baseline
    // Leaves AVX2 as it is; set both variables to rule out both instruction sets.
    if (std::getenv("VISTREL_BENCH_NO_SSE41"))
        g_bSSE41 = false;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
