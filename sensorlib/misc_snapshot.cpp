#include "misc_snapshot.h"

#include "misc_families.h"
#include "misc_helpers.h"
#include "misc_parts.h"
#include "misc_stream.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"

#include <cstring>

namespace {

const misc_family_t *family_of(misc_role role, const _mi_sensorControl_t *record)
{
    return record ? misc_route(role, record->camera) : nullptr;
}

// Whether the frame in the buffer counts as taken; a JPEG frame first gets
// its header, which may change its length.
bool frame_counts(_mi_sensorControl_t *record, unsigned char *buffer, int *length, int &result, int pureRaw)
{
    _mi_camera_t *cam = record->camera;
    if (!mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type))) {
        if (pureRaw)
            result = MI_CAMERA_SUCCESS;
        return result == MI_CAMERA_SUCCESS;
    }
    if (result != MI_CAMERA_SUCCESS && result != MI_NOT_ENOUGH_DATA_ERROR && result != MI_EOF_MARKER_ERROR)
        return false;
    result = misc_insertJpegHeader(record, buffer, length, nullptr);
    return result == MI_CAMERA_SUCCESS;
}

} // namespace

int misc_grabStillFrames(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, int pureRaw, misc_before_grab_fn beforeGrab, void *context)
{
    int result = MI_GRAB_FRAME_ERROR;
    int previous = -1;
    for (int attempt = 0; attempt < count + 5 && *taken < count; ++attempt) {
        unsigned char *buffer = buffers[*taken];
        if (!buffer)
            break;
        if (record->snapshot_grab_delay_ms > 0)
            misc_sleep(record->snapshot_grab_delay_ms);
        if (pureRaw)
            memset(buffer, 0, static_cast<size_t>(bufferLength));
        if (beforeGrab)
            beforeGrab(record, previous, context);
        result = mi_grabFrame(record->camera, buffer, static_cast<mi_u32>(bufferLength));
        previous = result;
        if (result == MI_GRAB_FRAME_ERROR)
            break;
        int length = static_cast<int>(_lastFrameLength(record->camera));
        if (frame_counts(record, buffer, &length, result, pureRaw)) {
            if (lengths)
                lengths[*taken] = length;
            ++*taken;
        }
    }
    return *taken > 0 ? MI_CAMERA_SUCCESS : result;
}

int misc_startSnapshot(_mi_sensorControl_t *record, int count, mi_regList_t *list, int pureRaw)
{
    const misc_family_t *f = family_of(MISC_ROLE_FIRMWARE_STILL, record);
    return f && f->startSnapshot ? f->startSnapshot(record, count, list, pureRaw) : MI_CAMERA_SUCCESS;
}

void misc_setSnapshotMode(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                          double shutterTime, double shutterDelay, mi_regList_t *list)
{
    const misc_family_t *f = family_of(MISC_ROLE_SNAPSHOT_MODE, record);
    if (f && f->setSnapshotMode)
        f->setSnapshotMode(record, on, redFlashGain, blueFlashGain, shutterTime, shutterDelay, list);
}

void misc_setFlashLamp(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    if (!record || !record->camera)
        return;
    const misc_family_t *f = family_of(MISC_ROLE_FLASH_LAMP, record);
    mi_regList_t own{};
    if (f && f->setFlashLamp && misc_CreateRegList(&own, 10) == 0) {
        f->setFlashLamp(record, on, &own);
        SetRegList(record->camera, &own);
        if (list)
            misc_AppendRegListtoRegList(list, &own);
    }
    misc_DestroyRegList(&own);
    // With global reset the take role drives the board's buffering itself.
    if (!record->still_global_reset && !mi_IsSOC(record->camera))
        mi_setMode(record->camera, MI_HW_BUFFERING, on ? 2 : 0);
}

void *misc_saveSnapshot(_mi_sensorControl_t *record)
{
    const misc_family_t *f = family_of(MISC_ROLE_SAVE_SNAPSHOT, record);
    return f && f->saveSnapshot ? f->saveSnapshot(record) : nullptr;
}

void misc_restoreSnapshot(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    const misc_family_t *f = family_of(MISC_ROLE_RESTORE_SNAPSHOT, record);
    if (f && f->restoreSnapshot && saved)
        f->restoreSnapshot(record, saved, list);
}

int misc_takeSnapshot(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                      int *taken, mi_regList_t *list, int pureRaw)
{
    if (!taken)
        return MI_CAMERA_ERROR;
    *taken = 0;
    if (!record || !record->camera || !record->camera->sensor || !buffers || count <= 0 || bufferLength <= 0)
        return MI_CAMERA_ERROR;
    _mi_camera_t *cam = record->camera;
    mi_u32 timeout = 0;
    bool restore = mi_getMode(cam, MI_GRABFRAME_TIMEOUT, &timeout) == MI_CAMERA_SUCCESS;
    mi_setMode(cam, MI_GRABFRAME_TIMEOUT, static_cast<mi_u32>(record->snapshot_grab_timeout_ms));
    const misc_family_t *f = family_of(MISC_ROLE_TAKE_SNAPSHOT, record);
    int r = f && f->takeSnapshot
                ? f->takeSnapshot(record, buffers, bufferLength, lengths, count, taken, list, pureRaw)
                : misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, pureRaw, nullptr, nullptr);
    if (restore)
        mi_setMode(cam, MI_GRABFRAME_TIMEOUT, timeout);
    return r;
}

int misc_endSnapshot(_mi_sensorControl_t *record, mi_regList_t *list)
{
    const misc_family_t *f = family_of(MISC_ROLE_FIRMWARE_STILL, record);
    return f && f->endSnapshot ? f->endSnapshot(record, list) : MI_CAMERA_SUCCESS;
}

int misc_halfPress(_mi_sensorControl_t *record, int, mi_regList_t *list)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    bool pressable = misc_partIn(misc_partId(cam), {46, 55, 56, 71, 103, 111});
    return pressable && !list ? MI_CAMERA_SUCCESS : 8;
}

void misc_setSnapshotWb(_mi_camera_t *, const double *, mi_regList_t *) {}
