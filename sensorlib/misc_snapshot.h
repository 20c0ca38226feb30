// The still-capture steps of the sensor support library. Each step picks the
// sensor module's handler by part id; a part without one gets the neutral
// answer, and its stills are taken by the generic grabber.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

// One register dump of the text snapshot description. The blocks of values
// are built by the register-dump builder; here only the head is used.
struct _misc_regDump_ {
    int states_valid; // 1 once misc_getRegisterStates has read the values
    _misc_regDump_ *next;
    int count; // values in the block; 0 marks the dump empty
    int *values;
};

// A module's snapshot handlers; an empty entry takes the neutral answer.
struct misc_snapshot_hooks_t {
    int (*start)(_mi_sensorControl_t *record, int count, mi_regList_t *list, int pureRaw);
    int (*take)(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                int *taken, mi_regList_t *list, int pureRaw);
    int (*end)(_mi_sensorControl_t *record, mi_regList_t *list);
};

// By part id; filled before any camera streams, read from any thread after.
extern misc_snapshot_hooks_t misc_snapshotHooks[MI_LAST_SENSOR_TYPE + 1];

// 0 for parts whose still is not sequenced by their firmware.
int misc_startSnapshot(_mi_sensorControl_t *record, int count, mi_regList_t *list, int pureRaw);
// Fills up to count buffers; 0 when at least one frame was taken, else the
// last grab result. lengths may be null.
int misc_takeSnapshot(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                      int *taken, mi_regList_t *list, int pureRaw);
int misc_endSnapshot(_mi_sensorControl_t *record, mi_regList_t *list);
// Reads the values of every dump of the chain and marks them valid.
void misc_getRegisterStates(_mi_sensorControl_t *record, _misc_regDump_ *dump);
