/*
 * Creates, runs and frees the HDR filter context. Init_HdrContext allocates a zeroed parameter
 * block, has mip_InitHdrParam fill in the defaults and hands the context out only when both
 * allocations succeeded. HdrToRgbPipeline rewrites the block's frame fields from the input format
 * and then passes the block to the context's pipeline function. Free_HdrContext releases the block
 * together with its context.
 */
#include "mipcontext.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

template <typename T, size_t N, typename... V> void setAll(T (&field)[N], V... values)
{
    // A wrong number of values stops the build. The explicit T(...) on the next line lets one call
    // fill int, float or double fields without narrowing errors.
    static_assert(sizeof...(V) == N, "one default per field");
    T list[] = {T(values)...};
    std::copy(std::begin(list), std::end(list), field);
}

// The colour matrices are single-precision constants, also where they are
// kept in double fields.
constexpr float kCcmA[9] = {1.7766f, -0.5466f, -0.23f, -0.387f, 1.4461f, -0.0591f, -0.0138f, -0.6257f, 1.6395f};
constexpr float kCcmB[9] = {1.965f, -0.705f, -0.26f, -0.52f, 1.52f, 0.0f, -0.12f, -1.0948f, 2.2148f};

void initMatrices(_mip_hdr_param *p)
{
    std::copy(std::begin(kCcmA), std::end(kCcmA), p->ccm);
    p->f97 = 0.5f;
    std::copy(std::begin(kCcmB), std::end(kCcmB), p->m98);
    std::copy(std::begin(kCcmA), std::end(kCcmA), p->m107);
    setAll(p->d116, 0.9434f, 0.4878f, 0.6866f, 0.8337f);
}

} // namespace

void mip_InitHdrParam(_mip_hdr_param *p)
{
    if (!p)
        return;
    setAll(p->format, 12, 3, 16, 16);
    setAll(p->i9, 0, 12, 20, 168, 168);
    p->f14 = 16.0f;
    setAll(p->i15, 20, 10);
    std::fill(std::begin(p->f17), std::end(p->f17), 1.0f);
    // fields 45 and 46 are left as they are
    int i25[] = {3900, 1024, 2876, 0, 1, 3, 3, 128, 8, 1, 1, 0, 10, 0, 0, 5, 768, 512, 12, 512};
    // The field needs room for all 20 values; unlike setAll, std::copy does not compare the
    // lengths.
    std::copy(std::begin(i25), std::end(i25), p->i25);
    setAll(p->i47, 256, 192, 1, 0, 21, 112, 144, 2048, 65536, 1, 0, 0, 64, 128, 256, 512, 1024, 2, 2, 3, 6, 7, 102, 45,
           45, 0);
    setAll(p->f73, 1.0f, 1.0f);
    setAll(p->i75, 1, 32, 64, 32, 14, 128, 256, 10, 245, -2, -30, 36, 53);
    initMatrices(p);
    setAll(p->i120, 256, 20, 10, 2, 32, 8192);
    setAll(p->f126, 0.5f, 2.0f, 0.0001f, 0.99f);
    setAll(p->i130, 4, 128, 4096, 7, 1);
    setAll(p->f135, 0.5f, 1.0f, 1.0f, 0.5f, 0.05f, 0.05f, 0.05f);
    setAll(p->i142, 16, 65535, 1024, 4194240);
    p->f146 = 1.0f;
    p->i147[0] = 0;
    p->i147[1] = 0;
}

int Init_HdrContext(mip_context **out)
{
    if (!out)
        return 1;
    auto *hdr = reinterpret_cast<mip_hdr_context *>(mip_NewContext(MIP_CONTEXT_HDR));
    if (!hdr)
        return 1;
    // The zeroing counts: mip_InitHdrParam skips fields 45 and 46, so they start as 0 here.
    hdr->params = static_cast<_mip_hdr_param *>(std::calloc(1, sizeof(_mip_hdr_param)));
    if (!hdr->params) {
        mip_FreeContext(reinterpret_cast<mip_context *>(hdr));
        return 1;
    }
    mip_InitHdrParam(hdr->params);
    *out = reinterpret_cast<mip_context *>(hdr);
    return 0;
}

void Free_HdrContext(mip_context *ctx)
{
    if (!ctx)
        return;
    // Only a context of this kind may be read as mip_hdr_context, so another kind loses just the
    // context itself.
    if (ctx->kind == MIP_CONTEXT_HDR)
        std::free(reinterpret_cast<mip_hdr_context *>(ctx)->params);
    mip_FreeContext(ctx);
}

// No tone mapper is installed in this system: the filter keeps the block's
// frame fields current, and without a mapper it has written nothing, which
// it says, so that no one shows or saves the output as a picture.
int HdrToRgbPipeline(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    if (!ctx || ctx->kind != MIP_CONTEXT_HDR || !in || !out || out->type != MI_RGB32)
        return 1;
    auto *hdr = reinterpret_cast<mip_hdr_context *>(ctx);
    // A nonzero hold refuses the frame before the block is touched.
    if (hdr->hold != 0 || !hdr->params)
        return 1;
    _mip_hdr_param *p = hdr->params;
    p->width = in->width;
    p->height = in->height;
    // MI_BAYER_20 rows are counted at four bytes a sample, other types at two: 5120 bytes give
    // 1280 or 2560 samples.
    p->samplesPerRow = in->type == MI_BAYER_20 ? in->bytesPerRow / 4 : in->bytesPerRow / 2;
    p->wideInput = in->type == MI_BAYER_20 || in->type == MI_BAYER_16;
    if (!hdr->pipeline)
        return 1;
    hdr->pipeline(src, dst, p);
    return 0;
}
