#include "mi_datatypes.h"
#include "mi_numtext.h"
#include "mi_osal.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

bool is_ufixed(int type)
{
    return type >= MI_UFIXED1 && type <= MI_UFIXED32;
}
bool is_fixed(int type)
{
    return type >= MI_FIXED1 && type <= MI_FIXED32;
}

// Fraction bits of a fixed-point type; 0 for every other type.
int fraction_bits(int type)
{
    if (is_ufixed(type))
        return type - MI_UNSIGNED;
    if (is_fixed(type))
        return type - MI_SIGNED;
    return 0;
}

bool wide_float(int type, mi_u32 widthMask)
{
    return type == MI_FLOAT && widthMask > 0xFFFF;
}

// The highest bit of the mask: a register's mask need not start at bit 0
// nor be whole (0xFF00, 0xC3FF), and the sign is still its top bit.
mi_u32 sign_bit(mi_u32 widthMask)
{
    return widthMask ? 0x80000000u >> __builtin_clz(widthMask) : 0;
}

// The bits below the sign bit.
mi_u32 magnitude_bits(mi_u32 widthMask)
{
    return widthMask ? sign_bit(widthMask) - 1 : 0;
}

// Conversions from double saturate and map NaN to 0: the values come from
// users and scripts, and an out-of-range cast would be undefined.
template <typename T> T saturate(double v)
{
    const double top = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (std::isnan(v))
        return 0;
    if (v >= top)
        return std::numeric_limits<T>::max();
    if (v <= -top)
        return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

int64_t to_i64(double v)
{
    return saturate<int64_t>(v);
}

int32_t to_i32(double v)
{
    return saturate<int32_t>(v);
}

// Rounded to the nearest float as the cast rounds: a number less than half
// a step above FLT_MAX (the text "3.40282347E+38" of FLT_MAX among them)
// is FLT_MAX, not an infinity.
float to_float(double v)
{
    static const double overflow = FLT_MAX + std::ldexp(1.0, FLT_MAX_EXP - FLT_MANT_DIG - 1);
    if (std::isnan(v))
        return NAN;
    if (std::fabs(v) >= overflow)
        return v > 0 ? INFINITY : -INFINITY;
    return static_cast<float>(v);
}

mi_u32 float_bits(float f)
{
    mi_u32 bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

float bits_float(mi_u32 bits)
{
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

mi_u32 flt_to_flt16(double number)
{
    float f = to_float(number);
    if (f == 0.0f)
        return 0;
    bool negative = std::signbit(f);
    mi_u32 bits = float_bits(std::fabs(f));
    mi_u32 m = (bits >> 13) & 0x3FF;
    int e = static_cast<int>((bits >> 23) & 0xFF) - 127;
    if (bits & 0x1000) {
        if (++m == 1024) {
            m = 0;
            ++e;
        }
    }
    if (e > 15)
        return negative ? 0xFFFF : 0x7FFF;
    if (e < -16)
        return negative ? 0x8000 : 0;
    return (negative ? 0x8000u : 0u) + m * 32 + static_cast<mi_u32>(e + 16);
}

double flt16_to_double(mi_u32 raw)
{
    if ((raw & 0xFFFF) == 0)
        return 0.0;
    mi_u32 sign = (raw >> 15) & 1;
    mi_u32 mantissa = ((raw >> 5) & 0x3FF) << 13;
    mi_u32 exponent = (raw & 0x1F) + 111;
    return bits_float((sign << 31) | (exponent << 23) | mantissa);
}

mi_u32 round_fixed(int type, double number)
{
    double scaled = std::floor(std::ldexp(number, fraction_bits(type)) + 0.5);
    if (is_ufixed(type))
        return static_cast<mi_u32>(static_cast<uint64_t>(to_i64(scaled)));
    return static_cast<mi_u32>(to_i32(scaled));
}

// A negative zero keeps its sign bit, as its text "-0.0" does.
mi_u32 wide_float_bits(double number)
{
    return float_bits(to_float(number));
}

// Sign bit plus magnitude; the magnitude is first cut to `keep`. The sign
// is given apart from the value, which cannot be -0.
mi_u32 signmag(int64_t value, bool negative, mi_u32 keep, mi_u32 widthMask)
{
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    mi_u32 low = magnitude > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<mi_u32>(magnitude);
    return (low & keep) | (negative ? sign_bit(widthMask) : 0);
}

// A decimal integer held to INT32_MIN..top; an unsigned type's top is
// UINT32_MAX, so that every 32-bit value it shows reads back.
int64_t read_decimal(const char *text, int64_t top = INT32_MAX)
{
    long long v = strtoll(text, nullptr, 10);
    if (v > top)
        return top;
    if (v < INT32_MIN)
        return INT32_MIN;
    return v;
}

// Whether a decimal integer is negative, "-0" (the sign-and-magnitude
// value with only its sign bit set) included.
bool minus_sign(const char *text)
{
    while (osal_isspace(static_cast<unsigned char>(*text)))
        ++text;
    return text[0] == '-' && osal_isdigit(static_cast<unsigned char>(text[1]));
}

// "fixed%d" / "ufixed%d", the letters in any case like every other type
// name: the count is clamped to 0..32 and a missing count reads as 0.
int fixed_count(const char *name, const char *prefix)
{
    size_t len = strlen(prefix);
    char *end = nullptr;
    long n = strtol(name + len, &end, 10);
    if (end == name + len)
        return 0;
    return n < 0 ? 0 : (n > 32 ? 32 : static_cast<int>(n));
}

const char *fixed_format(int n)
{
    static const struct {
        int upTo;
        const char *format;
    } rows[] = {{1, "%.1f"},  {2, "%.2f"},  {9, "%.3f"},  {13, "%.4f"}, {16, "%.5f"},
                {19, "%.6f"}, {23, "%.7f"}, {26, "%.8f"}, {29, "%.9f"}};
    // A text reads back as its code only when its last decimal is finer
    // than the type's step (10^-d < 2^-n): 20, 27 and 30 to 32 fraction
    // bits need one decimal more than their neighbours below.
    for (const auto &row : rows)
        if (n <= row.upTo)
            return row.format;
    return "%.10f";
}

const char *float16_format(double v)
{
    double a = std::fabs(v);
    if (a > 1023)
        return "%.1f";
    if (a > 100)
        return "%.2f";
    if (a > 10)
        return "%.3f";
    if (a > 1)
        return "%.4f";
    if (a > 0.1)
        return "%.5f";
    if (a > 0.01)
        return "%.6f";
    return "%.4E";
}

// Seven significant digits, or as many more as the value needs to read
// back as the same bits: 1.0000001 is not 1.
void format_float(mi_u32 raw, char *text, size_t size)
{
    const double v = bits_float(raw);
    for (int digits = 7; digits <= 9; ++digits) {
        mi_snprintf(text, size, "%.*G", digits, v);
        if (std::isnan(v) || float_bits(to_float(mi_strtod(text, nullptr))) == raw)
            return;
    }
}

void format_value(int type, mi_u32 raw, mi_u32 widthMask, char *text, size_t size)
{
    double v = mi_Int2Double(type, raw, widthMask);
    text[0] = 0;
    if (type == MI_HEX) {
        const char *format = widthMask < 0x100 ? "0x%02X" : (widthMask > 0xFFFF ? "0x%08X" : "0x%04X");
        snprintf(text, size, format, raw);
    } else if (type == MI_UNSIGNED) {
        snprintf(text, size, "%u", raw);
    } else if (type == MI_SIGNED || type == MI_SIGNMAG) {
        snprintf(text, size, v == 0 && std::signbit(v) ? "-%lld" : "%lld", static_cast<long long>(to_i64(v)));
    } else if (is_ufixed(type) || is_fixed(type)) {
        mi_snprintf(text, size, fixed_format(fraction_bits(type)), v);
    } else if (wide_float(type, widthMask)) {
        format_float(raw, text, size);
        if (!strchr(text, '.') && !strchr(text, 'E'))
            osal_strncat_s(text, size, ".0", 2);
    } else if (type == MI_FLOAT || type == MI_FLOAT16) {
        if (v == 0.0)
            snprintf(text, size, "0.0000");
        else
            mi_snprintf(text, size, float16_format(v), v);
    }
}

} // namespace

const char *mi_GetDataTypeString(int type)
{
    struct names_t {
        char text[MI_FLOAT16 + 1][10];
    };
    // Built once, thread-safely, by the first caller.
    static const names_t names = [] {
        names_t n{};
        for (int t = MI_UFIXED1; t <= MI_FIXED32; ++t)
            if (t != MI_SIGNED)
                snprintf(n.text[t], sizeof n.text[t], "%s%d", is_ufixed(t) ? "ufixed" : "fixed", fraction_bits(t));
        snprintf(n.text[MI_HEX], 10, "hex");
        snprintf(n.text[MI_UNSIGNED], 10, "unsigned");
        snprintf(n.text[MI_SIGNED], 10, "signed");
        snprintf(n.text[MI_SIGNMAG], 10, "signmag");
        snprintf(n.text[MI_FLOAT], 10, "float");
        snprintf(n.text[MI_FLOAT16], 10, "float16");
        return n;
    }();
    if (type < 0 || type > MI_FLOAT16)
        return "unknown";
    return names.text[type];
}

int mi_DataTypeFromString(const char *name)
{
    if (!name)
        return -1;
    static const mi_data_types plain[] = {MI_HEX, MI_UNSIGNED, MI_SIGNED, MI_SIGNMAG, MI_FLOAT, MI_FLOAT16};
    for (mi_data_types type : plain)
        if (osal_stricmp(name, mi_GetDataTypeString(type)) == 0)
            return type;
    if (osal_strnicmp(name, "fixed", 5) == 0)
        return MI_SIGNED + fixed_count(name, "fixed");
    if (osal_strnicmp(name, "ufixed", 6) == 0)
        return MI_UNSIGNED + fixed_count(name, "ufixed");
    return -1;
}

double mi_Int2Double(int type, mi_u32 raw, mi_u32 widthMask)
{
    if (is_ufixed(type))
        return std::ldexp(static_cast<double>(raw), -fraction_bits(type));
    if (type == MI_SIGNED || is_fixed(type)) {
        int64_t v =
            static_cast<int64_t>(raw & magnitude_bits(widthMask)) - static_cast<int64_t>(raw & sign_bit(widthMask));
        return std::ldexp(static_cast<double>(v), -fraction_bits(type));
    }
    if (type == MI_SIGNMAG) {
        double magnitude = raw & magnitude_bits(widthMask);
        return (raw & sign_bit(widthMask)) ? -magnitude : magnitude;
    }
    if (wide_float(type, widthMask))
        return bits_float(raw);
    if (type == MI_FLOAT || type == MI_FLOAT16)
        return flt16_to_double(raw);
    return raw;
}

mi_u32 mi_Double2Int(int type, double number, mi_u32 widthMask)
{
    mi_u32 raw = 0;
    if (type == MI_HEX || type == MI_UNSIGNED || type == MI_SIGNED)
        raw = static_cast<mi_u32>(static_cast<uint64_t>(to_i64(number)));
    else if (is_ufixed(type) || is_fixed(type))
        raw = round_fixed(type, number);
    else if (type == MI_SIGNMAG)
        raw = signmag(to_i64(number), !std::isnan(number) && std::signbit(number), 0xFFFFFFFFu, widthMask);
    else if (wide_float(type, widthMask))
        raw = wide_float_bits(number);
    else if (type == MI_FLOAT || type == MI_FLOAT16)
        raw = flt_to_flt16(number);
    return raw & widthMask;
}

mi_u32 mi_Str2Int(int type, const char *text, mi_u32 widthMask)
{
    if (!text || !*text)
        return 0;
    mi_u32 raw = 0;
    if (type == MI_HEX || strpbrk(text, "xX"))
        raw = static_cast<mi_u32>(strtoull(text, nullptr, 16));
    else if (type == MI_UNSIGNED || type == MI_SIGNED)
        raw = static_cast<mi_u32>(read_decimal(text, type == MI_UNSIGNED ? UINT32_MAX : INT32_MAX));
    else if (is_ufixed(type) || is_fixed(type))
        raw = round_fixed(type, mi_strtod(text, nullptr));
    else if (type == MI_SIGNMAG)
        raw = signmag(read_decimal(text), minus_sign(text), magnitude_bits(widthMask), widthMask);
    else if (wide_float(type, widthMask))
        raw = wide_float_bits(mi_strtod(text, nullptr));
    else if (type == MI_FLOAT || type == MI_FLOAT16)
        raw = flt_to_flt16(mi_strtod(text, nullptr));
    return raw & widthMask;
}

int mi_Int2Str(int type, mi_u32 raw, mi_u32 widthMask, char *dst, int size)
{
    char text[256];
    format_value(type, raw, widthMask, text, sizeof text);
    if (dst && size > 0)
        snprintf(dst, static_cast<size_t>(size), "%s", text);
    return static_cast<int>(strlen(text));
}

int mi_Double2Str(int type, double number, mi_u32 widthMask, char *dst, int size)
{
    return mi_Int2Str(type, mi_Double2Int(type, number, widthMask), widthMask, dst, size);
}

double mi_DataTypeMinimum(int type, mi_u32 widthMask)
{
    double lowest = -static_cast<double>(magnitude_bits(widthMask)) - 1;
    if (type == MI_SIGNED)
        return lowest;
    if (is_fixed(type))
        return std::ldexp(lowest, -fraction_bits(type));
    if (type == MI_SIGNMAG) // a one-bit field's range starts at 0, not -0
        return magnitude_bits(widthMask) ? -static_cast<double>(magnitude_bits(widthMask)) : 0.0;
    return 0;
}

double mi_DataTypeMaximum(int type, mi_u32 widthMask)
{
    if (type == MI_HEX || type == MI_UNSIGNED)
        return widthMask;
    if (is_ufixed(type))
        return std::ldexp(static_cast<double>(widthMask), -fraction_bits(type));
    if (type == MI_SIGNED || type == MI_SIGNMAG)
        return magnitude_bits(widthMask);
    if (is_fixed(type))
        return std::ldexp(static_cast<double>(magnitude_bits(widthMask)), -fraction_bits(type));
    return 0;
}

double mi_DataTypeStep(int type)
{
    if (type == MI_HEX || type == MI_UNSIGNED || type == MI_SIGNED || type == MI_SIGNMAG)
        return 1;
    if (is_ufixed(type) || is_fixed(type))
        return std::ldexp(1.0, -fraction_bits(type));
    return 0;
}
