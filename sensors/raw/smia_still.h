// Still-capture pieces the SMIA-style families share: the framed restore,
// flash switching, the flash-trigger poll, the global-shutter timing and
// the full-resolution window.
#pragma once

#include "still_rows.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_reglist.h"

#include <cstdint>

// Word 0 holds MODE_SELECT. The rows' writes go inside standby and a
// grouped-parameter hold; the saved record is freed and the pointer cleared.
void smia_restoreFramed(_mi_sensorControl_t *record, void **saved, mi_regList_t *list,
                        void (*rows)(_mi_sensorControl_t *record, const still_saved_t *saved, mi_regList_t *list));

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
