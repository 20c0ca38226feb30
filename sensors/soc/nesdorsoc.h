// The sequencer-driven processors whose output selector chooses the core's
// raw data or the processed pipe; one part can send over MIPI.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_NesdorSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_NesdorSOC(_mi_camera_t *camera);
int _isFirmwareRunning_NesdorSOC(_mi_camera_t *camera);
int _getBayerPattern_NesdorSOC(_mi_camera_t *camera, unsigned *phase);
int _getColorpipeRelated_NesdorSOC(_mi_sensorControl_t *record);
int _getRxRelated_NesdorSOC(_mi_sensorControl_t *record);
