// The register-write hook the camera object shows every write to, and the
// re-derivation of the sensor's state after bulk changes.
#pragma once

#include "mi_sensorcontrol.h"

// Change flags a hook reports; further bits of a module pass through.
enum {
    MISC_FRAME_CHANGED = 0x1,
    MISC_CACHE_STALE = 0x40,
    MISC_MASTER_CLOCK_CHANGED = 0x80,
    MISC_REBUILD_PIPELINE = 0x100,
};

using misc_regcontrol_hook_t = unsigned (*)(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                            mi_u32 newValue, mi_u32 mask, int testOnly);

// The sensor modules' register-write hooks by part id; an empty entry
// answers 0. Filled before any camera streams, read from any thread after.
extern misc_regcontrol_hook_t misc_regControlHooks[MI_LAST_SENSOR_TYPE + 1];

// With testOnly 1 reports what the write would change without acting; with
// 0 acts on a write that has happened and reports the same bits.
unsigned misc_regControl(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                         mi_u32 mask, int testOnly);
// Re-reads the sensor's state; the change flags of what differs.
unsigned misc_checkSensorState(_mi_sensorControl_t *record, unsigned options);
