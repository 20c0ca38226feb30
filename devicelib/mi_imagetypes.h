// Image types a camera can deliver, and the predicates over them.
#pragma once

#include <cstddef>

enum mi_image_types {
    MI_UNKNOWN_IMAGE_TYPE = 0,
    MI_BAYER_8 = 1,
    MI_BAYER_10 = 2,
    MI_BAYER_8_ZOOM = 3,
    MI_BAYER_10_ZOOM = 4,
    MI_YCBCR = 5,
    MI_RGB565 = 6,
    MI_RGB555 = 7,
    MI_RGB444X = 8,
    MI_RGBX444 = 9,
    MI_RGB24 = 10,
    MI_RGB32 = 11,
    MI_BAYER_12 = 12,
    MI_BAYER_S12 = 13,
    MI_RGB48 = 14,
    MI_JPEG = 15,
    MI_BAYER_STEREO = 16,
    MI_PNG = 17,
    MI_BGRG = 18,
    MI_YUV420 = 19,
    MI_BAYER_14 = 20,
    MI_BAYER_12_HDR = 21,
    MI_BAYER_14_HDR = 22,
    MI_BAYER_20 = 23,
    MI_RGB332 = 24,
    MI_M420 = 25,
    MI_BAYER_10_IHDR = 26,
    MI_JPEG_SPEEDTAGS = 27,
    MI_BAYER_16 = 28,
    MI_YCBCR_10 = 29,
    MI_BAYER_6 = 30,
    MI_JPEG_ROT = 31,
    MI_Y400 = 32,
    MI_RGB555L = 33,
    MI_RGB555M = 34,
    MI_BAYER_S24 = 35,
    MI_NUM_IMAGE_TYPES = 36,
};

struct _mi_camera_t;

// Writes the display name into text (at least 16 characters); 1 and
// "Unknown" for a type without one.
int mi_GetImageTypeStr(int type, char *text);

int mi_IsSOC(_mi_camera_t *cam);
int mi_IsArrayImager(_mi_camera_t *cam);
int mi_IsBayerImageType(int type);
int mi_IsYcbcrImageType(int type);
int mi_IsJpegImageType(int type);
int mi_IsBayer(_mi_camera_t *cam);
int mi_IsFarSpace(const struct _mi_addr_space_t *space);

// Port format helpers over the camera's bits per clock and clocks per pixel.
int _bytesPerClock(_mi_camera_t *cam);
int _pixelBytes(_mi_camera_t *cam);
int _pixelBits(_mi_camera_t *cam);

// Re-derives a Bayer sensor's image type from its pixel bits, port and HDR.
void _updateImageType(_mi_camera_t *cam);

// 0 the data need no repair, 1 the board repairs them, 2 the host does.
int _swizzle_situation(_mi_camera_t *cam);
int _swizzleDefault(_mi_camera_t *cam);

// In-place repairs of a grabbed frame of the sensor's frame-buffer size.
void _unSwizzleBuffer(_mi_camera_t *cam, unsigned char *frame);
void _mergeDeepBayer(_mi_camera_t *cam, unsigned char *frame);
// Answers the number of samples packed.
int _repackLsbAligned8(_mi_camera_t *cam, unsigned char *frame);
// The same repairs bounded by the caller's buffer instead of the sensor's
// frame-buffer size, for a grab whose buffer the sensor record does not size.
void _unSwizzleBufferIn(_mi_camera_t *cam, unsigned char *frame, size_t limit);
void _mergeDeepBayerIn(_mi_camera_t *cam, unsigned char *frame, size_t limit);
int _repackLsbAligned8In(_mi_camera_t *cam, unsigned char *frame, size_t limit);

// Value of a bitfield: the register value masked and shifted down to the
// mask's lowest set bit; 0 for mask 0.
unsigned _BitValue(unsigned value, unsigned mask);
// The value shifted up to the mask's lowest set bit, not masked; 0 for mask 0.
unsigned _RegValue(unsigned value, unsigned mask);
unsigned _BitMaskAdjust(unsigned mask, unsigned value, int into);
