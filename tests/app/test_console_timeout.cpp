// The script time-out asks about the Python a preset runs, never about a
// statement typed on the console, however often the user restarted the
// interpreter: a restart hands the window's host the sensor state whose
// message box asks.
#include "demo_board_rig.h"

#include "gui/dialogs/pythondlg.h"
#include "scripting/pyhelpers.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <ostream>
#include <string>
#include <vector>

namespace {

// timeout_ticked(n): true once the watchdog of the running statement or
// script has counted n ticks, so that it outlives n time-outs by the
// watchdog's own count rather than by a clock here.
PyObject *timeout_ticked(PyObject *, PyObject *arg)
{
    return PyBool_FromLong(CPython::m_nWatchdogTicks >= PyLong_AsLong(arg));
}
PyMethodDef timeout_ticked_def = {"timeout_ticked", timeout_ticked, METH_O, nullptr};

const char kOutlivesFiveTimeouts[] = "while not timeout_ticked(5): pass";

// Answers every message box with OK as it comes up and keeps its text; any
// other modal window (the stop box of a long preset) is left to itself.
class TimeoutQuestions : public QObject {
  public:
    TimeoutQuestions()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start(10);
    }
    std::vector<std::string> texts;

  private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->button(QMessageBox::Ok))
            return;
        texts.push_back(box->text().toStdString());
        box->button(QMessageBox::Ok)->click();
    }
    QTimer m_timer;
};

struct TimedRun {
    const char *name;
    int restarts;
    bool console; // typed on the console, else a preset's Python line
    bool asked;
};

void PrintTo(const TimedRun &c, std::ostream *os)
{
    *os << c.name;
}

class ScriptTimeoutAfterRestarts : public DemoBoardWindow, public ::testing::WithParamInterface<TimedRun> {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // A second of the watchdog lasts 5 ms here.
        CPython::m_nWatchdogTickMs = 5;
        window->setOption("Script Timeout", 1);
        ASSERT_EQ(CPython::m_nScriptTimeout.load(), 1);
    }
    void TearDown() override
    {
        CPython::m_nScriptTimeout = 0;
        CPython::m_nWatchdogTickMs = 1000;
        DemoBoardWindow::TearDown();
    }
    PythonDlg *console() const { return window->findChild<PythonDlg *>(); }
    QString output() const { return console()->ui.textEdit_Output->toPlainText(); }
    void defineTicked()
    {
        HostLock lock;
        PyRef function(PyCFunction_New(&timeout_ticked_def, nullptr));
        _setMainVariable("timeout_ticked", function.get());
    }
};

} // namespace

TEST_P(ScriptTimeoutAfterRestarts, OnlyThePresetsPythonIsAsked)
{
    const TimedRun &c = GetParam();
    ASSERT_NE(console(), nullptr);
    ASSERT_TRUE(console()->HavePython());
    for (int i = 0; i < c.restarts; ++i)
        console()->ui.toolButton_Restart->click();
    defineTicked();
    TimeoutQuestions questions;
    if (c.console) {
        console()->ui.lineEdit_Command->setText(kOutlivesFiveTimeouts);
        console()->onCmdEnter();
        EXPECT_TRUE(output().contains(QString(">>> ") + kOutlivesFiveTimeouts)) << output().toStdString();
        EXPECT_FALSE(output().contains("Traceback")) << output().toStdString();
    } else {
        QTemporaryDir dir;
        ASSERT_NO_FATAL_FAILURE(
            app_rig::run_preset_line(*window->camera(), dir.path(), std::string("PYTHON=") + kOutlivesFiveTimeouts));
    }
    EXPECT_GE(CPython::m_nWatchdogTicks.load(), 5);
    if (!c.asked) {
        EXPECT_TRUE(questions.texts.empty()) << "asked " << questions.texts.size() << " times: " << questions.texts[0];
        return;
    }
    ASSERT_FALSE(questions.texts.empty()) << "the time-out never asked";
    EXPECT_NE(questions.texts[0].find("running more than 1 seconds"), std::string::npos) << questions.texts[0];
}

INSTANTIATE_TEST_SUITE_P(Runs, ScriptTimeoutAfterRestarts,
                         ::testing::Values(TimedRun{"ConsoleBeforeARestart", 0, true, false},
                                           TimedRun{"ConsoleAfterARestart", 1, true, false},
                                           TimedRun{"ConsoleAfterThreeRestarts", 3, true, false},
                                           TimedRun{"PresetBeforeARestart", 0, false, true},
                                           TimedRun{"PresetAfterARestart", 1, false, true},
                                           TimedRun{"PresetAfterThreeRestarts", 3, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });
