// Options scripts read and write: live keys act on the running window,
// every other key goes to the program-wide store.
#include "app/options.h"
#include "live_rig.h"

#include "devicelib/mi_modes.h"
#include "scripting/vistrel_bridge.h"

#include <QAction>
#include <QDockWidget>
#include <QSignalSpy>

#include <climits>
#include <cmath>
#include <ostream>

namespace {

long get_option(const char *key, long dflt)
{
    // No test here expects -99, so a call that returns 0 without writing the value still shows up.
    long value = -99;
    EXPECT_EQ(g_vistrelBridge.com_GetOption(key, &value, dflt), 0);
    return value;
}

} // namespace

// The default 7 is neither 0 nor 1, so the first read shows that nothing was stored yet, and the
// next that a stored 0 wins over the default.
TEST_F(WindowTest, DialogKeyReadsTheStoreBeforeTheDialogsExist)
{
    EXPECT_EQ(get_option("InfoDlg Show", 7), 7);
    EXPECT_EQ(g_vistrelBridge.com_SetOption("InfoDlg Show", 0), 0);
    EXPECT_EQ(get_option("InfoDlg Show", 7), 0);
    EXPECT_EQ(COptions().GetInt("InfoDlg Show", 7), 0) << "stored program-wide";
}

// With the dock built, the key reads its visibility as 1 or 0 and the default no longer matters.
// Setting 1 triggers action 150 only while the dock is hidden: the action toggles, so triggering
// it on a visible dock would hide it.
TEST_F(LiveView, DialogKeyFollowsTheDialogAndTogglesItOnce)
{
    window->show();
    window->onUpdateUi();
    QDockWidget *info = window->infoDock();
    ASSERT_NE(info, nullptr);
    info->show();
    EXPECT_EQ(get_option("InfoDlg Show", 7), 1);
    QSignalSpy toggled(window->action(150), &QAction::triggered);
    g_vistrelBridge.com_SetOption("InfoDlg Show", 1);
    EXPECT_EQ(toggled.count(), 0) << "already visible";
    info->hide();
    EXPECT_EQ(get_option("InfoDlg Show", 7), 0);
    g_vistrelBridge.com_SetOption("InfoDlg Show", 1);
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(COptions().GetInt("InfoDlg Show", 7), 1);
}

TEST_F(LiveView, ClockKeySetsTheOutputClockAndTriggersNothing)
{
    _mi_camera_t *cam = window->camera()->m_pCamera;
    // Static because the replacement below must convert to a plain function pointer, so its lambda
    // cannot capture a local.
    static mi_u32 clock = 0;
    auto *transportSetMode = cam->setMode;
    // Takes the transport's place: it reports success for any mode but keeps only the output
    // clock's value.
    cam->setMode = [](_mi_camera_t *, int mode, mi_u32 value) -> int {
        if (mode == MI_OUTPUT_CLOCK_FREQ)
            clock = value;
        return MI_CAMERA_SUCCESS;
    };
    g_vistrelBridge.com_SetOption("XMCLK", 24000000);
    // Put back before the expectation, so the fixture takes the camera down with its own transport
    // function.
    cam->setMode = transportSetMode;
    EXPECT_EQ(clock, 24000000u);
}

// One spy covers both writes, so its count adds up: 25 is stored but leaves it at 0, then 3 brings
// it to 1.
TEST_F(WindowTest, DeviceKeyTriggersOnlyAnExistingCameraNumber)
{
    QSignalSpy third(window->action(33313), &QAction::triggered);
    g_vistrelBridge.com_SetOption("Device", 25);
    EXPECT_EQ(COptions().GetInt("Device", 0), 25);
    EXPECT_EQ(third.count(), 0);
    g_vistrelBridge.com_SetOption("Device", 3);
    EXPECT_EQ(third.count(), 1);
}

namespace {

struct RateCase {
    double fps;
    long answer;
};

void PrintTo(const RateCase &c, std::ostream *os)
{
    *os << c.fps;
}

class SensorRate : public LiveView, public ::testing::WithParamInterface<RateCase> {};

} // namespace

// The rate times 1000 is cut, not rounded: 12.4999 gives 12499.9 and reads 12499. Negative, NaN
// and infinite rates read 0, while 1e12 is held at INT_MAX. No case expects the default -1, so
// falling back to it would fail.
TEST_P(SensorRate, ReadsInThousandthsNeverRoundedUp)
{
    window->camera()->m_pDisplay->m_dSensorFps = GetParam().fps;
    EXPECT_EQ(get_option("Sensor Frame Rate", -1), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Rates, SensorRate,
                         ::testing::Values(RateCase{12.5, 12500}, RateCase{12.4999, 12499}, RateCase{0.0, 0},
                                           RateCase{-3.0, 0}, RateCase{NAN, 0}, RateCase{INFINITY, 0},
                                           RateCase{1e12, INT_MAX}));

// Without a camera the two live keys differ: FuseID empties the string, Sensor Name leaves it as
// it was, and neither hands out the default "x".
TEST_F(WindowTest, TextKeysWithoutCamera)
{
    std::string text = "old";
    g_vistrelBridge.com_GetOptionStr("FuseID", text, "x");
    EXPECT_EQ(text, "");
    text = "kept";
    g_vistrelBridge.com_GetOptionStr("Sensor Name", text, "x");
    EXPECT_EQ(text, "kept");
    g_vistrelBridge.com_SetOptionStr("My Own Key", "value");
    g_vistrelBridge.com_GetOptionStr("My Own Key", text, "x");
    EXPECT_EQ(text, "value") << "a key of neither table is stored under its own name";
}

TEST_F(LiveView, SensorKeysReadTheDescription)
{
    const _mi_sensor_t *sensor = window->camera()->m_pCamera->sensor;
    EXPECT_EQ(get_option("Sensor Width", 0), static_cast<long>(sensor->width));
    std::string name;
    g_vistrelBridge.com_GetOptionStr("Sensor Name", name, "");
    EXPECT_EQ(name, sensor->sensor_name);
    g_vistrelBridge.com_SetOptionStr("Capture File", "/tmp/still");
    std::string file;
    g_vistrelBridge.com_GetOptionStr("Capture File", file, "");
    EXPECT_EQ(file, "/tmp/still");
}

TEST(NoWindow, OptionsFallBackToTheProgramStore)
{
    app_rig::application();
    // Stops the test if a window is still around, because the keys below would then be live.
    ASSERT_EQ(VistrelX::existing(), nullptr);
    EXPECT_EQ(g_vistrelBridge.com_SetOption("Sensor Width", 77), 0);
    EXPECT_EQ(get_option("Sensor Width", 0), 77) << "no live meaning without a window";
    EXPECT_EQ(g_vistrelBridge.com_addCheckBox("t", "g", "l", true, nullptr, nullptr, nullptr, "", 0), kBridgeFailed);
    int ms = 0;
    EXPECT_EQ(g_vistrelBridge.com_getRefreshInterval(&ms), kBridgeFailed);
    EXPECT_EQ(VistrelX::existing(), nullptr) << "nothing made a window";
}

TEST_F(LiveView, ScriptPanelKeepsTheRefreshIntervalForItsNextStart)
{
    ASSERT_NE(window->scriptDlg(), nullptr);
    int ms = 0;
    EXPECT_EQ(g_vistrelBridge.com_getRefreshInterval(&ms), 0);
    EXPECT_EQ(ms, 1000);
    EXPECT_EQ(g_vistrelBridge.com_refreshInterval(250), 0);
    EXPECT_EQ(g_vistrelBridge.com_getRefreshInterval(&ms), 0);
    EXPECT_EQ(ms, 250);
    // Starts at 7 so that the 0 for an unknown tab is seen to be written; the call itself still
    // succeeds.
    unsigned char removed = 7;
    EXPECT_EQ(g_vistrelBridge.com_removeScriptTab("No Such Tab", &removed), 0);
    EXPECT_EQ(removed, 0);
}
