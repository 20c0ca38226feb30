// The firmware debug console on a sensor with a console buffer: when it
// polls, what reaches the pane and in which order, and that the poll thread
// never outlives the dialog. A fake console reader is registered where the
// library's is, and keeps its read position where the library keeps it.
#include "board_window_rig.h"
#include "tests/app/live_rig.h"

#include "app/options.h"
#include "gui/dialogs/debugdlg.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_families.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// What the firmware wrote, handed out four characters a poll.
struct FakeConsole {
    // Guards written, which the test thread appends to while the poll thread reads it. The atomics
    // beside it need no lock.
    std::mutex lock;
    std::string written;
    std::atomic<int> calls{0};
    // -1 until the first poll, so that a poll passing 0 can be told from no poll at all.
    std::atomic<int> blocking{-1};
    std::atomic<bool> flood{false}; // fills the whole buffer, terminator and all
    std::atomic<int> slowMs{0};
    // Set only at the end of a slow poll, so it shows that the call ran to its end and not just
    // that it began.
    std::atomic<bool> returned{false};
};
// The reader is a plain function with no argument for the fixture, so it finds the console here.
FakeConsole *g_console = nullptr;

// Counts the call before any delay, so a test can see that a poll has begun while it is still
// sleeping. The slow and flood modes return early and leave the read position alone.
int fake_poll(_mi_sensorControl_t *record, char *text, int size, int blocking)
{
    FakeConsole &c = *g_console;
    c.blocking = blocking;
    ++c.calls;
    text[0] = '\0';
    if (c.slowMs) {
        QThread::msleep(c.slowMs);
        c.returned = true;
        return 0;
    }
    // No terminator is written here; the caller has to cut the text itself.
    if (c.flood) {
        memset(text, 'x', size);
        return size;
    }
    std::lock_guard<std::mutex> guard(c.lock);
    int32_t &position = record->console_words[MISC_CONSOLE_WRITE_POS];
    // At most four characters, less if the buffer or the text runs out; size - 1 keeps room for
    // the terminator. The 20 characters of SetUp take five polls (positions 4, 8, 12, 16, 20), and
    // the sixth gets n = 0 and the empty string set above.
    const int n = std::min({4, size - 1, static_cast<int>(c.written.size()) - position});
    if (n <= 0)
        return 0;
    memcpy(text, c.written.data() + position, n);
    text[n] = '\0';
    position += n;
    return n;
}

class DebugConsole : public BoardWindowRig {
  protected:
    void SetUp() override
    {
        // The console and the fake reader are in place before the camera starts, so no poll can
        // meet a null g_console or the library's reader.
        g_console = &console;
        registered = misc_familyHandlers(MISC_ZAMHD);
        misc_registerFamily(MISC_ZAMHD, &kFakeReader);
        BoardWindowRig::SetUp();
        start(kConsoleSensor);
        console.written = "boot ok; sensor up; ";
    }
    void TearDown() override
    {
        // The dialog goes first: it was built on the window, which the base class deletes, and its
        // thread uses the fake reader. Some tests have already reset it.
        if (dlg) {
            // setChecked emits no clicked signal, so onEnable is called by hand to act on the new
            // state and stop the polling.
            dlg->enableBox()->setChecked(false);
            dlg->onEnable();
            QCoreApplication::processEvents(); // the queued copies are freed by their slot
            dlg.reset();
        }
        BoardWindowRig::TearDown();
        // The earlier handlers return before the pointer is cleared, so the fake reader is never
        // registered without a console.
        misc_registerFamily(MISC_ZAMHD, registered);
        g_console = nullptr;
    }
    DebugDlg &make()
    {
        dlg = std::make_unique<DebugDlg>(window);
        return *dlg;
    }
    QString pane() const { return dlg->pane()->toPlainText(); }
    bool paneShows(const std::string &text)
    {
        // The whole text is compared, so a lost, repeated or misplaced piece fails too.
        return app_rig::wait_until([&] { return pane() == QString::fromStdString(text); }, 5000);
    }
    bool pollsAgain()
    {
        const int from = console.calls;
        // Two further calls are asked for: a single thread begins the second only once the first
        // has returned, so at least one full poll ran after this was called.
        return app_rig::wait_until([&] { return console.calls > from + 1; }, 5000);
    }
    // Emits pressed alone, with no released or clicked, so only slots on that signal run.
    void press(const char *button) { Q_EMIT dlg->findChild<QToolButton *>(button)->pressed(); }
    void write(const std::string &more)
    {
        std::lock_guard<std::mutex> guard(console.lock);
        console.written += more;
    }

    // The console buffer routes the sensor to the co-processor family's reader.
    static constexpr misc_family_t kFakeReader = {.pollDebugOutput = fake_poll};
    const misc_family_t *registered = nullptr;
    FakeConsole console;
    std::unique_ptr<DebugDlg> dlg;
};

} // namespace

TEST_F(DebugConsole, AConsoleBufferGetsTheDock)
{
    ASSERT_NE(window->debugDock(), nullptr);
    EXPECT_EQ(window->debugDock()->widget()->windowTitle(), "Debug Console");
}

TEST_F(BoardWindowRig, ASensorWithoutConsoleGetsNoDock)
{
    start(kSearchSensor);
    EXPECT_EQ(window->debugDock(), nullptr);
    EXPECT_EQ(window->findChild<DebugDlg *>(), nullptr) << "deleted right after it was built";
}

TEST_F(DebugConsole, TheOptionStartsPollingAndTextArrivesInOrderOnTheMainThread)
{
    // Set before the dialog is made, which takes the option up as it is built.
    COptions(window->camera()).SetBool(static_cast<TOptionID>(100), true);
    DebugDlg &debug = make();
    EXPECT_TRUE(debug.isEnabled());
    EXPECT_TRUE(debug.enableBox()->isChecked());
    // Waits up to 5 seconds for the seventh call. Five polls empty the 20 characters, so by then
    // all the text has been read and its copies can only be waiting in the event queue.
    for (int i = 0; i < 500 && console.calls <= 6; ++i)
        QThread::msleep(10); // no events run meanwhile
    ASSERT_GT(console.calls, 6);
    EXPECT_TRUE(pane().isEmpty()) << "nothing is appended off the main thread";
    EXPECT_TRUE(paneShows(console.written));
}

TEST_F(DebugConsole, UncheckingStopsThePollAndCheckingRestartsTheSameThread)
{
    DebugDlg &debug = make();
    EXPECT_EQ(debug.pollThread(), nullptr) << "the option is not set";
    debug.enableBox()->click();
    ASSERT_TRUE(pollsAgain());
    // Kept to show below that checking again restarts this object and does not make a new one.
    DebugThread *thread = debug.pollThread();
    debug.enableBox()->click();
    EXPECT_FALSE(thread->isRunning()) << "ended before the click returns";
    const int calls = console.calls;
    // A thread still polling would raise the count in this pause.
    QThread::msleep(100);
    EXPECT_EQ(console.calls, calls);
    debug.enableBox()->click();
    EXPECT_EQ(debug.pollThread(), thread);
    EXPECT_TRUE(pollsAgain());
}

TEST_F(DebugConsole, ResetRereadsFromTheStartAndClearLeavesRoomForNewText)
{
    DebugDlg &debug = make();
    debug.enableBox()->click();
    ASSERT_TRUE(paneShows(console.written));
    // Lets polls run with nothing left to read, then delivers whatever they queued before the pane
    // is compared again.
    ASSERT_TRUE(pollsAgain());
    QCoreApplication::processEvents();
    EXPECT_EQ(pane(), QString::fromStdString(console.written)) << "empty polls add nothing";
    press("toolButton_Clear");
    EXPECT_TRUE(pane().isEmpty());
    // Reset moves the read position back, so the reader hands out the same 20 characters again.
    // Clear empties the pane but keeps the position, which is why only the nine new characters
    // arrive at the end.
    press("toolButton_Reset");
    EXPECT_TRUE(paneShows(console.written));
    press("toolButton_Clear");
    write("frame 1; ");
    EXPECT_TRUE(paneShows("frame 1; "));
}

TEST_F(DebugConsole, BlockingReachesTheNextPoll)
{
    DebugDlg &debug = make();
    debug.enableBox()->click();
    ASSERT_TRUE(pollsAgain());
    EXPECT_EQ(console.blocking, 0);
    press("toolButton_Blocking");
    // A poll already under way keeps its old argument, so the change is waited for.
    EXPECT_TRUE(app_rig::wait_until([&] { return console.blocking == 1; }, 5000));
}

TEST_F(DebugConsole, AnUnterminatedBufferIsCutAtItsEnd)
{
    console.flood = true;
    DebugDlg &debug = make();
    debug.enableBox()->click();
    // Two pieces at least, so that a join between pieces is covered as well.
    ASSERT_TRUE(app_rig::wait_until([&] { return pane().size() >= 2 * 1023; }, 5000));
    // The thread is stopped before the queue is run, so no piece is still on its way when the
    // length is taken.
    debug.enableBox()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane().size() % 1023, 0) << "each piece is the buffer less its last byte";
}

TEST_F(DebugConsole, TheDialogOutwaitsAPollLongerThanTheDisableWait)
{
    console.slowMs = 1500;
    DebugDlg &debug = make();
    debug.enableBox()->click();
    // The count rises before the sleep, so the dialog is destroyed while the poll is inside its
    // 1.5 seconds.
    ASSERT_TRUE(app_rig::wait_until([&] { return console.calls > 0; }, 5000));
    dlg.reset();
    EXPECT_TRUE(console.returned) << "the poll ended before the dialog went";
}

TEST_F(DebugConsole, CopiesStillQueuedReachThePaneAsTheDialogGoes)
{
    COptions(window->camera()).SetBool(static_cast<TOptionID>(100), true);
    make();
    // As no events run, every copy made so far is still queued when the dialog is destroyed.
    for (int i = 0; i < 500 && console.calls <= 6; ++i)
        QThread::msleep(10); // no events run meanwhile
    ASSERT_GT(console.calls, 6);
    int appended = 0;
    // Connected after the wait, so it counts only what is appended during the reset. The counter
    // outlives the pane, as the lambda refers to it.
    QObject::connect(dlg->pane(), &QPlainTextEdit::textChanged, [&] { ++appended; });
    dlg.reset();
    EXPECT_GT(appended, 0) << "dropped copies would never be freed";
}

namespace {

// The library's own reader on the board's console ring: byte i in the high
// half of the register at 0x4100 + i when even, the low half when odd.
TEST_F(BoardWindowRig, TheFirmwaresRingTextReachesThePane)
{
    sensor().addrStep = 2;
    const std::string text = "boot ok";
    sensor().regs[0x4000] = 64; // ring size, read once through the cache
    // Two characters a register: "bo" becomes 0x626F at 0x4100. The length is odd, so the last
    // one, 'k', goes to 0x4106 as 0x6B00 with a zero low half.
    for (size_t i = 0; i < text.size(); i += 2)
        sensor().regs[0x4100 + i] = static_cast<uint32_t>(text[i]) << 8 | (i + 1 < text.size() ? text[i + 1] : 0);
    start(kConsoleSensor);
    sensor().regs[0x4002] = static_cast<uint32_t>(text.size()); // the firmware's write position
    // A local, so it is destroyed at the end of the test body, before TearDown deletes the window.
    DebugDlg debug(window);
    debug.enableBox()->click();
    EXPECT_TRUE(app_rig::wait_until([&] { return debug.pane()->toPlainText() == "boot ok"; }, 5000))
        << debug.pane()->toPlainText().toStdString();
    // Stops the polling, then lets the queued copies reach the slot that frees them.
    debug.enableBox()->click();
    QCoreApplication::processEvents();
}

} // namespace
