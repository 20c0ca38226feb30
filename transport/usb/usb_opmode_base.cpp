// The operation mode of the base-board receiver and the camera-link
// receiver, whose HDMI part may be a chip of its own, and their captures,
// which may also run as a ring that a trigger stops.
#include "usb_boardregs.h"
#include "usb_rxboard.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>

namespace {

// Takes a receiver from one operation mode to another and later fetches what a capture stored.
// usb_program_base_receiver reads the control registers, has base_wanted merge the mode's fields
// into them and, if anything differs, stops the buffering, waits for the memory and lets
// program_mode write the rest. The capture settings and the current mode live in the board
// context, so a capture must be programmed before usb_base_capture_grab can wait for it; the grab
// itself then moves the mode on to read-out. One chip may play both parts, in which case the
// second chip's writes are skipped.
struct chips_t {
    int rx, hdmi;
    bool separate;
};

chips_t chips_of(const usb_bulk_context_t &bc)
{
    return {bc.rxChip, bc.hdmiChip, bc.hdmiChip != bc.rxChip};
}

int read_reg(_mi_camera_t *cam, int chip, const char *reg, mi_u32 *v)
{
    *v = 0;
    // The value is zeroed beforehand, so callers that ignore the result work with 0 when a failed
    // read stores nothing.
    return _readSomeRegister(cam, chip, reg, v);
}

// Replaces "ControlReg3" bits 4-7, keeping the bits of `keep`.
int set_sdram_mode(_mi_camera_t *cam, int chip, mi_u32 mode, mi_u32 keep)
{
    mi_u32 v = 0;
    if (int r = read_reg(cam, chip, "ControlReg3", &v))
        return r;
    // `keep` must have bits 4-7 clear or the old mode would be mixed into the new one. With 0xFF0F
    // and mode 8, 0x40A3 becomes 0x4083; with keep 1 it becomes 0x0081.
    return _writeSomeRegister(cam, chip, "ControlReg3", (v & keep) | (mode << 4));
}

void wait_idle(_mi_camera_t *cam, int chip)
{
    // Polls bit 14 for about a second. A failed read and a time-out both return silently, and the
    // caller carries on either way.
    for (int i = 0; i < 100; ++i) {
        mi_u32 v = 0;
        if (read_reg(cam, chip, "ControlReg3", &v) != MI_CAMERA_SUCCESS || !(v & 0x4000))
            return;
        osal_sleep(10);
    }
}

// Register values as read or as wanted. With one chip, rxCr1 and hdmiCr1 describe the same
// register and rxCr1 is the one written.
struct base_controls_t {
    mi_u32 rxCr1, hdmiCr1, cr2;
};

base_controls_t base_wanted(_mi_camera_t *cam, usb_bulk_context_t &bc, mi_u32 mode, base_controls_t c)
{
    chips_t ch = chips_of(bc);
    auto field = [&](mi_u32 v, int chip, const char *reg, const char *bf, mi_u32 x) {
        return _merge(v, _someBitfield(cam, chip, reg, bf), x);
    };
    mi_u32 clk = 1, enable = 0, rxBuffer = 3;
    if (mode == USB_OP_LIVE)
        rxBuffer = 1;
    if (mode == USB_OP_HDMI) {
        int format = 0, sync = 0, rgb = 0;
        _socDataFormat(cam, &format, &sync, &rgb);
        bc.hdmiRgb = static_cast<mi_u32>(rgb);
        // In HDMI mode the clock select is 1 for 1080p60 and 0 for other modes; outside HDMI it
        // stays at 1.
        clk = bc.hdmiMode == MI_HDMI_1080p60;
        enable = 1;
        c.cr2 = field(c.cr2, ch.hdmi, "ControlReg2", "SOCDataFormat", static_cast<mi_u32>(format));
        c.cr2 = field(c.cr2, ch.hdmi, "ControlReg2", "HdmiDataFormat", static_cast<mi_u32>(sync));
    }
    c.cr2 =
        field(field(c.cr2, ch.hdmi, "ControlReg2", "VideoClkSel", clk), ch.hdmi, "ControlReg2", "HdmiEnable", enable);
    c.rxCr1 = field(c.rxCr1, ch.rx, "ControlReg1", "BufferMode", rxBuffer);
    c.hdmiCr1 = field(c.hdmiCr1, ch.hdmi, "ControlReg1", "BufferMode", 3);
    return c;
}

int write_controls1(_mi_camera_t *cam, const chips_t &ch, const base_controls_t &c)
{
    int r = _writeSomeRegister(cam, ch.rx, "ControlReg1", c.rxCr1);
    // On a shared chip this second write would replace the value just written, for instance live
    // buffer mode 1 by 3.
    if (ch.separate && !r)
        r = _writeSomeRegister(cam, ch.hdmi, "ControlReg1", c.hdmiCr1);
    return r;
}

// The frame memory as fixed-size lines: line length and lines per frame from
// the frame-buffer size. A frame too small for one line leaves them as they
// are, since the lines would be empty.
void fixed_frame_lines(_mi_camera_t *cam, usb_bulk_context_t &bc, int hdmi)
{
    // One packet is taken off the frame size; a buffer no larger than a packet gives 0 instead of
    // wrapping round.
    uint64_t b = cam->sensor->buffer_size > bc.packetSize ? cam->sensor->buffer_size - bc.packetSize : 0;
    uint64_t l = std::min<uint64_t>(b / 32768, 32768);
    if (l == 0)
        return;
    _writeSomeRegister(cam, hdmi, "SWLineLength", static_cast<mi_u32>(l / 2));
    // This is b / l plus two lines. For b = 4147200, l is 126, the length register gets 63 and the
    // line count is 32916.
    _writeSomeRegister(cam, hdmi, "SWFrameLines", static_cast<mi_u32>((b + 2 * l) / l));
}

// With fixed-size lines the memory holds fewer frames than bytes suggest.
void limit_to_fixed_frames(_mi_camera_t *cam, usb_bulk_context_t &bc, int hdmi)
{
    mi_u32 lines = 0, length = 0;
    read_reg(cam, hdmi, "SWFrameLines", &lines);
    read_reg(cam, hdmi, "SWLineLength", &length);
    if (!lines || !length)
        return;
    // A MiB is 524288 16-bit units, the unit of the line length. With 128 MiB, 32916 lines and
    // length 63, 32 frames fit and 31 are allowed, since the capture is programmed with one more
    // than the count.
    uint64_t fit = static_cast<uint64_t>(bc.frameMemoryMiB) * 524288 / lines / length;
    bc.memCaptureFrames = static_cast<mi_u32>(std::min<uint64_t>(bc.memCaptureFrames, fit ? fit - 1 : 0));
}

void program_capture(_mi_camera_t *cam, usb_bulk_context_t &bc, const chips_t &ch)
{
    if (bc.memCaptureCycle != MI_MEM_CAPTURE_CIRCULAR) {
        _writeSomeRegister(cam, ch.rx, "FrameCaptureCount", bc.memCaptureFrames + 1);
        set_sdram_mode(cam, ch.rx, ch.separate ? 13 : 10, 1);
    } else {
        // Keeps the ring size written below, count + 1, at 255 or less; 254 gives 255 ring frames
        // with 127 after the trigger.
        bc.memCaptureFrames = std::min<mi_u32>(bc.memCaptureFrames, 254);
        _writeSomeBitfield(cam, ch.rx, "ControlReg7", "FBTriggerSource", 0);
        _writeSomeBitfield(cam, ch.rx, "ControlReg8", "FBRingBufferFrames", bc.memCaptureFrames + 1);
        _writeSomeBitfield(cam, ch.rx, "ControlReg8", "FBPostTriggerFrames", (bc.memCaptureFrames + 1) / 2);
        mi_u32 fixed = 0;
        _readSomeBitfield(cam, ch.hdmi, "ControlReg3", "FixedFrameSize", &fixed);
        if (ch.separate && fixed)
            fixed_frame_lines(cam, bc, ch.hdmi);
        read_reg(cam, ch.rx, "FrameCount", &bc.memCaptureStartCount);
        set_sdram_mode(cam, ch.rx, 14, 1);
    }
    mi_u32 fixed = 0;
    _readSomeBitfield(cam, ch.hdmi, "ControlReg3", "FixedFrameSize", &fixed);
    if (fixed)
        limit_to_fixed_frames(cam, bc, ch.hdmi);
    // Must not run on a shared chip, where mode 8 would replace the capture mode set above.
    if (ch.separate)
        set_sdram_mode(cam, ch.hdmi, 8, 1);
}

void program_mode(_mi_camera_t *cam, usb_bulk_context_t &bc, mi_u32 mode, const base_controls_t &old,
                  const base_controls_t &c)
{
    chips_t ch = chips_of(bc);
    switch (mode) {
    case USB_OP_HDMI:
        set_sdram_mode(cam, ch.hdmi, 0, 0xFF0Fu);
        _writeSomeRegister(cam, ch.hdmi, "ControlReg2", c.cr2);
        _updateHdmiFrameBufferTiming(cam);
        _updateHdmiTransmitter(cam);
        break;
    case USB_OP_FRAME_BUFFER:
        _writeSomeRegister(cam, ch.hdmi, "ControlReg2", c.cr2);
        _writeSomeRegister(cam, ch.rx, "FrameCaptureCount", 1);
        if (bc.rxBoardType == USB_RX_FOSTREL)
            set_sdram_mode(cam, ch.rx, 8, 0xFF0Fu);
        set_sdram_mode(cam, ch.hdmi, 8, 0xFF0Fu);
        break;
    case USB_OP_CAPTURE:
        program_capture(cam, bc, ch);
        if (c.cr2 != old.cr2)
            _writeSomeRegister(cam, ch.hdmi, "ControlReg2", c.cr2);
        break;
    case USB_OP_LIVE:
        write_controls1(cam, ch, c);
        _writeSomeRegister(cam, ch.hdmi, "ControlReg2", c.cr2);
        // This mask drops bits 1 and 2 as well as the old mode: 0x40A7 becomes 0x4081.
        if (ch.separate)
            set_sdram_mode(cam, ch.hdmi, 8, 0xFF09u);
        return;
    default:
        break;
    }
    // Comes last, because the caller cleared bits 4 and 5 of these registers and they should
    // return once the memory mode is set. Live returns earlier, having written them first.
    write_controls1(cam, ch, c);
}

} // namespace

int usb_program_base_receiver(_mi_camera_t *cam, usb_bulk_context_t &bc, mi_u32 mode)
{
    chips_t ch = chips_of(bc);
    base_controls_t old{};
    read_reg(cam, ch.rx, "ControlReg1", &old.rxCr1);
    read_reg(cam, ch.hdmi, "ControlReg1", &old.hdmiCr1);
    read_reg(cam, ch.hdmi, "ControlReg2", &old.cr2);
    base_controls_t c = base_wanted(cam, bc, mode, old);
    if (c.rxCr1 == old.rxCr1 && c.hdmiCr1 == old.hdmiCr1 && c.cr2 == old.cr2 && mode == bc.rxOperationMode)
        return MI_CAMERA_SUCCESS;
    bc.rxOperationMode = mode;
    if (mode != USB_OP_READOUT) {
        // Modes other than read-out start from a stopped receiver: clear the buffer bits, let the
        // memory go idle, then reset the FIFO, so that late frame data does not land behind the
        // reset.
        write_controls1(cam, ch, {c.rxCr1 & ~0x30u, c.hdmiCr1 & ~0x30u, c.cr2});
        wait_idle(cam, ch.rx);
        if (ch.separate)
            wait_idle(cam, ch.hdmi);
        _resetFifo(cam);
        USB_Bulk_SetHardwareBuffering(cam, 0);
    }
    program_mode(cam, bc, mode, old, c);
    return MI_CAMERA_SUCCESS;
}

// ---- capture read-out through the grab ---------------------------------------------

int usb_base_capture_grab(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    int rx = bc.rxChip;
    if (bc.rxOperationMode == USB_OP_CAPTURE) {
        // Fires the trigger that ends the ring, which was armed with source 0.
        if (bc.memCaptureCycle == MI_MEM_CAPTURE_CIRCULAR)
            _writeSomeBitfield(cam, rx, "ControlReg7", "FBTriggerSource", 255);
        if (bc.memCaptureFrames == 0)
            return MI_CAMERA_ERROR;
        mi_u32 stored = 0;
        read_reg(cam, rx, "SDRAMRdFrameCount", &stored);
        // Both cycles give up the same way: a count that stops moving for a
        // second will not move again.
        while (stored < bc.memCaptureFrames) {
            mi_u32 before = stored;
            int i = 0;
            // Any progress restarts the one-second wait, so a long capture may take longer in
            // total. The mode is checked again below because it may have changed during the
            // sleeps.
            for (; i < 100 && stored == before; ++i) {
                osal_sleep(10);
                read_reg(cam, rx, "SDRAMRdFrameCount", &stored);
            }
            if (stored == before || bc.rxOperationMode != USB_OP_CAPTURE)
                return MI_CAMERA_ERROR;
        }
        bc.rxOperationMode = USB_OP_READOUT;
    }
    if (bc.rxOperationMode != USB_OP_READOUT)
        return MI_CAMERA_SUCCESS;
    mi_u32 left = 0, cr3 = 0;
    read_reg(cam, rx, "SDRAMRdFrameCount", &left);
    if (left == 0) {
        // No frames are left, so the count is cleared before the mode is chosen again.
        bc.memCaptureFrames = 0;
        _updateHdmiOperationMode(cam);
        return MI_CAMERA_SUCCESS;
    }
    if (read_reg(cam, rx, "ControlReg3", &cr3))
        return MI_CAMERA_ERROR;
    // Mode 13 is the one-shot capture on separate chips. Bit 1 is still set from the previous
    // grab, so it is lowered first to give a new rising edge: 0xD1, then 0xD3.
    if (((cr3 >> 4) & 0xF) == 13) {
        _writeSomeRegister(cam, rx, "ControlReg3", cr3 & ~2u);
        _writeSomeRegister(cam, rx, "ControlReg3", cr3 | 2u);
    }
    return MI_CAMERA_SUCCESS;
}
