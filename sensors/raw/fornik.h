// The FORNIK array imager (part ids 105, 118): sixteen focal planes in a
// 4 x 4 grid, each with its own window registers ("_FP" and the plane
// number) and each of which may be masked off, behind a MIPI output.
#pragma once

#include "sensorlib/misc_families.h"

#include <cstdint>

unsigned regControl_FORNIK(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_FORNIK(_mi_camera_t *camera);
// Sets the camera's buffer size from the output size; answers the sensor's
// frame buffer size afterwards.
int _updateBufferSize_FORNIKAI(_mi_sensorControl_t *record);

// Rebuilds the focal-plane description from the sensor's registers, read
// past the cache.
void _fillFocalPlaneInformation_FORNIK(_mi_sensorControl_t *record);
// 1 when the plane set (a register's address space, or with 0 the sensor's
// write index) reaches plane n, 1 to 16.
int _write_addressspace_has_thisFP(_mi_camera_t *camera, mi_u32 planeSet, int n);
// The frame of the unmasked planes, with the written register's new value
// for the planes it reaches; pushed. 1 when the frame size changed, 2 when
// every plane is masked (then nothing is pushed).
int _computeSize_FORNIK(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 newValue, int *width, int *height);
// Pixels the frame buffer holds, at least a full 4000 x 3020 frame.
uint64_t _calcu_buffer_size_inPixel_FORNIK(mi_u32 outputWidth, mi_u32 outputHeight, mi_u32 sensorWidth,
                                           mi_u32 sensorHeight, mi_u32 embeddedData);
int get_output_format_FORNIK(_mi_sensorControl_t *record);
void _updateImageType_FORNIK(_mi_sensorControl_t *record);
int _getColorpipeRelated_FORNIK(_mi_sensorControl_t *record);
int _getRxRelated_FORNIK(_mi_sensorControl_t *record);
