#include "mi_regcache.h"

#include <cstdlib>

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
    if (ctx->global) {
        ctx->global->xdmaLogical = ctx->global->xdmaPhyRegion = 0xFFFFFFFFu;
        ctx->global->xdmaPhyA15 = ctx->global->xdmaAdvBase = 0xFFFFFFFFu;
    }
    for (mi_u32 i = 0; i < ctx->regCacheCount; ++i)
        ctx->regCache[i].flags |= MI_REG_CACHE_STALE;
    mi_Msglog(MI_LOG_SHIP, "Invalidate sensor register cache", __FILE__, __func__, __LINE__);
}

namespace {

bool names_select_register(const _mi_sensor_t *sensor)
{
    const _mi_addr_space_list_t *list = sensor ? sensor->addr_spaces : nullptr;
    return list && (list->read_select_reg || list->write_select_reg);
}

// Processor memory is one flat space on the access styles 16, 44 and 71.
// Hook until the processor access styles are built: every SFR space is then
// told apart by its page.
bool sfr_page_ignored_pending(_mi_camera_t *)
{
    return false;
}

} // namespace

int _addr_space_match(_mi_camera_t *cam, const _mi_addr_space_t *space, mi_u32 type, mi_u32 value)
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
        return sfr_page_ignored_pending(cam) || space->value == value;
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR:
        return space->far_addr_size >= 9 || space->value == value;
    default:
        return space->value == value;
    }
}

int _GetRegCacheIndex(_mi_camera_t *cam, mi_u32 regAddr, mi_u32 spaceValue, mi_u32 spaceType)
{
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor)
        return -1;
    for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
        const _mi_reg_data_t &reg = sensor->regs[i];
        if (reg.reg_addr == regAddr && _addr_space_match(cam, reg.addr_space_rec, spaceType, spaceValue))
            return static_cast<int>(i);
    }
    return -1;
}
