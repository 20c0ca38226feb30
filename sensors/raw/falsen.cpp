/*
 * Keeps frame size, pixel depth and colour settings in step with the registers of a sensor that
 * holds two sets of window and binning settings, contexts A and B. The geometry and depth
 * functions do the deriving from an oldmap_write_t, which is either the write being handled or one
 * built by inputs() for the public compute functions. Handlers found by register name compare the
 * result with the cached size, push it and return result bits. The comparison has to come before
 * the push, since the push is what replaces the cached size.
 */
#include "falsen.h"

#include "oldmap_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>

namespace {

constexpr mi_u32 kStereoPart = 53;

// The two sizes are whole registers, while the binnings are fields inside binReg, which differs
// between the contexts. Dark-pixel and scan settings are not here because both contexts share
// them.
struct Context {
    const char *colSize, *rowSize, *binReg, *binCol, *binRow;
};

constexpr Context kContextA = {"COL_WINDOW_SIZE_CONTEXTA_REG", "ROW_WINDOW_SIZE_CONTEXTA_REG", "READ_MODE_REG",
                               "BIN_COL_CONTEXTA", "BIN_ROW_CONTEXTA"};
constexpr Context kContextB = {"COL_WINDOW_SIZE_CONTEXTB_REG", "ROW_WINDOW_SIZE_CONTEXTB_REG", "READ_MODE2_REG",
                               "BIN_COL_CONTEXTB", "BIN_ROW_CONTEXTB"};

// The inputs come from the write being handled where it names their
// register, else from the cache.
oldmap_write_t inputs(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 value)
{
    // Old and new value are the same, so the result is meant for reading inputs and not for asking
    // what changed. A null register makes each input come from the camera.
    return oldmap_write_t{nullptr, camera, reg, value, value, reg ? reg->mask : 0, 1, {reg, value}};
}

const Context &active(const oldmap_write_t &w)
{
    // Reads through the write, so a write that flips the context bit already selects the new
    // context.
    return w.read("CONTROL_MODE_REG", "CONTEXTB_ENABLE") ? kContextB : kContextA;
}

struct Size {
    int64_t width, height;
};

Size geometry(const oldmap_write_t &w)
{
    const Context &c = active(w);
    const mi_u32 binCol = w.read(c.binReg, c.binCol), binRow = w.read(c.binReg, c.binRow);
    auto bit = [&](const char *field) { return w.read("READ_MODE_REG", field) != 0; };
    const int64_t darkCols = bit("READ_DARK_COLS") && bit("SHOW_DARK_COLS") ? 36 : 0;
    // Binning fields are powers of two, so 2 means bin-by-4, which shows 2 dark rows instead of 3.
    const int64_t darkRows = bit("READ_DARK_ROWS") && bit("SHOW_DARK_ROWS") ? (binRow == 2 ? 2 : 3) : 0;
    const mi_u32 scan = w.read("CONTROL_MODE_REG", "SCAN_MODE");
    const mi_u32 outSel =
        mi_ExistsRegister(w.camera, "OUTPUT_DATA_SELECT") ? w.read("OUTPUT_DATA_SELECT", "PALLET2_OUTPUT") : 0;
    const bool lvds = w.read("LVDS_MASTER_CONTROL", "LVDS_POWERDOWN") == 0;
    // a shift of 32 or more would be undefined; such a binning leaves nothing
    auto shifted = [](int64_t v, mi_u32 by) { return by >= 32 ? 0 : v >> by; };
    int64_t width = int64_t{w.read(c.colSize)} + darkCols;
    // With LVDS powered the width is not divided; the binning value is added to it instead. For
    // 752 columns and binning 2 that gives 754, and 752 >> 2 = 188 with LVDS powered down.
    width = lvds ? width + binCol : shifted(width, binCol);
    int64_t h = w.read(c.rowSize);
    // Scan mode 3 skips the row binning but is still halved below. With 480 rows and binning 1,
    // mode 0 gives 240, mode 1 gives 120 and mode 3 gives 240, each before dark rows.
    if (scan != 3)
        h = shifted(h, binRow);
    if (scan)
        h /= 2;
    // The stereo sensor sends both images side by side unless setting 1 or 2 picks one of them.
    if (w.camera->sensor->sensor_type == kStereoPart && outSel != 1 && outSel != 2)
        width *= 2;
    // Kept at 1 or more, so that a computed size cannot be taken for the 0 that data_compression
    // passes when the size does not change.
    return {std::max<int64_t>(width, 1), std::max<int64_t>(h + darkRows, 1)};
}

int differs(const oldmap_write_t &w, Size s)
{
    const _mi_sensor_t *sensor = w.camera->sensor;
    return s.width != sensor->width || s.height != sensor->height ? 1 : 0;
}

// The depth together with its result bits: 1 when it differs from the cached pixel_bits, 0x20 when
// the setting names no depth.
struct Depth {
    int bits;
    unsigned result;
};

Depth depth(const oldmap_write_t &w)
{
    const int p = static_cast<int>(w.camera->sensor->pixel_bits);
    auto result = [&](int bits) { return Depth{bits, bits != p ? 1u : 0u}; };
    if (w.camera->sensor->sensor_type == kStereoPart) {
        // The output setting alone fixes the stereo depth; the compression register is not looked
        // at.
        const mi_u32 v = w.read("OUTPUT_DATA_SELECT", "PALLET2_OUTPUT");
        return result(v == 1 || v == 2 ? 10 : 16);
    }
    // the context is the one in force, even while its switch is being written
    const bool b = misc_readOr0(w.camera, "CONTROL_MODE_REG:CONTEXTB_ENABLE") != 0;
    const mi_u32 v = w.read("DATA_COMPRESSION", b ? "ADC_CONTEXTB" : "ADC_CONTEXTA");
    if (v == 2 || v == 3)
        return result(10);
    // Settings other than 2 and 3 keep the present depth and are reported with 0x20.
    return {p, 0x20};
}

unsigned refresh(const oldmap_write_t &w, unsigned result)
{
    return oldmap_refresh(w, _getColorpipeRelated_Falsen, result);
}

unsigned window_size(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    const Size s = geometry(w);
    // Taken before the push; after a real one the cached size would already match and the change
    // would go unreported.
    const unsigned r = static_cast<unsigned>(differs(w, s));
    oldmap_push(w, s.width, s.height);
    return r;
}

unsigned control_mode(const oldmap_write_t &w)
{
    unsigned r = 0;
    if (w.changed("SCAN_MODE") || w.changed("CONTEXTB_ENABLE")) {
        const Size s = geometry(w);
        r = static_cast<unsigned>(differs(w, s));
        // A test call returns the same bits but leaves the record and sensor alone. In a real
        // write the context is stored first, then the size, and the colour and integration
        // settings are rebuilt last for the new context.
        if (!w.testOnly) {
            w.record->context_b = static_cast<int32_t>(w.written("CONTEXTB_ENABLE"));
            oldmap_push(w, s.width, s.height);
            _getColorpipeRelated_Falsen(w.record);
            _initIntegReg(w.record);
        }
    }
    return r | oldmap_portBits(w);
}

unsigned reset_reg(const oldmap_write_t &w)
{
    bool rederive = false;
    if (const unsigned r = oldmap_softReset(w, &rederive); !rederive)
        return r;
    // The reset write is left out of the inputs on purpose: size and depth are derived from the
    // registers as they stand.
    const oldmap_write_t all = inputs(w.camera, nullptr, 0);
    const Size s = geometry(all);
    const Depth d = depth(all);
    // The fixed bits are joined by 1 when the size or depth changed and by 0x20 when the depth
    // setting is unknown.
    const unsigned r = 0x45 | static_cast<unsigned>(differs(w, s)) | d.result;
    oldmap_pushDepth(w, s.width, s.height, d.bits, 0);
    _mi_sensor_t *sensor = w.camera->sensor;
    sensor->image_type = sensor->pixel_bits == 10 ? MI_BAYER_10 : MI_BAYER_8;
    return refresh(w, r);
}

unsigned read_mode(const oldmap_write_t &w)
{
    // The argument is evaluated first, so the new size is pushed before the colour settings are
    // refreshed.
    return w.changed() ? refresh(w, window_size(w)) : 0;
}

unsigned data_compression(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    const Depth d = depth(w);
    oldmap_pushDepth(w, 0, 0, d.bits, 0);
    return d.result;
}

unsigned lvds_master(const oldmap_write_t &w)
{
    // The column repeat among the colour settings depends on the LVDS power bit, so a change of
    // that bit derives them again.
    return w.changedAtAll("LVDS_POWERDOWN") ? refresh(w, 0) : 0;
}

unsigned output_select(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    // This register can change both the width and the depth of the stereo sensor, so both are
    // derived and go out in one push.
    const Size s = geometry(w);
    const Depth d = depth(w);
    const unsigned r = static_cast<unsigned>(differs(w, s)) | d.result;
    oldmap_pushDepth(w, s.width, s.height, d.bits, 0);
    return r;
}

unsigned colour(const oldmap_write_t &w)
{
    return refresh(w, 0);
}

constexpr oldmap_row_t kFalsenRows[] = {
    {"ROW_WINDOW_SIZE_CONTEXTA_REG", window_size},
    {"ROW_WINDOW_SIZE_CONTEXTB_REG", window_size},
    {"COL_WINDOW_SIZE_CONTEXTA_REG", window_size},
    {"COL_WINDOW_SIZE_CONTEXTB_REG", window_size},
    {"CONTROL_MODE_REG", control_mode},
    {"RESET_REG", reset_reg},
    {"READ_MODE_REG", read_mode},
    {"READ_MODE2_REG", read_mode},
    {"MONITOR_MODE_CONTROL", oldmap_monitorMode},
    {"DATA_COMPRESSION", data_compression},
    {"IMAGE_CAPTURE_NUM", oldmap_captureNumber},
    {"LVDS_MASTER_CONTROL", lvds_master},
    {"LVDS_INTERNAL_SYNC", oldmap_lvdsSync},
    {"OUTPUT_DATA_SELECT", output_select},
    {"NOISE_CONSTANT", colour},
    {"ROW_NOISE_CONTROL", colour},
    {"COL_WINDOW_START_REG", colour},
    {"ROW_WINDOW_START_REG", colour},
};

} // namespace

unsigned regControl_Falsen(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kFalsenRows, {}, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Falsen(_mi_camera_t *camera)
{
    return oldmap_softResetClear(camera);
}

// Answers what the size would be if the given register held the value, without storing it in the
// sensor. Returns 1 when that differs from the cached size; a null register asks about the present
// state.
int _compute_dimensions_Falsen(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 value, int *width, int *height)
{
    const oldmap_write_t w = inputs(camera, reg, value);
    const Size s = geometry(w);
    oldmap_storeSize(s.width, s.height, width, height);
    return differs(w, s);
}

int _compute_bpp_Falsen(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 value, int *bits)
{
    const Depth d = depth(inputs(camera, reg, value));
    // The caller may pass null when just the result bits matter.
    if (bits)
        *bits = d.bits;
    return static_cast<int>(d.result);
}

int _getBayerPattern_Falsen(_mi_camera_t *camera, unsigned *phase)
{
    // The Bayer phase follows the window start of the context in force, since each context can
    // begin on a different row or column.
    const bool b = misc_readOr0(camera, "CONTROL_MODE_REG:CONTEXTB_ENABLE") != 0;
    return oldmap_evenPhase(camera, b ? "COL_WINDOW_START_CONTEXTB_REG" : "COL_WINDOW_START_CONTEXTA_REG",
                            b ? "ROW_WINDOW_START_CONTEXTB_REG" : "ROW_WINDOW_START_CONTEXTA_REG", phase);
}

int _getColorpipeRelated_Falsen(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    record->true_black_level = static_cast<int32_t>(misc_readOr0(cam, "NOISE_CONSTANT"));
    record->true_black_enable = 1;
    // A sensor without the context bit keeps the correction on and its column repeat untouched;
    // otherwise both are taken from the context in force.
    if (misc_has(cam, "CONTROL_MODE_REG:CONTEXTB_ENABLE")) {
        const bool b = misc_readOr0(cam, "CONTROL_MODE_REG:CONTEXTB_ENABLE") != 0;
        record->true_black_enable = static_cast<int32_t>(
            misc_readOr0(cam, b ? "ROW_NOISE_CONTROL:NOISE_CORR_EN_CONTEXTB" : "ROW_NOISE_CONTROL:NOISE_CORR_EN_CONTEXTA"));
        const mi_u32 bin = misc_readOr0(cam, b ? "READ_MODE2_REG:BIN_COL_CONTEXTB" : "READ_MODE_REG:BIN_COL_CONTEXTA");
        // Binning 0, 1 and 2 give 0, 1 and 3 repeats. With LVDS powered down there is no repeat,
        // and values from 31 up are cut off because the shift would overflow an int.
        record->column_repeat =
            misc_readOr0(cam, "LVDS_MASTER_CONTROL:LVDS_POWERDOWN") || bin >= 31 ? 0 : (1 << bin) - 1;
    }
    unsigned phase = 0;
    _getBayerPattern_Falsen(cam, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
    return 0;
}
