// The knee-table lens-shading model of the co-processor sensor modules: per
// colour channel a horizontal and a vertical value array (element 0 the
// start value, then one signed step per knee) and two scale words.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

// The channel's values; 1 when the correction is enabled, 0 when not, 8 for
// a sensor without the model or another channel. Null pointers are skipped.
int misc_getLcRegisters(_mi_sensorControl_t *sc, int channel, int *horizontal, int *vertical, int *scaleA,
                        int *scaleB);
// Appends the writes that store the channel's values and scale words.
void misc_setLcRegisters(_mi_sensorControl_t *sc, int channel, int *horizontal, int *vertical, int scaleA, int scaleB,
                         mi_regList_t *list);
