// The text of a register line as every preset writer composes it: the
// arguments after the keyword ("0x3000, 0x2604 \t// SYMBOL"), numeric or by
// register name.
#pragma once

#include "camera/std_string.h"

struct _mi_camera_t;
struct _mi_reg_data_t;
struct mi_bitfield_t;

// addressFormat and valueFormat are mi_data_types values; an address
// format of 2 writes the by-name form. Empty for a null register.
CStdStr<char> RegParams2Str(_mi_camera_t *camera, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield,
                            unsigned value, int addressFormat, int valueFormat, const char *comment);
// " \t// SYMBOL::FIELD [comment]", or empty for the comment "nocomment".
CStdStr<char> DefaultComment(const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, const char *comment);
