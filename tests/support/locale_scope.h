// The process's C-library locale switched for one test, as the window's
// start or a user's script switches it, and put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

class LocaleScope {
  public:
    explicit LocaleScope(const char *name)
    {
        const char *now = std::setlocale(LC_ALL, nullptr);
        m_previous = now ? now : "C";
        m_switched = std::setlocale(LC_ALL, name) != nullptr;
        // A machine without the locale would test the C locale twice and pass.
        EXPECT_TRUE(m_switched) << "the locale " << name
                                << " is missing: scripts/test.sh generates it (localedef -i <name> -f UTF-8)";
    }
    ~LocaleScope() { std::setlocale(LC_ALL, m_previous.c_str()); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

    bool switched() const { return m_switched; }

  private:
    std::string m_previous;
    bool m_switched = false;
};

// The locales a reader or writer of numbers is walked under: the C locale,
// three that write a decimal comma (German groups with '.', French with a
// narrow space, Turkish with '.' and has no capital of 'i') and Pashto, whose
// decimal point is the two bytes of U+066B.
inline const char *const kNumberLocales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "tr_TR.UTF-8", "ps_AF.UTF-8"};

// The numbers every reader and writer of real numbers is walked with: a
// fraction, a negative one and an exponent.
inline const char *const kNumberTexts[] = {"2.5", "-0.25", "1e-3"};

// What a reader or writer made of one number: the values it took, the text
// it gave (a state text, a register range) and the bytes it wrote to a file
// or a memory, compared whole.
struct NumberSeen {
    std::vector<double> values;
    std::string text;
    std::string file;
    bool operator==(const NumberSeen &) const = default;
    friend void PrintTo(const NumberSeen &s, std::ostream *os)
    {
        *os << "{";
        for (double v : s.values)
            *os << v << " ";
        *os << testing::PrintToString(s.text);
        if (!s.file.empty())
            *os << ", file " << testing::PrintToString(s.file.substr(0, 160)) << " (" << s.file.size() << " bytes)";
        *os << "}";
    }
};

// The pattern with the number in place of each '#'.
inline std::string NumberIn(const char *pattern, const std::string &number)
{
    std::string text;
    for (const char *p = pattern; *p; ++p)
        text += *p == '#' ? number : std::string(1, *p);
    return text;
}

// The texts "%g" writes for kNumberTexts, each in the pattern.
inline std::array<std::string, 3> WrittenG(const char *pattern)
{
    return {NumberIn(pattern, "2.5"), NumberIn(pattern, "-0.25"), NumberIn(pattern, "0.001")};
}

// Runs seen(number) for each of kNumberTexts in the C locale and in the
// locale given: the two must agree, and the C locale's text must be the one
// expected for that number.
template <typename Seen>
void ExpectAsInTheCLocale(const char *locale, const std::array<std::string, 3> &expected, Seen seen)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(kNumberTexts[i]);
        NumberSeen inC, there;
        {
            LocaleScope c("C");
            inC = seen(kNumberTexts[i]);
        }
        {
            LocaleScope other(locale);
            there = seen(kNumberTexts[i]);
        }
        EXPECT_EQ(inC.text, expected[i]);
        EXPECT_EQ(there, inC) << "under " << locale;
    }
}

// "de_DE" for "de_DE.UTF-8", as part of a test's name.
inline std::string LocaleTestName(const char *locale)
{
    const std::string name = locale;
    return name.substr(0, name.find('.'));
}

// A table of cases walked under each of kNumberLocales: named by locale and
// case.
template <typename Case> auto LocalesTimes(const std::vector<Case> &cases)
{
    return testing::Combine(testing::ValuesIn(kNumberLocales), testing::ValuesIn(cases));
}
template <typename Case> std::string LocaleCaseName(const testing::TestParamInfo<std::tuple<const char *, Case>> &info)
{
    return LocaleTestName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}
