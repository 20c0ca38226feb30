// Part ids as the dispatchers and readers of the sensor support library see
// them: the sensor type of the camera's current sensor description.
#pragma once

#include "devicelib/mi_sensor.h"

#include <initializer_list>

// 0 without a camera or a sensor description.
inline mi_u32 misc_partId(const _mi_camera_t *camera)
{
    return camera && camera->sensor ? camera->sensor->sensor_type : 0;
}

inline bool misc_partIn(mi_u32 part, std::initializer_list<mi_u32> parts)
{
    for (mi_u32 p : parts)
        if (p == part)
            return true;
    return false;
}
