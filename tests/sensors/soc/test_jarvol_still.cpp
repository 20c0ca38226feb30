// The sequencer chips' stills: the start asks for the frames and awaits the
// capture state, the grab loop runs while the sequencer stays in it, the end
// and the half-press go back through the sequencer's command.
#include "jarvol_rig.h"

#include "sensors/soc/jarvol_soc.h"

#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include <string>
#include <vector>

namespace {

// Adds a register list and a time-out to the rig, so that tests can compare what the still
// functions list with what reaches the chip.
class JarvolStill : public JarvolRig {
  protected:
    void SetUp() override
    {
        JarvolRig::SetUp();
        ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
        // In seconds: the wait polls every 10 ms, so 2 allows 200 polls.
        record.still_capture_timeout = 2;
    }
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        JarvolRig::TearDown();
    }
    // Copies the list as name and value pairs in order, so a comparison also fixes the sequence of
    // the writes.
    std::vector<std::pair<std::string, mi_u32>> listed() const
    {
        std::vector<std::pair<std::string, mi_u32>> v;
        for (mi_u32 i = 0; i < list.count; ++i)
            v.emplace_back(list.items[i].reg_name, list.items[i].value);
        return v;
    }
    mi_regList_t list{};
};

TEST_F(JarvolStill, StartAsksForTheFramesThenAwaitsTheCaptureState)
{
    // The simulated sequencer reports the capture state for three reads, enough for the first poll
    // to see it.
    chip.captureReads = 3;
    record.half_press_state = 1;
    EXPECT_EQ(misc_startSnapshot(&record, 2, &list, 0), 0);
    // The frame count has to come before the command: with a count of 0 the hook takes command 2
    // as a switch to context B.
    EXPECT_EQ(listed(), (std::vector<std::pair<std::string, mi_u32>>{{"PRI_B_NUM_OF_FRAMES_RUN", 2}, {"SEQ_CMD", 2}}));
    EXPECT_EQ(value("PRI_B_NUM_OF_FRAMES_RUN"), 2u);
    EXPECT_EQ(modeValues(MI_HW_BUFFERING), (std::vector<mi_u32>{3}));
    EXPECT_EQ(record.half_press_state, 0);
    EXPECT_TRUE(gRig.sleeps.empty()) << "the first poll saw the capture state";
}

TEST_F(JarvolStill, StartGivesUpAfterTheTimeOut)
{
    // The capture state is never reported, so the wait runs out and the start answers 1.
    chip.captureReads = 0;
    EXPECT_EQ(misc_startSnapshot(&record, 1, &list, 0), 1);
    EXPECT_EQ(gRig.sleeps, std::vector<int>(200, 10)) << "2 s in 10 ms polls";
    // A time-out of 0 skips the wait, so the start answers 0 although the capture state was never
    // seen.
    record.still_capture_timeout = 0;
    gRig.sleeps.clear();
    EXPECT_EQ(misc_startSnapshot(&record, 1, &list, 0), 0);
    EXPECT_TRUE(gRig.sleeps.empty()) << "no time-out, no wait";
}

TEST_F(JarvolStill, StartDuringACaptureDoesNothing)
{
    // The sequencer already reports a capture, so the start succeeds without listing a single
    // write.
    chip.captureLeft = 1;
    EXPECT_EQ(misc_startSnapshot(&record, 1, &list, 0), 0);
    EXPECT_TRUE(listed().empty());
}

// A still mode with the JPEG variables before the start, and the frame count and thumbnail bit
// expected after it.
struct BurstCase {
    const char *name;
    int mode;
    mi_u32 jpegMode, jpegConfig;
    mi_u32 frames, thumbnail;
};

class JarvolBurst : public JarvolStill, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(JarvolBurst, BurstModesCaptureWithoutAFrameCount)
{
    const BurstCase &c = GetParam();
    record.sensor_still_mode = c.mode;
    set("PRI_B_CONFIG_JPEG_JP_MODE", c.jpegMode);
    set("PRI_B_CONFIG_JPEG_CONFIG", c.jpegConfig);
    chip.captureReads = 1;
    EXPECT_EQ(misc_startSnapshot(&record, 3, &list, 0), 0);
    // Three frames are asked for, but modes 4 and 5 leave the count at 0; mode 1 writes the 3.
    EXPECT_EQ(value("PRI_B_NUM_OF_FRAMES_RUN"), c.frames);
    // Bit 1 of the JPEG mode turns the thumbnail on. The burst modes set it unless config bit 0
    // selects speed tags.
    EXPECT_EQ((value("PRI_B_CONFIG_JPEG_JP_MODE") >> 1) & 1, c.thumbnail);
    // Modes 4 and 5 do not ask for hardware buffering, while the single mode does.
    EXPECT_EQ(modeValues(MI_HW_BUFFERING).empty(), c.mode == 4 || c.mode == 5);
}

INSTANTIATE_TEST_SUITE_P(Modes, JarvolBurst,
                         ::testing::Values(BurstCase{"Four", 4, 1, 0, 0, 1}, BurstCase{"Five", 5, 0, 0, 0, 1},
                                           BurstCase{"SpeedTagsKeepTheThumbnailOff", 4, 1, 1, 0, 0},
                                           BurstCase{"Single", 1, 1, 0, 3, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(JarvolStill, OneFrameMakesAtMostThirtyOneAttemptsEachAfterTheDelay)
{
    cam->sensor->image_type = MI_YCBCR;
    record.snapshot_grab_delay_ms = 7;
    // The capture state outlasts the loop, and 40 short grabs are queued, so the limit of attempts
    // is what ends it.
    chip.captureLeft = 1000;
    gRig.grabs.assign(40, MI_NOT_ENOUGH_DATA_ERROR);
    int taken = -1;
    EXPECT_EQ(take(1, &taken, &list), MI_NOT_ENOUGH_DATA_ERROR);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(gRig.grabCalls, 31);
    EXPECT_EQ(gRig.sleeps, std::vector<int>(31, 7));
}

TEST_F(JarvolStill, GrabsEndOnceTheSequencerLeavesTheCaptureState)
{
    cam->sensor->image_type = MI_YCBCR;
    // Five state reads still answer capture and the sixth does not, hence 5 + 1 grabs, well below
    // the limit of 31.
    chip.captureLeft = 5;
    gRig.grabs.assign(40, MI_NOT_ENOUGH_DATA_ERROR);
    int taken = -1;
    take(1, &taken, &list);
    EXPECT_EQ(gRig.grabCalls, 6) << "the attempt that saw the state change is the last";
}

TEST_F(JarvolStill, FramesTakenAndAGrabErrorStops)
{
    cam->sensor->image_type = MI_YCBCR;
    chip.captureLeft = 1000;
    gRig.frameLength = 200;
    int taken = -1;
    EXPECT_EQ(take(2, &taken, &list), 0);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(lengths, (std::vector<int>{200, 200}));
    gRig.grabCalls = 0;
    // A grab error ends the loop at the first call, unlike MI_NOT_ENOUGH_DATA_ERROR, which is
    // tried again.
    gRig.grabs = {MI_GRAB_FRAME_ERROR};
    EXPECT_EQ(take(2, &taken, &list), MI_GRAB_FRAME_ERROR);
    EXPECT_EQ(gRig.grabCalls, 1);
}

TEST_F(JarvolStill, HalfPressAndEndGoThroughTheSequencer)
{
    // The command never reads back as cleared, and the three calls must still answer 0.
    chip.clearAfter = -1;
    EXPECT_EQ(misc_halfPress(&record, 1, &list), 0);
    EXPECT_EQ(misc_halfPress(&record, 0, &list), 0);
    EXPECT_EQ(misc_endSnapshot(&record, &list), 0);
    EXPECT_EQ(listed(), (std::vector<std::pair<std::string, mi_u32>>{{"SEQ_CMD", 4}, {"SEQ_CMD", 1}, {"SEQ_CMD", 1}}));
    EXPECT_EQ(list.items[0].pending, 1u) << "half-press waits for the list";
    EXPECT_EQ(list.items[2].pending, 0u) << "the end is written at once";
    // The half-press writes are still pending, so the 1 on the chip was put there by the end.
    EXPECT_EQ(value("SEQ_CMD"), 1u);
}

} // namespace
