// The large-format raw sensor read through a WexLan port in its DSLR mode
// (part ids 81 and 94 for the hook; 83 and 94 for the may-stream test): the
// frame is the active area framed by reference and optical-black lines and
// columns, all of which the board receives.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_Zennik(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Zennik(_mi_camera_t *camera);
// The frame from the components, the written register (or none) standing in
// for the cache; 0x1 when it differs from the present size.
unsigned _compute_dimensions_Zennik(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 value, int *width,
                                    int *height);
int _getColorpipeRelated_Zennik(_mi_sensorControl_t *record);
int _getRxRelated_Zennik(_mi_sensorControl_t *record);

// The WexLan receiver set-up of the sensors that send over it, the type
// last so that the board switches once the rest is in place.
void _setWexlanRx(_mi_camera_t *camera, mi_u32 lanes, mi_u32 bitDepth, mi_u32 mode);
