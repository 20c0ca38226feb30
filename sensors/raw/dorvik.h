// The LVDS raw sensor of the older register map (part id 13) and its stereo
// form (part id 28): one window, binning and dark pixels in the read-mode
// register, a scan mode, a data-compression setting and an LVDS output.
// Two generations of the read-mode register are told apart by the
// description's version: separate bin-by-2 and bin-by-4 bits up to 2, two-bit
// fields from 3.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_Dorvik(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
unsigned regControl_DorvikST(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                             mi_u32 mask, int testOnly);
int misc_play_capable_Dorvik(_mi_camera_t *camera);
int misc_play_capable_DorvikST(_mi_camera_t *camera);
int _getBayerPattern_Dorvik(_mi_camera_t *camera, unsigned *phase);
int _getColorpipeRelated_Dorvik(_mi_sensorControl_t *record);
int _getColorpipeRelated_DorvikST(_mi_sensorControl_t *record);

// 2 for bin-by-2 (which wins), 4 for bin-by-4, else 0 (no division).
int _calcSkip_Dorvik(int bin2, int bin4);
mi_u32 computeWidth_Dorvik(mi_u32 size, int skip, int darkColumns);
mi_u32 computeHeight_Dorvik(mi_u32 size, int skip, int darkRows, mi_u32 scanMode);
// The dark rows the cached read mode shows.
int get_dark_rows(_mi_camera_t *camera);
// The stereo form's frame from the registers alone.
void _computeDimensions_DorvikST(_mi_camera_t *camera, int *width, int *height);
