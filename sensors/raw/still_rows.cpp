#include "still_rows.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_snapshot.h"

#include <cstdlib>

namespace {

bool has(_mi_camera_t *camera, const char *name)
{
    mi_u32 v = 0;
    return misc_readIfExists(camera, name, &v);
}

const char *resolve(_mi_camera_t *cam, const still_saved_row_t &row)
{
    for (const char *name : row.names)
        if (name && has(cam, name))
            return name;
    return row.optional ? nullptr : row.names[0];
}

} // namespace

still_saved_t *still_newSaved(int full)
{
    auto *saved = static_cast<still_saved_t *>(calloc(1, sizeof(still_saved_t)));
    if (saved)
        saved->full = full;
    return saved;
}

bool still_saveRows(_mi_camera_t *camera, still_saved_t *saved, const still_saved_row_t *rows, int count)
{
    for (int i = 0; i < count; ++i) {
        const char *name = resolve(camera, rows[i]);
        if (name && misc_readChecked(camera, name, rows[i].device, &saved->words[rows[i].word]) != MI_CAMERA_SUCCESS) {
            misc_saveFailed();
            return false;
        }
    }
    return true;
}

void still_restoreRows(_mi_camera_t *camera, const still_saved_t *saved, const still_saved_row_t *rows, int count,
                       mi_regList_t *list)
{
    for (int i = 0; i < count; ++i)
        if (const char *name = resolve(camera, rows[i]))
            still_append(list, name, saved->words[rows[i].word]);
}

void still_append(mi_regList_t *list, const char *name, mi_u32 value)
{
    misc_AppendRegListWrite(list, name, "", value, 1);
}

void still_appendIfExists(_mi_camera_t *camera, mi_regList_t *list, const char *name, mi_u32 value)
{
    if (has(camera, name))
        still_append(list, name, value);
}

void still_writeNow(_mi_camera_t *camera, const char *name, mi_u32 value, mi_regList_t *list)
{
    char reg[MISC_NAME_SIZE], field[MISC_NAME_SIZE];
    misc_splitRegisterBitfield(name, reg, field);
    misc_WriteAppendSensorRegStr(camera, reg, field, value, list);
}
