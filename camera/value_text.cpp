/*
 * Turns text into numbers and raw register values and back. The plain parsers read the longest
 * prefix they understand and give 0 for text without digits, so ValidValue is the separate check
 * for callers who need one. The typed-value functions are strict: the trimmed text is read whole
 * into a double, the double is compared with the range of its type and mask, and only a number
 * that fits is converted to raw bits. The conversions by data type are left to the device library,
 * and no call depends on an earlier one.
 */
#include "value_text.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_numtext.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Needs a non-null text. An empty one is fine: the first comparison fails at the zero byte, so
// text[1] is not read.
bool has_hex_prefix(const char *text)
{
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The closing zero byte also ends here, so callers can use "hex_digit(c) >= 0" as their loop
    // condition.
    return -1;
}

} // namespace

bool ValidValue(const char *text)
{
    if (!text || !*text)
        return false;
    bool hex = has_hex_prefix(text);
    // The scan starts behind a prefix, and '-' counts only at the very start of the text. So "-12"
    // and "0x1F" pass, while "0x-1" and "-0x10" are refused.
    for (const char *p = hex ? text + 2 : text; *p; ++p) {
        bool ok =
            osal_isdigit(static_cast<unsigned char>(*p)) || (*p == '-' && p == text) || (hex && hex_digit(*p) >= 0);
        if (!ok)
            return false;
    }
    return true;
}

// Values wrap at 32 bits as the preset language always had them; unsigned
// arithmetic keeps the wrap defined.
int IntStr2Int(const char *text)
{
    if (!text || !*text)
        return 0;
    bool negative = *text == '-';
    uint32_t value = 0;
    for (const char *p = negative ? text + 1 : text; osal_isdigit(static_cast<unsigned char>(*p)); ++p)
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    // The sign is applied after the digits are gathered: "-12" gives 12, then 0 - 12 modulo 2^32,
    // which is -12 as an int. "4294967297" wraps to 1.
    return static_cast<int>(negative ? 0u - value : value);
}

int HexStr2Int(const char *text)
{
    if (!text)
        return 0;
    if (has_hex_prefix(text))
        text += 2;
    uint32_t value = 0;
    // Each step moves the value up four bits, so with more than eight digits the last eight
    // remain: "123456789" gives 0x23456789.
    for (; hex_digit(*text) >= 0; ++text)
        value = value * 16 + static_cast<uint32_t>(hex_digit(*text));
    return static_cast<int>(value);
}

int Str2Int(const char *text)
{
    if (!text || !*text)
        return 0;
    // The prefix is looked for at the very start, so "0x10" gives 16, but "-0x10" is read as
    // decimal and stops at the 'x' with 0.
    return has_hex_prefix(text) ? HexStr2Int(text) : IntStr2Int(text);
}

CStdStr<char> Flt2Str(double value, int width, int precision)
{
    // The same text as a format built with "%%%d.%df", but a negative
    // precision stays a defined request.
    return FormatStr("%*.*f", width, precision, value);
}

CStdStr<char> FormatStr(const char *format, ...)
{
    CStdStr<char> text;
    va_list args;
    va_start(args, format);
    text.AppendFormatV(format, args);
    va_end(args);
    return text;
}

CStdStr<char> CurrentTimeString(const char *format)
{
    char buffer[100];
    time_t now = time(nullptr);
    struct tm local;
    // localtime_r fills a struct of this call's own, so threads do not share the static buffer
    // that localtime uses.
    if (!localtime_r(&now, &local))
        return {};
    if (!format)
        format = "%H:%M:%S - %A, %B %d, %Y";
    // The length goes along with the buffer because strftime leaves the contents unspecified when
    // the text does not fit; its count of 0 then yields an empty text.
    const size_t n = mi_strftime(buffer, sizeof buffer, format, &local);
    return CStdStr<char>(buffer, n);
}

void Get_BuildVersion(int *version, char *text, char *build)
{
    // Both the numbers and their text come from this array, so the two outputs agree.
    static const int numbers[4] = {4, 5, 0, 0};
    if (version)
        memcpy(version, numbers, sizeof numbers);
    if (text)
        sprintf(text, "%d.%d.%d.%d", numbers[0], numbers[1], numbers[2], numbers[3]);
    if (build)
        strcpy(build, "Developer");
}

void GetCompileDate(char *text)
{
    if (!text)
        return;
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char month[4] = {};
    int day = 0, year = 0;
    // __DATE__ has the form "Mmm dd yyyy" with a space before a one-digit day; %d skips that extra
    // space.
    sscanf(__DATE__, "%3s %d %d", month, &day, &year);
    // strstr finds an empty string at offset 0, which would pass for January, hence the length
    // test first.
    const char *at = strlen(month) == 3 ? strstr(months, month) : nullptr;
    // The offset gives the month: "Mar" is found at 6, and 6 / 3 + 1 = 3. A match across two
    // names, such as "anF" at offset 1, fails the remainder test and gives 0.
    int number = at && (at - months) % 3 == 0 ? static_cast<int>(at - months) / 3 + 1 : 0;
    // The compiler's date is always in range; the bounds keep the text at 10.
    snprintf(text, 11, "%02u/%02u/%04u", unsigned(number) % 100u, unsigned(day) % 100u, unsigned(year) % 10000u);
}

// ---- register values by data type ---------------------------------------------

CStdStr<char> Format2Name(int type)
{
    const char *name = mi_GetDataTypeString(type);
    return name ? CStdStr<char>(name) : CStdStr<char>();
}

int FormatFromName(const char *name)
{
    return mi_DataTypeFromString(name);
}

unsigned FormatStr2Int(int type, const char *text, unsigned mask)
{
    return mi_Str2Int(type, text, mask);
}

CStdStr<char> FormatInt2Str(int type, unsigned value, unsigned mask)
{
    // Zeroed first, so the buffer reads as an empty text even if the conversion writes nothing.
    char text[256] = {};
    mi_Int2Str(type, value, mask, text, sizeof text);
    return CStdStr<char>(text);
}

double FormatInt2Double(int type, unsigned value, unsigned mask)
{
    return mi_Int2Double(type, value, mask);
}

unsigned FormatDouble2Int(int type, double value, unsigned mask)
{
    return mi_Double2Int(type, value, mask);
}

CStdStr<char> FormatDouble2Str(int type, double value, unsigned mask)
{
    char text[256] = {};
    mi_Double2Str(type, value, mask, text, sizeof text);
    return CStdStr<char>(text);
}

double FormatMinimum(int type, unsigned mask)
{
    return mi_DataTypeMinimum(type, mask);
}

double FormatMaximum(int type, unsigned mask)
{
    return mi_DataTypeMaximum(type, mask);
}

// The step of a type does not depend on its width.
double FormatStep(int type, unsigned)
{
    return mi_DataTypeStep(type);
}

// ---- typed values ---------------------------------------------------------------

namespace {

std::string without_blanks_around(const char *text)
{
    // A null text becomes an empty one. Only spaces and tabs are cut, so a line end after the
    // number stays and makes the readers refuse the text.
    std::string t = text ? text : "";
    const size_t first = t.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return t.substr(first, t.find_last_not_of(" \t") - first + 1);
}

bool is_float_type(int type)
{
    return type == MI_FLOAT || type == MI_FLOAT16;
}

bool is_integer_type(int type)
{
    return type == MI_UNSIGNED || type == MI_SIGNED || type == MI_SIGNMAG;
}

bool is_real_type(int type)
{
    // Relies on the numeric order of the type constants. MI_SIGNED itself is left out of the
    // second range because is_integer_type claims it.
    return (type >= MI_UFIXED1 && type <= MI_UFIXED32) || (type > MI_SIGNED && type <= MI_FIXED32) ||
           is_float_type(type);
}

// Digits beyond what a double keeps only make the number larger, which
// the range then refuses.
bool read_hex(const std::string &t, double *number)
{
    size_t i = has_hex_prefix(t.c_str()) ? 2 : 0;
    // Refuses both an empty text and a bare "0x". The prefix is optional, so "1F" and "0x1F" both
    // give 31.
    if (i == t.size())
        return false;
    double value = 0;
    for (; i < t.size(); ++i) {
        const int digit = hex_digit(t[i]);
        if (digit < 0)
            return false;
        value = value * 16 + digit;
    }
    *number = value;
    return true;
}

bool read_integer(const std::string &t, double *number)
{
    const size_t sign = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (sign == t.size())
        return false;
    // Checking each character first keeps out forms strtod would take, such as "1.5" or "1e3". The
    // result is a double, so a large number does not wrap and reaches the range check at its real
    // size.
    for (size_t i = sign; i < t.size(); ++i)
        if (!osal_isdigit(static_cast<unsigned char>(t[i])))
            return false;
    *number = mi_strtod(t.c_str(), nullptr);
    return true;
}

// A fixed-point number is held as its nearest step, a 32-bit float's as
// the nearest float: the text of FLT_MAX lies a little above it.
bool fits(int type, double number, unsigned mask)
{
    double lo = 0, hi = 0;
    FormatValueRange(type, mask, &lo, &hi);
    const double step = FormatStep(type, mask);
    // Rounding comes before the comparison: with a step of 0.5 and a maximum of 7.5, 7.6 is held
    // as 7.5 and fits, while 7.8 becomes 8.0 and does not. An infinity stays infinite and fails.
    double held = step > 0 ? std::floor(number / step + 0.5) * step : number;
    if (type == MI_FLOAT && mask > 0xFFFF)
        held = FormatInt2Double(type, FormatDouble2Int(type, number, mask), mask);
    return held >= lo && held <= hi;
}

} // namespace

bool RealStr2Double(const char *text, double *value)
{
    const std::string t = without_blanks_around(text);
    // strtod also reads hexadecimal floats, so any 'x' is refused before it is called.
    if (t.empty() || t.find_first_of("xX") != std::string::npos)
        return false;
    char *end = nullptr;
    const double v = mi_strtod(t.c_str(), &end);
    // The number must end where the text ends, which refuses "12abc". The output is written only
    // after this test, so a failed call leaves the caller's value alone.
    if (end != t.c_str() + t.size() || std::isnan(v))
        return false;
    *value = v;
    return true;
}

typed_value_t RealStr2Value(const char *text, double lo, double hi)
{
    typed_value_t v{TYPED_NOT_A_NUMBER, MI_FLOAT, 0, 0};
    if (!RealStr2Double(text, &v.number))
        return v;
    // Both limits belong to the range. A number outside it is still returned, so the caller can
    // show what was read.
    v.status = v.number >= lo && v.number <= hi ? TYPED_VALUE_OK : TYPED_OUT_OF_RANGE;
    return v;
}

void FormatValueRange(int type, unsigned mask, double *lo, double *hi)
{
    if (is_float_type(type)) {
        // 0x7FFF is the largest 16-bit float, whatever the mask.
        *hi = type == MI_FLOAT && mask > 0xFFFF ? FLT_MAX : FormatInt2Double(MI_FLOAT16, 0x7FFF, 0xFFFF);
        *lo = -*hi;
        return;
    }
    *lo = FormatMinimum(type, mask);
    *hi = FormatMaximum(type, mask);
}

typed_value_t FormatStr2Value(int type, const char *text, unsigned mask)
{
    const std::string t = without_blanks_around(text);
    // An 'x' in the text outranks the field's own type: "0x10" for a float field is read as 16 and
    // then checked and converted as MI_HEX, which v.type reports.
    const bool hex = type == MI_HEX || t.find_first_of("xX") != std::string::npos;
    typed_value_t v{TYPED_NOT_A_NUMBER, hex ? MI_HEX : type, 0, 0};
    // Stays false for a type in none of the groups below, so such a type answers
    // TYPED_NOT_A_NUMBER.
    bool read = false;
    if (hex)
        read = read_hex(t, &v.number);
    else if (is_integer_type(type))
        read = read_integer(t, &v.number);
    else if (is_real_type(type))
        read = RealStr2Double(t.c_str(), &v.number);
    if (!read)
        return v;
    // Made from the number, not the text: "%d" would hold a 32-bit unsigned
    // value above INT32_MAX at INT32_MAX.
    return FormatDouble2Value(v.type, v.number, mask);
}

typed_value_t FormatDouble2Value(int type, double number, unsigned mask)
{
    typed_value_t v{TYPED_NOT_A_NUMBER, type, number, 0};
    // Tested before the range, because NaN fails every comparison and would otherwise be reported
    // as out of range.
    if (std::isnan(number))
        return v;
    if (!fits(type, number, mask)) {
        v.status = TYPED_OUT_OF_RANGE;
        return v;
    }
    v.status = TYPED_VALUE_OK;
    // Converted only after the range test; the raw value stays 0 on the other paths.
    v.raw = FormatDouble2Int(type, number, mask);
    return v;
}
