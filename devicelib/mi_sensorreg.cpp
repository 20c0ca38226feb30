// Sensor registers by address space and page select.
#include "mi_sensorreg.h"
#include "mi_access.h"
#include "mi_farreg.h"
#include "mi_imagetypes.h"
#include "mi_mcustyle.h"
#include "mi_mcuvar.h"
#include "mi_regcache.h"
#include "mi_reglookup.h"

#include <cstdlib>
#include <cstring>

namespace {

// The variable and SFR spaces of the far parts are refused without a log entry, for reads and
// writes alike. The far register spaces are served.
bool refused_type(mi_u32 type)
{
    return type == MI_FAR1_MCU_ADDR || type == MI_FAR1_SFR_ADDR || type == MI_FAR2_MCU_ADDR || type == MI_FAR2_SFR_ADDR;
}

mi_u32 data_bits(const _mi_camera_t *cam)
{
    return cam->sensor ? cam->sensor->reg_data_size : 16;
}

// Shifting a 32-bit value by 32 or more is undefined in C++, so that case answers 0. With 32-bit
// data the join then keeps just the last part.
mi_u32 shifted_left(mi_u32 v, mi_u32 bits)
{
    return bits >= 32 ? 0 : v << bits;
}

// fromTop counts parts from the low end: with d = 8 and value 0x1234, 0 gives 0x34 and 1 gives
// 0x12. Parts beyond bit 31 are 0.
mi_u32 bus_part(mi_u32 value, mi_u32 d, mi_u32 fromTop)
{
    mi_u32 part = d * fromTop >= 32 ? 0 : value >> (d * fromTop);
    return d >= 32 ? part : part & ((1u << d) - 1);
}

// What a register's transfers carry of a value, and so what the board keeps
// of it: the sensor's transfers are of its data size, and the bus cuts the
// bits above the register's transfers.
mi_u32 carried(const _mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 value)
{
    // With 8-bit data and a span of 1, 0x1FF is carried as 0xFF; with a span of 2 the low 16 bits
    // survive. A span of 0 counts as 1.
    const mi_u32 span = reg->addr_span < 1 ? 1 : reg->addr_span;
    const mi_u32 bits = data_bits(cam) * span;
    return bits >= 32 ? value : value & ((1u << bits) - 1);
}

// The width a window moves: that of the variable or memory register it
// reaches, 16 bits when it reaches none.
mi_u32 window_bits(const _mi_reg_data_t *alias)
{
    return alias ? 8u * static_cast<mi_u32>(_varMaskToIs8(alias->mask)) : 16u;
}

mi_u32 var_width(const _mi_reg_data_t *reg)
{
    return static_cast<mi_u32>(_varMaskToIs8(reg->mask));
}

// Dispatches a read by address space. The output is 0 after any failure, so no partial value gets
// out. The result is not put in the cache here.
int read_other_space(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value)
{
    int rc;
    switch (_regSpaceType(reg)) {
    case MI_MCU_ADDR:
        rc = _ReadVarNolock(cam, reg, reg->addr_space, reg->reg_addr, var_width(reg), value);
        break;
    case MI_SFR_ADDR:
        rc = _ReadSfrNolock(cam, reg, reg->addr_space, reg->reg_addr, var_width(reg), value);
        break;
    case MI_IND_ADDR:
        rc = _ReadIndNolock(cam, reg, reg->reg_addr, value);
        break;
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR:
        rc = _ReadFarRegNolock(cam, reg, value);
        break;
    default:
        rc = MI_ERRORLOG(MI_CAMERA_ERROR, "address space not served");
    }
    if (rc != MI_CAMERA_SUCCESS)
        *value = 0;
    return rc;
}

// The write twin of read_other_space; it sets no cache entry itself either.
int write_other_space(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 value)
{
    switch (_regSpaceType(reg)) {
    case MI_MCU_ADDR:
        return _WriteVarNolock(cam, reg->addr_space, reg->reg_addr, var_width(reg), value);
    case MI_SFR_ADDR:
        return _WriteSfrNolock(cam, reg->addr_space, reg->reg_addr, var_width(reg), value);
    case MI_IND_ADDR:
        return _WriteIndNolock(cam, reg->reg_addr, value);
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR:
        return _WriteFarRegNolock(cam, reg, value);
    default:
        return MI_ERRORLOG(MI_CAMERA_ERROR, "address space not served");
    }
}

} // namespace

// ---- join and split --------------------------------------------------------------

int _readSensorRegsNocache(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 count, mi_u32 *values)
{
    // Joins the bus registers of each described register, the lowest address holding the most
    // significant part: 8-bit parts 0x12 and 0x34 become 0x1234.
    mi_u32 span = reg->addr_span < 1 ? 1 : reg->addr_span;
    int rc;
    if (span == 1) {
        rc = _common_readSensorRegistersNolock(cam, reg->addr_space, reg->reg_addr, count, values);
    } else {
        // Keeps the total within 0xFFFF bus registers, which also keeps count * span from
        // overflowing. With a span of 2, count may reach 32767.
        if (count > 0xFFFFu / span)
            return MI_ERRORLOG(MI_CAMERA_ERROR, "register read too long");
        // The extra element keeps the request above zero bytes. calloc may answer null for an
        // empty request, and that would pass for being out of memory.
        mi_u32 *bus = static_cast<mi_u32 *>(calloc(static_cast<size_t>(count) * span + 1, sizeof(mi_u32)));
        if (!bus)
            return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
        rc = _common_readSensorRegistersNolock(cam, reg->addr_space, reg->reg_addr, count * span, bus);
        // Runs after a failed transfer too; the buffer starts zeroed, so the values are defined,
        // but only rc tells whether they mean anything.
        for (mi_u32 i = 0; i < count; ++i) {
            values[i] = 0;
            for (mi_u32 k = 0; k < span; ++k)
                values[i] = shifted_left(values[i], data_bits(cam)) | bus[i * span + k];
        }
        free(bus);
    }
    // Only the first value of a block is passed on. The fourth argument is 0 on this read and 1 on
    // a write, the reverse of the direction in _updateAddrSpace.
    if (count)
        _followAccessState(cam, reg, values[0], 0, rc);
    return rc;
}

int _writeSensorRegsNocache(_mi_camera_t *cam, const _mi_reg_data_t *reg, const mi_u32 *value)
{
    mi_u32 span = reg->addr_span < 1 ? 1 : reg->addr_span;
    mi_u32 parts[32];
    // parts holds 32 entries, so a longer span is refused before the loop fills it.
    if (span > 32)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "register spans too many addresses");
    mi_u32 d = data_bits(cam);
    // The most significant part goes to the lowest address, matching the join in the read. With
    // 8-bit data, 0x1234 is sent as 0x12, then 0x34. A span of 1 passes the value uncut.
    for (mi_u32 i = 0; i < span; ++i)
        parts[i] = span == 1 ? *value : bus_part(*value, d, span - 1 - i);
    int rc = _common_writeSensorRegistersNolock(cam, reg->addr_space, reg->reg_addr, span, parts);
    _followAccessState(cam, reg, *value, 1, rc);
    return rc;
}

// ---- workers -----------------------------------------------------------------------

int _ReadSensorRegNolock(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value)
{
    if (!cam || !cam->context || !reg || !value)
        return MI_CAMERA_ERROR;
    _mi_reg_data_t *alias = nullptr;
    // The last argument is 1 for a read and 0 for a write. When the register is a window onto
    // another one, alias receives the register it reaches.
    int style = _findRamAlias(cam, reg, &alias, 1);
    mi_u32 useCache = _useRegCache(cam);
    // A window is looked up under the register it reaches, because the same window address can
    // stand for different registers over time.
    if (useCache && mi_GetRegCacheValueReg(cam, alias ? alias : reg, value) == MI_CAMERA_SUCCESS)
        return MI_CAMERA_SUCCESS;
    *value = 0;
    // Mode 2 answers from the cache alone: a miss is an error with value 0, and the bus isn't
    // touched.
    if (useCache == 2)
        return MI_CAMERA_ERROR;
    mi_u32 type = _regSpaceType(reg);
    // Tested after the cache, so a refused space can still be answered from a cached value.
    if (refused_type(type))
        return MI_CAMERA_ERROR;
    if (type != MI_REG_ADDR)
        return read_other_space(cam, reg, value);
    int rc = style == 55 ? _readDirectVarsNocache(cam, reg->reg_addr, window_bits(alias), 1, value)
                         : _readSensorRegsNocache(cam, reg, 1, value);
    if (rc != MI_CAMERA_SUCCESS) {
        *value = 0;
        return rc;
    }
    // Stored only after a successful transfer, so a failed read leaves the entry as it was.
    _SetRegCacheValueReg(cam, reg, *value);
    return MI_CAMERA_SUCCESS;
}

namespace {

// Writes the whole register, with no field mask. Other address spaces leave early; a sensor
// register is either plain (style 0) or a window, whose cache entries need more care.
int write_register(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 value)
{
    mi_u32 type = _regSpaceType(reg);
    if (refused_type(type))
        return MI_CAMERA_ERROR;
    if (type != MI_REG_ADDR)
        return write_other_space(cam, reg, value);
    _mi_reg_data_t *alias = nullptr;
    int style = _findRamAlias(cam, reg, &alias, 0);
    if (style == 0) {
        int rc = _writeSensorRegsNocache(cam, reg, &value);
        // The cache gets what the bus carried, not what the caller passed. Otherwise a cached read
        // after writing 0x1FF to an 8-bit register would differ from a bus read.
        if (rc == MI_CAMERA_SUCCESS)
            _SetRegCacheValueReg(cam, reg, carried(cam, reg, value));
        return rc;
    }
    // Writes go direct for two styles, while _ReadSensorRegNolock reads direct for style 55 only.
    const bool direct = style == 55 || style == 71;
    int rc = direct ? _writeDirectVarsNocache(cam, reg->reg_addr, window_bits(alias), 1, &value)
                    : _writeSensorRegsNocache(cam, reg, &value);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // The window's own entry follows too: it answers a cached read whenever
    // no aliased register resolves (state unknown, variable not described)
    // and on the styles whose reads never resolve one.
    mi_u32 stored = alias ? value & alias->mask : direct ? value : carried(cam, reg, value);
    // With an alias mask of 0x00FF, writing 0x1234 stores 0x34.
    _SetRegCacheValueReg(cam, reg, stored);
    // A resolved alias gets the same value, so reading it by its own name agrees with the window.
    // Without one, the register that changed isn't known and there is no single entry to update.
    if (alias)
        _SetRegCacheValueReg(cam, alias, stored);
    else
        _invalidateWindowReach(cam, reg, style);
    return rc;
}

} // namespace

namespace {

// Innermost open field write of this thread; the scopes form a list through outer. Being per
// thread, it needs no lock, and another thread's write can't pick up the mask.
thread_local mi_field_write_scope_t *t_fieldWrite = nullptr;

// A scope matches by record or by space, page and address, so a temporary record built for the
// same address is recognised too. A scope already taken, with a zero mask or made for a ship
// address never matches.
bool field_write_of(const mi_field_write_scope_t &s, const _mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (s.taken || s.cam != cam || s.mask == 0 || s.byShip)
        return false;
    return reg == s.reg || (_regSpaceType(reg) == s.type && reg->addr_space == s.page && reg->reg_addr == s.addr);
}

} // namespace

mi_field_write_scope_t::mi_field_write_scope_t(_mi_camera_t *camera, const _mi_reg_data_t *record, mi_u32 bits,
                                               mi_u32 cache)
    : cam(camera), reg(record), type(_regSpaceType(record)), page(record ? record->addr_space : 0),
      addr(record ? record->reg_addr : 0), mask(bits), useCache(cache), taken(false), byShip(false),
      outer(t_fieldWrite)
{
    t_fieldWrite = this;
}

// Here page holds the ship address. With byShip set, only mi_TakeShipFieldWriteMask can match this
// scope.
mi_field_write_scope_t::mi_field_write_scope_t(_mi_camera_t *camera, mi_ship_reg_t at, mi_u32 bits)
    : cam(camera), reg(nullptr), type(0), page(at.ship), addr(at.addr), mask(bits), useCache(0), taken(false),
      byShip(true), outer(t_fieldWrite)
{
    t_fieldWrite = this;
}

// reg is null when the address isn't described; the match then rests on type, page and address.
mi_field_write_scope_t::mi_field_write_scope_t(_mi_camera_t *camera, mi_u32 spaceType, mi_u32 spaceValue,
                                               mi_u32 address, mi_u32 bits, mi_u32 cache)
    : cam(camera), reg(mi_FindRegisterAddr(camera, address, spaceValue, spaceType)), type(spaceType),
      page(spaceValue), addr(address), mask(bits), useCache(cache), taken(false), byShip(false),
      outer(t_fieldWrite)
{
    t_fieldWrite = this;
}

mi_field_write_scope_t::~mi_field_write_scope_t()
{
    // Restores the enclosing scope, so scopes must end in reverse order of creation and on the
    // thread that made them.
    t_fieldWrite = outer;
}

// Searches from the innermost scope outwards and uses up the first match. Without a match it
// answers all ones, meaning a write of the whole register, and leaves *useCache alone.
mi_u32 mi_TakeFieldWriteMask(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *useCache)
{
    for (mi_field_write_scope_t *s = t_fieldWrite; s && reg; s = s->outer) {
        if (!field_write_of(*s, cam, reg))
            continue;
        // Marking it taken ends the loop between _WriteSensorRegNolock and
        // _WriteSensorRegMaskedNolock: the second pass finds no mask here and goes on to
        // write_register.
        s->taken = true;
        if (useCache)
            *useCache = s->useCache;
        return s->mask;
    }
    return ~0u;
}

// Works like mi_TakeFieldWriteMask, but for scopes made with a ship address, and it hands back no
// cache mode.
mi_u32 mi_TakeShipFieldWriteMask(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr)
{
    for (mi_field_write_scope_t *s = t_fieldWrite; s; s = s->outer) {
        if (s->taken || !s->byShip || s->cam != cam || s->mask == 0 || s->page != ship || s->addr != addr)
            continue;
        s->taken = true;
        return s->mask;
    }
    return ~0u;
}

// If a field write is open for this register, only its bits may change, so the write becomes a
// read-modify-write. The value must already have its bits at the field's position.
int _WriteSensorRegNolock(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 value)
{
    if (!cam || !cam->context || !reg)
        return MI_CAMERA_ERROR;
    mi_u32 useCache = 0;
    const mi_u32 mask = mi_TakeFieldWriteMask(cam, reg, &useCache);
    if (mask != ~0u)
        return _WriteSensorRegMaskedNolock(cam, reg, mask, value, useCache, nullptr, nullptr);
    return write_register(cam, reg, value);
}

namespace {

bool has_text(const char *text)
{
    return text && *text;
}

} // namespace

int _ReadSensorRegStrNolock(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 *value)
{
    if (!value)
        return MI_CAMERA_ERROR;
    *value = 0;
    _mi_reg_data_t *reg = mi_FindRegister(cam, regName);
    // The bitfield is searched only once the register is found, so an unknown register isn't
    // logged twice. A null or empty bitfield name means the whole register.
    mi_bitfield_t *bf = reg && has_text(bitfieldName) ? mi_FindBitfield(cam, regName, bitfieldName) : nullptr;
    if (!reg || (has_text(bitfieldName) && !bf))
        return MI_CAMERA_ERROR;
    int rc = _ReadSensorRegNolock(cam, reg, value);
    if (bf)
        *value = _BitValue(*value, bf->mask);
    return rc;
}

// A read-modify-write of a bitfield. The new bits are masked to the field:
// a value too wide for it must not spill into the neighbouring fields.
int _WriteSensorRegStrNolock(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 value)
{
    _mi_reg_data_t *reg = mi_FindRegister(cam, regName);
    if (!reg)
        return MI_CAMERA_ERROR;
    if (!has_text(bitfieldName))
        return _WriteSensorRegNolock(cam, reg, value);
    mi_bitfield_t *bf = mi_FindBitfield(cam, regName, bitfieldName);
    if (!bf)
        return MI_CAMERA_ERROR;
    // The old value may come from the cache only with a register address size of 8; otherwise mode
    // 0 is asked for.
    return _WriteSensorRegMaskedNolock(cam, reg, bf->mask, _RegValue(value, bf->mask),
                                       cam->sensor->reg_addr_size == 8 ? 1 : 0, nullptr, nullptr);
}

// Merges bits into the current value: old 0x1234, mask 0x00F0 and bits 0x0050 give 0x1254. Bits
// outside the mask are ignored, so the caller may pass a wider value.
int _WriteSensorRegMaskedNolock(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 mask, mi_u32 bits, mi_u32 useCache,
                                mi_u32 *oldValue, mi_u32 *newValue)
{
    mi_u32 old = 0;
    int rc;
    {
        // The inner block ends this scope before the write, so the cache mode applies to the read
        // alone.
        mi_reg_cache_scope_t read(useCache);
        rc = _ReadSensorRegNolock(cam, reg, &old);
    }
    // Handed out before the result is checked, so oldValue is set even after a failed read.
    // newValue is then left untouched and nothing is written.
    if (oldValue)
        *oldValue = old;
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    const mi_u32 value = (bits & mask) | (old & ~mask);
    if (newValue)
        *newValue = value;
    // Must be a named object: a temporary would end with its own statement, before the write below
    // runs.
    mi_written_bits_scope_t written(cam, reg, mask);
    return _WriteSensorRegNolock(cam, reg, value);
}

// ---- public calls ----------------------------------------------------------------

int mi_ReadSensorReg(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value)
{
    if (!cam || !cam->context || !value)
        return MI_CAMERA_ERROR;
    // Held until return. The Nolock workers expect the caller to hold it, so outside calls enter
    // through these public functions.
    mi_reg_lock_t lock(cam);
    int rc = _ReadSensorRegNolock(cam, reg, value);
    if (rc != MI_CAMERA_SUCCESS)
        *value = 0;
    return rc;
}

int mi_WriteSensorReg(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 value)
{
    if (!cam || !cam->context)
        return MI_CAMERA_ERROR;
    mi_reg_lock_t lock(cam);
    return _WriteSensorRegNolock(cam, reg, value);
}

int mi_ReadSensorRegStr(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 *value)
{
    if (!cam || !cam->context || !value)
        return MI_CAMERA_ERROR;
    // The name look-up runs under the lock too, so look-up and transfer are one step for other
    // users of the lock.
    mi_reg_lock_t lock(cam);
    int rc = _ReadSensorRegStrNolock(cam, regName, bitfieldName, value);
    if (rc != MI_CAMERA_SUCCESS)
        *value = 0;
    return rc;
}

int mi_WriteSensorRegStr(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 value)
{
    if (!cam || !cam->context)
        return MI_CAMERA_ERROR;
    mi_reg_lock_t lock(cam);
    return _WriteSensorRegStrNolock(cam, regName, bitfieldName, value);
}

int mi_ReadSensorRegCache(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 useCache, mi_u32 *value)
{
    if (!cam || !cam->context || !value)
        return MI_CAMERA_ERROR;
    // Wraps one call in a cache mode and then restores normal behaviour as it leaves; the lock is
    // taken inside mi_ReadSensorReg.
    mi_reg_cache_scope_t scope(useCache);
    return mi_ReadSensorReg(cam, reg, value);
}

int mi_ReadSensorRegStrCache(_mi_camera_t *cam, const char *regName, const char *bitfieldName, mi_u32 useCache,
                             mi_u32 *value)
{
    if (!cam || !cam->context || !value)
        return MI_CAMERA_ERROR;
    mi_reg_cache_scope_t scope(useCache);
    return mi_ReadSensorRegStr(cam, regName, bitfieldName, value);
}

int mi_WriteSensorRegMasked(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 mask, mi_u32 bits, mi_u32 useCache,
                            mi_u32 *oldValue, mi_u32 *newValue)
{
    if (!cam || !cam->context || !reg)
        return MI_CAMERA_ERROR;
    // One lock covers both the read and the write. With two separate locks, another thread could
    // change a neighbouring field in between and lose it to the old value.
    mi_reg_lock_t lock(cam);
    return _WriteSensorRegMaskedNolock(cam, reg, mask, bits, useCache, oldValue, newValue);
}

int mi_ReadSensorRegAddr(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 size, mi_u32 *value)
{
    // Both records live in this frame because reg may point at them until the read returns.
    _mi_reg_data_t storage;
    _mi_addr_space_t space;
    _mi_reg_data_t *reg = _makeRegDataStruct(cam, &storage, &space, type, page, addr, size);
    return mi_ReadSensorReg(cam, reg, value);
}

int mi_WriteSensorRegAddr(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 size, mi_u32 value)
{
    _mi_reg_data_t storage;
    _mi_addr_space_t space;
    _mi_reg_data_t *reg = _makeRegDataStruct(cam, &storage, &space, type, page, addr, size);
    return mi_WriteSensorReg(cam, reg, value);
}

// ---- page select -------------------------------------------------------------------

namespace {

// What the select register must hold for the page; false when nothing is
// to be written. An array imager's page is a set of imagers: a read selects
// the lowest one by index, a write all of them by the set.
bool select_value(_mi_camera_t *cam, mi_u32 page, int direction, mi_u32 *value)
{
    // For any other sensor the page number is the select value itself, page 0 included.
    if (!mi_IsArrayImager(cam)) {
        *value = page;
        return true;
    }
    if (direction == 0) {
        *value = page;
        return page != 0;
    }
    // Page 0x000C names imagers 2 and 3: a read selects 2, a write sends 0x000C. The zero test
    // must come first because __builtin_ctz is undefined for 0.
    mi_u32 bits = page & 0xFFFF;
    if (!bits)
        return false;
    *value = static_cast<mi_u32>(__builtin_ctz(bits));
    return true;
}

// A nonzero direction is a read. Reads and writes have separate select registers and remembered
// values, so changing one leaves the other valid.
int cached_select(_mi_camera_t *cam, int direction)
{
    return direction ? _GetCachedReadAddrSpaceValue(cam) : _GetCachedWriteAddrSpaceValue(cam);
}

int write_select(_mi_camera_t *cam, mi_u32 selectReg, mi_u32 value)
{
    if (!mi_IsArrayImager(cam))
        return _common_writeRegisterNolock(cam, cam->sensor->ship_addr, selectReg, value);
    // The array imager's select is written with 16-bit data whatever size the thread has set. The
    // old size is put back even if the write fails, or later transfers of this thread would use
    // 16.
    _mi_thread_context_t *entry = _thread_local_context(cam);
    mi_u32 saved = entry->dataSize;
    entry->dataSize = 16;
    int rc = _common_writeRegisterNolock(cam, cam->sensor->ship_addr, selectReg, value);
    entry->dataSize = saved;
    return rc;
}

} // namespace

// The select write's own failure is left to the transfer that follows, which
// reports its result; only a select that took effect is remembered.
int _updateAddrSpace(_mi_camera_t *cam, mi_u32 page, int direction)
{
    // A missing camera, context, sensor or list ends up as select register 0, which means there is
    // nothing to select and counts as success.
    const _mi_addr_space_list_t *list = cam && cam->context && cam->sensor ? cam->sensor->addr_spaces : nullptr;
    mi_u32 selectReg = !list ? 0 : (direction ? list->read_select_reg : list->write_select_reg);
    mi_u32 value = 0;
    if (!selectReg || !select_value(cam, page, direction, &value))
        return MI_CAMERA_SUCCESS;
    // The cached value is an int, so a page of 0xFFFFFFFF would equal a cached -1. It is excluded
    // and so always written.
    bool known = cached_select(cam, direction) == static_cast<int>(value) && value != 0xFFFFFFFFu;
    // With the cache off, the select goes out before each transfer, even for an unchanged page.
    if (_useRegCache(cam) && known)
        return MI_CAMERA_SUCCESS;
    if (write_select(cam, selectReg, value) != MI_CAMERA_SUCCESS)
        return MI_CAMERA_SUCCESS;
    if (direction)
        _SetCachedReadAddrSpaceValue(cam, value);
    else
        _SetCachedWriteAddrSpaceValue(cam, value);
    return MI_CAMERA_SUCCESS;
}
