// Steps shared by the variable and memory accesses of every access style.
// Internal to the device library.
#pragma once

#include "mi_sensor.h"

// One request: a variable (type 1, page = driver) or a memory location
// (type 2, page = region), `width` bytes each.
struct mcu_req_t {
    _mi_camera_t *cam;
    mi_u32 type;
    mi_u32 page;
    mi_u32 addr;
    mi_u32 width;
};

// The raw system-register function of the transport, offered the whole
// request first; 16 when there is none.
int _mcuRawTransfer(const mcu_req_t &r, mi_u32 count, mi_u32 *values, bool write);
// Caches value i under address + i × width.
void _mcuCacheValues(const mcu_req_t &r, mi_u32 count, const mi_u32 *values);

// Address and data register of a window style; 1 when either is missing.
int _mcuWindowRegs(const mcu_req_t &r, int style, _mi_reg_data_t **addrReg, _mi_reg_data_t **dataReg);
// What the address register takes for the value at `addr`.
mi_u32 _mcuAddressWord(const mcu_req_t &r, int style, mi_u32 addr);
// Styles 44 and 54, memory: region and address bit 15 go to "ACCESS_CTL_STAT".
int _mcuWindowAccessCtl(const mcu_req_t &r, int style);
// Clears the byte-access flag that a byte access leaves set on the
// type-54 sensors of the first version.
void _mcuEndByteAccess(const mcu_req_t &r, const _mi_reg_data_t *addrReg);
// One value through the window of a style 16, 44 or 54.
int _mcuWindowWrite(const mcu_req_t &r, int style, mi_u32 value);
// Styles 55 and 71: values moved straight at the processor's bus window,
// after the addressing registers are brought to where the request needs them.
int _mcuDirectTransfer(const mcu_req_t &r, int style, mi_u32 count, mi_u32 *values, bool write);

// Writes a register through the worker; a missing one answers 1.
int _mcuWriteNamed(_mi_camera_t *cam, const char *name, mi_u32 value);
