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
