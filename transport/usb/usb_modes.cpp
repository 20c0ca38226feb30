// The camera modes that need the board; every other mode is the library's.
#include "usb_boardregs.h"
#include "usb_requests.h"
#include "usb_rxboard.h"

#include "devicelib/mi_modes.h"

namespace {

// Decides, mode by mode, whether a camera setting is served by the board or by the library. The
// two USB_Bulk entry points check that board state exists, then pass the mode to a switch that
// either handles it and hands back a result, or leaves it to _SetMode or _GetMode. Handled modes
// reach registers and bitfields by name, go through the receiver helpers, or just use fields of
// the shared board state. Several setters store the mode first and program the hardware
// afterwards, so that order matters. Products without the needed hardware answer
// MI_CAMERA_NOT_SUPPORTED.
const char kSource[] = "transport/usb_bulk.c";

// Both ends are included, so the callers rely on the numeric order of the product id constants: a
// new id placed between two of them joins the range.
bool in(int pid, int lo, int hi)
{
    return pid >= lo && pid <= hi;
}

bool wide_sizes(_mi_camera_t *cam)
{
    return usb_fw_above(cam, 34);
}

// Sizes 8 and 16 are accepted on every board; 24 and 32 need wide_sizes, and so does 0, which is
// valid for the address size only. A data size of 0 is therefore refused everywhere. A refused
// value is logged and never reaches _SetMode, so the stored size stays as it was.
int set_size(_mi_camera_t *cam, int mode, mi_u32 value)
{
    bool ok = value == 8 || value == 16;
    if (wide_sizes(cam))
        ok = value == 8 || value == 16 || value == 24 || value == 32 || (mode == MI_REG_ADDR_SIZE && value == 0);
    if (!ok)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__);
    return _SetMode(cam, mode, value);
}

// Shared by the reset setter and getter so that both pick the same branch for a product.
// MI_PALLET_2 qualifies only from product version 176 on.
bool reset_on_reset_reg(_mi_camera_t *cam)
{
    int pid = cam->product_id;
    return (pid == MI_PALLET_2 && cam->product_version >= 176) || pid == MI_QUARRY || pid == MI_PALLET_2X;
}

int set_sensor_reset(_mi_camera_t *cam, mi_u32 value)
{
    int demo = usb_demo_chip(cam);
    if (reset_on_reset_reg(cam)) {
        mi_u32 v = 0;
        // The register is read first because only bit 1 may change; if the read fails nothing is
        // written, as the other bits would be unknown.
        if (int r = _readSomeRegister(cam, demo, "RESET_REG", &v))
            return r;
        // Only the lowest bit of the value counts. With v = 5, a value of 1 writes 7 and a value
        // of 0 writes 5 back.
        return _writeSomeRegister(cam, demo, "RESET_REG", (v & ~2u) | ((value & 1) << 1));
    }
    if (usb_is_new_board(cam))
        return _writeSomeBitfield(cam, demo, "ControlReg6", "HeadboardReset", value);
    return MI_CAMERA_NOT_SUPPORTED;
}

int get_sensor_reset(_mi_camera_t *cam, mi_u32 *value)
{
    int demo = usb_demo_chip(cam);
    if (reset_on_reset_reg(cam)) {
        mi_u32 v = 0;
        int r = _readSomeRegister(cam, demo, "SENSOR_POWER", &v);
        *value = (v >> 1) & 1;
        return r;
    }
    if (usb_is_new_board(cam))
        return _readSomeBitfield(cam, demo, "ControlReg6", "HeadboardReset", value);
    return MI_CAMERA_NOT_SUPPORTED;
}

// The hardware flag means "off", so it is inverted at the end: a flag of 1 answers 0. The caller's
// value is written only when the read succeeded.
int get_sensor_power(_mi_camera_t *cam, mi_u32 *value)
{
    mi_u32 off = 0;
    int r = MI_CAMERA_NOT_SUPPORTED;
    if (cam->product_id == MI_PALLET_2X) {
        r = _readSomeRegister(cam, usb_demo_chip(cam), "SENSOR_POWER", &off);
        off &= 1;
    } else if (usb_is_new_board(cam)) {
        int rx = usb_rx_chip(cam);
        // The bitfield may be defined on the receiver chip or on the demonstration chip; the
        // receiver's is preferred when it exists.
        int chip = _someBitfield(cam, rx, "ControlReg6", "HeadboardPower") ? rx : usb_demo_chip(cam);
        r = _readSomeBitfield(cam, chip, "ControlReg6", "HeadboardPower", &off);
    }
    if (r == MI_CAMERA_SUCCESS)
        *value = !off;
    return r;
}

// Older product ranges answer from bit 0 of a memory byte, 400 or 100; new boards answer from a
// vendor request, which can also give 1000. The first branch stores a value even when its read
// fails, the second only on success, so look at the result before using the value.
int get_ship_speed(_mi_camera_t *cam, mi_u32 *value)
{
    int pid = cam->product_id;
    if (in(pid, MI_TORMUL, MI_PALLET_1A) || in(pid, MI_NODSKI, MI_PALLET_2X)) {
        unsigned char b = 0;
        int r = USB_Bulk_ReadXDATAMemory(cam, 0xE67A, &b);
        *value = (b & 1) ? 400 : 100;
        return r;
    }
    if (!usb_is_new_board(cam))
        return MI_CAMERA_NOT_SUPPORTED;
    unsigned char rate = 0;
    int r = usb_vr(cam, VR_GET_I2C_BITRATE, USB_DIR_IN, 0, 0, 1, &rate);
    if (r == MI_CAMERA_SUCCESS)
        *value = rate == 0 ? 100 : rate == 1 ? 400 : 1000;
    return r;
}

// Gates both setting and reading MI_SENSOR_SHUTDOWN, which use the same index 5.
bool shutdown_product(_mi_camera_t *cam)
{
    int pid = cam->product_id;
    return pid == MI_PALLET_2 || pid == MI_PALLET_2X || pid == MI_PALLET_3;
}

// Hardware frame count: the demonstration FPGA's counter.
int get_frame_count(_mi_camera_t *cam, mi_u32 *value)
{
    // The receiver's own counter goes first; any failure there, not just a missing counter, falls
    // through to the demonstration chip.
    if (usb_rx_frame_count(cam, value) == MI_CAMERA_SUCCESS)
        return MI_CAMERA_SUCCESS;
    int demo = usb_demo_chip(cam);
    const char *name = _someRegister(cam, demo, "IFRMSLO")      ? "IFRMSLO"
                       : _someRegister(cam, demo, "FrameCount") ? "FrameCount"
                                                                : nullptr;
    if (!name)
        return MI_CAMERA_NOT_SUPPORTED;
    return _readSomeRegister(cam, demo, name, value);
}

// Like the frame count, this asks the receiver first. The fallback needs both half registers and
// joins them into 32 bits: MS = 1 and LS = 0x2345 give 0x00012345.
int get_frame_time(_mi_camera_t *cam, mi_u32 *value)
{
    if (usb_rx_frame_time(cam, value) == MI_CAMERA_SUCCESS)
        return MI_CAMERA_SUCCESS;
    int demo = usb_demo_chip(cam);
    if (!_someRegister(cam, demo, "FrameTimeMS") || !_someRegister(cam, demo, "FrameTimeLS"))
        return MI_CAMERA_NOT_SUPPORTED;
    mi_u32 ms = 0, ls = 0;
    if (int r = _readSomeRegister(cam, demo, "FrameTimeMS", &ms))
        return r;
    int r = _readSomeRegister(cam, demo, "FrameTimeLS", &ls);
    *value = (ms << 16) | (ls & 0xFFFF);
    return r;
}

// Answers height in the upper 16 bits and width in the lower 16. With 1080 rows, 3840 columns and
// 2 clocks per pixel, the width becomes 1920 and the answer 0x04380780.
int detect_frame_size(_mi_camera_t *cam, mi_u32 *value)
{
    int pid = cam->product_id;
    if (!((pid == MI_PALLET_2 && cam->product_version >= 178) || in(pid, MI_QUARRY, MI_PALLET_3)))
        return MI_CAMERA_NOT_SUPPORTED;
    int demo = usb_demo_chip(cam);
    // Chips name these registers differently, so each name is looked up on its own, and the
    // fallback names are checked again before anything is read.
    const char *rows = _someRegister(cam, demo, "ROWS") ? "ROWS" : "InputFrameSize";
    const char *cols = _someRegister(cam, demo, "COLUMNS") ? "COLUMNS" : "InputLineSize";
    if (!_someRegister(cam, demo, rows) || !_someRegister(cam, demo, cols))
        return MI_CAMERA_NOT_SUPPORTED;
    mi_u32 h = 0, w = 0;
    if (int r = _readSomeRegister(cam, demo, rows, &h))
        return r;
    if (int r = _readSomeRegister(cam, demo, cols, &w))
        return r;
    if (h < 16 && w < 16)
        return MI_CAMERA_ERROR;
    _mi_common_context_t *ctx = cam->context;
    // The column register counts clocks, hence the division; a zero clocksPerPixel skips it and
    // avoids dividing by zero.
    if (ctx->clocksPerPixel)
        w /= ctx->clocksPerPixel;
    if (ctx->bitsPerClock <= 8 && usb_board(cam)->wideTransfer)
        w *= 2;
    *value = (h << 16) | (w & 0xFFFF);
    return MI_CAMERA_SUCCESS;
}

// Average of the non-zero "FX2CNT" readings: at most 40 reads 2 ms apart,
// stopping after 20 of them; 0 when none was non-zero.
mi_u32 average_fx2_count(_mi_camera_t *cam, int demo)
{
    // Summed in 64 bits, since twenty 32-bit readings could overflow a 32-bit sum.
    uint64_t sum = 0;
    mi_u32 seen = 0;
    for (int i = 0; i < 40 && seen < 20; ++i) {
        mi_u32 v = 0;
        if (_readSomeRegister(cam, demo, "FX2CNT", &v) == MI_CAMERA_SUCCESS && v) {
            sum += v;
            ++seen;
        }
        osal_sleep(2);
    }
    return seen ? static_cast<mi_u32>(sum / seen) : 0;
}

// Scales the ratio of the "COLUMNS" reading to the averaged "FX2CNT" by 48000000. The ratio is
// taken in floating point so that its fraction survives: 1500 columns over an average of 1000 give
// 72000000. The call blocks while it samples, with at least 2 ms of sleep per counter reading.
int measure_pixel_clock(_mi_camera_t *cam, mi_u32 *value)
{
    int pid = cam->product_id;
    bool board = (pid == MI_PALLET_2 && cam->product_version >= 178) || pid == MI_QUARRY || pid == MI_QUARRY_XL ||
                 (pid == MI_PALLET_2X && usb_board(cam)->rxBoardType == 1);
    int demo = usb_demo_chip(cam);
    if (!board || !_someRegister(cam, demo, "FX2CNT") || !_someRegister(cam, demo, "COLUMNS"))
        return MI_CAMERA_NOT_SUPPORTED;
    mi_u32 average = average_fx2_count(cam, demo);
    if (!average)
        return MI_CAMERA_ERROR;
    mi_u32 columns = 0;
    // The first try is immediate and later ones wait 20 ms, so a register that stays at zero costs
    // about 780 ms of sleep. Read errors do not end the loop.
    for (int i = 0; i < 40 && columns == 0; ++i) {
        if (i)
            osal_sleep(20);
        _readSomeRegister(cam, demo, "COLUMNS", &columns);
    }
    if (!columns)
        return MI_CAMERA_SUCCESS;
    *value = static_cast<mi_u32>(static_cast<double>(columns) / average * 48000000.0);
    return MI_CAMERA_SUCCESS;
}

int set_output_port(_mi_camera_t *cam, mi_u32 value)
{
    // A port that is already selected returns early, without touching the receiver.
    if (value == cam->context->outputPort)
        return MI_CAMERA_SUCCESS;
    _SetMode(cam, MI_OUTPUT_PORT, value);
    return usb_rx_output_port(cam, value); // only the camera-link receiver has a port switch
}

// Programs the receiver setting a mode holds.
int update_receiver(_mi_camera_t *cam, int mode)
{
    // In the order of the modes MI_RX_TYPE .. MI_RX_MSB_FIRST.
    static int (*const kUpdates[])(_mi_camera_t *) = {
        _updateRxType,     _updateRxLanes,        _updateRxBitDepth,       _updateRxMode,    _updateRxClass,
        _updateRxSyncCode, _updateRxEmbeddedData, _updateRxVirtualChannel, _updateRxMsbFirst};
    // The mode is used as an index, so these nine constants must stay consecutive and in table
    // order; a mode inserted among them needs its entry at the same place. MI_RX_INTERLACED is
    // handled outside the table.
    if (mode >= MI_RX_TYPE && mode <= MI_RX_MSB_FIRST)
        return kUpdates[mode - MI_RX_TYPE](cam);
    return _updateRxInterlaced(cam);
}

// A mode that shapes the frame; when the frame layout is refused the mode
// keeps its value, so that nothing is left half-changed.
int set_frame_mode(_mi_camera_t *cam, int mode, mi_u32 value)
{
    // Must be read before the new value is stored, because it is what gets put back if the frame
    // layout is refused.
    mi_u32 old = 0;
    _GetMode(cam, mode, &old);
    _SetMode(cam, mode, value);
    const _mi_common_context_t &c = *cam->context;
    // The context is held by reference and read after _SetMode, so the new setting is seen here.
    // Of the pair, the setting that is not being changed is passed as 0; MI_LSB_ALIGNED passes
    // both current values.
    int bits = mode == MI_CLOCKS_PER_PIXEL ? 0 : static_cast<int>(c.bitsPerClock);
    int clocks = mode == MI_BITS_PER_CLOCK ? 0 : static_cast<int>(c.clocksPerPixel);
    int r = USB_Bulk_UpdateFrameSize(cam, 0, 0, bits, clocks);
    if (r)
        _SetMode(cam, mode, old);
    return r;
}

// 1: handled here with *result; 0: the library's.
int set_board_mode(_mi_camera_t *cam, int mode, mi_u32 value, int *result)
{
    usb_bulk_context_t *bc = usb_board(cam);
    int &r = *result;
    switch (mode) {
    case MI_REG_ADDR_SIZE:
    case MI_REG_DATA_SIZE:
        // The comma form stores the outcome in *result and then returns 1; the outcome itself,
        // even an error, never decides whether the mode counts as handled.
        return r = set_size(cam, mode, value), 1;
    case MI_PIXCLK_POLARITY:
        r = _SetMode(cam, mode, value);
        // The polarity is programmed only if the mode could be stored.
        return r = r ? r : _updateClockPolarity(cam), 1;
    case MI_SENSOR_POWER:
        return r = USB_Bulk_SetSensorPower(cam, value, 0), 1;
    case MI_SENSOR_RESET:
        return r = set_sensor_reset(cam, value), 1;
    case MI_SHIP_SPEED:
        return r = USB_Bulk_SetShipSpeed(cam, value), 1;
    case MI_SENSOR_SHUTDOWN:
        return r = shutdown_product(cam) ? _setSP(cam, 5, static_cast<int>(value)) : MI_CAMERA_NOT_SUPPORTED, 1;
    case MI_BITS_PER_CLOCK:
    case MI_CLOCKS_PER_PIXEL:
    case MI_LSB_ALIGNED:
        return r = set_frame_mode(cam, mode, value), 1;
    case MI_GRABFRAME_TIMEOUT:
        bc->grabTimeout = value;
        return r = MI_CAMERA_SUCCESS, 1;
    case MI_OUTPUT_PORT:
        return r = set_output_port(cam, value), 1;
    case MI_PIXEL_PACK:
        return r = _SetPixelPack(cam, mode, value), 1;
    case MI_RX_CCIR656:
        // Checked before the store, so a board without this receiver keeps its old mode value.
        if (bc->rxBoardType != USB_RX_PALLET3)
            return r = MI_CAMERA_NOT_SUPPORTED, 1;
        _SetMode(cam, mode, value);
        return r = _updateRxCcir656(cam), 1;
    case MI_RX_TYPE:
    case MI_RX_LANES:
    case MI_RX_BIT_DEPTH:
    case MI_RX_MODE:
    case MI_RX_CLASS:
    case MI_RX_SYNC_CODE:
    case MI_RX_EMBEDDED_DATA:
    case MI_RX_VIRTUAL_CHANNEL:
    case MI_RX_MSB_FIRST:
    case MI_RX_INTERLACED:
        // The update functions get only the camera, not the value, so the mode has to be stored
        // before they run.
        _SetMode(cam, mode, value);
        return r = update_receiver(cam, mode), 1;
    case MI_HDMI_MODE:
        return r = _setHdmiMode(cam, value), 1;
    case MI_MEM_CAPTURE:
        return r = _setMemCapture(cam, value), 1;
    case MI_MEM_CAPTURE_CYCLE:
        return r = _setMemCaptureCycle(cam, value), 1;
    case MI_STEREO_MODE:
        return r = _setStereoMode(cam, value), 1;
    case MI_TRIGGER:
        return r = usb_rx_trigger(cam, value), 1;
    case MI_TRIGGER_HIGH_WIDTH:
    case MI_TRIGGER_LOW_WIDTH:
        return r = usb_rx_trigger_width(cam, mode, nullptr, &value), 1;
    // These two can only be read; refusing them here keeps them from reaching the library's
    // _SetMode.
    case MI_MEM_CAPTURE_PROGRESS:
    case MI_MEM_CAPTURE_MB:
        return r = MI_CAMERA_NOT_SUPPORTED, 1;
    case 64:
        // The value packs two arguments: bits 8 and up are the index, the lowest two bits the
        // setting. 0x503 becomes index 5, setting 3.
        return r = _setSP(cam, static_cast<int>(value >> 8), static_cast<int>(value & 3)), 1;
    default:
        return 0;
    }
}

int get_board_mode(_mi_camera_t *cam, int mode, mi_u32 *value, int *result)
{
    usb_bulk_context_t *bc = usb_board(cam);
    int &r = *result;
    switch (mode) {
    case MI_SENSOR_POWER:
        return r = get_sensor_power(cam, value), 1;
    case MI_SENSOR_RESET:
        return r = get_sensor_reset(cam, value), 1;
    case MI_SHIP_SPEED:
        return r = get_ship_speed(cam, value), 1;
    case MI_HW_FRAME_COUNT:
        return r = get_frame_count(cam, value), 1;
    case MI_SENSOR_SHUTDOWN:
        return r = shutdown_product(cam) ? _getSP(cam, 5, value) : MI_CAMERA_NOT_SUPPORTED, 1;
    // Answers 1 for every driver type except 1.
    case MI_SIMUL_REG_FRAMEGRAB:
        *value = bc->driverType != 1;
        return r = MI_CAMERA_SUCCESS, 1;
    case MI_DETECT_FRAME_SIZE:
        return r = detect_frame_size(cam, value), 1;
    case MI_PIXCLK_FREQ:
        return r = measure_pixel_clock(cam, value), 1;
    case MI_HDMI_MODE:
        *value = bc->hdmiMode;
        return r = MI_CAMERA_SUCCESS, 1;
    case MI_MEM_CAPTURE:
        *value = bc->memCaptureFrames;
        return r = MI_CAMERA_SUCCESS, 1;
    case MI_MEM_CAPTURE_CYCLE:
        *value = bc->memCaptureCycle;
        return r = MI_CAMERA_SUCCESS, 1;
    case MI_MEM_CAPTURE_PROGRESS:
        return r = _getMemCaptureProgress(cam, value), 1;
    case MI_MEM_CAPTURE_MB:
        return r = _getMemCaptureMb(cam, value), 1;
    case MI_HW_FRAME_COUNT_MASK:
        *value = 0xFFFF;
        return r = MI_CAMERA_SUCCESS, 1;
    case MI_GRABFRAME_TIMEOUT:
        *value = bc->grabTimeout;
        return r = MI_CAMERA_SUCCESS, 1;
    case MI_HW_FRAME_TIME:
        return r = get_frame_time(cam, value), 1;
    case MI_TRIGGER_HIGH_WIDTH:
    case MI_TRIGGER_LOW_WIDTH:
        // One helper serves both directions: reading passes the output pointer and a null input,
        // setting does the reverse.
        return r = usb_rx_trigger_width(cam, mode, value, nullptr), 1;
    case MI_OUTPUT_PORT:
        return r = usb_rx_get_output_port(cam, value), 1;
    case 64:
        // Here *value is also an input: the caller puts the index in bits 8 and up before the
        // call, so 0x500 asks for index 5.
        return r = _getSP(cam, static_cast<int>(*value >> 8), value), 1;
    default:
        return 0;
    }
}

} // namespace

int USB_Bulk_SetMode(_mi_camera_t *cam, int mode, mi_u32 value)
{
    // The helpers use the board state without checking it again, so this test must come before the
    // switch.
    if (!usb_board(cam))
        return MI_CAMERA_ERROR;
    int r = MI_CAMERA_SUCCESS;
    if (set_board_mode(cam, mode, value, &r))
        return r;
    return _SetMode(cam, mode, value);
}

int USB_Bulk_GetMode(_mi_camera_t *cam, int mode, mi_u32 *value)
{
    // The getters write through the pointer unchecked, so a null one is turned away here.
    if (!usb_board(cam) || !value)
        return MI_CAMERA_ERROR;
    int r = MI_CAMERA_SUCCESS;
    if (get_board_mode(cam, mode, value, &r))
        return r;
    return _GetMode(cam, mode, value);
}
