// The receiver settings besides the lanes: input type, bit depth, WexLan
// mode and sync code, embedded data, virtual channel, bit order, CCP class,
// BT.656 and interlace, each in the form its receiver board takes.
#include "usb_boardregs.h"
#include "usb_rxboard.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

namespace {

// Carries the receiver settings of the camera context into the registers of the receiver board
// that is fitted. Each update picks a register and field by board type and receiver kind, then
// passes the new bits to a change helper that reads the register and merges them in. A setting
// that the board or the kind does not use counts as success, not as an error. A type change
// programs the kind first and, on boards that keep the settings in separate fields, runs the other
// updates again. The updates take their values from the context, so it must hold the new setting
// before the call.
mi_u32 rx(_mi_camera_t *cam, int index)
{
    return cam->context->rx[index];
}

mi_u32 rx_kind(_mi_camera_t *cam)
{
    return rx(cam, MI_RX_IDX_TYPE);
}

mi_u32 board_type(_mi_camera_t *cam)
{
    return usb_board(cam)->rxBoardType;
}

// Every update does nothing while the receiver kind is unknown.
bool idle(_mi_camera_t *cam)
{
    // The board context is tested first. Once this returns false, an update may call board_type,
    // which dereferences that context without a test of its own.
    return !usb_board(cam) || rx_kind(cam) == static_cast<mi_u32>(MI_RX_UNKNOWN) || !cam->num_chips;
}

// The field is masked after the shift, so an oversized value loses its upper bits instead of
// spilling into its neighbours. With v 0x1F, mask 0xF0 and shift 4, the fields 3 and 0x13 both
// give 0x3F.
mi_u32 set_bits(mi_u32 v, mi_u32 mask, int shift, mi_u32 field)
{
    return (v & ~mask) | ((field << shift) & mask);
}

// A read-modify-write of a receiver register between a stop and a resume,
// written only when the value changes.
template <typename Fn> int change_rx(_mi_camera_t *cam, const char *reg, Fn fn, bool bracket = true)
{
    // A register absent from the board description means the board has no such setting, which is
    // reported as success.
    if (!_rxRegister(cam, reg))
        return MI_CAMERA_SUCCESS;
    mi_u32 old = 0;
    if (int r = _readRxRegister(cam, reg, &old))
        return r;
    mi_u32 now = fn(old);
    if (now == old)
        return MI_CAMERA_SUCCESS;
    if (bracket)
        _rxStop(cam);
    // The resume follows even a failed write, so every stop made here is paired; the caller still
    // gets the write's result.
    int r = _writeRxRegister(cam, reg, now);
    if (bracket)
        _rxResume(cam);
    return r;
}

int change_bitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 value, bool bracket = true)
{
    // A zero mask means the bitfield is not described for this board, so there is nothing to
    // program.
    mi_u32 mask = _rxBitfield(cam, reg, bitfield);
    if (!mask)
        return MI_CAMERA_SUCCESS;
    return change_rx(
        cam, reg, [&](mi_u32 v) { return _merge(v, mask, value); }, bracket);
}

// The dual-MIPI receiver takes "ControlReg1" through its bit-15 handshake;
// only bits 0 to 14 count as a change.
template <typename Fn> int change_zelkon(_mi_camera_t *cam, Fn fn)
{
    mi_u32 old = 0;
    if (int r = _readRxRegister(cam, "ControlReg1", &old))
        return r;
    mi_u32 now = fn(old);
    if (((now ^ old) & 0x7FFF) == 0)
        return MI_CAMERA_SUCCESS;
    // The value goes out with bit 15 set and then again without it: 0x0012 is sent as 0x8012, then
    // 0x0012. If the register already read back with bit 15 set, the first write is also the final
    // value and the second is left out.
    if (int r = _writeRxRegister(cam, "ControlReg1", now | 0x8000))
        return r;
    return (now & 0x8000) ? MI_CAMERA_SUCCESS : _writeRxRegister(cam, "ControlReg1", now);
}

// The serial adapter takes its "ControlReg1" with bit 0 set.
int change_quelt(_mi_camera_t *cam, mi_u32 mask, int shift, mi_u32 field)
{
    mi_u32 old = 0;
    if (int r = _readRxRegister(cam, "ControlReg1", &old))
        return r;
    // Bit 0 is raised alone before the field changes and dropped again afterwards if it was clear
    // at the start. For old 0x20 and type code 2 the writes are 0x21, 0x23 and 0x22. The result
    // returned is that of the middle write, which carries the new field.
    if (!(old & 1))
        _writeRxRegister(cam, "ControlReg1", old | 1);
    int r = _writeRxRegister(cam, "ControlReg1", set_bits(old, mask, shift, field) | 1);
    if (!(old & 1))
        _writeRxRegister(cam, "ControlReg1", set_bits(old, mask, shift, field) & ~1u);
    return r;
}

bool frame_memory(_mi_camera_t *cam)
{
    return usb_rx_has_frame_memory(board_type(cam));
}

bool fpga(_mi_camera_t *cam)
{
    return usb_rx_is_fpga(board_type(cam));
}

// Each board numbers the receiver kinds differently, so the caller supplies the codes; parallel
// and every kind not named here take `other`.
int kind_code(mi_u32 kind, mi_u32 ccp, mi_u32 mipi, mi_u32 wexlan, mi_u32 other)
{
    return static_cast<int>(kind == MI_RX_CCP      ? ccp
                            : kind == MI_RX_MIPI   ? mipi
                            : kind == MI_RX_WEXLAN ? wexlan
                                                   : other);
}

int zelkon_type(_mi_camera_t *cam)
{
    mi_u32 kind = rx_kind(cam);
    if (kind != MI_RX_PARALLEL && kind != MI_RX_MIPI && kind != MI_RX_CCP)
        return MI_CAMERA_SUCCESS;
    return change_zelkon(cam, [&](mi_u32 old) {
        // The mask clears bits 0 to 1 (kind) and 4 to 12 (lanes, virtual channel, depth, embedded
        // data, class), and the rest of the register stays. One write therefore sets the kind
        // together with its settings.
        mi_u32 v = old & ~0x1FF3u;
        bool noEmbedded = !rx(cam, MI_RX_IDX_EMBEDDED_DATA);
        if (kind == MI_RX_PARALLEL)
            return v | 1;
        // No lane count keeps the lanes the receiver has.
        mi_u32 lanes = rx(cam, MI_RX_IDX_LANES);
        // The field holds lanes minus one, so 4 lanes give 0x30.
        mi_u32 laneBits = lanes && lanes <= 31 ? ((lanes - 1) & 3) << 4 : (old & 0x30);
        // MIPI with 2 lanes, virtual channel 1 and no embedded data adds 2, 0x10, 0x40 and 0x800,
        // which makes 0x852.
        if (kind == MI_RX_MIPI)
            return v | 2 | laneBits | ((rx(cam, MI_RX_IDX_VIRTUAL_CHANNEL) & 3) << 6) | (noEmbedded ? 0x800u : 0);
        // The depth code is half the depth minus 4: 8 bits give 0, 10 give 1 and 12 give 2.
        return v | 3 | (((rx(cam, MI_RX_IDX_BIT_DEPTH) / 2 - 4) & 7) << 8) | (noEmbedded ? 0x800u : 0) |
               ((rx(cam, MI_RX_IDX_CLASS) & 1) << 12);
    });
}

mi_u32 video_source(_mi_camera_t *cam)
{
    mi_u32 source = static_cast<mi_u32>(kind_code(rx_kind(cam), 1, 2, 3, 0));
    mi_u32 sensor = cam->sensor ? cam->sensor->sensor_type : 0;
    // On this board three sensor types use a second set of source codes, 4 above the usual ones;
    // MIPI then becomes 6 instead of 2.
    if (board_type(cam) == USB_RX_FOSTREL && (sensor == 58 || sensor == 102 || sensor == 113))
        source += 4;
    return source;
}

int program_type(_mi_camera_t *cam)
{
    mi_u32 t = board_type(cam);
    mi_u32 kind = rx_kind(cam);
    if (t == USB_RX_ZELKON)
        return zelkon_type(cam);
    // The codes 2, 4, 6 and 0 are all even, because the 0x7 mask also covers bit 0, which
    // change_quelt handles itself. CCP leaves the register as it is.
    if (t == USB_RX_QUELT)
        return kind == MI_RX_CCP
                   ? MI_CAMERA_SUCCESS
                   : change_quelt(cam, 0x7, 0,
                                  kind == MI_RX_PARALLEL ? 2 : static_cast<mi_u32>(kind_code(kind, 0, 4, 6, 0)));
    if (t == USB_RX_DESERIALIZER)
        return change_rx(
            cam, "MIPICONTROLSTATUS",
            [&](mi_u32 v) { return set_bits(v, 0x7, 0, static_cast<mi_u32>(kind_code(kind, 1, 3, 4, 0))); }, false);
    if (t == USB_RX_PALLET3 || t == USB_RX_FOSTREL)
        return change_bitfield(cam, "ControlReg1", "VideoSource", video_source(cam));
    if (!frame_memory(cam))
        return MI_CAMERA_SUCCESS;
    int format = 0, sync = 0, rgb = 0;
    _socDataFormat(cam, &format, &sync, &rgb);
    // Kind and data format share this register and change in one write: MIPI with format 5 puts
    // 0x504 into the two fields.
    return change_rx(
        cam, "ControlReg1",
        [&](mi_u32 v) {
            return set_bits(set_bits(v, 0xE, 1, static_cast<mi_u32>(kind_code(kind, 1, 2, 3, 0))), 0xF00, 8,
                            static_cast<mi_u32>(format));
        },
        false);
}

// The updates in this list that depend on the kind test it themselves, so the list can run in full
// for any kind. Their results are not collected; the type update returns only the result of
// programming the type.
void every_other_setting(_mi_camera_t *cam)
{
    _updateRxDimensions(cam);
    _updateRxLanes(cam);
    _updateRxBitDepth(cam);
    _updateRxVirtualChannel(cam);
    _updateRxMode(cam);
    _updateRxSyncCode(cam);
    _updateRxEmbeddedData(cam);
    _updateRxMsbFirst(cam);
}

} // namespace

int _updateRxType(_mi_camera_t *cam)
{
    if (idle(cam))
        return MI_CAMERA_SUCCESS;
    int r = program_type(cam);
    mi_u32 t = board_type(cam);
    if (frame_memory(cam)) {
        every_other_setting(cam);
        _updateRxCcir656(cam);
        _updateRxInterlaced(cam);
        // The operation mode is chosen last, once the receiver settings have been programmed.
        _updateHdmiOperationMode(cam);
    } else if (t == USB_RX_QUELT || t == USB_RX_DESERIALIZER) {
        every_other_setting(cam);
    }
    return r;
}

int _updateRxBitDepth(_mi_camera_t *cam)
{
    if (idle(cam))
        return MI_CAMERA_SUCCESS;
    mi_u32 t = board_type(cam);
    mi_u32 kind = rx_kind(cam);
    mi_u32 depth = rx(cam, MI_RX_IDX_BIT_DEPTH);
    // For WexLan on these boards the depth is programmed along with the lanes, so the lane update
    // does the work.
    if (kind == MI_RX_WEXLAN && (fpga(cam) || t == USB_RX_DESERIALIZER))
        return _updateRxLanes(cam);
    if (t == USB_RX_ZELKON && kind == MI_RX_CCP)
        return change_zelkon(cam, [&](mi_u32 v) { return set_bits(v, 0x700, 8, depth / 2 - 4); });
    // The serial adapter gets the fixed code 2 here, whatever depth is set.
    if (t == USB_RX_QUELT && kind == MI_RX_PARALLEL)
        return change_quelt(cam, 0x70, 4, 2);
    if (!frame_memory(cam))
        return MI_CAMERA_SUCCESS;
    if (kind == MI_RX_CCP)
        return change_rx(cam, "CcpControls", [&](mi_u32 v) { return set_bits(v, 0xF0, 4, depth / 2 - 4); });
    if (kind != MI_RX_PARALLEL)
        return MI_CAMERA_SUCCESS;
    // Parallel input goes by the bits per clock, not by the receiver depth setting. 20 bits count
    // as 10, giving code 1. LSB-aligned data of up to 15 bits is taken as 16, code 4, when the
    // board has no LSBDataAlign field.
    mi_u32 d = cam->context->bitsPerClock;
    if (d == 20)
        d = 10;
    else if (d <= 15 && cam->context->lsbAligned && !_rxBitfield(cam, "ParallelControls", "LSBDataAlign"))
        d = 16;
    return change_rx(cam, "ParallelControls", [&](mi_u32 v) { return set_bits(v, 0xF0, 4, d / 2 - 4); });
}

int _updateRxMode(_mi_camera_t *cam)
{
    if (idle(cam) || rx_kind(cam) != MI_RX_WEXLAN)
        return MI_CAMERA_SUCCESS;
    mi_u32 mode = rx(cam, MI_RX_IDX_MODE);
    if (fpga(cam)) {
        // The FPGA swaps the codes of modes 2 and 3, and a mode above 3 is programmed as 3.
        static const mi_u32 kFpga[4] = {0, 1, 3, 2};
        int r = change_bitfield(cam, "WexLanMode", "WexLanMode", mode < 4 ? kFpga[mode] : 3);
        _updateRxDimensions(cam);
        return r;
    }
    // Unlike the FPGA boards, the deserializer ignores a mode above 3, which also keeps the table
    // index below in range.
    if (board_type(cam) != USB_RX_DESERIALIZER || mode > 3)
        return MI_CAMERA_SUCCESS;
    static const mi_u32 kDeser[4] = {0, 1, 5, 2};
    int r = change_rx(
        cam, "MODECONTROL2", [&](mi_u32 v) { return set_bits(v, 0x7000, 12, kDeser[mode]); }, false);
    _updateRxDimensions(cam);
    return r;
}

int _updateRxSyncCode(_mi_camera_t *cam)
{
    if (idle(cam) || rx_kind(cam) != MI_RX_WEXLAN)
        return MI_CAMERA_SUCCESS;
    mi_u32 code = rx(cam, MI_RX_IDX_SYNC_CODE);
    if (fpga(cam))
        return change_rx(cam, "WexLanSyncCode", [&](mi_u32) { return code; });
    if (board_type(cam) != USB_RX_DESERIALIZER)
        return MI_CAMERA_SUCCESS;
    // The FPGA takes the code whole, while the deserializer takes it as two bytes: 0xABCD puts
    // 0xCD in the HSYNC register and 0xAB in the VSYNC register. Both writes are tried, and the
    // first failure is returned.
    int r = change_rx(
        cam, "DESER_HSYNC_CODE", [&](mi_u32) { return code & 0xFF; }, false);
    int r2 = change_rx(
        cam, "DESER_VSYNC_CODE", [&](mi_u32) { return (code >> 8) & 0xFF; }, false);
    return r ? r : r2;
}

int _updateRxEmbeddedData(_mi_camera_t *cam)
{
    if (idle(cam))
        return MI_CAMERA_SUCCESS;
    mi_u32 on = rx(cam, MI_RX_IDX_EMBEDDED_DATA) ? 1 : 0;
    // Bit 11 of this receiver means no embedded data, so the flag goes in inverted; the FPGA
    // enable bits further down take it as it is.
    if (board_type(cam) == USB_RX_ZELKON)
        return change_zelkon(cam, [&](mi_u32 v) { return set_bits(v, 0x800, 11, !on); });
    if (!fpga(cam))
        return MI_CAMERA_SUCCESS;
    if (rx_kind(cam) == MI_RX_MIPI)
        return change_bitfield(cam, "MipiControls", "MipiEmbeddedEnable", on);
    if (rx_kind(cam) == MI_RX_WEXLAN)
        return change_bitfield(cam, "WexLanControls", "WexLanEmbeddedEnable", on);
    return MI_CAMERA_SUCCESS;
}

int _updateRxVirtualChannel(_mi_camera_t *cam)
{
    if (idle(cam) || rx_kind(cam) != MI_RX_MIPI)
        return MI_CAMERA_SUCCESS;
    mi_u32 vc = rx(cam, MI_RX_IDX_VIRTUAL_CHANNEL);
    if (board_type(cam) == USB_RX_ZELKON)
        return change_zelkon(cam, [&](mi_u32 v) { return set_bits(v, 0xC0, 6, vc); });
    return fpga(cam) ? change_bitfield(cam, "MipiControls", "MipiVirtualChannel", vc) : MI_CAMERA_SUCCESS;
}

int _updateRxMsbFirst(_mi_camera_t *cam)
{
    if (idle(cam) || rx_kind(cam) != MI_RX_WEXLAN)
        return MI_CAMERA_SUCCESS;
    mi_u32 on = rx(cam, MI_RX_IDX_MSB_FIRST) ? 1 : 0;
    if (fpga(cam))
        return change_bitfield(cam, "WexLanControls", "WexLanMSBFirst", on);
    if (board_type(cam) != USB_RX_DESERIALIZER)
        return MI_CAMERA_SUCCESS;
    return change_rx(
        cam, "DESER_CONTROL1", [&](mi_u32 v) { return set_bits(v, 0x20, 5, on); }, false);
}

int _updateRxClass(_mi_camera_t *cam)
{
    if (idle(cam) || rx_kind(cam) != MI_RX_CCP)
        return MI_CAMERA_SUCCESS;
    mi_u32 t = board_type(cam);
    mi_u32 ccpClass = rx(cam, MI_RX_IDX_CLASS);
    if (t == USB_RX_ZELKON)
        return change_zelkon(cam, [&](mi_u32 v) { return set_bits(v, 0x1000, 12, ccpClass); });
    // The numbers are USB_RX_ board types: 4 is USB_RX_TELDRA_HX, and 6 to 9 run from
    // USB_RX_TELDRA_HXLC to USB_RX_PALLET3. Renumbering that enum would change which boards match
    // here and in the two updates below.
    if (t == 4 || (t >= 6 && t <= 9))
        return change_bitfield(cam, "CcpControls", "CCPClass", ccpClass, false);
    return MI_CAMERA_SUCCESS;
}

int _updateRxCcir656(_mi_camera_t *cam)
{
    // While idle the type is taken as 0, which matches no board in the test, so a missing board
    // context is never dereferenced.
    mi_u32 t = idle(cam) ? 0 : board_type(cam);
    if (!(t == 6 || t == 7 || t == 9 || t == 10) || rx_kind(cam) != MI_RX_PARALLEL)
        return MI_CAMERA_SUCCESS;
    return change_bitfield(cam, "ParallelControls", "BT656Format", cam->context->ccir656 ? 1 : 0, false);
}

int _updateRxInterlaced(_mi_camera_t *cam)
{
    // Same guard as for BT.656, but type 6 is not in this list.
    mi_u32 t = idle(cam) ? 0 : board_type(cam);
    if (!(t == 7 || t == 9 || t == 10) || rx_kind(cam) != MI_RX_PARALLEL)
        return MI_CAMERA_SUCCESS;
    return change_bitfield(cam, "ParallelControls", "Interlace", cam->context->interlaced ? 1 : 0, false);
}
