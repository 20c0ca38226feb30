// What the interpreter needs of the device library and the sensor support
// library beyond their present calls: the name of a sensor's default preset
// file and the data width of a register. Each answers what the library's
// own call of that purpose answers for the cases the presets meet.
#pragma once

struct _mi_camera_t;
struct _mi_reg_data_t;

// The sensor description's companion preset file into the buffer; 0, or 1
// without a buffer, room or description.
int DefaultIniFileFor(_mi_camera_t *cam, char *buffer, int size);
// Data width in bits of a register by its address space.
int ini_dataSize(_mi_camera_t *cam, const _mi_reg_data_t *reg);
