// What the interpreter needs of the sensor support library beyond its present
// calls: the data width of a register, as the library's own call of that
// purpose answers it for the cases the presets meet.
#pragma once

struct _mi_camera_t;
struct _mi_reg_data_t;

// Data width in bits of a register by its address space.
int ini_dataSize(_mi_camera_t *cam, const _mi_reg_data_t *reg);
