// The Orvask sensors. The geometry reads the window of the active context
// whichever context's register is written; binning divides in 32nds; the
// embedded rows fit only in frames 638 columns or wider. In HDR mode the
// depth, image type and WexLan lanes follow the companding choice.
#include "orvask.h"

#include "wexlan_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_shared.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

// Turns register writes of these sensors into a frame size, pixel depth and receiver setup.
// regControl_Orvask hands writes to the shared kernel, which finds the handler in kHandlers;
// handlers go through dims and depth to the two _compute functions and OR the flags below into
// their answer. With testOnly set the handlers here push no size and refresh no facts. The record
// carries state between calls: the context bit, the embedded-data switches and the companding
// facts. The colour-pipe and receiver routines read the registers themselves, so they belong after
// the depth and record updates.
constexpr unsigned kSize = 0x1, kInvalid = 0x10, kRange = 0x20, kReload = 0x41, kClock = 0x80;
// Window limits when the description gives none; increments below 64.
constexpr mi_u32 kLimitX = 1279, kLimitY = 975, kIncrementLimit = 64;
// Embedded rows need at least this many columns.
constexpr int64_t kEmbeddedMinWidth = 638;

const smia_alias_t kStale[] = {
    {"IMAGE_ORIENTATION", {"PIXEL_ORDER", "READ_MODE"}},
    {"IMAGE_ORIENTATION_", {"IMAGE_ORIENTATION", "PIXEL_ORDER", "READ_MODE"}},
    {"READ_MODE", {"Y_ODD_INC"}},
    {"GROUPED_PARAMETER_HOLD_", {"RESET_REGISTER", "GROUPED_PARAMETER_HOLD"}},
};

// Save and restore must use this same list, since wexlan_restore gets only the saved block and
// these names to match them up. At namespace scope the list's backing array lives as long as the
// program.
const std::initializer_list<const char *> kSaved = {
    "COARSE_INTEGRATION_TIME",
    "FINE_INTEGRATION_TIME",
    "READ_MODE",
    "DIGITAL_BINNING",
    "X_ADDR_START",
    "X_ADDR_END",
    "Y_ADDR_START",
    "Y_ADDR_END",
    "LINE_LENGTH_PCK",
};

// Parts 64 and 108 answer false, which keeps the depth and colour-pipe code from reading HDR
// registers for them.
bool has_hdr(const _mi_camera_t *camera)
{
    const mi_u32 part = camera->sensor->sensor_type;
    return part == 65 || part == 91 || part == 92;
}

// Wraps a bare register and value so that the smia_ and wexlan_ readers can answer the pending
// value for it. The old value is 0 and the mask full, so the result suits reading fields, not
// testing for a change.
smia_write_t plain_write(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 newValue)
{
    return smia_write_t{nullptr, camera, reg, 0, newValue, 0xFFFFFFFF, 0, nullptr};
}

// Narrows a 64-bit size without wrapping: a negative value becomes 0 and a too large one INT_MAX.
int fit(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, 0, INT_MAX));
}

// The grouped-parameter hold as the write leaves it.
int64_t hold_of(const smia_write_t &w)
{
    // The order matters: a pending write of the stand-alone register wins, then the field in
    // RESET_REGISTER, then the stored stand-alone register. A part with neither counts as not
    // held.
    if (smia_writes(w, "GROUPED_PARAMETER_HOLD"))
        return w.newValue;
    if (wexlan_hasField(w.camera, "RESET_REGISTER", "GROUPED_PARAMETER_HOLD"))
        return smia_field(w, "RESET_REGISTER", "GROUPED_PARAMETER_HOLD");
    if (mi_ExistsRegister(w.camera, "GROUPED_PARAMETER_HOLD"))
        return _readRegister(w.camera, "GROUPED_PARAMETER_HOLD", nullptr, 0);
    return 0;
}

// With fromRegisters the register is passed as null, so the size comes from the stored values
// alone and the pending write is left out. In either phase the call also stores the context bit in
// the record.
wexlan_size_t dims(const smia_write_t &w, bool fromRegisters)
{
    wexlan_size_t s{};
    s.flags = _compute_dimensions_Orvask(w.camera, &w.record->context_b, fromRegisters ? nullptr : w.reg, w.newValue,
                                         &s.width, &s.height);
    return s;
}

// The compute step must come first, as it yields the bits and HDR state that the update step
// needs. It also stores the companding facts in the record, while the image type is left alone in
// the test phase.
wexlan_depth_t depth(const smia_write_t &w)
{
    wexlan_depth_t d{};
    _compute_bitdepth_Orvask(w.record, w.reg, w.newValue, &d.bits, &d.hdr);
    d.flags = static_cast<unsigned>(_update_bitdepth_Orvask(w.camera, d.bits, d.hdr, w.testOnly));
    return d;
}

// Leaving HDR, only a 12-bit depth has a type to go back to.
const wexlan_type_row_t kTypes[] = {
    {14, MI_BAYER_14_HDR, MI_BAYER_14_HDR, 14, 1},
    {20, MI_BAYER_20, MI_BAYER_20, 10, 2},
    {12, MI_BAYER_12, MI_BAYER_12_HDR, 12, 1},
};

// The bundle through which the shared handlers call back into this family, for its size, its
// depth, its colour-pipe and receiver refresh, and its address limits.
const wexlan_family_t kLine = {dims,    depth,          _getColorpipeRelated_Orvask, _getRxRelated_Orvask, kLimitX,
                               kLimitY, kIncrementLimit};

unsigned software_reset(const smia_write_t &w)
{
    unsigned answer = 0;
    if (!smia_resetRequested(w, &answer))
        return answer;
    // The size after a reset is read from the registers, because the written reset value says
    // nothing about the window.
    const wexlan_size_t s = dims(w, true);
    const wexlan_depth_t d = depth(w);
    if (!w.testOnly) {
        wexlan_push(w, s);
        wexlan_refresh(w, kLine);
    }
    // The size flags are not merged in: 0x41 already holds the size bit 0x1, and an empty window
    // is not reported on this path.
    return kReload | d.flags;
}

unsigned scaling(const smia_write_t &w)
{
    if (w.oldValue == w.newValue)
        return 0;
    unsigned range = 0;
    // 51 is 0x33, both two-bit binning fields full: bits 0-1 for the first context and bits 4-5
    // for context B.
    if (wexlan_named(w, "DIGITAL_BINNING") && w.newValue > 51)
        range = kRange;
    if (wexlan_named(w, "SCALING_MODE") && w.newValue > 2)
        range = kRange;
    if (wexlan_named(w, "SCALE_M") && (w.newValue < 16 || w.newValue > 128))
        range = kRange;
    // An out-of-range value is flagged but still goes through the geometry, so the answer can
    // carry both kinds of bits.
    return range | wexlan_geometryAndPush(w, kLine);
}

unsigned embedded_data(const smia_write_t &w)
{
    unsigned flags = smia_changed(w, 0x200) ? kClock : 0;
    // Bit 8 switches the embedded data and bit 7 the statistics, so 0x180 turns both on. They are
    // compared with the record, not with the old value, and a write that leaves both as recorded
    // answers at most the clock flag.
    const int32_t data = (w.newValue & 0x100) ? 1 : 0, stats = (w.newValue & 0x80) ? 1 : 0;
    if (data == w.record->embedded_data_on && stats == w.record->embedded_stats_on)
        return flags;
    const wexlan_size_t s = dims(w, false);
    if (!w.testOnly) {
        // The record has to be updated before _getRxRelated_Orvask, which takes the embedded-data
        // mode from these two fields.
        w.record->embedded_data_on = data;
        w.record->embedded_stats_on = stats;
        wexlan_push(w, s);
        _getRxRelated_Orvask(w.record);
    }
    return flags | s.flags;
}

unsigned column_correction(const smia_write_t &w)
{
    // Only a change of bit 15 or bit 13 derives the geometry again; other bits answer 0.
    return smia_changed(w, 0x8000 | 0x2000) ? wexlan_geometryAndPush(w, kLine) : 0;
}

unsigned companding(const smia_write_t &w)
{
    return has_hdr(w.camera) ? wexlan_depthAndFacts(w, kLine, 0x3, false) : 0;
}

unsigned hdr_mode(const smia_write_t &w)
{
    // A write to the other context's register answers 0 here; its ratio fields are picked up when
    // CONTEXT_B switches and the depth is computed again.
    const char *active = w.record->context_b ? "OPERATION_MODE_CTRL_CB" : "OPERATION_MODE_CTRL";
    if (!has_hdr(w.camera) || !wexlan_named(w, active))
        return 0;
    return wexlan_depthAndFacts(w, kLine, 0x1, true);
}

unsigned context(const smia_write_t &w)
{
    const mi_u32 bit = _get_bitfieldmask(w.reg, "CONTEXT_B");
    if (!smia_changed(w, bit))
        return 0;
    // The pending write is DIGITAL_TEST itself, so both calls already see the new CONTEXT_B bit
    // and describe the context being entered.
    const wexlan_size_t s = dims(w, false);
    wexlan_depth_t d = depth(w);
    if (w.testOnly)
        return s.flags | d.flags;
    w.record->context_b = _bitValue(w.newValue, bit) ? 1 : 0;
    // The flags are ORed so that a depth change seen by either pass reaches the answer.
    d.flags |= depth(w).flags;
    wexlan_push(w, s);
    _initIntegReg(w.record);
    return s.flags | d.flags;
}

unsigned auto_exposure(const smia_write_t &w)
{
    // Switching auto exposure alters neither size nor depth, so only the integration setup is
    // redone, outside the test phase, and the answer stays 0.
    if (smia_changed(w, _get_bitfieldmask(w.reg, "AE_ENABLE")) && !w.testOnly)
        _initIntegReg(w.record);
    return 0;
}

// Rows wrapped in wexlan_with run a shared handler with this family's kLine; most others name a
// handler from above. Where one handler serves several registers with different limits, it tells
// them apart by name, as scaling does.
const smia_handler_row_t kHandlers[] = {
    {"SOFTWARE_RESET", software_reset},
    {"RESET_REGISTER", wexlan_with<wexlan_resetRegister, kLine>},
    {"X_ADDR_START", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_START_", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_START_CB", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_END", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_END_", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_END_CB", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ODD_INC", wexlan_with<wexlan_oddIncrement, kLine>},
    {"X_ODD_INC_", wexlan_with<wexlan_oddIncrement, kLine>},
    {"X_ODD_INC_CB", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ODD_INC", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ODD_INC_", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ODD_INC_CB", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ADDR_START", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_START_", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_START_CB", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_END", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_END_", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_END_CB", wexlan_with<wexlan_yAddress, kLine>},
    {"SCALING_MODE", scaling},
    {"DIGITAL_BINNING", scaling},
    {"SCALE_M", scaling},
    {"READ_MODE", wexlan_with<wexlan_colourHook, kLine>},
    {"DATAPATH_SELECT", wexlan_with<wexlan_trueBayer, kLine>},
    {"SMIA_TEST", embedded_data},
    {"EMBEDDED_DATA_CTRL", embedded_data},
    {"RESERVED_MFR_3064", embedded_data},
    {"DARK_CONTROL", wexlan_with<wexlan_darkControl, kLine>},
    {"RESERVED_MFR_3044", wexlan_with<wexlan_darkControl, kLine>},
    {"COLUMN_CORRECTION", column_correction},
    {"RESERVED_MFR_30D4", column_correction},
    {"PLL_MULTIPLIER", wexlan_pll},
    {"PRE_PLL_CLK_DIV", wexlan_pll},
    {"DATA_PEDESTAL", wexlan_with<wexlan_colourHook, kLine>},
    {"IMAGE_ORIENTATION", wexlan_with<wexlan_colourHook, kLine>},
    {"WEXLAN_CONTROL_STATUS", wexlan_with<wexlan_rxHook, kLine>},
    {"HDR_COMP", companding},
    {"OPERATION_MODE_CTRL", hdr_mode},
    {"OPERATION_MODE_CTRL_CB", hdr_mode},
    {"DIGITAL_TEST", context},
    {"AE_CTRL_REG", auto_exposure},
};

// Binning in 32nds of a pixel pair, horizontal then vertical.
void binning_factors(int64_t binning, int64_t *h, int64_t *v)
{
    *h = binning == 1 || binning == 2 ? 32 : 16;
    *v = binning == 2 ? 32 : 16;
}

// The rows the dark-control fields add.
int64_t dark_rows(const smia_write_t &w)
{
    // The column-correction rows take precedence over the extra dark rows, while the zebra rows
    // add to either: correction with zebra gives 22, extra with zebra 12.
    const int64_t rows = wexlan_field(w, "DARK_CONTROL", "SHOW_COLCORR_ROWS")      ? 16
                         : wexlan_field(w, "DARK_CONTROL", "SHOW_DARK_EXTRA_ROWS") ? 6
                                                                                   : 0;
    return rows + (wexlan_field(w, "DARK_CONTROL", "SHOW_ZEBRA_TEST_ROWS") ? 6 : 0);
}

// 4 rows of embedded data and statistics; 2 of them gone for each that is off.
int64_t embedded_rows(const smia_write_t &w)
{
    // A part without the register counts as 0 and gets 4 - 2 - 2 = 0 rows; 0x80 alone gives 2 and
    // 0x180 gives all 4.
    const int64_t embedded = smia_exists(w.camera, "EMBEDDED_DATA_CTRL") ? wexlan_input(w, "EMBEDDED_DATA_CTRL") : 0;
    return 4 - ((embedded & 0x80) ? 0 : 2) - ((embedded & 0x100) ? 0 : 2);
}

// Each point holds an input, its output and the slope from there on, so a knee lies at the
// previous input plus the output rise divided by the slope. With g = 16 and h = 64, k2 = 4096 +
// 12288 / 16 = 4864 and k3 = 4864 + 49152 / 64 = 5632. The divisions are exact because g and h are
// powers of two; g must be at least 4 or the second knee would fall before the first, and at 4 the
// two coincide.
void curve_14(misc_decompand_t *d, int64_t g, int64_t h, int outBits)
{
    const int64_t k2 = 4096 + (1024 * g - 4096) / g;
    const int64_t k3 = k2 + (1024 * h - 1024 * g) / h;
    wexlan_setCurve(d, 14, outBits, {{0, 0, 1}, {4096, 4096, g}, {k2, 1024 * g, h}, {k3, 1024 * h, 0}}, 1024 * h);
}

// Built like the 14-bit curve, but the one-to-one part ends at 2048 and the slopes are four times
// as steep. With g = 4 and h = 16, k2 = 2048 + 14336 / 16 = 2944 and k3 = 2944 + 49152 / 64 =
// 3712, which still fits 12 bits.
void curve_12(misc_decompand_t *d, int64_t g, int64_t h, int outBits)
{
    const int64_t k2 = 2048 + (4096 * g - 2048) / (4 * g);
    const int64_t k3 = k2 + (4096 * h - 4096 * g) / (4 * h);
    wexlan_setCurve(d, 12, outBits, {{0, 0, 1}, {2048, 2048, 4 * g}, {k2, 4096 * g, 4 * h}, {k3, 4096 * h, 0}},
                    4096 * h);
}

} // namespace

// Computes the frame the pending write would give; a null register means the stored values only.
// The context pointer and both size outputs may be null.
unsigned _compute_dimensions_Orvask(_mi_camera_t *camera, mi_shared_t<int32_t> *contextB, _mi_reg_data_t *reg, mi_u32 newValue,
                                    int *width, int *height)
{
    const smia_write_t w = plain_write(camera, reg, newValue);
    _mi_sensor_t *sensor = camera->sensor;
    const bool b = wexlan_field(w, "DIGITAL_TEST", "CONTEXT_B") != 0;
    if (contextB)
        *contextB = b ? 1 : 0;
    const int64_t xStart = wexlan_input(w, b ? "X_ADDR_START_CB" : "X_ADDR_START");
    const int64_t xEnd = wexlan_input(w, b ? "X_ADDR_END_CB" : "X_ADDR_END");
    const int64_t yStart = wexlan_input(w, b ? "Y_ADDR_START_CB" : "Y_ADDR_START");
    const int64_t yEnd = wexlan_input(w, b ? "Y_ADDR_END_CB" : "Y_ADDR_END");
    const int64_t yInc = wexlan_input(w, b ? "Y_ODD_INC_CB" : "Y_ODD_INC");

    const int64_t binning = wexlan_input(w, "DIGITAL_BINNING");
    int64_t h = 16, v = 16;
    // Each context has its own two-bit field: 0x21 means 1 for the first context (halved columns)
    // and 2 for context B (halved columns and rows).
    binning_factors(b ? (binning >> 4) & 3 : binning & 3, &h, &v);

    // The 96 dark columns count only when the window starts at column 0.
    const int64_t darkCols = wexlan_field(w, "DARK_CONTROL", "SHOW_DARK_COLS") && xStart == 0 ? 96 : 0;
    int64_t xSpan = xEnd - xStart + 1, ySpan = yEnd - yStart + 1;
    if (smia_field(w, "DATAPATH_SELECT", "TRUE_BAYER")) {
        // Four columns come off the span here: a window from 0 to 1279 counts 1276, which at a
        // factor of 32 gives 638 columns, just enough for the embedded rows.
        if (binning == 1 || binning == 2)
            xSpan = xEnd - xStart - 3;
        if (has_hdr(camera) && binning == 2)
            ySpan = yEnd - yStart - 3;
    }
    // Dividing by 2 first drops an odd last column: a span of 1279 gives 639 * 32 / 16 = 1278
    // columns unbinned and 639 binned.
    const int64_t columns = (xSpan / 2) * 32 / h;
    // An increment below 1 is treated as 1. For 976 rows, increment 1 gives 488 * 2 = 976 and
    // increment 3 gives 244 * 2 = 488; vertical binning halves either.
    int64_t rows = ySpan / (yInc < 1 ? 2 : yInc + 1) * 32 / v;
    // Tested before the dark and embedded rows are added, since those would otherwise hide an
    // empty or reversed window.
    unsigned flags = columns < 1 || rows < 1 ? kInvalid : 0;
    rows += dark_rows(w);
    if (darkCols + columns >= kEmbeddedMinWidth)
        rows += embedded_rows(w);

    // At least 2 by 2 is reported, so even an invalid window yields a positive size.
    const int64_t outWidth = std::max<int64_t>(darkCols + columns, 2), outHeight = std::max<int64_t>(rows, 2);
    if (outWidth != sensor->width || outHeight != sensor->height)
        flags |= kSize;
    // While the hold is set the new window is not yet in force: the current size goes out and all
    // flags are dropped, the invalid one included.
    const bool held = hold_of(w) != 0;
    if (width)
        *width = held ? fit(sensor->width) : fit(outWidth);
    if (height)
        *height = held ? fit(sensor->height) : fit(outHeight);
    return held ? 0 : flags;
}

// Besides answering the depth, this stores the companding curve in the record on each call. Both
// outputs may be null.
int _compute_bitdepth_Orvask(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 newValue, int *bits, int *hdr)
{
    _mi_camera_t *cam = record->camera;
    const smia_write_t w = plain_write(cam, reg, newValue);
    const int pixelBits = static_cast<int>(cam->sensor->pixel_bits);
    // The present facts are loaded, altered and stored back whole, so fields not set here survive.
    // Clearing compress first is what ends companding when HDR or COMPAND_EN goes off.
    misc_colourFacts_t facts = misc_colourFacts(record);
    facts.compress = 0;
    int outBits = pixelBits, inHdr = 0;
    int64_t r1 = 2, r2 = 2, enable = 0, fourteen = 0;
    if (has_hdr(cam)) {
        // During a write of DIGITAL_TEST the pending bit decides; for other writes the context
        // kept in the record does.
        const bool b = wexlan_named(w, "DIGITAL_TEST") ? wexlan_field(w, "DIGITAL_TEST", "CONTEXT_B") != 0
                                                       : record->context_b != 0;
        inHdr = (wexlan_input(w, "OPERATION_MODE_CTRL") & 1) == 0 ? 1 : 0;
        const int64_t mode = wexlan_input(w, b ? "OPERATION_MODE_CTRL_CB" : "OPERATION_MODE_CTRL");
        // Both ratios are stored as exponents less 2. A mode of 0x18 gives r1 = 4 and r2 = 3,
        // hence g = 16, h = 128 and a decompanded depth of 4 + 3 + 12 = 19 bits.
        r1 = ((mode >> 2) & 3) + 2;
        r2 = ((mode >> 4) & 3) + 2;
        enable = wexlan_field(w, "HDR_COMP", "COMPAND_EN");
        fourteen = wexlan_field(w, "HDR_COMP", "COMPAND_14BITS");
    }
    if (inHdr) {
        const int64_t g = int64_t{1} << r1, h = g << r2;
        const int companded = static_cast<int>(r1 + r2 + 12);
        // COMPAND_14BITS counts only together with COMPAND_EN; without companding the curve is
        // one-to-one and the output 20 bits.
        if (enable && fourteen) {
            facts.compress = 3;
            curve_14(&facts.decompand, g, h, companded);
            outBits = 14;
        } else if (enable) {
            facts.compress = 3;
            curve_12(&facts.decompand, g, h, companded);
            outBits = 12;
        } else {
            wexlan_setCurve(&facts.decompand, 12, 12, {{0, 0, 1}}, 0);
            outBits = 20;
        }
    } else {
        outBits = std::min(pixelBits, 12);
    }
    misc_setColourFacts(record, facts);
    if (bits)
        *bits = outBits;
    if (hdr)
        *hdr = inHdr;
    return 0;
}

int _update_bitdepth_Orvask(_mi_camera_t *camera, int bits, int hdr, int testOnly)
{
    // Worked out before the image type is changed below, and answered in both phases.
    const int result = static_cast<int>(wexlan_crosses16(camera, bits));
    if (testOnly)
        return result;
    const mi_u32 type = camera->sensor->image_type;
    // Outside HDR an ordinary image type is left as it is; only one of the three HDR types has to
    // be replaced.
    if (!hdr && type != MI_BAYER_12_HDR && type != MI_BAYER_14_HDR && type != MI_BAYER_20)
        return result;
    wexlan_applyType(camera, bits, hdr, kTypes, static_cast<int>(std::size(kTypes)));
    return result;
}

// Reads the registers without a pending write, so it gives the new state only once the write has
// reached them.
int _getColorpipeRelated_Orvask(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_updateShared(record->true_black_level, static_cast<int32_t>(smia_read(cam, "DATA_PEDESTAL")));
    mi_updateShared(record->true_black_enable, 1);
    mi_updateShared(record->serial_interface, 0);
    mi_updateShared(record->bayer_pattern, 0);
    // HDR is on when OPERATION_MODE reads 0; a part without HDR stores 0 whatever the register
    // says.
    mi_updateShared(record->hdr_mode, has_hdr(cam) && smia_read(cam, "OPERATION_MODE_CTRL:OPERATION_MODE") == 0 ? 1 : 0);
    mi_setMode(cam, MI_TAVU, static_cast<mi_u32>(mi_loadShared(record->hdr_mode)));
    return 0;
}

int _getRxRelated_Orvask(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    const char *parallel = wexlan_parallelField(cam);
    // With the parallel port selected only the receiver type is set; the serial settings below
    // keep their earlier values.
    if (parallel && smia_read(cam, parallel) == 1) {
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        return 0;
    }
    const mi_u32 control = smia_read(cam, "WEXLAN_CONTROL_STATUS:WEXLAN_CONTROL");
    int bits = 0, hdr = 0;
    // The null register makes the depth come from the stored values; the call also renews the
    // companding facts.
    _compute_bitdepth_Orvask(record, nullptr, 0, &bits, &hdr);
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, (record->embedded_data_on || record->embedded_stats_on) ? 1 : 0);
    // 20-bit output takes four lanes whatever the control bits say. Otherwise bit 1 chooses three
    // or two, so a control value of 3 at 12 bits means three lanes in SPS mode.
    mi_setMode(cam, MI_RX_LANES, bits == 20 ? 4 : (control & 2) ? 3 : 2);
    mi_setMode(cam, MI_RX_BIT_DEPTH, static_cast<mi_u32>(bits));
    mi_setMode(cam, MI_RX_MODE, (control & 1) ? MI_RX_WEXLAN_SPS : MI_RX_WEXLAN_SPP);
    mi_setMode(cam, MI_RX_SYNC_CODE, 0xF555);
    mi_setMode(cam, MI_RX_MSB_FIRST, 1);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_WEXLAN);
    return 0;
}

unsigned regControl_Orvask(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    // Built once on the first call and shared by later ones, so it must hold nothing that belongs
    // to a single sensor.
    static const wexlan_hook_t hook = {kStale, static_cast<int>(std::size(kStale)), true, kHandlers,
                                       static_cast<int>(std::size(kHandlers))};
    return wexlan_regControl(hook, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Orvask(_mi_camera_t *)
{
    // The answer does not depend on any register, and the camera is not touched.
    return 1;
}

int _is_ViewFinder_Orvask(_mi_camera_t *camera)
{
    // The first context is the viewfinder. This reads the register rather than the record's
    // context bit.
    return smia_read(camera, "DIGITAL_TEST:CONTEXT_B") == 0 ? 1 : 0;
}

void _setSnapshotMode_Orvask(_mi_sensorControl_t *record, int on, double, double, double, double, mi_regList_t *list)
{
    // Switching stills off needs no step here, and the flash and shutter arguments are not used.
    if (!on || !record)
        return;
    wexlan_snapshotWindow(record, "DIGITAL_BINNING", list);
}

void *_saveSnapshot_Orvask(_mi_sensorControl_t *record)
{
    return wexlan_save(record, kSaved);
}

void _restoreSnapshot_Orvask(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    wexlan_restore(record, saved, kSaved, list);
}
