// The docks and dialogs of a started camera: placement per sensor, toggles,
// and when they refresh.
#include "../camera/stream_rig.h"
#include "app/options.h"
#include "gui/dialogs/dialogs.h"
#include "live_rig.h"
#include "modal_script.h"

#include <QAction>
#include <QDockWidget>

#include <thread>

namespace {

// The demo image started the way a probe leaves it, the wizard declined.
class Docks : public LiveView {
  protected:
    void SetUp() override
    {
        // Names WindowTest's SetUp, so that an override in LiveView is passed by: reprobe() opens
        // the camera here.
        WindowTest::SetUp();
        ASSERT_EQ(CApBase::DeviceProbe(app_rig::demo_image().c_str()), 0);
        reprobe();
    }
    // Also called in mid-test to open the same image again. Each call sets up its own script,
    // since each probe needs its own Cancel.
    void reprobe()
    {
        ModalScript script({press("pushButton_Cancel")});
        window->probeFile(QString::fromStdString(app_rig::demo_image()));
        ASSERT_NE(window->camera(), nullptr);
    }
};

} // namespace

TEST_F(Docks, NewSensorGetsInfoLeftAndTheRestHidden)
{
    window->show();
    EXPECT_EQ(window->dockWidgetArea(window->infoDock()), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(window->infoDock()->isVisible());
    EXPECT_EQ(window->dockWidgetArea(window->registerDock()), Qt::RightDockWidgetArea);
    // isHidden() asks about the dock itself, whereas isVisible() would also be false if only the
    // window were hidden.
    EXPECT_TRUE(window->registerDock()->isHidden());
    EXPECT_TRUE(window->scriptDock()->isHidden());
    window->registerDock()->show();
    window->scriptDock()->show();
    EXPECT_TRUE(window->tabifiedDockWidgets(window->registerDock()).contains(window->scriptDock()));
    EXPECT_EQ(window->dockWidgetArea(window->pythonDock()), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(window->pythonDock()->isHidden());
    EXPECT_EQ(window->debugDock(), nullptr) << "the demo has no firmware console";
    window->destroyDialogs();
    // The keys are looked up only once the dialogs are destroyed. By then Info has left its
    // geometry, while Debug, which had no dock, has left none.
    COptions options(window->camera());
    EXPECT_TRUE(options.contains("Info/geometry"));
    EXPECT_FALSE(options.contains("Debug/geometry"));
}

TEST_F(Docks, ClosingADockClearsItsCommandAndTheCommandTogglesIt)
{
    window->show();
    window->onUpdateUi();
    QAction *info = window->action(150);
    EXPECT_TRUE(info->isChecked());
    window->infoDock()->close(); // the title bar's close button
    // No onUpdateUi comes between the close and this check: the command has to follow the dock by
    // itself.
    EXPECT_FALSE(info->isChecked());
    info->trigger();
    EXPECT_TRUE(window->infoDock()->isVisible());
    window->action(153)->trigger();
    EXPECT_TRUE(window->registerDock()->isVisible());
}

TEST_F(Docks, ArrangementReturnsAfterAProbeForTheSameSensor)
{
    window->show();
    // Info starts on the left for a new sensor, so finding it on the right after the second probe
    // shows that the arrangement was restored and not set up afresh.
    window->addDockWidget(Qt::RightDockWidgetArea, window->infoDock());
    reprobe();
    window->show();
    EXPECT_EQ(window->dockWidgetArea(window->infoDock()), Qt::RightDockWidgetArea);
}

TEST_F(Docks, WithoutAutoRefreshARefreshOnlyClearsThePendingFlag)
{
    window->setAutoRefreshDialogs(false);
    const int before = window->infoDlg()->refreshes();
    window->refreshAllDialogs(false);
    EXPECT_TRUE(window->refreshPending());
    // Called directly, without waiting for the event loop. It has to take the flag down even
    // though the unchanged count shows that no dialog was refreshed.
    window->onRefreshAllDialogs();
    EXPECT_FALSE(window->refreshPending());
    EXPECT_EQ(window->infoDlg()->refreshes(), before);
}

TEST_F(Docks, PendingRefreshRunsBeforeStreamingStarts)
{
    const int before = window->infoDlg()->refreshes();
    window->refreshAllDialogs(false);
    EXPECT_EQ(window->infoDlg()->refreshes(), before);
    // No events are turned between this call and the checks, so the pending refresh has to run
    // inside onPlay itself, and exactly once: neither skipped nor repeated.
    window->onPlay();
    EXPECT_FALSE(window->refreshPending());
    EXPECT_EQ(window->infoDlg()->refreshes(), before + 1);
}

TEST_F(Docks, RefreshAskedOnAnotherThreadArrivesThroughTheCommand)
{
    const int before = window->infoDlg()->refreshes();
    std::thread asker([&] { window->refreshAllDialogs(true); });
    // The window's thread is blocked here, so a request that waited for it would never return. It
    // turns no events before the next check either, so the count can only move once wait_until
    // runs the loop.
    asker.join();
    EXPECT_EQ(window->infoDlg()->refreshes(), before) << "nothing runs on the asking thread";
    ASSERT_TRUE(app_rig::wait_until([&] { return window->infoDlg()->refreshes() == before + 1; }));
}

namespace {

// The demo image and then a sensor of the simulated board, first seen, whose
// docks start hidden.
class DockSwitch : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        app_rig::application();
        // The application has to exist first, since Qt allows no widget without one.
        window = VistrelX::instance();
    }
    void TearDown() override
    {
        // The fixture deletes the window itself, and does so before the rig goes, because the
        // window may still hold a camera opened on the rig's board.
        delete window;
        StreamRig::TearDown();
    }
    void open(const std::string &file)
    {
        ModalScript script({press("pushButton_Cancel")});
        window->probeFile(QString::fromStdString(file));
        ASSERT_NE(window->camera(), nullptr);
        window->show();
        window->onUpdateUi();
    }
    VistrelX *window = nullptr;
};

} // namespace

// The Register Panel command is checked exactly while its dock is shown,
// also after a camera switch built the dock anew, so that a click does what
// the check mark promises.
TEST_F(DockSwitch, RegisterPanelCommandFollowsTheDockAfterACameraSwitch)
{
    // The action belongs to the window and is kept across both probes, while registerDock() is
    // asked anew each time because a switch replaces the dock.
    QAction *registers = window->action(153);
    open(app_rig::demo_image());
    // Leaves the command checked for the first camera, so that a mark carried over to the second
    // one would show.
    registers->trigger();
    ASSERT_FALSE(window->registerDock()->isHidden());
    ASSERT_TRUE(registers->isChecked());
    open(kStreamSensor);
    ASSERT_TRUE(window->registerDock()->isHidden()) << "a sensor seen first has its registers hidden";
    EXPECT_FALSE(registers->isChecked());
    // One click has to show the dock and the next hide it; a mark out of step with the dock would
    // fail one of these checks.
    registers->trigger();
    EXPECT_FALSE(window->registerDock()->isHidden());
    EXPECT_TRUE(registers->isChecked());
    registers->trigger();
    EXPECT_TRUE(window->registerDock()->isHidden());
    EXPECT_FALSE(registers->isChecked());
}
