/*
 * Reads numbers written as text and stores them as pixel bytes. A bmp_text_t is a cursor between
 * two fixed ends, which the skipping and reading functions move forward. bmp_count_values works on
 * its own copy, so a caller can measure the text and then read it again from the same place.
 * bmp_pixel_values turns the count into a layout, and bmp_put_pixel_value stores each value by it.
 */
#include "bmp_text.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_numtext.h"

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

bmp_text_t bmp_text(const bmp_file_t &file)
{
    const char *begin = reinterpret_cast<const char *>(file.bytes);
    return bmp_text_t{begin, begin, begin + file.size};
}

bool bmp_is_comment(char c)
{
    return c != 0 && strchr("!/#%;*'", c) != nullptr;
}

void bmp_skip_space(bmp_text_t &t, bool stayInLine)
{
    while (t.p < t.end && osal_isspace(static_cast<unsigned char>(*t.p)) && !(stayInLine && *t.p == '\n'))
        ++t.p;
}

void bmp_skip_line(bmp_text_t &t)
{
    const char *nl = static_cast<const char *>(memchr(t.p, '\n', static_cast<size_t>(t.end - t.p)));
    t.p = nl ? nl + 1 : t.end;
}

namespace {

int64_t rounded(double v)
{
    if (std::isnan(v))
        return 0;
    // The limits lie just inside the 64-bit range (about 9.223e18), so llround never gets a value
    // it cannot return.
    if (v >= 9.2e18)
        return INT64_MAX;
    if (v <= -9.2e18)
        return INT64_MIN;
    return std::llround(v);
}

// The value at p: its end, or p when none starts there. The text ends in a
// NUL, so the library conversions never run past it.
const char *parse_at(const char *p, bmp_syntax_t syntax, int64_t *value)
{
    char *end = nullptr;
    if (syntax == BMP_REAL) {
        double v = mi_strtod(p, &end);
        *value = rounded(v);
        return end;
    }
    // Indexed by the syntax, so the order must match the enum. Base 0 goes by the prefix: 0x10
    // reads as 16 and 010 as 8.
    static const int bases[] = {0, 16, 10};
    long long v = strtoll(p, &end, bases[syntax]);
    *value = v;
    return end;
}

} // namespace

bool bmp_starts_value(const bmp_text_t &t, bmp_syntax_t syntax)
{
    int64_t v;
    return t.p < t.end && !osal_isspace(static_cast<unsigned char>(*t.p)) && parse_at(t.p, syntax, &v) != t.p;
}

bool bmp_read_value(bmp_text_t &t, bmp_syntax_t syntax, int64_t *value, bool stayInLine)
{
    // Works on a copy, so a failed read leaves t where it was. One comma after the value is taken
    // too; in "1,,2" the next read fails at the second.
    bmp_text_t at = t;
    bmp_skip_space(at, stayInLine);
    if (!bmp_starts_value(at, syntax))
        return false;
    at.p = parse_at(at.p, syntax, value);
    bmp_skip_space(at, stayInLine);
    if (at.p < at.end && *at.p == ',')
        ++at.p;
    t = at;
    return true;
}

namespace {

// Read as signed or unsigned, a sample is at most 32 bits wide.
bool fits_sample(int64_t v)
{
    return v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX);
}

bool separates(char c)
{
    return c == ',' || osal_isspace(static_cast<unsigned char>(c));
}

} // namespace

bmp_count_t bmp_count_values(bmp_text_t t, bmp_syntax_t syntax)
{
    // Both extremes start at 0, so smallest stays 0 when every value is positive.
    bmp_count_t c{0, 0, 0, nullptr, nullptr};
    int64_t v;
    for (;;) {
        bmp_text_t at = t;
        bmp_skip_space(at, false);
        if (bmp_read_value(t, syntax, &v)) {
            ++c.count;
            c.largest = v > c.largest ? v : c.largest;
            c.smallest = v < c.smallest ? v : c.smallest;
            if (!c.outOfRange && !fits_sample(v))
                c.outOfRange = at.p;
            continue;
        }
        bmp_skip_space(t, false);
        if (t.p >= t.end || !bmp_is_comment(*t.p))
            break;
        bmp_skip_line(t);
    }
    c.stop = t.p;
    return c;
}

int bmp_line_of(const bmp_text_t &t, const char *p)
{
    int line = 1;
    for (const char *q = t.begin; q < p && q < t.end; ++q)
        line += *q == '\n';
    return line;
}

void bmp_word_at(const bmp_text_t &t, const char *p, char *word, size_t size)
{
    const char *start = p, *end = p;
    while (start > t.begin && !separates(start[-1]))
        --start;
    while (end < t.end && *end && !separates(*end))
        ++end;
    size_t n = static_cast<size_t>(end - start);
    // Cuts a long word to leave room for the NUL; size must be at least 1.
    n = n < size ? n : size - 1;
    memcpy(word, start, n);
    word[n] = 0;
}

bool bmp_pixel_values(mi_u32 type, mi_u32 pixelBytes, uint64_t count, uint64_t pixels, bmp_pixel_values_t *out)
{
    const int t = static_cast<int>(type);
    if (mi_IsBayerImageType(t) || t == MI_YUV420 || t == MI_M420 || pixelBytes == 0 || pixels == 0 ||
        count % pixels != 0 || count / pixels > 4)
        return false;
    // With 307200 pixels, 921600 values give three per pixel: one byte each in 3-byte pixels, or
    // the same plus a filler byte in 4-byte ones.
    const auto k = static_cast<mi_u32>(count / pixels);
    if (k == 0)
        return false;
    // A value holds at most the four bytes of a 32-bit sample.
    if (pixelBytes % k == 0 && pixelBytes / k <= 4)
        *out = bmp_pixel_values_t{k, pixelBytes / k, pixelBytes, false};
    else if (k == 3 && pixelBytes == 4)
        *out = bmp_pixel_values_t{3, 1, 4, true};
    else
        return false;
    return true;
}

void bmp_put_pixel_value(unsigned char *data, const bmp_pixel_values_t &pv, uint64_t i, int64_t v)
{
    const uint64_t pixel = i / pv.perPixel, part = i % pv.perPixel;
    unsigned char *p = data + pixel * pv.pixelBytes + part * pv.valueBytes;
    uint32_t bits = static_cast<uint32_t>(v);
    // Narrow values are clamped: in one byte, 300 becomes 255 and -5 becomes 0. Four-byte values
    // keep their low 32 bits, so -1 is stored as 0xFFFFFFFF.
    if (pv.valueBytes < 4) {
        const int64_t top = (int64_t{1} << (8 * pv.valueBytes)) - 1;
        bits = static_cast<uint32_t>(v < 0 ? 0 : v > top ? top : v);
    }
    for (mi_u32 b = 0; b < pv.valueBytes; ++b)
        p[b] = static_cast<unsigned char>(bits >> (8 * b));
    // The third value sits in byte 2 of the pixel, so p[1] is the filler.
    if (pv.filler && part == 2)
        p[1] = 255;
}
