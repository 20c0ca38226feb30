/*
 * Runs the filters that turn packed and wide RGB layouts into 32-bit pixels stored as blue, green,
 * red and a fourth byte. They share one signature, so tables of cases can carry the filter as a
 * function pointer. Frame supplies buffers and formats for a run, with or without a context. Where
 * options are needed, Init_RgbContext creates the context, the test sets swap, sub-image or
 * frame-size fields through a cast to mip_rgb_context, and Free_RgbContext ends it. The
 * destination starts as 0x77, which shows both pixels left alone and a fourth byte left alone.
 */
#include "imageproc/miprgb565.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Process = int (*)(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);

struct PackedCase {
    const char *layout;
    Process process;
    mi_image_types type;
    // The high byte comes first: {0x8A, 0x63} is 0x8A63, in binary 10001 010011 00011, so r 17, g
    // 19 and b 3.
    std::array<unsigned char, 2> bytes; // as stored with byte swap 0
    // Fields are scaled to 255 and rounded down: 17 of 31 gives 17 * 255 / 31 = 139 (0x8B), and 19
    // of 63 gives 76 (0x4C).
    std::array<int, 3> rgb;
};

// GoogleTest finds this overload by the argument's type and prints the layout name instead of the
// raw bytes of the struct.
void PrintTo(const PackedCase &c, std::ostream *os)
{
    *os << c.layout;
}

// One case per layout: a pixel whose fields differ and whose unused bits
// are set, so a field taken from the wrong bits shows.
const PackedCase kPacked[] = {
    {"565", rgb565_rgb32, MI_RGB565, {0xF8, 0x00}, {255, 0, 0}},
    {"565 mixed", rgb565_rgb32, MI_RGB565, {0x8A, 0x63}, {0x8B, 0x4C, 0x18}}, // r 17, g 19, b 3
    {"555", rgb555_rgb32, MI_RGB555, {0xC5, 0x43}, {0x8B, 0x52, 0x18}},       // r 17, g 10, b 3
    {"555L", rgb555l_rgb32, MI_RGB555L, {0x8D, 0x43}, {0x8B, 0x52, 0x18}},    // r 17, g 10, b 3
    {"555M", rgb555m_rgb32, MI_RGB555M, {0x8A, 0xA3}, {0x8B, 0x52, 0x18}},    // r 17, g 10, b 3
    {"444X", rgb444X_rgb32, MI_RGB444X, {0x12, 0x34}, {0x11, 0x22, 0x33}},
    {"X444", rgbX444_rgb32, MI_RGBX444, {0x91, 0x23}, {0x11, 0x22, 0x33}},
};

class PackedLayouts : public ::testing::TestWithParam<std::tuple<PackedCase, bool, bool>> {};

TEST_P(PackedLayouts, DecodesTheFieldsAndLeavesByteThree)
{
    auto [c, byteSwap, redBlueSwap] = GetParam();
    mip_context *ctx = nullptr;
    ASSERT_EQ(Init_RgbContext(&ctx), 0);
    // The context arrives under the general type; the swap options are reached through the RGB
    // context's base.
    auto *rgb = reinterpret_cast<mip_rgb_context *>(ctx);
    rgb->base.byteSwap = byteSwap;
    rgb->base.redBlueSwap = redBlueSwap;
    // three pixels in one row of width 3
    std::vector<unsigned char> src;
    for (int i = 0; i < 3; ++i) {
        // Stores the two bytes in reverse when the filter is told to swap them, so the expected
        // colour stays the same.
        src.push_back(byteSwap ? c.bytes[1] : c.bytes[0]);
        src.push_back(byteSwap ? c.bytes[0] : c.bytes[1]);
    }
    // Three pixels and four spare bytes, of which the first is checked at the end.
    std::vector<unsigned char> dst(3 * 4 + 4, 0x77);
    mi_imageFormat_t in{c.type, 3, 1, 6}, out{MI_RGB32, 3, 1, 12};
    ASSERT_EQ(c.process(ctx, &in, src.data(), &out, dst.data()), 0);
    for (int i = 0; i < 3; ++i) {
        const unsigned char *px = &dst[size_t(4 * i)];
        // Swapping red and blue exchanges bytes 0 and 2 of the output; green stays at byte 1.
        EXPECT_EQ(px[redBlueSwap ? 0 : 2], c.rgb[0]) << "pixel " << i;
        EXPECT_EQ(px[1], c.rgb[1]);
        EXPECT_EQ(px[redBlueSwap ? 2 : 0], c.rgb[2]);
        EXPECT_EQ(px[3], 0x77);
    }
    EXPECT_EQ(dst[12], 0x77) << "written past the frame";
    Free_RgbContext(ctx);
}

// Seven layouts with both settings of both swaps make 28 tests.
INSTANTIATE_TEST_SUITE_P(RgbFamily, PackedLayouts,
                         ::testing::Combine(::testing::ValuesIn(kPacked), ::testing::Bool(), ::testing::Bool()));

struct Frame {
    std::vector<unsigned char> src, dst;
    mi_imageFormat_t in, out;

    // Missing source bytes become zero and surplus ones are cut, so data that belongs after the
    // frame must be added to src once the object exists.
    Frame(mi_image_types type, int width, int height, int bytesPerPixel, std::vector<unsigned char> pixels)
        : src(std::move(pixels)),
          dst(size_t(width * height * 4), 0x77), in{type, width, height, width * bytesPerPixel}, out{MI_RGB32, width,
                                                                                                     height, width * 4}
    {
        src.resize(size_t(width * height * bytesPerPixel));
    }
    int run(Process p, mip_context *ctx = nullptr) { return p(ctx, &in, src.data(), &out, dst.data()); }
    // Counts pixels through the whole buffer without regard to rows, so the result does not depend
    // on the output width, which a filter may change.
    std::array<int, 4> px(int i) const
    {
        return {dst[size_t(4 * i + 2)], dst[size_t(4 * i + 1)], dst[size_t(4 * i)], dst[size_t(4 * i + 3)]};
    }
};

} // namespace

TEST(RgbFamily, ThreeThreeTwoAndTwentyFourBits)
{
    // Red sits in the low three bits and blue in the top two: 0x5B is 01 011 011. Scaled to 255, 3
    // of 7 gives 109 and 1 of 3 gives 85.
    Frame f332(MI_RGB332, 2, 1, 1, {0xFF, 0x5B}); // 0x5B: r 3, g 3, b 1
    ASSERT_EQ(f332.run(rgb332_rgb32), 0);
    EXPECT_EQ(f332.px(0), (std::array<int, 4>{255, 255, 255, 0x77}));
    EXPECT_EQ(f332.px(1), (std::array<int, 4>{109, 109, 85, 0x77}));
    // The source already stores blue first, so the bytes keep their order and red is the third
    // one.
    Frame f24(MI_RGB24, 1, 1, 3, {1, 2, 3});
    ASSERT_EQ(f24.run(rgb24_rgb32), 0);
    EXPECT_EQ(f24.px(0), (std::array<int, 4>{3, 2, 1, 0x77}));
}

TEST(RgbFamily, WrongOutputTypeAndSubImageModeWriteNothing)
{
    Frame f(MI_RGB565, 2, 1, 2, {0xF8, 0, 0xF8, 0});
    f.out.type = MI_RGB24;
    EXPECT_EQ(f.run(rgb565_rgb32), 1);
    EXPECT_EQ(f.run(rgb32_rgb32), 1);
    EXPECT_EQ(f.run(bgrg_rgb32), 1);
    EXPECT_EQ(f.run(rgb48_rgb32), 1);
    // With the right output type restored, the unknown sub-image mode is what keeps the filters
    // from writing. They still report 0.
    f.out.type = MI_RGB32;
    mip_context *ctx = nullptr;
    ASSERT_EQ(Init_RgbContext(&ctx), 0);
    // A sub-image mode that names no picture this filter makes.
    reinterpret_cast<mip_rgb_context *>(ctx)->base.subImageMode = 2;
    EXPECT_EQ(f.run(rgb565_rgb32, ctx), 0);
    EXPECT_EQ(f.run(bgrg_rgb32, ctx), 0);
    // One comparison covers the four refused calls and the two calls in mode 2, since none of them
    // may touch the buffer.
    EXPECT_EQ(f.dst, std::vector<unsigned char>(8, 0x77));
    Free_RgbContext(ctx);
}

namespace {

struct SubImageCase {
    const char *name;
    Process process;
    mi_image_types type;
    int bytesPerPixel;
};

void PrintTo(const SubImageCase &c, std::ostream *os)
{
    *os << c.name;
}

class SubImageWithoutPostview : public ::testing::TestWithParam<SubImageCase> {};

} // namespace

// Sub-image 1 shows the postview in the frame's place; a frame that carries
// none (or a filter that shows none) is shown itself, never left unwritten
// with the picture before it.
TEST_P(SubImageWithoutPostview, ShowsTheFrame)
{
    const SubImageCase &c = GetParam();
    std::vector<unsigned char> pixels(size_t(4 * 2 * c.bytesPerPixel));
    // 37 is odd, so the pattern repeats only after 256 bytes. The largest frame here has 48, so no
    // two bytes are equal and a misplaced one shows.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(37 * i + 11);
    Frame plain(c.type, 4, 2, c.bytesPerPixel, pixels), sub(c.type, 4, 2, c.bytesPerPixel, pixels);
    // The run without a context gives the expected picture for the run in sub-image mode.
    ASSERT_EQ(plain.run(c.process), 0);
    mip_context *ctx = nullptr;
    ASSERT_EQ(Init_RgbContext(&ctx), 0);
    auto *rgb = reinterpret_cast<mip_rgb_context *>(ctx);
    rgb->base.subImageMode = 1;
    // The frame size ends with the last pixel, so no bytes are left in which a postview could be
    // found.
    rgb->frameSize = unsigned(pixels.size());
    EXPECT_EQ(sub.run(c.process, ctx), 0);
    Free_RgbContext(ctx);
    // A shown postview would have put its own width into the output format.
    EXPECT_EQ(sub.out.width, 4);
    EXPECT_EQ(sub.dst, plain.dst);
}

INSTANTIATE_TEST_SUITE_P(RgbFamily, SubImageWithoutPostview,
                         ::testing::Values(SubImageCase{"Rgb565", rgb565_rgb32, MI_RGB565, 2},
                                           SubImageCase{"Rgb24", rgb24_rgb32, MI_RGB24, 3},
                                           SubImageCase{"Rgb32", rgb32_rgb32, MI_RGB32, 4},
                                           SubImageCase{"Rgb48", rgb48_rgb32, MI_RGB48, 6},
                                           SubImageCase{"ProgressiveBayer", bgrg_rgb32, MI_BGRG, 2}),
                         [](const ::testing::TestParamInfo<SubImageCase> &info) {
                             // The names become parts of test names, so they must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(RgbFamily, ProgressiveBayerSharesBlueAndRed)
{
    // two groups {blue, green 1, red, green 2} and the half group that
    // starts a third, for a width of 5
    Frame f(MI_BGRG, 5, 1, 2, {10, 11, 12, 13, 20, 21, 22, 23, 30, 31});
    // A group of four bytes makes two pixels that share blue and red and differ in green: the
    // first has 11, the second 13. The fifth pixel's own red would be byte 10, just past the
    // 10-byte row, so it uses the 22 before it.
    ASSERT_EQ(f.run(bgrg_rgb32), 0);
    EXPECT_EQ(f.px(0), (std::array<int, 4>{12, 11, 10, 0x77}));
    EXPECT_EQ(f.px(1), (std::array<int, 4>{12, 13, 10, 0x77}));
    EXPECT_EQ(f.px(3), (std::array<int, 4>{22, 23, 20, 0x77}));
    // the odd last pixel: the next group's blue and green 1, the previous red
    EXPECT_EQ(f.px(4), (std::array<int, 4>{22, 31, 30, 0x77}));
}

TEST(RgbFamily, WideAndCopiedFormats)
{
    // Words are little-endian with red first, so the high bytes 0xA0, 0xB0 and 0xC0 become red,
    // green and blue.
    Frame f48(MI_RGB48, 1, 1, 6, {0x11, 0xA0, 0x22, 0xB0, 0x33, 0xC0});
    ASSERT_EQ(f48.run(rgb48_rgb32), 0);
    EXPECT_EQ(f48.px(0), (std::array<int, 4>{0xA0, 0xB0, 0xC0, 0x77}));
    std::vector<unsigned char> same(6, 0);
    // With the same type on both sides the filter copies the data, low bytes included.
    f48.out.type = MI_RGB48;
    ASSERT_EQ(rgb48_rgb32(nullptr, &f48.in, f48.src.data(), &f48.out, same.data()), 0);
    EXPECT_EQ(same, f48.src);
    Frame f32(MI_RGB32, 2, 1, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(f32.run(rgb32_rgb32), 0);
    EXPECT_EQ(f32.dst, f32.src);
}

TEST(RgbFamily, OutputLargerThanTheInputReadsOnlyTheInput)
{
    Frame f(MI_RGB565, 2, 1, 2, {0xF8, 0, 0xF8, 0});
    // Room for 4 x 2 pixels while the source holds only two, so pixel 2 must stay as it was.
    f.dst.assign(4 * 8, 0x77);
    f.out.width = 4;
    f.out.height = 2;
    ASSERT_EQ(f.run(rgb565_rgb32), 0);
    EXPECT_EQ(f.px(1), (std::array<int, 4>{255, 0, 0, 0x77}));
    EXPECT_EQ(f.px(2), (std::array<int, 4>{0x77, 0x77, 0x77, 0x77}));
}

namespace {

// A red 565 frame of 4 x 2 followed by a green 2 x 1 postview block; the
// postview's pixels come whole, byte 3 included.
struct PostviewCase {
    const char *name;
    int subImageMode, merge;
    bool searched; // the context knows the frame's size
    // Expected output width after the run, since showing the postview writes its width of 2 into
    // the format.
    int outWidth;
    std::array<int, 4> first, fourth; // pixels 0 and 3 of the output
};

void PrintTo(const PostviewCase &c, std::ostream *os)
{
    *os << c.name;
}

// Red keeps the old 0x77 in byte 3, while the postview's green overwrites it with 0; this tells
// which path wrote a pixel.
constexpr std::array<int, 4> kRed{255, 0, 0, 0x77}, kGreen{0, 255, 0, 0}, kUntouched{0x77, 0x77, 0x77, 0x77};

const PostviewCase kPostviews[] = {
    {"shown", 1, 0, true, 2, kGreen, kUntouched},
    {"overlaid", 0, 1, true, 4, kGreen, kRed},
    {"not searched", 0, 1, false, 4, kRed, kRed},
};

class RgbPostview : public ::testing::TestWithParam<PostviewCase> {};

} // namespace

TEST_P(RgbPostview, IsFoundWithinTheFrameSizeTheContextCarries)
{
    const PostviewCase &c = GetParam();
    Frame f(MI_RGB565, 4, 2, 2, {});
    // The high byte of each pixel becomes 0xF8 and the low one stays 0, which is pure red, 0xF800.
    for (size_t i = 0; i < f.src.size(); i += 2)
        f.src[i] = 0xF8;
    // Two marker bytes, then width 2 and height 1 as little-endian words, then two green pixels
    // 0x07E0 with the high byte first.
    const unsigned char block[] = {0xFF, 0xBA, 2, 0, 1, 0, 0x07, 0xE0, 0x07, 0xE0};
    f.src.insert(f.src.end(), std::begin(block), std::end(block));
    mip_context *ctx = nullptr;
    ASSERT_EQ(Init_RgbContext(&ctx), 0);
    auto *rgb = reinterpret_cast<mip_rgb_context *>(ctx);
    rgb->base.subImageMode = c.subImageMode;
    rgb->base.subImageMerge = c.merge;
    // 16 bytes of frame plus 10 of block give 26, so the search can reach the block. With 0 the
    // filter does not look for it, even though the bytes are there.
    rgb->frameSize = c.searched ? unsigned(f.src.size()) : 0;
    ASSERT_EQ(f.run(rgb565_rgb32, ctx), 0);
    EXPECT_EQ(f.out.width, c.outWidth);
    EXPECT_EQ(f.px(0), c.first);
    EXPECT_EQ(f.px(3), c.fourth);
    Free_RgbContext(ctx);
}

INSTANTIATE_TEST_SUITE_P(RgbFamily, RgbPostview, ::testing::ValuesIn(kPostviews));
