// The register-write hook: what the record learns from a write, the family
// it is handed to by part id, the plug-in's own hook, and the may-stream test.
#include "sensor_rig.h"

#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_imagetypes.h"

#include <string>
#include <vector>

namespace {

constexpr unsigned kGain = 0x3028, kInteg = 0x3012;

// Shared between a test and recording_hook, which is a plain function pointer and has no other way
// to carry state. The two vectors collect what the hook was given; answer and newWidth tell it
// what to do.
struct Seen {
    std::vector<std::string> regs;
    std::vector<int> testOnly;
    unsigned answer = 0;
    mi_u32 newWidth = 0;
} gSeen;

// Stands in for a family's register hook. It logs the register and the test-only flag, then
// returns whatever answer the test has set.
unsigned recording_hook(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32, mi_u32, mi_u32, int testOnly)
{
    gSeen.regs.push_back(reg->unique_desc);
    gSeen.testOnly.push_back(testOnly);
    // Resizing the sensor inside the hook shows whether misc_regControl refreshes the main stream
    // after the family has run. Zero, the default, leaves the sensor alone.
    if (gSeen.newWidth)
        record->camera->sensor->width = gSeen.newWidth;
    return gSeen.answer;
}

// This conversion and tenth_of_code use different factors so that a result shows which of the two
// was called: code 0x150 is 336, which gives 168 here and 33.6 there.
double half_of_code(_mi_sensorControl_t *, mi_u32 code)
{
    return code * 0.5;
}

double tenth_of_code(_mi_sensorControl_t *, mi_u32 code)
{
    return code * 0.1;
}

class Hook : public SensorRig {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        // gSeen is global and outlives a test, so the log and the answer of the previous one have
        // to be cleared.
        gSeen = Seen{};
        // GAIN carries two bitfields: A, whose value is shifted down by four bits, and CHIP_ENABLE
        // in bit 0, which the ChipEnable cases rely on.
        describe("NV1270", reg_line("GAIN", kGain, 0) + field_line("A", 0x00F0) + field_line("CHIP_ENABLE", 0x0001) +
                               reg_line("INTEG", kInteg));
        family.regControl = recording_hook;
        // The hook must be installed under the family that this part is routed to, or
        // misc_regControl would never reach it.
        install(MISC_Caldrin);
        record.gain_functions.regToValue = half_of_code;
        record.gain_functions.globalRegToValue = tenth_of_code;
    }
    // Calls the hook directly with an old and a new value. This helper writes nothing to the
    // device, so a test sees only what the hook itself does. The default mask covers a full 16-bit
    // register.
    unsigned write(const char *name, mi_u32 oldValue, mi_u32 newValue, int testOnly, mi_u32 mask = 0xFFFF)
    {
        return misc_regControl(&record, reg(name), oldValue, newValue, mask, testOnly);
    }
    // Asks the register cache alone, so success means that a value is held there and not that the
    // device could be read.
    bool cached(const char *name)
    {
        mi_u32 v = 0;
        return mi_GetRegCacheValueReg(cam, reg(name), &v) == MI_CAMERA_SUCCESS;
    }
};

TEST_F(Hook, TestOnlyLeavesTheRecordButRefreshesTheMainStream)
{
    // The names tie GAIN and INTEG to record fields. Without them a write would have nothing to
    // decode, and the unchanged values below would prove nothing.
    snprintf(record.green1_gain_reg, sizeof record.green1_gain_reg, "GAIN");
    snprintf(record.integ_reg, sizeof record.integ_reg, "INTEG");
    record.exposure = 0.25;
    record.green1_gain = 0.5;
    useCache(1);
    _mi_sensor_t *s = cam->sensor;
    mi_u32 v = 0;
    // Reading once puts GAIN in the cache, so there is an entry that could be lost.
    mi_ReadSensorRegStr(cam, "GAIN", "", &v);
    ASSERT_TRUE(cached("GAIN"));
    // The answer includes 0x40, the bit that makes a real write drop the cache in the next test.
    // Here the call is test-only, so the entry has to survive.
    gSeen.answer = 0x41;
    gSeen.newWidth = 320;
    EXPECT_EQ(write("GAIN", 0, 8, 1), 0x41u);
    // Decoding the written code 8 would have given 8 * 0.5 = 4, so 0.5 shows that the gain was
    // left alone.
    EXPECT_EQ(record.green1_gain, 0.5);
    EXPECT_EQ(record.exposure, 0.25);
    EXPECT_TRUE(cached("GAIN"));
    // The new width reaches the stream even for a test-only call, while the height still follows
    // the sensor's own value.
    EXPECT_EQ(record.stream_width[0], 320);
    EXPECT_EQ(record.stream_height[0], static_cast<int>(s->height));
    EXPECT_EQ(gSeen.testOnly, std::vector<int>{1});
}

TEST_F(Hook, RealWriteThatMakesTheCacheStaleDropsIt)
{
    useCache(1);
    mi_u32 v = 0;
    // INTEG is cached but GAIN is written, so losing the INTEG entry shows that the whole cache is
    // dropped and not just the written register.
    mi_ReadSensorRegStr(cam, "INTEG", "", &v);
    gSeen.answer = 0x40;
    EXPECT_EQ(write("GAIN", 0, 8, 0), 0x40u);
    EXPECT_FALSE(cached("INTEG"));
    mi_ReadSensorRegStr(cam, "INTEG", "", &v);
    // INTEG is cached again first. An answer without 0x40 must then leave the cache in place, even
    // for a real write.
    gSeen.answer = 0x1;
    write("GAIN", 0, 8, 0);
    EXPECT_TRUE(cached("INTEG"));
}

TEST_F(Hook, WrittenGainsAreDecodedThroughTheFamilyConversion)
{
    // Three ways of naming one register: a bitfield after a colon, another letter case, and the
    // plain name. The global gain goes through globalRegToValue, the others through regToValue.
    snprintf(record.green1_gain_reg, sizeof record.green1_gain_reg, "GAIN:A");
    snprintf(record.red_gain_reg, sizeof record.red_gain_reg, "gain");
    snprintf(record.global_gain_reg, sizeof record.global_gain_reg, "GAIN");
    double blue = record.blue_gain;
    // Bitfield A of 0x0150 is (0x0150 & 0x00F0) >> 4 = 5, so green1 gets 5 * 0.5, while red uses
    // all 336 counts.
    write("GAIN", 0, 0x0150, 0);
    EXPECT_DOUBLE_EQ(record.green1_gain, 2.5); // bitfield A holds 5
    EXPECT_DOUBLE_EQ(record.red_gain, 0x150 * 0.5);
    EXPECT_DOUBLE_EQ(record.global_gain, 0x150 * 0.1);
    // Blue was not tied to GAIN, so its value must not move.
    EXPECT_EQ(record.blue_gain, blue);
    // With no conversion function the gain falls back to 1.0 and does not keep the 168 decoded
    // just before.
    record.gain_functions.regToValue = nullptr;
    write("GAIN", 0, 0x0150, 0);
    EXPECT_DOUBLE_EQ(record.red_gain, 1.0);
}

TEST_F(Hook, AllGainsRegisterSetsTheFourColours)
{
    // One name here stands for all four colours. Bitfield A of 0x0030 is 3, so each colour becomes
    // 3 * 0.5 = 1.5.
    snprintf(record.all_gain_reg, sizeof record.all_gain_reg, "GAIN:A");
    write("GAIN", 0, 0x0030, 0);
    for (double g : {record.red_gain, record.green1_gain, record.green2_gain, record.blue_gain})
        EXPECT_DOUBLE_EQ(g, 1.5);
}

TEST_F(Hook, IntegrationWriteRefreshesTheExposure)
{
    snprintf(record.fine_integ_reg, sizeof record.fine_integ_reg, "INTEG");
    // An exposure that no calculation should give, so any refresh is visible.
    record.exposure = -1;
    write("INTEG", 0, 100, 0);
    EXPECT_NE(record.exposure, -1);
    EXPECT_DOUBLE_EQ(record.exposure, misc_getExposure(&record));
    EXPECT_EQ(write("INTEG", 0, 100, 0), 0u);
    // A null register returns 0 and never reaches the family hook, which is why three calls leave
    // only two entries in the log.
    EXPECT_EQ(misc_regControl(&record, nullptr, 0, 1, 1, 0), 0u);
    EXPECT_EQ(gSeen.regs.size(), 2u);
}

// A write that moves the row time moves the exposure of the rows in force,
// whichever register it is: the line length, or what divides the clock.
struct RowTimeCase {
    const char *name;
    const char *part;
    std::string registers;
    std::vector<std::pair<unsigned, mi_u32>> chip; // what the sensor holds before the write
    // Only the bits in mask change; the other bits of the written register keep what the sensor
    // held.
    const char *written;
    mi_u32 mask, value;
    double seconds; // the exposure afterwards
    // GoogleTest finds this overload by argument-dependent lookup and prints the case name instead
    // of the raw bytes of the struct.
    friend void PrintTo(const RowTimeCase &c, std::ostream *os) { *os << c.name; }
};

class RowTimeWrite : public SensorRig, public ::testing::WithParamInterface<RowTimeCase> {};

TEST_P(RowTimeWrite, ExposureFollowsTheNewRowTime)
{
    const RowTimeCase &c = GetParam();
    describe(c.part, c.registers);
    // Loaded after the description, so these values and not the described defaults are in force
    // when the exposure is taken.
    for (auto [addr, value] : c.chip)
        deviceReg(addr) = value;
    // The expected times all divide by this same rate, 148.5e6.
    record.master_clock = 148500000;
    // The result is dropped on purpose. Running the calculation before the write means that
    // anything the record keeps from it belongs to the old row time.
    misc_getExposure(&record);
    _mi_reg_data_t *r = reg(c.written);
    ASSERT_NE(r, nullptr);
    mi_u32 before = 0;
    ASSERT_EQ(mi_ReadSensorReg(cam, r, &before), MI_CAMERA_SUCCESS);
    // For ParallelPortOff the register holds 0x0098 and the mask is 0x0080, so the new value is
    // 0x0018 and the neighbouring bits stay set.
    const mi_u32 after = (before & ~c.mask) | (c.value & c.mask);
    // The device gets the value before the hook is told, so an exposure worked out from the
    // registers already meets the new setting.
    ASSERT_EQ(mi_WriteSensorReg(cam, r, after), MI_CAMERA_SUCCESS);
    misc_regControl(&record, r, before, after, c.mask, 0);
    EXPECT_NEAR(record.exposure, c.seconds, 1e-9);
}

// The exposure is rows times clocks per row over the pixel rate: 1024 * 2200 / 148.5e6 is about
// 15.2 ms when nothing divides the clock.
const std::string kLineTiming = reg_line("COARSE_INTEGRATION_TIME", 0x3012) + reg_line("LINE_LENGTH_PCK", 0x300C);
// The port bit halves the pixel rate of a sensor whose row counts pixel
// clocks of the port.
const std::string kPortTiming =
    kLineTiming + reg_line("RESET_REGISTER", 0x301A) + field_line("STREAM", 0x0004) + field_line("PARALLEL_EN", 0x0080);
// Two separate influences on the row time: PIXCLK_SPEED stretches it by its value, and LOW_POWER
// doubles it.
const std::string kRowSpeed = kLineTiming + reg_line("ROW_SPEED", 0x3028) + field_line("PIXCLK_SPEED", 0x0007) +
                              reg_line("READ_MODE", 0x3040) + field_line("LOW_POWER", 0x0200);
// 0x0098 has the PARALLEL_EN bit 0x0080 set, so these cases start at half the pixel rate and the
// doubled row time.
const std::vector<std::pair<unsigned, mi_u32>> kPortChip = {{0x3012, 1024}, {0x300C, 2200}, {0x301A, 0x0098}};
// Address 0x3028 is ROW_SPEED for one part and PIXCLK_SPEED_CTRL_REG for another, so one starting
// state serves both.
const std::vector<std::pair<unsigned, mi_u32>> kSpeedChip = {{0x3012, 1024}, {0x300C, 2200}, {0x3028, 1}};

// The speed registers do not scale alike: ROW_SPEED 3 makes the row time three times as long,
// while 2 in PIXCLK_SPEED_CTRL_REG makes it four times as long. LineLength keeps the port's factor
// of 2 on top of the longer line.
INSTANTIATE_TEST_SUITE_P(Writes, RowTimeWrite,
                         ::testing::Values(RowTimeCase{"LineLength", "NV1890", kPortTiming, kPortChip,
                                                       "LINE_LENGTH_PCK", 0xFFFF, 4400, 1024 * 4400 * 2 / 148.5e6},
                                           RowTimeCase{"ParallelPortOff", "NV1890", kPortTiming, kPortChip,
                                                       "RESET_REGISTER", 0x0080, 0, 1024 * 2200 / 148.5e6},
                                           RowTimeCase{"RowSpeedDivider", "NV1270", kRowSpeed, kSpeedChip, "ROW_SPEED",
                                                       0x0007, 3, 1024 * 2200 * 3 / 148.5e6},
                                           RowTimeCase{"LowPowerRows", "NV1270", kRowSpeed, kSpeedChip, "READ_MODE",
                                                       0x0200, 0x0200, 1024 * 2200 * 2 / 148.5e6},
                                           RowTimeCase{"SpeedControlRegister", "NV2050",
                                                       kLineTiming + reg_line("PIXCLK_SPEED_CTRL_REG", 0x3028),
                                                       kSpeedChip, "PIXCLK_SPEED_CTRL_REG", 0xFFFF, 2,
                                                       1024 * 2200 * 4 / 148.5e6}),
                         [](const auto &info) { return std::string(info.param.name); });

// Returns a bit that the family hook is not set to return, so the two answers can be told apart
// once they are combined.
unsigned plugin_hook(_mi_sensorControl_t *, _mi_reg_data_t *, mi_u32, mi_u32, mi_u32, int)
{
    return 0x100;
}

TEST_F(Hook, PluginTransportAddsItsOwnFlags)
{
    // Static, so the table outlives the test body that passes its address on.
    static const misc_plugin_entries_t entries{plugin_hook, nullptr, nullptr};
    misc_setPluginEntries(&entries);
    gSeen.answer = 0x1;
    // The plug-in entries are already registered, but with the ordinary transport they add
    // nothing. Only after the transport changes does the result become 0x1 with 0x100 added, which
    // is 0x101.
    EXPECT_EQ(write("GAIN", 0, 1, 1), 0x1u);
    cam->transport_type = MI_TRANSPORT_PLUGIN;
    EXPECT_EQ(write("GAIN", 0, 1, 1), 0x101u);
}

// A write given as old value, new value and mask. The result wanted is 2 when it stops the chip, 4
// when it starts it and 0 when it does neither.
struct ChipCase {
    mi_u32 oldValue, newValue, mask;
    unsigned want;
};

class ChipEnable : public Hook, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(ChipEnable, StopStartOrNothing)
{
    const ChipCase &c = GetParam();
    // Both functions must give the same answer for this register, whose bit 0 is CHIP_ENABLE.
    EXPECT_EQ(_chipEnableReg(&record, reg("GAIN"), c.oldValue, c.newValue, c.mask), c.want);
    EXPECT_EQ(_controlMode(&record, reg("GAIN"), c.oldValue, c.newValue, c.mask), c.want);
}

// Only a real change of bit 0 counts. Writing 1 over 1 gives 0, as does a mask of 0xFFFE that
// leaves the bit out, and going from 0x10 to 0x20 touches only bitfield A.
INSTANTIATE_TEST_SUITE_P(Cases, ChipEnable,
                         ::testing::Values(ChipCase{1, 0, 0xFFFF, 2}, ChipCase{0, 1, 0xFFFF, 4},
                                           ChipCase{1, 1, 0xFFFF, 0}, ChipCase{1, 0, 0xFFFE, 0},
                                           ChipCase{0x10, 0x20, 0xFFFF, 0}));

// The family depends on the role as well as the part: part 37 has no family for register control
// but has one for the may-stream question.
struct RouteCase {
    misc_role role;
    mi_u32 part;
    misc_family want;
};

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, PartGoesToItsFamily)
{
    EXPECT_EQ(misc_routeFamily(GetParam().role, GetParam().part), GetParam().want);
}

// Parts 36, 37 and 81 each appear under two roles with different answers. Parts 117 and 118 are
// neighbours in different families, and 119 and 1000 must give no family instead of the nearest
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Routes,
    ::testing::Values(RouteCase{MISC_ROLE_REG_CONTROL, 37, MISC_NO_FAMILY},
                      RouteCase{MISC_ROLE_PLAY_CAPABLE, 37, MISC_CaldrinSOC},
                      RouteCase{MISC_ROLE_REG_CONTROL, 36, MISC_BITMAP},
                      RouteCase{MISC_ROLE_PLAY_CAPABLE, 36, MISC_NO_FAMILY},
                      RouteCase{MISC_ROLE_REG_CONTROL, 81, MISC_Zennik},
                      RouteCase{MISC_ROLE_PLAY_CAPABLE, 81, MISC_NO_FAMILY},
                      RouteCase{MISC_ROLE_PLAY_CAPABLE, 83, MISC_Zennik},
                      RouteCase{MISC_ROLE_REG_CONTROL, 117, MISC_Caldrin},
                      RouteCase{MISC_ROLE_REG_CONTROL, 118, MISC_FORNIK},
                      RouteCase{MISC_ROLE_REG_CONTROL, 2, MISC_NO_FAMILY},
                      RouteCase{MISC_ROLE_REG_CONTROL, 119, MISC_NO_FAMILY},
                      RouteCase{MISC_ROLE_REG_CONTROL, 1000, MISC_NO_FAMILY},
                      RouteCase{MISC_ROLE_VIEWFINDER, 98, MISC_Orvask},
                      RouteCase{MISC_ROLE_VIEWFINDER, 84, MISC_Hesnar},
                      RouteCase{MISC_ROLE_FIRMWARE_RUNNING, 110, MISC_ZAMHD},
                      RouteCase{MISC_ROLE_CMD_CONTROL, 114, MISC_MORDAX},
                      RouteCase{MISC_ROLE_BAYER_PATTERN, 17, MISC_Ivrand},
                      RouteCase{MISC_ROLE_BUFFER_SIZE, 44, MISC_BexmorSOCJ}));

// Refuses whatever camera it is given, so an answer of 1 can only mean that it was not asked.
int cannot_stream(_mi_camera_t *)
{
    return 0;
}

struct StreamCase {
    const char *part;
    int want;
};

class MayStream : public SensorRig, public ::testing::WithParamInterface<StreamCase> {};

// Every family that may answer "no" is registered: only the route decides.
TEST_P(MayStream, OnlyARoutedFamilyCanRefuse)
{
    describe(GetParam().part, reg_line("GAIN", kGain));
    family.play_capable = cannot_stream;
    // Starts after MISC_NO_FAMILY, which marks the absence of a family, and relies on the
    // enumerators being consecutive up to MISC_FAMILY_COUNT.
    for (int f = MISC_NO_FAMILY + 1; f < MISC_FAMILY_COUNT; ++f)
        install(static_cast<misc_family>(f));
    EXPECT_EQ(misc_play_capable(cam), GetParam().want);
}

// A want of 1 marks a part with no family in this role: the answer is then yes, although every
// family installed would refuse.
INSTANTIATE_TEST_SUITE_P(Cases, MayStream,
                         ::testing::Values(StreamCase{"NV1370", 0}, StreamCase{"NV1360", 1}, StreamCase{"NV1270", 0},
                                           StreamCase{"NV1040", 1}, StreamCase{"NV1010", 1},
                                           StreamCase{"NV2190", 1}));

TEST_F(SensorRig, NullCameraMayNotStreamAndPluginDecidesForItself)
{
    describe("NV1040", reg_line("GAIN", kGain));
    // This yes is the baseline: the same part is refused below purely because of its transport or
    // the plug-in.
    EXPECT_EQ(misc_play_capable(cam), 1);
    cam->transport_type = MI_TRANSPORT_NULL;
    EXPECT_EQ(misc_play_capable(cam), 0);
    // Only the may-stream entry is filled. Under the plug-in transport its refusal replaces the
    // yes that this part got above.
    static const misc_plugin_entries_t entries{nullptr, cannot_stream, nullptr};
    misc_setPluginEntries(&entries);
    cam->transport_type = MI_TRANSPORT_PLUGIN;
    EXPECT_EQ(misc_play_capable(cam), 0);
    EXPECT_EQ(misc_play_capable(nullptr), 0);
}

// Hands the command back, so the return value shows that the number arrived unchanged.
unsigned command_hook(_mi_sensorControl_t *, int command, int)
{
    return static_cast<unsigned>(command);
}

TEST_F(SensorRig, FirmwareCommandsGoToTheirFamily)
{
    describe("NV1540", reg_line("GAIN", kGain), "YCBCR");
    // With no family installed yet, a command has no taker and returns 0.
    EXPECT_EQ(misc_cmdControl(&record, 0x41, 1), 0u);
    family.cmdControl = command_hook;
    install(MISC_HaltorSOC);
    // Changed behind the record's back: the command call has to bring the main stream's width up
    // to date.
    cam->sensor->width = 100;
    EXPECT_EQ(misc_cmdControl(&record, 0x41, 1), 0x41u);
    EXPECT_EQ(record.stream_width[0], 100);
}

TEST(RgbFormat, IndexToImageType)
{
    EXPECT_EQ(get_rgb_format(0), MI_RGB565);
    EXPECT_EQ(get_rgb_format(1), MI_RGB555);
    EXPECT_EQ(get_rgb_format(2), MI_RGB444X);
    EXPECT_EQ(get_rgb_format(3), MI_RGBX444);
    // An index past the last format or below zero gives 0 and does not read outside the table.
    EXPECT_EQ(get_rgb_format(4), 0);
    EXPECT_EQ(get_rgb_format(-1), 0);
}

} // namespace
