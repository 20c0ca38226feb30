// The frame layout a grab reads by, and the board's frame buffering.
#include "usb_boardregs.h"
#include "usb_requests.h"
#include "usb_rxboard.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_osal.h"
#include "devicelib/mi_shared.h"
#include "usb_layouts.h"

#include <cstdlib>

namespace {

const char kSource[] = "transport/usb_bulk.c";

// Rounds up, so ceil_div(1000, 512) is 1511 / 512 = 2. A zero divisor gives 0 instead of trapping,
// which covers a packet size that is not set yet.
uint64_t ceil_div(uint64_t a, uint64_t b)
{
    return b ? (a + b - 1) / b : 0;
}

mi_u32 clamp32(uint64_t v)
{
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<mi_u32>(v);
}

// A zero argument leaves that part of the shape as it is. The modes are set first because the
// pixel sizes stored afterwards are worked out from the camera's new state.
void store_port(_mi_camera_t *cam, mi_u32 w, mi_u32 h, int bits, int clocks)
{
    if (clocks)
        _SetMode(cam, MI_CLOCKS_PER_PIXEL, static_cast<mi_u32>(clocks));
    if (bits)
        _SetMode(cam, MI_BITS_PER_CLOCK, static_cast<mi_u32>(bits));
    _mi_sensor_t &s = *cam->sensor;
    if (w)
        mi_updateShared(s.width, w);
    if (h)
        mi_updateShared(s.height, h);
    if (bits || clocks)
        mi_updateShared(s.pixel_bits, static_cast<mi_u32>(_pixelBits(cam)));
    mi_updateShared(s.pixel_bytes, static_cast<mi_u32>(_pixelBytes(cam)));
}

// What store_port changes, to be put back when the frame is refused.
struct port_shape_t {
    mi_u32 width, height, pixelBits, pixelBytes, bitsPerClock, clocksPerPixel;
};

port_shape_t port_shape(const _mi_camera_t *cam)
{
    const _mi_sensor_t &s = *cam->sensor;
    return {mi_loadShared(s.width),      mi_loadShared(s.height),      mi_loadShared(s.pixel_bits),
            mi_loadShared(s.pixel_bytes), cam->context->bitsPerClock, cam->context->clocksPerPixel};
}

// Must get the same bits and clocks as store_port, so that only the modes it touched are set back.
// The four sensor fields are put back in any case, which changes nothing for those that kept their
// value.
void restore_port(_mi_camera_t *cam, const port_shape_t &old, int bits, int clocks)
{
    if (clocks)
        _SetMode(cam, MI_CLOCKS_PER_PIXEL, old.clocksPerPixel);
    if (bits)
        _SetMode(cam, MI_BITS_PER_CLOCK, old.bitsPerClock);
    _mi_sensor_t &s = *cam->sensor;
    mi_updateShared(s.width, old.width);
    mi_updateShared(s.height, old.height);
    mi_updateShared(s.pixel_bits, old.pixelBits);
    mi_updateShared(s.pixel_bytes, old.pixelBytes);
}

// The grab reads into whole packets of image, then the end-of-frame packet,
// after the pad. Every size on the way to the grab is a 32-bit word: a frame
// beyond it would be read into a buffer cut short, so it is refused and the
// layout in force stays.
int store_buffer_size(_mi_camera_t *cam, usb_bulk_context_t *bc, uint64_t imageBytes, mi_u32 pad)
{
    uint64_t p = bc->packetSize;
    // Image and marker are each rounded up to whole packets. With 512-byte packets, a 512-byte
    // marker packet, 1000 image bytes and a pad of 1, this is 512 * (2 + 1) + 1 = 1537.
    uint64_t size = p * (ceil_div(imageBytes, p) + ceil_div(bc->markerPacketSize, p)) + pad;
    // Both tests come before the first store, so a refusal leaves pad, buffer size and expected
    // size untouched. The image size needs its own test because with a packet size of 0 the total
    // is the pad alone.
    if (imageBytes > 0xFFFFFFFFu || size > 0xFFFFFFFFu)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "frame too large", kSource, __func__, __LINE__);
    mi_updateShared(bc->pad, pad);
    if (cam->sensor)
        mi_updateShared(cam->sensor->buffer_size, static_cast<mi_u32>(size));
    mi_updateShared(bc->frame.expectedImageSize, static_cast<mi_u32>(imageBytes));
    return MI_CAMERA_SUCCESS;
}

// A camera without a sensor description gets an empty one to keep its layout.
bool ensure_sensor(_mi_camera_t *cam)
{
    if (!cam->sensor)
        cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    return cam->sensor != nullptr;
}

// "VR_BYTE_WORD" tells the older boards how wide a clock's data is.
int send_byte_word(_mi_camera_t *cam, const usb_bulk_context_t *bc)
{
    int bytes = _bytesPerClock(cam);
    if (bytes < 1)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__);
    int value = (bytes == 1 && !bc->wideTransfer) ? 2048 : 4096;
    return usb_vr(cam, VR_BYTE_WORD, USB_DIR_OUT, value, 0, 0, nullptr);
}

// Counts the clocks of a frame and scales them by the bytes each clock takes in board memory. The
// order of the cases matters: the general rule at the end is for formats that none of the earlier
// tests caught.
mi_u32 frame_bytes(_mi_camera_t *cam, const usb_bulk_context_t *bc)
{
    if (!cam->sensor)
        return 0;
    const _mi_sensor_t &s = *cam->sensor;
    uint64_t f = static_cast<uint64_t>(s.width) * s.height * cam->context->clocksPerPixel;
    bool newBoard = usb_is_new_board(cam);
    mi_u32 bpc = cam->context->bitsPerClock;
    // A compressed frame has no size that follows from its dimensions, so the size stored for the
    // grab is used once there is one.
    if (mi_IsJpegImageType(static_cast<int>(s.image_type)) && bc->frame.expectedImageSize)
        return bc->frame.expectedImageSize;
    // 640 x 480 at one clock per pixel is 307200 clocks: 614400 bytes on a new board, 409600 on an
    // older one. Multiplying before dividing loses less to rounding.
    if (s.pixel_bits == 10)
        return clamp32(newBoard ? f * 2 : f * 4 / 3);
    if (s.pixel_bits == 20)
        return clamp32(newBoard ? f * 4 : f * 8 / 3);
    // This stereo format counts one byte per clock although the clock is 16 bits wide.
    if (bpc == 16 && cam->context->clocksPerPixel == 1 && s.image_type == MI_BAYER_STEREO)
        return clamp32(f);
    return clamp32(f * static_cast<mi_u32>(_bytesPerClock(cam)));
}

mi_u32 buffering_level(_mi_camera_t *cam, const usb_bulk_context_t *bc, mi_u32 frames)
{
    uint64_t memory = static_cast<uint64_t>(bc->memoryMiB) << 20;
    uint64_t f = frame_bytes(cam, bc);
    // The largest level that fits, or 1 when not even two frames do. With 1 MiB (1048576 bytes)
    // and frames of 409600 bytes, three need 1228800 and fail, two need 819200 and fit, so the
    // answer is 2.
    mi_u32 most = f * 3 <= memory ? 3 : f * 2 <= memory ? 2 : 1;
    // A request of 0, or one above what fits, is answered with the largest level and not with an
    // error. USB_Bulk_UpdateFrameSize relies on this when it passes 0.
    return (frames >= 1 && frames <= most) ? frames : most;
}

// Older FPGA boards: bits 2-3 of "FORMAT_CONTROL_REG" hold the level.
int program_format_buffering(_mi_camera_t *cam, mi_u32 level, mi_u32 frames)
{
    int demo = usb_demo_chip(cam);
    mi_u32 old = 0;
    if (int r = _readSomeRegister(cam, demo, "FORMAT_CONTROL_REG", &old))
        return r;
    // Only the two level bits change: an old value of 0x5 with level 2 becomes 0x1 | 0x8 = 0x9.
    mi_u32 now = (old & ~0xCu) | ((level & 3) << 2);
    // Writing goes through a board reset, so an automatic call (frames 0) skips it when nothing
    // changes. An explicit request is written even if the value is the same.
    if (now == old && frames == 0)
        return MI_CAMERA_SUCCESS;
    return usb_write_format_control(cam, now);
}

// Works on the caller's copy of the register and leaves the board alone, so several fields can be
// changed and then written at once.
mi_u32 with_bitfield(_mi_camera_t *cam, int chip, const char *reg, const char *bitfield, mi_u32 value, mi_u32 v)
{
    return _merge(value, _someBitfield(cam, chip, reg, bitfield), v);
}

int write_when_changed(_mi_camera_t *cam, int chip, const char *name, mi_u32 value)
{
    mi_u32 old = 0;
    if (int r = _readSomeRegister(cam, chip, name, &old))
        return r;
    return old == value ? MI_CAMERA_SUCCESS : _writeSomeRegister(cam, chip, name, value);
}

bool capturing(const usb_bulk_context_t *bc)
{
    return bc->rxOperationMode == USB_OP_CAPTURE || bc->rxOperationMode == USB_OP_READOUT;
}

// The board memory as rows of W bytes, a third of them per frame; a capture
// on the base-board receiver sizes the rows to one frame instead.
int write_sdram_geometry(_mi_camera_t *cam, int demo, const usb_bulk_context_t *bc)
{
    uint64_t memory = static_cast<uint64_t>(bc->memoryMiB) << 20;
    // 64 MiB gives rows of 67108864 / 32768 = 2048 bytes; from 1024 MiB on, the width stays at
    // 32768.
    mi_u32 w = static_cast<mi_u32>(memory / 32768 < 32768 ? memory / 32768 : 32768);
    // Unknown memory size (0 MiB) would make the divisions below divide by zero, so the geometry
    // is left as it is.
    if (w == 0)
        return MI_CAMERA_SUCCESS;
    uint64_t lines = memory / 3 / w;
    // The frame's rows plus two: 614400 bytes in rows of 2048 are 300 rows, so 302 are written.
    // The division rounds down, so a partly filled last row uses up one of the two extra rows.
    if (bc->rxBoardType == USB_RX_PALLET3 && capturing(bc))
        lines = (static_cast<uint64_t>(frame_bytes(cam, bc)) + 2ull * w) / w;
    if (int r = write_when_changed(cam, demo, "SWFrameLines", clamp32(lines)))
        return r;
    // The row width is counted in bytes, but the register gets half of it when a clock carries
    // more than 8 bits.
    return write_when_changed(cam, demo, "SWLineLength", cam->context->bitsPerClock > 8 ? w / 2 : w);
}

// The FPGA takes a new buffer layout only with the SDRAM idle; the board
// answers within 100 polls 5 ms apart, and the layout is written regardless.
int wait_sdram_idle(_mi_camera_t *cam, int demo)
{
    for (int i = 0; i < 100; ++i) {
        mi_u32 active = 0;
        if (int r = _readSomeBitfield(cam, demo, "ControlReg3", "SDRAMActive", &active))
            return r;
        if (!active)
            return MI_CAMERA_SUCCESS;
        osal_sleep(5);
    }
    // The timeout is only logged. Returning it would make write_control_reg3 skip the layout
    // write.
    mi_Errorlog(MI_CAMERA_TIMEOUT, -1, "SDRAM still active", kSource, __func__, __LINE__);
    return MI_CAMERA_SUCCESS;
}

// Changes the buffer layout under a running stream: clears "BufferMode", waits for idle memory,
// writes "ControlReg3" and puts the saved "ControlReg1" back. When the stream is not in mode 3
// there is nothing to pause and only the write and the FIFO reset remain.
int write_control_reg3(_mi_camera_t *cam, int demo, mi_u32 value)
{
    mi_u32 ctl1 = 0;
    if (int r = _readSomeRegister(cam, demo, "ControlReg1", &ctl1))
        return r;
    mi_u32 mode = _someBitfield(cam, demo, "ControlReg1", "BufferMode");
    // A zero mask means there is no such bitfield to clear, so the pause is skipped.
    bool stop = mode && _BitValue(ctl1, mode) == 3;
    if (stop) {
        if (int r = _writeSomeRegister(cam, demo, "ControlReg1", _merge(ctl1, mode, 0)))
            return r;
    }
    int r = stop ? wait_sdram_idle(cam, demo) : MI_CAMERA_SUCCESS;
    if (!r)
        r = _writeSomeRegister(cam, demo, "ControlReg3", value);
    // Streaming resumes even when the layout could not be written.
    int restored = stop ? _writeSomeRegister(cam, demo, "ControlReg1", ctl1) : MI_CAMERA_SUCCESS;
    // Done whether or not the writes worked. Of several errors the layout write's is reported
    // first, then the restore's, then this one.
    int reset = _resetFifo(cam);
    return r ? r : restored ? restored : reset;
}

// The newest board: "ControlReg3" chooses double or triple buffering in SDRAM.
int program_sdram_buffering(_mi_camera_t *cam, const usb_bulk_context_t *bc, mi_u32 level, mi_u32 frames)
{
    int demo = usb_demo_chip(cam);
    if (int r = write_sdram_geometry(cam, demo, bc))
        return r;
    // A separate receiver keeps fixed-size frames only while it captures.
    if (bc->rxChip != demo && usb_rx_has_frame_memory(bc->rxBoardType))
        _writeSomeBitfield(cam, bc->rxChip, "ControlReg3", "FixedFrameSize", capturing(bc) ? 1 : 0);
    mi_u32 old = 0;
    if (int r = _readSomeRegister(cam, demo, "ControlReg3", &old))
        return r;
    mi_u32 now = with_bitfield(cam, demo, "ControlReg3", "FixedFrameSize", old, 1);
    // Levels 1 and 2 both clear this bit, so they mean the same on this board;
    // USB_Bulk_SetHardwareBuffering therefore records 1 as 2.
    now = with_bitfield(cam, demo, "ControlReg3", "SDRAMTripleBuffer", now, level == 3);
    if (now != old)
        return write_control_reg3(cam, demo, now);
    uint64_t buffer = cam->sensor ? cam->sensor->buffer_size.load() : 0;
    // With the register unchanged, write_control_reg3 and its FIFO reset are not run, so an
    // explicit request drains the pipe instead. A buffer of 1537 bytes makes the size passed 2 *
    // 1537 + 8192 = 11266.
    if (frames)
        usb_drain(usb_board(cam), 2 * buffer + 8192, 2);
    return MI_CAMERA_SUCCESS;
}

} // namespace

// The format register is written while "RESET_REG" is held at 1. The reset is released even when
// that write fails, and only that write's result is returned; those of the reset writes and the
// FIFO reset are dropped.
int usb_write_format_control(_mi_camera_t *cam, mi_u32 value)
{
    int demo = usb_demo_chip(cam);
    _writeSomeRegister(cam, demo, "RESET_REG", 1);
    int r = _writeSomeRegister(cam, demo, "FORMAT_CONTROL_REG", value);
    _writeSomeRegister(cam, demo, "RESET_REG", 0);
    _resetFifo(cam);
    return r;
}

int _resetFifo(_mi_camera_t *cam)
{
    // Firmware 37 and below is not sent the request, and callers see success, so they need no
    // version test of their own.
    if (!usb_fw_above(cam, 37))
        return MI_CAMERA_SUCCESS;
    return usb_vr(cam, VR_RESET_FIFO, USB_DIR_OUT, 0, 0, 0, nullptr);
}

// Takes the image size from the caller and keeps the pad in force, whereas
// USB_Bulk_UpdateRawBufferSize works both out from the sensor's shape.
int USB_Bulk_UpdateBufferSize(_mi_camera_t *cam, mi_u32 imageBytes)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__);
    return store_buffer_size(cam, bc, imageBytes, bc->pad);
}

int USB_Bulk_UpdateRawBufferSize(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc || !cam->sensor)
        return mi_Errorlog(MI_SENSOR_NOT_INITIALIZED, -1, "", kSource, __func__, __LINE__);
    const _mi_sensor_t &s = *cam->sensor;
    _mi_common_context_t *ctx = cam->context;
    uint64_t bytes = static_cast<uint64_t>(s.width) * s.height * s.pixel_bytes;
    mi_u32 pad = bc->pad;
    // The pad is one clock's share of a pixel: 2 bytes over 2 clocks gives 1. A pad that was given
    // explicitly wins, and the test on clocksPerPixel guards the division.
    if (cam->product_id == MI_PALLET_1 && s.image_type != MI_BAYER_8 && !bc->padGiven && ctx->clocksPerPixel)
        pad = s.pixel_bytes / ctx->clocksPerPixel;
    bool parallel = static_cast<int>(ctx->rx[MI_RX_IDX_TYPE]) == MI_RX_PARALLEL;
    // When the parallel receiver has no "LSBDataAlign" field, LSB-aligned data of up to 8 bits is
    // counted at twice its size, so 307200 bytes become 614400.
    if (ctx->lsbAligned && parallel && ctx->bitsPerClock <= 8 &&
        !_someBitfield(cam, usb_rx_chip(cam), "ParallelControls", "LSBDataAlign"))
        bytes *= 2;
    return store_buffer_size(cam, bc, bytes, pad);
}

// Stores the new shape and sizes the buffer first, and only once that is accepted tells the
// receiver and the board. Zero arguments keep their present values; a call with four zeros just
// works the buffer size out again.
int USB_Bulk_UpdateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (_MILIBUSB_CheckDriverOpen(bc))
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__);
    if (!ensure_sensor(cam))
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__);
    // Must be taken before store_port overwrites the shape, or a refused frame could not be
    // undone.
    const port_shape_t before = port_shape(cam);
    store_port(cam, width, height, bitsPerClock, clocksPerPixel);
    if (int r = USB_Bulk_UpdateRawBufferSize(cam)) {
        restore_port(cam, before, bitsPerClock, clocksPerPixel);
        return r;
    }
    if (!(width || height || bitsPerClock || clocksPerPixel))
        return MI_CAMERA_SUCCESS;
    if (width || height)
        _updateRxDimensions(cam);
    if (bitsPerClock || clocksPerPixel)
        _updateRxBitDepth(cam);
    _updateStereoFrame(cam, width || height, bitsPerClock || clocksPerPixel);
    _reapplyHdmi(cam);
    _updatePixel(cam);
    _updateClockPolarity(cam);
    // Has to follow the new shape, since the level depends on the frame's size; 0 asks for the
    // largest that fits. The result is not checked, because boards without this buffering answer
    // MI_CAMERA_NOT_SUPPORTED.
    USB_Bulk_SetHardwareBuffering(cam, 0);
    if (bitsPerClock && !usb_is_new_board(cam))
        if (int r = send_byte_word(cam, bc))
            return r;
    _updateImageType(cam);
    if (bitsPerClock || clocksPerPixel)
        USB_Bulk_SetHardwareUnswizzle(cam, cam->context->unswizzleMode);
    return MI_CAMERA_SUCCESS;
}

int USB_Bulk_SetHardwareBuffering(_mi_camera_t *cam, mi_u32 frames)
{
    usb_bulk_context_t *bc = usb_board(cam);
    int pid = cam->product_id;
    if (!bc || !(pid == MI_PALLET_2 || (pid >= MI_QUARRY && pid <= MI_PALLET_3)))
        return MI_CAMERA_NOT_SUPPORTED;
    mi_u32 level = buffering_level(cam, bc, frames);
    int r = pid == MI_PALLET_3 ? program_sdram_buffering(cam, bc, level, frames)
                               : program_format_buffering(cam, level, frames);
    if (r)
        return mi_Errorlog(r, -1, "", kSource, __func__, __LINE__);
    if (pid == MI_PALLET_3 && level < 3)
        level = 2; // the SDRAM holds two frames at the least
    // Recorded only after the board took the setting, so the context keeps the old level on
    // failure.
    cam->context->hwBuffering = level;
    if (cam->context->global)
        cam->context->global->hwBuffering = level;
    return MI_CAMERA_SUCCESS;
}

int USB_Bulk_SetHardwareUnswizzle(_mi_camera_t *cam, mi_u32 mode)
{
    // Without a sensor the situation is 0, which rules unswizzling out whatever the mode.
    int situation = cam->sensor ? _swizzle_situation(cam) : 0;
    bool allowed = (mode == 1 || mode == 3) && situation != 0;
    int pid = cam->product_id;
    int demo = usb_demo_chip(cam);
    if (pid == MI_PALLET_2 && cam->product_version <= 175) {
        const _mi_chip_t *chip = usb_chip(cam, demo);
        mi_u32 type = cam->sensor ? cam->sensor->image_type : 0;
        bool tenBit = type == MI_BAYER_10 || type == MI_BAYER_10_ZOOM;
        // These boards get 3 only for 10-bit Bayer images in situation 1 with an allowed mode;
        // every other combination writes 0 and so turns it off.
        mi_u32 v = (situation == 1 && allowed && mi_IsBayer(cam) && tenBit) ? 3 : 0;
        if (!chip)
            return MI_CAMERA_SUCCESS;
        // The register write below takes no widths as arguments, so the chip's own are put in the
        // thread's context first. They stay set after the call.
        usb_set_thread_sizes(cam, static_cast<int>(chip->addr_size), static_cast<int>(chip->data_size));
        return USB_Bulk_WriteRegister(cam, chip->base_addr, 2, v);
    }
    if (pid == MI_PALLET_2 || (pid >= MI_QUARRY && pid <= MI_PALLET_2X)) {
        mi_u32 v = 0;
        if (int r = _readSomeRegister(cam, demo, "FORMAT_CONTROL_REG", &v))
            return r;
        // The bit works in reverse: set means off. An allowed mode turns 0x809 into 0x009, a
        // refused one turns 0x009 into 0x809.
        return _writeSomeRegister(cam, demo, "FORMAT_CONTROL_REG", allowed ? (v & ~0x800u) : (v | 0x800u));
    }
    return MI_CAMERA_SUCCESS;
}
