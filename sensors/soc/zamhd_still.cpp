// Shutter half-press, the smile and face-count releases, and stills that the
// co-processor's firmware sequences: the host asks for the capture context,
// the firmware switches to it, and the frames come until it leaves it.
#include "zamhd.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Write now and record it in the list; REG:FIELD names the bitfield.
void write_now(_mi_camera_t *cam, const char *name, mi_u32 value, mi_regList_t *list)
{
    std::string n(name);
    size_t colon = n.find(':');
    std::string reg = n.substr(0, colon), field = colon == std::string::npos ? "" : n.substr(colon + 1);
    misc_WriteAppendSensorRegStr(cam, reg.c_str(), field.c_str(), value, list);
}

// Polls past the cache every 10 ms for the still-capture time-out; true when
// the value came. A time-out of 0 does not wait, but still looks once.
bool wait_for(_mi_sensorControl_t *r, const char *name, mi_u32 value)
{
    // The time-out is in seconds, as 100 sleeps of 10 ms make one. A value of 2 gives up to 200
    // sleeps and 201 looks at the device.
    const int64_t sleeps = int64_t{std::max(0, r->still_capture_timeout.load())} * 100;
    for (int64_t i = 0;; ++i) {
        if (misc_readDeviceOr0(r->camera, name) == value)
            return true;
        if (i >= sleeps)
            return false;
        misc_sleep(10);
    }
}

void facts_for_capture(_mi_sensorControl_t *r)
{
    _getColorpipeRelated_ZAMHD(r, 1);
    _getRxRelated_ZAMHD(r, 1);
}

// The host starts the capture: frame count, wait for the half-press to
// settle, the request, and the firmware's switch to context 1. 0, or 1 when
// a wait timed out.
int host_starts(_mi_sensorControl_t *r, int count, mi_regList_t *list)
{
    _mi_camera_t *cam = r->camera;
    mi_setMode(cam, MI_HW_BUFFERING, 3);
    // In blink mode the length sent is 0 instead of the count; a negative count is sent as 0 too.
    write_now(cam, "S2_CTRL:LEN", r->blink_detect ? 0 : static_cast<mi_u32>(std::max(0, count)), list);
    // Waits only when a half-press is in force, until CTRL:STS is back at 0, which
    // _pollHalfPressState_ZAMHD reports as state 2.
    if (misc_readOr0(cam, "CTRL:ST") == 1 && misc_has(cam, "CTRL:STS") && !wait_for(r, "CTRL:STS", 0))
        return 1;
    // Part 71 and still mode 2 get request 3, the rest get 2.
    bool lock = misc_partId(cam) != 71 && r->sensor_still_mode != 2;
    write_now(cam, "CTRL:ST", lock ? 2 : 3, list);
    r->half_press_state = 0;
    // The firmware changes registers by itself from here on, so cached values could be stale.
    mi_InvalidateRegCache(cam);
    return wait_for(r, zamhd::contextField(misc_partId(cam)), 1) ? 0 : 1;
}

struct Grab {
    _mi_sensorControl_t *r;
    unsigned char **buffers;
    int bufferLength;
    int *lengths;
    int pureRaw;
    bool blink;
};

// One frame into buf; true when it counts. The length goes to *length.
bool grab_one(const Grab &g, unsigned char *buf, int *length, int *result)
{
    _mi_camera_t *cam = g.r->camera;
    if (g.pureRaw)
        memset(buf, 0, static_cast<size_t>(std::max(0, g.bufferLength)));
    *result = mi_grabFrame(cam, buf, static_cast<mi_u32>(std::max(0, g.bufferLength)));
    if (*result == MI_GRAB_FRAME_ERROR)
        return false;
    *length = static_cast<int>(_lastFrameLength(cam));
    bool jpeg = mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)) != 0;
    // For JPEG these four codes count as a delivered frame; another code stays in *result for the
    // caller.
    if (jpeg && !misc_partIn(static_cast<mi_u32>(*result), {0, 4, 5, 15}))
        return false;
    if (g.pureRaw) {
        _cleanPureRawData(cam, buf, g.bufferLength);
        // An accepted JPEG code such as 4 has to become 0 here, because the final test counts a
        // frame only on 0.
        if (jpeg)
            *result = 0;
    } else {
        int answer = _insertJpegHeader_ZAMHD(g.r, 1, buf, length);
        // For image types other than JPEG, an answer of "not supported" is ignored and the grab's
        // own result stands.
        if (jpeg || answer != MI_CAMERA_NOT_SUPPORTED)
            *result = answer;
    }
    return *result == 0;
}

} // namespace

int _halfPress_ZAMHD(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    if (record && misc_has(record->camera, "CTRL:ST"))
        misc_AppendRegListWrite(list, "CTRL", "ST", on ? 1 : 0, 1);
    return 0;
}

int _pollHalfPressState_ZAMHD(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !misc_has(cam, "CTRL:ST"))
        return 0;
    // State 1 means the half-press is still working, 2 that it has settled, and 0 that none is in
    // force. Both fields are read past the cache because the firmware changes them.
    if (misc_readDeviceOr0(cam, "CTRL:ST") == 1)
        record->half_press_state = misc_readDeviceOr0(cam, "CTRL:STS") == 1 ? 1 : 2;
    else
        record->half_press_state = 0;
    return 0;
}

int _shutterReleaseTriggered_ZAMHD(_mi_sensorControl_t *record)
{
    // Answers only while one of the two automatic releases is armed. The firmware then enters the
    // capture context on its own, and a non-zero context field is the trigger.
    if (!record || (!record->auto_shutter_flags[0] && !record->auto_shutter_flags[2]))
        return 0;
    const char *field = zamhd::contextField(misc_partId(record->camera));
    if (!misc_has(record->camera, field))
        return 0;
    return misc_readDeviceOr0(record->camera, field) != 0 ? 1 : 0;
}

int _startSnapshot_ZAMHD(_mi_sensorControl_t *record, int, mi_regList_t *list)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    const char *field = zamhd::contextField(part);
    if (!cam || !misc_has(cam, field))
        return 0;
    record->saved_fmt_valid = 0;
    int mode = record->sensor_still_mode;
    // Nothing is changed if the capture context is already on, or for still modes other than 4 and
    // 5.
    if (misc_readOr0(cam, field) == 1 || (mode != 4 && mode != 5))
        return 0;
    // The still needs its post-view and status structure; what they were is
    // kept for the end.
    const char *pv = part == 71 ? "SNAPSHOT_OUT_FMT:PV" : "SNAPSHOT_OUT_FMT:IIS";
    bool force = part == 71 ? misc_readOr0(cam, "SNAPSHOT_OUT_FMT:FT") != 8
                            : misc_readOr0(cam, "SNAPSHOT_OUT_FMT:ST_EN") == 0;
    if (force) {
        // The wanted post-view format is 2 only for mode 5 on parts other than 71; in the other
        // cases it is 1.
        mi_u32 want = part == 71 || mode == 4 ? 1 : 2;
        // Both old values are read before either write, so that _endSnapshot_ZAMHD can put them
        // back.
        record->saved_fmt_valid = 1;
        record->saved_pv_fmt = static_cast<int32_t>(misc_readOr0(cam, pv));
        record->saved_ss_fmt = static_cast<int32_t>(misc_readOr0(cam, "SNAPSHOT_OUT_FMT:SS"));
        if (static_cast<mi_u32>(record->saved_pv_fmt) != want)
            write_now(cam, pv, want, list);
        if (record->saved_ss_fmt != 1)
            write_now(cam, "SNAPSHOT_OUT_FMT:SS", 1, list);
    }
    // Comes after the formats so that the capture context starts with them already in place.
    write_now(cam, field, 1, list);
    facts_for_capture(record);
    return 0;
}

int _endSnapshot_ZAMHD(_mi_sensorControl_t *record, mi_regList_t *list)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    const char *field = zamhd::contextField(part);
    if (!cam || !misc_has(cam, field))
        return 0;
    // Leaves the capture context first and restores the formats afterwards, the reverse of
    // _startSnapshot_ZAMHD.
    write_now(cam, field, 0, list);
    record->half_press_state = 0;
    if (record->saved_fmt_valid) {
        write_now(cam, part == 71 ? "SNAPSHOT_OUT_FMT:PV" : "SNAPSHOT_OUT_FMT:IIS",
                  static_cast<mi_u32>(record->saved_pv_fmt), list);
        write_now(cam, "SNAPSHOT_OUT_FMT:SS", static_cast<mi_u32>(record->saved_ss_fmt), list);
    }
    facts_for_capture(record);
    return 0;
}

int _takeSnapshot_ZAMHD(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                        int count, int *taken, mi_regList_t *list, int pureRaw)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    int frames = 0;
    if (taken)
        *taken = 0;
    if (!cam || !cam->sensor || !buffers || !lengths)
        return MI_CAMERA_ERROR;
    const char *field = zamhd::contextField(misc_partId(cam));
    // Read before the flags are cleared below. When armed, the firmware starts the capture itself,
    // so the host sends no request of its own.
    bool armed = record->auto_shutter_flags[0] || record->auto_shutter_flags[2];
    if (!armed && misc_has(cam, field) && misc_readOr0(cam, field) != 1 && host_starts(record, count, list))
        return 1;
    record->auto_shutter_flags[0] = record->auto_shutter_flags[2] = 0;
    const Grab g{record, buffers, bufferLength, lengths, pureRaw, record->blink_detect != 0};
    // Caps the grabs, so a firmware that stays in the context cannot hold the loop. Outside blink
    // mode 3 wanted frames allow 11 grabs, which leaves 8 for rejected frames.
    const int64_t limit = g.blink ? int64_t{record->still_capture_timeout} * 15 : int64_t{count} + 8;
    int result = MI_CAMERA_ERROR;
    // In blink mode the newest frame lands in buffer 1 and the one before in
    // buffer 0; the caller gave a length entry for each of the two only.
    int newestLength = 0;
    for (int64_t i = 1;; ++i) {
        // Sampled before the grab, so one more frame is fetched after the firmware has left the
        // context, and only then does the loop end.
        bool last = misc_readDeviceOr0(cam, field) != 1;
        unsigned char *buf = nullptr;
        int *length = nullptr;
        if (g.blink) {
            if (frames > 0) {
                memcpy(buffers[0], buffers[1], static_cast<size_t>(std::max(0, bufferLength)));
                lengths[0] = newestLength;
            }
            buf = buffers[1];
            length = &lengths[std::min(frames, 1)];
        } else {
            if (record->snapshot_grab_delay_ms > 0)
                misc_sleep(record->snapshot_grab_delay_ms);
            // The index moves on only for a frame that counts, so a rejected one is overwritten by
            // the next grab.
            buf = buffers[frames];
            length = &lengths[frames];
        }
        bool counts = grab_one(g, buf, length, &result);
        newestLength = *length;
        if (result == MI_GRAB_FRAME_ERROR)
            break;
        // In blink mode a failed frame after good ones ends the run; before the first good one the
        // loop keeps trying.
        if (counts)
            ++frames;
        else if (g.blink && frames > 0)
            break;
        if (i >= limit || (!g.blink && frames >= count) || last)
            break;
    }
    mi_InvalidateRegCache(cam);
    _pollHalfPressState_ZAMHD(record);
    if (taken)
        *taken = g.blink ? std::min(frames, 1) : frames;
    // A late error does not undo frames already taken: the last result matters only if there were
    // none.
    return frames > 0 ? 0 : result;
}
