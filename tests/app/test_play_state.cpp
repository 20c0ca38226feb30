// Play, pause and stop on the stream threads, and the push/pop rule.
#include "app/options.h"
#include "demo_board_rig.h"
#include "live_rig.h"
#include "modal_script.h"

#include "camera/sensor_state.h"
#include "camera/winport.h"
#include "devicelib/mi_camera.h"
#include "presets/inifile.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The numbers compared here serve the whole file: playStateInForce() gives 2 while playing, 1
// while paused and 0 once stopped. The test walks 2, 1, 2, 0 and looks at the threads, the hold
// and the picture at each step.
TEST_F(LiveView, PlayPauseAndStopDriveTheThreads)
{
    window->onPlay();
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_TRUE(threads());
    ASSERT_TRUE(frames_arrive());
    ASSERT_TRUE(app_rig::wait_until([&] { return pixmap_shown(); }));
    EXPECT_EQ(window->pixmapItem()->pixmap().size(), QSize(320, 240));
    EXPECT_EQ(window->camera()->m_pDisplay->m_nShownWidth.load(), 320);

    // onPlay() is a toggle once the stream runs, so calling it again takes 2 to 1. A pause only
    // sets the display's hold; both threads stay and the alive flag remains set.
    window->onPlay();
    EXPECT_EQ(window->playStateInForce(), 1) << "Play again pauses";
    EXPECT_EQ(hold(), 1);
    EXPECT_TRUE(threads());
    EXPECT_TRUE(alive());

    // onPause() toggles as well. From the paused state it lowers the hold to 0, and the threads
    // that were kept go on delivering frames.
    window->onPause();
    EXPECT_EQ(window->playStateInForce(), 2) << "Pause again plays";
    EXPECT_EQ(hold(), 0);
    EXPECT_TRUE(frames_arrive());

    // A stop goes further than a pause: the threads are gone when onStop() returns, the picture is
    // cleared and the frame counters go back to 0.
    window->onStop();
    EXPECT_EQ(window->playStateInForce(), 0);
    EXPECT_TRUE(no_threads());
    EXPECT_FALSE(alive());
    EXPECT_TRUE(window->pixmapItem()->pixmap().isNull());
    EXPECT_EQ(shown(), 0) << "counters restart";
    EXPECT_EQ(window->camera()->m_pCCamera->m_GoodFrames.Frames(), 0);
}

namespace {

// One call of pushPlayState() or popPlayState() each, so that a test row can spell out a sequence
// of requests as data.
enum Op { PushStop, PushPause, PopStop, PopPause };

// A row of requests made one after another on a playing window, with the state and the counts they
// must leave behind.
struct Sequence {
    const char *name;
    std::vector<Op> ops;
    int inForce;
    // The requests still outstanding at the end. Two pushed stops and one popped leave stops at 1,
    // so the stream remains stopped.
    int stops, pauses;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Sequence. Failures then print the row's name instead of its bytes.
void PrintTo(const Sequence &s, std::ostream *os)
{
    *os << s.name;
}

class PushPop : public LiveView, public ::testing::WithParamInterface<Sequence> {};

} // namespace

// The rule: an outstanding stop gives 0; without one, an outstanding pause gives 1; without
// either, the user's own choice holds. For StopPoppedOverPause the counts go from 1 stop and 1
// pause to 0 and 1, so the state moves from 0 to 1 and not back to 2.
TEST_P(PushPop, StateInForceFollowsTheRule)
{
    // Play comes first so that the user's choice is 2. The rows that end with no outstanding
    // request expect to fall back to it.
    window->onPlay();
    for (Op op : GetParam().ops) {
        switch (op) {
        case PushStop:
            window->pushPlayState(VistrelX::Stop);
            break;
        case PushPause:
            window->pushPlayState(VistrelX::Pause);
            break;
        case PopStop:
            window->popPlayState(VistrelX::Stop);
            break;
        case PopPause:
            window->popPlayState(VistrelX::Pause);
            break;
        }
    }
    EXPECT_EQ(window->playStateInForce(), GetParam().inForce);
    EXPECT_EQ(window->stopCount(), GetParam().stops);
    EXPECT_EQ(window->pauseCount(), GetParam().pauses);
    // Threads exist in the paused state too, so only an expected 0 means that they are gone.
    EXPECT_EQ(threads(), GetParam().inForce != 0);
    EXPECT_EQ(window->requestedPlayState(), 2) << "requests never change the user's choice";
    if (GetParam().inForce == 2) {
        EXPECT_TRUE(frames_arrive());
    }
}

// PopWithoutPush pins the lower bound: a pop at 0 leaves the count at 0. A count of -1 would
// swallow the next push. PauseUnderStop shows that both kinds are counted separately while the
// stop wins.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PushPop,
    ::testing::Values(Sequence{"StopWhilePlaying", {PushStop}, 0, 1, 0},
                      Sequence{"StopPoppedPlaysAgain", {PushStop, PopStop}, 2, 0, 0},
                      Sequence{"TwoStopsOnePop", {PushStop, PushStop, PopStop}, 0, 1, 0},
                      Sequence{"PauseUnderStop", {PushPause, PushStop}, 0, 1, 1},
                      Sequence{"StopPoppedOverPause", {PushPause, PushStop, PopStop}, 1, 0, 1},
                      Sequence{"PausePoppedToo", {PushPause, PushStop, PopStop, PopPause}, 2, 0, 0},
                      Sequence{"PopWithoutPush", {PopStop, PopPause}, 2, 0, 0}),
    [](const ::testing::TestParamInfo<Sequence> &info) { return std::string(info.param.name); });

// Eight threads make 200 balanced pairs each, 1600 in all. An update lost between two threads
// would leave a count other than 0.
TEST_F(LiveView, ConcurrentPausePushesAndPopsLeaveNoCount)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                window->pushPlayState(VistrelX::Pause);
                window->popPlayState(VistrelX::Pause);
            }
        });
    // The main thread turns no events while it sits in join(), so this also needs a pause request
    // from another thread to return without waiting for the main thread.
    for (std::thread &w : workers)
        w.join();
    // Lets the main thread handle what the workers may have queued before the counts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->pauseCount(), 0);
    EXPECT_EQ(window->stopCount(), 0);
}

// A request made on the display thread changes the counts, and for a pause the hold, but leaves
// the play state alone. The state follows when onPlayPauseStop() runs on the main thread; the test
// calls it directly to choose that moment.
TEST_F(LiveView, RequestsOnTheDisplayThreadOnlyCount)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    asDisplay([&] { window->pushPlayState(VistrelX::Pause); });
    EXPECT_EQ(window->pauseCount(), 1);
    EXPECT_EQ(hold(), 1) << "the hold takes effect at once";
    EXPECT_EQ(window->playStateInForce(), 2) << "the state waits for the main thread";
    window->onPlayPauseStop();
    EXPECT_EQ(window->playStateInForce(), 1);

    asDisplay([&] { window->pushPlayState(VistrelX::Stop); });
    EXPECT_EQ(window->stopCount(), 1);
    EXPECT_TRUE(threads()) << "no thread joins itself";
    asDisplay([&] {
        window->popPlayState(VistrelX::Stop);
        window->popPlayState(VistrelX::Pause);
    });
    // Both counts are back at 0 here, yet the state keeps its old value 1 until the rule is
    // applied by the next call. The stop was pushed and popped in between and so never took
    // effect.
    EXPECT_EQ(window->playStateInForce(), 1);
    window->onPlayPauseStop();
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_EQ(hold(), 0);
}

// Seen from a thread that is neither the main one nor a stream thread, pushing a stop is
// synchronous: the caller may rely on both stream threads being gone once the push returns.
TEST_F(LiveView, StopFromAnotherThreadReturnsAfterTheThreadsEnded)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    std::atomic<bool> returned{false};
    std::atomic<bool> joinedFirst{false};
    std::thread caller([&] {
        window->pushPlayState(VistrelX::Stop);
        // Read on the calling thread straight after the push. A look from the main thread later on
        // could find the threads gone even if the push had returned too early.
        joinedFirst = !window->cameraThread() && !window->displayThread();
        returned = true;
    });
    // join() follows only after returned is set, so the main thread is not stuck in join() while
    // the push still needs it.
    ASSERT_TRUE(app_rig::wait_until([&] { return returned.load(); }));
    caller.join();
    EXPECT_TRUE(joinedFirst);
    EXPECT_EQ(window->playStateInForce(), 0);
    // On the main thread the pop applies the rule at once, so the next line sees 2 without any
    // events being turned.
    window->popPlayState(VistrelX::Stop);
    EXPECT_EQ(window->playStateInForce(), 2);
}

TEST_F(LiveView, TheWindowShowsTheDisplaysFrameWithoutACopy)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    ASSERT_TRUE(app_rig::wait_until([&] { return pixmap_shown(); }));
    CImageLoans &loans = window->camera()->m_pDisplay->m_ImageLoans;
    QImage held = window->pixmapItem()->pixmap().toImage();
    // constBits() does not detach. bits() could make a deep copy, and the address would then no
    // longer be that of the display's buffer.
    const uchar *bits = held.constBits();
    EXPECT_TRUE(loans.OnLoan(bits)) << "the pixmap shares the display's own buffer";
    EXPECT_TRUE(frames_arrive());
    EXPECT_TRUE(loans.OnLoan(bits)) << "what is still held stays out of the display's reach";
    window->onStop();
    ASSERT_TRUE(no_threads());
    EXPECT_EQ(held.pixel(0, 0), held.pixel(0, 0)); // still readable after the stream ended
    // The window dropped its pixmap on the stop, so held is the last image on this buffer. From
    // here on bits serves only as an address to look up and must not be read through.
    held = QImage();
    EXPECT_FALSE(loans.OnLoan(bits)) << "the loan ends with its last image";
}

// The display thread is waiting for the main thread while the main thread asks it to end. A stop
// that merely joined would leave the two waiting for each other, so onStop() has to release the
// hand-off as well.
TEST_F(LiveView, StopWhileTheDisplayWaitsInTheHandOff)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    QThread::msleep(200); // the display thread blocks on the busy main thread
    window->onStop();
    EXPECT_TRUE(no_threads());
    EXPECT_EQ(window->playStateInForce(), 0);
}

TEST_F(LiveView, EndedThreadsFallBackToStoppedAndPlayStreamsAgain)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    // Ends the threads without going through onStop(), as when a stream ends by itself. The window
    // still holds the thread objects and still believes it is playing.
    window->camera()->m_pbAlive->store(false);
    ASSERT_TRUE(app_rig::wait_until([&] { return window->cameraThread()->isFinished(); }));
    const QPixmap before = window->pixmapItem()->pixmap();
    // The pixmap's cache key changes when another picture is set, so an equal key shows that the
    // 10 x 10 image never reached the window.
    window->onDrawImage(new QImage(10, 10, QImage::Format_RGB32));
    EXPECT_EQ(window->pixmapItem()->pixmap().cacheKey(), before.cacheKey()) << "a late image is dropped";

    // With the threads ended, Pause does not toggle to 1. The window notices the ended stream, and
    // both the state and the user's choice become 0, which lets the next Play start afresh.
    window->onPause();
    EXPECT_EQ(window->playStateInForce(), 0);
    EXPECT_EQ(window->requestedPlayState(), 0);
    EXPECT_TRUE(no_threads()) << "the ended threads are joined and deleted";
    window->onPlay();
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_TRUE(frames_arrive());
}

namespace {

// A frame size that Play must refuse, in pixels.
struct TooLarge {
    const char *name;
    mi_u32 width, height;
};

void PrintTo(const TooLarge &c, std::ostream *os)
{
    *os << c.name;
}

class FrameTooLarge : public LiveView, public ::testing::WithParamInterface<TooLarge> {};

} // namespace

// A frame the display's stages cannot hold (a raw file of gigabytes whose
// side file says 65535 x 16384, or a row longer than the stages take) would
// never be shown: Play neither buffers it nor paints it black first, says
// why, and leaves the camera stopped; the camera's own size plays as before.
TEST_P(FrameTooLarge, IsRefusedWithAMessage)
{
    const TooLarge &c = GetParam();
    _mi_sensor_t *s = window->camera()->m_pCamera->sensor;
    const mi_u32 width = s->width, height = s->height;
    // The size goes straight into the sensor record, so Play meets it as the camera's current
    // size.
    s->width = c.width;
    s->height = c.height;
    window->onPlay();
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QString("The frame is too large to show (%1 x %2 pixels); the stream was not started.")
                  .arg(c.width)
                  .arg(c.height));
    EXPECT_EQ(window->playStateInForce(), 0);
    EXPECT_EQ(window->requestedPlayState(), 0);
    EXPECT_TRUE(no_threads());
    EXPECT_FALSE(pixmap_shown());
    // A size still at 0 shows that the frame was refused before the display took a buffer for it,
    // not after a failed attempt.
    EXPECT_EQ(window->camera()->m_pDisplay->m_nDisplayBufferSize, 0u) << "no stream buffer taken";

    // The same window must play again once the size is restored, so a refusal may leave nothing
    // behind that blocks the next start.
    s->width = width;
    s->height = height;
    window->onPlay();
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_TRUE(frames_arrive());
}

// The first row is about the total: 65535 x 16384 is 1,073,725,440 pixels. The other two hold only
// 2,000,000 pixels each and are refused for the length of one side, once as width and once as
// height.
INSTANTIATE_TEST_SUITE_P(Frames, FrameTooLarge,
                         ::testing::Values(TooLarge{"MoreBytesThanTheStagesHold", 65535, 16384},
                                           TooLarge{"RowLongerThanTheStagesTake", 2000000, 1},
                                           TooLarge{"ColumnLongerThanTheStagesTake", 1, 2000000}),
                         [](const ::testing::TestParamInfo<TooLarge> &info) { return std::string(info.param.name); });

TEST_F(LiveView, ClosingWhilePlayingJoinsBeforeSaving)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    window->close();
    EXPECT_TRUE(no_threads());
    // Created after the close so that it gives what closing saved. The empty default would show up
    // as a mismatch with the sensor file's name.
    COptions options;
    EXPECT_EQ(options.GetStr(OPT_LAST_SENSOR_FILE_1, ""), window->camera()->m_pCamera->sensor->file_name);
}

// A preset asks for a frame the camera cannot hold: the user is told and the
// stream goes on in the format it had.
TEST_F(LiveView, RefusedPresetFrameSizeIsToldAndTheStreamGoesOn)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    QTemporaryDir dir;
    QFile file(dir.filePath("huge.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Huge]\nIMAGE=100000,100000\n");
    // Closing flushes the text to disk before CIniFile opens the file by name.
    file.close();
    CIniFile ini(window->camera()->m_pSensorState);
    ini.SetFileName(file.fileName().toStdString().c_str());
    QString told;
    {
        // The script has to be in place before the section is loaded: the message box is modal,
        // and LoadSection() does not return until it is answered. The answer also copies the box's
        // text into told.
        ModalScript script({answer_box(&told)});
        ini.LoadSection("Huge", 0);
    }
    EXPECT_TRUE(told.contains("100000 x 100000")) << told.toStdString();
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_TRUE(frames_arrive());
    EXPECT_EQ(window->pixmapItem()->pixmap().size(), QSize(320, 240));
}

// The display thread of a stream being started raises the grab worker's
// pause for a sensor still as soon as it runs, which may be before the
// start has returned; the soak under the thread checker saw the start then
// let the worker grab beside the still's take. Here the pause is raised
// first, standing in for that thread.
TEST_F(DemoBoardWindow, StartingTheStreamKeepsAPauseRaisedMeanwhile)
{
    CDisplay *display = window->camera()->m_pDisplay;
    const CCamera *grab = window->camera()->m_pCCamera;
    // Pausing the display raises the grab worker's m_nPause, which is what the check after
    // onPlay() reads.
    display->Pause(true);
    window->onPlay();
    // Exactly 1: a start that reset the count would give 0, and one that added a pause of its own
    // and kept it would give 2.
    EXPECT_EQ(grab->m_nPause.load(), 1) << "the start lowered a pause it did not raise";
    display->Pause(false);
    // Counted from after the release, and two frames are asked for, so that a single frame already
    // under way does not pass for a running stream.
    const int from = display->m_DisplayFrames.Frames();
    EXPECT_TRUE(app_rig::wait_until([&] { return display->m_DisplayFrames.Frames() >= from + 2; }))
        << "the stream did not play once the pause was released";
    window->onStop();
}

// The stop a register access waits for is let go and the window applies the
// rule before the access sees the stream stopped, as when the window stops
// and starts the stream again between two of its looks: it goes on with the
// stream instead of waiting for a stop nobody holds.
TEST_F(DemoBoardWindow, AccessWaitingForAStopThatIsLetGoGoesOnAtOnce)
{
    window->onPlay();
    const CFrameCounter &frames = window->camera()->m_pDisplay->m_DisplayFrames;
    ASSERT_TRUE(app_rig::wait_until([&] { return frames.Frames() >= 2; })) << "no frames";
    // Pushed as the display thread, the stop is only counted. The stream still runs, and the stop
    // remains pending until the window applies the rule.
    app_rig::as_display(*window, [&] { window->pushPlayState(VistrelX::Stop); });
    std::atomic<bool> returned{false};
    // The register access runs on a thread of its own because BeginAccessRegs() blocks while the
    // stop is pending. It asks for a pause first, and the main thread watches for that below.
    std::thread writer([&] {
        window->BeginAccessRegs();
        window->EndAccessRegs();
        returned = true;
        mi_ExitThread();
    });
    // The window's thread turns no event meanwhile, so the stop stays pending.
    QElapsedTimer asked;
    asked.start();
    // A plain yield loop is used on purpose: turning events here would let the window apply the
    // pending stop and spoil the set-up. The limit of 5000 ms keeps a missing request from hanging
    // the test.
    while (window->pauseCount() == 0 && asked.elapsed() < 5000)
        std::this_thread::yield();
    if (window->pauseCount() != 1) {
        // The thread is joined before FAIL() leaves the function, since destroying a std::thread
        // that is still joinable terminates the program.
        writer.join();
        FAIL() << "the access asked for no pause";
    }
    // Gives the access time to return wrongly, so that the check after it means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "the access did not wait for the pending stop";

    app_rig::as_display(*window, [&] { window->popPlayState(VistrelX::Stop); });
    QElapsedTimer since;
    since.start();
    // With the stop popped, the rule finds no stop to carry out and the stream threads survive.
    // The access has to notice this itself, as it will never see the stream stopped.
    window->onPlayPauseStop();
    // The wait is much longer than the 1000 ms allowed, so an access that falls back on a time-out
    // is measured and reported as late, and its thread can usually still be joined.
    app_rig::wait_until([&] { return returned.load(); }, 15000);
    EXPECT_LT(since.elapsed(), 1000) << "the access returned after (ms)";
    writer.join();
    // The access's own pause is released in EndAccessRegs() on the other thread, so the state may
    // need some events before it is 2 again.
    EXPECT_TRUE(app_rig::wait_until([&] { return window->playStateInForce() == 2; }));
    EXPECT_TRUE(window->cameraThread() && window->displayThread());
    window->onStop();
}

namespace {

// An image file opened while the board plays: its camera starts stopped,
// or playing when the wizard's Play on Start is ticked; either way the
// first Play then streams.
class PlayAfterAnImageFile : public DemoBoardWindow, public ::testing::WithParamInterface<bool> {};

// Returns the step that answers the file dialog. The assertions inside it leave only the lambda,
// so the calling test has to check for itself that the steps ran.
ModalScript::Step open_demo_image()
{
    return [](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        const std::string image = app_rig::demo_image();
        const QFileInfo file(QString::fromStdString(image));
        // The directory is set first because the name typed afterwards has no path and is looked
        // up there.
        dialog->setDirectory(file.absolutePath());
        auto *field = dialog->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        field->setText(file.fileName());
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base class still runs the file dialog's own version.
        static_cast<QDialog *>(dialog)->accept();
    };
}

} // namespace

TEST_P(PlayAfterAnImageFile, TheFirstPlayStreams)
{
    const bool playOnStart = GetParam();
    window->onPlay();
    ASSERT_EQ(window->playStateInForce(), 2);
    {
        // The steps answer the modal windows in the order they open: first the file dialog, then
        // the wizard. The box is set before Finish is pressed, because Finish ends the wizard.
        ModalScript script({open_demo_image(), [playOnStart](QWidget *wizard) {
                                wizard->findChild<QCheckBox *>("checkBox_PlayOnStart")->setChecked(playOnStart);
                                press("pushButton_Finish")(wizard);
                            }});
        window->onOpenImageFile();
        // Two windows seen means that the wizard really appeared; without this a refused file
        // could look like a camera that starts stopped.
        ASSERT_EQ(script.seen.size(), 2u);
    }
    // The camera is fetched anew, since opening the file gives the window another one.
    ASSERT_NE(window->camera(), nullptr);
    ASSERT_EQ(window->camera()->m_pCamera->transport_type, 0x10u) << "the image-file camera plays it";
    EXPECT_EQ(window->playStateInForce(), playOnStart ? 2 : 0);
    // Play is pressed only when the camera starts stopped. With the box ticked the stream already
    // runs, and the toggle would pause it.
    if (!playOnStart)
        window->onPlay();
    EXPECT_EQ(window->playStateInForce(), 2);
    // A hold left over from the board's stream would keep the new camera from showing frames even
    // though the state says 2.
    EXPECT_EQ(window->camera()->m_pDisplay->m_nHold.load(), 0);
    const CFrameCounter &frames = window->camera()->m_pDisplay->m_DisplayFrames;
    EXPECT_TRUE(app_rig::wait_until([&] { return frames.Frames() >= 2; }, 5000)) << "no frame in 5 s";
    window->onPlay();
    EXPECT_EQ(window->playStateInForce(), 1) << "Play again pauses";
    window->onStop();
}

INSTANTIATE_TEST_SUITE_P(PlayOnStart, PlayAfterAnImageFile, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Ticked" : "Unticked"); });
