// Reading the sensor head's PROM records (lens calibration, colour
// correction, scratchpad) into the camera.
#pragma once

#include "mi_camera.h"

// Each answers MI_INI_SUCCESS when the record was read and applied, another
// preset-language result otherwise. label may be null.
int mi_LoadPromLensCalibration(_mi_camera_t *cam, mi_u32 shipAddr, const char *label);
int mi_LoadPromColorCorrection(_mi_camera_t *cam, mi_u32 shipAddr, const char *label);
int mi_LoadPromScratchpad(_mi_camera_t *cam, mi_u32 shipAddr, const char *label, mi_u32 dest);
