// Writers of the demonstration board's sensor on several threads at once:
// whatever order their writes and the record's computations take, once they
// stop, the exposure and the gains the record keeps and the Exposure page
// shows are what the board's registers give.
#include "scripting/pyhelpers.h"

#include "demo_board_rig.h"
#include "held_thread.h"
#include "stall_rig.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_regcache.h"
#include "sensorlib/misc_follow.h"
#include "sensorlib/misc_gain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace {

// LINE_LENGTH_PCK 0x1130 doubles the row of 0x0898: 0x0400 rows integrate
// for 60.68 ms against 30.34 ms.
constexpr mi_u32 kLongRow = 0x1130, kShortRow = 0x0898;

enum class Way { Gate, User };

struct Interleaving {
    const char *label;
    bool gain;  // the record's green gain register, else the row length
    Way held;   // how the held thread writes
    Way inside; // how the other thread writes while it is held
    // Where the held thread is held: at its computation's store, or where
    // it has chosen what to write and not yet written it (the gate) or has
    // written and not yet read what the register holds (past the gate).
    misc_pause_t at = MISC_PAUSE_STORE;
};

void PrintTo(const Interleaving &i, std::ostream *os)
{
    *os << i.label;
}

class Interleaved : public DemoBoardWindow, public ::testing::WithParamInterface<Interleaving> {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(exposureTime(), nullptr);
        rec = window->camera()->m_pSensorControl;
        ASSERT_TRUE(rec->green1_gain_reg[0]);
    }
    void TearDown() override
    {
        misc_setFollowPause(GetParam().at, nullptr);
        DemoBoardWindow::TearDown();
    }
    const char *reg() const { return GetParam().gain ? rec->green1_gain_reg : "LINE_LENGTH_PCK"; }
    // As the register browser writes, or as a script's list does: past any
    // gate, its follow-up run when the register lock is let go.
    void write(Way way, mi_u32 value)
    {
        if (way == Way::Gate) {
            int flags = 0;
            EXPECT_EQ(window->camera()->SetSensorRegister(reg(), "", value, &flags), MI_CAMERA_SUCCESS);
            return;
        }
        const mi_user_writes_scope_t user;
        EXPECT_EQ(mi_WriteSensorRegStr(cam(), reg(), "", value), MI_CAMERA_SUCCESS);
    }
    // The written value's effect when nothing else writes.
    double alone(mi_u32 value)
    {
        write(Way::Gate, value);
        return GetParam().gain ? rec->green1_gain.load() : recordMs();
    }
    // Off the window's thread, which keeps turning its event loop meanwhile.
    void onAThread(const std::function<void()> &work)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            held_thread::g_held = std::this_thread::get_id();
            work();
            mi_ExitThread();
            done = true;
        });
        app_rig::wait_until([&] { return done.load(); }, 30000);
        t.join();
        QCoreApplication::processEvents();
    }

    _mi_sensorControl_t *rec = nullptr;
};

TEST_P(Interleaved, TheRecordEndsOnWhatTheBoardHolds)
{
    const Interleaving &p = GetParam();
    const mi_u32 first = p.gain ? 0x0100 : kLongRow, last = p.gain ? 0x0180 : kShortRow;
    const double lastAlone = alone(last);
    ASSERT_NE(alone(first), lastAlone) << "the two values must tell apart";

    // Held at its store, the held thread writes the first value, the other
    // the last. Held at its write, the register holds the last value: the
    // gate, having read it as the old one, writes it back over the other's
    // first; a write past the gate, having landed, is written back over.
    const bool atStore = p.at == MISC_PAUSE_STORE, heldLands = atStore || p.held == Way::User;
    alone(atStore ? (p.gain ? 0x0080 : 0x0A00) : last);
    held_thread::g_meanwhile = [&] { write(p.inside, heldLands ? last : first); };
    misc_setFollowPause(p.at, held_thread::run_meanwhile);
    onAThread([&] { write(p.held, heldLands ? first : last); });
    misc_setFollowPause(p.at, nullptr);
    ASSERT_TRUE(held_thread::came()) << "the held thread never came where it is held";
    ASSERT_EQ(board(reg()), last);

    if (p.gain) {
        EXPECT_DOUBLE_EQ(rec->green1_gain, lastAlone) << "the record's gain is the board's";
        return;
    }
    EXPECT_NEAR(recordMs(), boardMs(), 0.01);
    EXPECT_NEAR(shownMs(), boardMs(), shownTo(boardMs())) << time->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writers, Interleaved,
                         ::testing::Values(Interleaving{"RowGateAroundGate", false, Way::Gate, Way::Gate},
                                           Interleaving{"RowGateAroundUser", false, Way::Gate, Way::User},
                                           Interleaving{"RowUserAroundGate", false, Way::User, Way::Gate},
                                           Interleaving{"RowUserAroundUser", false, Way::User, Way::User},
                                           Interleaving{"GainGateAroundGate", true, Way::Gate, Way::Gate},
                                           Interleaving{"GainGateAroundUser", true, Way::Gate, Way::User},
                                           Interleaving{"GainUserAroundGate", true, Way::User, Way::Gate},
                                           Interleaving{"GainUserAroundUser", true, Way::User, Way::User},
                                           Interleaving{"RowGateBackAroundGate", false, Way::Gate, Way::Gate,
                                                        MISC_PAUSE_WRITE},
                                           Interleaving{"RowGateBackAroundUser", false, Way::Gate, Way::User,
                                                        MISC_PAUSE_WRITE},
                                           Interleaving{"RowUserBackAroundGate", false, Way::User, Way::Gate,
                                                        MISC_PAUSE_WRITE},
                                           Interleaving{"RowUserBackAroundUser", false, Way::User, Way::User,
                                                        MISC_PAUSE_WRITE},
                                           Interleaving{"GainGateBackAroundUser", true, Way::Gate, Way::User,
                                                        MISC_PAUSE_WRITE}),
                         [](const auto &info) { return std::string(info.param.label); });

// Three writers at once while the board streams with auto exposure switched
// on and off and a still is taken every second: a script's thread, the
// Registers dock on the window's thread, and a thread of the program's own.
// None of them, and not the window, stalls, and once they stop the record
// and the page show the board's time and gains.
class Contention : public DemoBoardWindow {
  protected:
    void TearDown() override
    {
        running = false;
        if (cxx.joinable())
            cxx.join();
        DemoBoardWindow::TearDown();
    }
    // The longest any one call of `work` took so far.
    static void timed(std::atomic<qint64> &longest, const std::function<void()> &work)
    {
        QElapsedTimer clock;
        clock.start();
        work();
        qint64 was = longest.load();
        while (clock.elapsed() > was && !longest.compare_exchange_weak(was, clock.elapsed()))
            ;
    }
    bool scriptRuns() { return window->pythonHost()->RunSimpleString("assert t.is_alive()", nullptr) == 0; }
    // The window's thread turns its events for `ms`, `work` done each turn
    // with the time gone.
    static void turns(qint64 ms, const std::function<void(qint64)> &work)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            work(clock.elapsed());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    std::atomic<bool> running{true};
    std::atomic<qint64> longestWrite{0};
    std::thread cxx;
};

TEST_F(Contention, NoWriterOrWindowStallsAndTheRecordEndsOnTheBoard)
{
    _mi_sensorControl_t *rec = window->camera()->m_pSensorControl;
    ASSERT_NE(exposureTime(), nullptr);
    QCheckBox *ae = exposurePage()->findChild<QCheckBox *>("checkBox_AE");
    ASSERT_TRUE(ae && ae->isEnabled());
    const std::string gain = rec->green1_gain_reg;
    QTemporaryDir stills;
    CColorPipe *pipe = window->camera()->m_pColorPipe;
    for (TState save : {SAVE_TXT, SAVE_24BPP_BMP, SAVE_PNG, SAVE_JPEG, SAVE_DNG})
        pipe->SetState(save, 0);
    pipe->SetState(SAVE_RAW, 1);
    CCapture *capture = window->camera()->m_pDisplay->m_pCapture;
    capture->m_strCaptureFile = (stills.path() + "/still").toStdString();
    capture->m_bAutoSave = true;
    window->onPlay();
    // Only streaming, for 2 s and two whole frames at least: the window's
    // longest turn, and the stream's longest frame, which a write that
    // waits for a stop of the stream may have to wait out besides.
    const CFrameCounter &frames = window->camera()->m_pDisplay->m_DisplayFrames;
    ASSERT_TRUE(app_rig::wait_until([&] { return frames.Frames() >= 1; }, 60000)) << "no frames";
    stall::Pulse pulse(frames);
    const int from = frames.Frames();
    turns(2000, [](qint64) {});
    ASSERT_TRUE(app_rig::wait_until([&] { return frames.Frames() >= from + 3; }, 60000)) << "the stream stopped";
    const qint64 baseTurn = pulse.longestTurn(), baseFrame = pulse.longestFrame();
    const qint64 turnStall = stall::after(baseTurn), writeStall = stall::after(std::max(baseTurn, baseFrame));

    app_rig::run_script(*window, "import threading, time\n"
                                 "stop = False\n"
                                 "longest = 0.0\n"
                                 "def write():\n"
                                 "    global longest\n"
                                 "    i = 0\n"
                                 "    while not stop:\n"
                                 "        start = time.monotonic()\n"
                                 "        reg.LINE_LENGTH_PCK.value = 0x1130 if i % 2 else 0x0898\n"
                                 "        setattr(getattr(reg, '" + gain + "'), 'value', 0x100 + i % 64)\n"
                                 "        longest = max(longest, time.monotonic() - start)\n"
                                 "        i += 1\n"
                                 "t = threading.Thread(target=write)\n"
                                 "t.start()\n");
    cxx = std::thread([this, gain] {
        for (int i = 0; running; ++i)
            timed(longestWrite, [&] {
                int flags = 0;
                window->camera()->SetSensorRegister("LINE_LENGTH_PCK", "", i % 2 ? 0x0A00 : 0x0C00, &flags);
                window->camera()->SetSensorRegister(gain.c_str(), "", 0x0C0 + i % 32, &flags);
            });
        mi_ExitThread();
    });

    // The window's thread: a dock write every 25 ms, a still every second
    // and auto exposure switched each second.
    qint64 lastDock = -25, lastSecond = 0;
    int dockWrites = 0;
    turns(4000, [&](qint64 now) {
        if (now - lastDock >= 25) {
            lastDock = now;
            timed(longestWrite, [&] { dockWrite({"LINE_LENGTH_PCK", nullptr, ++dockWrites % 2 ? "0x0900" : "0x0B00", 0}); });
        }
        if (now - lastSecond >= 1000) {
            lastSecond = now;
            ae->click();
            window->onSnapshot();
        }
    });
    const qint64 longestTurn = pulse.longestTurn();
    running = false;
    cxx.join();
    app_rig::run_script(*window, "stop = True\n");
    EXPECT_TRUE(app_rig::wait_until([&] { return !scriptRuns(); }, 10000)) << "the script's writer never ended";
    if (ae->isChecked())
        ae->click();
    window->onStop();
    app_rig::wait_until([] { return false; }, 300);

    app_rig::run_script(*window, "longest_ms = '%d' % int(longest * 1000)\n");
    const qint64 scriptMs = [] {
        HostLock lock;
        return std::stoll("0" + _getMainVariableStr("longest_ms"));
    }();
    RecordProperty("baseline_turn_ms", std::to_string(baseTurn));
    RecordProperty("baseline_frame_ms", std::to_string(baseFrame));
    RecordProperty("longest_turn_ms", std::to_string(longestTurn));
    RecordProperty("longest_write_ms", std::to_string(longestWrite.load()));
    RecordProperty("longest_script_write_ms", std::to_string(scriptMs));
    const std::string streaming = "; while only streaming, the window's longest turn " + std::to_string(baseTurn) +
                                  " ms, the longest frame " + std::to_string(baseFrame) + " ms";
    EXPECT_LT(longestTurn, turnStall) << "the window's thread went without a turn of its events (ms)" << streaming;
    EXPECT_LT(longestWrite.load(), writeStall) << "a write took (ms)" << streaming;
    EXPECT_LT(scriptMs, writeStall) << "a write of the script's thread took (ms)" << streaming;
    EXPECT_NEAR(recordMs(), boardMs(), 0.01);
    EXPECT_NEAR(shownMs(), boardMs(), shownTo(boardMs())) << time->text().toStdString();
    EXPECT_DOUBLE_EQ(rec->green1_gain, misc_calcGainRegValue(rec, board(gain.c_str())));
}

} // namespace
