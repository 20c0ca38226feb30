// A growable list of register and bitfield writes by name, applied later in
// one go, merged or queried. Entries keep the order they were appended in.
#pragma once

#include "devicelib/mi_errors.h"

struct _mi_camera_t;

struct mi_regListEntry_t {
    char reg_name[256];
    char bitfield_name[256]; // empty for a whole-register write
    mi_u32 value;            // the bitfield's own value when a bitfield is named
    mi_u32 pending;          // 1 still to be written
};

struct mi_regList_t {
    mi_regListEntry_t *items;
    mi_u32 count;
    mi_u32 capacity;
};

// 0, or -1 when the entries cannot be allocated (the list is then empty
// with no room).
int misc_CreateRegList(mi_regList_t *list, int capacity);
void misc_DestroyRegList(mi_regList_t *list);
// Grows to 8 entries, then doubles; -1 and the list unchanged on failure.
int _increase_RegList(mi_regList_t *list);
// REG:BITFIELD in `name` overrides `bitfield`. Nothing is appended for an
// empty name, a name that does not fit an entry, or a list that cannot grow.
int misc_AppendRegListWrite(mi_regList_t *list, const char *name, const char *bitfield, mi_u32 value,
                            mi_u32 pending);
void misc_AppendRegListtoRegList(mi_regList_t *dest, const mi_regList_t *src);
// Writes every pending entry in order; a bitfield entry then holds the whole
// register as read back. Errors do not stop the list.
void SetRegList(_mi_camera_t *camera, mi_regList_t *list);
// Writes now; with a list also records the write as a done whole-register
// entry.
int misc_WriteAppendSensorRegStr(_mi_camera_t *camera, const char *reg, const char *bitfield, mi_u32 value,
                                 mi_regList_t *list);
// One pending whole-register entry per register, in order of first
// appearance.
void misc_ConsolidateRegList(_mi_camera_t *camera, mi_regList_t *list);
// 0 with the value the register would have after the list; 8 when nothing
// answers.
int misc_QueryRegList(_mi_camera_t *camera, const mi_regList_t *list, const char *name, const char *bitfield,
                      mi_u32 *out);
