// The text of a register line as every preset writer composes it: the
// arguments after the keyword ("0x3000, 0x2604 \t// SYMBOL"), numeric or by
// register name.
#pragma once

#include "devicelib/mi_sensor.h"

#include "camera/std_string.h"

// addressFormat and valueFormat are mi_data_types values; an address
// format of 2 writes the by-name form. Empty for a null register.
CStdStr<char> RegParams2Str(_mi_camera_t *camera, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield,
                            unsigned value, int addressFormat, int valueFormat, const char *comment);
// " \t// SYMBOL::FIELD [comment]", or empty for the comment "nocomment".
CStdStr<char> DefaultComment(const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, const char *comment);
// The arguments of a REG line that reaches a variable or memory register
// through the sensor's direct window opened at `base`.
CStdStr<char> RegDirectParams2Str(_mi_camera_t *camera, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield,
                                  unsigned value, unsigned base, int addressFormat, int valueFormat,
                                  const char *comment);
// The arguments of a REG_BURST line: the values, of the register's width
// each, as 16-bit words. Empty unless the register is a sensor register,
// and for values whose bytes do not fill whole words.
CStdStr<char> RegBurstParams2Str(_mi_camera_t *camera, const _mi_reg_data_t *reg, const unsigned *values, int count,
                                 int addressFormat, int valueFormat, const char *comment);

// The registers through which a processor's variables and memory are
// reached, by MCU address style.
struct McuAccessNames {
    const char *varAddress, *memAddress, *data0, *data1;
};
McuAccessNames McuAccessRegisters(int style);
// A bitfield that stands for a mask the description does not name
// ("bitmask0x%X").
mi_bitfield_t MaskBitfield(unsigned mask);
