// Firmware variables (driver, offset), processor memory (region, address)
// and indirect registers, one at a time and in bursts, in the camera's
// processor access style. Widths are in bytes: 1, 2 or 4; 0 means 2.
#pragma once

#include "mi_sensor.h"

// Workers: only under the register lock.
int _ReadVarNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 driver, mi_u32 offset, mi_u32 width,
                   mi_u32 *value);
int _ReadVarsNolock(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 count, mi_u32 width, mi_u32 *values);
int _WriteVarNolock(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 width, mi_u32 value);
int _WriteVarBurstNolock(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 count, mi_u32 width,
                         mi_u32 *values);
int _ReadSfrNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 region, mi_u32 addr, mi_u32 width,
                   mi_u32 *value);
int _ReadSfrsNolock(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 count, mi_u32 width, mi_u32 *values);
int _WriteSfrNolock(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 width, mi_u32 value);
int _WriteSfrBurstNolock(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 count, mi_u32 width,
                         mi_u32 *values);
int _ReadIndNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 addr, mi_u32 *value);
int _ReadIndsNolock(_mi_camera_t *cam, mi_u32 first, mi_u32 count, mi_u32 *values);
int _WriteIndNolock(_mi_camera_t *cam, mi_u32 addr, mi_u32 value);

// Public calls: each holds the register lock for the whole call. A burst
// leaves the cache entries of what it wrote invalid.
int mi_ReadVars(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 count, mi_u32 width, mi_u32 *values);
int mi_ReadSfrs(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 count, mi_u32 width, mi_u32 *values);
int mi_WriteVarBurst(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 count, mi_u32 width, mi_u32 *values);
int mi_WriteSfrBurst(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 count, mi_u32 width, mi_u32 *values);
int mi_ReadInds(_mi_camera_t *cam, mi_u32 first, mi_u32 count, mi_u32 *values);
