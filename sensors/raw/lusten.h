// The Lusten sensor (part id 84): a SMIA-style map with a context-B window,
// a parallel port and a serial port that runs as MIPI or WexLan, a
// selectable output depth with A-law compression to 10 bits, dark columns
// and rows, embedded rows, the I2C write checksum and a global reset
// release still with a xenon flash.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_Lusten(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Lusten(_mi_camera_t *camera);
// Geometry flags (0x1, 0x10); contextB is the context unless the write
// switches it.
unsigned _compute_dimensions_Lusten(_mi_camera_t *camera, int contextB, _mi_reg_data_t *reg, mi_u32 newValue,
                                    int *width, int *height);
// The output depth; the compression fields are written in test-only calls
// too.
int _compute_bitdepth_Lusten(_mi_sensorControl_t *record, const char *regName, mi_u32 newValue, int *bits);
void _update_bitdepth_Lusten(_mi_camera_t *camera, int bits);
int _getRxRelated_Lusten(_mi_sensorControl_t *record);
int _getColorpipeRelated_Lusten(_mi_sensorControl_t *record);
void _setSnapshotMode_Lusten(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list);
// A nonzero `on` is also the number of xenon flash frames.
void _setFlashLamp_Lusten(_mi_sensorControl_t *record, int on, mi_regList_t *list);
void *_saveSnapshot_Lusten(_mi_sensorControl_t *record);
void _restoreSnapshot_Lusten(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
int _takeSnapshot_Lusten(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw);
void _triggerFrame_Lusten(_mi_sensorControl_t *record, mi_regList_t *list, unsigned char *buffer, int length);
