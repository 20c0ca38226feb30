// The file, edit, view and help commands: what they hand to the desktop,
// the preset file chooser and the main toolbar's visibility.
#include "app/options.h"
#include "app_rig.h"
#include "modal_script.h"

#include "colorpipe/capture.h"
#include "gui/dialogs/dialogs.h"
#include "gui/pages/desktop_open.h"
#include "gui/pages/imagectrldlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>

#include <functional>
#include <ostream>
#include <vector>

namespace {

// Runs the window's commands and the preset dialog's Edit button with the desktop replaced by a
// recorder. record_url keeps each URL in gOpened and answers with gDesktopTakesIt, so a test sees
// what would have been opened and can play a desktop that has no application for it. FileCommands
// installs the recorder, and its start() brings up a camera on a copied demo image; the
// parameterized fixtures build on it with tables of commands. Boxes and file choosers are modal,
// so a ModalScript has to be in place before the command that raises one.
std::vector<QUrl> gOpened;
// Whether the desktop has an application for what it is handed; without
// one it answers false, as QDesktopServices::openUrl does.
bool gDesktopTakesIt = true;

// The URL is recorded even when the answer is false, so the tests of a refusal can still check
// what was tried.
bool record_url(const QUrl &url)
{
    gOpened.push_back(url);
    return gDesktopTakesIt;
}

class FileCommands : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Both globals outlive a test. A false left over from an earlier one would turn the next
        // test's opens into failure boxes.
        gOpened.clear();
        gDesktopTakesIt = true;
        SetDesktopOpener(record_url);
    }
    void TearDown() override
    {
        SetDesktopOpener(nullptr);
        WindowTest::TearDown();
    }
    // The info file and bars.ini share the image's base name and folder, and bars.ini is the
    // preset file the edit commands are later expected to open. All three are in place before the
    // probe looks at the image.
    void start()
    {
        ASSERT_TRUE(QFile::copy(QString::fromStdString(app_rig::demo_image()), dir.path() + "/bars.raw"));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(std::string(VISTREL_DEMO_DATA) + "/images/demo_bayer_info.txt"),
                                dir.path() + "/bars_info.txt"));
        ASSERT_TRUE(write(dir.path() + "/bars.ini"));
        // The probe answers 0 on success. It has to come before StartCamera, which picks the
        // camera by its index.
        ASSERT_EQ(CApBase::DeviceProbe((dir.path() + "/bars.raw").toUtf8().constData()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
        presets = window->findChild<PresetsDlg *>();
        ASSERT_NE(presets, nullptr);
    }
    // True needs both a successful open and a positive byte count; the && keeps write() from
    // running on a file that did not open.
    static bool write(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("[Plain]\nSTATE=JPEG Quality (1-100),7\n") > 0;
    }
    // Reads through a new COptions each time, so a test sees the stored option and not a value the
    // dialog holds. Needs a running camera.
    std::string lastIniFile()
    {
        COptions options(window->camera());
        return options.GetStr("Last Ini File", "");
    }
    // Removed with its contents when the fixture is destroyed, which is after TearDown, so the
    // camera's files last as long as the test.
    QTemporaryDir dir;
    // A child of the window, which owns it; null until start() has run.
    PresetsDlg *presets = nullptr;
};

// No ModalScript is set up, as nothing may appear that needs an answer: without a camera the
// commands have to return quietly.
TEST_F(FileCommands, WithoutACameraNothingOpens)
{
    window->onEditDefaultPresetsFile();
    window->onEditSensorFile();
    window->onOpenPresetsFile();
    EXPECT_TRUE(gOpened.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FileCommands, EditHandsTheLocalFilesToTheDesktop)
{
    start();
    window->onEditDefaultPresetsFile();
    window->onEditSensorFile();
    ASSERT_EQ(gOpened.size(), 2u);
    EXPECT_EQ(gOpened[0], QUrl::fromLocalFile(dir.path() + "/bars.ini"));
    EXPECT_EQ(gOpened[1], QUrl::fromLocalFile(QFile::decodeName(window->camera()->m_pCamera->sensor->file_name)));
    EXPECT_TRUE(gOpened[1].isLocalFile());
}

TEST_F(FileCommands, PresetsEditHandsThePresetFileToTheDesktop)
{
    start();
    presets->findChild<QPushButton *>("pushButton_Edit")->click();
    ASSERT_EQ(gOpened.size(), 1u);
    EXPECT_EQ(gOpened[0], QUrl::fromLocalFile(dir.path() + "/bars.ini"));
}

// start() is not called, since these commands need no camera. The last check catches both commands
// opening the same page.
TEST_F(FileCommands, WebPagesAreTheProjectsOwn)
{
    window->onHomepage();
    window->onBugreport();
    ASSERT_EQ(gOpened.size(), 2u);
    for (const QUrl &url : gOpened) {
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_EQ(url.host(), "norvane-imaging.example");
    }
    EXPECT_NE(gOpened[0], gOpened[1]);
}

// Both members are callables because the table is built when the suite is set up, before there is
// a window, a dialog or a temporary folder to name.
struct OpenCase {
    const char *name;
    std::function<void(VistrelX *, PresetsDlg *)> run;
    std::function<QString(VistrelX *, const QString &dir)> what; // the path or address the user is told
};

void PrintTo(const OpenCase &c, std::ostream *os)
{
    *os << c.name;
}

class DesktopOpen : public FileCommands, public ::testing::WithParamInterface<OpenCase> {};

// With no application on the desktop for it, each command says what it
// could not open.
TEST_P(DesktopOpen, WithoutAHandlerTheUserIsToldWhatCouldNotBeOpened)
{
    start();
    // Gives the ImageSaveFolder case a known answer: with the capture file at stills/snap, the
    // button should hand over the stills folder and not the file.
    window->captureObject()->m_strCaptureFile = QFile::encodeName(dir.path() + "/stills/snap").toStdString();
    gDesktopTakesIt = false;
    QString told;
    {
        // The answer handler copies the box's text into told. Comparing the whole of script.seen
        // also rules out a second box.
        ModalScript script({answer_box(&told)});
        GetParam().run(window, presets);
        EXPECT_EQ(script.seen, std::vector<std::string>{"DesktopOpenFailed"});
    }
    ASSERT_EQ(gOpened.size(), 1u);
    const QString what = GetParam().what(window, dir.path());
    // Local files are compared as plain paths and web addresses as full URLs, so one check serves
    // the whole table.
    EXPECT_EQ(gOpened[0].isLocalFile() ? gOpened[0].toLocalFile() : gOpened[0].toString(), what);
    EXPECT_TRUE(told.contains("\"" + what + "\"")) << told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DesktopOpen,
    ::testing::Values(
        OpenCase{
            "BugReport", [](VistrelX *w, PresetsDlg *) { w->onBugreport(); },
            [](VistrelX *, const QString &) { return QString("https://norvane-imaging.example/vistrelx/issues/new"); }},
        OpenCase{"Homepage", [](VistrelX *w, PresetsDlg *) { w->onHomepage(); },
                 [](VistrelX *, const QString &) { return QString("https://norvane-imaging.example/vistrelx/"); }},
        OpenCase{"ViewPresetsFile", [](VistrelX *w, PresetsDlg *) { w->onEditDefaultPresetsFile(); },
                 [](VistrelX *, const QString &d) { return d + "/bars.ini"; }},
        OpenCase{
            "ViewSensorDataFile", [](VistrelX *w, PresetsDlg *) { w->onEditSensorFile(); },
            [](VistrelX *w, const QString &) { return QFile::decodeName(w->camera()->m_pCamera->sensor->file_name); }},
        OpenCase{"PresetsEdit",
                 [](VistrelX *, PresetsDlg *p) { p->findChild<QPushButton *>("pushButton_Edit")->click(); },
                 [](VistrelX *, const QString &d) { return d + "/bars.ini"; }},
        OpenCase{"ImageSaveFolder",
                 [](VistrelX *w, PresetsDlg *) {
                     w->findChild<ImageCtrlDlg *>()->findChild<QPushButton *>("pushButton_Folder")->click();
                 },
                 [](VistrelX *, const QString &d) { return d + "/stills"; }}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// Starts the demo board instead of calling start(), because start() writes the very preset file
// that has to be absent here.
class MissingFileOpen : public FileCommands, public ::testing::WithParamInterface<OpenCase> {
  protected:
    // The board's processor sensor, whose demo has no preset file.
    void start_board_sensor_without_presets()
    {
        setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
        ASSERT_EQ(CApBase::DeviceProbeDll(VISTREL_DEMO_DATA "/sensor_data", VISTREL_DEMOBOARD), 0);
        int n = 0;
        // The sensor is looked up by name. The bound is tested first so that the list is not read
        // past its end, and n equal to the count means it was not found.
        while (n < CApBase::m_nNumCameras && std::string(CApBase::m_pCameras[n]->sensor->sensor_name) != "NV1550")
            ++n;
        ASSERT_LT(n, CApBase::m_nNumCameras);
        {
            // Starting this camera raises the wizard, which would otherwise wait for an answer.
            ModalScript wizard({press("pushButton_Cancel")});
            window->StartCamera(n);
        }
        ASSERT_NE(window->camera(), nullptr);
        presets = window->findChild<PresetsDlg *>();
        ASSERT_NE(presets, nullptr);
    }
};

} // namespace

// A file that is not there is said to be missing, with its path, and is not
// handed to the desktop, which would take the blame for it.
TEST_P(MissingFileOpen, SaysTheFileDoesNotExist)
{
    start_board_sensor_without_presets();
    const QString ini = GetParam().what(window, QString());
    // The case only means something while the file is absent, so a preset file added to the demo
    // data stops the test here.
    ASSERT_FALSE(QFileInfo::exists(ini)) << ini.toStdString();
    // If the file were handed over after all, the recorder would refuse it and a box would still
    // appear; the empty gOpened and the exact text below tell the two apart.
    gDesktopTakesIt = false;
    QString told;
    {
        ModalScript script({answer_box(&told)});
        GetParam().run(window, presets);
        EXPECT_EQ(script.seen, std::vector<std::string>{"DesktopOpenFailed"});
    }
    EXPECT_TRUE(gOpened.empty());
    EXPECT_EQ(told.toStdString(),
              QString("Could not open \"%1\": the file does not exist.").arg(QDir::toNativeSeparators(ini)).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MissingFileOpen,
    ::testing::Values(
        OpenCase{"ViewPresetsFile", [](VistrelX *w, PresetsDlg *) { w->onEditDefaultPresetsFile(); },
                 [](VistrelX *, const QString &) { return QString(VISTREL_DEMO_DATA "/apps_data/NV1550-demo.ini"); }},
        OpenCase{"PresetsEdit",
                 [](VistrelX *, PresetsDlg *p) { p->findChild<QPushButton *>("pushButton_Edit")->click(); },
                 [](VistrelX *, const QString &) { return QString(VISTREL_DEMO_DATA "/apps_data/NV1550-demo.ini"); }}),
    [](const auto &info) { return std::string(info.param.name); });

// Runs the command twice. The cancel has to leave both the dialog's file and the stored option
// alone, and the accepted choice has to change both.
TEST_F(FileCommands, OpenIniFileStartsAtTheLastOneAndKeepsACancel)
{
    start();
    const QString last = dir.path() + "/last.ini", chosen = dir.path() + "/chosen.ini";
    ASSERT_TRUE(write(last));
    ASSERT_TRUE(write(chosen));
    {
        COptions options(window->camera());
        // This differs from the bars.ini that start() set up, so a chooser that offers last.ini
        // can only have it from the option.
        options.SetStr("Last Ini File", last.toUtf8().constData());
    }
    const QString before = presets->iniFilePath();
    QStringList offered;
    {
        ModalScript script({[&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "Open Ini (Presets) File");
            offered = dialog->selectedFiles();
            dialog->reject();
        }});
        window->onOpenPresetsFile();
    }
    EXPECT_EQ(offered, QStringList{last});
    EXPECT_EQ(presets->iniFilePath(), before);
    EXPECT_EQ(lastIniFile(), last.toStdString());

    {
        ModalScript script({[&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            // The name is typed, as a user would: selectFile() leaves the
            // name field alone while it has the focus, and the field still
            // holds the last file's name, so whether the choice took hung
            // on when the window got its focus.
            auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            // A bare name is enough because the chooser is in the last file's folder, where
            // chosen.ini lies too; the next check confirms the full path.
            name->setText(QFileInfo(chosen).fileName());
            EXPECT_EQ(dialog->selectedFiles(), QStringList{chosen});
            // QFileDialog::accept() is protected while QDialog's is public. The call is virtual,
            // so the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        }});
        window->onOpenPresetsFile();
    }
    EXPECT_EQ(presets->iniFilePath(), chosen);
    EXPECT_EQ(lastIniFile(), chosen.toStdString());
}

TEST_F(FileCommands, ViewToolbarTwiceRestoresIt)
{
    QToolBar *bar = window->form().mainToolBar;
    // isHidden() tells the toolbar's own state, whereas isVisible() would also depend on the
    // window being on screen.
    const bool hidden = bar->isHidden();
    window->onViewToolbar();
    EXPECT_NE(bar->isHidden(), hidden);
    window->onViewToolbar();
    EXPECT_EQ(bar->isHidden(), hidden);
}

} // namespace
