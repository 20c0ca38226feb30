// Register lock, per-thread sizes and the locked access layers.
#pragma once

#include "mi_camera.h"

// Mode settings a freshly parsed description implies for its camera.
void _initialRegModes(_mi_camera_t *cam, _mi_sensor_t *sensor);
