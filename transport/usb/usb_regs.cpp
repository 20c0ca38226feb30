// Choice of request form for register traffic, by sizes and firmware.
#include "usb_devlib.h"
#include "usb_layouts.h"

#include "devicelib/mi_access.h"

#include <cstring>

namespace {

// Carries register reads and writes to the board in a request form its firmware can handle. The
// public calls take the calling thread's address and data sizes, refuse addresses that do not fit,
// and then choose between the fixed 8/16, 16/16 and 16/8 forms, the burst read and the general
// form. Single and multiple calls lean on each other: a single 8-bit access may go out as a list
// of one, and a list may fall back to single accesses. The firmware tests keep these hand-overs
// from going round in circles.
const char kSource[] = "transport/usb_bulk.c";

mi_u32 addr_step(_mi_camera_t *cam, mi_u32 ship)
{
    return static_cast<mi_u32>(mi_GetAddrIncrementDataSize(cam, ship));
}

int log_error(int code, const char *text, int line)
{
    return mi_Errorlog(code, -1, text, kSource, __func__, line);
}

// The calling thread's sizes; a refusal when the `count` registers from
// `addr` do not fit its address size.
int sizes_for(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, int *a, int *d)
{
    // `a` and `d` come in holding the caller's defaults, 8/16 or 16/16, which the thread's sizes
    // may replace.
    usb_thread_sizes(cam, a, d);
    return mi_refuseWideAddresses(*a, addr, count, addr_step(cam, ship));
}

bool generic_supported(_mi_camera_t *cam)
{
    return usb_is_new_board(cam) || usb_fw(cam) > 34;
}

int read16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, int a, int d, mi_u32 *value)
{
    // 16-bit addresses need firmware 27 and the 16/8 read needs 28, unless the board is new for
    // the first test. A refused read stores 0, so no stale value is left behind.
    if (!usb_is_new_board(cam) && usb_fw(cam) < 27) {
        *value = 0;
        return log_error(MI_CAMERA_ERROR, "Firmware doesn't support 16-bit addresses", __LINE__);
    }
    // Reached through the 16-bit entry point when the thread's address size is something else.
    if (a != 16)
        return USB_Bulk_GenericRead(cam, ship, a, addr, d, 1, value);
    if (d == 16)
        return usb_layout_read_16_16(cam, ship, addr, value);
    if (d != 8)
        return USB_Bulk_GenericRead(cam, ship, 16, addr, d, 1, value);
    if (usb_fw(cam) < 28) {
        *value = 0;
        return log_error(MI_CAMERA_ERROR, "Firmware doesn't support 16/8 I2C read", __LINE__);
    }
    return usb_layout_read_16_8(cam, ship, addr, value);
}

int write16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, int a, int d, mi_u32 value)
{
    bool isNew = usb_is_new_board(cam);
    if (!isNew && usb_fw(cam) < 27)
        return log_error(MI_CAMERA_ERROR, "", __LINE__);
    if (a == 16 && d == 8) {
        if (!isNew && usb_fw(cam) <= 27)
            return log_error(MI_CAMERA_ERROR, "", __LINE__);
        return usb_layout_write_16_8(cam, ship, addr, value);
    }
    if (a == 16 && d == 16)
        return usb_layout_write_16_16(cam, ship, addr, value);
    return USB_Bulk_GenericWrite(cam, ship, a, addr, d, 1, &value);
}

int write_pieces(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, const mi_u32 *values, int a, int d)
{
    int f = d / 8;
    // Address bytes beyond the first are taken out of the 64-byte piece. With 16-bit addresses and
    // data that leaves 63 / 2 = 31 values a piece; with 8-bit addresses it is 32.
    int g = a / 8 > 0 ? a / 8 - 1 : 0;
    if (f <= 0)
        return log_error(MI_CAMERA_ERROR, "", __LINE__);
    mi_u32 step = addr_step(cam, ship);
    mi_u32 per = static_cast<mi_u32>((64 - g) / f);
    for (mi_u32 sent = 0; sent < count;) {
        mi_u32 n = count - sent < per ? count - sent : per;
        int r = usb_layout_write_x(cam, ship, a, addr + sent * step, d, n, values + sent);
        if (r) // the board stopped part-way: later pieces would land out of order
            return log_error(r, "", __LINE__);
        sent += n;
    }
    return MI_CAMERA_SUCCESS;
}

int write_one_by_one(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, const mi_u32 *values)
{
    // The address increment applies to the sensor's own ship address; other devices are stepped by
    // 1.
    mi_u32 step = (cam->sensor && ship == cam->sensor->ship_addr) ? addr_step(cam, ship) : 1;
    // Stops at the first failure, with the earlier registers already written.
    for (mi_u32 i = 0; i < count; ++i)
        if (int r = USB_Bulk_WriteRegister(cam, ship, addr + i * step, values[i]))
            return r;
    return MI_CAMERA_SUCCESS;
}

// Reads in general-read pieces; 16 means the firmware lacks the form.
int read_pieces(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *values, int a, int d)
{
    int f = d / 8;
    if (f <= 0)
        return MI_CAMERA_NOT_SUPPORTED;
    // Unlike the write, the read gives no room to address bytes: 32 values of 16 bits or 64 of 8
    // bits.
    mi_u32 per = static_cast<mi_u32>(64 / f);
    mi_u32 step = addr_step(cam, ship);
    for (mi_u32 done = 0; done < count;) {
        mi_u32 n = count - done < per ? count - done : per;
        // Lack of firmware support shows on the first piece, so the caller can still choose
        // another form for the whole list.
        if (int r = USB_Bulk_GenericRead(cam, ship, a, addr + done * step, d, n, values + done))
            return r;
        done += n;
    }
    return MI_CAMERA_SUCCESS;
}

int read_one_by_one(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *values, int a, int d)
{
    mi_u32 step = addr_step(cam, ship);
    for (mi_u32 i = 0; i < count;) {
        // Two 8-bit registers are fetched as one 16-bit word, the lower address in the high byte:
        // 0x12AB gives 0x12, then 0xAB. Five registers take two words and one single read.
        if (a == 16 && d == 8 && count - i >= 2) {
            mi_u32 pair = 0;
            if (int r = read16(cam, ship, addr, 16, 16, &pair))
                return r;
            values[i] = pair >> 8;
            values[i + 1] = pair & 0xFF;
            addr += 2;
            i += 2;
            continue;
        }
        if (int r = USB_Bulk_ReadRegister(cam, ship, addr, values + i))
            return r;
        addr += step;
        ++i;
    }
    return MI_CAMERA_SUCCESS;
}

} // namespace

int USB_Bulk_GenericRead(_mi_camera_t *cam, mi_u32 ship, int addrSize, mi_u32 addr, int dataSize, mi_u32 count,
                         mi_u32 *values)
{
    // The address check comes before the firmware check, so an address that does not fit is
    // reported as such even on boards without the general form.
    int r = mi_refuseWideAddresses(addrSize, addr, count, addr_step(cam, ship));
    if (!r && !generic_supported(cam))
        r = MI_CAMERA_NOT_SUPPORTED;
    if (r)
        return usb_fail_read(values, count, r);
    return usb_layout_read_x(cam, ship, addrSize, addr, dataSize, count, values);
}

int USB_Bulk_GenericWrite(_mi_camera_t *cam, mi_u32 ship, int addrSize, mi_u32 addr, int dataSize, mi_u32 count,
                          const mi_u32 *values)
{
    if (int r = mi_refuseWideAddresses(addrSize, addr, count, addr_step(cam, ship)))
        return r;
    if (!generic_supported(cam))
        return MI_CAMERA_NOT_SUPPORTED;
    return usb_layout_write_x(cam, ship, addrSize, addr, dataSize, count, values);
}

int USB_Bulk_ReadRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    if (mi_valuesMissing(value, 1))
        return MI_CAMERA_ERROR;
    int a = 8, d = 16;
    if (int r = sizes_for(cam, ship, addr, 1, &a, &d))
        return usb_fail_read(value, 1, r);
    if (a == 16 && (d == 16 || d == 8))
        return read16(cam, ship, addr, a, d, value);
    if (a != 8)
        return USB_Bulk_GenericRead(cam, ship, a, addr, d, 1, value);
    // A single byte always qualifies for the burst form in ReadRegisters, so the call does not
    // come back here.
    if (d == 8 && usb_fw_above(cam, 9))
        return USB_Bulk_ReadRegisters(cam, ship, addr, 1, value);
    if (d != 8 && d != 16)
        return USB_Bulk_GenericRead(cam, ship, a, addr, d, 1, value);
    return usb_layout_read_8_16(cam, ship, addr, value);
}

int USB_Bulk_ReadRegister16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    int a = 16, d = 16;
    if (int r = sizes_for(cam, ship, addr, 1, &a, &d))
        return usb_fail_read(value, 1, r);
    return read16(cam, ship, addr, a, d, value);
}

int USB_Bulk_WriteRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    int a = 8, d = 16;
    if (int r = sizes_for(cam, ship, addr, 1, &a, &d))
        return r;
    if (a > 8)
        return write16(cam, ship, addr, a, d, value);
    // WriteRegisters makes the same firmware test and sends pieces when it holds; it returns to
    // this function one register at a time only when the test fails.
    if (usb_fw_above(cam, 9) && d != 16)
        return USB_Bulk_WriteRegisters(cam, ship, addr, 1, &value);
    return usb_layout_write_8_16(cam, ship, addr, value);
}

int USB_Bulk_WriteRegister16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    int a = 16, d = 16;
    if (int r = sizes_for(cam, ship, addr, 1, &a, &d))
        return r;
    return write16(cam, ship, addr, a, d, value);
}

int USB_Bulk_WriteRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *values)
{
    if (mi_valuesMissing(values, count))
        return MI_CAMERA_ERROR;
    int a = 8, d = 16;
    if (int r = sizes_for(cam, ship, addr, count, &a, &d))
        return r;
    if (usb_fw_above(cam, 9))
        return write_pieces(cam, ship, addr, count, values, a, d);
    return write_one_by_one(cam, ship, addr, count, values);
}

int USB_Bulk_ReadRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *values)
{
    if (mi_valuesMissing(values, count))
        return MI_CAMERA_ERROR;
    int a = 8, d = 16;
    if (int r = sizes_for(cam, ship, addr, count, &a, &d))
        return usb_fail_read(values, count, r);
    // Payload in bytes, on which the choice of form rests; a negative data size counts as 0.
    long b = static_cast<long>(count) * (d > 0 ? d : 0) / 8;
    // With 16-bit data 32 registers (64 bytes) still go as a burst and 33 do not; with 8-bit data
    // the limit is 63.
    bool burst = a == 8 && ((b <= 63 && (d == 8 || d == 16)) || (b <= 64 && d == 16));
    bool unsupported = false;
    if (!burst) {
        int r = read_pieces(cam, ship, addr, count, values, a, d);
        // Any other result is final, whether success or failure. Lack of support alone leads on to
        // the older forms.
        if (r != MI_CAMERA_NOT_SUPPORTED)
            return r;
        unsupported = true;
    }
    bool old = !usb_is_new_board(cam) && usb_fw(cam) <= 9;
    // Single reads serve old firmware, wide addresses and lists over 64 bytes. What remains, such
    // as 64 registers of 8 bits without the general form, is still tried as a burst.
    if (old || (unsupported && b > 64) || a > 8)
        return read_one_by_one(cam, ship, addr, count, values, a, d);
    return usb_layout_burst_read(cam, ship, addr, d, count, values);
}
