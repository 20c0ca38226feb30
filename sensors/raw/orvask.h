// The Orvask sensors (part ids 64, 65, 91, 92, 108): two register contexts,
// digital binning, a WexLan serial output and, on 65, 91 and 92, a
// high-dynamic-range mode with optional on-chip companding. Every write
// they receive feeds the I2C write checksum.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_Orvask(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Orvask(_mi_camera_t *camera);
int _is_ViewFinder_Orvask(_mi_camera_t *camera);
// Geometry flags (0x1, 0x10); the context bit goes to *contextB.
unsigned _compute_dimensions_Orvask(_mi_camera_t *camera, mi_shared_t<int32_t> *contextB, _mi_reg_data_t *reg, mi_u32 newValue,
                                    int *width, int *height);
int _compute_bitdepth_Orvask(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 newValue, int *bits, int *hdr);
int _update_bitdepth_Orvask(_mi_camera_t *camera, int bits, int hdr, int testOnly);
int _getColorpipeRelated_Orvask(_mi_sensorControl_t *record);
int _getRxRelated_Orvask(_mi_sensorControl_t *record);
void _setSnapshotMode_Orvask(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list);
void *_saveSnapshot_Orvask(_mi_sensorControl_t *record);
void _restoreSnapshot_Orvask(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
