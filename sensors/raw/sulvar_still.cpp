// Strobe stills of the Sulvar and Abrolt sensors: full resolution out of the
// viewfinder skips, flash exposure and gains, and the triggered take.
#include "strobe_still.h"
#include "sulvar.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"

namespace {

// The first number is the slot in the saved record, and it differs between the two layouts:
// READ_MODE_1 is in slot 6 here and in slot 2 of the plain one. A record must therefore be
// restored with the layout it was saved with.
constexpr still_saved_row_t kWithFlash[] = {
    {7, {"READ_MODE_2"}, false, false},     {6, {"READ_MODE_1"}, false, false},
    {5, {"BLUE_GAIN_REG"}, false, false},   {4, {"GREEN2_GAIN_REG"}, false, false},
    {3, {"GREEN1_GAIN_REG"}, false, false}, {2, {"RED_GAIN_REG"}, false, false},
    {1, {"INTEG_TIME_REG"}, false, false},
};
constexpr still_saved_row_t kPlain[] = {
    {3, {"READ_MODE_2"}, false, false},
    {2, {"READ_MODE_1"}, false, false},
    {1, {"INTEG_TIME_REG"}, false, false},
};
constexpr strobe_layout_t kLayout{kWithFlash, kPlain};

// The restart comes last, so the sensor starts over with snapshot mode and the strobe override
// already off.
constexpr strobe_write_t kOff[] = {
    {"READ_MODE_1:SNAPSHOT_MODE", 0}, {"READ_MODE_1:STROBE_OVERRIDE", 0}, {"RESTART_REG", 1}};
// The LED and xenon lists give STROBE_ENABLE and STROBE_OVERRIDE opposite values, and each writes
// both, so nothing remains of the other lamp's setting.
constexpr strobe_write_t kLed[] = {
    {"READ_MODE_1:SNAPSHOT_MODE", 1}, {"READ_MODE_1:STROBE_ENABLE", 0}, {"READ_MODE_1:STROBE_OVERRIDE", 1}};
constexpr strobe_write_t kXenon[] = {{"READ_MODE_1:SNAPSHOT_MODE", 1},
                                     {"READ_MODE_1:STROBE_ENABLE", 1},
                                     {"READ_MODE_1:STROBE_WIDTH", 0},
                                     {"READ_MODE_1:STROBE_OVERRIDE", 0}};
constexpr strobe_flash_t kFlash{kOff, kXenon, kLed};

// The same six fields that _is_ViewFinder_Sulvar tests; a field added there belongs here too.
constexpr const char *kSkips[] = {"READ_MODE_2:COLUMN_SKIP",   "READ_MODE_2:ROW_SKIP",      "READ_MODE_1:ROW_SKIP_4",
                                  "READ_MODE_1:COLUMN_SKIP_4", "READ_MODE_1:COLUMN_SKIP_8", "READ_MODE_1:ROW_SKIP_8"};

void snapshot_mode(_mi_sensorControl_t *record, int on, double red, double blue, mi_regList_t *list, bool dacControl)
{
    _mi_camera_t *cam = record->camera;
    // Without a viewfinder skip nothing is appended, so exposure and gains stay those of the
    // preview as well.
    if (!on || !_is_ViewFinder_Sulvar(cam))
        return;
    for (const char *skip : kSkips)
        still_append(list, skip, 0);
    const bool flash = strobe_lamp(record) != 0;
    // Without a lamp the still keeps the preview's shutter width and delay; with one, the exposure
    // is set below.
    if (!flash)
        misc_setSnapshotShutterWidth(record, misc_getShutterWidth(record), misc_getShutterDelay(record), list);
    if (dacControl && cam->sensor->version == 0)
        still_append(list, "DAC_CONTROL_2_REG", 0);
    if (!flash)
        return;
    auto code = [record](double gain) { return static_cast<mi_u32>(misc_calcGainValueReg(record, gain)); };
    // One row more than the full frame and its blanking, so that a rolling shutter has all rows
    // open together for the flash: height 1024 with blanking 25 gives 1050.
    still_append(list, "INTEG_TIME_REG", cam->sensor->full_height + misc_readOr0(cam, "VERT_BLANK_REG") + 1);
    // The red and blue arguments are factors on the minimum gain, at which both greens stay: a
    // factor of 1.5 with a minimum of 2.0 asks for a gain of 3.0.
    still_append(list, "RED_GAIN_REG", code(red * record->min_gain));
    still_append(list, "GREEN1_GAIN_REG", code(record->min_gain));
    still_append(list, "GREEN2_GAIN_REG", code(record->min_gain));
    still_append(list, "BLUE_GAIN_REG", code(blue * record->min_gain));
}

// The dropped frame goes into the buffer the next kept frame overwrites.
struct PerFrame {
    mi_regList_t *list;
    unsigned char **buffers;
    // A pointer, since the count advances during the take and the callback needs its present
    // value.
    const int *taken;
    mi_u32 length;
};

// Before each kept frame one is grabbed and dropped; with a lamp the strobe
// is then armed and triggered, and switched off again before the next
// dropped frame. Without a lamp only the first frame is dropped.
bool per_frame_flash(_mi_sensorControl_t *record, int previous, void *context)
{
    auto *f = static_cast<PerFrame *>(context);
    _mi_camera_t *cam = record->camera;
    unsigned char *scratch = f->buffers[*f->taken];
    if (!strobe_lamp(record)) {
        if (previous == -1)
            mi_grabFrame(cam, scratch, f->length);
        return false;
    }
    // A previous result of -1 marks the first call, when the lamp has not been armed yet.
    if (previous != -1)
        misc_setFlashLamp(record, 0, f->list);
    // This grab has to come before the lamp is armed: arming turns on snapshot mode, in which the
    // sensor delivers no frame without a trigger.
    mi_grabFrame(cam, scratch, f->length);
    misc_setFlashLamp(record, 1, f->list);
    strobe_trigger(cam, f->list, 0);
    return false;
}

} // namespace

void _setSnapshotMode_Sulvar(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain, double,
                             double, mi_regList_t *list)
{
    snapshot_mode(record, on, redFlashGain, blueFlashGain, list, true);
}

void _setSnapshotMode_Abrolt(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain, double,
                             double, mi_regList_t *list)
{
    snapshot_mode(record, on, redFlashGain, blueFlashGain, list, false);
}

void _setFlashLamp_Sulvar(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    strobe_flashWrites(record, on, list, kFlash);
}

void *_saveSnapshot_Sulvar(_mi_sensorControl_t *record)
{
    // A flash still overwrites the four gains, so the lamp selects the layout that saves them.
    return strobe_save(record, kLayout, strobe_lamp(record) != 0);
}

void _restoreSnapshot_Sulvar(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    strobe_restore(record, saved, list, kLayout);
}

int _takeSnapshot_Sulvar(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw)
{
    // Six attempts beyond the frame count and no waits; the trigger stays null, so the whole
    // RESTART_REG is written.
    return strobe_take(record, buffers, bufferLength, lengths, count, taken, list, pureRaw, {6, 0, 0});
}

int _takeSnapshot_Abrolt(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw)
{
    *taken = 0;
    // The count is zeroed first because the callback uses it as an index: the first dropped frame
    // goes into buffers[0].
    PerFrame f{list, buffers, taken, static_cast<mi_u32>(bufferLength)};
    int r = misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, pureRaw, per_frame_flash, &f,
                                 list, count + 5);
    // The callback switches the lamp off only ahead of a later frame, so after the last one it is
    // still armed. This also runs when the grab failed.
    if (strobe_lamp(record))
        misc_setFlashLamp(record, 0, list);
    return r;
}
