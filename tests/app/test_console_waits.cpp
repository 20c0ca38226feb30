// A console statement that waits for a script's thread (joins it, takes
// from a queue it fills, or waits on a lock it holds) while that thread
// calls the window through the modules: whatever it calls, the thread is
// answered and the statement ends within seconds. What needs no widget
// never waits for the window's thread; a box, a choice or a command is
// served by the window's thread inside the statement's own wait, and the
// user answers the box there. A thread that the window's thread does not
// come to in time (both wait in C, out of Python's sight) takes its box
// back as cancelled and says so in the console.
#include "demo_board_rig.h"
#include "hang_guard.h"

#include "app/window_thread.h"
#include "camera/sensor_state.h"
#include "colorpipe/capture.h"
#include "gui/dialogs/multiplechoice.h"
#include "gui/dialogs/pythondlg.h"
#include "scripting/pyhelpers.h"
#include "scripting/pymodules.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace {

// A thread that the window's thread did not come to takes its work back
// after 10 s: a statement served sooner ends well within this.
constexpr qint64 kStatementMs = 8000;

PyObject *waits_box(PyObject *, PyObject *)
{
    CSensorState *state = g_pSensorState;
    if (!state || !state->ErrorMessage)
        Py_RETURN_NONE;
    return PyLong_FromLong(state->ErrorMessage(state->pHostContext, "Waits: go on?", 0x31));
}

PyObject *waits_choice(PyObject *, PyObject *)
{
    CSensorState *state = g_pSensorState;
    if (!state || !state->MultipleChoice)
        Py_RETURN_NONE;
    const char *const choices[] = {"A", "B", "C", nullptr};
    return PyLong_FromLong(state->MultipleChoice(state->pHostContext, "Waits: which?", choices));
}

// Both ends of a wait that is all in C: once the window's thread waits,
// without Python, until the thread's box has been answered, the thread asks.
std::mutex g_boxMutex;
std::condition_variable g_boxChanged;
bool g_bWindowWaits = false;
bool g_bBoxAnswered = false;

PyObject *waits_box_then_tell(PyObject *self, PyObject *args)
{
    Py_BEGIN_ALLOW_THREADS std::unique_lock<std::mutex> lock(g_boxMutex);
    g_boxChanged.wait(lock, [] { return g_bWindowWaits; });
    Py_END_ALLOW_THREADS PyObject *answer = waits_box(self, args);
    {
        std::lock_guard<std::mutex> lock(g_boxMutex);
        g_bBoxAnswered = true;
    }
    g_boxChanged.notify_all();
    return answer;
}

PyObject *waits_for_the_box_in_c(PyObject *, PyObject *)
{
    Py_BEGIN_ALLOW_THREADS std::unique_lock<std::mutex> lock(g_boxMutex);
    g_bWindowWaits = true;
    g_boxChanged.notify_all();
    g_boxChanged.wait(lock, [] { return g_bBoxAnswered; });
    Py_END_ALLOW_THREADS Py_RETURN_NONE;
}

PyMethodDef g_waitsDefs[] = {
    {"waits_box", waits_box, METH_NOARGS, nullptr},
    {"waits_choice", waits_choice, METH_NOARGS, nullptr},
    {"waits_box_then_tell", waits_box_then_tell, METH_NOARGS, nullptr},
    {"waits_for_the_box_in_c", waits_for_the_box_in_c, METH_NOARGS, nullptr},
};

// The thread calls, keeps the answer (or the error) and lets the statement
// go on; the statement waits for it the way it is told.
const char kWaitsScript[] = "import threading, queue, vistrel, apbase\n"
                            "def _waits_run(call, wait):\n"
                            "    global waits_result\n"
                            "    waits_result = ''\n"
                            "    filled = queue.Queue()\n"
                            "    held = threading.Lock()\n"
                            "    held.acquire()\n"
                            "    def body():\n"
                            "        global waits_result\n"
                            "        try:\n"
                            "            got = repr(call())\n"
                            "        except Exception as e:\n"
                            "            got = 'error %s: %s' % (type(e).__name__, e)\n"
                            "        waits_result = got\n"
                            "        held.release()\n"
                            "        filled.put(got)\n"
                            "    thread = threading.Thread(target=body)\n"
                            "    thread.start()\n"
                            "    if wait == 'join':\n"
                            "        thread.join()\n"
                            "    elif wait == 'queue':\n"
                            "        filled.get()\n"
                            "    else:\n"
                            "        held.acquire()\n"
                            "    thread.join()\n";

// The user: answers each script's box OK and each choice with its second
// entry, on whichever event loop shows them; the stop box of a long
// statement is left alone.
class WaitsUser : public QObject {
  public:
    WaitsUser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start(10);
    }
    int boxes = 0;
    int choices = 0;

  private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            ++boxes;
            box->button(QMessageBox::Ok)->click();
        } else if (auto *choice = qobject_cast<MultipleChoice *>(modal)) {
            ++choices;
            choice->findChildren<QRadioButton *>().at(1)->setChecked(true);
            choice->findChild<QPushButton *>("pushButton_Ok")->click();
        }
    }
    QTimer m_timer;
};

struct WaitsCase {
    const char *label;
    const char *call; // run on the script's thread; its repr is kept
    bool playing;     // the board streams meanwhile
    // Checks the kept answer and what the call did; `shownBefore`: the Info
    // dock was shown before the call.
    std::function<void(VistrelX *, const std::string &, bool shownBefore)> check;
    int boxes = 0; // the user answers as many boxes and choices for each wait
    int choices = 0;
};

void PrintTo(const WaitsCase &c, std::ostream *os)
{
    *os << c.label;
}

class ConsoleWaits : public DemoBoardWindow {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        showWindow();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(console(), nullptr);
        {
            HostLock lock;
            for (PyMethodDef &def : g_waitsDefs) {
                PyRef function(PyCFunction_New(&def, nullptr));
                _setMainVariable(def.ml_name, function.get());
            }
            const QString preset = folder.filePath("waits.ini");
            QFile file(preset);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_GT(file.write("[Quiet]\nLOG=quiet\n[Asks]\nDELAY=0\n"), 0);
            file.close();
            _setMainVariable("waits_preset", preset.toUtf8().constData());
        }
        app_rig::run_script(*window, kWaitsScript);
    }
    void TearDown() override
    {
        SetWindowTakesMs(0);
        DemoBoardWindow::TearDown();
    }
    PythonDlg *console() const { return window->findChild<PythonDlg *>(); }
    // Typed and entered; the time it took.
    qint64 type(const std::string &statement)
    {
        const HangGuard guard(180, "the console statement " + statement);
        QElapsedTimer clock;
        clock.start();
        console()->ui.lineEdit_Command->setText(QString::fromStdString(statement));
        console()->onCmdEnter();
        return clock.elapsed();
    }
    std::string mainText(const char *name)
    {
        HostLock lock;
        return _getMainVariableStr(name);
    }
    QString pane() const { return console()->ui.textEdit_Output->toPlainText(); }
    QTemporaryDir folder;
};

class ConsoleWaitsForAThread : public ConsoleWaits, public ::testing::WithParamInterface<WaitsCase> {};

} // namespace

TEST_P(ConsoleWaitsForAThread, EndsOnceTheThreadIsAnswered)
{
    const WaitsCase &c = GetParam();
    if (c.playing) {
        window->onPlay();
        ASSERT_TRUE(app_rig::wait_until([&] { return window->cameraThread() != nullptr; }));
    }
    WaitsUser user;
    int waits = 0;
    for (const char *wait : {"join", "queue", "lock"}) {
        SCOPED_TRACE(wait);
        const bool shown = window->infoDock()->isVisible();
        const qint64 ms = type(std::string("_waits_run(lambda: ") + c.call + ", '" + wait + "')");
        ++waits;
        EXPECT_LT(ms, kStatementMs) << "the statement waited " << ms << " ms for its thread";
        const std::string got = mainText("waits_result");
        // The window turns its events again at once.
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        EXPECT_TRUE(app_rig::wait_until([&] { return turned; }, 10000));
        c.check(window, got, shown);
        EXPECT_EQ(user.boxes, c.boxes * waits);
        EXPECT_EQ(user.choices, c.choices * waits);
    }
    EXPECT_FALSE(pane().contains("Traceback")) << pane().toStdString();
    window->onStop();
}

const WaitsCase kWaitsCases[] = {
    {"GetOption", "vistrel.getoption('Format Address')", false,
     [](VistrelX *w, const std::string &got, bool) {
         EXPECT_EQ(got, std::to_string(w->getOption("Format Address", 0)));
     }},
    {"SetOption", "vistrel.setoption('Format Address', 1)", false,
     [](VistrelX *w, const std::string &got, bool) {
         EXPECT_EQ(got, "None");
         EXPECT_TRUE(app_rig::wait_until([w] { return w->registerDlg()->formatAdr() == 1; }, 10000));
     }},
    {"GetOptionStr", "vistrel.getoption_str('IniFileName')", false,
     [](VistrelX *w, const std::string &got, bool) {
         std::string file;
         w->getOptionStr("IniFileName", file, "");
         EXPECT_EQ(got, "'" + file + "'");
     }},
    {"SetOptionStr", "vistrel.setoption_str('Capture File', 'waits')", false,
     [](VistrelX *w, const std::string &got, bool) {
         EXPECT_EQ(got, "None");
         EXPECT_TRUE(app_rig::wait_until(
             [w] { return std::string(w->captureObject()->m_strCaptureFile.c_str()) == "waits"; }, 10000));
     }},
    {"Command", "vistrel.command(vistrel.ID_APP_INFO_DLG)", false,
     [](VistrelX *w, const std::string &got, bool shownBefore) {
         EXPECT_EQ(got, "None");
         EXPECT_NE(w->infoDock()->isVisible(), shownBefore) << "the command did not run";
     }},
    {"GetState", "vistrel.getstate('Display Zoom')", false,
     [](VistrelX *w, const std::string &got, bool) {
         EXPECT_EQ(got, std::to_string(w->camera()->m_pColorPipe->GetState("Display Zoom")));
     }},
    {"SetState", "vistrel.setstate('Waits Probe', 7)", false,
     [](VistrelX *w, const std::string &got, bool) {
         EXPECT_EQ(got, "None");
         EXPECT_EQ(w->camera()->m_pColorPipe->GetState("Waits Probe"), 7);
     }},
    {"StopTheStream", "(vistrel.stop(True), vistrel.stop(False))", true,
     [](VistrelX *, const std::string &got, bool) { EXPECT_EQ(got, "(None, None)"); }},
    {"MessageBox", "waits_box()", false, [](VistrelX *, const std::string &got, bool) { EXPECT_EQ(got, "1"); }, 1},
    {"Choice", "waits_choice()", false, [](VistrelX *, const std::string &got, bool) { EXPECT_EQ(got, "2"); }, 0, 1},
    // The window's presets run on its own thread only: a thread is told no.
    {"LoadPreset", "vistrel.load_preset(waits_preset, 'Quiet')", false,
     [](VistrelX *, const std::string &got, bool) { EXPECT_EQ(got, "False"); }},
    // A preset the thread runs itself asks about its bad line; OK goes on.
    {"PresetAsks", "apbase.load_preset(waits_preset, 'Asks')", false,
     [](VistrelX *, const std::string &got, bool) { EXPECT_EQ(got, "True"); }, 1},
    // The panel lives on the window's thread: a thread's row goes nowhere.
    {"PanelRow", "vistrel.add_check_box('Waits', 'G', 'Row', lambda: True, lambda v: None)", false,
     [](VistrelX *, const std::string &got, bool) { EXPECT_EQ(got, "None"); }},
    {"PanelInterval", "vistrel.get_refresh_interval()", false,
     [](VistrelX *, const std::string &got, bool) { EXPECT_EQ(got, "0"); }},
};

INSTANTIATE_TEST_SUITE_P(Calls, ConsoleWaitsForAThread, ::testing::ValuesIn(kWaitsCases),
                         [](const auto &info) { return std::string(info.param.label); });

// The window's thread waits in C for the thread's box, where no step of
// Python comes: the thread takes the box back once the window has not come
// to it in time, answers it as cancelled and says why in the console.
TEST_F(ConsoleWaits, BoxTakenBackFromAWindowThatWaitsInC)
{
    constexpr int kTakesMs = 1500;
    SetWindowTakesMs(kTakesMs);
    {
        std::lock_guard<std::mutex> lock(g_boxMutex);
        g_bWindowWaits = false;
        g_bBoxAnswered = false;
    }
    WaitsUser user;
    app_rig::run_script(*window, "waits_thread = threading.Thread(target=lambda: globals().__setitem__("
                                 "'waits_result', repr(waits_box_then_tell())))\n");
    const qint64 ms = type("waits_thread.start(); waits_for_the_box_in_c(); waits_thread.join()");
    EXPECT_GE(ms, kTakesMs);
    EXPECT_LT(ms, kTakesMs + kStatementMs);
    EXPECT_EQ(mainText("waits_result"), "2") << "not answered as cancelled";
    EXPECT_EQ(user.boxes, 0);
    EXPECT_TRUE(app_rig::wait_until(
        [&] { return pane().contains("The window did not come to a script thread's message box within 1.5 s"); },
        10000))
        << pane().toStdString();
}
