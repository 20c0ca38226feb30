// The main window on the demonstration board's NV1890 for a while (60 s, or
// VISTREL_SOAK_SECONDS), worked as a user and a script work it at once: the
// stream plays, a script thread writes registers without pause, a snapshot
// is taken every second and saved automatically, and the board fails under
// them in turn: NACK bursts, time-outs, a grab that finds no frame, a short
// unplug, and an unplug while a still is held. It ends with the board back,
// and reports frames, snapshots, register read-back, memory and stalls.
#include "board_faults.h"
#include "register_script.h"
#include "snapshot_driver.h"
#include "soak_watch.h"

#include "../app/live_rig.h"
#include "../app/modal_script.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_reglookup.h"

#include <QEventLoop>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kNv1890 = 89;
constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kBoardFps = 30; // the description's line length and frame lines at the board's clock

int soak_seconds()
{
    const char *text = getenv("VISTREL_SOAK_SECONDS");
    const int seconds = text ? atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

// The board's faults in a fixed turn, one every 2.5 s; the held-still one
// waits for a saved still on the screen, unplugs under it and ends it.
class FaultSchedule {
  public:
    FaultSchedule(BoardFaults &faults, SnapshotDriver &snapshots) : f_(faults), snapshots_(snapshots) {}
    void tick();
    void stop();
    bool pluggedFor(std::chrono::milliseconds span) const
    {
        return !f_.unplugged && Clock::now() - replugged_ > span;
    }
    int nackBursts = 0, timeoutBursts = 0, lostGrabs = 0, unplugs = 0, heldUnplugs = 0;

  private:
    void unplug(std::chrono::milliseconds span)
    {
        f_.unplug();
        replugAt_ = Clock::now() + span;
    }
    BoardFaults &f_;
    SnapshotDriver &snapshots_;
    Clock::time_point next_ = Clock::now() + 2s, replugAt_{}, replugged_{};
    int step_ = 0;
    bool awaitingHeld_ = false;
};

void FaultSchedule::tick()
{
    const Clock::time_point now = Clock::now();
    if (f_.unplugged && now >= replugAt_) {
        f_.unplugged = false;
        replugged_ = now;
    }
    if (awaitingHeld_) {
        if (!snapshots_.holding())
            return;
        awaitingHeld_ = false;
        ++heldUnplugs;
        unplug(2500ms);
        snapshots_.endHeld();
        next_ = now + 4s;
        return;
    }
    if (now < next_ || f_.unplugged)
        return;
    next_ = now + 2500ms;
    switch (step_++ % 6) {
    case 0: // absorbed by the library's retries
        f_.nacks = 3;
        ++nackBursts;
        break;
    case 1: // one transfer runs out of retries
        f_.nacks = 8;
        ++nackBursts;
        break;
    case 2:
        f_.timeouts = 2;
        ++timeoutBursts;
        break;
    case 3:
        f_.failedGrabs = 1;
        ++lostGrabs;
        break;
    case 4:
        unplug(1500ms);
        ++unplugs;
        break;
    default:
        awaitingHeld_ = true;
        break;
    }
}

void FaultSchedule::stop()
{
    awaitingHeld_ = false;
    f_.nacks = f_.timeouts = f_.failedGrabs = 0;
    if (f_.unplugged)
        replugged_ = Clock::now();
    f_.unplugged = false;
}

class Soak : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override
    {
        uiTick.stop();
        if (window)
            window->onStop();
        delete window;
        CApBase::Cleanup();
    }
    int captureState() const { return camera->m_pColorPipe->GetState(CAPTURE_MODE); }
    // The register as the chip holds it, past the cache.
    unsigned chip(const char *name)
    {
        unsigned value = 0;
        EXPECT_EQ(camera->GetSensorRegister(name, "", &value, 0), 0) << name;
        return value;
    }
    StillMark stills(const SnapshotDriver &snapshots) const
    {
        StillMark mark = snapshots.mark();
        mark.putBackDue = camera->m_pDisplay->UnrestoredFailure() != 0;
        return mark;
    }
    mi_u32 described(const char *name) { return mi_FindRegister(camera->m_pCamera, name)->default_val; }
    void run(SoakWatch &watch, SnapshotDriver &snapshots, FaultSchedule &schedule);
    void wind_down(SoakWatch &watch, SnapshotDriver &snapshots, FaultSchedule &schedule);

    QTemporaryDir folder;
    VistrelX *window = nullptr;
    // The window's half-second tick, which the program starts with its
    // first start-up: it is what retries a still's put-back once the board
    // is back.
    QTimer uiTick;
    CApBase *camera = nullptr;
    BoardFaults faults;
    SnapshotDriver *messagesTo = nullptr;
    double rssHalfway = 0;
};

void Soak::SetUp()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_rig::application();
    qputenv("MI_HOME", VISTREL_BOARD_HOME);
    window = VistrelX::instance();
    window->resize(1280, 960);
    window->show();
    ASSERT_EQ(CApBase::DeviceProbeDll(VISTREL_BOARD_HOME "/sensor_data", VISTREL_DEMOBOARD), 0);
    {
        ModalScript wizard({press("pushButton_Cancel")});
        window->StartCamera(0);
    }
    camera = window->camera();
    ASSERT_NE(camera, nullptr);
    QObject::connect(&uiTick, &QTimer::timeout, window, &VistrelX::onUpdateUi);
    uiTick.start(500);
    const _mi_sensor_t *s = camera->m_pCamera->sensor;
    ASSERT_EQ(s->sensor_type, kNv1890);
    ASSERT_EQ(s->width, static_cast<mi_u32>(kWidth));
    ASSERT_EQ(s->height, static_cast<mi_u32>(kHeight));
    board_faults_install(camera->m_pCamera, &faults);
    camera->m_Callbacks.ErrorMessage = [](void *ctx, const char *text, unsigned) {
        if (auto *soak = static_cast<Soak *>(ctx); soak->messagesTo)
            soak->messagesTo->noteMessage(text);
        return 1;
    };
    camera->m_Callbacks.context[AP_CB_ERROR_MESSAGE] = this;
    CColorPipe *pipe = camera->m_pColorPipe;
    pipe->SetState(NUM_CAPTURE_FRAMES, 1);
    for (TState save : {SAVE_RAW, SAVE_TXT, SAVE_24BPP_BMP})
        pipe->SetState(save, 1);
    for (TState save : {SAVE_PNG, SAVE_JPEG, SAVE_48BPP_COLOR_TIFF, SAVE_DNG, SAVE_HEX, SAVE_ITX, SAVE_CCR, SAVE_DXR,
                        SAVE_RAW_PNG, SAVE_RAW_JPEG})
        pipe->SetState(save, 0);
    CCapture *capture = camera->m_pDisplay->m_pCapture;
    capture->m_strCaptureFile = (folder.path() + "/snap").toStdString();
    capture->m_bAutoSave = true;
}

void Soak::run(SoakWatch &watch, SnapshotDriver &snapshots, FaultSchedule &schedule)
{
    QEventLoop loop;
    QTimer second, often;
    QObject::connect(&second, &QTimer::timeout, [&] { snapshots.tick(true); });
    QObject::connect(&often, &QTimer::timeout, [&] {
        snapshots.poll();
        schedule.tick();
        // A still shows its own frames, and the stops around its steps are
        // short: frames ought to come whenever the stream is asked to play
        // with the board there.
        watch.expectFrames(window->requestedPlayState() == 2 && schedule.pluggedFor(1000ms));
    });
    second.start(1000);
    often.start(100);
    QTimer::singleShot(soak_seconds() * 500, [this] { rssHalfway = SoakWatch::residentMb(); });
    QTimer::singleShot(soak_seconds() * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// The board back for good: what runs ends, what waits is written, and
// frames must flow again.
void Soak::wind_down(SoakWatch &watch, SnapshotDriver &snapshots, FaultSchedule &schedule)
{
    schedule.stop();
    watch.expectFrames(false);
    EXPECT_TRUE(app_rig::wait_until(
        [&] {
            snapshots.tick(false);
            return snapshots.idle();
        },
        30000))
        << "the last still did not end";
    EXPECT_TRUE(app_rig::wait_until([&] { return camera->m_pDisplay->UnrestoredFailure() == 0; }, 10000))
        << "the still's registers were not put back once the board was back";
    const long shown = watch.shown();
    EXPECT_TRUE(app_rig::wait_until([&] { return watch.shown() >= shown + 5; }, 30000)) << "frames flow again";
}

} // namespace

TEST_F(Soak, WindowOnTheBoardStreamsSnapsAndComesBackFromEveryFault)
{
    window->onPlay();
    ASSERT_TRUE(app_rig::wait_until([&] { return camera->m_pDisplay->m_DisplayFrames.Frames() >= 3; }, 60000));
    SnapshotDriver snapshots(window, folder.path().toStdString(), kWidth, kHeight);
    snapshots.faults = [this] { return fault_mark(faults); };
    messagesTo = &snapshots;
    SoakWatch watch(window);
    FaultSchedule schedule(faults, snapshots);
    const double rssBefore = SoakWatch::residentMb();
    const Clock::time_point begun = Clock::now();
    RegisterScript script(
        camera, [this] { return fault_mark(faults); }, [&] { return stills(snapshots); });
    run(watch, snapshots, schedule);
    wind_down(watch, snapshots, schedule);
    script.stop();
    script.checkAll();
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    const double rssAfter = SoakWatch::residentMb();

    std::printf("soak: %.0f s; board frames %ld (at most %.0f in %.0f s with play asked and the board there; stills "
                "pause the grabs), shown %ld, lost grabs %ld\n",
                seconds, faults.frames.load(), kBoardFps * watch.streamingSeconds(), watch.streamingSeconds(),
                watch.shown(), faults.lostGrabs.load());
    std::printf("soak: snapshots %ld started, %ld saved (%ld files), %ld failed under a fault\n",
                snapshots.started.load(), snapshots.saved, snapshots.files, snapshots.failed);
    std::printf("soak: register writes %ld (%ld refused under a fault), read back %ld (%ld put back by a still); "
                "transfers %ld, %ld NACKs, %ld time-outs, %ld unanswered\n",
                script.writes.load(), script.refusedUnderFaults.load(), script.readBacks.load(),
                script.putBackByAStill.load(), faults.transfers.load(), faults.nacked.load(), faults.timedOut.load(),
                faults.unanswered.load());
    std::printf("soak: faults: %d NACK bursts, %d time-outs, %d lost grabs, %d unplugs, %d under a held still\n",
                schedule.nackBursts, schedule.timeoutBursts, schedule.lostGrabs, schedule.unplugs,
                schedule.heldUnplugs);
    std::printf("soak: resident %.0f MB at the start, %.0f MB halfway, %.0f MB at the end (%+.0f MB over the second "
                "half); longest window gap %.2f s, longest frame gap %.2f s\n",
                rssBefore, rssHalfway, rssAfter, rssAfter - rssHalfway, watch.longestWindowGapSeconds(),
                watch.longestFrameGapSeconds());
    for (const std::string &m : snapshots.messages())
        std::printf("soak: message: %s\n", m.c_str());
    for (const std::string &f : snapshots.failures)
        std::printf("soak: failed: %s\n", f.c_str());

    EXPECT_EQ(watch.stalls, std::vector<std::string>{});
    EXPECT_EQ(snapshots.problems, std::vector<std::string>{});
    EXPECT_GT(snapshots.saved, 0);
    EXPECT_GT(schedule.heldUnplugs, 0) << "the run was too short to unplug under a held still";
    EXPECT_EQ(camera->m_pCamera->sensor->width, static_cast<mi_u32>(kWidth));
    EXPECT_EQ(camera->m_pCamera->sensor->height, static_cast<mi_u32>(kHeight));
    for (const char *reg : {"X_ADDR_START", "X_ADDR_END", "Y_ADDR_START", "Y_ADDR_END"})
        EXPECT_EQ(chip(reg), described(reg)) << reg << ": the window is not the preview's";
    EXPECT_EQ(script.problems(), std::vector<std::string>{});
    // The status line is brought up to date on the window's own tick, which
    // may come after the frames that flowed again.
    app_rig::wait_until([&] { return window->statusBar()->currentMessage().isEmpty(); }, 5000);
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "");
}
