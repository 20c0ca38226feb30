// Compares two parsed sensor descriptions field by field, with the
// identification rules of their camera contexts: what a description means,
// whichever form it was written in.
#pragma once

#include "devicelib/mi_sensor.h"

#include <string>

// "" when both read the same, else the first difference found. The file
// names and the text form's own format version are not compared; register
// address spaces compare by their index in the list.
std::string compare_descriptions(const _mi_sensor_t *a, const _mi_common_context_t *ca, const _mi_sensor_t *b,
                                 const _mi_common_context_t *cb);
