#include "mi_imagetypes.h"
#include "mi_sensor.h"

namespace {

bool soc_type(mi_u32 type)
{
    static const mi_u32 socTypes[] = {5,  6,  8,  10, 14, 16, 20, 23, 24,  26,  29,  35,  37,
                                      38, 39, 44, 45, 46, 47, 54, 55, 56,  61,  62,  66,  68,
                                      71, 72, 74, 75, 76, 79, 95, 99, 103, 104, 106, 111, 115};
    for (mi_u32 t : socTypes)
        if (t == type)
            return true;
    return false;
}

} // namespace

// A camera without a description is neither; the callers probe before parsing.
int mi_IsSOC(_mi_camera_t *cam)
{
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor)
        return 0;
    if (sensor->sensor_type == 19)
        return sensor->image_type == MI_YCBCR;
    return soc_type(sensor->sensor_type);
}

int mi_IsArrayImager(_mi_camera_t *cam)
{
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    return sensor && (sensor->sensor_type == 105 || sensor->sensor_type == 118);
}

int _bytesPerClock(_mi_camera_t *cam)
{
    mi_u32 bits = cam->context->bitsPerClock;
    return bits <= 16 ? static_cast<int>((bits + 7) / 8) : 4;
}

int _pixelBytes(_mi_camera_t *cam)
{
    return static_cast<int>(cam->context->clocksPerPixel) * _bytesPerClock(cam);
}

unsigned _BitValue(unsigned value, unsigned mask)
{
    if (mask == 0)
        return 0;
    return (value & mask) >> __builtin_ctz(mask);
}
