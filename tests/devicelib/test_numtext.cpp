// Real numbers between text and value: the same in every locale, and
// untouched when the process's locale is set again meanwhile.
#include "devicelib/mi_numtext.h"
#include "locale_scope.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

namespace {

struct Number {
    const char *text;
    double value;
    const char *format;
    const char *written;
};

const Number kNumbers[] = {
    {"2.5", 2.5, "%g", "2.5"},
    {"-0.25", -0.25, "%.2f", "-0.25"},
    {"1e-3", 0.001, "%lf", "0.001000"},
    {"1234.5", 1234.5, "%.7G", "1234.5"},
};

class NumberText : public testing::TestWithParam<const char *> {};

TEST_P(NumberText, ReadAndWrittenWithADecimalPoint)
{
    LocaleScope locale(GetParam());
    for (const Number &n : kNumbers) {
        SCOPED_TRACE(n.text);
        char *end = nullptr;
        EXPECT_DOUBLE_EQ(mi_strtod(n.text, &end), n.value);
        EXPECT_EQ(*end, '\0');
        double a = 0, b = 0;
        const std::string pair = std::string(n.text) + " " + n.text;
        EXPECT_EQ(mi_sscanf(pair.c_str(), "%lf %lf", &a, &b), 2);
        EXPECT_DOUBLE_EQ(a, n.value);
        EXPECT_DOUBLE_EQ(b, n.value);
        char text[64];
        EXPECT_EQ(mi_snprintf(text, sizeof text, n.format, n.value), int(std::string(n.written).size()));
        EXPECT_STREQ(text, n.written);
    }
    // A comma is where a number ends, in every locale.
    char *end = nullptr;
    EXPECT_DOUBLE_EQ(mi_strtod("2,5", &end), 2.0);
    EXPECT_STREQ(end, ",5");
}

TEST_P(NumberText, FileWrittenWithADecimalPoint)
{
    LocaleScope locale(GetParam());
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    ASSERT_NE(f, nullptr);
    EXPECT_GT(mi_fprintf(f, "%-6s= %lf %g\n", "gain", 1.5, -0.125), 0);
    fclose(f);
    EXPECT_STREQ(text, "gain  = 1.500000 -0.125\n");
    free(text);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberText, testing::ValuesIn(kNumberLocales),
                         [](const auto &info) { return LocaleTestName(info.param); });

// A script that sets the locale while another thread converts changes
// nothing that thread reads or writes, and the conversions leave the
// script's locale as it was set.
TEST(NumberTextThreads, AScriptSettingTheLocaleChangesNoNumber)
{
    LocaleScope locale("C");
    std::thread script([] {
        for (int i = 0; i < 200; ++i)
            std::setlocale(LC_ALL, i % 2 ? "de_DE.UTF-8" : "fr_FR.UTF-8");
    });
    for (int i = 0; i < 2000; ++i) {
        char text[32];
        mi_snprintf(text, sizeof text, "%.1f", 2.5);
        ASSERT_STREQ(text, "2.5");
        ASSERT_DOUBLE_EQ(mi_strtod("2.5", nullptr), 2.5);
    }
    script.join();
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    char text[32];
    mi_snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2.5");
    snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2,5") << "the C library's own conversion follows the locale mi_snprintf left in place";
}

} // namespace
