// A stream whose board stops answering: the window says so while no frames
// come, and the stream goes on by itself once the board answers again.
#include "live_rig.h"

#include "devicelib/mi_errors.h"

#include <QStatusBar>

#include <atomic>

namespace {

// The demo camera as a plug-in board grabs: a lost board answers a grab
// error and, having no frame-data entry, says nothing of a frame size.
std::atomic<bool> gUnplugged{false};
mi_grab_fn gFileGrab = nullptr;

int board_grab(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    if (gUnplugged)
        return MI_GRAB_FRAME_ERROR;
    return gFileGrab(cam, buffer, size);
}

class LostBoard : public LiveView {
  protected:
    void SetUp() override
    {
        LiveView::SetUp();
        _mi_camera_t *cam = window->camera()->m_pCamera;
        gFileGrab = cam->grabFrame;
        cam->grabFrame = board_grab;
        cam->getFrameData = nullptr;
        gUnplugged = false;
    }
    std::string status() const { return window->statusBar()->currentMessage().toStdString(); }
    bool latched() const { return window->camera()->m_pCCamera->m_bErrorLatch.load(); }
};

} // namespace

TEST_F(LostBoard, StatusLineTellsOfTheLostFramesUntilTheStreamResumesByItself)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    window->onUpdateUi();
    EXPECT_EQ(status(), "");

    gUnplugged = true;
    ASSERT_TRUE(app_rig::wait_until([&] { return latched(); }));
    window->onUpdateUi();
    EXPECT_EQ(status(), "No frames from the camera (Grab Frame Error, error 3); trying again.");
    EXPECT_EQ(window->playStateInForce(), 2) << "the stream is not stopped for it";

    gUnplugged = false;
    EXPECT_TRUE(frames_arrive()) << "the stream did not resume without a restart";
    window->onUpdateUi();
    EXPECT_EQ(status(), "");
    window->onStop();
}
