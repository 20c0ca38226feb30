#include "misc_lens1.h"

// The lens-shading register sets keep no state in the record.
void _initSensorControl_Lens1(_mi_sensorControl_t *) {}
void _initSensorControl_Lens2(_mi_sensorControl_t *) {}
void _initSensorControl_Lens3(_mi_sensorControl_t *) {}

// No sensor module with the knee-table model is present yet: every sensor
// answers that it lacks the model and nothing is written.
int misc_getLcRegisters(_mi_sensorControl_t *, int, int *, int *, int *, int *)
{
    return 8;
}

void misc_setLcRegisters(_mi_sensorControl_t *, int, int *, int *, int, int, mi_regList_t *) {}
