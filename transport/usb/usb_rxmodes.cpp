// Camera modes the receiver boards answer: their frame count and frame
// time, the camera-link receiver's output port and sensor trigger.
#include "usb_boardregs.h"
#include "usb_rxboard.h"

#include "devicelib/mi_modes.h"

namespace {

// Answers camera modes from the receiver board's registers, with the board type and FPGA version
// in the board context deciding whether a mode exists; a board that does not qualify gets
// MI_CAMERA_NOT_SUPPORTED. Frame time and trigger widths are 32-bit values held in two registers,
// so they are joined and split here as 16-bit halves. The trigger routine relies on the width
// routine to save, shorten and restore the pulse widths around a single burst. The board context
// must exist before any of these calls, because it is dereferenced at once.
mi_u32 rx_type(_mi_camera_t *cam)
{
    return usb_board(cam)->rxBoardType;
}

// The register holding the receiver's own frame count, or null.
const char *rx_frame_count_register(_mi_camera_t *cam)
{
    const usb_bulk_context_t &bc = *usb_board(cam);
    if (cam->context->rx[MI_RX_IDX_TYPE] == static_cast<mi_u32>(MI_RX_UNKNOWN) || !cam->num_chips)
        return nullptr;
    const char *name = nullptr;
    mi_u32 t = bc.rxBoardType;
    if (t == USB_RX_TELDRA_HXLC || (t == USB_RX_TELDRA_HXLCX && bc.rxFpgaVersion >= 262) ||
        (t == USB_RX_TELDRA_HX206 && bc.rxFpgaVersion >= 20))
        name = "InputFrameCount";
    else if (t == USB_RX_PALLET3 || t == USB_RX_FOSTREL)
        name = "FrameCount";
    // The board description has the last word: a name it does not list becomes null, which the
    // caller turns into "not supported".
    return name && _rxRegister(cam, name) ? name : nullptr;
}

int read_time(_mi_camera_t *cam, int chip, mi_u32 *value)
{
    // The high half is read first, and a failure there returns before *value is touched. Halves of
    // 1 and 0x86A0 join to 0x186A0, or 100000.
    mi_u32 ms = 0, ls = 0;
    if (int r = _readSomeRegister(cam, chip, "FrameTimeMS", &ms))
        return r;
    int r = _readSomeRegister(cam, chip, "FrameTimeLS", &ls);
    *value = (ms << 16) | (ls & 0xFFFF);
    return r;
}

int trigger_width(_mi_camera_t *cam, const char *low, const char *high, mi_u32 *value, const mi_u32 *set)
{
    if (rx_type(cam) != USB_RX_FOSTREL)
        return MI_CAMERA_NOT_SUPPORTED;
    // A non-null `set` means write, low half first: 0x12345 goes out as 0x2345, then 1. If the low
    // write fails, the high register is left alone.
    if (set) {
        int r = _writeRxRegister(cam, low, *set & 0xFFFF);
        return r ? r : _writeRxRegister(cam, high, *set >> 16);
    }
    mi_u32 lo = 0, hi = 0;
    int r = _readRxRegister(cam, low, &lo);
    if (!r)
        r = _readRxRegister(cam, high, &hi);
    *value = (hi << 16) | (lo & 0xFFFF);
    return r;
}

// The first index picks the pulse phase, high then low; the second picks the half of the value,
// low 16 bits first.
const char *const kWidthRegs[2][2] = {{"SensorTriggerCountHigh0", "SensorTriggerCountHigh1"},
                                      {"SensorTriggerCountLow0", "SensorTriggerCountLow1"}};

} // namespace

int usb_rx_frame_count(_mi_camera_t *cam, mi_u32 *value)
{
    const char *name = rx_frame_count_register(cam);
    return name ? _readRxRegister(cam, name, value) : MI_CAMERA_NOT_SUPPORTED;
}

int usb_rx_frame_time(_mi_camera_t *cam, mi_u32 *value)
{
    const usb_bulk_context_t &bc = *usb_board(cam);
    mi_u32 t = bc.rxBoardType;
    bool rx = (t == USB_RX_TELDRA_HXLC && bc.rxFpgaVersion >= 20) || t == USB_RX_TELDRA_HXLCX ||
              (t == USB_RX_TELDRA_HX206 && bc.rxFpgaVersion >= 262);
    if ((rx && _rxRegister(cam, "FrameTimeLS")) || t == USB_RX_FOSTREL)
        return read_time(cam, bc.rxChip, value);
    return MI_CAMERA_NOT_SUPPORTED;
}

int usb_rx_trigger_width(_mi_camera_t *cam, int mode, mi_u32 *value, const mi_u32 *set)
{
    // Every mode other than MI_TRIGGER_LOW_WIDTH selects the high-width pair.
    const char *const *regs = kWidthRegs[mode == MI_TRIGGER_LOW_WIDTH];
    return trigger_width(cam, regs[0], regs[1], value, set);
}

int usb_rx_trigger(_mi_camera_t *cam, mi_u32 value)
{
    if (rx_type(cam) != USB_RX_FOSTREL || value > 2)
        return MI_CAMERA_NOT_SUPPORTED;
    // A burst count of zero is raised to one; a count already set is kept.
    mi_u32 burst = 0;
    _readRxBitfield(cam, "SensorTriggerControl", "SensorTriggerBurstCount", &burst);
    if (burst == 0)
        _writeRxBitfield(cam, "SensorTriggerControl", "SensorTriggerBurstCount", 1);
    _writeRxBitfield(cam, "SensorTriggerControl", "SensorTriggerEnableControls", 1);
    // Both start bits are cleared first, so that 0 leaves the trigger stopped, 1 goes on to a
    // single burst and 2 sets the enable bit.
    _writeRxBitfield(cam, "SensorTriggerControl", "SensorTriggerEnable", 0);
    int r = _writeRxBitfield(cam, "SensorTriggerControl", "SensorTriggerRunBurst", 0);
    if (value == 2)
        return _writeRxBitfield(cam, "SensorTriggerControl", "SensorTriggerEnable", 1);
    if (value == 0)
        return r;
    // One burst with short pulses; the widths the user set stay.
    mi_u32 high = 0, low = 0;
    const mi_u32 shortWidth = 10;
    // Both widths must be read before the short width of 10 overwrites them, as these locals are
    // the only copy used for the restore.
    usb_rx_trigger_width(cam, MI_TRIGGER_HIGH_WIDTH, &high, nullptr);
    usb_rx_trigger_width(cam, MI_TRIGGER_LOW_WIDTH, &low, nullptr);
    usb_rx_trigger_width(cam, MI_TRIGGER_HIGH_WIDTH, nullptr, &shortWidth);
    usb_rx_trigger_width(cam, MI_TRIGGER_LOW_WIDTH, nullptr, &shortWidth);
    r = _writeRxBitfield(cam, "SensorTriggerControl", "SensorTriggerRunBurst", 1);
    // The restore runs whether or not the burst write succeeded, and the caller gets the result of
    // the burst write.
    usb_rx_trigger_width(cam, MI_TRIGGER_HIGH_WIDTH, nullptr, &high);
    usb_rx_trigger_width(cam, MI_TRIGGER_LOW_WIDTH, nullptr, &low);
    return r;
}

int usb_rx_output_port(_mi_camera_t *cam, mi_u32 value)
{
    if (rx_type(cam) != USB_RX_FOSTREL || value > 1)
        return MI_CAMERA_NOT_SUPPORTED;
    _writeRxBitfield(cam, "ControlReg1", "OutputSelect", value);
    return MI_CAMERA_SUCCESS;
}

int usb_rx_get_output_port(_mi_camera_t *cam, mi_u32 *value)
{
    if (rx_type(cam) != USB_RX_FOSTREL)
        return MI_CAMERA_NOT_SUPPORTED;
    return _readRxBitfield(cam, "ControlReg1", "OutputSelect", value);
}
