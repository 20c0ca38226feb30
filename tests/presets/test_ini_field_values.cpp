// Values of FIELD_WR lines against the register or bitfield they name: a
// hexadecimal pattern keeps only the bits the mask holds; a number the
// register or bitfield cannot hold is refused and nothing is written.
#include "preset_fixture.h"

namespace {

// Runs a single FIELD_WR line as a whole preset and compares what was recorded with what the case
// expects: the register writes, or one message giving the allowed range. Before each case the
// fixture loads the register description, starts recording, and sets the device register at 0x3040
// so that writes to part of READ_MODE have known surrounding bits. A case with a null range must
// leave no message; one with a range must leave no write.
struct ValueCase {
    const char *name;
    const char *line;
    std::vector<SlotWrite> writes;
    const char *range; // "lo and hi" of the refusal, or null when written
};

void PrintTo(const ValueCase &c, std::ostream *os)
{
    *os << c.name;
}

class FieldValues : public PresetTest, public ::testing::WithParamInterface<ValueCase> {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1095_ranges.xsdat");
        recordWrites();
        // A bitfield write carries the whole register, so the other bits of this value reappear in
        // the result. SKIP_MODE keeps 0x7 & 0x3 = 3 in bits 8 and 9, giving 0x1301; OFFSET_TRIM
        // stores -8 as 0x8 in bits 4 to 7, giving 0x1081.
        deviceReg(0x3040) = 0x1001;
    }
};

TEST_P(FieldValues, AreKeptToTheMaskOrRefused)
{
    const ValueCase &c = GetParam();
    // A refused line does not fail the run, so success is expected for both kinds of case.
    EXPECT_EQ(run(std::string("[Main]\n") + c.line + "\n"), MI_INI_SUCCESS);
    EXPECT_EQ(writes, c.writes);
    if (!c.range) {
        EXPECT_TRUE(messages.empty()) << messages[0];
        return;
    }
    ASSERT_EQ(messages.size(), 1u);
    std::string expected = std::string("Value out of range on FIELD_WR line:\n\n") + c.line +
                           "\nValue must be between " + c.range + ".\n\nFile:  " + ini->m_strFileName +
                           "\nSection:  [Main]\nLine:  1";
    // rfind from position 0 can match at the start alone, which makes this a prefix test; text
    // after the line number is left open.
    EXPECT_EQ(messages[0].rfind(expected, 0), 0u) << messages[0];
}

SlotWrite named(const char *name, unsigned value)
{
    return {-1, 0, 0, 0, value, name};
}

// 0x100000001 is refused although narrower hexadecimal is masked: cut to 32 bits it would pass as
// 1. A described range binds hexadecimal too, so 0x81 (129) is past LINE_GAP's 128.
INSTANTIATE_TEST_SUITE_P(
    Lines, FieldValues,
    ::testing::Values(
        ValueCase{"HexWiderThanTheMaskKeepsTheMaskedBits", "FIELD_WR=TEST_PATTERN_MODE,0x12345672",
                  {named("TEST_PATTERN_MODE", 0x2)}, nullptr},
        ValueCase{"HexWiderThanAFieldKeepsTheFieldBits", "FIELD_WR=READ_MODE,SKIP_MODE,0x7",
                  {named("READ_MODE", 0x1301)}, nullptr},
        ValueCase{"DecimalAtTheTopOfTheMask", "FIELD_WR=GLOBAL_GAIN,2047", {named("GLOBAL_GAIN", 0x7FF)}, nullptr},
        ValueCase{"DecimalPastTheMaskIsRefused", "FIELD_WR=GLOBAL_GAIN,2048", {}, "0 and 2047"},
        ValueCase{"NegativeIntoUnsignedIsRefused", "FIELD_WR=GLOBAL_GAIN,-5", {}, "0 and 2047"},
        ValueCase{"PastThirtyTwoBitsIsRefused", "FIELD_WR=GLOBAL_GAIN,99999999999", {}, "0 and 2047"},
        ValueCase{"HexPastThirtyTwoBitsIsRefused", "FIELD_WR=GLOBAL_GAIN,0x100000001", {}, "0 and 2047"},
        ValueCase{"NegativeIntoSignedIsItsTwosComplement", "FIELD_WR=BLACK_OFFSET,-32768",
                  {named("BLACK_OFFSET", 0x8000)}, nullptr},
        ValueCase{"BelowTheSignedRangeIsRefused", "FIELD_WR=BLACK_OFFSET,-32769", {}, "-32768 and 32767"},
        ValueCase{"TopOfTheDescribedRange", "FIELD_WR=LINE_GAP,0x80", {named("LINE_GAP", 0x80)}, nullptr},
        ValueCase{"PastTheDescribedRangeIsRefused", "FIELD_WR=LINE_GAP,0x81", {}, "16 and 128"},
        ValueCase{"BelowTheDescribedRangeIsRefused", "FIELD_WR=LINE_GAP,15", {}, "16 and 128"},
        ValueCase{"DecimalPastAFieldIsRefused", "FIELD_WR=READ_MODE,SKIP_MODE,4", {}, "0 and 3"},
        ValueCase{"NegativeIntoASignedField", "FIELD_WR=READ_MODE,OFFSET_TRIM,-8", {named("READ_MODE", 0x1081)},
                  nullptr},
        ValueCase{"BelowASignedFieldIsRefused", "FIELD_WR=READ_MODE,OFFSET_TRIM,-9", {}, "-8 and 7"},
        ValueCase{"PastAFieldsDescribedRangeIsRefused", "FIELD_WR=READ_MODE,ROW_BIN,3", {}, "0 and 2"}),
    [](const ::testing::TestParamInfo<ValueCase> &info) { return std::string(info.param.name); });

} // namespace
