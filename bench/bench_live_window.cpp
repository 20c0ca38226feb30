// The window at 12 MP: the demonstration board's raw sensor, described at
// 4000 x 3000 and 10 bits, streams through the program's own grab thread,
// display thread and the main window's hand-off (offscreen, the window
// shown), beside the same window's pipeline run alone on all threads on the
// last grabbed frame. Iterations of the stream are displayed frames; the
// counters split their time.
#include "bench_common.h"
#include "bench_window_home.h"

#include "app/streamthreads.h"
#include "app/vistrelx.h"
#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_sensor.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Qt's own signal-spy callbacks, which its test library's signal dump uses:
// they see the display thread emit each frame and return from the blocking
// hand-off without a hook in the program.
struct QSignalSpyCallbackSet {
    typedef void (*BeginCallback)(QObject *caller, int signal_or_method_index, void **argv);
    typedef void (*EndCallback)(QObject *caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr unsigned kLineLength = 80; // pixel clocks: a 1.2 ms frame
// The board's frame at that line length: 1125 frame lines at 74.25 MHz.
constexpr std::chrono::nanoseconds kFramePeriod{uint64_t(kLineLength) * 1125 * 1000000000 / 74250000};

int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t process_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A thread's time on a processor, from the scheduler's own account.
int64_t thread_cpu_ns(int tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    int64_t ns = 0;
    in >> ns;
    return ns;
}

// Qt names its threads after their class.
int thread_named(const char *name)
{
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return task.toInt();
    }
    return 0;
}

// The moments of each hand-off: the display thread's emit, the window's
// receipt and the emit's return on the display thread.
struct HandOffs {
    std::atomic<QObject *> display{nullptr};
    int signal = -1;
    std::atomic<int64_t> begun{0}, delivered{0}, lastEnd{0};
    std::atomic<int64_t> pipeNs{0}, handOffNs{0}, queueNs{0};
    std::atomic<long> count{0}, timed{0}, waited{0};
    std::atomic<bool> awaitingDelivery{false};
    CTripleBuffer *tripleBuffer = nullptr;
    QEventLoop *loop = nullptr;

    void begin()
    {
        const int64_t t = now_ns();
        begun = t;
        if (lastEnd.load())
            pipeNs += t - lastEnd.load();
        awaitingDelivery = true;
    }
    void end()
    {
        const int64_t t = now_ns();
        handOffNs += t - begun.load();
        if (delivered.load() >= begun.load())
            queueNs += delivered.load() - begun.load();
        // No fresh frame in the middle buffer: the display thread now waits for the board.
        if (tripleBuffer && tripleBuffer->IsEmpty())
            ++waited;
        if (lastEnd.load())
            ++timed;
        lastEnd = t;
        ++count;
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
    void reset()
    {
        lastEnd = 0;
        pipeNs = handOffNs = queueNs = 0;
        count = timed = waited = 0;
    }
};

HandOffs g_handOffs;

void on_signal_begin(QObject *caller, int signal, void **)
{
    if (caller == g_handOffs.display.load() && signal == g_handOffs.signal)
        g_handOffs.begin();
}

void on_signal_end(QObject *caller, int signal)
{
    if (caller == g_handOffs.display.load() && signal == g_handOffs.signal)
        g_handOffs.end();
}

// The signal's number among all signals of its class and its bases, as the
// callbacks get it.
int signal_index(const QMetaMethod &method)
{
    const QMetaObject *mo = method.enclosingMetaObject();
    int index = 0;
    for (int i = 0; i < method.methodIndex(); ++i)
        index += mo->method(i).methodType() == QMetaMethod::Signal;
    return index;
}

// The window's receipt of the frame: the first call posted to it after an emit.
class Receipt : public QObject {
  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall && g_handOffs.awaitingDelivery.exchange(false))
            g_handOffs.delivered = now_ns();
        return false;
    }
};

// A board whose frames cost the host's processor nothing, as the frames a
// real board's transfers write: every stream buffer gets the simulated
// board's frame once, later grabs into it only keep the board's pace. The
// scene does not move, so each buffer still holds a whole frame of it. Only
// the grab thread touches the list; it is emptied before a grab thread
// starts, since a new stream may have new buffers.
struct FreeFrames {
    mi_grab_fn board = nullptr;
    std::atomic<bool> on{false};
    std::vector<unsigned char *> filled;
    std::chrono::steady_clock::time_point due{};
};

FreeFrames g_freeFrames;

int grab_free_frames(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    FreeFrames &f = g_freeFrames;
    if (!f.on.load() || std::find(f.filled.begin(), f.filled.end(), buffer) == f.filled.end()) {
        const int result = f.board(cam, buffer, size);
        if (result == MI_CAMERA_SUCCESS && f.on.load())
            f.filled.push_back(buffer);
        f.due = std::chrono::steady_clock::now();
        return result;
    }
    f.due = std::max(f.due + kFramePeriod, std::chrono::steady_clock::now());
    std::this_thread::sleep_until(f.due);
    return MI_CAMERA_SUCCESS;
}

// The demo raw sensor's description with a 4000 x 3000 array read out at
// 10 bits on its serial port; registers and defaults otherwise as the demo
// data home has them.
bool write_description(const QString &folder)
{
    QFile demo(VISTREL_DEMO_DATA "/sensor_data/NV1890-demo.sdat");
    if (!demo.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(demo.readAll());
    const std::pair<const char *, const char *> edits[] = {
        {"1920 x 1080", "4000 x 3000, 10 bits: the window benchmark's variant"},
        {"WIDTH = 1920", "WIDTH = 4000"},
        {"HEIGHT = 1080", "HEIGHT = 3000"},
        {"BITS_PER_CLOCK = 12", "BITS_PER_CLOCK = 10"},
        {"RW, 0x043F, \"Row End\"", "RW, 0x0BBF, \"Row End\""},
        {"RW, 0x0787, \"Column End\"", "RW, 0x0FA7, \"Column End\""},
        // The family reads the depth off the serial port's data format; the
        // parallel port is 12 bits wide.
        {"RW, 0x0098, \"Reset\"", "RW, 0x0018, \"Reset\""},
        {"DATA_PEDESTAL = ", "DATA_FORMAT_BITS = {0x3072, CORE, 0xFFFF, RW, 0x0A0A, \"Data Format\", \"Bits per sample in "
                             "and out\"}\nDATA_PEDESTAL = "},
    };
    for (const auto &[from, to] : edits) {
        if (!text.contains(from))
            return false;
        text.replace(from, to);
    }
    QFile out(folder + "/NV1890-demo.sdat");
    const QByteArray bytes = text.toUtf8();
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
}

// The window with the board's 12 MP camera, made once per process: settings
// and home in a temporary folder, the data home holding the description.
struct Rig {
    QTemporaryDir dir;
    QApplication *app = nullptr;
    VistrelX *window = nullptr;
    CApBase *camera = nullptr;
    Receipt receipt;
    QEventLoop *loop = nullptr;
    QSignalSpyCallbackSet spy{on_signal_begin, nullptr, on_signal_end, nullptr};
    std::string error;

    Rig()
    {
        app = benchApplication(dir, "bench_live_window");
        loop = new QEventLoop;
        if (!write_description(dir.path() + "/data/sensor_data")) {
            error = "the 12 MP description was not written";
            return;
        }
        window = VistrelX::instance();
        window->resize(1280, 960);
        window->show();
        if (CApBase::DeviceProbeDll((dir.path() + "/data/sensor_data").toUtf8().constData(), VISTREL_DEMOBOARD) !=
            0) {
            error = "the demonstration board was not found";
            return;
        }
        window->StartCamera(0);
        camera = window->camera();
        const _mi_sensor_t *s = camera && camera->m_pCamera ? camera->m_pCamera->sensor : nullptr;
        if (!s || s->width != kWidth || s->height != kHeight || s->image_type != MI_BAYER_10) {
            error = "the board's camera is not the 4000 x 3000 Bayer-10 sensor";
            return;
        }
        // The description's line length and frame lines give 30 frames a
        // second at the board's 74.25 MHz, fewer than the pipeline eats; a
        // line of 80 clocks over its 1125 lines gives 1.2 ms, faster than
        // the pipeline alone has run here (at 2 ms the board held the window
        // below the pipeline at quiet moments). Rendering a frame takes the
        // board about as long, so it keeps a core and its memory writes busy
        // throughout, which the pipeline shares; the alone row's second
        // argument puts that same load beside the pipeline.
        int flags = 0;
        if (camera->SetSensorRegister("LINE_LENGTH_PCK", nullptr, kLineLength, &flags) != 0) {
            error = "LINE_LENGTH_PCK was not written";
            return;
        }
        g_freeFrames.board = camera->m_pCamera->grabFrame;
        camera->m_pCamera->grabFrame = grab_free_frames;
        window->installEventFilter(&receipt);
        g_handOffs.signal = signal_index(QMetaMethod::fromSignal(&DisplayThread::drawImage));
        g_handOffs.loop = loop;
        g_handOffs.tripleBuffer = camera->m_pTripleBuffer;
        qt_register_signal_spy_callbacks(&spy);
        // A first stream leaves a grabbed frame in the display buffer.
        if (!play() || !displayed(3))
            error = "the window showed no frames";
        window->onStop();
    }

    bool play()
    {
        g_freeFrames.filled.clear();
        window->onPlay();
        g_handOffs.display = window->displayThread();
        return g_handOffs.display.load() != nullptr;
    }
    void stop()
    {
        window->onStop();
        g_handOffs.display = nullptr;
    }
    // Runs the window's event loop until `frames` more hand-offs ended.
    bool displayed(long frames)
    {
        const long target = g_handOffs.count.load() + frames;
        QTimer stall;
        stall.setSingleShot(true);
        QObject::connect(&stall, &QTimer::timeout, loop, &QEventLoop::quit);
        stall.start(20000);
        while (g_handOffs.count.load() < target && stall.isActive())
            loop->exec();
        return g_handOffs.count.load() >= target;
    }
    // The pipeline states of the live-pipeline benchmark; the window stopped.
    void configure(int filter)
    {
        CColorPipe &pipe = *camera->m_pColorPipe;
        pipe.SetState(COLOR_CORRECTION, 1);
        pipe.SetState(FILTER, filter);
    }
    // The window's own pipeline on its last grabbed frame, on this thread.
    bool runPipeline()
    {
        CDisplay &d = *camera->m_pDisplay;
        return d.ColorPipe(d.m_pDisplayBuffer, d.m_nDisplayBufferSize) != nullptr;
    }
    // The board streaming without a window: the grab loop alone, on a
    // thread of its own, rendering every frame as in the stream.
    void startBoard()
    {
        g_freeFrames.filled.clear();
        camera->m_pbAlive->store(true);
        board = std::thread([grab = camera->m_pCCamera] { grab->Thread(); });
    }
    void stopBoard()
    {
        camera->m_pbAlive->store(false);
        if (board.joinable())
            board.join();
    }
    // Frames a second at the window over `ns` of a stream; 0 when it stalled.
    double streamTurn(int64_t ns)
    {
        double rate = 0;
        if (play() && displayed(kWarmFrames)) {
            const long from = g_handOffs.count.load();
            const int64_t start = now_ns();
            while (now_ns() - start < ns && displayed(1)) {
            }
            rate = double(g_handOffs.count.load() - from) * 1e9 / double(now_ns() - start);
        }
        stop();
        return rate;
    }
    // Frames a second of the pipeline alone over `ns`, the board streaming
    // beside it or not; 0 when a frame failed.
    double aloneTurn(int64_t ns, bool besideBoard)
    {
        if (besideBoard)
            startBoard();
        bool ok = runPipeline() && runPipeline(); // buffers a stream's end freed are faulted in again
        long frames = 0;
        const int64_t start = now_ns();
        while (ok && now_ns() - start < ns)
            ok = runPipeline() && ++frames;
        const double rate = double(frames) * 1e9 / double(now_ns() - start);
        if (besideBoard)
            stopBoard();
        return ok ? rate : 0;
    }

    std::thread board;
    static constexpr long kWarmFrames = 10; // past the display's first buffers and their page faults
};

Rig &rig()
{
    static Rig *r = new Rig;
    return *r;
}

// The rig with range(0)'s filter set and its pipeline run once: the pipeline
// builds its tables on its first frame and asks for the processor's features
// again there. Null when the rig could not be built.
Rig *prepared(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return nullptr;
    }
    r.configure(int(state.range(0)));
    r.runPipeline();
    benchFeatures();
    return &r;
}

// range(0): the display filter's row (0 pattern recognition, 2 fast-linear).
void BM_WindowStream12MP(benchmark::State &state)
{
    Rig *prepare = prepared(state);
    if (!prepare)
        return;
    Rig &r = *prepare;
    if (!r.play() || !r.displayed(5)) {
        r.stop();
        state.SkipWithError("the window showed no frames");
        return;
    }
    CCamera &grab = *r.camera->m_pCCamera;
    const int grabTid = thread_named("CameraThread"), mainTid = int(getpid());
    g_handOffs.reset();
    const int grabbed0 = grab.m_GoodFrames.Frames();
    const int64_t grabCpu0 = thread_cpu_ns(grabTid), mainCpu0 = thread_cpu_ns(mainTid), cpu0 = process_cpu_ns();
    const int64_t wall0 = now_ns();
    for (auto _ : state)
        if (!r.displayed(1)) {
            state.SkipWithError("the stream stalled");
            break;
        }
    const int64_t wall = now_ns() - wall0;
    const double grabbed = grab.m_GoodFrames.Frames() - grabbed0;
    const double grabCpu = double(thread_cpu_ns(grabTid) - grabCpu0), mainCpu = double(thread_cpu_ns(mainTid) - mainCpu0);
    const double cpu = double(process_cpu_ns() - cpu0);
    const bool avx512 = g_bAVX512.load();
    r.stop();
    const double shown = double(g_handOffs.count.load()), timed = double(std::max(1L, g_handOffs.timed.load()));
    auto ms = [](double ns, double n) { return n > 0 ? ns / n / 1e6 : 0.0; };
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["grab_fps"] = grabbed * 1e9 / double(wall);
    state.counters["grab_ms"] = ms(grabCpu, grabbed);
    state.counters["pipe_ms"] = ms(double(g_handOffs.pipeNs.load()), timed);
    state.counters["handoff_ms"] = ms(double(g_handOffs.handOffNs.load()), shown);
    state.counters["queue_ms"] = ms(double(g_handOffs.queueNs.load()), shown);
    state.counters["main_cpu_ms"] = ms(mainCpu, shown);
    state.counters["cpu_ms"] = ms(cpu, shown);
    state.counters["waited%"] = shown > 0 ? 100.0 * double(g_handOffs.waited.load()) / shown : 0.0;
    state.counters["avx512"] = avx512;
}

// The same pipeline alone: the window's display on its last grabbed frame,
// the threads stopped, no hand-off. range(1) 1: the board streams beside it,
// so that what the simulated board costs the machine weighs on this row as
// it does on the stream's.
void BM_WindowPipelineAlone12MP(benchmark::State &state)
{
    Rig *prepare = prepared(state);
    if (!prepare)
        return;
    Rig &r = *prepare;
    CCamera &grab = *r.camera->m_pCCamera;
    if (state.range(1))
        r.startBoard();
    const int grabbed0 = grab.m_GoodFrames.Frames();
    const int64_t cpu0 = process_cpu_ns(), wall0 = now_ns();
    for (auto _ : state)
        if (!r.runPipeline()) {
            state.SkipWithError("the frame did not reach the display");
            break;
        }
    const double cpu = double(process_cpu_ns() - cpu0);
    const double grabbed = grab.m_GoodFrames.Frames() - grabbed0, wall = double(now_ns() - wall0);
    if (state.range(1)) {
        r.stopBoard();
        state.counters["grab_fps"] = grabbed * 1e9 / wall;
    }
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cpu_ms"] = cpu / double(std::max<benchmark::IterationCount>(1, state.iterations())) / 1e6;
    state.counters["avx512"] = g_bAVX512.load();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The window's rate over the pipeline's alone, in turns: a stream, then the
// pipeline alone and the pipeline beside the streaming board, each turn
// kTurnNs long and the order swapped every round. A round's ratios are taken
// between its own turns, seconds apart, which other work on the machine
// slows alike; the rows above, minutes apart, move with the load on their
// own. One iteration is one round; the counters are the rounds' medians.
// range(1) 1: the board renders every frame; 0: its frames cost nothing
// (FreeFrames), which leaves what the window itself costs. range(2) 0: the
// window is hidden, so nothing is painted and the hand-off is what is left.
void BM_WindowAgainstAlone12MP(benchmark::State &state)
{
    constexpr int64_t kTurnNs = 300000000;
    Rig *prepare = prepared(state);
    if (!prepare)
        return;
    Rig &r = *prepare;
    g_freeFrames.on = state.range(1) == 0;
    r.window->setVisible(state.range(2) != 0);
    std::vector<double> overAlone, overBeside;
    bool streamFirst = true;
    for (auto _ : state) {
        double window = 0, alone = 0, beside = 0;
        if (streamFirst)
            window = r.streamTurn(kTurnNs);
        // On a thread of its own, as the display thread runs it: on the
        // process's first thread pattern recognition ran 10 to 40 % slower,
        // which the stream does not see.
        std::thread([&] {
            alone = r.aloneTurn(kTurnNs, false);
            beside = r.aloneTurn(kTurnNs, true);
        }).join();
        if (!streamFirst)
            window = r.streamTurn(kTurnNs);
        streamFirst = !streamFirst;
        if (window <= 0 || alone <= 0 || beside <= 0) {
            state.SkipWithError("a turn showed no frames");
            break;
        }
        overAlone.push_back(window / alone);
        overBeside.push_back(window / beside);
    }
    g_freeFrames.on = false;
    r.window->show();
    state.counters["window/alone"] = median(overAlone);
    state.counters["window/beside_board"] = median(overBeside);
    state.counters["avx512"] = g_bAVX512.load();
}

// The board's frame period at a line length, as its frame model gives it:
// the frame's lines (or the integration, when longer) of that many pixel
// clocks at 74.25 MHz, in whole microseconds.
std::chrono::microseconds boardPeriod(CApBase &camera)
{
    unsigned frameLines = 0, lineLength = 0, integration = 0;
    camera.GetSensorRegister("FRAME_LENGTH_LINES", nullptr, &frameLines, 0);
    camera.GetSensorRegister("LINE_LENGTH_PCK", nullptr, &lineLength, 0);
    camera.GetSensorRegister("COARSE_INTEGRATION_TIME", nullptr, &integration, 0);
    const double lines = std::max<double>(frameLines, double(integration) + 1);
    return std::chrono::microseconds(int64_t(double(lineLength) * lines / 74.25e6 * 1e6));
}

// The window as a user meets it: the board paced at a sensor's rate,
// range(1) frames a second (the line length that gives it over the 1125
// frame lines), rendering every frame, the window shown, for 30 s after a
// warm-up. A frame the sensor sent that the window did not show is dropped,
// whether the grab missed it or the display never took it: the sensor's
// frames over the span, from its period, less the hand-offs that ended in
// it. range(0): the display filter's row. Counters: frames shown and
// dropped, frames grabbed, the sensor's rate, the process's processor time
// per shown frame and in cores over the span.
void BM_WindowAtSensorRate12MP(benchmark::State &state)
{
    constexpr int64_t kSpanNs = 30000000000;
    Rig *prepare = prepared(state);
    if (!prepare)
        return;
    Rig &r = *prepare;
    const double fps = double(state.range(1));
    int flags = 0;
    if (r.camera->SetSensorRegister("LINE_LENGTH_PCK", nullptr, unsigned(std::lround(74.25e6 / (fps * 1125))),
                                    &flags) != 0) {
        state.SkipWithError("LINE_LENGTH_PCK was not written");
        return;
    }
    r.window->show();
    CCamera &grab = *r.camera->m_pCCamera;
    for (auto _ : state) {
        if (!r.play() || !r.displayed(Rig::kWarmFrames) || !r.displayed(1)) {
            state.SkipWithError("the window showed no frames");
            break;
        }
        const long shown0 = g_handOffs.count.load();
        const int64_t start = g_handOffs.lastEnd.load(), cpu0 = process_cpu_ns();
        const int grabbed0 = grab.m_GoodFrames.Frames();
        while (g_handOffs.lastEnd.load() - start < kSpanNs)
            if (!r.displayed(1))
                break;
        const int64_t span = g_handOffs.lastEnd.load() - start, cpu = process_cpu_ns() - cpu0;
        const double shown = double(g_handOffs.count.load() - shown0);
        const double grabbed = grab.m_GoodFrames.Frames() - grabbed0;
        r.stop();
        const double period = double(std::chrono::nanoseconds(boardPeriod(*r.camera)).count());
        const double sent = std::round(double(span) / period);
        state.counters["shown"] = shown;
        state.counters["dropped"] = std::max(0.0, sent - shown);
        state.counters["grabbed"] = grabbed;
        state.counters["sensor_fps"] = 1e9 / period;
        state.counters["cpu_ms"] = shown > 0 ? double(cpu) / shown / 1e6 : 0.0;
        state.counters["cores"] = span > 0 ? double(cpu) / double(span) : 0.0;
        state.counters["span_s"] = double(span) / 1e9;
    }
    state.counters["avx512"] = g_bAVX512.load();
    if (r.camera->SetSensorRegister("LINE_LENGTH_PCK", nullptr, kLineLength, &flags) != 0)
        state.SkipWithError("LINE_LENGTH_PCK was not put back");
}

void filters(benchmark::internal::Benchmark *b)
{
    for (int filter : {2, 0})
        b->Arg(filter);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void filtersBesideBoard(benchmark::internal::Benchmark *b)
{
    for (int filter : {2, 0})
        for (int board : {0, 1})
            b->Args({filter, board});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_WindowStream12MP)->Apply(filters);
BENCHMARK(BM_WindowPipelineAlone12MP)->Apply(filtersBesideBoard);
BENCHMARK(BM_WindowAgainstAlone12MP)
    ->ArgsProduct({{2, 0}, {1, 0}, {1, 0}})
    ->Iterations(9)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_WindowAtSensorRate12MP)
    ->ArgsProduct({{2, 0}, {30, 60}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

VISTREL_BENCH_MAIN()
