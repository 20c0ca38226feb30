// The null camera (transport type 0x10000).
#include "nul_transport.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_sensor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// The transport-private block: the description path the camera came from.
const size_t kPrivateSize = 260;
// Five bytes less than the zero-filled block, so a path of the full 255 characters copied without
// its terminator still ends in a zero.
const size_t kMaxPath = 255;

// Accepts a null array or a count of zero, so callers need no test of their own before clearing.
void zero_values(mi_u32 *vals, mi_u32 count)
{
    if (vals && count)
        memset(vals, 0, sizeof(mi_u32) * count);
}

} // namespace

// There is no device to start, so this touches nothing and succeeds whatever camera it is given.
int _NUL_startTransport(_mi_camera_t *)
{
    return MI_CAMERA_SUCCESS;
}

int _NUL_stopTransport(_mi_camera_t *)
{
    return MI_CAMERA_SUCCESS;
}

// No image source stands behind this camera; the buffer is left untouched and the caller gets an
// error rather than an empty frame.
int _NUL_grabFrame(_mi_camera_t *, unsigned char *, mi_u32)
{
    return MI_CAMERA_ERROR;
}

// Zero for an argument keeps the present value: with a 640 x 480 sensor, a call with height 240
// and zeros elsewhere gives 640 x 240. The derived fields are then worked out again from what is
// stored, so the order is inputs first, pixel sizes next, buffer size last.
int _NUL_updateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel)
{
    _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor || !cam->context)
        return MI_ERRORLOG(MI_SENSOR_NOT_INITIALIZED, "camera has no sensor");
    if (width)
        sensor->width = width;
    if (height)
        sensor->height = height;
    if (clocksPerPixel)
        cam->context->clocksPerPixel = static_cast<mi_u32>(clocksPerPixel);
    if (bitsPerClock)
        cam->context->bitsPerClock = static_cast<mi_u32>(bitsPerClock);
    // Without a new clock setting the sensor keeps the pixel_bits it already has; only a change of
    // either value replaces them.
    if (bitsPerClock || clocksPerPixel)
        sensor->pixel_bits = static_cast<mi_u32>(_pixelBits(cam));
    sensor->pixel_bytes = static_cast<mi_u32>(_pixelBytes(cam));
    _updateImageType(cam);
    // The product is formed in 64 bits because 32 would wrap: 65536 x 32768 x 2 is 4294967296,
    // which a mi_u32 would hold as 0.
    uint64_t size = static_cast<uint64_t>(sensor->height) * sensor->width * sensor->pixel_bytes;
    if (size > 0xFFFFFFFFu) {
        // A size of zero keeps an earlier, smaller buffer size from being taken for the refused
        // frame's.
        sensor->buffer_size = 0;
        return MI_ERRORLOG(MI_CAMERA_ERROR, "frame too large");
    }
    sensor->buffer_size = static_cast<mi_u32>(size);
    return MI_CAMERA_SUCCESS;
}

int _NUL_setMode(_mi_camera_t *cam, int mode, mi_u32 value)
{
    return _SetMode(cam, mode, value);
}

// Register traffic never competes with a grab here, so it is always allowed.
int _NUL_getMode(_mi_camera_t *cam, int mode, mi_u32 *value)
{
    if (mode == MI_SIMUL_REG_FRAMEGRAB) {
        // This mode is answered here without _GetMode, so the null test has to be made here too.
        if (!value)
            return MI_CAMERA_ERROR;
        *value = 1;
        return MI_CAMERA_SUCCESS;
    }
    return _GetMode(cam, mode, value);
}

// The address plays no part in the answer: a valid request fills the whole run with zeros.
int _NUL_readSensorRegisters(_mi_camera_t *, mi_u32, mi_u32, mi_u32 count, mi_u32 *vals)
{
    if (mi_valuesMissing(vals, count))
        return MI_CAMERA_ERROR;
    zero_values(vals, count);
    return MI_CAMERA_SUCCESS;
}

// The values are checked for presence and then dropped; nothing is stored at this level.
int _NUL_writeSensorRegisters(_mi_camera_t *, mi_u32, mi_u32, mi_u32 count, mi_u32 *vals)
{
    return mi_valuesMissing(vals, count) ? MI_CAMERA_ERROR : MI_CAMERA_SUCCESS;
}

int _NUL_readRegister(_mi_camera_t *, mi_u32, mi_u32, mi_u32 *val)
{
    if (mi_valuesMissing(val, 1))
        return MI_CAMERA_ERROR;
    *val = 0;
    return MI_CAMERA_SUCCESS;
}

int _NUL_writeRegister(_mi_camera_t *, mi_u32, mi_u32, mi_u32)
{
    return MI_CAMERA_SUCCESS;
}

int _NUL_readRegisters(_mi_camera_t *, mi_u32, mi_u32, mi_u32 count, mi_u32 *vals)
{
    if (mi_valuesMissing(vals, count))
        return MI_CAMERA_ERROR;
    zero_values(vals, count);
    return MI_CAMERA_SUCCESS;
}

int _NUL_writeRegisters(_mi_camera_t *, mi_u32, mi_u32, mi_u32 count, mi_u32 *vals)
{
    return mi_valuesMissing(vals, count) ? MI_CAMERA_ERROR : MI_CAMERA_SUCCESS;
}

// ---- open and close --------------------------------------------------------------

namespace {

// Needs the common context in place, since the raw register functions go there while the start,
// grab, size and mode functions go into the camera record itself.
void fill_tables(_mi_camera_t *cam)
{
    cam->startTransport = _NUL_startTransport;
    cam->stopTransport = _NUL_stopTransport;
    _useGenericRegisterSlots(cam);
    cam->grabFrame = _NUL_grabFrame;
    cam->updateFrameSize = _NUL_updateFrameSize;
    cam->setMode = _NUL_setMode;
    cam->getMode = _NUL_getMode;
    _mi_common_context_t *ctx = cam->context;
    ctx->rawReadSensorRegisters = _NUL_readSensorRegisters;
    ctx->rawWriteSensorRegisters = _NUL_writeSensorRegisters;
    ctx->rawReadRegister = _NUL_readRegister;
    ctx->rawWriteRegister = _NUL_writeRegister;
    ctx->rawReadRegisters = _NUL_readRegisters;
    ctx->rawWriteRegisters = _NUL_writeRegisters;
}

void fill_identity(_mi_camera_t *cam)
{
    cam->product_id = MI_UNKNOWN_PRODUCT;
    snprintf(cam->product_name, sizeof cam->product_name, "NUL Camera");
    snprintf(cam->transport_name, sizeof cam->transport_name, "NUL");
    cam->transport_type = MI_TRANSPORT_NULL;
    snprintf(cam->context->driverInfo, sizeof cam->context->driverInfo, "Null device, no driver");
}

// The record, its context and the private copy of the path, with every
// table filled; null when memory runs out or the path does not fit.
_mi_camera_t *new_camera(const char *path)
{
    // Checked before anything is allocated, so a refusal has nothing to release.
    if (strlen(path) > kMaxPath) {
        MI_ERRORLOG(MI_CAMERA_ERROR, "sensor description path too long");
        return nullptr;
    }
    auto *cam = static_cast<_mi_camera_t *>(calloc(1, sizeof(_mi_camera_t)));
    if (!cam || _init_common_context(cam) != MI_CAMERA_SUCCESS) {
        free(cam);
        MI_ERRORLOG(MI_CAMERA_ERROR, "");
        return nullptr;
    }
    char *copy = static_cast<char *>(calloc(1, kPrivateSize));
    // The context holds the only lasting pointer to the block; NUL_Transport_OpenCameras takes the
    // path back from here.
    cam->context->transportData = copy;
    if (!copy) {
        _free_camera_record(cam);
        MI_ERRORLOG(MI_CAMERA_ERROR, "");
        return nullptr;
    }
    // The terminator is not copied: the block came zeroed from calloc and the length check left
    // room behind the text.
    memcpy(copy, path, strlen(path));
    fill_identity(cam);
    fill_tables(cam);
    return cam;
}

// Takes a writable path because the OS layer may rewrite its separators. A missing path is logged;
// a folder or a wrong suffix is refused without a log entry.
bool is_description_path(char *path)
{
    int attributes = osal_get_file_attributes(path);
    if (attributes == -1) {
        char text[256];
        snprintf(text, sizeof text, "File does not exist, %200s", path);
        mi_Errorlog(MI_SENSOR_DOES_NOT_MATCH, -1, text, __FILE__, "_NUL_create_sensor", __LINE__);
        return false;
    }
    // The last dot decides, so "a.sdat.bak" is judged by ".bak" and refused. A dot in a folder
    // name alone, as in "v1.2/chip", yields ".2/chip" and fails the comparison as well.
    const char *dot = strrchr(path, '.');
    // The file type is a value within the S_IFMT bits, not a single flag, so the bits are masked
    // before the comparison. A folder called "x.sdat" is turned away here.
    if ((attributes & S_IFMT) == S_IFDIR || !dot)
        return false;
    return osal_stricmp(dot, ".sdat") == 0 || osal_stricmp(dot, ".xsdat") == 0;
}

// Leaves the sensor attached to the camera even when parsing fails; the caller then drops the
// whole camera record. The parser has its own result codes, which are reduced here to the camera's
// success or error.
int create_sensor(_mi_camera_t *cam, const char *path)
{
    cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    if (!cam->sensor)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", __FILE__, "_NUL_create_sensor", __LINE__);
    return mi_ParseSensorFile(cam, path, nullptr) == MI_PARSE_SUCCESS ? MI_CAMERA_SUCCESS : MI_CAMERA_ERROR;
}

} // namespace

// Yields at most one camera, and the array must have room for it. The count is zeroed before the
// other checks, so every later failure reports no cameras. An empty or null path is not an error:
// there is simply nothing to open.
int NUL_Transport_OpenCameras(_mi_camera_t **cameras, int *count, const char *path, const char *)
{
    if (!count)
        return MI_CAMERA_ERROR;
    *count = 0;
    if (!path || !*path)
        return MI_CAMERA_SUCCESS;
    if (!cameras)
        return MI_CAMERA_ERROR;
    _mi_camera_t *cam = new_camera(path);
    if (!cam)
        return MI_CAMERA_ERROR;
    // From here on the camera's own copy is used, since the caller's path is const and the file
    // check needs one it may change.
    char *ownPath = static_cast<char *>(cam->context->transportData);
    if (!is_description_path(ownPath) || create_sensor(cam, ownPath) != MI_CAMERA_SUCCESS) {
        _free_camera_record(cam);
        return MI_CAMERA_ERROR;
    }
    cameras[(*count)++] = cam;
    return MI_CAMERA_SUCCESS;
}

// A null array makes the loop end at once, whatever the count says.
void NUL_Transport_CloseCameras(int count, _mi_camera_t **cameras)
{
    for (int i = 0; cameras && i < count; ++i)
        _free_camera_record(cameras[i]);
}
