/*
 * Turns chip register reads and writes into USB vendor requests, with one function for each shape
 * of address and data. Addresses, and in some layouts the data, are packed into the request's
 * value and index words; longer data travels most significant byte first in a payload of at most
 * 64 bytes. Results pass through the I2C status checks, and a failed read zeroes the caller's
 * values. usb_layout_read_x needs two requests in order, the address write and then the read,
 * while the others take one.
 */
#include "usb_layouts.h"
#include "usb_requests.h"

#include <cstdio>
#include <cstring>

namespace {

const char kSource[] = "transport/usb_bulk.c";
constexpr int kPayload = 64;

// Whole bytes only: 16 gives 2, but 4 gives 0, which callers must treat as no data.
int bytes_of(int bits)
{
    return bits > 0 ? bits / 8 : 0;
}

// Puts the low `n` bytes of v at out, most significant first.
void put_be(unsigned char *out, mi_u32 v, int n)
{
    // For v = 0x1234 and n = 2 this stores 0x12, then 0x34. With n = 0 nothing is written.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
}

mi_u32 get_be(const unsigned char *in, int n)
{
    mi_u32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | in[i];
    return v;
}

int ship_value(mi_u32 ship, int addrSize, mi_u32 addr)
{
    int n = bytes_of(addrSize);
    // Only the top address byte fits beside ship: ship 0x48 with the 16-bit address 0x3012 gives
    // 0x4830, and the remaining 0x12 goes into the payload. The test on n avoids a negative shift
    // when there is no address.
    mi_u32 msb = n > 0 ? (addr >> (8 * (n - 1))) & 0xFF : 0;
    return static_cast<int>(((ship & 0xFF) << 8) | msb);
}

// Answers that end in a status byte after `need` data bytes may lack it.
int read_with_status(_mi_camera_t *cam, int request, int value, int index, int length, unsigned char *buf, int need,
                     int *status)
{
    int moved = 0;
    // An answer of exactly need bytes is accepted but carries no status, so I2C_STATUS_NONE is
    // handed on in its place.
    int r = usb_vr_in(cam, request, value, index, length, need, buf, &moved);
    *status = (r == MI_CAMERA_SUCCESS && moved == need + 1) ? buf[need] : I2C_STATUS_NONE;
    return r;
}

} // namespace

int usb_fail_read(mi_u32 *values, mi_u32 count, int r)
{
    // Hands r back so that a caller can clear its output and return the error in one statement.
    memset(values, 0, sizeof(mi_u32) * count);
    return r;
}

void usb_thread_sizes(_mi_camera_t *cam, int *addrSize, int *dataSize)
{
    _mi_thread_context_t *t = _thread_local_context(cam);
    *addrSize = static_cast<int>(t->addrSize);
    *dataSize = static_cast<int>(t->dataSize);
}

// The widths belong to the calling thread's context, so they must be set on the thread that makes
// the register call.
void usb_set_thread_sizes(_mi_camera_t *cam, int addrSize, int dataSize)
{
    _mi_thread_context_t *t = _thread_local_context(cam);
    t->addrSize = static_cast<mi_u32>(addrSize);
    t->dataSize = static_cast<mi_u32>(dataSize);
}

int usb_layout_read_8_16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    unsigned char buf[3] = {0, 0, I2C_STATUS_NONE};
    // Only firmware above 23 is asked for the status byte after the two data bytes.
    int len = usb_fw_above(cam, 23) ? 3 : 2;
    int r = usb_vr(cam, VR_REG_READ, USB_DIR_IN, static_cast<int>(((ship & 0xFF) << 8) | (addr & 0xFF)), 0, len, buf);
    if (r)
        return usb_fail_read(value, 1, r);
    r = _USB_check_I2C_status(cam, len == 3 ? buf[2] : I2C_STATUS_NONE, r);
    *value = r ? 0 : get_be(buf, 2);
    return r;
}

int usb_layout_write_8_16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    unsigned char status = I2C_STATUS_NONE;
    int v = static_cast<int>(((ship & 0xFF) << 8) | (addr & 0xFF));
    // A write sent as an IN request: the data rides in the index word, which leaves the one-byte
    // answer free to bring the chip's status back.
    int r = usb_vr(cam, VR_REG_WRITE, USB_DIR_IN, v, static_cast<int>(value & 0xFFFF), 1, &status);
    return r ? r : _USB_check_I2C_status(cam, status, r);
}

int usb_layout_read_16_16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    unsigned char buf[3] = {0, 0, I2C_STATUS_NONE};
    // New boards with firmware up to 23 are asked for the data alone; the rest add a status byte.
    int len = (usb_is_new_board(cam) && usb_fw(cam) <= 23) ? 2 : 3;
    int r = usb_vr(cam, VR_I2C_READ_16, USB_DIR_IN, static_cast<int>((ship & 0xFF) << 8),
                   static_cast<int>(addr & 0xFFFF), len, buf);
    if (r)
        return usb_fail_read(value, 1, r);
    if (len == 3)
        r = _USB_check_I2C_status(cam, buf[2], r);
    *value = r ? 0 : get_be(buf, 2);
    return r;
}

int usb_layout_read_16_8(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    // With one data byte the status sits at index 1, so that slot is the one preset to
    // I2C_STATUS_NONE.
    unsigned char buf[3] = {0, I2C_STATUS_NONE, 0};
    int len = (usb_is_new_board(cam) && usb_fw(cam) <= 23) ? 2 : 3;
    // The value and its status; boards that fill the length asked append a
    // byte that means nothing.
    int r = usb_vr_in(cam, VR_I2C_READ_16_8, static_cast<int>((ship & 0xFF) << 8), static_cast<int>(addr & 0xFFFF), len,
                      2, buf);
    if (r)
        return usb_fail_read(value, 1, r);
    r = _USB_check_I2C_status(cam, buf[1], r);
    *value = r ? 0 : buf[0];
    return r;
}

int usb_layout_write_16_16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    unsigned char payload[2];
    put_be(payload, value, 2);
    int r = usb_vr(cam, VR_I2C_WRITE_16, USB_DIR_OUT, static_cast<int>((ship & 0xFF) << 8),
                   static_cast<int>(addr & 0xFFFF), 2, payload);
    // An OUT request brings no status byte back, so the transfer's own result is what gets
    // checked.
    return _USB_check_I2C_write_status(cam, r);
}

int usb_layout_write_16_8(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    unsigned char status = I2C_STATUS_NONE;
    // The data byte shares the value word with ship because the address fills the index word.
    int v = static_cast<int>(((ship & 0xFF) << 8) | (value & 0xFF));
    int r = usb_vr(cam, VR_I2C_WRITE_16_8, USB_DIR_IN, v, static_cast<int>(addr & 0xFFFF), 1, &status);
    return r ? r : _USB_check_I2C_status(cam, status, r);
}

int usb_layout_write_x(_mi_camera_t *cam, mi_u32 ship, int addrSize, mi_u32 addr, int dataSize, mi_u32 count,
                       const mi_u32 *values)
{
    // One address byte already travels in ship_value, so the payload starts with the others: one
    // for a 16-bit address, none for an 8-bit one.
    int g = bytes_of(addrSize) > 0 ? bytes_of(addrSize) - 1 : 0;
    int f = bytes_of(dataSize);
    // With 16-bit address and data, 31 values need 1 + 62 = 63 bytes and fit, while 32 need 65 and
    // are refused before anything is sent.
    if (f == 0 || g + static_cast<long>(count) * f > kPayload)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__);
    unsigned char payload[kPayload];
    put_be(payload, addr, g);
    for (mi_u32 i = 0; i < count; ++i)
        put_be(payload + g + i * f, values[i], f);
    int len = g + static_cast<int>(count) * f;
    int r = usb_vr(cam, VR_REG_WRITE_X, USB_DIR_OUT, ship_value(ship, addrSize, addr), 0, len, payload);
    return _USB_check_I2C_write_status(cam, r);
}

namespace {

int write_read_address(_mi_camera_t *cam, mi_u32 ship, int addrSize, mi_u32 addr)
{
    int g = bytes_of(addrSize) > 0 ? bytes_of(addrSize) - 1 : 0;
    // Room enough for a 32-bit address, which leaves three bytes after the first.
    unsigned char payload[4];
    put_be(payload, addr, g);
    // Sends an address and no data, with index 1 where usb_layout_write_x sends 0.
    int r = usb_vr(cam, VR_REG_WRITE_X, USB_DIR_OUT, ship_value(ship, addrSize, addr), 1, g, payload);
    r = _USB_check_I2C_write_status(cam, r);
    if (r) {
        char text[64];
        snprintf(text, sizeof text, "Error writing shipAddr=0x%02X", ship & 0xFF);
        return mi_Errorlog(r, -1, text, kSource, "USB_Bulk_GenericRead", __LINE__);
    }
    return r;
}

void take_values(const unsigned char *buf, int dataSize, mi_u32 count, mi_u32 *values)
{
    int f = bytes_of(dataSize);
    // Widths under 8 bits have no whole byte to take, so their values come out as 0.
    for (mi_u32 i = 0; i < count; ++i)
        values[i] = dataSize < 8 ? 0 : get_be(buf + i * f, f);
}

} // namespace

int usb_layout_read_x(_mi_camera_t *cam, mi_u32 ship, int addrSize, mi_u32 addr, int dataSize, mi_u32 count,
                      mi_u32 *values)
{
    long need = static_cast<long>(count) * bytes_of(dataSize);
    if (need > kPayload) // one answer carries at most 64 bytes
        return usb_fail_read(values, count, mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__));
    // With an address width of 0 no address is sent, and the read request goes out alone.
    if (addrSize > 0)
        if (int r = write_read_address(cam, ship, addrSize, addr))
            return usb_fail_read(values, count, r);
    unsigned char buf[kPayload + 1] = {};
    // Four 16-bit values need 8 bytes, so 9 are asked for with the status. A full 64 bytes leaves
    // no room for it, and the status stays I2C_STATUS_NONE.
    int length = static_cast<long>(count) * dataSize < 512 ? static_cast<int>(need) + 1 : kPayload;
    int status = I2C_STATUS_NONE;
    int r = read_with_status(cam, VR_I2C_READ_X, static_cast<int>((ship & 0xFF) << 8), static_cast<int>(need), length,
                             buf, static_cast<int>(need), &status);
    if (!r)
        r = _USB_check_I2C_status(cam, status, r);
    if (r)
        return usb_fail_read(values, count, r);
    take_values(buf, dataSize, count, values);
    return r;
}

int usb_layout_burst_read(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, int dataSize, mi_u32 count, mi_u32 *values)
{
    int f = dataSize == 16 ? 2 : 1;
    long need = static_cast<long>(count) * bytes_of(dataSize);
    // The second test is needed for widths under 8 bits: need is then 0, yet the loop at the end
    // still takes one byte per value from the buffer.
    if (need > kPayload || static_cast<long>(count) * f > kPayload)
        return usb_fail_read(values, count, mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__));
    unsigned char buf[kPayload + 1] = {};
    int length = need + 1 < kPayload ? static_cast<int>(need) + 1 : kPayload;
    int status = I2C_STATUS_NONE;
    // The 8-bit address fits in the value word, so unlike usb_layout_read_x no address write has
    // to come first.
    int v = static_cast<int>(((ship & 0xFF) << 8) | (addr & 0xFF));
    int r =
        read_with_status(cam, VR_REG_READ_X, v, static_cast<int>(need), length, buf, static_cast<int>(need), &status);
    if (!r)
        r = _USB_check_I2C_status(cam, status, r);
    if (r)
        return usb_fail_read(values, count, r);
    for (mi_u32 i = 0; i < count; ++i)
        values[i] = get_be(buf + i * f, f);
    return r;
}
