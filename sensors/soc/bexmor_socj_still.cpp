// The module's stills and viewfinder test: snapshot mode puts the
// sequencer's capture context in place; the take asks the sequencer for the
// frames and grabs while it stays in its capture state.
#include "bexmor_socj.h"

#include "soc_firmware.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"

namespace {

constexpr mi_u32 kCaptureState = 7;

mi_u32 seq_state(_mi_camera_t *cam)
{
    return _readRegister(cam, "SEQ_STATE", nullptr, 0);
}

// The capture state ending is the sequencer's sign that this grab is the
// last it will feed.
bool before_grab(_mi_sensorControl_t *record, int, void *)
{
    return seq_state(record->camera) != kCaptureState;
}

void push_output(_mi_camera_t *cam, int context)
{
    bsocj_size_t size = bsocj_outputSize(cam, context);
    bsocj_push(cam, size.width, size.height);
}

} // namespace

int _is_ViewFinder_BexmorSOCJ(_mi_camera_t *camera)
{
    soc_waitSequencer(camera, 1000);
    return _readRegister(camera, "SEQ_STATE", nullptr, 0) == 3 ? 1 : 0;
}

void _setSnapshotMode_BexmorSOCJ(_mi_sensorControl_t *record, int on, double, double, double, double,
                                 mi_regList_t *list)
{
    _mi_camera_t *cam = record->camera;
    if (!on) {
        push_output(cam, 0);
        return;
    }
    misc_AppendRegListWrite(list, "SEQ_CAP_MODE:VIDEO", "", 0, 1);
    const bool noJpeg = misc_readOr0(cam, "MODE_CONFIG:BYPASS_JPEG_B") != 0;
    if (record->sensor_still_mode == 1 && noJpeg)
        misc_AppendRegListWrite(list, "MODE_FIFO_CONF1_B:MCLK_DIV_N1", "", 1, 1);
    if (!noJpeg)
        misc_AppendRegListWrite(list, "MODE_FIFO_CONF0_B:SIG_ABNORMAL_TERMINATION", "", 1, 1);
    bsocj::updateImageType_Seq(cam, 1);
    push_output(cam, 1);
}

void *_saveSnapshot_BexmorSOCJ(_mi_sensorControl_t *)
{
    return nullptr;
}

void _restoreSnapshot_BexmorSOCJ(_mi_sensorControl_t *record, void **saved, mi_regList_t *)
{
    bsocj::updateImageType_Seq(record->camera, 0);
    if (saved)
        *saved = nullptr;
}

int _takeSnapshot_BexmorSOCJ(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                             int count, int *taken, mi_regList_t *list, int pureRaw)
{
    _mi_camera_t *cam = record->camera;
    *taken = 0;
    // Without a flash the sequencer's first two frames are not exposed for the still.
    int frames = count + (misc_readOr0(cam, "SEQ_FLASHTYPE") == 0 ? 2 : 0);
    misc_WriteAppendSensorRegStr(cam, "SEQ_CAP_NUMFRAMES", "", static_cast<mi_u32>(frames), list);
    if (cam->product_id == MI_TORMUL)
        mi_grabFrame(cam, nullptr, static_cast<mi_u32>(bufferLength));
    mi_setMode(cam, MI_HW_BUFFERING, 3);
    misc_WriteAppendSensorRegStr(cam, "SEQ_CMD", "", 2, list);
    if (soc_waitSequencerState(record, kCaptureState))
        return 1;
    int r = misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, pureRaw, before_grab, nullptr,
                                 list, count + 8);
    for (int i = 0; i < 1000; ++i) {
        mi_u32 state = seq_state(cam);
        if (state == 2 || state == 3)
            break;
        misc_sleep(10);
    }
    return r;
}
