/*
 * Keeps the camera's frame geometry, the record's copy of it and the buffer size in step, and
 * answers the stream's questions about JPEG headers, the debug console and frame counters. A new
 * frame size goes to the camera first, is then copied to the record, and last determines the
 * buffer size, all under one register lock. The other calls pick a family handler or a register by
 * part id and fall back to a fixed answer when the part has none.
 */
#include "misc_stream.h"

#include "misc_families.h"
#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_integ.h"
#include "misc_parts.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "devicelib/mi_shared.h"

namespace {

// A value-initialised one has found false and stands for a sensor without a counter.
struct frame_counter_t {
    bool found;
    mi_u32 count;
    mi_u32 mask;
};

frame_counter_t by_address(_mi_camera_t *cam, mi_u32 address, mi_u32 mask)
{
    mi_u32 v = 0;
    // A failed read gives a count of 0 with found still true: the counter exists, only its value
    // is missing.
    if (mi_ReadSensorRegAddr(cam, 0, 0, address, 0, &v) != MI_CAMERA_SUCCESS)
        v = 0;
    return {true, v & mask, mask};
}

// A counter register read whole: masked, or with the register's own mask
// when mask is 0, then shifted down.
frame_counter_t by_name(_mi_camera_t *cam, const char *name, const char *bitfield, mi_u32 mask, int shift)
{
    // The bitfield serves only to test that the counter exists; the read below takes the whole
    // register, which is why the callers pass a mask and a shift.
    if (!cam || !(bitfield[0] ? mi_ExistsBitfield(cam, name, bitfield) : mi_ExistsRegister(cam, name)))
        return {};
    _mi_reg_data_t *reg = mi_FindRegister(cam, name);
    mi_u32 v = 0;
    if (!reg || mi_ReadSensorReg(cam, reg, &v) != MI_CAMERA_SUCCESS)
        v = 0;
    if (!mask)
        return {true, v, reg ? reg->mask : 0};
    // With mask 0xFF and shift 8, a register value of 0x1234 gives a count of 0x12.
    return {true, (v >> shift) & mask, mask};
}

frame_counter_t coprocessor_counter(_mi_camera_t *cam, mi_u32 part)
{
    // Part 71 prefers its own counter and falls through to the shared one when the description
    // lacks it.
    if (part == 71) {
        frame_counter_t c = by_name(cam, "SINF_FCNT", "F_CNT", 0xFFFF, 0);
        if (c.found)
            return c;
    }
    return by_name(cam, "FRAME_CNT", "HINF_FRAME_CNT", 0xFF, 8);
}

} // namespace

int misc_updateFrameSize(_mi_sensorControl_t *record, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel)
{
    if (!record || !record->camera)
        return MI_SENSOR_NOT_INITIALIZED;
    _mi_camera_t *cam = record->camera;
    // The frame and its buffer size change as one under the register lock
    // (mi_getFrameGeometry).
    const mi_reg_lock_t hold(cam);
    int r = mi_updateFrameSize(cam, width, height, bitsPerClock, clocksPerPixel);
    // A transport without a frame-size step keeps the description's sizes.
    if (r == MI_CAMERA_NOT_SUPPORTED)
        r = MI_CAMERA_SUCCESS;
    // The steps below work on the sensor description, so without one only the transport's result
    // is passed on.
    if (!cam->sensor)
        return r;
    // Done even when the resize failed, so the record follows whatever size the sensor now states;
    // the buffer size is recomputed only on success.
    misc_followSensorSize(record);
    if (r == MI_CAMERA_SUCCESS)
        misc_updateBufferSize(record);
    return r;
}

void misc_followSensorSize(_mi_sensorControl_t *record)
{
    const _mi_sensor_t *sensor = record && record->camera ? record->camera->sensor : nullptr;
    if (!sensor)
        return;
    mi_updateShared(record->stream_width[0], static_cast<int32_t>(mi_loadShared(sensor->width)));
    mi_updateShared(record->stream_height[0], static_cast<int32_t>(mi_loadShared(sensor->height)));
}

int misc_updateBufferSize(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    const misc_family_t *family = misc_route(MISC_ROLE_BUFFER_SIZE, cam);
    // misc_updateFrameSize already holds this lock when it calls here, so the lock must admit the
    // same thread twice.
    const mi_reg_lock_t hold(cam);
    if (family && family->updateBufferSize)
        return family->updateBufferSize(record);
    return static_cast<int>(cam->sensor->buffer_size);
}

bool misc_shutterReleaseTriggered(_mi_sensorControl_t *record)
{
    const misc_family_t *f = record ? misc_route(MISC_ROLE_SHUTTER_RELEASE, record->camera) : nullptr;
    return f && f->shutterReleaseTriggered && f->shutterReleaseTriggered(record) != 0;
}

int misc_insertJpegHeader(_mi_sensorControl_t *record, unsigned char *data, int *length, mi_regList_t *list)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return MI_CAMERA_NOT_SUPPORTED;
    mi_u32 part = cam->sensor->sensor_type;
    if (misc_routeFamily(MISC_ROLE_JPEG_HEADER, part) != MISC_NO_FAMILY) {
        const misc_family_t *f = misc_route(MISC_ROLE_JPEG_HEADER, cam);
        // A part that has a JPEG family but no inserter is refused; it does not drop to the
        // pass-through below, which would hand on a frame without its header as complete.
        return f && f->insertJpegHeader ? f->insertJpegHeader(record, data, length, list) : MI_CAMERA_NOT_SUPPORTED;
    }
    bool passes = part == 0 || part == 36 || cam->transport_type == MI_TRANSPORT_PLUGIN;
    return passes && mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)) ? MI_CAMERA_SUCCESS
                                                                                   : MI_CAMERA_NOT_SUPPORTED;
}

int misc_hasDebugOutput(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (misc_partIn(misc_partId(cam), {71, 103, 110, 111}))
        return 1;
    return cam && (mi_ExistsRegister(cam, "CON_BUF_0_1") || mi_ExistsRegister(cam, "CON_BUF_0")) ? 1 : 0;
}

int misc_pollDebugOutput(_mi_sensorControl_t *record, char *text, int size, int advance)
{
    // Cleared ahead of the checks, so a caller that ignores the return value still finds an empty
    // string.
    if (text && size > 0)
        text[0] = '\0';
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    const bool console = misc_routeFamily(MISC_ROLE_DEBUG_OUTPUT, misc_partId(cam)) != MISC_NO_FAMILY ||
                         mi_ExistsRegister(cam, "CON_BUF_0_1") || mi_ExistsRegister(cam, "CON_BUF_0");
    // Any part with a console is served by this one family's handler, whichever family its other
    // roles lead to.
    const misc_family_t *f = console ? misc_familyHandlers(MISC_ZAMHD) : nullptr;
    return f && f->pollDebugOutput ? f->pollDebugOutput(record, text, size, advance) : 0;
}

int misc_getFrameCount(_mi_sensorControl_t *record, mi_u32 *count, mi_u32 *mask)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    // The order of the tests matters: parts 46 and 56 have no counter while camera 1 is active,
    // and they also stand in the 0x303A list that follows, so the exception has to come first.
    // Part 44 matches no branch and keeps found false.
    frame_counter_t c{};
    if (misc_partIn(part, {38, 39, 47, 74, 106}))
        c = by_address(cam, 0x3334, 0xFFFF);
    else if ((part == 46 || part == 56) && misc_getActiveCam(record) == 1)
        c = frame_counter_t{};
    else if (misc_partIn(part, {46, 56, 54, 55, 61, 62, 66, 68, 72, 75, 79, 104, 115}))
        c = by_address(cam, 0x303A, 0xFF);
    else if (misc_partIn(part, {71, 103, 110, 111}))
        c = coprocessor_counter(cam, part);
    else if (part != 44)
        c = by_name(cam, "FRAME_COUNT", "", 0, 0);
    // Neither output is written in this case.
    if (!c.found)
        return 8;
    if (count)
        *count = c.count;
    if (mask)
        *mask = c.mask;
    return MI_CAMERA_SUCCESS;
}
