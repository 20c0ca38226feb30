// Still-capture pieces the SMIA-style families share: the saved preview
// registers, flash switching, the flash-trigger poll, the global-shutter
// timing and the full-resolution window.
#pragma once

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_reglist.h"

#include <cstdint>

constexpr int SMIA_SAVED_WORDS = 21;

// The preview registers a still changes. Which of them were saved is fixed
// when saving, so that a restore never writes a word the save left empty.
struct smia_saved_t {
    int full; // flash or global reset were on when saving
    mi_u32 words[SMIA_SAVED_WORDS];
};

// One saved word: the first of `names` the sensor has (an optional row
// without any is skipped); `device` reads past the cache.
struct smia_saved_row_t {
    int word;
    const char *names[2];
    bool optional;
    bool device;
};

smia_saved_t *smia_newSaved(int full);
void smia_saveRows(_mi_camera_t *camera, smia_saved_t *saved, const smia_saved_row_t *rows, int count);
void smia_restoreRows(_mi_camera_t *camera, const smia_saved_t *saved, const smia_saved_row_t *rows, int count,
                      mi_regList_t *list);
// Word 0 holds MODE_SELECT. The rows' writes go inside standby and a
// grouped-parameter hold; the saved record is freed and the pointer cleared.
void smia_restoreFramed(_mi_sensorControl_t *record, void **saved, mi_regList_t *list,
                        void (*rows)(_mi_sensorControl_t *record, const smia_saved_t *saved, mi_regList_t *list));

// A pending whole-register (or REG:FIELD) write.
void smia_append(mi_regList_t *list, const char *name, mi_u32 value);
void smia_appendIfExists(_mi_camera_t *camera, mi_regList_t *list, const char *name, mi_u32 value);
// Writes a register or REG:FIELD at once and records the write in the list.
void smia_writeNow(_mi_camera_t *camera, const char *name, mi_u32 value, mi_regList_t *list);
// The global trigger bitfield the sensor has, as REG:FIELD.
const char *smia_globalTrigger(_mi_camera_t *camera);

// The flash writes for on or off by the record's lamp option.
void smia_flashWrites(_mi_sensorControl_t *record, int on, mi_regList_t *list);
// Reads the flash trigger from the device up to `polls` times, 1 ms apart,
// until it is set; the last value read.
mi_u32 smia_waitTriggered(_mi_camera_t *camera, int polls);

// Global-shutter start in units of 512 master clocks: the mechanical
// shutter time when there is one, else the present exposure; plus the
// reset end, less the mechanical delay.
int64_t smia_globalShutterStart(_mi_sensorControl_t *record, double shutterTime, double shutterDelay);
// Appends SCALING_MODE 0, a window widened to whole increments, the output
// size it gives and the line length.
void smia_appendFullWindow(_mi_camera_t *camera, mi_regList_t *list, mi_u32 lineLength);
