// A script's own thread and the window's thread share the interpreter lock.
// A script call that has to wait for the window (a stop it asks for, or the
// end of its register access while someone else's stop is pending) lets the
// lock go while it waits: the window then still runs console Python and the
// stop, and neither thread stalls.
#include "scripting/pyhelpers.h"

#include "demo_board_rig.h"
#include "stall_rig.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// A wait that holds the lock ends only when it gives up, after 10 s. Under
// the thread checker a stop and restart of the stream alone takes seconds
// on a loaded machine; beyond these floors, a stall is judged against the
// same run (stall_rig.h).
#if defined(__SANITIZE_THREAD__)
constexpr qint64 kStallFloorMs = 5000;
#else
constexpr qint64 kStallFloorMs = stall::kFloorMs;
#endif
// How long the script's thread repeats its call.
constexpr double kRunSeconds = 3;

struct ScriptCall {
    const char *label;
    const char *call;             // one call of the loop on the script's thread; i counts
    bool foreignStops;            // a C++ thread meanwhile stops the stream now and then, as a still does
    const char *console = "pass"; // the window's thread runs it every turn
};

void PrintTo(const ScriptCall &c, std::ostream *os)
{
    *os << c.label;
}

// The script's thread repeats the call for a while, from a moment after the
// window's thread has gone on, and keeps its longest call; its
// `script_lock_state` says when it is done.
std::string writer_script(const char *call)
{
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%d", static_cast<int>(kRunSeconds));
    return std::string("import threading, time\n"
                       "script_lock_state = ''\n"
                       "def _script_lock_writer():\n"
                       "    global script_lock_state\n"
                       "    time.sleep(0.3)\n"
                       "    worst, i = 0.0, 0\n"
                       "    end = time.monotonic() + ") +
           seconds +
           "\n"
           "    while time.monotonic() < end:\n"
           "        began = time.monotonic()\n"
           "        " +
           call +
           "\n"
           "        worst = max(worst, time.monotonic() - began)\n"
           "        i += 1\n"
           "    script_lock_state = 'done %d %d' % (i, int(worst * 1000))\n"
           "threading.Thread(target=_script_lock_writer).start()\n";
}

// Stops the stream from its own thread, as a still does, until told to end;
// keeps its longest wait for the stop.
class ForeignStopper {
  public:
    explicit ForeignStopper(VistrelX *window) : m_thread([this, window] { run(window); }) {}
    ~ForeignStopper()
    {
        m_bEnd = true;
        m_thread.join();
    }
    qint64 worstMs() const { return m_nWorstMs.load(); }

  private:
    void run(VistrelX *window)
    {
        while (!m_bEnd) {
            QElapsedTimer clock;
            clock.start();
            window->pushPlayState(VistrelX::Stop);
            m_nWorstMs = std::max(m_nWorstMs.load(), clock.elapsed());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            window->popPlayState(VistrelX::Stop);
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
    }
    std::atomic<bool> m_bEnd{false};
    std::atomic<qint64> m_nWorstMs{0};
    std::thread m_thread;
};

class ScriptThreadWaits : public DemoBoardWindow, public ::testing::WithParamInterface<ScriptCall> {
  protected:
    std::string state()
    {
        HostLock lock;
        return _getMainVariableStr("script_lock_state");
    }
};

TEST_P(ScriptThreadWaits, NeitherThreadStalls)
{
    window->onPlay();
    const CFrameCounter &frames = window->camera()->m_pDisplay->m_DisplayFrames;
    ASSERT_TRUE(app_rig::wait_until([&] { return frames.Frames() >= 2; }, 60000)) << "no frames";
    // Only streaming, for 2 s and two whole frames at least: every wait
    // below may wait out the frame in hand for a stop.
    qint64 stallMs = 0;
    {
        stall::Pulse pulse(frames);
        const int from = frames.Frames();
        app_rig::wait_until([] { return false; }, 2000);
        ASSERT_TRUE(app_rig::wait_until([&] { return frames.Frames() >= from + 3; }, 60000)) << "the stream stopped";
        stallMs = stall::after(std::max(pulse.longestTurn(), pulse.longestFrame()), kStallFloorMs);
    }
    QElapsedTimer run;
    run.start();
    app_rig::run_script(*window, writer_script(GetParam().call));
    ASSERT_FALSE(HasFatalFailure());
    std::optional<ForeignStopper> stopper;
    if (GetParam().foreignStops)
        stopper.emplace(window);

    // A turn of the window's event loop, with console lines in it.
    qint64 worstTurn = run.elapsed();
    int turns = 0;
    std::string done;
    while (done.empty() && run.elapsed() < 60000) {
        QElapsedTimer turn;
        turn.start();
        EXPECT_EQ(window->pythonHost()->RunInteractive(GetParam().console), 0);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        done = state();
        worstTurn = std::max(worstTurn, turn.elapsed());
        ++turns;
    }
    const qint64 worstStop = stopper ? stopper->worstMs() : 0;
    stopper.reset();

    int calls = 0, worstCallMs = 0;
    ASSERT_EQ(sscanf(done.c_str(), "done %d %d", &calls, &worstCallMs), 2) << "the script's thread never ended";
    EXPECT_GT(calls, 0);
    EXPECT_LT(worstTurn, stallMs) << "the window's longest turn, of " << turns;
    EXPECT_LT(worstCallMs, stallMs) << "the script's longest call, of " << calls;
    EXPECT_LT(worstStop, stallMs) << "the C++ thread's longest stop";
    window->onStop();
}

const ScriptCall kCalls[] = {
    {"RegisterWriteDuringStops", "reg.ANALOG_GAIN.value = 0x10 + i % 8", true},
    {"RowTimeWriteDuringStops", "reg.LINE_LENGTH_PCK.value = 0x0898 + (i % 2) * 0x10", true},
    {"AccessBracketDuringStops", "vistrel.begin_access_regs(); vistrel.end_access_regs()", true},
    {"StopAsked", "vistrel.stop(True); vistrel.stop(False)", false},
    // The window's thread joins the stream threads from a console line.
    {"ConsoleStopsDuringWrites", "reg.ANALOG_GAIN.value = 0x10 + i % 8", false,
     "vistrel.stop(True); vistrel.stop(False)"},
};

std::string call_label(const ::testing::TestParamInfo<ScriptCall> &info)
{
    return info.param.label;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Calls, ScriptThreadWaits, ::testing::ValuesIn(kCalls), call_label);
