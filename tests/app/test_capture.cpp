// Capture commands, their steps with streaming stopped, and the commands
// that drive the sensor through preset sections.
#include "capture_rig.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "scripting/vistrel_bridge.h"
#include "sensorlib/misc_families.h"

#include <QAction>

#include <ostream>
#include <string>
#include <vector>

using Ran = std::vector<std::string>;

TEST_F(WindowCapture, SnapshotTwiceTakesAStillWithItsSectionsRunStopped)
{
    window->onSnapshot();
    EXPECT_EQ(pipe()->GetState(STILL_MODE), 1);
    EXPECT_EQ(ran, (Ran{"Pre Still Capture@2"})) << "inside the request's stop and the start's own";
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(window->pauseCount(), 0);
    window->onSnapshot();
    EXPECT_EQ(ran, (Ran{"Pre Still Capture@2", "Post Still Capture@1"}));
    EXPECT_EQ(pipe()->GetState(CAPTURE_MODE), 0);
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(window->pauseCount(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowCapture, GrabToDoneRunsNeitherSection)
{
    window->onGrab();
    EXPECT_EQ(pipe()->GetState(STILL_MODE), 0);
    EXPECT_NE(pipe()->GetState(CAPTURE_MODE), 0);
    window->onGrab();
    EXPECT_EQ(pipe()->GetState(CAPTURE_MODE), 0);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window->stopCount(), 0);
}

TEST_F(WindowCapture, FailedCaptureIsReportedOnceAndEnds)
{
    pipe()->SetState(STILL_MODE, 0);
    pipe()->SetState(CAPTURE_MODE, 10);
    EXPECT_EQ(boxes, (Ran{"Still capture failed./0"}));
    EXPECT_EQ(pipe()->GetState(CAPTURE_MODE), 0) << "failed, done, idle";
    EXPECT_EQ(window->stopCount(), 0);
}

namespace {

struct BestCase {
    int stillMode;
    int state;
    int viewer;
};

void PrintTo(const BestCase &c, std::ostream *os)
{
    *os << "still mode " << c.stillMode;
}

class BestPicture : public WindowCapture, public ::testing::WithParamInterface<BestCase> {};

} // namespace

TEST_P(BestPicture, CommandWhileCollectingFollowsTheStillMode)
{
    window->onStop();
    pipe()->SetState(BEST_PICTURE_MODE, 1);
    pipe()->SetState(STILL_MODE, GetParam().stillMode);
    pipe()->SetState(CAPTURE_MODE, 3);
    window->onGrab();
    EXPECT_EQ(pipe()->GetState(CAPTURE_MODE), GetParam().state);
    EXPECT_EQ(pipe()->ViewerRequest(), GetParam().viewer);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window->stopCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(StillModes, BestPicture,
                         ::testing::Values(BestCase{4, 11, 0}, BestCase{5, 3, 2}, BestCase{1, 3, 0}));

// ---- sections of the sensor commands -------------------------------------------------

TEST_F(WindowCapture, ResetWithFullAutoOnTurnsItOffFirst)
{
    window->onFullAuto();
    EXPECT_EQ(ran, (Ran{"Color Processing ON@0"}));
    EXPECT_EQ(window->pauseCount(), 0);
    ran.clear();
    window->onReset();
    EXPECT_EQ(ran, (Ran{"Color Processing ON@1", "Reset@1"}));
    window->onUpdateUi();
    EXPECT_FALSE(window->action(163)->isChecked()) << "Full Auto went off";
    EXPECT_EQ(window->stopCount(), 0);
}

TEST_F(WindowCapture, ResetOnAnOnChipProcessorKeepsFullAuto)
{
    window->onFullAuto();
    ran.clear();
    _mi_sensor_t *sensor = window->camera()->m_pCamera->sensor;
    const mi_u32 part = sensor->sensor_type;
    sensor->sensor_type = 55;
    window->onReset();
    sensor->sensor_type = part;
    EXPECT_EQ(ran, (Ran{"Reset@1"}));
    window->onUpdateUi();
    EXPECT_TRUE(window->action(163)->isChecked());
}

TEST_F(WindowCapture, ResetDuringACaptureDoesNothing)
{
    pipe()->SetState(STILL_MODE, 0);
    pipe()->SetState(CAPTURE_MODE, 3);
    window->onReset();
    EXPECT_TRUE(ran.empty());
    pipe()->SetState(CAPTURE_MODE, 0);
}

namespace {

struct ModeCase {
    int command;
    const char *section;
};

void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.command;
}

class SensorMode : public WindowCapture, public ::testing::WithParamInterface<ModeCase> {};

} // namespace

TEST_P(SensorMode, CommandLoadsItsSectionStopped)
{
    window->onUpdateUi();
    window->action(GetParam().command)->trigger();
    EXPECT_EQ(ran, (Ran{std::string(GetParam().section) + "@1"}));
    EXPECT_EQ(window->stopCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, SensorMode,
                         ::testing::Values(ModeCase{193, "Viewfinder ON"}, ModeCase{194, "Viewfinder OFF"},
                                           ModeCase{195, "Video ON"}));

namespace {

int g_halfPress = -1;

int record_half_press(_mi_sensorControl_t *, int on, mi_regList_t *)
{
    g_halfPress = on;
    return 0;
}

} // namespace

TEST_F(WindowCapture, LockWithoutItsSectionPressesTheSensorHalfway)
{
    useSections({"Reset"});
    misc_family_t family{};
    family.halfPress = record_half_press;
    misc_registerFamily(MISC_QuildenSOC, &family);
    _mi_sensor_t *sensor = window->camera()->m_pCamera->sensor;
    const mi_u32 part = sensor->sensor_type;
    sensor->sensor_type = 55;
    window->onLock();
    sensor->sensor_type = part;
    misc_registerFamily(MISC_QuildenSOC, nullptr);
    EXPECT_EQ(g_halfPress, 1);
    EXPECT_EQ(window->pauseCount(), 0);
}

TEST_F(WindowCapture, LockWithItsSectionLoadsIt)
{
    window->onLock();
    EXPECT_EQ(ran, (Ran{"Half Button ON@0"}));
    window->camera()->m_pSensorControl->half_press_state = 1;
    window->onLock();
    EXPECT_EQ(ran, (Ran{"Half Button ON@0", "Half Button OFF@0"}));
}

// Scripts run preset sections on the current camera through the bridge.
TEST_F(WindowCapture, ScriptLoadsAPresetSection)
{
    const std::string file = presets.filePath("demo.ini").toStdString();
    EXPECT_EQ(g_vistrelBridge.com_LoadPreset(file.c_str(), "Video ON", 0, nullptr), 0);
    EXPECT_EQ(ran, (Ran{"Video ON@0"}));
}
