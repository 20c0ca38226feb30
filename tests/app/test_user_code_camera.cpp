// User code that the window's thread runs (a console statement, a preset
// and its Python, a toolbar button or script, the section run after a
// still, the Default command, the console's Restart, a User Control Panel
// box's setter, a script's thread that a statement waits for, the [Python:]
// section of a camera as it starts, the section chosen in the start-up
// wizard) asks for what replaces the camera or
// ends the window: a probe with the other board camera chosen, an image
// file opened, the other sensor description opened, Exit; or it reads the
// description again. The code runs to its end on what it started with,
// what it asked for follows, and the window takes the next statement. A
// freed dock, preset file, sensor state or camera object under the code is
// a sanitizer report; a window that waits for the interpreter lock its own
// thread holds is a hang.
#include "board_data_home.h"
#include "demo_board_rig.h"
#include "hang_guard.h"
#include "live_rig.h"
#include "modal_script.h"

#include "app/camera_gate.h"
#include "gui/dialogs/dialogs.h"
#include "gui/dialogs/pythondlg.h"
#include "gui/dialogs/scriptablewidget.h"
#include "gui/propertybrowser/qtvariantproperty.h"
#include "gui/dialogs/scriptabledlg.h"
#include "scripting/pyhelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QList>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const char *const kSensors[] = {"NV1890", "NV1550"};

// What the user code asks for.
enum class Effect { OtherCamera, ImageFile, OtherDescription, Closed, Same };

struct Asked {
    const char *name;
    const char *code; // one line of Python
    Effect effect;
};

const Asked kAsked[] = {
    {"Probe", "vistrel.command(vistrel.ID_FILE_PROBEFORDEVICES)", Effect::OtherCamera},
    {"OpenImage", "vistrel.command(vistrel.ID_FILE_OPENIMAGEFILE)", Effect::ImageFile},
    {"OpenSensor", "vistrel.command(57601)", Effect::OtherDescription},
    {"Exit", "vistrel.command(57665)", Effect::Closed},
    {"ReadDescription", "midlib.Camera().refresh_sensor_file()", Effect::Same},
};

class UserCodeWindow;

// Where the user code runs: the preset file's sections it needs, and how
// it is set going.
struct Runner {
    const char *name;
    // The sections of the started camera's default preset file (the
    // NV1890's); `python` is the asking line followed by the end mark.
    std::string (*presets)(const std::string &python);
    void (*run)(UserCodeWindow &test, const std::string &python);
    // The camera whose [Python:] section holds the code starts from this
    // run (the NV1550): what is asked then acts on it.
    bool startsOther = false;
    // The section the user chooses in the start-up wizard of the camera
    // this run starts again (the NV1890); null: the wizard is cancelled.
    const char *wizardSection = nullptr;
};

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

// A preset whose Python asks, and whose next line writes a register of the
// camera it started on.
std::string asking_lines(const std::string &python)
{
    return "PYTHON=" + python + "\nREG=0x301E, 0xA8\nLOG=gate\n";
}

// The window on the board's first camera (the NV1890), its default preset
// file written by the test.
class UserCodeWindow : public WindowTest {
  public:
    VistrelX *win() const { return window; }
    PythonDlg *console() const { return window->findChild<PythonDlg *>(); }
    PresetsDlg *presets() const { return window->findChild<PresetsDlg *>(); }
    void type(const std::string &statement)
    {
        PythonDlg *dlg = console();
        ASSERT_NE(dlg, nullptr);
        auto *line = dlg->findChild<QLineEdit *>("lineEdit_Command");
        line->setText(QString::fromStdString(statement));
        QTest::keyClick(line, Qt::Key_Return);
    }
    std::string mainText(const char *name)
    {
        HostLock lock;
        return _getMainVariableStr(name);
    }
    void script(const std::string &code) { app_rig::run_script(*window, code); }
    BoardDataHome home;

  protected:
    // The second camera's preset file holds `otherPython` as its [Python:].
    void startOnTheBoard(const std::string &otherPython)
    {
        ASSERT_TRUE(writePresets(0, "; nothing yet\n"));
        ASSERT_TRUE(writePresets(1, otherPython.empty() ? "; nothing\n" : "[Python:]\n" + otherPython + "\n"));
        setenv("MI_HOME", home.path().c_str(), 1);
        ASSERT_EQ(CApBase::DeviceProbe(nullptr), 0);
        {
            ModalScript wizard({press("pushButton_Cancel")});
            window->StartCamera(0);
        }
        ASSERT_EQ(sensor(), kSensors[0]);
        window->show();
        script("gate_done = 'no'\ngate_after = 'no'\n");
    }
    void setPresets(const std::string &text)
    {
        ASSERT_TRUE(writePresets(0, text));
        ASSERT_NE(presets(), nullptr);
        presets()->FillSectionList();
    }
    bool writePresets(int n, const std::string &text)
    {
        QFile f(QString::fromStdString(home.path() + "/apps_data/" + kSensors[n] + "-demo.ini"));
        QDir().mkpath(QString::fromStdString(home.path() + "/apps_data"));
        return f.open(QIODevice::WriteOnly) && f.write(text.c_str(), qint64(text.size())) == qint64(text.size());
    }
    std::string sensor() const
    {
        const CApBase *camera = window->camera();
        return camera && camera->m_pCamera && camera->m_pCamera->sensor ? camera->m_pCamera->sensor->sensor_name
                                                                          : "";
    }
    // The user: picks the cameras given in turn, opens the file the ask
    // wants, cancels the wizard (noting whether the window was still up as
    // it came) and answers any other box OK, on whichever loop shows them.
    class User : public QObject {
      public:
        User(UserCodeWindow &test, std::vector<int> cameras, std::string file, const char *wizardSection)
            : m_test(test), m_cameras(std::move(cameras)), m_file(std::move(file)), m_wizardSection(wizardSection)
        {
            connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
            m_timer.start(20);
        }
        std::string seen;

      private:
        // Every dialog shown and not answered yet, the latest shown last.
        void answer()
        {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
                    open(dialog);
                else if (qobject_cast<QDialog *>(w) && w->isVisible() && !m_answered.contains(w)) {
                    m_answered.push_back(w);
                    seen += " " + w->objectName().toStdString();
                    answer(w);
                }
        }
        // The name typed as a user types it, again while the dialog is up:
        // a dialog still reading its folder may keep no selection.
        void open(QFileDialog *dialog)
        {
            const QFileInfo file(QString::fromStdString(m_file));
            dialog->setDirectory(file.absolutePath());
            if (auto *field = dialog->findChild<QLineEdit *>("fileNameEdit"))
                field->setText(file.fileName());
            static_cast<QDialog *>(dialog)->accept();
        }
        void answer(QWidget *modal)
        {
            if (auto *list = modal->findChild<QListWidget *>("listWidget_Cameras")) {
                list->setCurrentRow(m_cameras.empty() ? 0 : m_cameras.front());
                if (!m_cameras.empty())
                    m_cameras.erase(m_cameras.begin());
                press("pushButton_Ok")(modal);
            } else if (modal->objectName() == "StartupWizDlg" && m_wizardSection) {
                finish(modal, std::exchange(m_wizardSection, nullptr));
            } else if (modal->objectName() == "StartupWizDlg") {
                m_test.shownAtWizard = m_test.shownAtWizard && m_test.window->isVisible();
                press("pushButton_Cancel")(modal);
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seen += " (" + box->text().toStdString() + ")";
                box->button(QMessageBox::Ok)->click();
            }
        }
        // The wizard's section chosen and loaded, nothing else of it.
        static void finish(QWidget *wizard, const char *section)
        {
            wizard->findChild<QCheckBox *>("checkBox_LoadDefault")->setChecked(true);
            auto *sections = wizard->findChild<QComboBox *>("comboBox_DefaultSection");
            sections->setCurrentIndex(sections->findText(section));
            for (const char *other : {"checkBox_ColorProcessing", "checkBox_Monochrome", "checkBox_PlayOnStart"})
                wizard->findChild<QCheckBox *>(other)->setChecked(false);
            Q_EMIT wizard->findChild<QPushButton *>("pushButton_Finish")->pressed();
        }
        UserCodeWindow &m_test;
        std::vector<int> m_cameras;
        std::string m_file;
        const char *m_wizardSection;
        QList<QPointer<QWidget>> m_answered;
        QTimer m_timer;
    };
    // The cameras the user picks in turn, and the file the ask opens.
    std::vector<int> cameraPicks(const Runner &runner) const
    {
        std::vector<int> picks;
        if (runner.startsOther || runner.wizardSection)
            picks.push_back(runner.startsOther ? 1 : 0);
        picks.push_back(runner.startsOther ? 0 : 1);
        return picks;
    }
    std::string fileOpened(const Runner &runner, const Asked &asked) const
    {
        if (asked.effect == Effect::ImageFile)
            return app_rig::demo_image();
        return home.path() + "/sensor_data/" + kSensors[runner.startsOther ? 0 : 1] + "-demo.sdat";
    }
    // Whether what was asked has happened, once nothing waits any more.
    bool done(const Asked &asked, const std::string &before) const
    {
        if (window->probeThread() || window->cameraGate().Waiting())
            return false;
        switch (asked.effect) {
        case Effect::OtherCamera:
        case Effect::OtherDescription:
            return !sensor().empty() && sensor() != before;
        case Effect::ImageFile:
            return window->camera() && window->camera()->m_pCamera->transport_type == 0x10u;
        case Effect::Closed:
            return window->isHidden();
        case Effect::Same:
            return sensor() == before;
        }
        return false;
    }
    bool shownAtWizard = true;
};

class UserCodeCamera : public UserCodeWindow, public ::testing::WithParamInterface<std::tuple<Runner, Asked>> {
  protected:
    void SetUp() override
    {
        UserCodeWindow::SetUp();
        const Runner &runner = std::get<0>(GetParam());
        python = std::string(std::get<1>(GetParam()).code) + "; gate_done = 'yes'";
        ASSERT_NO_FATAL_FAILURE(startOnTheBoard(runner.startsOther ? python : ""));
        ASSERT_NO_FATAL_FAILURE(setPresets(runner.presets(python)));
    }
    std::string python;
};

void PrintTo(const std::tuple<Runner, Asked> &c, std::ostream *os)
{
    *os << std::get<0>(c).name << "/" << std::get<1>(c).name;
}

std::string no_sections(const std::string &)
{
    return "; nothing\n";
}

QscriptableWidget *panel_page(VistrelX *window)
{
    QScriptableDlg *dlg = window->scriptDlg();
    return dlg ? qobject_cast<QscriptableWidget *>(dlg->ui().tabWidget->widget(0)) : nullptr;
}

// The camera the user then picks starts, its first start since the probe.
void probe_again(UserCodeWindow &t, const std::string &)
{
    t.win()->action(33307)->trigger();
}

void press_user_button(UserCodeWindow &t, const std::string &)
{
    t.win()->action(VistrelX::userButtonId(0, 0))->trigger();
}

const Runner kRunners[] = {
    {"ConsoleLine", no_sections, [](UserCodeWindow &t, const std::string &python) { t.type(python); }},
    {"PresetPythonLine", [](const std::string &python) { return "[Asks]\n" + asking_lines(python); },
     [](UserCodeWindow &t, const std::string &) { t.presets()->loadSection("Asks"); }},
    {"PresetPythonSection", [](const std::string &python) { return "[Python:]\n" + python + "\n"; },
     [](UserCodeWindow &t, const std::string &) { t.presets()->loadSection("Python:"); }},
    {"ToolbarButton", [](const std::string &python) { return "[Toolbar: Ask]\n" + asking_lines(python); },
     press_user_button},
    {"ToolbarScript", [](const std::string &python) { return "[Toolbar: Python: Ask]\n" + python + "\n"; },
     press_user_button},
    {"PostStillCapture", [](const std::string &python) { return "[Post Still Capture]\n" + asking_lines(python); },
     [](UserCodeWindow &t, const std::string &) {
         // The Snapshot that ends the still runs the section.
         ASSERT_NO_FATAL_FAILURE(
             app_rig::save_still(t.win(), QString::fromStdString(t.home.path() + "/still"), {SAVE_24BPP_BMP}));
     }},
    {"DefaultCommand", [](const std::string &python) { return "[Vistrel Initialization]\n" + asking_lines(python); },
     [](UserCodeWindow &t, const std::string &) { t.win()->action(162)->trigger(); }},
    {"ConsoleRestart", [](const std::string &python) { return "[Python:]\n" + python + "\n"; },
     [](UserCodeWindow &t, const std::string &) { t.console()->onRestart(); }},
    {"PanelSetter", no_sections,
     [](UserCodeWindow &t, const std::string &python) {
         t.script("vistrel.add_check_box('Gate', 'G', 'Ask', lambda: False, lambda v: exec(" + quoted(python) +
                  ", globals()))\n");
         QscriptableWidget *page = panel_page(t.win());
         ASSERT_NE(page, nullptr);
         QtVariantProperty *box = page->control("G", "Ask");
         ASSERT_NE(box, nullptr);
         box->setValue(true);
     }},
    {"ThreadInAStatement", no_sections,
     [](UserCodeWindow &t, const std::string &python) {
         const std::string code = python.substr(0, python.find(';'));
         t.type("import threading; t = threading.Thread(target=lambda: exec(" + quoted(code) +
                ", globals())); t.start(); t.join(); gate_done = 'yes'");
     }},
    {"PythonSectionAtCameraStart", no_sections, probe_again, true},
    {"StartupWizardSection", [](const std::string &python) { return "[Asks]\n" + asking_lines(python); },
     probe_again, false, "Asks"},
};

} // namespace

TEST_P(UserCodeCamera, TheCodeEndsThenWhatItAskedForIsDoneAndTheWindowAnswers)
{
    const Runner &runner = std::get<0>(GetParam());
    const Asked &asked = std::get<1>(GetParam());
    const HangGuard guard(240, std::string(runner.name) + " asking " + asked.name);
    const std::string before = runner.startsOther ? kSensors[1] : kSensors[0];
    {
        User user(*this, cameraPicks(runner), fileOpened(runner, asked), runner.wizardSection);
        runner.run(*this, python);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(app_rig::wait_until([&] { return done(asked, before); }, 120000))
            << "now on \"" << sensor() << "\", dialogs seen:" << user.seen;
    }
    EXPECT_EQ(mainText("gate_done"), "yes") << "the code did not run to its end";
    if (runner.startsOther) {
        EXPECT_TRUE(shownAtWizard) << "the window closed under its own camera start";
    }
    if (asked.effect == Effect::Closed)
        return;
    type("gate_after = 'yes'");
    EXPECT_EQ(mainText("gate_after"), "yes") << "the window took no statement after";
}

INSTANTIATE_TEST_SUITE_P(Rows, UserCodeCamera, ::testing::Combine(::testing::ValuesIn(kRunners), ::testing::ValuesIn(kAsked)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A panel box's setter holds the interpreter lock as it runs, taken through
// Python's own call: the window's run of a preset, which takes the lock
// again on the same thread, goes through and the preset runs.
TEST_F(UserCodeWindow, APanelSetterRunsAPresetOfTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(startOnTheBoard(""));
    const HangGuard guard(60, "a panel setter running a preset");
    ASSERT_TRUE(writePresets(0, "[Marked]\nSTATE=JPEG Quality (1-100),61\n"));
    script("import vistrel\nvistrel.add_check_box('Gate', 'G', 'Preset', lambda: False, lambda v: "
           "globals().__setitem__('gate_done', repr(vistrel.load_preset(r'" +
           home.path() + "/apps_data/NV1890-demo.ini', 'Marked'))))\n");
    QscriptableWidget *page = panel_page(window);
    ASSERT_NE(page, nullptr);
    page->control("G", "Preset")->setValue(true);
    EXPECT_EQ(mainText("gate_done"), "True");
    EXPECT_EQ(window->camera()->m_pColorPipe->GetState(JPEG_QUALITY_1_100), 61);
}
