// The generic SMIA-style family's still grab: flash per frame or once, the
// flash-trigger wait, and the global-reset start with its bulb variant.
#include "caldrin.h"
#include "smia_still.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"

namespace {

constexpr int kTriggerPolls = 999;

// The sequences below sleep between writes, so each value has to reach the sensor at once and not
// wait in the list.
void write_now(_mi_camera_t *cam, const char *name, mi_u32 value, mi_regList_t *list)
{
    still_writeNow(cam, name, value, list);
}

void write_now_if_exists(_mi_camera_t *cam, const char *name, mi_u32 value, mi_regList_t *list)
{
    if (smia_exists(cam, name))
        write_now(cam, name, value, list);
}

// A held-open exposure of about four seconds with a fixed timing.
void bulb(_mi_camera_t *cam, mi_regList_t *list)
{
    write_now(cam, "RESET_REGISTER:RESTART_BAD", 1, list);
    write_now(cam, "RESET_REGISTER:MASK_BAD", 1, list);
    misc_sleep(500);
    // The trigger is lowered before the sequencer is set up, so that raising it further down is a
    // fresh start.
    write_now(cam, smia_globalTrigger(cam), 0, list);
    mi_setMode(cam, MI_HW_BUFFERING, 3);
    write_now(cam, "GLOBAL_SEQ_TRIGGER:GLOBAL_BULB", 1, list);
    // The three times must stay in order: reset ends at 152, the shutter starts at 256, read-out
    // starts at 368. The high halves are cleared because a 1 left by an earlier still would turn
    // 256 into 65792.
    write_now(cam, "GLOBAL_SHUTTER_START", 256, list);
    write_now_if_exists(cam, "GLOBAL_SHUTTER_START2", 0, list);
    write_now(cam, "GLOBAL_READ_START", 368, list);
    write_now_if_exists(cam, "GLOBAL_READ_START2", 0, list);
    write_now(cam, "GLOBAL_RST_END", 152, list);
    write_now(cam, smia_globalTrigger(cam), 1, list);
    // The trigger level itself holds the exposure open, so this sleep is the exposure time in
    // milliseconds, and lowering the trigger ends it.
    misc_sleep(4000);
    write_now(cam, smia_globalTrigger(cam), 0, list);
}

// Counterpart of the snapshot mode, which left the stream off. The trigger is raised first and the
// stream started last, so that the sequencer is already armed when frames begin.
void start_global_reset(_mi_sensorControl_t *record, mi_regList_t *list)
{
    _mi_camera_t *cam = record->camera;
    mi_setMode(cam, MI_HW_BUFFERING, 3);
    misc_sleep(10);
    write_now(cam, smia_globalTrigger(cam), 1, list);
    write_now_if_exists(cam, "SLAVE_MODE_CONTROL:GBLTRIGCONT", static_cast<mi_u32>(record->continuous_grr), list);
    write_now(cam, "MODE_SELECT", 1, list);
}

// The frame cannot arrive before the shutter starts: the grab waits that
// long and half a second more. Without a measured clock nothing is known.
void allow_for_shutter(_mi_sensorControl_t *record)
{
    if (record->master_clock <= 0)
        return;
    _mi_camera_t *cam = record->camera;
    // Joins the two 16-bit halves, 1 and 4464 giving 70000. At a 48 MHz clock that is 70000 * 512
    // * 1000 / 48000000 = 746 ms, and 1246 ms with the margin. The product passes 32 bits, hence
    // the 64-bit type.
    int64_t start = int64_t{smia_read(cam, "GLOBAL_SHUTTER_START2")} * 65536 + smia_read(cam, "GLOBAL_SHUTTER_START");
    int64_t needed = start * 512 * 1000 / record->master_clock + 500;
    mi_u32 present = 0;
    // The timeout is raised when it is too short and never lowered, and it stays as it is when the
    // present value cannot be read.
    if (mi_getMode(cam, MI_GRABFRAME_TIMEOUT, &present) == MI_CAMERA_SUCCESS && present < needed)
        mi_setMode(cam, MI_GRABFRAME_TIMEOUT, static_cast<mi_u32>(std::min<int64_t>(needed, UINT32_MAX)));
}

void global_reset_before_grabs(_mi_sensorControl_t *record, mi_regList_t *list)
{
    mi_u32 part = misc_partId(record->camera);
    // The bulb flag replaces the normal start even on parts outside the bulb list, where nothing
    // is started. The timeout is adjusted in each case, after any bulb timing has been written,
    // since it reads those registers.
    if (record->global_reset_bulb) {
        if (misc_partIn(part, {50, 57, 63, 69, 70, 87, 102}))
            bulb(record->camera, list);
    } else if (!misc_partIn(part, {41, 52, 82})) {
        start_global_reset(record, list);
    }
    allow_for_shutter(record);
}

// Tells whether the trigger is still up after the grabs. The bulb lowers its own, and parts 41, 52
// and 82 never raised one. Part 102 in continuous mode keeps it raised until the snapshot mode is
// switched off.
bool releases_trigger(const _mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_u32 part = misc_partId(cam);
    if (!record->still_global_reset || record->global_reset_bulb || misc_partIn(part, {41, 52, 82}))
        return false;
    return !(part == 102 && smia_exists(cam, "SLAVE_MODE_CONTROL:GBLTRIGCONT") && record->continuous_grr == 1);
}

// Passed through misc_grabStillFrames as an untyped context. It lives on the stack of
// _takeSnapshot_Caldrin, so it must not be kept beyond that call.
struct Grab {
    mi_regList_t *list;
    bool everyFrame;
};

void trigger_frame(_mi_sensorControl_t *record)
{
    misc_sleep(1);
    if (record->flash_lamp)
        smia_waitTriggered(record->camera, kTriggerPolls);
}

bool before_grab(_mi_sensorControl_t *record, int previous, void *context)
{
    auto *g = static_cast<Grab *>(context);
    // After a frame that came up short the lamp and the trigger wait are not repeated.
    if (previous == MI_NOT_ENOUGH_DATA_ERROR)
        return false;
    // With per-frame flash the lamp was already set once before the grabs; otherwise it has to be
    // set again for each one.
    if (!g->everyFrame)
        misc_setFlashLamp(record, 1, g->list);
    trigger_frame(record);
    return false;
}

} // namespace

// The lamp setting comes before the global-reset start, so the flash is ready when the trigger
// rises. Trigger and lamp are put back whatever the grab returned, and the grab's own result is
// what the caller gets.
int _takeSnapshot_Caldrin(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                          int count, int *taken, mi_regList_t *list, int pureRaw)
{
    Grab g{list, smia_read(record->camera, "FLASH:EVERY_FRAME") != 0};
    if (g.everyFrame)
        misc_setFlashLamp(record, 1, list);
    if (record->still_global_reset)
        global_reset_before_grabs(record, list);
    int r = misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, pureRaw, before_grab, &g);
    if (releases_trigger(record))
        write_now(record->camera, smia_globalTrigger(record->camera), 0, list);
    misc_setFlashLamp(record, 0, list);
    return r;
}
