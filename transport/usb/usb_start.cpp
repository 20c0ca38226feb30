// Starting a USB camera: the board's own start-up settings for its sensor.
#include "usb_boardregs.h"
#include "usb_layouts.h"
#include "usb_rxboard.h"

#include <initializer_list>

namespace {

// Starts the transfer and then writes the board registers and pins that suit the product and the
// attached sensor's type. USB_Bulk_StartTransport leads: after the low-level start it sets the
// clock polarity, branches by product id, and finally passes on the frame size. The helpers take
// the sensor type as a plain number and share no state beyond the camera.
bool is_type(mi_u32 t, std::initializer_list<mi_u32> types)
{
    for (mi_u32 x : types)
        if (t == x)
            return true;
    return false;
}

// Register numbers of the older board's FPGA, written by address.
void start_pallet2_fpga(_mi_camera_t *cam, mi_u32 type)
{
    const _mi_chip_t *chip = usb_chip(cam, 0);
    if (!chip)
        return;
    // Writes by address use the current address and data sizes, so these must match the chip
    // before the first one.
    usb_set_thread_sizes(cam, static_cast<int>(chip->addr_size), static_cast<int>(chip->data_size));
    mi_u32 ship = chip->base_addr;
    // Product versions 176 to 178 fall between the two branches and get no write here.
    if (cam->product_version <= 175) {
        if (type == 7)
            USB_Bulk_WriteRegister(cam, ship, 0, 2);
        USB_Bulk_WriteRegister(cam, ship, 3, type == 7 ? 0 : 1);
    } else if (cam->product_version > 178) {
        mi_u32 v = 0;
        // Bit 12 is set for type 7 and cleared otherwise, with the other bits kept: 0x0003 becomes
        // 0x1003 for type 7. If the read fails nothing is written, since the other bits would be
        // unknown.
        if (USB_Bulk_ReadRegister(cam, ship, 16, &v) == MI_CAMERA_SUCCESS)
            USB_Bulk_WriteRegister(cam, ship, 16, type == 7 ? (v | 0x1000) : (v & ~0x1000u));
    }
}

void start_pallet2(_mi_camera_t *cam, mi_u32 type)
{
    start_pallet2_fpga(cam, type);
    if (cam->product_version > 180) {
        _setSP(cam, 3, 0);
        _setSP(cam, 4, 0);
    }
    USB_Bulk_SetShipSpeed(cam, 100);
}

void set_format_bit12(_mi_camera_t *cam, mi_u32 type)
{
    int demo = usb_demo_chip(cam);
    mi_u32 v = 0;
    if (_readSomeRegister(cam, demo, "FORMAT_CONTROL_REG", &v) == MI_CAMERA_SUCCESS)
        _writeSomeRegister(cam, demo, "FORMAT_CONTROL_REG", type == 7 ? (v | 0x1000) : (v & ~0x1000u));
}

void start_pins(_mi_camera_t *cam, mi_u32 type, bool newBoard)
{
    if (is_type(type, {75, 104, 115})) {
        _setSP(cam, 5, 0);
    } else if (is_type(type, {95, 99})) {
        // Type 95 thus touches only number 3 on the new board, but 3 and 7 on the other one.
        _setSP(cam, 3, 0);
        if (!newBoard)
            _setSP(cam, 7, 0);
    } else {
        _setSP(cam, 3, 0);
        _setSP(cam, 4, 0);
        if (newBoard)
            _setSP(cam, 5, 2);
    }
}

void start_by_product(_mi_camera_t *cam, mi_u32 type)
{
    switch (cam->product_id) {
    case MI_TORMUL:
        USB_Bulk_SetShipSpeed(cam, 400);
        break;
    case MI_PALLET_2:
        start_pallet2(cam, type);
        break;
    case MI_QUARRY:
    case MI_QUARRY_XL: {
        mi_u32 v = 0;
        int demo = usb_demo_chip(cam);
        if (_readSomeRegister(cam, demo, "CLOCK_CONTROL", &v) == MI_CAMERA_SUCCESS)
            _writeSomeRegister(cam, demo, "CLOCK_CONTROL", (v & ~7u) | 5);
        USB_Bulk_SetShipSpeed(cam, 400);
        break;
    }
    case MI_PALLET_2X:
    case MI_PALLET_3:
        if (cam->product_id == MI_PALLET_2X)
            set_format_bit12(cam, type);
        start_pins(cam, type, cam->product_id == MI_PALLET_3);
        // Type 22 is held to the slow rate; 100 and 400 fall on opposite sides of the 300
        // threshold in USB_Bulk_SetShipSpeed.
        USB_Bulk_SetShipSpeed(cam, type == 22 ? 100 : 400);
        break;
    default:
        break;
    }
}

} // namespace

int USB_Bulk_StartTransport(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc)
        return MI_CAMERA_ERROR;
    int r = _MILIBUSB_StartTransport(bc);
    const _mi_sensor_t *s = cam->sensor;
    // A start without a sensor is still a success, but nothing below can run because it all
    // depends on the sensor's type and size.
    if (r || !s)
        return r;
    _updateClockPolarity(cam);
    start_by_product(cam, s->sensor_type);
    if (cam->product_id == MI_PALLET_3)
        _updateRxType(cam);
    // Comes last, using the sensor's current size and the stored clocking. The results of the
    // board writes are not passed on, so the caller sees only whether the transfer started.
    USB_Bulk_UpdateFrameSize(cam, s->width, s->height, static_cast<int>(cam->context->bitsPerClock),
                             static_cast<int>(cam->context->clocksPerPixel));
    return r;
}
