// The two-context raw sensor of the older register map (part id 49, and 53
// for its stereo form): each context has its own window, binning and ADC
// depth, and an LVDS output beside the parallel port repeats columns when
// binned.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_Falsen(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Falsen(_mi_camera_t *camera);
int _getBayerPattern_Falsen(_mi_camera_t *camera, unsigned *phase);
int _getColorpipeRelated_Falsen(_mi_sensorControl_t *record);
// Width and height of the active context (outputs may be null), with the
// written register's value standing in for the cache (none: all read); 1
// when either differs from the description's size.
int _compute_dimensions_Falsen(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 value, int *width, int *height);
// The bits per clock; 1 when they change the description's, 0x20 for an ADC
// setting the sensor cannot send (the depth then stays).
int _compute_bpp_Falsen(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 value, int *bits);
