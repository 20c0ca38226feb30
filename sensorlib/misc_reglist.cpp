/*
 * Keeps a growable array of register writes by name, and can send it to the sensor, fold it into
 * whole-register writes or work out what a register would hold after it. Single entries go in
 * through append_entry, which makes room when the array is full. Consolidation and queries run
 * entries over a register's value in list order through merge_entry, with the register cache
 * switched on meanwhile. A list must be created or zeroed before use, and it owns its array until
 * it is destroyed.
 */
#include "misc_reglist.h"

#include "misc_helpers.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool has_registers(const _mi_camera_t *camera)
{
    return camera && camera->sensor && camera->sensor->regs && camera->sensor->num_regs;
}

// Appends a copy of an entry whose names are known to fit.
void append_entry(mi_regList_t *list, const mi_regListEntry_t &entry)
{
    // A list that cannot grow drops the entry without a report, so a caller that depends on it has
    // to look it up afterwards, as consolidate_entry does.
    if (list->count >= list->capacity && _increase_RegList(list) != 0)
        return;
    list->items[list->count++] = entry;
}

// The register's value before the list: read through the cache where the
// transport can read, else the description's default.
mi_u32 starting_value(_mi_camera_t *camera, const char *reg)
{
    mi_u32 value = 0;
    if (camera->readSensorRegisters) {
        // The empty bitfield name asks for the whole register. A failed read counts as 0; the
        // description's default is not tried.
        if (mi_ReadSensorRegStr(camera, reg, "", &value) != MI_CAMERA_SUCCESS)
            value = 0;
        return value;
    }
    return _getRegDefault(camera, reg);
}

// The entry's effect on the whole register value; false when its bitfield
// does not exist.
bool merge_entry(_mi_camera_t *camera, const mi_regListEntry_t &e, mi_u32 *value)
{
    if (!e.bitfield_name[0]) {
        *value = e.value;
        return true;
    }
    if (!mi_ExistsBitfield(camera, e.reg_name, e.bitfield_name))
        return false;
    const mi_bitfield_t *bf = mi_FindBitfield(camera, e.reg_name, e.bitfield_name);
    mi_u32 m = bf ? bf->mask : 0;
    // Only bits under the mask change: with mask 0x00F0 a register of 0x1234 keeps 0x1204 and
    // takes bits 4 to 7 from the entry. The last & m stops an oversized value from spilling into
    // neighbouring fields.
    if (m)
        *value = (*value & ~m) | (_regValue(e.value, m) & m);
    return true;
}

// Compares the register name alone, ignoring case, and returns the first hit. The pointer leads
// into the array, so it is stale once an append makes the list grow.
mi_regListEntry_t *find_register(mi_regList_t *list, const char *reg)
{
    for (mi_u32 i = 0; i < list->count; ++i)
        if (osal_stricmp(list->items[i].reg_name, reg) == 0)
            return &list->items[i];
    return nullptr;
}

void consolidate_entry(_mi_camera_t *camera, mi_regList_t *list, const mi_regListEntry_t &e)
{
    bool bitfield = e.bitfield_name[0] != '\0';
    // With no such bitfield there is no mask to fold the write in with, so it is carried over by
    // name.
    if (bitfield && !mi_ExistsBitfield(camera, e.reg_name, e.bitfield_name)) {
        mi_regListEntry_t copy = e;
        copy.pending = 1;
        append_entry(list, copy);
        return;
    }
    mi_regListEntry_t *target = find_register(list, e.reg_name);
    if (!target) {
        mi_regListEntry_t fresh{};
        memcpy(fresh.reg_name, e.reg_name, sizeof fresh.reg_name);
        // A bitfield write needs the register's present value so that its other bits survive. A
        // whole-register write replaces everything, so 0 will do and no read is spent.
        fresh.value = bitfield ? starting_value(camera, e.reg_name) : 0;
        fresh.pending = 1;
        append_entry(list, fresh);
        // append_entry reports nothing and may move the array, so the entry is looked up again;
        // null means it was not added.
        target = find_register(list, e.reg_name);
        if (!target)
            return;
    }
    merge_entry(camera, e, &target->value);
}

// Holds a cache mode for the length of a block and puts the former one back on every return.
// Copying is barred because each copy's destructor would set the mode once more.
class CacheModeScope {
  public:
    CacheModeScope(_mi_camera_t *camera, mi_u32 mode) : m_camera(camera)
    {
        mi_getMode(camera, MI_USE_REG_CACHE, &m_saved);
        mi_setMode(camera, MI_USE_REG_CACHE, mode);
    }
    ~CacheModeScope() { mi_setMode(m_camera, MI_USE_REG_CACHE, m_saved); }
    CacheModeScope(const CacheModeScope &) = delete;
    CacheModeScope &operator=(const CacheModeScope &) = delete;

  private:
    _mi_camera_t *m_camera;
    mi_u32 m_saved = 0;
};

} // namespace

int misc_CreateRegList(mi_regList_t *list, int capacity)
{
    if (!list)
        return -1;
    *list = mi_regList_t{};
    // No capacity still makes a valid list; its first append makes room for 8.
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

int _increase_RegList(mi_regList_t *list)
{
    // Keeps the doubled size within 32 bits: at 520 bytes an entry the largest capacity let
    // through is 4129776, which doubles to 4294967040 bytes.
    if (!list || list->capacity > 0x7FFFFFFFu / sizeof(mi_regListEntry_t))
        return -1;
    mi_u32 capacity = list->capacity ? list->capacity * 2 : 8;
    void *grown = realloc(list->items, capacity * sizeof(mi_regListEntry_t));
    if (!grown)
        return -1;
    list->items = static_cast<mi_regListEntry_t *>(grown);
    list->capacity = capacity;
    return 0;
}

int misc_AppendRegListWrite(mi_regList_t *list, const char *name, const char *bitfield, mi_u32 value,
                            mi_u32 pending)
{
    if (!list || !name || !name[0])
        return 0;
    mi_regListEntry_t entry{};
    if (!misc_splitRegisterBitfield(name, entry.reg_name, entry.bitfield_name)) {
        if (!entry.reg_name[0])
            return 0;
        // Tested first so that snprintf cannot cut the name short and leave a different one: 255
        // characters fit, 256 drop the write.
        if (bitfield && strlen(bitfield) >= sizeof entry.bitfield_name)
            return 0;
        snprintf(entry.bitfield_name, sizeof entry.bitfield_name, "%s", bitfield ? bitfield : "");
    }
    entry.value = value;
    entry.pending = pending;
    append_entry(list, entry);
    return 0;
}

void misc_AppendRegListtoRegList(mi_regList_t *dest, const mi_regList_t *src)
{
    if (!dest || !src || !src->count)
        return;
    mi_regList_t grown = *dest;
    // The <= leaves a spare slot: with capacity 8, 5 entries held and 3 to add, 8 <= 8 grows the
    // array to 16.
    while (grown.capacity <= grown.count + src->count)
        if (_increase_RegList(&grown) != 0) {
            // The array may have moved while growing; keep what was reached.
            *dest = grown;
            return;
        }
    *dest = grown;
    memcpy(dest->items + dest->count, src->items, src->count * sizeof(mi_regListEntry_t));
    dest->count += src->count;
}

void SetRegList(_mi_camera_t *camera, mi_regList_t *list)
{
    if (!camera || !list)
        return;
    for (mi_u32 i = 0; i < list->count; ++i) {
        mi_regListEntry_t &e = list->items[i];
        if (!e.pending)
            continue;
        mi_WriteSensorRegStr(camera, e.reg_name, e.bitfield_name, e.value);
        if (e.bitfield_name[0]) {
            mi_u32 whole = 0;
            mi_ReadSensorRegStr(camera, e.reg_name, "", &whole);
            e.value = whole;
        }
        // Cleared whatever the write returned, so a second run does not send the entry again.
        e.pending = 0;
    }
}

int misc_WriteAppendSensorRegStr(_mi_camera_t *camera, const char *reg, const char *bitfield, mi_u32 value,
                                 mi_regList_t *list)
{
    int r = mi_WriteSensorRegStr(camera, reg, bitfield, value);
    // Only a call without a list returns the write's result; with a list the answer is 0.
    if (!list)
        return r;
    mi_u32 whole = value;
    if (bitfield && bitfield[0]) {
        // The cache holds the register as the bitfield write left it.
        const _mi_reg_data_t *rec = mi_ExistsRegister(camera, reg) ? mi_FindRegister(camera, reg) : nullptr;
        whole = 0;
        if (rec)
            mi_GetRegCacheValueReg(camera, rec, &whole);
    }
    misc_AppendRegListWrite(list, reg, "", whole, 0);
    return 0;
}

void misc_ConsolidateRegList(_mi_camera_t *camera, mi_regList_t *list)
{
    if (!has_registers(camera) || !list || !list->count)
        return;
    CacheModeScope cache(camera, 1);
    // `moved` takes over the old array, since misc_CreateRegList overwrites the list without
    // freeing; on failure it is handed back intact.
    mi_regList_t moved = *list;
    if (misc_CreateRegList(list, static_cast<int>(moved.capacity)) != 0) {
        *list = moved;
        return;
    }
    // Each old entry adds at most one new one, so the equally large list need not grow. Order
    // matters: a whole-register write wipes out the bitfields merged before it.
    for (mi_u32 i = 0; i < moved.count; ++i)
        consolidate_entry(camera, list, moved.items[i]);
    misc_DestroyRegList(&moved);
}

int misc_QueryRegList(_mi_camera_t *camera, const mi_regList_t *list, const char *name, const char *bitfield,
                      mi_u32 *out)
{
    if (!list || !name || !name[0] || !bitfield)
        return MI_SENSOR_DOES_NOT_MATCH;
    if (has_registers(camera) && mi_ExistsRegister(camera, name)) {
        CacheModeScope cache(camera, 1);
        // For a described register the bitfield argument does not narrow the answer, which is the
        // whole register. Done and pending entries both count; those with an unknown bitfield
        // change nothing.
        mi_u32 value = starting_value(camera, name);
        for (mi_u32 i = 0; i < list->count; ++i)
            if (osal_stricmp(list->items[i].reg_name, name) == 0)
                merge_entry(camera, list->items[i], &value);
        if (out)
            *out = value;
        return MI_CAMERA_SUCCESS;
    }
    // Without a described register nothing can be merged, so the newest entry matching both names
    // answers. Testing i before the decrement lets the unsigned index stop at 0.
    for (mi_u32 i = list->count; i-- > 0;) {
        const mi_regListEntry_t &e = list->items[i];
        if (osal_stricmp(e.reg_name, name) == 0 && osal_stricmp(e.bitfield_name, bitfield) == 0) {
            if (out)
                *out = e.value;
            return MI_CAMERA_SUCCESS;
        }
    }
    return MI_SENSOR_DOES_NOT_MATCH;
}
