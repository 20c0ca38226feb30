// Frames made by the test through the display worker's whole road: update,
// stages and filter to the 32-bit image, on cameras without hardware.
#include "pixel_rig.h"

#include "colorpipe/colorpipe.h"
#include "colorpipe/filter.h"
#include "devicelib/mi_imagetypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

Rgb pixel(const unsigned char *rgb, int width, int x, int y)
{
    const unsigned char *p = rgb + 4 * (static_cast<size_t>(y) * width + x);
    return {p[2], p[1], p[0]};
}

class FlatBayer : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(FlatBayer, ComesOutGreyInEveryPhase)
{
    const int phase = GetParam();
    PixelRig rig(MI_BAYER_10, 2, 32, 16);
    CColorPipe &pipe = rig.pipe();
    pipe.SetState(AUTO_OFFSET, 0);
    pipe.SetState(X_OFFSET, phase & 1);
    pipe.SetState(Y_OFFSET, phase >> 1);
    pipe.SetState(FILTER, 2); // fast-linear
    rig.fill(512);
    unsigned char *rgb = rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(pipe.m_nOutWidth, 32);
    EXPECT_EQ(pipe.m_nOutHeight, 16);
    ASSERT_NE(pipe.DisplayFilter(), nullptr);
    EXPECT_EQ(reinterpret_cast<mip_ip_context *>(pipe.DisplayFilter()->m_pContext)->phase, phase);
    const Rgb first = pixel(rgb, 32, 0, 0);
    EXPECT_GT(first.g, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const Rgb p = pixel(rgb, 32, x, y);
            ASSERT_TRUE(p.r == first.g && p.g == first.g && p.b == first.g) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Phases, FlatBayer, ::testing::Values(0, 1, 2, 3));

TEST(LivePipeline, Rgb565F800IsRedAndYcbcrWhiteIsWhite)
{
    PixelRig rgb565(MI_RGB565, 2, 8, 4);
    rgb565.fill(0x00F8); // bytes F8 00
    unsigned char *rgb = rgb565.display().ColorPipe(rgb565.frame(), rgb565.frame_bytes());
    ASSERT_NE(rgb, nullptr);
    const Rgb red = pixel(rgb, 8, 3, 2);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.b, 0);

    PixelRig ycbcr(MI_YCBCR, 2, 8, 4);
    ycbcr.fill(0xEB80EB80); // Cb 128, Y 235, Cr 128, Y 235
    rgb = ycbcr.display().ColorPipe(ycbcr.frame(), ycbcr.frame_bytes());
    ASSERT_NE(rgb, nullptr);
    const Rgb white = pixel(rgb, 8, 5, 1);
    EXPECT_EQ(white.r, 255);
    EXPECT_EQ(white.g, 255);
    EXPECT_EQ(white.b, 255);
}

TEST(LivePipeline, Rgb565PostviewAfterTheImageIsOverlaid)
{
    PixelRig rig(MI_RGB565, 2, 16, 4);
    std::vector<unsigned char> frame(16 * 4 * 2);
    for (size_t i = 0; i < frame.size(); i += 2)
        frame[i] = 0xF8;
    const unsigned char green2x1[] = {0xFF, 0xBA, 2, 0, 1, 0, 0x07, 0xE0, 0x07, 0xE0};
    frame.insert(frame.end(), std::begin(green2x1), std::end(green2x1));
    rig.control().sensor->buffer_size = static_cast<mi_u32>(frame.size());
    rig.control().thumbnail_type = MI_RGB565;
    rig.pipe().SetState(SUBIMAGE_MERGE, 1);
    unsigned char *rgb = rig.display().ColorPipe(frame.data(), static_cast<unsigned>(frame.size()));
    ASSERT_NE(rgb, nullptr);
    for (int x = 0; x < 2; ++x) {
        const Rgb p = pixel(rgb, 16, x, 0);
        EXPECT_TRUE(p.r == 0 && p.g == 255 && p.b == 0) << "postview pixel " << x << ": " << p.r << " " << p.g << " " << p.b;
    }
    const Rgb red = pixel(rgb, 16, 5, 2);
    EXPECT_TRUE(red.r == 255 && red.g == 0 && red.b == 0);
}

namespace {

// Blue, green, red and unused bytes: red and green well above blue.
int not_yellow(const unsigned char *rgb32, int pixels)
{
    int count = 0;
    for (int i = 0; i < pixels; ++i, rgb32 += 4)
        count += !(rgb32[2] > rgb32[0] + 80 && rgb32[1] > rgb32[0] + 80);
    return count;
}

} // namespace

// Sub-image 1 shows the postview a frame carries in the frame's place; a
// frame that carries none is shown and kept for the still as it is, not
// left as the picture before it or as black.
TEST(LivePipeline, SubImageOfAFrameWithoutItsPostviewShowsAndKeepsTheFrame)
{
    PixelRig rig(MI_YCBCR, 2, 16, 8);
    mi_updateShared(rig.control().luma_clip_lo, 16);
    mi_updateShared(rig.control().luma_clip_hi, 235);
    mi_updateShared(rig.control().chroma_offset, 128);
    rig.pipe().SetState(SUBIMAGE, 1);
    const unsigned char yellow[4] = {16, 150, 146, 150}; // Cb Y Cr Y
    for (int i = 0; i < rig.pixels() * 2; ++i)
        rig.frame()[i] = yellow[i % 4];
    const unsigned char *live = rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(rig.pipe().m_nOutWidth, 16);
    const Rgb first = pixel(live, 16, 0, 0);
    EXPECT_EQ(not_yellow(live, rig.pixels()), 0)
        << "pixels of the live view not yellow; the first " << first.r << " " << first.g << " " << first.b;
    rig.capture().InitBuffers();
    rig.pipe().SetState(CAPTURE_MODE, 4);
    rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
    const CCapture &c = rig.capture();
    ASSERT_EQ(c.m_nColorWidth, 16);
    ASSERT_EQ(c.m_nColorHeight, 8);
    EXPECT_EQ(not_yellow(c.m_pColor, rig.pixels()), 0) << "pixels of the still's colour image not yellow";
}

TEST(LivePipeline, PureRawWithoutRepackShowsTheFrameUntouchedAndStillOrientsIt)
{
    PixelRig rig(MI_BAYER_8, 1, 16, 4);
    CColorPipe &pipe = rig.pipe();
    pipe.SetState(PURE_RAW, 1);
    pipe.SetState(AI_REPACK, 0);
    pipe.SetState(ORIENTATION, 1);
    for (int i = 0; i < rig.pixels(); ++i)
        rig.frame()[i] = static_cast<unsigned char>(i);
    unsigned char *rgb = rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
    ASSERT_NE(rgb, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            const Rgb p = pixel(rgb, 16, 15 - x, y);
            const int raw = y * 16 + x;
            ASSERT_TRUE(p.r == raw && p.g == raw && p.b == raw) << x << "," << y;
        }
}

TEST(LivePipeline, ArrayImagerFrameIsRepackedIntoTilesAndShownGrey)
{
    // Four 4 x 2 planes in a row: read-out lines of 4 counters and 16 samples.
    PixelRig rig(MI_BAYER_10, 2, 16, 3, 105);
    misc_ai_frame_info &info = rig.control().ai_frame_info;
    info.columns = 4, info.rows = 1;
    info.plane_width = 4, info.plane_height = 2, info.slot_run = 4;
    for (int p = 0; p < 4; ++p)
        info.planes[p].present = 1;
    auto *words = reinterpret_cast<unsigned short *>(rig.frame());
    memset(rig.frame(), 0, rig.frame_bytes());
    for (int line = 0; line < 2; ++line)
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < 4; ++k)
                words[line * 24 + 8 + p * 4 + k] = static_cast<unsigned short>(256 * p + 64);
    unsigned char *rgb = rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rig.pipe().GetState(MONOCHROME), 1);
    for (int p = 0; p < 4; ++p) {
        const Rgb left = pixel(rgb, 16, 4 * p + 1, 1);
        EXPECT_TRUE(left.r == left.g && left.g == left.b) << "plane " << p;
        if (p > 0) {
            EXPECT_GT(left.g, pixel(rgb, 16, 4 * p - 3, 1).g) << "plane " << p << " is brighter than the one before";
        }
    }
}

namespace {

// A live frame reaches the demosaic either unpacked into the first work
// buffer or as the raw frame whose rows the demosaic unpacks, when that
// buffer is left alone.
struct RoadCase {
    const char *name;
    int filter; // the display filter's row
    TState state;
    int value;
    bool packed;
};

void PrintTo(const RoadCase &c, std::ostream *os)
{
    *os << c.name;
}

class LiveRoad : public ::testing::TestWithParam<RoadCase> {};

} // namespace

TEST_P(LiveRoad, TakesTheRoadTheStagesAllowWithTheSameBytes)
{
    const RoadCase &c = GetParam();
    PixelRig rig(MI_BAYER_10, 2, 37, 9);
    CColorPipe &pipe = rig.pipe();
    pipe.SetState(FILTER, c.filter);
    pipe.SetState(COLOR_CORRECTION, 1);
    pipe.SetState(c.state, c.value);
    auto *words = reinterpret_cast<unsigned short *>(rig.frame());
    for (int i = 0; i < rig.pixels(); ++i)
        words[i] = static_cast<unsigned short>((i * 2654435761u >> 13) & 0x3FF);
    // the colours of each pixel; the fourth byte keeps what its buffer held
    auto colours = [&](const unsigned char *rgb) {
        std::vector<unsigned char> c;
        for (int i = 0; i < rig.pixels(); ++i)
            c.insert(c.end(), rgb + 4 * i, rgb + 4 * i + 3);
        return c;
    };
    // the first frame looks for defects in the unpacked frame
    const unsigned char *rgb = rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
    ASSERT_NE(rgb, nullptr);
    const std::vector<unsigned char> staged = colours(rgb);
    unsigned char *unpacked = rig.display().m_pWork[0];
    std::memset(unpacked, 0x5A, rig.display().m_nWorkSize);
    rgb = rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(unpacked[0] == 0x5A && unpacked[1] == 0x5A, c.packed);
    EXPECT_EQ(colours(rgb), staged);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, LiveRoad,
    ::testing::Values(RoadCase{"fast_linear", 2, FILTER, 2, true}, RoadCase{"pattern_recognition", 0, FILTER, 0, true},
                      RoadCase{"defects_looked_for", 2, DEFECT_AUTO_DEFECT_CORRECTION, 1, false},
                      RoadCase{"area_crop_asked", 0, ACTIVE_AREA_CROP, 1, false}),
    [](const ::testing::TestParamInfo<RoadCase> &info) { return std::string(info.param.name); });
