// Decompression of compressed or companded raw frames and the removal of
// stuffing bytes from JPEG streams.
#pragma once

#include "devicelib/mi_imagetypes.h"
#include "sensorlib/mi_sensorcontrol.h"

// True when it wrote linear samples into dst and rewrote *type and *bits to
// describe them; false when the frame needs no decompression.
bool mm_DecompressBayer(unsigned char *src, unsigned short *dst, int width, int height, mi_image_types *type, int *bits,
                        int compress, int ccpDataFormat, const misc_decompand_t *curve);
// Copies data to out (in place when out is null) without its stuffing bytes;
// *len: input length on entry, output length on return. Always true.
bool mm_StripFsp(unsigned char *data, unsigned char *out, int *len, bool stopAtEoi);
