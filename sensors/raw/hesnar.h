// The Hesnar sensors (part ids 89, 98): the Orvask design line without
// binning, with on-chip companding, adaptive local tone mapping and a
// selectable output depth. Every write they receive feeds the I2C write
// checksum.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_Hesnar(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Hesnar(_mi_camera_t *camera);
int _is_ViewFinder_Hesnar(_mi_camera_t *camera);
// Geometry flags (0x1, 0x10).
unsigned _compute_dimensions_Hesnar(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 newValue, int *width,
                                    int *height);
int _compute_bitdepth_Hesnar(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 newValue, int *bits, int *hdr);
int _update_bitdepth_Hesnar(_mi_camera_t *camera, int bits, int hdr, int testOnly);
int _getColorpipeRelated_Hesnar(_mi_sensorControl_t *record);
int _getRxRelated_Hesnar(_mi_sensorControl_t *record);
void _setSnapshotMode_Hesnar(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list);
void *_saveSnapshot_Hesnar(_mi_sensorControl_t *record);
void _restoreSnapshot_Hesnar(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
