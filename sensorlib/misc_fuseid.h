// The sensor's factory identity as a readable report.
#pragma once

#include "mi_sensorcontrol.h"

// which: 1 and 2 the far sensors, anything else the main sensor. report (1000
// bytes) receives one "Name: value" line per field, among them "FuseID: ";
// out, when given, the joined lists. 1 when a decoder ran, 0 when the part
// has none; no part has a decoder in this build yet.
int misc_getFuseIDInfo(_mi_camera_t *camera, int32_t which, char *out, char *report, int32_t header);
