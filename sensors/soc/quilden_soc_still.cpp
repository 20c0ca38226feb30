// The two-output processor's stills: half-press is sequencer command 4
// (released by 1); a capture switches to output 1, asks the sequencer for
// its frames with command 2, grabs while it stays in its capture state and
// sends it back to preview.
#include "quilden_soc.h"

#include "caldrin_soc.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_reglist.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"

namespace {

// The start waits for SEQ_STATE to read this and the grab loop goes on only while it still does,
// so both must use the same value.
constexpr mi_u32 kCaptureState = 7;

// The grab loop calls this as its finish step whether frames came or not, so a failed grab also
// leaves half_press_state at 0.
void clear_half_press(_mi_sensorControl_t *record, mi_regList_t *)
{
    record->half_press_state = 0;
}

} // namespace

// The command is only appended to the list, while the start and end functions write theirs at once
// through soc_writeListed. half_press_state is left alone here.
int _halfPress_QuildenSOC(_mi_camera_t *, int on, mi_regList_t *list)
{
    misc_AppendRegListWrite(list, "SEQ_CMD", "", on ? 4 : 1, 1);
    return 0;
}

void _setSnapshotMode_QuildenSOC(_mi_sensorControl_t *record, int on)
{
    // The output index is used from here on, so a record without a camera or sensor leaves
    // everything unchanged.
    if (!record || !record->camera || !record->camera->sensor)
        return;
    // Output 1 is the capture side and output 0 the preview side; the same index picks the size,
    // the tables and both derivations below.
    const int n = on ? 1 : 0;
    int64_t width = 0, height = 0;
    _computeSize_QuildenSOC_Seq(record, n, &width, &height);
    if (on)
        updateImageType_Seq_QuildenSOC(record, n);
    csoc_push(record->camera, width, height);
    // Going into capture, the tables are touched before the receiver and colour pipe values are
    // derived; going back to preview they are touched after them.
    if (on)
        _touchJpegQtables_QuildenSOC(record, n, 0);
    _getRxRelated_QuildenSOC(record, 1, n);
    _getColorpipeRelated_QuildenSOC(record, 1, n);
    if (!on)
        _touchJpegQtables_QuildenSOC(record, n, 0);
}

int _startSnapshot_QuildenSOC(_mi_sensorControl_t *record, int count, mi_regList_t *list)
{
    _mi_camera_t *cam = record->camera;
    // Already capturing: no second command is sent, and the frame count stays as it was set.
    if (_readRegister(cam, "SEQ_STATE", nullptr, 0) == kCaptureState) {
        record->half_press_state = 0;
        return 0;
    }
    // With a non-zero exit delay the frame limit is 255 whatever count asks for, and neither the
    // still mode nor hardware buffering is touched.
    if (_readRegister(cam, "SEQ_CAPTURE_EXIT_DELAY_N", nullptr, 1) != 0) {
        soc_writeListed(cam, "SEQ_STATE_CFG_5_MAX_FRAME_CNT", 255, list);
        soc_writeListed(cam, "SEQ_CMD", 2, list);
        record->half_press_state = 0;
    } else {
        // A count of 3 programs 3 frames in the ordinary modes, but still modes 4 and 5 replace it
        // with 255.
        mi_u32 frames = static_cast<mi_u32>(count);
        if (record->sensor_still_mode == 4 || record->sensor_still_mode == 5) {
            frames = 255;
            if (get_output_format_QuildenSOC_seq(cam, 1) != MI_JPEG_SPEEDTAGS)
                soc_writeListed(cam, "SEQ_MODE:SEQ_MODE_USE_JPSSMODE4PIKBEST", 0, list);
        }
        soc_writeListed(cam, "SEQ_STATE_CFG_5_MAX_FRAME_CNT", frames, list);
        soc_writeListed(cam, "SEQ_CMD", 2, list);
        record->half_press_state = 0;
        mi_setMode(cam, MI_HW_BUFFERING, 3);
    }
    // A time-out ends the start with 1 after command 2 has been sent, so ending the capture is
    // left to the caller.
    if (soc_awaitCaptureState(record, "SEQ_STATE", kCaptureState))
        return 1;
    // The cached CAM_CONTEXT dates from before the state change, so it is dropped and the next
    // read must fetch it again.
    mi_InvalidateRegCacheRegName(cam, "CAM_CONTEXT");
    return 0;
}

int _takeSnapshot_QuildenSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                             int count, int *taken, mi_regList_t *list, int pureRaw)
{
    // The true makes the loop count on from the caller's taken value instead of starting again at
    // 0.
    static const soc_stillLoop_t kLoop{"SEQ_STATE", kCaptureState, true, clear_half_press};
    return soc_takeSequencedStills(record, buffers, bufferLength, lengths, count, taken, list, pureRaw, kLoop);
}

// Command 1 is also what releases a half-press. The answer is 0 at once, without waiting for the
// sequencer to leave its capture state.
int _endSnapshot_QuildenSOC(_mi_sensorControl_t *record, mi_regList_t *list)
{
    soc_writeListed(record->camera, "SEQ_CMD", 1, list);
    record->half_press_state = 0;
    return 0;
}
