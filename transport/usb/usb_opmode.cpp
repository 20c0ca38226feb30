// The operation mode of a frame-memory receiver: live through its FIFO, HDMI
// output, frame buffer, a capture into its memory and the read-out of what
// it captured, which the grab plays back one frame at a time.
#include "usb_boardregs.h"
#include "usb_rxboard.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

namespace {

// The receiver's input line time; false when it has no such register.
bool input_line_time(_mi_camera_t *cam, mi_u32 *time)
{
    if (_rxRegister(cam, "InputLineTime"))
        return _readRxRegister(cam, "InputLineTime", time) == MI_CAMERA_SUCCESS;
    if (!_rxRegister(cam, "LineTimeMS"))
        return false;
    mi_u32 ms = 0, ls = 0;
    _readRxRegister(cam, "LineTimeMS", &ms);
    _readRxRegister(cam, "LineTimeLS", &ls);
    *time = (ms << 16) + ls;
    return true;
}

mi_u32 frame_width(_mi_camera_t *cam)
{
    mi_u32 w = 0, h = 0;
    usb_hdmi_frame(cam, &w, &h);
    return w;
}

// Whether the sensor's lines arrive slower than the output reads them.
bool slow_input(_mi_camera_t *cam)
{
    mi_u32 time = 0;
    return input_line_time(cam, &time) && time > frame_width(cam) + 8;
}

mi_u32 choose(_mi_camera_t *cam, const usb_bulk_context_t &bc)
{
    mi_u32 now = bc.rxOperationMode;
    bool capturing = now == USB_OP_CAPTURE || now == USB_OP_READOUT;
    if (bc.hdmiMode != MI_HDMI_OFF)
        return bc.memCaptureFrames == 0 ? USB_OP_HDMI : capturing ? now : USB_OP_CAPTURE;
    if (bc.memCaptureFrames)
        return capturing ? now : USB_OP_CAPTURE;
    if (bc.rxBoardType == USB_RX_PALLET3)
        return USB_OP_FRAME_BUFFER;
    mi_u32 time = 0;
    bool known = input_line_time(cam, &time);
    if (cam->product_id == MI_PALLET_3) {
        if (known && time <= frame_width(cam) + 8)
            return USB_OP_FRAME_BUFFER;
        return cam->context->rx[MI_RX_IDX_LANES] > 4 ? USB_OP_FRAME_BUFFER : USB_OP_LIVE;
    }
    return known && time > frame_width(cam) + 8 ? USB_OP_LIVE : USB_OP_FRAME_BUFFER;
}

// Waits until the register's bit reads `set` (true) or clear (false); false
// when it does not within the tries or a read fails.
bool wait_bit(_mi_camera_t *cam, const char *reg, mi_u32 bit, bool set, int tries, int ms)
{
    for (int i = 0; i < tries; ++i) {
        mi_u32 v = 0;
        if (_readRxRegister(cam, reg, &v) != MI_CAMERA_SUCCESS)
            return false;
        if (((v & bit) != 0) == set)
            return true;
        osal_sleep(ms);
    }
    return false;
}

// Sets "ControlReg3" bits 4-7 to `sdramMode` (bit 0 kept) and pulses bit 2
// from clear to set, which hands the next frame to the frame buffer.
int pulse_frame_buffer(_mi_camera_t *cam, mi_u32 sdramMode)
{
    mi_u32 cr3 = 0;
    if (int r = _readRxRegister(cam, "ControlReg3", &cr3))
        return r;
    mi_u32 v = (cr3 & ~0xF4u) | (sdramMode << 4);
    if (int r = _writeRxRegister(cam, "ControlReg3", v))
        return r;
    return _writeRxRegister(cam, "ControlReg3", v | 0x4u);
}

struct hx_controls_t {
    mi_u32 cr1, cr2, placement;
};

// "ControlReg1": bits 4-5 buffer mode, bit 6, bits 8-11 data format;
// "ControlReg2": bit 0, bits 1-3 sync format, bit 8, bits 12-13 placement.
hx_controls_t hx_wanted(_mi_camera_t *cam, usb_bulk_context_t &bc, mi_u32 mode, hx_controls_t c)
{
    auto set = [](mi_u32 v, mi_u32 mask, int shift, mi_u32 field) { return (v & ~mask) | ((field << shift) & mask); };
    c.placement = 0;
    if (mode != USB_OP_HDMI) {
        c.cr1 = set(set(c.cr1, 0x30, 4, mode == USB_OP_LIVE ? 1 : 3), 0x40, 6, 1);
        c.cr2 = set(set(c.cr2, 0x1, 0, 0), 0x3000, 12, 0);
        return c;
    }
    int format = 0, sync = 0, rgb = 0;
    _socDataFormat(cam, &format, &sync, &rgb);
    bc.hdmiRgb = static_cast<mi_u32>(rgb);
    bool fast = bc.hdmiMode == MI_HDMI_1080p60;
    c.cr1 = set(set(set(c.cr1, 0x40, 6, fast), 0xF00, 8, static_cast<mi_u32>(format)), 0x30, 4, 3);
    c.cr2 = set(set(c.cr2, 0xE, 1, static_cast<mi_u32>(sync)), 0x1, 0, 1);
    bool slow = slow_input(cam);
    c.cr2 = set(c.cr2, 0x100, 8, slow);
    c.placement = !slow && fast ? 1 : 0;
    c.cr2 = set(c.cr2, 0x3000, 12, c.placement);
    return c;
}

int write_if_changed(_mi_camera_t *cam, const char *reg, mi_u32 old, mi_u32 now)
{
    return old == now ? MI_CAMERA_SUCCESS : _writeRxRegister(cam, reg, now);
}

int set_capture_mode(_mi_camera_t *cam, mi_u32 sdramMode)
{
    mi_u32 cr3 = 0;
    if (int r = _readRxRegister(cam, "ControlReg3", &cr3))
        return r;
    return _writeRxRegister(cam, "ControlReg3", (cr3 & 1) | (sdramMode << 4));
}

// The first chip's frame counter, when it has one, shows the first frame
// through the buffer.
void wait_first_frame(_mi_camera_t *cam)
{
    mi_u32 start = 0, now = 0;
    if (!_someRegister(cam, 0, "IFRMSLO") || _readSomeRegister(cam, 0, "IFRMSLO", &start))
        return;
    for (int i = 0; i < 50; ++i) {
        if (_readSomeRegister(cam, 0, "IFRMSLO", &now) || now != start)
            return;
        osal_sleep(25);
    }
}

// The HX fills its frame buffer by single frames: it is started in SDRAM
// mode 2, its FIFO restarted once the buffer runs, and each frame is
// released by a rising bit 2.
int program_hx_frame_buffer(_mi_camera_t *cam, const hx_controls_t &c)
{
    USB_Bulk_SetHardwareBuffering(cam, 1);
    USB_Bulk_SetHardwareBuffering(cam, 3);
    _writeRxRegister(cam, "ControlReg2", c.cr2);
    _updateHdmiFrameBufferTiming(cam);
    _writeRxRegister(cam, "FrameCaptureCount", 1);
    mi_u32 cr3 = 0;
    _readRxRegister(cam, "ControlReg3", &cr3);
    _writeRxRegister(cam, "ControlReg3", (cr3 & 1) | (2u << 4) | 0x4u);
    _writeRxRegister(cam, "ControlReg1", c.cr1);
    wait_bit(cam, "ControlReg3", 0x4000, true, 50, 25);
    _writeRxRegister(cam, "ControlReg1", c.cr1 & ~0x30u);
    _writeRxRegister(cam, "ControlReg1", c.cr1);
    int r = pulse_frame_buffer(cam, 2);
    wait_first_frame(cam);
    return r;
}

int program_hx(_mi_camera_t *cam, usb_bulk_context_t &bc, mi_u32 mode)
{
    hx_controls_t old{};
    _readRxRegister(cam, "ControlReg1", &old.cr1);
    _readRxRegister(cam, "ControlReg2", &old.cr2);
    hx_controls_t c = hx_wanted(cam, bc, mode, old);
    bc.hdmiPlacement = c.placement;
    if (c.cr1 == old.cr1 && c.cr2 == old.cr2 && mode == bc.rxOperationMode)
        return MI_CAMERA_SUCCESS;
    bc.rxOperationMode = mode;
    if (mode != USB_OP_READOUT) {
        _writeRxRegister(cam, "ControlReg1", c.cr1 & ~0x30u);
        wait_bit(cam, "ControlReg3", 0x4000, false, 100, 10);
        // The board's own SDRAM sits behind the receiver: as many frames as fit.
        if (cam->product_id == MI_PALLET_3)
            USB_Bulk_SetHardwareBuffering(cam, 0);
    }
    switch (mode) {
    case USB_OP_HDMI: {
        mi_u32 cr3 = 0;
        _readRxRegister(cam, "ControlReg3", &cr3);
        _writeRxRegister(cam, "ControlReg3", cr3 & ~0xF6u);
        write_if_changed(cam, "ControlReg2", old.cr2, c.cr2);
        _updateHdmiFrameBufferTiming(cam);
        _updateHdmiTransmitter(cam);
        break;
    }
    case USB_OP_FRAME_BUFFER:
        if (mi_u32 time = 0; bc.rxBoardType == USB_RX_TELDRA_HX && input_line_time(cam, &time))
            return program_hx_frame_buffer(cam, c);
        _writeRxRegister(cam, "ControlReg2", c.cr2);
        _updateHdmiFrameBufferTiming(cam);
        _writeRxRegister(cam, "FrameCaptureCount", 1);
        set_capture_mode(cam, 8);
        break;
    case USB_OP_CAPTURE:
        set_capture_mode(cam, bc.rxBoardType == USB_RX_TELDRA_HX ? 5 : 13);
        _writeRxRegister(cam, "FrameCaptureCount", bc.memCaptureFrames + 1);
        _writeRxRegister(cam, "ControlReg2", c.cr2);
        _updateHdmiFrameBufferTiming(cam);
        break;
    case USB_OP_LIVE:
        _writeRxRegister(cam, "ControlReg2", c.cr2);
        break;
    default:
        break;
    }
    return _writeRxRegister(cam, "ControlReg1", c.cr1);
}

// A monitor that came up with other lines than the mode's gets its timing
// and transmitter again.
void check_active_lines(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    mi_u32 lines = 0;
    const char *reg = bc.rxBoardType >= USB_RX_PALLET3 ? "HDMIActiveLines" : "ActiveLines";
    if (_readHdmiRegister(cam, reg, &lines) != MI_CAMERA_SUCCESS)
        return;
    mi_u32 expected = bc.hdmiMode == MI_HDMI_720p60 ? 720 : 1080;
    if (lines == expected)
        return;
    bc.hdmiSetup = 0;
    _updateHdmiFrameBufferTiming(cam);
    _updateHdmiTransmitter(cam);
}

} // namespace

int _updateHdmiOperationMode(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc || !usb_rx_has_frame_memory(bc->rxBoardType) || !cam->sensor ||
        cam->context->rx[MI_RX_IDX_TYPE] == static_cast<mi_u32>(MI_RX_UNKNOWN))
        return MI_CAMERA_SUCCESS;
    mi_u32 mode = choose(cam, *bc);
    mi_u32 t = bc->rxBoardType;
    int r =
        (t == 4 || t == 6 || t == 7 || t == 8) ? program_hx(cam, *bc, mode) : usb_program_base_receiver(cam, *bc, mode);
    if (mode == USB_OP_HDMI)
        check_active_lines(cam, *bc);
    return r;
}

// ---- capture read-out through the grab ---------------------------------------------

namespace {

// Waits up to 100 x 10 ms for the register to move from `from`; false when
// it does not.
bool wait_change(_mi_camera_t *cam, const char *reg, mi_u32 from, mi_u32 *now)
{
    for (int i = 0; i < 100; ++i) {
        if (_readRxRegister(cam, reg, now) != MI_CAMERA_SUCCESS)
            return false;
        if (*now != from)
            return true;
        osal_sleep(10);
    }
    return false;
}

// Mode 4: the capture runs until the board holds every frame, then its
// read-out starts.
int finish_capture(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    mi_u32 ready = 0;
    _readRxBitfield(cam, "ControlReg3", "SDRAMOutputReady", &ready);
    if (ready != 1) {
        mi_u32 stored = 0;
        _readRxRegister(cam, "SDRAMRdFrameCount", &stored);
        while (stored < bc.memCaptureFrames + 1) {
            if (bc.memCaptureFrames == 0 || !wait_change(cam, "SDRAMRdFrameCount", stored, &stored))
                return MI_CAMERA_ERROR;
        }
    }
    bc.rxOperationMode = USB_OP_READOUT;
    _writeRxBitfield(cam, "ControlReg3", "SDRAMOutputStart", 1);
    for (int i = 0; i < 100; ++i) {
        _readRxBitfield(cam, "ControlReg3", "SDRAMOutputReady", &ready);
        if (ready)
            return MI_CAMERA_SUCCESS;
        osal_sleep(10);
    }
    return MI_CAMERA_ERROR;
}

// Mode 5: one stored frame per grab until none is left.
int release_frame(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    mi_u32 left = 0;
    _readRxRegister(cam, "SDRAMRdFrameCount", &left);
    if (left == 0) {
        bc.memCaptureFrames = 0;
        return _updateHdmiOperationMode(cam);
    }
    mi_u32 cr3 = 0;
    if (int r = _readRxRegister(cam, "ControlReg3", &cr3))
        return r;
    _writeRxRegister(cam, "ControlReg3", cr3 & ~2u);
    return _writeRxRegister(cam, "ControlReg3", cr3 | 2u);
}

// Mode 3 on the HX: the buffer must be running before the next frame is
// released; a buffer that never came up is programmed again.
int next_buffered_frame(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    if (!wait_bit(cam, "ControlReg3", 0x4000, true, 200, 5)) {
        bc.rxOperationMode = USB_OP_UNSET;
        _updateHdmiOperationMode(cam);
        if (bc.rxOperationMode != USB_OP_FRAME_BUFFER)
            return MI_CAMERA_SUCCESS;
    }
    return pulse_frame_buffer(cam, 2) ? MI_CAMERA_ERROR : MI_CAMERA_SUCCESS;
}

int hx_capture_grab(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    if (bc.rxOperationMode == USB_OP_CAPTURE)
        if (int r = finish_capture(cam, bc))
            return r;
    if (bc.rxOperationMode == USB_OP_READOUT)
        return release_frame(cam, bc) ? MI_CAMERA_ERROR : MI_CAMERA_SUCCESS;
    if (bc.rxOperationMode == USB_OP_FRAME_BUFFER && bc.rxBoardType == USB_RX_TELDRA_HX)
        return next_buffered_frame(cam, bc);
    return MI_CAMERA_SUCCESS;
}

} // namespace

bool usb_end_mem_capture(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    if (bc.rxOperationMode != USB_OP_CAPTURE && bc.rxOperationMode != USB_OP_READOUT)
        return false;
    bc.memCaptureFrames = 0;
    _updateHdmiOperationMode(cam);
    return true;
}

int _memCaptureGrabFrame(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    mi_u32 t = bc ? bc->rxBoardType : static_cast<mi_u32>(USB_RX_NONE);
    int r = MI_CAMERA_SUCCESS;
    if (t == USB_RX_PALLET3 || t == USB_RX_FOSTREL)
        r = usb_base_capture_grab(cam, *bc);
    else if (t == 4 || t == 6 || t == 7 || t == 8)
        r = hx_capture_grab(cam, *bc);
    // A capture whose wait ran out would only wait again at every grab, and
    // the stream would never come back.
    if (r)
        usb_end_mem_capture(cam, *bc);
    return r;
}
