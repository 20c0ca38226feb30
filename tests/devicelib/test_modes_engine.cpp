// Modes of the swizzle family, the output clock and HDR.
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"
#include "fake_transport.h"
#include "test_camera.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <ostream>

namespace {

// The hook is a free function with no access to the fixture, so it reports through these globals.
// SetUp clears only the count; gHookMode keeps the value of the last call and means something only
// when gHookCalls is not 0.
int gHookCalls = 0;
mi_u32 gHookMode = 0;

// Answers an error on purpose, so that a case can show the mode is still set and stored when the
// board side fails.
int count_hook(_mi_camera_t *, mi_u32 mode)
{
    ++gHookCalls;
    gHookMode = mode;
    return MI_CAMERA_ERROR;
}

class ModeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cam = make_test_camera();
        // Zeroed, so sensor fields that a test leaves alone read as 0. TearDown hands the block
        // back through _freeSensor.
        cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
        cam->sensor->sensor_type = 1;
        cam->sensor->zoom = 1;
        install_fake_transport(cam, &bus);
        gHookCalls = 0;
    }
    void TearDown() override
    {
        // Has to come before free_test_camera, because the chip table is reached through cam.
        free(cam->chip);
        _freeSensor(cam);
        free_test_camera(cam);
    }
    // The defaults describe the 10-bit port that the 4107 cases depend on. Only the product and
    // the port widths change, so a test may call this again to move the same camera to another
    // board.
    void board(int product, int version, mi_u32 bits = 10, mi_u32 clocks = 1)
    {
        cam->product_id = product;
        cam->product_version = version;
        cam->context->bitsPerClock = bits;
        cam->context->clocksPerPixel = clocks;
    }
    // Adds the single chip entry through which register 27 is reached, with 8-bit addresses and
    // 16-bit data. Call it once per test: a second call would lose the first block.
    void clockChip()
    {
        cam->chip = static_cast<_mi_chip_t *>(calloc(1, sizeof(_mi_chip_t)));
        cam->num_chips = 1;
        cam->chip[0].base_addr = kFpga;
        cam->chip[0].addr_size = 8;
        cam->chip[0].data_size = 16;
    }
    mi_u32 get(int mode)
    {
        // The odd start value exposes a getter that answers success without writing. The check is
        // an EXPECT because ASSERT cannot be used in a function that returns a value.
        mi_u32 v = 0xDEAD;
        EXPECT_EQ(mi_getMode(cam, mode, &v), MI_CAMERA_SUCCESS);
        return v;
    }
    static constexpr mi_u32 kFpga = 0x64;
    // Tests find these registers on the bus without calling clockChip, so the synthesiser needs no
    // entry in the chip table.
    static constexpr mi_u32 kSynth = 0xD2;
    _mi_camera_t *cam = nullptr;
    FakeTransport bus;
};

// ---- MI_UNSWIZZLE_MODE --------------------------------------------------------------

struct UnswizzleModeCase {
    int product;
    // swBefore is chosen to differ from swAfter, so a mode that did nothing would fail its case.
    // The exception is mode 4, which has to leave the flag alone: it starts at 2, a value the
    // other modes here do not produce, and stays 2.
    mi_u32 mode, swBefore, swAfter;
    int hookCalls;
};

// GoogleTest finds this overload by argument type and uses it to name the failing case; otherwise
// it would print the struct as raw bytes.
void PrintTo(const UnswizzleModeCase &c, std::ostream *os)
{
    *os << "product " << c.product << " mode " << c.mode << " sw " << c.swBefore << " -> " << c.swAfter;
}

class UnswizzleMode : public ModeTest, public ::testing::WithParamInterface<UnswizzleModeCase> {};

// The hook is installed for each product, so a count of 0 shows that the board was not asked. Mode
// 3 depends on who can repair: it turns the flag on for 4098 and off for 4107, where the hook is
// called instead.
TEST_P(UnswizzleMode, SwitchesSoftwareRepairByWhoCanRepair)
{
    const UnswizzleModeCase &c = GetParam();
    board(c.product, 0);
    cam->context->hwUnswizzleHook = count_hook;
    cam->context->swUnswizzle = c.swBefore;
    // A failing board hook does not fail the mode: the mode is stored.
    EXPECT_EQ(mi_setMode(cam, MI_UNSWIZZLE_MODE, c.mode), MI_CAMERA_SUCCESS);
    EXPECT_EQ(cam->context->swUnswizzle, c.swAfter);
    EXPECT_EQ(get(MI_UNSWIZZLE_MODE), c.mode);
    EXPECT_EQ(gHookCalls, c.hookCalls);
    if (c.hookCalls) {
        EXPECT_EQ(gHookMode, c.mode);
    }
}

// 4098 repairs on the host (2), 4107 on a 10-bit port on the board (1), 4101 never (0).
INSTANTIATE_TEST_SUITE_P(Cases, UnswizzleMode,
                         ::testing::Values(UnswizzleModeCase{4098, 0, 1, 0, 0}, UnswizzleModeCase{4098, 1, 1, 0, 0},
                                           UnswizzleModeCase{4098, 2, 0, 1, 0}, UnswizzleModeCase{4098, 3, 0, 1, 0},
                                           UnswizzleModeCase{4098, 4, 2, 2, 0}, UnswizzleModeCase{4107, 2, 0, 1, 1},
                                           UnswizzleModeCase{4107, 3, 1, 0, 1}, UnswizzleModeCase{4107, 0, 1, 0, 1},
                                           UnswizzleModeCase{4101, 2, 1, 0, 0}));

struct SwizzledCase {
    int product;
    mi_u32 mode, sensorType, expected;
};

void PrintTo(const SwizzledCase &c, std::ostream *os)
{
    *os << "product " << c.product << " mode " << c.mode << " type " << c.sensorType << " -> " << c.expected;
}

class DataIsSwizzled : public ModeTest, public ::testing::WithParamInterface<SwizzledCase> {};

TEST_P(DataIsSwizzled, ByModeSituationAndSensor)
{
    const SwizzledCase &c = GetParam();
    board(c.product, 0);
    cam->sensor->sensor_type = c.sensorType;
    // Written straight into the context, so the answer is computed from the mode alone, without
    // the side effects of setting it.
    cam->context->unswizzleMode = c.mode;
    EXPECT_EQ(get(MI_DATA_IS_SWIZZLED), c.expected);
    // Setting is accepted but has no effect: the 5 is dropped and the next read derives the same
    // answer again.
    EXPECT_EQ(mi_setMode(cam, MI_DATA_IS_SWIZZLED, 5), MI_CAMERA_SUCCESS);
    EXPECT_EQ(get(MI_DATA_IS_SWIZZLED), c.expected);
}

// With sensor type 1, data counts as swizzled (1) when neither side repairs it, as for 4107 in
// mode 0. The last two cases keep product and mode and change only the sensor type: 71 gives 2 and
// 110 gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, DataIsSwizzled,
                         ::testing::Values(SwizzledCase{4101, 0, 1, 0}, SwizzledCase{4098, 2, 1, 0},
                                           SwizzledCase{4098, 3, 1, 0}, SwizzledCase{4107, 1, 1, 0},
                                           SwizzledCase{4098, 1, 1, 1}, SwizzledCase{4107, 0, 1, 1},
                                           SwizzledCase{4098, 0, 71, 2}, SwizzledCase{4098, 0, 110, 0}));

// The second board call changes the answer from 1 to 0 on the same camera, so the default is
// worked out at each read. Unlike MI_DATA_IS_SWIZZLED, setting this mode is refused.
TEST_F(ModeTest, UnswizzleDefaultIsReadOnlyAndFollowsTheSituation)
{
    board(4098, 0);
    EXPECT_EQ(get(MI_SW_UNSWIZZLE_DEFAULT), 1u);
    board(4107, 0);
    EXPECT_EQ(get(MI_SW_UNSWIZZLE_DEFAULT), 0u);
    EXPECT_EQ(mi_setMode(cam, MI_SW_UNSWIZZLE_DEFAULT, 1), MI_CAMERA_ERROR);
}

TEST_F(ModeTest, HdrReDerivesTheBayerImageType)
{
    board(0, 0, 10, 1);
    cam->sensor->pixel_bits = 10;
    cam->sensor->image_type = MI_BAYER_10;
    EXPECT_EQ(mi_setMode(cam, MI_TAVU, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10_IHDR));
    EXPECT_EQ(get(MI_TAVU), 1u);
    EXPECT_EQ(mi_setMode(cam, MI_TAVU, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10));
}

// A failed read leaves the caller's variable at 77. The two directions of MI_TRIGGER answer
// different codes, so callers cannot test for just one of them.
TEST_F(ModeTest, UnnamedAndTransportModesAnswerTheirCodes)
{
    mi_u32 v = 77;
    EXPECT_EQ(mi_getMode(cam, 63, &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(mi_getMode(cam, MI_TRIGGER, &v), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_setMode(cam, MI_TRIGGER, 1), MI_CAMERA_ERROR);
}

// ---- MI_OUTPUT_CLOCK_FREQ ----------------------------------------------------------

struct FpgaClockCase {
    // code is what lands in the low four bits of register 27, and readBack is the frequency of
    // that row, which may be lower than the one asked for: 25000000 selects code 3 and reads back
    // 24000000.
    mi_u32 asked, code, readBack;
};

void PrintTo(const FpgaClockCase &c, std::ostream *os)
{
    *os << c.asked << " Hz -> code " << c.code;
}

class FpgaClock : public ModeTest, public ::testing::WithParamInterface<FpgaClockCase> {};

TEST_P(FpgaClock, PicksTheFastestRowNotAboveTheValue)
{
    const FpgaClockCase &c = GetParam();
    board(MI_PALLET_2, 170);
    clockChip();
    // The low four bits start clear and the others hold a pattern, so the check also proves that
    // the upper twelve bits survive the write: code 3 must give 0xA5F3.
    bus.devices[kFpga][27] = 0xA5F0;
    EXPECT_EQ(mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, c.asked), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.devices[kFpga][27], 0xA5F0u | c.code);
    EXPECT_EQ(get(MI_OUTPUT_CLOCK_FREQ), c.readBack);
}

// Codes do not rise with frequency: 7 is 96 MHz but 11 is 80 MHz. A request below the slowest row,
// such as 1000, still succeeds and takes code 0 at 6.75 MHz.
INSTANTIATE_TEST_SUITE_P(Cases, FpgaClock,
                         ::testing::Values(FpgaClockCase{25000000, 3, 24000000}, FpgaClockCase{100000000, 7, 96000000},
                                           FpgaClockCase{1000, 0, 6750000}, FpgaClockCase{6750000, 0, 6750000},
                                           FpgaClockCase{80000000, 11, 80000000}));

TEST_F(ModeTest, FpgaClockCodeWithoutARowIsAnError)
{
    board(MI_QUARRY, 0);
    clockChip();
    bus.devices[kFpga][27] = 0x000D;
    mi_u32 v = 5;
    EXPECT_EQ(mi_getMode(cam, MI_OUTPUT_CLOCK_FREQ, &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 5u);
}

TEST_F(ModeTest, FpgaClockFailsCleanlyWithoutAChipOrOnABusError)
{
    board(MI_PALLET_2, 0);
    EXPECT_EQ(mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, 24000000), MI_CAMERA_ERROR);
    clockChip();
    bus.devices[kFpga][27] = 0x10;
    // The bus error must come back as its own code, not as the general error, and the register
    // must keep its 0x10.
    bus.timeouts = 1;
    EXPECT_EQ(mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, 24000000), MI_I2C_TIMEOUT);
    EXPECT_EQ(bus.devices[kFpga][27], 0x10u);
}

TEST_F(ModeTest, SynthesiserReachesAnExactFrequencyAndReadsItBack)
{
    board(MI_PALLET_3, 0);
    EXPECT_EQ(mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, 27000000), MI_CAMERA_SUCCESS);
    auto &regs = bus.devices[kSynth];
    EXPECT_EQ(regs[19], 0xF5u);
    EXPECT_EQ(regs[18], 0x30u);
    // 12 MHz divided reference x 18 / 8.
    EXPECT_EQ(regs[64], 0xC0u);
    EXPECT_EQ(regs[65], 5u);
    EXPECT_EQ(regs[66], 0u);
    EXPECT_EQ(regs[12], 8u);
    EXPECT_EQ(regs[71], 8u);
    EXPECT_EQ(regs[68], 0x20u);
    EXPECT_EQ(regs[9], 1u);
    ASSERT_FALSE(bus.log.empty());
    // Register 9 switches the output, 1 for on and 0 for off, and is written last, after the
    // dividers are in place.
    EXPECT_EQ(bus.log.front().addr, 19u);
    EXPECT_EQ(bus.log.back().addr, 9u);
    EXPECT_EQ(get(MI_OUTPUT_CLOCK_FREQ), 27000000u);
}

TEST_F(ModeTest, SynthesiserNearFrequencyAndOff)
{
    board(MI_PALLET_2X, 0);
    EXPECT_EQ(mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, 37125000), MI_CAMERA_SUCCESS);
    mi_u32 v = get(MI_OUTPUT_CLOCK_FREQ);
    // The value read back is the frequency the dividers really give, so it may miss the request
    // slightly; 1000 Hz is under 0.003 percent here.
    EXPECT_NEAR(static_cast<double>(v), 37125000.0, 1000.0);
    EXPECT_EQ(mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.devices[kSynth][9], 0u);
    EXPECT_EQ(get(MI_OUTPUT_CLOCK_FREQ), 0u);
}

// Unlike the FPGA boards, which fall back to their slowest row for 1000 Hz, the synthesiser
// refuses.
TEST_F(ModeTest, SynthesiserOutOfReachAnswersAnError)
{
    board(MI_PALLET_3, 0);
    EXPECT_EQ(mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, 1000), MI_CAMERA_ERROR);
}

TEST_F(ModeTest, SynthesiserWithNoOutputDividerIsAnErrorNotACrash)
{
    board(MI_PALLET_3, 0);
    bus.devices[kSynth][9] = 1;
    // The output is on, so the getter has to go on to the divider. 0x80 leaves the divider bits at
    // zero, and dividing by them would crash; the answer must be an error with v untouched.
    bus.devices[kSynth][12] = 0x80;
    mi_u32 v = 3;
    EXPECT_EQ(mi_getMode(cam, MI_OUTPUT_CLOCK_FREQ, &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 3u);
}

TEST_F(ModeTest, OutputClockOnOtherBoardsIsTheTransports)
{
    board(MI_TORMUL, 0);
    mi_u32 v = 0;
    EXPECT_EQ(mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, 24000000), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_getMode(cam, MI_OUTPUT_CLOCK_FREQ, &v), MI_CAMERA_NOT_SUPPORTED);
}

} // namespace
