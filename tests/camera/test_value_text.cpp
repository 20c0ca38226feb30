/*
 * Checks the conversions between numbers, times and text that the camera code uses: parsing and
 * validating integers, printf-style formatting, the current time, and the version and build date.
 * Validation and parsing run on the same table of texts, because a text can be invalid and still
 * yield the number it begins with. The time tests compare against strftime and allow for the date
 * changing between two readings.
 */
#include "camera/value_text.h"

#include "locale_scope.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <string>

// ---- integer texts --------------------------------------------------------------

struct IntCase {
    const char *text;
    bool valid;
    // Expected even where valid is false: the digits before the first unusable character, or 0.
    int str2int;
};

// Streaming a null char pointer is undefined, and one case has a null text, so it is printed as a
// word.
void PrintTo(const IntCase &c, std::ostream *os)
{
    *os << "'" << (c.text ? c.text : "(null)") << "'";
}

class IntegerText : public testing::TestWithParam<IntCase> {};

TEST_P(IntegerText, ValidatesAndParses)
{
    EXPECT_EQ(ValidValue(GetParam().text), GetParam().valid);
    EXPECT_EQ(Str2Int(GetParam().text), GetParam().str2int);
}

// Values wrap to 32 bits: 0xFFFFFFFF becomes -1 and 4294967297, which is 2^32 + 1, becomes 1. A
// lone sign or prefix counts as valid and gives 0, while a leading blank is not skipped.
INSTANTIATE_TEST_SUITE_P(Cases, IntegerText,
                         testing::Values(IntCase{"0X1f", true, 31}, IntCase{"-12", true, -12},
                                         IntCase{"12abc", false, 12}, IntCase{"1-2", false, 1}, IntCase{"0x", true, 0},
                                         IntCase{"-", true, 0}, IntCase{"12a", false, 12}, IntCase{"0x-1", false, 0},
                                         IntCase{"0xFFFFFFFF", true, -1}, IntCase{"4294967297", true, 1},
                                         IntCase{"", false, 0}, IntCase{nullptr, false, 0}, IntCase{"--1", false, 0},
                                         IntCase{" 1", false, 0}));

TEST(IntegerTextParsers, DecimalAndHexadecimalOnTheirOwn)
{
    EXPECT_EQ(HexStr2Int("0x"), 0);
    EXPECT_EQ(HexStr2Int("ff"), 255);
    // Parsing stops at the g, and both the prefix and the digits may be in either case.
    EXPECT_EQ(HexStr2Int("0XaBg"), 0xab);
    EXPECT_EQ(HexStr2Int("123456789"), 0x23456789) << "wraps at 32 bits";
    EXPECT_EQ(HexStr2Int(nullptr), 0);
    // The decimal parser knows no prefix: it stops at the x and keeps the 0.
    EXPECT_EQ(IntStr2Int("0x10"), 0);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int.
    EXPECT_EQ(IntStr2Int("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(IntStr2Int(nullptr), 0);
}

// ---- formatted texts --------------------------------------------------------------

TEST(FormattedText, FloatTextFollowsWidthAndPrecision)
{
    EXPECT_EQ(Flt2Str(3.14159, 0, 2), "3.14");
    EXPECT_EQ(Flt2Str(3.14159, 8, 3), "   3.142");
    // A negative width pads on the right, as in printf.
    EXPECT_EQ(Flt2Str(-1.5, -6, 1), "-1.5  ");
}

TEST(FormattedText, FormatStrIsNeverCutShort)
{
    EXPECT_EQ(FormatStr("%s%4.4d%s.%s", "img_", 7, "_a", "raw"), "img_0007_a.raw");
    // The result is 3002 characters long, so a formatter with a smaller fixed buffer would fail
    // here.
    std::string longText(3000, 'z');
    EXPECT_EQ(FormatStr("<%s>", longText.c_str()), "<" + longText + ">");
    CStdStr<char> text("a");
    text.AppendFormat("%d", 5);
    EXPECT_EQ(text, "a5");
    // Fmt replaces the text, where AppendFormat added to it.
    text.Fmt("%x", 255);
    EXPECT_EQ(text, "ff");
}

TEST(FormattedText, CurrentTimeIsLocalTimeThroughStrftime)
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char year[8];
    strftime(year, sizeof year, "%Y", &local);
    CStdStr<char> text = CurrentTimeString("%Y");
    // The year can change between the two readings only at midnight on New
    // Year's Eve; allow the next one.
    EXPECT_TRUE(text == year || std::stoi(text) == std::stoi(year) + 1) << text;
    CStdStr<char> full = CurrentTimeString(nullptr);
    EXPECT_NE(full.find(" - "), std::string::npos) << full;
    EXPECT_NE(full.find(", "), std::string::npos) << full;
    // With no percent sign strftime copies the letters as they are, so the result would be 200
    // characters.
    std::string huge(200, 'Y');
    EXPECT_EQ(CurrentTimeString(huge.c_str()), "") << "a text beyond 99 characters is not made";
}

// Dzongkha names a weekday and a month in 27 to 48 bytes each: its dates
// run past what the text may hold on some days, and twice over on every day.
TEST(FormattedText, CurrentTimeTooLongForTheLocaleIsInTheCLocale)
{
    LocaleScope dzongkha("dz_BT.UTF-8");
    // With short names the text would fit and the fallback would not be tested, so the test stops
    // if the locale is not in force.
    ASSERT_TRUE(dzongkha.switched());
    // Two weekdays and two months of at least 27 bytes each make 108 or more, past the 99 that
    // fit.
    const char *twice = "%A, %B - %A, %B";
    // A separate locale object lets strftime_l make the expected text while Dzongkha stays in
    // force for the code under test.
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(c, static_cast<locale_t>(nullptr));
    auto inC = [&] {
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char text[100];
        return std::string(text, strftime_l(text, sizeof text, twice, &local, c));
    };
    // Read before and after the call, so that a midnight in between still leaves one reading that
    // matches.
    std::string before = inC();
    std::string text = CurrentTimeString(twice).c_str();
    std::string after = inC();
    freelocale(c);
    EXPECT_TRUE(text == before || text == after) << text << " (in the C locale " << before << ")";
    CStdStr<char> full = CurrentTimeString(nullptr);
    EXPECT_NE(full.find(" - "), std::string::npos) << full;
    EXPECT_NE(full.find(", "), std::string::npos) << full;
}

// ---- version and build date -------------------------------------------------------

TEST(BuildVersion, NumbersTextAndKind)
{
    // Starts at -1 so that a number left unwritten shows up.
    int version[4] = {-1, -1, -1, -1};
    char text[16], build[16];
    Get_BuildVersion(version, text, build);
    EXPECT_EQ(version[0], 4);
    EXPECT_EQ(version[1], 5);
    EXPECT_EQ(version[2], 0);
    EXPECT_EQ(version[3], 0);
    EXPECT_STREQ(text, "4.5.0.0");
    EXPECT_STREQ(build, "Developer");
    // Every output is optional; this call only has to return.
    Get_BuildVersion(nullptr, nullptr, nullptr);
}

TEST(BuildVersion, CompileDateIsMonthDayYear)
{
    char date[16];
    // Filled with a non-zero byte, so a length of 10 shows that the call wrote the terminator
    // itself.
    memset(date, 'x', sizeof date);
    GetCompileDate(date);
    ASSERT_EQ(strlen(date), 10u);
    int month = 0, day = 0, year = 0;
    ASSERT_EQ(sscanf(date, "%2d/%2d/%4d", &month, &day, &year), 3) << date;
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);
    EXPECT_GE(year, 2024);
    GetCompileDate(nullptr);
}
