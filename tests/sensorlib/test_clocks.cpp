// Clock and pixel-format readers and the master-clock detection.
#include "fake_board.h"
#include "sensor_rig.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_stream.h"

#include <string>

namespace {

// N and M share register 0x3012, so one device write sets both: the low six bits are N and bits 8
// to 13 are M. The bypass bit and P1 share 0x3014 in the same way.
const std::string kPll = reg_line("PLL_COMPONENT0", 0x3012) + field_line("PLL_N", 0x003F) +
                         field_line("PLL_M", 0x3F00) + reg_line("PLL_COMPONENT1", 0x3014) +
                         field_line("PLL_BYPASS", 0x8000) + field_line("PLL_P1", 0x001F);

TEST_F(SensorRig, InputClockOfPart113ThroughItsPll)
{
    describe("NV2130", kPll);
    deviceReg(0x3014) = 0x8000;
    // The master clock is set after the description is loaded, since loading starts the record
    // afresh.
    record.master_clock = 10000000;
    EXPECT_EQ(misc_getInputclkSpeed(&record), 120000000);
    EXPECT_EQ(record.input_clock, 120000000);
    // 32 x 50 MHz x 4 needs more than 32 bits before the division by 4.
    mi_InvalidateRegCache(cam);
    // 0x041F holds N 31 and M 4, and the next line clears the bypass bit and sets P1 to 3. The
    // factor 32 is N + 1. The product before the division is 6.4 GHz, while the result of 1.6 GHz
    // fits a signed 32-bit integer again.
    deviceReg(0x3012) = 0x041F;
    deviceReg(0x3014) = 0x0003;
    record.master_clock = 50000000;
    EXPECT_EQ(misc_getInputclkSpeed(&record), 1600000000);
    mi_InvalidateRegCache(cam);
    deviceReg(0x3012) = 0x001F; // M 0
    // With M 0 the answer falls back to the master clock, neither zero nor a division by zero.
    EXPECT_EQ(misc_getInputclkSpeed(&record), 50000000);
    // The same PLL registers on another part are ignored, and the input clock is simply the master
    // clock.
    describe("NV1430", kPll);
    record.master_clock = 27000000;
    EXPECT_EQ(misc_getInputclkSpeed(&record), 27000000);
}

const std::string kTrees = reg_line("OP_SYS_CLK_DIV", 0x030A) + reg_line("OP_PIX_CLK_DIV", 0x0308) +
                           reg_line("VT_SYS_CLK_DIV", 0x0302) + reg_line("VT_PIX_CLK_DIV", 0x0300);

class ClockTrees : public SensorRig {
  protected:
    // Drops the cached values first, so that the next ratio is computed from the dividers written
    // here and not from those of an earlier call.
    void set(mi_u32 opSys, mi_u32 opPix, mi_u32 vtSys, mi_u32 vtPix)
    {
        mi_InvalidateRegCache(cam);
        deviceReg(0x030A) = opSys;
        deviceReg(0x0308) = opPix;
        deviceReg(0x0302) = vtSys;
        deviceReg(0x0300) = vtPix;
    }
};

TEST_F(ClockTrees, VtOpRatioIsTheArrayRatioOfSmiaParts)
{
    describe("NV1430", kTrees);
    set(10, 8, 1, 10);
    // The OP dividers multiply to 10 x 8 = 80 and the VT dividers to 1 x 10 = 10, which gives 80 /
    // 10 = 8.
    EXPECT_DOUBLE_EQ(misc_getVtOpRatio(cam), 8.0);
    EXPECT_DOUBLE_EQ(misc_getArrayPixclkRatio(&record), 8.0);
    set(0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(misc_getArrayPixclkRatio(&record), 1.0);
    // A zero VT divider is left out instead of making the ratio infinite.
    set(10, 8, 0, 10);
    // The whole VT product is left out, not just its zero factor: the answer is 80, where dividing
    // by the remaining 10 would give 8.
    EXPECT_DOUBLE_EQ(misc_getVtOpRatio(cam), 80.0);
    // The part decides whether the dividers count at all: with the same registers and values this
    // one answers 1.
    describe("NV1090", kTrees);
    set(10, 8, 1, 10);
    EXPECT_DOUBLE_EQ(misc_getVtOpRatio(cam), 1.0);
    EXPECT_DOUBLE_EQ(misc_getArrayPixclkRatio(&record), 1.0);
}

TEST_F(SensorRig, ZeroDecimationWeightLeavesTheRatioFinite)
{
    describe("NV1380", reg_line("OFIFO_CONTROL_STATUS", 0x0090) + field_line("SENSOR_BYPASS", 0x0003) +
                           reg_line("WEIGHT_HORIZ_DECIMATION", 0x0092));
    deviceReg(0x0092) = 1024;
    EXPECT_DOUBLE_EQ(misc_getArrayPixclkRatio(&record), 1.0);
    deviceReg(0x0092) = 0;
    // The ratio is 1024 divided by the weight, and a weight of 0 counts as 1.
    EXPECT_DOUBLE_EQ(misc_getArrayPixclkRatio(&record), 1024.0);
    // The weight is still 0 here, so a ratio of 1 shows that the bypass field overrides it.
    deviceReg(0x0090) = 1;
    mi_InvalidateRegCache(cam);
    EXPECT_DOUBLE_EQ(misc_getArrayPixclkRatio(&record), 1.0);
}

// One part with its register lines, the device value to place at an address, and the divider
// expected from it.
struct DividerCase {
    const char *part;
    std::string registers;
    mi_u32 addr, value;
    int32_t want;
};

void PrintTo(const DividerCase &c, std::ostream *os)
{
    *os << c.part;
}

class PixclkDivider : public SensorRig, public ::testing::WithParamInterface<DividerCase> {};

TEST_P(PixclkDivider, ByTheFamilysRegister)
{
    describe(GetParam().part, GetParam().registers);
    deviceReg(GetParam().addr) = GetParam().value;
    EXPECT_EQ(misc_getPixclkSpeed(&record), GetParam().want);
}

// The two NV1050 rows differ only in the register's name, so the divider is found by name and not
// by address: 1 gives 3 under the known name and 1 under the other. A DIVIDE of 3 gives 6 on
// NV1120. NV1240 answers 2 with no registers, and the last two rows give 2 when their binning or
// low-power bit is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixclkDivider,
    ::testing::Values(DividerCase{"NV1050", reg_line("PIXCLK_SPEED_CTRL_REG", 0x000A), 0x000A, 1, 3},
                      DividerCase{"NV1050", reg_line("OTHER", 0x000A), 0x000A, 1, 1},
                      DividerCase{"NV1120", reg_line("PIXEL_CLOCK_CONTROL", 0x000A) + field_line("DIVIDE", 0x000F),
                                  0x000A, 3, 6},
                      DividerCase{"NV1240", "", 0, 0, 2},
                      DividerCase{"NV1420", reg_line("READ_MODE", 0x3040) + field_line("XY_BIN_EN", 0x0800),
                                  0x3040, 0x0800, 2},
                      DividerCase{"NV1430", reg_line("READ_MODE", 0x3040) + field_line("LOW_POWER", 0x0200),
                                  0x3040, 0x0200, 2}));

TEST_F(SensorRig, LumaClipWithoutAndWithTheYcbcrControl)
{
    describe("NV1050", "");
    // Starts at a value the call does not answer, so the 0 below proves that the out parameter was
    // written.
    int select601 = 7;
    EXPECT_EQ(misc_getLumaClip(cam, &select601), 0xF010);
    EXPECT_EQ(select601, 0);
    EXPECT_EQ(misc_getLumaClipName(cam), nullptr);
    describe("NV1050", reg_line("YUV_YCBCR_CONTROL", 0x0040) + field_line("FM_NORMALIZE", 0x0001) +
                           field_line("SELECT_601", 0x0002));
    // Only FM_NORMALIZE is set. SELECT_601 stays clear, yet the out parameter comes back as 1.
    deviceReg(0x0040) = 0x0001;
    EXPECT_EQ(misc_getLumaClip(cam, &select601), 0xEB10);
    EXPECT_EQ(select601, 1);
    EXPECT_STREQ(misc_getLumaClipName(cam)->unique_desc, "YUV_YCBCR_CONTROL");
}

TEST_F(SensorRig, BlackLevelOfAnImageFileWithoutBlackRegisters)
{
    describe("NV1360", "");
    EXPECT_EQ(misc_getDarkTargetScale(&record), 1024);
    EXPECT_EQ(misc_getDarkTarget(&record), 42);
    EXPECT_EQ(misc_getDarkTargetName(cam), nullptr);
    describe("NV1050", reg_line("DATA_PEDESTAL", 0x301E, 168));
    deviceReg(0x301E) = 168;
    // The two black levels are the same share of full scale: 42 of 1024 equals 168 of 4096. A
    // target therefore means something only together with its scale.
    EXPECT_EQ(misc_getDarkTargetScale(&record), 4096);
    EXPECT_EQ(misc_getDarkTarget(&record), 168);
}

TEST_F(SensorRig, BlackLevelCorrectionFollowsTheContextsBit)
{
    describe("NV1050", reg_line("CONTROL_MODE_REG", 0x0007) + field_line("CONTEXTB_ENABLE", 0x0008) +
                           reg_line("ROW_NOISE_CONTROL", 0x0070) + field_line("NOISE_CORR_EN_CONTEXTA", 0x0020) +
                           field_line("NOISE_CORR_EN_CONTEXTB", 0x0400));
    // Only context A's correction bit is set. With context B off that bit is the one read, and the
    // answer is 1.
    deviceReg(0x0070) = 0x0020;
    EXPECT_EQ(misc_getDarkTargetEnable(cam), 1);
    // Switching to context B moves the reading to bit 0x0400, which is clear, so the answer drops
    // to 0 although register 0x0070 has not changed.
    deviceReg(0x0007) = 0x0008;
    mi_InvalidateRegCache(cam);
    EXPECT_EQ(misc_getDarkTargetEnable(cam), 0);
    describe("NV1050", "");
    // Without the registers the correction counts as enabled.
    EXPECT_EQ(misc_getDarkTargetEnable(cam), 1);
}

TEST_F(SensorRig, EmbeddedDataAndSpeedTags)
{
    describe("NV1430", reg_line("SMIA_TEST", 0x3064) + field_line("EMBEDDED_DATA", 0x0100));
    deviceReg(0x3064) = 0x0100;
    EXPECT_EQ(misc_getEmbeddedData(cam), 1);
    EXPECT_EQ(misc_hasSpeedTags(cam), 0);
    describe("NV1560", "");
    EXPECT_EQ(misc_getEmbeddedData(cam), 0);
    EXPECT_EQ(misc_hasSpeedTags(cam), 1);
}

// ---- master clock ------------------------------------------------------------------

class MasterClock : public ClockTrees {
  protected:
    // The dividers give a VT to OP ratio of 8, the factor between measured pixel clock and master
    // clock in the tests below. The clocks 111 and 222 are markers that show whether a detection
    // touched the record, and they must be set after the description is loaded, which starts the
    // record afresh.
    void SetUp() override
    {
        ClockTrees::SetUp();
        describe("NV1430", kTrees + reg_line("COARSE_INTEGRATION_TIME", 0x0202) + reg_line("LINE_LENGTH_PCK", 0x0342));
        set(10, 8, 1, 10);
        record.pixel_clock = 111;
        record.master_clock = 222;
        install_fake_board(cam, &board);
    }
    // The board is taken off while the camera still exists, before the base class tears its
    // fixture down.
    void TearDown() override
    {
        remove_fake_board(cam);
        ClockTrees::TearDown();
    }
    FakeBoard board;
};

TEST_F(MasterClock, BoardWithoutMeasurementChangesNothing)
{
    EXPECT_EQ(misc_DetectMasterClock(&record, 1), 0);
    EXPECT_EQ(misc_DetectMasterClock(&record, 0), 0);
    EXPECT_EQ(record.pixel_clock, 111);
    EXPECT_EQ(record.master_clock, 222);
}

TEST_F(MasterClock, MeasuredPixelClockBecomesTheMasterClock)
{
    board.pixelClock = 48000001;
    EXPECT_EQ(misc_DetectMasterClock(&record, 1), 1);
    // With 1 as the argument the answer is a plain 1, with 0 it is the new master clock: 48000001
    // x 8 = 384000008. The odd last digit shows that nothing is rounded on the way.
    EXPECT_EQ(misc_DetectMasterClock(&record, 0), 384000008);
    EXPECT_EQ(record.pixel_clock, 48000001);
    EXPECT_EQ(record.master_clock, 384000008);
}

// The rows in force last a new time on the new clock.
TEST_F(MasterClock, ExposureFollowsTheDetectedClock)
{
    deviceReg(0x0202) = 100;
    deviceReg(0x0342) = 1000;
    // Called for its effect on the record, as its result is dropped: the exposure in force is read
    // before the clock changes.
    misc_getExposure(&record);
    board.pixelClock = 12000000;
    ASSERT_EQ(misc_DetectMasterClock(&record, 0), 96000000);
    // 100 rows of 1000 clocks are 100000 clocks, about 1.04 ms at 12 MHz x 8 = 96 MHz.
    EXPECT_NEAR(record.exposure, 100 * 1000 / 96e6, 1e-12);
}

// A failed measurement answers 0 and the record keeps its clocks.
TEST_F(MasterClock, FailedMeasurementKeepsTheClocks)
{
    board.pixelClock = 0;
    EXPECT_EQ(misc_DetectMasterClock(&record, 0), 0);
    EXPECT_EQ(record.pixel_clock, 111);
    EXPECT_EQ(record.master_clock, 222);
}

TEST_F(MasterClock, JpegOutputIsNotMeasured)
{
    // A usable clock is offered on purpose, so that the refusal can come only from the image type.
    board.pixelClock = 48000000;
    cam->sensor->image_type = MI_JPEG;
    EXPECT_EQ(misc_DetectMasterClock(&record, 1), 0);
    EXPECT_EQ(misc_DetectMasterClock(&record, 0), 0);
    EXPECT_EQ(record.master_clock, 222);
}

} // namespace
