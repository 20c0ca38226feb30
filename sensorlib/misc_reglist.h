// A growable list of pending register writes, applied later in one go.
#pragma once

#include "devicelib/mi_errors.h"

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
