// What the default preset file of a started camera decides: the section
// default initialisation means, the preset commands shown, the wizard's
// boxes, the Default command and the interpreter restart.
#include "app/options.h"
#include "gui/dialogs/dialogs.h"
#include "live_rig.h"
#include "modal_script.h"

#include "camera/display.h"
#include "colorpipe/colorpipe.h"
#include "presets/inifile.h"
#include "scripting/cpython.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <string>
#include <vector>

namespace {

// False if the file cannot be opened or takes fewer bytes than given. An existing file is
// replaced, and the data is flushed when `f` closes on return, so callers can have it read at
// once.
bool write_file(const QString &path, const std::string &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(text.c_str(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

// Googletest builds test names from this, so the names of the cases must be unique within a suite
// and made of letters and digits.
template <typename Case> std::string preset_case_name(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// One section per name, each setting "JPEG Quality (1-100)" to its own
// mark so that a test sees which one ran.
std::string sections(const std::vector<std::pair<std::string, int>> &marked)
{
    // The comment line keeps the file from being empty when no section is given. With {"Reset", 1}
    // the text goes on with "[Reset]" and a STATE line that sets the quality to 1.
    std::string text = "; fictional presets for the demo image\n";
    for (const auto &[name, mark] : marked)
        text += "[" + name + "]\nSTATE=JPEG Quality (1-100)," + std::to_string(mark) + "\n\n";
    return text;
}

// The demo image copied beside a preset file of our own, which the
// image-file camera then opens as its default preset file.
class ImageWithPreset : public WindowTest {
  protected:
    QString image() const { return dir.path() + "/bars.raw"; }
    // The file must be written before start(), as the camera takes up its preset file when it is
    // opened.
    void write_preset(const std::string &text) { ASSERT_TRUE(write_file(dir.path() + "/bars.ini", text)); }
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(app_rig::demo_image()), image()));
        // The info file is renamed along with the image, so that the copy has its own description
        // beside it under a matching name.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(std::string(VISTREL_DEMO_DATA) + "/images/demo_bayer_info.txt"),
                                dir.path() + "/bars_info.txt"));
    }
    // Started the way the live-view tests do, without the wizard.
    void start()
    {
        ASSERT_EQ(CApBase::DeviceProbe(image().toUtf8().constData()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
    }
    // Looked up on every call, because the camera does not exist before start().
    CColorPipe *pipe() const { return window->camera()->m_pColorPipe; }
    int mark() const { return pipe()->GetState(JPEG_QUALITY_1_100); }
    QTemporaryDir dir;
};

// One arrangement of sections and settings, with the section name expected from it. The marks play
// no part here, as only the name is asked for and nothing is run.
struct DefaultCase {
    const char *name;
    std::vector<std::pair<std::string, int>> sections;
    const char *stored; // "Startup Defaults", or null
    int monochrome;
    const char *expected;
};

void PrintTo(const DefaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class DefaultSection : public ImageWithPreset, public ::testing::WithParamInterface<DefaultCase> {};

} // namespace

TEST_P(DefaultSection, FollowsThePrecedence)
{
    const DefaultCase &c = GetParam();
    write_preset(sections(c.sections));
    start();
    // With null the option is not touched, which is different from storing an empty name. It can
    // be set only after start(), since it is kept for the camera.
    if (c.stored)
        COptions(window->camera()).SetStr(OPT_STARTUP_DEFAULTS, c.stored);
    // Set in every case, also to 0, so the result does not depend on the value the camera starts
    // with.
    pipe()->SetState(MONOCHROME, c.monochrome);
    EXPECT_EQ(window->defaultSection().toStdString(), c.expected);
}

// In the first case the stored "Gone" is no section, and "Vistrel Initialization" wins although it
// comes second in the file: rank decides, not position. In the last case nothing known exists, and
// the stored name comes back although the file lacks it.
INSTANTIATE_TEST_SUITE_P(
    Presets, DefaultSection,
    ::testing::Values(
        DefaultCase{"StaleStoredNameGivesWay",
                    {{"Demo Initialization", 1}, {"Vistrel Initialization", 2}},
                    "Gone",
                    0,
                    "Vistrel Initialization"},
        DefaultCase{
            "StoredNameThatExistsWins", {{"Vistrel Initialization", 1}, {"My Setup", 2}}, "My Setup", 0, "My Setup"},
        DefaultCase{"MonochromeOn",
                    {{"Demo Initialization", 1}, {"Monochrome Initialization", 2}},
                    nullptr,
                    1,
                    "Monochrome Initialization"},
        DefaultCase{"MonochromeOff",
                    {{"Demo Initialization", 1}, {"Monochrome Initialization", 2}},
                    nullptr,
                    0,
                    "Demo Initialization"},
        DefaultCase{
            "ColorPipeStateOfTheImageFile", {{"Reset", 1}, {"ColorPipe State", 2}}, nullptr, 0, "ColorPipe State"},
        DefaultCase{"NothingKnownAnswersTheStoredName", {{"Reset", 1}}, "Gone", 0, "Gone"}),
    preset_case_name<DefaultCase>);

namespace {

struct CommandCase {
    const char *name;
    std::vector<std::pair<std::string, int>> sections;
    // Entry i belongs to command 161 + i.
    bool shown[4]; // commands 161 to 164
};

void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name;
}

class PresetCommands : public ImageWithPreset, public ::testing::WithParamInterface<CommandCase> {};

} // namespace

TEST_P(PresetCommands, ShownBySection)
{
    const CommandCase &c = GetParam();
    write_preset(sections(c.sections));
    start();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(window->action(161 + i)->isVisible(), c.shown[i]) << 161 + i;
        // Whether a hidden command is enabled does not matter, so only the shown ones are checked.
        if (c.shown[i]) {
            EXPECT_TRUE(window->action(161 + i)->isEnabled()) << 161 + i;
        }
    }
}

// The third case has no "Demo Initialization", yet 162 is shown: for an image file "ColorPipe
// State" serves as the default section as well.
INSTANTIATE_TEST_SUITE_P(
    Presets, PresetCommands,
    ::testing::Values(
        CommandCase{"AllFour",
                    {{"Reset", 1}, {"Demo Initialization", 2}, {"Color Processing ON", 3}, {"Viewfinder ON", 4}},
                    {true, true, true, true}},
        CommandCase{"ResetAndViewfinder", {{"Reset", 1}, {"Viewfinder ON", 2}}, {true, false, false, true}},
        CommandCase{"DefaultByTheImageFileRule", {{"ColorPipe State", 1}}, {false, true, false, false}},
        CommandCase{"NoSections", {}, {false, false, false, false}}),
    preset_case_name<CommandCase>);

TEST_F(ImageWithPreset, CommandsFollowTheFileThePresetsDialogSwitchesTo)
{
    write_preset(sections({{"Reset", 1}}));
    start();
    // The second file shares no section with the first, so a command left from the old file and
    // one missing from the new both show up.
    ASSERT_TRUE(write_file(dir.path() + "/other.ini", sections({{"Viewfinder ON", 1}})));
    auto *presets = window->findChild<PresetsDlg *>();
    ASSERT_NE(presets, nullptr);
    presets->setIniFilePath(dir.path() + "/other.ini");
    EXPECT_FALSE(window->action(161)->isVisible());
    EXPECT_TRUE(window->action(164)->isVisible());
    EXPECT_EQ(presets->sectionList()->count(), 1);
}

TEST_F(ImageWithPreset, AnEmptyPathEmptiesTheFileAndTheList)
{
    write_preset(sections({{"Reset", 1}}));
    start();
    auto *presets = window->findChild<PresetsDlg *>();
    ASSERT_NE(presets, nullptr);
    // The path has to disappear in both places that hold it, the dialog and the window's preset
    // file, and the old sections must not stay listed.
    presets->setIniFilePath(QString());
    EXPECT_TRUE(presets->iniFilePath().isEmpty());
    EXPECT_TRUE(window->defaultIniFile()->m_strFileName.empty());
    EXPECT_EQ(presets->sectionList()->count(), 0);
}

TEST_F(ImageWithPreset, WizardProposesAndLoadsTheDefaultSection)
{
    write_preset(sections({{"Reset", 1}, {"Vistrel Initialization", 2}, {"Demo Initialization", 3}}));
    // The test probes by itself and later hands the window the result, so that onProbeFinished()
    // brings up the wizard within this call.
    ASSERT_EQ(CApBase::DeviceProbe(image().toUtf8().constData()), 0);
    std::string proposed;
    ModalScript script({[&](QWidget *dialog) {
        auto *load = dialog->findChild<QCheckBox *>("checkBox_LoadDefault");
        // The proposal is read before Finish, while the combo box still exists.
        proposed = dialog->findChild<QComboBox *>("comboBox_DefaultSection")->currentText().toStdString();
        load->setChecked(true);
        dialog->findChild<QCheckBox *>("checkBox_PlayOnStart")->setChecked(false);
        Q_EMIT dialog->findChild<QPushButton *>("pushButton_Finish")->pressed();
    }});
    window->setProbeOutcome(0, false);
    window->onProbeFinished();
    ASSERT_NE(window->camera(), nullptr);
    EXPECT_EQ(proposed, "Vistrel Initialization");
    // Mark 2 belongs to "Vistrel Initialization", which outranks both the first section of the
    // file and "Demo Initialization".
    EXPECT_EQ(mark(), 2);
    COptions options(window->camera());
    // Finish also stores the section and the ticked box, for later starts of this camera.
    EXPECT_EQ(options.GetStr(OPT_STARTUP_DEFAULTS, ""), "Vistrel Initialization");
    EXPECT_TRUE(options.GetBool(OPT_LOAD_DEFAULT_ON_START));
}

namespace {

struct NoDefaultCase {
    const char *name;
    const char *stored; // "Startup Defaults", or null
    // The section names as the message lists them, quoted and in the order of the search; it fills
    // the %2 of the expected text.
    const char *lookedFor;
};

void PrintTo(const NoDefaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class WizardWithoutDefault : public ImageWithPreset, public ::testing::WithParamInterface<NoDefaultCase> {};

} // namespace

// The image file's own presets have none of the sections the wizard looks
// for, so its list proposes none: Finish with the load box ticked loads
// nothing and says so, naming the file and the sections it looked for.
TEST_P(WizardWithoutDefault, NamesTheFileAndTheSectionsItLookedFor)
{
    write_preset(sections({{"Reset", 1}, {"Flat Field", 2}}));
    ASSERT_EQ(CApBase::DeviceProbe(image().toUtf8().constData()), 0);
    // No camera is started yet, so the options are reached through the name of the probed sensor.
    // The wizard reads them when it opens, so they must be set before that.
    if (GetParam().stored)
        COptions(CApBase::m_pCameras[0]->sensor->sensor_name).SetStr(OPT_STARTUP_DEFAULTS, GetParam().stored);
    // Starts as "-" because the expected proposal is empty: a wizard step that did not run would
    // otherwise pass.
    QString proposed = "-", told;
    ModalScript script({[&](QWidget *dialog) {
                            proposed = dialog->findChild<QComboBox *>("comboBox_DefaultSection")->currentText();
                            dialog->findChild<QCheckBox *>("checkBox_LoadDefault")->setChecked(true);
                            dialog->findChild<QCheckBox *>("checkBox_PlayOnStart")->setChecked(false);
                            Q_EMIT dialog->findChild<QPushButton *>("pushButton_Finish")->pressed();
                        },
                        answer_box(&told)});
    window->setProbeOutcome(0, false);
    window->onProbeFinished();
    ASSERT_NE(window->camera(), nullptr);
    EXPECT_EQ(proposed, "");
    // Exactly these two boxes in this order: the message comes after the wizard, and no other box
    // follows.
    EXPECT_EQ(script.seen, (std::vector<std::string>{"StartupWizDlg", "NoDefaultSection"}));
    EXPECT_EQ(told.toStdString(),
              QString("No initialization settings were loaded: the preset file \"%1\" has none of the sections "
                      "the start-up wizard looks for (%2), and none of its sections was chosen.")
                  .arg(dir.path() + "/bars.ini", GetParam().lookedFor)
                  .toStdString());
    // The two marks in the file are 1 and 2, so neither section has run.
    EXPECT_NE(mark(), 1);
    EXPECT_NE(mark(), 2);
}

// A stored name is searched for first, and the message lists it first even though the file does
// not have it.
INSTANTIATE_TEST_SUITE_P(
    Presets, WizardWithoutDefault,
    ::testing::Values(NoDefaultCase{"NothingStored", nullptr,
                                    "\"Vistrel Initialization\", \"Demo Initialization\", \"ColorPipe State\""},
                      NoDefaultCase{"StoredNameGone", "Gone",
                                    "\"Gone\", \"Vistrel Initialization\", \"Demo Initialization\", "
                                    "\"ColorPipe State\""}),
    preset_case_name<NoDefaultCase>);

namespace {

// The state before the Default command and what must hold after it. `loads` tells whether the
// section runs, and captureStateAfter whether the capture was left alone or ended.
struct DemoInitCase {
    const char *name;
    int captureState;
    int bestPicture;
    bool recording;
    bool loads;
    int captureStateAfter;
};

void PrintTo(const DemoInitCase &c, std::ostream *os)
{
    *os << c.name;
}

class DefaultCommand : public ImageWithPreset, public ::testing::WithParamInterface<DemoInitCase> {};

} // namespace

TEST_P(DefaultCommand, LoadsOnlyWithNoCaptureOrRecording)
{
    const DemoInitCase &c = GetParam();
    write_preset(sections({{"Demo Initialization", 77}}));
    start();
    // Neither the mark of the section nor left to chance: afterwards 77 means that the section ran
    // and 50 that nothing touched the quality.
    pipe()->SetState(JPEG_QUALITY_1_100, 50);
    pipe()->SetState(STILL_MODE, 0);
    pipe()->SetState(CAPTURE_MODE, c.captureState);
    pipe()->SetState(BEST_PICTURE_MODE, c.bestPicture);
    // Only the flag is set; no recording is started, as the command is to be judged by the flag
    // alone.
    window->camera()->m_pDisplay->m_bRecording = c.recording;
    window->onDemoInit();
    EXPECT_EQ(mark(), c.loads ? 77 : 50);
    EXPECT_EQ(pipe()->GetState(CAPTURE_MODE), c.captureStateAfter);
    // Each stop of the stream must be matched by its release, also when the command refuses to
    // load.
    EXPECT_EQ(window->stopCount(), 0);
}

// The second and last cases both start with capture mode 3. A plain still capture blocks the load
// and keeps its 3, while best-picture mode is ended first, which brings the mode to 0 and lets the
// section load.
INSTANTIATE_TEST_SUITE_P(Presets, DefaultCommand,
                         ::testing::Values(DemoInitCase{"Idle", 0, 0, false, true, 0},
                                           DemoInitCase{"StillCapture", 3, 0, false, false, 3},
                                           DemoInitCase{"Recording", 0, 0, true, false, 0},
                                           DemoInitCase{"BestPictureIsEndedFirst", 3, 1, false, true, 0}),
                         preset_case_name<DemoInitCase>);

// The stop is seen in the stream: a stop empties the image, and the play
// rule starts the threads again once it is popped.
TEST_F(ImageWithPreset, DefaultThatLoadsNothingStillStopsAndResumesTheStream)
{
    write_preset(sections({{"Demo Initialization", 77}}));
    start();
    // The recording flag makes the command load nothing, which leaves the stop and the restart as
    // its only effects.
    window->camera()->m_pDisplay->m_bRecording = true;
    window->onPlay();
    auto shown = [&] { return window->pixmapItem() && !window->pixmapItem()->pixmap().isNull(); };
    // An image has to be there first, or its absence after the command would prove nothing.
    ASSERT_TRUE(app_rig::wait_until(shown));
    window->onDemoInit();
    // Checked straight after the call, before the test waits on events again, so that a new frame
    // has not yet filled the image.
    EXPECT_FALSE(shown()) << "the stream was stopped";
    EXPECT_NE(mark(), 77);
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_TRUE(app_rig::wait_until(shown));
}

TEST_F(ImageWithPreset, RestartRunsThePythonSectionAgain)
{
    // The section appends one byte per run, so the size of this file is the number of runs.
    const QString ran = dir.path() + "/ran.txt";
    write_preset("[Python:]\nopen(r'" + ran.toStdString() + "', 'a').write('x')\n\n[Reset]\nSTATE=Save RAW,1\n");
    start();
    // Without a loaded interpreter the section could not run at all, and the counts below would
    // say nothing about the restart.
    ASSERT_TRUE(CApBase::m_pPython && CApBase::m_pPython->IsLoaded());
    auto runs = [&] {
        QFile f(ran);
        // A file that does not exist yet counts as no run.
        return f.open(QIODevice::ReadOnly) ? f.readAll().size() : 0;
    };
    EXPECT_EQ(runs(), 1) << "run when the presets dialog opened the file";
    window->restartPython();
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(window->stopCount(), 0);
}

TEST_F(ImageWithPreset, AFileEditedElsewhereIsListedAfterReload)
{
    write_preset(sections({{"Reset", 1}}));
    start();
    auto *presets = window->findChild<PresetsDlg *>();
    ASSERT_NE(presets, nullptr);
    // The file changes under the same path and the dialog is not told, as when another program
    // edits it.
    write_preset(sections({{"Reset", 1}, {"Viewfinder ON", 2}}));
    QListWidget *list = presets->sectionList();
    EXPECT_EQ(list->count(), 1) << "the list shows the file as it was";
    // click() runs the connected slots before it returns, so the list can be counted in the next
    // line.
    presets->findChild<QPushButton *>("pushButton_Reload")->click();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "Viewfinder ON");
}

TEST_F(ImageWithPreset, PresetsDialogRunsTheCurrentItemWithTheStreamStopped)
{
    // Two sections share a name but differ in their marks, and the third has its own, so the mark
    // shows which row was run.
    write_preset(sections({{"Reset", 11}, {"Reset", 12}, {"Viewfinder ON", 13}}));
    start();
    auto *presets = window->findChild<PresetsDlg *>();
    ASSERT_NE(presets, nullptr);
    QListWidget *list = presets->sectionList();
    ASSERT_EQ(list->count(), 3) << "every header is listed, duplicates too";
    pipe()->SetState(JPEG_QUALITY_1_100, 50);
    presets->onLoad();
    EXPECT_EQ(mark(), 50) << "no current item, nothing run";
    // The refresh is asked for before the load, so that the check after it can tell whether a
    // request is still waiting.
    window->onRefreshAllDialogs();
    // Rows count from 0, so this is "Viewfinder ON" with mark 13.
    list->setCurrentRow(2);
    presets->onLoad();
    EXPECT_EQ(mark(), 13);
    EXPECT_FALSE(window->refreshPending()) << "the camera stays stopped: the panes are refreshed at once";
    EXPECT_EQ(window->stopCount(), 0);
}

// Return on a section of the list, pressed where a user's key lands, runs
// it once: Load, the dialog's default button, does not run it again.
TEST_F(ImageWithPreset, ReturnOnASectionRunsItOnce)
{
    const QString ran = dir.path() + "/ran.txt";
    // Appending makes a second run visible as a second byte; a STATE line would look the same
    // after one run or two.
    write_preset("[Append]\nPYTHON=open(r'" + ran.toStdString() + "', 'a').write('x')\n");
    start();
    auto *presets = window->findChild<PresetsDlg *>();
    ASSERT_NE(presets, nullptr);
    presets->show();
    presets->activateWindow();
    // The key goes to the focus window, so the dialog must be active before the list is given the
    // focus.
    ASSERT_TRUE(await_active(presets));
    presets->sectionList()->setFocus();
    presets->sectionList()->setCurrentRow(0);
    // Sent to the window and not to the list itself, so the key takes the user's path, where both
    // the list and the default button could react to it.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    QFile f(ran);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the section did not run";
    EXPECT_EQ(f.readAll().size(), 1) << "runs of the section";
    EXPECT_EQ(window->stopCount(), 0);
}

// A preset run from the presets dialog holds the main thread; once it has
// run a while a box offers to stop it, and its Stop ends the preset where
// it is, with a message naming the line. Each preset would run past ten
// seconds without the stop.
struct LongPreset {
    const char *name;
    const char *lines;
    // The start of the expected message, up to the line that was running; the file and what
    // follows it are checked apart from it.
    const char *message;
};

void PrintTo(const LongPreset &c, std::ostream *os)
{
    *os << c.name;
}

class LongPresets : public ImageWithPreset, public ::testing::WithParamInterface<LongPreset> {
  protected:
    // Runs the preset and answers its box with `stop`.
    void stopWith(const ModalScript::Step &stop);
};

TEST_P(LongPresets, StopEndsThemWhereTheyAre)
{
    stopWith(press("pushButton_Stop"));
}

// Esc on the box is its Stop: the box does not just go while the preset
// runs on.
TEST_P(LongPresets, EscEndsThemAsStopDoes)
{
    stopWith(press_key(Qt::Key_Escape));
}

void LongPresets::stopWith(const ModalScript::Step &stop)
{
    // The long lines stand between marks 11 and 22. A final 11 means that the preset began and was
    // ended before its last line.
    write_preset(std::string("[Long]\nSTATE=JPEG Quality (1-100),11\n") + GetParam().lines +
                 "STATE=JPEG Quality (1-100),22\n");
    start();
    auto *presets = window->findChild<PresetsDlg *>();
    ASSERT_NE(presets, nullptr);
    presets->sectionList()->setCurrentRow(0);
    QString message;
    // This second step answers the message that follows the stop. A box of another kind fails the
    // cast and ends the step there.
    ModalScript script({stop, [&](QWidget *box) {
                            auto *m = qobject_cast<QMessageBox *>(box);
                            ASSERT_NE(m, nullptr);
                            message = m->text();
                            m->button(QMessageBox::Ok)->click();
                        }});
    // Returns only when the preset has ended, so both boxes are opened and answered inside this
    // call.
    presets->onLoad();
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(script.seen.size(), 2u);
    EXPECT_EQ(script.seen[0], "PresetStopBox");
    EXPECT_EQ(mark(), 11);
    EXPECT_TRUE(message.startsWith(GetParam().message)) << message.toStdString();
    EXPECT_NE(message.indexOf("\n\nFile:  "), -1) << message.toStdString();
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box went with the preset";
}

// Three waits of 5 s make 15 s for the first case. The last one spins for 12 s within a single
// Python line, so there the stop has to break into a running statement and not merely act between
// two lines.
INSTANTIATE_TEST_SUITE_P(
    Presets, LongPresets,
    ::testing::Values(LongPreset{"Delays", "DELAY=5000\nDELAY=5000\nDELAY=5000\n",
                                 "Preset stopped by the user:\n\nDELAY=5000"},
                      LongPreset{"Poll", "POLL_REG=0x3000,0xFFFF,==0,DELAY=100,TIMEOUT=150\n",
                                 "Preset stopped by the user:\n\nPOLL_REG=0x3000"},
                      LongPreset{"PythonLine",
                                 "PYTHON=import time; end = time.time() + 12\nPYTHON=while time.time() < end: pass\n",
                                 "Preset stopped by the user:\n\nPYTHON=while time.time() < end: pass"}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// What a drag offers: a format and the bytes of its data, built from the
// path of the dropped file.
struct DropCase {
    const char *name;
    const char *format;
    // A plain function pointer, so the lambdas of the cases cannot capture; what they need of the
    // dropped file comes in as `path`.
    QByteArray (*payload)(const QString &path);
    bool accepted;
    // Apart from `accepted`, because a drag can be taken and still change nothing, as with an
    // empty name.
    bool switched;
};

void PrintTo(const DropCase &c, std::ostream *os)
{
    *os << c.name;
}

const char kFileNameW[] = "application/x-qt-windows-mime;value=\"FileNameW\"";

QByteArray utf16(const QString &text)
{
    // Two bytes for each UTF-16 unit in the byte order of the machine. The ending zero is not
    // copied, so a case that wants one adds it.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

class PresetsDrop : public ImageWithPreset, public ::testing::WithParamInterface<DropCase> {};

} // namespace

TEST_P(PresetsDrop, SwitchesTheDefaultFileOnlyForADroppedFileName)
{
    const DropCase &c = GetParam();
    write_preset(sections({{"Reset", 1}}));
    start();
    // The accented letter makes a wrong conversion between UTF-16, the path and UTF-8 visible.
    const QString dropped = dir.path() + "/dropped é.ini";
    const QString ran = dir.path() + "/ran.txt";
    // The Python section leaves a file behind as soon as the preset file is opened, and
    // "Viewfinder ON" brings up command 164: two traces of a switch besides the path.
    ASSERT_TRUE(write_file(dropped, ("[Python:]\nopen(r'" + ran.toStdString() + "', 'w').write('x')\n\n"
                                     "[Viewfinder ON]\nSTATE=JPEG Quality (1-100),7\n")));
    auto *presets = window->findChild<PresetsDlg *>();
    ASSERT_NE(presets, nullptr);
    const QString before = presets->iniFilePath();
    QMimeData data;
    data.setData(c.format, c.payload(dropped));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(presets, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
    // Qt delivers a drop only after the drag was accepted on entering, so the refused format gets
    // none here either.
    if (c.accepted) {
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(presets, &drop);
        EXPECT_TRUE(drop.isAccepted());
    }
    // Without a switch the path must be the one from before, both in the dialog and in the window.
    const QString now = c.switched ? dropped : before;
    EXPECT_EQ(presets->iniFilePath(), now);
    EXPECT_EQ(QString::fromUtf8(window->defaultIniFile()->m_strFileName.c_str()), now);
    EXPECT_EQ(QFile::exists(ran), c.switched) << "the dropped file's Python section";
    EXPECT_EQ(window->action(164)->isVisible(), c.switched);
    EXPECT_EQ(window->stopCount(), 0);
}

// Two zero bytes are one UTF-16 zero, so the first case must ignore "/elsewhere.ini" behind it.
// The second has neither an ending zero nor an even length, and its stray byte must not enter the
// name. The third holds only a zero, an empty name, and must keep the old file.
INSTANTIATE_TEST_SUITE_P(
    Presets, PresetsDrop,
    ::testing::Values(
        DropCase{"NameEndsAtItsFirstZero", kFileNameW,
                 [](const QString &path) { return utf16(path) + QByteArray(2, 0) + utf16("/elsewhere.ini"); }, true,
                 true},
        DropCase{"NameWithAnOddLastByte", kFileNameW, [](const QString &path) { return utf16(path) + "x"; }, true,
                 true},
        DropCase{"EmptyNameChangesNothing", kFileNameW, [](const QString &) { return QByteArray(2, 0); }, true,
                 false},
        DropCase{"OtherFormatRefused", "text/uri-list",
                 [](const QString &path) { return QUrl::fromLocalFile(path).toEncoded(); }, false, false}),
    preset_case_name<DropCase>);
