// IMAGE on a camera behind the simulated USB board, opened the way a store
// that opens the cameras itself does.
#include "simboard/sim_board.h"
#include "temp_folder.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_sensor.h"
#include "presets/inifile.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the interpreter against a camera opened through the device library on a simulated USB bus.
// SetUp goes from the bus to the board, the open camera, the running transport and the sensor
// record that the state points to; TearDown takes them apart in reverse.
class IniUsbImage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim_bus_install();
        // The board has to be on the bus before the cameras are opened, or there is nothing to
        // find.
        sim_bus_add_probe_board();
        int count = 0;
        std::string folder = std::string(VISTREL_TEST_DATA) + "/probe_usb";
        ASSERT_EQ(mi_OpenCameras(cams, &count, folder.c_str()), MI_CAMERA_SUCCESS);
        // Stored before the count is checked: TearDown runs even when an assertion ends SetUp, and
        // it must close whatever was opened.
        opened = count;
        ASSERT_EQ(count, 1);
        cam = cams[0];
        ASSERT_EQ(mi_startTransport(cam), MI_CAMERA_SUCCESS);
        record.camera = cam;
        record.sensor = cam->sensor;
        state.pHostContext = this;
        state.pSensorControl = &record;
        state.ErrorMessage = [](void *host, const char *text, unsigned) {
            // The lambda captures nothing and reaches the fixture through the host pointer set
            // above.
            static_cast<IniUsbImage *>(host)->messages.push_back(text);
            return 1;
        };
        ini = std::make_unique<CIniFile>(&state);
    }
    void TearDown() override
    {
        // The interpreter goes first, while the state and camera it works on still exist.
        ini.reset();
        if (cam)
            mi_stopTransport(cam);
        mi_CloseCameras2(cams, opened);
        sim_bus_uninstall();
    }
    int run(const std::string &text)
    {
        ini->SetFileName(folder.write("p.ini", text).c_str());
        return ini->LoadSection("Main", 0);
    }

    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int opened = 0;
    _mi_camera_t *cam = nullptr;
    _mi_sensorControl_t record{};
    CSensorState state{};
    std::unique_ptr<CIniFile> ini;
    TempFolder folder;
    std::vector<std::string> messages;
};

// Two bytes a pixel of 100000 x 100000 are beyond what the board's frame
// buffer can be sized to.
TEST_F(IniUsbImage, RefusedFrameSizeIsToldAndTheEarlierFormatStays)
{
    ASSERT_EQ(run("[Main]\nIMAGE=640,480,bayer-8\n"), MI_INI_SUCCESS);
    ASSERT_TRUE(messages.empty());
    const mi_u32 buffer = cam->sensor->buffer_size;
    // An 8-bit format takes one byte a pixel, so at least 307200 bytes.
    ASSERT_GE(buffer, 640u * 480u);
    // This would need 20,000,000,000 bytes, more than a 32-bit buffer size can hold. The section
    // still returns success, so the message is the sign of the refusal.
    EXPECT_EQ(run("[Main]\nIMAGE=100000,100000,bayer-10\n"), MI_INI_SUCCESS);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Bad IMAGE line:\n\nIMAGE=100000,100000,bayer-10\n\n", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("100000 x 100000"), std::string::npos) << messages[0];
    // The size and buffer of the first run must survive, so a refused line leaves no half-changed
    // format.
    EXPECT_EQ(cam->sensor->width, 640u);
    EXPECT_EQ(cam->sensor->height, 480u);
    EXPECT_EQ(cam->sensor->buffer_size, buffer);
}

} // namespace
