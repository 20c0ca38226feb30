// How wide a register's value is, for code that shows or saves it.
#pragma once

#include "devicelib/mi_sensor.h"

// The register's data width in bits by its address type: firmware variables
// by their mask, register spaces by the bus data size times the span.
// 0 when it cannot be told (no camera, no description).
int DataSize(_mi_camera_t *cam, const _mi_reg_data_t *reg);
// The bits a value of the register can carry: the data width's bits and the
// register's own mask; every bit for 32-bit data, a missing record or a
// width that cannot be told.
mi_u32 DataMask(_mi_camera_t *cam, const _mi_reg_data_t *reg);
