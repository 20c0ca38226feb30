// The sequencer family's still grab: the sequencer is told how many frames
// to capture and switched to capture; frames are grabbed while it stays in
// its capture state.
#include "caldrin_soc.h"
#include "soc_firmware.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_reglist.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"

#include <cstring>

namespace {

constexpr mi_u32 kCaptureState = 7;

// A flash drives one of the GPIO lines, which must not stay an input.
int frames_to_capture(_mi_sensorControl_t *record, int count, mi_regList_t *list)
{
    _mi_camera_t *cam = record->camera;
    // Without a flash two frames more than asked are requested: a `count` of 3 gives 5.
    if (!csoc_read(cam, "SEQ_FLASHTYPE"))
        return count + 2;
    mi_u32 dir = csoc_read(cam, "GPIO_DIR");
    if (misc_partIn(misc_partId(cam), {38, 39, 47, 74, 106}) && (dir & 0x1000))
        misc_WriteAppendSensorRegStr(cam, "GPIO_DIR", "", dir & ~0x1000u, list);
    return count;
}

} // namespace

// Returns 1 if the capture state is not reached. Otherwise one captured frame is enough for
// success, so callers must check `*taken` for a short result.
int _takeSnapshot_CaldrinSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                             int count, int *taken, mi_regList_t *list, int pureRaw)
{
    _mi_camera_t *cam = record->camera;
    *taken = 0;
    int frames = frames_to_capture(record, count, list);
    // The frame count has to be in place before SEQ_CMD starts the capture.
    misc_WriteAppendSensorRegStr(cam, "SEQ_CAP_NUMFRAMES", "", static_cast<mi_u32>(frames), list);
    if (cam->product_id == MI_TORMUL)
        mi_grabFrame(cam, nullptr, 0);
    mi_setMode(cam, MI_HW_BUFFERING, 3);
    misc_WriteAppendSensorRegStr(cam, "SEQ_CMD", "", 2, list);
    if (soc_waitSequencerState(record, kCaptureState))
        return 1;
    int result = MI_GRAB_FRAME_ERROR;
    // Eight spare grabs allow for frames that do not count. A null buffer ends the loop early, and
    // `*taken < count` is tested first so `buffers` is not read past `count`.
    for (int grab = 0; grab < count + 8 && *taken < count && buffers[*taken]; ++grab) {
        // Sampled before the delay and the grab, so the frame in progress when the state ends is
        // still taken before the loop stops.
        bool capturing = csoc_device(cam, "SEQ_STATE") == kCaptureState;
        if (record->snapshot_grab_delay_ms > 0)
            misc_sleep(record->snapshot_grab_delay_ms);
        unsigned char *buffer = buffers[*taken];
        // Pure raw keeps frames whose grab did not succeed, so old buffer contents must not show
        // through.
        if (pureRaw)
            memset(buffer, 0, static_cast<size_t>(bufferLength));
        result = mi_grabFrame(cam, buffer, static_cast<mi_u32>(bufferLength));
        if (result == MI_GRAB_FRAME_ERROR)
            break;
        if (lengths)
            lengths[*taken] = static_cast<int>(_lastFrameLength(cam));
        if (cam->sensor->image_type != MI_JPEG && (result == MI_CAMERA_SUCCESS || pureRaw))
            ++*taken;
        if (!capturing)
            break;
    }
    return *taken > 0 ? MI_CAMERA_SUCCESS : result;
}
