#include "smia_still.h"

#include "smia_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"

#include <cmath>
#include <cstdlib>

namespace {

int64_t clocks(double seconds, int32_t masterClock)
{
    return static_cast<int64_t>(std::trunc(seconds * masterClock / 512.0));
}

} // namespace

void smia_restoreFramed(_mi_sensorControl_t *record, void **saved, mi_regList_t *list,
                        void (*rows)(_mi_sensorControl_t *record, const still_saved_t *saved, mi_regList_t *list))
{
    if (!record || !saved || !*saved)
        return;
    auto *s = static_cast<still_saved_t *>(*saved);
    still_append(list, "MODE_SELECT", 0);
    still_append(list, "GROUPED_PARAMETER_HOLD", 1);
    rows(record, s, list);
    still_append(list, "GROUPED_PARAMETER_HOLD", 0);
    still_append(list, "MODE_SELECT", s->words[0]);
    free(s);
    *saved = nullptr;
}

const char *smia_globalTrigger(_mi_camera_t *camera)
{
    const char *only = "GLOBAL_SEQ_TRIGGER:GLOBAL_SEQ_TRIGGER_GLOBAL_TRIGGER";
    return !smia_exists(camera, "GLOBAL_SEQ_TRIGGER:GLOBAL_TRIGGER") && smia_exists(camera, only)
               ? only
               : "GLOBAL_SEQ_TRIGGER:GLOBAL_TRIGGER";
}

void smia_flashWrites(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    int lamp = record->flash_lamp;
    if (lamp == 0)
        return;
    if (!on) {
        still_append(list, "FLASH:LED_FLASH", 0);
        still_append(list, "FLASH:XENON_FLASH", 0);
        return;
    }
    if (lamp != 1 && lamp != 2)
        return;
    const char *other = lamp == 2 ? "FLASH:XENON_FLASH" : "FLASH:LED_FLASH";
    const char *chosen = lamp == 2 ? "FLASH:LED_FLASH" : "FLASH:XENON_FLASH";
    still_append(list, other, 0);
    still_append(list, chosen, 0);
    still_append(list, chosen, 1);
}

mi_u32 smia_waitTriggered(_mi_camera_t *camera, int polls)
{
    mi_u32 v = 0;
    for (int i = 0; i < polls; ++i) {
        v = _readRegister(camera, "FLASH:TRIGGERED", nullptr, 0);
        if (v)
            break;
        misc_sleep(1);
    }
    return v;
}

int64_t smia_globalShutterStart(_mi_sensorControl_t *record, double shutterTime, double shutterDelay)
{
    _mi_camera_t *cam = record->camera;
    int64_t start = 0;
    if (shutterTime > 0) {
        start = clocks(shutterTime, record->master_clock);
    } else {
        mi_u32 delay = misc_getShutterDelay(record);
        double row = misc_computeRowTime(record, delay, cam->sensor->width);
        start = static_cast<int64_t>(delay + misc_getShutterWidth(record) * row) / 512;
    }
    return start + smia_read(cam, "GLOBAL_RST_END") - clocks(shutterDelay, record->master_clock);
}

void smia_appendFullWindow(_mi_camera_t *camera, mi_regList_t *list, mi_u32 lineLength)
{
    mi_u32 xInc = smia_read(camera, "X_ODD_INC"), yInc = smia_read(camera, "Y_ODD_INC");
    mi_u32 xStart = smia_read(camera, "X_ADDR_START"), yStart = smia_read(camera, "Y_ADDR_START");
    mi_u32 xEnd = smia_read(camera, "X_ADDR_END") + xInc - 1, yEnd = smia_read(camera, "Y_ADDR_END") + yInc - 1;
    still_append(list, "SCALING_MODE", 0);
    still_append(list, "X_ADDR_END", xEnd);
    still_append(list, "Y_ADDR_END", yEnd);
    still_append(list, "X_OUTPUT_SIZE", xEnd - xStart + 1);
    still_append(list, "Y_OUTPUT_SIZE", yEnd - yStart + 1);
    still_append(list, "LINE_LENGTH_PCK", lineLength);
}
