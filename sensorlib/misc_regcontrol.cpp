#include "misc_regcontrol.h"

#include "devicelib/mi_regcache.h"

misc_regcontrol_hook_t misc_regControlHooks[MI_LAST_SENSOR_TYPE + 1];

namespace {

misc_regcontrol_hook_t hook_of(const _mi_sensorControl_t *record)
{
    const _mi_camera_t *cam = record->camera;
    mi_u32 part = cam && cam->sensor ? cam->sensor->sensor_type : 0;
    return part <= MI_LAST_SENSOR_TYPE ? misc_regControlHooks[part] : nullptr;
}

} // namespace

unsigned misc_regControl(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                         mi_u32 mask, int testOnly)
{
    if (!record || !reg)
        return 0;
    misc_regcontrol_hook_t hook = hook_of(record);
    unsigned flags = hook ? hook(record, reg, oldValue, newValue, mask, testOnly) : 0;
    _mi_camera_t *cam = record->camera;
    if (cam && cam->sensor) {
        record->stream_width[0] = static_cast<int>(cam->sensor->width);
        record->stream_height[0] = static_cast<int>(cam->sensor->height);
    }
    if (!testOnly && (flags & MISC_CACHE_STALE) && cam)
        mi_InvalidateRegCache(cam);
    return flags;
}

unsigned misc_checkSensorState(_mi_sensorControl_t *, unsigned)
{
    return 0;
}
