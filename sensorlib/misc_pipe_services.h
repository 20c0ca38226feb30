// Sensor-support services the colour pipeline's states call: clock ratios,
// trigger width, user gain tables, output scan and orientation.
#pragma once

#include "mi_sensorcontrol.h"

double misc_getArrayPixclkRatio(_mi_sensorControl_t *record);
int misc_getInputclkSpeed(_mi_sensorControl_t *record);
int misc_triggerWidthControl(_mi_sensorControl_t *record);
int misc_gainTableSelect(_mi_sensorControl_t *record, int which);
int misc_globalGainTableSelect(_mi_sensorControl_t *record, int which);
int misc_gainTableReset(_mi_sensorControl_t *record, int which);
int misc_globalGainTableReset(_mi_sensorControl_t *record, int which);
int misc_gainTableSet(_mi_sensorControl_t *record, double gain, int code);
int misc_globalGainTableSet(_mi_sensorControl_t *record, double gain, int code);
int misc_progressive(_mi_camera_t *camera);
int misc_getOrientation(_mi_sensorControl_t *record);
