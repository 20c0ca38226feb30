// The AVI-file transport: it checks the path it is given and builds a camera
// for it, but this system has no reader for the frames of an AVI file, so it
// never yields a camera and the registry goes on with the next transport.
#pragma once

#include "devicelib/mi_camera.h"

// Registry row of type 0x20. Answers 0 for an empty path, 1 otherwise;
// *count stays 0.
int AVI_Transport_OpenCameras(_mi_camera_t **cameras, int *count, const char *path, const char *deviceName);
void AVI_Transport_CloseCameras(int count, _mi_camera_t **cameras);
