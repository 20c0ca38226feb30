// A rectangle saved from a 4:2:0 frame keeps the pixels that share bytes
// together: played back through its side file, the box shows the colours
// and the lumas of the same place of the frame, from an even column or an
// odd one.
#include "held_frame.h"
#include "pipe_rig.h"

#include "image_fixtures.h"
#include "temp_folder.h"

#include "camera/sensor_state.h"
#include "colorpipe/capture.h"
#include "imageproc/mipycbcr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Builds a small yellow 4:2:0 frame in memory, saves a rectangle of it as a raw file with a text
// side file, reopens that file as a camera and compares the two pictures. yellow_frame supplies
// the bytes that the capture holds, and shown converts both the whole frame and the reopened box
// to RGB in the same way, so a difference points at the save or the replay. Each case runs in a
// fixed order: set-up, hold, save, reopen, compare.
constexpr int kWidth = 16, kHeight = 8;
// Yellow: blue-difference low, red-difference above the middle.
constexpr unsigned char kCb = 16, kCr = 146;

// A column adds 8 and y stays below 8, so no value repeats within the frame and a shifted box
// carries other lumas. The largest is 60 + 120 + 7 = 187, which fits a byte; a bigger frame would
// need smaller steps.
unsigned char luma(int x, int y)
{
    return static_cast<unsigned char>(60 + 8 * x + y);
}

// Line pairs in three rows: the even line's lumas, then for YUV-420 the odd
// line as Cb Y Cr Y groups, for M420 the odd line's lumas and a row of Cb Cr
// pairs.
std::vector<uint8_t> yellow_frame(int type)
{
    std::vector<uint8_t> f;
    // Each pass appends 48 bytes for two lines of 16 pixels in either format, so the frame takes 4
    // * 48 = 192 bytes, one and a half per pixel.
    for (int y = 0; y < kHeight; y += 2) {
        for (int x = 0; x < kWidth; ++x)
            f.push_back(luma(x, y));
        for (int x = 0; x < kWidth; x += 2) {
            // Two columns share one Cb and one Cr. Cut at column 5 instead of 4, a YUV-420 line
            // would begin at the Cr byte, and a reader would take the two chroma values the wrong
            // way round.
            const std::vector<uint8_t> group = type == MI_YUV420
                                                   ? std::vector<uint8_t>{kCb, luma(x, y + 1), kCr, luma(x + 1, y + 1)}
                                                   : std::vector<uint8_t>{luma(x, y + 1), luma(x + 1, y + 1)};
            f.insert(f.end(), group.begin(), group.end());
        }
        for (int x = 0; type == MI_M420 && x < kWidth; x += 2)
            f.insert(f.end(), {kCb, kCr});
    }
    return f;
}

// The frame's pixels as the display shows them, blue, green, red, unused.
std::vector<uint8_t> shown(int type, const uint8_t *bytes, int width, int height)
{
    mip_context *ctx = nullptr;
    EXPECT_EQ(Init_YCbCrContext(&ctx), 0);
    std::vector<uint8_t> out(size_t(width) * height * 4);
    mi_imageFormat_t in{static_cast<mi_image_types>(type), width, height, width};
    mi_imageFormat_t rgb{MI_RGB32, width, height, width * 4};
    // Any type but MI_YUV420 goes through M420toRGB, so a third format in the cases needs a branch
    // here too.
    auto convert = type == MI_YUV420 ? YUV420toRGB : M420toRGB;
    EXPECT_EQ(convert(ctx, &in, const_cast<uint8_t *>(bytes), &rgb, out.data()), 0);
    Free_YCbCrContext(ctx);
    return out;
}

// The rectangle asked for comes first, then the one expected, with every edge moved outward to an
// even number. A start of 5,3 with size 5 by 3 ends at 10,6, so it is saved from 4,2 with size 6
// by 4.
struct PairCase {
    const char *name;
    int type;
    int x, y, w, h;
    int left, top, width, height; // what is saved: whole pairs
};

// GoogleTest finds this through the namespace of PairCase and prints the case name instead of the
// bytes of the struct.
void PrintTo(const PairCase &c, std::ostream *os)
{
    *os << c.name;
}

class FourTwoZeroBox : public ::testing::TestWithParam<PairCase> {
  protected:
    void SetUp() override
    {
        rig.sensor.width = kWidth;
        rig.sensor.height = kHeight;
        rig.sensor.image_type = static_cast<mi_u32>(GetParam().type);
        rig.sensor.pixel_bytes = 2;
        rig.sensor.pixel_bits = 16;
        rig.created();
        // The other formats are switched off so that only the raw picture and its text side file
        // are asked for.
        for (TState s : {SAVE_24BPP_BMP, SAVE_HEX, SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_JPEG, SAVE_RAW_JPEG, SAVE_PNG,
                         SAVE_RAW_PNG, SAVE_DNG, SAVE_48BPP_COLOR_TIFF})
            rig.pipe.SetState(s, 0);
        rig.pipe.SetState(SAVE_RAW, 1);
        rig.pipe.SetState(SAVE_TXT, 1);
        state.pCamera = rig.cam;
        state.pSensorControl = &rig.record;
        state.pColorPipe = &rig.pipe;
        rig.record.stream_mask = 1;
        capture = std::make_unique<CCapture>(&state);
        capture->m_strCaptureFile = dir.path() + "/snap";
        capture->m_bAutoSave = false;
    }
    PipeRig rig;
    CSensorState state{};
    TempFolder dir;
    // Declared last and so destroyed first, while the state it was given by pointer and the folder
    // still exist.
    std::unique_ptr<CCapture> capture;
};

} // namespace

TEST_P(FourTwoZeroBox, ReopensInTheColoursOfItsPlace)
{
    const PairCase &c = GetParam();
    const std::vector<uint8_t> frame = yellow_frame(c.type);
    hold_frame(*capture, frame);
    // Right and bottom are exclusive: column 5 with width 5 gives a right edge of 10.
    capture->m_rcSave = tagRECT{c.x, c.y, c.x + c.w, c.y + c.h};
    ASSERT_EQ(capture->SaveImage(), 1) << capture->m_strSavedFiles.c_str();
    ImageCamera played(dir.path() + "/snap.raw");
    ASSERT_NE(played.cam, nullptr);
    ASSERT_EQ(played.sensor()->image_type, static_cast<mi_u32>(c.type));
    const int w = static_cast<int>(played.sensor()->width), h = static_cast<int>(played.sensor()->height);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(played.grab(bytes), 0);
    const std::vector<uint8_t> box = shown(c.type, bytes.data(), w, h);
    int notYellow = 0;
    // Yellow means red and green both more than 80 above blue, which exchanged chroma would not
    // give. The bytes are promoted to int, so adding 80 does not wrap at 255.
    for (size_t i = 0; i < box.size(); i += 4)
        notYellow += !(box[i + 2] > box[i] + 80 && box[i + 1] > box[i] + 80);
    EXPECT_EQ(notYellow, 0) << "pixels of the reopened box that are not yellow; the first is blue " << int(box[0])
                            << ", green " << int(box[1]) << ", red " << int(box[2]);
    // The size must be right before the loop, since w and h index both pictures.
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    const std::vector<uint8_t> whole = shown(c.type, frame.data(), kWidth, kHeight);
    // Box pixel 0,0 of a case with left 4 and top 2 is compared with frame pixel 2 * 16 + 4 = 36.
    // Three bytes are compared because the fourth is unused.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(0, memcmp(&box[size_t(y * w + x) * 4], &whole[size_t((c.top + y) * kWidth + c.left + x) * 4], 3))
                << "pixel " << x << "," << y << " of the box";
}

// Yuv420OddEnd starts on an even column but ends at 2 + 7 = 9, so only its right edge moves, to
// 10, and the width becomes 8.
INSTANTIATE_TEST_SUITE_P(Parities, FourTwoZeroBox,
                         ::testing::Values(PairCase{"Yuv420EvenColumn", MI_YUV420, 4, 2, 6, 4, 4, 2, 6, 4},
                                           PairCase{"Yuv420OddColumnAndRow", MI_YUV420, 5, 3, 5, 3, 4, 2, 6, 4},
                                           PairCase{"Yuv420OddEnd", MI_YUV420, 2, 2, 7, 2, 2, 2, 8, 2},
                                           PairCase{"M420EvenColumn", MI_M420, 4, 2, 6, 4, 4, 2, 6, 4},
                                           PairCase{"M420OddColumnAndRow", MI_M420, 5, 3, 5, 3, 4, 2, 6, 4}),
                         [](const ::testing::TestParamInfo<PairCase> &info) { return std::string(info.param.name); });
