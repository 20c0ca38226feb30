// Capture commands, their steps with streaming stopped, the commands that
// drive the sensor through preset sections, and the failures the display
// thread reports that the window tells.
#include "capture_rig.h"
#include "demo_board_rig.h"
#include "fake_family.h"

#include "colorpipe/capture.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "scripting/vistrel_bridge.h"
#include "sensorlib/misc_families.h"

#include <QAction>
#include <QStatusBar>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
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

// While the view holds a still and the stream brings nothing, the status
// bar says how the live stream comes back; the next Snapshot brings it back
// and the words go.
TEST_F(WindowCapture, StatusBarTellsOfTheHeldStillUntilTheNextSnapshot)
{
    const std::string held = "The view holds the still: Snapshot again to go back to the live stream.";
    window->camera()->m_pDisplay->m_pCapture->m_bAutoSave = false;
    pipe()->SetState(NUM_CAPTURE_FRAMES, 1);
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    window->onUpdateUi();
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "");
    window->onSnapshot();
    ASSERT_TRUE(app_rig::wait_until([&] { return still_held(*pipe()); })) << "no still is shown";
    window->onUpdateUi();
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), held);
    window->onSnapshot();
    EXPECT_EQ(pipe()->GetState(CAPTURE_MODE), 0);
    EXPECT_TRUE(frames_arrive()) << "the stream did not come back";
    window->onUpdateUi();
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "");
    window->onStop();
}

namespace {

// A command pressed while the view holds a still, and what the status line
// then says of the view.
struct PressedCase {
    const char *name;
    void (*press)(VistrelX *);
    bool pictureShown;
    const char *said;
};

const char *const kHeldShown = "The view holds the still: Snapshot again to go back to the live stream.";
const char *const kHeldEmpty =
    "The view is empty while the still is held: Snapshot again to go back to the live stream.";

void PrintTo(const PressedCase &c, std::ostream *os)
{
    *os << c.name;
}

// Play un-presses the toolbar's button, Pause and Stop ask for what they
// say; none brings a new frame while the still is held, and Stop empties
// the view. Stop then Play starts the stream, which shows the still again.
const auto kPressedWhileHeld = ::testing::Values(
    PressedCase{"Play", [](VistrelX *w) { w->onPlay(); }, true, kHeldShown},
    PressedCase{"Pause", [](VistrelX *w) { w->onPause(); }, true, kHeldShown},
    PressedCase{"Stop", [](VistrelX *w) { w->onStop(); }, false, kHeldEmpty},
    PressedCase{"StopThenPlay",
                [](VistrelX *w) {
                    w->onStop();
                    w->onPlay();
                },
                true, kHeldShown});

class HeldStillPressed : public WindowCapture, public ::testing::WithParamInterface<PressedCase> {};

// Plays, takes a still that the view holds and presses the command;
// `frames` answers whether frames are shown.
void press_while_a_still_is_held(VistrelX *window, const PressedCase &pressed, const std::function<bool()> &frames)
{
    CColorPipe *pipe = window->camera()->m_pColorPipe;
    window->camera()->m_pDisplay->m_pCapture->m_bAutoSave = false;
    pipe->SetState(NUM_CAPTURE_FRAMES, 1);
    window->onPlay();
    ASSERT_TRUE(frames());
    window->onSnapshot();
    ASSERT_TRUE(app_rig::wait_until([&] { return still_held(*pipe); })) << "no still is shown";
    ASSERT_TRUE(app_rig::wait_until([&] { return window->pixmapItem() && !window->pixmapItem()->pixmap().isNull(); }))
        << "the still is not drawn";
    pressed.press(window);
}

} // namespace

// Whatever was pressed while the view held the still, the next Snapshot
// brings the live stream back, as the status bar said: frames, a picture
// in the view and the words gone, not a blank view at Frames 0.
TEST_P(HeldStillPressed, NextSnapshotStillBringsTheStreamBack)
{
    ASSERT_NO_FATAL_FAILURE(press_while_a_still_is_held(window, GetParam(), [&] { return frames_arrive(); }));
    window->onSnapshot();
    EXPECT_EQ(pipe()->GetState(CAPTURE_MODE), 0);
    EXPECT_TRUE(frames_arrive()) << "the stream did not come back";
    EXPECT_TRUE(pixmap_shown());
    window->onUpdateUi();
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "");
    window->onStop();
}

// Whatever was pressed while the still is held, the status line says what
// the view shows: the still, or nothing.
TEST_P(HeldStillPressed, StatusLineSaysWhatTheViewShows)
{
    ASSERT_NO_FATAL_FAILURE(press_while_a_still_is_held(window, GetParam(), [&] { return frames_arrive(); }));
    app_rig::wait_until([] { return false; }, 200); // a frame the stream might still bring
    // A stream started again shows the still once it runs, which on a slow
    // machine (a sanitizer build under load) takes longer than the wait above.
    if (GetParam().pictureShown)
        app_rig::wait_until([&] { return pixmap_shown(); });
    window->onUpdateUi();
    EXPECT_EQ(pixmap_shown(), GetParam().pictureShown);
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), GetParam().said);
    window->onSnapshot();
    window->onStop();
}

INSTANTIATE_TEST_SUITE_P(Commands, HeldStillPressed, kPressedWhileHeld,
                         [](const auto &info) { return std::string(info.param.name); });

// A lens-shading calibration the display thread ran on a frame it could not
// use (a black one): the report reaches the window later, which then says
// why, once, with a warning.
TEST_F(WindowCapture, RefusedLensCalibrationIsToldOnce)
{
    window->onStop();
    ASSERT_TRUE(no_threads());
    const int w = pipe()->GetState(INPUT_WIDTH), h = pipe()->GetState(INPUT_HEIGHT);
    std::vector<short> frame(size_t((w + 7) & ~7) * size_t(h), 0);
    pipe()->SetState(LENS_CORRECTION_POLY_CENTER, 1);
    asDisplay([&] {
        pipe()->LensCorrection(reinterpret_cast<unsigned char *>(frame.data()), nullptr, MI_BAYER_S12,
                               &pipe()->m_RegList);
    });
    EXPECT_EQ(pipe()->GetState(LENS_CORRECTION_POLY_CENTER), 0);
    ASSERT_TRUE(app_rig::wait_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes, (Ran{"The lens-shading calibration was refused: the frame is black (its brightest red area "
                          "averages 0). The correction in force is unchanged./16"}));
    pipe()->SetState(DETECT_LENS_SHADING_REQ, 0);
    EXPECT_EQ(boxes.size(), 1u);
}

// The demo image's camera calibrates on the simulated sensor's corrector,
// which takes the image's size for the array's: a flat field shaded about
// (140, 100) gives that centre, and the window has nothing to tell.
TEST_F(WindowCapture, LensCentreSearchOnTheDemoImageFindsTheCentre)
{
    window->onStop();
    ASSERT_TRUE(no_threads());
    const int w = pipe()->GetState(INPUT_WIDTH), h = pipe()->GetState(INPUT_HEIGHT), stride = (w + 7) & ~7;
    ASSERT_EQ(w, 320) << "the centre is one the search's grid of this width holds";
    ASSERT_EQ(h, 240);
    std::vector<short> frame(size_t(stride) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r2 = double(x - 140) * (x - 140) + double(y - 100) * (y - 100);
            frame[size_t(y) * stride + x] = static_cast<short>(std::lround(2000 / (1 + r2 / 40000)));
        }
    pipe()->SetState(LENS_CORRECTION_POLY_CENTER, 1);
    asDisplay([&] {
        pipe()->LensCorrection(reinterpret_cast<unsigned char *>(frame.data()), nullptr, MI_BAYER_S12,
                               &pipe()->m_RegList);
    });
    EXPECT_EQ(pipe()->GetState(LENS_CORRECTION_POLY_CENTER), 0);
    EXPECT_EQ(pipe()->GetState(LENS_CORRECTION_CENTER_X), 140);
    EXPECT_EQ(pipe()->GetState(LENS_CORRECTION_CENTER_Y), 100);
    app_rig::wait_until([] { return false; }, 200);
    EXPECT_EQ(boxes, Ran{});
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
    {
        FakeFamily swap(MISC_QuildenSOC, family);
        _mi_sensor_t *sensor = window->camera()->m_pCamera->sensor;
        const mi_u32 part = sensor->sensor_type;
        sensor->sensor_type = 55;
        window->onLock();
        sensor->sensor_type = part;
    }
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

namespace {

// The colour pipe's state hook: the display thread, moving a still to
// "waiting after a still" from inside the stages that prepare its frame,
// is held there once the window has been told, until the test lets it go
// or 5 s have passed (should the window wait for it after all).
struct HeldAtReview {
    ColorPipeStateCallback host = nullptr;
    void *hostContext = nullptr;
    std::thread::id window = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, released = false, wentOn = false;

    static void Changed(void *ctx, TState state, int value)
    {
        auto *h = static_cast<HeldAtReview *>(ctx);
        h->host(h->hostContext, state, value);
        if (state != CAPTURE_MODE || value != 9 || std::this_thread::get_id() == h->window)
            return;
        std::unique_lock<std::mutex> g(h->lock);
        if (h->inside)
            return;
        h->inside = true;
        h->changed.wait_for(g, std::chrono::seconds(5), [&] { return h->released; });
        h->wentOn = true;
    }
    bool is(bool HeldAtReview::*flag)
    {
        std::lock_guard<std::mutex> g(lock);
        return this->*flag;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            released = true;
        }
        changed.notify_all();
    }
};

class StillOnTheBoard : public DemoBoardWindow {
  protected:
    CColorPipe *pipe() const { return window->camera()->m_pColorPipe; }
    bool framesArrive()
    {
        const CFrameCounter &frames = window->camera()->m_pDisplay->m_DisplayFrames;
        const int from = frames.Frames();
        return app_rig::wait_until([&] { return frames.Frames() >= from + 2; });
    }
};

} // namespace

// The window hears that a still waits for its step while the display thread
// still prepares the still's frame: it goes on turning its events instead
// of waiting for the frame, comes back for the step, and the still and the
// stream go on.
TEST_F(StillOnTheBoard, TheWindowDoesNotWaitForTheStillsFrame)
{
    window->camera()->m_pDisplay->m_pCapture->m_bAutoSave = false;
    pipe()->SetState(NUM_CAPTURE_FRAMES, 1);
    HeldAtReview held;
    held.host = std::exchange(pipe()->m_pfnStateChanged, HeldAtReview::Changed);
    held.hostContext = std::exchange(pipe()->m_pStateContext, &held);
    window->onPlay();
    ASSERT_TRUE(framesArrive());
    window->onSnapshot();
    const bool inside = app_rig::wait_until([&] { return held.is(&HeldAtReview::inside); });
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    const bool turnedWhileHeld = !held.is(&HeldAtReview::wentOn);
    held.release();
    window->onSnapshot();
    EXPECT_TRUE(app_rig::wait_until([&] { return pipe()->GetState(CAPTURE_MODE) == 0; })) << "the still never ended";
    EXPECT_TRUE(framesArrive()) << "the stream did not go on after the still";
    window->onStop();
    pipe()->m_pfnStateChanged = held.host;
    pipe()->m_pStateContext = held.hostContext;
    ASSERT_TRUE(inside) << "the display never prepared the still's frame";
    EXPECT_TRUE(turnedWhileHeld) << "the window waited for the display's frame";
}

namespace {

class HeldStillOnTheBoard : public StillOnTheBoard, public ::testing::WithParamInterface<PressedCase> {};

} // namespace

// On the board too: the registers are put back and frames come again,
// whatever was pressed while the still was held.
TEST_P(HeldStillOnTheBoard, NextSnapshotStillBringsTheStreamBack)
{
    ASSERT_NO_FATAL_FAILURE(press_while_a_still_is_held(window, GetParam(), [&] { return framesArrive(); }));
    window->onSnapshot();
    EXPECT_TRUE(app_rig::wait_until([&] { return pipe()->GetState(CAPTURE_MODE) == 0; })) << "the still never ended";
    EXPECT_TRUE(framesArrive()) << "the stream did not come back";
    window->onStop();
}

INSTANTIATE_TEST_SUITE_P(Commands, HeldStillOnTheBoard, kPressedWhileHeld,
                         [](const auto &info) { return std::string(info.param.name); });
