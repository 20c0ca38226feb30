// From start-up to a streaming camera: the start-up choices, the probe
// results, the wizard and the session kept in the sensor's group.
#include "app/options.h"
#include "app/probe.h"
#include "app/startupdlg.h"
#include "app/startupwiz.h"
#include "live_rig.h"
#include "modal_script.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The COptions lives for this call alone, so the value is in place before the test runs the dialog
// or start-up code that reads it through a COptions of its own.
void seed(TOptionID id, const std::string &value)
{
    COptions options;
    options.SetStr(id, value.c_str());
}

// A literal 0 is an exact match for this overload; it could otherwise convert to a null char
// pointer and so to a string.
void seed(TOptionID id, int value)
{
    COptions options;
    options.SetInt(id, value);
}

} // namespace

TEST_F(WindowTest, ReOpenLeadsThroughTheWizardToAStreamingCamera)
{
    seed(OPT_PROBE_AT_STARTUP, 0);
    seed(OPT_LAST_SENSOR_FILE_1, app_rig::demo_image());
    // The steps answer the modal dialogs in the order they open. The script has to exist before
    // onFirstStartup, which does not return until those dialogs are closed.
    ModalScript script({press("pushButton_Reopen"), press("pushButton_Finish")});
    window->onFirstStartup();
    EXPECT_EQ(script.seen, (std::vector<std::string>{"StartupDlg", "StartupWizDlg"}));
    ASSERT_NE(window->camera(), nullptr);
    EXPECT_EQ(window->playStateInForce(), 2) << "Play on Start";
    ASSERT_TRUE(app_rig::wait_until([&] { return window->pixmapItem() && !window->pixmapItem()->pixmap().isNull(); }));
    EXPECT_FALSE(window->firstStart(0)) << "the wizard runs once per probe";

    window->onZoomOut();
    // The name is copied while the camera is still there, because close() comes before the group
    // is read.
    const std::string group = window->camera()->m_pCamera->sensor->sensor_name;
    window->close();
    EXPECT_EQ(window->cameraThread(), nullptr);
    COptions options;
    options.beginGroup(QString::fromStdString(group));
    // One zoom step out from 100 percent gives 50, and closing the window is what stores it.
    EXPECT_EQ(options.GetInt(OPT_DISPLAY_ZOOM_PERCENT), 50) << "the session lives in the sensor's group";
    EXPECT_EQ(options.GetStr(OPT_STARTUP_DEFAULTS, "unset"), "");
}

namespace {

// One row of planted probe results. No probe thread runs for it: result and cancelled go straight
// to the window through setProbeOutcome.
struct ProbeCase {
    const char *name;
    int result;
    bool cancelled;
    int cameras; // probed with the demo image this many times over
    // Null when the result must open no dialog at all.
    const char *firstDialog;
    bool started;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const ProbeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeRouting : public WindowTest, public ::testing::WithParamInterface<ProbeCase> {};

} // namespace

TEST_P(ProbeRouting, ResultDecidesWhatFollows)
{
    const ProbeCase &c = GetParam();
    if (c.cameras > 0) {
        ASSERT_EQ(CApBase::DeviceProbe(app_rig::demo_image().c_str()), 0);
        if (c.cameras == 2) {
            // The demo file yields one camera, so the second entry repeats its pointer and the
            // count is raised by hand. That is enough for the window to ask which camera to use.
            CApBase::m_pCameras[1] = CApBase::m_pCameras[0];
            CApBase::m_nNumCameras = 2; // the second row shows the same camera
        }
    }
    // The first step fits whichever dialog opens: it takes Continue where there is one and Cancel
    // otherwise. The second cancels a dialog that follows, such as the wizard after the camera
    // choice.
    ModalScript script({[](QWidget *dialog) {
                            auto *cancel = dialog->findChild<QPushButton *>("pushButton_Cancel");
                            auto *cont = dialog->findChild<QPushButton *>("pushButton_Continue");
                            QPushButton *b = cont ? cont : cancel;
                            // Both signals are sent so that the step works whether the dialog
                            // listens for the press or for the click.
                            Q_EMIT b->pressed();
                            Q_EMIT b->clicked();
                        },
                        press("pushButton_Cancel")});
    window->setProbeOutcome(c.result, c.cancelled);
    window->onProbeFinished();
    if (c.firstDialog) {
        ASSERT_FALSE(script.seen.empty());
    }
    // With no dialog expected both sides are empty text, so a dialog that opens anyway fails the
    // case by its name.
    EXPECT_EQ(script.seen.empty() ? "" : script.seen[0], c.firstDialog ? c.firstDialog : "");
    EXPECT_EQ(window->camera() != nullptr, c.started);
}

// The cancelled row has result 0 and a camera in the table, just as OneCamera has, so the flag
// alone sends it back to the choices. Of the failures, 1, 8 and 10 lead to the choices, while 5
// opens nothing.
INSTANTIATE_TEST_SUITE_P(
    Results, ProbeRouting,
    ::testing::Values(ProbeCase{"OneCamera", 0, false, 1, "StartupWizDlg", true},
                      ProbeCase{"TwoCamerasCancelStartsTheFirst", 0, false, 2, "CameraChoice", true},
                      ProbeCase{"CancelledBackToChoices", 0, true, 1, "StartupDlg", false},
                      ProbeCase{"NoCameraBackToChoices", 1, false, 0, "StartupDlg", false},
                      ProbeCase{"NoMatchBackToChoices", 8, false, 0, "StartupDlg", false},
                      ProbeCase{"NotSupportedBackToChoices", 10, false, 0, "StartupDlg", false},
                      ProbeCase{"OtherFailureLeavesNoCamera", 5, false, 0, nullptr, false}),
    [](const ::testing::TestParamInfo<ProbeCase> &info) { return std::string(info.param.name); });

TEST_F(WindowTest, TickingTheProbeBoxWritesAtOnceEvenWhenExitFollows)
{
    seed(OPT_PROBE_AT_STARTUP, 0);
    // The dialog is never run modally; its widgets and slots are driven directly.
    StartupDlg dialog(window);
    auto *box = dialog.findChild<QCheckBox *>("checkBox_ProbeAtStartup");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    box->click();
    // Read before onExit, through a new COptions, so it is the click that must have stored the 1.
    // The same check after onExit shows that leaving does not undo it.
    EXPECT_EQ(COptions().GetInt(OPT_PROBE_AT_STARTUP), 1);
    dialog.onExit();
    EXPECT_EQ(dialog.result(), StartupDlg::Exit);
    EXPECT_EQ(COptions().GetInt(OPT_PROBE_AT_STARTUP), 1);
}

TEST_F(WindowTest, MissingRecentFileIsNotOfferedAndTheNextReopensTheThird)
{
    QTemporaryDir dir;
    const QString first = dir.path() + "/first.sdat", third = dir.path() + "/third.sdat";
    // The files only have to exist to be offered, so they stay empty; neither is opened as a
    // sensor here.
    for (const QString &path : {first, third}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    seed(OPT_LAST_SENSOR_FILE_1, first.toStdString());
    seed(OPT_LAST_SENSOR_FILE_2, (dir.path() + "/gone.sdat").toStdString());
    seed(OPT_LAST_SENSOR_FILE_3, third.toStdString());
    StartupDlg dialog(window);
    QComboBox *files = dialog.recentFiles();
    ASSERT_EQ(files->count(), 2);
    EXPECT_EQ(files->itemText(1), "third.sdat");
    // Row 1 stands for the third option, not the second, because the missing file takes no row.
    // reopenOption() has to map the row back to the option it came from.
    files->setCurrentIndex(1);
    dialog.onReopen();
    EXPECT_EQ(dialog.result(), StartupDlg::Reopen);
    EXPECT_EQ(COptions().GetStr(static_cast<TOptionID>(dialog.reopenOption()), ""), third.toStdString());
}

TEST_F(WindowTest, WizardWithoutSectionsHidesLoadDefaultAndStoresNone)
{
    // This fills the camera table that onProbeFinished works from; setProbeOutcome below supplies
    // only the result.
    ASSERT_EQ(CApBase::DeviceProbe(app_rig::demo_image().c_str()), 0);
    ModalScript script({[](QWidget *dialog) {
        // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also be
        // false just because a parent is not shown.
        EXPECT_TRUE(dialog->findChild<QCheckBox *>("checkBox_LoadDefault")->isHidden());
        EXPECT_TRUE(dialog->findChild<QComboBox *>("comboBox_DefaultSection")->isHidden());
        dialog->findChild<QCheckBox *>("checkBox_PlayOnStart")->setChecked(false);
        Q_EMIT dialog->findChild<QPushButton *>("pushButton_Finish")->pressed();
    }});
    window->setProbeOutcome(0, false);
    window->onProbeFinished();
    ASSERT_NE(window->camera(), nullptr);
    EXPECT_EQ(window->playStateInForce(), 0);
    COptions options(window->camera());
    // contains() is asked because reading the value could not tell a missing key from a stored
    // default.
    EXPECT_FALSE(options.contains("Load Default on start"));
    EXPECT_EQ(options.GetInt(OPT_PLAY_ON_START), 0);
}

TEST_F(WindowTest, SessionKeepsZoomAndSkipsStoredZeroFrames)
{
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    CColorPipe *pipe = window->camera()->m_pColorPipe;
    EXPECT_EQ(pipe->GetState(DISPLAY_ZOOM_PERCENT), 100) << "a new sensor gets 100";
    pipe->SetState(NUM_CAPTURE_FRAMES, 4);
    // Three steps halve the zoom from 100 to 50, 25 and 12.5 percent. The option is a whole
    // number, so 12 is stored, and loading must turn that 12 back into the exact factor 0.125.
    for (int i = 0; i < 3; ++i)
        window->onZoomOut();
    window->saveSession();
    {
        COptions options(window->camera());
        EXPECT_EQ(options.GetInt(OPT_DISPLAY_ZOOM_PERCENT), 12);
        // Replaces the 4 that saveSession stored. The block ends this COptions before loadSession
        // reads the group.
        options.SetInt("Still Num Frames", 0);
    }
    // Moves the zoom away from the saved value, so that the 0.125 below can only come from
    // loading.
    pipe->SetState(DISPLAY_ZOOM_PERCENT, 100);
    window->loadSession();
    EXPECT_EQ(window->zoomFactor(0), 0.125);
    EXPECT_EQ(pipe->GetState(NUM_CAPTURE_FRAMES), 4) << "a stored 0 is not applied";
}

TEST_F(WindowTest, NewSensorSessionResetsOnlyThe24BitBitmap)
{
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    CColorPipe *pipe = window->camera()->m_pColorPipe;
    // Each state is set to before, then loadSession runs without a saveSession in this test. Only
    // the 24bpp row expects a change, from 1 to 0; the zoom is checked apart, going from 50 to
    // 100.
    const struct {
        const char *state;
        int before, after;
    } states[] = {{"Save 24bpp BMP", 1, 0}, {"Save RAW", 1, 1},           {"Save JPEG", 1, 1},
                  {"Save PNG", 1, 1},       {"Num Capture Frames", 4, 4}, {"JPEG Quality (1-100)", 33, 33}};
    for (const auto &s : states) {
        // A name the pipeline does not know gives 0, which must not reach SetState as a state.
        ASSERT_NE(pipe->Str2State(s.state), 0) << s.state;
        pipe->SetState(pipe->Str2State(s.state), s.before);
    }
    pipe->SetState(DISPLAY_ZOOM_PERCENT, 50);
    window->loadSession();
    for (const auto &s : states)
        EXPECT_EQ(pipe->GetState(pipe->Str2State(s.state)), s.after) << s.state;
    EXPECT_EQ(pipe->GetState(DISPLAY_ZOOM_PERCENT), 100);
}

TEST_F(LiveView, OpeningAFileWhileStreamingJoinsTheThreadsFirst)
{
    window->onPlay();
    // Waits until frames flow, so both threads are at work when the file is opened.
    ASSERT_TRUE(frames_arrive());
    ModalScript script({press("pushButton_Cancel")});
    window->probeFile(QString::fromStdString(app_rig::demo_image()));
    EXPECT_EQ(window->cameraThread(), nullptr);
    EXPECT_EQ(window->displayThread(), nullptr);
    ASSERT_NE(window->camera(), nullptr);
    // The new camera is open but not playing, as the wizard was cancelled.
    EXPECT_EQ(window->playStateInForce(), 0);
}

TEST_F(WindowTest, EscOnTheSplashCancels)
{
    ProbeSplash splash;
    QSignalSpy cancelled(&splash, &ProbeSplash::cancelled);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and the count can be read at once.
    QCoreApplication::sendEvent(&splash, &other);
    EXPECT_EQ(cancelled.count(), 0);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&splash, &esc);
    EXPECT_EQ(cancelled.count(), 1);
}

TEST_F(WindowTest, WhileAProbeRunsFurtherProbesAndOpensDoNothing)
{
    // The probe finds no camera here: it says so, then the choices follow.
    ModalScript script({answer_box(), press("pushButton_Continue"), press("pushButton_Continue")});
    window->onProbeForDevices();
    ProbeThread *running = window->probeThread();
    ASSERT_NE(running, nullptr);
    // The second command must leave the first thread in place, which the unchanged pointer shows.
    window->onProbeForDevices();
    EXPECT_EQ(window->probeThread(), running);
    window->probeFile(QString::fromStdString(app_rig::demo_image()));
    EXPECT_EQ(window->camera(), nullptr) << "no file probe under the running one";
    // The dialogs open during this wait, once the probe has ended, so the script must outlive it.
    // The limit is a minute because a real device probe runs.
    ASSERT_TRUE(app_rig::wait_until([&] { return window->probeThread() == nullptr; }, 60000));
}

TEST_F(WindowTest, OtherProbeFailureLeavesAWindowWhoseProbeCommandWorks)
{
    // Result 5 opens no dialog, so the script is set up only afterwards, for the real probe that
    // follows.
    window->setProbeOutcome(5, false);
    window->onProbeFinished();
    EXPECT_EQ(window->camera(), nullptr);
    ModalScript script({answer_box(), press("pushButton_Continue")});
    window->onProbeForDevices();
    EXPECT_NE(window->probeThread(), nullptr);
    ASSERT_TRUE(app_rig::wait_until([&] { return window->probeThread() == nullptr; }, 60000));
}

// The request of the camera played before the probe survives it; the
// wizard's Play on Start must not toggle it into a pause.
TEST_F(WindowTest, PlayOnStartPlaysWhenTheCameraPlayedBeforeTheProbe)
{
    const QString demo = QString::fromStdString(app_rig::demo_image());
    // Ticks the box whatever its stored setting, then hands the wizard to the usual Finish step.
    const ModalScript::Step finishPlaying = [](QWidget *wizard) {
        wizard->findChild<QCheckBox *>("checkBox_PlayOnStart")->setChecked(true);
        press("pushButton_Finish")(wizard);
    };
    {
        // The block ends the first script before the second one is set up for the next wizard.
        ModalScript script({finishPlaying});
        window->probeFile(demo);
    }
    ASSERT_EQ(window->playStateInForce(), 2);
    ModalScript script({finishPlaying});
    window->probeFile(demo);
    // The requested state is checked beside the one in force: a toggle would have turned the
    // earlier request to play into a pause.
    EXPECT_EQ(window->requestedPlayState(), 2);
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_EQ(window->camera()->m_pDisplay->m_nHold.load(), 0) << "the display is not held";
}

// A file whose name is not UTF-8 reaches the window as the text Qt makes of
// its name, which no longer spells it; the window still opens that file.
TEST_F(WindowTest, ImageUnderANameThatIsNotUtf8Opens)
{
    QTemporaryDir dir;
    // The hex escape ends at the m, which is no hex digit; a letter from a to f there would be
    // read as part of it. A lone E9 byte before an m is not valid UTF-8.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/d\xe9mo";
    // Made with mkdir on the raw bytes, because a QString path could not carry them.
    ASSERT_EQ(mkdir(folder.constData(), 0700), 0);
    const QByteArray name = folder + "/b\xe4yer.raw";
    std::ifstream demo(app_rig::demo_image(), std::ios::binary);
    // The temporary stream closes at the end of the statement, so the copy is complete before the
    // window opens it.
    std::ofstream(name.constData(), std::ios::binary) << demo.rdbuf();
    // A precondition: if the name survived the trip through text, the test would prove nothing.
    ASSERT_NE(QFile::encodeName(QFile::decodeName(name)), name) << "the name does not survive the text";
    ModalScript script({press("pushButton_Cancel")});
    window->probeFile(QFile::decodeName(name));
    ASSERT_NE(window->camera(), nullptr);
    // Compared as bytes, so opening some other spelling of the name would fail.
    EXPECT_EQ(QByteArray(window->camera()->m_pCamera->sensor->file_name), name);
}
