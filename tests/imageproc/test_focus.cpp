#include "imageproc/mipfocus.h"
#include "threads_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// 32-bit pixels: blue, green, red, unused.
struct Rgb32 {
    int width;
    int height;
    std::vector<unsigned char> bytes;

    Rgb32(int w, int h, int grey = 0) : width(w), height(h), bytes(size_t(w) * h * 4, uint8_t(grey)) {}
    unsigned char *px(int y, int x) { return &bytes[(size_t(y) * width + x) * 4]; }
    void set(int y, int x, int b, int g, int r)
    {
        px(y, x)[0] = uint8_t(b);
        px(y, x)[1] = uint8_t(g);
        px(y, x)[2] = uint8_t(r);
    }
    bool isPaintedGreen(int y, int x) { return px(y, x)[0] == 0 && px(y, x)[1] == 255 && px(y, x)[2] == 0; }
};

int focusOf(Rgb32 &f, int x0, int x1, int y0, int y1, bool overlay = false)
{
    CFocus focus(nullptr);
    focus.Calculate(f.bytes.data(), unsigned(f.width), unsigned(f.height), x0, x1, y0, y1, overlay);
    return focus.m_nFocus;
}

TEST(Focus, UniformFrameAndBlackPixelsGiveNothing)
{
    Rgb32 grey(20, 20, 90);
    EXPECT_EQ(focusOf(grey, 0, 20, 0, 20), 0);
    Rgb32 dark(20, 20, 90);
    dark.set(10, 10, 0, 0, 0); // a black pixel: no division, no edge of its own
    EXPECT_EQ(focusOf(dark, 10, 11, 10, 11), 0);
    EXPECT_GT(focusOf(dark, 8, 13, 8, 13), 0); // its neighbours do see it
}

// Luma 1 at the centre and one neighbour of 21 two pixels left: D = -17,
// 16·17 = 272, of which the low 8 bits (16) count; with a neighbour of 20
// the value is 256, which counts as nothing.
TEST(Focus, EdgeValueKeepsItsLowEightBits)
{
    for (auto [neighbourBlue, figure] : {std::pair{21, 8000}, std::pair{20, 0}}) {
        Rgb32 f(12, 12);
        f.set(6, 6, 1, 0, 0);
        f.set(6, 4, neighbourBlue, 0, 0);
        EXPECT_EQ(focusOf(f, 6, 7, 6, 7), figure); // 16 · 1000 / (1 + 1)
        focusOf(f, 6, 7, 6, 7, true);
        EXPECT_EQ(f.isPaintedGreen(6, 6), figure != 0);
        EXPECT_FALSE(f.isPaintedGreen(6, 4));
    }
}

TEST(Focus, OverlayPaintsAfterAllEdgesAreMeasured)
{
    Rgb32 f(16, 16, 60);
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x)
            f.set(y, x, 200, 200, 200);
    Rgb32 painted = f;
    const int plain = focusOf(f, 2, 14, 2, 14);
    EXPECT_EQ(focusOf(painted, 2, 14, 2, 14, true), plain);
    EXPECT_TRUE(painted.isPaintedGreen(5, 7));
    EXPECT_TRUE(painted.isPaintedGreen(5, 9));
    EXPECT_FALSE(painted.isPaintedGreen(5, 3));
}

TEST(Focus, WindowIsClampedInsideTheFrame)
{
    Rgb32 f(11, 9, 50);
    f.set(2, 2, 250, 250, 250);
    f.set(6, 8, 0, 0, 0);
    f.set(1, 1, 255, 255, 255);
    const int inside = focusOf(f, 2, 9, 2, 7);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(focusOf(f, -5, 100, -3, 100), inside);
    EXPECT_EQ(focusOf(f, 0, 11, 0, 9), inside);
    EXPECT_EQ(focusOf(f, 2, 9, 5, 5), 0);
    Rgb32 tiny(3, 3, 80);
    EXPECT_EQ(focusOf(tiny, 0, 3, 0, 3), 0);
}

TEST(Focus, BufferFollowsTheWindowSize)
{
    CFocus focus(nullptr);
    unsigned char *a = focus.FocusBuffer(0, 10, 0, 4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(focus.m_nEdgesSize, 40);
    EXPECT_EQ(focus.FocusBuffer(5, 15, 2, 6), a);
    EXPECT_NE(focus.FocusBuffer(0, 11, 0, 4), nullptr);
    EXPECT_EQ(focus.m_nEdgesSize, 44);
}

// Columns alternate in pairs between grey 200 (luma 800) and grey 40 (160):
// every bright pixel has edge 32·640/800 = 25 and every dark one 128. Far
// more strong edges than an int sum times 1000 can hold.
TEST(Focus, LargeWindowOfStrongEdgesGivesTheExactFigure)
{
    const int w = 4000, h = 3000;
    Rgb32 f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int grey = (x / 2) % 2 ? 40 : 200;
            f.set(y, x, grey, grey, grey);
        }
    int64_t sum = 0;
    for (int x = 2; x < w - 2; ++x)
        sum += (x / 2) % 2 ? 128 : 25;
    sum *= h - 4;
    const int64_t pixels = int64_t(w - 4) * (h - 4);
    for (int threads : kThreadCounts)
        runOnThreads(threads, [&] { EXPECT_EQ(focusOf(f, 0, w, 0, h), int(sum * 1000 / (1 + pixels))); });
}

} // namespace
