// The null camera: a camera without hardware, built from a sensor
// description alone. Registers read as 0 unless the register cache holds a
// written value, writes are accepted, and every grab fails.
#pragma once

#include "devicelib/mi_camera.h"

// Registry entry points of transport type 0x10000. The path names a ".sdat"
// or ".xsdat" file; the device name is not used.
int NUL_Transport_OpenCameras(_mi_camera_t **cameras, int *count, const char *path, const char *deviceName);
void NUL_Transport_CloseCameras(int count, _mi_camera_t **cameras);

int _NUL_startTransport(_mi_camera_t *cam);
int _NUL_stopTransport(_mi_camera_t *cam);
int _NUL_grabFrame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size);
int _NUL_updateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel);
int _NUL_setMode(_mi_camera_t *cam, int mode, mi_u32 value);
int _NUL_getMode(_mi_camera_t *cam, int mode, mi_u32 *value);

int _NUL_readSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _NUL_writeSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _NUL_readRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val);
int _NUL_writeRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 val);
int _NUL_readRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _NUL_writeRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals);
