/*
 * Carries a still capture through its steps by looking up, for each step's role, the handler table
 * of the sensor's part and calling the matching entry; where there is no entry a neutral answer is
 * given. misc_takeSnapshot puts the record's grab time-out in place around the frames and falls
 * back to misc_grabStillFrames, which fills the buffers one by one and lets frame_counts decide
 * which frames are kept. A save and its failure report meet in a thread-local flag, so both have
 * to run on the same thread. The queries at the end answer from fixed lists of part ids.
 */
#include "misc_snapshot.h"

#include "misc_families.h"
#include "misc_helpers.h"
#include "misc_parts.h"
#include "misc_stream.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"

#include <algorithm>
#include <cstring>

namespace {

const misc_family_t *family_of(misc_role role, const _mi_sensorControl_t *record)
{
    return record ? misc_route(role, record->camera) : nullptr;
}

// Answers the half-press calls and the support queries. It differs from the MI_CAMERA_SUCCESS that
// other steps give when a handler is absent.
constexpr int kNotSupported = 8;
constexpr int kPureRawTailBytes = 2048;

// Whether the frame in the buffer counts as taken; a JPEG frame first gets
// its header, which may change its length.
bool frame_counts(_mi_sensorControl_t *record, unsigned char *buffer, int bufferLength, int *length, int &result,
                  int pureRaw, mi_regList_t *list)
{
    _mi_camera_t *cam = record->camera;
    if (!mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type))) {
        // A pure raw frame counts whatever the grab reported. MI_GRAB_FRAME_ERROR does not get
        // this far, because the grab loop breaks on it first.
        if (pureRaw)
            result = MI_CAMERA_SUCCESS;
        return result == MI_CAMERA_SUCCESS;
    }
    // A short frame or a missing end marker does not rule a JPEG out: the steps below replace
    // these two results with their own. Any other failure stays in result for the caller.
    if (result != MI_CAMERA_SUCCESS && result != MI_NOT_ENOUGH_DATA_ERROR && result != MI_EOF_MARKER_ERROR)
        return false;
    if (pureRaw) {
        // No header goes in here, so *length stays what the transport reported.
        _cleanPureRawData(cam, buffer, bufferLength);
        result = MI_CAMERA_SUCCESS;
        return true;
    }
    // The inserter's result replaces the grab's, so a frame whose header fails is not counted and
    // its buffer is used again.
    result = misc_insertJpegHeader(record, buffer, length, list);
    return result == MI_CAMERA_SUCCESS;
}

const misc_family_t *still_family(misc_role role, _mi_camera_t *camera)
{
    return camera ? misc_route(role, camera) : nullptr;
}

} // namespace

// A raw JPEG stream keeps what the sensor sent; only what a longer earlier
// frame left behind it is cleared.
int _cleanPureRawData(_mi_camera_t *camera, unsigned char *buffer, int bufferSize)
{
    const int64_t length = _lastFrameLength(camera);
    // With a length of 5000, a buffer of 6000 gets its last 1000 bytes cleared and one of 10000
    // gets bytes 5000 to 7047. A length of 0 or one that reaches the buffer's end clears nothing.
    if (buffer && length > 0 && length < bufferSize)
        memset(buffer + length, 0, static_cast<size_t>(std::min<int64_t>(kPureRawTailBytes, bufferSize - length)));
    return 0;
}

int misc_grabStillFrames(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, int pureRaw, misc_before_grab_fn beforeGrab, void *context,
                         mi_regList_t *list, int attempts, bool lostFrameLength)
{
    // Stays the answer when no grab is made at all, as with a null first buffer.
    int result = MI_GRAB_FRAME_ERROR;
    int previous = -1;
    // Three frames wanted with attempts 0 gives 8 tries, so five of them may fail.
    int limit = attempts > 0 ? attempts : count + 5;
    for (int attempt = 0; attempt < limit && *taken < count; ++attempt) {
        // Indexed by frames taken, not by attempt: a frame that did not count is overwritten by
        // the next try.
        unsigned char *buffer = buffers[*taken];
        if (!buffer)
            break;
        if (record->snapshot_grab_delay_ms > 0)
            misc_sleep(record->snapshot_grab_delay_ms);
        // Cleared on each attempt, since a retry may find the bytes of the rejected frame here.
        if (pureRaw)
            memset(buffer, 0, static_cast<size_t>(bufferLength));
        // Lowering the limit to attempt + 1 still lets the grab below run and then stops the loop.
        if (beforeGrab && beforeGrab(record, previous, context))
            limit = attempt + 1;
        result = mi_grabFrame(record->camera, buffer, static_cast<mi_u32>(bufferLength));
        // Kept before frame_counts can rewrite result, so the caller's step sees what the grab
        // itself returned.
        previous = result;
        if (result == MI_GRAB_FRAME_ERROR) {
            if (lostFrameLength && lengths)
                lengths[*taken] = static_cast<int>(_lastFrameLength(record->camera));
            break;
        }
        int length = static_cast<int>(_lastFrameLength(record->camera));
        const bool counts = frame_counts(record, buffer, bufferLength, &length, result, pureRaw, list);
        // Written for uncounted frames too, so only the first *taken entries describe kept frames.
        if (lengths)
            lengths[*taken] = length;
        if (counts)
            ++*taken;
    }
    // One kept frame is enough for success, even when a later grab failed; callers learn of a
    // shortfall from *taken.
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
    // Zeroed because the destroy below runs even when no list was created.
    mi_regList_t own{};
    if (f && f->setFlashLamp && misc_CreateRegList(&own, 10) == 0) {
        // The handler fills a private list, so that exactly these writes go to the sensor now
        // without sending what the caller's list already holds.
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

namespace {

// A save runs on its caller's thread from start to end, so the failure of its
// reads is told on that thread.
thread_local bool tSaveFailed = false;

} // namespace

void misc_saveFailed()
{
    tSaveFailed = true;
}

void *misc_saveSnapshot(_mi_sensorControl_t *record, bool *failed)
{
    const misc_family_t *f = family_of(MISC_ROLE_SAVE_SNAPSHOT, record);
    // Drops a mark left by a misc_saveFailed call made outside a save, which would otherwise be
    // blamed on this one.
    tSaveFailed = false;
    void *saved = f && f->saveSnapshot ? f->saveSnapshot(record) : nullptr;
    // A record that was returned outweighs the mark; only null together with a reported read
    // failure counts as failed.
    if (failed)
        *failed = !saved && tSaveFailed;
    tSaveFailed = false;
    return saved;
}

void misc_restoreSnapshot(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    const misc_family_t *f = family_of(MISC_ROLE_RESTORE_SNAPSHOT, record);
    // Only the address is tested here; a null *saved from a part that keeps nothing still reaches
    // the handler.
    if (f && f->restoreSnapshot && saved)
        f->restoreSnapshot(record, saved, list);
}

int misc_takeSnapshot(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                      int *taken, mi_regList_t *list, int pureRaw)
{
    // Refused before anything is written; past this point *taken is 0 on every early return.
    if (!taken)
        return MI_CAMERA_ERROR;
    *taken = 0;
    // The sensor is required because frame_counts reads its image type without a check of its own.
    if (!record || !record->camera || !record->camera->sensor || !buffers || count <= 0 || bufferLength <= 0)
        return MI_CAMERA_ERROR;
    _mi_camera_t *cam = record->camera;
    mi_u32 timeout = 0;
    // The old time-out is put back only if it could be read; otherwise the record's value stays
    // set after the call.
    bool restore = mi_getMode(cam, MI_GRABFRAME_TIMEOUT, &timeout) == MI_CAMERA_SUCCESS;
    mi_setMode(cam, MI_GRABFRAME_TIMEOUT, static_cast<mi_u32>(record->snapshot_grab_timeout_ms));
    const misc_family_t *f = family_of(MISC_ROLE_TAKE_SNAPSHOT, record);
    int r = f && f->takeSnapshot
                ? f->takeSnapshot(record, buffers, bufferLength, lengths, count, taken, list, pureRaw)
                : misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, pureRaw, nullptr, nullptr,
                                       list);
    if (restore)
        mi_setMode(cam, MI_GRABFRAME_TIMEOUT, timeout);
    return r;
}

int misc_endSnapshot(_mi_sensorControl_t *record, mi_regList_t *list)
{
    const misc_family_t *f = family_of(MISC_ROLE_FIRMWARE_STILL, record);
    return f && f->endSnapshot ? f->endSnapshot(record, list) : MI_CAMERA_SUCCESS;
}

int misc_halfPress(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    const misc_family_t *f = still_family(MISC_ROLE_HALF_PRESS, record ? record->camera : nullptr);
    // A part with no half-press family gets 8, while a part whose family merely lacks the handler
    // gets success further down.
    if (!record || misc_routeFamily(MISC_ROLE_HALF_PRESS, misc_partId(record->camera)) == MISC_NO_FAMILY)
        return kNotSupported;
    if (!list)
        return MI_CAMERA_SUCCESS;
    return f && f->halfPress ? f->halfPress(record, on, list) : MI_CAMERA_SUCCESS;
}

int misc_pollHalfPressState(_mi_sensorControl_t *record)
{
    if (!record || misc_routeFamily(MISC_ROLE_HALF_PRESS, misc_partId(record->camera)) == MISC_NO_FAMILY)
        return kNotSupported;
    const misc_family_t *f = still_family(MISC_ROLE_HALF_PRESS, record->camera);
    return f && f->pollHalfPressState ? f->pollHalfPressState(record) : MI_CAMERA_SUCCESS;
}

int misc_setActiveCam(_mi_camera_t *camera, int cam, mi_regList_t *list)
{
    const misc_family_t *f = still_family(MISC_ROLE_ACTIVE_CAM, camera);
    return f && f->setActiveCam ? f->setActiveCam(camera, cam, list) : MI_CAMERA_SUCCESS;
}

void misc_setSnapshotWb(_mi_camera_t *camera, const double *matrix, mi_regList_t *list)
{
    const misc_family_t *f = still_family(MISC_ROLE_SNAPSHOT_WB, camera);
    if (f && f->setBaseMatrix && matrix)
        f->setBaseMatrix(camera, matrix, list);
}

int misc_getSnapshotWb(_mi_camera_t *camera, double *matrix)
{
    const misc_family_t *f = still_family(MISC_ROLE_SNAPSHOT_WB, camera);
    // The matrix is left untouched when 0 is returned.
    if (!f || !f->getBaseMatrix || !matrix)
        return 0;
    f->getBaseMatrix(camera, matrix);
    return 1;
}

// ---- what the sensor offers -------------------------------------------------------------

namespace {

// A null record is answered like a part that is not in the list.
int offered(const _mi_sensorControl_t *record, std::initializer_list<mi_u32> parts)
{
    return record && misc_partIn(misc_partId(record->camera), parts) ? MI_CAMERA_SUCCESS : kNotSupported;
}

} // namespace

int misc_supportsGlobalReset(_mi_sensorControl_t *record)
{
    return offered(record, {22, 25, 27, 33, 34, 42, 43, 48, 50, 51, 57, 59, 60, 63, 69, 70, 77,
                            78, 80, 85, 87, 88, 90, 96, 97, 100, 101, 102, 107, 109, 112, 116, 117});
}

int misc_supportsContinuousGrr(_mi_sensorControl_t *record)
{
    return offered(record, {102});
}

int misc_supportsBestPic(_mi_sensorControl_t *record)
{
    return offered(record, {44, 46, 55, 56, 62, 68, 71, 103, 111});
}

int misc_supportsSnapshotLock(_mi_sensorControl_t *record)
{
    // Both parts also stand in the list of misc_supportsBestPic.
    return offered(record, {103, 111});
}
