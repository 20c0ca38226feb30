// The string type of the class layers: a standard string that can also be
// filled printf-style, so code that builds texts from numbers needs no
// fixed buffers of its own.
#pragma once

#include <cstdarg>
#include <string>

template <typename CT> class CStdStr;

template <> class CStdStr<char> : public std::string {
  public:
    using std::string::string;
    CStdStr() = default;
    CStdStr(const std::string &text) : std::string(text) {}
    CStdStr(std::string &&text) : std::string(std::move(text)) {}

    // Replaces the content with the formatted text; never cut short.
    void Fmt(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the formatted text; never cut short.
    void AppendFormat(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
};
