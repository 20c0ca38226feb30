// Overlays that read sensor registers do so only while the display holds
// register access (the grab worker paused), and give it back afterwards.
#include "camera/display.h"
#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"
#include "fake_transport.h"
#include "temp_folder.h"
#include "test_camera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The sensor as a device model that notes the pause count at every read.
struct PauseWatch : SimDeviceModel {
    std::map<uint32_t, uint32_t> regs;
    std::atomic<int> *pause = nullptr;
    std::vector<std::pair<uint32_t, int>> reads;
    int read(uint32_t addr, uint32_t, uint32_t *value) override
    {
        reads.emplace_back(addr, pause ? pause->load() : -1);
        *value = regs[addr];
        return 0;
    }
    int write(uint32_t addr, uint32_t, uint32_t value) override
    {
        regs[addr] = value;
        return 0;
    }
    uint32_t step(uint32_t bits) const override { return bits / 8; }
};

TEST(OverlayAccess, RegisterReadsOfTheOverlaysSitInsideBeginAndEndAccess)
{
    TempFolder folder;
    const std::string text =
        "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV0640\"\nWIDTH = 16\nHEIGHT = 8\nIMAGE_TYPE = BAYER\n"
        "BITS_PER_CLOCK = 10\nCLOCKS_PER_PIXEL = 1\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"
        "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n[REGISTERS]\n"
        "CAM_STAT_EXCLUDE_WINDOW_X_OFFSET = {0x3100, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
        "CAM_STAT_EXCLUDE_WINDOW_Y_OFFSET = {0x3102, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
        "CAM_STAT_EXCLUDE_WINDOW_WIDTH = {0x3104, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
        "CAM_STAT_EXCLUDE_WINDOW_HEIGHT = {0x3106, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
        "CAM_OUTPUT_WIDTH = {0x3108, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
        "CAM_OUTPUT_HEIGHT = {0x310A, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
        "AE_ZONE_X_START = {0x3110, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n[END]\n";
    _mi_camera_t *cam = make_test_camera();
    ASSERT_EQ(mi_ParseSensorFile(cam, folder.write("access.sdat", text).c_str(), nullptr), MI_PARSE_SUCCESS);
    ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
    FakeTransport bus;
    install_fake_transport(cam, &bus);
    PauseWatch sensor;
    std::atomic<int> pause{0};
    sensor.pause = &pause;
    sensor.regs = {{0x3104, 4}, {0x3106, 4}, {0x3108, 16}, {0x310A, 8}};
    bus.models[cam->sensor->ship_addr] = &sensor;
    _mi_sensorControl_t control{};
    control.camera = cam;
    control.sensor = cam->sensor;
    CSensorState *state = new_SensorState(cam, &control);
    {
        auto display = std::make_unique<CDisplay>();
        display->Create(state, nullptr);
        display->Alloc(0);
        display->m_pnGrabPause = &pause;
        CColorPipe &pipe = *display->m_pColorPipe;
        pipe.SetState(EXCLUSION_OVERLAY, 1);
        pipe.SetState(AUTO_EXPOSURE_OVERLAY, 1);
        sensor.reads.clear();
        ASSERT_NE(display->ColorPipe(display->m_pDisplayBuffer, 16 * 8 * 2), nullptr);
        int overlayReads = 0;
        for (auto [addr, paused] : sensor.reads)
            if (addr >= 0x3100 && addr <= 0x3110) {
                ++overlayReads;
                EXPECT_GT(paused, 0) << std::hex << addr;
            }
        EXPECT_GE(overlayReads, 7);
        EXPECT_EQ(pause.load(), 0);
    }
    delete_SensorState(state);
    _freeSensor(cam);
    free_test_camera(cam);
}

} // namespace
