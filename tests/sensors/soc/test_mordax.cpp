// The co-processor in front of one camera sensor: interlaced fields, the
// output-format rule and its port clocking, host commands (the far
// sensor's description loaded by two of them), resets and the pixel clock.
#include "hostcmd_rig.h"
#include "temp_folder.h"

#include "sensors/soc/mordax.h"

#include "devicelib/mi_home.h"
#include "devicelib/mi_imagetypes.h"
#include "sensorlib/misc_geometry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class Mordax : public HostCmdRig {
  protected:
    void SetUp() override
    {
        // Calls RegTest::SetUp by name and so passes over any SetUp of HostCmdRig; the part is
        // opened here, from this family's own description and as part 95.
        RegTest::SetUp();
        openPart(data("nv1950_mordax.sdat"), 95);
    }
    // The output clock: 27 MHz until the hook sets another.
    int64_t outputClock() const
    {
        // lastMode() is negative as long as the mode has not been set. The signed 64-bit type
        // keeps that apart from every 32-bit clock value.
        const int64_t set = lastMode(MI_OUTPUT_CLOCK_FREQ);
        return set < 0 ? 27000000 : set;
    }
    // Size, type and clocking as a refreshing command leaves them.
    void refresh() { ASSERT_NE(write("COMMAND_REGISTER", 0x8100) & 0x41u, 0u); }
};

// The first group goes into the registers and product into the camera; type, bits, clocks and
// clock are expected. bits is the width of the port per clock and not the depth of a pixel: the
// Bayer20 row wants 16 bits in 2 clocks.
struct FormatCase {
    const char *name;
    mi_u32 mode, format, bayerWidth, parallel;
    mi_u32 product;
    mi_u32 type;
    int bits, clocks;
    mi_u32 clock;
};

class MordaxFormat : public Mordax, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(MordaxFormat, RuleAndPortClocking)
{
    const FormatCase &c = GetParam();
    // The product has to be in place before the refresh because the output clock depends on it.
    // The two Yuv10 rows have equal registers, yet one expects 17.4 MHz and the other 27 MHz.
    cam->product_id = c.product;
    set("CAM_MODE_SELECT", c.mode);
    set("CAM_OUTPUT_FORMAT", c.format);
    set("CAM_OUTPUT_FORMAT_BAYER_WIDTH", c.bayerWidth);
    set("CAM_PORT_PARALLEL_CONTROL", c.parallel);
    refresh();
    EXPECT_EQ(cam->sensor->image_type, c.type);
    EXPECT_EQ(lastFormat(), (RigPush{0, 0, c.bits, c.clocks}));
    EXPECT_EQ(outputClock(), c.clock);
}

// The mode can outrank the format. Mode 1 gives BAYER_12 and mode 8 gives BAYER_10, both with
// format 0 and width 16, while mode 0 with that format gives YCBCR. Bit 0 of the parallel value
// decides how YCBCR leaves: 0x5 sends 8 bits in 2 clocks, 0x4 sends 16 bits in one. Mode 9 with
// format 1 is YCBCR again.
INSTANTIATE_TEST_SUITE_P(Formats, MordaxFormat,
                         ::testing::Values(FormatCase{"Bayer16", 0, 2, 16, 0x5, 0, MI_BAYER_16, 16, 1, 27000000},
                                           FormatCase{"Bayer10", 8, 0, 16, 0x5, 0, MI_BAYER_10, 10, 1, 27000000},
                                           FormatCase{"Bayer20", 2, 2, 20, 0x5, 0, MI_BAYER_20, 16, 2, 27000000},
                                           FormatCase{"Mode1", 1, 0, 16, 0x5, 0, MI_BAYER_12, 12, 1, 27000000},
                                           FormatCase{"Yuv8", 0, 0, 16, 0x5, 0, MI_YCBCR, 8, 2, 27000000},
                                           FormatCase{"Yuv16Bits", 3, 0, 16, 0x4, 0, MI_YCBCR, 16, 1, 27000000},
                                           FormatCase{"Yuv10OnPallet", 0, 0, 12, 0x7, MI_PALLET_2X, MI_YCBCR_10, 20, 1,
                                                      17400000},
                                           FormatCase{"Yuv10", 0, 0, 12, 0x7, 0, MI_YCBCR_10, 20, 1, 27000000},
                                           FormatCase{"HighModeOther", 9, 1, 12, 0x5, 0, MI_YCBCR, 8, 2, 27000000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Mordax, InterlacedFieldsAreYcbcrWhateverTheFormat)
{
    // Static because the lambda below must stay without captures to convert to a plain function
    // pointer. A static local can be used inside it without being captured.
    static mi_u32 ccir656Answer = 1;
    cam->getMode = [](_mi_camera_t *c, int m, mi_u32 *v) {
        // The real answer is fetched first and replaced for one mode only, so all other modes
        // behave as they would without the stub.
        int r = _GetMode(c, m, v);
        if (m == MI_RX_CCIR656)
            *v = ccir656Answer;
        return r;
    };
    // The registers set here are those of the Bayer16 row, so the YCBCR expected below must come
    // from the interlaced scan on this sensor type and not from the format.
    cam->sensor->sensor_type = 99;
    set("CAM_FRAME_SCAN_CONTROL", 0);
    set("CAM_MODE_SELECT", 0);
    set("CAM_OUTPUT_FORMAT", 2);
    set("CAM_OUTPUT_FORMAT_BAYER_WIDTH", 16);
    // Both answers of the receiver mode are tried. They change the width, 1280 with 1 and 1282
    // with 0, while the type, the port format and record.ccir656 stay the same.
    for (mi_u32 answer : {1u, 0u}) {
        ccir656Answer = answer;
        pushes().clear();
        refresh();
        EXPECT_EQ(record.interlaced, 1);
        EXPECT_EQ(record.ccir656, 1);
        EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR));
        EXPECT_EQ(outputClock(), 27000000);
        EXPECT_EQ(lastFormat(), (RigPush{0, 0, 8, 2}));
        EXPECT_EQ(lastSize().width, answer ? 1280u : 1282u);
    }
    // With the stub gone and the type back at 95, the unchanged registers give BAYER_16. This
    // shows that the interlaced path belongs to the other sensor type.
    cam->getMode = nullptr;
    cam->sensor->sensor_type = 95;
    refresh();
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_16));
}

// Mode value 2 turns a 1280x720 frame into 2560x720; the height stays.
TEST_F(Mordax, RowWiseStereoDoublesTheWidth)
{
    mi_setMode(cam, MI_STEREO_MODE, 2);
    refresh();
    EXPECT_EQ(lastSize(), (RigPush{2560, 720, 0, 0}));
}

TEST_F(Mordax, StatusCommandsRefreshNothing)
{
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8500), 0u);
    EXPECT_TRUE(pushes().empty());
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(write("COMMAND_REGISTER", 0, 1), 0x45u);
    EXPECT_EQ(write("COMMAND_REGISTER", 0), 0x45u | 0x4u);
    // Set after the writes, so the earlier answers belong to part 95. misc_cmdControl() is then
    // called directly, in its test form.
    cam->sensor->sensor_type = 114;
    EXPECT_EQ(misc_cmdControl(&record, 0x8E00, 1), 0x40u);
}

// The Bayer width that is set and the pixel clock expected from a 48 MHz write: 12 bits keep all
// 48 MHz, 16 bits leave 24 MHz.
struct PadCase {
    mi_u32 bayerWidth;
    int32_t pixelClock;
};

class MordaxPads : public Mordax, public ::testing::WithParamInterface<PadCase> {};

TEST_P(MordaxPads, ClockPadsHalveTheClockForWideBayer)
{
    set("CLOCKS_CONTROL", 1);
    set("CAM_OUTPUT_FORMAT", 2);
    set("CAM_OUTPUT_FORMAT_BAYER_WIDTH", GetParam().bayerWidth);
    _mi_reg_data_t *r = reg("CAM_SENSOR_CFG_PIXCLK");
    // The hook is called directly with the new frequency. The master clock takes the value
    // unchanged in both rows, and only the pixel clock is halved.
    EXPECT_EQ(misc_regControl(&record, r, 0, 48000000, 0xFFFFFFFF, 0), 0u);
    EXPECT_EQ(record.master_clock, 48000000);
    EXPECT_EQ(record.pixel_clock, GetParam().pixelClock);
}

INSTANTIATE_TEST_SUITE_P(Widths, MordaxPads, ::testing::Values(PadCase{12, 48000000}, PadCase{16, 24000000}));

// Each write is judged against the value left by the one before. 0x5 sets bit 0 and waits 100 ms;
// 0x4 clears it; 0x0 leaves bit 0 alone and answers nothing. The last line asks only what going
// back to 0x4 would answer. The order of the lines is therefore part of the test.
TEST_F(Mordax, SoftResetSetAndCleared)
{
    EXPECT_EQ(write("RESET_AND_MISC_CONTROL", 0x5), 0x42u);
    EXPECT_EQ(sleeps(), (std::vector<int>{100}));
    EXPECT_EQ(write("RESET_AND_MISC_CONTROL", 0x4), 0x44u);
    EXPECT_EQ(write("RESET_AND_MISC_CONTROL", 0x0), 0u);
    EXPECT_EQ(write("RESET_AND_MISC_CONTROL", 0x4, 1), 0x41u);
}

TEST_F(Mordax, McuLeavingResetReDerivesAllButTheReceiver)
{
    set("MCU_BOOT_MODE", 1);
    // The test form comes first, while the register still holds 1. It has to give the flags of the
    // real write without waiting or pushing anything.
    EXPECT_EQ(write("MCU_BOOT_MODE", 0, 1), 0x41u);
    EXPECT_TRUE(sleeps().empty()) << "a test changes nothing";
    EXPECT_TRUE(pushes().empty());
    // Zeroed so that the 1 checked below can only have been derived again by the write.
    record.srgb_color_standard = 0;
    // Cleared so that the -1 for the receiver type means it was not set during this write,
    // whatever happened when the part was opened.
    modes().clear();
    EXPECT_EQ(write("MCU_BOOT_MODE", 0), 0x41u);
    EXPECT_EQ(sleeps(), (std::vector<int>{200}));
    EXPECT_EQ(lastSize(), (RigPush{1280, 720, 0, 0}));
    EXPECT_EQ(lastFormat(), (RigPush{0, 0, 8, 2}));
    EXPECT_EQ(record.srgb_color_standard, 1) << "the colour-pipe facts";
    EXPECT_EQ(lastMode(MI_RX_TYPE), -1) << "no receiver facts";
    EXPECT_EQ(write("MCU_BOOT_MODE", 0), 0u) << "unchanged";
    EXPECT_EQ(write("MCU_BOOT_MODE", 1), 0u) << "entering reset";
}

// The format rows compare the type before and after the write.
struct FormatRowCase {
    // Besides the row's name for the test, this holds the format before the write, the write
    // itself and what it must leave. testOnly separates the first two rows, which otherwise make
    // the same write.
    const char *name;
    mi_u32 format; // "CAM_OUTPUT_FORMAT" before the write
    const char *reg;
    mi_u32 value;
    int testOnly;
    mi_u32 type;
    bool pushed;
};

// googletest finds this overload through the type's namespace and prints the row's name in a
// failure instead of its raw bytes.
void PrintTo(const FormatRowCase &c, std::ostream *os)
{
    *os << c.name;
}

class MordaxFormatRow : public Mordax, public ::testing::WithParamInterface<FormatRowCase> {};

TEST_P(MordaxFormatRow, ANewTypeIsStoredAndItsPortFormatPushed)
{
    const FormatRowCase &c = GetParam();
    set("CAM_OUTPUT_FORMAT", c.format);
    // The old type is set by hand, so in every row the comparison starts from YCBCR. In the
    // BayerWidth row the format is already 2, and this is what makes BAYER_16 a new type.
    cam->sensor->image_type = MI_YCBCR;
    EXPECT_EQ(write(c.reg, c.value, c.testOnly), 0u);
    EXPECT_EQ(cam->sensor->image_type, c.type);
    // Both rows that push expect this one entry, without a size. Comparing the whole list also
    // rules out a second push.
    const std::vector<RigPush> pushed = {{0, 0, 8, 2}};
    EXPECT_EQ(pushes(), c.pushed ? pushed : std::vector<RigPush>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MordaxFormatRow,
    ::testing::Values(FormatRowCase{"YuvToBayer", 0, "CAM_OUTPUT_FORMAT", 2, 0, MI_BAYER_12, true},
                      FormatRowCase{"TestOnlyStoresNothing", 0, "CAM_OUTPUT_FORMAT", 2, 1, MI_YCBCR, false},
                      FormatRowCase{"SameTypeNoPush", 0, "CAM_OUTPUT_FORMAT", 1, 0, MI_YCBCR, false},
                      FormatRowCase{"BayerWidth", 2, "CAM_OUTPUT_FORMAT_BAYER_WIDTH", 16, 0, MI_BAYER_16, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A request bit waits, read from the chip every 10 ms for up to 100 ms,
// until the firmware clears it.
struct RequestCase {
    // sleeps is the exact list of waits in milliseconds, so it checks both the step and the number
    // of steps.
    const char *name;
    mi_u32 value;
    int testOnly;
    bool firmwareClears;
    std::vector<int> sleeps;
};

void PrintTo(const RequestCase &c, std::ostream *os)
{
    *os << c.name;
}

class MordaxRequest : public Mordax, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(MordaxRequest, WaitsForEachAskedBit)
{
    const RequestCase &c = GetParam();
    const mi_u32 addr = reg("CAM_SENSOR_CONTROL_REQUEST")->reg_addr;
    if (c.firmwareClears)
        onSleep() = [this, addr] { deviceReg(addr) = 0; };
    EXPECT_EQ(write("CAM_SENSOR_CONTROL_REQUEST", c.value, c.testOnly), 0u);
    EXPECT_EQ(sleeps(), c.sleeps);
    EXPECT_TRUE(pushes().empty());
}

// Each bit has a limit of its own: one bit never cleared gives 10 waits, two give 20. Value 0x4
// holds neither of the two bits and does not wait at all.
INSTANTIATE_TEST_SUITE_P(Rows, MordaxRequest,
                         ::testing::Values(RequestCase{"ExposureUpToItsBound", 1, 0, false, std::vector<int>(10, 10)},
                                           RequestCase{"BothInTurn", 3, 0, false, std::vector<int>(20, 10)},
                                           RequestCase{"ClearedByTheFirmware", 3, 0, true, {10}},
                                           RequestCase{"TestOnlyWaitsForNothing", 3, 1, false, {}},
                                           RequestCase{"NoBitNoWait", 0x4, 0, false, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

// The far sensor's description in a sensor-data folder of the test's own.
class MordaxFar : public Mordax {
  protected:
    // As in any test with a private data home, the variable must be set before mi_SensorData() is
    // asked, and the test is skipped when the answer is another folder.
    void SetUp() override
    {
        Mordax::SetUp();
        const std::string sensorData = home.path() + "/sensor_data";
        std::filesystem::create_directories(sensorData);
        setenv("MI_HOME", home.path().c_str(), 1);
        if (sensorData != mi_SensorData())
            GTEST_SKIP() << "another data home was fixed earlier in this process";
        // Only the path is formed here. The file stays absent so that the test can first see the
        // load fail.
        far = sensorData + "/NV1600-REV1-DEV.sdat";
        // Looks up the lowest 16-bit id that maps to part 60 instead of fixing one in the test.
        // Zero means none was found, which the assertion below catches.
        for (mi_u32 v = 1; v < 0x10000 && !modelId; ++v)
            if (misc_sensorType(v) == 60)
                modelId = v;
        ASSERT_NE(modelId, 0u);
        // Written to the device itself and not through the camera, as a chip reporting its own id.
        deviceReg(reg("CAM_SENSOR_CONTROL_MODEL_ID")->reg_addr) = modelId;
    }
    void TearDown() override
    {
        unsetenv("MI_HOME");
        Mordax::TearDown();
    }
    TempFolder home;
    std::string far;
    mi_u32 modelId = 0;
};

// Three commands in an order that matters. Without the file the load finds nothing and answers
// 0x41; once the file exists the same command answers 0x141, so the first failure must not be
// remembered. The last command, a different one, finds the sensor in place and drops the bit 0x100
// again.
TEST_F(MordaxFar, FarDescriptionLoadsOnce)
{
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8E00), 0x41u);
    EXPECT_EQ(cam->sensor->far1_sensor, nullptr);
    // The stream is a temporary and closes with this statement, before the next command reads the
    // file.
    std::ofstream(far) << "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1600\"\nSHIP_BASE_ADDRESS = 0x30\n[END]\n"
                          "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 8\n[END]\n"
                          "[REGISTERS]\nGAIN = {0x3000, CORE, 0xFF, RW, 0, \"Gain\", \"\"}\n[END]\n";
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8E00), 0x141u);
    ASSERT_NE(cam->sensor->far1_sensor, nullptr);
    EXPECT_EQ(cam->sensor->far1_sensor->ship_addr, 0x30u);
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8100), 0x41u) << "already there";
}

} // namespace
