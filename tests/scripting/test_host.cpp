#include "host_rig.h"

#include "temp_folder.h"

#include "devicelib/mi_errors.h"
#include "presets/ini_python.h"
#include "presets/inifile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

class CountingHost : public CPython {
  public:
    void PreInitialize() override { ++pre; }
    void PostInitialize() override { ++post; }
    int pre = 0;
    int post = 0;
};

int count_of(const std::string &text, const std::string &piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

} // namespace

// ---- loading ------------------------------------------------------------------

TEST(PythonLoad, SecondLoadOnlyMarksItsHostLoaded)
{
    CountingHost first;
    ASSERT_TRUE(first.LoadInterpreter(L"First"));
    EXPECT_EQ(first.pre, 1);
    EXPECT_EQ(first.post, 1);
    CountingHost second;
    EXPECT_TRUE(second.LoadInterpreter(L"Second"));
    EXPECT_TRUE(second.IsLoaded());
    EXPECT_EQ(second.pre + second.post, 0) << "the running interpreter is not started again";
    EXPECT_TRUE(first.LoadInterpreter(L"First"));
    EXPECT_EQ(first.pre, 1);
    EXPECT_NE(CPython::m_szVersion[0], '\0');
    EXPECT_EQ(std::string(CPython::m_szVersion).find(' '), std::string::npos);
}

TEST(PythonLoad, MainWindowHostAddsTheApplicationModule)
{
    CVistrelxPython host;
    ASSERT_TRUE(host.LoadInterpreter(L"VistrelX.exe"));
    EXPECT_EQ(host.RunSimpleString("import vistrel, midlib, apbase\nassert 'vistrel' in sys.modules\n", nullptr), 0);
}

TEST(PythonLoad, WithoutALibraryScriptingStaysOff)
{
    const char *const names[] = {"libvistrel-no-python-a.so", "libvistrel-no-python-b.so", nullptr};
    CPython::m_ppLibraryNames = names;
    CPython first, second;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(first.LoadInterpreter(L"ApBase"));
    EXPECT_FALSE(second.LoadInterpreter(L"ApBase"));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(printed, "LoadLibrary: dlopen error:  "), 4) << printed;
    EXPECT_EQ(first.Run("x = 1", nullptr), -2);
    EXPECT_EQ(first.RunSimpleString("x = 1", nullptr), -2);
    EXPECT_EQ(first.RunInteractive("x"), -2);
    EXPECT_EQ(first.AddToSysPath("/tmp"), -1);
    EXPECT_EQ(first.get_ThisIniFile(), "");
    first.set_ThisIniFile("a.ini");
    first.RestartInterpreter();
    EXPECT_FALSE(first.IsLoaded());
    CPython::m_ppLibraryNames = nullptr;
}

TEST(PythonLoad, TheLinkedLibraryIsTriedFirst)
{
    CPython host;
    CStdStr<char> name;
    ASSERT_TRUE(host.BeginPython3PathIter());
    ASSERT_TRUE(host.NextPython3Path(name));
    EXPECT_EQ(name.rfind("libpython3.", 0), 0u) << name;
    std::vector<std::string> rest;
    while (host.NextPython3Path(name))
        rest.push_back(name);
    EXPECT_EQ(rest, (std::vector<std::string>{"libpython3.3m.so", "libpython3.4m.so", "libpython3.5m.so",
                                              "libpython3.6m.so", "libpython3.7m.so"}));
}

// ---- the lock ---------------------------------------------------------------------

TEST_F(HostRig, NestedAcquiresOnTheMainThreadTakeTheLockOnce)
{
    EXPECT_EQ(PyGILState_Check(), 0) << "the lock rests released";
    for (int i = 0; i < 3; ++i)
        CPython::AcquireLock(nullptr);
    EXPECT_EQ(CPython::m_nLockStack, 3);
    std::atomic<bool> ranPython{false};
    std::thread worker([&] {
        PyLock lock;
        ranPython = PyRun_SimpleString("worker = 1") == 0;
    });
    CPython::ReleaseLock(nullptr);
    CPython::ReleaseLock(nullptr);
    EXPECT_EQ(PyGILState_Check(), 1) << "still held after two of three releases";
    EXPECT_FALSE(ranPython) << "the worker cannot run Python while the main thread holds the lock";
    CPython::ReleaseLock(nullptr);
    EXPECT_EQ(PyGILState_Check(), 0);
    worker.join();
    EXPECT_TRUE(ranPython);
}

// How the thread that lets the lock go for a wait holds it.
enum class Holder { MainThreadNested, MainThreadPyLock, ScriptThread, NotHeld };

struct ReleaseCase {
    const char *label;
    Holder holder;
};

void PrintTo(const ReleaseCase &c, std::ostream *os)
{
    *os << c.label;
}

// Runs body on the holder's thread while it holds the lock its way.
void holding(Holder holder, const std::function<void()> &body)
{
    switch (holder) {
    case Holder::MainThreadNested:
        CPython::AcquireLock(nullptr);
        CPython::AcquireLock(nullptr);
        body();
        CPython::ReleaseLock(nullptr);
        CPython::ReleaseLock(nullptr);
        break;
    case Holder::MainThreadPyLock: {
        PyLock lock;
        body();
        break;
    }
    case Holder::ScriptThread: {
        std::thread script([&] {
            PyLock lock;
            body();
        });
        script.join();
        break;
    }
    case Holder::NotHeld:
        body();
        break;
    }
}

class LockReleased : public HostRig, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(LockReleased, OthersRunPythonMeanwhileAndTheHolderHasItBackAfter)
{
    std::thread other;
    std::atomic<bool> otherRan{false};
    holding(GetParam().holder, [&] {
        const bool held = PyGILState_Check() != 0;
        const int stack = CPython::m_nLockStack;
        {
            const ScriptLockReleased unlocked;
            EXPECT_EQ(PyGILState_Check(), 0) << "let go";
            other = std::thread([&] {
                PyLock lock;
                otherRan = PyRun_SimpleString("other_ran = 1") == 0;
            });
            for (int ms = 0; ms < 2000 && !otherRan; ++ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(otherRan) << "another thread runs Python during the wait";
            {
                // Python that the wait itself runs (an event, a callback).
                HostLock lock;
                EXPECT_EQ(PyRun_SimpleString("inside = 1"), 0);
            }
            EXPECT_EQ(PyGILState_Check(), 0) << "let go again after the inner use";
        }
        EXPECT_EQ(PyGILState_Check() != 0, held) << "the holder has it back";
        EXPECT_EQ(CPython::m_nLockStack, stack) << "the main thread's nesting count";
    });
    other.join();
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(PyGILState_Check(), 0) << "the lock rests released";
    EXPECT_EQ(CPython::m_nLockStack, 0);
    PyLock lock;
    EXPECT_EQ(PyRun_SimpleString("assert other_ran == 1 and inside == 1"), 0);
}

INSTANTIATE_TEST_SUITE_P(Holders, LockReleased,
                         ::testing::Values(ReleaseCase{"MainThreadNested", Holder::MainThreadNested},
                                           ReleaseCase{"MainThreadPyLock", Holder::MainThreadPyLock},
                                           ReleaseCase{"ScriptThread", Holder::ScriptThread},
                                           ReleaseCase{"NotHeld", Holder::NotHeld}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- running code and the console streams ------------------------------------------

struct StreamCase {
    const char *name;
    const char *code;
    bool interactive;
    int result;
    int stream;
    const char *expected; // a piece of what that stream received
};

void PrintTo(const StreamCase &c, std::ostream *os)
{
    *os << c.name;
}


class Streams : public HostRig, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(Streams, OutputReachesTheHostAndTheInterpreterStaysUsable)
{
    const StreamCase &c = GetParam();
    int result = c.interactive ? host.RunInteractive(c.code) : host.RunSimpleString(c.code, nullptr);
    EXPECT_EQ(result, c.result);
    EXPECT_NE(output.Joined(c.stream).find(c.expected), std::string::npos) << output.Joined(c.stream);
    EXPECT_EQ(host.RunSimpleString("still = 1", nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Host, Streams,
    ::testing::Values(StreamCase{"StderrPrint", "print('e', file=sys.stderr)", false, 0, 1, "e\n"},
                      StreamCase{"Traceback", "1/0", false, -1, 1, "ZeroDivisionError"},
                      StreamCase{"InputEndsWithEOFError", "input()", false, -1, 1, "EOFError"},
                      StreamCase{"ReadlineZeroIsEmpty", "print(repr(sys.stdout.readline(0)))", false, 0, 0, "''"},
                      StreamCase{"ExitDoesNotEndTheProgram", "exit(3)", false, -1, 1, "SystemExit: 3"},
                      StreamCase{"OpenBlockIsASyntaxError", "for i in range(3):\n", true, -1, 1, "expected an indented block"},
                      StreamCase{"ExpressionValueIsPrinted", "6*7", true, 0, 0, "42\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostRig, PrintArrivesAsTwoWritesOnStreamZero)
{
    ASSERT_EQ(host.RunSimpleString("print('x')", nullptr), 0);
    std::vector<std::pair<int, std::string>> expected{{0, "x"}, {0, "\n"}};
    EXPECT_EQ(output.writes, expected);
}

TEST_F(HostRig, ConsoleVariableBoundByABlockPrintsFromTheConsoleLine)
{
    ASSERT_EQ(host.RunSimpleString("v = 41 + 1\n", "<block>"), 0);
    ASSERT_EQ(host.RunInteractive("v"), 0);
    EXPECT_EQ(output.Joined(0), "42\n");
}

TEST_F(HostRig, AWorkersLinesArriveInOrder)
{
    std::thread worker([this] { EXPECT_EQ(host.RunSimpleString("for i in range(40): print(i)\n", nullptr), 0); });
    worker.join();
    std::string expected;
    for (int i = 0; i < 40; ++i)
        expected += std::to_string(i) + "\n";
    EXPECT_EQ(output.Joined(0), expected);
}

namespace {

int gFreed;
char *host_input(void *, int)
{
    return strdup("hello\n");
}
void host_input_free(void *, char *line)
{
    ++gFreed;
    free(line);
}

} // namespace

TEST_F(HostRig, ReadlineTakesTheHostsLineCutToSizeAndHandsItBack)
{
    state.ScriptInput = host_input;
    state.ScriptInputFree = host_input_free;
    ASSERT_EQ(host.RunSimpleString("a = sys.stdin.readline()\nb = sys.stdin.readline(3)\n", nullptr), 0);
    EXPECT_EQ(MainStr("a"), "hello\n");
    EXPECT_EQ(MainStr("b"), "hel");
    EXPECT_EQ(gFreed, 2);
}

TEST_F(HostRig, WithoutASensorStateWritesAreDroppedAndReadlineIsEmpty)
{
    host.set_pSensorState(nullptr);
    ASSERT_EQ(host.RunSimpleString("print('lost')\nr = sys.stdin.readline()\n", nullptr), 0);
    EXPECT_TRUE(output.writes.empty());
    EXPECT_EQ(MainStr("r"), "");
}

// The modules keep the state a host handed them no longer than the host:
// a script another host runs afterwards writes to none of it, its error
// report neither.
TEST(HostLifetime, TheStateAHostHandedGoesWithTheHost)
{
    CPython staying;
    ASSERT_TRUE(staying.LoadInterpreter(L"VistrelTest"));
    ScriptWrites output;
    auto state = std::make_unique<CSensorState>();
    state->pHostContext = &output;
    state->ScriptOutput = &ScriptWrites::Collect;
    {
        CPython going;
        ASSERT_TRUE(going.LoadInterpreter(L"VistrelTest"));
        going.set_pSensorState(state.get());
        ASSERT_EQ(staying.RunSimpleString("print('before')", nullptr), 0);
    }
    EXPECT_EQ(staying.RunSimpleString("print('after')\n1/0\n", nullptr), -1);
    EXPECT_EQ(output.Joined(0), "before\n");
    EXPECT_EQ(output.Joined(1), "");
}

TEST_F(HostRig, ConsoleStreamType)
{
    const char *code = "c = apbase.Console()\n"
                       "assert c.isatty() is True and c.seekable() is False and c.fileno() == -1\n"
                       "assert c.write('') is None and c.flush() is None and c.close(1, 2) is None\n"
                       "class Mine(apbase.Console): pass\n"
                       "Mine(1).write('sub')\n"
                       "try:\n    apbase.Console('x')\nexcept TypeError:\n    bad = 'TypeError'\n"
                       "assert apbase.num_cameras == 1 and isinstance(apbase.home, str)\n";
    EXPECT_EQ(host.RunSimpleString(code, nullptr), 0) << output.Joined(1);
    EXPECT_EQ(output.Joined(1), "sub");
    EXPECT_EQ(MainStr("bad"), "TypeError");
}

// ---- the running preset file ---------------------------------------------------------

class IniFileRig : public HostRig {
  protected:
    void SetUp() override
    {
        HostRig::SetUp();
        ASSERT_FALSE(folder.path().empty());
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    TempFolder folder;
    std::filesystem::path previous;
};

TEST_F(IniFileRig, ExistingRelativePresetGivesItsAbsolutePathAndItsFolderOnce)
{
    std::filesystem::create_directory("presets");
    std::ofstream("presets/a.ini") << "[Demo Initialization]\n";
    std::string absolute = std::filesystem::canonical("presets/a.ini").string();
    host.set_ThisIniFile("presets/a.ini");
    host.set_ThisIniFile("presets/a.ini");
    EXPECT_EQ(host.get_ThisIniFile(), absolute);
    std::vector<std::string> path = SysPath();
    std::string dir = absolute.substr(0, absolute.rfind('/'));
    EXPECT_EQ(path.front(), dir);
    EXPECT_EQ(std::count(path.begin(), path.end(), dir), 1);
}

struct IniPathCase {
    const char *name;
    const char *path;
    const char *iniFileName;
    const char *inserted; // null: sys.path unchanged
};

void PrintTo(const IniPathCase &c, std::ostream *os)
{
    *os << c.name;
}


class IniPaths : public IniFileRig, public ::testing::WithParamInterface<IniPathCase> {};

TEST_P(IniPaths, NameAndSearchPath)
{
    const IniPathCase &c = GetParam();
    std::vector<std::string> before = SysPath();
    host.set_ThisIniFile(c.path);
    EXPECT_EQ(MainStr("__IniFileName"), c.iniFileName);
    std::vector<std::string> after = SysPath();
    if (!c.inserted) {
        EXPECT_EQ(after, before);
        return;
    }
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.front(), c.inserted);
    EXPECT_FALSE(std::filesystem::exists("p")) << "a folder name is never run as code";
    EXPECT_EQ(output.Joined(1), "");
}

INSTANTIATE_TEST_SUITE_P(
    Host, IniPaths,
    ::testing::Values(IniPathCase{"Missing", "missing/b.ini", "missing/b.ini", "missing"},
                      IniPathCase{"Null", nullptr, "", nullptr},
                      IniPathCase{"QuoteInFolder", "x'); open('p','w'); ('/c.ini", "x'); open('p','w'); ('/c.ini",
                                  "x'); open('p','w'); ('"},
                      IniPathCase{"BackslashInFolder", "a\\b/c.ini", "a\\b/c.ini", "a/b"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostRig, AddToSysPathKeepsOneCopyOfAFolder)
{
    EXPECT_EQ(host.AddToSysPath(""), 0);
    EXPECT_EQ(host.AddToSysPath("/vistrel/scripts"), 0);
    EXPECT_EQ(host.AddToSysPath("/vistrel/scripts"), 0);
    std::vector<std::string> path = SysPath();
    EXPECT_EQ(std::count(path.begin(), path.end(), "/vistrel/scripts"), 1);
    ASSERT_EQ(host.RunSimpleString("sys.path = None\n", nullptr), 0);
    EXPECT_EQ(host.AddToSysPath("/vistrel/other"), -1);
}

// ---- restarting --------------------------------------------------------------------------

TEST_F(IniFileRig, RestartReloadsAnEditedPresetModuleAndKeepsTheRest)
{
    std::ofstream("helper_mod.py") << "VALUE = 1\n";
    host.set_ThisIniFile((folder.path() + "/preset.ini").c_str());
    ASSERT_EQ(host.RunSimpleString("import helper_mod\nkept = id(midlib), id(apbase), id(sys.modules['__main__'])\n",
                                   nullptr),
              0);
    std::ofstream("helper_mod.py") << "VALUE = 22\n";
    host.RestartInterpreter();
    ASSERT_EQ(host.RunSimpleString("import midlib\n"
                                   "same = kept == (id(midlib), id(apbase), id(sys.modules['__main__']))\n"
                                   "value = str(helper_mod.VALUE)\n",
                                   nullptr),
              0)
        << output.Joined(1);
    EXPECT_EQ(MainStr("value"), "22");
    ASSERT_EQ(host.RunSimpleString("same = str(same)\n", nullptr), 0);
    EXPECT_EQ(MainStr("same"), "True");
}

// Importing importlib lists the interpreter's own bootstrap under a second
// name: a restart leaves it alone, and a module imported afresh after it
// still loads.
TEST_F(HostRig, RestartLeavesTheImportSystemWhole)
{
    ASSERT_EQ(host.RunSimpleString("import importlib, importlib.util\n", nullptr), 0);
    host.RestartInterpreter();
    ASSERT_EQ(host.RunSimpleString("import sys\n"
                                   "sys.modules.pop('colorsys', None)\n"
                                   "import colorsys\n"
                                   "fresh = str(colorsys.rgb_to_hsv(1, 0, 0))\n",
                                   nullptr),
              0)
        << output.Joined(1);
    EXPECT_EQ(MainStr("fresh"), "(0.0, 1.0, 1)");
}

// A preset's "Python:" section runs in the embedded interpreter and sees its
// own file as the running preset.
TEST_F(IniFileRig, PresetPythonSectionRunsInTheInterpreter)
{
    std::ofstream("run.ini") << "[Python: Setup]\nfrom_preset = str(6 * 7)\n";
    CIniFile ini(&state);
    ini.m_pPython = &host;
    ini.SetFileName("run.ini");
    ASSERT_TRUE(g_IniPython.loaded(&host));
    EXPECT_EQ(ini.LoadSection("Python: Setup", 0), MI_INI_SUCCESS);
    EXPECT_EQ(MainStr("from_preset"), "42");
}
