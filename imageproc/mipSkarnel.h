// Array-imager frames: the embedded header line that describes the focal
// planes, and the repacking of the interleaved read-out into one tiled Bayer
// image with the planes side by side, four across.
#pragma once

#include "devicelib/mi_imagetypes.h"
#include "sensorlib/mi_sensorcontrol.h"

// The first 20 header bytes as read: the magic, 14 descriptor bytes and the
// grid byte.
struct mip_skarnel_fixed_descriptor {
    unsigned char bytes[20];
};

// 0 when the frame was repacked into dst, 1 when not. type MI_BAYER_8: 8-bit
// samples, else 16-bit samples of 10-bit values. length: the frame's bytes
// (0 or less: not checked).
int mip_repack_arrayimager(unsigned char *src, unsigned char *dst, misc_ai_frame_info *info, mi_image_types type,
                           int compress, int dataFormat, int length);
// The bytes the repack of this frame writes into dst: the tiled layout that
// its header (or the frame information) gives; 0 when it repacks nothing.
// A caller checks its buffer against this before the repack.
long long mip_repack_arrayimager_bytes(const unsigned char *src, const misc_ai_frame_info *info, mi_image_types type,
                                       int compress, int dataFormat, int length);
// De-interleaves the 4-line groups of a part that alternates between the
// top and bottom halves; 0 done, 1 when the frame is too short.
int mip_repack_ESKARDAI(unsigned char *src, unsigned char *dst, misc_ai_frame_info *info, mi_image_types type,
                        int compress, int dataFormat, int length);
// The bytes mip_repack_ESKARDAI writes into dst.
long long mip_repack_ESKARDAI_bytes(const misc_ai_frame_info *info, mi_image_types type);
// 0 when the header was decoded into info, 1 when not (also when its slot
// run is wider than the frame information's plane width).
int mip_decode_frame_header(const unsigned char *frame, mip_skarnel_fixed_descriptor *descriptor,
                            misc_ai_frame_info *info, unsigned int eightBit);
// The plane index after the grid's mirror (bit 0) and flip (bit 1); row and
// column (optional) receive its place in the grid.
int mip_flip_mirror_focalplane(int columns, int rows, int flipMirror, int index, int *row, int *column);

int normal_to_tiled_bayer(const unsigned char *src, unsigned char *dst, misc_ai_frame_info *info, bool eightBit,
                          int compress, int dataFormat, int length);
int freerunning_to_tiled_bayer(const unsigned char *src, unsigned char *dst, misc_ai_frame_info *info, bool eightBit,
                               int compress, int dataFormat, int length);
// The 8 bytes at the address, read as one big-endian value.
unsigned long long smallendian64(unsigned long long bytes);
