// The generic SMIA-style family's roles.
#pragma once

#include "smia_kernel.h"

// A constant table of the family's functions, aliases and handlers. The register hook and the
// may-stream test both pass it to the shared kernel, so a change to it affects both.
extern const smia_family_t kCaldrin;

unsigned regControl_Caldrin(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                            mi_u32 mask, int testOnly);
int misc_play_capable_Caldrin(_mi_camera_t *camera);
int _is_ViewFinder_Caldrin(_mi_camera_t *camera);
int _getBayerPattern_Caldrin(_mi_camera_t *camera, unsigned *phase);
// Returns early when the parallel port is on, leaving the record's CCP format, compression and
// serial flag as they were. It can set the serial flag but not clear it; colour_facts in
// caldrin.cpp does that.
void _getRxRelated_Caldrin(_mi_sensorControl_t *record);
// 0, or 8 when the head has no embedded-data switch; the writes go into the
// list (0 and nothing without one).
int _setEmbeddedData_Caldrin(_mi_camera_t *camera, int on, mi_regList_t *list);

void *_saveSnapshot_Caldrin(_mi_sensorControl_t *record);
void _restoreSnapshot_Caldrin(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
void _setSnapshotMode_Caldrin(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                              double shutterTime, double shutterDelay, mi_regList_t *list);
void _setFlashLamp_Caldrin(_mi_sensorControl_t *record, int on, mi_regList_t *list);
int _takeSnapshot_Caldrin(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                          int count, int *taken, mi_regList_t *list, int pureRaw);
