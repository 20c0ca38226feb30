// Clock and black-level readers.
#pragma once

#include "mi_sensorcontrol.h"

// The input clock in Hz, also kept in the record.
int32_t misc_getInputclkSpeed(_mi_sensorControl_t *record);
// The value that stands for the full range of the black level.
int32_t misc_getDarkTargetScale(_mi_sensorControl_t *record);
