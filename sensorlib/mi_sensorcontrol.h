// The per-camera working record of the sensor support library and its life
// cycle. The camera object owns the record's storage; the record borrows the
// camera and its sensor description.
#pragma once

#include "devicelib/mi_sensor.h"

// Streams a frame may carry: main image, post-view, thumbnail.
constexpr int MISC_STREAMS = 3;

struct _mi_sensorControl_t {
    _mi_camera_t *camera;
    _mi_sensor_t *sensor;
    int smia_version;
    int num_cameras;
    int stream_mask;
    int stream_width[MISC_STREAMS];
    int stream_height[MISC_STREAMS];
};

// Fills a zero-filled record for a camera whose sensor description is loaded.
void misc_initSensorControl(_mi_camera_t *camera, _mi_sensorControl_t *record);
// Releases what the record holds; the record itself stays with its owner.
void misc_destroySensorControl(_mi_sensorControl_t *record);
