#include "mi_sensorcontrol.h"

#include <cstring>

void misc_initSensorControl(_mi_camera_t *camera, _mi_sensorControl_t *record)
{
    if (!record)
        return;
    memset(record, 0, sizeof *record);
    record->camera = camera;
    record->sensor = camera ? camera->sensor : nullptr;
    record->num_cameras = 1;
    record->stream_mask = 1;
    const _mi_sensor_t *s = record->sensor;
    record->stream_width[0] = s ? static_cast<int>(s->width) : 0;
    record->stream_height[0] = s ? static_cast<int>(s->height) : 0;
    record->stream_width[1] = 256;
    record->stream_height[1] = 192;
    record->stream_width[2] = 80;
    record->stream_height[2] = 60;
}

void misc_destroySensorControl(_mi_sensorControl_t *) {}
