// The demonstration board's YCbCr camera in each of its byte orders, chroma
// codings, ranges and luma weights, set on the board as an engineer sets them: the colour bars
// over the grey ramp come out in their colours on the live road and in the
// PNG, JPEG and TIFF of a snapshot, and grey stays grey.
#include "board_rig.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"
#include "rgb_files.h"
#include "sensorlib/misc_reglist.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct OrderCase {
    const char *name;
    unsigned swapBytes;
    unsigned swapCbCr;
    unsigned coding; // "YUV_YCBCR_CONTROL": 1 video range, 2 BT.601, 4 chroma centred on 128
};

constexpr unsigned kDescribedCoding = 7;

void PrintTo(const OrderCase &c, std::ostream *os)
{
    *os << c.name;
}

// White, yellow, cyan, green, magenta, red, blue, black at three quarters of
// full scale: each primary strong (1) or off (0).
const int kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

// The bars fill the top three quarters of the frame, the ramp the rest.
// Each sample is checked in the middle of its bar, away from the edges a
// 4:2:2 frame or a JPEG blurs. Empty when the image shows them.
std::string bars_fault(const RgbImage &img)
{
    std::ostringstream fault;
    const int y = img.height * 3 / 8;
    for (int i = 0; i < 8; ++i) {
        const unsigned char *p = img.at(img.width * (2 * i + 1) / 16, y);
        bool off = false;
        for (int c = 0; c < 3; ++c)
            off = off || std::abs(int(p[c]) - 191 * kBars[i][c]) > 12;
        if (off)
            fault << "bar " << i << " is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "; ";
        const bool neutral = kBars[i][0] == kBars[i][1] && kBars[i][1] == kBars[i][2];
        if (neutral && *std::max_element(p, p + 3) - *std::min_element(p, p + 3) > 2)
            fault << "bar " << i << " is not grey: " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "; ";
    }
    const int ramp = img.height * 7 / 8;
    for (int x = img.width / 10; x < img.width; x += img.width / 5) {
        const unsigned char *p = img.at(x, ramp);
        if (*std::max_element(p, p + 3) - *std::min_element(p, p + 3) > 2)
            fault << "the ramp at " << x << " is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "; ";
    }
    return fault.str();
}

class BoardYcbcr : public ::testing::TestWithParam<OrderCase> {
  protected:
    // The processor camera as the window starts it, its output set to the
    // case's order and coding through the camera object, as the Registers
    // dock and presets write; the described defaults are left as they are.
    void SetUp() override
    {
        open_board_camera(ap, 1, "NV1550");
        if (HasFatalFailure())
            return;
        const OrderCase &c = GetParam();
        if (!c.swapBytes && !c.swapCbCr && c.coding == kDescribedCoding)
            return;
        ASSERT_EQ(ap->SetSensorRegister("OUTPUT_FORMAT_CONFIGURATION", "FM_SWAP_BYTES", c.swapBytes, nullptr), 0);
        ASSERT_EQ(ap->SetSensorRegister("OUTPUT_FORMAT_CONFIGURATION", "FM_SWAP_RED_BLUE", c.swapCbCr, nullptr), 0);
        ASSERT_EQ(ap->SetSensorRegister("YUV_YCBCR_CONTROL", "", c.coding, nullptr), 0);
    }
    void TearDown() override
    {
        ap.reset();
        CApBase::Cleanup();
    }

    std::unique_ptr<CApBase> ap;
    TempFolder dir;
};

TEST_P(BoardYcbcr, LiveRoadShowsTheBarsInTheirColours)
{
    _mi_camera_t *cam = ap->m_pCamera;
    std::vector<unsigned char> frame(cam->sensor->buffer_size);
    ASSERT_EQ(mi_grabFrame(cam, frame.data(), static_cast<mi_u32>(frame.size())), MI_CAMERA_SUCCESS);
    CDisplayOutput out;
    ap->m_pDisplay->ColorPipeCopy(frame.data(), static_cast<unsigned>(frame.size()), out);
    ASSERT_EQ(out.width, 640);
    ASSERT_EQ(out.height, 480);
    EXPECT_EQ(bars_fault(rgb_from_bgr0(out.rgb.data(), out.width, out.height)), "");
}

TEST_P(BoardYcbcr, SnapshotFilesCarryTheBarsInTheirColours)
{
    CColorPipe &pipe = *ap->m_pColorPipe;
    for (TState s : {SAVE_24BPP_BMP, SAVE_HEX, SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_RAW, SAVE_TXT, SAVE_RAW_JPEG,
                     SAVE_RAW_PNG, SAVE_DNG})
        pipe.SetState(s, 0);
    for (TState s : {SAVE_PNG, SAVE_JPEG, SAVE_48BPP_COLOR_TIFF})
        pipe.SetState(s, 1);
    CCapture &capture = *ap->m_pDisplay->m_pCapture;
    capture.m_strCaptureFile = dir.path() + "/still";
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 16), 0);
    EXPECT_EQ(capture.StartSnapshot(0, &list), 0);
    misc_DestroyRegList(&list);
    ASSERT_EQ(capture.TakeSnapshot(0), 0);
    ASSERT_GE(capture.m_nCaptured, 1);
    // The display runs the still through the pipeline and hands the capture
    // its colour image, which the writers save.
    CDisplayOutput shown;
    ap->m_pDisplay->ColorPipeCopy(capture.m_ppFrames[0], capture.m_nFrameSize, shown);
    capture.CaptureColorImage(shown.rgb.data(), shown.width, shown.height, 4, unsigned(shown.rgb.size()));
    capture.m_nCurrent = 0;
    ASSERT_TRUE(capture.SaveImage());
    EXPECT_EQ(capture.m_strSavedFiles, "still0000.tif\nstill0000.png\nstill0000.jpg\n");
    capture.EndSnapshot();
    capture.FreeBuffers();
    const std::string still = dir.path() + "/still0000";
    const std::pair<const char *, std::function<RgbImage(const std::string &)>> files[] = {
        {".png", read_rgb_png}, {".jpg", read_rgb_jpeg}, {".tif", read_rgb_tiff}};
    for (const auto &[extension, read] : files) {
        RgbImage img = read(still + extension);
        ASSERT_EQ(img.width, 640) << extension;
        ASSERT_EQ(img.height, 480) << extension;
        EXPECT_EQ(bars_fault(img), "") << extension;
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, BoardYcbcr,
                         ::testing::Values(OrderCase{"CbYCrYAsDescribed", 0, 0, 7}, OrderCase{"YCbYCr", 1, 0, 7},
                                           OrderCase{"CrYCbY", 0, 1, 7}, OrderCase{"YCrYCb", 1, 1, 7},
                                           OrderCase{"TwosComplementChroma", 0, 0, 3},
                                           OrderCase{"FullRangeBt709", 1, 1, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
