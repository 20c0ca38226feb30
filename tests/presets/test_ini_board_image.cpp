// IMAGE on a camera of a board, opened the way a store that opens the
// cameras itself does: the simulated USB board through the probe, and the
// demonstration board's plug-in loaded by path.
#include "simboard/sim_board.h"
#include "temp_folder.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_sensor.h"
#include "presets/inifile.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs one IMAGE test on two kinds of board, with BoardCase choosing which one SetUp opens. SetUp
// takes the first camera, starts its transport and links it through record and state to the
// CIniFile under test. run() then writes a preset text to a temporary file and loads its Main
// section, while the texts of the ErrorMessage slot collect in messages. TearDown releases the
// parser, the camera and the simulated bus in that order, and also has to cope with a SetUp that
// stopped half way.
struct BoardCase {
    const char *label;
    bool plugin; // the demonstration board's plug-in, else the simulated USB board
    const char *sensor;
};

void PrintTo(const BoardCase &c, std::ostream *os)
{
    *os << c.label;
}

class IniBoardImage : public ::testing::TestWithParam<BoardCase> {
  protected:
    void SetUp() override
    {
        int count = 0;
        if (GetParam().plugin) {
            setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
            ASSERT_EQ(
                mi_OpenCameras2(cams, &count, VISTREL_DEMO_DATA "/sensor_data", MI_TRANSPORT_PLUGIN, VISTREL_DEMOBOARD),
                MI_CAMERA_SUCCESS);
        } else {
            // The bus and its board must be in place before the open call, which looks for cameras
            // on it.
            sim_bus_install();
            sim_bus_add_probe_board();
            std::string folder = std::string(VISTREL_TEST_DATA) + "/probe_usb";
            ASSERT_EQ(mi_OpenCameras(cams, &count, folder.c_str()), MI_CAMERA_SUCCESS);
        }
        // Stored ahead of the checks below, so TearDown closes what was opened even if one of them
        // ends SetUp; after a failed open it stays 0.
        opened = count;
        ASSERT_GE(count, 1);
        cam = cams[0];
        ASSERT_STREQ(cam->sensor->sensor_name, GetParam().sensor);
        ASSERT_EQ(mi_startTransport(cam), MI_CAMERA_SUCCESS);
        record.camera = cam;
        record.sensor = cam->sensor;
        state.pHostContext = this;
        state.pSensorControl = &record;
        // A lambda without captures fits the plain function pointer, so the fixture has to come
        // back through pHostContext.
        state.ErrorMessage = [](void *host, const char *text, unsigned) {
            static_cast<IniBoardImage *>(host)->messages.push_back(text);
            return 1;
        };
        ini = std::make_unique<CIniFile>(&state);
    }
    void TearDown() override
    {
        // The parser goes first because it was given the address of state, which leads to the
        // camera closed below.
        ini.reset();
        // cam is still null when SetUp failed before picking a camera.
        if (cam)
            mi_stopTransport(cam);
        mi_CloseCameras2(cams, opened);
        if (!GetParam().plugin)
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

// Two bytes a pixel of 100000 x 100000 are beyond what a frame buffer can be
// sized to; every board tells it in the same words.
TEST_P(IniBoardImage, RefusedFrameSizeIsToldAndTheEarlierFormatStays)
{
    ASSERT_EQ(run("[Main]\nIMAGE=640,480,bayer-8\n"), MI_INI_SUCCESS);
    ASSERT_TRUE(messages.empty());
    // Kept to show that the refused line leaves the buffer alone; at one byte a pixel it holds at
    // least 640 x 480 = 307200 bytes.
    const mi_u32 buffer = cam->sensor->buffer_size;
    ASSERT_GE(buffer, 640u * 480u);
    // The refusal is told through the message, not the result: the run itself still succeeds.
    EXPECT_EQ(run("[Main]\nIMAGE=100000,100000,bayer-10\n"), MI_INI_SUCCESS);
    ASSERT_EQ(messages.size(), 1u);
    const std::string told = "Bad IMAGE line:\n\nIMAGE=100000,100000,bayer-10\n\nThe camera refused the frame size "
                             "100000 x 100000 (error 1); the earlier image format stays in force\n\n";
    // rfind with position 0 is a prefix test, so text after the expected words is not compared.
    EXPECT_EQ(messages[0].rfind(told, 0), 0u) << messages[0];
    EXPECT_EQ(cam->sensor->width, 640u);
    EXPECT_EQ(cam->sensor->height, 480u);
    EXPECT_EQ(cam->sensor->buffer_size, buffer);
}

INSTANTIATE_TEST_SUITE_P(Boards, IniBoardImage,
                         ::testing::Values(BoardCase{"UsbBoard", false, "NV1170"},
                                           BoardCase{"DemoBoardPlugin", true, "NV1890"}),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
