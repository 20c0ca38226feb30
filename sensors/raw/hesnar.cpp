// The Hesnar sensors. Columns and rows count whole increment periods of the
// active context's window; the output depth is the data format's, where
// companding and the HDR mode choose the decompanding curve, and tone
// mapping (on part 89) hides the HDR data from the pipeline.
#include "hesnar.h"

#include "orvask.h"
#include "wexlan_kernel.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_shared.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>

namespace {

// Answer bits that handlers combine with OR. kReload already contains the kSize bit, since 0x41 is
// 0x40 + 0x1.
constexpr unsigned kSize = 0x1, kInvalid = 0x10, kReload = 0x41, kClock = 0x80;
// Window limits when the description gives none; increments below 8.
constexpr mi_u32 kLimitX = 2315, kLimitY = 1543, kIncrementLimit = 8;
// Narrower output gets no embedded rows added to its height.
constexpr int64_t kEmbeddedMinWidth = 638;
// The only part whose 10-bit format word carries 20-bit data.
constexpr mi_u32 kTwentyBitPart = 98;
// The high byte 0x14 is 20 and the low byte 0x0A is 10, so the low byte alone would report 10
// bits.
constexpr mi_u32 kTwentyBitFormat = 0x140A;

const smia_alias_t kStale[] = {
    {"IMAGE_ORIENTATION_", {"READ_MODE"}},
    {"READ_MODE", {"IMAGE_ORIENTATION_"}},
};

// Save and restore take this same list, which keeps the stored values matched to their registers.
// The names are those of context A, without the _CB suffix.
const std::initializer_list<const char *> kSaved = {
    "COARSE_INTEGRATION_TIME",
    "FINE_INTEGRATION_TIME",
    "READ_MODE",
    "X_ADDR_START",
    "X_ADDR_END",
    "Y_ADDR_START",
    "Y_ADDR_END",
    "LINE_LENGTH_PCK",
};

// Lets the compute functions use the wexlan readers without a handler's write. The record in it is
// null, so it must not reach a function that uses w.record. A null reg stands for no pending
// write.
smia_write_t plain_write(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 newValue)
{
    return smia_write_t{nullptr, camera, reg, 0, newValue, 0xFFFFFFFF, 0, nullptr};
}

int fit(int64_t v)
{
    // Clamping first keeps the narrowing cast in range: a negative value becomes 0 and an
    // oversized one INT_MAX.
    return static_cast<int>(std::clamp<int64_t>(v, 0, INT_MAX));
}

wexlan_size_t dims(const smia_write_t &w, bool fromRegisters)
{
    wexlan_size_t s{};
    // A null reg makes the size come from the registers as they stand. A reset needs that, since
    // its written value is a command and not part of the window.
    s.flags = _compute_dimensions_Hesnar(w.camera, fromRegisters ? nullptr : w.reg, w.newValue, &s.width, &s.height);
    return s;
}

wexlan_depth_t depth(const smia_write_t &w)
{
    wexlan_depth_t d{};
    _compute_bitdepth_Hesnar(w.record, w.reg, w.newValue, &d.bits, &d.hdr);
    // The depth is computed first and then applied to the camera's image type; in a test the type
    // is left alone and just the flags come back.
    d.flags = static_cast<unsigned>(_update_bitdepth_Hesnar(w.camera, d.bits, d.hdr, w.testOnly));
    return d;
}

// Only 12 and 14 bits have an HDR type of their own. In each row the last two numbers multiply to
// the bit count, as 10 x 2 for the 20-bit row.
const wexlan_type_row_t kTypes[] = {
    {10, MI_BAYER_10, MI_BAYER_10, 10, 1},     {12, MI_BAYER_12, MI_BAYER_12_HDR, 12, 1},
    {14, MI_BAYER_14, MI_BAYER_14_HDR, 14, 1}, {16, MI_BAYER_16, MI_BAYER_16, 16, 1},
    {20, MI_BAYER_20, MI_BAYER_20, 10, 2},
};

// Binds the shared wexlan handlers to this sensor's size, depth, colour and receiver functions, so
// a change to one of those also reaches the address, increment and colour rows of kHandlers.
const wexlan_family_t kLine = {dims,    depth,          _getColorpipeRelated_Hesnar, _getRxRelated_Hesnar, kLimitX,
                               kLimitY, kIncrementLimit};

unsigned software_reset(const smia_write_t &w)
{
    unsigned answer = 0;
    if (!smia_resetRequested(w, &answer))
        return answer;
    // The reset returns the sensor to context A.
    if (!w.testOnly)
        w.record->context_b = 0;
    // Outside a test context_b is already 0 here, so the depth is judged by context A's operation
    // mode. Clearing it later would let depth() read the _CB register.
    const wexlan_size_t s = dims(w, true);
    const wexlan_depth_t d = depth(w);
    if (!w.testOnly) {
        wexlan_push(w, s);
        wexlan_refresh(w, kLine);
    }
    return kReload | d.flags;
}

unsigned nothing(const smia_write_t &)
{
    return 0;
}

unsigned embedded_data(const smia_write_t &w)
{
    // Bit 0x200 answers kClock on its own, whether or not the embedded rows change.
    unsigned flags = smia_changed(w, 0x200) ? kClock : 0;
    if (!smia_changed(w, _get_bitfieldmask(w.reg, "EMBEDDED_DATA") | _get_bitfieldmask(w.reg, "EMBEDDED_STATS_EN")))
        return flags;
    const wexlan_size_t s = dims(w, false);
    if (!w.testOnly) {
        // The two record flags must be set before _getRxRelated_Hesnar, which reads them to decide
        // whether the receiver expects embedded data. Bits 0x100 and 0x80 are the same ones the
        // height calculation tests.
        w.record->embedded_data_on = (w.newValue & 0x100) ? 1 : 0;
        w.record->embedded_stats_on = (w.newValue & 0x80) ? 1 : 0;
        wexlan_push(w, s);
        _getRxRelated_Hesnar(w.record);
    }
    return flags | s.flags;
}

unsigned companding(const smia_write_t &w)
{
    return wexlan_depthAndFacts(w, kLine, 0x1, false);
}

unsigned tone_mapping(const smia_write_t &w)
{
    return wexlan_depthAndFacts(w, kLine, 0x3F, false);
}

unsigned data_format(const smia_write_t &w)
{
    return wexlan_depthAndFacts(w, kLine, 0xFFFF, false);
}

unsigned operation_mode(const smia_write_t &w)
{
    // Both contexts' mode registers share this handler. A write to the one not in use has no
    // effect on the current depth, so it answers 0.
    const char *inactive = w.record->context_b ? "OPERATION_MODE_CTRL" : "OPERATION_MODE_CTRL_CB";
    if (wexlan_named(w, inactive))
        return 0;
    return wexlan_depthAndFacts(w, kLine, 0x3, true);
}

void name_gains(_mi_sensorControl_t *record)
{
    // The record holds register names, not values. In context B the red gain is found under
    // RED_GAIN_CB, in context A under RED_GAIN.
    const char *suffix = record->context_b ? "_CB" : "";
    snprintf(record->red_gain_reg, MISC_NAME_SIZE, "RED_GAIN%s", suffix);
    snprintf(record->green1_gain_reg, MISC_NAME_SIZE, "GREEN1_GAIN%s", suffix);
    snprintf(record->green2_gain_reg, MISC_NAME_SIZE, "GREEN2_GAIN%s", suffix);
    snprintf(record->blue_gain_reg, MISC_NAME_SIZE, "BLUE_GAIN%s", suffix);
    snprintf(record->all_gain_reg, MISC_NAME_SIZE, "GLOBAL_GAIN%s", suffix);
}

unsigned context(const smia_write_t &w)
{
    const mi_u32 bit = _get_bitfieldmask(w.reg, "CONTEXT_B");
    if (!smia_changed(w, bit))
        return 0;
    // The size is taken with the pending write in view, so it is that of the context being
    // switched to. A test returns before the record is touched.
    const wexlan_size_t s = dims(w, false);
    if (w.testOnly)
        return s.flags;
    // The flag must change before name_gains runs, since that picks the register suffix from it.
    w.record->context_b = _bitValue(w.newValue, bit) ? 1 : 0;
    wexlan_push(w, s);
    _initIntegReg(w.record);
    name_gains(w.record);
    return s.flags;
}

// A register and its _CB twin share one handler, and the size functions choose between the two
// contexts themselves.
const smia_handler_row_t kHandlers[] = {
    {"SOFTWARE_RESET", software_reset},
    {"RESET_REGISTER", wexlan_with<wexlan_resetRegister, kLine>},
    {"X_ADDR_START", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_START_CB", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_END", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_END_CB", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ODD_INC", wexlan_with<wexlan_oddIncrement, kLine>},
    {"X_ODD_INC_CB", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ODD_INC", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ODD_INC_CB", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ADDR_START", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_START_CB", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_END", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_END_CB", wexlan_with<wexlan_yAddress, kLine>},
    {"READ_MODE", wexlan_with<wexlan_colourHook, kLine>},
    {"DATAPATH_SELECT", nothing},
    {"SMIA_TEST", embedded_data},
    {"RESERVED_MFR_3064", embedded_data},
    {"DARK_CONTROL", wexlan_with<wexlan_darkControl, kLine>},
    {"RESERVED_MFR_3044", wexlan_with<wexlan_darkControl, kLine>},
    {"PLL_MULTIPLIER", wexlan_pll},
    {"PRE_PLL_CLK_DIV", wexlan_pll},
    {"DATA_PEDESTAL", wexlan_with<wexlan_colourHook, kLine>},
    {"ALTM_OUT_PEDESTAL", wexlan_with<wexlan_colourHook, kLine>},
    {"IMAGE_ORIENTATION", wexlan_with<wexlan_colourHook, kLine>},
    {"WEXLAN_CONTROL_STATUS", wexlan_with<wexlan_rxHook, kLine>},
    {"COMPANDING", companding},
    {"ALTM_CONTROL", tone_mapping},
    {"DATA_FORMAT_BITS", data_format},
    {"OPERATION_MODE_CTRL", operation_mode},
    {"OPERATION_MODE_CTRL_CB", operation_mode},
    {"DIGITAL_TEST", context},
};

// Whole periods of the increment, two pixels each.
int64_t periods(int64_t start, int64_t end, int64_t inc)
{
    // An increment below 1 is treated as 1. A last period that is only partly inside the window
    // still counts: 0 to 2303 with increment 3 gives (2303 + 4) / 4 = 576, and so does 0 to 2300.
    // An end below the start gives 0 or less, which the caller flags as invalid.
    const int64_t e = inc < 1 ? 2 : inc + 1;
    return (end - start + e) / e;
}

bool active_context_b(const smia_write_t &w, const _mi_sensorControl_t *record)
{
    // While DIGITAL_TEST itself is being written the record still holds the old context, so the
    // bit is taken from the register field instead.
    return wexlan_named(w, "DIGITAL_TEST") ? wexlan_field(w, "DIGITAL_TEST", "CONTEXT_B") != 0 : record->context_b != 0;
}

void hdr_curve(misc_decompand_t *d, int inBits)
{
    // The points are input, output and slope up to the next point. From 1024 to 2560 the slope of
    // 2 adds 3072 and reaches 4096; 896 steps of 32 then reach 32768. The last 512 steps of 64
    // would end at 65536, so that point is held at 65535.
    wexlan_setCurve(d, inBits, 20, {{0, 0, 1}, {1024, 1024, 2}, {2560, 4096, 32}, {3456, 32768, 64}, {3968, 65535, 0}},
                    65535);
}

void linear_curve(misc_decompand_t *d)
{
    wexlan_setCurve(d, 12, 16, {{0, 0, 1}}, 65535);
}

} // namespace

unsigned _compute_dimensions_Hesnar(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 newValue, int *width, int *height)
{
    const smia_write_t w = plain_write(camera, reg, newValue);
    _mi_sensor_t *sensor = camera->sensor;
    // The context comes from the register, not from a record, because this function is given just
    // the camera.
    const bool b = wexlan_field(w, "DIGITAL_TEST", "CONTEXT_B") != 0;
    const int64_t xStart = wexlan_input(w, b ? "X_ADDR_START_CB" : "X_ADDR_START");
    const int64_t xEnd = wexlan_input(w, b ? "X_ADDR_END_CB" : "X_ADDR_END");
    const int64_t yStart = wexlan_input(w, b ? "Y_ADDR_START_CB" : "Y_ADDR_START");
    const int64_t yEnd = wexlan_input(w, b ? "Y_ADDR_END_CB" : "Y_ADDR_END");
    const int64_t xInc = wexlan_input(w, b ? "X_ODD_INC_CB" : "X_ODD_INC");
    const int64_t yInc = wexlan_input(w, b ? "Y_ODD_INC_CB" : "Y_ODD_INC");
    const int64_t embedded = smia_exists(camera, "SMIA_TEST") ? wexlan_input(w, "SMIA_TEST") : 0;

    int64_t darkCols = 0, extraRows = 0;
    // Dark columns count only for a window starting at column 0. When they count, the extra rows
    // do not, even with both bits set; with a later start the extra rows can still apply.
    if (wexlan_field(w, "DARK_CONTROL", "SHOW_DARK_COLS") && xStart == 0)
        darkCols = 96;
    else if (wexlan_field(w, "DARK_CONTROL", "SHOW_DARK_EXTRA_ROWS"))
        extraRows = 6;

    // Columns 0 to 2303 and rows 0 to 1535 with increments of 1 give 1152 and 768 periods, so 2304
    // x 1536.
    const int64_t across = periods(xStart, xEnd, xInc), down = periods(yStart, yEnd, yInc);
    unsigned flags = across < 1 || down < 1 ? kInvalid : 0;
    const int64_t outWidth = darkCols + 2 * across;
    int64_t outHeight = extraRows + 2 * down;
    // Bits 0x80 and 0x100 are worth two rows each: with both set 1536 rows become 1540, and with
    // neither the sum is 0.
    if (outWidth >= kEmbeddedMinWidth)
        outHeight += 4 - ((embedded & 0x80) ? 0 : 2) - ((embedded & 0x100) ? 0 : 2);
    // An empty window still yields at least 2 x 2 beside its kInvalid flag, so callers do not get
    // a zero size.
    const int64_t finalWidth = std::max<int64_t>(outWidth, 2), finalHeight = std::max<int64_t>(outHeight, 2);
    if (finalWidth != sensor->width || finalHeight != sensor->height)
        flags |= kSize;
    if (width)
        *width = fit(finalWidth);
    if (height)
        *height = fit(finalHeight);
    return flags;
}

int _compute_bitdepth_Hesnar(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 newValue, int *bits, int *hdr)
{
    _mi_camera_t *cam = record->camera;
    const smia_write_t w = plain_write(cam, reg, newValue);
    const bool parallel = (wexlan_input(w, "RESET_REGISTER") & 0x80) != 0;
    const int64_t format = wexlan_input(w, "DATA_FORMAT_BITS");
    const bool companding = wexlan_field(w, "COMPANDING", "COMPAND_EN") != 0;
    const bool altm = smia_exists(cam, "ALTM_CONTROL") && wexlan_field(w, "ALTM_CONTROL", "ALTM_BYPASS") == 0;
    const char *mode = active_context_b(w, record) ? "OPERATION_MODE_CTRL_CB" : "OPERATION_MODE_CTRL";
    // Mode 0 is the HDR mode. The existence check comes first, so a part without the register
    // counts as not HDR.
    const bool hdrMode = smia_exists(cam, mode) && (wexlan_input(w, mode) & 0x3) == 0;
    const bool twenty = cam->sensor->sensor_type == kTwentyBitPart && format == kTwentyBitFormat;

    int outBits = 12;
    bool curve = false;
    misc_colourFacts_t facts{};
    if (!parallel) {
        // Multiplying by 257 puts the bit count in both bytes of the format: 12 becomes 0x0C0C,
        // input and output depth alike.
        outBits = twenty ? 20 : static_cast<int>(format & 0xFF);
        facts.ccp_data_format = outBits * 257;
        // Companding to 10 bits is tested ahead of the HDR curve, so a 10-bit format gets compress
        // 2 even in HDR mode. 0x0C0A pairs 12 bits with 10.
        if (outBits == 10 && companding) {
            facts.compress = 2;
            facts.ccp_data_format = 0x0C0A;
        } else if (hdrMode && companding && outBits == 12) {
            curve = true;
        }
    } else {
        // Parallel output stays at 12 bits whatever the format register says, so here the curve
        // needs no check of the depth.
        facts.ccp_data_format = 0x0C0C;
        if (companding && hdrMode) {
            curve = true;
        } else if (companding) {
            facts.compress = 2;
            facts.ccp_data_format = 0x0C0A;
        }
    }
    // The curve is applied last because it replaces the format word chosen above with 0x100C,
    // which pairs 16 bits with 12.
    if (curve) {
        facts.compress = 3;
        facts.ccp_data_format = 0x100C;
        hdr_curve(&facts.decompand, static_cast<int>(format & 0xFF));
    } else {
        linear_curve(&facts.decompand);
    }
    misc_setColourFacts(record, facts);
    mi_updateShared(record->altm_active, altm ? 1 : 0);
    if (bits)
        *bits = outBits;
    if (hdr)
        *hdr = cam->sensor->sensor_type == kTwentyBitPart ? hdrMode : hdrMode && !altm;
    return 0;
}

int _update_bitdepth_Hesnar(_mi_camera_t *camera, int bits, int hdr, int testOnly)
{
    // The crossing is judged before wexlan_applyType changes the camera's type, and a test returns
    // that answer without applying anything.
    const int result = static_cast<int>(wexlan_crosses16(camera, bits));
    if (testOnly)
        return result;
    wexlan_applyType(camera, bits, hdr, kTypes, static_cast<int>(std::size(kTypes)));
    return result;
}

int _getColorpipeRelated_Hesnar(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    int bits = 0, hdr = 0;
    // Runs first with no pending write, because it sets the colour facts and compress is read back
    // below for the black level scale.
    _compute_bitdepth_Hesnar(record, nullptr, 0, &bits, &hdr);
    // The tone mapper's own pedestal is the black level only when it is both enabled and not
    // bypassed; otherwise the data pedestal is.
    const bool mapped = smia_exists(cam, "ALTM_CONTROL") && smia_read(cam, "ALTM_CONTROL:ALTM_CONTROL_ENABLE") == 1 &&
                        smia_read(cam, "ALTM_CONTROL:ALTM_BYPASS") == 0;
    mi_updateShared(record->true_black_level,
                     static_cast<int32_t>(smia_read(cam, mapped ? "ALTM_OUT_PEDESTAL" : "DATA_PEDESTAL")));
    mi_updateShared(record->true_black_enable, 1);
    // Without the curve the scale is 4096. With it the scale is 16 times that, or 256 times on
    // kTwentyBitPart.
    mi_updateShared(record->true_black_scale, mi_loadShared(record->compress) != 3              ? 4096
                                               : cam->sensor->sensor_type == kTwentyBitPart ? 0x100000
                                                                                            : 0x10000);
    mi_updateShared(record->serial_interface, 0);
    mi_updateShared(record->bayer_pattern, 0);
    mi_setMode(cam, MI_TAVU, static_cast<mi_u32>(hdr));
    const char *mode =
        record->context_b ? "OPERATION_MODE_CTRL_CB:OPERATION_MODE_CB" : "OPERATION_MODE_CTRL:OPERATION_MODE";
    // This follows the mode register alone, so unlike the hdr value above it stays 1 while tone
    // mapping is on.
    mi_updateShared(record->hdr_mode, smia_read(cam, mode) == 0 ? 1 : 0);
    return 0;
}

int _getRxRelated_Hesnar(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    const char *parallel = wexlan_parallelField(cam);
    // Parallel output needs none of the lane, sync or depth settings, so the other receiver modes
    // are left as they were.
    if (parallel && smia_read(cam, parallel) == 1) {
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        return 0;
    }
    int bits = 0, hdr = 0;
    _compute_bitdepth_Hesnar(record, nullptr, 0, &bits, &hdr);
    const mi_u32 select = smia_read(cam, "WEXLAN_CONTROL_STATUS:WEXLAN_MODE_SEL");
    const mi_u32 streaming = smia_read(cam, "WEXLAN_CONTROL_STATUS:STREAMING_MODE");
    // The low byte is the lane count, so 0x0302 gives 2, and a part without the register gets 4.
    // Data of 20 bits uses 4 lanes whatever was read.
    mi_u32 lanes = smia_exists(cam, "SERIAL_FORMAT") ? smia_read(cam, "SERIAL_FORMAT") & 0xFF : 4;
    if (bits == 20)
        lanes = 4;
    // The streaming bit matters for selection 1 alone. A selection above 2 falls back to the SPP
    // mode.
    const mi_u32 mode = select == 1   ? (streaming ? MI_RX_WEXLAN_SPS : MI_RX_WEXLAN_SPP)
                        : select == 0 ? MI_RX_WEXLAN_S
                        : select == 2 ? MI_RX_WEXLAN_DSLR
                                      : MI_RX_WEXLAN_SPP;
    const mi_u32 msb = wexlan_hasField(cam, "WEXLAN_CONTROL_STATUS", "OUTPUT_MSB_FIRST")
                           ? smia_read(cam, "WEXLAN_CONTROL_STATUS:OUTPUT_MSB_FIRST")
                           : 1;
    // The first of the two registers that exists supplies the sync code, and 0xF555 serves a part
    // that has neither.
    const mi_u32 sync = smia_exists(cam, "WEXLAN_SYNC_PATT")    ? smia_read(cam, "WEXLAN_SYNC_PATT")
                        : smia_exists(cam, "RESERVED_MFR_31C4") ? smia_read(cam, "RESERVED_MFR_31C4")
                                                                : 0xF555;
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, (record->embedded_data_on || record->embedded_stats_on) ? 1 : 0);
    mi_setMode(cam, MI_RX_LANES, lanes);
    mi_setMode(cam, MI_RX_MODE, mode);
    mi_setMode(cam, MI_RX_BIT_DEPTH, static_cast<mi_u32>(bits));
    mi_setMode(cam, MI_RX_MSB_FIRST, msb);
    mi_setMode(cam, MI_RX_SYNC_CODE, sync);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_WEXLAN);
    return 0;
}

unsigned regControl_Hesnar(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    static const wexlan_hook_t hook = {kStale, static_cast<int>(std::size(kStale)), false, kHandlers,
                                       static_cast<int>(std::size(kHandlers))};
    return wexlan_regControl(hook, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Hesnar(_mi_camera_t *)
{
    return 1;
}

// The view finder runs in context A, as on the Orvask sensors.
int _is_ViewFinder_Hesnar(_mi_camera_t *camera)
{
    return _is_ViewFinder_Orvask(camera);
}

void _setSnapshotMode_Hesnar(_mi_sensorControl_t *record, int on, double, double, double, double, mi_regList_t *list)
{
    // Turning the snapshot mode off, or a null record, adds nothing to the list.
    if (!on || !record)
        return;
    wexlan_snapshotWindow(record, nullptr, list);
}

void *_saveSnapshot_Hesnar(_mi_sensorControl_t *record)
{
    return wexlan_save(record, kSaved);
}

void _restoreSnapshot_Hesnar(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    wexlan_restore(record, saved, kSaved, list);
}
