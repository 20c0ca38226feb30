// Firmware-sequenced stills on the co-processors: what the start and end
// roles write, the grab loop's bounds, and the shutter-release test.
#include "zamhd_rig.h"

#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"
#include "sensorlib/misc_stream.h"

#include <string>
#include <vector>

namespace {

// Owns a register list for one test. names() gives the registers in the order the library added
// them, which is how these tests check the order of writes.
class List {
  public:
    List() { misc_CreateRegList(&m_list, 8); }
    ~List() { misc_DestroyRegList(&m_list); }
    mi_regList_t *get() { return &m_list; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> n;
        for (mi_u32 i = 0; i < m_list.count; ++i)
            n.emplace_back(m_list.items[i].reg_name);
        return n;
    }

  private:
    mi_regList_t m_list{};
};

struct StillCase {
    const char *name;
    mi_u32 part;
    int stillMode;
    const char *postview; // the field the start forces
    mi_u32 forced;        // its value during the still
};

void PrintTo(const StillCase &c, std::ostream *os)
{
    *os << c.name;
}

class FirmwareStill : public ZamRig, public ::testing::WithParamInterface<StillCase> {
  public:
    // GetParam() is already valid in the constructor, and the part has to be set here because the
    // rig's start asks part() for it.
    FirmwareStill() { m_part = GetParam().part; }
    mi_u32 field(const char *reg, const char *name)
    {
        mi_u32 v = 0;
        mi_ReadSensorRegStr(cam, reg, name, &v);
        return v;
    }
};

TEST_P(FirmwareStill, ForcesPostviewAndStructureThenPutsThemBack)
{
    const StillCase &c = GetParam();
    record.sensor_still_mode = c.stillMode;
    List start, end;
    ASSERT_EQ(misc_startSnapshot(&record, 1, start.get(), 0), 0);
    // The format gets two writes, one for the post-view field and one for SS, and both come before
    // CTRL switches the context. The end goes the other way: back to the preview first, then the
    // format.
    EXPECT_EQ(start.names(), (std::vector<std::string>{"SNAPSHOT_OUT_FMT", "SNAPSHOT_OUT_FMT", "CTRL"}));
    EXPECT_EQ(field("SNAPSHOT_OUT_FMT", c.postview), c.forced);
    EXPECT_EQ(field("SNAPSHOT_OUT_FMT", "SS"), 1u);
    EXPECT_EQ(field("CTRL", "CNTX"), 1u);
    EXPECT_EQ(record.saved_fmt_valid, 1);
    record.half_press_state = 2;
    ASSERT_EQ(misc_endSnapshot(&record, end.get()), 0);
    EXPECT_EQ(end.names(), (std::vector<std::string>{"CTRL", "SNAPSHOT_OUT_FMT", "SNAPSHOT_OUT_FMT"}));
    EXPECT_EQ(field("CTRL", "CNTX"), 0u);
    EXPECT_EQ(chipValue("SNAPSHOT_OUT_FMT"), 0u);
    EXPECT_EQ(record.half_press_state, 0);
}

// Mode 5 forces IIS to 2 on part 111 but PV to 1 on part 71, so the part decides which field is
// forced.
INSTANTIATE_TEST_SUITE_P(Zamhd, FirmwareStill,
                         ::testing::Values(StillCase{"BestPicture", 103, 4, "IIS", 1},
                                           StillCase{"StillOverVideo", 111, 5, "IIS", 2},
                                           StillCase{"FirstGeneration", 71, 5, "PV", 1}));

TEST_F(Zam103, AStillTheFirmwareNeedNotSequenceWritesNothing)
{
    List list;
    // Both calls share one list, so its being empty at the end covers mode 3 as well as the
    // capture already under way. Either way the answer is 0, not an error.
    record.sensor_still_mode = 3;
    EXPECT_EQ(misc_startSnapshot(&record, 1, list.get(), 0), 0);
    record.sensor_still_mode = 4;
    set("CTRL", 1); // already capturing
    EXPECT_EQ(misc_startSnapshot(&record, 1, list.get(), 0), 0);
    EXPECT_TRUE(list.names().empty());
    EXPECT_EQ(chipValue("SNAPSHOT_OUT_FMT"), 0u);
}

TEST_F(Zam103, SpeedTagsKeepTheFormatAsItIs)
{
    List list;
    record.sensor_still_mode = 4;
    set("SNAPSHOT_OUT_FMT", 0x0800);
    EXPECT_EQ(misc_startSnapshot(&record, 1, list.get(), 0), 0);
    EXPECT_EQ(list.names(), std::vector<std::string>{"CTRL"});
    EXPECT_EQ(record.saved_fmt_valid, 0);
}

class Capture : public Zam103 {
  protected:
    void SetUp() override
    {
        Zam103::SetUp();
        set("CTRL", 1); // the firmware runs its capture context
        cam->sensor->image_type = MI_YCBCR;
        for (auto &b : storage)
            b.assign(64, 0);
        // Taken after assign(), which may move the storage; growing a vector later could leave
        // these pointers dangling.
        buffers[0] = storage[0].data();
        buffers[1] = storage[1].data();
        cam->sensor->buffer_size = 64; // the board refuses a buffer shorter than its frame
    }
    std::vector<unsigned char> storage[2];
    unsigned char *buffers[2] = {};
    // The third entry lies past the two a caller has; -7 survives there as long as the loop keeps
    // within them.
    int lengths[3] = {-1, -1, -7};
    int taken = -1;
};

// Blink mode takes frames until the time-out's worth of attempts, keeping
// the newest two; the caller has length entries for those two only.
TEST_F(Capture, BlinkModeStopsAtItsAttemptLimitWithinTheCallersLengths)
{
    record.blink_detect = 1;
    // 150 attempts for a time-out of 10 is 15 for each unit. The count of 2 does not end the loop
    // in this mode.
    record.still_capture_timeout = 10;
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 64, lengths, 2, &taken, nullptr, 0), 0);
    EXPECT_EQ(gRig.grabCalls, 150);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(lengths[2], -7);
}

TEST_F(Capture, FramesAreTakenUpToTheCountAndAGrabErrorEndsTheLoop)
{
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 64, lengths, 2, &taken, nullptr, 0), 0);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(gRig.grabCalls, 2);
    // The counter runs on through the test, so it is reset before the failing take: one call then
    // shows that the error is not retried.
    gRig.grabCalls = 0;
    gRig.grabs = {MI_GRAB_FRAME_ERROR};
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 64, lengths, 2, &taken, nullptr, 0), MI_GRAB_FRAME_ERROR);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(gRig.grabCalls, 1);
}

TEST_F(Capture, TheHostStartsTheCaptureAndGivesUpWhenTheFirmwareDoesNotSwitch)
{
    set("CTRL", 0);
    record.still_capture_timeout = 1;
    List list;
    // The count of 3 exceeds the two buffers, so this test relies on the call giving up before any
    // grab.
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 64, lengths, 3, &taken, list.get(), 0), 1);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"S2_CTRL", "CTRL"}));
    EXPECT_EQ(chipValue("S2_CTRL") & 0xFF, 3u) << "the frame count";
    EXPECT_EQ((chipValue("CTRL") >> 4) & 7, 2u) << "capture requested";
    // 100 sleeps of 10 ms make one second, so the time-out of 1 is in seconds.
    EXPECT_EQ(sleepsOf(10), 100u);
    EXPECT_EQ(gRig.grabCalls, 0);
}

struct NoWaitCase {
    const char *name;
    bool firmwareSwitches;
    int answer, taken;
};

void PrintTo(const NoWaitCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoWait : public Capture, public ::testing::WithParamInterface<NoWaitCase> {};

// A still-capture time-out of 0 does not wait: the capture context is looked
// at once, straight after the request.
TEST_P(NoWait, ATimeOutOfZeroLooksOnceForTheCaptureContext)
{
    set("CTRL", 0);
    const uint32_t ctrl = reg("CTRL")->reg_addr;
    if (GetParam().firmwareSwitches)
        chip.firmware = [ctrl](ProgramChip &c, uint32_t addr) {
            // Only the low two bits change: a request stored as 0x20 becomes 0x21, context 1 with
            // the request still in bits 4 to 6.
            if (addr == ctrl && ((c.regs[ctrl] >> 4) & 7) >= 2)
                c.regs[ctrl] = (c.regs[ctrl] & ~3u) | 1; // capture requested: context 1
        };
    record.still_capture_timeout = 0;
    List list;
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 64, lengths, 2, &taken, list.get(), 0), GetParam().answer);
    EXPECT_EQ(taken, GetParam().taken);
    // No sleep in either case: the answer comes from the single look, 0 with two frames or 1 with
    // none.
    EXPECT_EQ(sleepsOf(10), 0u);
}

INSTANTIATE_TEST_SUITE_P(Zamhd, NoWait,
                         ::testing::Values(NoWaitCase{"FirmwareAlreadySwitched", true, 0, 2},
                                           NoWaitCase{"FirmwareStillInPreview", false, 1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ReleaseCase {
    int32_t smile, faces;
    mi_u32 context;
    int expected;
};

class ShutterRelease : public Zam103, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ShutterRelease, FiresOnlyWhenArmedAndTheFirmwareLeftThePreview)
{
    // Either flag arms the release, but armed in context 0 it does not fire; contexts 1 and 2 both
    // let it. The first case shows that leaving the preview unarmed is not enough.
    record.auto_shutter_flags[0] = GetParam().smile;
    record.auto_shutter_flags[2] = GetParam().faces;
    chip.regs[reg("CTRL")->reg_addr] = GetParam().context;
    EXPECT_EQ(misc_shutterReleaseTriggered(&record), GetParam().expected != 0);
}

INSTANTIATE_TEST_SUITE_P(Zamhd, ShutterRelease,
                         ::testing::Values(ReleaseCase{0, 0, 1, 0}, ReleaseCase{1, 0, 0, 0}, ReleaseCase{1, 0, 1, 1},
                                           ReleaseCase{0, 1, 2, 1}));

TEST_F(Zam71, HalfPressAsksThroughTheListAndThePollReadsTheChip)
{
    List list;
    EXPECT_EQ(misc_halfPress(&record, 1, list.get()), 0);
    EXPECT_EQ(list.names(), std::vector<std::string>{"CTRL"});
    chip.regs[reg("CTRL")->reg_addr] = 0x10; // ST 1, STS 0
    EXPECT_EQ(misc_pollHalfPressState(&record), 0);
    EXPECT_EQ(record.half_press_state, 2);
    // 0x90 keeps ST at 1 and adds bit 7, the STS side, which moves the state from 2 to 1. With ST
    // 3 (0x30) the state falls back to 0.
    chip.regs[reg("CTRL")->reg_addr] = 0x90;
    misc_pollHalfPressState(&record);
    EXPECT_EQ(record.half_press_state, 1);
    chip.regs[reg("CTRL")->reg_addr] = 0x30;
    misc_pollHalfPressState(&record);
    EXPECT_EQ(record.half_press_state, 0);
}

} // namespace
