// PNG frames held in memory: shown as 32-bit RGB, or unpacked into raw
// Bayer samples when a raw frame arrives PNG-compressed.
#pragma once

#include "mipcontext.h"

#include <cstddef>

// The frame's byte count is the input format's bytes per row x height; the
// image must fit both the input and the output format. 0, or 1 when the
// output is not MI_RGB32, the data is not a PNG that decodes within the
// frame, or the image does not fit.
int PNG_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);

// The same decode of a PNG of at most length bytes, held anywhere, into
// width x height pixels of 4 bytes.
int mm_ConvertPngRgb32(const void *png, size_t length, void *out, int width, int height);

// The size its header gives; false when the data is no PNG with a header.
bool mm_PngImageSize(const void *png, size_t length, unsigned &width, unsigned &height);

// Decodes a grey (or grey-and-alpha) PNG of at most length bytes into raw
// samples of the type: rows of width bytes for MI_BAYER_8, else of width
// little-endian words. 0, or 1 when it is not a PNG, cannot be decoded
// within length bytes, is not grey or does not fit width x height.
int mm_ConvertPngBayer(void *png, void *out, int width, int height, mi_image_types type, size_t length);

// A raw frame that starts with the PNG signature is copied, chunk by chunk
// up to its end chunk, into the scratch buffer and decoded from there back
// into the frame. True when the frame is not a PNG or was decoded in place;
// false when no end chunk lies within both buffers (nothing decoded).
bool mip_UnpackPngFrame(void *frame, size_t frameBytes, void *scratch, size_t scratchBytes, int width, int height,
                        mi_image_types type);
