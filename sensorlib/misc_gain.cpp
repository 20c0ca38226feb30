#include "misc_gain.h"

void _initSensorControl_Gains(_mi_sensorControl_t *) {}

double misc_calcGainRegValue(_mi_sensorControl_t *record, int32_t code)
{
    if (!record)
        return 0.0;
    auto convert = record->gain_functions.regToValue;
    return convert ? convert(record, static_cast<mi_u32>(code)) : 1.0;
}

double misc_calcGlobalGainRegValue(_mi_sensorControl_t *record, int32_t code)
{
    if (!record)
        return 0.0;
    auto convert = record->gain_functions.globalRegToValue;
    return convert ? convert(record, static_cast<mi_u32>(code)) : 1.0;
}
