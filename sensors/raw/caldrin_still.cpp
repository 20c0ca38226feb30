// Stills of the generic SMIA-style family: full-resolution read-out, flash,
// the global-reset sequencer with a mechanical shutter, bulb exposure, and
// the preview registers put back afterwards.
#include "caldrin.h"
#include "smia_still.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_snapshot.h"
#include "sensorlib/misc_stream.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensorreg.h"

#include <array>
#include <cmath>
#include <iterator>

namespace {

// The leading number of a row is its slot in the saved words. Slot 0 belongs to MODE_SELECT and
// slots 15 to 18 to the four gains, which the save and the restore handle by hand, so a new row
// needs a number outside those.
const still_saved_row_t kPreview[] = {
    {1, {"COARSE_INTEGRATION_TIME"}, false, false},
    {2, {"FINE_INTEGRATION_TIME"}, true, false},
    {3, {"X_OUTPUT_SIZE"}, false, false},
    {4, {"Y_OUTPUT_SIZE"}, false, false},
    {5, {"READ_MODE"}, false, true},
    {6, {"SCALING_MODE"}, false, false},
    {7, {"X_ADDR_START"}, false, false},
    {8, {"X_ADDR_END"}, false, false},
    {9, {"Y_ADDR_START"}, false, false},
    {10, {"Y_ADDR_END"}, false, false},
    {11, {"LINE_LENGTH_PCK"}, false, false},
    {12, {"DATAPATH_SELECT"}, true, false},
};
const still_saved_row_t kFlashOrGlobal[] = {
    {13, {"RESERVED_MFR_3176", "ANALOG_CONTROL4"}, true, false},
    {14, {"RESERVED_MFR_3178", "ANALOG_CONTROL5"}, true, false},
};
const still_saved_row_t kSequencer[] = {
    {19, {"GLOBAL_SEQ_TRIGGER"}, false, false},
    {20, {"SLAVE_MODE_CONTROL"}, true, false},
};
// Slot 13 holds here the register that the full layout keeps in slot 14. A block saved in one
// layout must therefore be restored in the same one, or values land in the wrong registers.
const still_saved_row_t kPlain[] = {
    {13, {"RESERVED_MFR_3178", "ANALOG_CONTROL5"}, true, false},
};

// Decides the layout when the block is made. The restore goes by the flag kept in the block and
// not by the record, whose flash and global-reset settings may have changed in between.
bool full_layout(const _mi_sensorControl_t *record)
{
    return record->flash_lamp || record->still_global_reset;
}

// Global reset as the snapshot mode and take roles use it.
bool global_reset(const _mi_sensorControl_t *record, mi_u32 part)
{
    // Parts 41, 52 and 82 take the ordinary path even when the record asks for global reset. The
    // take role excludes the same three, and the two lists have to agree.
    return record->still_global_reset && !misc_partIn(part, {41, 52, 82});
}

// Words 15 to 18 in this order.
std::array<const char *, 4> gain_names(const _mi_sensorControl_t *r)
{
    return {r->green1_gain_reg, r->red_gain_reg, r->blue_gain_reg, r->green2_gain_reg};
}

// N is deduced from the table, so adding a row needs no count changed elsewhere.
template <size_t N> bool save(_mi_camera_t *cam, still_saved_t *s, const still_saved_row_t (&rows)[N])
{
    return still_saveRows(cam, s, rows, static_cast<int>(N));
}

template <size_t N>
void restore(_mi_camera_t *cam, const still_saved_t *s, const still_saved_row_t (&rows)[N], mi_regList_t *list)
{
    still_restoreRows(cam, s, rows, static_cast<int>(N), list);
}

void restore_rows(_mi_sensorControl_t *record, const still_saved_t *s, mi_regList_t *list)
{
    _mi_camera_t *cam = record->camera;
    restore(cam, s, kPreview, list);
    // A plain block has nothing saved in the gain and sequencer slots, so the restore ends here.
    if (!s->full)
        return restore(cam, s, kPlain, list);
    restore(cam, s, kFlashOrGlobal, list);
    auto gains = gain_names(record);
    // A gain without a register name is skipped here as in the save, so a slot that was never
    // filled is not written back.
    for (int i = 0; i < 4; ++i)
        if (gains[i][0])
            still_append(list, gains[i], s->words[15 + i]);
    restore(cam, s, kSequencer, list);
}

void append_trigger(_mi_camera_t *cam, mi_regList_t *list, mi_u32 value)
{
    still_append(list, smia_globalTrigger(cam), value);
}

// Lowers the trigger before the timing changes, then sets the shutter start and a read start 10
// units later. Each value is split into 16-bit halves, and the high half is written just where its
// register exists.
void global_timing(_mi_sensorControl_t *record, double shutterTime, double shutterDelay, mi_regList_t *list)
{
    _mi_camera_t *cam = record->camera;
    append_trigger(cam, list, 0);
    int64_t value = smia_globalShutterStart(record, shutterTime, shutterDelay);
    auto low = [](int64_t v) { return static_cast<mi_u32>(v & 0xFFFF); };
    auto high = [](int64_t v) { return static_cast<mi_u32>((v >> 16) & 0xFFFF); };
    still_append(list, "GLOBAL_SHUTTER_START", low(value));
    still_appendIfExists(cam, list, "GLOBAL_SHUTTER_START2", high(value));
    // The 10 is added before the split so that a carry reaches the high half. A start of 65530
    // gives a read start of 65540, written as 4 in the low register and 1 in the high one.
    still_append(list, "GLOBAL_READ_START", low(value + 10));
    still_appendIfExists(cam, list, "GLOBAL_READ_START2", high(value + 10));
}

// Turns off binning and summing. The first part list is left untouched, and just the parts of the
// second list go on to the amplifier and datapath bits.
void plain_array(_mi_camera_t *cam, mi_u32 part, mi_regList_t *list)
{
    if (misc_partIn(part, {34, 41, 52, 80, 82}))
        return;
    for (const char *field : {"READ_MODE:XY_BIN_EN", "READ_MODE:X_BIN_EN", "READ_MODE:Y_SUM_BIN", "READ_MODE:BIN_SUM",
                              "READ_MODE:X_BIN_SUM", "DATAPATH_SELECT:TRUE_BAYER"})
        still_appendIfExists(cam, list, field, 0);
    if (!misc_partIn(part, {57, 69, 70, 87}))
        return;
    // The register goes by one of two names. Under the first, bits 4 to 7 are cleared and the
    // others kept, so 0x12F5 becomes 0x1205; under the second, its two fields are cleared by name.
    if (smia_exists(cam, "RESERVED_MFR_3178")) {
        still_append(list, "RESERVED_MFR_3178", smia_read(cam, "RESERVED_MFR_3178") & ~0xF0u);
    } else if (smia_exists(cam, "ANALOG_CONTROL5:ANALOG_CONTROL5_COLAMP_MODE_CTRL")) {
        still_append(list, "ANALOG_CONTROL5:ANALOG_CONTROL5_COLAMP_MODE_CTRL", 0);
        still_append(list, "ANALOG_CONTROL5:ANALOG_CONTROL5_COLAMP_ACCESS_CTRL", 0);
    }
    still_append(list, "DATAPATH_SELECT", smia_read(cam, "DATAPATH_SELECT") & ~0x20u);
}

void full_resolution(_mi_camera_t *cam, mi_u32 part, mi_regList_t *list)
{
    // An odd increment of 1 reads each pixel in turn, so the skipping used by the preview ends.
    still_append(list, "READ_MODE:X_ODD_INC", 1);
    still_append(list, "READ_MODE:Y_ODD_INC", 1);
    plain_array(cam, part, list);
    mi_u32 line = _getRegDefault(cam, "LINE_LENGTH_PCK");
    // The default line length is rounded up to a multiple of 4: 2641 becomes 2644, while 2640
    // stays as it is.
    smia_appendFullWindow(cam, list, (line + 3) & ~3u);
}

void exposure(_mi_sensorControl_t *r, double redFlashGain, double blueFlashGain, mi_regList_t *list)
{
    // Without a flash the still keeps the shutter width and delay in force now. They are set again
    // through the list after the window has changed.
    if (!r->flash_lamp) {
        misc_setSnapshotShutterWidth(r, misc_getShutterWidth(r), misc_getShutterDelay(r), list);
        return;
    }
    // With a flash the integration takes the frame length less 2 lines, so 2000 lines give 1998.
    // Red and blue are scaled from the minimum gain and the other two channels stay at it: a
    // minimum of 1.5 and a red factor of 1.2 give a red gain of 1.8.
    still_append(list, "COARSE_INTEGRATION_TIME", smia_read(r->camera, "FRAME_LENGTH_LINES") - 2);
    misc_setGainValues(r, r->global_gain, redFlashGain * r->min_gain, r->min_gain, r->min_gain,
                       blueFlashGain * r->min_gain, list, 1);
}

// Leaving the mode writes at once and not through a list, and concerns part 102 in continuous mode
// alone, whose trigger the take leaves raised. The preview registers come back through the restore
// role.
void snapshot_off(_mi_sensorControl_t *record)
{
    const char *field = "GLOBAL_SEQ_TRIGGER:GLOBAL_SEQ_TRIGGER_GLOBAL_TRIGGER";
    if (misc_partId(record->camera) == 102 && record->continuous_grr && smia_exists(record->camera, field))
        mi_WriteSensorRegStr(record->camera, "GLOBAL_SEQ_TRIGGER", "GLOBAL_SEQ_TRIGGER_GLOBAL_TRIGGER", 0);
}

} // namespace

void *_saveSnapshot_Caldrin(_mi_sensorControl_t *record)
{
    still_saved_t *s = still_newSaved(full_layout(record));
    if (!s)
        return nullptr;
    _mi_camera_t *cam = record->camera;
    s->words[0] = smia_read(cam, "MODE_SELECT");
    // The tables are chained with &&, so the first failed one stops the later tables from being
    // read, and the block is dropped at the end.
    bool read = save(cam, s, kPreview);
    if (!s->full) {
        read = read && save(cam, s, kPlain);
    } else {
        read = read && save(cam, s, kFlashOrGlobal);
        auto gains = gain_names(record);
        for (int i = 0; i < 4; ++i)
            if (gains[i][0])
                s->words[15 + i] = smia_read(cam, gains[i]);
        read = read && save(cam, s, kSequencer);
    }
    // Preview registers put back from failed reads would be wrong ones.
    if (read)
        return s;
    // The block is released with free, so still_newSaved has to allocate it with malloc or its
    // kin. On success it passes to the caller, who hands it to the restore role.
    free(s);
    return nullptr;
}

void _restoreSnapshot_Caldrin(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    smia_restoreFramed(record, saved, list, restore_rows);
}

// Fills the list in a fixed order: stream off, hold on, timing, window, exposure, hold off, and
// stream on where no global reset follows. The hold brackets the changes so that they take effect
// together.
void _setSnapshotMode_Caldrin(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                              double shutterTime, double shutterDelay, mi_regList_t *list)
{
    if (!on)
        return snapshot_off(record);
    _mi_camera_t *cam = record->camera;
    mi_u32 part = misc_partId(cam);
    bool global = global_reset(record, part);
    if (global) {
        // Global reset stops the stream at once, ahead of the list, and lets the running frame
        // finish. A frame time of 0.0667 s gives a wait of 66 + 10 = 76 ms.
        mi_WriteSensorRegStr(cam, "MODE_SELECT", "", 0);
        misc_sleep(static_cast<int>(std::trunc(misc_computeFrameTime(record, 0) * 1000)) + 10);
    }
    still_append(list, "MODE_SELECT", 0);
    still_append(list, "GROUPED_PARAMETER_HOLD", 1);
    if (record->still_global_reset && part == 87) {
        if (smia_exists(cam, "RESERVED_MFR_3176"))
            still_append(list, "RESERVED_MFR_3176", smia_read(cam, "RESERVED_MFR_3176") | 0x1000);
        else
            still_appendIfExists(cam, list, "ANALOG_CONTROL4:ANALOG_CONTROL4_GLOBAL_LATCH_IN_READ", 1);
    }
    if (global)
        global_timing(record, shutterTime, shutterDelay, list);
    // Parts 87 and 102 keep the window and binning they have; just the timing and exposure change
    // for them.
    if (!misc_partIn(part, {87, 102}))
        full_resolution(cam, part, list);
    exposure(record, redFlashGain, blueFlashGain, list);
    still_append(list, "GROUPED_PARAMETER_HOLD", 0);
    // With global reset the stream stays off here, because start_global_reset in the take role
    // turns it on after raising the trigger.
    if (!global)
        still_append(list, "MODE_SELECT", 1);
}

void _setFlashLamp_Caldrin(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    smia_flashWrites(record, on, list);
}
