// The Gorvat sensor: sizes from skip, binning and dark lines, the split
// integration time, and its strobe stills with the trigger settle time.
#include "oldmap_rig.h"

#include "sensors/raw/gorvat.h"

#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include <string>
#include <vector>

namespace {

constexpr const char *kNv = "nv1120_oldmap.sdat";
constexpr mi_u32 kGorvat = 12;
// Two masks for two registers: columns are switched in READ_MODE_1, rows in READ_MODE_2. The dark
// columns number 36 unbinned, 20 with COL_MODE 0x10 and 12 with 0x20. The dark rows follow the
// vertical blank up to a cap of 16: a blank of 5 gives 6 rows, a blank of 25 gives 16.
constexpr mi_u32 kShowDarkCols = 0x0040, kShowDarkRows = 0x0400;

// The size register holds one less than the width, and odd results go up to the next even number.
// 2047 gives 2048; 100 gives 101 and so 102; a skip of 2 gives 2048 / 3, rounded up to 683 and
// then 684. The integration time is judged over both its registers: a low part of 0 answers 0x20
// when the high part is 0 too, but 0 when SHUTTER_WIDTH_HI is 1.
INSTANTIATE_TEST_SUITE_P(
    Gorvat, OldMapWindow,
    ::testing::Values(
        WindowCase{"WholeWidth",
                   kNv,
                   kGorvat,
                   {{"COL_WINDOW_SIZE_REG", 100}},
                   "COL_WINDOW_SIZE_REG",
                   2047,
                   0x1,
                   {2048, 0, 0, 0}},
        WindowCase{"Skip2RoundsUp", kNv, kGorvat, {}, "COL_MODE", 2, 0x1, {684, 0, 0, 0}},
        WindowCase{"Skip1", kNv, kGorvat, {{"COL_MODE", 1}}, "COL_WINDOW_SIZE_REG", 2045, 0x1, {1024, 0, 0, 0}},
        WindowCase{"OddSizeEvenWidth", kNv, kGorvat, {}, "COL_WINDOW_SIZE_REG", 100, 0x1, {102, 0, 0, 0}},
        WindowCase{"DarkColumnsBinned",
                   kNv,
                   kGorvat,
                   {{"COL_MODE", 0x10}},
                   "READ_MODE_1",
                   kShowDarkCols,
                   0x1,
                   {20 + 2048, 0, 0, 0}},
        WindowCase{"BinChangeWithDarkColumns",
                   kNv,
                   kGorvat,
                   {{"READ_MODE_1", kShowDarkCols}},
                   "COL_MODE",
                   0x20,
                   0x1,
                   {12 + 2048, 0, 0, 0}},
        WindowCase{"BinChangeWithoutDarkColumns", kNv, kGorvat, {}, "COL_MODE", 0x20, 0, {}},
        WindowCase{"DarkRowsCapped",
                   kNv,
                   kGorvat,
                   {{"READ_MODE_2", kShowDarkRows}, {"VERT_BLANK_REG", 5}},
                   "VERT_BLANK_REG",
                   25,
                   0x1,
                   {0, 16 + 1536, 0, 0}},
        WindowCase{"DarkRowsFollowTheBlank",
                   kNv,
                   kGorvat,
                   {{"READ_MODE_2", kShowDarkRows}},
                   "VERT_BLANK_REG",
                   5,
                   0x1,
                   {0, 6 + 1536, 0, 0}},
        WindowCase{"BlankWithDarkRowsHidden", kNv, kGorvat, {}, "VERT_BLANK_REG", 5, 0, {}},
        WindowCase{"ShowDarkRows", kNv, kGorvat, {}, "READ_MODE_2", kShowDarkRows, 0x1, {0, 16 + 1536, 0, 0}},
        WindowCase{"RowSkip", kNv, kGorvat, {}, "ROW_MODE", 1, 0x1, {0, 768, 0, 0}},
        WindowCase{"ZeroIntegrationTime", kNv, kGorvat, {}, "INTEG_TIME_REG", 0, 0x20, {}},
        WindowCase{"ZeroHighWidthAfterZeroTime",
                   kNv,
                   kGorvat,
                   {{"INTEG_TIME_REG", 0}, {"SHUTTER_WIDTH_HI", 1}},
                   "SHUTTER_WIDTH_HI",
                   0,
                   0x10,
                   {}},
        WindowCase{"ZeroTimeWithHighWidth", kNv, kGorvat, {{"SHUTTER_WIDTH_HI", 1}}, "INTEG_TIME_REG", 0, 0, {}},
        WindowCase{
            "SnapshotSet", kNv, kGorvat, {}, "READ_MODE_1", 0x0100 | kShowDarkCols, 0x1 + 0x2, {36 + 2048, 0, 0, 0}},
        WindowCase{"ResetReleased",
                   kNv,
                   kGorvat,
                   {{"RESET_REG", 1}, {"COL_MODE", 1}},
                   "RESET_REG",
                   0,
                   0x45,
                   {1024, 1536, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

class Gorvat : public OldMap {
  protected:
    void SetUp() override
    {
        use(kNv, kGorvat);
        OldMap::SetUp();
    }
};

TEST_F(Gorvat, ContextAndPhase)
{
    // The steps build on one another in a single record: skipping columns alone sets context_b,
    // and the row mode written next clears it again. Reordering the writes changes the expected
    // values.
    apply("COL_MODE", 1);
    EXPECT_EQ(record.context_b, 1);
    apply("ROW_MODE", 1);
    EXPECT_EQ(record.context_b, 0);
    apply("READ_MODE_2", 0x8000);
    EXPECT_EQ(record.bayer_pattern, 2);
    EXPECT_EQ(record.true_black_level, 0xA8);
}

TEST_F(Gorvat, SnapshotModeAtFullResolutionStillClearsSkipAndBin)
{
    record.flash_lamp = 1;
    misc_setSnapshotMode(&record, 1, 1.0, 1.0, 0, 0, &list);
    std::vector<std::string> got = entries(list);
    // Stops the test here on a short list, because the next statement forms an iterator six
    // entries in.
    ASSERT_GE(got.size(), 6u);
    // Only the first six entries are compared; more may follow. The integration time comes to 1536
    // + 25 + 5 = 1566, and the high register is written too, as 0, so that no older high part
    // survives.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6),
              (std::vector<std::string>{"COL_MODE:COL_SKIP=0", "COL_MODE:COL_BIN=0", "ROW_MODE:ROW_SKIP=0",
                                        "ROW_MODE:ROW_BIN=0", "INTEG_TIME_REG=" + std::to_string(1536 + 25 + 5),
                                        "SHUTTER_WIDTH_HI=0"}));
}

TEST_F(Gorvat, LedFlashAndRestoreLayouts)
{
    record.flash_lamp = 2;
    _setFlashLamp_Gorvat(&record, 1, &list);
    // Both calls append to the same list, so the expected entries run through switching on and
    // then off: SNAPSHOT_MODE goes to 1 and later back to 0 before the restart.
    _setFlashLamp_Gorvat(&record, 0, &list);
    EXPECT_EQ(entries(list), (std::vector<std::string>{"READ_MODE_1:STROBE_OVERRIDE=0", "READ_MODE_1:STROBE_WIDTH=1",
                                                       "READ_MODE_1:STROBE_ENABLE=1", "READ_MODE_1:SNAPSHOT_MODE=1",
                                                       "READ_MODE_1:SNAPSHOT_MODE=0", "RESTART_REG=1"}));
    list.count = 0;
    void *saved = misc_saveSnapshot(&record);
    misc_restoreSnapshot(&record, &saved, &list);
    // What is saved depends on the lamp: nine registers led by READ_MODE_1 with lamp 2, but just
    // the four of mode and integration time with lamp 0. The restore must go by the lamp at the
    // time of saving.
    EXPECT_EQ(list.count, 9u);
    EXPECT_EQ(entries(list).front(), "READ_MODE_1=0");
    list.count = 0;
    record.flash_lamp = 0;
    saved = misc_saveSnapshot(&record);
    record.flash_lamp = 1; // the record keeps the four words it was saved with
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{"COL_MODE=0", "ROW_MODE=0", "SHUTTER_WIDTH_HI=0", "INTEG_TIME_REG=1536"}));
}

struct GorvatTake {
    const char *name;
    int lamp, count;
    // Results handed to the grabs in turn, where 0 is success. With an empty list the grabs
    // succeed.
    std::vector<int> grabs;
    int result, taken, grabCalls;
    // Exact waits in order. With a lamp there is one more than the frames taken: two for one
    // frame, three for two.
    std::vector<int> sleeps;
};

class GorvatTakes : public Gorvat, public ::testing::WithParamInterface<GorvatTake> {};

TEST_P(GorvatTakes, SettleAfterEachTrigger)
{
    const GorvatTake &c = GetParam();
    record.flash_lamp = c.lamp;
    gRig.grabs = c.grabs;
    // One block cut into three buffers of 32 bytes. The stride, the length passed to
    // misc_takeSnapshot and the value given to frameBytes have to agree.
    std::vector<unsigned char> frames(3 * 32);
    unsigned char *buffers[3] = {&frames[0], &frames[32], &frames[64]};
    // Starts at -1, so the 0 expected of the failing case has to be written by the call.
    int taken = -1;
    frameBytes(32);
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 32, nullptr, c.count, &taken, &list, 0), c.result);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(gRig.grabCalls, c.grabCalls);
    EXPECT_EQ(gRig.sleeps, c.sleeps);
}

// Ten failures are more than the seven grabs made before the call gives up, so the failures cannot
// run out and let a later grab succeed.
const std::vector<int> kFailing(10, 1);

// ShortFrameNoRetrigger fails its first grab with 4 and succeeds on the second. The two grabs
// still come with two waits, as for any single flash frame, so the retry adds no wait. Lamp 6 is
// not a known lamp and behaves like 0, with no waits at all.
INSTANTIATE_TEST_SUITE_P(Strobe, GorvatTakes,
                         ::testing::Values(GorvatTake{"FailingWithoutFlash", 0, 2, kFailing, 1, 0, 7, {}},
                                           GorvatTake{"XenonTwoFrames", 1, 2, {}, 0, 2, 2, {250, 250, 250}},
                                           GorvatTake{"ShortFrameNoRetrigger", 2, 1, {4, 0}, 0, 1, 2, {250, 250}},
                                           GorvatTake{"UnknownLampIsOff", 6, 1, {}, 0, 1, 1, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
