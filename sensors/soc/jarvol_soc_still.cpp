// The family's stills: the shutter half-press, and a capture that asks the
// sequencer for its frames, grabs while it stays in its capture state and
// sends it back to preview.
#include "jarvol_soc.h"
#include "quilden_soc_frames.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"

using namespace jarvol;

namespace {

// The SEQ_STATE value that marks a running capture: the start skips its commands when it is
// already there and otherwise waits for it, and the grab loop is handed the same value.
constexpr mi_u32 kCaptureState = 7;

bool burst_mode(const _mi_sensorControl_t *record)
{
    return record->sensor_still_mode == 4 || record->sensor_still_mode == 5;
}

} // namespace

// Release sends 1, the same command that ends a snapshot.
int _halfPress_JarvolSOC(_mi_sensorControl_t *, int on, mi_regList_t *list)
{
    misc_AppendRegListWrite(list, "SEQ_CMD", "", on ? 4 : 1, 1);
    return 0;
}

int _startSnapshot_JarvolSOC(_mi_sensorControl_t *record, int count, mi_regList_t *list, int)
{
    _mi_camera_t *cam = record->camera;
    // A capture that already runs is left alone: no command is sent and half_press_state keeps its
    // value.
    if (chip(cam, "SEQ_STATE") == kCaptureState)
        return 0;
    const int secondary = activeCam(record);
    if (burst_mode(record)) {
        if (_get_output_format_seq(record, 1) != MI_JPEG_SPEEDTAGS) {
            soc_writeListed(cam, var(secondary, 1, "CONFIG_JPEG_JP_MODE", "CONFIG_JPEG_TN_ENABLE").text, 1, list);
            _getColorpipeRelated_JarvolSOC(record, 1, 1);
        }
        // The caller's count is dropped in both burst modes; the frame register gets 0.
        count = 0;
    }
    // The count goes out ahead of SEQ_CMD, so the sequencer has it when the capture command
    // arrives.
    soc_writeListed(cam, var(secondary, 1, "NUM_OF_FRAMES_RUN").text, static_cast<mi_u32>(count), list);
    soc_writeListed(cam, "SEQ_CMD", 2, list);
    record->half_press_state = 0;
    if (!burst_mode(record))
        mi_setMode(cam, MI_HW_BUFFERING, 3);
    if (soc_awaitCaptureState(record, "SEQ_STATE", kCaptureState))
        return 1;
    // The capture command can switch the context behind the cache's back, so the cached value is
    // dropped and a later read cannot return the one from before.
    mi_InvalidateRegCacheRegName(cam, "CMGR_N_CURRENT_SENSOR_CONTEXT");
    return 0;
}

int _takeSnapshot_JarvolSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int pureRaw)
{
    static const soc_stillLoop_t kLoop{"SEQ_STATE", kCaptureState, false, nullptr};
    return soc_takeSequencedStills(record, buffers, bufferLength, lengths, count, taken, list, pureRaw, kLoop);
}

int _endSnapshot_JarvolSOC(_mi_sensorControl_t *record, mi_regList_t *list)
{
    soc_writeListed(record->camera, "SEQ_CMD", 1, list);
    return 0;
}
