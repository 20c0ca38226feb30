// A script's own thread asks the window for what only the window's thread
// may touch: the sensor state's message box and choice dialog (as a preset
// or a snapshot run there asks), and its commands. Each is done on the
// window's thread while the asking thread waits, letting the interpreter
// lock go, so the window's thread runs Python meanwhile; a camera started
// again while a thread waits leaves it waiting for the window, not for the
// camera. The live options need no widget: the asking thread answers them
// itself.
#include "demo_board_rig.h"
#include "hang_guard.h"

#include "app/callbacks.h"
#include "camera/sensor_state.h"
#include "gui/dialogs/multiplechoice.h"
#include "scripting/pyhelpers.h"
#include "scripting/pymodules.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace {

constexpr int kScriptBoxRounds = 100;

// Each asks once through the module-wide sensor state, as the interpreter
// hands it to scripts, and answers the box's answer; None while the camera
// is between two objects and scripts have no state.
PyObject *script_boxes_error(PyObject *, PyObject *arg)
{
    const long round = PyLong_AsLong(arg);
    CSensorState *state = g_pSensorState;
    if (!state || !state->ErrorMessage)
        Py_RETURN_NONE;
    const std::string text = "Box " + std::to_string(round);
    return PyLong_FromLong(state->ErrorMessage(state->pHostContext, text.c_str(), 0x31));
}

PyObject *script_boxes_choice(PyObject *, PyObject *arg)
{
    const long round = PyLong_AsLong(arg);
    CSensorState *state = g_pSensorState;
    if (!state || !state->MultipleChoice)
        Py_RETURN_NONE;
    const std::string prompt = "Pick " + std::to_string(round);
    const char *const choices[] = {"A", "B", "C", nullptr};
    return PyLong_FromLong(state->MultipleChoice(state->pHostContext, prompt.c_str(), choices));
}

PyMethodDef script_boxes_error_def = {"script_boxes_error", script_boxes_error, METH_O, nullptr};
PyMethodDef script_boxes_choice_def = {"script_boxes_choice", script_boxes_choice, METH_O, nullptr};

// The rounds in order: box r answered OK when r is even and Cancel when
// odd, choice (r % 3) + 1 picked. The script keeps what it was answered.
std::string script_boxes_asker()
{
    return std::string("import threading, time\n"
                       "script_boxes_state = ''\n"
                       "script_boxes_hook_turns = 0\n"
                       "def _script_boxes_ask(ask, r):\n"
                       "    while True:\n"
                       "        answer = ask(r)\n"
                       "        if answer is not None:\n"
                       "            return answer\n"
                       "        time.sleep(0.002)\n"
                       "def _script_boxes():\n"
                       "    global script_boxes_state\n"
                       "    wrong = []\n"
                       "    for r in range(") +
           std::to_string(kScriptBoxRounds) +
           "):\n"
           "        got = (_script_boxes_ask(script_boxes_error, r),\n"
           "               _script_boxes_ask(script_boxes_choice, r))\n"
           "        if got != (1 if r % 2 == 0 else 2, r % 3 + 1):\n"
           "            wrong.append((r, got))\n"
           "    script_boxes_state = 'done %r' % wrong\n"
           "threading.Thread(target=_script_boxes).start()\n";
}

// The user: answers each box as the round in its text asks, on the thread
// whose events show it, and notes a box made on another thread. Meanwhile
// it runs a line of Python, as the window's thread may while a script's
// thread waits for it.
class ScriptBoxesUser : public QObject {
  public:
    explicit ScriptBoxesUser(VistrelX *window) : m_pWindow(window)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start(5);
    }
    int boxes = 0;
    int choices = 0;
    int elsewhere = 0; // boxes made off the window's thread

  private:
    static int round_of(const QString &text) { return text.section(' ', 1, 1).toInt(); }
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_pLast)
            return;
        m_pLast = modal;
        if (modal->thread() != QThread::currentThread() || QThread::currentThread() != m_pWindow->thread()) {
            ++elsewhere;
            ADD_FAILURE() << "a box made on another thread: " << modal->objectName().toStdString();
        }
        EXPECT_EQ(modal->parentWidget(), m_pWindow);
        EXPECT_EQ(m_pWindow->pythonHost()->RunSimpleString("script_boxes_hook_turns += 1\n", nullptr), 0);
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            ++boxes;
            box->button(round_of(box->text()) % 2 == 0 ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        } else if (auto *choice = qobject_cast<MultipleChoice *>(modal)) {
            ++choices;
            const int round = round_of(choice->findChild<QLabel *>("label_Prompt")->text());
            choice->findChildren<QRadioButton *>().at(round % 3)->setChecked(true);
            choice->findChild<QPushButton *>("pushButton_Ok")->click();
        }
    }
    VistrelX *m_pWindow;
    QPointer<QWidget> m_pLast;
    QTimer m_timer;
};

class ScriptThreadBoxes : public DemoBoardWindow {
  protected:
    std::string state()
    {
        HostLock lock;
        return _getMainVariableStr("script_boxes_state");
    }
    long hookTurns()
    {
        HostLock lock;
        PyObject *turns = _getMainVariable("script_boxes_hook_turns");
        return turns ? PyLong_AsLong(turns) : -1;
    }
    void defineAskers()
    {
        HostLock lock;
        for (PyMethodDef *def : {&script_boxes_error_def, &script_boxes_choice_def}) {
            PyRef function(PyCFunction_New(def, nullptr));
            _setMainVariable(def->ml_name, function.get());
        }
    }
};

} // namespace

TEST_F(ScriptThreadBoxes, MadeOnTheWindowsThreadWhileTheCameraStartsAgain)
{
    const HangGuard guard(300, "the script's boxes were not all answered: a thread and the window's thread wait "
                                    "for each other");
    defineAskers();
    ScriptBoxesUser user(window);
    app_rig::run_script(*window, script_boxes_asker());
    ASSERT_FALSE(HasFatalFailure());
    int restarts = 0;
    QElapsedTimer clock;
    clock.start();
    // Each start stops the stream of the last, joining its threads while
    // the window turns its events, in which boxes come up too.
    while (state().empty() && clock.elapsed() < 240000) {
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
        ++restarts;
        // Play toggles what the slot last asked for, which may be a pause.
        for (int press = 0; press < 2 && window->playStateInForce() != 2; ++press)
            window->onPlay();
        QElapsedTimer turn;
        turn.start();
        while (turn.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    window->onStop();
    ASSERT_EQ(state(), "done []") << "the script's thread never ended, or was answered wrongly";
    EXPECT_EQ(user.boxes, kScriptBoxRounds);
    EXPECT_EQ(user.choices, kScriptBoxRounds);
    EXPECT_EQ(user.elsewhere, 0);
    EXPECT_EQ(hookTurns(), 2 * kScriptBoxRounds) << "the window's thread ran no Python while a box was up";
    EXPECT_GT(restarts, 1);
}

// ---- the live options and commands ---------------------------------------------------

namespace {

// The script's thread is let go once the window's thread has left Python,
// and says when it is about to call; the window's thread then lets a while
// pass without turning its events before it says that it turns them again.
// An answer made on the script's own thread comes in that while; one made
// on the window's thread cannot.
std::atomic<bool> g_scriptCallGo{false};
std::atomic<bool> g_scriptCallAbout{false};
std::atomic<bool> g_windowTurns{false};

PyObject *script_call_go(PyObject *, PyObject *)
{
    return PyBool_FromLong(g_scriptCallGo.load());
}

PyObject *script_call_about(PyObject *, PyObject *)
{
    g_scriptCallAbout = true;
    Py_RETURN_NONE;
}

PyObject *script_call_window_turned(PyObject *, PyObject *)
{
    return PyBool_FromLong(g_windowTurns.load());
}

PyMethodDef script_call_go_def = {"script_call_go", script_call_go, METH_NOARGS, nullptr};
PyMethodDef script_call_about_def = {"script_call_about", script_call_about, METH_NOARGS, nullptr};
PyMethodDef script_call_turned_def = {"script_call_window_turned", script_call_window_turned, METH_NOARGS, nullptr};

struct WindowCallCase {
    const char *label;
    const char *call;     // a vistrel call on the script's thread; its value is kept
    const char *answered; // "before" the window turns its events (on the thread itself), or "after"
    // Checks, on the window's thread, the value (repr) and what the call
    // changed, once the window has turned its events.
    std::function<void(VistrelX *, const std::string &)> check;
};

void PrintTo(const WindowCallCase &c, std::ostream *os)
{
    *os << c.label;
}

class ScriptThreadCalls : public DemoBoardWindow, public ::testing::WithParamInterface<WindowCallCase> {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        showWindow();
        ASSERT_FALSE(HasFatalFailure());
        g_scriptCallGo = false;
        g_scriptCallAbout = false;
        g_windowTurns = false;
        HostLock lock;
        for (PyMethodDef *def : {&script_call_go_def, &script_call_about_def, &script_call_turned_def}) {
            PyRef function(PyCFunction_New(def, nullptr));
            _setMainVariable(def->ml_name, function.get());
        }
    }
    std::string mainText(const char *name)
    {
        HostLock lock;
        return _getMainVariableStr(name);
    }
};

} // namespace

// What needs no widget (the options, the window's values among them) is
// answered on the script's own thread without the window; a command, which
// acts on widgets, on the window's thread.
TEST_P(ScriptThreadCalls, AreAnsweredWhereTheirWorkIsDone)
{
    app_rig::run_script(*window, std::string("import threading, time\n"
                                             "script_call_state = ''\n"
                                             "def _script_call():\n"
                                             "    global script_call_state, script_call_value\n"
                                             "    while not script_call_go(): time.sleep(0.001)\n"
                                             "    script_call_about()\n"
                                             "    script_call_value = repr(") +
                                     GetParam().call +
                                     ")\n"
                                     "    script_call_state = 'after' if script_call_window_turned() else 'before'\n"
                                     "threading.Thread(target=_script_call).start()\n");
    ASSERT_FALSE(HasFatalFailure());
    g_scriptCallGo = true;
    QElapsedTimer clock;
    clock.start();
    while (!g_scriptCallAbout && clock.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_scriptCallAbout) << "the script's thread never came to its call";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_windowTurns = true;
    ASSERT_TRUE(app_rig::wait_until([&] { return !mainText("script_call_state").empty(); }, 60000))
        << "the script's thread never ended";
    EXPECT_EQ(mainText("script_call_state"), GetParam().answered);
    GetParam().check(window, mainText("script_call_value"));
}

const WindowCallCase kWindowCalls[] = {
    {"ReadADialogsVisibility", "vistrel.getoption('InfoDlg Show', 7)", "before",
     [](VistrelX *w, const std::string &value) { EXPECT_EQ(value, std::to_string(w->getOption("InfoDlg Show", 7))); }},
    {"HideADialog", "(vistrel.setoption('InfoDlg Show', 0), vistrel.getoption('InfoDlg Show'))", "before",
     [](VistrelX *w, const std::string &value) {
         EXPECT_EQ(value, "(None, 0)") << "the write does not read back";
         EXPECT_TRUE(app_rig::wait_until([w] { return !w->infoDock()->isVisible(); }, 60000));
     }},
    {"ReadThePresetFile", "vistrel.getoption_str('IniFileName')", "before",
     [](VistrelX *w, const std::string &value) {
         std::string file;
         w->getOptionStr("IniFileName", file, "");
         EXPECT_FALSE(file.empty());
         EXPECT_EQ(value, "'" + file + "'");
     }},
    {"ToggleADialogByCommand", "vistrel.command(vistrel.ID_APP_INFO_DLG)", "after",
     [](VistrelX *w, const std::string &value) {
         EXPECT_EQ(value, "None");
         EXPECT_FALSE(w->infoDock()->isVisible());
     }},
};

INSTANTIATE_TEST_SUITE_P(Calls, ScriptThreadCalls, ::testing::ValuesIn(kWindowCalls),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- the window going while a thread waits ---------------------------------------------

namespace {

// What the script's thread asks the window for, directly through the
// window's callbacks as the camera object's table holds them.
VistrelX *g_pGoneWindow;
std::atomic<bool> g_goneAsking{false};
int (*g_goneAsk)(VistrelX *);

std::atomic<bool> g_goneGo{false};

// The thread asks once the window's thread has left Python: inside it, the
// window's thread would come to the box there and then.
PyObject *window_gone_go(PyObject *, PyObject *)
{
    return PyBool_FromLong(g_goneGo.load());
}

PyObject *window_gone_ask(PyObject *, PyObject *)
{
    g_goneAsking = true;
    return PyLong_FromLong(g_goneAsk(g_pGoneWindow));
}
PyMethodDef window_gone_go_def = {"window_gone_go", window_gone_go, METH_NOARGS, nullptr};
PyMethodDef window_gone_ask_def = {"window_gone_ask", window_gone_ask, METH_NOARGS, nullptr};

struct GoneWindowCase {
    const char *label;
    int (*ask)(VistrelX *);
    const char *answer; // what the thread is answered
};

void PrintTo(const GoneWindowCase &c, std::ostream *os)
{
    *os << c.label;
}

class AskedOfAWindowThatGoes : public DemoBoardWindow, public ::testing::WithParamInterface<GoneWindowCase> {};

} // namespace

// The window is deleted before its thread turns its events again: the box
// it was asked for never comes up, and the thread that waits for it is
// answered as if it had been cancelled.
TEST_P(AskedOfAWindowThatGoes, AnswersTheWaitingThreadAsCancelled)
{
    g_pGoneWindow = window;
    g_goneAsk = GetParam().ask;
    g_goneAsking = false;
    g_goneGo = false;
    {
        HostLock lock;
        for (PyMethodDef *def : {&window_gone_go_def, &window_gone_ask_def}) {
            PyRef function(PyCFunction_New(def, nullptr));
            _setMainVariable(def->ml_name, function.get());
        }
    }
    app_rig::run_script(*window, "import threading, time\n"
                                 "window_gone_answer = ''\n"
                                 "def _window_gone():\n"
                                 "    global window_gone_answer\n"
                                 "    while not window_gone_go(): time.sleep(0.001)\n"
                                 "    window_gone_answer = str(window_gone_ask())\n"
                                 "window_gone_thread = threading.Thread(target=_window_gone)\n"
                                 "window_gone_thread.start()\n");
    ASSERT_FALSE(HasFatalFailure());
    g_goneGo = true;
    // The asking thread holds the interpreter lock from its mark until it
    // has queued the box and waits: once this thread has the lock and sees
    // the mark, the box is queued.
    QElapsedTimer clock;
    clock.start();
    bool queued = false;
    while (!queued && clock.elapsed() < 60000) {
        {
            HostLock lock;
            queued = g_goneAsking;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(queued) << "the script's thread never asked";
    delete window;
    window = nullptr;
    std::string answer;
    while (answer.empty() && clock.elapsed() < 60000) {
        {
            HostLock lock;
            answer = _getMainVariableStr("window_gone_answer");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(answer, GetParam().answer) << "the thread still waits for the window that went";
    HostLock lock;
    EXPECT_EQ(PyRun_SimpleString("window_gone_thread.join()\n"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Asks, AskedOfAWindowThatGoes,
    ::testing::Values(
        GoneWindowCase{"MessageBox", [](VistrelX *w) { return ErrorMessage_Callback(w, "The window goes.", 0x31); },
                       "2"},
        GoneWindowCase{"Choice", [](VistrelX *w) { return MultipleChoice_Callback(w, "Which?", "A\0B\0"); }, "-1"}),
    [](const auto &info) { return std::string(info.param.label); });
