// Stills of the Ilbrek family: full-resolution read-out, flash gains,
// the global shutter, and the preview registers put back afterwards.
#include "ilbrek.h"
#include "smia_still.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"

#include <iterator>

namespace {

constexpr int kTriggerPolls = 1000;

// The numbering starts at 1 because word 0 holds MODE_SELECT, which _saveSnapshot_Ilbrek reads by
// itself. The second table goes on at 12, so the two do not overlap.
const still_saved_row_t kPreview[] = {
    {1, {"COARSE_INTEGRATION_TIME"}, false, false},
    {2, {"FINE_INTEGRATION_TIME"}, false, false},
    {3, {"X_OUTPUT_SIZE"}, false, false},
    {4, {"Y_OUTPUT_SIZE"}, false, false},
    {5, {"READ_MODE"}, false, false},
    {6, {"SCALING_MODE"}, false, false},
    {7, {"X_ADDR_START"}, false, false},
    {8, {"X_ADDR_END"}, false, false},
    {9, {"Y_ADDR_START"}, false, false},
    {10, {"Y_ADDR_END"}, false, false},
    {11, {"LINE_LENGTH_PCK"}, false, false},
};
// These are needed only for lamp or global-reset stills: flash_exposure overwrites the gains and
// start_global_reset the trigger.
const still_saved_row_t kFlashOrGlobal[] = {
    {12, {"GREEN1_GAIN"}, false, false}, {13, {"RED_GAIN"}, false, false},           {14, {"BLUE_GAIN"}, false, false},
    {15, {"GREEN2_GAIN"}, false, false}, {16, {"GLOBAL_SEQ_TRIGGER"}, false, false},
};

void restore_rows(_mi_sensorControl_t *record, const still_saved_t *s, mi_regList_t *list)
{
    _mi_camera_t *cam = record->camera;
    still_restoreRows(cam, s, kPreview, static_cast<int>(std::size(kPreview)), list);
    // The flag was fixed when the registers were saved. Asking the record again could restore rows
    // that were not read, if the lamp or reset setting has changed since.
    if (s->full)
        still_restoreRows(cam, s, kFlashOrGlobal, static_cast<int>(std::size(kFlashOrGlobal)), list);
}

void full_resolution(_mi_camera_t *cam, mi_regList_t *list)
{
    // Increments of 1 with both binning bits off read each pixel. The full window gets the default
    // line length, since the present one belongs to the preview.
    still_append(list, "READ_MODE:X_ODD_INC", 1);
    still_append(list, "READ_MODE:Y_ODD_INC", 1);
    still_append(list, "READ_MODE:XY_BIN_EN", 0);
    still_append(list, "READ_MODE:X_BIN_EN", 0);
    smia_appendFullWindow(cam, list, _getRegDefault(cam, "LINE_LENGTH_PCK"));
}

void flash_exposure(_mi_sensorControl_t *r, double redFlashGain, double blueFlashGain, mi_regList_t *list)
{
    auto code = [r](double gain) { return static_cast<mi_u32>(misc_calcGainValueReg(r, gain)); };
    // The exposure fills the frame less two lines: a frame of 1000 lines gives 998.
    still_append(list, "COARSE_INTEGRATION_TIME", smia_read(r->camera, "FRAME_LENGTH_LINES") - 2);
    // The flash gains are factors on the minimum gain, which the two greens get unchanged. With
    // min_gain 2.0 a red factor of 1.5 asks for 3.0, which is then turned into a register code.
    still_append(list, "RED_GAIN", code(redFlashGain * r->min_gain));
    still_append(list, "GREEN1_GAIN", code(r->min_gain));
    still_append(list, "GREEN2_GAIN", code(r->min_gain));
    still_append(list, "BLUE_GAIN", code(blueFlashGain * r->min_gain));
}

// A lamp option outside off, xenon and LED is taken as off, so that the
// frames are still grabbed.
int lamp(const _mi_sensorControl_t *record)
{
    const int32_t lamp = record->flash_lamp;
    return lamp == 1 || lamp == 2 ? lamp : 0;
}

// Reaches before_grab as an untyped pointer. It lives on the stack of _takeSnapshot_Ilbrek, so the
// pointer must not be kept beyond that call.
struct Grab {
    mi_regList_t *list;
    bool everyFrame;
};

bool before_grab(_mi_sensorControl_t *record, int previous, void *context)
{
    auto *g = static_cast<Grab *>(context);
    // After a grab that came up short of data, the lamp is not set again and the trigger is not
    // waited for again.
    if (!lamp(record) || previous == MI_NOT_ENOUGH_DATA_ERROR)
        return false;
    // With EVERY_FRAME set, _takeSnapshot_Ilbrek has already switched the lamp on for the whole
    // series. Without it, the lamp has to be set anew for each frame.
    if (!g->everyFrame)
        misc_setFlashLamp(record, 1, g->list);
    smia_waitTriggered(record->camera, kTriggerPolls);
    return false;
}

void start_global_reset(_mi_camera_t *cam, mi_regList_t *list)
{
    // The trigger bit is set while the stream is off and after a pause, so the restarted stream
    // begins with it in place.
    still_writeNow(cam, "RESET_REGISTER:STREAM", 0, list);
    misc_sleep(1000);
    still_writeNow(cam, "GLOBAL_SEQ_TRIGGER:GLOBAL_TRIGGER", 1, list);
    still_writeNow(cam, "RESET_REGISTER:STREAM", 1, list);
}

} // namespace

void *_saveSnapshot_Ilbrek(_mi_sensorControl_t *record)
{
    still_saved_t *s = still_newSaved(record->flash_lamp || record->still_global_reset);
    if (!s)
        return nullptr;
    _mi_camera_t *cam = record->camera;
    s->words[0] = smia_read(cam, "MODE_SELECT");
    bool read = still_saveRows(cam, s, kPreview, static_cast<int>(std::size(kPreview)));
    if (s->full)
        read = read && still_saveRows(cam, s, kFlashOrGlobal, static_cast<int>(std::size(kFlashOrGlobal)));
    // One failed read discards the whole record, since a partly filled one would put wrong values
    // back. A returned block belongs to the caller until it is handed to _restoreSnapshot_Ilbrek.
    if (read)
        return s;
    free(s);
    return nullptr;
}

void _restoreSnapshot_Ilbrek(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    smia_restoreFramed(record, saved, list, restore_rows);
}

void _setSnapshotMode_Ilbrek(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list)
{
    // Leaving still mode writes nothing here; the preview comes back through
    // _restoreSnapshot_Ilbrek.
    if (!on)
        return;
    _mi_camera_t *cam = record->camera;
    // Standby and hold enclose all the writes below. At the end the hold is released first and
    // streaming starts last, so that the first frame has the complete still settings.
    still_append(list, "MODE_SELECT", 0);
    still_append(list, "GROUPED_PARAMETER_HOLD", 1);
    // Without a lamp the present exposure is carried over. With one, flash_exposure sets its own
    // further down.
    if (record->flash_lamp == 0)
        misc_setSnapshotShutterWidth(record, misc_getShutterWidth(record), misc_getShutterDelay(record), list);
    if (record->still_global_reset) {
        int64_t start = smia_globalShutterStart(record, shutterTime, shutterDelay);
        still_append(list, "GLOBAL_SHUTTER_START", static_cast<mi_u32>(start));
        // The read-out starts 10 counts after the shutter: a start of 500 gives 510.
        still_append(list, "GLOBAL_READ_START", static_cast<mi_u32>(start + 10));
    }
    full_resolution(cam, list);
    if (record->flash_lamp)
        flash_exposure(record, redFlashGain, blueFlashGain, list);
    still_append(list, "GROUPED_PARAMETER_HOLD", 0);
    still_append(list, "MODE_SELECT", 1);
}

void _setFlashLamp_Ilbrek(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    smia_flashWrites(record, on, list);
}

int _takeSnapshot_Ilbrek(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw)
{
    _mi_camera_t *cam = record->camera;
    Grab g{list, smia_read(cam, "FLASH:EVERY_FRAME") != 0};
    if (record->still_global_reset)
        start_global_reset(cam, list);
    if (g.everyFrame)
        misc_setFlashLamp(record, 1, list);
    int r = misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, pureRaw, before_grab, &g);
    // The lamp is switched off whether or not the grab succeeded, and the result of the grab is
    // what the caller gets.
    misc_setFlashLamp(record, 0, list);
    return r;
}
