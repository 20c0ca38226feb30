#include "mi_regcache.h"
#include "mi_access.h"
#include "mi_imagetypes.h"
#include "mi_mcustyle.h"
#include "mi_modes.h"
#include "mi_reglookup.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Registers whose value changes by itself on many parts, whatever their
// descriptions say.
const char *const fixedVolatileNames[] = {
    "JPEG_INDIRECT_REG_DATA",
    "INDIRECT_DATA",
    "INDIRECT_READ",
    "COMMAND_REGISTER",
    "sequencerSetup_cmd",
    "sequencerSetup_status",
    "sequencerSetup_wait",
    "sequencerSetup_format",
    "sequencerSetup_outputSizeX",
    "sequencerSetup_outputSizeY",
    "sequencerSetup_manualobj",
    "sequencerSetup_previewContextObj",
    "sequencerSetup_captureContextObj",
    "sequencerSetup_halfbuttonContextObj",
    "sequencerSetup_videoContextObj",
    "sequencerSetup_shutdownContextObj",
};

// The entry of a cache index, or null when the index is outside the cache or
// the description (which may have been reloaded with fewer registers).
mi_reg_cache_entry_t *entry_at(_mi_camera_t *cam, int index)
{
    _mi_common_context_t *ctx = cam ? cam->context : nullptr;
    if (!ctx || !ctx->regCache || index < 0 || !cam->sensor)
        return nullptr;
    mi_u32 i = static_cast<mi_u32>(index);
    if (i >= ctx->regCacheCount || i >= cam->sensor->num_regs)
        return nullptr;
    return &ctx->regCache[i];
}

mi_reg_cache_entry_t *allocate_entries(_mi_common_context_t *ctx, mi_u32 count)
{
    size_t size = sizeof(mi_reg_cache_entry_t) * count;
    void *handle = nullptr;
    void *block = ctx->regCacheName[0] ? osal_alloc_global(ctx->regCacheName, size, &handle) : nullptr;
    if (!block) {
        handle = nullptr;
        block = calloc(count, sizeof(mi_reg_cache_entry_t));
    }
    ctx->regCacheHandle = block ? handle : nullptr;
    return static_cast<mi_reg_cache_entry_t *>(block);
}

} // namespace

int _init_reg_cache(_mi_camera_t *cam)
{
    _free_reg_cache(cam);
    _mi_common_context_t *ctx = cam ? cam->context : nullptr;
    if (!ctx || !cam->sensor || cam->sensor->num_regs == 0)
        return MI_CAMERA_SUCCESS;
    ctx->regCache = allocate_entries(ctx, cam->sensor->num_regs);
    if (!ctx->regCache)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "out of memory", __FILE__, __func__, __LINE__);
    ctx->regCacheCount = cam->sensor->num_regs;
    mi_InvalidateRegCache(cam);
    for (mi_u32 i = 0; i < ctx->regCacheCount; ++i)
        if (cam->sensor->regs[i].volat)
            ctx->regCache[i].flags |= MI_REG_CACHE_VOLATILE;
    for (const char *name : fixedVolatileNames)
        mi_SetVolatileRegStr(cam, name);
    return MI_CAMERA_SUCCESS;
}

void mi_SetVolatileRegStr(_mi_camera_t *cam, const char *name)
{
    if (!cam || !cam->context || !cam->context->regCache || !mi_ExistsRegister(cam, name))
        return;
    mi_reg_lock_t lock(cam);
    _mi_reg_data_t *reg = mi_FindRegister(cam, name);
    if (mi_reg_cache_entry_t *e = entry_at(cam, static_cast<int>(reg - cam->sensor->regs)))
        e->flags |= MI_REG_CACHE_VOLATILE;
}

void _free_reg_cache(_mi_camera_t *cam)
{
    _mi_common_context_t *ctx = cam ? cam->context : nullptr;
    if (!ctx)
        return;
    if (ctx->regCacheHandle)
        osal_free_global(ctx->regCacheName, ctx->regCache);
    else
        free(ctx->regCache);
    ctx->regCache = nullptr;
    ctx->regCacheHandle = nullptr;
    ctx->regCacheCount = 0;
}

void mi_InvalidateRegCache(_mi_camera_t *cam)
{
    _mi_common_context_t *ctx = cam ? cam->context : nullptr;
    if (!ctx)
        return;
    mi_reg_lock_t lock(cam);
    if (ctx->global) {
        ctx->global->xdmaLogical = ctx->global->xdmaPhyRegion = 0xFFFFFFFFu;
        ctx->global->xdmaPhyA15 = ctx->global->xdmaAdvBase = 0xFFFFFFFFu;
    }
    for (mi_u32 i = 0; i < ctx->regCacheCount; ++i)
        ctx->regCache[i].flags |= MI_REG_CACHE_STALE;
    mi_Msglog(MI_LOG_SHIP, "Invalidate sensor register cache", __FILE__, __func__, __LINE__);
    _updateDirectAccess(cam);
}

namespace {

bool names_select_register(const _mi_sensor_t *sensor)
{
    const _mi_addr_space_list_t *list = sensor ? sensor->addr_spaces : nullptr;
    return list && (list->read_select_reg || list->write_select_reg);
}

// Processor memory is one flat space on the access styles 16, 44 and 71.
bool sfr_page_ignored(_mi_camera_t *cam)
{
    int style = mi_McuAddrStyle(cam);
    return style == 16 || style == 44 || style == 71;
}

// The style is worked out by the caller, once for a whole walk.
int space_match(_mi_camera_t *cam, const _mi_addr_space_t *space, mi_u32 type, mi_u32 value, bool sfrFlat)
{
    if (!space)
        return 1;
    if (space->type != type)
        return 0;
    switch (type) {
    case MI_REG_ADDR:
        return !names_select_register(cam->sensor) || space->value == value;
    case MI_IND_ADDR:
        return 1;
    case MI_SFR_ADDR:
        return sfrFlat || space->value == value;
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR:
        return space->far_addr_size >= 9 || space->value == value;
    default:
        return space->value == value;
    }
}

} // namespace

int _addr_space_match(_mi_camera_t *cam, const _mi_addr_space_t *space, mi_u32 type, mi_u32 value)
{
    return space_match(cam, space, type, value, type == MI_SFR_ADDR && sfr_page_ignored(cam));
}

int _GetRegCacheIndex(_mi_camera_t *cam, mi_u32 regAddr, mi_u32 spaceValue, mi_u32 spaceType)
{
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor)
        return -1;
    bool sfrFlat = spaceType == MI_SFR_ADDR && sfr_page_ignored(cam);
    for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
        const _mi_reg_data_t &reg = sensor->regs[i];
        if (reg.reg_addr == regAddr && space_match(cam, reg.addr_space_rec, spaceType, spaceValue, sfrFlat))
            return static_cast<int>(i);
    }
    return -1;
}

mi_u32 _regSpaceType(const _mi_reg_data_t *reg)
{
    return reg && reg->addr_space_rec ? reg->addr_space_rec->type : static_cast<mi_u32>(MI_REG_ADDR);
}

namespace {

// Cache index of a register record: its place in the description, or, for a
// record built for an address, the described register it stands for.
int reg_index(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    const _mi_sensor_t *sensor = cam && reg ? cam->sensor : nullptr;
    if (!sensor || !sensor->regs)
        return -1;
    if (reg >= sensor->regs && reg < sensor->regs + sensor->num_regs)
        return static_cast<int>(reg - sensor->regs);
    return _GetRegCacheIndex(cam, reg->reg_addr, reg->addr_space, _regSpaceType(reg));
}

bool valid(const mi_reg_cache_entry_t *e)
{
    return !(e->flags & (MI_REG_CACHE_STALE | MI_REG_CACHE_VOLATILE));
}

} // namespace

int _GetRegCacheValueI(_mi_camera_t *cam, int index, mi_u32 *value)
{
    const mi_reg_cache_entry_t *e = entry_at(cam, index);
    if (!e)
        return -1;
    if (value)
        *value = e->value;
    return valid(e) ? index : -1;
}

int mi_GetRegCacheValueReg(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *value)
{
    if (!cam || !cam->context)
        return MI_CAMERA_ERROR;
    mi_reg_lock_t lock(cam);
    return _GetRegCacheValueI(cam, reg_index(cam, reg), value) < 0 ? MI_CAMERA_ERROR : MI_CAMERA_SUCCESS;
}

int _GetRegCacheValueAddr(_mi_camera_t *cam, mi_u32 spaceType, mi_u32 spaceValue, mi_u32 regAddr, mi_u32 *value)
{
    return _GetRegCacheValueI(cam, _GetRegCacheIndex(cam, regAddr, spaceValue, spaceType), value);
}

int _SetRegCacheValueI(_mi_camera_t *cam, int index, mi_u32 value)
{
    mi_reg_cache_entry_t *e = entry_at(cam, index);
    if (!e)
        return -1;
    e->value = value;
    e->flags &= ~MI_REG_CACHE_STALE;
    return index;
}

int _SetRegCacheValueAddr(_mi_camera_t *cam, mi_u32 spaceType, mi_u32 spaceValue, mi_u32 regAddr, mi_u32 value)
{
    return _SetRegCacheValueI(cam, _GetRegCacheIndex(cam, regAddr, spaceValue, spaceType), value);
}

// On an array imager the space value of a write is the set of imagers it
// reached, so each of them now holds the value.
void _SetRegCacheValueReg(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 value)
{
    if (!reg)
        return;
    _SetRegCacheValueI(cam, reg_index(cam, reg), value);
    if (!mi_IsArrayImager(cam) || reg->addr_space == 0)
        return;
    for (mi_u32 bit = 1; bit <= 0x8000; bit <<= 1)
        if (reg->addr_space & bit)
            _SetRegCacheValueAddr(cam, MI_REG_ADDR, bit, reg->reg_addr, value);
    if (reg->addr_space == 0xFFFF)
        _SetRegCacheValueAddr(cam, MI_REG_ADDR, 0xFFFF, reg->reg_addr, value);
}

void mi_InvalidateRegCacheReg(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (!cam || !cam->context)
        return;
    mi_reg_lock_t lock(cam);
    if (mi_reg_cache_entry_t *e = entry_at(cam, reg_index(cam, reg)))
        e->flags |= MI_REG_CACHE_STALE;
}

void mi_InvalidateRegCacheRegName(_mi_camera_t *cam, const char *name)
{
    if (cam && cam->sensor && mi_ExistsRegister(cam, name))
        mi_InvalidateRegCacheReg(cam, mi_FindRegister(cam, name));
}

void _InvalidateRegCacheRange(_mi_camera_t *cam, mi_u32 spaceType, mi_u32 spaceValue, mi_u32 first, mi_u32 end)
{
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor)
        return;
    for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
        const _mi_reg_data_t &reg = sensor->regs[i];
        bool hit = sensor->addr_spaces ? (reg.addr_space_rec && reg.addr_space_rec->type == spaceType &&
                                          reg.addr_space_rec->value == spaceValue)
                                       : (reg.reg_addr >= first && reg.reg_addr < end);
        mi_reg_cache_entry_t *e = hit ? entry_at(cam, static_cast<int>(i)) : nullptr;
        if (e)
            e->flags |= MI_REG_CACHE_STALE;
    }
}

// ---- page-select registers -------------------------------------------------

namespace {

// Cache index of a page-select register, looked up in the space of the
// list's first record; -2 when the description names none.
int select_index(_mi_camera_t *cam, bool read)
{
    const _mi_addr_space_list_t *list = cam && cam->sensor ? cam->sensor->addr_spaces : nullptr;
    mi_u32 addr = list ? (read ? list->read_select_reg : list->write_select_reg) : 0;
    if (!addr)
        return -2;
    const _mi_addr_space_t *first = list->spaces && list->num_spaces ? &list->spaces[0] : nullptr;
    return _GetRegCacheIndex(cam, addr, first ? first->value : 0,
                             first ? first->type : static_cast<mi_u32>(MI_REG_ADDR));
}

int cached_select(_mi_camera_t *cam, bool read)
{
    int index = select_index(cam, read);
    if (index == -2)
        return 0;
    mi_u32 value = 0;
    return _GetRegCacheValueI(cam, index, &value) < 0 ? -1 : static_cast<int>(value);
}

} // namespace

int _GetCachedReadAddrSpaceValue(_mi_camera_t *cam)
{
    return cached_select(cam, true);
}

int _GetCachedWriteAddrSpaceValue(_mi_camera_t *cam)
{
    return cached_select(cam, false);
}

void _SetCachedReadAddrSpaceValue(_mi_camera_t *cam, mi_u32 value)
{
    _SetRegCacheValueI(cam, select_index(cam, true), value);
}

void _SetCachedWriteAddrSpaceValue(_mi_camera_t *cam, mi_u32 value)
{
    _SetRegCacheValueI(cam, select_index(cam, false), value);
}

// ---- the write watch -----------------------------------------------------------------

void mi_SetRegisterWatch(_mi_camera_t *cam, mi_reg_watch_fn watch, void *context)
{
    if (!cam || !cam->context)
        return;
    mi_reg_lock_t lock(cam);
    cam->context->regWatch = watch;
    cam->context->regWatchContext = context;
}

void mi_ClearRegisterWatch(_mi_camera_t *cam, void *context)
{
    if (!cam || !cam->context)
        return;
    mi_reg_lock_t lock(cam);
    if (cam->context->regWatchContext != context)
        return;
    cam->context->regWatch = nullptr;
    cam->context->regWatchContext = nullptr;
}

void mi_SetRegisterFollowUp(_mi_camera_t *cam, mi_reg_follow_up_fn followUp, void *context)
{
    if (!cam || !cam->context)
        return;
    mi_reg_lock_t lock(cam);
    cam->context->regFollowUp = followUp;
    cam->context->regFollowUpContext = context;
}

int mi_GetRegCacheLastValueReg(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *value)
{
    if (!cam || !cam->context)
        return MI_CAMERA_ERROR;
    mi_reg_lock_t lock(cam);
    const mi_reg_cache_entry_t *e = entry_at(cam, reg_index(cam, reg));
    if (!e || (e->flags & MI_REG_CACHE_STALE))
        return MI_CAMERA_ERROR;
    if (value)
        *value = e->value;
    return MI_CAMERA_SUCCESS;
}

namespace {

// The innermost masked write the calling thread runs.
thread_local const mi_written_bits_scope_t *t_writtenBits = nullptr;

// The calling thread's holds of any camera's register lock, the registers
// its writes reached meanwhile and whether it runs follow-ups now.
struct Reached {
    _mi_camera_t *cam;
    int index;
    mi_u32 before;
    bool beforeKnown, byUser;
    bool same(const _mi_camera_t *c, int i) const { return cam == c && index == i; }
};
thread_local int t_holds = 0;
thread_local std::vector<Reached> t_reached;
thread_local bool t_following = false;
thread_local bool t_userWrites = false;

bool heard(const _mi_camera_t *cam)
{
    const _mi_common_context_t *ctx = cam ? cam->context : nullptr;
    return ctx && cam->sensor && cam->sensor->regs && (ctx->regCache || ctx->regWatch || ctx->regFollowUp);
}

// The follow-up hears of a register once a batch, with what the cache held
// before the batch's first write of it.
void reach(_mi_camera_t *cam, int index, const mi_reg_cache_entry_t *e)
{
    const bool byUser = t_userWrites && !t_following;
    auto it = std::find_if(t_reached.begin(), t_reached.end(), [&](const Reached &r) { return r.same(cam, index); });
    if (it != t_reached.end())
        it->byUser = it->byUser || byUser;
    else
        t_reached.push_back({cam, index, e ? e->value : 0, e && valid(e), byUser});
}

// The register at `index` was reached by a write; `value` is what it now
// holds when the transfer gave it whole.
void tell(_mi_camera_t *cam, int index, const mi_u32 *value = nullptr)
{
    mi_reg_cache_entry_t *e = entry_at(cam, index);
    _mi_common_context_t *ctx = cam->context;
    if (ctx->regFollowUp && t_holds > 0)
        reach(cam, index, e);
    if (e) {
        if (value)
            _SetRegCacheValueI(cam, index, *value);
        else
            e->flags |= MI_REG_CACHE_STALE;
    }
    if (ctx->regWatch) {
        const mi_written_bits_scope_t *bits = t_writtenBits;
        const mi_u32 mask = bits && bits->cam == cam && bits->index == index ? bits->mask : ~0u;
        ctx->regWatch(ctx->regWatchContext, &cam->sensor->regs[index], mask);
    }
}

// A call of a camera's follow-up, counted for as long as it runs, however
// it ends: clearing the follow-up waits for the count to fall.
class FollowUpRunning {
  public:
    explicit FollowUpRunning(mi_u32 &count) : m_count(count) { m_count.fetch_add(1); }
    ~FollowUpRunning() { m_count.fetch_sub(1); }
    FollowUpRunning(const FollowUpRunning &) = delete;
    FollowUpRunning &operator=(const FollowUpRunning &) = delete;

  private:
    std::atomic_ref<mi_u32> m_count;
};

// The camera's follow-up, told of what `batch` holds for it.
void follow_up(_mi_camera_t *cam, const std::vector<Reached> &batch)
{
    mi_reg_follow_up_fn followUp = nullptr;
    void *context = nullptr;
    std::vector<mi_reg_written_t> writes;
    std::optional<FollowUpRunning> running;
    {
        mi_reg_lock_t lock(cam);
        followUp = cam->context->regFollowUp;
        context = cam->context->regFollowUpContext;
        for (const Reached &r : batch)
            if (r.cam == cam && cam->sensor && r.index >= 0 && static_cast<mi_u32>(r.index) < cam->sensor->num_regs)
                writes.push_back({&cam->sensor->regs[r.index], r.before, r.beforeKnown, r.byUser});
        if (!followUp || writes.empty())
            return;
        running.emplace(cam->context->regFollowUpsRunning);
    }
    followUp(context, writes.data(), static_cast<mi_u32>(writes.size()));
}

// The calling thread runs follow-ups while one lives, however they end: a
// follow-up that throws must not leave the thread unable to follow again.
class Following {
  public:
    Following() { t_following = true; }
    ~Following() { t_following = false; }
    Following(const Following &) = delete;
    Following &operator=(const Following &) = delete;
};

// A follow-up's own writes are followed in a further round.
void run_follow_ups()
{
    if (t_following)
        return;
    const Following following;
    while (!t_reached.empty()) {
        std::vector<Reached> batch;
        batch.swap(t_reached);
        std::vector<_mi_camera_t *> cams;
        for (const Reached &r : batch)
            if (std::find(cams.begin(), cams.end(), r.cam) == cams.end())
                cams.push_back(r.cam);
        for (_mi_camera_t *cam : cams)
            follow_up(cam, batch);
    }
}

} // namespace

void mi_ClearRegisterFollowUp(_mi_camera_t *cam, void *context)
{
    if (!cam || !cam->context)
        return;
    {
        mi_reg_lock_t lock(cam);
        if (cam->context->regFollowUpContext != context)
            return;
        cam->context->regFollowUp = nullptr;
        cam->context->regFollowUpContext = nullptr;
    }
    while (!t_following && std::atomic_ref<mi_u32>(cam->context->regFollowUpsRunning).load() != 0)
        std::this_thread::yield();
}

void _registerHoldBegins()
{
    ++t_holds;
}

void _registerHoldEnds()
{
    if (--t_holds == 0 && !t_reached.empty())
        run_follow_ups();
}

namespace {

bool overlap(uint64_t a, uint64_t aLength, uint64_t b, uint64_t bLength)
{
    return a < b + bLength && b < a + aLength;
}

mi_u32 span_of(const _mi_reg_data_t &reg)
{
    return reg.addr_span ? reg.addr_span : 1;
}

// A transfer to the sensor's registers: `count` values of `bits` from `addr`,
// `inc` apart on the bus, where the sensor's own values are `ownBits` wide
// and `step` apart.
struct Transfer {
    mi_u32 addr, count, inc, bits;
    const mi_u32 *vals;
    mi_u32 step, ownBits;
};

Transfer transfer(_mi_camera_t *cam, mi_u32 addr, mi_u32 count, mi_u32 inc, mi_u32 bits, const mi_u32 *vals)
{
    return {addr,  count, inc, bits, vals, static_cast<mi_u32>(mi_GetSensorAddrIncrement(cam, 0)),
            cam->sensor->reg_data_size};
}

// Variables, memory or indirect registers of (type, page) whose bytes lie in
// [first, first + bytes).
void tell_bytes(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 first, uint64_t bytes)
{
    const _mi_sensor_t *sensor = cam->sensor;
    const bool sfrFlat = type == MI_SFR_ADDR && sfr_page_ignored(cam);
    for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
        const _mi_reg_data_t &reg = sensor->regs[i];
        const mi_u32 length = type == MI_IND_ADDR ? 1 : static_cast<mi_u32>(_varMaskToIs8(reg.mask));
        if (_regSpaceType(&reg) == type && space_match(cam, reg.addr_space_rec, type, page, sfrFlat) &&
            overlap(reg.reg_addr, length, first, bytes))
            tell(cam, static_cast<int>(i));
    }
}

// A write of the indirect data register lands in the indirect register its
// address register names.
void follow_indirect(_mi_camera_t *cam, const _mi_reg_data_t &reg)
{
    if (osal_stricmp(reg.unique_desc, "INDIRECT_DATA") != 0 && osal_stricmp(reg.unique_desc, "INDIRECT_WRITE") != 0)
        return;
    _mi_reg_data_t *address = _registerLookup(cam, -1, "INDIRECT_ADDR");
    if (!address)
        address = _registerLookup(cam, -1, "INDIRECT_ADDRESS");
    // What the address register was last written with, volatile or not.
    const mi_reg_cache_entry_t *e = address ? entry_at(cam, reg_index(cam, address)) : nullptr;
    if (e && !(e->flags & MI_REG_CACHE_STALE))
        tell_bytes(cam, MI_IND_ADDR, 0, e->value, 1);
}

// On an array imager a write to a set of imagers reaches each of them.
bool page_reached(_mi_camera_t *cam, const _mi_reg_data_t &reg, mi_u32 page, bool array)
{
    if (space_match(cam, reg.addr_space_rec, MI_REG_ADDR, page, false))
        return true;
    const mi_u32 own = reg.addr_space_rec ? reg.addr_space_rec->value : 0;
    return array && page && own && (own & (own - 1)) == 0 && (own & page);
}

// What a transfer of `vals` (bus values `inc` apart from `addr`) gave the
// register whole, joined as a read joins it; false when it gave only part
// of it or values of another size.
bool whole_value(const _mi_reg_data_t &reg, const Transfer &t, mi_u32 *value)
{
    if (!t.vals || t.bits != t.ownBits || t.inc != t.step || reg.reg_addr < t.addr || (reg.reg_addr - t.addr) % t.inc)
        return false;
    const uint64_t first = (reg.reg_addr - t.addr) / t.inc;
    if (first + span_of(reg) > t.count)
        return false;
    mi_u32 joined = 0;
    for (mi_u32 k = 0; k < span_of(reg); ++k)
        joined = (t.bits >= 32 ? 0 : joined << t.bits) | t.vals[first + k];
    *value = joined;
    return true;
}

// Sensor registers whose bus addresses meet the transfer's; a page of -1
// (not known) reaches them on every page, none of them known to hold what
// was written.
void tell_bus(_mi_camera_t *cam, int64_t page, const Transfer &t)
{
    const _mi_sensor_t *sensor = cam->sensor;
    const bool array = mi_IsArrayImager(cam) != 0;
    for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
        const _mi_reg_data_t &reg = sensor->regs[i];
        if (_regSpaceType(&reg) != MI_REG_ADDR ||
            (page >= 0 && !page_reached(cam, reg, static_cast<mi_u32>(page), array)))
            continue;
        if (!overlap(reg.reg_addr, span_of(reg) * t.step, t.addr, static_cast<uint64_t>(t.count) * t.inc))
            continue;
        mi_u32 value = 0;
        tell(cam, static_cast<int>(i), page >= 0 && whole_value(reg, t, &value) ? &value : nullptr);
        follow_indirect(cam, reg);
    }
}

// A transfer that starts at a window goes on to the variables or memory
// behind it: one value reaches what the window resolves to, several reach
// the bytes from there on. A window whose place the access state leaves
// unknown tells itself and every place it may have reached. False when the
// transfer starts at no window.
bool tell_window(_mi_camera_t *cam, int64_t page, mi_u32 addr, mi_u32 count, mi_u32 bits)
{
    const int index = _GetRegCacheIndex(cam, addr, static_cast<mi_u32>(page), MI_REG_ADDR);
    _mi_reg_data_t bare{};
    bare.reg_addr = addr;
    bare.addr_span = 1;
    const _mi_reg_data_t *start = index >= 0 ? &cam->sensor->regs[index] : &bare;
    mi_u32 type = 0, targetPage = 0, target = 0;
    const int style = _windowTarget(cam, start, &type, &targetPage, &target);
    if (style == 0)
        return false;
    if (index >= 0)
        tell(cam, index);
    const uint64_t bytes = static_cast<uint64_t>(count) * (bits >= 8 ? bits / 8 : 1);
    _mi_reg_data_t *alias = nullptr;
    if (style > 0 && count == 1 && _findRamAlias(cam, start, &alias, 0) && alias)
        tell(cam, static_cast<int>(alias - cam->sensor->regs));
    else if (style > 0 && count > 1)
        tell_bytes(cam, type, targetPage, target, bytes);
    else if (style < 0)
        _windowReach(cam, start, static_cast<mi_u32>(bytes), [](_mi_camera_t *c, int i) { tell(c, i); });
    return true;
}

void tell_sensor(_mi_camera_t *cam, int64_t page, const Transfer &t)
{
    if (!tell_window(cam, page, t.addr, t.count, t.bits))
        tell_bus(cam, page, t);
}

// A far sensor's registers at its ship address, whatever page its select
// register holds.
void tell_far(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count)
{
    const _mi_sensor_t *sensor = cam->sensor;
    for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
        const _mi_reg_data_t &reg = sensor->regs[i];
        const mi_u32 type = _regSpaceType(&reg);
        if ((type == MI_FAR1_REG_ADDR || type == MI_FAR2_REG_ADDR) && reg.addr_space_rec->far_ship_addr == ship &&
            overlap(reg.reg_addr, span_of(reg), addr, count))
            tell(cam, static_cast<int>(i));
    }
}

} // namespace

mi_user_writes_scope_t::mi_user_writes_scope_t(bool user) : outer(t_userWrites)
{
    t_userWrites = user;
}

mi_user_writes_scope_t::~mi_user_writes_scope_t()
{
    t_userWrites = outer;
}

mi_written_bits_scope_t::mi_written_bits_scope_t(_mi_camera_t *camera, const _mi_reg_data_t *reg, mi_u32 bits)
    : cam(camera), index(reg_index(camera, reg)), mask(bits), outer(t_writtenBits)
{
    t_writtenBits = this;
}

mi_written_bits_scope_t::~mi_written_bits_scope_t()
{
    t_writtenBits = outer;
}

void _sensorRegsWritten(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, const mi_u32 *vals)
{
    if (!heard(cam) || count == 0)
        return;
    tell_sensor(cam, page,
                transfer(cam, addr, count, static_cast<mi_u32>(mi_GetSensorAddrIncrement(cam, 0)),
                         cam->sensor->reg_data_size, vals));
}

void _shipRegsWritten(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, const mi_u32 *vals)
{
    if (!heard(cam) || count == 0)
        return;
    if (ship != cam->sensor->ship_addr)
        return tell_far(cam, ship, addr, count);
    mi_u32 bits = 16;
    if (_GetMode(cam, MI_REG_DATA_SIZE, &bits) != MI_CAMERA_SUCCESS)
        bits = 16;
    // Writes by ship address select no page: they land in the one selected.
    tell_sensor(cam, _GetCachedWriteAddrSpaceValue(cam),
                transfer(cam, addr, count, static_cast<mi_u32>(mi_GetAddrIncrementDataSize(cam, ship)), bits, vals));
}

void _systemRegsWritten(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 bits, mi_u32 count)
{
    if (heard(cam) && count)
        tell_bytes(cam, type, page, addr, static_cast<uint64_t>(count) * (bits >= 8 ? bits / 8 : 1));
}
