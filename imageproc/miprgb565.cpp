/*
 * Converts packed RGB frames of 8 to 48 bits a pixel into 32-bit pixels, and sets up the context
 * that carries the options and the postview. The 16-bit, 8-bit and 24-bit filters share one loop,
 * convertPacked, which takes a small decoder per layout and ends with the postview step. The
 * 32-bit, 48-bit and shared-colour filters run on their own, without that step, and leave the
 * output alone in the sub-image modes that call for it, except for a plain 48-bit copy. A null
 * context is accepted by the filters and stands for default options.
 */
#include "miprgb565.h"
#include "mipjpeg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Channels already scaled to 0..255; put() narrows them to bytes without clamping.
struct Rgb {
    unsigned r, g, b;
};

// n-bit value to 8 bits
template <int N> unsigned expand(unsigned v)
{
    // Scaling by the largest N-bit value maps 0 to 0 and full scale to exactly 255, which a plain
    // shift would not: for 5 bits, 31 gives 255 and 16 gives 4080 / 31 = 131, rounded down. v must
    // already be masked to N bits.
    return v * 255u / ((1u << N) - 1u);
}

// In each two-byte decoder a is the high byte of the pixel word and b the low one. Green straddles
// them here: 0x07, 0xE0 gives 7 << 3 | 7 = 63, full green.
Rgb decode565(unsigned a, unsigned b)
{
    return {expand<5>(a >> 3), expand<6>((a & 7) << 3 | b >> 5), expand<5>(b & 31)};
}
// The top bit is unused, so red starts at bit 14 and green has two bits in a and three in b.
Rgb decode555(unsigned a, unsigned b)
{
    return {expand<5>((a >> 2) & 31), expand<5>((a & 3) << 3 | b >> 5), expand<5>(b & 31)};
}
// Red and blue sit as in 565; the spare bit is bit 10, between red and green, and a & 3 drops it.
Rgb decode555L(unsigned a, unsigned b)
{
    return {expand<5>(a >> 3), expand<5>((a & 3) << 3 | b >> 5), expand<5>(b & 31)};
}
// The spare bit is bit 5, between green and blue: green is bits 10 to 6, and b & 31 leaves the
// spare one out.
Rgb decode555M(unsigned a, unsigned b)
{
    return {expand<5>(a >> 3), expand<5>((a & 7) << 2 | b >> 6), expand<5>(b & 31)};
}
// The low four bits of the word are ignored; in the next layout it is the high four.
Rgb decode444X(unsigned a, unsigned b)
{
    return {expand<4>(a >> 4), expand<4>(a & 15), expand<4>(b >> 4)};
}
Rgb decodeX444(unsigned a, unsigned b)
{
    return {expand<4>(a & 15), expand<4>(b >> 4), expand<4>(b & 15)};
}

const mip_rgb_base kNoOptions{};

// A plain cast, so a context passed here must begin with a mip_rgb_base.
const mip_rgb_base &options(mip_context *ctx)
{
    return ctx ? *reinterpret_cast<const mip_rgb_base *>(ctx) : kNoOptions;
}

// Writes blue, green, red, or red first when swapped. The fourth byte of the pixel is not touched
// and keeps what the output buffer held.
void put(unsigned char *px, Rgb c, bool swapRedBlue)
{
    px[0] = (unsigned char)(swapRedBlue ? c.r : c.b);
    px[1] = (unsigned char)c.g;
    px[2] = (unsigned char)(swapRedBlue ? c.b : c.r);
}

bool usable(mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return in && src && out && dst && out->type == MI_RGB32;
}

// Pixels to convert: the output's, never more than the input holds.
size_t pixelCount(const mi_imageFormat_t &in, const mi_imageFormat_t &out)
{
    // Sizes are widened before the product, and a zero or negative side counts as no pixels. Since
    // only areas are compared, rows line up only when both widths agree: 640 x 480 into 320 x 240
    // converts the first 76800 input pixels in sequence.
    auto area = [](const mi_imageFormat_t &f) {
        return f.width > 0 && f.height > 0 ? size_t(f.width) * size_t(f.height) : size_t(0);
    };
    return std::min(area(in), area(out));
}

// The filters that show no postview show the frame in sub-image mode 1,
// as the others do when the frame carries none.
bool convertsWithoutPostview(mip_context *ctx)
{
    const int mode = options(ctx).subImageMode;
    return mode == 0 || mode == 1;
}

// Converts pixel after pixel, reading the input and writing the output
// continuously, then runs the postview step.
template <int Bytes, typename Decode>
int convertPacked(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst, Decode decode)
{
    if (!usable(in, src, out, dst))
        return 1;
    const mip_rgb_base &o = options(ctx);
    if (mip_ConvertsFrame(ctx, o.subImageMode, in, src, out)) {
        const auto *s = static_cast<const unsigned char *>(src);
        auto *d = static_cast<unsigned char *>(dst);
        size_t n = pixelCount(*in, *out);
        for (size_t i = 0; i < n; ++i, s += Bytes, d += 4)
            put(d, decode(s, o.byteSwap != 0), o.redBlueSwap != 0);
    }
    // Runs whether or not the frame was converted, and after the loop, whose writes would
    // otherwise cover whatever this step puts in the output.
    return Rgb_Postview(ctx, in, src, out, dst);
}

template <Rgb (*Layout)(unsigned, unsigned)>
int convert16(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return convertPacked<2>(ctx, in, src, out, dst, [](const unsigned char *p, bool byteSwap) {
        // The decoders want the high byte first, which is the first byte in memory unless the swap
        // option is set.
        return byteSwap ? Layout(p[1], p[0]) : Layout(p[0], p[1]);
    });
}

} // namespace

int Init_RgbContext(mip_context **out)
{
    if (!out)
        return 1;
    auto *rgb = reinterpret_cast<mip_rgb_context *>(mip_NewContext(MIP_CONTEXT_RGB));
    if (!rgb)
        return 1;
    rgb->postviewType = MI_RGB565;
    Init_PvContext(&rgb->postview, MI_RGB565);
    *out = reinterpret_cast<mip_context *>(rgb);
    return 0;
}

void Free_RgbContext(mip_context *ctx)
{
    mip_FreeContext(ctx);
}

int Rgb_Postview(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    // The kind is checked before the cast because the frame size and postview fields exist only in
    // an RGB context; other contexts have no postview step, which is not an error.
    if (!ctx || ctx->kind != MIP_CONTEXT_RGB)
        return 0;
    auto *rgb = reinterpret_cast<mip_rgb_context *>(ctx);
    if (rgb->base.subImageMode == 1 || rgb->base.subImageMerge != 0) {
        unsigned len = rgb->frameSize;
        _OverlayPostview(ctx, in, src, len, out, dst);
    }
    return 0;
}

int rgb565_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return convert16<decode565>(ctx, in, src, out, dst);
}
int rgb555_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return convert16<decode555>(ctx, in, src, out, dst);
}
int rgb555l_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return convert16<decode555L>(ctx, in, src, out, dst);
}
int rgb555m_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return convert16<decode555M>(ctx, in, src, out, dst);
}
int rgb444X_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return convert16<decode444X>(ctx, in, src, out, dst);
}
int rgbX444_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return convert16<decodeX444>(ctx, in, src, out, dst);
}

int rgb332_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return convertPacked<1>(ctx, in, src, out, dst, [](const unsigned char *p, bool) {
        // Red is in the low bits and blue in the top two: 0xC7 has red 7, green 0 and blue 3,
        // giving 255, 0, 255. A single byte has no order to swap, so that option is ignored.
        return Rgb{expand<3>(p[0] & 7), expand<3>((p[0] >> 3) & 7), expand<2>(p[0] >> 6)};
    });
}

int rgb24_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    // The input is stored blue first, so without the red-blue swap its three bytes keep their
    // order.
    return convertPacked<3>(ctx, in, src, out, dst, [](const unsigned char *p, bool) { return Rgb{p[2], p[1], p[0]}; });
}

int rgb32_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    if (!usable(in, src, out, dst))
        return 1;
    // A straight copy: the fourth byte comes along and the red-blue swap option has no effect. The
    // buffers must not overlap.
    if (convertsWithoutPostview(ctx))
        std::memcpy(dst, src, pixelCount(*in, *out) * 4);
    return 0;
}

int rgb48_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    if (!in || !src || !out || !dst)
        return 1;
    size_t n = pixelCount(*in, *out);
    // Equal formats are copied at full depth, six bytes a pixel, whatever the sub-image mode.
    if (out->type == MI_RGB48) {
        std::memcpy(dst, src, n * 6);
        return 0;
    }
    // four bytes a pixel would overrun an output of any other narrower type
    if (out->type != MI_RGB32)
        return 1;
    if (!convertsWithoutPostview(ctx))
        return 0;
    const auto *s = static_cast<const unsigned char *>(src);
    auto *d = static_cast<unsigned char *>(dst);
    for (size_t i = 0; i < n; ++i, s += 6, d += 4)
        put(d, Rgb{s[1], s[3], s[5]}, false);
    return 0;
}

// Groups of blue, green 1, red, green 2 give two pixels that share blue and
// red. An odd last pixel takes the blue and green 1 that start the next
// group and the red of the group before (none for a single pixel).
int bgrg_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    if (!usable(in, src, out, dst))
        return 1;
    if (!convertsWithoutPostview(ctx))
        return 0;
    int width = std::min(in->width, out->width);
    int height = std::min(in->height, out->height);
    if (width <= 0 || height <= 0)
        return 0;
    for (int y = 0; y < height; ++y) {
        // Each row is addressed by its own buffer's width, so differing sizes crop to the top left
        // corner instead of running on as in the packed formats.
        const auto *s = static_cast<const unsigned char *>(src) + size_t(y) * size_t(in->width) * 2;
        auto *d = static_cast<unsigned char *>(dst) + size_t(y) * size_t(out->width) * 4;
        int x = 0;
        for (; x + 1 < width; x += 2) {
            const unsigned char *g = s + 2 * x;
            put(d + 4 * x, Rgb{g[2], g[1], g[0]}, false);
            put(d + 4 * x + 4, Rgb{g[2], g[3], g[0]}, false);
        }
        if (x < width) {
            const unsigned char *g = s + 2 * x;
            // With an input width of 3 a row has 6 bytes: the last pixel takes blue from byte 4,
            // green from byte 5 and red from byte 2, because its own group's red would be byte 6,
            // past the row.
            put(d + 4 * x, Rgb{x >= 2 ? g[-2] : 0u, g[1], g[0]}, false);
        }
    }
    return 0;
}
