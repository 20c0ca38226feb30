// Frame-path figures of the image-processing library: raw unpacking to S12
// and demosaic to 32-bit RGB with colour correction and gamma, at 1080p and
// 12 MP, on one thread and on all of them.
#include "bench_common.h"

#include "imageproc/mipalloc.h"
#include "imageproc/mipbayer16.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipconvert.h"
#include "imageproc/mipgamma.h"

#include <benchmark/benchmark.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void demosaicToRgb32(benchmark::State &state, int method)
{
    const int w = int(state.range(0)), h = int(state.range(1)), stride = mm_PitchS12(w);
    std::vector<short> src = makeS12(w, h, stride);
    std::vector<unsigned char> dst(size_t(w) * size_t(h) * 4);
    CMipCCorrect cc(nullptr, 1.0);
    // Each row sums to 1, as in 1.6 - 0.4 - 0.2, so grey stays grey while colours gain saturation.
    const double ccm[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
    cc.m_currentCcmSat = ccm;
    CGamma gamma(nullptr, 4096, 1 / 2.2, 0, 1.0);
    // The format strides are in bytes: two per S12 sample, and four per RGB32 pixel with no row
    // padding.
    mi_imageFormat_t in{MI_BAYER_S12, w, h, stride * 2}, out{MI_RGB32, w, h, w * 4};
    // Zeroed first, so each field not set below is null or 0, preGainBuffer among them.
    mip_ip_context ctx{};
    ctx.kind = MIP_CONTEXT_IP;
    ctx.format = &in;
    ctx.ccorrect = &cc;
    ctx.gamma = &gamma;
    ctx.colorCorrection = 1;
    ctx.cfa = 1;
    tbb::task_arena arena(threadsOf(state));
    for (auto _ : state)
        arena.execute([&] {
            // The cast hides the context's real type; the kind set above is what identifies it.
            InterpolationGenericS12(reinterpret_cast<mip_context *>(&ctx), &in, src.data(), &out, dst.data(), method);
        });
    // Nothing here allocates this buffer; whatever the interpolation left in the context is kept
    // across the iterations and released once, after the last.
    mm_free(ctx.preGainBuffer);
    countFrame(state);
}

void BM_FastLinearS12ToRgb32(benchmark::State &state)
{
    demosaicToRgb32(state, MIP_DM_LINEAR);
}

void BM_AnisotropicS12ToRgb32(benchmark::State &state)
{
    demosaicToRgb32(state, MIP_DM_ANISOTROPIC);
}

void unpackToS12(benchmark::State &state, mi_image_types type, int unswizzle)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const int depth = type == MI_BAYER_10 ? 10 : 12;
    std::vector<uint16_t> raw(size_t(w) * size_t(h));
    // The mask keeps each word within its depth: at most 1023 for 10 bits and 4095 for 12.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint16_t((i * 2654435761u >> 7) & ((1u << depth) - 1));
    short *dst = mm_AllocBayerS12(w, h);
    tbb::task_arena arena(threadsOf(state));
    for (auto _ : state)
        arena.execute([&] {
            // The depth goes in as the index of the top bit, 9 or 11.
            mm_ConvertBayerBayerS12(raw.data(), dst, w, h, type, 0, 1, 42.0f, unswizzle, 0, depth - 1, false, false, 0,
                                    0, true, true);
        });
    // Pairs with mm_AllocBayerS12; an early return added above would leak the frame.
    mm_FreeBayerS12(dst);
    countFrame(state);
}

void BM_Unpack10PackedToS12(benchmark::State &state)
{
    unpackToS12(state, MI_BAYER_10, 1); // 8 + 2 swizzled words
}

void BM_Unpack12ToS12(benchmark::State &state)
{
    unpackToS12(state, MI_BAYER_12, 0);
}

} // namespace

// Here frameSizes is the one from bench_common.h: 1920 x 1080 and 4000 x 3000, each on one thread
// and on all, so four rows per benchmark.
BENCHMARK(BM_FastLinearS12ToRgb32)->Apply(frameSizes);
BENCHMARK(BM_AnisotropicS12ToRgb32)->Apply(frameSizes);
BENCHMARK(BM_Unpack10PackedToS12)->Apply(frameSizes);
BENCHMARK(BM_Unpack12ToS12)->Apply(frameSizes);

// Expands to the whole of main, which settles the processor features before any benchmark runs; a
// second main cannot be added here.
VISTREL_BENCH_MAIN()
