// The five-megapixel demo sensor on the simulated board: skip writes through
// the camera object resize the camera, the phase follows the mirror bits,
// the state check agrees, and a LED still triggers each frame.
#include "tests/camera/stream_rig.h"

#include "devicelib/mi_regcache.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_snapshot.h"

#include <vector>

namespace {

const std::string kDemo = std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV1220-demo.sdat";

class NuvrelRoad : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        sensor().regs[0x00] = 0x1220;
        ap = bindAtDefaults(kDemo, 22);
        ASSERT_NE(ap, nullptr);
        cam = ap->m_pCamera;
        restart = mi_FindRegister(cam, "RESTART_REG")->reg_addr;
        sensor().onWrite = [this](SimSerialDevice &, uint32_t addr, uint32_t, uint32_t) {
            restarts += addr == restart;
        };
    }

    CApBase *ap = nullptr;
    _mi_camera_t *cam = nullptr;
    uint32_t restart = 0;
    int restarts = 0;
};

TEST_F(NuvrelRoad, SkipHalvesTheWidthAndThePhaseFollowsTheMirror)
{
    set("COL_MODE", "COL_SKIP", 1);
    EXPECT_EQ(cam->sensor->width, 1296u);
    misc_checkSensorState(ap->m_pSensorControl, 0);
    EXPECT_EQ(cam->sensor->width, 1296u) << "the state check derives the same size";
    set("READ_MODE_2", "MIRROR_COL", 1);
    EXPECT_EQ(ap->m_pSensorControl->bayer_pattern, 1);
    set("READ_MODE_2", "MIRROR_ROW", 1);
    EXPECT_EQ(ap->m_pSensorControl->bayer_pattern, 3);
}

TEST_F(NuvrelRoad, LedStillTriggersEachFrame)
{
    _mi_sensorControl_t *record = ap->m_pSensorControl;
    record->flash_lamp = 2;
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 8), 0);
    void *saved = misc_saveSnapshot(record);
    std::vector<unsigned char> frame(static_cast<size_t>(kStreamWidth * kStreamHeight) * 2);
    unsigned char *buffers[2] = {frame.data(), frame.data() + kStreamWidth * kStreamHeight};
    int taken = 0;
    misc_takeSnapshot(record, buffers, kStreamWidth * kStreamHeight, nullptr, 2, &taken, &list, 1);
    EXPECT_EQ(taken, 2);
    // Two triggers in snapshot mode and the restart of the flash off.
    EXPECT_EQ(restarts, 2 + 1);
    misc_restoreSnapshot(record, &saved, &list);
    EXPECT_EQ(saved, nullptr);
    misc_DestroyRegList(&list);
}

} // namespace
