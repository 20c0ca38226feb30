// The strobe-snapshot sensors of the older register map: window sizes from
// two read modes, the hook's answers, and stills that save the preview,
// arm the strobe, trigger each frame and restore.
#include "oldmap_rig.h"

#include "sensors/raw/sulvar.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include <string>
#include <vector>

namespace {

constexpr const char *kOld = "nv1070_oldmap.sdat";
// Both ids open the same description, so where their expectations differ, the difference comes
// from the part id alone.
constexpr mi_u32 kSulvar = 7, kAbrolt = 9;
// These three are bits of READ_MODE_2, the next line's are bits of READ_MODE_1. 0x0010 occurs in
// both, as row skip 2 here and as column skip 8 there, so a constant must go with its own
// register.
constexpr mi_u32 kColSkip2 = 0x0008, kRowSkip2 = 0x0010, kDarkRows = 0x0200;
constexpr mi_u32 kColSkip4 = 0x0004, kColSkip8 = 0x0010, kSnapshot = 0x0100;

// Window registers hold the size minus one: 1279 gives 1280 columns, and skip 2 halves that to
// 640. Writing 1278 leaves 1279 columns, which Sulvar rounds up to 640 and Abrolt cuts to 639.
// Skips in the two read modes don't multiply: skip 4 with skip 2 set gives 1280 / 4 = 320, not
// 160. The 15 dark rows are added after row skipping, hence 1023 + 1 + 15 = 1039 and 1024 / 2 + 15
// = 527. A zero in the expected size marks a dimension that isn't given.
INSTANTIATE_TEST_SUITE_P(
    Sulvar, OldMapWindow,
    ::testing::Values(
        WindowCase{"Unskipped",
                   kOld,
                   kSulvar,
                   {{"COL_WINDOW_SIZE_REG", 1000}},
                   "COL_WINDOW_SIZE_REG",
                   1279,
                   0x1,
                   {1280, 0, 0, 0}},
        WindowCase{"SkipEvenCount",
                   kOld,
                   kSulvar,
                   {{"READ_MODE_2", kColSkip2}},
                   "COL_WINDOW_SIZE_REG",
                   1279,
                   0x1,
                   {640, 0, 0, 0}},
        WindowCase{"SkipOddCountRoundsUp",
                   kOld,
                   kSulvar,
                   {{"READ_MODE_2", kColSkip2}},
                   "COL_WINDOW_SIZE_REG",
                   1278,
                   0x1,
                   {640, 0, 0, 0}},
        WindowCase{"AbroltDropsTheOddColumn",
                   kOld,
                   kAbrolt,
                   {{"READ_MODE_2", kColSkip2}},
                   "COL_WINDOW_SIZE_REG",
                   1278,
                   0x21,
                   {639, 0, 0, 0}},
        WindowCase{"DarkRows",
                   kOld,
                   kSulvar,
                   {{"READ_MODE_2", kDarkRows}, {"ROW_WINDOW_SIZE_REG", 1000}},
                   "ROW_WINDOW_SIZE_REG",
                   1023,
                   0x1,
                   {0, 1039, 0, 0}},
        WindowCase{
            "Skip8While4", kOld, kSulvar, {{"READ_MODE_1", kColSkip4}}, "READ_MODE_1", kColSkip8, 0x21, {160, 0, 0, 0}},
        WindowCase{"Skip4OverReadMode2Skip",
                   kOld,
                   kSulvar,
                   {{"READ_MODE_2", kColSkip2}},
                   "READ_MODE_1",
                   kColSkip4,
                   0x11,
                   {320, 0, 0, 0}},
        WindowCase{"ReadMode2SkipOver4",
                   kOld,
                   kAbrolt,
                   {{"READ_MODE_1", kColSkip4}},
                   "READ_MODE_2",
                   kColSkip2,
                   0x11,
                   {320, 0, 0, 0}},
        WindowCase{
            "RowSkipAndDarkRows", kOld, kSulvar, {}, "READ_MODE_2", kRowSkip2 | kDarkRows, 0x1, {0, 512 + 15, 0, 0}},
        WindowCase{"SnapshotSet", kOld, kSulvar, {}, "READ_MODE_1", kSnapshot, 0x2, {}},
        WindowCase{"SnapshotCleared", kOld, kAbrolt, {{"READ_MODE_1", kSnapshot}}, "READ_MODE_1", 0, 0x4, {}},
        WindowCase{"ResetReleased", kOld, kSulvar, {{"RESET_REG", 1}}, "RESET_REG", 0, 0x45, {1280, 1024, 0, 0}},
        WindowCase{"AbroltResetReleasedAnswersNothing", kOld, kAbrolt, {{"RESET_REG", 1}}, "RESET_REG", 0, 0, {}},
        WindowCase{"ResetHeld", kOld, kAbrolt, {}, "RESET_REG", 1, 0x2, {}}),
    [](const auto &info) { return std::string(info.param.name); });

class Strobe : public OldMap, public ::testing::WithParamInterface<mi_u32> {
  protected:
    void SetUp() override
    {
        // The description and part must be chosen before the base set-up, which starts the record
        // from them.
        use(kOld, GetParam());
        OldMap::SetUp();
    }
    // Counts writes that reached the bus, so a restart that was only appended to a list doesn't
    // show here.
    int restarts() { return bus.count(ship(), reg("RESTART_REG")->reg_addr, 'W'); }
    mi_u32 device(const char *name) { return deviceReg(reg(name)->reg_addr); }
};

TEST_P(Strobe, SnapshotModeStreamsOnlyOutOfIt)
{
    EXPECT_EQ(misc_play_capable(cam), 1);
    set("READ_MODE_1", kSnapshot);
    EXPECT_EQ(misc_play_capable(cam), 0);
}

// With both skips on, context_b is 0. Dropping the row skip while the column skip stays turns it
// to 1, so one skip alone doesn't count as the viewfinder.
TEST_P(Strobe, ContextFollowsTheViewfinderSkips)
{
    apply("READ_MODE_2", kColSkip2 | kRowSkip2);
    EXPECT_EQ(record.context_b, 0);
    apply("READ_MODE_2", kColSkip2);
    EXPECT_EQ(record.context_b, 1);
}

// No skip is set here and the lamp is off, so there is nothing to undo and the list must stay
// empty, even though snapshot mode is being switched on.
TEST_P(Strobe, SnapshotModeOutsideTheViewfinderAppendsNothing)
{
    record.flash_lamp = 0;
    misc_setSnapshotMode(&record, 1, 1.0, 1.0, 0, 0, &list);
    EXPECT_EQ(list.count, 0u);
}

// The list is compared as a whole, so order matters: skips first, then Sulvar's extra DAC write,
// the integration time of 1050, and the gains. Red is min_gain times the first factor, 1.5 * 2.0 =
// 3.0, blue is 1.5 * 0.5 = 0.75, and both greens stay at 1.5.
TEST_P(Strobe, FlashSnapshotClearsSkipsAndSetsExposureAndGains)
{
    set("READ_MODE_1", 0x0004 | 0x0008);
    cam->sensor->version = 0;
    record.flash_lamp = 1;
    record.min_gain = 1.5;
    misc_setSnapshotMode(&record, 1, 2.0, 0.5, 0, 0, &list);
    // Expected codes come from the library's own conversion, so this test checks which gain goes
    // to which register, not the encoding itself.
    auto code = [&](double g) { return std::to_string(misc_calcGainValueReg(&record, g)); };
    std::vector<std::string> want = {"READ_MODE_2:COLUMN_SKIP=0",   "READ_MODE_2:ROW_SKIP=0",
                                     "READ_MODE_1:ROW_SKIP_4=0",    "READ_MODE_1:COLUMN_SKIP_4=0",
                                     "READ_MODE_1:COLUMN_SKIP_8=0", "READ_MODE_1:ROW_SKIP_8=0"};
    if (GetParam() == kSulvar)
        want.push_back("DAC_CONTROL_2_REG=0");
    want.push_back("INTEG_TIME_REG=" + std::to_string(1024 + 25 + 1));
    want.push_back("RED_GAIN_REG=" + code(3.0));
    want.push_back("GREEN1_GAIN_REG=" + code(1.5));
    want.push_back("GREEN2_GAIN_REG=" + code(1.5));
    want.push_back("BLUE_GAIN_REG=" + code(0.75));
    EXPECT_EQ(entries(list), want);
}

// Runs the lamp both ways: the family function with a list only appends entries, while the
// dispatcher with a null list writes to the chip.
TEST_P(Strobe, LedArmsTheStrobeAndOffRestarts)
{
    record.flash_lamp = 2;
    _setFlashLamp_Sulvar(&record, 1, &list);
    _setFlashLamp_Sulvar(&record, 0, &list);
    EXPECT_EQ(entries(list), (std::vector<std::string>{"READ_MODE_1:SNAPSHOT_MODE=1", "READ_MODE_1:STROBE_ENABLE=0",
                                                       "READ_MODE_1:STROBE_OVERRIDE=1", "READ_MODE_1:SNAPSHOT_MODE=0",
                                                       "READ_MODE_1:STROBE_OVERRIDE=0", "RESTART_REG=1"}));
    misc_setFlashLamp(&record, 1, nullptr);
    // 0x1100 is the snapshot bit 0x0100 plus the strobe override bit 0x1000; switching off must
    // clear both.
    EXPECT_EQ(device("READ_MODE_1"), 0x1100u);
    misc_setFlashLamp(&record, 0, nullptr);
    EXPECT_EQ(device("READ_MODE_1"), 0u);
    // One restart, from the direct switch-off. The RESTART_REG entry listed earlier never reached
    // the bus, or this would be 2.
    EXPECT_EQ(restarts(), 1);
}

// The words set here come back as decimals, 0x0018 as 24 and 0x0014 as 20. The gains and
// integration time are not set by the test, so they return as the chip held them. Restore also
// consumes the saved record and nulls the caller's pointer.
TEST_P(Strobe, RestoreWritesTheSavedWordsBackInOrder)
{
    record.flash_lamp = 2;
    set("READ_MODE_1", 0x0014);
    set("READ_MODE_2", 0x0018);
    void *saved = misc_saveSnapshot(&record);
    ASSERT_NE(saved, nullptr);
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{"READ_MODE_2=24", "READ_MODE_1=20", "BLUE_GAIN_REG=33", "GREEN2_GAIN_REG=35",
                                        "GREEN1_GAIN_REG=32", "RED_GAIN_REG=34", "INTEG_TIME_REG=1024"}));
}

// The lamp may change between save and restore; the record keeps the
// layout it was saved with instead of being read past its end.
TEST_P(Strobe, RestoreKeepsTheSaveTimeLayout)
{
    // Saving without a lamp keeps three words and no gains. If restore went by the lamp of 2 set
    // below, it would look for the seven words of the previous test.
    record.flash_lamp = 0;
    void *saved = misc_saveSnapshot(&record);
    record.flash_lamp = 2;
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(entries(list), (std::vector<std::string>{"READ_MODE_2=0", "READ_MODE_1=0", "INTEG_TIME_REG=1024"}));
}

INSTANTIATE_TEST_SUITE_P(Parts, Strobe, ::testing::Values(kSulvar, kAbrolt),
                         [](const auto &info) { return info.param == kSulvar ? "Sulvar" : "Abrolt"; });

// One still and its outcome. The lamp goes into flash_lamp, grabs are the grab results in call
// order, and restarts counts RESTART_REG writes, which include both frame triggers and the
// flash-off restart.
struct StrobeTakeCase {
    const char *name;
    mi_u32 part;
    int lamp, count, pureRaw;
    std::vector<int> grabs; // answers; the rest answer 0
    int result, taken, grabCalls, restarts;
};

class StrobeTake : public OldMap, public ::testing::WithParamInterface<StrobeTakeCase> {
  protected:
    void SetUp() override
    {
        use(kOld, GetParam().part);
        OldMap::SetUp();
    }
};

// Takes c.count frames into four 64-byte buffers, so a case may ask for at most four.
TEST_P(StrobeTake, TriggersAndRetries)
{
    const StrobeTakeCase &c = GetParam();
    record.flash_lamp = c.lamp;
    gRig.grabs = c.grabs;
    std::vector<unsigned char> frames(4 * 64);
    unsigned char *buffers[4] = {&frames[0], &frames[64], &frames[128], &frames[192]};
    // Starting at -1 shows up a call that returns without setting the count, since 0 is a valid
    // result.
    int lengths[4] = {}, taken = -1;
    frameBytes(64);
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 64, lengths, c.count, &taken, &list, c.pureRaw), c.result);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(gRig.grabCalls, c.grabCalls);
    EXPECT_EQ(bus.count(ship(), reg("RESTART_REG")->reg_addr, 'W'), c.restarts);
}

// Twenty failures outlast the nine grabs of the longest case, so the rig never falls back to its
// default answer of 0 and ends the retries early.
const std::vector<int> kFailing(20, 1);

// Answer 1 is retried until nine grabs are spent, unless pureRaw is set, which keeps each failed
// frame: three grabs, three taken. Answer 3 ends the still at once and becomes the result. Abrolt
// spends an extra grab, so one frame without flash takes two grabs where Sulvar needs one. With
// the flash it takes two grabs and two restarts per frame, so two frames give 4 and 2 * 2.
INSTANTIATE_TEST_SUITE_P(Strobe, StrobeTake,
                         ::testing::Values(
                             // A trigger before the first grab, none after a short frame, and the
                             // restart of the flash-off writes.
                             StrobeTakeCase{"LedShortFrameNoRetrigger", kSulvar, 2, 1, 0, {4, 0}, 0, 1, 2, 1 + 1},
                             StrobeTakeCase{"SulvarFailingGrabs", kSulvar, 0, 3, 0, kFailing, 1, 0, 9, 0},
                             StrobeTakeCase{"AbroltFailingGrabs", kAbrolt, 0, 3, 0, kFailing, 1, 0, 1 + 8, 0},
                             StrobeTakeCase{"PureRawKeepsFailedFrames", kSulvar, 0, 3, 1, kFailing, 0, 3, 3, 0},
                             StrobeTakeCase{"GrabErrorEndsAndFlashGoesOff", kSulvar, 1, 3, 0, {3}, 3, 0, 1, 1 + 1},
                             StrobeTakeCase{"AbroltFlashPerFrame", kAbrolt, 2, 2, 0, {}, 0, 2, 4, 2 * 2},
                             StrobeTakeCase{"AbroltGrabErrorEnds", kAbrolt, 1, 3, 0, {0, 3}, 3, 0, 2, 2},
                             // An unknown lamp option takes the frame as without flash.
                             StrobeTakeCase{"UnknownLampIsOff", kAbrolt, 5, 1, 0, {}, 0, 1, 2, 0},
                             StrobeTakeCase{"SulvarUnknownLampIsOff", kSulvar, 7, 2, 0, {}, 0, 2, 2, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
