// Postviews: the small uncompressed pictures that sensors append to or
// interleave with a frame, and their overlay on the decoded picture.
#include "mipjpeg.h"
#include "mipjpeg_p.h"
#include "miprgb565.h"
#include "mipycbcr.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using Converter = int (*)(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);

// Null means that the type has no converter; _PostviewToRgb32 then fills the picture with grey.
Converter converterOf(mi_image_types type)
{
    switch (type) {
    case MI_YCBCR: return YCbCr_RGB;
    case MI_RGB565: return rgb565_rgb32;
    case MI_RGB555: return rgb555_rgb32;
    case MI_RGB444X: return rgb444X_rgb32;
    case MI_RGBX444: return rgbX444_rgb32;
    case MI_RGB24: return rgb24_rgb32;
    case MI_RGB332: return rgb332_rgb32;
    case MI_RGB555L: return rgb555l_rgb32;
    case MI_RGB555M: return rgb555m_rgb32;
    default: return nullptr;
    }
}

unsigned bytesPerPixel(mi_image_types type)
{
    return type == MI_RGB24 ? 3 : type == MI_RGB332 ? 1 : 2;
}

// Block records store their sizes low byte first, unlike line records, which lineGeometry reads
// with be16.
unsigned le16(const unsigned char *p)
{
    return p[0] | (unsigned(p[1]) << 8);
}

// The postview type and converter context a filter context carries; type 6
// without a converter context for anything else.
struct PostviewSource {
    mi_image_types type = MI_RGB565;
    mip_pv_context pv{};
};

// kind says which struct ctx really points to, so it is tested before each cast. The converter
// context is copied, and conversions work on that copy.
PostviewSource postviewSourceOf(mip_context *ctx)
{
    PostviewSource s;
    if (ctx && ctx->kind == MIP_CONTEXT_YCBCR) {
        auto *y = reinterpret_cast<mip_ycbcr_context *>(ctx);
        s.type = y->postviewType;
        s.pv = y->postview;
    } else if (ctx && ctx->kind == MIP_CONTEXT_RGB) {
        auto *r = reinterpret_cast<mip_rgb_context *>(ctx);
        s.type = r->postviewType;
        s.pv = r->postview;
    } else if (ctx && ctx->kind == MIP_CONTEXT_JPEG) {
        auto *j = reinterpret_cast<mip_jpeg_context *>(ctx);
        s.type = j->postviewType;
        s.pv = j->postview;
    } else {
        Init_PvContext(&s.pv, MI_RGB565);
    }
    return s;
}

// New 32-bit pixels from width x height postview pixels, or null.
unsigned char *convertPostview(PostviewSource &s, const unsigned char *pixels, unsigned width, unsigned height)
{
    // The pixels belong to the caller, who frees them with delete[].
    auto *out = new (std::nothrow) unsigned char[size_t(width) * height * 4]();
    if (!out)
        return nullptr;
    mi_imageFormat_t in{s.type, int(width), int(height), int(width * bytesPerPixel(s.type))};
    mi_imageFormat_t fmt{MI_RGB32, int(width), int(height), int(width * 4)};
    _PostviewToRgb32(&s.pv, &in, pixels, &fmt, out);
    return out;
}

} // namespace

// Answers how many input bytes the picture takes, even when it was filled with 128 for want of
// data or a converter: 320 x 240 at two bytes a pixel is 153,600.
unsigned _PostviewToRgb32(mip_pv_context *ctx, mi_imageFormat_t *inFormat, const void *data,
                          mi_imageFormat_t *outFormat, void *out)
{
    if (!inFormat || !outFormat || !out)
        return 0;
    size_t pixels = size_t(inFormat->width) * inFormat->height;
    Converter convert = converterOf(inFormat->type);
    if (convert && data)
        convert(reinterpret_cast<mip_context *>(ctx), inFormat, const_cast<void *>(data), outFormat, out);
    else
        std::memset(out, 128, pixels * 4);
    return unsigned(pixels * bytesPerPixel(inFormat->type));
}

// Copies src into dst, centred for mode 2 and otherwise at the top left, with a two-pixel shadow
// along the right and lower edges if there is room. What does not fit is cut off. Both pictures
// have four bytes a pixel and no row padding.
void _JpegOverlayPostview_rgb32(unsigned char *dst, unsigned dw, unsigned dh, const unsigned char *src, unsigned sw,
                                unsigned sh, int mode)
{
    if (!dst || !src || !sw)
        return;
    unsigned rows = std::min(dh, sh), cols = std::min(dw, sw);
    unsigned y0 = mode == 2 ? (dh - rows) / 2 : 0, x0 = mode == 2 ? (dw - cols) / 2 : 0;
    for (unsigned r = 0; r < rows; ++r)
        std::memcpy(dst + (size_t(y0 + r) * dw + x0) * 4, src + size_t(r) * sw * 4, size_t(cols) * 4);
    // The shadow reaches column sw + 1 and row sh + 1, so it needs this margin. Passing the test
    // also means that nothing was cut off, so rows equals sh below.
    if (mode == 2 || dw <= sw + 8 || dh <= sh + 8)
        return;
    auto half = [&](unsigned x, unsigned y) {
        for (int b = 0; b < 4; ++b)
            dst[(size_t(y) * dw + x) * 4 + b] /= 2;
    };
    auto threeQuarters = [&](unsigned x, unsigned y) {
        for (int b = 0; b < 4; ++b) {
            unsigned char &v = dst[(size_t(y) * dw + x) * 4 + b];
            // Whole-number division rounds each part down: 200 gives 50 + 100 = 150, and 255 gives
            // 63 + 127 = 190.
            v = static_cast<unsigned char>(v / 4 + v / 2);
        }
    };
    // The lines next to the picture are halved, the ones beyond them cut to three quarters. The
    // ranges do not overlap, even at the corners, so no pixel is darkened twice.
    for (unsigned r = 0; r < rows; ++r) {
        half(sw, r);
        threeQuarters(sw + 1, r);
    }
    for (unsigned x = 0; x <= sw; ++x)
        half(x, sh);
    threeQuarters(sw + 1, sh);
    for (unsigned x = 0; x <= sw + 1; ++x)
        threeQuarters(x, sh + 1);
}

const unsigned char *mip_LocatePostview(mip_context *ctx, mi_imageFormat_t *format, const unsigned char *data,
                                        unsigned len, unsigned &width, unsigned &height)
{
    if (!data || !format)
        return nullptr;
    // For the cases below the search starts behind picture bytes, where a pixel pair FF BA could
    // pass for a record. Types 19 and 25 start at three quarters of the size, 460,800 for 614,400;
    // anything else is searched from 0.
    size_t start = 0, image = size_t(format->bytesPerRow) * unsigned(format->height);
    mi_image_types t = format->type;
    if (ctx && ctx->kind == MIP_CONTEXT_YCBCR && (t == 5 || t == 29 || t == 32))
        start = image;
    else if (ctx && ctx->kind == MIP_CONTEXT_YCBCR && (t == 19 || t == 25))
        start = image * 3 / 4;
    else if (ctx && ctx->kind == MIP_CONTEXT_RGB)
        start = image;
    for (size_t i = start; i + 6 <= len; ++i) {
        // Two-byte width and height follow the marker: 40 01 F0 00 is 320 x 240. A third byte of
        // FF is refused, so a width with FF as its low byte is not found.
        if (data[i] == 0xFF && data[i + 1] == 0xBA && data[i + 2] != 0xFF) {
            width = le16(data + i + 2);
            height = le16(data + i + 4);
            return data + i + 6;
        }
    }
    return nullptr;
}

namespace {

// The postview's pixels when the frame holds all of them, else null.
const unsigned char *wholePostview(mip_context *ctx, mi_imageFormat_t *format, const unsigned char *data, unsigned len,
                                   unsigned &w, unsigned &h)
{
    const unsigned char *pixels = mip_LocatePostview(ctx, format, data, len, w, h);
    // w and h may already be set when the answer is null, so callers pass locals and use them only
    // on success.
    if (!pixels || !w || !h || size_t(w) * h * bytesPerPixel(postviewSourceOf(ctx).type) > size_t(data + len - pixels))
        return nullptr;
    return pixels;
}

// The bytes searched for a postview: the frame size the pipeline gave the
// filter's context.
unsigned searchedBytes(mip_context *ctx)
{
    if (ctx && ctx->kind == MIP_CONTEXT_YCBCR)
        return reinterpret_cast<mip_ycbcr_context *>(ctx)->frameSize;
    if (ctx && ctx->kind == MIP_CONTEXT_RGB)
        return reinterpret_cast<mip_rgb_context *>(ctx)->frameSize;
    return 0;
}

// The output buffer was sized for the frame: a larger postview never
// replaces it.
bool fitsOutput(unsigned w, unsigned h, const mi_imageFormat_t &out)
{
    // Compares pixel counts, not sides: 640 x 120 fits an output of 320 x 240, as both have 76,800
    // pixels.
    return out.width > 0 && out.height > 0 && size_t(w) * h <= size_t(out.width) * size_t(out.height);
}

} // namespace

// Tells whether the frame itself must be converted. In mode 1 this is skipped only if a whole
// postview is there and fits, the same condition under which _OverlayPostview puts it in the
// frame's place.
bool mip_ConvertsFrame(mip_context *ctx, int mode, mi_imageFormat_t *format, const void *data,
                       const mi_imageFormat_t *outFormat)
{
    if (mode != 1)
        return mode == 0;
    unsigned w = 0, h = 0;
    const auto *bytes = static_cast<const unsigned char *>(data);
    return !outFormat || !wholePostview(ctx, format, bytes, searchedBytes(ctx), w, h) || !fitsOutput(w, h, *outFormat);
}

// postview is null on return unless all went well; then the caller owns it and frees it with
// delete[]. width and height change only on success.
void mip_ExtractPostview(mip_context *ctx, mi_imageFormat_t *format, const unsigned char *data, unsigned &len,
                         unsigned char *&postview, unsigned &width, unsigned &height)
{
    postview = nullptr;
    unsigned w = 0, h = 0;
    const unsigned char *pixels = wholePostview(ctx, format, data, len, w, h);
    if (!pixels)
        return;
    PostviewSource s = postviewSourceOf(ctx);
    postview = convertPostview(s, pixels, w, h);
    if (postview) {
        width = w;
        height = h;
    }
}

void _OverlayPostview(mip_context *ctx, mi_imageFormat_t *format, void *data, unsigned &len,
                      mi_imageFormat_t *outFormat, void *out)
{
    if (!ctx || (ctx->kind != MIP_CONTEXT_YCBCR && ctx->kind != MIP_CONTEXT_RGB) || !outFormat || !out)
        return;
    bool showPostview, overlay;
    int mode;
    if (ctx->kind == MIP_CONTEXT_YCBCR) {
        auto *y = reinterpret_cast<mip_ycbcr_context *>(ctx);
        showPostview = y->base.postviewMode == 1;
        mode = y->base.postviewOverlay;
    } else {
        auto *r = reinterpret_cast<mip_rgb_context *>(ctx);
        showPostview = r->base.subImageMode == 1;
        mode = r->base.subImageMerge;
    }
    // Showing the postview alone wins over overlaying it.
    overlay = !showPostview && mode != 0;
    if (!showPostview && !overlay)
        return;
    unsigned char *pv = nullptr;
    unsigned w = 0, h = 0;
    mip_ExtractPostview(ctx, format, static_cast<const unsigned char *>(data), len, pv, w, h);
    if (!pv)
        return;
    unsigned dw = unsigned(outFormat->width), dh = unsigned(outFormat->height);
    auto *dst = static_cast<unsigned char *>(out);
    // outFormat takes the postview's size because the rows in out now have that length. With equal
    // sizes the mode 0 copy covers everything and draws no shadow. A postview too large to be
    // shown leaves out as it was.
    if (showPostview && fitsOutput(w, h, *outFormat)) {
        outFormat->width = int(w);
        outFormat->height = int(h);
        outFormat->bytesPerRow = int(w * 4);
        _JpegOverlayPostview_rgb32(dst, w, h, pv, w, h, 0);
    } else if (overlay) {
        _JpegOverlayPostview_rgb32(dst, dw, dh, pv, w, h, mode);
    }
    delete[] pv;
}

namespace {

// Builds the data copy without postview records and the postview rows.
struct PostviewSplit {
    const unsigned char *data;
    unsigned len;
    unsigned char *copy;
    unsigned copied = 0;
    // Appends one span of data. Callers pass spans in order and without overlap, so a copy of len
    // bytes has room for them. An empty or reversed span adds nothing, which covers offsets past
    // the end.
    void keep(unsigned from, unsigned to)
    {
        if (to > from) {
            std::memcpy(copy + copied, data + from, to - from);
            copied += to - from;
        }
    }
};

// A marker followed by FF, or by no byte at all, is not taken for a record.
bool isRecord(const unsigned char *d, unsigned i, unsigned len, unsigned char code)
{
    return i + 2 < len && d[i] == 0xFF && d[i + 1] == code && d[i + 2] != 0xFF;
}

unsigned findMarker(const unsigned char *d, unsigned from, unsigned len, unsigned char code)
{
    for (unsigned i = from; i + 1 < len; ++i)
        if (d[i] == 0xFF && d[i + 1] == code)
            return i;
    return len;
}

struct LineGeometry {
    unsigned width = 0, height = 0, headerBytes = 4;
    bool closed = true; // lines end with FF BF
};

// The two header numbers may come in either order, so the distance to FF BF decides. A line of 320
// two-byte pixels plus four header bytes is 644 bytes, measured is 322, and the number that is 2
// smaller is the width. If neither matches, measured itself serves as the width.
LineGeometry lineGeometry(const unsigned char *d, unsigned at, unsigned len)
{
    LineGeometry g;
    unsigned first = at + 4 <= len ? mipjpeg::be16(d + at + 2) : 0;
    unsigned second = at + 6 <= len ? mipjpeg::be16(d + at + 4) : 0;
    unsigned bf = findMarker(d, at + 2, len, 0xBF);
    // Without FF BF the first number is taken as a length that includes its own two bytes: 642
    // gives (642 - 2) / 2 = 320. The height of 480 is an upper limit, which splitLines lowers to
    // the lines found.
    if (bf == len) {
        g.closed = false;
        g.headerBytes = 2;
        g.width = first >= 2 ? (first - 2) / 2 : 0;
        g.height = 480;
        return g;
    }
    unsigned measured = (bf - (at + 2)) / 2;
    if (measured == second + 2) {
        g.height = first;
        g.width = second;
    } else if (measured == first + 2) {
        g.width = first;
        g.height = second;
    } else {
        g.width = measured;
        g.height = 480;
    }
    return g;
}

// One line record at `at`: its pixels go to row `row` (a short line filled
// with 128); answers the offset after the record and its trailing pairs.
unsigned takeLine(const unsigned char *d, unsigned at, unsigned len, const LineGeometry &g, unsigned bpp,
                  unsigned char *rows, unsigned row)
{
    unsigned p = at + 2 + g.headerBytes, end = p;
    unsigned limit = g.closed ? len : std::min<size_t>(len, p + size_t(g.width) * bpp);
    // FF D9 ends a line too, but is not skipped below, so the end-of-image marker stays in the
    // copy.
    while (end < limit && !(end + 1 < len && d[end] == 0xFF && (d[end + 1] == 0xBF || d[end + 1] == 0xD9)))
        ++end;
    // Lines past the height, or without a rows buffer, are not stored, yet they are still measured
    // and so left out of the copy.
    if (rows && row < g.height) {
        unsigned char *dst = rows + size_t(row) * g.width * bpp;
        size_t n = std::min<size_t>(end - std::min(end, p), size_t(g.width) * bpp);
        std::memset(dst, 128, size_t(g.width) * bpp);
        if (end > p)
            std::memcpy(dst, d + p, n);
    }
    while (end + 1 < len && d[end] == 0xFF && (d[end + 1] == 0xBF || d[end + 1] == 0xFF))
        end += 2;
    return end;
}

// The sizes are read from the frame's bytes, so splitLines tests them before it allocates by them.
bool postviewSizeOk(unsigned w, unsigned h)
{
    return w >= 1 && w <= 1920 && h >= 1 && h <= 1080;
}

// Leaves the line records out of the copy and gathers their pixels in rows, with the geometry of
// the first record for all of them. If that size is refused or memory is short, the records still
// go but no postview results.
unsigned char *splitLines(PostviewSplit &s, unsigned first, PostviewSource &src, unsigned char *&postview,
                          unsigned &width, unsigned &height)
{
    LineGeometry g = first < s.len ? lineGeometry(s.data, first, s.len) : LineGeometry{};
    unsigned bpp = bytesPerPixel(src.type);
    unsigned char *rows = nullptr;
    if (first < s.len && postviewSizeOk(g.width, g.height))
        rows = new (std::nothrow) unsigned char[size_t(g.width) * g.height * bpp];
    unsigned lines = 0, i = 0, from = 0;
    while (i < s.len) {
        if (!isRecord(s.data, i, s.len, 0xBE)) {
            ++i;
            continue;
        }
        s.keep(from, i);
        i = from = takeLine(s.data, i, s.len, g, bpp, rows, lines++);
    }
    s.keep(from, s.len);
    if (rows) {
        // rows is not cleared when allocated, so only those that a line has filled are converted:
        // 240 lines give height 240, not 480.
        g.height = std::min(g.height, lines);
        if (g.height)
            postview = convertPostview(src, rows, g.width, g.height);
        delete[] rows;
    }
    if (postview) {
        width = g.width;
        height = g.height;
    }
    return s.copy;
}

// Leaves one FF BA block out of the copy. If its pixels are cut short, everything from the marker
// on is dropped; a whole block of a refused size is removed but not converted.
unsigned char *splitBlock(PostviewSplit &s, unsigned at, PostviewSource &src, unsigned char *&postview,
                          unsigned &width, unsigned &height)
{
    unsigned w = at + 6 <= s.len ? le16(s.data + at + 2) : 0;
    unsigned h = at + 6 <= s.len ? le16(s.data + at + 4) : 0;
    size_t bytes = size_t(w) * h * bytesPerPixel(src.type);
    bool whole = at + 6 + bytes <= s.len;
    // A zero byte directly before the marker goes with it.
    s.keep(0, at > 0 && s.data[at - 1] == 0x00 ? at - 1 : at);
    if (whole)
        s.keep(unsigned(at + 6 + bytes), s.len);
    if (whole && postviewSizeOk(w, h))
        postview = convertPostview(src, s.data + at + 6, w, h);
    if (postview) {
        width = w;
        height = h;
    }
    return s.copy;
}

} // namespace

// Answers a new copy of data without its postview records and sets data_len to the copy's length.
// The caller frees the copy and postview with delete[]. Null means no data, no memory, or no
// record while start is 0.
unsigned char *mip_JpegExtractPostview(mip_context *ctx, const unsigned char *header, unsigned header_len,
                                       const unsigned char *data, unsigned &data_len, unsigned char *&postview,
                                       unsigned &width, unsigned &height)
{
    postview = nullptr;
    if (!data)
        return nullptr;
    PostviewSource src = postviewSourceOf(ctx);
    // After such a header, data holds only postview pixels, so nothing is left to decode and
    // data_len becomes 0. The one-byte buffer is there to answer something other than null.
    if (header && header_len >= 6 && header[0] == 0xFF && header[1] == 0xBA) {
        unsigned w = le16(header + 2), h = le16(header + 4);
        if (w >= 1 && w <= 640 && h >= 1 && h <= 480 && size_t(w) * h * bytesPerPixel(src.type) <= data_len)
            postview = convertPostview(src, data, w, h);
        if (postview) {
            width = w;
            height = h;
        }
        data_len = 0;
        return new (std::nothrow) unsigned char[1]();
    }
    unsigned len = data_len, start = 0;
    // The search steps over leading markers: 2 bytes for FF D8, 4 for FF DA with its length, 6 for
    // both.
    if (len >= 4 && data[0] == 0xFF && data[1] == 0xD8)
        start = data[2] == 0xFF && data[3] == 0xDA ? 6 : 2;
    else if (len >= 2 && data[0] == 0xFF && data[1] == 0xDA)
        start = 4;
    unsigned at = start;
    while (at < len && !isRecord(data, at, len, 0xBE) && !isRecord(data, at, len, 0xBA))
        ++at;
    if (at >= len && start == 0)
        return nullptr;
    PostviewSplit s{data, len, new (std::nothrow) unsigned char[len ? len : 1]};
    if (!s.copy)
        return nullptr;
    // The first record decides how the data is split, FF BA as one block and FF BE as lines.
    // Without a record splitLines copies everything.
    unsigned char *copy = at < len && data[at + 1] == 0xBA ? splitBlock(s, at, src, postview, width, height)
                                                          : splitLines(s, at, src, postview, width, height);
    data_len = s.copied;
    return copy;
}
