// The companion processor of the chip family (part id 44), with its far
// sensors' descriptions, its camera manager's sizes and its still grab.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_KESTOV2(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                            mi_u32 mask, int testOnly);
int misc_play_capable_KESTOV2(_mi_camera_t *camera);
int _is_ViewFinder_KESTOV2(_mi_camera_t *camera);
int _isFirmwareRunning_KESTOV2(_mi_camera_t *camera);
void _setSnapshotMode_KESTOV2(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                              double shutterTime, double shutterDelay, mi_regList_t *list);
void *_saveSnapshot_KESTOV2(_mi_sensorControl_t *record);
void _restoreSnapshot_KESTOV2(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
int _takeSnapshot_KESTOV2(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                          int count, int *taken, mi_regList_t *list, int clear);
int _startSnapshot_KESTOV2(_mi_sensorControl_t *record, int count, mi_regList_t *list, int pureRaw);
int _endSnapshot_KESTOV2(_mi_sensorControl_t *record, mi_regList_t *list);
int _insertJpegHeader_KESTOV2(_mi_sensorControl_t *record, unsigned char *frame, int *length, mi_regList_t *list);
// 0x100 when a far sensor's description was loaded; 0 once one is there.
int _detectFarSensors_KESTOV2(_mi_camera_t *camera);
// "MCU_BOOT_MODE": leaving reset finds the far sensors and derives again.
unsigned _mcuBootMode_KESTOV2(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);

bool is_Bypass_KESTOV2(_mi_camera_t *camera);
void _computeSize_KESTOV2_Regs(_mi_sensorControl_t *record, int *width, int *height);
void _computeSize_KESTOV2_Bypass(_mi_sensorControl_t *record, int *width, int *height);
void _computeSize_KESTOV2_Seq(_mi_sensorControl_t *record, int *width, int *height, int context);
// The size of the context the camera manager reports.
void computeSize_KESTOV2_Seq(_mi_sensorControl_t *record, int *width, int *height);

namespace kestov2 {
// The chip family's wait without dropping the register cache.
int wait_for_cmd_completion(_mi_camera_t *camera, int timeoutMs);
} // namespace kestov2
