// The VGA window sensors of the older register map: Ivrand (part id 3) and
// Lomrik (part id 17, with blanking, shutter delay and a serial output whose
// frame the board is told about). The phase routine serves the on-chip
// processor sibling.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_Ivrand(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
unsigned regControl_Lomrik(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Ivrand(_mi_camera_t *camera);
int misc_play_capable_Lomrik(_mi_camera_t *camera);
int _getBayerPattern_Ivrand(_mi_camera_t *camera, unsigned *phase);
int _getColorpipeRelated_Ivrand(_mi_sensorControl_t *record);
