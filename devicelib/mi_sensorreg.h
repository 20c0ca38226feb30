// Sensor registers by address space: the register read and write of the
// whole system, with multi-address registers, bitfields and page select.
#pragma once

#include "mi_sensor.h"

// Public calls: each holds the camera's register lock for the whole call; a
// failed read leaves 0 in the value.
int mi_ReadSensorReg(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value);
int mi_WriteSensorReg(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 value);
// An empty or null bitfield name means the whole register.
int mi_ReadSensorRegStr(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 *value);
int mi_WriteSensorRegStr(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 value);
int mi_ReadSensorRegAddr(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 size, mi_u32 *value);
int mi_WriteSensorRegAddr(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 size, mi_u32 value);

// Workers: only under the register lock.
int _ReadSensorRegNolock(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value);
int _WriteSensorRegNolock(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 value);
int _ReadSensorRegStrNolock(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 *value);
int _WriteSensorRegStrNolock(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 value);
int _readSensorRegsNocache(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 count, mi_u32 *values);
int _writeSensorRegsNocache(_mi_camera_t *cam, const _mi_reg_data_t *reg, const mi_u32 *value);

// Selects the page before a sensor-register transfer; direction 1 read,
// 0 write. Run by the transports' raw sensor-register functions.
int _updateAddrSpace(_mi_camera_t *cam, mi_u32 page, int direction);
