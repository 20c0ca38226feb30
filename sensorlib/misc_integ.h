// Integration time and exposure.
#pragma once

#include "mi_sensorcontrol.h"

// The current exposure time in seconds, also kept in the record.
double misc_getExposure(_mi_sensorControl_t *record);
