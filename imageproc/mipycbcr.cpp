#include "mipycbcr.h"
#include "mipalloc.h"
#include "mipgamma.h"
#include "mipjpeg.h"
#include "mipycbcr_p.h"

#include <cstring>

using namespace mip;

namespace {

mip_ycbcr_base makeDefaults()
{
    mip_ycbcr_base b{};
    mip_SetYcbcrDefaults(&b);
    return b;
}

const mip_ycbcr_base kDefaults = makeDefaults();

// Gains with a level range of at least one code, so a context with equal
// black and white levels gives a clipped image rather than no numbers.
YcbcrGains gains(const mip_ycbcr_base &o, int black, int offset, int lumaSpan, int chromaSpan, bool signedChroma)
{
    float kY = 255.0f / float(std::max(lumaSpan, 1));
    float kC = 255.0f / float(std::max(chromaSpan, 1));
    return {kY, kC * o.crToR, kC * o.crToG, kC * o.cbToG, kC * o.cbToB, black, offset, signedChroma};
}

// Each colour byte of the row through the gamma object's 8-bit table.
void gammaRow(const mip_ycbcr_base &o, unsigned char *row, int width)
{
    if (!o.gammaOn || !o.gamma || !o.gamma->m_pTable8)
        return;
    const unsigned char *t = o.gamma->m_pTable8;
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            row[4 * x + c] = t[row[4 * x + c]];
}

unsigned char *outRow(void *dst, int width, int y)
{
    return static_cast<unsigned char *>(dst) + size_t(y) * size_t(width) * 4;
}

// A luma-only row with the chroma of a 4:2:2 row (4:2:0 frames) or of an
// M420 chroma line: pixels 2k and 2k+1 take their own luma and the chroma
// of pair k. An odd last pixel copies the pixel to its left.
template <typename ChromaOfPair>
void lumaRow(const YcbcrGains &k, const unsigned char *luma, int width, unsigned char *out, ChromaOfPair chroma)
{
    int x = 0;
    for (; x + 1 < width; x += 2) {
        int cb = 0, cr = 0;
        chroma(x / 2, cb, cr);
        ycbcrPixel(k, luma[x], cb, cr, out + 4 * x);
        ycbcrPixel(k, luma[x + 1], cb, cr, out + 4 * x + 4);
    }
    if (x == width)
        return;
    if (x > 0)
        std::memcpy(out + 4 * x, out + 4 * x - 4, 4);
    else
        ycbcrPixel(k, luma[0], 0, 0, out);
}

// A frame of one row has no chroma: its luma bytes are shown as grey.
void greyRow(const unsigned char *luma, int width, unsigned char *out)
{
    for (int x = 0; x < width; ++x)
        greyPixel(out + 4 * x, luma[x]);
}

using FrameBody = void (*)(const mip_ycbcr_base &, const mi_imageFormat_t &, const unsigned char *, unsigned char *);

// The common frame of the 8-bit colour conversions: checks, conversion
// unless the postview is shown instead, then the postview hook.
int runFrame(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst, FrameBody body)
{
    if (!ycbcrUsable(in, src, out, dst))
        return 1;
    const mip_ycbcr_base &o = ycbcrOptions(ctx);
    if (mip_ConvertsFrame(ctx, o.postviewMode, in, src, out) && in->width > 0 && in->height > 0) {
        if (!ycbcrFitsOutput(*in, *out))
            return 1;
        body(o, *in, static_cast<const unsigned char *>(src), static_cast<unsigned char *>(dst));
    }
    return YCbCr_Postview(ctx, in, src, out, dst);
}

void ycbcrFrame(const mip_ycbcr_base &o, const mi_imageFormat_t &in, const unsigned char *s, unsigned char *d)
{
    YcbcrGains k = ycbcrGains8(o);
    for (int y = 0; y < in.height; ++y) {
        unsigned char *row = outRow(d, in.width, y);
        ycbcrRow(k, o, s + size_t(y) * size_t(in.width) * 2, in.width, row);
        gammaRow(o, row, in.width);
    }
}

// Frames whose rows come in pairs of width x 3 bytes sharing one chroma
// line. A frame of one row is grey; a last row without a partner takes the
// chroma of the pair above. row(gains, pair, chromaPair, odd, out).
template <typename Row>
void pairedFrame(const mip_ycbcr_base &o, const mi_imageFormat_t &in, const unsigned char *s, unsigned char *d, Row row)
{
    YcbcrGains k = ycbcrGains8(o);
    size_t pair = 3 * size_t(in.width);
    for (int y = 0; y < in.height; ++y) {
        unsigned char *out = outRow(d, in.width, y);
        const unsigned char *base = s + size_t(y / 2) * pair;
        const unsigned char *chromaPair = (y & 1) || y + 1 < in.height ? base : base - pair;
        if (in.height == 1)
            greyRow(base, in.width, out);
        else
            row(k, base, chromaPair, (y & 1) != 0, out);
        gammaRow(o, out, in.width);
    }
}

// 4:2:0: a luma-only row, then a 4:2:2 row whose chroma groups it shares.
void yuv420Frame(const mip_ycbcr_base &o, const mi_imageFormat_t &in, const unsigned char *s, unsigned char *d)
{
    size_t w = size_t(in.width);
    pairedFrame(
        o, in, s, d,
        [&](const YcbcrGains &k, const unsigned char *base, const unsigned char *c, bool odd, unsigned char *out) {
            if (odd)
                return ycbcrRow(k, o, base + w, in.width, out);
            lumaRow(k, base, in.width, out, [&](int p, int &cb, int &cr) {
                cb = chromaOf(k, c[w + 4 * p + (o.cbLane & 3)]);
                cr = chromaOf(k, c[w + 4 * p + (o.crLane & 3)]);
            });
        });
}

// M420: even luma, odd luma, then a chroma line with Cb at even and Cr at
// odd bytes.
void m420Frame(const mip_ycbcr_base &o, const mi_imageFormat_t &in, const unsigned char *s, unsigned char *d)
{
    size_t w = size_t(in.width);
    pairedFrame(
        o, in, s, d,
        [&](const YcbcrGains &k, const unsigned char *base, const unsigned char *c, bool odd, unsigned char *out) {
            lumaRow(k, base + (odd ? w : 0), in.width, out, [&](int p, int &cb, int &cr) {
                cb = chromaOf(k, c[2 * w + 2 * p]);
                cr = chromaOf(k, c[2 * w + 2 * p + 1]);
            });
        });
}

void y400Frame(const mip_ycbcr_base &o, const mi_imageFormat_t &in, const unsigned char *s, unsigned char *d)
{
    YcbcrGains k = ycbcrGains8(o);
    auto grey = [&](unsigned char *px, unsigned luma) { greyPixel(px, clampRound(float(int(luma) - k.black) * k.kY)); };
    for (int y = 0; y < in.height; ++y) {
        unsigned char *row = outRow(d, in.width, y);
        const unsigned char *luma = s + size_t(y) * size_t(in.width);
        int x = 0;
        for (; x + 1 < in.width; x += 2) {
            grey(row + 4 * x, luma[x]);
            grey(row + 4 * x + 4, luma[x + 1]);
        }
        // an odd last pixel repeats the one to its left
        if (x < in.width && x > 0)
            std::memcpy(row + 4 * x, row + 4 * x - 4, 4);
        else if (x < in.width)
            grey(row, luma[0]);
        gammaRow(o, row, in.width);
    }
}

template <typename Pick>
int runView(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst, Pick pick)
{
    if (!ycbcrUsable(in, src, out, dst))
        return 1;
    ViewPick p{ycbcrOptions(ctx), in->width, out->width};
    if (mip_ConvertsFrame(ctx, p.o.postviewMode, in, src, out))
        ycbcrView<unsigned char>(*in, src, *out, dst, 0, [&](int i, int j) { return pick(p, i, j); });
    return YCbCr_Postview(ctx, in, src, out, dst);
}

} // namespace

namespace mip {

YcbcrGains ycbcrGains8(const mip_ycbcr_base &o)
{
    return gains(o, o.lumaBlack, o.chromaOffset, o.lumaWhite - o.lumaBlack, o.chromaRange, o.chromaOffset == 0);
}

YcbcrGains ycbcrGains10(const mip_ycbcr_base &o)
{
    int span = o.lumaWhite - o.lumaBlack;
    return gains(o, 4 * o.lumaBlack, 4 * o.chromaOffset, 4 * span + (span >> 6),
                 4 * o.chromaRange + (o.chromaRange >> 6), false);
}

const mip_ycbcr_base &ycbcrOptions(mip_context *ctx)
{
    return ctx ? *reinterpret_cast<const mip_ycbcr_base *>(ctx) : kDefaults;
}

bool ycbcrUsable(const mi_imageFormat_t *in, const void *src, const mi_imageFormat_t *out, const void *dst)
{
    return in && src && out && dst && out->type == MI_RGB32;
}

bool ycbcrFitsOutput(const mi_imageFormat_t &in, const mi_imageFormat_t &out)
{
    return in.width <= out.width && in.height <= out.height;
}

} // namespace mip

int Init_YCbCrContext(mip_context **out)
{
    mm_ProcessorFeatures();
    if (!out)
        return 1;
    auto *y = reinterpret_cast<mip_ycbcr_context *>(mip_NewContext(MIP_CONTEXT_YCBCR));
    if (!y)
        return 1;
    mip_SetYcbcrDefaults(&y->base);
    y->postviewType = MI_RGB565;
    Init_PvContext(&y->postview, MI_RGB565);
    *out = reinterpret_cast<mip_context *>(y);
    return 0;
}

void Free_YCbCrContext(mip_context *ctx)
{
    mip_FreeContext(ctx);
}

int YCbCr_Postview(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    if (!ctx || ctx->kind != MIP_CONTEXT_YCBCR)
        return 0;
    auto *y = reinterpret_cast<mip_ycbcr_context *>(ctx);
    if (y->base.postviewMode == 1 || y->base.postviewOverlay != 0) {
        unsigned len = y->frameSize;
        _OverlayPostview(ctx, in, src, len, out, dst);
    }
    return 0;
}

int YCbCr_RGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return ctx ? runFrame(ctx, in, src, out, dst, ycbcrFrame) : 1;
}

int YUV420toRGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runFrame(ctx, in, src, out, dst, yuv420Frame);
}

int M420toRGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runFrame(ctx, in, src, out, dst, m420Frame);
}

int Y400toRGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runFrame(ctx, in, src, out, dst, y400Frame);
}

int YCbCr_Y(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runView(ctx, in, src, out, dst, [](const ViewPick &p, int i, int j) { return p.y(i, j); });
}

int YCbCr_CbCr(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runView(ctx, in, src, out, dst, [](const ViewPick &p, int i, int j) { return p.cbcr(i, j); });
}

int YCbCr_Cb(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runView(ctx, in, src, out, dst, [](const ViewPick &p, int i, int j) { return p.half(i, j, p.o.cbLane); });
}

int YCbCr_Cr(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runView(ctx, in, src, out, dst, [](const ViewPick &p, int i, int j) { return p.half(i, j, p.o.crLane); });
}
