// Sensor registers of one address space, at the sensor's sizes.
#include "usb_devlib.h"
#include "usb_layouts.h"

#include "devicelib/mi_access.h"

#include <cstring>

namespace {

// Reads and writes runs of sensor registers in a chosen address space. Both entry points go
// through one routine that checks the board, sensor, buffer and address range, then sets the
// thread's address and data sizes to the sensor's for the length of the transfer. Within it the
// space is selected and the registers go out as one block or one at a time, depending on the
// count, the sensor type and the firmware.
const char kSource[] = "transport/usb_bulk.c";

bool break_up_requests(_mi_camera_t *cam, const _mi_sensor_t &s, mi_u32 count)
{
    // A single register and these two sensor types always take the one-by-one path; otherwise only
    // older boards with firmware below 10 do.
    if (count == 1 || s.sensor_type == 53 || s.sensor_type == 28)
        return true;
    return !usb_is_new_board(cam) && usb_fw(cam) < 10;
}

int select_space(_mi_camera_t *cam, mi_u32 space, int read)
{
    // The hook is optional: without one, the transfer carries on with no space selected.
    return gUsbDevlib.updateAddrSpace ? gUsbDevlib.updateAddrSpace(cam, space, read) : MI_CAMERA_SUCCESS;
}

int read_one(_mi_camera_t *cam, const _mi_sensor_t &s, mi_u32 space, mi_u32 addr, mi_u32 *value)
{
    // The space is selected again for every register on this path, whereas a block selects it
    // once.
    if (int r = select_space(cam, space, 1))
        return r;
    if (s.reg_addr_size == 8)
        return USB_Bulk_ReadRegister(cam, s.ship_addr, addr, value);
    if (s.reg_addr_size == 16)
        return USB_Bulk_ReadRegister16(cam, s.ship_addr, addr, value);
    // Address sizes other than 8 and 16 need the generic request, which is told both sizes
    // explicitly.
    return USB_Bulk_GenericRead(cam, s.ship_addr, static_cast<int>(s.reg_addr_size), addr,
                                static_cast<int>(s.reg_data_size), 1, value);
}

int write_one(_mi_camera_t *cam, const _mi_sensor_t &s, mi_u32 space, mi_u32 addr, mi_u32 value)
{
    if (int r = select_space(cam, space, 0))
        return r;
    if (s.reg_addr_size == 8)
        return USB_Bulk_WriteRegister(cam, s.ship_addr, addr, value);
    if (s.reg_addr_size == 16)
        return USB_Bulk_WriteRegister16(cam, s.ship_addr, addr, value);
    return USB_Bulk_GenericWrite(cam, s.ship_addr, static_cast<int>(s.reg_addr_size), addr,
                                 static_cast<int>(s.reg_data_size), 1, &value);
}

int transfer(_mi_camera_t *cam, bool read, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *values)
{
    const _mi_sensor_t &s = *cam->sensor;
    mi_u32 step = static_cast<mi_u32>(mi_GetSensorAddrIncrement(cam, 0));
    if (break_up_requests(cam, s, count)) {
        for (mi_u32 i = 0; i < count; ++i) {
            // Addresses advance by the sensor's own increment: from 0x3000 with step 2, the fourth
            // value is at 0x3006. The first failure ends the loop, and registers before it have
            // already been transferred.
            mi_u32 at = addr + i * step;
            int r = read ? read_one(cam, s, space, at, values + i) : write_one(cam, s, space, at, values[i]);
            if (r)
                return r;
        }
        return MI_CAMERA_SUCCESS;
    }
    if (int r = select_space(cam, space, read ? 1 : 0))
        return r;
    return read ? USB_Bulk_ReadRegisters(cam, s.ship_addr, addr, count, values)
                : USB_Bulk_WriteRegisters(cam, s.ship_addr, addr, count, values);
}

int sensor_transfer(_mi_camera_t *cam, bool read, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *values)
{
    const _mi_sensor_t *s = cam->sensor;
    if (!usb_board(cam) || !s)
        return mi_Errorlog(MI_SENSOR_NOT_INITIALIZED, -1, "", kSource, __func__, __LINE__);
    if (mi_valuesMissing(values, count))
        return MI_CAMERA_ERROR;
    // Before the page select, so that a refused transfer sends nothing.
    const mi_u32 step = static_cast<mi_u32>(mi_GetSensorAddrIncrement(cam, 0));
    if (int r = mi_refuseWideAddresses(static_cast<int>(s->reg_addr_size), addr, count, step))
        return read ? usb_fail_read(values, count, r) : r;
    int a = 8, d = 16;
    usb_thread_sizes(cam, &a, &d);
    usb_set_thread_sizes(cam, static_cast<int>(s->reg_addr_size), static_cast<int>(s->reg_data_size));
    int r = transfer(cam, read, space, addr, count, values);
    // The earlier sizes go back whether or not the transfer succeeded. The refusals above return
    // before the sizes are changed, so they have nothing to restore.
    usb_set_thread_sizes(cam, a, d);
    return r;
}

} // namespace

int USB_Bulk_ReadSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *values)
{
    int r = sensor_transfer(cam, true, space, addr, count, values);
    return mi_Errorlog(r, -1, "", kSource, __func__, __LINE__);
}

int USB_Bulk_WriteSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *values)
{
    return sensor_transfer(cam, false, space, addr, count, values);
}
