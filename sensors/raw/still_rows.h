// The preview registers a still saves and puts back, and the pending writes
// of the still steps: what every raw family's stills are made of.
#pragma once

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_reglist.h"

constexpr int STILL_SAVED_WORDS = 22;

// The preview registers a still changes. Which of them were saved is fixed
// when saving, so that a restore never writes a word the save left empty.
struct still_saved_t {
    int full; // flash or global reset were on when saving
    mi_u32 words[STILL_SAVED_WORDS];
};

// One saved word: the first of `names` the sensor has (an optional row
// without any is skipped); `device` reads past the cache.
struct still_saved_row_t {
    int word;
    const char *names[2];
    bool optional;
    bool device;
};

still_saved_t *still_newSaved(int full);
// False when a register the sensor has could not be read: a record with
// such a word must not be put back.
bool still_saveRows(_mi_camera_t *camera, still_saved_t *saved, const still_saved_row_t *rows, int count);
void still_restoreRows(_mi_camera_t *camera, const still_saved_t *saved, const still_saved_row_t *rows, int count,
                       mi_regList_t *list);
// A pending whole-register (or REG:FIELD) write.
void still_append(mi_regList_t *list, const char *name, mi_u32 value);
void still_appendIfExists(_mi_camera_t *camera, mi_regList_t *list, const char *name, mi_u32 value);
// Writes a register or REG:FIELD at once and records the write in the list.
void still_writeNow(_mi_camera_t *camera, const char *name, mi_u32 value, mi_regList_t *list);
