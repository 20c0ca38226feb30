// Register helpers: masked bit work, names, the sensors' 16-bit float, and
// reads that choose the cache and always give the caller's mode back.
#include "sensor_rig.h"

#include "sensorlib/misc_helpers.h"

#include <cctype>
#include <cstring>

namespace {

// The helper under test has already run when a case is built, so got holds its answer and the test
// body only compares.
struct BitCase {
    const char *what;
    mi_u32 got;
    mi_u32 want;
};

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "float -1"
// becomes "float__1". Two cases whose names differ only in punctuation would collide.
std::string test_name(const char *what)
{
    std::string name = what;
    // The cast matters: isalnum is undefined for a negative char.
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class Bits : public ::testing::TestWithParam<BitCase> {};

TEST_P(Bits, Answer)
{
    EXPECT_EQ(GetParam().got, GetParam().want) << GetParam().what;
}

// The float codes hold the sign in bit 15, the fraction in the bits from 14 down, and the exponent
// plus 16 in the low five. So 1.5 is 0x4000 for the half plus 0x10 for the power 0. 1.9999 rounds
// its fraction up to a whole and carries into the exponent, giving 0x0011, which is 2. 65536 needs
// exponent 32, one past the field, and saturates with its sign kept. For _bitChanged the last
// argument is the mask: 0x10 and 0x30 differ in 0x20 only.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bits,
    ::testing::Values(BitCase{"bitValue", _bitValue(0xABCD, 0x0F00), 0xB}, BitCase{"bitValue mask 0", _bitValue(0xABCD, 0), 0},
                      BitCase{"regValue", _regValue(3, 0x30), 0x30},
                      BitCase{"regValue unmasked", _regValue(0xFF, 0x30), 0xFF0},
                      BitCase{"regValue mask 0", _regValue(0xFF, 0), 0},
                      BitCase{"bitChanged", _bitChanged(0x10, 0x30, 0x20), 0x20},
                      BitCase{"bitChanged outside", _bitChanged(0x10, 0x30, 0x10), 0},
                      BitCase{"zoom fits", static_cast<mi_u32>(_checkValidContZoom(640, 0, 632)), 0},
                      BitCase{"zoom end over", static_cast<mi_u32>(_checkValidContZoom(640, 0, 633)), 16},
                      BitCase{"zoom reversed", static_cast<mi_u32>(_checkValidContZoom(640, 10, 9)), 16},
                      BitCase{"skip 4", static_cast<mi_u32>(_calcSkip(1, 1, 0)), 4},
                      BitCase{"skip none", static_cast<mi_u32>(_calcSkip(0, 0, 0)), 0},
                      BitCase{"skip 8", static_cast<mi_u32>(_calcSkip(0, 0, 1)), 8},
                      BitCase{"float 1", _floatToFloat16(1.0f, 16), 0x0010},
                      BitCase{"float -1", _floatToFloat16(-1.0f, 16), 0x8010},
                      BitCase{"float 1.5", _floatToFloat16(1.5f, 16), 0x4010},
                      BitCase{"float too big", _floatToFloat16(65536.0f, 16), 0x7FFF},
                      BitCase{"float too big negative", _floatToFloat16(-65536.0f, 16), 0xFFFF},
                      BitCase{"float zero keeps no sign", _floatToFloat16(-0.0f, 16), 0},
                      BitCase{"float too small negative", _floatToFloat16(-1e-7f, 16), 0x8000},
                      BitCase{"float rounds up to next power", _floatToFloat16(1.9999f, 16), 0x0011},
                      BitCase{"float coarse precision", _floatToFloat16(1.75f, 8), 0x6010},
                      BitCase{"64-bit field read", _get_val(0x1, 0x80000000u, 0x3, 0x80000000u), 0x3}),
    [](const ::testing::TestParamInfo<BitCase> &info) { return test_name(info.param.what); });

TEST(Float16, CodesReadBackAsTheirValue)
{
    // Each value fits the short fraction exactly, so the round trip loses nothing; 1000 is
    // 1.953125 times 512.
    for (float x : {1.0f, -1.0f, 1.5f, 0.25f, 3.0f, -1000.0f})
        EXPECT_FLOAT_EQ(_float16ToFloat(_floatToFloat16(x, 16)), x);
}

TEST(Split, FirstColonSeparatesRegisterFromBitfield)
{
    char reg[256], field[256];
    EXPECT_EQ(misc_splitRegisterBitfield("A:B:C", reg, field), 1);
    EXPECT_STREQ(reg, "A");
    EXPECT_STREQ(field, "B:C");
    // The return value says only whether a bitfield was split off. A plain name and a null one
    // both give 0, and reg tells them apart.
    EXPECT_EQ(misc_splitRegisterBitfield("PLAIN", reg, field), 0);
    EXPECT_STREQ(reg, "PLAIN");
    EXPECT_STREQ(field, "");
    EXPECT_EQ(misc_splitRegisterBitfield(nullptr, reg, field), 0);
    EXPECT_STREQ(reg, "");
}

// A name from a preset or script that does not fit is never cut to one
// that might name another register.
TEST(Split, NameTooLongForItsBufferGivesNothing)
{
    // Filled beforehand, so that an empty string afterwards shows the call cleared it.
    char reg[256] = "x", field[256] = "y";
    std::string longReg(256, 'R');
    EXPECT_EQ(misc_splitRegisterBitfield((longReg + ":F").c_str(), reg, field), 0);
    EXPECT_STREQ(reg, "");
    EXPECT_STREQ(field, "");
    // Here the register part would fit, yet it is dropped along with the field that does not.
    EXPECT_EQ(misc_splitRegisterBitfield(("R:" + std::string(300, 'F')).c_str(), reg, field), 0);
    EXPECT_STREQ(reg, "");
    // 255 characters and the terminator fill the buffer exactly, the longest name that is kept.
    std::string fits(255, 'R');
    EXPECT_EQ(misc_splitRegisterBitfield(fits.c_str(), reg, field), 0);
    EXPECT_EQ(strlen(reg), 255u);
}

TEST(Names, CompareIgnoresCaseAndTheBitfield)
{
    EXPECT_EQ(_regCompare("ANALOG_GAIN", "analog_gain:GAIN_CODE"), 0);
    EXPECT_EQ(_regCompare("ANALOG_GAIN", "ANALOG_GAIN"), 0);
    // A name that is only the start of the other must differ, whichever side is the shorter.
    EXPECT_NE(_regCompare("ANALOG_GAIN", "ANALOG"), 0);
    EXPECT_NE(_regCompare("ANALOG", "ANALOG_GAIN:X"), 0);
}

TEST(Text, TrimKeepsTheFirstWord)
{
    char text[] = "  ab cd";
    EXPECT_STREQ(_strtrim(text), "ab");
    char blank[] = "   ";
    EXPECT_STREQ(_strtrim(blank), "");
}

TEST(Lanes, SwapsChooseTheYcbcrOrder)
{
    _mi_sensorControl_t r{};
    // Rows are indexed by redblue_swap * 2 + byte_swap. The red-blue swap exchanges offsets 0 and
    // 2, the byte swap flips 0 with 1 and 2 with 3; the last row is the first swap followed by the
    // second.
    const uint8_t want[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 1, 0, 3}, {3, 0, 1, 2}};
    for (int i = 0; i < 4; ++i) {
        r.redblue_swap = i >> 1;
        r.byte_swap = i & 1;
        EXPECT_EQ(_ycbcrOffsets(&r), &r);
        EXPECT_EQ(memcmp(r.ycbcr_offsets, want[i], 4), 0) << i;
    }
}

TEST(Wide, FieldWrittenAcrossTheWordBoundary)
{
    mi_u32 high = 0, low = 0;
    // The three-bit field covers bits 31 to 33, so the value 7 leaves its lowest bit in the low
    // word and two bits in the high one.
    _write_val(0x7, 0x3, 0x80000000u, &high, &low);
    EXPECT_EQ(high, 0x3u);
    EXPECT_EQ(low, 0x80000000u);
    // Bit 0 of the high word moves into bit 31 of the low word; the left shift carries it back.
    _shift_right(&high, &low);
    EXPECT_EQ(high, 0x1u);
    EXPECT_EQ(low, 0xC0000000u);
    _shift_left(&high, &low);
    EXPECT_EQ(high, 0x3u);
}

constexpr unsigned kMode = 0x3040;

class ReadRegister : public SensorRig {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        describe("NV1010", reg_line("READ_MODE", kMode, 0, "RW", 0xFFFF) + field_line("SKIP", 0x00F0) +
                               reg_line("NO_DEVICE", 0x3050));
    }
    mi_u32 cacheMode()
    {
        // Starts at neither 0 nor 1, so a query that sets nothing cannot pass for a real mode.
        mi_u32 v = 7;
        mi_getMode(cam, MI_USE_REG_CACHE, &v);
        return v;
    }
};

TEST_F(ReadRegister, BitfieldByCombinedOrSeparateName)
{
    deviceReg(kMode) = 0x0A50;
    // A field in the combined name wins over the separate argument. 0x0A50 under mask 0x00F0 is
    // 0x50, shifted down to 5.
    EXPECT_EQ(_readRegister(cam, "READ_MODE:SKIP", "ignored", 0), 5u);
    EXPECT_EQ(_readRegister(cam, "READ_MODE", "skip", 0), 5u);
    EXPECT_EQ(_readRegister(cam, "READ_MODE", "", 0), 0x0A50u);
    EXPECT_EQ(_readRegister(cam, "READ_MODE", nullptr, 0), 0x0A50u);
    EXPECT_EQ(_getRegDefault(cam, "NO_SUCH"), 0u);
}

TEST_F(ReadRegister, CacheOnlyWhenAllowedAndModeRestored)
{
    useCache(0);
    deviceReg(kMode) = 1;
    EXPECT_EQ(_readRegister(cam, "READ_MODE", "", 1), 1u);
    // Changed behind the library's back: an allowed read still answers the cached 1, while a
    // disallowed one fetches 2 from the device.
    deviceReg(kMode) = 2;
    EXPECT_EQ(_readRegister(cam, "READ_MODE", "", 1), 1u);
    EXPECT_EQ(_readRegister(cam, "READ_MODE", "", 0), 2u);
    EXPECT_EQ(cacheMode(), 0u);
    useCache(1);
    _readRegister(cam, "READ_MODE", "", 0);
    EXPECT_EQ(cacheMode(), 1u);
}

TEST_F(ReadRegister, FailedReadAnswersZeroAndRestoresTheMode)
{
    useCache(1);
    // Not zero, so that the 0 answered below can only come from the failure.
    deviceReg(kMode) = 0x55;
    bus.nackForever = true;
    EXPECT_EQ(_readRegister(cam, "READ_MODE", "", 0), 0u);
    EXPECT_EQ(cacheMode(), 1u);
    EXPECT_EQ(_readRegister(cam, "MISSING", "", 0), 0u);
    EXPECT_EQ(_readRegister(cam, (std::string(300, 'R') + ":SKIP").c_str(), nullptr, 0), 0u);
    EXPECT_EQ(cacheMode(), 1u);
}

TEST_F(ReadRegister, MaskOfACombinedNameOrTheFallback)
{
    EXPECT_EQ(_confirmBitmask(cam, "READ_MODE:SKIP", 0xFFFF), 0x00F0u);
    // A known register with an unknown field gives 0xFFFF, not the fallback; the fallback serves
    // plain names and unknown registers.
    EXPECT_EQ(_confirmBitmask(cam, "READ_MODE:NOPE", 0x1), 0xFFFFu);
    EXPECT_EQ(_confirmBitmask(cam, "READ_MODE", 0x1), 0x1u);
    EXPECT_EQ(_confirmBitmask(cam, "MISSING:SKIP", 0x2), 0x2u);
    EXPECT_EQ(_get_bitfieldmask(reg("READ_MODE"), "skip"), 0x00F0u);
    EXPECT_EQ(_get_bitfieldmask(reg("NO_DEVICE"), "skip"), 0u);
}

// Kept at file scope because the getFrameData hook is a plain function and cannot capture the
// test's values.
mi_u32 gFrameWords[3];

int frame_data(_mi_camera_t *, _mi_frame_data_t *data)
{
    data->data[2] = gFrameWords[0];
    data->data[404] = gFrameWords[1];
    return 0;
}

TEST_F(ReadRegister, LastFrameLengthPrefersTheCountedBytes)
{
    // With no hook installed yet the length is 0. Afterwards word 404 is used when it is not zero,
    // and word 2 otherwise.
    EXPECT_EQ(_lastFrameLength(cam), 0u);
    cam->getFrameData = frame_data;
    gFrameWords[0] = 1000;
    gFrameWords[1] = 0;
    EXPECT_EQ(_lastFrameLength(cam), 1000u);
    gFrameWords[1] = 900;
    EXPECT_EQ(_lastFrameLength(cam), 900u);
}

} // namespace
