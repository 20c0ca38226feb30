// The gain model: conversions between gain values, ladder steps and register
// codes through the record's per-family functions.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

// The gain a colour-gain register code stands for; 1.0 without a conversion.
double misc_calcGainRegValue(_mi_sensorControl_t *record, int32_t code);
double misc_calcGlobalGainRegValue(_mi_sensorControl_t *record, int32_t code);
int32_t misc_calcGainValueReg(_mi_sensorControl_t *record, double gain);
// Appends the gain writes; a gain of exactly 0 keeps the current one. Only
// codes that differ from the registers are written unless `force` is set.
void misc_setGainValues(_mi_sensorControl_t *record, double global, double red, double green1, double green2,
                        double blue, mi_regList_t *list, int force);
