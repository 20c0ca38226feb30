// Far-sensor registers: sensors on the near chip's own serial bus, reached
// through the near chip's I2C master, its processor's DMA engine, a
// firmware register copy, or directly on the host's bus.
#pragma once

#include "mi_sensor.h"

// Workers: only under the register lock. Values are 32-bit each and start
// at 0.
int _ReadFarRegsNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 count, mi_u32 *values);
int _ReadFarRegNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *value);
int _WriteFarRegNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 value);
int _ReadSensorRegs_FarOnlyNoLock(_mi_camera_t *cam, mi_u32 count, _mi_reg_data_t **regs, mi_u32 *values,
                                  int *results);
int _ReadSensorRegs_OneGroupFarOnlyNoLock(_mi_camera_t *cam, mi_u32 count, _mi_reg_data_t **regs, mi_u32 *values,
                                          int *results, mi_u32 *position);

// Public calls.
int mi_ReadFarRegs(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *values);
// A list under one hold of the lock; results may be null.
int mi_ReadSensorRegs(_mi_camera_t *cam, mi_u32 count, _mi_reg_data_t **regs, mi_u32 *values, int *results);
// Which far ship addresses answer; takes no lock of its own.
int mi_ProbeFarBus(_mi_camera_t *cam);

// Internal to the far-register files.
struct far_target_t {
    _mi_camera_t *cam;
    const _mi_reg_data_t *reg;
    mi_u32 type, page, ship, as, ds, select;
    bool described;
};
far_target_t _farTarget(_mi_camera_t *cam, const _mi_reg_data_t *reg);
bool _farAccessAllowed(_mi_camera_t *cam);
bool _farRegister(const _mi_reg_data_t *reg);
// Reads a register from the device whatever the thread's cache switch, as
// a status poll must.
int _readFresh(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value);
// Tells the write watch of a far register the near chip wrote on its own bus,
// as the host's bus tells it of a direct write.
void _farWritten(const far_target_t &t);
// Firmware register copy (sensor types 95 and 99).
int _farCopyRead(const far_target_t &t, mi_u32 count, mi_u32 *values);
int _farCopyWrite(const far_target_t &t, mi_u32 value);
