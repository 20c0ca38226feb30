// The strobe-snapshot sensors of the older register map: Sulvar (part id 7)
// and Abrolt (part id 9). In snapshot mode the sensor waits for a restart
// trigger before each frame and drives the strobe output of a flash.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_Sulvar(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
unsigned regControl_Abrolt(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Sulvar(_mi_camera_t *camera);
int misc_play_capable_Abrolt(_mi_camera_t *camera);
int _is_ViewFinder_Sulvar(_mi_camera_t *camera);
int _getBayerPattern_Sulvar(_mi_camera_t *camera, unsigned *phase);
int _getBayerPattern_Abrolt(_mi_camera_t *camera, unsigned *phase);
int _getColorpipeRelated_Sulvar(_mi_sensorControl_t *record);
int _getColorpipeRelated_Abrolt(_mi_sensorControl_t *record);

void _setSnapshotMode_Sulvar(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list);
void _setSnapshotMode_Abrolt(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list);
void _setFlashLamp_Sulvar(_mi_sensorControl_t *record, int on, mi_regList_t *list);
void *_saveSnapshot_Sulvar(_mi_sensorControl_t *record);
void _restoreSnapshot_Sulvar(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
int _takeSnapshot_Sulvar(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw);
int _takeSnapshot_Abrolt(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw);
