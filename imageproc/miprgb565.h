// Input filters for frames that are already RGB in a packed layout, for the
// progressive-Bayer BGRG stream and for 48-bit RGB, all into 32-bit RGB
// (bytes blue, green, red; the fourth byte is left as it was).
#pragma once

#include "mipcontext.h"

int Init_RgbContext(mip_context **out);
void Free_RgbContext(mip_context *ctx);

// Process functions: 0 on success, 1 on refusal (an output type they cannot
// write, a missing format or buffer). The output format's width and height
// are converted, reading the input without row padding, never more pixels
// than the input format holds.
int rgb565_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int rgb555_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int rgb555l_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int rgb555m_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int rgb444X_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int rgbX444_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int rgb332_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int rgb24_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int rgb32_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
// With an MI_RGB48 output the frame is copied as it is.
int rgb48_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int bgrg_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);

// Shows or overlays the postview embedded in the frame when the context's
// sub-image mode is 1 or its merge is set; answers 0.
int Rgb_Postview(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
