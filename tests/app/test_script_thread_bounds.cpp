// A script's own thread that runs long (a preset of many delays), writes
// options in a loop, or asks for options and commands while the window
// ends: the window's thread goes on answering, waits for such a thread no
// longer than a bound, and nothing the thread uses goes under it.
#include "board_data_home.h"
#include "demo_board_rig.h"

#include "presets/ini_stop.h"
#include "scripting/pyhelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <string>

namespace {

// Far below a preset of 60 s, a DELAY of 5 s and the camera door's 12 s; a
// loaded machine under the sanitizers stays well inside it.
constexpr qint64 kAnswerMs = 4000;

// Twelve delays of 5 s: a minute, unless it is stopped.
std::string long_preset(const TempFolder &folder)
{
    std::string text = "[Long]\n";
    for (int i = 0; i < 12; ++i)
        text += "DELAY=5000\n";
    return folder.write("long.ini", text);
}

// A counting thread, and a thread that runs the preset and keeps what
// load_preset answered.
std::string preset_threads(const std::string &file)
{
    return "import threading, time, apbase\n"
           "bounds_count = 0\n"
           "bounds_counting = True\n"
           "def _bounds_count():\n"
           "    global bounds_count\n"
           "    while bounds_counting:\n"
           "        bounds_count += 1\n"
           "        time.sleep(0.001)\n"
           "bounds_counter = threading.Thread(target=_bounds_count)\n"
           "bounds_counter.start()\n"
           "bounds_preset = 'running'\n"
           "def _bounds_preset():\n"
           "    global bounds_preset\n"
           "    bounds_preset = apbase.load_preset(r'" +
           file +
           "', 'Long')\n"
           "bounds_runner = threading.Thread(target=_bounds_preset)\n"
           "bounds_runner.start()\n";
}

// What the window's thread sees of a script's variable.
std::string repr_of(const char *name)
{
    HostLock lock;
    PyObject *value = _getMainVariable(name);
    PyRef text(value ? PyObject_Repr(value) : nullptr);
    return text ? PyUnicode_AsUTF8(text.get()) : "";
}

class ThreadPreset : public DemoBoardWindow {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        setenv("MI_HOME", m_home.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_bStarted) {
            // A preset still running is stopped, and says so in a box.
            ModalScript answers({answer_box()});
            if (CPresetStop::Running())
                CPresetStop::Request();
            EXPECT_EQ(host()->RunSimpleString("bounds_counting = False\nbounds_counter.join()\n"
                                              "bounds_runner.join()\n",
                                              nullptr),
                      0);
        }
        DemoBoardWindow::TearDown();
    }
    CPython *host() const { return CApBase::m_pPython; }
    // From the console, the statement that starts the thread runs on while
    // the thread's preset begins.
    void start(bool fromConsole = false)
    {
        std::string threads = preset_threads(long_preset(m_folder));
        if (fromConsole)
            threads.erase(threads.rfind("bounds_runner.start()"));
        ASSERT_EQ(host()->RunSimpleString(threads.c_str(), nullptr), 0);
        m_bStarted = true;
        if (fromConsole) {
            ASSERT_EQ(host()->RunInteractive("bounds_runner.start(); time.sleep(0.3)"), 0);
        }
        ASSERT_TRUE(app_rig::wait_until([] { return CPresetStop::Running(); }, 20000)) << "the preset never ran";
    }
    long count()
    {
        HostLock lock;
        PyObject *value = _getMainVariable("bounds_count");
        return value ? PyLong_AsLong(value) : -1;
    }
    static std::string preset() { return repr_of("bounds_preset"); }
    // The thread's stop box, up beside the window without holding it.
    void awaitBox(QPointer<QProgressDialog> &box)
    {
        ASSERT_TRUE(app_rig::wait_until(
            [&] {
                box = window->findChild<QProgressDialog *>("PresetStopBox");
                return box && box->isVisible();
            },
            20000))
            << "no stop box for the thread's preset";
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
    }
    // How long the window's thread takes to run a console line.
    qint64 consoleMs()
    {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(host()->RunSimpleString("bounds_seen = bounds_count\n", nullptr), 0);
        return clock.elapsed();
    }
    BoardDataHome m_home;
    TempFolder m_folder;
    bool m_bStarted = false;
};

} // namespace

// The thread's preset waits without the interpreter lock: the window's
// thread runs Python at once, the counting thread counts on, and Probe for
// Devices ends the preset that runs on the camera it lets go, within the
// bound, rather than waiting for its minute.
TEST_F(ThreadPreset, WindowAnswersAndProbeForDevicesEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_LT(consoleMs(), kAnswerMs) << "a console line waited for the preset";
    const long before = count();
    QTest::qWait(1000);
    EXPECT_GT(count(), before + 10) << "the counting thread stood still beside the preset";
    EXPECT_LT(consoleMs(), kAnswerMs);

    ModalScript answers({press("pushButton_Ok"), press("pushButton_Cancel")});
    QElapsedTimer clock;
    clock.start();
    window->onProbeForDevices();
    EXPECT_LT(clock.elapsed(), kAnswerMs) << "the probe waited for the thread's preset";
    EXPECT_TRUE(app_rig::wait_until([&] { return preset() != "'running'"; }, 20000));
    EXPECT_EQ(preset(), "False") << "the preset went on on a camera let go";
    ASSERT_TRUE(app_rig::wait_until(
        [&] { return window->probeThread() == nullptr && window->camera() != nullptr && answers.seen.size() == 2; },
        120000));
}

// The user stops a thread's preset as one of the window's: its box comes up
// after a second, leaves the window usable, and its Stop ends the preset,
// which says so.
TEST_F(ThreadPreset, UserStopsItFromItsBox)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QPointer<QProgressDialog> box;
    ASSERT_NO_FATAL_FAILURE(awaitBox(box));
    QString told;
    ModalScript answers({answer_box(&told)});
    box->findChild<QPushButton *>("pushButton_Stop")->click();
    EXPECT_TRUE(app_rig::wait_until([&] { return preset() != "'running'"; }, 20000)) << "the Stop did not end it";
    EXPECT_EQ(preset(), "False");
    EXPECT_TRUE(app_rig::wait_until([&] { return !told.isEmpty(); }, 20000));
    EXPECT_TRUE(told.startsWith("Preset stopped by the user:\n\nDELAY=5000")) << told.toStdString();
    EXPECT_TRUE(app_rig::wait_until([&] { return !box || !box->isVisible(); }, 20000)) << "the box stayed up";
}

// A console statement that starts the thread overlaps the thread's preset:
// the thread's box comes up all the same, and a later short statement
// brings no box of its own, nor takes the thread's.
TEST_F(ThreadPreset, StartedFromTheConsoleItStillHasItsBox)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    QPointer<QProgressDialog> box;
    ASSERT_NO_FATAL_FAILURE(awaitBox(box));
    QTest::qWait(1200);
    EXPECT_EQ(host()->RunInteractive("time.sleep(0.3)"), 0);
    EXPECT_TRUE(box && box->isVisible()) << "the statement's end took the thread's box";
    EXPECT_EQ(window->findChild<QProgressDialog *>("PresetStopBox"), box.data());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(preset(), "'running'");
}

namespace {

// Far below the 10 s the window's thread is waited for to come to a box:
// the window ends at the thread's next look, not after that wait.
constexpr qint64 kEndMs = 6000;

struct ExitCase {
    const char *name;
    bool userStoppedFirst; // the user pressed the box's Stop just before
};

class ExitBesideThreadPreset : public ThreadPreset, public ::testing::WithParamInterface<ExitCase> {};

} // namespace

// File > Exit, then the application closes its other windows, the thread's
// stop box among them: that closing is not the user's Stop, so the thread's
// preset ends as what it runs on goes, without a message; nor does a
// message of a stop the user asked for just before come up for the window
// that ends, or keep it waiting.
TEST_P(ExitBesideThreadPreset, EndsTheWindowAtTheThreadsNextLook)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QPointer<QProgressDialog> box;
    ASSERT_NO_FATAL_FAILURE(awaitBox(box));
    // The interpreter outlives the window, as it does for the program's last
    // steps, to join the threads after it.
    CPython later;
    ASSERT_TRUE(later.LoadInterpreter(L"test"));
    QString told;
    ModalScript answers({answer_box(&told)});
    QElapsedTimer clock;
    clock.start();
    if (GetParam().userStoppedFirst)
        box->findChild<QPushButton *>("pushButton_Stop")->click();
    window->onExit();
    QApplication::closeAllWindows();
    // The thread's stopped run, had it been asked, could not end before the
    // window came to its message.
    if (!GetParam().userStoppedFirst) {
        EXPECT_FALSE(CPresetStop::Requested()) << "the box, closed with the windows, stopped the thread as its user";
    }
    delete window;
    window = nullptr;
    const qint64 endMs = clock.elapsed();
    m_bStarted = false;
    EXPECT_EQ(later.RunSimpleString("bounds_counting = False\nbounds_counter.join()\nbounds_runner.join()\n", nullptr),
              0);
    EXPECT_LT(endMs, kEndMs) << "the window's end waited for a box asked of it";
    EXPECT_EQ(preset(), "False");
    EXPECT_TRUE(told.isEmpty()) << "a box came up for the window that ended: " << told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Exits, ExitBesideThreadPreset,
                         ::testing::Values(ExitCase{"BoxClosedWithTheWindows", false},
                                           ExitCase{"UserStoppedJustBefore", true}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// A thread writes an option hundreds of times in a few seconds, then its
// last value; each write the window applies refreshes a dock or a page.
std::string option_writer(const std::string &write, const std::string &last)
{
    return "import threading, time, vistrel\n"
           "bounds_writes = 0\n"
           "def _bounds_write():\n"
           "    global bounds_writes\n"
           "    for i in range(500):\n"
           "        " + write + "\n"
           "        bounds_writes += 1\n"
           "        if i % 10 == 0:\n"
           "            time.sleep(0.05)\n"
           "    " + last + "\n"
           "    bounds_writes = -1\n"
           "bounds_writer = threading.Thread(target=_bounds_write)\n"
           "bounds_writer.start()\n";
}

// The longest time the window's thread went without a turn of its events
// while `busy` held.
qint64 longest_turn(const std::function<bool()> &busy)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        worst = std::max(worst, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(10);
    while (busy() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worst = std::max(worst, clock.elapsed() - last);
    return worst;
}

struct WriterCase {
    const char *name;
    const char *write; // Python, in the loop of i; `folder` is a path
    const char *last;
    std::function<bool(VistrelX *, const std::string &folder)> applied;
};

class OptionWrites : public DemoBoardWindow, public ::testing::WithParamInterface<WriterCase> {};

} // namespace

// Writes from a thread are applied at one turn however many came: the
// window answers throughout, and has applied the last one soon after.
TEST_P(OptionWrites, FromAThreadAreMergedAndTheWindowAnswers)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    TempFolder folder;
    CPython *host = CApBase::m_pPython;
    ASSERT_EQ(host->RunSimpleString(("folder = r'" + folder.path() + "'\n").c_str(), nullptr), 0);
    ASSERT_EQ(host->RunSimpleString(option_writer(GetParam().write, GetParam().last).c_str(), nullptr), 0);
    auto writes = [] {
        HostLock lock;
        PyObject *value = _getMainVariable("bounds_writes");
        return value ? PyLong_AsLong(value) : -2;
    };
    const qint64 worst = longest_turn([&] { return writes() != -1; });
    EXPECT_LT(worst, 1500) << "the window went without a turn";
    EXPECT_TRUE(app_rig::wait_until([&] { return GetParam().applied(window, folder.path()); }, 3000))
        << "the last write was not applied soon after";
    EXPECT_EQ(host->RunSimpleString("bounds_writer.join()\n", nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionWrites,
    ::testing::Values(WriterCase{"AddressFormat", "vistrel.setoption('Format Address', i % 2)",
                                 "vistrel.setoption('Format Address', 1)",
                                 [](VistrelX *w, const std::string &) { return w->getOption("Format Address", 0) == 1; }},
                      WriterCase{"CaptureFile", "vistrel.setoption_str('Capture File', folder + '/shot%d' % (i % 2))",
                                 "vistrel.setoption_str('Capture File', folder + '/last')",
                                 [](VistrelX *w, const std::string &folder) {
                                     std::string file;
                                     w->getOptionStr("Capture File", file, "");
                                     return file == folder + "/last";
                                 }}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// Threads that ask for an option and for a command again and again, as the
// window goes and the application after it, and note what they were
// answered after the application's end.
const char kEndAskers[] = R"(
import threading, vistrel
bounds_asking = True
bounds_after_end = []
bounds_wrong = []
def _bounds_ask(call):
    while bounds_asking:
        try:
            after = bounds_ended
            answer = call()
            if after:
                bounds_after_end.append(answer)
        except RuntimeError as e:
            if str(e) != 'Error sending command to main window (no main window?)':
                bounds_wrong.append(repr(e))
bounds_ended = False
bounds_askers = [threading.Thread(target=_bounds_ask, args=(call,)) for call in
                 (lambda: vistrel.getoption('Format Address', 3),
                  lambda: vistrel.setoption('Format Address', 0),
                  lambda: vistrel.getoption_str('Sensor Name', ''),
                  lambda: vistrel.command(1))]
for t in bounds_askers:
    t.start()
)";

} // namespace

// The window goes, then (as the program ends) the application: the option
// calls are refused once the application has gone rather than build a
// store on it, a command finds no window, and none touches what went.
TEST_F(DemoBoardWindow, OptionsAndCommandsFromThreadsAcrossTheWindowsEnd)
{
    // The interpreter outlives the window, as it does for the program's
    // last steps.
    CPython later;
    ASSERT_TRUE(later.LoadInterpreter(L"test"));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        if (!window) {
            ASSERT_NO_FATAL_FAILURE(startOnTheBoard());
        }
        ASSERT_EQ(CApBase::m_pPython->RunSimpleString(kEndAskers, nullptr), 0);
        QTest::qWait(200);
        delete window;
        window = nullptr;
        {
            HostLock lock;
            _setMainVariable("bounds_ended", "1");
            COptions::SetApplicationEnded(true);
        }
        std::string afterEnd, wrong;
        {
            QTest::qWait(300);
            EXPECT_EQ(later.RunSimpleString("bounds_asking = False\n"
                                            "for t in bounds_askers:\n"
                                            "    t.join()\n",
                                            nullptr),
                      0);
            afterEnd = repr_of("bounds_after_end");
            wrong = repr_of("bounds_wrong");
        }
        COptions::SetApplicationEnded(false);
        EXPECT_EQ(afterEnd, "[]") << "answered after the application's end";
        EXPECT_EQ(wrong, "[]");
    }
}
