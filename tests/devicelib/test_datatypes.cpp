/*
 * Checks how a register's raw bits turn into a number or a text and back again, given a type code
 * and a mask. Tables of cases drive decoding, encoding and formatting through parameterized tests,
 * while plain tests cover type names, parsing, short buffers and range helpers. The mask matters
 * as much as the type: its top bit is the sign bit, and its width picks between the two float
 * formats. Some rows give the type as a bare integer: 3 is ufixed2, 36 is fixed2, and 99 is no
 * type at all.
 */
#include "devicelib/mi_datatypes.h"

#include "datatype_spellings.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(DataTypeNames, RoundTripAndOddSpellings)
{
    for (int type = 0; type <= MI_FLOAT16; ++type)
        EXPECT_EQ(mi_DataTypeFromString(mi_GetDataTypeString(type)), type) << mi_GetDataTypeString(type);
    EXPECT_STREQ(mi_GetDataTypeString(2), "ufixed1");
    EXPECT_STREQ(mi_GetDataTypeString(66), "fixed32");
    EXPECT_STREQ(mi_GetDataTypeString(70), "unknown");
    EXPECT_STREQ(mi_GetDataTypeString(-1), "unknown");
    EXPECT_EQ(mi_DataTypeFromString("UNSIGNED"), MI_UNSIGNED);
    // More than 32 fraction bits are cut to 32: ufixed40 becomes ufixed32, and since ufixedN is
    // code N + 1, that is 33.
    EXPECT_EQ(mi_DataTypeFromString("ufixed40"), 33);
    // A negative or absent bit count means no fraction bits, which leaves the plain integer type.
    EXPECT_EQ(mi_DataTypeFromString("fixed-3"), MI_SIGNED);
    EXPECT_EQ(mi_DataTypeFromString("fixed"), MI_SIGNED);
    EXPECT_EQ(mi_DataTypeFromString("FIXED8"), MI_SIGNED + 8) << "the letters in any case, as every type name";
    EXPECT_EQ(mi_DataTypeFromString("ufixed"), MI_UNSIGNED);
    EXPECT_EQ(mi_DataTypeFromString("fixed99999999999999999999"), MI_FIXED32);
    EXPECT_EQ(mi_DataTypeFromString("bogus"), -1);
    EXPECT_EQ(mi_DataTypeFromString(nullptr), -1);
}

TEST(DataTypeNames, FixedPointInAnyCase)
{
    for (const DataTypeSpelling &s : FixedPointSpellings())
        EXPECT_EQ(mi_DataTypeFromString(s.name.c_str()), s.type) << s.name;
}

// ---- raw to number ----------------------------------------------------------------

struct DecodeCase {
    int type;
    // The field keeps its place in the register: raw is not shifted down to the mask's lowest bit,
    // so 0x8100 under 0xFF00 counts as 0x8100 - 0x10000 = -32512.
    mi_u32 raw, mask;
    double number;
};

void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << mi_GetDataTypeString(c.type) << " raw 0x" << std::hex << c.raw << " mask 0x" << c.mask;
}

class Int2Double : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Int2Double, Decodes)
{
    const DecodeCase &c = GetParam();
    EXPECT_DOUBLE_EQ(mi_Int2Double(c.type, c.raw, c.mask), c.number);
}

// Fixed-point values are the raw integer over a power of two: 0xFFFF as fixed2 is -1 / 4 = -0.25.
// Float16 here keeps its exponent in the low five bits with a bias of 16, its fraction in bits 5
// to 14 and its sign in bit 15, so 0x0010 is 1.0 and 0x8011 is -2.0. A float under a 16-bit mask
// uses that layout too, and the unknown type 99 gives the raw value as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, Int2Double,
    ::testing::Values(DecodeCase{MI_HEX, 0xABCD, 0xFFFF, 0xABCD},
                      DecodeCase{MI_UNSIGNED, 0xFFFFFFFF, 0xFFFFFFFF, 4294967295.0}, DecodeCase{3, 5, 0xFF, 1.25},
                      DecodeCase{36, 0xFFFF, 0xFFFF, -0.25}, DecodeCase{36, 0x7FFF, 0xFFFF, 8191.75},
                      DecodeCase{MI_SIGNED, 0x80, 0xFF, -128},
                      DecodeCase{MI_SIGNED, 0x80000000, 0xFFFFFFFF, -2147483648.0},
                      DecodeCase{MI_SIGNED, 0x8001, 0xC3FF, -32767}, DecodeCase{MI_SIGNED, 0x8100, 0xFF00, -32512},
                      DecodeCase{MI_FIXED1 + 1, 0x8000, 0xFFFE, -8192}, DecodeCase{MI_SIGNMAG, 0x8005, 0xFFFF, -5},
                      DecodeCase{MI_SIGNMAG, 0x0005, 0xFFFF, 5}, DecodeCase{MI_FLOAT16, 0x0010, 0xFFFF, 1.0},
                      DecodeCase{MI_FLOAT16, 0x8011, 0xFFFF, -2.0}, DecodeCase{MI_FLOAT16, 0, 0xFFFF, 0.0},
                      DecodeCase{MI_FLOAT, 0x0010, 0xFFFF, 1.0}, DecodeCase{MI_FLOAT, 0x3FC00000, 0xFFFFFFFF, 1.5},
                      DecodeCase{99, 7, 0xFF, 7}));

// ---- number to raw ----------------------------------------------------------------

struct EncodeCase {
    // Serves both as failure text and, with its spaces replaced, as the test's name, so two rows
    // must not share it.
    const char *what;
    int type;
    double number;
    mi_u32 mask, raw;
};

void PrintTo(const EncodeCase &c, std::ostream *os)
{
    *os << c.what;
}

class Double2Int : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Double2Int, Encodes)
{
    const EncodeCase &c = GetParam();
    EXPECT_EQ(mi_Double2Int(c.type, c.number, c.mask), c.raw);
}

// Fixed-point numbers are scaled and rounded, 1.3 as ufixed2 being 5.2 and so 5, while plain
// unsigned drops the fraction. Float16 rounding may carry: 2 - 1/4096 is 1 + 1023.75/1024, which
// rounds up to 2 and so becomes exponent 17 with no fraction, 0x0011. That format has no infinity,
// so 65536 stops at 0x7FFF, which is 65504, whereas a 32-bit float turns 1e300 into infinity.
INSTANTIATE_TEST_SUITE_P(
    Table, Double2Int,
    ::testing::Values(
        EncodeCase{"ufixed2 rounds", 3, 1.3, 0xFF, 5}, EncodeCase{"unsigned truncates", MI_UNSIGNED, 7.9, 0xFF, 7},
        EncodeCase{"unsigned masked", MI_UNSIGNED, 0x1FF, 0xFF, 0xFF},
        EncodeCase{"signed negative", MI_SIGNED, -1.0, 0xFF, 0xFF},
        EncodeCase{"fixed2 negative", 36, -0.25, 0xFFFF, 0xFFFF},
        EncodeCase{"fixed4 negative rounds up", 38, -1.03, 0xFFFF, 0xFFF0},
        EncodeCase{"signmag negative", MI_SIGNMAG, -5.0, 0xFFFF, 0x8005},
        EncodeCase{"float16 one", MI_FLOAT16, 1.0, 0xFFFF, 0x0010},
        EncodeCase{"float16 rounds up", MI_FLOAT16, 1.0 + 3.0 / 2048, 0xFFFF, 0x0050},
        EncodeCase{"float16 rounds into exponent", MI_FLOAT16, 2.0 - 1.0 / 4096, 0xFFFF, 0x0011},
        EncodeCase{"float16 saturates", MI_FLOAT16, 65536.0, 0xFFFF, 0x7FFF},
        EncodeCase{"float16 negative saturates", MI_FLOAT16, -65536.0, 0xFFFF, 0xFFFF},
        EncodeCase{"float16 tiny negative", MI_FLOAT16, -0.00001, 0xFFFF, 0x8000},
        EncodeCase{"float16 tiny positive", MI_FLOAT16, 0.00001, 0xFFFF, 0},
        EncodeCase{"narrow float is float16", MI_FLOAT, 1.0, 0xFFFF, 0x0010},
        EncodeCase{"float bits", MI_FLOAT, 1.5, 0xFFFFFFFF, 0x3FC00000},
        EncodeCase{"float negative zero", MI_FLOAT, -0.0, 0xFFFFFFFF, 0x80000000},
        EncodeCase{"float at its largest", MI_FLOAT, 3.4028235E+38, 0xFFFFFFFF, 0x7F7FFFFF},
        EncodeCase{"signmag negative zero", MI_SIGNMAG, -0.0, 0xFF, 0x80},
        EncodeCase{"signmag sign at the top bit", MI_SIGNMAG, -3.0, 0xC3FF, 0x8003},
        EncodeCase{"unknown type", 99, 5.0, 0xFF, 0}, EncodeCase{"NaN unsigned", MI_UNSIGNED, kNaN, 0xFFFFFFFF, 0},
        EncodeCase{"NaN fixed", 40, kNaN, 0xFFFFFFFF, 0}, EncodeCase{"NaN float16", MI_FLOAT16, kNaN, 0xFFFF, 0x7FFF},
        EncodeCase{"huge unsigned", MI_UNSIGNED, 1e300, 0xFFFFFFFF, 0xFFFFFFFF},
        EncodeCase{"huge negative signed", MI_SIGNED, -1e300, 0xFFFFFFFF, 0},
        EncodeCase{"huge fixed", 50, 1e300, 0xFFFFFFFF, 0x7FFFFFFF},
        EncodeCase{"huge ufixed", 20, -1e300, 0xFFFFFFFF, 0},
        EncodeCase{"huge signmag", MI_SIGNMAG, -kInf, 0xFFFF, 0xFFFF},
        EncodeCase{"huge float", MI_FLOAT, 1e300, 0xFFFFFFFF, 0x7F800000},
        EncodeCase{"infinite float16", MI_FLOAT16, -kInf, 0xFFFF, 0xFFFF}),
    [](const ::testing::TestParamInfo<EncodeCase> &info) {
        // gtest takes only letters, digits and underscores in a case name, so "fixed2 negative"
        // becomes fixed2_negative.
        std::string name = info.param.what;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// ---- texts ---------------------------------------------------------------------------

struct FormatCase {
    int type;
    mi_u32 raw, mask;
    const char *text;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << mi_GetDataTypeString(c.type) << " -> \"" << c.text << "\"";
}

class Int2Str : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Int2Str, Formats)
{
    const FormatCase &c = GetParam();
    // Filled beforehand so that the unknown type, whose text is empty, proves that a terminator is
    // written.
    char text[64] = "untouched";
    EXPECT_EQ(mi_Int2Str(c.type, c.raw, c.mask, text, sizeof text), static_cast<int>(strlen(c.text)));
    EXPECT_STREQ(text, c.text);
}

// Hex digits come in 2, 4 or 8 by the mask's width, so the 12-bit mask 0xFFF gives 0x001F.
// Decimals grow with the fraction bits: 1/1024 shows as 0.0010 and 11/2^20 as 0.0000105, so a
// small step doesn't vanish from the text.
INSTANTIATE_TEST_SUITE_P(
    Table, Int2Str,
    ::testing::Values(
        FormatCase{MI_HEX, 0x1F, 0xFF, "0x1F"}, FormatCase{MI_HEX, 0x1F, 0xFFF, "0x001F"},
        FormatCase{MI_HEX, 0x1F, 0x1FFFF, "0x0000001F"}, FormatCase{MI_UNSIGNED, 4000000000u, 0xFFFFFFFF, "4000000000"},
        FormatCase{MI_SIGNED, 0xFF, 0xFF, "-1"}, FormatCase{3, 5, 0xFF, "1.25"}, FormatCase{2, 1, 0xFF, "0.5"},
        FormatCase{36, 0xFFFF, 0xFFFF, "-0.25"}, FormatCase{MI_FIXED1 + 9, 1, 0xFFFF, "0.0010"},
        FormatCase{MI_SIGNMAG, 0x8005, 0xFFFF, "-5"}, FormatCase{MI_FLOAT, 0x3FC00000, 0xFFFFFFFF, "1.5"},
        FormatCase{MI_FLOAT, 0x40000000, 0xFFFFFFFF, "2.0"}, FormatCase{MI_FLOAT16, 0, 0xFFFF, "0.0000"},
        FormatCase{MI_FLOAT16, 0x0010, 0xFFFF, "1.00000"}, FormatCase{MI_FLOAT16, 0x0011, 0xFFFF, "2.0000"},
        FormatCase{MI_FLOAT16, 0x7FFF, 0xFFFF, "65504.0"}, FormatCase{99, 1, 0xFF, ""},
        FormatCase{MI_SIGNMAG, 0x8000, 0xFFFF, "-0"}, FormatCase{MI_UFIXED1 + 19, 11, 0xFFFFF, "0.0000105"},
        FormatCase{MI_FIXED32, 1, 0xFFFFFFFF, "0.0000000002"},
        FormatCase{MI_FLOAT, 0x3F800001, 0xFFFFFFFF, "1.0000001"},
        FormatCase{MI_FLOAT, 0x7F7FFFFF, 0xFFFFFFFF, "3.4028235E+38"}));

TEST(DataTypeText, BoundedCopyAndLength)
{
    // Room for three characters and the terminator; the result is still the full length, 6, as
    // with snprintf, so a caller can detect the cut.
    char small[4] = "xyz";
    EXPECT_EQ(mi_Int2Str(MI_UNSIGNED, 123456, 0xFFFFFFFF, small, sizeof small), 6);
    EXPECT_STREQ(small, "123");
    EXPECT_EQ(mi_Int2Str(MI_UNSIGNED, 123456, 0xFFFFFFFF, nullptr, 0), 6);
    char text[32];
    // The number goes through the raw form first: 1.3 * 4 rounds to 5, and 5 / 4 prints as 1.25.
    mi_Double2Str(3, 1.3, 0xFF, text, sizeof text);
    EXPECT_STREQ(text, "1.25") << "the text shows what the register can hold";
}

TEST(DataTypeText, ParsesTexts)
{
    EXPECT_EQ(mi_Str2Int(MI_UNSIGNED, "0x10", 0xFF), 16u);
    EXPECT_EQ(mi_Str2Int(MI_HEX, "10", 0xFF), 16u);
    EXPECT_EQ(mi_Str2Int(MI_HEX, "1F", 0xFF), 0x1Fu);
    EXPECT_EQ(mi_Str2Int(MI_UNSIGNED, "300", 0xFF), 300u & 0xFF);
    EXPECT_EQ(mi_Str2Int(MI_SIGNED, "-2", 0xFF), 0xFEu);
    EXPECT_EQ(mi_Str2Int(3, "1.3", 0xFF), 5u);
    EXPECT_EQ(mi_Str2Int(36, "-0.25", 0xFFFF), 0xFFFFu);
    EXPECT_EQ(mi_Str2Int(MI_SIGNMAG, "-5", 0xFFFF), 0x8005u);
    // The magnitude is cut to the bits below the sign: 70000 & 0x7FFF is 0x1170, so the result is
    // 0x9170.
    EXPECT_EQ(mi_Str2Int(MI_SIGNMAG, "-70000", 0xFFFF), 0x8000u | (70000u & 0x7FFF));
    EXPECT_EQ(mi_Str2Int(MI_FLOAT16, "1.0", 0xFFFF), 0x10u);
    EXPECT_EQ(mi_Str2Int(MI_FLOAT, "1.5", 0xFFFFFFFF), 0x3FC00000u);
    EXPECT_EQ(mi_Str2Int(MI_FLOAT, "1e999", 0xFFFFFFFF), 0x7F800000u);
    // Digits beyond 32 bits clamp instead, to the largest unsigned or signed value.
    EXPECT_EQ(mi_Str2Int(MI_UNSIGNED, "99999999999999999999", 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(mi_Str2Int(MI_UNSIGNED, "4294967295", 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(mi_Str2Int(MI_SIGNED, "99999999999999999999", 0xFFFFFFFF), 0x7FFFFFFFu);
    EXPECT_EQ(mi_Str2Int(MI_SIGNMAG, " -0", 0xFFFF), 0x8000u);
    EXPECT_EQ(mi_Str2Int(MI_SIGNMAG, "-x", 0xFF), 0u) << "a minus without digits is no sign";
    EXPECT_EQ(mi_Str2Int(20, "nan", 0xFFFFFFFF), 0u);
    EXPECT_EQ(mi_Str2Int(MI_UNSIGNED, "", 0xFF), 0u);
    EXPECT_EQ(mi_Str2Int(MI_UNSIGNED, nullptr, 0xFF), 0u);
    EXPECT_EQ(mi_Str2Int(99, "5", 0xFF), 0u);
}

TEST(DataTypeRange, MinimumMaximumStep)
{
    EXPECT_EQ(mi_DataTypeMinimum(MI_SIGNED, 0xFF), -128);
    EXPECT_EQ(mi_DataTypeMaximum(MI_SIGNED, 0xFF), 127);
    EXPECT_EQ(mi_DataTypeMinimum(36, 0xFF), -32);
    EXPECT_EQ(mi_DataTypeMaximum(36, 0xFF), 31.75);
    EXPECT_EQ(mi_DataTypeMinimum(MI_SIGNMAG, 0xFF), -127);
    // The lone bit is the sign, leaving a magnitude of 0; signbit is needed because -0.0 == 0.0
    // would pass.
    EXPECT_FALSE(std::signbit(mi_DataTypeMinimum(MI_SIGNMAG, 1))) << "a one-bit field's range starts at 0, not -0";
    EXPECT_EQ(mi_DataTypeMinimum(MI_SIGNED, 0xC3FF), -32768) << "the sign is the mask's top bit";
    // The clear low bits of the mask don't lower the maximum: it is 0x7FFF / 4, not 0x7F00 / 4.
    EXPECT_EQ(mi_DataTypeMaximum(MI_FIXED1 + 1, 0xFF00), 8191.75);
    EXPECT_EQ(mi_DataTypeMaximum(MI_SIGNMAG, 0xFF), 127);
    EXPECT_EQ(mi_DataTypeMaximum(MI_UNSIGNED, 0xFFFFFFFF), 4294967295.0);
    EXPECT_EQ(mi_DataTypeMaximum(3, 0xFF), 63.75);
    EXPECT_EQ(mi_DataTypeMinimum(MI_UNSIGNED, 0xFF), 0);
    EXPECT_EQ(mi_DataTypeMaximum(MI_FLOAT, 0xFFFF), 0);
    EXPECT_EQ(mi_DataTypeStep(MI_SIGNED), 1);
    EXPECT_EQ(mi_DataTypeStep(3), 0.25);
    EXPECT_EQ(mi_DataTypeStep(MI_FIXED32), std::ldexp(1.0, -32));
    EXPECT_EQ(mi_DataTypeStep(MI_FLOAT16), 0);
}
