// The device-library services a plug-in library is handed, and the raw
// functions that stand in for the entry points a library leaves out.
#include "dll_transport.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_board.h"
#include "devicelib/mi_identify.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_sensorreg.h"
#include "devicelib/mi_shared.h"

#include <cstring>

mi_dll_record_t *_dllRecord(const _mi_camera_t *cam)
{
    if (!cam || cam->transport_type != MI_TRANSPORT_PLUGIN || !cam->context)
        return nullptr;
    return static_cast<mi_dll_record_t *>(cam->context->transportData);
}

// ---- context items ------------------------------------------------------------------

namespace {

int mode_of_item(int item)
{
    switch (item) {
    case DLL_CTX_BITS_PER_CLOCK:
        return MI_BITS_PER_CLOCK;
    case DLL_CTX_CLOCKS_PER_PIXEL:
        return MI_CLOCKS_PER_PIXEL;
    case DLL_CTX_PIXCLK_POLARITY:
        return MI_PIXCLK_POLARITY;
    default:
        return -1;
    }
}

} // namespace

int _SetContext(_mi_camera_t *cam, int item, intptr_t value)
{
    mi_dll_record_t *rec = _dllRecord(cam);
    if (!rec)
        return MI_CAMERA_ERROR;
    int mode = mode_of_item(item);
    if (mode >= 0)
        return _SetMode(cam, mode, static_cast<mi_u32>(value));
    if (item == DLL_CTX_USER_WORD) {
        rec->contextWord = value;
        return MI_CAMERA_SUCCESS;
    }
    if (item == DLL_CTX_DRIVER_TEXT && value) {
        // The library's text may run on without an end: take what fits.
        const char *text = reinterpret_cast<const char *>(value);
        char *info = cam->context->driverInfo;
        size_t n = strnlen(text, sizeof cam->context->driverInfo - 1);
        memcpy(info, text, n);
        info[n] = 0;
        return MI_CAMERA_SUCCESS;
    }
    return MI_CAMERA_ERROR;
}

int _GetContext(_mi_camera_t *cam, int item, intptr_t *out)
{
    if (!out)
        return MI_CAMERA_ERROR;
    if (item == DLL_CTX_ZERO) {
        *out = 0;
        return MI_CAMERA_SUCCESS;
    }
    mi_dll_record_t *rec = _dllRecord(cam);
    if (!rec)
        return MI_CAMERA_ERROR;
    int mode = mode_of_item(item);
    if (mode >= 0) {
        mi_u32 v = 0;
        int rc = _GetMode(cam, mode, &v);
        *out = static_cast<intptr_t>(v);
        return rc;
    }
    if (item == DLL_CTX_USER_WORD) {
        *out = rec->contextWord;
        return MI_CAMERA_SUCCESS;
    }
    if (item == DLL_CTX_DRIVER_TEXT) {
        // Here `out` is the library's 256-character text buffer.
        osal_strcpy_s(reinterpret_cast<char *>(out), DLL_PATH_SIZE, cam->context->driverInfo);
        return MI_CAMERA_SUCCESS;
    }
    return MI_CAMERA_ERROR;
}

// ---- frame size and named reads -----------------------------------------------------

namespace {

struct frame_shape_t {
    mi_u32 width, height;
    intptr_t bitsPerClock, clocksPerPixel;
};

frame_shape_t shape_of(_mi_camera_t *cam)
{
    frame_shape_t s{mi_loadShared(cam->sensor->width), mi_loadShared(cam->sensor->height), 0, 0};
    _GetContext(cam, DLL_CTX_BITS_PER_CLOCK, &s.bitsPerClock);
    _GetContext(cam, DLL_CTX_CLOCKS_PER_PIXEL, &s.clocksPerPixel);
    return s;
}

// Zero keeps the value in place. The grab thread and the register writer's
// after-write hook read the frame's words while the main thread sets them.
void apply_shape(_mi_camera_t *cam, const frame_shape_t &s)
{
    if (s.width)
        mi_updateShared(cam->sensor->width, s.width);
    if (s.height)
        mi_updateShared(cam->sensor->height, s.height);
    if (s.bitsPerClock)
        _SetContext(cam, DLL_CTX_BITS_PER_CLOCK, s.bitsPerClock);
    if (s.clocksPerPixel)
        _SetContext(cam, DLL_CTX_CLOCKS_PER_PIXEL, s.clocksPerPixel);
}

// The frame buffer size is a 32-bit answer: a larger frame would pass for a
// small one, so it is refused and the frame stays as it was.
int update_shape(_mi_camera_t *cam, const frame_shape_t &shape, mi_u32 *size)
{
    _mi_sensor_t *sensor = cam->sensor;
    frame_shape_t before = shape_of(cam);
    apply_shape(cam, shape);
    mi_u32 bits = static_cast<mi_u32>(_pixelBits(cam));
    mi_u32 bytes = static_cast<mi_u32>(_pixelBytes(cam));
    uint64_t bufferSize = static_cast<uint64_t>(mi_loadShared(sensor->width)) * mi_loadShared(sensor->height) * bytes;
    if (bufferSize > 0x7FFFFFFFu) {
        apply_shape(cam, before);
        return MI_CAMERA_ERROR;
    }
    mi_updateShared(sensor->pixel_bits, bits);
    mi_updateShared(sensor->pixel_bytes, bytes);
    mi_updateShared(sensor->buffer_size, static_cast<mi_u32>(bufferSize));
    *size = static_cast<mi_u32>(bufferSize);
    return MI_CAMERA_SUCCESS;
}

} // namespace

int _UpdateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel)
{
    if (!cam || !cam->sensor || !_dllRecord(cam))
        return 0;
    mi_u32 size = 0;
    update_shape(cam, {width, height, bitsPerClock, clocksPerPixel}, &size);
    return static_cast<int>(size);
}

// The plug-in's cache mode holds for this read only; the camera's own mode
// stays as the other threads set it.
mi_u32 _readReg(_mi_camera_t *cam, const char *reg, const char *bitfield, int cacheMode)
{
    if (!cam)
        return 0;
    mi_u32 value = 0;
    mi_ReadSensorRegStrCache(cam, reg, bitfield, static_cast<mi_u32>(cacheMode), &value);
    return value;
}

// A refused size is answered as the other transports answer it: the caller
// has to know that the frame it asked for is not the one it will get.
int _def_UpdateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel)
{
    if (!cam || !cam->sensor)
        return MI_CAMERA_SUCCESS;
    mi_u32 size = 0;
    if (_dllRecord(cam) && update_shape(cam, {width, height, bitsPerClock, clocksPerPixel}, &size) != MI_CAMERA_SUCCESS)
        return MI_CAMERA_ERROR;
    _updateImageType(cam);
    return MI_CAMERA_SUCCESS;
}

int _def_GrabFrame(_mi_camera_t *, unsigned char *, mi_u32)
{
    return MI_GRAB_FRAME_ERROR;
}

// ---- default raw register functions -------------------------------------------------

// A transfer without its values is refused before the library or the bus
// sees it, as every transport refuses it: a library without registers would
// otherwise answer success for values that went nowhere.

int _def_ReadRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val)
{
    if (mi_valuesMissing(val, 1))
        return MI_CAMERA_ERROR;
    return cam->context->rawReadRegisters(cam, ship, addr, 1, val);
}

int _def_WriteRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 val)
{
    return cam->context->rawWriteRegisters(cam, ship, addr, 1, &val);
}

int _def_ReadRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (mi_valuesMissing(vals, count))
        return MI_CAMERA_ERROR;
    // The table's entry, which the guard keeps, stands for the library's.
    const bool none = _dllRecord(cam)->raw.readRegister == _def_ReadRegister;
    mi_read_reg_fn single = cam->context->rawReadRegister;
    int step = mi_GetAddrIncrementDataSize(cam, ship);
    for (mi_u32 i = 0; i < count; ++i, addr += static_cast<mi_u32>(step)) {
        vals[i] = 0;
        // Neither entry exists: the library has no registers to read.
        if (none)
            continue;
        int rc = single(cam, ship, addr, &vals[i]);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
    }
    return MI_CAMERA_SUCCESS;
}

int _def_WriteRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (mi_valuesMissing(vals, count))
        return MI_CAMERA_ERROR;
    if (_dllRecord(cam)->raw.writeRegister == _def_WriteRegister)
        return MI_CAMERA_SUCCESS;
    mi_write_reg_fn single = cam->context->rawWriteRegister;
    int step = mi_GetAddrIncrementDataSize(cam, ship);
    for (mi_u32 i = 0; i < count; ++i, addr += static_cast<mi_u32>(step)) {
        int rc = single(cam, ship, addr, vals[i]);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
    }
    return MI_CAMERA_SUCCESS;
}

namespace {

// Sizes and page select of the sensor's bus before a raw run; answers the
// sensor's ship address (0 without a sensor).
mi_u32 prepare_sensor_run(_mi_camera_t *cam, mi_u32 space, int direction)
{
    _mi_sensor_t *sensor = cam->sensor;
    if (!sensor)
        return 0;
    if (cam->setMode) {
        cam->setMode(cam, MI_REG_ADDR_SIZE, sensor->reg_addr_size);
        cam->setMode(cam, MI_REG_DATA_SIZE, sensor->reg_data_size);
    }
    const _mi_addr_space_list_t *list = sensor->addr_spaces;
    if (list && (direction ? list->read_select_reg : list->write_select_reg))
        _updateAddrSpace(cam, space, direction);
    return sensor->ship_addr;
}

} // namespace

int _def_ReadSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (mi_valuesMissing(vals, count))
        return MI_CAMERA_ERROR;
    mi_u32 ship = prepare_sensor_run(cam, space, 1);
    return cam->context->rawReadRegisters(cam, ship, addr, count, vals);
}

int _def_WriteSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (mi_valuesMissing(vals, count))
        return MI_CAMERA_ERROR;
    mi_u32 ship = prepare_sensor_run(cam, space, 0);
    return cam->context->rawWriteRegisters(cam, ship, addr, count, vals);
}

// ---- the service table --------------------------------------------------------------

const mi_transport_helpers_t g_transport_helpers = {
    _getSensor,
    _updateImageType,
    mi_Errorlog,
    mi_Msglog,
    _SetMode,
    _GetMode,
    _SetContext,
    _GetContext,
    _UpdateFrameSize,
    _unSwizzleBuffer,
    _mergeDeepBayer,
    _readReg,
    _parseBoardConfigFile,
    {nullptr, nullptr, nullptr},
};
