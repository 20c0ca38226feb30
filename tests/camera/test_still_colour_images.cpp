// The colour images a still keeps for saving are those the pipeline made of
// it: the 48-bit image of a Bayer frame of every depth, and of a 48-bit RGB
// frame, says what the 8-bit image says, whatever padding the rows the
// demosaic reads have; a frame the display filter refuses leaves no colour
// image, so that no file is written of a buffer nobody filled, and is shown
// nowhere.
#include "pixel_rig.h"
#include "temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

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

namespace {

// Frames the display filter refuses: every demosaic with "Subimage" 1, and
// "HDR Pipeline", which has no tone mapper to write with.
struct RefusedStillCase {
    const char *name;
    int type;
    int pixelBytes;
    uint64_t word;
    int filter;   // -1 the type's first
    int subimage; // "Subimage"
};

void PrintTo(const RefusedStillCase &c, std::ostream *os)
{
    *os << c.name;
}

class StillColourRefused : public ::testing::TestWithParam<RefusedStillCase> {
  protected:
    static void shown(void *context, unsigned char *, int, int, int, int) { ++*static_cast<int *>(context); }
    // One pass of the frame in the given capture state, counting the images
    // the display hands its window.
    unsigned char *pass(PixelRig &rig, int captureState)
    {
        rig.display().m_pfnImage = shown;
        rig.display().m_pImageContext = &images;
        rig.pipe().SetState(CAPTURE_MODE, captureState);
        return rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
    }
    void setUp(PixelRig &rig)
    {
        rig.pipe().SetState(AUTO_OFFSET, 0);
        if (GetParam().filter >= 0)
            rig.pipe().SetState(FILTER, GetParam().filter);
        rig.pipe().SetState(SUBIMAGE, GetParam().subimage);
        rig.fill(GetParam().word);
    }
    int images = 0;
};

// Each stream's pass sets "Subimage" itself: only the filters that refuse
// whatever it says fit here.
class StillStreamsRefused : public StillColourRefused {};

// "HDR Pipeline": the first filter of the HDR and 20-bit mosaics, the third
// of a 16-bit one.
const RefusedStillCase kUnmappedHdrStills[] = {
    {"Bayer12", MI_BAYER_12_HDR, 2, 0x800, -1, 0},
    {"Bayer14", MI_BAYER_14_HDR, 2, 0x2000, -1, 0},
    {"Bayer20", MI_BAYER_20, 4, 0x800, -1, 0},
    {"Bayer16", MI_BAYER_16, 2, 0x8000, 2, 0},
};

std::string refused_still_name(const ::testing::TestParamInfo<RefusedStillCase> &info)
{
    return info.param.name;
}

} // namespace

// The still goes on to its review with no colour image to save, and
// neither it nor the live view shows the buffer the filter did not write.
TEST_P(StillColourRefused, AFrameTheFilterRefusesIsNeitherShownNorKeptToSave)
{
    PixelRig rig(GetParam().type, GetParam().pixelBytes, 16, 8);
    setUp(rig);
    rig.capture().InitBuffers();
    ASSERT_NE(rig.capture().Color16Image(), nullptr);
    EXPECT_EQ(pass(rig, 4), nullptr);
    EXPECT_EQ(rig.pipe().GetState(CAPTURE_MODE), 9) << "the still goes on to its review";
    EXPECT_EQ(rig.capture().m_nColorWidth, 0);
    EXPECT_EQ(rig.display().m_nFailedDemosaics, 1);
    EXPECT_EQ(pass(rig, 9), nullptr) << "the review";
    EXPECT_EQ(pass(rig, 0), nullptr) << "the live view";
    EXPECT_EQ(images, 0) << "images shown";
}

// A still of several streams makes each stream's colour image again before
// its files are written: one the filter refuses still has its raw files
// saved, its colour files passed over.
TEST_P(StillStreamsRefused, AStreamTheFilterRefusesKeepsItsRawFiles)
{
    PixelRig rig(GetParam().type, GetParam().pixelBytes, 16, 8);
    setUp(rig);
    rig.control().stream_mask = 3;
    CCapture &c = rig.capture();
    c.InitBuffers();
    ASSERT_NE(c.m_ppFrames, nullptr);
    TempFolder folder;
    c.m_strCaptureFile = folder.path() + "/snap";
    c.m_bAutoSave = false;
    rig.pipe().SetState(SAVE_RAW, 1);
    rig.pipe().SetState(SAVE_24BPP_BMP, 1);
    // the main stream's colour image from an earlier pass
    c.m_nColorWidth = 16;
    c.m_nColorHeight = 8;
    rig.pipe().SetState(CAPTURE_MODE, 7);
    EXPECT_EQ(c.SaveImage(), 1);
    EXPECT_EQ(rig.display().m_nFailedDemosaics, 2) << "each stream's frame";
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/snap.raw"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/snap.bmp"));
    const std::string saved(c.m_strSavedFiles);
    EXPECT_NE(saved.find("\nsnap.raw\nsnap.bmp not written: the pipeline's \"HDR Pipeline\" filter made no colour "
                         "image of this still\n"),
              std::string::npos)
        << saved;
}

INSTANTIATE_TEST_SUITE_P(Subimage, StillColourRefused,
                         ::testing::Values(RefusedStillCase{"Bayer10", MI_BAYER_10, 2, 0x200, -1, 1}),
                         refused_still_name);
INSTANTIATE_TEST_SUITE_P(HdrPipeline, StillColourRefused, ::testing::ValuesIn(kUnmappedHdrStills), refused_still_name);
INSTANTIATE_TEST_SUITE_P(HdrPipeline, StillStreamsRefused, ::testing::ValuesIn(kUnmappedHdrStills), refused_still_name);
