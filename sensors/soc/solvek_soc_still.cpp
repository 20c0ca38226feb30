// The chip's stills: snapshot mode lists the capture command behind a held
// sequencer, the start releases it and awaits the capture state, the grab
// loop runs while that state lasts and the end sends the sequencer back to
// preview.
#include "solvek_soc.h"

#include "caldrin_soc.h"
#include "quilden_soc_frames.h"
#include "soc_hook.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"

namespace {

constexpr mi_u32 kCaptureState = 4, kPreviewState = 3;

void push_state_size(_mi_sensorControl_t *record, int state)
{
    csoc_size_t s{0, 0};
    _computeSize_SolvekSOC_Seq(record, state, &s.width, &s.height);
    soc_push(record->camera, s);
}

void back_to_preview(_mi_sensorControl_t *record, mi_regList_t *list)
{
    _endSnapshot_SolvekSOC(record, list);
}

} // namespace

int _setSnapshotMode_SolvekSOC(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    if (on) {
        // The sequencer takes the command with the list but holds it until
        // the start lets it go.
        misc_AppendRegListWrite(list, "sequencerSetup_wait", "", 1, 1);
        misc_AppendRegListWrite(list, "sequencerSetup_cmd", "", static_cast<mi_u32>(record->seq_cmd_snapshot), 1);
        csoc_size_t s{0, 0};
        _computeSize_SolvekSOC_Seq(record, kCaptureState, &s.width, &s.height);
        _updateImageType_SolvekSOC(record, solvek::bypass10(cam), solvek::bypass82(cam), true, kCaptureState);
        soc_push(cam, s);
        _touchJpegQtables_SolvekSOC(record, kCaptureState);
        _getColorpipeRelated_SolvekSOC(record, 1, kCaptureState);
        _getRxRelated_SolvekSOC(record, 1, kCaptureState);
        return 0;
    }
    push_state_size(record, kPreviewState);
    _getColorpipeRelated_SolvekSOC(record, 1, kPreviewState);
    _getRxRelated_SolvekSOC(record, 1, kPreviewState);
    _touchJpegQtables_SolvekSOC(record, kPreviewState);
    return 0;
}

int _startSnapshot_SolvekSOC(_mi_sensorControl_t *record, int, mi_regList_t *list)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    if (solvek::chip(cam, "sequencerSetup_status") == kCaptureState)
        return 0;
    if (record->sensor_still_mode != 4 && record->sensor_still_mode != 5)
        mi_setMode(cam, MI_HW_BUFFERING, 3);
    misc_WriteAppendSensorRegStr(cam, "sequencerSetup_wait", "", 0, list);
    return soc_awaitCaptureState(record, "sequencerSetup_status", kCaptureState);
}

int _takeSnapshot_SolvekSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int pureRaw)
{
    if (!record || !record->camera || !record->camera->sensor || !buffers || !taken)
        return MI_CAMERA_ERROR;
    // The sequencer goes back to preview however the grabs went.
    static const soc_stillLoop_t kLoop{"sequencerSetup_status", kCaptureState, true, back_to_preview};
    return soc_takeSequencedStills(record, buffers, bufferLength, lengths, count, taken, list, pureRaw, kLoop);
}

int _endSnapshot_SolvekSOC(_mi_sensorControl_t *record, mi_regList_t *list)
{
    if (record && record->camera)
        misc_WriteAppendSensorRegStr(record->camera, "sequencerSetup_cmd", "", 1, list);
    return 0;
}
