#include "misc_jpeg.h"

int _initSensorControl_Jpeg(_mi_sensorControl_t *)
{
    return 0;
}

void misc_getQuantTable(_mi_sensorControl_t *, int) {}
