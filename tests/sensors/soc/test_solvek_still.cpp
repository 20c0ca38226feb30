// The per-state sequencer chip's stills: snapshot mode lists the capture
// command behind a held sequencer and switches to the capture state, the
// start releases it and awaits state 4, the grab loop runs while that state
// lasts and always sends the sequencer back to preview.
#include "solvek_rig.h"

#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_imagetypes.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, mi_u32>>;

// Gives the still tests an empty register list, a one-second time-out and frames of 200 bytes,
// which fit the 256-byte buffers. The list belongs to the fixture: it is created after the rig is
// up and destroyed before the rig goes down.
class SolvekStill : public SolvekRig {
  protected:
    void SetUp() override
    {
        SolvekRig::SetUp();
        // A fatal failure in `SetUp` keeps the test body from running, so no test works with a
        // list that was not created.
        ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
        record.still_capture_timeout = 1;
        cam->sensor->image_type = MI_YCBCR;
        gRig.frameLength = 200;
    }
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        SolvekRig::TearDown();
    }
    // A still of `count` frames into 256-byte buffers, the counter as given.
    int take(int count, int *taken)
    {
        buffers.assign(static_cast<size_t>(count), std::vector<unsigned char>(256));
        // The pointers are collected anew on each call, because assigning the buffers may move
        // them and leave old pointers dangling.
        pointers.clear();
        for (auto &b : buffers)
            pointers.push_back(b.data());
        // A length of -1 marks an entry that no grab has filled yet.
        lengths.assign(static_cast<size_t>(count), -1);
        cam->sensor->buffer_size = 256; // the board refuses a buffer shorter than its frame
        // This goes straight to the module and past the dispatcher, so the caller's `taken`
        // arrives unchanged and the loop counts on from it.
        return _takeSnapshot_SolvekSOC(&record, pointers.data(), 256, lengths.data(), count, taken, &list, 0);
    }

    mi_regList_t list{};
    std::vector<std::vector<unsigned char>> buffers;
    std::vector<unsigned char *> pointers;
    std::vector<int> lengths;
};

TEST_F(SolvekStill, SnapshotModeListsTheHeldCaptureCommand)
{
    ASSERT_EQ(record.seq_cmd_snapshot, 2) << "the capture command after initialisation";
    set("captureOutputFormat_format", 64);
    // Earlier writes are dropped, so the check for no writes below sees only what snapshot mode
    // does.
    chip.writes.clear();
    misc_setSnapshotMode(&record, 1, 1, 1, 0, 0, &list);
    // The order matters: the sequencer is held first, so that the capture command listed after it
    // does not start until the hold is released.
    EXPECT_EQ(entries(list), (Entries{{"sequencerSetup_wait", 1}, {"sequencerSetup_cmd", 2}}));
    // `pending` 1 marks an entry that is listed but not yet written to the chip.
    EXPECT_EQ(list.items[0].pending, 1u);
    EXPECT_EQ(list.items[1].pending, 1u);
    EXPECT_TRUE(chip.writes.empty()) << "nothing is written before the list is applied";
    EXPECT_EQ(lastSize(), (RigPush{1600, 1200, 0, 0}));
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB565));
    misc_setSnapshotMode(&record, 0, 1, 1, 0, 0, &list);
    // Turning snapshot mode off goes back to the preview size, without needing an entry in the
    // list.
    EXPECT_EQ(lastSize(), (RigPush{640, 480, 0, 0}));
    EXPECT_EQ(list.count, 2u) << "off lists nothing";
}

// With the sequencer already in state 4 there is nothing to release or to await, so the start
// succeeds and touches neither the list, the chip nor the receiver.
TEST_F(SolvekStill, StartDuringTheCaptureStateWritesNothing)
{
    chipReg("sequencerSetup_status") = 4;
    EXPECT_EQ(misc_startSnapshot(&record, 1, &list, 0), 0);
    EXPECT_EQ(list.count, 0u);
    EXPECT_TRUE(chip.writes.empty()) << "not even the release";
    EXPECT_TRUE(modes().empty());
}

// `buffering` tells whether the start is expected to switch `MI_HW_BUFFERING` to 3. Of the still
// modes tried, only mode 1 does.
struct StartCase {
    const char *name;
    int stillMode;
    bool buffering;
};

class SolvekStart : public SolvekStill, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SolvekStart, StartReleasesTheSequencerAndAwaitsTheCaptureState)
{
    const StartCase &c = GetParam();
    record.sensor_still_mode = c.stillMode;
    // The capture state appears during the second sleep, so the start must leave its wait after 20
    // ms. The count of 1000 is ample, so the state does not lapse while the test runs.
    gRig.onSleep = [this] {
        if (sleeps().size() == 2)
            chip.captureLeft = 1000;
    };
    EXPECT_EQ(misc_startSnapshot(&record, 1, &list, 0), 0);
    EXPECT_EQ(entries(list), (Entries{{"sequencerSetup_wait", 0}}));
    EXPECT_EQ(writesTo("sequencerSetup_wait"), std::vector<mi_u32>{0});
    EXPECT_EQ(sleeps(), std::vector<int>(2, 10));
    EXPECT_EQ(modeValues(MI_HW_BUFFERING), c.buffering ? std::vector<mi_u32>{3} : std::vector<mi_u32>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, SolvekStart,
                         ::testing::Values(StartCase{"Single", 1, true}, StartCase{"Four", 4, false},
                                           StartCase{"Five", 5, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SolvekStill, StartGivesUpAfterTheTimeOut)
{
    // Nothing lets the chip reach the capture state here, so the wait runs out and the start
    // answers 1.
    EXPECT_EQ(misc_startSnapshot(&record, 1, &list, 0), 1);
    EXPECT_EQ(sleeps(), std::vector<int>(100, 10)) << "1 s in 10 ms sleeps";
    sleeps().clear();
    record.still_capture_timeout = 0;
    EXPECT_EQ(misc_startSnapshot(&record, 1, &list, 0), 0);
    EXPECT_TRUE(sleeps().empty()) << "no time-out, no wait";
}

// `captureReads` sets how long the chip stays in the capture state and `grabs` scripts the results
// of the grabs. `takenIn` and `takenOut` are the frame counter before and after, and `grabCalls`
// counts the attempts, including failed ones.
struct LoopCase {
    const char *name;
    int captureReads;
    std::vector<int> grabs;
    int takenIn, count;
    int answer, takenOut, grabCalls;
};

class SolvekLoop : public SolvekStill, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(SolvekLoop, LoopAlwaysEndsWithCommandOne)
{
    const LoopCase &c = GetParam();
    chip.captureLeft = c.captureReads;
    gRig.grabs = c.grabs;
    // The value 2 is a marker: it must still be there after the loop.
    record.half_press_state = 2;
    int taken = c.takenIn;
    EXPECT_EQ(take(c.count, &taken), c.answer);
    EXPECT_EQ(taken, c.takenOut);
    EXPECT_EQ(gRig.grabCalls, c.grabCalls);
    // Exactly one command is written, and it is 1, preview. This holds for the failing rows too,
    // since an early way out would leave the sequencer in the capture state.
    EXPECT_EQ(writesTo("sequencerSetup_cmd"), std::vector<mi_u32>{1});
    EXPECT_EQ(entries(list), (Entries{{"sequencerSetup_cmd", 1}}));
    EXPECT_EQ(record.half_press_state, 2) << "the chip has no half-press";
}

// With the capture state already over, one grab is still tried and its error 4 returned. Too
// little data is retried while the state lasts: one attempt plus 30 more makes 31, and 40 scripted
// failures are enough to show the limit. A grab error ends the loop at once. Starting at 1 of 3
// leaves two grabs.
INSTANTIATE_TEST_SUITE_P(
    Loops, SolvekLoop,
    ::testing::Values(LoopCase{"NoFrameAnswersTheLastGrab", 0, {MI_NOT_ENOUGH_DATA_ERROR}, 0, 1, 4, 0, 1},
                      LoopCase{"GrabErrorStops", 1000, {MI_GRAB_FRAME_ERROR}, 0, 2, 3, 0, 1},
                      LoopCase{"TwoFrames", 1000, {}, 0, 2, 0, 2, 2},
                      LoopCase{"CountsOnFromTheCaller", 1000, {}, 1, 3, 0, 3, 2},
                      LoopCase{"ThirtyMoreAttempts", 1000, std::vector<int>(40, 4), 0, 1, 4, 0, 31}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SolvekStill, LoopThroughTheDispatcherStartsCountingAtZero)
{
    chip.captureLeft = 1000;
    buffers.assign(1, std::vector<unsigned char>(256));
    pointers = {buffers[0].data()};
    cam->sensor->buffer_size = 256;
    // A counter of 5 is already past the one frame asked for. If the dispatcher passed it on, the
    // loop would have nothing left to take, so ending at 1 proves the reset.
    int taken = 5;
    EXPECT_EQ(misc_takeSnapshot(&record, pointers.data(), 256, nullptr, 1, &taken, &list, 0), 0);
    EXPECT_EQ(taken, 1);
}

TEST_F(SolvekStill, EndSendsPreviewAtOnce)
{
    EXPECT_EQ(misc_endSnapshot(&record, &list), 0);
    EXPECT_EQ(writesTo("sequencerSetup_cmd"), std::vector<mi_u32>{1});
    // Ending differs from snapshot mode here: the entry is listed and written in the same call.
    EXPECT_EQ(list.items[0].pending, 0u) << "written, not waiting for the list";
}

} // namespace
