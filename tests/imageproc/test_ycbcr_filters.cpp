/*
 * Runs the conversions from YCbCr, 4:2:0, M420, luma-only and 10-bit frames to RGB32 on a few
 * pixels, and compares the bytes with hand-set values or with a floating-point reference. A test
 * makes a default context, changes fields of its base where the case needs it, wraps the input
 * bytes in a frame and runs a filter through it. The changes have to come before the run that is
 * to see them. The output starts as a known fill, so bytes a filter leaves alone can be told from
 * those it wrote.
 */
#include "imageproc/mipgamma.h"
#include "imageproc/mipycbcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Process = int (*)(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
using Rgb = std::array<int, 3>;

// A default YCbCr context that the test frees.
struct Context {
    mip_context *ctx = nullptr;
    Context() { EXPECT_EQ(Init_YCbCrContext(&ctx), 0); }
    ~Context() { Free_YCbCrContext(ctx); }
    mip_ycbcr_base &base() { return reinterpret_cast<mip_ycbcr_context *>(ctx)->base; }
};

// Input and output of one filter call. The output has four bytes a pixel and four more behind the
// last, all 0x77, so a write past the end of the picture shows up.
struct YcbcrFrame {
    std::vector<unsigned char> src, dst;
    mi_imageFormat_t in, out;

    YcbcrFrame(mi_image_types type, int width, int height, std::vector<unsigned char> bytes)
        : src(std::move(bytes)),
          dst(size_t(width * height * 4) + 4, 0x77), in{type, width, height, 0}, out{MI_RGB32, width, height, width * 4}
    {
    }
    // The formats go in by address, so a filter can change them: the postview test reads out.width
    // afterwards. The output is not refilled, so a second run writes over the first one's picture.
    int run(Process p, mip_context *ctx) { return p(ctx, &in, src.data(), &out, dst.data()); }
    // RGB32 lies in memory as blue, green, red and a fourth byte, hence the descending offsets:
    // pixel 1 has its red at byte 6 and its blue at byte 4.
    Rgb px(int i) const { return {dst[size_t(4 * i + 2)], dst[size_t(4 * i + 1)], dst[size_t(4 * i)]}; }
    int fourth(int i) const { return dst[size_t(4 * i + 3)]; }
    // Takes a byte offset, not a pixel index: a picture of 6 pixels ends at byte 24.
    bool untouchedFrom(size_t byte) const
    {
        for (size_t i = byte; i < dst.size(); ++i)
            if (dst[i] != 0x77)
                return false;
        return true;
    }
};

// The scalar conversion with the default context, as a naive reference.
Rgb reference(int y, int cb, int cr)
{
    // Luma covers 219 steps from 16 to 235 and chroma 224 steps; both are stretched to 255, so
    // luma 235 gives 219 * 255 / 219 = 255.
    double kY = 255.0 / 219.0, kC = 255.0 / 224.0;
    auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : int(std::nearbyint(v)); };
    double l = (y - 16) * kY;
    return {clamp(l + kC * 1.4022 * (cr - 128)), clamp(l + kC * (-0.7142 * (cr - 128) - 0.3442 * (cb - 128))),
            clamp(l + kC * 1.7721 * (cb - 128))};
}

} // namespace

TEST(YcbcrFilter, DefaultContextGivesBlackWhiteAndClamps)
{
    Context c;
    // Bytes come as Cb, Y0, Cr, Y1 for two pixels. Chroma 128 is neutral; luma 240 would give
    // about 261 and must clamp to 255.
    YcbcrFrame f(MI_YCBCR, 6, 1, {128, 16, 128, 16, 128, 235, 128, 235, 128, 240, 128, 240});
    ASSERT_EQ(f.run(YCbCr_RGB, c.ctx), 0);
    EXPECT_EQ(f.px(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(f.px(1), (Rgb{0, 0, 0}));
    EXPECT_EQ(f.px(2), (Rgb{255, 255, 255}));
    EXPECT_EQ(f.px(5), (Rgb{255, 255, 255}));
    EXPECT_EQ(f.fourth(0), 0x77);
    EXPECT_TRUE(f.untouchedFrom(24));
}

TEST(YcbcrFilter, MatchesTheReferenceOnColours)
{
    Context c;
    std::vector<unsigned char> bytes;
    // The first group's first pixel has luma 81, Cb 90 and Cr 240: red is 75.7 + 178.8, rounded to
    // 254, while green and blue fall just below zero and clamp to 0.
    const std::array<int, 4> groups[] = {{90, 81, 240, 100}, {54, 145, 34, 200}, {240, 41, 110, 60}};
    for (auto g : groups)
        bytes.insert(bytes.end(), g.begin(), g.end());
    YcbcrFrame f(MI_YCBCR, 6, 1, bytes);
    ASSERT_EQ(f.run(YCbCr_RGB, c.ctx), 0);
    for (int k = 0; k < 3; ++k) {
        // Both pixels of a group share its Cb and Cr and differ in luma alone, at bytes 1 and 3.
        EXPECT_EQ(f.px(2 * k), reference(groups[k][1], groups[k][0], groups[k][2])) << "group " << k;
        EXPECT_EQ(f.px(2 * k + 1), reference(groups[k][3], groups[k][0], groups[k][2])) << "group " << k;
    }
}

TEST(YcbcrFilter, TwosComplementChromaWithOffsetZero)
{
    Context c;
    // With offset 0 the chroma bytes are signed: 0xFF is -1, not 255.
    c.base().chromaOffset = 0;
    YcbcrFrame f(MI_YCBCR, 2, 1, {0xFF, 126, 0x01, 126});
    ASSERT_EQ(f.run(YCbCr_RGB, c.ctx), 0);
    // cb -1 and cr +1 read as 127 and 129 with offset chroma
    EXPECT_EQ(f.px(0), reference(126, 127, 129));
}

TEST(YcbcrFilter, LanesOddWidthAndGamma)
{
    Context c;
    // lanes for byte swap: Y0 Cb Y1 Cr
    c.base().cbLane = 1;
    // A lane is a sample's position within its four-byte group, so the first group below reads as
    // Y0 81, Cb 90, Y1 100, Cr 240.
    c.base().y0Lane = 0;
    c.base().crLane = 3;
    c.base().y1Lane = 2;
    YcbcrFrame f(MI_YCBCR, 3, 1, {81, 90, 100, 240, 145, 54});
    ASSERT_EQ(f.run(YCbCr_RGB, c.ctx), 0);
    EXPECT_EQ(f.px(0), reference(81, 90, 240));
    EXPECT_EQ(f.px(1), reference(100, 90, 240));
    // the odd last pixel: its own luma and Cb, the Cr of the group before
    EXPECT_EQ(f.px(2), reference(145, 54, 240));
    EXPECT_TRUE(f.untouchedFrom(12));

    CGamma gamma(nullptr, 256, 2.2, 0, 1.0);
    // The context holds the address of the table object, which must therefore outlive the run; the
    // switch is set along with it.
    c.base().gamma = &gamma;
    c.base().gammaOn = 1;
    ASSERT_EQ(f.run(YCbCr_RGB, c.ctx), 0);
    // Gamma comes after the matrix: the converted 8-bit red, green and blue each index the table.
    Rgb plain = reference(81, 90, 240);
    EXPECT_EQ(f.px(0), (Rgb{gamma.m_pTable8[plain[0]], gamma.m_pTable8[plain[1]], gamma.m_pTable8[plain[2]]}));
}

TEST(YcbcrFilter, RefusalsAndPostviewMode)
{
    Context c;
    YcbcrFrame f(MI_YCBCR, 2, 1, {128, 235, 128, 235});
    f.out.type = MI_RGB24;
    for (Process p : {YCbCr_RGB, YCbCr_Y, YCbCr_CbCr, YCbCr_Cb, YCbCr_Cr, YUV420toRGB, M420toRGB, Y400toRGB,
                      YCbCr10_RGB, YCbCr10_Y, YCbCr10_CbCr, YCbCr10_Cb, YCbCr10_Cr})
        EXPECT_EQ(f.run(p, c.ctx), 1);
    // Puts the valid type back, so that the next refusal can come from the null context alone.
    f.out.type = MI_RGB32;
    EXPECT_EQ(f.run(YCbCr_RGB, nullptr), 1);
    // the colour conversions write the input's size: a narrower output would be overrun
    f.out.width = 1;
    for (Process p : {YCbCr_RGB, YUV420toRGB, M420toRGB, Y400toRGB, YCbCr10_RGB})
        EXPECT_EQ(f.run(p, c.ctx), 1);
    f.out.width = 2;
    // Nothing has been written since the frame was made, so this one check covers every refusal
    // above.
    EXPECT_TRUE(f.untouchedFrom(0));
    // A postview mode that names no picture of these filters.
    c.base().postviewMode = 2;
    // An unknown mode is no error: the filters return 0 and leave the output as it was.
    for (Process p : {YCbCr_RGB, YCbCr_Y, YUV420toRGB, M420toRGB, Y400toRGB})
        EXPECT_EQ(f.run(p, c.ctx), 0);
    EXPECT_TRUE(f.untouchedFrom(0));
}

namespace {

struct PostviewModeCase {
    const char *name;
    Process process;
    mi_image_types type;
};

// googletest finds this overload by the argument's type and prints the name instead of the
// struct's raw bytes.
void PrintTo(const PostviewModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class PostviewModeOne : public ::testing::TestWithParam<PostviewModeCase> {};

// A 2 x 2 frame of every conversion: its bytes, and those of a green 1 x 1
// RGB565 postview block after them.
std::vector<unsigned char> frame_bytes(mi_image_types type, bool postview)
{
    std::vector<unsigned char> bytes = type == MI_YCBCR
                                           ? std::vector<unsigned char>{16, 150, 146, 160, 40, 90, 200, 100}
                                       : type == MI_Y400 ? std::vector<unsigned char>{150, 160, 90, 100}
                                                         : std::vector<unsigned char>{150, 160, 16, 90, 146, 100};
    // The same samples as the 4:2:0 frame in another order: both luma rows first, then the chroma
    // line with Cb 16 and Cr 146.
    if (type == MI_M420)
        bytes = {150, 160, 90, 100, 16, 146};
    // After two leading bytes come two sizes of 1, low byte first, and one pixel, high byte first:
    // 0x07E0 has just the six green bits set.
    if (postview)
        bytes.insert(bytes.end(), {0xFF, 0xBA, 1, 0, 1, 0, 0x07, 0xE0});
    return bytes;
}

} // namespace

// Postview mode 1 shows the postview in the frame's place; a frame that
// carries none is converted as in mode 0, never left as the picture before.
TEST_P(PostviewModeOne, ShowsTheFrameWhenItCarriesNoPostview)
{
    const PostviewModeCase &c = GetParam();
    Context plain, sub;
    YcbcrFrame converted(c.type, 2, 2, frame_bytes(c.type, false));
    ASSERT_EQ(converted.run(c.process, plain.ctx), 0);
    auto *y = reinterpret_cast<mip_ycbcr_context *>(sub.ctx);
    y->base.postviewMode = 1;
    // The frame is made anew for each round, because a run with a postview changes the output
    // format as well as the pixels.
    for (bool postview : {false, true}) {
        SCOPED_TRACE(postview ? "with a postview" : "without a postview");
        YcbcrFrame f(c.type, 2, 2, frame_bytes(c.type, postview));
        f.in.bytesPerRow = c.type == MI_YCBCR ? 4 : 2;
        // The size counts the postview's eight bytes when they are there: a YCbCr frame grows from
        // 8 to 16 bytes while its width and height stay 2.
        y->frameSize = unsigned(f.src.size());
        ASSERT_EQ(f.run(c.process, sub.ctx), 0);
        if (!postview) {
            EXPECT_EQ(f.out.width, 2);
            // Compares the whole buffer, fourth bytes and the spare bytes at the end included;
            // both buffers began with the same fill.
            EXPECT_TRUE(f.dst == converted.dst) << "the frame, as without the postview mode";
            continue;
        }
        EXPECT_EQ(f.out.width, 1) << "the postview in the frame's place";
        EXPECT_EQ(f.px(0), (Rgb{0, 255, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, PostviewModeOne,
    ::testing::Values(PostviewModeCase{"YCbCr", YCbCr_RGB, MI_YCBCR}, PostviewModeCase{"YCbCrLuma", YCbCr_Y, MI_YCBCR},
                      PostviewModeCase{"Yuv420", YUV420toRGB, MI_YUV420}, PostviewModeCase{"M420", M420toRGB, MI_M420},
                      PostviewModeCase{"Y400", Y400toRGB, MI_Y400}),
    [](const ::testing::TestParamInfo<PostviewModeCase> &info) { return std::string(info.param.name); });

TEST(YcbcrFilter, FourTwoZeroOddHeightTakesTheChromaAbove)
{
    Context c;
    // width 2, height 3: luma row, 4:2:2 row, then a last luma row
    YcbcrFrame f(MI_YUV420, 2, 3, {60, 70, 90, 81, 240, 100, 150, 160});
    ASSERT_EQ(f.run(YUV420toRGB, c.ctx), 0);
    EXPECT_EQ(f.px(0), reference(60, 90, 240));
    EXPECT_EQ(f.px(1), reference(70, 90, 240));
    EXPECT_EQ(f.px(2), reference(81, 90, 240));
    // Pixel 4 starts the third row, which has no 4:2:2 row after it and so reuses Cb 90 and Cr 240
    // from the row above.
    EXPECT_EQ(f.px(4), reference(150, 90, 240));
    EXPECT_EQ(f.px(5), reference(160, 90, 240));
    EXPECT_TRUE(f.untouchedFrom(24));
}

TEST(YcbcrFilter, M420OddHeightOddWidthAndOneRow)
{
    Context c;
    // width 3, height 3: even luma, odd luma, chroma line, last even luma
    YcbcrFrame f(MI_M420, 3, 3, {60, 70, 80, 61, 71, 81, 90, 240, 7, 150, 160, 170});
    // The chroma line is as long as a luma line, so at width 3 its last byte, 7, is a lone sample
    // without a partner.
    ASSERT_EQ(f.run(M420toRGB, c.ctx), 0);
    EXPECT_EQ(f.px(0), reference(60, 90, 240));
    EXPECT_EQ(f.px(4), reference(71, 90, 240));
    EXPECT_EQ(f.px(7), reference(160, 90, 240));
    // an odd last pixel repeats the pixel to its left, fourth byte too
    EXPECT_EQ(f.px(2), f.px(1));
    EXPECT_EQ(f.fourth(2), 0x77);
    EXPECT_TRUE(f.untouchedFrom(36));

    // A single row has no chroma line and comes out grey with its luma unstretched: 20 stays 20,
    // where the usual scaling would give 5. The odd last pixel keeps its own luma here.
    YcbcrFrame grey(MI_M420, 3, 1, {20, 30, 40});
    ASSERT_EQ(grey.run(M420toRGB, c.ctx), 0);
    EXPECT_EQ(grey.px(0), (Rgb{20, 20, 20}));
    EXPECT_EQ(grey.px(2), (Rgb{40, 40, 40}));
    YcbcrFrame grey420(MI_YUV420, 2, 1, {20, 30, 0, 0, 0, 0});
    ASSERT_EQ(grey420.run(YUV420toRGB, c.ctx), 0);
    EXPECT_EQ(grey420.px(1), (Rgb{30, 30, 30}));
}

TEST(YcbcrFilter, LumaOnlyWritesExactlyTheWidth)
{
    Context c;
    std::vector<unsigned char> luma(22);
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = (unsigned char)(16 + 10 * i);
    YcbcrFrame f(MI_Y400, 11, 2, luma);
    ASSERT_EQ(f.run(Y400toRGB, c.ctx), 0);
    auto grey = [](int y) { return std::min(255, int(std::nearbyint((y - 16) * 255.0 / 219.0))); };
    EXPECT_EQ(f.px(0), (Rgb{0, 0, 0}));
    // Luma 106 gives 90 * 255 / 219, rounded to 105. The odd pixel after it repeats this value
    // instead of showing its own luma 116.
    EXPECT_EQ(f.px(9)[0], grey(16 + 90));
    EXPECT_EQ(f.px(10), f.px(9));
    // Pixel 11 opens the second row, so this fails if the first row's length is rounded up to an
    // even or wider count.
    EXPECT_EQ(f.px(11)[1], grey(16 + 110));
    EXPECT_TRUE(f.untouchedFrom(88));
}

TEST(YcbcrFilter, ComponentViews)
{
    Context c;
    // width 7: three whole groups and a half group
    YcbcrFrame f(MI_YCBCR, 7, 1, {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33, 40, 41});
    // The Cb view packs one sample per whole group at the left and blackens the rest of the row;
    // the half group's 40 is not shown.
    ASSERT_EQ(f.run(YCbCr_Cb, c.ctx), 0);
    EXPECT_EQ(f.px(0), (Rgb{10, 10, 10}));
    EXPECT_EQ(f.px(2), (Rgb{30, 30, 30}));
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(f.px(i), (Rgb{0, 0, 0})) << i;
    // This view alternates Cb and Cr over the full width, so the half group's Cb does appear, as
    // the last pixel.
    ASSERT_EQ(f.run(YCbCr_CbCr, c.ctx), 0);
    EXPECT_EQ(f.px(0)[0], 10);
    EXPECT_EQ(f.px(1)[0], 12);
    EXPECT_EQ(f.px(5)[0], 32);
    EXPECT_EQ(f.px(6)[0], 40);
    EXPECT_TRUE(f.untouchedFrom(28));
    ASSERT_EQ(f.run(YCbCr_Y, c.ctx), 0);
    EXPECT_EQ(f.px(1)[0], 13);
    EXPECT_EQ(f.px(6)[0], 41);
    ASSERT_EQ(f.run(YCbCr_Cr, c.ctx), 0);
    EXPECT_EQ(f.px(1)[0], 22);
    EXPECT_EQ(f.fourth(0), 0x77);
}

TEST(YcbcrFilter, TenBitSamples)
{
    Context c;
    // Copies the words in the machine's own byte order, two bytes a sample.
    auto words = [](std::vector<uint16_t> w) {
        std::vector<unsigned char> b(w.size() * 2);
        std::memcpy(b.data(), w.data(), b.size());
        return b;
    };
    // black and white at 10-bit levels: 4 x 16 = 64 and 64 + 879 = 943
    YcbcrFrame f(MI_YCBCR_10, 4, 1, words({512, 64, 512, 943, 512, 1023, 512, 500}));
    ASSERT_EQ(f.run(YCbCr10_RGB, c.ctx), 0);
    EXPECT_EQ(f.px(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(f.px(1), (Rgb{255, 255, 255}));
    EXPECT_EQ(f.px(2), (Rgb{255, 255, 255}));
    // The 10-bit range is 879 steps, not 4 * 219 = 876: 436 * 255 / 879 is 126.5 before rounding,
    // which gives 126.
    int mid = int(std::nearbyint((500 - 64) * 255.0 / 879.0));
    EXPECT_EQ(f.px(3), (Rgb{mid, mid, mid}));
    ASSERT_EQ(f.run(YCbCr10_Y, c.ctx), 0);
    // The component views drop the two low bits and do not stretch: 943 becomes 235, and Cb 512
    // becomes 128.
    EXPECT_EQ(f.px(1)[0], 943 >> 2);
    ASSERT_EQ(f.run(YCbCr10_Cb, c.ctx), 0);
    EXPECT_EQ(f.px(0)[0], 128);
    EXPECT_EQ(f.px(3)[0], 0);
    EXPECT_TRUE(f.untouchedFrom(16));
}
