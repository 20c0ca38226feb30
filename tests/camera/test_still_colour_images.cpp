// The colour images a still keeps for saving are those the pipeline made of
// it: the 48-bit image of a Bayer frame of every depth, and of a 48-bit RGB
// frame, says what the 8-bit image says, whatever padding the rows the
// demosaic reads have; a frame the display filter refuses
// leaves no colour image, so that no file is written of a buffer nobody
// filled.
#include "pixel_rig.h"

#include <cstdlib>
#include <ostream>

namespace {

struct StillColourCase {
    const char *name;
    int type;
    int pixelBytes;
    uint64_t word; // every pixel
    int filter;    // the type's filter row; -1 its first
};

void PrintTo(const StillColourCase &c, std::ostream *os)
{
    *os << c.name;
}

class StillColourImages : public ::testing::TestWithParam<StillColourCase> {
  protected:
    // Rows whose S12 form is padded past their pixels.
    static constexpr int kWidth = 18, kHeight = 8;
    // The still's display pass, as the capture machine's state 4 runs it.
    void showStill(PixelRig &rig)
    {
        rig.pipe().SetState(AUTO_OFFSET, 0);
        if (GetParam().filter >= 0)
            rig.pipe().SetState(FILTER, GetParam().filter);
        rig.fill(GetParam().word);
        rig.capture().InitBuffers();
        ASSERT_NE(rig.capture().Color16Image(), nullptr);
        rig.pipe().SetState(CAPTURE_MODE, 4);
        rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
        EXPECT_EQ(rig.pipe().GetState(CAPTURE_MODE), 9);
    }
};

} // namespace

TEST_P(StillColourImages, TheWideImageSaysWhatTheShownOneSays)
{
    PixelRig rig(GetParam().type, GetParam().pixelBytes, kWidth, kHeight);
    ASSERT_NO_FATAL_FAILURE(showStill(rig));
    const CCapture &c = rig.capture();
    ASSERT_EQ(c.m_nColorWidth, kWidth);
    ASSERT_EQ(c.m_nColorHeight, kHeight);
    EXPECT_TRUE(c.m_bColor16Made);
    // Blue, green, red, unused a pixel in the 8-bit image; red, green, blue
    // in the 16-bit one. Away from the borders, which the demosaic mirrors.
    int lit = 0;
    for (int y = 2; y < kHeight - 2; ++y)
        for (int x = 2; x < kWidth - 2; ++x)
            for (int k = 0; k < 3; ++k) {
                const int eight = c.m_pColor[4 * (y * kWidth + x) + 2 - k];
                const int wide = c.m_pColor16[3 * (y * kWidth + x) + k];
                lit += eight > 0;
                ASSERT_LE(std::abs(wide / 256 - eight), 2) << "pixel " << x << "," << y << " channel " << k;
            }
    EXPECT_GT(lit, 0) << "a picture, not black";
}

INSTANTIATE_TEST_SUITE_P(Depths, StillColourImages,
                         ::testing::Values(StillColourCase{"Bayer8", MI_BAYER_8, 1, 0x80, -1},
                                           StillColourCase{"Bayer10", MI_BAYER_10, 2, 0x200, -1},
                                           StillColourCase{"Bayer12", MI_BAYER_12, 2, 0x800, -1},
                                           StillColourCase{"Bayer14", MI_BAYER_14, 2, 0x2000, -1},
                                           StillColourCase{"Bayer16", MI_BAYER_16, 2, 0x8000, -1},
                                           // demosaiced (not tone-mapped) from their low 12 bits
                                           StillColourCase{"Bayer20", MI_BAYER_20, 4, 0x800, 2},
                                           StillColourCase{"Rgb48", MI_RGB48, 6, 0x200040008000, -1}),
                         [](const ::testing::TestParamInfo<StillColourCase> &info) { return std::string(info.param.name); });

// "Subimage" 1 makes every demosaic refuse a Bayer frame.
TEST(StillColourRefused, AFrameTheFilterRefusesLeavesNoColourImageToSave)
{
    PixelRig rig(MI_BAYER_10, 2, 16, 8);
    rig.pipe().SetState(SUBIMAGE, 1);
    rig.fill(0x200);
    rig.capture().InitBuffers();
    ASSERT_NE(rig.capture().Color16Image(), nullptr);
    rig.pipe().SetState(CAPTURE_MODE, 4);
    rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
    EXPECT_EQ(rig.pipe().GetState(CAPTURE_MODE), 9) << "the still goes on to its review";
    EXPECT_EQ(rig.capture().m_nColorWidth, 0);
}
