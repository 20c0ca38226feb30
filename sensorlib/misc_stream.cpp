#include "misc_stream.h"

int misc_updateFrameSize(_mi_sensorControl_t *record, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel)
{
    if (!record || !record->camera || !record->camera->sensor)
        return MI_SENSOR_NOT_INITIALIZED;
    _mi_camera_t *cam = record->camera;
    mi_u32 w = width ? width : cam->sensor->width;
    mi_u32 h = height ? height : cam->sensor->height;
    int r = mi_updateFrameSize(cam, w, h, bitsPerClock, clocksPerPixel);
    // A transport without a frame-size step keeps the description's sizes.
    return r == MI_CAMERA_NOT_SUPPORTED ? MI_CAMERA_SUCCESS : r;
}

int misc_updateBufferSize(_mi_sensorControl_t *record)
{
    return record && record->camera && record->camera->sensor ? MI_CAMERA_SUCCESS : MI_SENSOR_NOT_INITIALIZED;
}

int misc_DetectMasterClock(_mi_sensorControl_t *, int)
{
    return 0;
}

bool misc_shutterReleaseTriggered(_mi_sensorControl_t *)
{
    return false;
}

bool misc_checkThumbnail(_mi_sensorControl_t *, const unsigned char *)
{
    return false;
}

int misc_insertJpegHeader(_mi_sensorControl_t *, unsigned char *, mi_u32 *, int *)
{
    return MI_CAMERA_NOT_SUPPORTED;
}

void misc_sync(_mi_camera_t *, int, int) {}

int misc_getFrameCount(_mi_sensorControl_t *, mi_u32 *, mi_u32 *)
{
    return MI_CAMERA_NOT_SUPPORTED;
}

double misc_computeFrameTime(_mi_sensorControl_t *, int)
{
    return 0;
}
