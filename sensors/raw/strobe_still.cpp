#include "strobe_still.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"

#include <cstdlib>

namespace {

struct Triggering {
    mi_regList_t *list;
    const strobe_take_t *take;
};

bool trigger_unless_short(_mi_sensorControl_t *record, int previous, void *context)
{
    auto *t = static_cast<Triggering *>(context);
    if (!strobe_lamp(record) || previous == MI_NOT_ENOUGH_DATA_ERROR)
        return false;
    if (t->take->trigger)
        t->take->trigger(record->camera, t->list);
    else
        strobe_trigger(record->camera, t->list, t->take->settleMs);
    return false;
}

} // namespace

int strobe_lamp(const _mi_sensorControl_t *record)
{
    const int32_t lamp = record->flash_lamp;
    return lamp == 1 || lamp == 2 ? lamp : 0;
}

void strobe_flashWrites(const _mi_sensorControl_t *record, int on, mi_regList_t *list, const strobe_flash_t &flash)
{
    const int lamp = strobe_lamp(record);
    if (!lamp)
        return;
    for (const strobe_write_t &w : !on ? flash.off : lamp == 2 ? flash.led : flash.xenon)
        still_append(list, w.name, w.value);
}

void *strobe_save(_mi_sensorControl_t *record, const strobe_layout_t &layout, bool full)
{
    still_saved_t *s = still_newSaved(full);
    if (!s)
        return nullptr;
    std::span<const still_saved_row_t> rows = s->full ? layout.withFlash : layout.plain;
    if (still_saveRows(record->camera, s, rows.data(), static_cast<int>(rows.size())))
        return s;
    free(s);
    return nullptr;
}

void strobe_restore(_mi_sensorControl_t *record, void **saved, mi_regList_t *list, const strobe_layout_t &layout)
{
    if (!record || !saved || !*saved)
        return;
    auto *s = static_cast<still_saved_t *>(*saved);
    std::span<const still_saved_row_t> rows = s->full ? layout.withFlash : layout.plain;
    still_restoreRows(record->camera, s, rows.data(), static_cast<int>(rows.size()), list);
    free(s);
    *saved = nullptr;
}

void strobe_trigger(_mi_camera_t *camera, mi_regList_t *list, int settleMs)
{
    still_writeNow(camera, "RESTART_REG", 1, list);
    if (settleMs > 0)
        misc_sleep(settleMs);
}

int strobe_take(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                int *taken, mi_regList_t *list, int pureRaw, const strobe_take_t &take)
{
    *taken = 0;
    misc_setFlashLamp(record, 1, list);
    if (take.beforeLoopMs > 0 && strobe_lamp(record))
        misc_sleep(take.beforeLoopMs);
    Triggering t{list, &take};
    int r = misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, pureRaw, trigger_unless_short,
                                 &t, list, count + take.extraAttempts);
    misc_setFlashLamp(record, 0, list);
    return r;
}
