// The Gorvat sensor (part id 12): skip and binning in two mode registers,
// dark columns and rows, a split integration time and the triggered
// strobe snapshot. Its phase serves the Nuvrel parts too.
#pragma once

#include "sensorlib/misc_families.h"

#include <cstdint>

unsigned regControl_Gorvat(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Gorvat(_mi_camera_t *camera);
int _is_ViewFinder_Gorvat(_mi_camera_t *camera);
int _getBayerPattern_Gorvat(_mi_camera_t *camera, unsigned *phase);
int _getColorpipeRelated_Gorvat(_mi_sensorControl_t *record);
void _setSnapshotMode_Gorvat(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list);
void _setFlashLamp_Gorvat(_mi_sensorControl_t *record, int on, mi_regList_t *list);
void *_saveSnapshot_Gorvat(_mi_sensorControl_t *record);
void _restoreSnapshot_Gorvat(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
int _takeSnapshot_Gorvat(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw);

// 2 x ceil((size + 1) / (2 x (skip + 1))): skipping keeps whole pixel pairs.
int64_t gorvat_pairs(mi_u32 size, mi_u32 skip);
