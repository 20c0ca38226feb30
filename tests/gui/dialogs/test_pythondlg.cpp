/*
 * Drives the Python console dialog through its widgets and checks the output pane, the history and
 * the calls it makes on its host window. ConsoleRig ties an interpreter host, a recording window
 * and the dialog together through a sensor state whose output callback leads back to the dialog. A
 * statement goes from the command line to the interpreter, and its text comes back through that
 * callback into the pane. The tests on ConsoleAtHand also need an active window, because their
 * keys go to the window that has the focus.
 */
#include "scripting/pyhelpers.h"

#include "camera/sensor_state.h"
#include "gui/dialogs/pythondlg.h"
#include "scripting/cpython.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QStringListModel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// Made once and never destroyed: Qt's own objects outlive it at exit.
QApplication &app()
{
    // QApplication keeps references to argc and argv, so both are static and live as long as the
    // application does.
    static int argc = 1;
    static char name[] = "test_dialogs";
    static char *argv[] = {name, nullptr};
    static QApplication *application = new QApplication(argc, argv);
    return *application;
}

// The main window as the console sees it; it records the calls made.
class FakeWindow : public PythonConsoleHost {
  public:
    // Compares the caller with the thread that built the window, so the window has to be created
    // on the thread that runs the tests; a worker gets false.
    bool inMainThread() const override { return std::this_thread::get_id() == m_mainThread; }
    CPython *pythonHost() const override { return m_pHost; }
    void BeginAccessRegs() override { calls += "begin "; }
    void EndAccessRegs() override { calls += "end "; }
    // True and false leave different words, so "begin refresh end " also proves that the refresh
    // was asked for at once.
    void refreshAllDialogs(bool now) override { calls += now ? "refresh " : "mark "; }
    void restartPython() override
    {
        calls += "restart ";
        // A real restart, which needs m_pHost to be set first, as ConsoleRig::SetUp does.
        m_pHost->RestartInterpreter();
    }

    CPython *m_pHost = nullptr;
    std::string calls;
    std::thread::id m_mainThread = std::this_thread::get_id();
};

class ConsoleRig : public ::testing::Test {
  protected:
    void SetUp() override
    {
        app();
        // Loaded before the dialog is built: a dialog built over an unloaded host comes up with
        // its command line disabled, as the last test here checks.
        ASSERT_TRUE(host.LoadInterpreter(L"VistrelX.exe"));
        window.m_pHost = &host;
        dlg = std::make_unique<PythonDlg>(&window);
        state.pHostContext = dlg.get();
        state.ScriptOutput = &PythonDlg::ScriptOutput_Callback;
        host.set_pSensorState(&state);
    }
    void TearDown() override
    {
        // The host lets go of the state before the queue is drained, so that later output has no
        // path to a dialog about to be destroyed.
        host.set_pSensorState(nullptr);
        QCoreApplication::processEvents(); // queued copies are freed by their slot
    }

    // Replaces the whole line and sends Return straight to the line edit, so it needs neither a
    // shown window nor the focus.
    void Enter(const char *statement)
    {
        dlg->ui.lineEdit_Command->setText(statement);
        QTest::keyClick(dlg->ui.lineEdit_Command, Qt::Key_Return);
    }
    QString Pane() const { return dlg->ui.textEdit_Output->toPlainText(); }
    QStringList History() const
    {
        // The cast is unchecked and holds as long as the completer's model is a QStringListModel.
        // The newest statement comes first.
        return static_cast<QStringListModel *>(dlg->ui.lineEdit_Command->completer()->model())->stringList();
    }

    // Members are destroyed in reverse order: the dialog goes first, while the state, window and
    // host it was wired to still exist.
    CVistrelxPython host;
    FakeWindow window;
    CSensorState state{};
    std::unique_ptr<PythonDlg> dlg;
};

struct ConsoleCase {
    const char *name;
    std::vector<const char *> statements;
    const char *pane; // the whole pane, or with contains a piece of it
    bool contains;
    QStringList history;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ConsoleCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConsoleLines : public ConsoleRig, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(ConsoleLines, EchoRunAndHistory)
{
    const ConsoleCase &c = GetParam();
    for (const char *statement : c.statements)
        Enter(statement);
    if (c.contains)
        EXPECT_TRUE(Pane().contains(c.pane)) << Pane().toStdString();
    else
        EXPECT_EQ(Pane(), c.pane);
    EXPECT_EQ(History(), c.history);
}

// The line is trimmed before it is echoed and stored, so " x = 1 " leaves a second "x = 1"; equal
// entries are not merged. A blank line leaves no trace at all. A failing statement enters the
// history like any other: 1/0 and then 2+2 gives 2+2, 1/0.
INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleLines,
    ::testing::Values(ConsoleCase{"Blank", {"   "}, "", false, {}},
                      ConsoleCase{"OnePlusOne", {"1+1"}, ">>> 1+1\n2\n", false, {"1+1"}},
                      ConsoleCase{"SameTwice", {"x = 1", " x = 1 "}, ">>> x = 1\n>>> x = 1\n", false, {"x = 1", "x = 1"}},
                      ConsoleCase{"NewestFirst", {"a = 1", "a"}, ">>> a = 1\n>>> a\n1\n", false, {"a", "a = 1"}},
                      ConsoleCase{"OpenBlock", {"for i in range(3):"}, "expected an indented block", true,
                                  {"for i in range(3):"}},
                      ConsoleCase{"RaisingStatementStays", {"1/0", "2+2"}, "ZeroDivisionError", true, {"2+2", "1/0"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConsoleRig, AStatementRunsInsideTheAccessBracketAndIsSelectedAfterwards)
{
    Enter("y = 5");
    EXPECT_EQ(window.calls, "begin refresh end ");
    EXPECT_EQ(dlg->ui.lineEdit_Command->selectedText(), "y = 5");
    // Emptied so that the next check sees the blank line's calls alone.
    window.calls.clear();
    Enter("  ");
    EXPECT_EQ(window.calls, "") << "a blank line is not run";
}

// A worker's text is gathered and appended at the window's next turns,
// all of it in the order written.
TEST_F(ConsoleRig, WorkerOutputAppearsUnpromptedInOrder)
{
    // The second print raises while its argument is worked out, so the worker writes one line of
    // normal output and then a traceback. Joining first means that all of it is written before the
    // event loop turns.
    std::thread worker([this] { host.RunSimpleString("print('from worker')\nprint(1/0)\n", nullptr); });
    worker.join();
    EXPECT_EQ(Pane(), "") << "nothing is touched off the main thread";
    QElapsedTimer clock;
    clock.start();
    // The time limit turns lost output into a failed check instead of a test that hangs.
    while (!Pane().contains("ZeroDivisionError") && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(Pane().startsWith("from worker\nTraceback")) << Pane().toStdString();
    EXPECT_TRUE(Pane().contains("ZeroDivisionError")) << Pane().toStdString();
}

TEST_F(ConsoleRig, ClearKeepsTheHistoryAndRestartEmptiesThePane)
{
    Enter("z = 3");
    QTest::mouseClick(dlg->ui.toolButton_Clear, Qt::LeftButton);
    EXPECT_EQ(Pane(), "");
    EXPECT_EQ(History(), QStringList{"z = 3"});
    // Fills the pane again, so that finding it empty below is the restart's doing and not left
    // over from Clear.
    Enter("z");
    QTest::mouseClick(dlg->ui.toolButton_Restart, Qt::LeftButton);
    EXPECT_EQ(Pane(), "");
    EXPECT_NE(window.calls.find("restart"), std::string::npos);
    Enter("z");
    EXPECT_EQ(Pane(), ">>> z\n3\n") << "a restart keeps the variables of __main__";
}

TEST_F(ConsoleRig, TitleNamesTheVersionAndEscapeDoesNotClose)
{
    EXPECT_EQ(dlg->windowTitle(), QString("Python %1 Console").arg(CPython::m_szVersion));
    // The literal prefix catches an empty version string, which the comparison above would accept
    // on both sides.
    EXPECT_TRUE(dlg->windowTitle().startsWith("Python 3."));
    dlg->show();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    // One statement, so that the popup has exactly one row to show.
    Enter("first = 1");
    QTest::keyClick(dlg->ui.lineEdit_Command, Qt::Key_Up);
    EXPECT_TRUE(dlg->ui.lineEdit_Command->completer()->popup()->isVisible());
    EXPECT_EQ(dlg->ui.lineEdit_Command->completer()->popup()->model()->rowCount(), 1);
}

// The console as the user has it: shown, with the keyboard on its line.
class ConsoleAtHand : public ConsoleRig {
  protected:
    void SetUp() override
    {
        ConsoleRig::SetUp();
        dlg->show();
        dlg->activateWindow();
        // Activation arrives through the event loop. Without the wait, focusWindow() could still
        // be null when the first key is sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        dlg->ui.lineEdit_Command->setFocus();
    }
    // A key where the user's key lands: on the window that has the keyboard,
    // which hands it to the history while the history is open.
    static void Key(Qt::Key key) { QTest::keyClick(QGuiApplication::focusWindow(), key); }
    static void Type(const std::string &text)
    {
        // The focus window is looked up again for each character, since the history may open in
        // the middle of a word.
        for (const char c : text)
            QTest::keyClick(QGuiApplication::focusWindow(), c);
    }
    QAbstractItemView *Popup() const { return dlg->ui.lineEdit_Command->completer()->popup(); }
};

// Typed over the history, which opens as the user types, the statement is
// what Return runs; the line is left as the statement, not as the entry the
// typing matched.
TEST_F(ConsoleAtHand, ReturnAfterTypingOverTheOpenHistoryRunsTheTypedStatement)
{
    Enter("c6 = 2");
    // Two entries now begin with "c6", so the typing below matches both and neither is the typed
    // statement itself.
    Enter("c6 * 3");
    Type("c6");
    ASSERT_TRUE(Popup()->isVisible()) << "the history opens as the user types";
    Key(Qt::Key_Return);
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_TRUE(Pane().endsWith(">>> c6\n2\n")) << Pane().toStdString();
    EXPECT_EQ(History().join(" | ").toStdString(), "c6 | c6 * 3 | c6 = 2");
    EXPECT_EQ(dlg->ui.lineEdit_Command->text().toStdString(), "c6");
    EXPECT_EQ(dlg->ui.lineEdit_Command->selectedText().toStdString(), "c6");
}

// The history popup opened with Up, an older entry picked in it as a user
// picks: Down onto it and Return, or a click on it.
enum HistoryPick { PickedByReturn, PickedByClick };

class HistoryPicks : public ConsoleAtHand, public ::testing::WithParamInterface<HistoryPick> {};

TEST_P(HistoryPicks, PutTheEntryOnTheLineAndRunNothing)
{
    for (const char *statement : {"c5 = 1", "c5 + 10", "c5 * 100"})
        Enter(statement);
    // Kept to show that picking an entry adds nothing to the pane, and to check what the next
    // Return appends.
    const QString pane = Pane();
    const QStringList history{"c5 * 100", "c5 + 10", "c5 = 1"};
    ASSERT_EQ(History(), history);
    QAbstractItemView *popup = Popup();
    Key(Qt::Key_Up);
    ASSERT_TRUE(popup->isVisible());
    if (GetParam() == PickedByReturn) {
        // The first Down marks the newest entry, the second the one below.
        Key(Qt::Key_Down);
        Key(Qt::Key_Down);
        ASSERT_EQ(dlg->ui.lineEdit_Command->text().toStdString(), "c5 + 10") << "the line follows the marked entry";
        Key(Qt::Key_Return);
    } else {
        // Row 1 is the second newest entry, the same one that two Downs reach in the other branch.
        const QRect row = popup->visualRect(popup->model()->index(1, 0));
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    }
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(dlg->ui.lineEdit_Command->text().toStdString(), "c5 + 10");
    EXPECT_EQ(Pane().toStdString(), pane.toStdString()) << "the pick ran";
    EXPECT_EQ(History().join(" | ").toStdString(), history.join(" | ").toStdString());
    Key(Qt::Key_Return);
    EXPECT_EQ(Pane().toStdString(), (pane + ">>> c5 + 10\n11\n").toStdString()) << "the next Return runs the pick";
}

INSTANTIATE_TEST_SUITE_P(Console, HistoryPicks, ::testing::Values(PickedByReturn, PickedByClick),
                         [](const auto &info) {
                             return std::string(info.param == PickedByReturn ? "Return" : "Click");
                         });

TEST(ConsoleWithoutPython, OnlyClearIsEnabled)
{
    app();
    FakeWindow window;
    PythonDlg dlg(&window);
    EXPECT_FALSE(dlg.HavePython());
    EXPECT_TRUE(dlg.ui.toolButton_Clear->isEnabled());
    EXPECT_FALSE(dlg.ui.toolButton_Restart->isEnabled());
    EXPECT_FALSE(dlg.ui.textEdit_Output->isEnabled());
    EXPECT_FALSE(dlg.ui.lineEdit_Command->isEnabled());
    // Not null but never loaded, so the dialog has to look further than the pointer.
    CPython unloaded;
    window.m_pHost = &unloaded;
    PythonDlg again(&window);
    EXPECT_FALSE(again.ui.lineEdit_Command->isEnabled()) << "a host without a library counts as none";
}

} // namespace
