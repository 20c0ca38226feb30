// How the raw bits of a register or bitfield read as a number, and the
// conversions between raw values, numbers and texts. Every conversion takes
// the width mask: the register's mask shifted down to bit 0.
#pragma once

#include "mi_errors.h"

#include <cstddef>

enum mi_data_types {
    MI_HEX = 0,
    MI_UNSIGNED = 1,
    MI_UFIXED1 = 2,
    MI_UFIXED32 = 33,
    MI_SIGNED = 34,
    MI_FIXED1 = 35,
    MI_FIXED32 = 66,
    MI_SIGNMAG = 67,
    MI_FLOAT = 68,
    MI_FLOAT16 = 69,
};

const char *mi_GetDataTypeString(int type);
int mi_DataTypeFromString(const char *name);

double mi_Int2Double(int type, mi_u32 raw, mi_u32 widthMask);
mi_u32 mi_Double2Int(int type, double number, mi_u32 widthMask);
mi_u32 mi_Str2Int(int type, const char *text, mi_u32 widthMask);
int mi_Int2Str(int type, mi_u32 raw, mi_u32 widthMask, char *dst, int size);
int mi_Double2Str(int type, double number, mi_u32 widthMask, char *dst, int size);

double mi_DataTypeMinimum(int type, mi_u32 widthMask);
double mi_DataTypeMaximum(int type, mi_u32 widthMask);
double mi_DataTypeStep(int type);
