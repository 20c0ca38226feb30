// The value a FIELD_WR line gives a register or bitfield. A hexadecimal
// value is a bit pattern: like every conversion of the device library it
// keeps only the bits the mask holds. A decimal value is a number: one the
// register or bitfield cannot hold (negative where its type has no sign,
// wider than its mask, beyond its described range) would arrive as some
// other number, so it is refused. Nothing beyond 32 bits is taken.
#pragma once

#include "camera/std_string.h"

struct _mi_reg_data_t;
struct mi_bitfield_t;

struct FieldLimits {
    int type;          // the data type
    unsigned width;    // the mask shifted down to bit 0 (a register's: its mask)
    unsigned minimum;  // the described range as raw values; both 0: none
    unsigned maximum;
};

FieldLimits LimitsOf(const _mi_reg_data_t *reg);
FieldLimits LimitsOf(const mi_bitfield_t *bitfield);

// The raw value for a valid number text (ValidValue); false when it is
// refused, with "lowest and highest" of what it may be in `range`.
bool FieldValue(const char *text, const FieldLimits &limits, unsigned *raw, CStdStr<char> *range);
