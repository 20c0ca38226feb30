// The five-megapixel Nuvrel parts (22, 40, 73, 85): the Gorvat register
// layout with a tail dark column, PLL and serial-output reports, a global
// reset still and a strobe triggered only in snapshot mode.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_Nuvrel(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Nuvrel(_mi_camera_t *camera);
int _getColorpipeRelated_Nuvrel(_mi_sensorControl_t *record);
void _setSnapshotMode_Nuvrel(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list);
void _setFlashLamp_Nuvrel(_mi_sensorControl_t *record, int on, mi_regList_t *list);
void *_saveSnapshot_Nuvrel(_mi_sensorControl_t *record);
void _restoreSnapshot_Nuvrel(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
int _takeSnapshot_Nuvrel(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw);
