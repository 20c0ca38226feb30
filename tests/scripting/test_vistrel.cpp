// The vistrel module against a recording bridge in place of the main window.
#include "midlib_rig.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_numtext.h"
#include "scripting/pymodules.h"
#include "scripting/vistrel_bridge.h"

#include <string>
#include <vector>

namespace {

// The recorder lambdas capture nothing, so they log to this shared list. Tests compare it whole,
// which checks the order and number of calls as well as their text.
std::vector<std::string> g_bridgeCalls;
// Borrowed, not owned: a test points it at a pipe on its own stack, and SetUp clears it before the
// next test. While it is null, scripts are told there is no view window.
CColorPipe *g_bridgePipe = nullptr;
int g_refreshInterval = 1000;

// The __main__ name bound to the object, else its repr.
std::string describe(PyObject *object)
{
    // A null pointer gets a text of its own, so a row can tell it from Python's None, which comes
    // out as "None".
    if (!object)
        return "<null>";
    // Both calls return borrowed references, so nothing is released here. Scripts run in __main__,
    // which is why their top-level names can be found in this dictionary.
    PyObject *globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject *key = nullptr;
    PyObject *value = nullptr;
    // The match is by identity, not equality, and the first bound name in dictionary order wins.
    // Names with a leading underscore are passed over. A getter defined as get is thus recorded as
    // "get", while an unbound True falls through to its repr.
    for (Py_ssize_t pos = 0; PyDict_Next(globals, &pos, &key, &value);)
        if (value == object && PyUnicode_Check(key) && PyUnicode_AsUTF8(key)[0] != '_')
            return PyUnicode_AsUTF8(key);
    // PyObject_Repr returns a new reference, which PyRef owns. The text is copied into the
    // returned string before that reference is dropped. A repr that raises gives "<?>".
    PyRef repr(PyObject_Repr(object));
    return repr ? PyUnicode_AsUTF8(repr.get()) : "<?>";
}

// Building a std::string from a null pointer is undefined, and a check box by callbacks does
// arrive with a null tooltip, so that case gets a visible marker.
std::string text(const char *utf8)
{
    return utf8 ? utf8 : "<null>";
}

// Builds the part all panel rows share, for example "check Setup/Sensor/Live get put True 0":
// kind, path, getter, setter, enable, refresh count. Each recorder appends its own extras. The
// four strings must not be null.
std::string row(const char *kind, const char *tab, const char *group, const char *label, PyObject *getter,
                PyObject *setter, PyObject *enable, int refreshCount)
{
    return std::string(kind) + " " + tab + "/" + group + "/" + label + " " + describe(getter) + " " +
           describe(setter) + " " + describe(enable) + " " + std::to_string(refreshCount);
}

// Records every panel row the way the bridge would hand it on.
void install_panel_recorder()
{
    VistrelBridge &b = g_vistrelBridge;
    // The unnamed bool is not recorded, so no expected row can check it.
    b.com_addCheckBox = [](const char *tab, const char *group, const char *label, bool, PyObject *getter,
                           PyObject *setter, PyObject *enable, const char *tooltip, int refreshCount) {
        g_bridgeCalls.push_back(row("check", tab, group, label, getter, setter, enable, refreshCount) + " tip " +
                                text(tooltip));
        return 0L;
    };
    b.com_addSpinBox = [](const char *tab, const char *group, const char *label, int, PyObject *getter,
                          PyObject *setter, PyObject *enable, int refreshCount, unsigned min, unsigned max, int step,
                          const char *) {
        // The limits arrive as unsigned but are read as signed. The default minimum -2147483647
        // travels as 2147483649, and the cast turns it back before it is printed.
        g_bridgeCalls.push_back(row("spin", tab, group, label, getter, setter, enable, refreshCount) + " " +
                                std::to_string(static_cast<int>(min)) + ".." + std::to_string(static_cast<int>(max)) +
                                " step " + std::to_string(step));
        return 0L;
    };
    b.com_addDoubleSpinBox = [](const char *tab, const char *group, const char *label, double, PyObject *getter,
                                PyObject *setter, PyObject *enable, int refreshCount, double min, double max,
                                double step, int decimals, const char *) {
        char range[96];
        // %g keeps six significant digits, so a limit of 2147483647 is recorded as 2.14748e+09 and
        // close neighbours look the same. Three numbers of at most 13 characters, the decimals and
        // the fixed text fit well within 96 bytes.
        mi_snprintf(range, sizeof range, " %g..%g step %g decimals %d", min, max, step, decimals);
        g_bridgeCalls.push_back(row("float", tab, group, label, getter, setter, enable, refreshCount) + range);
        return 0L;
    };
    // Here enable comes after names and values, unlike in the other recorders, while row() still
    // wants it right after the setter. Names and values are written as tuple reprs, such as
    // ('Off', 'On') and (0, 1).
    b.com_addEnumerationList = [](const char *tab, const char *group, const char *label, PyObject *getter,
                                  PyObject *setter, PyObject *names, PyObject *values, PyObject *enable,
                                  int refreshCount, const char *) {
        g_bridgeCalls.push_back(row("list", tab, group, label, getter, setter, enable, refreshCount) + " " +
                                describe(names) + " " + describe(values));
        return 0L;
    };
    b.com_addStringEditBox = [](const char *tab, const char *group, const char *label, const char *value,
                                PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount,
                                const char *tooltip) {
        // The value is joined in directly and must not be null; only the tooltip goes through
        // text(). The quotes make an empty value visible as ''.
        g_bridgeCalls.push_back(row("edit", tab, group, label, getter, setter, enable, refreshCount) + " '" +
                                value + "' tip " + text(tooltip));
        return 0L;
    };
    b.com_refreshControl = [](const char *tab, const char *group, const char *label) {
        g_bridgeCalls.push_back(std::string("refresh ") + tab + "/" + group + "/" + label);
        return 0L;
    };
    // The interval is kept rather than logged, so a script can set it and read it back through the
    // next slot.
    b.com_refreshInterval = [](int ms) {
        g_refreshInterval = ms;
        return 0L;
    };
    b.com_getRefreshInterval = [](int *ms) {
        *ms = g_refreshInterval;
        return 0L;
    };
    // Only the section "Demo Initialization" counts as loaded. The return value is 0 either way,
    // so the True or False a script sees has to come from *result.
    b.com_LoadPreset = [](const char *file, const char *section, long, long *result) {
        g_bridgeCalls.push_back(std::string("preset ") + file + " [" + section + "]");
        *result = std::string(section) == "Demo Initialization" ? 1 : 0;
        return 0L;
    };
}

// Fixture that puts recorders into the global bridge and a fresh vistrel module into the
// interpreter. A test may replace or clear slots after SetUp, since TearDown empties the whole
// bridge again.
class VistrelRig : public MidlibRig {
  protected:
    void SetUp() override
    {
        MidlibRig::SetUp();
        // These globals outlive a test, so each one starts from an empty log, no pipe and an
        // interval of 1000.
        g_bridgeCalls.clear();
        g_bridgePipe = nullptr;
        g_refreshInterval = 1000;
        install_panel_recorder();
        g_vistrelBridge.com_Command = [](long id, long param) {
            g_bridgeCalls.push_back("command " + std::to_string(id) + " " + std::to_string(param));
            return 0L;
        };
        g_vistrelBridge.g_Stop = [](int flag) { g_bridgeCalls.push_back("stop " + std::to_string(flag)); };
        // Reads the global at call time, so a test can supply its pipe after SetUp has run.
        g_vistrelBridge.currentPipe = [] { return g_bridgePipe; };
        // Python objects may be touched only under the lock. It is declared before the module
        // reference, so it is released after that reference has been dropped.
        HostLock lock;
        PyRef module(PyInit_vistrel());
        ASSERT_TRUE(module);
        // With the module in sys.modules, "import vistrel" finds it without searching for a file,
        // and an entry left by an earlier test is replaced. The dictionary takes its own
        // reference, so the local one can go.
        PyDict_SetItemString(PyImport_GetModuleDict(), "vistrel", module.get());
    }
    void TearDown() override
    {
        // Empties every slot before the base rig goes down, so no recorder stays behind for tests
        // that use another fixture.
        g_vistrelBridge = VistrelBridge{};
        MidlibRig::TearDown();
    }

    // Runs code in __main__ and returns "" only if the return code is 0 and nothing was written to
    // standard error; otherwise the code and the error text. Names bound by one call stay for the
    // next. The import line moves the script's own line numbers down by one.
    std::string run(const std::string &code)
    {
        int rc = host.RunSimpleString(("import vistrel\n" + code).c_str(), nullptr);
        std::string err = output.Joined(1);
        // Cleared after reading, so an expected error does not show up again in the next run's
        // result.
        output.writes.clear();
        return rc == 0 && err.empty() ? "" : "rc " + std::to_string(rc) + ": " + err;
    }
};

TEST_F(VistrelRig, CommandConstantsAndCommandsReachTheBridge)
{
    // Comparing the sorted lists catches an added function as well as a missing one. The 66 counts
    // names, not distinct values: two of them share 187.
    EXPECT_EQ(run("functions = sorted(n for n in dir(vistrel) if callable(getattr(vistrel, n)))\n"
                  "assert functions == sorted(['getoption', 'setoption', 'getoption_str', 'setoption_str',\n"
                  "    'load_preset', 'command', 'getstate', 'setstate', 'stop', 'begin_access_regs',\n"
                  "    'end_access_regs', 'open_ini_file', 'add_check_box', 'add_spin_box', 'add_float_spin_box',\n"
                  "    'add_list_box', 'add_edit_box', 'refresh_control', 'set_refresh_interval',\n"
                  "    'get_refresh_interval']), functions\n"
                  "names = [n for n in dir(vistrel) if n.startswith('ID_')]\n"
                  "assert len(names) == 66, len(names)\n"
                  "assert vistrel.ID_APP_CAPTURE == vistrel.ID_APP_SNAPSHOT == 187\n"
                  "assert vistrel.command(vistrel.ID_APP_STOP) is None\n"
                  "vistrel.stop(True)\nvistrel.stop(True)\nvistrel.stop(False)\nvistrel.stop(False)"),
              "");
    // The command's omitted parameter arrives as 0. Repeated stop calls are each passed on, not
    // merged into one change of state.
    std::vector<std::string> calls = {"command 160 0", "stop 1", "stop 1", "stop 0", "stop 0"};
    EXPECT_EQ(g_bridgeCalls, calls);
}

TEST_F(VistrelRig, RefusalsWithoutWindowOrWithWrongTypes)
{
    // 1 is an int, not a bool, and is refused even though Python treats it as true.
    std::string refused = run("vistrel.stop(1)");
    EXPECT_NE(refused.find("vistrel.stop() requires a boolean parameter."), std::string::npos) << refused;
    refused = run("vistrel.getstate('Monochrome')");
    EXPECT_NE(refused.find("There is no view window"), std::string::npos) << refused;
    // An empty slot stands for a missing main window; the script must get an exception.
    g_vistrelBridge.com_Command = nullptr;
    refused = run("vistrel.command(160)");
    EXPECT_NE(refused.find("Error sending command to main window (no main window?)"), std::string::npos) << refused;
    EXPECT_TRUE(g_bridgeCalls.empty());
}

TEST_F(VistrelRig, StatesOfTheViewPipelineWriteNoRegisters)
{
    CColorPipe pipe;
    g_bridgePipe = &pipe;
    // The state is set as 'Display Zoom' and read as 'display zoom', so lookup ignores case. 'HW
    // Gain' accepts its number as a string, whereas 'Monochrome' below refuses one.
    EXPECT_EQ(run("vistrel.setstate('Display Zoom', 8)\n"
                  "assert vistrel.getstate('display zoom') == 8\n"
                  "vistrel.setstate('HW Gain', '2.0')"),
              "");
    std::string refused = run("vistrel.setstate('Monochrome', '1')");
    EXPECT_NE(refused.find("requires an integer value."), std::string::npos) << refused;
}

// One script with the row it should produce or the error it should raise. Unused texts must be ""
// and not null, since the test reads their first character.
struct RowCase {
    const char *name;
    const char *script; // after the rig's fixture lines
    const char *bridge; // what the bridge got, "" for nothing
    const char *error;  // a text the script's error holds, "" for none
};

class PanelRows : public VistrelRig, public ::testing::WithParamInterface<RowCase> {};

TEST_P(PanelRows, ReachTheBridgeOrFail)
{
    // The long_desc text here is what the check box by bitfield is expected to show as its
    // tooltip.
    write("nv.ldat", "<?xml version=\"1.0\"?>\n<sensor name=\"NV1010\"><registers>"
                     "<reg name=\"CTRL\"><bitfield name=\"MODE\">"
                     "<long_desc>Operating mode.</long_desc></bitfield></reg></registers></sensor>\n");
    // Binding these objects to top-level names lets describe() write them as get, put, mode and
    // fgain in the expected rows.
    ASSERT_EQ(run("def get():\n    return 1\n"
                  "def put(v):\n    pass\n"
                  "mode = reg.CTRL.MODE\n"
                  "fgain = reg.FGAIN\n"),
              "");
    const RowCase &c = GetParam();
    std::string result = run(c.script);
    if (*c.error)
        EXPECT_NE(result.find(c.error), std::string::npos) << result;
    else
        EXPECT_EQ(result, "");
    // With no bridge text the log must be empty, so a refused call may not leave a row behind.
    std::vector<std::string> expected;
    if (*c.bridge)
        expected.push_back(c.bridge);
    EXPECT_EQ(g_bridgeCalls, expected);
}

// MODE gives a range of 0..15. A spin box with min=3 alone still gets 0..15, but with max=100 it
// keeps 3..100. A float box differs: min=1.0 survives while the maximum comes from FGAIN. Edit
// boxes default to a refresh count of 1, the others to 0.
INSTANTIATE_TEST_SUITE_P(
    Vistrel, PanelRows,
    ::testing::Values(
        RowCase{"CheckByCallbacks", "vistrel.add_check_box('Setup', 'Sensor', 'Live', get, put)",
                "check Setup/Sensor/Live get put True 0 tip <null>", ""},
        RowCase{"CheckByBitfieldTakesItsLongDescription", "vistrel.add_check_box('T', 'G', 'Mode', mode)",
                "check T/G/Mode mode mode True 0 tip Operating mode.", ""},
        RowCase{"GivenTooltipWins", "vistrel.add_check_box('T', 'G', 'Mode', mode, False, 2, 'Mine')",
                "check T/G/Mode mode mode False 2 tip Mine", ""},
        RowCase{"CheckByNumberIsRefused", "vistrel.add_check_box('T', 'G', 'Bad', 5)", "", "Parameter errors"},
        RowCase{"OnlyTheParsersTypeErrorIsPassedOver", "vistrel.add_check_box('T', 'G', 'a\\0b', get, put)", "",
                "ValueError"},
        RowCase{"SpinDefaults", "vistrel.add_spin_box('T', 'G', 'Gain', get, put)",
                "spin T/G/Gain get put True 0 -2147483647..2147483647 step 1", ""},
        RowCase{"SpinRangeFromTheMaskWhateverTheMin", "vistrel.add_spin_box('T', 'G', 'Mode', register=mode, min=3)",
                "spin T/G/Mode mode mode True 0 0..15 step 1", ""},
        RowCase{"SpinGivenMaxKeepsTheMin", "vistrel.add_spin_box('T', 'G', 'Mode', register=mode, min=3, max=100)",
                "spin T/G/Mode mode mode True 0 3..100 step 1", ""},
        RowCase{"SpinMaxAboveTheWindowsInts",
                "vistrel.add_spin_box('T', 'G', 'Wide', get, put, min=-5, max=0xFFFFFFFF)", "", "OverflowError"},
        RowCase{"SpinMaxWiderThan32Bits", "vistrel.add_spin_box('T', 'G', 'Wide', get, put, max=2**32)", "",
                "OverflowError"},
        RowCase{"SpinMinWiderThan32BitsByRegister",
                "vistrel.add_spin_box('T', 'G', 'Wide', register=mode, min=-2**31 - 1)", "", "Parameter errors"},
        RowCase{"FloatDefaults", "vistrel.add_float_spin_box('T', 'G', 'Gain', get, put)",
                "float T/G/Gain get put True 0 -2.14748e+09..2.14748e+09 step 0.1 decimals 3", ""},
        RowCase{"FloatRangeFromTheRegister",
                "vistrel.add_float_spin_box('T', 'G', 'Fine', register=fgain, min=1.0, decimals=2)\n"
                "assert fgain.maximum > 1.0",
                "float T/G/Fine fgain fgain True 0 1..255.996 step 0.1 decimals 2", ""},
        RowCase{"ListOfPairs", "vistrel.add_list_box('T', 'G', 'Mode', get, put, [('Off', 0), ('On', 1)])",
                "list T/G/Mode get put True 0 ('Off', 'On') (0, 1)", ""},
        RowCase{"ListByRegister", "vistrel.add_list_box('T', 'G', 'Mode', mode, [])",
                "list T/G/Mode mode mode True 0 () ()", ""},
        RowCase{"ListWithAStrayItemAddsNothing", "vistrel.add_list_box('T', 'G', 'Mode', get, put, [('Off', 0), 'On'])",
                "", "TypeError: Error for label Mode, The enumeration definition must be list of tuples."},
        RowCase{"LongLabelIsQuotedWhole",
                "try:\n    vistrel.add_list_box('T', 'G', 'x' * 300, mode, [(1, 2)])\n    assert False\n"
                "except TypeError as e:\n    assert str(e).startswith('Error for label ' + 'x' * 300 + ', The'), e",
                "", ""},
        RowCase{"EditBoxRefreshesEveryPass", "vistrel.add_edit_box('T', 'G', 'Name', get, None, tooltip='µs')",
                "edit T/G/Name get None True 1 '' tip µs", ""},
        RowCase{"EditBoxMissingSetter", "vistrel.add_edit_box('T', 'G', 'Name', get)", "", "Parameter errors"},
        RowCase{"RefreshControl", "assert vistrel.refresh_control('T', 'G', 'Name') is None", "refresh T/G/Name", ""}),
    [](const ::testing::TestParamInfo<RowCase> &info) { return std::string(info.param.name); });

TEST_F(VistrelRig, RefreshIntervalGoesThroughThePanel)
{
    EXPECT_EQ(run("assert vistrel.get_refresh_interval() == 1000\n"
                  "vistrel.set_refresh_interval(250)\n"
                  "assert vistrel.get_refresh_interval('ignored') == 250"),
              "");
    // Without the slot the answer is 0, not the 250 set before.
    g_vistrelBridge.com_getRefreshInterval = nullptr;
    EXPECT_EQ(run("assert vistrel.get_refresh_interval() == 0"), "");
}

TEST_F(VistrelRig, PresetSectionsRunInTheRunningFileOrTheNamedOne)
{
    // With one argument, load_preset takes the file from __IniFileName in __main__; with two, the
    // first names the file. Neither open_ini_file call appears in the log compared below.
    EXPECT_EQ(run("__IniFileName = '/presets/demo.ini'\n"
                  "assert vistrel.load_preset('Demo Initialization') is True\n"
                  "assert vistrel.load_preset('other.ini', 'Missing') is False\n"
                  "assert vistrel.open_ini_file('x.ini') is None\n"
                  "assert vistrel.open_ini_file() is None"),
              "");
    std::vector<std::string> calls = {"preset /presets/demo.ini [Demo Initialization]", "preset other.ini [Missing]"};
    EXPECT_EQ(g_bridgeCalls, calls);
    // With an empty bridge these calls return quietly, unlike command(), which raises.
    g_vistrelBridge = VistrelBridge{};
    EXPECT_EQ(run("assert vistrel.load_preset('Demo Initialization') is False\n"
                  "assert vistrel.add_spin_box('T', 'G', 'Gain', len, print) is None"),
              "");
}

} // namespace

namespace {

// A result of -1 means the key is not of this kind. A key that neither table knows, such as 'My
// Key', is still accepted by setoption.
int int_option(const char *key)
{
    return std::string(key) == "Sensor Width" ? 198 : -1;
}

int text_option(const char *key)
{
    return std::string(key) == "Sensor Name" ? 207 : -1;
}

// Two option tables and a store that records what reaches it.
void install_option_recorders()
{
    g_vistrelBridge.IsIntOption = int_option;
    g_vistrelBridge.IsStrOption = text_option;
    // Always answers 42 and logs the default, so a script that passes 5 and gets 42 shows that the
    // stored value won.
    g_vistrelBridge.com_GetOption = [](const char *key, long *value, long dflt) {
        g_bridgeCalls.push_back(std::string("get ") + key + " " + std::to_string(dflt));
        *value = 42;
        return 0L;
    };
    g_vistrelBridge.com_SetOption = [](const char *key, long value) {
        g_bridgeCalls.push_back(std::string("set ") + key + " " + std::to_string(value));
        return 0L;
    };
    // Leaves no log entry; the key and default are echoed in the value instead. "Sensor Name|"
    // shows that an omitted default arrives as an empty string.
    g_vistrelBridge.com_GetOptionStr = [](const char *key, std::string &value, const char *dflt) {
        value = std::string(key) + "|" + dflt;
        return 0L;
    };
    g_vistrelBridge.com_SetOptionStr = [](const char *key, const char *value) {
        g_bridgeCalls.push_back(std::string("set ") + key + " '" + value + "'");
        return 0L;
    };
}

} // namespace

TEST_F(VistrelRig, OptionsReachTheBridgeByTheirKind)
{
    install_option_recorders();
    EXPECT_EQ(run("assert vistrel.getoption('Sensor Width', 5) == 42\n"
                  "vistrel.setoption('My Key', 3)\n"
                  "assert vistrel.getoption_str('Sensor Name') == 'Sensor Name|'\n"
                  "vistrel.setoption_str('Sensor Name', 'x')"),
              "");
    EXPECT_EQ(g_bridgeCalls, (std::vector<std::string>{"get Sensor Width 5", "set My Key 3", "set Sensor Name 'x'"}));
    // Each entry uses a key of one kind with a function of the other, and the message has to name
    // the right function.
    const struct {
        const char *code;
        const char *text;
    } refusals[] = {
        {"vistrel.getoption('Sensor Name')", "This is a string option. Use getoption_str()"},
        {"vistrel.setoption('Sensor Name', 1)", "This is a string option. Use setoption_str()"},
        {"vistrel.getoption_str('Sensor Width')", "This is an integer option. Use getoption()"},
        {"vistrel.setoption_str('Sensor Width', 'x')", "This is an integer option. Use setoption()"},
    };
    for (const auto &r : refusals) {
        std::string refused = run(r.code);
        EXPECT_NE(refused.find(r.text), std::string::npos) << refused;
    }
    EXPECT_EQ(g_bridgeCalls.size(), 3u) << "nothing stored by a refused call";
}

namespace {

class VistrelTooWide : public VistrelRig, public ::testing::WithParamInterface<ScriptCase> {};

// The window keeps options and command ids in 32 bits; a wider Python int is refused instead of reaching it cut to its
// low bits.
TEST_P(VistrelTooWide, RaisesOverflowErrorAndReachesNothing)
{
    // Recorders are needed here so that a value cut to 32 bits would show in the log: 2**32 + 5
    // would arrive as 5, and -2**31 - 1 as 2147483647.
    install_option_recorders();
    std::string refused = run(GetParam().code);
    EXPECT_NE(refused.find("OverflowError"), std::string::npos) << refused;
    // The streamed front() is evaluated only when the check fails, and then the list has at least
    // one entry.
    EXPECT_TRUE(g_bridgeCalls.empty()) << g_bridgeCalls.front();
}

// 'Script Timeout' is in neither option table, so the refusal comes from the width and not from
// the kind of option. Cut to 32 bits, the command id would be exactly ID_APP_PLAY, a valid
// command.
INSTANTIATE_TEST_SUITE_P(
    Vistrel, VistrelTooWide,
    ::testing::Values(ScriptCase{"SetOptionAbove32Bits", "vistrel.setoption('Script Timeout', 2**32 + 5)"},
                      ScriptCase{"SetOptionBelowInt", "vistrel.setoption('Script Timeout', -2**31 - 1)"},
                      ScriptCase{"GetOptionDefaultAbove32Bits", "vistrel.getoption('Script Timeout', 2**32 + 5)"},
                      ScriptCase{"CommandIdAbove32Bits", "vistrel.command(2**32 + vistrel.ID_APP_PLAY)"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
