// A script's thread changes the frame's width in turn while the window stops
// and starts the stream: the window sizes its buffers and works out its row
// times from a frame no other thread is changing at that moment (the thread
// checker tells), and once both stop, the frame the description keeps is
// the one the board's registers give and the stream still shows frames.
#include "scripting/pyhelpers.h"

#include "demo_board_rig.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QPointer>

#include <cstdlib>

namespace {

// Long soaks set VISTREL_RESIZE_SECONDS; the suite's run stays short.
int soak_ms()
{
    const char *seconds = std::getenv("VISTREL_RESIZE_SECONDS");
    const int n = seconds ? std::atoi(seconds) : 0;
    return 1000 * (n > 0 ? n : 3);
}

class FrameResize : public DemoBoardWindow {
  protected:
    bool scriptRuns() { return window->pythonHost()->RunSimpleString("assert t.is_alive()", nullptr) == 0; }
    int shown() const { return window->camera()->m_pDisplay->m_DisplayFrames.Frames(); }
};

TEST_F(FrameResize, AScriptsWidthInTurnWhileTheWindowRestartsTheStream)
{
    // The Exposure page works its row time out again whenever the stream
    // is let go after a write.
    ASSERT_NE(exposureTime(), nullptr);
    window->onPlay();
    ASSERT_TRUE(app_rig::wait_until([&] { return shown() >= 1; }, 60000)) << "no frames";
    app_rig::run_script(*window, "import threading\n"
                                 "stop = False\n"
                                 "def resize():\n"
                                 "    i = 0\n"
                                 "    while not stop:\n"
                                 "        reg.X_ADDR_END.value = 0x0687 if i % 2 else 0x0787\n"
                                 "        i += 1\n"
                                 "t = threading.Thread(target=resize)\n"
                                 "t.start()\n");
    ASSERT_TRUE(scriptRuns());
    QElapsedTimer clock;
    clock.start();
    int restarts = 0;
    while (clock.elapsed() < soak_ms()) {
        window->onStop();
        app_rig::wait_until([] { return false; }, 25);
        window->onPlay();
        app_rig::wait_until([] { return false; }, 25);
        ++restarts;
    }
    app_rig::run_script(*window, "stop = True\n");
    EXPECT_TRUE(app_rig::wait_until([&] { return !scriptRuns(); }, 10000)) << "the script's writer never ended";
    window->onStop();
    QCoreApplication::processEvents();

    const mi_u32 columns = board("X_ADDR_END") - board("X_ADDR_START") + 1;
    EXPECT_EQ(cam()->sensor->width.load(), columns) << "after " << restarts << " restarts";
    window->onPlay();
    const int from = shown();
    EXPECT_TRUE(app_rig::wait_until([&] { return shown() >= from + 2; }, 60000)) << "the stream shows no frames";
    window->onStop();
}

// A script's writes reach the window queued. However many a script queues
// while the window is busy, the window then reads the registers back into
// its dialogs once, not once per write, and shows the frame of the last.
TEST_F(FrameResize, AScriptsBurstOfWritesRefreshesTheDialogsOnce)
{
    ASSERT_NE(window->registerDlg(), nullptr);
    const QAbstractItemView *view = window->registerDlg()->findChild<QAbstractItemView *>("treeView_Regs");
    ASSERT_NE(view, nullptr);
    window->onStop();

    // The window's thread is held in the join until all are queued.
    app_rig::run_script(*window, "import threading\n"
                                 "def burst():\n"
                                 "    for i in range(100):\n"
                                 "        reg.X_ADDR_END.value = 0x0687 if i % 2 else 0x0787\n"
                                 "t = threading.Thread(target=burst)\n"
                                 "t.start()\n"
                                 "t.join()\n");

    // A refresh lists the registers in a model of its own and lets the last
    // one go; the window's own waits deliver events too, so every event
    // anywhere is a look.
    struct Refreshes : QObject {
        const QAbstractItemView *view;
        QPointer<QAbstractItemModel> watched;
        int count = 0;
        explicit Refreshes(const QAbstractItemView *v) : view(v) { watch(); }
        void watch()
        {
            QAbstractItemModel *now = view->model();
            if (!now || now == watched)
                return;
            watched = now;
            connect(now, &QObject::destroyed, this, [this] { ++count; });
        }
        bool eventFilter(QObject *, QEvent *) override
        {
            watch();
            return false;
        }
    } refreshes(view);
    QCoreApplication::instance()->installEventFilter(&refreshes);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&refreshes);

    EXPECT_LE(refreshes.count, 1) << "register listings for one script's writes";
    EXPECT_EQ(board("X_ADDR_END"), 0x0687u);
    EXPECT_EQ(cam()->sensor->width.load(), board("X_ADDR_END") - board("X_ADDR_START") + 1);
    window->onPlay();
    EXPECT_TRUE(app_rig::wait_until([&] { return shown() >= 1; }, 60000)) << "the stream shows no frames";
    window->onStop();
}

} // namespace
