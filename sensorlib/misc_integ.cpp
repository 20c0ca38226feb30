#include "misc_integ.h"

void _initSensorControl_Integ(_mi_sensorControl_t *) {}

double misc_getExposure(_mi_sensorControl_t *record)
{
    return record ? record->exposure : 0.0;
}
