// The window's waits during a still: the demonstration board's raw sensor at
// the demo data's largest frame (NV1890, 1920 x 1080, 12 bits) streams into
// the window (offscreen, shown) while stills are taken one after the other
// and saved as raw files, as the Snapshot command takes them. Every lock the
// window's thread finds held by another thread is timed: the program's
// mutexes are the standard library's, which lock through this program's own
// pthread_mutex_lock. One iteration is one still, from the first press of
// Snapshot to the stream going on after the second.
#include "bench_common.h"
#include "bench_window_home.h"

#include "app/vistrelx.h"
#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace {

int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using lock_fn = int (*)(pthread_mutex_t *);
std::atomic<lock_fn> g_realLock{nullptr};
std::atomic<bool> g_timing{false};
pthread_t g_windowThread;
// The window thread's waits for locks other threads held, and the longest.
std::atomic<int64_t> g_waitNs{0}, g_longestNs{0};

// Before any thread but the first runs.
__attribute__((constructor)) void find_real_lock()
{
    g_realLock = reinterpret_cast<lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
}

} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t *mutex)
{
    lock_fn real = g_realLock.load();
    if (!real)
        real = reinterpret_cast<lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (!g_timing.load(std::memory_order_relaxed) || !pthread_equal(pthread_self(), g_windowThread))
        return real(mutex);
    if (pthread_mutex_trylock(mutex) == 0)
        return 0;
    const int64_t start = now_ns();
    const int result = real(mutex);
    const int64_t waited = now_ns() - start;
    g_waitNs += waited;
    int64_t longest = g_longestNs.load();
    while (waited > longest && !g_longestNs.compare_exchange_weak(longest, waited)) {
    }
    return result;
}

namespace {

// The window on the board's NV1890 from the demo data home, playing, its
// stills saved as raw files only into a temporary folder.
struct Rig {
    QTemporaryDir dir;
    VistrelX *window = nullptr;
    CApBase *camera = nullptr;
    std::string error;

    Rig()
    {
        benchApplication(dir, "bench_still_wait", VISTREL_DEMO_DATA);
        window = VistrelX::instance();
        window->resize(1280, 960);
        window->show();
        if (CApBase::DeviceProbeDll(VISTREL_DEMO_DATA "/sensor_data", VISTREL_DEMOBOARD) != 0) {
            error = "the demonstration board was not found";
            return;
        }
        window->StartCamera(0);
        camera = window->camera();
        const _mi_sensor_t *s = camera && camera->m_pCamera ? camera->m_pCamera->sensor : nullptr;
        if (!s || std::string(s->sensor_name) != "NV1890") {
            error = "the board's camera is not the NV1890";
            return;
        }
        CColorPipe &pipe = *camera->m_pColorPipe;
        for (TState save : {SAVE_TXT, SAVE_24BPP_BMP, SAVE_PNG, SAVE_JPEG, SAVE_DNG})
            pipe.SetState(save, 0);
        pipe.SetState(SAVE_RAW, 1);
        pipe.SetState(NUM_CAPTURE_FRAMES, 1);
        CCapture &capture = *camera->m_pDisplay->m_pCapture;
        capture.m_strCaptureFile = (dir.path() + "/still").toStdString();
        capture.m_bAutoSave = true;
        g_windowThread = pthread_self();
        window->onPlay();
        if (!turnUntil([&] { return shown() >= 10; }))
            error = "the window showed no frames";
    }

    int shown() const { return camera->m_pDisplay->m_DisplayFrames.Frames(); }
    int captureState() const { return camera->m_pColorPipe->GetState(CAPTURE_MODE); }
    // The window's event loop turns until the condition holds; false after 30 s.
    static bool turnUntil(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 30000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    // One still: saved, ended, and the stream showing frames again.
    bool still()
    {
        CCapture &capture = *camera->m_pDisplay->m_pCapture;
        const int saves = capture.m_nSaves;
        window->onSnapshot();
        if (!turnUntil([&] { return capture.m_nSaves > saves; }))
            return false;
        window->onSnapshot();
        if (!turnUntil([&] { return captureState() == 0; }))
            return false;
        const int from = shown();
        return turnUntil([&] { return shown() >= from + 2; });
    }
};

Rig &rig()
{
    static Rig *r = new Rig;
    return *r;
}

// The board's frame period as its frame model gives it: the frame's lines
// (or the integration, when longer) of LINE_LENGTH_PCK pixel clocks at
// 74.25 MHz.
double frame_ms(CApBase &camera)
{
    unsigned frameLines = 0, lineLength = 0, integration = 0;
    camera.GetSensorRegister("FRAME_LENGTH_LINES", nullptr, &frameLines, 0);
    camera.GetSensorRegister("LINE_LENGTH_PCK", nullptr, &lineLength, 0);
    camera.GetSensorRegister("COARSE_INTEGRATION_TIME", nullptr, &integration, 0);
    const double lines = std::max<double>(frameLines, double(integration) + 1);
    return double(lineLength) * lines / 74.25e6 * 1e3;
}

// Counters: the window's waits per still, its longest single wait, the
// board's frame period and a still's whole time, in milliseconds.
void BM_WindowWaitPerStill(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    g_waitNs = 0;
    g_longestNs = 0;
    const int64_t start = now_ns();
    g_timing = true;
    for (auto _ : state)
        if (!r.still()) {
            state.SkipWithError("a still did not end");
            break;
        }
    g_timing = false;
    const double stills = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["wait_ms"] = double(g_waitNs.load()) / stills / 1e6;
    state.counters["longest_wait_ms"] = double(g_longestNs.load()) / 1e6;
    state.counters["frame_ms"] = frame_ms(*r.camera);
    state.counters["still_ms"] = double(now_ns() - start) / stills / 1e6;
}

} // namespace

BENCHMARK(BM_WindowWaitPerStill)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

VISTREL_BENCH_MAIN()
