#include "image_copy.h"

#include "image_types.h"

#include "devicelib/mi_imagetypes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct window_t {
    size_t sw, x, y, w, h;
};

// The source's size is not passed, so the window must at least lie inside the
// frame it claims; anything else would read outside the source.
bool inside(const unsigned char *source, int sw, int sh, int x, int y, int w, int h, window_t *out)
{
    if (!source || sw <= 0 || sh <= 0 || x < 0 || y < 0 || w <= 0 || h <= 0 || w > sw - x || h > sh - y)
        return false;
    *out = {size_t(sw), size_t(x), size_t(y), size_t(w), size_t(h)};
    return true;
}

// a * b * c, or 0 when that does not fit a size_t.
size_t product(size_t a, size_t b, size_t c)
{
    size_t ab = 0, abc = 0;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc))
        return 0;
    return abc;
}

void copy_rows(unsigned char *out, const unsigned char *source, const window_t &win, size_t bpp)
{
    size_t row = win.w * bpp;
    for (size_t r = 0; r < win.h; ++r)
        memcpy(out + r * row, source + ((win.y + r) * win.sw + win.x) * bpp, row);
}

// A window of odd start keeps the colour phase: it moves one line (or column)
// on, or back when it ends at the frame's edge.
size_t keep_phase(size_t start, size_t length, size_t total)
{
    if (start % 2 == 0)
        return start;
    return start + length == total ? start - 1 : start + 1;
}

// Two image lines sit in three source rows of sw bytes: an even line is one
// row, an odd line the two rows after it.
void copy_420(unsigned char *out, const unsigned char *source, const window_t &win, int type)
{
    const size_t sw = win.sw;
    for (size_t r = win.y; r < win.y + win.h; ++r) {
        const unsigned char *pair = source + 3 * (r / 2) * sw;
        if (r % 2 == 0) {
            memcpy(out, pair + win.x, win.w);
            out += win.w;
        } else if (type == MI_YUV420) {
            memcpy(out, pair + sw + 2 * win.x, 2 * win.w);
            out += 2 * win.w;
        } else {
            memcpy(out, pair + sw + win.x, win.w);
            memcpy(out + win.w, pair + 2 * sw + win.x, win.w);
            out += 2 * win.w;
        }
    }
}

unsigned char *copy_raw_420(unsigned char *source, int sh, window_t win, int bpp, int type)
{
    win.y = keep_phase(win.y, win.h, size_t(sh));
    if (ImageTypePixelPairs(type).columns)
        win.x = keep_phase(win.x, win.w, win.sw);
    // Odd lines take two rows each, which a small bytes-per-pixel would not
    // leave room for.
    size_t oddLines = (win.h + win.y % 2) / 2;
    size_t need = std::max(product(win.w, win.h, size_t(bpp)), product(win.w, win.h + oddLines, 1));
    auto *out = need ? static_cast<unsigned char *>(calloc(1, need)) : nullptr;
    if (!out)
        return source;
    copy_420(out, source, win, type);
    return out;
}

} // namespace

unsigned char *CopyRawToRaw(unsigned char *source, int sw, int sh, int x, int y, int w, int h, int bpp, int type)
{
    if (w == sw && h == sh)
        return source;
    window_t win;
    if (!inside(source, sw, sh, x, y, w, h, &win) || bpp <= 0)
        return nullptr;
    if (type == MI_YUV420 || type == MI_M420)
        return copy_raw_420(source, sh, win, bpp, type);
    size_t size = product(win.w, win.h, size_t(bpp));
    auto *out = size ? static_cast<unsigned char *>(calloc(1, size)) : nullptr;
    if (!out)
        return source;
    copy_rows(out, source, win, size_t(bpp));
    return out;
}

unsigned char *CopyRgb48toRgb48(unsigned char *source, int sw, int sh, int x, int y, int w, int h)
{
    if (w == sw && h == sh)
        return source;
    window_t win;
    if (!inside(source, sw, sh, x, y, w, h, &win))
        return nullptr;
    size_t size = product(win.w, win.h, 6);
    auto *out = size ? static_cast<unsigned char *>(calloc(1, size)) : nullptr;
    if (out)
        copy_rows(out, source, win, 6);
    return out;
}

unsigned char *CopyRgb32toRgb24(const unsigned char *source, int sw, int sh, int x, int y, int w, int h, bool bottomUp,
                                bool swapRedBlue, int alignment)
{
    window_t win;
    if (!inside(source, sw, sh, x, y, w, h, &win))
        return nullptr;
    // 3 x w rounded up to the alignment for 1, 2 and 4.
    size_t rowBytes = 3 * win.w + (win.w & (size_t(alignment) - 1));
    size_t size = product(rowBytes, win.h, 1);
    auto *out = size ? static_cast<unsigned char *>(calloc(1, size)) : nullptr;
    if (!out)
        return nullptr;
    const int order[2][3] = {{0, 1, 2}, {2, 1, 0}};
    const int *bytes = order[swapRedBlue ? 1 : 0];
    for (size_t i = 0; i < win.h; ++i) {
        const unsigned char *in = source + ((win.y + i) * win.sw + win.x) * 4;
        unsigned char *row = out + (bottomUp ? win.h - 1 - i : i) * rowBytes;
        for (size_t p = 0; p < win.w; ++p, in += 4, row += 3) {
            row[0] = in[bytes[0]];
            row[1] = in[bytes[1]];
            row[2] = in[bytes[2]];
        }
    }
    return out;
}
