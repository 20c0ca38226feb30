// JPEG headers and tables kept in the record.
#pragma once

#include "mi_sensorcontrol.h"

// Reads the encoder's quantisation tables into the record.
void misc_getQuantTable(_mi_sensorControl_t *record, int which);
