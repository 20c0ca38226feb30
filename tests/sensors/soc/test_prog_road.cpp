// The demo program-driven sensor on the simulated board: contexts switched
// through the camera's register writes, a still sized for its program and
// taken one program step per frame, and the overlays' skip and zone answers.
#include "tests/camera/stream_rig.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include <vector>

namespace {

const std::string kDemo = std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV1140-demo.sdat";

class ProgRoad : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        ap = bindAtDefaults(kDemo, 14);
        ASSERT_NE(ap, nullptr);
        cam = ap->m_pCamera;
        // The addresses are looked up once because the simulated device reports its writes by
        // address and not by name.
        context = mi_FindRegister(cam, "CONTEXT_CONTROL")->reg_addr;
        select = mi_FindRegister(cam, "PROGRAM_SELECT")->reg_addr;
        advance = mi_FindRegister(cam, "PROGRAM_ADVANCE")->reg_addr;
        // The chip runs the selected program at once: its contexts become
        // the active ones and the advance bit clears.
        sensor().onWrite = [this](SimSerialDevice &d, uint32_t addr, uint32_t, uint32_t value) {
            // Only a write that sets the advance bit starts a program; every other write passes
            // without effect here.
            if (addr != advance || !(value & 1))
                return;
            const char *config[] = {"SNAPSHOT_PROGRAM_CONFIG", "LED_FLASH_CONFIG", "XENON_FLASH_CONFIG"};
            uint32_t program = d.regs[select];
            // Programs 0 to 2 each have a register whose low three bits hold their contexts. A
            // higher number leaves the contexts alone, but the advance bit below is cleared all
            // the same, so whoever waits for it does not hang.
            if (program < 3)
                d.regs[context] = d.regs[mi_FindRegister(cam, config[program])->reg_addr] & 7;
            d.regs[advance] = 0;
        };
    }

    CApBase *ap = nullptr;
    _mi_camera_t *cam = nullptr;
    uint32_t context = 0, select = 0, advance = 0;
};

// The size must follow the register write with no further call: 1280x961 for context B, then back
// to 640x480.
TEST_F(ProgRoad, ContextControlResizesTheCamera)
{
    set("CONTEXT_CONTROL", "", 0x2);
    EXPECT_EQ(cam->sensor->width, 1280u);
    EXPECT_EQ(cam->sensor->height, 961u);
    set("CONTEXT_CONTROL", "", 0x0);
    EXPECT_EQ(cam->sensor->width, 640u);
    EXPECT_EQ(cam->sensor->height, 480u);
}

TEST_F(ProgRoad, StillRunsTheLedProgramOneStepPerFrame)
{
    // Lamp value 2 leads to program 1, the LED program checked in the list below.
    ap->m_pSensorControl->flash_lamp = 2;
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    misc_setSnapshotMode(ap->m_pSensorControl, 1, 0, 0, 0, 0, &list);
    ASSERT_EQ(list.count, 1u);
    EXPECT_STREQ(list.items[0].reg_name, "PROGRAM_SELECT");
    EXPECT_EQ(list.items[0].value, 1u);
    // The camera already has the still's size although the list has not been written to the chip
    // yet.
    EXPECT_EQ(cam->sensor->width, 1280u) << "sized for the LED program's resizer";
    SetRegList(cam, &list);
    // Two bytes per pixel, 1280 x 961 x 2 = 2460160, so the board delivers exactly the frame the
    // camera now expects.
    board_->frame.imageBytes = 1280 * 961 * 2;
    misc_DestroyRegList(&list);
    // The buffers are sized only now because buffer_size has to be that of the still and not of
    // the smaller viewfinder frame.
    std::vector<unsigned char> a(cam->sensor->buffer_size), b(cam->sensor->buffer_size);
    unsigned char *buffers[] = {a.data(), b.data()};
    int lengths[2] = {}, taken = 0;
    // Forgets the writes that selected the program. What remains are the take's own: one advance
    // per frame, two in all.
    sensor().writes.clear();
    ASSERT_EQ(misc_takeSnapshot(ap->m_pSensorControl, buffers, static_cast<int>(a.size()), lengths, 2, &taken,
                                nullptr, 0),
              0);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(lengths[1], 1280 * 961 * 2);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{advance, 1}, {advance, 1}};
    EXPECT_EQ(sensor().writes, expected);
}

// Row skip code 1 means every second row, and columns without skip answer 1. Zone code 2 gives 32,
// which the horizontal shift of 1 halves to 16 while the height stays 32.
TEST_F(ProgRoad, OverlaysGetTheFamilysSkipAndZones)
{
    set("READ_MODE_A", "ROW_SKIP", 1);
    set("AWB_INTERNAL_STATE_REG", "ZONE_SIZE", 2);
    set("ZOOM_XSIZE", "SHIFT", 1);
    int rows = 0, cols = 0, w = 0, h = 0;
    misc_getSkip(ap->m_pSensorControl, &rows, &cols);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 1);
    misc_AWB_ZoneSize(cam, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 32);
}

} // namespace
