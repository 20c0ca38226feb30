// The gain model: conversions between gain values, ladder steps and register
// codes through the record's per-family functions.
#pragma once

#include "mi_sensorcontrol.h"

// The gain a colour-gain register code stands for; 1.0 without a conversion.
double misc_calcGainRegValue(_mi_sensorControl_t *record, int32_t code);
double misc_calcGlobalGainRegValue(_mi_sensorControl_t *record, int32_t code);
