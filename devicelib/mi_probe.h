// Camera probe and the transport registry.
#pragma once

#include "mi_camera.h"

#include <atomic>
#include <mutex>

// A transport's open function writes its new cameras from `cameras` on. On
// entry *count holds how many cameras the system still has room for; the
// transport opens at most that many and leaves the number opened in *count.
typedef int (*mi_open_cameras_fn)(_mi_camera_t **cameras, int *count, const char *sensorData, const char *deviceName);
typedef void (*mi_close_cameras_fn)(int count, _mi_camera_t **cameras);

// One row per transport, in probe order. Threads: a script's thread opens
// and closes cameras of its own while a probe runs on another, so every
// read and change of the rows' lists and functions is made under
// _registry_lock(); the transports' open and close run outside it.
struct mi_transport_row_t {
    mi_u32 mask;
    int count;
    _mi_camera_t **cameras;
    mi_open_cameras_fn open;
    mi_close_cameras_fn close;
};

#define MI_NUM_TRANSPORTS 5
extern mi_transport_row_t gTransports[MI_NUM_TRANSPORTS];

std::mutex &_registry_lock();

// Set by mi_CancelProbe from any thread, read by the description search.
extern std::atomic<int> g_cancel_all_probes;

// The transports live outside the device library and put their functions
// into their own row; 0, or 1 when no row has the mask.
int mi_RegisterTransport(mi_u32 mask, mi_open_cameras_fn open, mi_close_cameras_fn close);

// Total cameras held by the registry.
int _registry_camera_count();

// The probe: the cameras of every transport in the mask, in registry order,
// written into `cameras` (room for MI_MAX_CAMERAS). A null path means the
// sensor-data folder. 0 when a camera was opened, else the largest result of
// a transport tried.
int mi_OpenCameras2(_mi_camera_t **cameras, int *count, const char *sensorData, int transportMask,
                    const char *deviceName);
// Every transport but the null camera.
int mi_OpenCameras(_mi_camera_t **cameras, int *count, const char *sensorData);
void mi_CloseCameras2(_mi_camera_t **cameras, int count);
void mi_CloseCameras();
int mi_CancelProbe();

// The set of ship addresses that gave no acknowledge during this search (one
// bit per 8-bit address).
void _setUnusedBase(_mi_camera_t *cam, mi_u32 shipAddr);
int _unusedBase(_mi_camera_t *cam, mi_u32 shipAddr);
void _resetBaseMap(_mi_camera_t *cam);
// 1 when the wanted register address size (0: any) fits the sensor's.
int _checkAddrSize(_mi_camera_t *cam, mi_u32 size);
