// Camera probe and the transport registry.
#pragma once

#include "mi_camera.h"

typedef int (*mi_open_cameras_fn)(_mi_camera_t **cameras, int *count, const char *sensorData, const char *deviceName);
typedef void (*mi_close_cameras_fn)(int count, _mi_camera_t **cameras);

// One row per transport, in probe order.
struct mi_transport_row_t {
    mi_u32 mask;
    int count;
    _mi_camera_t **cameras;
    mi_open_cameras_fn open;
    mi_close_cameras_fn close;
};

#define MI_NUM_TRANSPORTS 5
extern mi_transport_row_t gTransports[MI_NUM_TRANSPORTS];

// Total cameras held by the registry.
int _registry_camera_count();

// Whether the ship address gave no acknowledge during this probe (one bit
// per 8-bit address in the context's unusable set).
int _unusedBase(_mi_camera_t *cam, mi_u32 shipAddr);
// 1 when the wanted register address size (0: any) fits the sensor's.
int _checkAddrSize(_mi_camera_t *cam, mi_u32 size);
