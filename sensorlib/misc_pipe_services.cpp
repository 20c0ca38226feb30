// Plain forms of the services until the clock, gain and geometry models take
// them over: these definitions are weak, so a full definition elsewhere in
// the program replaces each of them at link time.
#include "misc_pipe_services.h"

#define MISC_PLAIN __attribute__((weak))

MISC_PLAIN double misc_getArrayPixclkRatio(_mi_sensorControl_t *)
{
    return 1.0;
}

MISC_PLAIN int misc_gainTableSelect(_mi_sensorControl_t *record, int which)
{
    if (record && which == 0)
        record->gain_table_select = 0;
    return 0;
}

MISC_PLAIN int misc_globalGainTableSelect(_mi_sensorControl_t *, int)
{
    return 0;
}

MISC_PLAIN int misc_gainTableReset(_mi_sensorControl_t *, int)
{
    return 0;
}

MISC_PLAIN int misc_globalGainTableReset(_mi_sensorControl_t *, int)
{
    return 0;
}

MISC_PLAIN int misc_gainTableSet(_mi_sensorControl_t *, double, int)
{
    return 0;
}

MISC_PLAIN int misc_globalGainTableSet(_mi_sensorControl_t *, double, int)
{
    return 0;
}

