// Register lock, per-thread sizes and the locked access layers over a
// transport's raw register functions.
#include "mi_access.h"
#include "mi_errors.h"
#include "mi_modes.h"
#include "mi_reason.h"
#include "mi_regcache.h"
#include "mi_sensor.h"
#include "mi_sensorreg.h"
#include "mi_shared.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Holds the camera's recursive register lock for the whole of a call.
class RegLock {
  public:
    // A camera that is null or has no context passes through both lock calls untouched, so the
    // slot functions can build this guard before anything has checked the camera.
    explicit RegLock(_mi_camera_t *cam) : m_cam(cam) { _getRegisterLock(m_cam); }
    ~RegLock() { _releaseRegisterLock(m_cam); }
    // A copy would leave the critical section a second time when it is destroyed, so the guard can
    // be neither copied nor assigned.
    RegLock(const RegLock &) = delete;
    RegLock &operator=(const RegLock &) = delete;

  private:
    _mi_camera_t *m_cam;
};

// Both the lock and the raw function pointers live in the context, so this test comes before
// either is used.
bool has_context(const _mi_camera_t *cam)
{
    return cam && cam->context;
}

} // namespace

void _getRegisterLock(_mi_camera_t *cam)
{
    if (!has_context(cam))
        return;
    osal_enter_critical_section(&cam->context->regLock);
    // The hold is counted only once the lock has been entered; a thread still waiting for it has
    // not begun one.
    _registerHoldBegins();
}

void _releaseRegisterLock(_mi_camera_t *cam)
{
    if (!has_context(cam))
        return;
    osal_leave_critical_section(&cam->context->regLock);
    // Runs after this level of the lock has been left. As the lock is recursive, the thread may
    // still own it through an outer hold.
    _registerHoldEnds();
}

namespace {

// -1 while no scope holds the switch.
thread_local int t_cacheOverride = -1;

} // namespace

// An open mi_reg_cache_scope_t wins over the thread's own setting. The override is one per thread,
// not per camera, so it applies to whichever camera the thread addresses while the scope lives.
// Without a context the answer is 0 even inside a scope.
mi_u32 _useRegCache(_mi_camera_t *cam)
{
    if (!has_context(cam))
        return 0;
    if (t_cacheOverride >= 0)
        return static_cast<mi_u32>(t_cacheOverride);
    return mi_loadShared(_thread_local_context(cam)->useRegCache);
}

// The outer value is saved in the initialiser, before the body overwrites it, so scopes can nest.
mi_reg_cache_scope_t::mi_reg_cache_scope_t(mi_u32 useCache) : m_saved(t_cacheOverride)
{
    // Only 0, 1 and 2 are modes; a larger value counts as plain "on", so 7 becomes 1. The result
    // is never negative, which keeps -1 free to mean "no scope".
    t_cacheOverride = static_cast<int>(useCache > 2 ? 1 : useCache);
}

mi_reg_cache_scope_t::~mi_reg_cache_scope_t()
{
    // Puts back what the constructor found, so nested scopes have to end in reverse order and on
    // the thread that opened them.
    t_cacheOverride = m_saved;
}

// ---- sizes and address increments -------------------------------------------

namespace {

// The first space of a type stands for all of that type. The caller must have checked that
// `addr_spaces` is not null; a list without spaces, or without the type, gives null.
const _mi_addr_space_t *first_space_of(const _mi_sensor_t *sensor, mi_u32 type)
{
    const _mi_addr_space_list_t *list = sensor->addr_spaces;
    for (mi_u32 i = 0; list->spaces && i < list->num_spaces; ++i)
        if (list->spaces[i].type == type)
            return &list->spaces[i];
    return nullptr;
}

// Without an address-space list the sensor's own sizes answer for every type. With one, they
// answer for MI_REG_ADDR only, the two far types take theirs from the first matching space, and
// all other types get 0.
mi_u32 reg_size(_mi_camera_t *cam, mi_u32 type, bool data)
{
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor)
        return 0;
    mi_u32 own = data ? sensor->reg_data_size : sensor->reg_addr_size;
    if (!sensor->addr_spaces || type == MI_REG_ADDR)
        return own;
    if (type != MI_FAR1_REG_ADDR && type != MI_FAR2_REG_ADDR)
        return 0;
    const _mi_addr_space_t *far = first_space_of(sensor, type);
    return far ? (data ? far->far_data_size : far->far_addr_size) : 0;
}

} // namespace

mi_u32 _regAddrSize(_mi_camera_t *cam, mi_u32 type)
{
    return reg_size(cam, type, false);
}

mi_u32 _regDataSize(_mi_camera_t *cam, mi_u32 type)
{
    return reg_size(cam, type, true);
}

// The step of 2 belongs to devices whose address and data are both 16 bits wide. Any ship address
// other than the sensor's own steps by 1, as do types other than the plain and far ones.
int mi_GetAddrIncrement(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 type)
{
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor || shipAddr != sensor->ship_addr)
        return 1;
    if (type == MI_REG_ADDR) {
        // These sensor types have a fixed step that the sizes must not decide, so they are tested
        // before the general rule.
        if (sensor->sensor_type == 37 || sensor->sensor_type == 45)
            return 1;
        if (sensor->sensor_type == 35)
            return 2;
        return sensor->reg_addr_size == 16 && sensor->reg_data_size == 16 ? 2 : 1;
    }
    if (type == MI_FAR1_REG_ADDR || type == MI_FAR2_REG_ADDR)
        return _regAddrSize(cam, type) == 16 && _regDataSize(cam, type) == 16 ? 2 : 1;
    return 1;
}

namespace {

// Scales the sensor's step by how many of its registers fit in `d` bits. An 8-bit sensor with step
// 1 read 16 bits at a time gives 1 * 16 / 8 = 2; a 16-bit sensor with step 2 read 8 bits at a time
// gives 2 * 8 / 16 = 1.
int increment_for_data_size(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 d)
{
    int inc = mi_GetAddrIncrement(cam, shipAddr, MI_REG_ADDR);
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    // For other chips the step counts 16-bit units: 32 bits give 2, while 8 bits give 0, which is
    // raised to 1 below so that a loop over addresses always advances.
    mi_u32 answer = d / 16;
    if (sensor && shipAddr == sensor->ship_addr && sensor->reg_data_size)
        answer = static_cast<mi_u32>(inc) * d / sensor->reg_data_size;
    return answer == 0 ? 1 : static_cast<int>(answer);
}

} // namespace

int mi_GetAddrIncrementDataSize(_mi_camera_t *cam, mi_u32 shipAddr)
{
    mi_u32 d = 16;
    // `d` is set again on failure because the mode call was handed its address and may have
    // changed it.
    if (!has_context(cam) || _GetMode(cam, MI_REG_DATA_SIZE, &d) != MI_CAMERA_SUCCESS)
        d = 16;
    return increment_for_data_size(cam, shipAddr, d);
}

// As if the thread's data size were the sensor's own; computed without
// touching the thread's setting, which another call of the same thread may
// be relying on.
int mi_GetSensorAddrIncrement(_mi_camera_t *cam, int)
{
    if (!cam || !cam->sensor)
        return 1;
    return increment_for_data_size(cam, cam->sensor->ship_addr, cam->sensor->reg_data_size);
}

// Works out the last address of the run and compares it with the first one the bus cannot carry.
// With 8 address bits, step 1 and first 0xF0, 16 registers end at 0xFF and pass, while 17 end at
// 0x100 and are refused. A count of 0 is checked like a count of 1.
int mi_refuseWideAddresses(int addrSize, mi_u32 first, mi_u32 count, mi_u32 step)
{
    // The bus carries whole bytes of address.
    const int bits = addrSize > 0 ? 8 * ((addrSize < 32 ? addrSize : 32) / 8) : 0;
    // Computed in 64 bits: in 32 bits a run past 0xFFFFFFFF would wrap to a small address and pass
    // the test.
    const uint64_t last = first + uint64_t{count > 1 ? count - 1 : 0} * step;
    if (addrSize <= 0 || last < (uint64_t{1} << bits))
        return MI_CAMERA_SUCCESS;
    char text[96];
    if (last == first)
        snprintf(text, sizeof text, "register address 0x%X does not fit in %d-bit bus addresses", first, bits);
    else
        snprintf(text, sizeof text, "registers 0x%X to 0x%llX do not fit in %d-bit bus addresses", first,
                 static_cast<unsigned long long>(last), bits);
    mi_noteReason(text);
    return MI_ERRORLOG(MI_CAMERA_ERROR, text);
}

// ---- retry wrappers ------------------------------------------------------------

namespace {

// Calls `raw` again while the bus answers NACK, at most the camera's retry
// count further times.
template <typename Call> int with_nack_retry(_mi_camera_t *cam, Call raw)
{
    // The count is copied for each call, so every transfer starts with the full allowance: with 3
    // retries the raw function runs at most four times. Other errors end the loop at once. The
    // context is used unchecked, so callers test it first.
    mi_u32 n = cam->context->nackRetries;
    int rc = raw();
    while (rc == MI_I2C_NACK_ERROR && n > 0) {
        --n;
        rc = raw();
    }
    return rc;
}

// Takes a null pointer or a count of 0, so failure paths can call it without checking their
// arguments again.
void zero_values(mi_u32 *vals, mi_u32 count)
{
    if (vals && count)
        memset(vals, 0, sizeof(mi_u32) * count);
}

} // namespace

// Returns from the function it is used in, before any retry or bus work. The same test covers the
// context, which the code after it uses unchecked.
#define MI_RAW_OR_16(fn)                                                                                               \
    if (!has_context(cam) || !cam->context->fn)                                                                        \
        return MI_CAMERA_NOT_SUPPORTED;

// No transport is handed a transfer without the values it moves.
#define MI_VALUES_OR_1(vals, count)                                                                                    \
    if (mi_valuesMissing((vals), (count)))                                                                             \
        return MI_ERRORLOG(MI_CAMERA_ERROR, "no values for the transfer");

int _common_readRegisterNolock(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val)
{
    MI_RAW_OR_16(rawReadRegister)
    MI_VALUES_OR_1(val, 1)
    int rc = with_nack_retry(cam, [&] { return cam->context->rawReadRegister(cam, ship, addr, val); });
    if (rc != MI_CAMERA_SUCCESS && val)
        *val = 0;
    return rc;
}

// Every write leaves the library through one of these wrappers: what a
// write that held reached is told here (its cache entries, the write watch,
// the follow-up), whichever call asked for it.
namespace {

// A chip's field write puts its bits into what the register holds now, read
// under the same hold of the register lock as the write: another writer's
// bits since the field's writer read the register stay. A failed read
// writes nothing.
int merge_ship_field(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val)
{
    // A mask of all ones means that the whole register is being written, so no read is needed.
    // Otherwise only the masked bits come from the caller: with mask 0x0F, value 0x05 and a
    // register holding 0xA3, the value sent is 0xA5.
    const mi_u32 mask = mi_TakeShipFieldWriteMask(cam, ship, addr);
    if (mask == ~0u)
        return MI_CAMERA_SUCCESS;
    mi_u32 now = 0;
    // Uses whichever read function the transport has. With neither, the read answers
    // MI_CAMERA_NOT_SUPPORTED and the field write ends there.
    const int rc = cam->context->rawReadRegisters ? _common_readRegistersNolock(cam, ship, addr, 1, &now)
                                                  : _common_readRegisterNolock(cam, ship, addr, &now);
    if (rc == MI_CAMERA_SUCCESS)
        *val = (*val & mask) | (now & ~mask);
    return rc;
}

} // namespace

int _common_writeRegisterNolock(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 val)
{
    MI_RAW_OR_16(rawWriteRegister)
    if (int rc = merge_ship_field(cam, ship, addr, &val))
        return rc;
    int rc = with_nack_retry(cam, [&] { return cam->context->rawWriteRegister(cam, ship, addr, val); });
    // Reported only after success, and with the merged value, which is what the register was sent
    // and not what the caller passed.
    if (rc == MI_CAMERA_SUCCESS)
        _shipRegsWritten(cam, ship, addr, 1, &val);
    return rc;
}

int _common_readRegistersNolock(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    MI_RAW_OR_16(rawReadRegisters)
    MI_VALUES_OR_1(vals, count)
    int rc = with_nack_retry(cam, [&] { return cam->context->rawReadRegisters(cam, ship, addr, count, vals); });
    if (rc != MI_CAMERA_SUCCESS)
        zero_values(vals, count);
    return rc;
}

int _common_writeRegistersNolock(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    MI_RAW_OR_16(rawWriteRegisters)
    MI_VALUES_OR_1(vals, count)
    mi_u32 one = vals[0];
    // Only a write of one register can be a field write, so longer runs go out as they are. The
    // merge works on the copy `one`, so the caller's array is not changed.
    if (count == 1) {
        if (int rc = merge_ship_field(cam, ship, addr, &one))
            return rc;
        vals = &one;
    }
    int rc = with_nack_retry(cam, [&] { return cam->context->rawWriteRegisters(cam, ship, addr, count, vals); });
    if (rc == MI_CAMERA_SUCCESS)
        _shipRegsWritten(cam, ship, addr, count, vals);
    return rc;
}

// Unlike the ship reads above, this wrapper leaves `vals` as the raw function left them on
// failure; _generic_ReadSensorRegisters does the zeroing.
int _common_readSensorRegistersNolock(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    MI_RAW_OR_16(rawReadSensorRegisters)
    MI_VALUES_OR_1(vals, count)
    return with_nack_retry(cam, [&] { return cam->context->rawReadSensorRegisters(cam, page, addr, count, vals); });
}

int _common_writeSensorRegistersNolock(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    MI_RAW_OR_16(rawWriteSensorRegisters)
    MI_VALUES_OR_1(vals, count)
    int rc =
        with_nack_retry(cam, [&] { return cam->context->rawWriteSensorRegisters(cam, page, addr, count, vals); });
    // The raw result decides: a write that still fails after its retries is not reported as having
    // reached the sensor.
    if (rc == MI_CAMERA_SUCCESS)
        _sensorRegsWritten(cam, page, addr, count, vals);
    return rc;
}

int _common_readSystemRegistersNolock(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 width,
                                      mi_u32 count, mi_u32 *vals)
{
    MI_RAW_OR_16(rawReadSysRegister)
    return cam->context->rawReadSysRegister(cam, type, page, addr, width, count, vals);
}

int _common_writeSystemRegistersNolock(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 width,
                                       mi_u32 count, mi_u32 *vals)
{
    MI_RAW_OR_16(rawWriteSysRegister)
    int rc = cam->context->rawWriteSysRegister(cam, type, page, addr, width, count, vals);
    // The follow-up gets the place and extent of the write but not its values, unlike the ship and
    // sensor reports.
    if (rc == MI_CAMERA_SUCCESS)
        _systemRegsWritten(cam, type, page, addr, width, count);
    return rc;
}

// The seven arguments are passed on unread. A NACK is returned as it is, so a command goes out
// once per call.
int _common_sendCommandNolock(_mi_camera_t *cam, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g)
{
    MI_RAW_OR_16(rawSendCommand)
    return cam->context->rawSendCommand(cam, a, b, c, d, e, f, g);
}

#undef MI_RAW_OR_16

// ---- slot functions ------------------------------------------------------------

int _generic_ReadRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val)
{
    RegLock lock(cam);
    int rc = _common_readRegisterNolock(cam, ship, addr, val);
    // The wrapper can answer MI_CAMERA_NOT_SUPPORTED before it reaches its own zeroing; this
    // covers that path, so a failed read never leaves an old value in `val`.
    if (rc != MI_CAMERA_SUCCESS && val)
        *val = 0;
    return rc;
}

int _generic_WriteRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 val)
{
    // Besides keeping transfers apart, this hold makes a field write's read and write one step
    // that no other holder of the lock can get between.
    RegLock lock(cam);
    return _common_writeRegisterNolock(cam, ship, addr, val);
}

int _generic_ReadRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    RegLock lock(cam);
    int rc = _common_readRegistersNolock(cam, ship, addr, count, vals);
    if (rc != MI_CAMERA_SUCCESS)
        zero_values(vals, count);
    return rc;
}

int _generic_WriteRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    RegLock lock(cam);
    return _common_writeRegistersNolock(cam, ship, addr, count, vals);
}

namespace {

// All `count` values from the cache, or false at the first miss.
bool all_cached(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, int inc, mi_u32 count, mi_u32 *vals)
{
    for (mi_u32 i = 0; i < count; ++i)
        if (_GetRegCacheValueAddr(cam, MI_REG_ADDR, page, addr + i * static_cast<mi_u32>(inc), &vals[i]) < 0)
            return false;
    return true;
}

// Stores what a transfer carried into the cache, joining the bus values of a
// register that spans several addresses (first most significant). A register
// that runs past the end of the transfer is left alone: its other parts were
// not part of it.
void cache_transfer(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, int inc, mi_u32 count, const mi_u32 *vals)
{
    // Width of one bus value, used to join the parts of a long register. With 16-bit data and a
    // span of 2, the values 0x1234 and 0x5678 are cached as 0x12345678.
    mi_u32 shift = cam->sensor ? cam->sensor->reg_data_size : 0;
    for (mi_u32 e = 0; e < count; ++e) {
        int index = _GetRegCacheIndex(cam, addr + e * static_cast<mi_u32>(inc), page, MI_REG_ADDR);
        // An address the cache has no entry for is passed over; the rest of the transfer is still
        // stored.
        if (index < 0)
            continue;
        mi_u32 span = cam->sensor->regs[index].addr_span;
        if (span < 2) {
            _SetRegCacheValueI(cam, index, vals[e]);
            continue;
        }
        if (span > count - e)
            continue;
        mi_u32 joined = 0;
        // Shifting a 32-bit value by 32 or more is undefined in C++, so at that width the earlier
        // parts are dropped explicitly and the last one remains.
        for (mi_u32 k = 0; k < span; ++k)
            joined = (shift >= 32 ? 0 : joined << shift) | vals[e + k];
        _SetRegCacheValueI(cam, index, joined);
        // The loop's own increment adds the last step, so the next pass starts just after the
        // joined register.
        e += span - 1;
    }
}

} // namespace

int _generic_ReadSensorRegisters(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (!has_context(cam) || (count && !vals))
        return MI_CAMERA_ERROR;
    // The sensor's own step is used, not the one for the thread's data size, so that bus values
    // and cache addresses stay in step whatever size the thread has set.
    int inc = mi_GetSensorAddrIncrement(cam, 0);
    RegLock lock(cam);
    mi_u32 useCache = _useRegCache(cam);
    // Looked up under the lock, so no other holder can change the cache between this test and the
    // bus read.
    if (useCache && all_cached(cam, page, addr, inc, count, vals))
        return MI_CAMERA_SUCCESS;
    // In cache-only mode the bus is never touched: one missing value fails the whole read, and
    // values already found are cleared.
    if (useCache == 2) {
        zero_values(vals, count);
        return MI_CAMERA_ERROR;
    }
    int rc = _common_readSensorRegistersNolock(cam, page, addr, count, vals);
    if (rc != MI_CAMERA_SUCCESS) {
        zero_values(vals, count);
        return rc;
    }
    // Done even when the cache is switched off for this thread: the switch governs answering from
    // the cache, not keeping it current.
    cache_transfer(cam, page, addr, inc, count, vals);
    // Reached only after a real bus read; an answer from the cache leaves the recorded page as it
    // was.
    _SetCachedReadAddrSpaceValue(cam, page);
    return rc;
}

int _generic_WriteSensorRegisters(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (!has_context(cam) || (count && !vals))
        return MI_CAMERA_ERROR;
    int inc = mi_GetSensorAddrIncrement(cam, 0);
    RegLock lock(cam);
    int rc = _common_writeSensorRegistersNolock(cam, page, addr, count, vals);
    // A failed write returns before the cache is touched, so the cache keeps the values it held.
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    cache_transfer(cam, page, addr, inc, count, vals);
    _SetCachedWriteAddrSpaceValue(cam, page);
    return rc;
}

// Overwrites all six slots without looking at them, so a transport with a function of its own must
// store it after this call. The camera must not be null.
void _useGenericRegisterSlots(_mi_camera_t *cam)
{
    cam->readSensorRegisters = _generic_ReadSensorRegisters;
    cam->writeSensorRegisters = _generic_WriteSensorRegisters;
    cam->readRegister = _generic_ReadRegister;
    cam->writeRegister = _generic_WriteRegister;
    cam->readRegisters = _generic_ReadRegisters;
    cam->writeRegisters = _generic_WriteRegisters;
}

int _generic_sendCommand(_mi_camera_t *cam, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g)
{
    if (!has_context(cam))
        return MI_CAMERA_NOT_SUPPORTED;
    // Commands share the register lock, so one cannot fall into the middle of another thread's
    // locked transfer.
    RegLock lock(cam);
    return _common_sendCommandNolock(cam, a, b, c, d, e, f, g);
}

// ---- small operations ----------------------------------------------------------

int _varMaskToIs8(mi_u32 mask)
{
    // Counts the bytes from bit 0 up to the highest set bit, rounded up to a usable width: 0xFF
    // gives 1, 0xFF00 gives 2 and 0x10000 gives 4. A mask of 0 gives 1.
    return mask < 0x100 ? 1 : (mask < 0x10000 ? 2 : 4);
}

// These sensors reach their far sensors through firmware, never directly.
void _initialRegModes(_mi_camera_t *cam, _mi_sensor_t *sensor)
{
    if (!cam || !cam->context || !sensor)
        return;
    // Every other sensor type keeps the mode it already has; nothing is switched on here.
    mi_u32 type = sensor->sensor_type;
    if (type == 71 || type == 103 || type == 110 || type == 111)
        _SetMode(cam, MI_ALLOW_FAR_ACCESS, 0);
}

int _i2cMaster(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (!cam || !cam->sensor || !reg)
        return 0;
    mi_u32 type = cam->sensor->sensor_type;
    // Both conditions are needed: on these sensor types, registers outside the second far space
    // still answer 0.
    return (type == 111 || type == 119) && _regSpaceType(reg) == MI_FAR2_REG_ADDR;
}
