// Finding and attaching the description of a sensor that sits behind a
// companion chip or co-processor (FAR1 or FAR2), by its part id and revision.
#pragma once

#include "devicelib/mi_sensor.h"

// Looks in the sensor-data folder for the far sensor's description under its
// sensor name and part number, from `revision` towards REV1, and attaches the
// first that parses as `space` ("FAR1" with address type 4, "FAR2" with 7).
// 0x100 (rebuild the colour pipe) when one was attached, else 0. A file found
// only under another revision gets a "?" at the end of its version name.
unsigned _loadFarSdat_KESTOV2(_mi_camera_t *camera, const char *space, int addrType, int partId, int revision,
                              mi_u32 i2cAddress);
