// Camera records for tests, made and registered the way a transport would.
#pragma once

#include "devicelib/mi_camera.h"
#include "devicelib/mi_probe.h"

// A zero-filled camera with a fresh library context; free with
// free_test_camera.
_mi_camera_t *make_test_camera(mi_u32 transportType = MI_TRANSPORT_USB);
void free_test_camera(_mi_camera_t *cam);

// Appends the camera to the registry row of the given mask, as a probe does.
void register_test_camera(_mi_camera_t *cam, mi_u32 rowMask);
// Empties every registry row (the cameras themselves are not freed).
void clear_test_registry();
