/*
 * Turns a register write on these sensors into change flags for the caller, and supplies the hooks
 * for still capture. regControl_Nuvrel gives the write to oldmap_regControl, which finds the
 * matching handler in kRows; a handler may also push a new frame size or rederive the colour facts
 * kept in the record. The still hooks hand shared tables to the strobe helpers: kLayout for saving
 * and restoring registers, kFlash for the lamp writes. Snapshot mode ties the two lamp paths and
 * the trigger together, since the trigger writes nothing while that bit reads zero.
 */
#include "nuvrel.h"

#include "gorvat.h"
#include "gorvat_rules.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>

namespace {

const gorvat_variant_t kNuvrel{"READ_MODE_2", {80, 40, 20, 20}, 8, true, _getColorpipeRelated_Nuvrel};

int64_t width_of(const oldmap_write_t &w)
{
    return gorvat_width(w, kNuvrel);
}

int64_t height_of(const oldmap_write_t &w)
{
    return gorvat_height(w, kNuvrel);
}

// The first part's early dies have no serial-output or clock-gate reports.
bool early_die(const oldmap_write_t &w)
{
    // Both tests must hold: type 22 at version 6 is early, but type 22 at version 7 is not, nor is
    // type 40 at version 3.
    return w.camera->sensor->sensor_type == 22 && w.camera->sensor->version <= 6;
}

unsigned row_size(const oldmap_write_t &w)
{
    // Only the height is computed; the width goes down as 0 because a row window write does not
    // affect it.
    return oldmap_windowSize(w, 0, height_of(w));
}

unsigned col_size(const oldmap_write_t &w)
{
    return oldmap_windowSize(w, width_of(w), 0);
}

unsigned vert_blank(const oldmap_write_t &w)
{
    return gorvat_vertBlank(w, kNuvrel);
}

unsigned control_mode(const oldmap_write_t &w)
{
    unsigned r = oldmap_chipEnable(w);
    // Bit 0x4 counts only if the write mask and the register's own mask both cover it. Going from
    // 0x0 to 0x4 under mask 0x3 adds nothing.
    if (!early_die(w) && _bitChanged(w.oldValue, w.newValue, w.mask & w.reg->mask & 0x4))
        r |= 0x80;
    return r;
}

// Releasing the reset reloads every register from the sensor.
unsigned reset_reg(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    // Any nonzero written bit counts as entering reset, so the reload below runs only when the
    // written bits become zero.
    if (w.written())
        return 0x2;
    // The cache has to go before the size and colour facts are worked out below, or they could be
    // built from values held before the reset.
    if (!w.testOnly)
        mi_InvalidateRegCache(w.camera);
    oldmap_push(w, width_of(w), height_of(w));
    return oldmap_refresh(w, _getColorpipeRelated_Nuvrel, 0x45);
}

unsigned nothing(const oldmap_write_t &)
{
    return 0;
}

unsigned read_mode_2(const oldmap_write_t &w)
{
    // Dark rows change only the height and dark columns only the width, so each group pushes its
    // own dimension. A write that changes both pushes twice but still reports a single 0x1.
    unsigned r = 0;
    if (w.changed("SHOW_DARK_ROWS")) {
        oldmap_push(w, 0, height_of(w));
        r = 0x1;
    }
    if (w.changed("SHOW_DARK_COLS") || w.changed("SHOW_TAIL_DARK_COLUMN") || w.changed("TAIL_DARK_COL_EN")) {
        oldmap_push(w, width_of(w), 0);
        r = 0x1;
    }
    // Runs on every live write, even when r is still 0, so other bits of this register also reach
    // the colour facts.
    return oldmap_refresh(w, _getColorpipeRelated_Nuvrel, r);
}

unsigned row_mode(const oldmap_write_t &w)
{
    return gorvat_rowMode(w, kNuvrel);
}

unsigned col_mode(const oldmap_write_t &w)
{
    return gorvat_colMode(w, kNuvrel);
}

unsigned pll_control(const oldmap_write_t &w)
{
    return w.changed("USE_PLL") ? 0x80 : 0;
}

unsigned pll_config(const oldmap_write_t &w)
{
    // PLL settings have no effect to report while USE_PLL is off; turning it on later is reported
    // by pll_control.
    return w.changed() && w.read("PLL_CONTROL", "USE_PLL") ? 0x80 : 0;
}

unsigned colour(const oldmap_write_t &w)
{
    return oldmap_refresh(w, _getColorpipeRelated_Nuvrel, 0);
}

unsigned ccp_control(const oldmap_write_t &w)
{
    // Bit 0x10 matters only while bit 0x4 of CONTROL_MODE_REG is set, the same bit whose change
    // control_mode reports. Both CCP_CONTROL and RESERVED_CORE_24 come through here.
    if (early_die(w) || !(w.read("CONTROL_MODE_REG") & 0x4))
        return 0;
    return _bitChanged(w.oldValue, w.newValue, w.mask & w.reg->mask & 0x10) ? 0x80 : 0;
}

// Each register name leads to one handler. A register mapped to nothing reports 0, just as an
// unlisted one does, because no base table backs this one up.
constexpr oldmap_row_t kRows[] = {
    {"ROW_WINDOW_SIZE_REG", row_size},
    {"COL_WINDOW_SIZE_REG", col_size},
    {"VERT_BLANK_REG", vert_blank},
    {"CONTROL_MODE_REG", control_mode},
    {"SHUTTER_WIDTH_HI", gorvat_shutterWidthHi},
    {"INTEG_TIME_REG", gorvat_integTime},
    {"RESET_REG", reset_reg},
    {"READ_MODE_1", nothing},
    {"READ_MODE_2", read_mode_2},
    {"ROW_MODE", row_mode},
    {"COL_MODE", col_mode},
    {"CHIP_ENABLE_REG", oldmap_chipEnable},
    {"PLL_CONTROL", pll_control},
    {"PLL_CONFIG_1", pll_config},
    {"PLL_CONFIG_2", pll_config},
    {"ROW_BLACK_TARGET", colour},
    {"CCP_CONTROL", ccp_control},
    {"RESERVED_CORE_24", ccp_control},
};

const strobe_layout_t kLayout{gorvat_savedWithFlash, gorvat_savedPlain};

constexpr strobe_write_t kOff[] = {
    {"READ_MODE_1:STROBE_ENABLE", 0}, {"READ_MODE_1:SNAPSHOT_MODE", 0}, {"RESTART_REG", 1}};
constexpr strobe_write_t kLed[] = {{"READ_MODE_1:STROBE_START", 1},
                                   {"READ_MODE_1:STROBE_END", 2},
                                   {"READ_MODE_1:STROBE_ENABLE", 1},
                                   {"READ_MODE_1:SNAPSHOT_MODE", 1}};
// Differs from kLed only in STROBE_END: here the strobe starts and ends at 1, while the LED list
// ends it at 2.
constexpr strobe_write_t kXenon[] = {{"READ_MODE_1:STROBE_START", 1},
                                     {"READ_MODE_1:STROBE_END", 1},
                                     {"READ_MODE_1:STROBE_ENABLE", 1},
                                     {"READ_MODE_1:SNAPSHOT_MODE", 1}};
// The order is off, xenon, LED. The last two arrays have the same type, so swapping them would
// still compile.
constexpr strobe_flash_t kFlash{kOff, kXenon, kLed};

// Only a sensor in snapshot mode waits for the trigger.
void trigger(_mi_camera_t *cam, mi_regList_t *list)
{
    if (misc_readOr0(cam, "READ_MODE_1:SNAPSHOT_MODE"))
        still_writeNow(cam, "RESTART_REG:TRIGGER", 1, list);
}

constexpr int kFlashSettleMs = 500;

} // namespace

unsigned regControl_Nuvrel(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kRows, {}, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Nuvrel(_mi_camera_t *camera)
{
    return oldmap_playCapable(camera);
}

int _getColorpipeRelated_Nuvrel(_mi_sensorControl_t *record)
{
    unsigned phase = 0;
    _getBayerPattern_Gorvat(record->camera, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
    // The black level comes straight from this register, which is why a write to it has a handler
    // that refreshes these facts.
    record->true_black_level = static_cast<int32_t>(misc_readOr0(record->camera, "ROW_BLACK_TARGET"));
    record->true_black_enable = 1;
    return 0;
}

void _setSnapshotMode_Nuvrel(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain, double,
                             double, mi_regList_t *list)
{
    // Switching off writes nothing here; going back to the earlier settings is left to
    // _restoreSnapshot_Nuvrel.
    if (!on)
        return;
    const bool flash = strobe_lamp(record) != 0;
    gorvat_fullResolution(record, flash, redFlashGain, blueFlashGain, list);
    still_append(list, "READ_MODE_1:GLOBAL_RST", record->still_global_reset ? 1 : 0);
    // With a lamp in use this bit is left at 0, because kXenon and kLed set it themselves. A
    // global reset still without a lamp has no such list, so it is set here.
    still_append(list, "READ_MODE_1:SNAPSHOT_MODE", record->still_global_reset && !flash ? 1 : 0);
}

void _setFlashLamp_Nuvrel(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    strobe_flashWrites(record, on, list, kFlash);
}

void *_saveSnapshot_Nuvrel(_mi_sensorControl_t *record)
{
    // The flag is also true for a global reset still without a lamp, as that still turns
    // SNAPSHOT_MODE on too.
    return strobe_save(record, kLayout, strobe_lamp(record) || record->still_global_reset);
}

void _restoreSnapshot_Nuvrel(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    strobe_restore(record, saved, list, kLayout);
}

int _takeSnapshot_Nuvrel(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw)
{
    return strobe_take(record, buffers, bufferLength, lengths, count, taken, list, pureRaw,
                       {5, 0, kFlashSettleMs, trigger});
}
