// The module's geometry (the core's raw window, the zoom window and the
// sequencer's output sizes), its image type and facts, and its
// register-change hook.
#include "bexmor_socj.h"

#include "jpeg_frame.h"
#include "soc_firmware.h"

#include "sensors/raw/bexmor.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <string>

namespace {

constexpr unsigned kTestedAlone = 1u << 31; // marks answers that skip f0

// A register the part lacks reads as 0, so callers can ask without checking first. For raw_bypass
// that means a missing bypass field counts as raw output.
mi_u32 chip(_mi_camera_t *cam, const char *name)
{
    return misc_has(cam, name) ? _readRegister(cam, name, nullptr, 0) : 0;
}

bool raw_bypass(_mi_camera_t *cam)
{
    return chip(cam, "FACTORY_BYPASS:DATA_OUTPUT_BYPASS") == 0;
}

bool bypass82(_mi_camera_t *cam)
{
    return chip(cam, "OUTPUT_FORMAT_TEST:BYPASS_8_2") != 0;
}

// In either bypass the frame is the core's raw window; otherwise it is the zoom window or the
// firmware's output size. Handlers branch on this before choosing a size.
bool bypass(_mi_camera_t *cam)
{
    return raw_bypass(cam) || bypass82(cam);
}

int active_context(_mi_camera_t *cam)
{
    return chip(cam, "CONTEXT_CONTROL:READ_MODE_CONTEXT") ? 1 : 0;
}

const char *read_mode(int context)
{
    return context == 1 ? "READ_MODE_B" : "READ_MODE_A";
}

mi_u32 in(_mi_camera_t *cam, const bexmor_pending_t &p, const char *reg, const char *field)
{
    return bexmor_input(cam, p, reg, field);
}

// The raw window of context c; the dark columns and rows follow the bin of
// the context in force.
struct Raw {
    int64_t width, height;
};

// Builds each side from the window register scaled by skip and bin, then adds the border and any
// dark pixels on show. Skip and bin come from the read mode of context c, while OVER_SIZED and
// SHOW_BORDER are read from READ_MODE_B for both contexts.
Raw raw_size(_mi_camera_t *cam, const bexmor_pending_t &p, int c)
{
    const char *rm = read_mode(c);
    int cs = bexmor_skipFactor(in(cam, p, rm, "COLUMN_SKIP"), in(cam, p, rm, "COLUMN_SKIP_EN"));
    int rs = bexmor_skipFactor(in(cam, p, rm, "ROW_SKIP"), in(cam, p, rm, "ROW_SKIP_EN"));
    bool bin = in(cam, p, rm, "BIN_EN") != 0;
    bool activeBin = in(cam, p, read_mode(active_context(cam)), "BIN_EN") != 0;
    bool oversized = in(cam, p, "READ_MODE_B", "OVER_SIZED") != 0;
    bool showBorder = in(cam, p, "READ_MODE_B", "SHOW_BORDER") != 0;
    // Border and trim exclude each other. Oversized with the border shown adds 8 to both width and
    // height; without it, 4 is added only where dark columns or rows are on show.
    int64_t border = oversized && showBorder ? 8 : 0;
    int64_t trim = oversized && !showBorder ? 4 : 0;
    int64_t darkCols = 0;
    // Dark columns need both the show and the enable bit. A set DARK_COLS_NUM gives 38 unbinned,
    // or 42 with the trim; binning in force brings it down to 22 before the trim.
    if (in(cam, p, "DARK_ROWS_COLS_REG", "DARK_COLS_SHOW") && in(cam, p, "DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE"))
        darkCols = (in(cam, p, "DARK_ROWS_COLS_REG", "DARK_COLS_NUM") && !activeBin ? 38 : 22) + trim;
    bool top = in(cam, p, "DARK_ROWS_COLS_REG", "DARK_ROWS_SHOW") != 0;
    bool bottom = in(cam, p, "DARK_ROWS_BOTTOM_REG", "DARK_ROWS_SHOW") &&
                  in(cam, p, "DARK_ROWS_BOTTOM_REG", "DARK_ROWS_ENABLE");
    int64_t x = in(cam, p, "EXTRA_RESET_REG", "EXTRA_RST_EN") ? 3 : 1;
    int64_t darkRows = 0;
    // The top block needs only its show bit, the bottom one its enable bit too. Binning halves
    // each count before x is added, and trim is added once for both: two unbinned blocks of 6 with
    // x 1 and trim 4 make 7 + 7 + 4 = 18.
    if (top || bottom) {
        if (top)
            darkRows += (in(cam, p, "DARK_ROWS_COLS_REG", "DARK_ROWS_NUM") >> activeBin) + x;
        if (bottom)
            darkRows += (in(cam, p, "DARK_ROWS_BOTTOM_REG", "DARK_ROWS_NUM") >> activeBin) + x;
        darkRows += trim;
    }
    return {bexmor_scaled(in(cam, p, "COL_WINDOW_SIZE_REG", ""), cs, bin) + border + darkCols,
            bexmor_scaled(in(cam, p, "ROW_WINDOW_SIZE_REG", ""), rs, bin) + border + darkRows};
}

Raw raw_active(_mi_camera_t *cam, const bexmor_pending_t &p)
{
    return raw_size(cam, p, active_context(cam));
}

struct Axis {
    const char *lower, *upper, *weight;
};
// zoom_bound and zoom_weight tell the axes apart by address, so pass kX or kY themselves and not a
// copy.
constexpr Axis kX{"LOWER_X_BOUND_ZOOM_WINDOW", "UPPER_X_BOUND_ZOOM_WINDOW", "WEIGHT_HORIZ_DECIMATION"};
constexpr Axis kY{"LOWER_Y_BOUND_ZOOM_WINDOW", "UPPER_Y_BOUND_ZOOM_WINDOW", "WEIGHT_VERTICAL_DECIMATION"};

// Bounds and weights from the chip unless the write brings them. A
// reversed window wraps to a count near 2^32, which no sensor can show: it
// counts as 0, so that it is flagged and nothing is pushed for it.
int64_t zoom_extent(_mi_camera_t *cam, const bexmor_pending_t &p, const Axis &a, int decimator)
{
    // Matches on the whole register name, so a pending write replaces just the bound or weight it
    // addresses and the others still come from the chip.
    auto value = [&](const char *name) {
        return p.reg && osal_stricmp(p.reg->unique_desc, name) == 0 ? p.value : chip(cam, name);
    };
    // The DECIMATOR bit isn't looked up in the pending write: a caller that handles its change
    // passes 0 or 1, and -1 reads the chip.
    bool decimate = decimator < 0 ? chip(cam, "COLOR_PIPELINE_CONTROL:DECIMATOR") != 0 : decimator != 0;
    uint64_t count = static_cast<mi_u32>(value(a.upper) - value(a.lower));
    // A weight of 2048 keeps full size: 1280 columns at weight 1024 come out as 640. The product
    // of two 32-bit values fits in 64 bits.
    uint64_t w = decimate ? value(a.weight) : 2048;
    uint64_t size = count * w / 2048;
    return size > uint64_t{cam->sensor->full_width} + 1024 ? 0 : static_cast<int64_t>(size);
}

Raw zoom_size(_mi_camera_t *cam, const bexmor_pending_t &p = {}, int decimator = -1)
{
    return {zoom_extent(cam, p, kX, decimator), zoom_extent(cam, p, kY, decimator)};
}

int decimation(_mi_camera_t *cam, const bexmor_pending_t &p)
{
    return bexmor_skipFactor(in(cam, p, "READ_MODE_B", "ZOOM"), in(cam, p, "READ_MODE_B", "ZOOM_EN"));
}

// Gathers what decides the image type, so that the same rules serve both the output registers and
// the firmware's per-context variables.
struct TypeInputs {
    bool jpeg, raw, b82;
    mi_u32 outputMode, rgbFormat;
    bool bayer;
    int zoom;
};

void _updateImageType_BexmorSOCJ(_mi_camera_t *cam, const TypeInputs &t)
{
    _mi_sensor_t *s = cam->sensor;
    int bits = 8, clocks = 2;
    // Either bypass outranks the format settings. Only the full raw one changes the transfer, to 1
    // clock of 10 bits, or of 8 on MI_TORMUL; the 8+2 bypass alone keeps 8 bits over 2 clocks.
    if (t.raw || t.b82) {
        s->zoom = t.zoom ? static_cast<mi_u32>(t.zoom) : 1;
        s->image_type = t.zoom ? MI_BAYER_10_ZOOM : MI_BAYER_10;
        if (t.raw) {
            bits = cam->product_id == MI_TORMUL ? 8 : 10;
            clocks = 1;
        }
    } else {
        s->zoom = 1;
        mi_u32 type = MI_YCBCR;
        if (t.jpeg)
            type = MI_JPEG;
        else if (t.bayer)
            type = MI_BGRG;
        else if (t.outputMode)
            type = static_cast<mi_u32>(get_rgb_format(static_cast<int>(t.rgbFormat)));
        s->image_type = type;
    }
    mi_setMode(cam, MI_PIXCLK_POLARITY, t.raw ? 0 : 1);
    mi_updateFrameSize(cam, 0, 0, bits, clocks);
}

// From the output registers; `b82` -1 reads the 8+2 bypass from the chip.
void _updateImageType_regs(_mi_camera_t *cam, bool raw, int b82, const bexmor_pending_t &p = {})
{
    _updateImageType_BexmorSOCJ(cam, {in(cam, p, "JPEG_CORE_BYPASS", "") == 0, raw, b82 < 0 ? bypass82(cam) : b82 != 0,
                                      in(cam, p, "OUTPUT_FORMAT_CONFIG", "OUTPUT_MODE"),
                                      in(cam, p, "OUTPUT_FORMAT_CONFIG", "RGB_FORMAT"),
                                      (in(cam, p, "OUTPUT_FORMAT_CONFIG", "") & 4) != 0, decimation(cam, p)});
}

bool is(const _mi_reg_data_t *reg, const char *name)
{
    return osal_stricmp(reg->unique_desc, name) == 0;
}

// One register write as the handlers see it. changed() compares old and new under the mask, while
// field() reads the pending value; push() and refresh() do nothing in a test, so a handler can
// work out its flags the same way in both cases.
struct Write {
    _mi_sensorControl_t *record;
    _mi_camera_t *cam;
    _mi_reg_data_t *reg;
    mi_u32 oldValue, newValue, mask;
    int testOnly;
    bexmor_pending_t pending;

    bool changed(const char *field) const { return bexmor_changed(reg, oldValue, newValue, mask, field); }
    bool any(std::initializer_list<const char *> fields) const
    {
        return std::any_of(fields.begin(), fields.end(), [&](const char *f) { return changed(f); });
    }
    bool whole() const { return _bitChanged(oldValue, newValue, mask & reg->mask) != 0; }
    mi_u32 field(const char *name) const { return _bitValue(pending.value, _get_bitfieldmask(reg, name)); }
    void push(int64_t w, int64_t h, int bits = 0, int clocks = 0) const
    {
        if (!testOnly)
            bsocj_push(cam, w, h, bits, clocks);
    }
    void refresh(int context = -1) const
    {
        if (!testOnly)
            _getColorpipeRelated_BexmorSOCJ(record, 1, context);
    }
};

// Pushes just the side whose register was written and passes 0 for the other. The answer is 0x1 in
// bypass and 0x11 otherwise.
unsigned window_size(const Write &w, bool rows)
{
    if (!w.whole())
        return 0;
    Raw r = raw_active(w.cam, w.pending);
    w.push(rows ? 0 : r.width, rows ? r.height : 0);
    return bypass(w.cam) ? 0x1 : 0x11;
}

unsigned _rowSize_BexmorSOCJ(const Write &w)
{
    return window_size(w, true);
}

unsigned _colSize_BexmorSOCJ(const Write &w)
{
    return window_size(w, false);
}

// The image type is set before the colour facts because those choose the byte swap by whether the
// type is JPEG. Both are taken for context 0, which is then recorded.
void rederive_preview(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    Raw z = zoom_size(cam);
    bsocj_push(cam, z.width, z.height);
    bsocj::updateImageType_Seq(cam, 0);
    _getColorpipeRelated_BexmorSOCJ(record, 1, 0);
    record->context_b = 0;
}

unsigned _resetReg_BexmorSOCJ(const Write &w)
{
    unsigned f = 0;
    if (w.changed("RESET")) {
        f = w.field("RESET") ? 0x2 : 0x45;
        if (!w.field("RESET") && !w.testOnly) {
            // The wait comes before rederive_preview reads the chip, and only a real release of
            // the reset reaches it.
            misc_sleep(100);
            rederive_preview(w.record);
        }
    }
    // Both fields must be clear for 0x4: clearing STANDBY while SENSOR_DISABLE stays set still
    // gives 0x2. CHIP_ENABLE below works the other way round, so set gives 0x4.
    if (w.changed("STANDBY") || w.changed("SENSOR_DISABLE"))
        f |= w.field("STANDBY") || w.field("SENSOR_DISABLE") ? 0x2 : 0x4;
    if (w.changed("CHIP_ENABLE"))
        f |= w.field("CHIP_ENABLE") ? 0x4 : 0x2;
    return f;
}

// The quality scales of table sets 0, 1 and 2.
constexpr const char *kScales[3] = {"JPEG_QSCALE_1", "JPEG_QSCALE_2", "JPEG_QSCALE_3"};

// Acts only when RESET_MCU goes from set to clear, the state _isFirmwareRunning_BexmorSOCJ takes
// as running. A test, or a part without the context A size variables, gets the same 0x41 with
// nothing pushed.
unsigned _mcuBootMode_BexmorSOCJ(const Write &w)
{
    if (!w.changed("RESET_MCU") || w.field("RESET_MCU"))
        return 0;
    _mi_camera_t *cam = w.cam;
    if (w.testOnly || !misc_has(cam, "MODE_OUTPUT_WIDTH_A") || !misc_has(cam, "MODE_OUTPUT_HEIGHT_A"))
        return 0x41;
    if (bypass(cam)) {
        misc_sleep(100);
        // The cache is dropped after the wait and before raw_size, so that the window isn't worked
        // out from values cached before the restart.
        mi_InvalidateRegCache(cam);
        Raw r = raw_size(cam, {}, 0);
        bsocj_push(cam, r.width, r.height);
    } else {
        cam->sensor->image_type = MI_YCBCR;
        bsocj_push(cam, _getRegDefault(cam, "MODE_OUTPUT_WIDTH_A"), _getRegDefault(cam, "MODE_OUTPUT_HEIGHT_A"), 8, 2);
    }
    w.record->context_b = 0;
    for (int set = 0; set < 3; ++set)
        if (misc_has(cam, kScales[set]))
            _touchJpegQtable(w.record, set, static_cast<int>(_getRegDefault(cam, kScales[set]) & 0x7F));
    return 0x41;
}

unsigned bypass_switch(const Write &w)
{
    if (!w.changed("DATA_OUTPUT_BYPASS"))
        return 0;
    mi_u32 o = _bitValue(w.oldValue, _get_bitfieldmask(w.reg, "DATA_OUTPUT_BYPASS"));
    mi_u32 n = w.field("DATA_OUTPUT_BYPASS");
    // Leaving value 3 adds 0x4, and entering it answers 0x2 with nothing pushed, unless the 8+2
    // bypass is on, which keeps the raw window. A write from 3 to 0 therefore gives 0x4 | 0x1 =
    // 0x5 when the window isn't empty.
    unsigned f = o == 3 && n != 3 ? 0x4 : 0;
    Raw size{};
    if (bypass82(w.cam) || n == 0)
        size = raw_active(w.cam, w.pending);
    else if (n == 3)
        return 0x2;
    else
        size = zoom_size(w.cam);
    f |= size.width == 0 || size.height == 0 ? 0x10 : 0;
    if (!w.testOnly) {
        _updateImageType_regs(w.cam, n == 0, -1);
        bsocj_push(w.cam, size.width, size.height);
        _getColorpipeRelated_BexmorSOCJ(w.record, 1, -1);
    }
    return f | 0x1;
}

unsigned zoom_bound(const Write &w, const Axis &a, bool lower)
{
    if (!w.whole())
        return 0;
    // Equal bounds count as unordered: with the upper bound at 640, writing 640 to the lower one
    // answers 0x11, and the extent of 0 is not pushed.
    bool ordered = lower ? w.newValue < chip(w.cam, a.upper) : chip(w.cam, a.lower) < w.newValue;
    if (!bypass(w.cam)) {
        int64_t size = zoom_extent(w.cam, w.pending, a, -1);
        if (size)
            w.push(&a == &kX ? size : 0, &a == &kX ? 0 : size);
    }
    return ordered ? 0x1 : 0x11;
}

unsigned zoom_weight(const Write &w, const Axis &a)
{
    if (!w.whole())
        return 0;
    if (!bypass(w.cam)) {
        int64_t size = zoom_extent(w.cam, w.pending, a, -1);
        w.push(&a == &kX ? size : 0, &a == &kX ? 0 : size);
    }
    // A weight above 2048 would ask for more pixels than the window holds, and answers 0x21
    // instead of 0x1.
    return (w.newValue & w.mask & w.reg->mask) <= 2048 ? 0x1 : 0x21;
}

constexpr std::initializer_list<const char *> kSkipFields = {"COLUMN_SKIP", "COLUMN_SKIP_EN", "ROW_SKIP",
                                                              "ROW_SKIP_EN", "BIN_EN"};

unsigned read_mode_a(const Write &w)
{
    // READ_MODE_A shapes the frame only in bypass and while context A is in force, so other writes
    // to it answer 0.
    if (active_context(w.cam) != 0 || !bypass(w.cam) || !w.any(kSkipFields))
        return 0;
    Raw r = raw_size(w.cam, w.pending, 0);
    w.push(r.width, r.height);
    return 0x1;
}

unsigned read_mode_b(const Write &w)
{
    if (!bypass(w.cam))
        return 0;
    bool acted = false;
    int c = active_context(w.cam);
    // The skip and bin fields matter only when context B is in force, but OVER_SIZED and
    // SHOW_BORDER act in both contexts, as raw_size reads them from this register for either.
    if ((c == 1 && w.any(kSkipFields)) || w.changed("OVER_SIZED") || w.changed("SHOW_BORDER")) {
        Raw r = raw_size(w.cam, w.pending, c);
        w.push(r.width, r.height);
        acted = true;
    }
    if (w.changed("ZOOM") || w.changed("ZOOM_EN")) {
        if (!w.testOnly) {
            int z = decimation(w.cam, w.pending);
            w.cam->sensor->zoom = z ? static_cast<mi_u32>(z) : 1;
            mi_updateFrameSize(w.cam, 0, 0, 0, 0);
        }
        acted = true;
    }
    return acted ? 0x1 : 0;
}

unsigned _dark_Rows_Cols_BexmorSOCJ(const Write &w)
{
    // A new count matters only while its block is shown, whereas a change of a show or enable bit
    // acts by itself.
    bool acts = (w.changed("DARK_ROWS_NUM") && w.field("DARK_ROWS_SHOW")) ||
                (w.changed("DARK_COLS_NUM") && w.field("DARK_COLS_SHOW")) ||
                w.any({"DARK_ROWS_SHOW", "DARK_COLS_SHOW", "DARK_COLS_ENABLE"});
    if (!acts)
        return 0;
    Raw r = raw_active(w.cam, w.pending);
    w.push(r.width, r.height);
    return 0x1;
}

// Extra reset and bottom dark rows add lines only, so the width is passed as 0.
unsigned height_only(const Write &w, bool acts)
{
    if (!acts)
        return 0;
    w.push(0, raw_active(w.cam, w.pending).height);
    return 0x1;
}

unsigned _extra_Reset_BexmorSOCJ(const Write &w)
{
    return height_only(w, w.changed("EXTRA_RST_EN"));
}

unsigned _dark_Rows_Bottom_BexmorSOCJ(const Write &w)
{
    return height_only(w, (w.changed("DARK_ROWS_NUM") && w.field("DARK_ROWS_SHOW")) ||
                              w.any({"DARK_ROWS_SHOW", "DARK_ROWS_ENABLE"}));
}

unsigned context_control(const Write &w)
{
    if (!w.changed("READ_MODE_CONTEXT"))
        return 0;
    // The new context is taken from the write and handed to raw_size, since active_context would
    // read the chip's value.
    Raw r = bypass(w.cam) ? raw_size(w.cam, w.pending, w.field("READ_MODE_CONTEXT") ? 1 : 0) : zoom_size(w.cam);
    w.push(r.width, r.height);
    return 0x1;
}

unsigned output_format(const Write &w)
{
    if (bypass(w.cam))
        return 0;
    bool changed = w.changed("OUTPUT_MODE") || w.changed("RGB_FORMAT") || _bitChanged(w.oldValue, w.newValue, w.mask & 4);
    unsigned f = 0;
    if (changed) {
        mi_u32 type = MI_YCBCR;
        int clocks = 2;
        if (w.field("OUTPUT_MODE"))
            type = static_cast<mi_u32>(get_rgb_format(static_cast<int>(w.field("RGB_FORMAT"))));
        else if (w.pending.value & 4)
            type = MI_BAYER_8, clocks = 1;
        Raw z = zoom_size(w.cam);
        if (!w.testOnly) {
            w.cam->sensor->image_type = type;
            bsocj_push(w.cam, z.width, z.height, 8, clocks);
        }
        f = 0x1 | (z.width == 0 || z.height == 0 ? 0x10 : 0);
    }
    // Runs even when no format field changed, because the swap bits that the colour facts read sit
    // in this same register.
    w.refresh();
    return f;
}

unsigned output_test(const Write &w)
{
    if (!w.changed("BYPASS_8_2"))
        return 0;
    bool b82 = w.field("BYPASS_8_2") != 0;
    bool raw = raw_bypass(w.cam);
    Raw size = b82 || raw ? raw_active(w.cam, w.pending) : zoom_size(w.cam);
    if (!w.testOnly) {
        _updateImageType_regs(w.cam, raw, b82);
        bsocj_push(w.cam, size.width, size.height);
    }
    w.refresh();
    return 0x1 | (size.width == 0 || size.height == 0 ? 0x10 : 0);
}

unsigned sequencer(const Write &w)
{
    mi_u32 d = w.newValue & w.mask;
    int c;
    // A command of 2 counts only while VIDEO is 1 and leads to context B, while 1 leads to context
    // A. Command 2 without VIDEO, like any unlisted one, answers 0.
    if (d == 2 && chip(w.cam, "SEQ_CAP_MODE:VIDEO") == 1) {
        c = 1;
    } else if (d == 1) {
        c = 0;
    } else if (d == 5 || d == 6) {
        // The wait has to precede the read of MODE_CONTEXT below, so that the context is the one
        // in place once the command is done. JPEG on version 1 takes context A without that read.
        if (!w.testOnly)
            wait_for_cmd_completion(w.cam);
        bool jpegV1 = w.cam->sensor->version == 1 && w.cam->sensor->image_type == MI_JPEG;
        c = jpegV1 ? 0 : (chip(w.cam, "MODE_CONTEXT") ? 1 : 0);
    } else {
        return 0;
    }
    bsocj_size_t size = bsocj_outputSize(w.cam, c);
    if (!w.testOnly) {
        if (d == 1 || d == 2)
            wait_for_cmd_completion(w.cam);
        bsocj::updateImageType_Seq(w.cam, c);
        _getColorpipeRelated_BexmorSOCJ(w.record, 1, c);
        w.record->context_b = c;
        if (size.width != w.cam->sensor->width || size.height != w.cam->sensor->height)
            bsocj_push(w.cam, size.width, size.height);
    }
    return 0x41;
}

// Quality scale 1, 2 or 3 builds table set 0, 1 or 2.
unsigned _JpegQscale_BexmorSOCJ(_mi_sensorControl_t *record, const _mi_reg_data_t *reg, mi_u32 newValue, int testOnly)
{
    // The low seven bits are the quality scale and 0x80 forces a rebuild: 0x85 gives scale 5
    // whatever the image type, while 0x05 does so only for JPEG.
    for (int set = 0; set < 3; ++set)
        if (is(reg, kScales[set]) && !testOnly && (record->camera->sensor->image_type == MI_JPEG || (newValue & 0x80)))
            _touchJpegQtable(record, set, static_cast<int>(newValue & 0x7F));
    return 0;
}

unsigned firmware_variable(const Write &w)
{
    // The data port is treated as a firmware variable only under logical access. The register hook
    // itself is handed to soc_portWrite, and the flags come back through the last argument.
    if (_readRegister(w.cam, "MCU_ADDRESS:SELECT_LOGICAL_ACCESS", nullptr, 1) != 1)
        return 0;
    unsigned flags = 0;
    soc_portWrite(kMcuAddressPort, regControl_BexmorSOCJ, w.record, w.reg, w.oldValue, w.newValue, w.mask,
                  w.testOnly, &flags);
    return flags;
}

unsigned _clockEnabling_BexmorSOCJ(const Write &w)
{
    return w.changed("PLL_BYPASS") ? 0x80 : 0;
}

unsigned _pllReg_BexmorSOCJ(const Write &w)
{
    if (w.newValue == w.oldValue)
        return 0;
    // The PLL settings count only while the PLL is not bypassed, so a write under bypass answers
    // 0.
    return _readRegister(w.cam, "CLOCK_ENABLING:PLL_BYPASS", nullptr, 1) == 0 ? 0x80 : 0;
}

unsigned _colorpipeRelated_BexmorSOCJ(const Write &w)
{
    w.refresh();
    return 0;
}

unsigned _CCP_Control_BexmorSOCJ(const Write &w)
{
    if (!w.testOnly) {
        // The facts come first: they store serial_interface, which _getRxRelated_BexmorSOCJ then
        // reads to choose the receiver.
        _getColorpipeRelated_BexmorSOCJ(w.record, 1, -1);
        _getRxRelated_BexmorSOCJ(w.record);
    }
    return 0;
}

// The rows answered without the paged-space flag.
unsigned alone(const Write &w)
{
    if (is(w.reg, "MCU_BOOT_MODE"))
        return _mcuBootMode_BexmorSOCJ(w);
    if (is(w.reg, "CLOCK_ENABLING"))
        return _clockEnabling_BexmorSOCJ(w);
    if (is(w.reg, "PLL_REG") || is(w.reg, "PLL2_REG"))
        return _pllReg_BexmorSOCJ(w);
    if (is(w.reg, "YUV_YCBCR_CONTROL") || is(w.reg, "Y_RGB_OFFSET") || is(w.reg, "ROW_NOISE_CONTROL_REG"))
        return _colorpipeRelated_BexmorSOCJ(w);
    // No row matched; regControl_BexmorSOCJ takes this value as the sign to go on to paged_flag
    // and table.
    return kTestedAlone;
}

unsigned table(const Write &w)
{
    if (is(w.reg, "ROW_WINDOW_SIZE_REG"))
        return _rowSize_BexmorSOCJ(w);
    if (is(w.reg, "COL_WINDOW_SIZE_REG"))
        return _colSize_BexmorSOCJ(w);
    if (is(w.reg, "RESET_REG"))
        return _resetReg_BexmorSOCJ(w);
    if (is(w.reg, "COLOR_PIPELINE_CONTROL")) {
        if (!w.changed("DECIMATOR"))
            return 0;
        if (!bypass(w.cam)) {
            // The new DECIMATOR is passed in because zoom_extent would otherwise read the chip's
            // bit.
            Raw z = zoom_size(w.cam, {}, w.field("DECIMATOR") ? 1 : 0);
            w.push(z.width, z.height);
        }
        return 0x1;
    }
    if (is(w.reg, "FACTORY_BYPASS"))
        return bypass_switch(w);
    if (is(w.reg, kX.lower) || is(w.reg, kX.upper))
        return zoom_bound(w, kX, is(w.reg, kX.lower));
    if (is(w.reg, kY.lower) || is(w.reg, kY.upper))
        return zoom_bound(w, kY, is(w.reg, kY.lower));
    if (is(w.reg, kX.weight) || is(w.reg, kY.weight))
        return zoom_weight(w, is(w.reg, kX.weight) ? kX : kY);
    if (is(w.reg, "READ_MODE_A"))
        return read_mode_a(w);
    if (is(w.reg, "READ_MODE_B"))
        return read_mode_b(w);
    if (is(w.reg, "DARK_ROWS_COLS_REG"))
        return _dark_Rows_Cols_BexmorSOCJ(w);
    if (is(w.reg, "EXTRA_RESET_REG"))
        return _extra_Reset_BexmorSOCJ(w);
    if (is(w.reg, "DARK_ROWS_BOTTOM_REG"))
        return _dark_Rows_Bottom_BexmorSOCJ(w);
    if (is(w.reg, "CONTEXT_CONTROL"))
        return context_control(w);
    if (is(w.reg, "OUTPUT_FORMAT_CONFIG"))
        return output_format(w);
    if (is(w.reg, "OUTPUT_FORMAT_TEST"))
        return output_test(w);
    if (is(w.reg, "COMM_PORT_CONTROL") || is(w.reg, "RESERVED_SOC1_E1"))
        return _CCP_Control_BexmorSOCJ(w);
    if (is(w.reg, "SEQ_CMD"))
        return sequencer(w);
    if (is(w.reg, "JPEG_CORE_BYPASS"))
        return w.whole() ? ((w.newValue & w.mask) ? 0x4 : 0x2) : 0;
    if (is(w.reg, kScales[0]) || is(w.reg, kScales[1]) || is(w.reg, kScales[2]))
        return _JpegQscale_BexmorSOCJ(w.record, w.reg, w.newValue, w.testOnly);
    if (is(w.reg, "MCU_DATA_0"))
        return firmware_variable(w);
    return 0;
}

// Writes to a paged or firmware space while the core reports 0x21 in its
// reset register do not stream.
unsigned paged_flag(const Write &w)
{
    const _mi_addr_space_t *space = w.reg->addr_space_rec;
    // A register with no space, or one whose space has value and type both 0, is not paged and
    // never gets the flag.
    if (!space || (!space->value && !space->type))
        return 0;
    return _readRegister(w.cam, "RESET_REG", nullptr, 1) == 0x21 ? 0x2 : 0;
}

} // namespace

void bsocj_push(_mi_camera_t *camera, int64_t width, int64_t height, int bits, int clocks)
{
    auto fit = [](int64_t v) { return static_cast<mi_u32>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    mi_updateFrameSize(camera, fit(width), fit(height), bits, clocks);
}

bsocj_size_t bsocj_outputSize(_mi_camera_t *camera, int context)
{
    if (bypass(camera)) {
        Raw r = raw_size(camera, {}, context);
        return {r.width, r.height};
    }
    bool b = context == 1;
    return {misc_readOr0(camera, b ? "MODE_OUTPUT_WIDTH_B" : "MODE_OUTPUT_WIDTH_A"),
            misc_readOr0(camera, b ? "MODE_OUTPUT_HEIGHT_B" : "MODE_OUTPUT_HEIGHT_A")};
}

void bsocj::updateImageType_Seq(_mi_camera_t *camera, int context)
{
    const std::string format = context == 1 ? "MODE_OUTPUT_FORMAT_B:" : "MODE_OUTPUT_FORMAT_A:";
    auto field = [&](const char *name) { return misc_readOr0(camera, (format + name).c_str()); };
    bool jpeg = misc_readOr0(camera, context == 1 ? "MODE_CONFIG:BYPASS_JPEG_B" : "MODE_CONFIG:BYPASS_JPEG_A") == 0;
    // The format fields come from the firmware's variables for the given context, but both
    // bypasses and the zoom come from the chip's registers.
    _updateImageType_BexmorSOCJ(camera, {jpeg, raw_bypass(camera), bypass82(camera), field("OUTPUT_MODE"),
                                         field("RGB_FORMAT"), field("BAYER_OUT") != 0, decimation(camera, {})});
}

int wait_for_cmd_completion(_mi_camera_t *camera)
{
    // With no sequencer command register, or with the firmware held in reset, there is nothing to
    // wait for and the answer is 0.
    if (!misc_has(camera, "SEQ_CMD") || !_isFirmwareRunning_BexmorSOCJ(camera))
        return 0;
    return soc_waitSequencer(camera, 500);
}

int _getBayerPattern_BexmorSOC(_mi_camera_t *camera, unsigned *phase)
{
    if (chip(camera, "FACTORY_BYPASS:DATA_OUTPUT_BYPASS") == 2 && chip(camera, "OUTPUT_FORMAT_TEST") != 0) {
        if (phase)
            *phase = 0;
        return 0;
    }
    return _getBayerPattern_Bexmor(camera, phase);
}

int _getColorpipeRelated_BexmorSOCJ(_mi_sensorControl_t *record, int useContext, int context)
{
    _mi_camera_t *cam = record->camera;
    // Context 0 or 1 picks that context's firmware format; -1, or useContext 0, picks the live
    // output register.
    const int c = useContext ? context : -1;
    unsigned phase = 0;
    _getBayerPattern_BexmorSOC(cam, &phase);
    soc_pipeFacts(record, phase);
    const std::string format = c == 0 ? "MODE_OUTPUT_FORMAT_A" : c == 1 ? "MODE_OUTPUT_FORMAT_B" : "OUTPUT_FORMAT_CONFIG";
    mi_updateShared(record->redblue_swap, misc_readOr0(cam, (format + ":SWAP_CHANNELS").c_str()) ? 1 : 0);
    mi_updateShared(record->byte_swap, misc_readOr0(cam, (format + ":SWAP_CHROMINANCE_LUMA").c_str()) ? 1 : 0);
    _ycbcrOffsets(record);
    int mode = 0;
    // Option 0 means no spoof frame, 1 one whose height is ignored and 2 one whose height counts.
    if (misc_readOr0(cam, "MODE_FIFO_CONF0_B:EN_SPOOF_FRAME"))
        mode = misc_readOr0(cam, "MODE_FIFO_CONF0_B:IGNORE_SPOOF_HEIGHT") ? 1 : 2;
    mi_updateShared(record->jpeg_stream_option, mode);
    mi_updateShared(record->jpeg_format, static_cast<int32_t>(misc_readOr0(cam, "JPEG_FORMAT")));
    mi_updateShared(record->jpeg_restart_interval, static_cast<int32_t>(misc_readOr0(cam, "JPEG_RESTART_INT")));
    mi_updateShared(record->spoof_width, static_cast<int32_t>(misc_readOr0(cam, "MODE_SPOOF_WIDTH_B")));
    mi_updateShared(record->spoof_height, static_cast<int32_t>(misc_readOr0(cam, "MODE_SPOOF_HEIGHT_B")));
    mi_updateShared(record->jpeg_errcheck, static_cast<int32_t>(misc_readOr0(cam, "JPEG_CONFIG:ERRCHECK")));
    // Must stay after the general byte_swap above, which it replaces for JPEG: there the swap
    // needs a spoof frame and EN_BYTE_SWAP together.
    if (cam->sensor->image_type == MI_JPEG)
        mi_updateShared(record->byte_swap, mode != 0 && misc_readOr0(cam, "MODE_FIFO_CONF0_B:EN_BYTE_SWAP") ? 1 : 0);
    // COMM_PORT_CONTROL decides where it exists, otherwise bit 0 of RESERVED_SOC1_E1 does; with
    // neither, the link counts as parallel. The JPEG status segment word is set to the opposite.
    mi_u32 serial = 0;
    if (misc_has(cam, "COMM_PORT_CONTROL"))
        serial = misc_readOr0(cam, "COMM_PORT_CONTROL:ENABLE");
    else if (misc_has(cam, "RESERVED_SOC1_E1"))
        serial = misc_readOr0(cam, "RESERVED_SOC1_E1") & 1;
    mi_updateShared(record->serial_interface, serial ? 1 : 0);
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT], serial ? 0 : 1);
    return 0;
}

int _getRxRelated_BexmorSOCJ(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    // Relies on serial_interface already being stored by _getColorpipeRelated_BexmorSOCJ. The
    // serial type is set last, after the lanes and embedded data.
    if (mi_loadShared(record->serial_interface)) {
        mi_setMode(cam, MI_RX_LANES, 1);
        mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
        mi_setMode(cam, MI_RX_TYPE, MI_RX_CCP);
    } else {
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
    }
    return 0;
}

unsigned regControl_BexmorSOCJ(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || !reg)
        return 0;
    const Write w{record, cam, reg, oldValue, newValue, mask, testOnly,
                  {reg, bexmor_effective(reg, oldValue, newValue, mask)}};
    // alone goes first, and a match there returns without paged_flag. For the rest the two results
    // are combined, so a paged write can carry 0x2 besides its own flags.
    unsigned a = alone(w);
    if (a != kTestedAlone)
        return a;
    return paged_flag(w) | table(w);
}

int misc_play_capable_BexmorSOCJ(_mi_camera_t *camera)
{
    for (const char *field : {"RESET_REG:RESET", "RESET_REG:STANDBY", "RESET_REG:SENSOR_DISABLE"})
        if (_readRegister(camera, field, nullptr, 1))
            return 0;
    return 1;
}

int _isFirmwareRunning_BexmorSOCJ(_mi_camera_t *camera)
{
    return _readRegister(camera, "MCU_BOOT_MODE:RESET_MCU", nullptr, 1) == 0 ? 1 : 0;
}
