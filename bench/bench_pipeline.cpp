// The live road of one frame: a raw Bayer-10 frame through the display
// worker's update, stages and filter to the 32-bit image, as a new pipe's
// states give it, with colour correction on.
#include "bench_common.h"

#include "camera/display.h"
#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "colorpipe/filter.h"
#include "imageproc/mipbayer16.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipgamma.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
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

// Ours and a yardstick frame for frame, the order swapped every pair: other
// work on the machine slows the two frames of a pair alike, so the median of
// the pairs' ratios holds where each side's own time moves with the load.
template <typename Ours, typename Theirs>
void pairFrames(benchmark::State &state, bool threadTime, Ours &&ours, Theirs &&theirs)
{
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
    if (ratios.empty())
        return;
    state.counters["ours_ms"] = medianOf(oursTimes);
    state.counters["opencv_ms"] = medianOf(theirTimes);
    state.counters["ratio"] = medianOf(ratios);
}

// Ours against OpenCV's demosaic alone. Pattern recognition is held against
// the edge-aware conversion, fast-linear against the bilinear one.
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
    pairFrames(state, threads == 1, ours, theirs);
    if (!ok)
        state.SkipWithError("the frame did not reach the display");
    countFrame(state);
}

// The chain a user would write with OpenCV for the picture the live road
// draws: the 10-bit frame unpacked to 16 bits as the pipe unpacks it, the
// Bayer conversion (bilinear against fast-linear, edge-aware against pattern
// recognition), the pipe's own colour matrix, its own 12-bit gamma table
// sample by sample, and a fourth byte. The steps that OpenCV runs on one
// thread run in bands on the cell's threads, as every step of ours does.
class OpenCvChain {
  public:
    OpenCvChain(CColorPipe &pipe, const unsigned short *raw, int width, int height, int filter)
        : m_raw(height, width, CV_16UC1, const_cast<unsigned short *>(raw))
    {
        // the mosaic starts G R / B G, which OpenCV names by the second row
        m_code = filter == 2 ? cv::COLOR_BayerGB2BGR : cv::COLOR_BayerGB2BGR_EA;
        const double black = pipe.ActiveTrueBlack();
        m_alpha = 4095.0 / (1023.0 - black);
        m_beta = -black * m_alpha;
        const CFilter *filterOfPipe = pipe.DisplayFilter();
        const auto *ip = filterOfPipe && filterOfPipe->ContextKind() == MIP_CONTEXT_IP
                             ? reinterpret_cast<const mip_ip_context *>(filterOfPipe->m_pContext)
                             : nullptr;
        if (!ip || !ip->gamma || !ip->gamma->m_pTable8 || !ip->ccorrect)
            return;
        std::copy(ip->gamma->m_pTable8, ip->gamma->m_pTable8 + 4096, m_gamma.begin());
        short *rows[3] = {};
        GetColorCorrection(ip->ccorrect, &rows[0], &rows[1], &rows[2], nullptr, ip->phase);
        if (rows[0] && rows[1] && rows[2]) {
            // ours has its rows in red, green, blue order; OpenCV's pixels are blue, green, red
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m_matrix(i, j) = float(rows[2 - i][2 - j]) / 2048.0f;
            m_ok = true;
        }
        for (short *row : rows)
            mm_free(row);
    }
    bool ok() const { return m_ok; }
    const cv::Mat &output() const { return m_bgra; }

    void operator()()
    {
        m_unpacked.create(m_raw.size(), CV_16UC1);
        inBands([&](const cv::Range &r) {
            m_raw.rowRange(r.start, r.end).convertTo(m_unpacked.rowRange(r.start, r.end), CV_16U, m_alpha, m_beta);
        });
        cv::cvtColor(m_unpacked, m_bgr16, m_code);
        m_corrected.create(m_bgr16.size(), CV_16UC3);
        m_bgr8.create(m_bgr16.size(), CV_8UC3);
        inBands([&](const cv::Range &r) {
            cv::transform(m_bgr16.rowRange(r.start, r.end), m_corrected.rowRange(r.start, r.end), m_matrix);
            for (int y = r.start; y < r.end; ++y) {
                const unsigned short *in = m_corrected.ptr<unsigned short>(y);
                unsigned char *out = m_bgr8.ptr<unsigned char>(y);
                for (int x = 0; x < 3 * m_corrected.cols; ++x)
                    out[x] = m_gamma[std::min<unsigned>(in[x], 4095)];
            }
        });
        cv::cvtColor(m_bgr8, m_bgra, cv::COLOR_BGR2BGRA);
    }

  private:
    template <typename Body> void inBands(const Body &body)
    {
        cv::parallel_for_(cv::Range(0, m_raw.rows), body);
    }

    cv::Mat m_raw, m_unpacked, m_bgr16, m_corrected, m_bgr8, m_bgra;
    int m_code = 0;
    double m_alpha = 1, m_beta = 0;
    cv::Matx33f m_matrix;
    std::array<unsigned char, 4096> m_gamma{};
    bool m_ok = false;
};

// Blue, green and red means of a 32-bit image, its fourth byte left out.
cv::Scalar meansOf(const cv::Mat &bgrx)
{
    cv::Scalar m = cv::mean(bgrx);
    m[3] = 0;
    return m;
}

// A yardstick that draws another picture measures nothing: the two outputs'
// channel means must agree within a few per cent of full scale.
bool samePicture(const cv::Scalar &ours, const cv::Scalar &theirs, std::string &why)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(ours[c] - theirs[c]) > 0.03 * 255) {
            char text[160];
            std::snprintf(text, sizeof text, "the OpenCV chain draws another picture: means B G R %.1f %.1f %.1f "
                                             "against ours %.1f %.1f %.1f",
                          theirs[0], theirs[1], theirs[2], ours[0], ours[1], ours[2]);
            why = text;
            return false;
        }
    return true;
}

// The scene's red sites dimmed to five eighths and its blue ones to three
// quarters: in a grey scene the channel means could not tell a swapped
// mosaic or matrix from the right one.
void tintMosaic(unsigned short *frame, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = (y + 1) & 1; x < width; x += 2) {
            unsigned short &v = frame[size_t(y) * size_t(width) + size_t(x)];
            v = static_cast<unsigned short>(y & 1 ? v * 3 / 4 : v * 5 / 8);
        }
}

// A sensor's matrix and white balance in place of a new pipe's identity:
// every coefficient is used, and OpenCV does not take its cheaper diagonal
// road.
void sensorCorrection(CColorPipe &pipe)
{
    CMipCCorrect *cc = pipe.ColorCorrector();
    CMatrixCC matrix{1.62, -0.41, -0.21, -0.28, 1.47, -0.19, -0.07, -0.52, 1.59};
    cc->SetCCM(CCM_INCANDESCENT, &matrix);
    cc->SetCCM(CCM_SUN, &matrix);
    cc->SetCurrentCCMs(0.5, 1.31, 1.18);
}

// Ours against the OpenCV chain that does the same work, frame for frame.
void BM_LiveAgainstOpenCvChain(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), threads = threadsOf(state);
    LiveRig rig(w, h);
    loadLiveFrame(rig, state, makeS12(w, h, w));
    tintMosaic(reinterpret_cast<unsigned short *>(rig.display->m_pDisplayBuffer), w, h);
    sensorCorrection(*rig.display->m_pColorPipe);
    const unsigned bytes = rig.sensor.buffer_size;
    cv::setNumThreads(threads);
    tbb::task_arena arena(threads);
    unsigned char *shown = nullptr;
    auto ours = [&] { arena.execute([&] { shown = rig.display->ColorPipe(rig.display->m_pDisplayBuffer, bytes); }); };
    ours(); // the first frame of a pipe takes the staged road and sets up its filter
    OpenCvChain theirs(*rig.display->m_pColorPipe, reinterpret_cast<unsigned short *>(rig.display->m_pDisplayBuffer),
                       w, h, int(state.range(3)));
    if (!shown || !theirs.ok()) {
        state.SkipWithError("the frame did not reach the display, or its matrix and table are not to be had");
        return;
    }
    theirs();
    benchFeatures();
    pairFrames(state, threads == 1, ours, theirs);
    std::string why;
    if (!shown)
        state.SkipWithError("the frame did not reach the display");
    else if (!samePicture(meansOf(cv::Mat(h, w, CV_8UC4, shown)), meansOf(theirs.output()), why)) {
        std::fprintf(stderr, "%dx%d, filter %d: %s\n", w, h, int(state.range(3)), why.c_str());
        state.SkipWithError(why.c_str());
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
BENCHMARK(BM_LiveAgainstOpenCvChain)->Apply(liveSizes);
#endif

VISTREL_BENCH_MAIN()
