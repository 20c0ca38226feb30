// A script's thread changes the frame's width in turn while the window stops
// and starts the stream: the window sizes its buffers and works out its row
// times from a frame no other thread is changing at that moment (the thread
// checker tells), and once both stop, the frame the description keeps is
// the one the board's registers give and the stream still shows frames.
#include "scripting/pyhelpers.h"

#include "demo_board_rig.h"

#include <QElapsedTimer>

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

} // namespace
