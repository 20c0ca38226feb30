// Far sensors behind a sensor's own chip, and re-reading a description while
// its camera stays open.
#pragma once

#include "mi_sensor.h"

// Reads the far description `file` (relative names from the folder of the
// main description) and merges its spaces and registers under "prefix.":
// its parse result (32 on success); 34 for a connection other than 4 (FAR1)
// or 7 (FAR2); 1 when there is nothing to merge into.
int mi_ParseFarSensorFile(_mi_camera_t *cam, const char *prefix, int connection, mi_u32 farAddr, const char *file,
                          _mi_sensor_t *sensor);

// Re-reads the camera's description from path (relative names from the
// folder of the current description): 32, the parse result (nothing
// changed), or 1 without a path or description.
int mi_RefreshSensorFile(_mi_camera_t *cam, const char *path);

// The description folder joined with a relative file name, made absolute:
// false when it does not fit.
bool _descriptionPath(const char *descFile, const char *file, char *out, size_t size);
