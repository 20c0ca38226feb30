// The knee-table lens-shading registers of five co-processor sensors: per
// colour channel a horizontal and a vertical array of 8-bit coefficients
// (entry 0 unsigned, the others signed steps), a scale and a coefficient.
// Two register layouts exist: a long one (parts 8, 14, 20, 24) and a short
// one (part 10).
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

// With any output given: stores the scale (64, 128, 256 or 512) and the raw
// coefficient, then the channel's arrays (12 and 10 entries long, 7 and 6
// short). Answers the enable bit (0 or 1); 8 for a part without a layout
// and, when outputs are given, for a channel other than 0 to 2. With no
// outputs nothing but the enable bit is read.
int misc_getLcRegisters(_mi_sensorControl_t *sc, int channel, int *horizontal, int *vertical, int *scale,
                        int *coefficient);
// Appends (and merges) the writes of whatever differs from the chip: the
// scale, the coefficient and, for channel 0 to 2, each register whose
// entries changed. 1 after appending, 0 for a part without a layout.
int misc_setLcRegisters(_mi_sensorControl_t *sc, int channel, int *horizontal, int *vertical, int scale,
                        int coefficient, mi_regList_t *list);
