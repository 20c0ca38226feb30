/*
 * Turns 10-bit 4:2:2 frames into 32-bit RGB, in colour or as grey component views. The colour path
 * walks the input's size, so it refuses an input larger than the output; the views walk the
 * output's size, with a picker mapping each pixel to a sample index.
 */
#include "mipycbcr.h"
#include "mipycbcr_p.h"

using namespace mip;

// The 10-bit filters: 16-bit words holding 10-bit samples, four words a
// group. They have no gamma step and no postview hook.
namespace {

template <typename Pick>
int runView10(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst, Pick pick)
{
    if (!ycbcrUsable(in, src, out, dst))
        return 1;
    ViewPick p{ycbcrOptions(ctx), in->width, out->width};
    // Shift 2 brings 10 bits to 8: 1023 gives 255; larger words are capped there.
    ycbcrView<uint16_t>(*in, src, *out, dst, 2, [&](int i, int j) { return pick(p, i, j); });
    return 0;
}

} // namespace

int YCbCr10_RGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    if (!ycbcrUsable(in, src, out, dst) || !ycbcrFitsOutput(*in, *out))
        return 1;
    const mip_ycbcr_base &o = ycbcrOptions(ctx);
    // Levels are scaled from 8 bits: a luma span of 255 becomes 1020 + 3 = 1023.
    YcbcrGains k = ycbcrGains10(o);
    const auto *s = static_cast<const uint16_t *>(src);
    auto *d = static_cast<unsigned char *>(dst);
    // Output rows are packed at the input's width, not the output format's. The width test keeps a
    // negative width out of the size_t offsets.
    for (int y = 0; y < in->height && in->width > 0; ++y)
        ycbcrRow(k, o, s + size_t(y) * size_t(in->width) * 2, in->width, d + size_t(y) * size_t(in->width) * 4);
    return 0;
}

int YCbCr10_Y(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runView10(ctx, in, src, out, dst, [](const ViewPick &p, int i, int j) { return p.y(i, j); });
}

int YCbCr10_CbCr(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runView10(ctx, in, src, out, dst, [](const ViewPick &p, int i, int j) { return p.cbcr(i, j); });
}

int YCbCr10_Cb(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    // One Cb per group, so columns from half the output width on are black.
    return runView10(ctx, in, src, out, dst, [](const ViewPick &p, int i, int j) { return p.half(i, j, p.o.cbLane); });
}

int YCbCr10_Cr(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return runView10(ctx, in, src, out, dst, [](const ViewPick &p, int i, int j) { return p.half(i, j, p.o.crLane); });
}
