// The image-file pseudo sensor (part id 36): the camera's frames come from
// files, and its description says how their raw data is to be read. Also the
// board's LVDS link test that the LVDS-capable families ask.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_BITMAP(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int _colorpipeRelated_BITMAP(_mi_sensorControl_t *record, const char *name, mi_u32 oldValue, mi_u32 newValue,
                             mi_u32 mask, int testOnly);
// 1 when the board's LVDS link is connected; anything else (a failed read
// too) is 0.
int _is_LVDS_connected_RR(_mi_camera_t *camera);
