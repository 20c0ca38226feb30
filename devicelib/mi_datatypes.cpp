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

mi_u32 sign_bit(mi_u32 widthMask)
{
    return widthMask - (widthMask >> 1);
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

float to_float(double v)
{
    if (std::isnan(v))
        return NAN;
    if (v > FLT_MAX)
        return INFINITY;
    if (v < -FLT_MAX)
        return -INFINITY;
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

mi_u32 wide_float_bits(double number)
{
    return number == 0.0 ? 0 : float_bits(to_float(number));
}

// Sign bit plus magnitude; the magnitude is first cut to `keep`.
mi_u32 signmag(int64_t value, mi_u32 keep, mi_u32 widthMask)
{
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    mi_u32 low = magnitude > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<mi_u32>(magnitude);
    return (low & keep) | (value < 0 ? sign_bit(widthMask) : 0);
}

int32_t read_decimal(const char *text)
{
    long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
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
    } rows[] = {{1, "%.1f"},  {2, "%.2f"},  {9, "%.3f"},  {13, "%.4f"},
                {16, "%.5f"}, {20, "%.6f"}, {23, "%.7f"}, {27, "%.8f"}};
    for (const auto &row : rows)
        if (n <= row.upTo)
            return row.format;
    return "%.9f";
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
        snprintf(text, size, "%lld", static_cast<long long>(to_i64(v)));
    } else if (is_ufixed(type) || is_fixed(type)) {
        mi_snprintf(text, size, fixed_format(fraction_bits(type)), v);
    } else if (wide_float(type, widthMask)) {
        mi_snprintf(text, size, "%.7G", v);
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
        int64_t v = static_cast<int64_t>(raw & (widthMask >> 1)) - static_cast<int64_t>(raw & sign_bit(widthMask));
        return std::ldexp(static_cast<double>(v), -fraction_bits(type));
    }
    if (type == MI_SIGNMAG) {
        double magnitude = raw & (widthMask >> 1);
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
        raw = signmag(to_i64(number), 0xFFFFFFFFu, widthMask);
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
        raw = static_cast<mi_u32>(read_decimal(text));
    else if (is_ufixed(type) || is_fixed(type))
        raw = round_fixed(type, mi_strtod(text, nullptr));
    else if (type == MI_SIGNMAG)
        raw = signmag(read_decimal(text), widthMask / 2, widthMask);
    else if (wide_float(type, widthMask))
        raw = float_bits(to_float(mi_strtod(text, nullptr)));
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
    double lowest = -static_cast<double>(widthMask >> 1) - 1;
    if (type == MI_SIGNED)
        return lowest;
    if (is_fixed(type))
        return std::ldexp(lowest, -fraction_bits(type));
    if (type == MI_SIGNMAG)
        return -static_cast<double>(widthMask >> 1);
    return 0;
}

double mi_DataTypeMaximum(int type, mi_u32 widthMask)
{
    if (type == MI_HEX || type == MI_UNSIGNED)
        return widthMask;
    if (is_ufixed(type))
        return std::ldexp(static_cast<double>(widthMask), -fraction_bits(type));
    if (type == MI_SIGNED || type == MI_SIGNMAG)
        return widthMask >> 1;
    if (is_fixed(type))
        return std::ldexp(static_cast<double>(widthMask >> 1), -fraction_bits(type));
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
