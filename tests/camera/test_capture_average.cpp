// Averaging of still frames: the mean of mode 1 and the outlier-ignoring
// combination of mode 2, by image type and bit depth.
#include "pixel_rig.h"

#include <vector>

namespace {

struct AverageCase {
    const char *name;
    int type;
    // Must fit the image type, since the result is read back in words of this many bytes;
    // MI_BAYER_20 takes 4, for example.
    int pixelBytes;
    int mode;
    std::vector<uint64_t> frames; // every pixel of frame i holds frames[i]
    uint64_t expected;
};

void PrintTo(const AverageCase &c, std::ostream *os)
{
    *os << c.name;
}

// Builds the word with the first byte lowest, whatever the host's byte order: bytes 0x10, 0x27
// give 0x2710, which is 10000. Eight bytes are the most that fit.
uint64_t pixel_word(const unsigned char *p, int bytes)
{
    uint64_t w = 0;
    for (int b = bytes - 1; b >= 0; --b)
        w = (w << 8) | p[b];
    return w;
}

// The channels are not masked, so red and blue must stay within 31 and green within 63, or they
// spill into the neighbouring channel.
constexpr uint64_t rgb565(unsigned r, unsigned g, unsigned b)
{
    return (r << 11) | (g << 5) | b;
}

// Red is in the highest of the three bytes, so in memory, as pixel_word reads it, blue comes
// first.
constexpr uint64_t rgb24(unsigned r, unsigned g, unsigned b)
{
    return (r << 16) | (g << 8) | b;
}

class StillAverage : public ::testing::TestWithParam<AverageCase> {};

} // namespace

TEST_P(StillAverage, WritesTheResultBackInTheFramesFormatOnceAllFramesAreIn)
{
    const AverageCase &c = GetParam();
    PixelRig rig(c.type, c.pixelBytes);
    rig.pipe().SetState(STILL_CAPTURE_AVERAGE, c.mode);
    rig.pipe().SetState(NUM_CAPTURE_FRAMES, static_cast<int>(c.frames.size()));
    // The mode and frame count have to be set before this call, which sizes the capture from them.
    rig.capture().InitBuffers();
    ASSERT_EQ(rig.capture().m_nCaptureFrames, static_cast<int>(c.frames.size()));
    unsigned char *target = rig.capture().m_ppFrames[0];
    // The filler makes an early write visible: the first byte must still be 0xEE after each frame
    // but the last.
    memset(target, 0xEE, static_cast<size_t>(rig.capture().m_nWorkSize));
    for (size_t i = 0; i < c.frames.size(); ++i) {
        rig.fill(c.frames[i]);
        rig.display().AverageRawData(rig.frame(), target);
        if (i + 1 < c.frames.size()) {
            EXPECT_EQ(target[0], 0xEE) << "nothing is written before the last frame";
        }
    }
    EXPECT_EQ(rig.capture().m_nAveraged, static_cast<int>(c.frames.size()));
    for (int p = 0; p < rig.pixels(); ++p)
        ASSERT_EQ(pixel_word(target + p * c.pixelBytes, c.pixelBytes), c.expected) << "pixel " << p;
}

// Means round down: (1000 + 1023 + 1) / 3 gives 674. The signed case reads 0xFFF8 as -8, so (-8 +
// 2) / 2 = -3, stored as 0xFFFD. In mode 2 the second frame counts less the further it is from the
// first: at 8 bits a step of 2 gives the plain mean 101, a step of 7 moves 100 only to 101, and a
// step of 10 leaves 100. At 10 bits the same steps are four times as large, so 40 is the outlier.
INSTANTIATE_TEST_SUITE_P(
    Cases, StillAverage,
    ::testing::Values(
        AverageCase{"MeanBayer8", MI_BAYER_8, 1, 1, {10, 21}, 15},
        AverageCase{"MeanBayer10", MI_BAYER_10, 2, 1, {1000, 1023, 1}, 674},
        AverageCase{"MeanSignedBayer12", MI_BAYER_S12, 2, 1, {0xFFF8, 2}, 0xFFFD},
        AverageCase{"MeanRgb565PerChannel", MI_RGB565, 2, 1, {rgb565(31, 0, 0), rgb565(0, 63, 31)}, rgb565(15, 31, 15)},
        AverageCase{"MeanKeepsTheUnusedBitsOfTheLastFrame",
                    MI_RGB32,
                    4,
                    1,
                    {0xAA000000 | rgb24(2, 4, 6), 0xBB000000},
                    0xBB000000 | rgb24(1, 2, 3)},
        AverageCase{"CombineBayer8SmallStep", MI_BAYER_8, 1, 2, {100, 102}, 101},
        AverageCase{"CombineBayer8MiddleStep", MI_BAYER_8, 1, 2, {100, 95}, 99},
        AverageCase{"CombineBayer8FallingStep", MI_BAYER_8, 1, 2, {100, 107}, 101},
        AverageCase{"CombineBayer8Outlier", MI_BAYER_8, 1, 2, {100, 110}, 100},
        AverageCase{"CombineBayer10SmallStep", MI_BAYER_10, 2, 2, {100, 110}, 105},
        AverageCase{"CombineBayer10MiddleStep", MI_BAYER_10, 2, 2, {100, 120}, 106},
        AverageCase{"CombineBayer10FallingStep", MI_BAYER_10, 2, 2, {100, 130}, 103},
        AverageCase{"CombineBayer10Outlier", MI_BAYER_10, 2, 2, {100, 140}, 100},
        AverageCase{"CombineBayer12", MI_BAYER_12, 2, 2, {1000, 1100}, 1022},
        AverageCase{"CombineBayer14", MI_BAYER_14, 2, 2, {1000, 1300}, 1096},
        AverageCase{"CombineBayer16", MI_BAYER_16, 2, 2, {10000, 12000}, 10152},
        AverageCase{"CombineBayer20", MI_BAYER_20, 4, 2, {100000, 130000}, 103432},
        AverageCase{
            "CombineRgb24PerChannel", MI_RGB24, 3, 2, {rgb24(100, 50, 200), rgb24(102, 55, 191)}, rgb24(101, 51, 200)},
        // 10 and 12 of 5 bits are 80 and 96 as bytes: an outlier.
        AverageCase{"CombineRgb565ScalesChannelsToBytes",
                    MI_RGB565,
                    2,
                    2,
                    {rgb565(10, 20, 5), rgb565(12, 20, 5)},
                    rgb565(10, 20, 5)}));

TEST(StillAverageBounds, FramesTheDisplayDoesNotKnowOrThatAreTooShortAreNotAveraged)
{
    PixelRig rig(MI_BAYER_8, 1);
    rig.pipe().SetState(STILL_CAPTURE_AVERAGE, 1);
    rig.pipe().SetState(NUM_CAPTURE_FRAMES, 2);
    rig.capture().InitBuffers();
    // Long enough and filled with valid pixels, so only its address sets it apart from the
    // display's own frame.
    std::vector<unsigned char> foreign(rig.frame_bytes(), 9);
    rig.display().AverageRawData(foreign.data(), rig.capture().m_ppFrames[0]);
    EXPECT_EQ(rig.capture().m_nAveraged, 0);
    // One byte less than a frame is already too short; the frame itself is now the rig's own.
    rig.display().Alloc(rig.frame_bytes() - 1);
    rig.display().AverageRawData(rig.frame(), rig.capture().m_ppFrames[0]);
    EXPECT_EQ(rig.capture().m_nAveraged, 0);
    rig.pipe().SetState(STILL_CAPTURE_AVERAGE, 0);
    rig.display().Alloc(0);
    rig.display().AverageRawData(rig.frame(), rig.capture().m_ppFrames[0]);
    EXPECT_EQ(rig.capture().m_nAveraged, 0) << "no averaging mode";
}
