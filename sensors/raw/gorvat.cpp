/*
 * Turns register writes on a Gorvat sensor into frame sizes, colour facts and answer flags, and
 * builds the register lists for its snapshots. regControl_Gorvat hands a write to the handler
 * kRows names for that register; the handler recomputes the dimension the write affects, pushes it
 * and answers with flag bits. The gorvat_ size functions hold the arithmetic and take what differs
 * between parts from a gorvat_variant_t. The snapshot functions at the end pass kLayout and kFlash
 * to the strobe helpers, while gorvat_fullResolution adds the exposure, skip and gain writes.
 */
#include "gorvat.h"

#include "gorvat_rules.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>

namespace {

int64_t dark_cols(const oldmap_write_t &w, const gorvat_variant_t &v)
{
    int64_t n = 0;
    if (w.read(v.darkColsIn, "SHOW_DARK_COLS")) {
        mi_u32 bin = w.read("COL_MODE", "COL_BIN");
        // COL_BIN indexes the four-entry table, so a value of 4 or more must give 0 instead of
        // reading past its end.
        n = bin < 4 ? v.darkCols[bin] : 0;
    }
    // The variant flag is tested first, so a part without a tail column does not have these
    // READ_MODE_2 fields read.
    if (v.tailColumn && w.read("READ_MODE_2", "SHOW_TAIL_DARK_COLUMN") && w.read("READ_MODE_2", "TAIL_DARK_COL_EN"))
        n += 8;
    return n;
}

// The dark rows follow the vertical blank, up to a cap.
int64_t dark_rows(const oldmap_write_t &w, const gorvat_variant_t &v)
{
    // The register is widened before the 1 is added, so its largest value cannot wrap to 0. With
    // the cap at 16, a blank of 9 gives 10 dark rows and a blank of 25 gives 16.
    return w.read("READ_MODE_2", "SHOW_DARK_ROWS")
               ? std::min<int64_t>(int64_t{w.read("VERT_BLANK_REG")} + 1, v.darkRowsCap)
               : 0;
}

// Bin codes 2 and 3 both show 12 dark columns. With tailColumn false the extra 8 columns are not
// counted here.
const gorvat_variant_t kGorvat{"READ_MODE_1", {36, 20, 12, 12}, 16, false, _getColorpipeRelated_Gorvat};

int64_t width_of(const oldmap_write_t &w)
{
    return gorvat_width(w, kGorvat);
}

int64_t height_of(const oldmap_write_t &w)
{
    return gorvat_height(w, kGorvat);
}

unsigned row_size(const oldmap_write_t &w)
{
    return oldmap_windowSize(w, 0, height_of(w));
}

unsigned col_size(const oldmap_write_t &w)
{
    return oldmap_windowSize(w, width_of(w), 0);
}

unsigned vert_blank(const oldmap_write_t &w)
{
    return gorvat_vertBlank(w, kGorvat);
}

unsigned reset_reg(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    // A nonzero value answers 0x2 and pushes nothing. Size and colour facts are taken afresh once
    // the register goes back to zero.
    if (w.written())
        return 0x2;
    oldmap_push(w, width_of(w), height_of(w));
    return oldmap_refresh(w, _getColorpipeRelated_Gorvat, 0x45);
}

unsigned read_mode_1(const oldmap_write_t &w)
{
    unsigned r = 0;
    if (w.changed("SHOW_DARK_COLS")) {
        oldmap_push(w, width_of(w), 0);
        r = 0x1;
    }
    // SNAPSHOT_MODE adds 0x2 when it is being set and 0x4 when it is being cleared. Neither
    // overlaps the 0x1 for a size change, so a write that does both answers 0x3 or 0x5.
    if (w.changedAtAll("SNAPSHOT_MODE"))
        r += _bitValue(w.newValue, _get_bitfieldmask(w.reg, "SNAPSHOT_MODE")) ? 0x2 : 0x4;
    return r;
}

unsigned read_mode_2(const oldmap_write_t &w)
{
    unsigned r = 0;
    if (w.changed("SHOW_DARK_ROWS")) {
        oldmap_push(w, 0, height_of(w));
        r = 0x1;
    }
    // The refresh runs even when SHOW_DARK_ROWS is unchanged, because the mirror bits that decide
    // the Bayer phase sit in this same register.
    return oldmap_refresh(w, _getColorpipeRelated_Gorvat, r);
}

unsigned row_mode(const oldmap_write_t &w)
{
    return gorvat_rowMode(w, kGorvat);
}

unsigned col_mode(const oldmap_write_t &w)
{
    return gorvat_colMode(w, kGorvat);
}

unsigned colour(const oldmap_write_t &w)
{
    return oldmap_refresh(w, _getColorpipeRelated_Gorvat, 0);
}

// DARK_TARGET_REG goes to colour because _getColorpipeRelated_Gorvat reads it as the black level.
constexpr oldmap_row_t kRows[] = {
    {"ROW_WINDOW_SIZE_REG", row_size},
    {"COL_WINDOW_SIZE_REG", col_size},
    {"VERT_BLANK_REG", vert_blank},
    {"CONTROL_MODE_REG", oldmap_chipEnable},
    {"SHUTTER_WIDTH_HI", gorvat_shutterWidthHi},
    {"INTEG_TIME_REG", gorvat_integTime},
    {"RESET_REG", reset_reg},
    {"READ_MODE_1", read_mode_1},
    {"READ_MODE_2", read_mode_2},
    {"ROW_MODE", row_mode},
    {"COL_MODE", col_mode},
    {"CHIP_ENABLE_REG", oldmap_chipEnable},
    {"DARK_TARGET_REG", colour},
};

// Skipping the first row leaves RESTART_REG out, so the flash set starts at READ_MODE_1 and has
// nine rows.
const strobe_layout_t kLayout{std::span(gorvat_savedWithFlash).subspan(1), gorvat_savedPlain};

constexpr strobe_write_t kOff[] = {{"READ_MODE_1:SNAPSHOT_MODE", 0}, {"RESTART_REG", 1}};
// The LED and xenon lists differ in STROBE_WIDTH alone. SNAPSHOT_MODE stays last in both, so the
// strobe is set up before the snapshot mode is switched on.
constexpr strobe_write_t kLed[] = {{"READ_MODE_1:STROBE_OVERRIDE", 0},
                                   {"READ_MODE_1:STROBE_WIDTH", 1},
                                   {"READ_MODE_1:STROBE_ENABLE", 1},
                                   {"READ_MODE_1:SNAPSHOT_MODE", 1}};
constexpr strobe_write_t kXenon[] = {{"READ_MODE_1:STROBE_OVERRIDE", 0},
                                     {"READ_MODE_1:STROBE_WIDTH", 0},
                                     {"READ_MODE_1:STROBE_ENABLE", 1},
                                     {"READ_MODE_1:SNAPSHOT_MODE", 1}};
constexpr strobe_flash_t kFlash{kOff, kXenon, kLed};

constexpr int kTriggerSettleMs = 250;

} // namespace

// The gains and READ_MODE_1 are in this set and not in the plain one, because the flash path is
// the one that rewrites them.
const still_saved_row_t gorvat_savedWithFlash[10] = {
    {10, {"RESTART_REG"}, false, false},     {9, {"READ_MODE_1"}, false, false},
    {8, {"COL_MODE"}, false, false},         {7, {"ROW_MODE"}, false, false},
    {6, {"BLUE_GAIN_REG"}, false, false},    {5, {"GREEN2_GAIN_REG"}, false, false},
    {4, {"GREEN1_GAIN_REG"}, false, false},  {3, {"RED_GAIN_REG"}, false, false},
    {2, {"SHUTTER_WIDTH_HI"}, false, false}, {1, {"INTEG_TIME_REG"}, false, false},
};
const still_saved_row_t gorvat_savedPlain[4] = {
    {4, {"COL_MODE"}, false, false},
    {3, {"ROW_MODE"}, false, false},
    {2, {"SHUTTER_WIDTH_HI"}, false, false},
    {1, {"INTEG_TIME_REG"}, false, false},
};

int64_t gorvat_pairs(mi_u32 size, mi_u32 skip)
{
    // One period is a kept pair plus its skipped pairs, and a started period counts in full. Size
    // 1599 with skip 1 has periods of 4, so 1600 / 4 = 400 pairs, or 800 pixels. Size 0 still
    // gives 2.
    const int64_t pair = 2 * (int64_t{skip} + 1);
    return 2 * ((int64_t{size} + 1 + pair - 1) / pair);
}

int64_t gorvat_width(const oldmap_write_t &w, const gorvat_variant_t &v)
{
    // Dark columns are added after skipping and are not thinned by it: 800 pixels with 36 dark
    // columns make 836.
    return dark_cols(w, v) + gorvat_pairs(w.read("COL_WINDOW_SIZE_REG"), w.read("COL_MODE", "COL_SKIP"));
}

int64_t gorvat_height(const oldmap_write_t &w, const gorvat_variant_t &v)
{
    return dark_rows(w, v) + gorvat_pairs(w.read("ROW_WINDOW_SIZE_REG"), w.read("ROW_MODE", "ROW_SKIP"));
}

unsigned gorvat_vertBlank(const oldmap_write_t &w, const gorvat_variant_t &v)
{
    // The vertical blank enters the height through the dark rows alone, so with those hidden there
    // is no size to recompute.
    if (!w.read("READ_MODE_2", "SHOW_DARK_ROWS"))
        return 0;
    return oldmap_windowSize(w, 0, gorvat_height(w, v));
}

unsigned gorvat_shutterWidthHi(const oldmap_write_t &w)
{
    // The integration time is zero when both halves are. This handler and gorvat_integTime check
    // the value being written against the other half, so whichever write completes the zero
    // reports it, here as 0x10 and there as 0x20.
    return w.changed() && w.written() == 0 && w.read("INTEG_TIME_REG") == 0 ? 0x10 : 0;
}

unsigned gorvat_integTime(const oldmap_write_t &w)
{
    return w.changed() && w.written() == 0 && w.read("SHUTTER_WIDTH_HI") == 0 ? 0x20 : 0;
}

unsigned gorvat_rowMode(const oldmap_write_t &w, const gorvat_variant_t &v)
{
    if (!w.changed("ROW_SKIP"))
        return 0;
    oldmap_push(w, 0, gorvat_height(w, v));
    // The view finder test reads both skip fields, so a change of row skip can switch the context
    // as well as the height.
    oldmap_setContext(w, _is_ViewFinder_Gorvat);
    return 0x1;
}

unsigned gorvat_colMode(const oldmap_write_t &w, const gorvat_variant_t &v)
{
    const bool skip = w.changed("COL_SKIP");
    // Binning alters the width through the dark-column table, so a COL_BIN change matters here
    // only while dark columns are shown.
    const bool bin = w.changed("COL_BIN") && w.read(v.darkColsIn, "SHOW_DARK_COLS");
    if (!skip && !bin)
        return 0;
    oldmap_push(w, gorvat_width(w, v), 0);
    oldmap_setContext(w, _is_ViewFinder_Gorvat);
    return 0x1;
}

void gorvat_fullResolution(_mi_sensorControl_t *conv, bool flash, double red, double blue, mi_regList_t *list)
{
    _mi_camera_t *cam = conv->camera;
    // Without a flash the shutter width is worked out and appended ahead of the writes that clear
    // skip and bin.
    if (!flash)
        misc_setSnapshotShutterWidth(conv, misc_getShutterWidth(conv), misc_getShutterDelay(conv), list);
    for (const char *clear : {"COL_MODE:COL_SKIP", "COL_MODE:COL_BIN", "ROW_MODE:ROW_SKIP", "ROW_MODE:ROW_BIN"})
        still_append(list, clear, 0);
    if (!flash)
        return;
    const double g = conv->min_gain;
    auto code = [conv](double gain) { return static_cast<mi_u32>(misc_calcGainValueReg(conv, gain)); };
    // The exposure spans the full frame, its blanking and 5 more: a full height of 1536 with a
    // blank of 25 gives 1566. The high half is cleared next, or it would add to this value.
    still_append(list, "INTEG_TIME_REG", cam->sensor->full_height + misc_readOr0(cam, "VERT_BLANK_REG") + 5);
    still_append(list, "SHUTTER_WIDTH_HI", 0);
    // Green stays at the minimum gain while red and blue are scaled from it, so a factor of 1
    // gives the same code as green.
    still_append(list, "RED_GAIN_REG", code(red * g));
    still_append(list, "GREEN1_GAIN_REG", code(g));
    still_append(list, "GREEN2_GAIN_REG", code(g));
    still_append(list, "BLUE_GAIN_REG", code(blue * g));
}

unsigned regControl_Gorvat(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kRows, {}, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Gorvat(_mi_camera_t *camera)
{
    return oldmap_playCapableOutsideSnapshot(camera);
}

int _is_ViewFinder_Gorvat(_mi_camera_t *camera)
{
    // Both axes must skip; skipping in one direction does not count as the view finder.
    return misc_readOr0(camera, "COL_MODE:COL_SKIP") && misc_readOr0(camera, "ROW_MODE:ROW_SKIP") ? 1 : 0;
}

int _getBayerPattern_Gorvat(_mi_camera_t *camera, unsigned *phase)
{
    // Column mirror is bit 0 and row mirror bit 1, so the phase runs from 0 to 3 and both mirrors
    // give 3. The phase pointer may be null, since the value is also returned.
    unsigned p = (misc_readOr0(camera, "READ_MODE_2:MIRROR_COL") & 1) |
                 ((misc_readOr0(camera, "READ_MODE_2:MIRROR_ROW") & 1) << 1);
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

int _getColorpipeRelated_Gorvat(_mi_sensorControl_t *record)
{
    unsigned phase = 0;
    _getBayerPattern_Gorvat(record->camera, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
    record->true_black_level = static_cast<int32_t>(misc_readOr0(record->camera, "DARK_TARGET_REG"));
    record->true_black_enable = 1;
    return 0;
}

// The conversions run on a record made afresh for the camera, not on the
// caller's, and it lives for this call only.
void _setSnapshotMode_Gorvat(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain, double,
                             double, mi_regList_t *list)
{
    if (!on)
        return;
    _mi_camera_t *cam = record->camera;
    _mi_sensorControl_t fresh{};
    misc_initSensorControl(cam, &fresh);
    // Whether a flash is used is asked of the caller's record; the fresh one serves the shutter
    // and gain conversions.
    gorvat_fullResolution(&fresh, strobe_lamp(record) != 0, redFlashGain, blueFlashGain, list);
    misc_destroySensorControl(&fresh);
}

void _setFlashLamp_Gorvat(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    strobe_flashWrites(record, on, list, kFlash);
}

void *_saveSnapshot_Gorvat(_mi_sensorControl_t *record)
{
    return strobe_save(record, kLayout, strobe_lamp(record) != 0);
}

void _restoreSnapshot_Gorvat(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    strobe_restore(record, saved, list, kLayout);
}

int _takeSnapshot_Gorvat(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw)
{
    return strobe_take(record, buffers, bufferLength, lengths, count, taken, list, pureRaw,
                       {5, kTriggerSettleMs, kTriggerSettleMs});
}
