// The guard in front of a plug-in's raw register functions. The library
// gets register addresses as whole words and may narrow them to its bus
// without a word: an address the bus cannot carry would reach another
// register, as it would on a USB board if that did not refuse it.
#include "dll_transport.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

namespace {

const mi_dll_raw_entries_t &raw(const _mi_camera_t *cam)
{
    return _dllRecord(cam)->raw;
}

// The bus's address size is the library's to say: a library that keeps its
// modes itself answers them through its own mode entry.
int refuse_wide(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count)
{
    mi_u32 bits = 0;
    if (mi_getMode(cam, MI_REG_ADDR_SIZE, &bits) != MI_CAMERA_SUCCESS)
        return MI_CAMERA_SUCCESS;
    const auto step = static_cast<mi_u32>(mi_GetAddrIncrementDataSize(cam, ship));
    return mi_refuseWideAddresses(static_cast<int>(bits), addr, count, step);
}

// A sensor run is checked before any page select goes out.
int refuse_wide_sensor(_mi_camera_t *cam, mi_u32 addr, mi_u32 count)
{
    if (!cam->sensor)
        return MI_CAMERA_SUCCESS;
    const auto step = static_cast<mi_u32>(mi_GetSensorAddrIncrement(cam, 0));
    return mi_refuseWideAddresses(static_cast<int>(cam->sensor->reg_addr_size), addr, count, step);
}

int failed_read(mi_u32 *vals, mi_u32 count, int r)
{
    for (mi_u32 i = 0; vals && i < count; ++i)
        vals[i] = 0;
    return r;
}

int read_register(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val)
{
    if (int r = refuse_wide(cam, ship, addr, 1))
        return failed_read(val, 1, r);
    return raw(cam).readRegister(cam, ship, addr, val);
}

int write_register(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 val)
{
    if (int r = refuse_wide(cam, ship, addr, 1))
        return r;
    return raw(cam).writeRegister(cam, ship, addr, val);
}

int read_registers(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (int r = refuse_wide(cam, ship, addr, count))
        return failed_read(vals, count, r);
    return raw(cam).readRegisters(cam, ship, addr, count, vals);
}

int write_registers(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (int r = refuse_wide(cam, ship, addr, count))
        return r;
    return raw(cam).writeRegisters(cam, ship, addr, count, vals);
}

int read_sensor_registers(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (int r = refuse_wide_sensor(cam, addr, count))
        return failed_read(vals, count, r);
    return raw(cam).readSensorRegisters(cam, space, addr, count, vals);
}

int write_sensor_registers(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (int r = refuse_wide_sensor(cam, addr, count))
        return r;
    return raw(cam).writeSensorRegisters(cam, space, addr, count, vals);
}

} // namespace

void _guardRegisterEntries(_mi_camera_t *cam, mi_dll_record_t *rec)
{
    _mi_common_context_t *ctx = cam->context;
    rec->raw = {ctx->rawReadRegister,  ctx->rawWriteRegister,       ctx->rawReadRegisters,
                ctx->rawWriteRegisters, ctx->rawReadSensorRegisters, ctx->rawWriteSensorRegisters};
    ctx->rawReadRegister = read_register;
    ctx->rawWriteRegister = write_register;
    ctx->rawReadRegisters = read_registers;
    ctx->rawWriteRegisters = write_registers;
    ctx->rawReadSensorRegisters = read_sensor_registers;
    ctx->rawWriteSensorRegisters = write_sensor_registers;
}
