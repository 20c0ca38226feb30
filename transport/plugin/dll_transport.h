// Transport plug-ins: shared libraries outside the system that supply cameras
// of their own device kind. Every camera holds its own loaded copy of its
// library, so a library stays loaded until its last camera closes.
//
// The entry-point names, their arguments and the service table are what
// libraries are built against: their order and meaning must not change.
// Words that carry pointers are pointer-sized.
#pragma once

#include "devicelib/mi_camera.h"
#include "sensorlib/misc_families.h"

#include <cstdint>

// ---- entry points a library exports (all by name) ----------------------------------

struct mi_transport_helpers_t;

typedef void (*dll_set_helpers_fn)(const mi_transport_helpers_t *helpers);
typedef int (*dll_open_camera_fn)(_mi_camera_t *cam, const char *sensorData, int index);
typedef int (*dll_send_command_fn)(_mi_camera_t *cam, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                   intptr_t);
typedef const char *(*dll_device_name_fn)(_mi_camera_t *cam);
typedef int (*dll_camera_query_fn)(_mi_camera_t *cam);
typedef void (*dll_close_camera_fn)(_mi_camera_t *cam);

// ---- the service table handed to SetHelpersDLL --------------------------------------

// Items of _SetContext / _GetContext.
enum {
    DLL_CTX_BITS_PER_CLOCK = 1,
    DLL_CTX_CLOCKS_PER_PIXEL = 2,
    DLL_CTX_PIXCLK_POLARITY = 3,
    DLL_CTX_USER_WORD = 4,
    DLL_CTX_ZERO = 5,
    DLL_CTX_DRIVER_TEXT = 6,
};

struct mi_transport_helpers_t {
    int (*getSensor)(_mi_camera_t *cam, const char *path);
    void (*updateImageType)(_mi_camera_t *cam);
    int (*errorlog)(int code, int severity, const char *text, const char *file, const char *function, int line);
    void (*msglog)(int msgClass, const char *text, const char *file, const char *function, int line);
    int (*setMode)(_mi_camera_t *cam, int mode, mi_u32 value);
    int (*getMode)(_mi_camera_t *cam, int mode, mi_u32 *value);
    int (*setContext)(_mi_camera_t *cam, int item, intptr_t value);
    int (*getContext)(_mi_camera_t *cam, int item, intptr_t *out);
    int (*updateFrameSize)(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel);
    void (*unSwizzleBuffer)(_mi_camera_t *cam, unsigned char *frame);
    void (*mergeDeepBayer)(_mi_camera_t *cam, unsigned char *frame);
    mi_u32 (*readReg)(_mi_camera_t *cam, const char *reg, const char *bitfield, int cacheMode);
    int (*parseBoardConfigFile)(_mi_camera_t *cam, const char *startPath);
    void *unused[3];
};
static_assert(sizeof(mi_transport_helpers_t) == 16 * sizeof(void *), "the service table has 16 slots");

extern const mi_transport_helpers_t g_transport_helpers;

// ---- the transport-private record ----------------------------------------------------

#define DLL_PATH_SIZE 256

// The raw register functions behind the guard of the camera's table: the
// library's entry points, or the defaults where it has none.
struct mi_dll_raw_entries_t {
    mi_read_reg_fn readRegister;
    mi_write_reg_fn writeRegister;
    mi_regs_fn readRegisters;
    mi_regs_fn writeRegisters;
    mi_sensor_regs_fn readSensorRegisters;
    mi_sensor_regs_fn writeSensorRegisters;
};

struct mi_dll_record_t {
    char descriptionPath[DLL_PATH_SIZE]; // the "*.cam" file that named the library, or empty
    char libraryPath[DLL_PATH_SIZE];
    void *library;
    intptr_t contextWord;        // free for the library's own use
    misc_plugin_entries_t hooks; // RegControlDLL, PlayCapableDLL, IsViewfinderDLL or null
    // Ours: the library's device-name entry, and the name it answers, cut
    // to fit whatever the library hands back.
    dll_device_name_fn deviceName;
    char deviceNameCopy[DLL_PATH_SIZE];
    // Ours: what the guard hands on.
    mi_dll_raw_entries_t raw;
};

// The camera's plug-in record, or null when it is no plug-in camera.
mi_dll_record_t *_dllRecord(const _mi_camera_t *cam);
// The sensor support library's view of the camera's optional hooks.
const misc_plugin_entries_t *_dllHooks(const _mi_camera_t *cam);

// ---- registry and loading ------------------------------------------------------------

// On entry *count holds the room left (at most MI_MAX_CAMERAS); on return the
// number of cameras made. The plug-in path names a library, a folder of
// libraries, or is empty (the "*.cam" files of the working folder, then the
// Plugins folder of the home).
int DLL_Transport_OpenCameras(_mi_camera_t **cameras, int *count, const char *sensorData, const char *pluginPath);
void DLL_Transport_CloseCameras(int count, _mi_camera_t **cameras);

// Opens every camera of one library into cameras[*count...], at most `room`
// in all; 0, or the first camera's failure.
int add_camera(_mi_camera_t **cameras, int *count, int room, const char *sensorData, const char *descriptionPath,
               const char *libraryPath);
// The library a "*.cam" file names (TRANSPORT / DLL_NAME); false when it
// names none ("DEFAULT", any case) or the name does not fit `size`.
bool get_dll(const char *descriptionPath, char *name, int size);
int DLL_Transport_InitTransport(_mi_camera_t *cam, int index, const char *sensorData, const char *descriptionPath,
                                const char *libraryPath);

// Puts the raw register functions the table holds behind a guard: a
// transfer with an address wider than the bus carries (the library's
// register address size, or the sensor's for a sensor run) is refused with
// its reason before the library sees it, as the USB boards refuse it.
void _guardRegisterEntries(_mi_camera_t *cam, mi_dll_record_t *rec);

// ---- services and defaults -----------------------------------------------------------

int _SetContext(_mi_camera_t *cam, int item, intptr_t value);
int _GetContext(_mi_camera_t *cam, int item, intptr_t *out);
int _UpdateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel);
mi_u32 _readReg(_mi_camera_t *cam, const char *reg, const char *bitfield, int cacheMode);

int _def_UpdateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel);
int _def_GrabFrame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 bufferSize);
int _def_ReadRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val);
int _def_WriteRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 val);
int _def_ReadRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _def_WriteRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _def_ReadSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _def_WriteSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *vals);
