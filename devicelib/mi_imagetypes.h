// Image types a camera can deliver, and the predicates over them.
#pragma once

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

int mi_IsSOC(_mi_camera_t *cam);
int mi_IsArrayImager(_mi_camera_t *cam);

// Port format helpers over the camera's bits per clock and clocks per pixel.
int _bytesPerClock(_mi_camera_t *cam);
int _pixelBytes(_mi_camera_t *cam);

// Value of a bitfield: the register value masked and shifted down to the
// mask's lowest set bit; 0 for mask 0.
unsigned _BitValue(unsigned value, unsigned mask);
