// The demo sequencer sensor on the simulated board: probed and bound by the
// camera object, switched between its preview and capture contexts through
// the camera's register writes, re-derived by the state check, and captured
// while the sequencer holds its capture state.
#include "tests/camera/stream_rig.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_snapshot.h"

#include <vector>

namespace {

const std::string kDemo = std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV1380-demo.sdat";
constexpr int kCaptureBytes = 1600 * 1200 * 2;

struct Size {
    mi_u32 width, height, type;
    int contextB;
    bool operator==(const Size &) const = default;
};

class CaldrinRoad : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        sensor().addrBytes = 2;
        // The sequencer answers at once.
        ap = bindAtDefaults(kDemo, 38);
        ASSERT_NE(ap, nullptr);
        cam = ap->m_pCamera;
        command = mi_FindRegister(cam, "SEQ_CMD")->reg_addr;
        state = mi_FindRegister(cam, "SEQ_STATE")->reg_addr;
        // The firmware's sequencer: a command is taken, done and cleared;
        // preview settles in state 3, capture in 7.
        sensor().onWrite = [this](SimSerialDevice &d, uint32_t addr, uint32_t, uint32_t value) {
            if (addr != command || value == 0)
                return;
            if (value == 1 || value == 2)
                d.regs[state] = value == 1 ? 3 : 7;
            d.regs[command] = 0;
        };
    }
    Size now() const
    {
        return {cam->sensor->width, cam->sensor->height, cam->sensor->image_type, ap->m_pSensorControl->context_b};
    }

    CApBase *ap = nullptr;
    _mi_camera_t *cam = nullptr;
    uint32_t command = 0, state = 0;
};

TEST_F(CaldrinRoad, CommandsSwitchTheCameraBetweenPreviewAndCapture)
{
    set("SEQ_CMD", "", 1);
    EXPECT_EQ(now(), (Size{640, 480, MI_YCBCR, 0}));
    set("SEQ_CAP_MODE", "VIDEO", 1);
    set("SEQ_CMD", "", 2);
    EXPECT_EQ(now(), (Size{1600, 1200, MI_YCBCR, 1}));
    EXPECT_EQ(sensor().regs[state], 7u);
}

// After a preset the check re-derives from what the chip shows: register by
// register, then the sequencer's refresh command, whose own answer stays out.
TEST_F(CaldrinRoad, StateCheckReDerivesThePreviewContext)
{
    set("SEQ_CMD", "", 1);
    const Size preview = now();
    set("SEQ_CAP_MODE", "VIDEO", 1);
    set("SEQ_CMD", "", 2);
    sensor().regs[state] = 3;
    unsigned flags = misc_checkSensorState(ap->m_pSensorControl, 0);
    EXPECT_EQ(now(), preview);
    EXPECT_EQ(flags & 0x40, 0u) << "the refresh command's answer";
}

TEST_F(CaldrinRoad, StillGrabsCaptureFramesWhileTheSequencerCaptures)
{
    set("SEQ_CMD", "", 1);
    board_->frame.imageBytes = kCaptureBytes;
    misc_setSnapshotMode(ap->m_pSensorControl, 1, 0, 0, 0, 0, nullptr);
    ASSERT_EQ(now().width, 1600u);
    std::vector<unsigned char> a(cam->sensor->buffer_size), b(cam->sensor->buffer_size);
    unsigned char *buffers[] = {a.data(), b.data()};
    int lengths[2] = {}, taken = 0;
    sensor().writes.clear();
    ASSERT_EQ(misc_takeSnapshot(ap->m_pSensorControl, buffers, static_cast<int>(a.size()), lengths, 2, &taken,
                                nullptr, 0),
              0);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(lengths[0], kCaptureBytes);
    EXPECT_EQ(lengths[1], kCaptureBytes);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{
        {mi_FindRegister(cam, "SEQ_CAP_NUMFRAMES")->reg_addr, 4}, {command, 2}};
    EXPECT_EQ(sensor().writes, expected);
    mi_u32 buffering = 0;
    EXPECT_EQ(mi_getMode(cam, MI_HW_BUFFERING, &buffering), MI_CAMERA_SUCCESS);
    EXPECT_EQ(buffering, 3u);
}

} // namespace
