// The VGA sensor with an on-chip image processor (part id 10): processed
// frames cut and scaled by a decimator (pan, zoom and size per direction),
// or the array's raw data passed around the processor (8-bit Bayer in
// "BYPASS_TEST", 10-bit Bayer as 8+2 bits in "BYPASS_IP"). Stills with an LED
// or xenon flash and the white-balance base matrix live in the still file.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_IvrandSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_IvrandSOC(_mi_camera_t *camera);
int _is_ViewFinder_IvrandSOC(_mi_camera_t *camera);
// Derives the frame from the registers and pushes it with the image type.
void computeSize_BrisenSOC(_mi_camera_t *camera);
int _getColorpipeRelated_IvrandSOC(_mi_sensorControl_t *record);
int _getRxRelated_IvrandSOC(_mi_sensorControl_t *record);
// The decimation skip: 0 after the first register-map version.
int get_dec_skip(_mi_camera_t *camera);
// The length a window register value gives under a skip factor.
mi_u32 computeWidth_IvrandSOC_Bypass(mi_u32 window, int skip);
mi_u32 computeHeight_IvrandSOC_Bypass(mi_u32 window, int skip, int darkRows);

void _setSnapshotMode_IvrandSOC(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                                double shutterTime, double shutterDelay, mi_regList_t *list);
void _setFlashLamp_IvrandSOC(_mi_sensorControl_t *record, int on, mi_regList_t *list);
void *_saveSnapshot_IvrandSOC(_mi_sensorControl_t *record);
void _restoreSnapshot_IvrandSOC(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
int _takeSnapshot_IvrandSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int pureRaw);
// The nine coefficients row by row into the base matrix's sign, scale and
// code registers; back out of them.
void _setBaseMatrix_IvrandSOC(_mi_camera_t *camera, const double *matrix, mi_regList_t *list);
void _getBaseMatrix_IvrandSOC(_mi_camera_t *camera, double *matrix);
// The scale code (0 to 4) and the coefficient code (0 to 255) of a value.
int wbscale(double x);
int wbcoef(double x);
