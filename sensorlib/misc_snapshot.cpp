#include "misc_snapshot.h"

#include "misc_stream.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"

#include <cstring>

misc_snapshot_hooks_t misc_snapshotHooks[MI_LAST_SENSOR_TYPE + 1];

namespace {

const misc_snapshot_hooks_t *hooks_of(const _mi_sensorControl_t *record)
{
    const _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = cam && cam->sensor ? cam->sensor->sensor_type : 0;
    return part <= MI_LAST_SENSOR_TYPE ? &misc_snapshotHooks[part] : nullptr;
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
    mi_u32 size = static_cast<mi_u32>(*length);
    int header = 0;
    result = misc_insertJpegHeader(record, buffer, &size, &header);
    *length = static_cast<int>(size);
    return result == MI_CAMERA_SUCCESS;
}

// The generic grabber: a few attempts more than frames wanted; a lost board
// ends it at once.
int take_generic(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                 int *taken, int pureRaw)
{
    int result = MI_GRAB_FRAME_ERROR;
    for (int attempt = 0; attempt < count + 5 && *taken < count; ++attempt) {
        unsigned char *buffer = buffers[*taken];
        if (!buffer)
            break;
        if (pureRaw)
            memset(buffer, 0, static_cast<size_t>(bufferLength));
        result = mi_grabFrame(record->camera, buffer, static_cast<mi_u32>(bufferLength));
        if (result == MI_GRAB_FRAME_ERROR)
            break;
        int length = 0;
        if (frame_counts(record, buffer, &length, result, pureRaw)) {
            if (lengths)
                lengths[*taken] = length;
            ++*taken;
        }
    }
    return *taken > 0 ? MI_CAMERA_SUCCESS : result;
}

} // namespace

int misc_startSnapshot(_mi_sensorControl_t *record, int count, mi_regList_t *list, int pureRaw)
{
    const misc_snapshot_hooks_t *h = hooks_of(record);
    return h && h->start ? h->start(record, count, list, pureRaw) : MI_CAMERA_SUCCESS;
}

int misc_takeSnapshot(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                      int *taken, mi_regList_t *list, int pureRaw)
{
    if (!taken)
        return MI_CAMERA_ERROR;
    *taken = 0;
    if (!record || !record->camera || !record->camera->sensor || !buffers || count <= 0 || bufferLength <= 0)
        return MI_CAMERA_ERROR;
    const misc_snapshot_hooks_t *h = hooks_of(record);
    if (h && h->take)
        return h->take(record, buffers, bufferLength, lengths, count, taken, list, pureRaw);
    return take_generic(record, buffers, bufferLength, lengths, count, taken, pureRaw);
}

int misc_endSnapshot(_mi_sensorControl_t *record, mi_regList_t *list)
{
    const misc_snapshot_hooks_t *h = hooks_of(record);
    return h && h->end ? h->end(record, list) : MI_CAMERA_SUCCESS;
}

void misc_getRegisterStates(_mi_sensorControl_t *, _misc_regDump_ *dump)
{
    for (; dump; dump = dump->next)
        dump->states_valid = 1;
}
