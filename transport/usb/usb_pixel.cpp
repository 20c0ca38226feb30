// The pixel format of the demonstration FPGA: how many bits a pixel clock
// carries, their alignment and packing.
#include "usb_boardregs.h"
#include "usb_rxboard.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

namespace {

// Turns the bits per clock, alignment and packing held in the camera context into format fields of
// the demonstration chip. _updatePixel works out the effective depth, splits 20-bit data for two
// sensor types and then, by product, takes the FORMAT_CONTROL_REG path or the ParallelControls
// path. Both paths compare with the present register value and write on a difference, so repeated
// calls are cheap.
bool parallel(_mi_camera_t *cam)
{
    return cam->context->rx[MI_RX_IDX_TYPE] == MI_RX_PARALLEL;
}

// Bits per clock as the FPGA counts them: LSB-aligned data on a parallel
// receiver that cannot align it itself takes 16.
mi_u32 effective_depth(_mi_camera_t *cam)
{
    mi_u32 d = cam->context->bitsPerClock;
    if (d <= 15 && cam->context->lsbAligned && parallel(cam) &&
        !_someBitfield(cam, usb_rx_chip(cam), "ParallelControls", "LSBDataAlign"))
        d = 16;
    return d;
}

// Field value of "FORMAT_CONTROL_REG" bits 4-8 for the depth; 0 for none.
mi_u32 format_bits(_mi_camera_t *cam, mi_u32 d)
{
    const usb_bulk_context_t &bc = *usb_board(cam);
    switch (d) {
    case 6:
    case 8: {
        // With wide transfer, 8-bit data uses the 16-bit code 0x90, unless a receiver board is
        // delivering more than 8 bits.
        bool deep = bc.rxBoardType > USB_RX_NONE && cam->context->rx[MI_RX_IDX_BIT_DEPTH] > 8;
        return bc.wideTransfer && !deep ? 0x90 : 0x30;
    }
    case 16:
        return 0x90;
    case 10:
    case 20:
        return 0x120;
    case 12:
        return 0x10;
    case 14:
        return 0x50;
    default:
        return 0;
    }
}

int older_board_format(_mi_camera_t *cam, mi_u32 d)
{
    mi_u32 bits = format_bits(cam, d);
    int demo = usb_demo_chip(cam);
    mi_u32 old = 0;
    if (!bits || _readSomeRegister(cam, demo, "FORMAT_CONTROL_REG", &old) != MI_CAMERA_SUCCESS)
        return MI_CAMERA_SUCCESS;
    // Replaces bits 4-8 alone: for depth 12, 0x0A35 becomes 0x0A15.
    mi_u32 now = (old & ~0x1F0u) | bits;
    if (now == old)
        return MI_CAMERA_SUCCESS;
    return usb_write_format_control(cam, now);
}

int newest_board_format(_mi_camera_t *cam, mi_u32 d)
{
    const usb_bulk_context_t &bc = *usb_board(cam);
    int demo = usb_demo_chip(cam);
    bool four = d == 6 || (d == 8 && bc.wideTransfer) || d > 16;
    // Depths 8, 10, 12, 14 and 16 give 0 to 4. Depth 6, wide 8-bit and anything above 16 share
    // code 4.
    mi_u32 depth = four ? 4 : (d >= 8 ? (d - 8) / 2 : 0);
    mi_u32 old = 0;
    int r = MI_CAMERA_SUCCESS;
    if (_someRegister(cam, demo, "ParallelControls") &&
        _readSomeRegister(cam, demo, "ParallelControls", &old) == MI_CAMERA_SUCCESS) {
        mi_u32 now = _merge(old, _someBitfield(cam, demo, "ParallelControls", "ParallelBitDepth"), depth);
        now = _merge(now, _someBitfield(cam, demo, "ParallelControls", "LSBDataAlign"), cam->context->lsbAligned);
        if (now != old) {
            r = _writeSomeRegister(cam, demo, "ParallelControls", now);
            _resetFifo(cam);
        }
    }
    if (usb_fw(cam) > 35 && _someBitfield(cam, demo, "ControlReg5", "FX3PixelPack")) {
        mi_u32 pack = cam->context->pixelPack && (d == 10 || d == 12) ? 1 : 0;
        mi_u32 now = 0;
        _readSomeBitfield(cam, demo, "ControlReg5", "FX3PixelPack", &now);
        if (now != pack)
            r = _writeSomeBitfield(cam, demo, "ControlReg5", "FX3PixelPack", pack);
    }
    return r;
}

} // namespace

int _updatePixel(_mi_camera_t *cam)
{
    if (!usb_board(cam) || !cam->context)
        return MI_CAMERA_SUCCESS;
    mi_u32 d = effective_depth(cam);
    mi_u32 type = cam->sensor ? cam->sensor->sensor_type : 0;
    if (type == 95 || type == 99) {
        bool twenty = d == 20 && parallel(cam);
        // Both settings are written on each call, so they are also withdrawn when the depth leaves
        // 20. A 20-bit parallel clock is then formatted as depth 10.
        _setSP(cam, 3, twenty);
        _setSP(cam, 7, twenty);
        if (twenty)
            d = 10;
    }
    int pid = cam->product_id;
    if ((pid >= MI_QUARRY && pid <= MI_PALLET_2X) || (pid == MI_PALLET_2 && cam->product_version > 175))
        return older_board_format(cam, d);
    if (pid == MI_PALLET_3)
        return newest_board_format(cam, d);
    return MI_CAMERA_SUCCESS;
}

int _SetPixelPack(_mi_camera_t *cam, int mode, mi_u32 value)
{
    if (cam->product_id != MI_PALLET_3 || usb_fw(cam) < 36)
        return MI_CAMERA_NOT_SUPPORTED;
    // The mode has to be set before the update, which works from the context's pixelPack and never
    // sees `value`.
    if (int r = _SetMode(cam, mode, value))
        return r;
    return _updatePixel(cam);
}
