// The two-context sensor of the older register map: sizes of the active
// context with binning, dark pixels, LVDS and the stereo form, the bit depth
// of the ADC settings, and what a context switch carries with it.
#include "write_case_rig.h"

#include "sensors/raw/falsen.h"

#include "devicelib/mi_imagetypes.h"

namespace {

const char *const kDemo = "sensor_data/NV1490-demo.sdat";
// These bits stand in READ_MODE_REG both before and after the write, so the binning bit 0x4 is the
// one change in the cases that use them.
constexpr mi_u32 kFalsenDarkCols = 0x0280; // shown and read

class FalsenRig : public WriteCaseRig {
  protected:
    void SetUp() override
    {
        // The part has to be chosen before the base SetUp runs, as that call builds the rig from
        // the choice.
        choose(kDemo, 49);
        WriteCaseRig::SetUp();
    }
};

// Each case gives the part, registers preset beforehand, the write, its two answers and the
// expected push of width, height and bits, where 0 leaves a value out. With dark columns the width
// is 1280 + 36 = 1316: LVDS adds 1 for the binning and gives 1317, while the parallel port halves
// it to 658. Dark rows with binning by 4 give 1024 / 4 + 2 = 258. Scan mode 3 halves 1024 to 512
// and leaves out the row binning also set. Stereo at 16 bits doubles 1280 to 2560.
INSTANTIATE_TEST_SUITE_P(
    Falsen, FamilyWrite,
    ::testing::Values(
        FamilyCase{"LvdsAddsTheBinningToTheWidth", kDemo,
                   49,
                   {{"LVDS_MASTER_CONTROL", 0}, {"READ_MODE_REG", kFalsenDarkCols}},
                   "READ_MODE_REG",
                   kFalsenDarkCols | 0x4,
                   {0x1, 0x1},
                   {1317, 1024, 0, 0}},
        FamilyCase{"ParallelDividesByTheBinning", kDemo,
                   49,
                   {{"READ_MODE_REG", kFalsenDarkCols}},
                   "READ_MODE_REG",
                   kFalsenDarkCols | 0x4,
                   {0x1, 0x1},
                   {658, 1024, 0, 0}},
        FamilyCase{"DarkRowsOfBinningBy4AreTwo", kDemo, 49, {}, "READ_MODE_REG", 0x0342, {0x1, 0x1}, {1280, 258, 0, 0}},
        FamilyCase{"ScanMode3HalvesWithoutBinning", kDemo,
                   49,
                   {{"READ_MODE_REG", 0x1}},
                   "CONTROL_MODE_REG",
                   0x0038,
                   {0x1, 0x1},
                   {1280, 512, 0, 0}},
        FamilyCase{"StereoDoublesAtSixteenBits", kDemo, 53, {}, "OUTPUT_DATA_SELECT", 0, {0x1, 0x1}, {2560, 1024, 16, 0}},
        FamilyCase{"StereoSideOfOneSensor", kDemo, 53, {{"OUTPUT_DATA_SELECT", 0}}, "OUTPUT_DATA_SELECT", 2, {0, 0},
                   {1280, 1024, 10, 0}},
        FamilyCase{"InactiveWindowPushesTheActiveSize", kDemo,
                   49,
                   {},
                   "COL_WINDOW_SIZE_CONTEXTB_REG",
                   0x300,
                   {0, 0},
                   {1280, 1024, 0, 0}},
        FamilyCase{"UnchangedWindowAnswersNothing", kDemo, 49, {}, "ROW_WINDOW_SIZE_CONTEXTA_REG", 0x400, {0, 0}, {}},
        FamilyCase{"TenBitAdc", kDemo, 49, {}, "DATA_COMPRESSION", 0x3, {0, 0}, {0, 0, 10, 0}},
        FamilyCase{"UnsupportedAdcKeepsTheDepth", kDemo, 49, {}, "DATA_COMPRESSION", 0x1, {0x20, 0x20}, {0, 0, 10, 0}},
        FamilyCase{"ContextBAdcWhileBIsActive", kDemo,
                   49,
                   {{"CONTROL_MODE_REG", 0x8008}},
                   "DATA_COMPRESSION",
                   0x4,
                   {0x20, 0x20},
                   {0, 0, 10, 0}},
        FamilyCase{"LeavingResetWithAnUnsupportedAdc", kDemo,
                   49,
                   {{"RESET_REG", 1}, {"DATA_COMPRESSION", 0}},
                   "RESET_REG",
                   0,
                   {0x45, 0x65},
                   {1280, 1024, 10, 0}},
        FamilyCase{"EnteringReset", kDemo, 49, {}, "RESET_REG", 1, {0x2, 0x2}, {}},
        FamilyCase{"NoLongerTimingMaster", kDemo, 49, {}, "CONTROL_MODE_REG", 0x0000, {0x20, 0x20}, {}},
        FamilyCase{"ParallelPortOff", kDemo, 49, {}, "CONTROL_MODE_REG", 0x0088, {0x4, 0x4}, {}},
        FamilyCase{"MonitorFrames", kDemo, 49, {}, "MONITOR_MODE_CONTROL", 1, {0x2, 0x2}, {}},
        FamilyCase{"NoFramesToCapture", kDemo, 49, {}, "IMAGE_CAPTURE_NUM", 0, {0x20, 0x20}, {}}),
    caseName);

TEST_F(FalsenRig, ContextSwitchCarriesSizeIntegrationAndPhase)
{
    // Bit 0x8000 makes context B the active one; the 0x0008 below it is unchanged.
    EXPECT_EQ(write2("CONTROL_MODE_REG", 0x8008), (Answers{0x1, 0x1}));
    // Context B is binned by 2 in both directions, so 1280 x 1024 becomes 640 x 512.
    EXPECT_EQ(gRig.pushes.back(), (RigPush{640, 512, 0, 0}));
    EXPECT_EQ(record.context_b, 1);
    EXPECT_STREQ(record.integ_reg, "COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTB");
    EXPECT_EQ(record.column_repeat, 0) << "the LVDS output is down";
    set("COL_WINDOW_START_CONTEXTB_REG", 2);
    // 9 is no valid phase, so the call must have stored its own result.
    unsigned phase = 9;
    _getBayerPattern_Falsen(cam, &phase);
    // The function works the phase out from the registers as they are now, while the record keeps
    // the 2 stored at the context switch.
    EXPECT_EQ(phase, 3u);
    EXPECT_EQ(record.bayer_pattern, 2) << "a start write alone does not refresh the phase";
}

TEST_F(FalsenRig, LvdsRepeatsEachColumnPerBinningStep)
{
    set("READ_MODE_REG", 0x4);
    // The write answers no flags, yet it still updates the record: the column repeat and the black
    // level below follow from it.
    EXPECT_EQ(write2("LVDS_MASTER_CONTROL", 0), (Answers{0, 0}));
    // Binning bit 0x4 gives one repeat once LVDS is up; in the test above the count stays 0
    // because LVDS is down.
    EXPECT_EQ(record.column_repeat, 1);
    EXPECT_EQ(record.true_black_level, 0x2A);
    EXPECT_TRUE(gRig.pushes.empty());
}

TEST_F(FalsenRig, TestPhaseChangesNothing)
{
    _mi_reg_data_t *r = reg("CONTROL_MODE_REG");
    // The final 1 marks the call as test-only. It has to answer the same 0x1 as the real switch to
    // context B while the record stays on context A.
    EXPECT_EQ(misc_regControl(&record, r, 0x0008, 0x8008, r->mask, 1), 0x1u);
    EXPECT_EQ(record.context_b, 0);
    EXPECT_TRUE(gRig.pushes.empty());
    // The shutter register's name is a fact of the active context, so it would change with any
    // switch that got through.
    EXPECT_STREQ(record.integ_reg, "COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTA");
}

TEST_F(FalsenRig, MayStreamOutsideSoftReset)
{
    EXPECT_EQ(misc_play_capable(cam), 1);
    set("RESET_REG", 1);
    // Nothing but the reset register has changed since the first question, so the answer must
    // depend on it.
    EXPECT_EQ(misc_play_capable(cam), 0);
}

} // namespace
