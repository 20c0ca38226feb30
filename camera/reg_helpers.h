// Moving values into and out of a bitfield's mask, how wide a register is
// and how many bus addresses it spans, and regrouping bursts between widths.
// They read the device library's records and never write them.
#pragma once

#include "devicelib/mi_sensor.h"

// The set bits form one unbroken run (false for 0).
bool ContinuousMask(unsigned mask);
// into: a field value placed at the mask's position; else the field's value
// taken out of a register value. A mask of 0 leaves the value as it is.
void BitMaskAdjust(unsigned mask, unsigned *value, bool into);
unsigned BitMaskAdjust(unsigned mask, unsigned value, bool into);

// Width code (1 8-bit, 2 or 0 16-bit, else 32-bit) to its mask and back.
unsigned is8toVarMask(int code);
int VarMaskToIs8(unsigned mask);
int VarSizeToIs8(int bits);

int AddrTypeFromReg(const _mi_reg_data_t *reg);
// Width in bits; 0 for a null register or an unknown address type.
int RegSizeFromReg(_mi_camera_t *cam, const _mi_reg_data_t *reg);
int RegSizeFromAddr(_mi_camera_t *cam, int type, unsigned page, unsigned address);
// Bus addresses (or bytes) a value of that width takes; bits 0 means the
// register's own width.
int RegSizeToSpan(_mi_camera_t *cam, int type, unsigned page, unsigned address, int bits);

// to bits 0 gives 0; else from bits x count / to bits.
int BurstReformatCount(int fromBits, int count, int toBits);
// A new array of BurstReformatCount values (release with delete[]); null
// when the count is 0 or there is no memory.
unsigned *BurstReformatValues(int fromBits, const unsigned *values, int count, int toBits);
