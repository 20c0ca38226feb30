// The live road of one frame: a raw Bayer-10 frame through the display
// worker's update, stages and filter to the 32-bit image, as a new pipe's
// states give it, with colour correction on.
#include "bench_common.h"

#include "camera/display.h"
#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A camera without hardware whose sensor delivers the benchmark's frame.
struct LiveRig {
    _mi_sensor_t sensor{};
    _mi_sensorControl_t control{};
    _mi_camera_t *cam;
    CSensorState *state;
    std::unique_ptr<CDisplay> display;

    LiveRig(int width, int height)
    {
        sensor.width = sensor.full_width = static_cast<mi_u32>(width);
        sensor.height = sensor.full_height = static_cast<mi_u32>(height);
        sensor.image_type = MI_BAYER_10;
        sensor.pixel_bytes = 2;
        sensor.pixel_bits = 10;
        sensor.zoom = 1;
        sensor.buffer_size = static_cast<mi_u32>(width * height * 2);
        cam = static_cast<_mi_camera_t *>(calloc(1, sizeof(_mi_camera_t)));
        _init_common_context(cam);
        cam->sensor = &sensor;
        control.camera = cam;
        control.sensor = &sensor;
        state = new_SensorState(cam, &control);
        display = std::make_unique<CDisplay>();
        display->Create(state, nullptr);
        display->Alloc(0);
    }
    ~LiveRig()
    {
        display.reset();
        delete_SensorState(state);
        cam->sensor = nullptr;
        _free_common_context(cam);
        free(cam);
    }
};

// The scene as 10-bit samples in the display buffer, colour correction on and
// the filter of range(3): 0 pattern recognition, 2 fast-linear.
void loadLiveFrame(LiveRig &rig, const benchmark::State &state, const std::vector<short> &s12)
{
    CColorPipe &pipe = *rig.display->m_pColorPipe;
    pipe.SetState(COLOR_CORRECTION, 1);
    pipe.SetState(FILTER, int(state.range(3)));
    auto *frame = reinterpret_cast<unsigned short *>(rig.display->m_pDisplayBuffer);
    for (size_t i = 0; i < s12.size(); ++i)
        frame[i] = static_cast<unsigned short>(s12[i] >> 2);
}

void BM_LivePipelineBayer10ToRgb32(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    LiveRig rig(w, h);
    loadLiveFrame(rig, state, makeS12(w, h, w));
    const unsigned bytes = rig.sensor.buffer_size;
    tbb::task_arena arena(threadsOf(state));
    rig.display->ColorPipe(rig.display->m_pDisplayBuffer, bytes);
    benchFeatures();
    for (auto _ : state)
        arena.execute([&] {
            if (!rig.display->ColorPipe(rig.display->m_pDisplayBuffer, bytes))
                state.SkipWithError("the frame did not reach the display");
        });
    countFrame(state);
}

#ifdef VISTREL_HAVE_OPENCV
double medianOf(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Seconds of this thread's processor time, or of the wall clock: one thread
// does all the work of either side, and what it got of a shared core is not
// the work's cost; all threads are timed as the user waits for them.
double clockNow(bool threadTime)
{
    if (!threadTime)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Ours and the yardstick frame for frame, the order swapped every pair: other
// work on the machine slows the two frames of a pair alike, so the median of
// the pairs' ratios holds where each side's own time moves with the load.
// Pattern recognition is held against the edge-aware conversion, fast-linear
// against the bilinear one.
void BM_LiveAgainstOpenCv(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), threads = threadsOf(state);
    LiveRig rig(w, h);
    std::vector<short> s12 = makeS12(w, h, w);
    loadLiveFrame(rig, state, s12);
    const unsigned bytes = rig.sensor.buffer_size;
    const int code = state.range(3) == 2 ? cv::COLOR_BayerGR2BGR : cv::COLOR_BayerGR2BGR_EA;
    cv::Mat src(h, w, CV_16UC1, s12.data()), dst;
    cv::setNumThreads(threads);
    tbb::task_arena arena(threads);
    bool ok = true;
    auto ours = [&] { arena.execute([&] { ok = rig.display->ColorPipe(rig.display->m_pDisplayBuffer, bytes) && ok; }); };
    auto theirs = [&] { cv::cvtColor(src, dst, code); };
    ours(); // the first frame of a pipe takes the staged road and both sides fault their output in
    theirs();
    benchFeatures();
    const bool threadTime = threads == 1;
    std::vector<double> oursTimes, theirTimes, ratios;
    for (auto _ : state) {
        double t[3];
        const bool oursFirst = oursTimes.size() % 2 == 0;
        t[0] = clockNow(threadTime);
        oursFirst ? ours() : theirs();
        t[1] = clockNow(threadTime);
        oursFirst ? theirs() : ours();
        t[2] = clockNow(threadTime);
        const double a = oursFirst ? t[1] - t[0] : t[2] - t[1], b = oursFirst ? t[2] - t[1] : t[1] - t[0];
        oursTimes.push_back(a * 1e3);
        theirTimes.push_back(b * 1e3);
        ratios.push_back(a / b);
    }
    if (!ok)
        state.SkipWithError("the frame did not reach the display");
    else if (!ratios.empty()) {
        state.counters["ours_ms"] = medianOf(oursTimes);
        state.counters["opencv_ms"] = medianOf(theirTimes);
        state.counters["ratio"] = medianOf(ratios);
    }
    countFrame(state);
}
#endif

void liveSizes(benchmark::internal::Benchmark *b)
{
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{4000, 3000}})
        for (int filter : {2, 0})
            for (int threads : {1, 0})
                b->Args({w, h, threads, filter});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The 16-bit frame copied in bands on the same threads: what the memory gives
// in the same minutes, so that a ratio read beside it shows how loaded the
// machine was.
void BM_FrameCopy16(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const size_t row = size_t(w) * 2;
    std::vector<unsigned char> from(row * size_t(h), 1), to(row * size_t(h), 0);
    tbb::task_arena arena(threadsOf(state));
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, h, 32), [&](const tbb::blocked_range<int> &r) {
                std::memcpy(to.data() + row * size_t(r.begin()), from.data() + row * size_t(r.begin()),
                            row * size_t(r.size()));
            });
        });
        benchmark::DoNotOptimize(to.data());
    }
    countFrame(state);
}

} // namespace

BENCHMARK(BM_LivePipelineBayer10ToRgb32)->Apply(liveSizes);
BENCHMARK(BM_FrameCopy16)->Apply(frameSizes);
#ifdef VISTREL_HAVE_OPENCV
BENCHMARK(BM_LiveAgainstOpenCv)->Apply(liveSizes);
#endif

VISTREL_BENCH_MAIN()
