// The clean-up stages of the S12 Bayer frame as the display worker calls
// them: true black, optical black, defects, noise removal and green balance.
#include "pipe_rig.h"

#include "imageproc/mipalloc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The width is already a multiple of 8, so rounding a row up to 8 samples, as the last test does,
// leaves it at 32.
constexpr int kW = 32, kH = 24;

// Describes a 12-bit Bayer sensor, then runs created() and a DecompressBayer without buffers, so
// each test starts with a BITDEPTH_DECOMP of 12.
struct CorrectionRig : PipeRig {
    CorrectionRig() : PipeRig(9, kW, kH)
    {
        sensor.image_type = MI_BAYER_12;
        sensor.pixel_bits = 12;
        sensor.buffer_size = kW * kH * 2;
        created();
        pipe.DecompressBayer(nullptr, nullptr);
        // Rows lie mm_PitchS12(kW) shorts apart, the step at() uses too. The frame is flat at 64,
        // and -1 in the second buffer marks what no stage has written.
        frame.assign(size_t(mm_PitchS12(kW)) * kH, 64);
        out.assign(frame.size(), -1);
    }
    unsigned char *in8() { return reinterpret_cast<unsigned char *>(frame.data()); }
    unsigned char *out8() { return reinterpret_cast<unsigned char *>(out.data()); }
    short &at(int r, int c) { return frame[size_t(r) * mm_PitchS12(kW) + c]; }
    std::vector<short> frame, out;
};

} // namespace

TEST(CorrectionStages, TrueBlackFollowsTheManualOrSensorLevel)
{
    CorrectionRig rig;
    ASSERT_EQ(12, rig.pipe.GetState(BITDEPTH_DECOMP));
    rig.pipe.SetState(TRUE_BLACK_ENABLE, 1);
    // 4096 is 1 << 12, full scale at this depth, so a level of 42 comes through as 42.
    rig.pipe.SetState(TRUE_BLACK_SCALE, 4096);
    rig.pipe.SetState(TRUE_BLACK_LEVEL, 42);
    EXPECT_DOUBLE_EQ(42.0, rig.pipe.ActiveTrueBlack());
    EXPECT_EQ(42, rig.pipe.GetState(ACTIVE_TRUE_BLACK));

    rig.record.true_black_level = 42;
    rig.record.true_black_scale = 4096;
    rig.record.true_black_enable = 0;
    // With 2 the level comes from the sensor's record. Its level and scale are already filled in,
    // so the 0 below is due to the record's enable alone.
    rig.pipe.SetState(TRUE_BLACK_ENABLE, 2);
    EXPECT_EQ(0.0, rig.pipe.ActiveTrueBlack()) << "the sensor names no black level";
    rig.record.true_black_enable = 1;
    EXPECT_DOUBLE_EQ(42.0, rig.pipe.ActiveTrueBlack());
    // A negative scale is no black level rather than a negative one.
    rig.record.true_black_scale = -4096;
    EXPECT_EQ(0.0, rig.pipe.ActiveTrueBlack());
}

TEST(CorrectionStages, OpticalBlackCorrectsInPlaceFromTheRecordsWindows)
{
    CorrectionRig rig;
    mi_shared_t<int32_t> *ob = rig.record.optical_black; // row starts, row ends, column starts, column ends
    // Two windows each way: rows 0 to 6 and 18 to 64, columns 0 to 6 and 26 to 32. The row end of
    // 64 lies past the frame and must be clamped to 24.
    const int bands[8] = {0, kH - 6, 6, kH + 40, 0, kW - 6, 6, kW};
    std::copy(bands, bands + 8, ob);
    const int rect[4] = {4, 4, kW - 4, kH - 4};
    std::copy(rect, rect + 4, rig.record.array_words);
    rig.pipe.SetState(OPTICAL_BLACK, 1);
    // False does not mean that nothing was done: the result stays in the first buffer. The windows
    // measure 64 on a flat frame of 64, which leaves 0 everywhere.
    EXPECT_FALSE(rig.pipe.OpticalBlack(rig.in8(), rig.out8()));
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            ASSERT_EQ(0, rig.at(r, c)) << r << "," << c;
    EXPECT_EQ(-1, rig.out[0]) << "the second buffer is not written";
    EXPECT_EQ(kH, ob[3]) << "the clamped row end is written back";
}

TEST(CorrectionStages, AutomaticDefectsAreDetectedEvery1024Updates)
{
    CorrectionRig rig;
    rig.at(10, 10) = 4000;
    rig.pipe.SetState(DEFECT_AUTO_DEFECT_CORRECTION, 1);
    rig.pipe.SetState(DEFECT_ENABLE, 1);
    rig.reports().clear();
    std::vector<int> detections;
    // Any 2100 updates in a row span at least two multiples of 1024, enough to measure the
    // distance between two periodic detections.
    for (int update = 0; update < 2100; ++update) {
        rig.pipe.DefectCorrection(rig.in8());
        ASSERT_NE(4000, rig.at(10, 10)) << "the hot pixel is repaired on update " << update;
        for (const StateReport &r : rig.reports())
            if (r.first == DEFECT_DETECT_DIRTY) {
                EXPECT_EQ(1, r.second);
                detections.push_back(update);
            }
        rig.reports().clear();
        // The correction works in place, so the hot pixel has to be put back for the next round.
        rig.at(10, 10) = 4000;
        rig.pipe.Update(false);
    }
    // The creation's request first, then on the counter's multiples of 1024.
    ASSERT_EQ(3u, detections.size());
    EXPECT_EQ(0, detections[0]);
    // Only the distance is checked, since the counter's value at the first round is not set here.
    EXPECT_EQ(1024, detections[2] - detections[1]);
}

TEST(CorrectionStages, PureRawTurnsEveryStageOff)
{
    CorrectionRig rig;
    rig.pipe.SetState(OPTICAL_BLACK, 3);
    rig.pipe.SetState(DEFECT_ENABLE, 1);
    rig.pipe.SetState(PURE_RAW, 1);
    rig.at(5, 5) = 4000;
    rig.reports().clear();
    // OpticalBlack answers false even when it corrects in place, so only comparing the frame shows
    // that it was left alone.
    const std::vector<short> before = rig.frame;
    EXPECT_FALSE(rig.pipe.OpticalBlack(rig.in8(), rig.out8()));
    EXPECT_FALSE(rig.pipe.DefectCorrection(rig.in8()));
    EXPECT_FALSE(rig.pipe.NoiseRemoval(rig.in8(), rig.out8(), MI_BAYER_S12));
    EXPECT_FALSE(rig.pipe.GreenBalance(rig.in8(), rig.out8(), MI_BAYER_S12));
    EXPECT_EQ(before, rig.frame);
    EXPECT_TRUE(rig.reports().empty());
}

TEST(CorrectionStages, NoiseRemovalOfAWideBayerTypeDoesNothing)
{
    CorrectionRig rig;
    const std::vector<short> before = rig.out;
    EXPECT_FALSE(rig.pipe.NoiseRemoval(rig.in8(), rig.out8(), MI_BAYER_20));
    EXPECT_FALSE(rig.pipe.GreenBalance(rig.in8(), rig.out8(), MI_RGB32));
    EXPECT_EQ(before, rig.out);
}

// "Noise Removal" bit 4 is the clear-pixel stage; the next update hands the
// remover its switches, and a flat frame passes through it unchanged.
TEST(CorrectionStages, NoiseRemovalTakesItsSwitchesFromTheMask)
{
    CorrectionRig rig;
    std::vector<short> in(size_t(kW) * kH * 3, 900), out(in.size(), -1);
    auto *in8 = reinterpret_cast<unsigned char *>(in.data());
    auto *out8 = reinterpret_cast<unsigned char *>(out.data());
    // 16 is 1 << 4, the mask with bit 4 alone.
    rig.pipe.SetState(NOISE_REMOVAL, 16);
    EXPECT_FALSE(rig.pipe.NoiseRemoval(in8, out8, MI_BAYER_S12)) << "not before the next update";
    ASSERT_TRUE(rig.pipe.Update(false));
    // True means the result is in the second buffer, which is why the loop reads out and not in.
    ASSERT_TRUE(rig.pipe.NoiseRemoval(in8, out8, MI_BAYER_S12));
    const int pitch = (kW + 7) & ~7;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(900, out[size_t(y) * pitch + x]) << x << "," << y;
    rig.pipe.SetState(NOISE_REMOVAL, 0);
    // Clearing the mask also needs an update before the remover sees it.
    rig.pipe.Update(false);
    EXPECT_FALSE(rig.pipe.NoiseRemoval(in8, out8, MI_BAYER_S12));
}
