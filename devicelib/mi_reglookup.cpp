// Register and bitfield look-up by name, wildcard and address.
#include "mi_reglookup.h"
#include "mi_imagetypes.h"
#include "mi_mcustyle.h"
#include "mi_regcache.h"
#include "mi_ascii.h"

#include <cstdio>
#include <cstring>

namespace {

bool char_meets(char p, char t)
{
    // A question mark must not match the terminator. Refusing it here also ends the inner loop of
    // find_segment before it reads past the end of the text.
    if (!t)
        return false;
    return p == '?' || osal_toupper(static_cast<unsigned char>(p)) == osal_toupper(static_cast<unsigned char>(t));
}

// Leftmost occurrence of pattern[0, len) in text, or null.
const char *find_segment(const char *text, const char *seg, size_t len)
{
    for (; *text; ++text) {
        size_t i = 0;
        while (i < len && char_meets(seg[i], text[i]))
            ++i;
        if (i == len)
            return text;
    }
    return len == 0 ? text : nullptr;
}

} // namespace

int _wildcard_match(const char *pattern, const char *text)
{
    if (!pattern || !text)
        return 0;
    // Up to the first star the pattern is tied to the start of the text: AB* refuses XAB at its
    // first character.
    while (*pattern && *pattern != '*') {
        if (!char_meets(*pattern, *text))
            return 0;
        ++pattern;
        ++text;
    }
    while (*pattern) {
        while (*pattern == '*')
            ++pattern;
        // A star at the end takes whatever is left, even nothing, so AB* accepts AB as well as
        // ABC.
        if (!*pattern)
            return 1;
        size_t len = strcspn(pattern, "*");
        const char *at = find_segment(text, pattern, len);
        if (!at)
            return 0;
        text = at + len;
        pattern += len;
    }
    return *text == 0;
}

// ---- by name -------------------------------------------------------------------

namespace {

_mi_reg_data_t *find_in(_mi_reg_data_t *regs, mi_u32 count, const char *name)
{
    int i = _regId(regs, static_cast<int>(count), name);
    return i < 0 ? nullptr : &regs[i];
}

bool has_text(const char *text)
{
    return text && *text;
}

} // namespace

// Chip -1 selects the sensor's own registers, 0 and up an entry of cam->chip. Any other number
// gives null, including the -2 with which mi_FindChip reports an unknown name, so its result can
// be passed on unchecked.
_mi_reg_data_t *_registerLookup(_mi_camera_t *cam, int chip, const char *name)
{
    if (!cam || !has_text(name))
        return nullptr;
    if (chip == -1)
        return cam->sensor ? find_in(cam->sensor->regs, cam->sensor->num_regs, name) : nullptr;
    if (chip < 0 || chip >= cam->num_chips || !cam->chip)
        return nullptr;
    return find_in(cam->chip[chip].regs, cam->chip[chip].num_regs, name);
}

// Accepts a null register, so callers can hand over the result of _registerLookup without testing
// it first.
mi_bitfield_t *_bitfieldLookup(_mi_reg_data_t *reg, const char *name)
{
    if (!reg || !has_text(name) || !reg->bitfields)
        return nullptr;
    for (mi_u32 i = 0; i < reg->num_bitfields; ++i)
        if (osal_stricmp(reg->bitfields[i].name, name) == 0)
            return &reg->bitfields[i];
    return nullptr;
}

// A null bitfieldName selects the register wording; an empty one still counts as a bitfield. Names
// too long for the buffer are cut off by snprintf.
void _cantfindit(const char *regName, const char *bitfieldName)
{
    char text[256];
    if (bitfieldName)
        snprintf(text, sizeof text, "Can't find bitfield %s::%s", regName ? regName : "", bitfieldName);
    else
        snprintf(text, sizeof text, "Can't find register %s", regName ? regName : "");
    MI_ERRORLOG(MI_CAMERA_ERROR, text);
}

// A miss is logged as an error; mi_ExistsRegister does the same look-up silently, for callers to
// whom absence is a normal answer.
_mi_reg_data_t *mi_FindRegister(_mi_camera_t *cam, const char *name)
{
    _mi_reg_data_t *reg = _registerLookup(cam, -1, name);
    if (!reg)
        _cantfindit(name, nullptr);
    return reg;
}

int mi_ExistsRegister(_mi_camera_t *cam, const char *name)
{
    return _registerLookup(cam, -1, name) != nullptr;
}

mi_bitfield_t *mi_FindBitfield(_mi_camera_t *cam, const char *regName, const char *bitfieldName)
{
    mi_bitfield_t *bf = _bitfieldLookup(_registerLookup(cam, -1, regName), bitfieldName);
    // A missing register ends up here too and is reported as a missing bitfield. The empty string
    // in place of a null name keeps _cantfindit from choosing the register wording.
    if (!bf)
        _cantfindit(regName, bitfieldName ? bitfieldName : "");
    return bf;
}

int mi_ExistsBitfield(_mi_camera_t *cam, const char *regName, const char *bitfieldName)
{
    return _bitfieldLookup(_registerLookup(cam, -1, regName), bitfieldName) != nullptr;
}

// Answers -1 for the sensor, an index for a chip and -2 for no match. A null or empty name means
// the sensor, even without a camera, because it is tested first.
int mi_FindChip(_mi_camera_t *cam, const char *name)
{
    if (!has_text(name))
        return -1;
    if (!cam)
        return -2;
    const _mi_sensor_t *sensor = cam->sensor;
    if (sensor && (osal_stricmp(name, sensor->sensor_name) == 0 || osal_stricmp(name, sensor->part_number) == 0))
        return -1;
    for (int i = 0; cam->chip && i < cam->num_chips; ++i)
        if (osal_stricmp(name, cam->chip[i].chip_name) == 0)
            return i;
    return -2;
}

// To walk through all matches, start *position at 0 and call again with the same variable: a match
// at index 4 stores 5, where the next search begins. A miss leaves *position alone. Without
// position only the first match can be reached.
_mi_reg_data_t *mi_FindRegisterWildcard(_mi_camera_t *cam, const char *pattern, int *position)
{
    _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor || !pattern)
        return nullptr;
    int start = position ? *position : 0;
    for (int i = start < 0 ? 0 : start; i < static_cast<int>(sensor->num_regs); ++i) {
        if (_wildcard_match(pattern, sensor->regs[i].unique_desc)) {
            if (position)
                *position = i + 1;
            return &sensor->regs[i];
        }
    }
    return nullptr;
}

// ---- by address ----------------------------------------------------------------

namespace {

bool variable_like(mi_u32 type)
{
    return type == MI_MCU_ADDR || type == MI_SFR_ADDR || type == MI_FAR1_MCU_ADDR || type == MI_FAR1_SFR_ADDR ||
           type == MI_FAR2_MCU_ADDR || type == MI_FAR2_SFR_ADDR;
}

bool register_like(mi_u32 type)
{
    return type == MI_REG_ADDR || type == MI_FAR1_REG_ADDR || type == MI_FAR2_REG_ADDR;
}

// The highest set bit decides, not the number of bits: 0xFF gives 1, 0x8000 gives 2 and 0x10000
// gives 4.
mi_u32 mask_bytes(mi_u32 mask)
{
    return mask < 0x100 ? 1 : (mask < 0x10000 ? 2 : 4);
}

// Variables and memory are sized in bytes, register-like spaces in bus
// registers, indirect registers by what the caller asks for.
mi_u32 described_size(const _mi_reg_data_t *reg, mi_u32 asked)
{
    const _mi_addr_space_t *space = reg->addr_space_rec;
    if (!space || register_like(space->type))
        return reg->addr_span;
    if (variable_like(space->type))
        return mask_bytes(reg->mask);
    // Echoing the asked size makes the comparison in _makeRegDataStruct succeed for these spaces
    // whatever the caller wants.
    return asked;
}

// Reads cam->sensor unchecked once an index is found, so callers test the sensor first.
_mi_reg_data_t *described_at(_mi_camera_t *cam, mi_u32 addr, mi_u32 page, mi_u32 type)
{
    int i = _GetRegCacheIndex(cam, addr, page, type);
    return i < 0 ? nullptr : &cam->sensor->regs[i];
}

_mi_addr_space_t *space_for(_mi_camera_t *cam, _mi_addr_space_t *storage, mi_u32 type, mi_u32 page)
{
    // Filled before the search as the fallback. A matching space of the sensor's list wins over
    // it, and without storage or a match the result is null.
    if (storage) {
        memset(storage, 0, sizeof *storage);
        storage->type = type;
        storage->value = page;
        storage->far_addr_size = 8;
        storage->far_data_size = 8;
    }
    const _mi_addr_space_list_t *list = cam->sensor ? cam->sensor->addr_spaces : nullptr;
    for (mi_u32 i = 0; list && list->spaces && i < list->num_spaces; ++i)
        if (_addr_space_match(cam, &list->spaces[i], type, page))
            return &list->spaces[i];
    return storage;
}

// Size 0 means the default: a 16-bit mask for variables, a span of one for registers. Other spaces
// keep span 1 and the full mask whatever the size.
void span_and_mask(mi_u32 type, mi_u32 size, mi_u32 *span, mi_u32 *mask)
{
    *span = 1;
    *mask = 0xFFFFFFFFu;
    if (variable_like(type))
        *mask = size == 1 ? 0xFFu : (size == 0 || size == 2 ? 0xFFFFu : 0xFFFFFFFFu);
    else if (register_like(type))
        *span = size == 0 ? 1 : size;
}

// A plain address that the description lacks may still be a window onto a
// firmware variable or a memory location of the description.
_mi_reg_data_t *window_target(_mi_camera_t *cam, mi_u32 addr, mi_u32 page)
{
    _mi_reg_data_t storage;
    _mi_addr_space_t space;
    // The result may point at the two locals above, so it serves only for this call and alone the
    // alias is returned.
    _mi_reg_data_t *made = _makeRegDataStruct(cam, &storage, &space, MI_REG_ADDR, page, addr, 0);
    _mi_reg_data_t *alias = nullptr;
    _findRamAlias(cam, made, &alias, 1);
    return alias;
}

} // namespace

_mi_reg_data_t *mi_FindRegisterAddr(_mi_camera_t *cam, mi_u32 addr, mi_u32 page, mi_u32 type)
{
    if (!cam || !cam->sensor)
        return nullptr;
    _mi_reg_data_t *reg = described_at(cam, addr, page, type);
    if (reg)
        return reg;
    // On an array imager a page other than 0 falls back to the description of page 0, and that
    // answer is final: the window search below is not tried.
    if (mi_IsArrayImager(cam) && page != 0)
        return described_at(cam, addr, 0, type);
    if (type != MI_REG_ADDR)
        return nullptr;
    return window_target(cam, addr, page);
}

// Returns either the sensor's own description or the caller's storage, which may in turn point to
// spaceStorage; both must outlive the use of the result. Writing through the result can therefore
// change the shared description.
_mi_reg_data_t *_makeRegDataStruct(_mi_camera_t *cam, _mi_reg_data_t *storage, _mi_addr_space_t *spaceStorage,
                                   mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 size)
{
    if (!cam || !storage)
        return nullptr;
    _mi_reg_data_t *found = cam->sensor ? described_at(cam, addr, page, type) : nullptr;
    // A described register of another size is passed over: asking 2 bytes of a variable with mask
    // 0xFF, described as 1 byte, builds a record with mask 0xFFFF instead. Size 0 takes any
    // description.
    if (found && (size == 0 || described_size(found, size) == size))
        return found;
    // Zeroing leaves the made record without bitfields, so _bitfieldLookup on it answers null.
    memset(storage, 0, sizeof *storage);
    storage->reg_addr = addr;
    storage->addr_space = page;
    span_and_mask(type, size, &storage->addr_span, &storage->mask);
    storage->rw = MI_RW_READWRITE;
    storage->addr_space_rec = space_for(cam, spaceStorage, type, page);
    storage->datatype = 1;
    return storage;
}
