#include "mi_sensorcontrol.h"

void _init_I2C_checksum(_mi_sensorControl_t *) {}
