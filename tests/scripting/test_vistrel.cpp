// The vistrel module against a recording bridge in place of the main window.
#include "host_rig.h"

#include "colorpipe/colorpipe.h"
#include "scripting/pymodules.h"
#include "scripting/vistrel_bridge.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_bridgeCalls;
CColorPipe *g_viewPipe = nullptr;

class VistrelRig : public HostRig {
  protected:
    void SetUp() override
    {
        HostRig::SetUp();
        g_bridgeCalls.clear();
        g_viewPipe = nullptr;
        g_vistrelBridge.com_Command = [](long id, long param) {
            g_bridgeCalls.push_back("command " + std::to_string(id) + " " + std::to_string(param));
            return 0L;
        };
        g_vistrelBridge.g_Stop = [](int flag) { g_bridgeCalls.push_back("stop " + std::to_string(flag)); };
        g_vistrelBridge.currentPipe = [] { return g_viewPipe; };
        HostLock lock;
        PyRef module(PyInit_vistrel());
        ASSERT_TRUE(module);
        PyDict_SetItemString(PyImport_GetModuleDict(), "vistrel", module.get());
    }
    void TearDown() override { g_vistrelBridge = VistrelBridge{}; }

    std::string run(const std::string &code)
    {
        int rc = host.RunSimpleString(("import vistrel\n" + code).c_str(), nullptr);
        std::string err = output.Joined(1);
        output.writes.clear();
        return rc == 0 && err.empty() ? "" : "rc " + std::to_string(rc) + ": " + err;
    }
};

TEST_F(VistrelRig, CommandConstantsAndCommandsReachTheBridge)
{
    EXPECT_EQ(run("names = [n for n in dir(vistrel) if n.startswith('ID_')]\n"
                  "assert len(names) == 66, len(names)\n"
                  "assert vistrel.ID_APP_CAPTURE == vistrel.ID_APP_SNAPSHOT == 187\n"
                  "assert vistrel.command(vistrel.ID_APP_STOP) is None\n"
                  "vistrel.stop(True)\nvistrel.stop(True)\nvistrel.stop(False)\nvistrel.stop(False)"),
              "");
    std::vector<std::string> calls = {"command 160 0", "stop 1", "stop 1", "stop 0", "stop 0"};
    EXPECT_EQ(g_bridgeCalls, calls);
}

TEST_F(VistrelRig, RefusalsWithoutWindowOrWithWrongTypes)
{
    std::string refused = run("vistrel.stop(1)");
    EXPECT_NE(refused.find("vistrel.stop() requires a boolean parameter."), std::string::npos) << refused;
    refused = run("vistrel.getstate('Monochrome')");
    EXPECT_NE(refused.find("There is no view window"), std::string::npos) << refused;
    g_vistrelBridge.com_Command = nullptr;
    refused = run("vistrel.command(160)");
    EXPECT_NE(refused.find("Error sending command to main window (no main window?)"), std::string::npos) << refused;
    EXPECT_TRUE(g_bridgeCalls.empty());
}

TEST_F(VistrelRig, StatesOfTheViewPipelineWriteNoRegisters)
{
    CColorPipe pipe;
    g_viewPipe = &pipe;
    EXPECT_EQ(run("vistrel.setstate('Display Zoom', 8)\n"
                  "assert vistrel.getstate('display zoom') == 8\n"
                  "vistrel.setstate('HW Gain', '2.0')"),
              "");
    std::string refused = run("vistrel.setstate('Monochrome', '1')");
    EXPECT_NE(refused.find("requires an integer value."), std::string::npos) << refused;
}

} // namespace

namespace {

int int_option(const char *key)
{
    return std::string(key) == "Sensor Width" ? 198 : -1;
}

int text_option(const char *key)
{
    return std::string(key) == "Sensor Name" ? 207 : -1;
}

} // namespace

TEST_F(VistrelRig, OptionsReachTheBridgeByTheirKind)
{
    g_vistrelBridge.IsIntOption = int_option;
    g_vistrelBridge.IsStrOption = text_option;
    g_vistrelBridge.com_GetOption = [](const char *key, long *value, long dflt) {
        g_bridgeCalls.push_back(std::string("get ") + key + " " + std::to_string(dflt));
        *value = 42;
        return 0L;
    };
    g_vistrelBridge.com_SetOption = [](const char *key, long value) {
        g_bridgeCalls.push_back(std::string("set ") + key + " " + std::to_string(value));
        return 0L;
    };
    g_vistrelBridge.com_GetOptionStr = [](const char *key, std::string &value, const char *dflt) {
        value = std::string(key) + "|" + dflt;
        return 0L;
    };
    g_vistrelBridge.com_SetOptionStr = [](const char *key, const char *value) {
        g_bridgeCalls.push_back(std::string("set ") + key + " '" + value + "'");
        return 0L;
    };
    EXPECT_EQ(run("assert vistrel.getoption('Sensor Width', 5) == 42\n"
                  "vistrel.setoption('My Key', 3)\n"
                  "assert vistrel.getoption_str('Sensor Name') == 'Sensor Name|'\n"
                  "vistrel.setoption_str('Sensor Name', 'x')"),
              "");
    EXPECT_EQ(g_bridgeCalls, (std::vector<std::string>{"get Sensor Width 5", "set My Key 3", "set Sensor Name 'x'"}));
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
