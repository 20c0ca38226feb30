// The receiver, HDMI and stereo chips by register name, HDMI output, memory
// capture and the stereo base board.
#include "usb_boardregs.h"
#include "usb_rxboard.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>

namespace {

// Reaches the receiver, HDMI and stereo chips by register name and keeps the board's HDMI,
// memory-capture and stereo state in step with them. The short wrappers only add the chip index
// from the board record to the shared by-name accessors. The HDMI and capture setters store their
// choice in that record and then call _updateHdmiOperationMode to act on it. The stereo functions
// depend on _USB_Bulk_GetStereoBoardType having run first: until it sets stereoBoardType to 2 they
// leave the stereo chip alone.
int rx_chip(_mi_camera_t *cam)
{
    return usb_board(cam)->rxChip;
}

int hdmi_chip(_mi_camera_t *cam)
{
    return usb_board(cam)->hdmiChip;
}

int stereo_chip(_mi_camera_t *cam)
{
    return usb_board(cam)->stereoChip;
}

} // namespace

_mi_reg_data_t *_rxRegister(_mi_camera_t *cam, const char *name)
{
    return _someRegister(cam, rx_chip(cam), name);
}

mi_u32 _rxBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield)
{
    return _someBitfield(cam, rx_chip(cam), reg, bitfield);
}

int _readRxRegister(_mi_camera_t *cam, const char *name, mi_u32 *value)
{
    return _readSomeRegister(cam, rx_chip(cam), name, value);
}

int _readRxBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 *value)
{
    return _readSomeBitfield(cam, rx_chip(cam), reg, bitfield, value);
}

int _writeRxRegister(_mi_camera_t *cam, const char *name, mi_u32 value)
{
    return _writeSomeRegister(cam, rx_chip(cam), name, value);
}

int _writeRxBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 value)
{
    return _writeSomeBitfield(cam, rx_chip(cam), reg, bitfield, value);
}

int _readHdmiRegister(_mi_camera_t *cam, const char *name, mi_u32 *value)
{
    return _readSomeRegister(cam, hdmi_chip(cam), name, value);
}

int _readHdmiBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 *value)
{
    return _readSomeBitfield(cam, hdmi_chip(cam), reg, bitfield, value);
}

int _writeHdmiRegister(_mi_camera_t *cam, const char *name, mi_u32 value)
{
    return _writeSomeRegister(cam, hdmi_chip(cam), name, value);
}

int _readStereoRegister(_mi_camera_t *cam, const char *name, mi_u32 *value)
{
    return _readSomeRegister(cam, stereo_chip(cam), name, value);
}

int _readStereoBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 *value)
{
    return _readSomeBitfield(cam, stereo_chip(cam), reg, bitfield, value);
}

int _writeStereoRegister(_mi_camera_t *cam, const char *name, mi_u32 value)
{
    return _writeSomeRegister(cam, stereo_chip(cam), name, value);
}

// The RGB cases change only the format and keep the sync 0 and rgb 1 set before the switch; YCbCr
// and the default case replace all three.
void _socDataFormat(_mi_camera_t *cam, int *format, int *sync, int *rgb)
{
    const usb_bulk_context_t *bc = usb_board(cam);
    mi_u32 bits = cam->context->bitsPerClock;
    // Counts as sixteen bits on a bus that wide, or on a bus of up to 8 bits with wideTransfer set
    // and the receiver and HDMI registers on different chips. So 8-bit YCbCr with wideTransfer
    // gets format 8 with rxChip 0 and hdmiChip 1, but format 0 when both are the same chip. A
    // 10-bit bus never qualifies.
    bool sixteen = bits >= 16 || (bits <= 8 && bc->wideTransfer && bc->rxChip != bc->hdmiChip);
    int type = cam->sensor ? static_cast<int>(cam->sensor->image_type) : 0;
    *sync = 0;
    *rgb = 1;
    switch (type) {
    case MI_YCBCR:
        *format = sixteen ? 8 : 0;
        *sync = 3;
        *rgb = 0;
        return;
    case MI_RGB565:
    case MI_RGB555L:
    case MI_RGB555M:
        *format = 1;
        return;
    case MI_RGB555:
        *format = 2;
        return;
    case MI_RGB444X:
        *format = 3;
        return;
    case MI_RGBX444:
        *format = 4;
        return;
    case MI_RGB24:
        *format = 5;
        return;
    default:
        *format = 0;
        *sync = 2;
        *rgb = 0;
    }
}

// ---- HDMI output -----------------------------------------------------------------

namespace {

struct adv_row_t {
    int reg, value;
};

// The row with a negative register ends the table, and the loop in _updateHdmiTransmitter relies
// on it. The two tables differ only in registers 0x15, 0x16 and 0x55, so a change to another row
// usually belongs in both.
const adv_row_t g_ADV7510_HDMI_RGB[] = {{0x41, 0x10}, {0x98, 0x03}, {0x9C, 0x30}, {0x9D, 0x61}, {0xA2, 0xA4},
                                        {0xA3, 0xA4}, {0xDE, 0x9C}, {0x15, 0x00}, {0x16, 0x38}, {0x17, 0x02},
                                        {0x48, 0x10}, {0x55, 0x00}, {0xAF, 0x06}, {-1, -1}};
const adv_row_t g_ADV7510_HDMI_YCBCR[] = {{0x41, 0x10}, {0x98, 0x03}, {0x9C, 0x30}, {0x9D, 0x61}, {0xA2, 0xA4},
                                          {0xA3, 0xA4}, {0xDE, 0x9C}, {0x15, 0x01}, {0x16, 0xF8}, {0x17, 0x02},
                                          {0x48, 0x10}, {0x55, 0x20}, {0xAF, 0x06}, {-1, -1}};
const mi_u32 kTransmitterShip = 0x72;

// write_timing pairs these names with the value arrays by position, so their order must match
// every array in _updateHdmiFrameBufferTiming.
const char *const kTimingNames[10] = {"HSyncOffset", "HSyncWidth", "ActiveHorizOffset", "ActivePixels", "LineLength",
                                      "VSyncOffset", "VSyncWidth", "ActiveVertOffset",  "ActiveLines",  "FrameLines"};

int write_timing(_mi_camera_t *cam, const mi_u32 (&values)[10])
{
    // Receivers from USB_RX_PALLET3 upwards carry a prefix on these names: "HDMILineLength" there,
    // "LineLength" on earlier types.
    bool prefixed = usb_board(cam)->rxBoardType >= USB_RX_PALLET3;
    int r = MI_CAMERA_SUCCESS;
    for (int i = 0; i < 10; ++i) {
        char name[64];
        snprintf(name, sizeof name, "%s%s", prefixed ? "HDMI" : "", kTimingNames[i]);
        // A failed write does not stop the rest; the last failure is what the caller gets.
        if (int w = _writeHdmiRegister(cam, name, values[i]))
            r = w;
    }
    return r;
}

} // namespace

// The sensor's frame as the board sees it on its bus.
void usb_hdmi_frame(_mi_camera_t *cam, mi_u32 *width, mi_u32 *height)
{
    const _mi_sensor_t *s = cam->sensor;
    *width = s ? s->width.load() : 0;
    *height = s ? s->height.load() : 0;
    const _mi_common_context_t *ctx = cam->context;
    bool twenty = ctx->rx[MI_RX_IDX_TYPE] == MI_RX_PARALLEL && ctx->bitsPerClock == 20;
    // With wideTransfer, a bus of up to 8 bits at one clock per pixel counts half the width: a
    // 1280-pixel line is reported as 640.
    if (usb_board(cam)->wideTransfer && ctx->bitsPerClock <= 8 && ctx->clocksPerPixel == 1 && !twenty)
        *width /= 2;
}

int _updateHdmiFrameBufferTiming(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc || !usb_rx_has_frame_memory(bc->rxBoardType))
        return MI_CAMERA_SUCCESS;
    // Values follow kTimingNames: here 1920 active pixels in a line of 2200 and 1080 active lines
    // in a frame of 1125. Both 1080p modes share this row.
    static const mi_u32 k1080[10] = {8, 44, 199, 1920, 2200, 4, 5, 40, 1080, 1125};
    static const mi_u32 k720[10] = {8, 40, 267, 1280, 1650, 5, 5, 25, 720, 750};
    if (bc->hdmiMode == MI_HDMI_1080p60 || bc->hdmiMode == MI_HDMI_1080p30)
        return write_timing(cam, k1080);
    if (bc->hdmiMode == MI_HDMI_720p60)
        return write_timing(cam, k720);
    // Outside the fixed HDMI modes only USB_RX_TELDRA_HX has its timing follow the sensor's frame;
    // other receivers keep what they have.
    if (bc->rxBoardType != USB_RX_TELDRA_HX)
        return MI_CAMERA_SUCCESS;
    mi_u32 w = 0, h = 0;
    usb_hdmi_frame(cam, &w, &h);
    // The product is taken in 64 bits so that a large width cannot overflow. A width of 1280 gives
    // 1288 * 1485 / 960 = 1992. The floor of w + 26 covers the 18 counts before the active pixels
    // and 8 after them, and wins only for tiny widths: at w = 0 it is 26 against 12.
    mi_u32 line = std::max(static_cast<mi_u32>((static_cast<uint64_t>(w) + 8) * 1485 / 960), w + 26);
    const mi_u32 sized[10] = {2, 8, 18, w, line, 2, 2, 6, h, h + 8};
    return write_timing(cam, sized);
}

// hdmiSetup remembers which table the transmitter holds, 2 for RGB and 1 for YCbCr, so an
// unchanged choice costs no writes; 0 forces them. The board record must exist, which _setHdmiMode
// checks before calling.
int _updateHdmiTransmitter(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    mi_u32 wanted = bc->hdmiRgb ? 2 : 1;
    if (wanted == bc->hdmiSetup || !usb_rx_has_frame_memory(bc->rxBoardType))
        return MI_CAMERA_SUCCESS;
    mi_u32 t = bc->rxBoardType;
    // On these receivers the transmitter's I2C path is switched on just around the table writes.
    // It is switched off again even when a write fails, since the loop ends without returning.
    bool gate = t == 6 || t == 7 || t == 9 || t == 10;
    int hdmi = bc->hdmiChip;
    if (gate)
        _writeSomeBitfield(cam, hdmi, "ControlReg2", "HDMII2CEnable", 1);
    // The table rows are 8-bit registers with 8-bit values, so both sizes must be set before the
    // first write.
    _SetMode(cam, MI_REG_ADDR_SIZE, 8);
    _SetMode(cam, MI_REG_DATA_SIZE, 8);
    osal_sleep(33);
    int r = MI_CAMERA_SUCCESS;
    for (const adv_row_t *row = bc->hdmiRgb ? g_ADV7510_HDMI_RGB : g_ADV7510_HDMI_YCBCR; row->reg >= 0 && !r; ++row)
        r = USB_Bulk_WriteRegister(cam, kTransmitterShip, static_cast<mi_u32>(row->reg),
                                   static_cast<mi_u32>(row->value));
    if (gate)
        _writeSomeBitfield(cam, hdmi, "ControlReg2", "HDMII2CEnable", 0);
    // Recorded only after every row went through, so a failed set-up is tried again on the next
    // call.
    if (r == MI_CAMERA_SUCCESS)
        bc->hdmiSetup = wanted;
    return r;
}

int _setHdmiMode(_mi_camera_t *cam, mi_u32 mode)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc || !usb_rx_has_frame_memory(bc->rxBoardType))
        return MI_CAMERA_NOT_SUPPORTED;
    // Unknown modes, 4 and above, turn the output off instead of being refused.
    if (mode >= 4)
        mode = MI_HDMI_OFF;
    // A new mode forces the transmitter table to be written again. Setting the same mode leaves
    // hdmiSetup alone, so the table is then rewritten only if hdmiRgb changed or the last attempt
    // failed.
    if (mode != bc->hdmiMode)
        bc->hdmiSetup = 0;
    bc->hdmiMode = mode;
    _updateHdmiOperationMode(cam);
    if (mode == MI_HDMI_OFF)
        _updateHdmiFrameBufferTiming(cam);
    else
        _updateHdmiTransmitter(cam);
    return MI_CAMERA_SUCCESS;
}

// ---- memory capture ----------------------------------------------------------------

int _setMemCapture(_mi_camera_t *cam, mi_u32 frames)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc || !usb_rx_has_frame_memory(bc->rxBoardType))
        return MI_CAMERA_NOT_SUPPORTED;
    // The range check below needs a real operation mode, so an unset one is worked out first.
    if (bc->rxOperationMode == USB_OP_UNSET)
        _updateHdmiOperationMode(cam);
    // A running capture is ended before a new one is set up; when 0 frames were asked for, ending
    // it was the whole job.
    if (usb_end_mem_capture(cam, *bc) && frames == 0)
        return MI_CAMERA_SUCCESS;
    if (bc->rxOperationMode < USB_OP_LIVE || bc->rxOperationMode > USB_OP_READOUT)
        return MI_CAMERA_ERROR;
    if (frames == 0)
        return MI_CAMERA_SUCCESS;
    mi_u32 bufferSize = cam->sensor ? cam->sensor->buffer_size.load() : 0;
    // Without a frame size there is nothing to count frames of.
    if (bufferSize == 0)
        return MI_CAMERA_ERROR;
    // The limit is one frame less than fits. With 512 MiB and 4,147,200-byte frames, 129 fit and
    // the limit is 128, so a request for 200 becomes 128 and one for 50 stays 50. The shift is
    // done in 64 bits because 4096 MiB would overflow 32.
    uint64_t fit = (static_cast<uint64_t>(bc->frameMemoryMiB) << 20) / bufferSize;
    uint64_t limit = fit ? fit - 1 : 0;
    bc->memCaptureFrames = static_cast<mi_u32>(std::min<uint64_t>(frames, limit));
    _updateHdmiOperationMode(cam);
    return MI_CAMERA_SUCCESS;
}

int _setMemCaptureCycle(_mi_camera_t *cam, mi_u32 cycle)
{
    usb_bulk_context_t *bc = usb_board(cam);
    mi_u32 t = bc ? bc->rxBoardType : static_cast<mi_u32>(USB_RX_NONE);
    // Only these two receivers can change the cycle. Any capture is ended first, so a recording
    // never switches cycle midway.
    if (t == USB_RX_PALLET3 || t == USB_RX_FOSTREL) {
        if (bc->rxOperationMode == USB_OP_UNSET)
            _updateHdmiOperationMode(cam);
        usb_end_mem_capture(cam, *bc);
        if (bc->rxOperationMode < USB_OP_LIVE || bc->rxOperationMode > USB_OP_READOUT)
            return MI_CAMERA_ERROR;
        bc->memCaptureCycle = cycle;
        return _updateHdmiOperationMode(cam);
    }
    // The HX receivers only record until their memory is full.
    if (usb_rx_has_frame_memory(t) && cycle == MI_MEM_CAPTURE_LINEAR)
        return MI_CAMERA_SUCCESS;
    return MI_CAMERA_NOT_SUPPORTED;
}

int _getMemCaptureMb(_mi_camera_t *cam, mi_u32 *out)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc || !usb_rx_has_frame_memory(bc->rxBoardType))
        return MI_CAMERA_NOT_SUPPORTED;
    *out = bc->frameMemoryMiB;
    return MI_CAMERA_SUCCESS;
}

int _getMemCaptureProgress(_mi_camera_t *cam, mi_u32 *out)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc || !usb_rx_has_frame_memory(bc->rxBoardType))
        return MI_CAMERA_NOT_SUPPORTED;
    mi_u32 count = bc->memCaptureFrames;
    mi_u32 op = bc->rxOperationMode;
    // A count of 0 must not get into this branch, because the circular case divides by it.
    if (op == USB_OP_CAPTURE && count) {
        mi_u32 stored = 0;
        // A circular capture reports its place in the ring: start count 1000, FrameCount 1130 and
        // 100 frames give 130 % 100 = 30. A linear one reports the frames stored, held to the
        // number asked for.
        if (bc->memCaptureCycle == MI_MEM_CAPTURE_CIRCULAR) {
            _readRxRegister(cam, "FrameCount", &stored);
            *out = (stored - bc->memCaptureStartCount) % count;
        } else {
            _readRxRegister(cam, "SDRAMRdFrameCount", &stored);
            *out = std::min(count, stored);
        }
        return MI_CAMERA_SUCCESS;
    }
    if (op >= USB_OP_LIVE && op <= USB_OP_FRAME_BUFFER) {
        *out = 0;
        return MI_CAMERA_SUCCESS;
    }
    if (op == USB_OP_READOUT) {
        *out = count;
        return MI_CAMERA_SUCCESS;
    }
    return MI_CAMERA_NOT_SUPPORTED;
}

// ---- stereo base board --------------------------------------------------------------

namespace {

void init_stereo_board(_mi_camera_t *cam, mi_u32 base)
{
    struct step_t {
        mi_u32 addr, value;
        int waitAfter;
    };
    // Order matters: addresses 0x23, 0x04 and 0x21 are written more than once with different
    // values, and some writes need a wait after them, so rows must not be sorted or merged.
    static const step_t kSteps[] = {{0x23, 0, 0}, {0x04, 0, 10},    {0x05, 0xF03, 0}, {0x21, 3, 0}, {0x23, 0xC03, 10},
                                    {0x21, 0, 0}, {0x21, 0xC0, 10}, {0x04, 3, 0},     {0x16, 9, 0}, {0x01, 0x40, 0}};
    for (const step_t &s : kSteps) {
        USB_Bulk_WriteRegister(cam, base, s.addr, s.value);
        if (s.waitAfter)
            osal_sleep(s.waitAfter);
    }
}

} // namespace

// The answer is kept in stereoBoardType: 0 means not looked for yet, 1 no stereo base board, 2
// found. The chips are searched and the board set up only on the first call.
mi_u32 _USB_Bulk_GetStereoBoardType(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc)
        return 1;
    if (bc->stereoBoardType)
        return bc->stereoBoardType;
    bc->stereoBoardType = 1;
    // The type doubles as the loop's stop condition, so the first chip with the name wins.
    for (int c = 0; c < cam->num_chips && bc->stereoBoardType == 1; ++c)
        if (osal_stricmp(cam->chip[c].chip_name, "SOCRASTEM_3D_BASEBOARD") == 0) {
            bc->stereoBoardType = 2;
            bc->stereoChip = c;
        }
    if (bc->stereoBoardType != 2)
        return bc->stereoBoardType;
    _readStereoRegister(cam, "CHIP_VERSION_REG", &bc->stereoChipVersion);
    mi_u32 width = 0;
    // A LineWidth that reads as 0 is taken to mean the board has not been set up. Writing 1280
    // afterwards makes it non-zero, so a board already running is not initialised again.
    if (_someRegister(cam, bc->stereoChip, "LineWidth") && _readStereoRegister(cam, "LineWidth", &width) == 0 &&
        width == 0) {
        // init_stereo_board writes by raw address, so the chip's own address and data sizes have
        // to be in force first.
        _SetMode(cam, MI_REG_ADDR_SIZE, cam->chip[bc->stereoChip].addr_size);
        _SetMode(cam, MI_REG_DATA_SIZE, cam->chip[bc->stereoChip].data_size);
        init_stereo_board(cam, cam->chip[bc->stereoChip].base_addr);
        _writeStereoRegister(cam, "LineWidth", 1280);
    }
    return bc->stereoBoardType;
}

int _USB_Bulk_GetStereoBoardMode(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc || bc->stereoBoardType != 2)
        return MI_CAMERA_NOT_SUPPORTED;
    mi_u32 sel = 0, stereo = 0, eight = 0;
    _readStereoBitfield(cam, "OutputReg", "OutputSel", &sel);
    _readStereoBitfield(cam, "StereoCamera", "StereoSelect", &stereo);
    _readStereoBitfield(cam, "StereoCamera", "EightBitMode", &eight);
    // The output selector decides first: 2 is left and 3 is right, as in the rows of
    // _setStereoMode. Only for other values does StereoSelect choose between blend and row-wise.
    int mode = sel == 2 ? MI_STEREO_LEFT : sel == 3 ? MI_STEREO_RIGHT : stereo ? MI_STEREO_BLEND : MI_STEREO_ROWWISE;
    _SetMode(cam, MI_STEREO_MODE, static_cast<mi_u32>(mode));
    _SetMode(cam, MI_LSB_ALIGNED, sel == 2 ? 1 : 0);
    bc->wideTransfer = (sel == 2 || sel == 3) ? 0 : eight;
    return MI_CAMERA_SUCCESS;
}

int _updateStereoFrame(_mi_camera_t *cam, bool sizeGiven, bool depthGiven)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc || bc->stereoBoardType != 2 || !cam->sensor)
        return MI_CAMERA_SUCCESS;
    const _mi_common_context_t *ctx = cam->context;
    mi_u32 bits = ctx->bitsPerClock;
    mi_u32 mode = 0;
    _GetMode(cam, MI_STEREO_MODE, &mode);
    int r = MI_CAMERA_SUCCESS;
    // The row-wise and the 8-bit halvings add up: 2560 pixels, row-wise, 8 bits at one clock per
    // pixel, give a LineWidth of 640. The register is written only when it differs.
    if (sizeGiven) {
        mi_u32 width = cam->sensor->width;
        if (mode == MI_STEREO_ROWWISE)
            width /= 2;
        if (bits <= 8 && ctx->clocksPerPixel == 1)
            width /= 2;
        mi_u32 old = 0;
        if (_readStereoRegister(cam, "LineWidth", &old) == MI_CAMERA_SUCCESS && old != width)
            r = _writeStereoRegister(cam, "LineWidth", width);
    }
    if (!depthGiven)
        return r;
    // For up to 8 bits these must agree with outBits in _setStereoMode, since both functions write
    // the same field; mode 3 and above give 0 here.
    static const mi_u32 kDepthByMode[3] = {4, 0, 4};
    mi_u32 depth = bits > 8 ? (bits - 8) / 2 : mode < 3 ? kDepthByMode[mode] : 0;
    mi_u32 out = 0, st = 0;
    if (_readStereoRegister(cam, "OutputReg", &out) == MI_CAMERA_SUCCESS) {
        // Only bits 4 to 6 change. At 12 bits the depth is (12 - 8) / 2 = 2, so an OutputReg of
        // 0x02 becomes 0x22.
        mi_u32 now = (out & ~0x70u) | ((depth & 7) << 4);
        if (now != out)
            r = _writeStereoRegister(cam, "OutputReg", now);
    }
    if (_readStereoRegister(cam, "StereoCamera", &st) == MI_CAMERA_SUCCESS) {
        mi_u32 now = bits <= 8 ? (st | 8u) : (st & ~8u);
        if (now != st)
            r = _writeStereoRegister(cam, "StereoCamera", now);
    }
    return r;
}

int _reapplyHdmi(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    mi_u32 t = bc ? bc->rxBoardType : static_cast<mi_u32>(USB_RX_NONE);
    if (!(t == 4 || (t >= 6 && t <= 9)))
        return MI_CAMERA_SUCCESS;
    // Passing the stored mode back keeps hdmiSetup, so the operation mode is refreshed without
    // needlessly rewriting the transmitter. With HDMI off only the frame timing is refreshed.
    return bc->hdmiMode != MI_HDMI_OFF ? _setHdmiMode(cam, bc->hdmiMode) : _updateHdmiFrameBufferTiming(cam);
}

int _setStereoMode(_mi_camera_t *cam, mi_u32 mode)
{
    usb_bulk_context_t *bc = usb_board(cam);
    // Without the stereo base board the mode is only stored; there are no registers to change.
    if (!bc || bc->stereoBoardType != 2)
        return _SetMode(cam, MI_STEREO_MODE, mode);
    struct row_t {
        mi_u32 wide, lsb, sel, outBits, stereoBits;
    };
    static const row_t kModes[4] = {{0, 1, 2, 4, 0}, {0, 0, 3, 0, 0}, {1, 0, 0, 4, 0}, {0, 0, 0, 0, 1}};
    // A mode of 4 or more keeps the current wideTransfer and alignment and clears the register
    // fields.
    row_t row = mode < 4 ? kModes[mode] : row_t{bc->wideTransfer, cam->context->lsbAligned, 0, 0, 0};
    bc->wideTransfer = row.wide;
    _SetMode(cam, MI_STEREO_MODE, mode);
    _SetMode(cam, MI_LSB_ALIGNED, row.lsb);
    mi_u32 out = 0, st = 0;
    int r = _readStereoRegister(cam, "OutputReg", &out);
    if (!r)
        r = _readStereoRegister(cam, "StereoCamera", &st);
    if (r)
        return r;
    // Replaces the selector in bits 0 and 1 and the depth in bits 4 to 6, and keeps the rest. Mode
    // 0 turns an OutputReg of 0x05 into 0x04 | 0x02 | 0x40 = 0x46.
    mi_u32 newOut = (out & ~0x73u) | row.sel | (row.outBits << 4);
    mi_u32 newSt = (st & ~0x30u) | (row.stereoBits << 4);
    if (newOut != out)
        r = _writeStereoRegister(cam, "OutputReg", newOut);
    // StereoCamera is written only if the OutputReg step succeeded, so the first failure is the
    // one returned.
    if (!r && newSt != st)
        r = _writeStereoRegister(cam, "StereoCamera", newSt);
    return r;
}
