#include "host_rig.h"
#include "temp_folder.h"

#include "devicelib/mi_errors.h"
#include "presets/ini_stop.h"
#include "presets/inifile.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The error-message callback as a script of answers: the last one repeats.
std::vector<int> gAnswers;
int gAsked;
std::string gQuestion;

int scripted_answer(void *, const char *text, unsigned flags)
{
    EXPECT_EQ(flags, 0x31u);
    gQuestion = text;
    int answer = gAnswers[std::min<size_t>(gAsked, gAnswers.size() - 1)];
    ++gAsked;
    return answer;
}

// ticked(n): true once the watchdog of the running script has counted n
// ticks, so a script can outlive several time-outs without any clock here.
PyObject *ticked(PyObject *, PyObject *arg)
{
    return PyBool_FromLong(CPython::m_nWatchdogTicks >= PyLong_AsLong(arg));
}
PyMethodDef ticked_def = {"ticked", ticked, METH_O, nullptr};

} // namespace

struct WatchdogCase {
    const char *name;
    const char *code;
    int timeout;
    std::vector<int> answers;
    bool questionSlot;
    int result;
    int asked;
    bool interrupted; // KeyboardInterrupt reached standard error
    bool console = false; // run as a console statement
};

void PrintTo(const WatchdogCase &c, std::ostream *os)
{
    *os << c.name;
}


class Watchdog : public HostRig, public ::testing::WithParamInterface<WatchdogCase> {
  protected:
    void SetUp() override
    {
        HostRig::SetUp();
        CPython::m_nWatchdogTickMs = 2;
        gAnswers = GetParam().answers;
        gAsked = 0;
        if (GetParam().questionSlot)
            state.ErrorMessage = scripted_answer;
        CPython::m_nScriptTimeout = GetParam().timeout;
        HostLock lock;
        PyRef function(PyCFunction_New(&ticked_def, nullptr));
        _setMainVariable("ticked", function.get());
    }
};

TEST_P(Watchdog, AsksOnTheMainThreadAndCancelStopsTheScript)
{
    const WatchdogCase &c = GetParam();
    EXPECT_EQ(c.console ? host.RunInteractive(c.code) : host.Run(c.code, "<preset>"), c.result) << output.Joined(1);
    EXPECT_EQ(gAsked, c.asked);
    EXPECT_EQ(output.Joined(1).find("KeyboardInterrupt") != std::string::npos, c.interrupted) << output.Joined(1);
    if (c.asked && !c.interrupted) {
        EXPECT_EQ(MainStr("caught"), "yes");
        EXPECT_EQ(MainStr("after"), "yes");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, Watchdog,
    ::testing::Values(
        WatchdogCase{"Cancel", "while True: pass\n", 1, {2}, true, -1, 1, true},
        WatchdogCase{"OkThenCancel", "while True: pass\n", 1, {1, 2}, true, -1, 2, true},
        WatchdogCase{"TimeoutZero", "while not ticked(5): pass\n", 0, {2}, true, 0, 0, false},
        WatchdogCase{"NoQuestionSlot", "while not ticked(5): pass\n", 1, {2}, false, 0, 0, false},
        WatchdogCase{"EarlyEnd", "x = 1\n", 1000, {2}, true, 0, 0, false},
        // A console statement outlives five time-outs unasked: the user who
        // typed it has the console's stop instead.
        WatchdogCase{"ConsoleNeverAsks", "while not ticked(5): pass\n", 1, {2}, true, 0, 0, false, true},
        // A second of ticks: an interrupt that comes before the script's
        // first line lands outside its try, as it would for any script, and
        // a loaded machine can take longer than one tick to get there.
        WatchdogCase{"ScriptCatchesTheInterrupt",
                     "try:\n    n = 0\n    while True: n += 1\nexcept KeyboardInterrupt:\n    caught = 'yes'\nafter = 'yes'\n", 500, {2}, true,
                     0, 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// When each question came and was answered, in seconds from the run's start
// by the clock: OK the first time, Cancel the second.
using Clock = std::chrono::steady_clock;
Clock::time_point gRunStart;
std::vector<double> gAskedAt;
std::vector<double> gAnsweredAt;

double seconds_since_start()
{
    return std::chrono::duration<double>(Clock::now() - gRunStart).count();
}

int timed_answer(void *, const char *, unsigned)
{
    gAskedAt.push_back(seconds_since_start());
    gAnsweredAt.push_back(seconds_since_start());
    return gAskedAt.size() < 2 ? 1 : 2;
}

// The window's look for the user's stop, as it turns its events for a
// while: the main thread holds the interpreter lock while it looks.
void slow_look(void *, PresetStopEvent event)
{
    if (event == PRESET_LOOK)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

class WatchdogClock : public HostRig, public ::testing::WithParamInterface<int> {
  protected:
    void TearDown() override
    {
        CPresetStop::SetHook(nullptr, nullptr);
        HostRig::TearDown();
    }
};

// A preset's script keeps the interpreter lock busy on the main thread and
// on a thread of its own, and the window looks for a stop all the while:
// the question comes at the time-out by the clock, and a time-out after its
// OK, each within the margin the watchdog states (a tenth of a second, and
// the look in hand), given generously here for a loaded machine: a watchdog
// that counts its waits comes seconds late at 5 s.
TEST_P(WatchdogClock, AsksAtItsTimeOutByTheClock)
{
    const int timeout = GetParam();
    constexpr double kMargin = 1.5;
    CPython::m_nWatchdogTickMs = 1000;
    CPython::m_nScriptTimeout = timeout;
    state.ErrorMessage = timed_answer;
    gAskedAt.clear();
    gAnsweredAt.clear();
    CPresetStop::SetHook(slow_look, nullptr);
    {
        const CPresetStop::Run running;
        gRunStart = Clock::now();
        EXPECT_EQ(host.Run("import threading\n"
                           "spinning = True\n"
                           "def _spin():\n"
                           "    while spinning: pass\n"
                           "spinner = threading.Thread(target=_spin)\n"
                           "spinner.start()\n"
                           "try:\n"
                           "    n = 0\n"
                           "    while True: n += 1\n"
                           "finally:\n"
                           "    spinning = False\n"
                           "    spinner.join()\n",
                           "<busy>"),
                  -1);
    }
    // A third question may come while the Cancel's interrupt reaches a loaded
    // machine's script: the first two are timed.
    ASSERT_GE(gAskedAt.size(), 2u) << output.Joined(1);
    EXPECT_GE(gAskedAt[0], timeout);
    EXPECT_LT(gAskedAt[0], timeout + kMargin) << "the first question came late";
    EXPECT_GE(gAskedAt[1] - gAnsweredAt[0], timeout);
    EXPECT_LT(gAskedAt[1] - gAnsweredAt[0], timeout + kMargin) << "the question after OK came late";
}

INSTANTIATE_TEST_SUITE_P(Host, WatchdogClock, ::testing::Values(1, 5),
                         [](const auto &info) { return std::to_string(info.param) + "s"; });

TEST_F(HostRig, TheQuestionNamesTheTimeoutAndTheNextRunGoesOn)
{
    CPython::m_nWatchdogTickMs = 2;
    CPython::m_nScriptTimeout = 3;
    gAnswers = {2};
    gAsked = 0;
    state.ErrorMessage = scripted_answer;
    ASSERT_EQ(host.Run("while True: pass\n", nullptr), -1);
    EXPECT_NE(gQuestion.find("more than 3 seconds"), std::string::npos) << gQuestion;
    EXPECT_NE(gQuestion.find("again in 3 seconds"), std::string::npos) << gQuestion;
    CPython::m_nScriptTimeout = 0;
    EXPECT_EQ(host.Run("total = 0\nfor i in range(20000): total += i\n", nullptr), 0) << output.Joined(1);
    EXPECT_EQ(gAsked, 1);
}

TEST_F(HostRig, ASensorlessHostNeverAsks)
{
    CPython::m_nScriptTimeout = 1;
    CPython quiet;
    ASSERT_TRUE(quiet.LoadInterpreter(L"ApBase"));
    EXPECT_TRUE(quiet.TimeoutHandler());
}

namespace {

CPython *gInner;
PyObject *nested_run(PyObject *, PyObject *)
{
    return PyLong_FromLong(gInner->Run("n = 0\nwhile True: n += 1\n", "<inner>"));
}
PyMethodDef nested_def = {"nested_run", nested_run, METH_NOARGS, nullptr};

} // namespace

// A preset run from inside a script runs its own Python with its own
// watchdog while the outer script holds the lock: the inner question stops
// only the inner script, and the inner watchdog is finished without a hang.
TEST_F(HostRig, ANestedRunIsAskedByItsOwnHostAndEndsWithoutAHang)
{
    CPython::m_nWatchdogTickMs = 2;
    CPython::m_nScriptTimeout = 1;
    gAnswers = {2};
    gAsked = 0;
    CSensorState innerState = state;
    innerState.ErrorMessage = scripted_answer;
    CPython inner;
    ASSERT_TRUE(inner.LoadInterpreter(L"ApBase"));
    inner.set_pSensorState(&innerState);
    gInner = &inner;
    {
        HostLock lock;
        PyRef function(PyCFunction_New(&nested_def, nullptr));
        _setMainVariable("nested_run", function.get());
    }
    EXPECT_EQ(host.Run("inner = str(nested_run())\nafter = 'yes'\n", "<outer>"), 0) << output.Joined(1);
    EXPECT_EQ(MainStr("inner"), "-1");
    EXPECT_EQ(MainStr("after"), "yes");
    EXPECT_EQ(gAsked, 1);
    EXPECT_NE(output.Joined(1).find("<inner>"), std::string::npos);
}

// The user's stop of a preset reaches its Python through the watchdog,
// whatever the script time-out: the script is interrupted and the preset
// ends with one message, also when the script catches the interrupt.
struct StoppedScript {
    const char *name;
    const char *preset;
    const char *section;
    const char *message; // up to the file
    int line;
    bool interrupted; // KeyboardInterrupt reached standard error
};

void PrintTo(const StoppedScript &c, std::ostream *os)
{
    *os << c.name;
}

namespace {

std::vector<std::string> gMessages;

int collect_message(void *, const char *text, unsigned flags)
{
    EXPECT_EQ(flags, 0x30u);
    gMessages.push_back(text);
    return 1;
}

// The user presses stop once the script has run a few ticks.
void stop_while_the_script_runs(void *, PresetStopEvent event)
{
    if (event == PRESET_LOOK && CPython::m_nWatchdogTicks >= 3)
        CPresetStop::Request();
}

} // namespace

class PresetScriptStop : public HostRig, public ::testing::WithParamInterface<StoppedScript> {
  protected:
    void SetUp() override
    {
        HostRig::SetUp();
        CPython::m_nWatchdogTickMs = 2;
        CPython::m_nScriptTimeout = 0;
        CPython::m_nWatchdogTicks = 0;
        gMessages.clear();
        state.ErrorMessage = collect_message;
        CPresetStop::SetHook(stop_while_the_script_runs, nullptr);
        HostLock lock;
        PyRef function(PyCFunction_New(&ticked_def, nullptr));
        _setMainVariable("ticked", function.get());
    }
    void TearDown() override
    {
        CPresetStop::SetHook(nullptr, nullptr);
        HostRig::TearDown();
    }
    TempFolder folder;
};

TEST_P(PresetScriptStop, InterruptsTheScriptAndEndsThePreset)
{
    const StoppedScript &c = GetParam();
    CIniFile ini(&state);
    ini.m_pPython = &host;
    ini.SetFileName(folder.write("p.ini", c.preset).c_str());
    EXPECT_EQ(ini.LoadSection(c.section, 0), MI_INI_LOAD_ERROR);
    std::string where = "\n\nFile:  " + ini.m_strFileName + "\nSection:  [" + c.section + "]";
    if (c.line)
        where += "\nLine:  " + std::to_string(c.line);
    EXPECT_EQ(gMessages, std::vector<std::string>{c.message + where});
    EXPECT_EQ(output.Joined(1).find("KeyboardInterrupt") != std::string::npos, c.interrupted) << output.Joined(1);
    EXPECT_LT(CPython::m_nWatchdogTicks, 1000) << "the script ran to its end";
}

INSTANTIATE_TEST_SUITE_P(
    Host, PresetScriptStop,
    ::testing::Values(
        StoppedScript{"PythonLine", "[Main]\nPYTHON=while not ticked(1000): pass\nLOG=after\n", "Main",
                      "Preset stopped by the user:\n\nPYTHON=while not ticked(1000): pass", 1, true},
        StoppedScript{"PythonSection", "[Python: loop]\nwhile not ticked(1000): pass\n", "Python: loop",
                      "Preset stopped by the user.", 0, true},
        StoppedScript{"ScriptCatchesTheInterrupt",
                      "[Python: loop]\ntry:\n    while not ticked(1000): pass\nexcept KeyboardInterrupt:\n    pass\n",
                      "Python: loop", "Preset stopped by the user.", 0, false}),
    [](const auto &info) { return std::string(info.param.name); });
