// The FORNIK array imager (part ids 105, 118): sixteen focal planes in a
// 4 x 4 grid, each of which may be masked off.
#pragma once

#include "sensorlib/misc_families.h"

// Rebuilds the focal-plane description from the sensor's registers, read
// past the cache.
void _fillFocalPlaneInformation_FORNIK(_mi_sensorControl_t *record);
