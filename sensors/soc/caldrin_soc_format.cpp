// The sequencer family's output: bypass tests, image type and port format,
// the three frame sizes (core window in bypass, zoom window, the
// sequencer's output variables) and the facts the colour pipeline and the
// board's receiver need.
#include "caldrin_soc.h"
#include "soc_firmware.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <string>

using namespace caldrin;

namespace {

// One decoded output format: the image type, the port width in bits, and the clocks a pixel takes.
// Ten-bit Bayer sent as 8+2 is {MI_BAYER_10, 8, 2}.
struct Format {
    mi_u32 type;
    int bits, clocks;
};

// The reader is passed in so that one order of precedence serves both cached registers and a value
// not yet written. Processed Bayer wins over RGB, RGB over BAYER_OUT, and YCbCr is left when none
// is set.
template <typename Field> Format decode_format(Field field)
{
    mi_u32 type = MI_YCBCR;
    if (field("PROCESSED_BAYER"))
        type = MI_BAYER_8;
    else if (field("OUTPUT_MODE"))
        type = static_cast<mi_u32>(get_rgb_format(static_cast<int>(field("RGB_FORMAT"))));
    else if (field("BAYER_OUT"))
        type = MI_BGRG;
    return {type, 8, type == MI_BAYER_8 ? 1 : 2};
}

Format processed_format(_mi_camera_t *cam, const std::string &reg)
{
    return decode_format([&](const char *name) { return csoc_read(cam, (reg + ":" + name).c_str()); });
}

Format bypass_format(_mi_camera_t *cam, bool bypass10)
{
    // Tested first, so the 10-bit bypass wins when both bypasses read as on.
    if (bypass10)
        return {MI_BAYER_10, cam->product_id == MI_TORMUL ? 8 : 10, 1};
    if (csoc_read(cam, "OUTPUT_FORMAT_CONFIG:PROCESSED_BAYER"))
        return {MI_BAYER_8, 8, 1};
    return {MI_BAYER_10, 8, 2};
}

// Either bypass overrides the format registers. Otherwise `fromSeq` forces the context's own
// variable even where OUTPUT_FORMAT_CONFIG exists; `contextB` matters only on that last path.
void _updateImageType_CaldrinSOC(_mi_camera_t *cam, bool bypass10, bool bypass82, bool fromSeq, bool contextB)
{
    mi_updateShared(cam->sensor->zoom, 1u);
    Format f;
    if (bypass10 || bypass82)
        f = bypass_format(cam, bypass10);
    else if (csoc_exists(cam, "OUTPUT_FORMAT_CONFIG") && !fromSeq)
        f = processed_format(cam, "OUTPUT_FORMAT_CONFIG");
    else
        f = processed_format(cam, contextB ? "MODE_OUTPUT_FORMAT_B" : "MODE_OUTPUT_FORMAT_A");
    mi_updateShared(cam->sensor->image_type, static_cast<mi_u32>(f.type));
    // On parts 47 and 74, one 8-bit clock per pixel needs the same polarity as the 10-bit bypass,
    // so this must follow the choice of format.
    bool fallingEdge = bypass10 || (misc_partIn(misc_partId(cam), {47, 74}) && f.bits == 8 && f.clocks == 1);
    mi_setMode(cam, MI_PIXCLK_POLARITY, fallingEdge ? 0 : 1);
    mi_updateFrameSize(cam, 0, 0, f.bits, f.clocks);
}

// Addresses are read in pairs: two out of each `step`, and at most two from the remainder. A span
// of 1280 with step 4 gives 2 * 320 = 640; a span of 10 gives 2 * 2 + 2 = 6. `step` must not be 0.
int64_t window_count(int64_t span, int64_t step)
{
    return 2 * (span / step) + std::min<int64_t>(span % step, 2);
}

// Dark rows that the raw read-out adds below the window.
int64_t dark_rows(mi_u32 dark, mi_u32 cc, bool binned)
{
    if (!(dark & 0x800))
        return 0;
    // With 0x8000 set, the count depends on 0x2000 as well: unbinned it is 84 with that bit and 84
    // - 32 = 52 without. Binning takes two rows off in either case.
    if (cc & 0x8000)
        return (binned ? 82 : 84) - ((cc & 0x2000) ? 0 : 32);
    return binned ? 18 : 20;
}

// The register being written stands in, with its new value, for every
// input whose name it begins with: the hook runs before the write lands.
struct Pending {
    // Null when no write is pending; `value` is then ignored and inputs come from the cache.
    const _mi_reg_data_t *reg;
    mi_u32 value;
};

mi_u32 bypass_input(_mi_camera_t *cam, const Pending &p, const char *name)
{
    std::string full(name);
    size_t colon = full.find(':');
    std::string regName = full.substr(0, colon);
    // The comparison stops at the length of the wanted name, so a written register with a longer
    // name that starts the same way also matches.
    if (!p.reg || osal_strnicmp(p.reg->unique_desc, regName.c_str(), regName.size()) != 0)
        return csoc_read(cam, name);
    if (colon == std::string::npos)
        return p.value;
    // For "REG:FIELD" the mask comes from the register being written, and + 1 steps over the colon
    // to the bare field name.
    return _bitValue(p.value, _get_bitfieldmask(p.reg, full.c_str() + colon + 1));
}

// Two registers can carry the hold, so a pending write to either decides by its new value. A write
// that releases the hold therefore already counts as released, and the size is worked out afresh.
bool hold_open(_mi_camera_t *cam, const Pending &p)
{
    const char *written = p.reg ? p.reg->unique_desc : "";
    if (osal_stricmp(written, "RESET_REGISTER") == 0)
        return _bitValue(p.value, _get_bitfieldmask(p.reg, "GROUPED_PARAMETER_HOLD")) != 0;
    if (osal_stricmp(written, "GROUPED_PARAMETER_HOLD_MASK_CORRUPTED_FRAMES") == 0)
        return p.value != 0;
    return csoc_grouped(cam);
}

} // namespace

// A zoom bound pair scaled by the decimator's weight; a reversed window
// wraps to a huge count, which the bound below turns into 0.
int64_t caldrin::_computeSize_CaldrinSOC(_mi_camera_t *cam, mi_u32 lower, mi_u32 upper, bool decimator, mi_u32 weight)
{
    // The upper bound is inclusive except on part 23: bounds 0 and 639 give 640, while part 23
    // needs 0 and 640 for the same count.
    mi_u32 k = misc_partId(cam) == 23 ? 0 : 1;
    mi_u32 count = upper - lower + k;
    // A weight of 2048 means no scaling; 1024 turns a count of 1280 into 640. With the decimator
    // off the weight register is ignored.
    double w = decimator ? weight : 2048.0;
    double size = count * w / 2048.0;
    return size > cam->sensor->full_width + 1024.0 ? 0 : static_cast<int64_t>(size);
}

// The tables are static, so the returned reference and its strings stay valid after the call.
const csoc_axis_t &csoc_axis(bool horizontal)
{
    static const csoc_axis_t x{"LOWER_X_BOUND_ZOOM_WINDOW", "UPPER_X_BOUND_ZOOM_WINDOW", "WEIGHT_HORIZ_DECIMATION"};
    static const csoc_axis_t y{"LOWER_Y_BOUND_ZOOM_WINDOW", "UPPER_Y_BOUND_ZOOM_WINDOW", "WEIGHT_VERTICAL_DECIMATION"};
    return horizontal ? x : y;
}

bool csoc_grouped(_mi_camera_t *camera)
{
    return csoc_read(camera, "GROUPED_PARAMETER_HOLD_MASK_CORRUPTED_FRAMES:GROUPED_PARAMETER_HOLD") != 0;
}

void csoc_imageType(_mi_camera_t *camera, bool bypass10, bool bypass82)
{
    _updateImageType_CaldrinSOC(camera, bypass10, bypass82, false, csoc_stateContext(camera) == 1);
}

mi_u32 csoc_decodeFormat(const _mi_reg_data_t *reg, mi_u32 value, int *clocks)
{
    // The fields are cut from `value`, not read from the camera, so a caller can decode a value
    // before it is written. `reg` supplies only the masks.
    Format f = decode_format([&](const char *name) { return _bitValue(value, _get_bitfieldmask(reg, name)); });
    if (clocks)
        *clocks = f.clocks;
    return f.type;
}

mi_u32 csoc_device(_mi_camera_t *camera, const char *name)
{
    // A missing register reads as 0, so callers can probe names that only some parts have. Where 0
    // itself has a meaning, they must test existence separately.
    return csoc_exists(camera, name) ? _readRegister(camera, name, nullptr, 0) : 0;
}

mi_u32 csoc_read(_mi_camera_t *camera, const char *name)
{
    mi_u32 v = 0;
    misc_readIfExists(camera, name, &v);
    return v;
}

bool csoc_exists(_mi_camera_t *camera, const char *name)
{
    mi_u32 v = 0;
    return misc_readIfExists(camera, name, &v);
}

bool caldrin::is_Bypass_8_2(_mi_camera_t *camera)
{
    return csoc_device(camera, "OUTPUT_FORMAT_TEST:BYPASS_8_2") != 0;
}

// Without the bypass control the family has no bypass.
bool caldrin::is_Bypass_10(_mi_camera_t *camera)
{
    // Here 0 means bypass, the same value csoc_device gives for a missing register, hence the
    // separate existence test.
    if (misc_partId(camera) == 23)
        return csoc_exists(camera, "FACTORY_BYPASS:DATA_OUTPUT_BYPASS") &&
               csoc_device(camera, "FACTORY_BYPASS:DATA_OUTPUT_BYPASS") == 0;
    // At 0 the SENSOR_BYPASS bit decides; 1 and 4 are bypass by themselves, and other values are
    // not. If both fields are missing the answer is false.
    mi_u32 t = csoc_device(camera, "OFIFO_CONTROL_STATUS:TXFIFO_BYPASS");
    return (t == 0 && csoc_device(camera, "OFIFO_CONTROL_STATUS:SENSOR_BYPASS")) || t == 1 || t == 4;
}

bool caldrin::is_Bypass_CaldrinSOC(_mi_camera_t *camera)
{
    return is_Bypass_10(camera) || is_Bypass_8_2(camera);
}

int csoc_stateContext(_mi_camera_t *camera)
{
    // Any state but 3 selects B, including the 0 that a missing SEQ_STATE yields.
    return csoc_device(camera, "SEQ_STATE") == 3 ? 0 : 1;
}

void caldrin::updateImageType_Seq(_mi_camera_t *camera, int context)
{
    if (context < 0)
        context = csoc_stateContext(camera);
    _updateImageType_CaldrinSOC(camera, is_Bypass_10(camera), is_Bypass_8_2(camera), true, context == 1);
}

int64_t csoc_darkRows(mi_u32 dark, mi_u32 cc, bool binned)
{
    return dark_rows(dark, cc, binned);
}

csoc_size_t caldrin::_computeSize_CaldrinSOC_Bypass(_mi_camera_t *cam, const _mi_reg_data_t *written, mi_u32 newValue)
{
    static const csoc_bypass_rules_t kCaldrin{};
    return csoc_bypassSizeBy(cam, kCaldrin, written, newValue);
}

// Reads every input through the pending write, counts the window's columns and rows, adds the dark
// ones, lets the family's hook adjust them, then sets the flags. An open hold replaces the result
// last.
csoc_size_t csoc_bypassSizeBy(_mi_camera_t *cam, const csoc_bypass_rules_t &rules, const _mi_reg_data_t *written,
                              mi_u32 newValue)
{
    Pending p{written, newValue};
    auto in = [&](const char *name) { return bypass_input(cam, p, name); };
    auto odd = [&](const char *name) {
        return csoc_exists(cam, name) ? int64_t{in(name)} : int64_t{rules.oddIncDefault};
    };
    int64_t xi = odd("READ_MODE:X_ODD_INC"), yi = odd("READ_MODE:Y_ODD_INC");
    bool xy = rules.binning && in("READ_MODE:XY_BIN_EN"), xb = rules.binning && in("READ_MODE:X_BIN_EN");
    // Widened to 64 bits so that an end below its start goes negative instead of wrapping. Such a
    // window gives a count below 1, which is flagged further down.
    int64_t dx = int64_t{in("X_ADDR_END")} - in("X_ADDR_START");
    int64_t dy = int64_t{in("Y_ADDR_END")} - in("Y_ADDR_START");
    mi_u32 dark = in(csoc_exists(cam, "DARK_CONTROL") ? "DARK_CONTROL" : "RESERVED_CORE_3044");
    mi_u32 cc = in(csoc_exists(cam, "COLUMN_CORRECTION") ? "COLUMN_CORRECTION" : "RESERVED_CORE_30D4");
    // Ends are inclusive and the step is the odd increment plus one: X from 0 to 1279 with
    // increment 3 is a span of 1280 at step 4, so 640 columns.
    int64_t cols = window_count(dx + 1, xi + 1), rows = window_count(dy + 1, yi + 1);
    // Both bits of 0x300 add 76 columns, 0x200 alone adds 4, and 0x100 alone adds none.
    int64_t extraCols = !rules.extraColumns ? 0 : (dark & 0x300) == 0x300 ? 76 : (dark & 0x200) ? 4 : 0;
    int64_t width = cols + extraCols, height = rows + rules.darkRows(dark, cc, xy || xb);
    if (rules.finish)
        rules.finish(cam, written, newValue, &width, &height);
    csoc_size_t s{std::max<int64_t>(width, 2), std::max<int64_t>(height, 2), 0};
    // The 0x4 flag needs both ends to fall on one of the two addresses read in a step. With
    // increment 3, a `dx` of 1277 leaves 1 and passes; 1279 leaves 3 and gives 0x12.
    s.flags = (dx % (xi + 1) < 2 && dy % (yi + 1) < 2) ? 0x4 : 0x12;
    // Binning needs an increment of 3: on both axes for XY_BIN_EN, on X alone for X_BIN_EN.
    if (cols < 1 || rows < 1 || (xy && (xi != 3 || yi != 3)) || (xb && xi != 3))
        s.flags |= 0x10;
    const _mi_sensor_t *sensor = cam->sensor;
    if (s.width != sensor->width || s.height != sensor->height)
        s.flags |= 0x1;
    // Must come after the comparison above: it puts the present size back and clears 0x1, 0x2 and
    // 0x10, so only 0x4 can survive a hold.
    if (rules.hold && hold_open(cam, p))
        s = {sensor->width, sensor->height, s.flags & ~0x13u};
    return s;
}

csoc_size_t caldrin::_computeSize_CaldrinSOC_Regs(_mi_camera_t *cam, int decimator)
{
    // An explicit 0 or 1 lets the caller ask for the size under a decimator bit the device does
    // not hold yet.
    bool on = decimator < 0 ? csoc_device(cam, "COLOR_PIPELINE_CONTROL:DECIMATOR") != 0 : decimator != 0;
    auto extent = [&](const csoc_axis_t &a) {
        return _computeSize_CaldrinSOC(cam, csoc_device(cam, a.lower), csoc_device(cam, a.upper), on,
                                       csoc_device(cam, a.weight));
    };
    csoc_size_t s{extent(csoc_axis(true)), extent(csoc_axis(false)), 0};
    // One zero extent, from a reversed or oversized window, is enough to flag the whole size.
    s.flags = s.width && s.height ? 0x4 : 0x12;
    return s;
}

csoc_size_t csoc_outputSize(_mi_camera_t *camera, int context)
{
    if (context < 0)
        context = csoc_stateContext(camera);
    bool b = context == 1;
    return {csoc_read(camera, b ? "MODE_OUTPUT_WIDTH_B" : "MODE_OUTPUT_WIDTH_A"),
            csoc_read(camera, b ? "MODE_OUTPUT_HEIGHT_B" : "MODE_OUTPUT_HEIGHT_A"), 0};
}

csoc_size_t caldrin::_computeSize_CaldrinSOC_Seq(_mi_camera_t *camera, int context)
{
    // The bypass size has no context of its own, so `context` is ignored there.
    return is_Bypass_CaldrinSOC(camera) ? _computeSize_CaldrinSOC_Bypass(camera) : csoc_outputSize(camera, context);
}

csoc_size_t caldrin::computeSize_CaldrinSOC_Seq(_mi_camera_t *camera)
{
    return _computeSize_CaldrinSOC_Seq(camera, -1);
}

void csoc_push(_mi_camera_t *camera, int64_t width, int64_t height, int bits, int clocks)
{
    // Clamped before the cast: -2 would otherwise become 4294967294. Negative sizes become 0.
    auto fit = [](int64_t v) { return static_cast<mi_u32>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    mi_updateFrameSize(camera, fit(width), fit(height), bits, clocks);
}

int _getBayerPattern_CaldrinSOC(_mi_camera_t *camera, unsigned *phase)
{
    mi_u32 part = misc_partId(camera);
    const char *control = part == 23                     ? "FACTORY_BYPASS:DATA_OUTPUT_BYPASS"
                          : misc_partIn(part, {38, 106}) ? "OFIFO_CONTROL_STATUS:TXFIFO_BYPASS"
                                                         : "OFIFO_CONTROL_STATUS:SENSOR_BYPASS";
    // The value of `control` that means processed output; it differs by part, so it must be
    // changed together with the register chosen above.
    mi_u32 processed = part == 23 ? 1 : misc_partIn(part, {38, 106}) ? 3 : 0;
    // Stays 0 for processed output with OUTPUT_FORMAT_TEST at 0. Otherwise a PIXEL_ORDER_ of
    // 0x0200 gives phase 2.
    unsigned p = 0;
    // The order sits in the high byte; only its two phase bits mean anything.
    if (csoc_read(camera, control) != processed || csoc_read(camera, "OUTPUT_FORMAT_TEST") != 0)
        p = (csoc_read(camera, "PIXEL_ORDER_") >> 8) & 3;
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

namespace {

const char *format_register(int useContext, int context)
{
    if (useContext && context == 0)
        return "MODE_OUTPUT_FORMAT_A";
    // A context of -1 is not resolved by the sequencer's state here; it falls back to the
    // processed-output register.
    return useContext && context == 1 ? "MODE_OUTPUT_FORMAT_B" : "OUTPUT_FORMAT_CONFIG";
}

} // namespace

// A serial receiver carries RGB with its bytes the other way round.
void csoc_receiverSwaps(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_u32 rx = 0;
    mi_getMode(cam, MI_RX_TYPE, &rx);
    const mi_u32 type = mi_loadShared(cam->sensor->image_type);
    if (rx == static_cast<mi_u32>(MI_RX_PARALLEL)) {
        if (type == MI_RGB555M)
            mi_updateShared(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB555));
        return;
    }
    if (type == MI_RGB565 || type == MI_RGB444X || type == MI_RGBX444 || type == MI_RGB555M || type == MI_RGB555) {
        // This toggles rather than sets, so a second call undoes the first. `byte_swap` must be
        // loaded afresh from the format register before each call.
        mi_updateShared(record->byte_swap, static_cast<int32_t>(!mi_loadShared(record->byte_swap)));
        if (type == MI_RGB555)
            mi_updateShared(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB555M));
    }
}

int _getColorpipeRelated_CaldrinSOC(_mi_sensorControl_t *record, int useContext, int context)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    mi_updateShared(record->serial_interface, 0);
    unsigned phase = 0;
    _getBayerPattern_CaldrinSOC(cam, &phase);
    soc_pipeFacts(record, phase);
    std::string format = format_register(useContext, context);
    mi_updateShared(record->redblue_swap, csoc_read(cam, (format + ":SWAP_CHANNELS").c_str()) ? 1 : 0);
    mi_updateShared(record->byte_swap, csoc_read(cam, (format + ":SWAP_CHROMINANCE_LUMA").c_str()) ? 1 : 0);
    // Must follow the `byte_swap` load above, which would otherwise overwrite the toggle.
    csoc_receiverSwaps(record);
    _ycbcrOffsets(record);
    return 0;
}

int _getRxRelated_CaldrinSOC(_mi_sensorControl_t *record, int useContext, int context)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    mi_u32 parallel = 0, mipi = 0, channel = 0;
    misc_readFirst(cam, {"RESET_AND_MISC_CONTROL:PARALLEL_ENABLE", "RESET_REGISTER:PARALLEL_EN", "RESET_REGISTER:BIT_7"},
                   &parallel);
    misc_readFirst(cam, {"MIPI_CONTROL:ENABLE_MIPI", "MIPI_CONTROL:MIPI_EN", "RESET_AND_MISC_CONTROL:MIPI_TX_EN"},
                   &mipi);
    // Only on parts 23 and 47 does the parallel enable override MIPI. Elsewhere MIPI wins when
    // enabled, and with both off the receiver is parallel.
    bool parallelPart = misc_partIn(misc_partId(cam), {23, 47}) && parallel;
    int type = !parallelPart && mipi ? MI_RX_MIPI : MI_RX_PARALLEL;
    if (csoc_exists(cam, "MIPI_CONTROL:CHAN_NUM")) {
        // The per-context channel is used only for an explicit 0 or 1; -1 takes CHAN_NUM.
        bool byContext = useContext && (context == 0 || context == 1) && csoc_exists(cam, "MODE_A_MIPI_VC");
        channel = byContext ? csoc_read(cam, context == 0 ? "MODE_A_MIPI_VC" : "MODE_B_MIPI_VC")
                            : csoc_read(cam, "MIPI_CONTROL:CHAN_NUM");
    }
    if (type == MI_RX_MIPI) {
        mi_setMode(cam, MI_RX_LANES, 1);
        mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
        mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, channel);
    }
    // csoc_receiverSwaps reads this mode back, so a change of receiver must be set here before the
    // colour facts are worked out.
    mi_setMode(cam, MI_RX_TYPE, static_cast<mi_u32>(type));
    return 0;
}
