// A binned image on its way to the view: what the image callback is handed,
// the size the selection is fitted to and the colour under the cursor are
// those of the binned image, frame after frame.
#include "pixel_rig.h"

#include "camera/mouse.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_imagetypes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

constexpr int kBinW = 12, kBinH = 9;

// A grey value of its own for every raw pixel.
int raw_at(int x, int y)
{
    return 10 * x + 3 * y;
}

struct BinnedShown {
    int width = 0, height = 0, stride = 0, frames = 0;
    std::vector<unsigned char> rgb;

    static void Image(void *ctx, unsigned char *rgb, int, int width, int height, int stride)
    {
        auto *s = static_cast<BinnedShown *>(ctx);
        s->width = width, s->height = height, s->stride = stride;
        s->rgb.assign(rgb, rgb + static_cast<size_t>(stride) * height);
        ++s->frames;
    }
    int grey(int x, int y) const { return rgb[static_cast<size_t>(y) * stride + 4 * x]; }
};

struct BinCase {
    int x, y;       // "X Bin", "Y Bin"
    int bx, by;     // the pixels binned together across and down
    int ow, oh;     // the binned size
};

void PrintTo(const BinCase &c, std::ostream *os)
{
    *os << c.x << "x" << c.y;
}

// The binned grey value: the block's mean, rounded down.
int binned_at(const BinCase &c, int x, int y)
{
    int sum = 0;
    for (int dy = 0; dy < c.by; ++dy)
        for (int dx = 0; dx < c.bx; ++dx)
            sum += raw_at(x * c.bx + dx, y * c.by + dy);
    return sum / (c.bx * c.by);
}

class BinnedView : public ::testing::TestWithParam<BinCase> {};

} // namespace

TEST_P(BinnedView, EveryFrameIsShownAtTheBinnedSizeWithTheSelectionInItsPixels)
{
    const BinCase c = GetParam();
    PixelRig rig(MI_BAYER_8, 1, kBinW, kBinH);
    CColorPipe &pipe = rig.pipe();
    pipe.SetState(PURE_RAW, 1); // the raw bytes shown as grey, exactly
    pipe.SetState(X_BIN, c.x);
    pipe.SetState(Y_BIN, c.y);
    for (int y = 0; y < kBinH; ++y)
        for (int x = 0; x < kBinW; ++x)
            rig.frame()[y * kBinW + x] = static_cast<unsigned char>(raw_at(x, y));
    BinnedShown shown;
    CDisplay &display = rig.display();
    display.m_pfnImage = BinnedShown::Image;
    display.m_pImageContext = &shown;
    CMouse m{};
    m.nMode = 3;
    m.bCursorReadout = 1;
    display.m_pMouse = &m;
    ASSERT_NE(display.ColorPipe(rig.frame(), rig.frame_bytes()), nullptr);
    // Placed in the binned image's pixels, as the view shows it.
    {
        std::lock_guard<std::mutex> lock(display.m_MouseLock);
        m.x0 = 1, m.y0 = 1, m.x1 = c.ow - 2, m.y1 = c.oh - 1;
        m.nAnchorX = m.x0, m.nAnchorY = m.y0;
        m.nCursorX = c.ow - 1, m.nCursorY = c.oh / 2;
    }
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_NE(display.ColorPipe(rig.frame(), rig.frame_bytes()), nullptr);
        ASSERT_EQ(shown.width, c.ow) << "frame " << frame;
        ASSERT_EQ(shown.height, c.oh) << "frame " << frame;
        EXPECT_EQ(shown.stride, 4 * c.ow);
        // A row of the picture that the selection does not cross.
        for (int x = 0; x < c.ow; ++x)
            EXPECT_EQ(shown.grey(x, 0), binned_at(c, x, 0)) << "frame " << frame << " column " << x;
        EXPECT_EQ(m.red, binned_at(c, c.ow - 1, c.oh / 2)) << "the colour under the cursor";
        // The next frame's pipeline update does not hand the raw size around
        // before its stages have binned the image.
        pipe.Update(false);
        int w = 0, h = 0;
        pipe.OutSize(&w, &h);
        EXPECT_EQ(w, c.ow);
        EXPECT_EQ(h, c.oh);
        display.MouseConstrain();
        EXPECT_EQ(m.nWidth, c.ow);
        EXPECT_EQ(m.nHeight, c.oh);
        EXPECT_EQ(m.x0, 1);
        EXPECT_EQ(m.y0, 1);
        EXPECT_EQ(m.x1, c.ow - 2);
        EXPECT_EQ(m.y1, c.oh - 1);
        EXPECT_EQ(m.nCursorX, c.ow - 1);
        EXPECT_EQ(m.nCursorY, c.oh / 2);
    }
    EXPECT_EQ(shown.frames, 5);
    display.m_pMouse = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Bins, BinnedView,
                         ::testing::Values(BinCase{2, 2, 2, 2, kBinW / 2, kBinH / 2}, BinCase{3, 3, 3, 3, kBinW / 3, kBinH / 3},
                                           BinCase{1, 3, 1, 3, kBinW, kBinH / 3}, BinCase{3, 1, 3, 1, kBinW / 3, kBinH},
                                           BinCase{3, 0, 3, 1, kBinW / 3, kBinH}));

// A selection restored before the first frame (a stored one, binning set by
// the preset a start runs) is fitted into the first image, not scaled from
// the sensor's size to the binned one.
TEST(BinnedViewStart, RestoredBoxIsFittedToTheFirstBinnedImage)
{
    PixelRig rig(MI_BAYER_8, 1, kBinW, kBinH);
    rig.pipe().SetState(PURE_RAW, 1);
    rig.pipe().SetState(X_BIN, 2);
    rig.pipe().SetState(Y_BIN, 2);
    CMouse m{};
    m.nMode = 3;
    m.x0 = 1, m.y0 = 1, m.x1 = 4, m.y1 = 3;
    m.nAnchorX = 1, m.nAnchorY = 1;
    CDisplay &display = rig.display();
    display.m_pMouse = &m;
    display.MouseConstrain();
    ASSERT_NE(display.ColorPipe(rig.frame(), rig.frame_bytes()), nullptr);
    display.MouseConstrain();
    EXPECT_EQ(m.nWidth, kBinW / 2);
    EXPECT_EQ(m.nHeight, kBinH / 2);
    EXPECT_EQ(std::vector<int>({m.x0, m.y0, m.x1, m.y1}), std::vector<int>({1, 1, 4, 3}));
    display.m_pMouse = nullptr;
}
