/*
 * Creates and releases a JPEG context with its postview settings, while both decode filters answer
 * 1 for whatever they are given and the overlay leaves its arguments alone.
 */
#include "mipjpeg_stubs.h"

#include <cstdlib>

void _OverlayPostview(mip_context *, mi_imageFormat_t *, void *, unsigned &, mi_imageFormat_t *, void *) {}

int Init_JpegContext(mip_context **out)
{
    if (!out)
        return 1;
    auto *jpeg = reinterpret_cast<mip_jpeg_context *>(mip_NewContext(MIP_CONTEXT_JPEG));
    if (!jpeg)
        return 1;
    jpeg->postviewType = MI_RGB565;
    Init_PvContext(&jpeg->postview, MI_RGB565);
    *out = reinterpret_cast<mip_context *>(jpeg);
    return 0;
}

void Free_JpegContext(mip_context *ctx)
{
    if (!ctx)
        return;
    // Only this kind has a scratch pointer to release, so the check must precede the cast.
    if (ctx->kind == MIP_CONTEXT_JPEG)
        std::free(reinterpret_cast<mip_jpeg_context *>(ctx)->scratch);
    mip_FreeContext(ctx);
}

int JPEG_rgb32(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *)
{
    return 1;
}

int JPEG_SpeedTags_rgb32(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *)
{
    return 1;
}
