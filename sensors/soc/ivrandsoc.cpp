/*
 * Turns register writes of a sensor with a built-in image processor into frame size, image type,
 * zoom, colour facts and result flags. A write enters through regControl_IvrandSOC, which hands
 * the kRows table of handlers to the shared kernel and answers page-select registers itself. Most
 * handlers first ask whether the processor is bypassed: bypassed frames come from the window
 * registers, skips and dark lines, processed frames from the decimation size registers. Sizes go
 * out through push, while type and zoom are set on the sensor. computeSize_BrisenSOC derives the
 * whole frame again after a reset.
 */
#include "ivrandsoc.h"

#include "sensors/raw/ivrand.h"
#include "sensors/raw/oldmap_kernel.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>
#include <cstring>

namespace {

using W = oldmap_write_t;

mi_u32 version(const W &w)
{
    return w.camera->sensor->version;
}

bool bit(const W &w, const char *reg, const char *field)
{
    return w.read(reg, field) != 0;
}

// Either bit takes the processor out of the path. They differ in the output: BYPASS_TEST gives
// 8-bit data in one clock, BYPASS_IP alone 10-bit data in two.
bool bypass(const W &w)
{
    return bit(w, "FORMAT_CONTROL", "BYPASS_TEST") || bit(w, "FORMAT_CONTROL", "BYPASS_IP");
}

// On these boards format_control and row_noise answer 0x8 for a bypass frame and push nothing.
bool pallet_board(const W &w)
{
    return w.camera->product_id == MI_PALLET_1 || w.camera->product_id == MI_PALLET_1A;
}

int dec_skip(const W &w)
{
    // Above version 1 the decimation bits do not count towards the bypass frame, so the skip is 0.
    if (version(w) > 1)
        return 0;
    return _calcSkip(bit(w, "ZOOM_MODE_REG", "DECIMATE_2"), bit(w, "ZOOM_MODE_REG", "DECIMATE_4"),
                     bit(w, "ZOOM_MODE_REG", "DECIMATE_8"));
}

// Skipping by the array wins over the decimator's.
int skip_of(bool arraySkip, int decimation)
{
    return arraySkip ? 2 : decimation;
}

// The bypass frame, with the skips and switches the caller decides.
mi_u32 bypass_width(const W &w, int skip, bool darkCols)
{
    // The 8 dark columns are added before the skip, so they are thinned out with the rest. A
    // register value of 647 with dark columns is 656 columns, or 328 with a skip of 2.
    return computeWidth_IvrandSOC_Bypass(w.read("COL_WINDOW_SIZE_REG") + (darkCols ? 8 : 0), skip);
}

mi_u32 bypass_height(const W &w, int skip, bool darkRows)
{
    return computeHeight_IvrandSOC_Bypass(w.read("ROW_WINDOW_SIZE_REG"), skip, darkRows);
}

// This form takes the skip and the dark switch from the registers; handlers that are changing one
// of them use the form above with the pending value.
mi_u32 bypass_width(const W &w)
{
    return bypass_width(w, skip_of(bit(w, "READ_MODE_REG", "COLUMN_SKIP"), dec_skip(w)),
                        bit(w, "ROW_NOISE_CONTROL_REG", "SHOW_DARK_COLS"));
}

mi_u32 bypass_height(const W &w)
{
    return bypass_height(w, skip_of(bit(w, "READ_MODE_REG", "ROW_SKIP"), dec_skip(w)),
                         bit(w, "READ_MODE_REG", "DARK_ROWS"));
}

// A skipping processor sends half its size less the border; a size below
// the border leaves nothing rather than wrapping round.
mi_u32 halved(mi_u32 size)
{
    // 640 gives (640 - 8) / 2 = 316; both 7 and 8 give 0.
    return size < 8 ? 0 : (size - 8) / 2;
}

mi_u32 processed_width(const W &w, bool skip)
{
    const mi_u32 size = w.read("HORIZ_SIZE_DECIMATION", "HORIZ_SIZE");
    return skip ? halved(size) : size;
}

mi_u32 processed_height(const W &w, bool skip)
{
    const mi_u32 size = w.read("VERT_SIZE_DECIMATION", "VERT_SIZE");
    return skip ? halved(size) : size;
}

mi_u32 processed_width(const W &w)
{
    return processed_width(w, bit(w, "READ_MODE_REG", "COLUMN_SKIP"));
}

mi_u32 processed_height(const W &w)
{
    return processed_height(w, bit(w, "READ_MODE_REG", "ROW_SKIP"));
}

mi_u32 processed_type(const W &w)
{
    if (!bit(w, "FORMAT_CONTROL", "OUTPUT_MODE"))
        return MI_YCBCR;
    return static_cast<mi_u32>(get_rgb_format(static_cast<int>(w.read("FORMAT_OUTPUT_CONTROL", "RGB_FORMAT"))));
}

// The 2x bit wins when both are set, and the 4x bit is consulted up to version 1.
mi_u32 bypass_zoom(const W &w)
{
    if (bit(w, "ZOOM_MODE_REG", "DIGITAL_ZOOM_BY2"))
        return 2;
    return version(w) <= 1 && bit(w, "ZOOM_MODE_REG", "DIGITAL_ZOOM_BY4") ? 4 : 1;
}

// Adds the 0x10 flag when a size has collapsed to nothing.
unsigned zero(mi_u32 size)
{
    return size == 0 ? 0x10 : 0;
}

// A caller that changes one dimension passes 0 for the other, and 0 clocks when the bus layout is
// not its concern. Several callers do not look at testOnly first; it travels along inside `w`.
void push(const W &w, mi_u32 width, mi_u32 height, int clocks)
{
    oldmap_pushDepth(w, width, height, 0, clocks);
}

// The raw output's zoom, type and clocks, then the push; nothing in the
// test phase.
void push_bypass(const W &w, mi_u32 width, mi_u32 height)
{
    if (w.testOnly)
        return;
    const bool test = bit(w, "FORMAT_CONTROL", "BYPASS_TEST");
    _mi_sensor_t *s = w.camera->sensor;
    s->zoom = bypass_zoom(w);
    // The type and the clock count must agree: 8-bit test data takes one clock per pixel, 10-bit
    // data takes two.
    s->image_type = test ? MI_BAYER_8 : MI_BAYER_10;
    push(w, width, height, test ? 1 : 2);
}

unsigned refresh(const W &w, unsigned result)
{
    if (!w.testOnly) {
        _getColorpipeRelated_IvrandSOC(w.record);
        _getRxRelated_IvrandSOC(w.record);
    }
    return result;
}

// ---- the window -------------------------------------------------------------------

unsigned window(const W &w, bool horizontal)
{
    if (!w.changed())
        return 0;
    // A bypass frame does not pass through the decimator, so the zoom check further down applies
    // to processed frames alone.
    if (bypass(w)) {
        const mi_u32 n = horizontal ? bypass_width(w) : bypass_height(w);
        push(w, horizontal ? n : 0, horizontal ? 0 : n, 0);
        return 0x1 | zero(n);
    }
    const mi_u32 n = horizontal ? processed_width(w) : processed_height(w);
    push(w, horizontal ? n : 0, horizontal ? 0 : n, 0);
    const char *size = horizontal ? "HORIZ_SIZE_DECIMATION" : "VERT_SIZE_DECIMATION";
    const char *zoom = horizontal ? "HORIZ_ZOOM_DECIMATION" : "VERT_ZOOM_DECIMATION";
    // The window register holds the size less one, so 647 is checked as a window of 648 against
    // the size and zoom of the same axis.
    const int check = _checkValidContZoom(w.written() + 1, w.read(size, horizontal ? "HORIZ_SIZE" : "VERT_SIZE"),
                                          w.read(zoom, horizontal ? "HORIZ_ZOOM" : "VERT_ZOOM"));
    return static_cast<unsigned>(check) | 0x1 | zero(n);
}

unsigned row_size(const W &w)
{
    return window(w, false);
}

unsigned col_size(const W &w)
{
    return window(w, true);
}

unsigned control_mode(const W &w)
{
    return _controlMode(w.record, w.reg, w.oldValue, w.newValue, w.mask);
}

unsigned chip_enable(const W &w)
{
    return _chipEnableReg(w.record, w.reg, w.oldValue, w.newValue, w.mask);
}

// Both resets answer 0x2 while held and 0x45 on release, after which the
// frame is derived again.
unsigned reset(const W &w, bool resetZoom)
{
    if (!w.changed())
        return 0;
    // Any nonzero value counts as held in reset.
    if (w.written())
        return 0x2;
    // computeSize_BrisenSOC builds its own write context with testOnly at 0, so the test phase has
    // to be kept out here.
    if (!w.testOnly) {
        computeSize_BrisenSOC(w.camera);
        // RESET_REG also returns the zoom to 1 and refreshes the colour facts; SOFT_RESET leaves
        // both as they are.
        if (resetZoom) {
            w.camera->sensor->zoom = 1;
            _getColorpipeRelated_IvrandSOC(w.record);
        }
    }
    return 0x45;
}

unsigned reset_reg(const W &w)
{
    return reset(w, true);
}

unsigned soft_reset(const W &w)
{
    return reset(w, false);
}

// ---- zoom and decimation ------------------------------------------------------------

constexpr const char *kDecimate[] = {"DECIMATE_2", "DECIMATE_4", "DECIMATE_8"};

// Later register maps lack the 4x zoom and the decimation bits.
bool present(const W &w, const char *field)
{
    // Up to version 3 every field counts. Above that DIGITAL_ZOOM_BY2 alone does, and the others
    // are treated as unchanged and clear.
    return version(w) <= 3 || std::strcmp(field, "DIGITAL_ZOOM_BY2") == 0;
}

// The presence test comes first, so a field that the register map lacks is not looked up.
bool zchanged(const W &w, const char *field)
{
    return present(w, field) && w.changed(field);
}

bool zeffective(const W &w, const char *field)
{
    return present(w, field) && w.effective(field) != 0;
}

// Works in two halves, zoom bits and then decimation bits, whose flags are combined. A write that
// changes no decimation bit leaves after the first half.
unsigned zoom_mode(const W &w)
{
    unsigned r = 0;
    const bool by4 = zeffective(w, "DIGITAL_ZOOM_BY4");
    if (zchanged(w, "DIGITAL_ZOOM_BY2") || zchanged(w, "DIGITAL_ZOOM_BY4")) {
        // Only a bypass frame takes its zoom from these bits, with 2x winning over 4x. The 4x bit
        // adds 0x20 whether bypassed or not.
        if (bypass(w)) {
            if (!w.testOnly) {
                w.camera->sensor->zoom = zeffective(w, "DIGITAL_ZOOM_BY2") ? 2 : by4 ? 4 : 1;
                push(w, 0, 0, 0);
            }
            r = by4 ? 0x21 : 0x1;
        } else {
            r = by4 ? 0x20 : 0;
        }
    }
    int changed = 0, set = 0;
    bool on[3] = {};
    for (int i = 0; i < 3; ++i) {
        changed += zchanged(w, kDecimate[i]);
        on[i] = zeffective(w, kDecimate[i]);
        set += on[i];
    }
    if (!changed)
        return r;
    // The decimation bits are meant to be used one at a time. With DECIMATE_2 and DECIMATE_4 both
    // set the count is 2 and 0x20 is added; outside bypass 0x10 joins it, giving 0x30.
    if (set >= 2)
        r |= 0x20;
    if (!bypass(w))
        return r | (set ? 0x10 : 0);
    // The skip is worked out from the pending bits gathered above, and an array skip on an axis
    // still overrides it.
    const int decimation = _calcSkip(on[0], on[1], on[2]);
    const mi_u32 width = bypass_width(w, skip_of(bit(w, "READ_MODE_REG", "COLUMN_SKIP"), decimation),
                                      bit(w, "ROW_NOISE_CONTROL_REG", "SHOW_DARK_COLS"));
    const mi_u32 height = bypass_height(w, skip_of(bit(w, "READ_MODE_REG", "ROW_SKIP"), decimation),
                                        bit(w, "READ_MODE_REG", "DARK_ROWS"));
    push(w, width, height, 0);
    return r | 0x1;
}

// Ties a decimation register to the field that matters in it and to its axis, so that one handler
// can serve all six.
struct Decimator {
    const char *name, *field;
    bool horizontal;
};

constexpr Decimator kDecimators[] = {
    {"HORIZ_PAN_DECIMATION", "HORIZ_PAN", true},   {"HORIZ_ZOOM_DECIMATION", "HORIZ_ZOOM", true},
    {"HORIZ_SIZE_DECIMATION", "HORIZ_SIZE", true}, {"VERT_PAN_DECIMATION", "VERT_PAN", false},
    {"VERT_ZOOM_DECIMATION", "VERT_ZOOM", false},  {"VERT_SIZE_DECIMATION", "VERT_SIZE", false},
};

unsigned decimator(const W &w)
{
    const Decimator *d = nullptr;
    for (const Decimator &x : kDecimators)
        if (osal_stricmp(w.reg->unique_desc, x.name) == 0)
            d = &x;
    // A write with FREEZE set, an unchanged field or a bypassed processor has no effect on the
    // frame, and the handler leaves before pushing.
    if (!d || _bitValue(w.newValue, _get_bitfieldmask(w.reg, "FREEZE")) || !w.changed(d->field) || bypass(w))
        return 0;
    const mi_u32 width = processed_width(w), height = processed_height(w);
    push(w, width, height, 0);
    // Whichever of pan, zoom or size was written, the check needs the whole set for that axis:
    // window, size and zoom. The window register holds one less than the size, hence the 1.
    const mi_u32 window = (d->horizontal ? w.read("COL_WINDOW_SIZE_REG") : w.read("ROW_WINDOW_SIZE_REG")) + 1;
    const mi_u32 size = d->horizontal ? w.read("HORIZ_SIZE_DECIMATION", "HORIZ_SIZE")
                                      : w.read("VERT_SIZE_DECIMATION", "VERT_SIZE");
    const mi_u32 zoom = d->horizontal ? w.read("HORIZ_ZOOM_DECIMATION", "HORIZ_ZOOM")
                                      : w.read("VERT_ZOOM_DECIMATION", "VERT_ZOOM");
    return static_cast<unsigned>(_checkValidContZoom(window, size, zoom)) | 0x1 |
           zero(d->horizontal ? width : height);
}

// ---- read mode, format and dark columns -------------------------------------------

unsigned read_mode(const W &w)
{
    unsigned r = 0;
    const bool by = bypass(w);
    const int d = dec_skip(w);
    if (w.changed("COLUMN_SKIP")) {
        const bool skip = w.effective("COLUMN_SKIP") != 0;
        const mi_u32 width = by ? bypass_width(w, skip_of(skip, d), bit(w, "ROW_NOISE_CONTROL_REG", "SHOW_DARK_COLS"))
                                : processed_width(w, skip);
        // A zero size is flagged for the bypass frame alone; a processed width that halves to 0
        // still answers plain 0x1.
        r |= 0x1 | (by ? zero(width) : 0);
        push(w, width, 0, 0);
    }
    // Taken outside the branch because the dark-row step below needs the pending row skip too.
    const bool rowSkip = w.effective("ROW_SKIP") != 0;
    if (w.changed("ROW_SKIP")) {
        // The old dark-row state is used here and the new one is applied below. With a row
        // register of 487, turning on both the skip and the dark rows pushes 244 first and then
        // 248, so the later push must stay last.
        const bool oldDark = _bitValue(w.oldValue, _get_bitfieldmask(w.reg, "DARK_ROWS")) != 0;
        const mi_u32 height = by ? bypass_height(w, skip_of(rowSkip, d), oldDark) : processed_height(w, rowSkip);
        r |= 0x1 | (by ? zero(height) : 0);
        push(w, 0, height, 0);
    }
    if (w.changedAtAll("DARK_ROWS") && by) {
        const mi_u32 height = bypass_height(w, skip_of(rowSkip, d), w.effective("DARK_ROWS") != 0);
        push(w, 0, height, 0);
        r |= 0x1 | zero(height);
    }
    // Runs whichever bits changed, after the sizes have been pushed.
    oldmap_setContext(w, _is_ViewFinder_IvrandSOC);
    return r;
}

unsigned format_control(const W &w)
{
    unsigned r = 0;
    if (w.changed("OUTPUT_MODE")) {
        r = 0x1;
        // In bypass the type belongs to the raw output, so a new OUTPUT_MODE is not applied to the
        // sensor until the bypass ends.
        if (!w.testOnly && !bypass(w))
            w.camera->sensor->image_type = processed_type(w);
    }
    if (!w.changed("BYPASS_TEST") && !w.changed("BYPASS_IP"))
        return r;
    mi_u32 width, height;
    const bool rowSkip = bit(w, "READ_MODE_REG", "ROW_SKIP"), colSkip = bit(w, "READ_MODE_REG", "COLUMN_SKIP");
    if (bypass(w)) {
        // Leaves before any size, type or zoom is touched.
        if (pallet_board(w))
            return 0x8;
        width = bypass_width(w);
        height = bypass_height(w);
    } else {
        width = w.read("HORIZ_SIZE_DECIMATION", "HORIZ_SIZE");
        height = w.read("VERT_SIZE_DECIMATION", "VERT_SIZE");
        // 0x10 marks processed output combined with an array skip or decimation. The sizes here
        // are still the full ones; the halving is applied at the push below.
        if (rowSkip || colSkip || dec_skip(w))
            r |= 0x10;
    }
    r |= zero(width) | zero(height);
    if (w.testOnly)
        return r | 0x1;
    if (bypass(w)) {
        push_bypass(w, width, height);
        return r | 0x1;
    }
    w.camera->sensor->image_type = processed_type(w);
    // Each axis is halved by its own skip: a 640 by 480 size with column skip alone goes out as
    // 316 by 480.
    push(w, colSkip ? halved(width) : width, rowSkip ? halved(height) : height, 2);
    return r | 0x1;
}

unsigned format_output(const W &w)
{
    // RGB_FORMAT shapes the output only when the processor is in the path and its output mode is
    // RGB; otherwise a change has no effect on the type.
    if (!w.changed("RGB_FORMAT") || bypass(w) || !bit(w, "FORMAT_CONTROL", "OUTPUT_MODE"))
        return 0;
    if (!w.testOnly)
        w.camera->sensor->image_type = static_cast<mi_u32>(get_rgb_format(static_cast<int>(w.effective("RGB_FORMAT"))));
    return 0x1;
}

unsigned row_noise(const W &w)
{
    // Dark columns are part of the bypass width and not of the processed one, so outside bypass
    // there is nothing to update.
    if (!w.changed("SHOW_DARK_COLS") || !bypass(w))
        return 0;
    if (pallet_board(w))
        return 0x8;
    push_bypass(w, bypass_width(w), bypass_height(w));
    return 0x1;
}

unsigned colour(const W &w)
{
    return refresh(w, 0);
}

unsigned addr_space(const W &w)
{
    // Bits outside the mask keep their old value. If the old value has the core bit and a masked
    // write sets the IP bit, both are on and the answer is 0x20.
    const mi_u32 v = (w.newValue & w.mask) | (w.oldValue & ~w.mask);
    const bool core = _bitValue(v, _get_bitfieldmask(w.reg, "CORE_ADDR_SPACE")) != 0;
    const bool ip = _bitValue(v, _get_bitfieldmask(w.reg, "IP_ADDR_SPACE")) != 0;
    return core && ip ? 0x20 : 0;
}

// Registers mapped to `colour` have no bearing on the frame size; they refresh the record's colour
// and receiver facts. The page-select registers are absent because regControl_IvrandSOC catches
// them by prefix.
constexpr oldmap_row_t kRows[] = {
    {"ROW_WINDOW_SIZE_REG", row_size},
    {"COL_WINDOW_SIZE_REG", col_size},
    {"CONTROL_MODE_REG", control_mode},
    {"RESET_REG", reset_reg},
    {"ZOOM_MODE_REG", zoom_mode},
    {"READ_MODE_REG", read_mode},
    {"CHIP_ENABLE_REG", chip_enable},
    {"SOFT_RESET", soft_reset},
    {"FORMAT_CONTROL", format_control},
    {"FORMAT_OUTPUT_CONTROL", format_output},
    {"HORIZ_PAN_DECIMATION", decimator},
    {"HORIZ_ZOOM_DECIMATION", decimator},
    {"HORIZ_SIZE_DECIMATION", decimator},
    {"VERT_PAN_DECIMATION", decimator},
    {"VERT_ZOOM_DECIMATION", decimator},
    {"VERT_SIZE_DECIMATION", decimator},
    {"ROW_NOISE_CONTROL_REG", row_noise},
    {"CLIPPING_LIM_OUT_LUMA", colour},
    {"DARK_TARGET_REG", colour},
    {"COL_WINDOW_START_REG", colour},
    {"ROW_WINDOW_START_REG", colour},
};

} // namespace

unsigned regControl_IvrandSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    // every page-select register answers alike; the prefix is compared as written
    if (reg && std::strncmp(reg->unique_desc, "ADDR_SPACE_SEL", 14) == 0) {
        // This branch does not go through the kernel, so it makes its own check before building
        // the write.
        if (!record || !record->camera)
            return 0;
        const W w{record, record->camera, reg, oldValue, newValue, mask, testOnly, {reg, newValue}};
        return addr_space(w);
    }
    return oldmap_regControl(kRows, {}, record, reg, oldValue, newValue, mask, testOnly);
}

mi_u32 computeWidth_IvrandSOC_Bypass(mi_u32 window, int skip)
{
    // The sum is done in 64 bits, so a register of 0xFFFFFFFF becomes 2^32 instead of wrapping to
    // 0, and the result is capped at UINT32_MAX.
    const uint64_t v = uint64_t{window} + 1;
    uint64_t n;
    switch (skip) {
    case 0:
        n = v;
        break;
    case 2:
        // Shifting before doubling keeps the result even, since pixels survive in pairs. For 648 a
        // skip of 2 gives 324, 4 gives 162, and 8 gives 80 because the remainder is dropped.
        n = (v >> 2) * 2;
        break;
    case 4:
        n = (v >> 3) * 2;
        break;
    case 8:
        n = (v >> 4) * 2;
        break;
    default:
        // A skip outside 0, 2, 4 and 8 doubles the size instead of reducing it.
        n = 2 * v;
        break;
    }
    return static_cast<mi_u32>(std::min<uint64_t>(n, UINT32_MAX));
}

// The four dark rows are added after the skip and so are not thinned, unlike dark columns: a
// register of 487 with a skip of 2 gives 244 + 4 = 248.
mi_u32 computeHeight_IvrandSOC_Bypass(mi_u32 window, int skip, int darkRows)
{
    return computeWidth_IvrandSOC_Bypass(window, skip) + (darkRows ? 4 : 0);
}

int get_dec_skip(_mi_camera_t *camera)
{
    // dec_skip needs nothing but the camera, so record and register stay null; testOnly is 1
    // because this is a pure query.
    const W w{nullptr, camera, nullptr, 0, 0, 0, 1, {nullptr, 0}};
    return dec_skip(w);
}

void computeSize_BrisenSOC(_mi_camera_t *camera)
{
    // Record and register are null, so only helpers that go through the camera may be used with
    // this context. testOnly is 0 because the result is meant to take effect.
    const W w{nullptr, camera, nullptr, 0, 0, 0, 0, {nullptr, 0}};
    if (bypass(w)) {
        const bool test = bit(w, "FORMAT_CONTROL", "BYPASS_TEST");
        camera->sensor->image_type = test ? MI_BAYER_8 : MI_BAYER_10;
        push(w, bypass_width(w), bypass_height(w), test ? 1 : 2);
        return;
    }
    camera->sensor->image_type = processed_type(w);
    push(w, processed_width(w), processed_height(w), 2);
}

int _getColorpipeRelated_IvrandSOC(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    record->chroma_offset = 128;
    record->srgb_color_standard = 0;
    record->true_black_level = misc_getDarkTarget(record);
    record->true_black_enable = misc_getDarkTargetEnable(cam);
    mi_u32 clip = 0;
    if (misc_readIfExists(cam, "CLIPPING_LIM_OUT_LUMA", &clip)) {
        // The low byte is the lower limit and the next byte the upper one: 0xF010 gives 16 and
        // 240, the same pair used when the register does not exist.
        record->luma_clip_lo = static_cast<int32_t>(clip & 0xFF);
        record->luma_clip_hi = static_cast<int32_t>((clip >> 8) & 0xFF);
    } else {
        record->luma_clip_lo = 16;
        record->luma_clip_hi = 240;
    }
    unsigned phase = 0;
    _getBayerPattern_Ivrand(cam, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
    return 0;
}

int _getRxRelated_IvrandSOC(_mi_sensorControl_t *record)
{
    mi_setMode(record->camera, MI_RX_TYPE, MI_RX_PARALLEL);
    return 0;
}

int misc_play_capable_IvrandSOC(_mi_camera_t *camera)
{
    // A nonzero value in either reset register means the chip is held, so the kernel's own check
    // is not reached.
    if (misc_readOr0(camera, "RESET_REG") || misc_readOr0(camera, "SOFT_RESET"))
        return 0;
    return oldmap_playCapable(camera);
}

int _is_ViewFinder_IvrandSOC(_mi_camera_t *camera)
{
    // Both axes must be skipping; a skip on one alone does not count as the viewfinder.
    return misc_readOr0(camera, "READ_MODE_REG:ROW_SKIP") && misc_readOr0(camera, "READ_MODE_REG:COLUMN_SKIP") ? 1 : 0;
}
