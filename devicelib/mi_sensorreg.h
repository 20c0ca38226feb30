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
// Reads with the cache switch given (0 the device, 1 the cache first, 2 the
// cache only) in place of the calling thread's, which stays as it is.
int mi_ReadSensorRegCache(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 useCache, mi_u32 *value);
int mi_ReadSensorRegStrCache(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 useCache,
                             mi_u32 *value);
// Puts `bits` into the bits of `mask` and keeps the register's others: the
// read (with the cache switch given) and the write happen under one hold of
// the register lock, so no other writer's bits are lost in between. The
// value read and the value written come back when asked for; a failed read
// writes nothing.
int mi_WriteSensorRegMasked(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 mask, mi_u32 bits, mi_u32 useCache,
                            mi_u32 *oldValue, mi_u32 *newValue);
// While it lives, the calling thread's next write of one register puts the
// bits of `mask` alone, whatever road the write takes (the camera object's
// gate, a host's slot, by name or by address): the register's other bits
// are read again (with the cache switch given) under the same hold of the
// register lock as the write and kept, so that another thread's write of
// them since the caller read the register is never undone; a failed read
// writes nothing. A bitfield write that hands a whole merged value on to a
// road of whole registers opens one. The register is the record given, or
// whatever is described or written at its address. A mask of 0 names no
// field: the write goes as given. A register of another chip on the board's
// serial bus is named by its ship address: the next write of it by ship
// address (one value) keeps its other bits the same way, read from the chip.
struct mi_ship_reg_t {
    mi_u32 ship, addr;
};
struct mi_field_write_scope_t {
    mi_field_write_scope_t(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 mask, mi_u32 useCache);
    mi_field_write_scope_t(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 mask, mi_u32 useCache);
    mi_field_write_scope_t(_mi_camera_t *cam, mi_ship_reg_t reg, mi_u32 mask);
    ~mi_field_write_scope_t();
    mi_field_write_scope_t(const mi_field_write_scope_t &) = delete;
    mi_field_write_scope_t &operator=(const mi_field_write_scope_t &) = delete;

    const _mi_camera_t *cam;
    const _mi_reg_data_t *reg;
    mi_u32 type, page, addr;
    mi_u32 mask, useCache;
    bool taken;
    bool byShip; // page holds the ship address
    mi_field_write_scope_t *outer;
};
// The mask of the calling thread's open field write of `reg`, which that
// write then is; all ones when none is open for it.
mi_u32 mi_TakeFieldWriteMask(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *useCache);
// The same for a write by ship address.
mi_u32 mi_TakeShipFieldWriteMask(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr);

int mi_ReadSensorRegAddr(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 size, mi_u32 *value);
int mi_WriteSensorRegAddr(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 size, mi_u32 value);

// Workers: only under the register lock.
int _ReadSensorRegNolock(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value);
int _WriteSensorRegNolock(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 value);
int _ReadSensorRegStrNolock(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 *value);
int _WriteSensorRegStrNolock(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 value);
int _WriteSensorRegMaskedNolock(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 mask, mi_u32 bits, mi_u32 useCache,
                                mi_u32 *oldValue, mi_u32 *newValue);
int _readSensorRegsNocache(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 count, mi_u32 *values);
int _writeSensorRegsNocache(_mi_camera_t *cam, const _mi_reg_data_t *reg, const mi_u32 *value);

// Selects the page before a sensor-register transfer; direction 1 read,
// 0 write. Run by the transports' raw sensor-register functions.
int _updateAddrSpace(_mi_camera_t *cam, mi_u32 page, int direction);
