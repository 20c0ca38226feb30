#include "mi_sensorcontrol.h"

// The lens-shading register sets keep no state in the record.
void _initSensorControl_Lens1(_mi_sensorControl_t *) {}
void _initSensorControl_Lens2(_mi_sensorControl_t *) {}
void _initSensorControl_Lens3(_mi_sensorControl_t *) {}
