// The sensor's factory identity as a text report.
#pragma once

#include "devicelib/mi_camera.h"

#include <cstdint>

// which: 1 and 2 the far sensors, else the main sensor. report receives one
// line per field (callers give 1000 bytes); out, when not null, the header,
// names and values lists (header set) or the values only. 1 when a decoder
// ran, 0 when the sensor has none.
int32_t misc_getFuseIDInfo(_mi_camera_t *camera, int32_t which, char *out, char *report, int32_t header);
