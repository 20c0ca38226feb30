/*
 * Checks the copies that cut a window out of a raw, line-packed 4:2:0, 48-bit or 32-bit frame. The
 * sources hold a counting pattern, so the expected bytes tell which source offsets were read. For
 * the raw and 48-bit copies a window over the whole frame answers the source pointer itself, and a
 * smaller one a new block that the caller frees; the 24-bit conversion allocates for a full window
 * too. A window outside the frame, a null source or zero bytes per pixel answers null.
 */
#include "camera/image_copy.h"

#include "devicelib/mi_imagetypes.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes counting(size_t size)
{
    // The pattern starts again after 251 bytes rather than 256, so rows a power of two apart do
    // not look alike. In a source of up to 251 bytes, byte i simply holds i.
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i % 251);
    return bytes;
}

// The copy's bytes, released afterwards.
Bytes take(unsigned char *copy, size_t size)
{
    // The bytes are copied out before the block is released, and size must not exceed what the
    // copy allocated.
    Bytes bytes(copy, copy + size);
    free(copy);
    return bytes;
}

} // namespace

TEST(ImageCopy, WholeFrameAnswersTheSourceForEveryType)
{
    // Six bytes a pixel, enough for the widest format in the test.
    Bytes source = counting(8 * 6 * 6);
    for (int type : {MI_BAYER_8, MI_BAYER_10, MI_YUV420, MI_M420, MI_RGB32, MI_JPEG})
        EXPECT_EQ(CopyRawToRaw(source.data(), 8, 6, 0, 0, 8, 6, 2, type), source.data()) << type;
    EXPECT_EQ(CopyRgb48toRgb48(source.data(), 8, 6, 0, 0, 8, 6), source.data());
}

TEST(ImageCopy, RawWindowStartsWhereAsked)
{
    // 5 x 4 pixels of 2 bytes; window of 3 x 2 at (1, 1).
    Bytes source = counting(5 * 4 * 2);
    unsigned char *copy = CopyRawToRaw(source.data(), 5, 4, 1, 1, 3, 2, 2, MI_BAYER_10);
    ASSERT_NE(copy, nullptr);
    // Must hold before take() frees the copy, since the source's bytes belong to the vector.
    ASSERT_NE(copy, source.data());
    // A source row is 5 * 2 = 10 bytes, so pixel (1, 1) starts at 10 + 2 = 12 and the window's
    // second row at 22.
    Bytes expected = {12, 13, 14, 15, 16, 17, 22, 23, 24, 25, 26, 27};
    EXPECT_EQ(take(copy, 12), expected);
}

TEST(ImageCopy, Rgb48WindowCopiesSixBytesAPixel)
{
    Bytes source = counting(3 * 2 * 6);
    unsigned char *copy = CopyRgb48toRgb48(source.data(), 3, 2, 2, 1, 1, 1);
    ASSERT_NE(copy, nullptr);
    // A row is 3 * 6 = 18 bytes; pixel (2, 1) starts at 18 + 2 * 6 = 30.
    EXPECT_EQ(take(copy, 6), (Bytes{30, 31, 32, 33, 34, 35}));
}

// ---- line-packed 4:2:0 ------------------------------------------------------

struct Yuv420Case {
    const char *name;
    int type, x, y, w, h, bpp;
    // Its length is also how much take() reads, so unused room at the end is checked to be zero.
    Bytes expected; // the whole allocated block
};

void PrintTo(const Yuv420Case &c, std::ostream *os)
{
    *os << c.name;
}

class ImageCopy420 : public testing::TestWithParam<Yuv420Case> {};

// A 4 x 4 frame: two pairs of lines in three rows of 4 bytes each; byte i
// holds i.
TEST_P(ImageCopy420, KeepsTheColourPhase)
{
    const Yuv420Case &c = GetParam();
    Bytes source = counting(4 * 3 * 2);
    unsigned char *copy = CopyRawToRaw(source.data(), 4, 4, c.x, c.y, c.w, c.h, c.bpp, c.type);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source.data());
    EXPECT_EQ(take(copy, c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageCopy420,
    testing::Values(
        // An odd line's Cb Y Cr Y groups start on an even column.
        Yuv420Case{"Yuv420OddRowAndColumnMoveOn", MI_YUV420, 1, 1, 2, 2, 2, {14, 15, 20, 21, 22, 23, 0, 0}},
        Yuv420Case{"Yuv420OddRowAtTheEndMovesBack", MI_YUV420, 1, 1, 2, 3, 2, {2, 3, 8, 9, 10, 11, 14, 15, 0, 0, 0, 0}},
        Yuv420Case{"Yuv420OddColumnAtTheEndMovesBack", MI_YUV420, 1, 0, 3, 2, 2, {0, 1, 2, 4, 5, 6, 7, 8, 9, 0, 0, 0}},
        Yuv420Case{"M420OddColumnMovesOn", MI_M420, 1, 0, 2, 2, 2, {2, 3, 6, 7, 10, 11, 0, 0}},
        Yuv420Case{"M420OddColumnAtTheEndMovesBack", MI_M420, 1, 0, 3, 1, 1, {0, 1, 2}},
        Yuv420Case{"OneBytePerPixelStillHoldsTheOddLines", MI_M420, 0, 1, 2, 2, 1, {12, 13, 16, 17, 20, 21}}));

TEST(ImageCopy420Rows, WindowOfATallFrameStartsOnAnEvenLine)
{
    const int sw = 8, sh = 480;
    Bytes source = counting(static_cast<size_t>(sw) * 3 * (sh / 2));
    auto first_line = [&](int y, int h) {
        unsigned char *copy = CopyRawToRaw(source.data(), sw, sh, 0, y, sw - 2, h, 2, MI_YUV420);
        Bytes head = take(copy, 1);
        return head[0];
    };
    // Even line n is source row 3 * n / 2, whose first byte is (that row * sw).
    EXPECT_EQ(first_line(5, 100), source[3 * (6 / 2) * sw]);
    EXPECT_EQ(first_line(379, 101), source[3 * (378 / 2) * sw]);
}

// ---- 32-bit to 24-bit RGB -----------------------------------------------------

TEST(ImageCopyRgb24, RowsArePaddedToTheAlignment)
{
    Bytes source = counting(3 * 2 * 4);
    unsigned char *copy = CopyRgb32toRgb24(source.data(), 3, 2, 0, 0, 3, 2, false, false, 4);
    ASSERT_NE(copy, nullptr);
    // Three pixels make 9 bytes, padded with zeros to 12. The fourth byte of each source pixel (3,
    // 7, 11 and so on) is dropped.
    EXPECT_EQ(take(copy, 24),
              (Bytes{0, 1, 2, 4, 5, 6, 8, 9, 10, 0, 0, 0, 12, 13, 14, 16, 17, 18, 20, 21, 22, 0, 0, 0}));
}

TEST(ImageCopyRgb24, BottomUpWithRedAndBlueExchanged)
{
    Bytes source = counting(3 * 2 * 4);
    unsigned char *copy = CopyRgb32toRgb24(source.data(), 3, 2, 1, 0, 2, 2, true, true, 1);
    ASSERT_NE(copy, nullptr);
    // The lower row comes first: its pixel 1 starts at 12 + 4 = 16 and is written as 18, 17, 16.
    // An alignment of 1 adds no padding.
    EXPECT_EQ(take(copy, 12), (Bytes{18, 17, 16, 22, 21, 20, 6, 5, 4, 10, 9, 8}));
}

// ---- windows outside the frame --------------------------------------------------

struct BadWindow {
    const char *name;
    int sw, sh, x, y, w, h;
};

void PrintTo(const BadWindow &c, std::ostream *os)
{
    *os << c.name;
}

class ImageCopyBadWindow : public testing::TestWithParam<BadWindow> {};

TEST_P(ImageCopyBadWindow, IsRefusedWithoutReading)
{
    const BadWindow &c = GetParam();
    // Large enough for a real 4 x 4 frame at six bytes a pixel, so the window alone is the reason
    // for the refusal.
    Bytes source = counting(4 * 4 * 6);
    for (int type : {MI_BAYER_8, MI_YUV420, MI_M420})
        EXPECT_EQ(CopyRawToRaw(source.data(), c.sw, c.sh, c.x, c.y, c.w, c.h, 1, type), nullptr) << type;
    EXPECT_EQ(CopyRgb48toRgb48(source.data(), c.sw, c.sh, c.x, c.y, c.w, c.h), nullptr);
    EXPECT_EQ(CopyRgb32toRgb24(source.data(), c.sw, c.sh, c.x, c.y, c.w, c.h, false, false, 4), nullptr);
}

// The first two miss by one: 2 + 3 and 3 + 2 are both 5 in a frame of 4. HugeStart is the largest
// int, where adding the width would overflow, so a bounds check on a plain int sum could not be
// relied on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageCopyBadWindow,
    testing::Values(BadWindow{"PastTheRightEdge", 4, 4, 2, 0, 3, 2}, BadWindow{"PastTheBottom", 4, 4, 0, 3, 2, 2},
                    BadWindow{"NegativeStart", 4, 4, -1, 0, 2, 2}, BadWindow{"EmptyWindow", 4, 4, 0, 0, 0, 2},
                    BadWindow{"NegativeFrame", -4, 4, 0, 0, 2, 2}, BadWindow{"HugeStart", 4, 4, 0x7fffffff, 0, 2, 2}));

TEST(ImageCopyBadInput, NullSourceAndZeroBytesPerPixel)
{
    // The 2 x 2 window fits the 4 x 4 frame, so each call has a single fault.
    Bytes source = counting(64);
    EXPECT_EQ(CopyRawToRaw(nullptr, 4, 4, 0, 0, 2, 2, 1, MI_BAYER_8), nullptr);
    EXPECT_EQ(CopyRawToRaw(source.data(), 4, 4, 0, 0, 2, 2, 0, MI_BAYER_8), nullptr);
    EXPECT_EQ(CopyRgb48toRgb48(nullptr, 4, 4, 0, 0, 2, 2), nullptr);
    EXPECT_EQ(CopyRgb32toRgb24(nullptr, 4, 4, 0, 0, 2, 2, false, false, 4), nullptr);
}
