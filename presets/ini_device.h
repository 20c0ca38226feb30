// What the interpreter needs of the device library and the sensor support
// library beyond their present calls: the processor access styles, bursts
// of firmware variables and memory, the name of a sensor's default preset
// file and the data width of a register. Each answers what the library's
// own call of that purpose answers for the cases the presets meet.
#pragma once

struct _mi_camera_t;
struct _mi_reg_data_t;

// 55, 71 or 0: the direct-window style, when the sensor has one and direct
// access is allowed.
int ini_McuDirectStyle(_mi_camera_t *cam);
// 0, 16, 44, 54, 55 or 71: how firmware variables and memory are addressed.
int ini_McuAddrStyle(_mi_camera_t *cam);
// count values of `bytes` bytes each from (page, address) on, in the
// variable (MCU) or memory (SFR) space; the first failure's result, else 0.
int ini_WriteVarBurst(_mi_camera_t *cam, unsigned driver, unsigned offset, int count, int bytes,
                      const unsigned *values);
int ini_WriteSfrBurst(_mi_camera_t *cam, unsigned page, unsigned address, int count, int bytes,
                      const unsigned *values);
// The sensor description's companion preset file into the buffer; 0, or 1
// without a buffer, room or description.
int DefaultIniFileFor(_mi_camera_t *cam, char *buffer, int size);
// Data width in bits of a register by its address space.
int ini_dataSize(_mi_camera_t *cam, const _mi_reg_data_t *reg);
