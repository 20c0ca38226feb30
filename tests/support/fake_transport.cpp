/*
 * Routes a camera's raw register functions into the simulated bus stored in its context. Transfers
 * by ship address go straight to the bus with the calling thread's data size. Sensor transfers
 * first select a page, leave a gap in which other threads may run, check that the page still
 * stands, and then move the data at the sensor's own width.
 */
#include "fake_transport.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_sensorreg.h"

// The cast is unchecked, so the camera must have been through install_fake_transport first.
FakeTransport *fake_of(_mi_camera_t *cam)
{
    return static_cast<FakeTransport *>(cam->context->transportData);
}

namespace {

int transfer(_mi_camera_t *cam, char op, mi_u32 ship, mi_u32 addr, mi_u32 step, mi_u32 count, mi_u32 *vals,
             mi_u32 bits)
{
    // Refused before the bus is reached, so a call without values moves nothing.
    if (mi_valuesMissing(vals, count))
        return MI_CAMERA_ERROR;
    return fake_of(cam)->transfer(op, ship, addr, step, count, vals, bits);
}

mi_u32 device_step(_mi_camera_t *cam, mi_u32 ship)
{
    return static_cast<mi_u32>(mi_GetAddrIncrement(cam, ship, MI_REG_ADDR));
}

// The width a transfer by ship address moves: the thread's data size.
mi_u32 thread_bits(_mi_camera_t *cam)
{
    return _thread_local_context(cam)->dataSize;
}

// Compares the select register for this direction, as the device holds it, with the page asked
// for. If one thread selects page 1 and another selects 2 before the first transfers, the first
// finds 2 and wrongPage goes up by one. The transfer itself still goes ahead.
void check_page(_mi_camera_t *cam, mi_u32 page, int read)
{
    const _mi_addr_space_list_t *list = cam->sensor ? cam->sensor->addr_spaces : nullptr;
    mi_u32 selectReg = list ? (read ? list->read_select_reg : list->write_select_reg) : 0;
    // With no select register, or on an array imager, there is no page to compare.
    if (!selectReg || mi_IsArrayImager(cam))
        return;
    FakeTransport *f = fake_of(cam);
    std::lock_guard<std::mutex> lock(f->mutex);
    if (f->devices[cam->sensor->ship_addr][selectReg] != page)
        ++f->wrongPage;
}

int sensor_transfer(_mi_camera_t *cam, char op, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    int read = op == 'R';
    _updateAddrSpace(cam, page, read);
    FakeTransport *f = fake_of(cam);
    // The yield and the hook sit between select and check on purpose: they widen the gap where a
    // missing lock would let another thread change the page.
    if (f->yieldBetweenSelectAndTransfer)
        std::this_thread::yield();
    if (f->betweenSelectAndTransfer)
        f->betweenSelectAndTransfer();
    check_page(cam, page, read);
    mi_u32 step = static_cast<mi_u32>(mi_GetSensorAddrIncrement(cam, 0));
    // Without a sensor the transfer falls back to ship address 0 and 16 bits.
    return transfer(cam, op, cam->sensor ? cam->sensor->ship_addr : 0, addr, step, count, vals,
                    cam->sensor ? cam->sensor->reg_data_size : 16);
}

int fake_readSensorRegisters(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    return sensor_transfer(cam, 'R', page, addr, count, vals);
}

int fake_writeSensorRegisters(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    return sensor_transfer(cam, 'W', page, addr, count, vals);
}

int fake_readRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *val)
{
    return transfer(cam, 'R', ship, addr, 1, 1, val, thread_bits(cam));
}

int fake_writeRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 val)
{
    // val is this function's own copy, so its address serves as an array of one for the length of
    // the call.
    return transfer(cam, 'W', ship, addr, 1, 1, &val, thread_bits(cam));
}

int fake_readRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    // Several registers need the device's address increment; the single-register functions pass 1,
    // as there is no next address to reach.
    return transfer(cam, 'R', ship, addr, device_step(cam, ship), count, vals, thread_bits(cam));
}

int fake_writeRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    return transfer(cam, 'W', ship, addr, device_step(cam, ship), count, vals, thread_bits(cam));
}

} // namespace

void install_fake_transport(_mi_camera_t *cam, FakeTransport *fake)
{
    _mi_common_context_t *ctx = cam->context;
    // Stored as a FakeTransport pointer because fake_of casts back to exactly that type. The
    // camera only borrows it, so the fake must outlive the camera's register calls.
    ctx->transportData = fake;
    ctx->rawReadSensorRegisters = fake_readSensorRegisters;
    ctx->rawWriteSensorRegisters = fake_writeSensorRegisters;
    ctx->rawReadRegister = fake_readRegister;
    ctx->rawWriteRegister = fake_writeRegister;
    ctx->rawReadRegisters = fake_readRegisters;
    ctx->rawWriteRegisters = fake_writeRegisters;
    _useGenericRegisterSlots(cam);
}
