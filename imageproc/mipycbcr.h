// Input filters for luma/chroma frames: 8-bit and 10-bit 4:2:2 YCbCr with
// single-component views, line-interleaved 4:2:0, M420 and luma-only
// frames, all into 32-bit RGB (bytes blue, green, red; the fourth byte is
// left as it was unless a pixel is copied whole).
#pragma once

#include "mipcontext.h"

int Init_YCbCrContext(mip_context **out);
void Free_YCbCrContext(mip_context *ctx);

// Process functions: 1 and nothing written when the output type is not
// MI_RGB32 or a format or buffer is missing (YCbCr_RGB also for a null
// context; the others read a missing context as the defaults), and when a
// colour conversion's input is larger than its output format; else 0.
int YCbCr_RGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int YCbCr_Y(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int YCbCr_CbCr(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int YCbCr_Cb(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int YCbCr_Cr(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int YUV420toRGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int M420toRGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int Y400toRGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);

int YCbCr10_RGB(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int YCbCr10_Y(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int YCbCr10_CbCr(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int YCbCr10_Cb(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int YCbCr10_Cr(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);

// Shows or overlays the postview embedded in the frame when the context's
// postview mode is 1 or its overlay is set; answers 0.
int YCbCr_Postview(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
