// The gain model: conversions between gain values, ladder steps and register
// codes through the record's per-family functions.
#pragma once

#include "mi_sensorcontrol.h"

// The gain a colour-gain register code stands for; 1.0 without a conversion.
double misc_calcGainRegValue(_mi_sensorControl_t *record, int32_t code);
double misc_calcGlobalGainRegValue(_mi_sensorControl_t *record, int32_t code);

struct mi_regList_t;
// The register code that sets the gain: through the family's conversions
// when it has them, else the gain in steps of the record's gain step.
int32_t misc_calcGainValueReg(_mi_sensorControl_t *record, double gain);
// Appends a write of every named gain register whose gain differs from the
// record's current one (all of them with force); a gain of 0 keeps the
// current value.
void misc_setGainValues(_mi_sensorControl_t *record, double global, double red, double green1, double green2,
                        double blue, mi_regList_t *list, int force);
