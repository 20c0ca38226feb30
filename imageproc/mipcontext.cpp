/*
 * Allocates filter contexts as zeroed blocks of one size and sets up, updates and frees the
 * demosaic kind. Callers hold a plain mip_context pointer, and the leading kind word is checked
 * before a block is updated or its buffers freed as a mip_ip_context.
 */
#include "mipcontext.h"
#include "mipalloc.h"

#include <cstdlib>

// A context that outgrew the block would be written past its end, so growth stops the build here.
static_assert(sizeof(mip_ip_context) <= MIP_CONTEXT_SIZE);
static_assert(sizeof(mip_hdr_context) <= MIP_CONTEXT_SIZE);
static_assert(sizeof(mip_ycbcr_context) <= MIP_CONTEXT_SIZE);
static_assert(sizeof(mip_rgb_context) <= MIP_CONTEXT_SIZE);
static_assert(sizeof(mip_jpeg_context) <= MIP_CONTEXT_SIZE);

mip_context *mip_NewContext(int kind)
{
    auto *ctx = static_cast<mip_context *>(std::calloc(1, MIP_CONTEXT_SIZE));
    if (ctx)
        ctx->kind = kind;
    return ctx;
}

void mip_FreeContext(mip_context *ctx)
{
    std::free(ctx);
}

int Init_IPContext(mip_context **out)
{
    if (!out)
        return 1;
    auto *ip = reinterpret_cast<mip_ip_context *>(mip_NewContext(MIP_CONTEXT_IP));
    // On failure *out keeps its old value.
    if (!ip)
        return 1;
    // Fields not set here stay zero, so both buffers start null.
    ip->apertureAmount = 4;
    ip->cfa = 1;
    ip->blackKill[0] = 240;
    ip->blackKill[1] = 160;
    ip->blackKill[2] = 80;
    ip->spatialSigma = 1.0;
    ip->intensitySigma = 0.005;
    ip->smoothThreshold = 0.1;
    ip->clearWindowMode = 2;
    *out = reinterpret_cast<mip_context *>(ip);
    return 0;
}

void Free_IPContext(mip_context *ctx)
{
    if (!ctx)
        return;
    // Other kinds lose only the block, so buffers they own must be released before this call.
    if (ctx->kind == MIP_CONTEXT_IP) {
        auto *ip = reinterpret_cast<mip_ip_context *>(ctx);
        mm_free(ip->preGainBuffer);
        mm_free(ip->clearWorkBuffer);
    }
    mip_FreeContext(ctx);
}

int UpdateImageProcessing(mip_context *ctx, int mode, int phase, int cfa)
{
    if (!ctx || ctx->kind != MIP_CONTEXT_IP)
        return 1;
    auto *ip = reinterpret_cast<mip_ip_context *>(ctx);
    ip->apertureAmount = mode;
    ip->phase = phase;
    ip->cfa = cfa;
    return 0;
}
