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

void forget_tried_address(_mi_camera_t *cam, bool logical, mi_u32 address);

// The addressing registers whose writes the access state follows.
bool addressing_register(const _mi_reg_data_t *reg)
{
    for (const char *name : {"ACCESS_CTL_STAT", "MCU_ADDRESS", "PHYSICAL_ADDR_ACCESS", "LOGICAL_ADDRESS_ACCESS",
                             "PHYSICAL_ADDRESS_ACCESS", "ADVANCED_BASE"})
        if (named(reg, name))
            return true;
    return false;
}

void follow_write(_mi_camera_t *cam, int style, const _mi_reg_data_t *reg, mi_u32 value, bool ok)
{
    mi_u32 unknown = MI_XDMA_UNKNOWN;
    if (style == 71) {
        if (named(reg, "ADVANCED_BASE"))
            _xdmaSet(cam, MI_XDMA_W_BASE, ok ? value : unknown);
        return;
    }
    if (style != 44 && style != 54 && style != 55)
        return;
    const char *physical = style == 44 ? "PHYSICAL_ADDR_ACCESS" : "PHYSICAL_ADDRESS_ACCESS";
    const char *logical = style == 44 ? "MCU_ADDRESS" : "LOGICAL_ADDRESS_ACCESS";
    if (named(reg, "ACCESS_CTL_STAT")) {
        if (ok) {
            _setAccessCtlStat(cam->context, value);
        } else {
            _xdmaSet(cam, MI_XDMA_W_REGION, unknown);
            _xdmaSet(cam, MI_XDMA_W_A15, unknown);
        }
    } else if (named(reg, physical) || named(reg, logical)) {
        const bool toLogical = named(reg, logical);
        _xdmaSet(cam, MI_XDMA_W_LOGICAL, ok ? (toLogical ? 1 : 0) : unknown);
        if (!ok)
            forget_tried_address(cam, toLogical, value);
    }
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

// Styles 44 and 54: the address register of the current mode.
window_target_t decode_latched(_mi_camera_t *cam, const char *logicalReg, const char *physicalReg)
{
    bool logical = _xdmaGet(cam, MI_XDMA_W_LOGICAL) != 0;
    mi_u32 v = cached_value(cam, logical ? logicalReg : physicalReg);
    mi_u32 a15 = _xdmaGet(cam, MI_XDMA_W_A15);
    return {logical, (v >> 10) & 0x1F, v & 0x3FF, (v & 0x7FFF) | (a15 << 15), _xdmaGet(cam, MI_XDMA_W_REGION)};
}

window_target_t decode_style16(_mi_camera_t *cam)
{
    mi_u32 v = cached_value(cam, "MCU_ADDRESS");
    return {((v >> 13) & 3) != 0, (v >> 8) & 0x1F, v & 0xFF, v & 0x1FFF, _xdmaGet(cam, MI_XDMA_W_REGION)};
}

window_target_t decode_direct(_mi_camera_t *cam, mi_u32 addr)
{
    mi_u32 a15 = _xdmaGet(cam, MI_XDMA_W_A15);
    return {_xdmaGet(cam, MI_XDMA_W_LOGICAL) != 0, (addr >> 10) & 0x1F, addr & 0x3FF, (addr & 0x7FFF) | (a15 << 15),
            _xdmaGet(cam, MI_XDMA_W_REGION)};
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
    if (style == 16)
        return {style, true, decode_style16(cam)};
    if (!state_known(cam))
        return {style, false, {}};
    return {style, true, decode_latched(cam, "MCU_ADDRESS", "PHYSICAL_ADDR_ACCESS")};
}

window_t window_54_55(_mi_camera_t *cam, const _mi_reg_data_t *reg, int lookup)
{
    const _mi_sensor_t *sensor = cam->sensor;
    const bool known = state_known(cam);
    if (reg->reg_addr < 0x8000 || (sensor->sensor_type == 54 && sensor->version < 2)) {
        if (!single_named(reg, "MCU_VARIABLE_DATA0") || lookup)
            return {};
        if (!known)
            return {54, false, {}};
        return {54, true, decode_latched(cam, "LOGICAL_ADDRESS_ACCESS", "PHYSICAL_ADDRESS_ACCESS")};
    }
    if (!known)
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

// Described variables and memory a window write may have reached while the
// access state was unknown: memory in any region, and with address bit 15
// (or, on style 71, every bit above the window) either way.
struct window_reach_t {
    bool var = false;
    mi_u32 driver = 0, offset = 0;
    bool mem = false;
    mi_u32 memAddr = 0, memMask = ~0u;
};

// The variable a logical address names and the memory a physical one does.
window_reach_t addressed(bool var, mi_u32 logical, bool mem, mi_u32 physical)
{
    return {var, (logical >> 10) & 0x1F, logical & 0x3FF, mem, physical & 0x7FFF, ~0x8000u};
}

// With the state known a window that resolves nothing reaches nothing
// described.
window_reach_t reach_of(_mi_camera_t *cam, int style, const _mi_reg_data_t *reg)
{
    const mi_u32 mode = _xdmaGet(cam, MI_XDMA_W_LOGICAL);
    const bool var = mode != 0, mem = mode != 1; // whichever mode is not known to be off
    switch (style) {
    case 44:
    case 54:
        if (state_known(cam))
            return {};
        return addressed(var, cached_value(cam, style == 44 ? "MCU_ADDRESS" : "LOGICAL_ADDRESS_ACCESS"), mem,
                         cached_value(cam, style == 44 ? "PHYSICAL_ADDR_ACCESS" : "PHYSICAL_ADDRESS_ACCESS"));
    case 55:
        if (state_known(cam))
            return {};
        return addressed(var, reg->reg_addr, mem, reg->reg_addr);
    case 71:
        if (_xdmaGet(cam, MI_XDMA_W_BASE) != MI_XDMA_UNKNOWN)
            return {};
        return {false, 0, 0, true, reg->reg_addr & 0xFFF, 0xFFFu};
    default:
        return {};
    }
}

bool bytes_overlap(mi_u32 a, mi_u32 aBytes, mi_u32 b, mi_u32 bBytes)
{
    return a < b + bBytes && b < a + aBytes;
}

// A window that resolves nothing moves 16 bits.
bool reached(_mi_camera_t *cam, const window_reach_t &w, const _mi_reg_data_t &r)
{
    const mi_u32 bytes = static_cast<mi_u32>(_varMaskToIs8(r.mask));
    switch (_regSpaceType(&r)) {
    case MI_MCU_ADDR:
        return w.var && _addr_space_match(cam, r.addr_space_rec, MI_MCU_ADDR, w.driver) &&
               bytes_overlap(r.reg_addr, bytes, w.offset, 2);
    case MI_SFR_ADDR:
        return w.mem && bytes_overlap(r.reg_addr & w.memMask, bytes, w.memAddr, 2);
    default:
        return false;
    }
}

void invalidate_reach(_mi_camera_t *cam, const window_reach_t &w)
{
    for (mi_u32 i = 0; (w.var || w.mem) && i < cam->sensor->num_regs; ++i)
        if (reached(cam, w, cam->sensor->regs[i]))
            mi_InvalidateRegCacheReg(cam, &cam->sensor->regs[i]);
}

// A failed write of an address register may have reached the chip and lost
// only its acknowledge. The register's cache keeps the address before, which
// a window write then marks stale; what the tried address names is marked
// here, since from now on a window may reach either.
void forget_tried_address(_mi_camera_t *cam, bool logical, mi_u32 address)
{
    if (cam->sensor)
        invalidate_reach(cam, addressed(logical, address, !logical, address));
}

} // namespace

void _invalidateWindowReach(_mi_camera_t *cam, const _mi_reg_data_t *reg, int style)
{
    if (!cam || !cam->context || !cam->sensor || !reg)
        return;
    invalidate_reach(cam, reach_of(cam, style, reg));
}
