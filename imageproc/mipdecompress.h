// Raw frames that a sensor compresses or compands, expanded back to one
// linear sample per pixel, and the stuffing bytes some sensors put into
// their JPEG streams, removed. Both are stateless.
#pragma once

#include "devicelib/mi_imagetypes.h"
#include "sensorlib/mi_sensorcontrol.h"

// Decodes `src` into one little-endian 16-bit word per pixel (32-bit words
// for 20-bit knee output), rows without padding. The rule is chosen by the
// data-format code (high byte linear depth, low byte coded depth), the
// compression mode and the raw type; *type and *bits then describe the
// decoded frame. src may equal dst. False when no rule applies, a buffer is
// null or a scratch row cannot be had.
bool mm_DecompressBayer(unsigned char *src, unsigned short *dst, int width, int height, mi_image_types *type, int *bits,
                        int compress, int ccpDataFormat, const misc_decompand_t *curve);

// Removes the stuffing bytes of a JPEG stream. out may be null (in place);
// *len is the input length on entry and the output length on return.
bool mm_StripFsp(unsigned char *data, unsigned char *out, int *len, bool stopAtEoi);
