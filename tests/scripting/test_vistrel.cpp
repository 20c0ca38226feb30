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
