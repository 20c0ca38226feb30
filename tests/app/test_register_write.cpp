// A register write with side effects runs with the stream stopped, and the
// stream resumes whatever became of the write.
#include "../camera/stream_rig.h"
#include "live_rig.h"

#include "colorpipe/colorpipe.h"

#include <string>

namespace {

VistrelX *g_window = nullptr;
int g_writesWhileJoined = 0;
int g_writesWhileStreaming = 0;

// The sensor's hook: a gain write changes the frame size.
unsigned size_hook(_mi_sensorControl_t *, _mi_reg_data_t *reg, mi_u32, mi_u32, mi_u32, int testOnly)
{
    if (std::string(reg->unique_desc) != "GLOBAL_GAIN")
        return 0;
    if (!testOnly)
        ++(g_window->cameraThread() || g_window->displayThread() ? g_writesWhileStreaming : g_writesWhileJoined);
    return MISC_FRAME_CHANGED;
}

class BoardWindow : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        app_rig::application();
        window = g_window = VistrelX::instance();
        use_reg_control(size_hook);
        ASSERT_EQ(CApBase::DeviceProbe(kStreamSensor.c_str()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
        // The rig's on-chip-processor sensor reports YCbCr while the board
        // sends one byte a pixel: shown as raw grey, every frame displays.
        window->camera()->m_pColorPipe->SetState(PURE_RAW, 1);
        window->onPlay();
        ASSERT_EQ(window->playStateInForce(), 2);
    }
    void TearDown() override
    {
        delete window;
        g_window = nullptr;
        StreamRig::TearDown();
    }
    bool streams_again()
    {
        const int from = window->camera()->m_pDisplay->m_DisplayFrames.Frames();
        return app_rig::wait_until(
            [&] { return window->camera()->m_pDisplay->m_DisplayFrames.Frames() >= from + 2; });
    }
    VistrelX *window = nullptr;
};

} // namespace

TEST_F(BoardWindow, WriteWithSideEffectsRunsWithBothThreadsJoined)
{
    g_writesWhileJoined = g_writesWhileStreaming = 0;
    int flags = 0;
    EXPECT_EQ(window->camera()->SetSensorRegister("GLOBAL_GAIN", nullptr, 0x30, &flags), MI_CAMERA_SUCCESS);
    EXPECT_EQ(flags & MISC_FRAME_CHANGED, MISC_FRAME_CHANGED);
    EXPECT_EQ(g_writesWhileJoined, 1);
    EXPECT_EQ(g_writesWhileStreaming, 0);
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_TRUE(streams_again());
}

TEST_F(BoardWindow, PlainWriteLeavesTheStreamAlone)
{
    CameraThread *before = window->cameraThread();
    EXPECT_EQ(window->camera()->SetSensorRegister("ROW_START", nullptr, 0x10, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_EQ(window->cameraThread(), before);
}

TEST_F(BoardWindow, ReadOnlyRegisterLeavesItPlaying)
{
    window->camera()->SetSensorRegister("CHIP_VERSION_REG", nullptr, 0x1234, nullptr);
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_TRUE(streams_again());
}

namespace {

// The window's before-write callback, then the board starts refusing: only
// the write itself meets the refusal, not the stream that ran before it.
int (*g_windowBefore)(void *, const char *, unsigned, int) = nullptr;
SimSerialDevice *g_refusing = nullptr;

int before_then_refuse(void *ctx, const char *reg, unsigned value, int flags)
{
    int answer = g_windowBefore(ctx, reg, value, flags);
    g_refusing->nacks = 100;
    return answer;
}

} // namespace

TEST_F(BoardWindow, WriteTheBoardRefusesLeavesItPlaying)
{
    g_windowBefore = window->camera()->m_Callbacks.BeforeSetSensorReg;
    g_refusing = &sensor();
    window->camera()->m_Callbacks.BeforeSetSensorReg = before_then_refuse;
    EXPECT_NE(window->camera()->SetSensorRegister("GLOBAL_GAIN", nullptr, 0x31, nullptr), MI_CAMERA_SUCCESS);
    sensor().nacks = 0;
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_TRUE(streams_again());
}

// A description edited on disk is read again into the open camera; the
// stream stops for it (its threads read the registers being replaced) and
// comes back.
TEST_F(BoardWindow, SensorFileRefreshReadsTheDescriptionAgain)
{
    EXPECT_EQ(window->RefreshSensorFile(nullptr), 1);
    EXPECT_EQ(window->RefreshSensorFile(kStreamSensor.c_str()), MI_PARSE_SUCCESS);
    EXPECT_NE(window->camera()->m_pCamera->sensor, nullptr);
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(window->playStateInForce(), 2);
    EXPECT_TRUE(streams_again());
}
