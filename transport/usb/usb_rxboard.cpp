// Receiver boards: recognition from the board description's chip names, the
// stop/resume bracket and the lane settings.
#include "usb_rxboard.h"
#include "usb_boardregs.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

namespace {

// Recognises the receiver board, prepares it, and later changes its lane and frame-size settings
// while its buffering is stopped. _USB_Bulk_GetRxBoardType has to run first: it stores the type,
// chip numbers, memory size and HDMI mode in the board context, and the other functions branch on
// that stored type. Lane changes go from _updateRxLanes to a routine for the board and link kind,
// which compares old and new values before writing. _rxStop and _rxResume share a nesting count
// and a saved control value in the same context.
struct rx_row_t {
    const char *name;
    mi_u32 type;
};

const rx_row_t g_RxMiddleBoards[] = {
    {"ZelkonGate", USB_RX_ZELKON},
    {"Quelt Bridge Card", USB_RX_QUELT},
    {"Quelt Bridge Unit", USB_RX_QUELT},
    {"Teldra HX", USB_RX_TELDRA_HX},
    {"QELT Deserializer", USB_RX_DESERIALIZER},
    {"Teldra HXLC", USB_RX_TELDRA_HXLC},
    {"Teldra HXLCX", USB_RX_TELDRA_HXLCX},
    {"FostrelBoard", USB_RX_FOSTREL},
};
// Searched after the middle boards, so a middle board wins even when this chip comes earlier in
// chip order.
const rx_row_t g_RxBaseBoards[] = {{"Pallet3", USB_RX_PALLET3}};

usb_bulk_context_t &board(_mi_camera_t *cam)
{
    // The caller must know that the camera has a board context, as the pointer is not checked
    // here.
    return *usb_board(cam);
}

// The first chip, in chip order, named by a row of the table.
template <size_t N> bool match_chip(_mi_camera_t *cam, const rx_row_t (&table)[N], usb_bulk_context_t &bc)
{
    for (int c = 0; c < cam->num_chips; ++c)
        for (const rx_row_t &row : table)
            if (osal_stricmp(cam->chip[c].chip_name, row.name) == 0) {
                bc.rxBoardType = row.type;
                bc.rxChip = c;
                return true;
            }
    return false;
}

void read_versions(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    // Chips without a version register keep the type found by name.
    if (!_rxRegister(cam, "CHIP_VERSION_REG"))
        return;
    _readRxRegister(cam, "CHIP_VERSION_REG", &bc.rxChipVersion);
    _readRxRegister(cam, "VERSION", &bc.rxFpgaVersion);
    // Some boards share a name and differ in chip version: 204 turns a Quelt into the
    // deserializer, 206 a Teldra HX into its own type.
    if (bc.rxBoardType == USB_RX_QUELT && bc.rxChipVersion == 204)
        bc.rxBoardType = USB_RX_DESERIALIZER;
    if (bc.rxBoardType == USB_RX_TELDRA_HX && bc.rxChipVersion == 206)
        bc.rxBoardType = USB_RX_TELDRA_HX206;
}

void first_settings(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    mi_u32 t = bc.rxBoardType;
    if (t == USB_RX_DESERIALIZER) {
        _writeRxRegister(cam, "DESER_SYNCLOC2", 2);
        _writeRxRegister(cam, "CCPREG", 0x4000);
        _writeRxRegister(cam, "DESER_ROWS_UPPER", 0);
        _writeRxRegister(cam, "DESER_COLUMNS_UPPER", 0);
    }
    // The range test relies on the order of the USB_RX_ constants; a new type placed between these
    // two would be included.
    if (t >= USB_RX_TELDRA_HXLC && t <= USB_RX_FOSTREL)
        _writeRxBitfield(cam, "ControlReg3", "SDRAMTripleBuffer", 1);
}

// The product-4110 board hands its video path to a camera-link or HX receiver.
void take_video_path(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    mi_u32 t = bc.rxBoardType;
    int demo = bc.demoChip;
    // Nothing happens unless the demonstration chip has a selectable video source.
    if (cam->product_id != MI_PALLET_3 || !(t == 6 || t == 7 || t == 8 || t == 10) ||
        !_someBitfield(cam, demo, "ControlReg1", "VideoSource"))
        return;
    _writeSomeBitfield(cam, demo, "ControlReg3", "SDRAMMode", 8);
    _writeSomeBitfield(cam, demo, "ControlReg1", "VideoSource", 0);
    _writeSomeBitfield(cam, demo, "ControlReg1", "BufferMode", 3);
    _writeSomeBitfield(cam, demo, "ControlReg1", "FX3InterfaceMode", 1);
    USB_Bulk_SetSensorPower(cam, 0, 1);
    if (_rxBitfield(cam, "ControlReg2", "DemoOutputRate"))
        _writeRxBitfield(cam, "ControlReg2", "DemoOutputRate", 1);
    if (_rxBitfield(cam, "ControlReg2", "VideoClkSel"))
        _writeSomeBitfield(cam, demo, "ControlReg2", "VideoClkSel", 1);
}

void frame_memory_size(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    mi_u32 t = bc.rxBoardType;
    mi_u32 v = 0;
    if (t == 4 || t == 6 || t == 7 || t == 8) {
        bc.wideTransfer = 1;
        // This figure stands when ControlReg5 is absent or unreadable; otherwise its bit 14
        // decides between 512 and 256.
        bc.frameMemoryMiB = 1024;
        if (_rxRegister(cam, "ControlReg5") && _readRxRegister(cam, "ControlReg5", &v) == MI_CAMERA_SUCCESS)
            bc.frameMemoryMiB = (v & 0x4000) ? 512 : 256;
    } else if (t == USB_RX_PALLET3) {
        bc.frameMemoryMiB = 128;
        if (_readRxRegister(cam, "ControlReg6", &v) == MI_CAMERA_SUCCESS && (v & 0x8000))
            bc.frameMemoryMiB = 512;
        // Checked last, so that product version 38 ends with no frame memory whatever ControlReg6
        // says.
        if (cam->product_version == 38)
            bc.frameMemoryMiB = 0;
    } else if (t == USB_RX_FOSTREL) {
        bc.wideTransfer = 1;
        bc.frameMemoryMiB = 2048;
    }
}

void first_hdmi_mode(_mi_camera_t *cam, usb_bulk_context_t &bc)
{
    // The mode is taken from what the hardware is already showing. It stays off without frame
    // memory, without a line-count register or with HDMI disabled.
    bc.hdmiMode = MI_HDMI_OFF;
    mi_u32 on = 0, lines = 0, clk = 0;
    const char *linesReg =
        _readHdmiRegister(cam, "HDMIActiveLines", &lines) == MI_CAMERA_SUCCESS && _rxRegister(cam, "HDMIActiveLines")
            ? "HDMIActiveLines"
            : "ActiveLines";
    if (!usb_rx_has_frame_memory(bc.rxBoardType) || !_rxRegister(cam, linesReg))
        return;
    if (_readHdmiBitfield(cam, "ControlReg2", "HdmiEnable", &on) != MI_CAMERA_SUCCESS || !on)
        return;
    _readHdmiRegister(cam, linesReg, &lines);
    if (lines == 720) {
        bc.hdmiMode = MI_HDMI_720p60;
        return;
    }
    // The clock select sits in either of two registers, depending on the chip.
    const char *clkReg = _rxBitfield(cam, "ControlReg2", "VideoClkSel") ? "ControlReg2" : "ControlReg1";
    _readRxBitfield(cam, clkReg, "VideoClkSel", &clk);
    bc.hdmiMode = clk ? MI_HDMI_1080p60 : MI_HDMI_1080p30;
}

} // namespace

bool usb_rx_is_fpga(mi_u32 t)
{
    return t == 3 || t == 4 || (t >= 6 && t <= 10);
}

bool usb_rx_has_frame_memory(mi_u32 t)
{
    // The FPGA types of usb_rx_is_fpga without type 3.
    return t == 4 || (t >= 6 && t <= 10);
}

mi_u32 _USB_Bulk_GetRxBoardType(_mi_camera_t *cam)
{
    usb_bulk_context_t *bcp = usb_board(cam);
    if (!bcp)
        return USB_RX_NONE;
    usb_bulk_context_t &bc = *bcp;
    if (bc.rxBoardType != USB_RX_UNKNOWN)
        return bc.rxBoardType;
    // Set before the search, so an unrecognised board is remembered as none and not searched for
    // again, and a nested query during set-up returns at once.
    bc.rxBoardType = USB_RX_NONE;
    if (!match_chip(cam, g_RxMiddleBoards, bc) && !match_chip(cam, g_RxBaseBoards, bc))
        return bc.rxBoardType;
    read_versions(cam, bc);
    // Fetched after read_versions, which may have changed the type.
    mi_u32 t = bc.rxBoardType;
    if (t == 4 || (t >= 6 && t <= 9))
        bc.hdmiChip = bc.rxChip;
    // The HDMI chip must be settled before first_hdmi_mode reads the HDMI registers.
    if (t == USB_RX_FOSTREL)
        bc.hdmiChip = bc.demoChip;
    first_settings(cam, bc);
    take_video_path(cam, bc);
    frame_memory_size(cam, bc);
    first_hdmi_mode(cam, bc);
    return bc.rxBoardType;
}

// ---- stop and resume ------------------------------------------------------------

namespace {

// Waits up to tries x ms for the bitfield to read `want`; false on time-out.
bool wait_rx_bitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 want, int tries, int ms)
{
    for (int i = 0; i < tries; ++i) {
        mi_u32 v = 0;
        if (_readRxBitfield(cam, reg, bitfield, &v) != MI_CAMERA_SUCCESS)
            return false;
        if (v == want)
            return true;
        osal_sleep(ms);
    }
    return false;
}

} // namespace

int _rxStop(_mi_camera_t *cam)
{
    usb_bulk_context_t &bc = board(cam);
    // The outermost stop alone touches the hardware. The count rises even if the stop then fails,
    // so each stop needs its own resume.
    if (bc.rxStopNesting++ > 0)
        return MI_CAMERA_SUCCESS;
    mi_u32 t = bc.rxBoardType;
    if (t != USB_RX_QUELT && !usb_rx_has_frame_memory(t))
        return MI_CAMERA_SUCCESS;
    if (int r = _readRxRegister(cam, "ControlReg1", &bc.rxSavedControl))
        return r;
    // On this board a set bit 0 means stopped. If it was set already there is nothing to do, and
    // the saved value tells _rxResume to leave it set.
    if (t == USB_RX_QUELT)
        return (bc.rxSavedControl & 1) ? MI_CAMERA_SUCCESS
                                       : _writeRxRegister(cam, "ControlReg1", bc.rxSavedControl | 1);
    mi_u32 mask = _rxBitfield(cam, "ControlReg1", "BufferMode");
    if (!(bc.rxSavedControl & mask))
        return MI_CAMERA_SUCCESS;
    int r = _writeRxRegister(cam, "ControlReg1", bc.rxSavedControl & ~mask);
    // Waits about a second for the memory to settle. A time-out is not reported; the result is
    // that of the write.
    wait_rx_bitfield(cam, "ControlReg3", "SDRAMActive", 0, 100, 10);
    return r;
}

int _rxResume(_mi_camera_t *cam)
{
    usb_bulk_context_t &bc = board(cam);
    // A resume without a stop is ignored, and inner resumes just lower the count.
    if (bc.rxStopNesting == 0 || --bc.rxStopNesting > 0)
        return MI_CAMERA_SUCCESS;
    mi_u32 t = bc.rxBoardType;
    mi_u32 v = 0;
    if (t == USB_RX_QUELT) {
        if (bc.rxSavedControl & 1)
            return MI_CAMERA_SUCCESS;
        // Reads the register afresh, so that other bits changed between stop and resume survive.
        if (int r = _readRxRegister(cam, "ControlReg1", &v))
            return r;
        return _writeRxRegister(cam, "ControlReg1", v & ~1u);
    }
    if (!usb_rx_has_frame_memory(t))
        return MI_CAMERA_SUCCESS;
    mi_u32 mask = _rxBitfield(cam, "ControlReg1", "BufferMode");
    if (!(bc.rxSavedControl & mask))
        return MI_CAMERA_SUCCESS;
    if (int r = _readRxRegister(cam, "ControlReg1", &v))
        return r;
    // Puts back the buffer field alone. With mask 0x30, saved 0x0031 and present 0x0202, the
    // result is 0x0232.
    return _writeRxRegister(cam, "ControlReg1", (v & ~mask) | (bc.rxSavedControl & mask));
}

// ---- lanes ---------------------------------------------------------------------

namespace {

// A marker and not a count: it means four lanes with the wide bit set, and must be turned into 4
// before any shift or division.
const mi_u32 kWexLanWideLanes = 0x10000004;

// Writes the register between a stop and a resume when the value changed.
int write_changed(_mi_camera_t *cam, const char *reg, mi_u32 old, mi_u32 now)
{
    if (old == now)
        return MI_CAMERA_SUCCESS;
    _rxStop(cam);
    int r = _writeRxRegister(cam, reg, now);
    _rxResume(cam);
    return r;
}

int mipi_lanes(_mi_camera_t *cam, mi_u32 lanes)
{
    mi_u32 old = 0;
    if (int r = _readRxRegister(cam, "MipiControls", &old))
        return r;
    // The lane field holds the count less one and the phy field one bit per lane: 4 lanes give 3
    // and 0xF.
    mi_u32 now = _merge(old, _rxBitfield(cam, "MipiControls", "MipiActiveLanes"), lanes - 1);
    now = _merge(now, _rxBitfield(cam, "MipiControls", "Mipi4ActivePhy"), (1u << lanes) - 1);
    return write_changed(cam, "MipiControls", old, now);
}

mi_u32 wexlan_mode_bits(mi_u32 lanes, mi_u32 depth)
{
    if (lanes == 3 && depth == 12)
        return 0x234;
    if (lanes == 3 && depth == 14)
        return 0x334;
    if (lanes == 4 && depth == 20)
        return 0x1F4;
    // High nibble: a bit per lane; low nibble: half the depth less one. Four lanes at 12 bits give
    // 0xF5. The pairs above do not follow this pattern.
    return ((((1u << lanes) - 1) & 0xF) << 4) | ((depth / 2 - 1) & 0xF);
}

int wexlan_lanes(_mi_camera_t *cam, mi_u32 given)
{
    bool wide = given == kWexLanWideLanes;
    mi_u32 lanes = wide ? 4 : given;
    mi_u32 depth = cam->context->rx[MI_RX_IDX_BIT_DEPTH];
    mi_u32 old = 0;
    if (int r = _readRxRegister(cam, "WexLanMode", &old))
        return r;
    // The mode goes into bits 4-15, so 0xF5 lands as 0xF50, and the other bits are kept.
    mi_u32 now = (old & 0xFFFF000Fu) | (wexlan_mode_bits(lanes, depth) << 4);
    mi_u32 oldControls = 0;
    _readRxRegister(cam, "WexLanControls", &oldControls);
    mi_u32 controls = wide ? (oldControls | 0x40) : (oldControls & ~0x40u);
    // One bit for each started group of four lanes: 4 lanes give 1, 8 give 3, 12 give 7.
    mi_u32 groups = wide ? 3 : (1u << ((lanes + 3) / 4)) - 1;
    controls = _merge(controls, _rxBitfield(cam, "WexLanControls", "WexLanActiveGroups"), groups);
    int r = write_changed(cam, "WexLanMode", old, now);
    int r2 = write_changed(cam, "WexLanControls", oldControls, controls);
    _updateRxDimensions(cam);
    // Both registers are attempted even if the first fails, and the first error is the one
    // returned.
    return r ? r : r2;
}

int write_if_changed(_mi_camera_t *cam, const char *reg, mi_u32 mask, int shift, mi_u32 field)
{
    mi_u32 old = 0;
    if (int r = _readRxRegister(cam, reg, &old))
        return r;
    mi_u32 now = (old & ~mask) | ((field << shift) & mask);
    return now == old ? MI_CAMERA_SUCCESS : _writeRxRegister(cam, reg, now);
}

int deserializer_lanes(_mi_camera_t *cam, mi_u32 lanes)
{
    struct row_t {
        mi_u32 lanes, depth, control, mode, syncloc;
    };
    static const row_t kRows[] = {{2, 12, 5, 1, 0},  {2, 14, 10, 1, 0}, {3, 12, 4, 1, 15},
                                  {3, 14, 8, 1, 15}, {4, 12, 5, 0, 15}, {4, 20, 0, 3, 15}};
    mi_u32 depth = cam->context->rx[MI_RX_IDX_BIT_DEPTH];
    int r = MI_CAMERA_SUCCESS;
    // A lane and depth pair missing from the table writes none of these registers, but the
    // dimensions are still updated.
    for (const row_t &row : kRows) {
        if (row.lanes != lanes || row.depth != depth)
            continue;
        r = write_if_changed(cam, "DESER_CONTROL1", 0xF000, 12, row.control);
        if (!r)
            r = write_if_changed(cam, "MODECONTROL2", 0x0C00, 10, row.mode);
        if (!r)
            r = write_if_changed(cam, "DESER_SYNCLOC", 0xF000, 12, row.syncloc);
    }
    _updateRxDimensions(cam);
    return r;
}

int zelkon_lanes(_mi_camera_t *cam, mi_u32 lanes)
{
    mi_u32 old = 0;
    if (int r = _readRxRegister(cam, "ControlReg1", &old))
        return r;
    mi_u32 now = (old & ~0x30u) | (((lanes - 1) & 3) << 4);
    // Bit 15 belongs to the handshake and does not count as a change of setting.
    if (((now ^ old) & 0x7FFF) == 0)
        return MI_CAMERA_SUCCESS;
    // The receiver takes a new setting only through its bit-15 handshake.
    if (int r = _writeRxRegister(cam, "ControlReg1", now | 0x8000))
        return r;
    // `now` carries the old bit 15. If that was set, the first write was already the final value;
    // otherwise this one takes the bit down again.
    return (now & 0x8000) ? MI_CAMERA_SUCCESS : _writeRxRegister(cam, "ControlReg1", now);
}

} // namespace

int _updateRxLanes(_mi_camera_t *cam)
{
    usb_bulk_context_t &bc = board(cam);
    const _mi_common_context_t *ctx = cam->context;
    mi_u32 kind = ctx->rx[MI_RX_IDX_TYPE];
    mi_u32 lanes = ctx->rx[MI_RX_IDX_LANES];
    if (kind == static_cast<mi_u32>(MI_RX_UNKNOWN) || !cam->num_chips)
        return MI_CAMERA_SUCCESS;
    // No lane count would make a mask of nothing or shift past the word.
    bool wideWexLan = kind == MI_RX_WEXLAN && lanes == kWexLanWideLanes;
    if (!wideWexLan && (lanes == 0 || lanes > 31))
        return MI_CAMERA_SUCCESS;
    if (usb_rx_is_fpga(bc.rxBoardType) && kind == MI_RX_MIPI)
        return mipi_lanes(cam, lanes);
    if (usb_rx_is_fpga(bc.rxBoardType) && kind == MI_RX_WEXLAN)
        return wexlan_lanes(cam, lanes);
    if (bc.rxBoardType == USB_RX_DESERIALIZER && kind == MI_RX_WEXLAN)
        return deserializer_lanes(cam, lanes);
    // This board is set by lane count whatever the link kind, except for the wide marker.
    if (bc.rxBoardType == USB_RX_ZELKON && !wideWexLan)
        return zelkon_lanes(cam, lanes);
    return MI_CAMERA_SUCCESS;
}

int _updateRxDimensions(_mi_camera_t *cam)
{
    const _mi_common_context_t *ctx = cam->context;
    mi_u32 t = board(cam).rxBoardType;
    bool deserializer = t == USB_RX_DESERIALIZER;
    mi_u32 lanes = ctx->rx[MI_RX_IDX_LANES] == kWexLanWideLanes ? 4 : ctx->rx[MI_RX_IDX_LANES];
    // Zero lanes must be turned away here because the width is divided by the count below.
    if (!cam->sensor || !(usb_rx_is_fpga(t) || deserializer) || ctx->rx[MI_RX_IDX_TYPE] != MI_RX_WEXLAN ||
        ctx->rx[MI_RX_IDX_MODE] == MI_RX_WEXLAN_SPP || lanes == 0)
        return MI_CAMERA_SUCCESS;
    // Pixels per lane: a width of 1920 on 4 lanes gives 480, doubled to 960 below for sensor type
    // 98 at 20 bits.
    mi_u32 line = cam->sensor->width / lanes;
    if (deserializer) {
        int r = _writeRxRegister(cam, "DESER_COLUMNS_LOWER", line);
        int r2 = _writeRxRegister(cam, "DESER_ROWS_LOWER", cam->sensor->height);
        return r ? r : r2;
    }
    if (cam->sensor->sensor_type == 98 && ctx->rx[MI_RX_IDX_BIT_DEPTH] == 20)
        line *= 2;
    // Both lengths change inside one stop, so the receiver does not resume with a new line length
    // and an old frame length. A caller that has already stopped it stays stopped, thanks to the
    // nesting count.
    _rxStop(cam);
    int r = _writeRxRegister(cam, "WexLanLineLength", line);
    int r2 = _writeRxRegister(cam, "WexLanFrameLength", cam->sensor->height);
    _rxResume(cam);
    return r ? r : r2;
}
