// The image-file camera: a still image, or a raw or text dump of a frame,
// played as a camera. Every grab delivers the same picture converted to the
// image type the layers above currently ask for.
#pragma once

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_sensor.h"

#include <cstdint>
#include <cstdio>

#define BMP_PATH_SIZE 256

// The transport-private record of an image-file camera (zero-filled at open),
// owned by the camera. Loads, grabs and stops run on the thread that drives
// the camera; the register values are reached under its register lock.
struct bmp_image_t {
    char path[BMP_PATH_SIZE];
    mi_u32 width;
    mi_u32 height;
    mi_u32 format;   // mi_image_types value telling how the data block is laid out
    mi_u32 stride;   // bytes from one row of the data block to the next; 0 without rows
    mi_u32 dataSize; // bytes in the data block
    mi_u32 wideSize; // bytes in the wide block
    unsigned char *data;
    uint16_t *wide; // the same frame as 16-bit samples, when the file has more than 8 bits
    mi_u32 regs[3]; // emulated registers 0, 1, 2
    char infoPath[BMP_PATH_SIZE];
    mi_u32 infoWidth;
    mi_u32 infoHeight;
    mi_u32 infoType;
    mi_u32 infoBits;
    // The still's black level, in its frame's scale, when the side file
    // gives one: a raw dump or a table has no header to carry it.
    mi_u32 infoBlack;
    bool infoHasBlack;
    // The side file says the mosaic's words are signed ("16 bits signed
    // short"): the pipeline's working frame, saved as it is.
    bool infoSigned;
    // The file itself named the black level (a CCR's or ITX's header): the
    // side file's gives way to it.
    bool pedestalNamed;
    // The camera's record of its last grab, handed out by _BMP_getFrameData.
    _mi_frame_data_t frameData;
};

// Registry row of type 0x10.
int BMP_Transport_OpenCameras(_mi_camera_t **cameras, int *count, const char *path, const char *deviceName);
void BMP_Transport_CloseCameras(int count, _mi_camera_t **cameras);

// Transport slots.
int _BMP_startTransport(_mi_camera_t *cam);
int _BMP_stopTransport(_mi_camera_t *cam);
int _BMP_grabFrame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 bufferSize);
int _BMP_getFrameData(_mi_camera_t *cam, _mi_frame_data_t *frameData);
int _BMP_updateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel);
int _BMP_setMode(_mi_camera_t *cam, int mode, mi_u32 value);
int _BMP_getMode(_mi_camera_t *cam, int mode, mi_u32 *value);

// Raw register functions over the three emulated registers.
int _BMP_readRegister(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 *val);
int _BMP_writeRegister(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 val);
int _BMP_readRegisters(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 first, mi_u32 count, mi_u32 *vals);
int _BMP_writeRegisters(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 first, mi_u32 count, mi_u32 *vals);
int _BMP_readSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 first, mi_u32 count, mi_u32 *vals);
int _BMP_writeSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 first, mi_u32 count, mi_u32 *vals);

// Frame-size guess from a pixel count: 1 and the size, or 0 (outputs untouched).
int _likely_dimensions(mi_u32 count, mi_u32 *width, mi_u32 *height);
// Picks and sets an image type from the largest sample value; answers it.
int _get_imagetype_from_maxm(_mi_common_context_t *ctx, _mi_sensor_t *sensor, int64_t largest, mi_u32 width,
                             mi_u32 height, mi_u32 count);

// The readers: 0 loaded, non-zero failed.
int _BMP_load_file(_mi_camera_t *cam);
int _BMP_load_bmp(_mi_camera_t *cam);
int _BMP_load_ccr(_mi_camera_t *cam);
int _BMP_load_dxr(_mi_camera_t *cam);
int _BMP_load_csv(_mi_camera_t *cam);
int _BMP_load_itx(_mi_camera_t *cam);
int _BMP_load_raw(_mi_camera_t *cam);
int _BMP_load_jpg(_mi_camera_t *cam);
int _BMP_load_png(_mi_camera_t *cam);
int _BMP_load_tif(_mi_camera_t *cam);
int _BMP_load_dng(_mi_camera_t *cam);

// Side file next to the image: 0 read, 1 not there or not usable.
int _parseInfoTxt(_mi_camera_t *cam, bmp_image_t *img);
// Bytes a pixel of a side file's frame of this type takes: its bits in whole
// bytes, or 4 for a Bayer type above 16 bits and for YCbCr 10.
mi_u32 bmp_side_file_bytes(mi_u32 type, mi_u32 bits);
// Whether the side file's output is a depth its frame's samples can have:
// 1 to 32 bits, or the 48 of 16-bit RGB pixels.
bool bmp_side_file_bits_known(mi_u32 type, mi_u32 bits);
// The camera's type, pixel bytes and bits as a side file gives them; its
// port carries the bits in one clock, a 16-bit RGB pixel's in three.
void bmp_set_side_file_type(_mi_camera_t *cam, mi_u32 type, mi_u32 bits);
// One trimmed line of at most size - 1 characters; null at end of file.
char *_fgets_trim(char *buffer, int size, FILE *file);
