// Processor access styles, the access state and the RAM aliases.
#include "mi_mcustyle.h"
#include "mi_access.h"
#include "mi_modes.h"
#include "mi_regcache.h"
#include "mi_reglookup.h"
#include "mi_sensorreg.h"

#include <initializer_list>

namespace {

bool one_of(mi_u32 type, std::initializer_list<mi_u32> types)
{
    for (mi_u32 t : types)
        if (t == type)
            return true;
    return false;
}

bool has(_mi_camera_t *cam, const char *name)
{
    return mi_ExistsRegister(cam, name) != 0;
}

bool named(const _mi_reg_data_t *reg, const char *name)
{
    return osal_stricmp(reg->unique_desc, name) == 0;
}

} // namespace

int mi_McuDirectStyle(_mi_camera_t *cam)
{
    if (!cam || !cam->context || !cam->sensor)
        return 0;
    mi_u32 allowed = 1;
    if (cam->getMode && cam->getMode(cam, MI_DIRECT_VAR_ACCESS, &allowed) == MI_CAMERA_SUCCESS && allowed == 0)
        return 0;
    mi_u32 type = cam->sensor->sensor_type;
    if (type == 0 || type == 19)
        return has(cam, "MCU_VARIABLE_DATA0") ? 55 : (has(cam, "ADVANCED_BASE") ? 71 : 0);
    if (one_of(type, {55, 61, 66, 68, 72, 75, 76, 79, 95, 99, 104, 115}))
        return 55;
    if (type == 54)
        return cam->sensor->version >= 2 ? 55 : 0;
    return one_of(type, {71, 103, 110, 111, 119}) ? 71 : 0;
}

int mi_McuAddrStyle(_mi_camera_t *cam)
{
    if (!cam || !cam->context || !cam->sensor)
        return 0;
    if (int direct = mi_McuDirectStyle(cam))
        return direct;
    mi_u32 type = cam->sensor->sensor_type;
    if (type == 0 || type == 19) {
        if (has(cam, "PHYSICAL_ADDR_ACCESS"))
            return 44;
        if (has(cam, "MCU_VARIABLE_DATA0"))
            return 54;
        return has(cam, "MCU_DATA_0") ? 16 : 0;
    }
    if (one_of(type, {16, 23, 37, 38, 39, 45, 47, 74, 106}))
        return 16;
    if (one_of(type, {44, 46, 56, 62}))
        return 44;
    return one_of(type, {54, 55, 61, 66, 68, 72, 75, 76, 79, 95, 99, 104, 115}) ? 54 : 0;
}

// ---- access state ------------------------------------------------------------------

namespace {

mi_u32 *xdma_word(_mi_common_context_t *ctx, mi_xdma_word which)
{
    mi_global_context_t *g = ctx ? ctx->global : nullptr;
    if (!g)
        return nullptr;
    switch (which) {
    case MI_XDMA_W_LOGICAL:
        return &g->xdmaLogical;
    case MI_XDMA_W_REGION:
        return &g->xdmaPhyRegion;
    case MI_XDMA_W_A15:
        return &g->xdmaPhyA15;
    default:
        return &g->xdmaAdvBase;
    }
}

} // namespace

mi_u32 _xdmaGet(_mi_camera_t *cam, mi_xdma_word which)
{
    mi_u32 *word = xdma_word(cam ? cam->context : nullptr, which);
    return word ? *word : MI_XDMA_UNKNOWN;
}

void _xdmaSet(_mi_camera_t *cam, mi_xdma_word which, mi_u32 value)
{
    if (mi_u32 *word = xdma_word(cam ? cam->context : nullptr, which))
        *word = value;
}

void _setAccessCtlStat(_mi_common_context_t *ctx, mi_u32 value)
{
    if (mi_u32 *region = xdma_word(ctx, MI_XDMA_W_REGION))
        *region = (value >> 6) & 3;
    if (mi_u32 *a15 = xdma_word(ctx, MI_XDMA_W_A15))
        *a15 = value & 1;
}

namespace {

// Where the processor's window points.
const char *const kAddressRegisters[] = {"MCU_ADDRESS", "PHYSICAL_ADDR_ACCESS", "LOGICAL_ADDRESS_ACCESS",
                                         "PHYSICAL_ADDRESS_ACCESS"};

bool address_register(const _mi_reg_data_t *reg)
{
    for (const char *name : kAddressRegisters)
        if (named(reg, name))
            return true;
    return false;
}

// The addressing registers whose writes the access state follows.
bool addressing_register(const _mi_reg_data_t *reg)
{
    return address_register(reg) || named(reg, "ACCESS_CTL_STAT") || named(reg, "ADVANCED_BASE");
}

// The address register a window of the style reads in the mode given; style
// 16 has one for both modes.
const char *address_register_of(int style, bool logical)
{
    if (style == 16)
        return "MCU_ADDRESS";
    if (style == 44)
        return logical ? "MCU_ADDRESS" : "PHYSICAL_ADDR_ACCESS";
    return logical ? "LOGICAL_ADDRESS_ACCESS" : "PHYSICAL_ADDRESS_ACCESS";
}

// ---- addresses in doubt ------------------------------------------------------------
//
// A failed write of an address register may have reached the chip and lost
// only its acknowledge: the register then holds the address before (which
// its cache keeps) or the one tried. Its entry is marked unsure, and what
// the tried address names is marked as tried, which a window may reach
// until no address register is unsure any more.

mi_reg_cache_entry_t *entry_of(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    const _mi_sensor_t *sensor = cam->sensor;
    _mi_common_context_t *ctx = cam->context;
    if (!reg || !sensor->regs || !ctx->regCache || reg < sensor->regs || reg >= sensor->regs + sensor->num_regs)
        return nullptr;
    const mi_u32 i = static_cast<mi_u32>(reg - sensor->regs);
    return i < ctx->regCacheCount ? &ctx->regCache[i] : nullptr;
}

bool unsure(_mi_camera_t *cam, const char *name)
{
    const mi_reg_cache_entry_t *e = entry_of(cam, _registerLookup(cam, -1, name));
    return e && (e->flags & MI_REG_CACHE_UNSURE);
}

// A write of an address register that held: the chip holds what it cached.
void settle(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    mi_reg_cache_entry_t *e = entry_of(cam, reg);
    if (!e || !(e->flags & MI_REG_CACHE_UNSURE))
        return;
    e->flags &= ~MI_REG_CACHE_UNSURE;
    for (const char *name : kAddressRegisters)
        if (unsure(cam, name))
            return;
    for (mi_u32 i = 0; i < cam->context->regCacheCount; ++i)
        cam->context->regCache[i].flags &= ~MI_REG_CACHE_TRIED;
}

void doubt(_mi_camera_t *cam, int style, const _mi_reg_data_t *reg, mi_u32 tried);

void follow_write(_mi_camera_t *cam, int style, const _mi_reg_data_t *reg, mi_u32 value, bool ok)
{
    mi_u32 unknown = MI_XDMA_UNKNOWN;
    if (style == 71) {
        if (named(reg, "ADVANCED_BASE"))
            _xdmaSet(cam, MI_XDMA_W_BASE, ok ? value : unknown);
        return;
    }
    if (style != 16 && style != 44 && style != 54 && style != 55)
        return;
    if (style != 16 && named(reg, "ACCESS_CTL_STAT")) {
        if (ok) {
            _setAccessCtlStat(cam->context, value);
        } else {
            _xdmaSet(cam, MI_XDMA_W_REGION, unknown);
            _xdmaSet(cam, MI_XDMA_W_A15, unknown);
        }
        return;
    }
    const bool toLogical = named(reg, address_register_of(style, true));
    if (!toLogical && !named(reg, address_register_of(style, false)))
        return;
    if (style != 16) // style 16 keeps the mode in the address itself
        _xdmaSet(cam, MI_XDMA_W_LOGICAL, ok ? (toLogical ? 1 : 0) : unknown);
    if (ok)
        settle(cam, reg);
    else
        doubt(cam, style, reg, value);
}

// A failed read tells nothing about the device: the state stays as it was.
void follow_read(_mi_camera_t *cam, int style, const _mi_reg_data_t *reg, mi_u32 value)
{
    if (style == 71 && named(reg, "ADVANCED_BASE")) {
        _xdmaSet(cam, MI_XDMA_W_BASE, value);
    } else if ((style == 44 || style == 54 || style == 55) && named(reg, "ACCESS_CTL_STAT")) {
        _xdmaSet(cam, MI_XDMA_W_LOGICAL, (value & 4) ? 0 : 1);
        _setAccessCtlStat(cam->context, value);
    }
}

} // namespace

void _followAccessState(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 value, int write, int rc)
{
    if (!cam || !cam->context || !reg || !addressing_register(reg))
        return;
    int style = mi_McuAddrStyle(cam);
    if (write)
        follow_write(cam, style, reg, value, rc == MI_CAMERA_SUCCESS);
    else if (rc == MI_CAMERA_SUCCESS)
        follow_read(cam, style, reg, value);
}

void _updateDirectAccess(_mi_camera_t *cam)
{
    if (!cam || !cam->context || !cam->sensor)
        return;
    _getRegisterLock(cam);
    int style = mi_McuAddrStyle(cam);
    const char *name = style == 71 ? "ADVANCED_BASE" : (style == 44 || style == 54 || style == 55 ? "ACCESS_CTL_STAT" : nullptr);
    _mi_reg_data_t *reg = name ? mi_FindRegister(cam, name) : nullptr;
    mi_u32 value = 0;
    if (reg)
        _readSensorRegsNocache(cam, reg, 1, &value);
    _releaseRegisterLock(cam);
}

// ---- direct transfers ----------------------------------------------------------------

namespace {

int direct_transfer(_mi_camera_t *cam, mi_u32 busAddr, mi_u32 bits, mi_u32 count, mi_u32 *values, bool write)
{
    if (!cam || !cam->context || !cam->sensor || (count && !values))
        return MI_CAMERA_ERROR;
    mi_u32 savedAddr = 0, savedData = 0;
    mi_getMode(cam, MI_REG_ADDR_SIZE, &savedAddr);
    mi_getMode(cam, MI_REG_DATA_SIZE, &savedData);
    mi_setMode(cam, MI_REG_ADDR_SIZE, cam->sensor->reg_addr_size);
    mi_setMode(cam, MI_REG_DATA_SIZE, bits);
    mi_u32 ship = cam->sensor->ship_addr;
    int rc = write ? _common_writeRegistersNolock(cam, ship, busAddr, count, values)
                   : _common_readRegistersNolock(cam, ship, busAddr, count, values);
    mi_setMode(cam, MI_REG_ADDR_SIZE, savedAddr);
    mi_setMode(cam, MI_REG_DATA_SIZE, savedData);
    return rc;
}

} // namespace

int _readDirectVarsNocache(_mi_camera_t *cam, mi_u32 busAddr, mi_u32 bits, mi_u32 count, mi_u32 *values)
{
    return direct_transfer(cam, busAddr, bits, count, values, false);
}

int _writeDirectVarsNocache(_mi_camera_t *cam, mi_u32 busAddr, mi_u32 bits, mi_u32 count, mi_u32 *values)
{
    return direct_transfer(cam, busAddr, bits, count, values, true);
}

// ---- RAM aliases -----------------------------------------------------------------------

namespace {

// What a window reaches: a variable (driver, offset) or a memory location.
struct window_target_t {
    bool logical;
    mi_u32 driver, offset, memAddr, region;
};

mi_u32 cached_value(_mi_camera_t *cam, const char *name)
{
    mi_u32 value = 0;
    if (_mi_reg_data_t *reg = _registerLookup(cam, -1, name))
        mi_GetRegCacheValueReg(cam, reg, &value);
    return value;
}

// Every window is one of these names or sits at a bus address of 0x8000 or
// above; anything else is answered without working the style out.
bool may_be_window(const _mi_reg_data_t *reg)
{
    return reg->reg_addr >= 0x8000 || named(reg, "MCU_DATA_0") || named(reg, "MCU_VARIABLE_DATA0");
}

bool state_known(_mi_camera_t *cam)
{
    return _xdmaGet(cam, MI_XDMA_W_LOGICAL) != MI_XDMA_UNKNOWN && _xdmaGet(cam, MI_XDMA_W_A15) != MI_XDMA_UNKNOWN;
}

// What an address register value names. Style 16 packs the mode into bits
// 14..13 and a narrower address.
window_target_t decoded(int style, bool logical, mi_u32 v, mi_u32 a15, mi_u32 region)
{
    if (style == 16)
        return {((v >> 13) & 3) != 0, (v >> 8) & 0x1F, v & 0xFF, v & 0x1FFF, region};
    return {logical, (v >> 10) & 0x1F, v & 0x3FF, (v & 0x7FFF) | (a15 << 15), region};
}

// Whether a window of the style reaches one known place: the mode and bit
// 15 known (style 16 has the mode in its address) and the address register
// of the mode not left in doubt by a failed write.
bool address_sure(_mi_camera_t *cam, int style)
{
    if (style != 16 && !state_known(cam))
        return false;
    return !unsure(cam, address_register_of(style, _xdmaGet(cam, MI_XDMA_W_LOGICAL) != 0));
}

// Styles 16, 44 and 54: the address register of the current mode.
window_target_t decode_latched(_mi_camera_t *cam, int style)
{
    const bool logical = _xdmaGet(cam, MI_XDMA_W_LOGICAL) != 0;
    return decoded(style, logical, cached_value(cam, address_register_of(style, logical)), _xdmaGet(cam, MI_XDMA_W_A15),
                   _xdmaGet(cam, MI_XDMA_W_REGION));
}

window_target_t decode_direct(_mi_camera_t *cam, mi_u32 addr)
{
    return decoded(55, _xdmaGet(cam, MI_XDMA_W_LOGICAL) != 0, addr, _xdmaGet(cam, MI_XDMA_W_A15),
                   _xdmaGet(cam, MI_XDMA_W_REGION));
}

_mi_reg_data_t *target_register(_mi_camera_t *cam, const window_target_t &t)
{
    return t.logical ? mi_FindRegisterAddr(cam, t.offset, t.driver, MI_MCU_ADDR)
                     : mi_FindRegisterAddr(cam, t.memAddr, t.region, MI_SFR_ADDR);
}

bool single_named(const _mi_reg_data_t *reg, const char *name)
{
    return named(reg, name) && reg->addr_span <= 1;
}

// A window's style (0 when the register is none) and, when the access state
// lets it be known, what its first value reaches.
struct window_t {
    int style = 0;
    bool known = false;
    window_target_t target{};
};

window_t window_16_44(_mi_camera_t *cam, int style, const _mi_reg_data_t *reg)
{
    if (!single_named(reg, "MCU_DATA_0"))
        return {};
    if (!address_sure(cam, style))
        return {style, false, {}};
    return {style, true, decode_latched(cam, style)};
}

window_t window_54_55(_mi_camera_t *cam, const _mi_reg_data_t *reg, int lookup)
{
    const _mi_sensor_t *sensor = cam->sensor;
    if (reg->reg_addr < 0x8000 || (sensor->sensor_type == 54 && sensor->version < 2)) {
        if (!single_named(reg, "MCU_VARIABLE_DATA0") || lookup)
            return {};
        if (!address_sure(cam, 54))
            return {54, false, {}};
        return {54, true, decode_latched(cam, 54)};
    }
    if (!state_known(cam))
        return {55, false, {}};
    return {55, true, decode_direct(cam, reg->reg_addr)};
}

window_t window_71(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (reg->reg_addr < 0xE000 || reg->reg_addr > 0xEFFF)
        return {};
    mi_u32 base = _xdmaGet(cam, MI_XDMA_W_BASE);
    if (base == MI_XDMA_UNKNOWN)
        return {71, false, {}};
    return {71, true, {false, 0, 0, base + (reg->reg_addr & 0xFFF), _xdmaGet(cam, MI_XDMA_W_REGION)}};
}

window_t window_of(_mi_camera_t *cam, const _mi_reg_data_t *reg, int lookup)
{
    if (!cam || !cam->context || !cam->sensor || !reg || _regSpaceType(reg) != MI_REG_ADDR || !may_be_window(reg))
        return {};
    switch (int style = mi_McuAddrStyle(cam)) {
    case 16:
    case 44:
        return window_16_44(cam, style, reg);
    case 54:
    case 55:
        return window_54_55(cam, reg, lookup);
    case 71:
        return window_71(cam, reg);
    default:
        return {};
    }
}

} // namespace

int _findRamAlias(_mi_camera_t *cam, const _mi_reg_data_t *reg, _mi_reg_data_t **alias, int lookup)
{
    if (!alias)
        return 0;
    *alias = nullptr;
    const window_t w = window_of(cam, reg, lookup);
    if (w.known)
        *alias = target_register(cam, w.target);
    return w.style;
}

int _windowTarget(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *type, mi_u32 *page, mi_u32 *addr)
{
    const window_t w = window_of(cam, reg, 0);
    if (!w.known)
        return w.style ? -1 : 0;
    const window_target_t &t = w.target;
    *type = t.logical ? static_cast<mi_u32>(MI_MCU_ADDR) : static_cast<mi_u32>(MI_SFR_ADDR);
    *page = t.logical ? t.driver : t.region;
    *addr = t.logical ? t.offset : t.memAddr;
    return w.style;
}

// ---- what an unresolved window write may have reached ------------------------------------

namespace {

// Described variables and memory a window write may have reached while its
// place was unknown: memory in any region, and with address bit 15 (or, on
// style 71, every bit above the window) either way; and, while an address
// is in doubt, whatever the failed writes tried.
struct window_reach_t {
    bool var = false;
    mi_u32 driver = 0, offset = 0;
    bool mem = false;
    mi_u32 memAddr = 0, memMask = ~0u;
    mi_u32 bytes = 2; // a window that resolves nothing moves 16 bits
    bool tried = false;
};

// The variable a logical address names, or the memory a physical one does.
window_reach_t named_by(int style, bool logical, mi_u32 address)
{
    const window_target_t t = decoded(style, logical, address, 0, 0);
    window_reach_t w;
    w.var = t.logical;
    w.driver = t.driver;
    w.offset = t.offset;
    w.mem = !t.logical;
    w.memAddr = t.memAddr;
    w.memMask = ~0x8000u;
    return w;
}

// The variable the logical address names and the memory the physical one
// does, whichever mode is not known to be off.
window_reach_t either_mode(_mi_camera_t *cam, int style, mi_u32 logical, mi_u32 physical)
{
    const mi_u32 mode = _xdmaGet(cam, MI_XDMA_W_LOGICAL);
    window_reach_t w = named_by(style, true, logical);
    const window_reach_t m = named_by(style, false, physical);
    w.var = mode != 0;
    w.mem = mode != 1;
    w.memAddr = m.memAddr;
    return w;
}

// With its place known a window that resolves nothing reaches nothing
// described.
window_reach_t reach_of(_mi_camera_t *cam, int style, const _mi_reg_data_t *reg)
{
    window_reach_t w;
    switch (style) {
    case 16:
    case 44:
    case 54:
        if (address_sure(cam, style))
            return {};
        w = style == 16 ? named_by(16, true, cached_value(cam, "MCU_ADDRESS"))
                        : either_mode(cam, style, cached_value(cam, address_register_of(style, true)),
                                      cached_value(cam, address_register_of(style, false)));
        w.tried = true;
        return w;
    case 55:
        return state_known(cam) ? w : either_mode(cam, 55, reg->reg_addr, reg->reg_addr);
    case 71:
        if (_xdmaGet(cam, MI_XDMA_W_BASE) != MI_XDMA_UNKNOWN)
            return {};
        w.mem = true;
        w.memAddr = reg->reg_addr & 0xFFF;
        w.memMask = 0xFFF;
        return w;
    default:
        return {};
    }
}

bool bytes_overlap(mi_u32 a, mi_u32 aBytes, mi_u32 b, mi_u32 bBytes)
{
    return a < b + bBytes && b < a + aBytes;
}

bool reached(_mi_camera_t *cam, const window_reach_t &w, const _mi_reg_data_t &r)
{
    const mi_reg_cache_entry_t *e = entry_of(cam, &r);
    if (w.tried && e && (e->flags & MI_REG_CACHE_TRIED))
        return true;
    const mi_u32 bytes = static_cast<mi_u32>(_varMaskToIs8(r.mask));
    switch (_regSpaceType(&r)) {
    case MI_MCU_ADDR:
        return w.var && _addr_space_match(cam, r.addr_space_rec, MI_MCU_ADDR, w.driver) &&
               bytes_overlap(r.reg_addr, bytes, w.offset, w.bytes);
    case MI_SFR_ADDR:
        return w.mem && bytes_overlap(r.reg_addr & w.memMask, bytes, w.memAddr, w.bytes);
    default:
        return false;
    }
}

void each_reached(_mi_camera_t *cam, const window_reach_t &w, void (*each)(_mi_camera_t *, int index))
{
    for (mi_u32 i = 0; (w.var || w.mem || w.tried) && i < cam->sensor->num_regs; ++i)
        if (reached(cam, w, cam->sensor->regs[i]))
            each(cam, static_cast<int>(i));
}

void mark_stale(_mi_camera_t *cam, int index)
{
    mi_InvalidateRegCacheReg(cam, &cam->sensor->regs[index]);
}

void mark_tried(_mi_camera_t *cam, int index)
{
    mark_stale(cam, index);
    if (mi_reg_cache_entry_t *e = entry_of(cam, &cam->sensor->regs[index]))
        e->flags |= MI_REG_CACHE_TRIED;
}

// The tried address's place is marked stale at once, and again by each
// window write while the address is in doubt.
void doubt(_mi_camera_t *cam, int style, const _mi_reg_data_t *reg, mi_u32 tried)
{
    if (mi_reg_cache_entry_t *e = entry_of(cam, reg))
        e->flags |= MI_REG_CACHE_UNSURE;
    each_reached(cam, named_by(style, named(reg, address_register_of(style, true)), tried), mark_tried);
}

} // namespace

void _invalidateWindowReach(_mi_camera_t *cam, const _mi_reg_data_t *reg, int style)
{
    if (!cam || !cam->context || !cam->sensor || !reg)
        return;
    each_reached(cam, reach_of(cam, style, reg), mark_stale);
}

void _windowReach(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 bytes, void (*each)(_mi_camera_t *, int))
{
    if (!cam || !cam->context || !cam->sensor || !reg || !each)
        return;
    const window_t win = window_of(cam, reg, 0);
    if (win.style == 0 || win.known)
        return;
    window_reach_t w = reach_of(cam, win.style, reg);
    w.bytes = bytes;
    each_reached(cam, w, each);
}
