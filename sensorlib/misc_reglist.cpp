#include "misc_reglist.h"

#include <cstdlib>

int misc_CreateRegList(mi_regList_t *list, int capacity)
{
    if (!list)
        return -1;
    *list = mi_regList_t{};
    if (capacity <= 0)
        return 0;
    list->items = static_cast<mi_regListEntry_t *>(calloc(static_cast<size_t>(capacity), sizeof(mi_regListEntry_t)));
    if (!list->items)
        return -1;
    list->capacity = static_cast<mi_u32>(capacity);
    return 0;
}

void misc_DestroyRegList(mi_regList_t *list)
{
    if (!list)
        return;
    free(list->items);
    *list = mi_regList_t{};
}
