// A Hesnar sensor on the simulated board, streaming through both workers
// while the main thread writes registers through the camera object: the
// hooks rewrite the colour facts, the image type and the frame size on the
// writing thread while the grab and display threads read them.
#include "tests/camera/stream_rig.h"

#include "devicelib/mi_imagetypes.h"

namespace {

const std::string kHesnar = std::string(VISTREL_TEST_DATA) + "/nv1890_hesnar.sdat";

class HesnarRoad : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        ap = bindAtDefaults(kHesnar, 89);
        ASSERT_NE(ap, nullptr);
        cam = ap->m_pCamera;
        // The chip answers at the description's own address.
        SimSerialDevice &chip = board_->device(static_cast<uint8_t>(cam->sensor->ship_addr));
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
            chip.regs[cam->sensor->regs[i].reg_addr] = cam->sensor->regs[i].default_val;
        mi_InvalidateRegCache(cam);
        // A window as small as the board's frames (two pixels a period);
        // the sensor in its HDR mode, so that companding selects the curve.
        set("X_ADDR_END", nullptr, kStreamWidth - 2);
        set("Y_ADDR_END", nullptr, kStreamHeight - 2);
        set("OPERATION_MODE_CTRL", nullptr, 0);
        ASSERT_EQ(cam->sensor->width, static_cast<mi_u32>(kStreamWidth));
        ASSERT_EQ(cam->sensor->height, static_cast<mi_u32>(kStreamHeight));
        board_->frame.imageBytes = cam->sensor->width * cam->sensor->height * cam->sensor->pixel_bytes;
        // The default filter of the HDR types makes no picture without a tone
        // mapper; a demosaic shows every frame whatever the writes select.
        for (int type : {MI_BAYER_12_HDR, MI_BAYER_14_HDR, MI_BAYER_20})
            ap->m_pColorPipe->SetState(FILTER, (type << 16) | 1);
        ASSERT_EQ(ap->AllocStreamBuffers(), 1);
    }
    void TearDown() override
    {
        if (ap)
            ap->FreeStreamBuffers();
        StreamRig::TearDown();
    }

    CApBase *ap = nullptr;
    _mi_camera_t *cam = nullptr;
};

} // namespace

TEST_F(HesnarRoad, WritesWhileBothWorkersRunKeepTheFramesComing)
{
    StreamWorkers workers(*ap);
    ASSERT_TRUE(workers.awaitFrames(2));
    for (int i = 0; i < 60; ++i) {
        set("COMPANDING", nullptr, i & 1);
        set("DATA_PEDESTAL", nullptr, 0xA8 + (i & 3));
        set("READ_MODE", nullptr, 0);
    }
    set("COMPANDING", nullptr, 1);
    EXPECT_TRUE(workers.awaitFrames(2)) << "frames go on after the writes";
    workers.stop();
    _mi_sensorControl_t *record = ap->m_pSensorControl;
    EXPECT_EQ(record->compress, 3);
    EXPECT_EQ(record->decompand.in_use, 4);
    EXPECT_EQ(record->true_black_level, 0xA8 + 3);
}
