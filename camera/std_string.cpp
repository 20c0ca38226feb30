/*
 * Formats in two passes, first measuring the text and then writing it into the grown string; an
 * empty or failed result appends nothing.
 */
#include "std_string.h"

#include "devicelib/mi_numtext.h"

void CStdStr<char>::AppendFormatV(const char *format, va_list args)
{
    if (!format)
        return;
    va_list probe;
    // Measuring uses up an argument list, so it works on a copy and leaves args for the writing
    // pass.
    va_copy(probe, args);
    int needed = mi_vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (needed <= 0)
        return;
    size_t at = size();
    resize(at + static_cast<size_t>(needed));
    // The extra byte for the closing zero is the one std::string keeps anyway.
    mi_vsnprintf(data() + at, static_cast<size_t>(needed) + 1, format, args);
}

void CStdStr<char>::Fmt(const char *format, ...)
{
    clear();
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CStdStr<char>::AppendFormat(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}
