// Sensor-support services the colour pipeline's states call: clock ratios,
// trigger width, user gain tables, output scan and orientation. The array
// clock ratio and the user gain tables have plain forms here until the gain
// and clock models take them over.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_clock.h"
#include "misc_geometry.h"
#include "misc_regcontrol.h"

double misc_getArrayPixclkRatio(_mi_sensorControl_t *record);
int misc_gainTableSelect(_mi_sensorControl_t *record, int which);
int misc_globalGainTableSelect(_mi_sensorControl_t *record, int which);
int misc_gainTableReset(_mi_sensorControl_t *record, int which);
int misc_globalGainTableReset(_mi_sensorControl_t *record, int which);
int misc_gainTableSet(_mi_sensorControl_t *record, double gain, int code);
int misc_globalGainTableSet(_mi_sensorControl_t *record, double gain, int code);
