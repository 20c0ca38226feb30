// The process's C-library locale switched for one test, as the window's
// start or a user's script switches it, and put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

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

// The locales a reader or writer of numbers is walked under: the C locale
// and two that write a decimal comma (German groups with '.', French with a
// narrow space).
inline const char *const kNumberLocales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8"};
