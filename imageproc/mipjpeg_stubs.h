// The JPEG decode filters and the postview overlay as far as the filter
// registry and the YCbCr and RGB filters need them now.
#pragma once

#include "mipcontext.h"

// Shows or overlays the postview embedded in a frame; nothing is drawn yet.
void _OverlayPostview(mip_context *ctx, mi_imageFormat_t *format, void *data, unsigned &len,
                      mi_imageFormat_t *outFormat, void *out);

int Init_JpegContext(mip_context **out);
void Free_JpegContext(mip_context *ctx);
// Not decoded yet: both refuse (1) and write nothing.
int JPEG_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int JPEG_SpeedTags_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
