// Register lock, per-thread sizes and the locked access layers.
//
// A register call passes four layers: the public call takes the camera's
// recursive register lock; a lock-free worker dispatches and keeps the cache;
// a retry wrapper repeats the transport's raw function on a NACK; the raw
// function selects the page and does the bus work.
#pragma once

#include "mi_camera.h"

struct _mi_sensor_t;
struct _mi_reg_data_t;

// The camera's recursive register lock.
void _getRegisterLock(_mi_camera_t *cam);
void _releaseRegisterLock(_mi_camera_t *cam);
// Holds the register lock for the whole of a call.
struct mi_reg_lock_t {
    explicit mi_reg_lock_t(_mi_camera_t *cam) : cam(cam) { _getRegisterLock(cam); }
    ~mi_reg_lock_t() { _releaseRegisterLock(cam); }
    mi_reg_lock_t(const mi_reg_lock_t &) = delete;
    mi_reg_lock_t &operator=(const mi_reg_lock_t &) = delete;
    _mi_camera_t *cam;
};

// Sizes in bits for an address-space type; 0 without a description.
mi_u32 _regAddrSize(_mi_camera_t *cam, mi_u32 type);
mi_u32 _regDataSize(_mi_camera_t *cam, mi_u32 type);
// How far the address advances from one bus register to the next.
int mi_GetAddrIncrement(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 type);
int mi_GetAddrIncrementDataSize(_mi_camera_t *cam, mi_u32 shipAddr);
int mi_GetSensorAddrIncrement(_mi_camera_t *cam, int ignored);

// A transfer of `count` values with nowhere to take them from or put them:
// every layer, down to each transport's raw function, refuses it before any
// bus work.
inline bool mi_valuesMissing(const mi_u32 *vals, mi_u32 count)
{
    return count != 0 && vals == nullptr;
}

// Refuses, before anything is sent, `count` registers `step` apart from
// `first` when one of them lies beyond an `addrSize`-bit bus address: a board
// would take the low bytes only and reach another register. The reason is
// noted for the user (mi_reason.h). An address size of 0 or less sends no
// address; 0 when the transfer may go.
int mi_refuseWideAddresses(int addrSize, mi_u32 first, mi_u32 count, mi_u32 step);

// Retry wrappers: the raw function, again while it answers a NACK and the
// camera's retry count allows.
int _common_readRegisterNolock(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val);
int _common_writeRegisterNolock(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 val);
int _common_readRegistersNolock(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _common_writeRegistersNolock(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _common_readSensorRegistersNolock(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _common_writeSensorRegistersNolock(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals);
// Plug-in only; 16 without the function, never retried.
int _common_readSystemRegistersNolock(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 width,
                                      mi_u32 count, mi_u32 *vals);
int _common_writeSystemRegistersNolock(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 width,
                                       mi_u32 count, mi_u32 *vals);
int _common_sendCommandNolock(_mi_camera_t *cam, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g);

// Slot functions a transport stores in its table: locked; the sensor ones
// keep the register cache, the others reach any device by ship address.
int _generic_ReadRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val);
int _generic_WriteRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 val);
int _generic_ReadRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _generic_WriteRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _generic_ReadSensorRegisters(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int _generic_WriteSensorRegisters(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals);
// Puts the six slot functions above into the camera's register slots.
void _useGenericRegisterSlots(_mi_camera_t *cam);

// Width in bytes a mask needs: 1, 2 or 4.
int _varMaskToIs8(mi_u32 mask);
// Mode settings a freshly parsed description implies for its camera.
void _initialRegModes(_mi_camera_t *cam, _mi_sensor_t *sensor);
// 1 when the register sits behind the sensor's own serial master.
int _i2cMaster(_mi_camera_t *cam, const _mi_reg_data_t *reg);

// The calling thread's register-cache switch: 0 off, 1 on, 2 cache only.
mi_u32 _useRegCache(_mi_camera_t *cam);

// Holds the calling thread's cache switch at `useCache` for the register
// calls it makes while the scope lives. Only this thread sees it: the
// camera's mode, which mi_getMode answers and threads entering the library
// copy, is never touched, so no other thread can find it turned over.
class mi_reg_cache_scope_t {
  public:
    explicit mi_reg_cache_scope_t(mi_u32 useCache);
    ~mi_reg_cache_scope_t();
    mi_reg_cache_scope_t(const mi_reg_cache_scope_t &) = delete;
    mi_reg_cache_scope_t &operator=(const mi_reg_cache_scope_t &) = delete;

  private:
    int m_saved;
};
