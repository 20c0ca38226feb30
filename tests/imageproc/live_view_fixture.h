// The live view's frame: a demosaic (fast-linear unless named) with colour
// correction and gamma, and the check that a switch of vector paths leaves
// it unchanged.
#pragma once

#include "demosaic_reference.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipgamma.h"
#include "pipeline_fixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// src is an S12 frame, or with packed the raw frame its rows come from. The
// matrix maps white to white, so the demosaics that take the white balance
// off it first find gains of one; with balance they find a gain of their own
// for each colour.
inline std::vector<unsigned char> liveViewFrameOf(const void *src, const mip_S12Rows *packed, int w, int h, int stride,
                                                  int phase, bool sharpen, int method = MIP_DM_LINEAR,
                                                  bool balance = false)
{
    static CGamma gamma(nullptr, 4096, 1 / 2.2, 4, 1.2);
    static const double white[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
    static const double balanced[9] = {2.1, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.2};
    CMipCCorrect cc(nullptr, 1.0);
    cc.m_currentCcmSat = balance ? balanced : white;
    Pipe pipe(w, h, stride, MI_RGB32);
    pipe.ctx.phase = phase;
    pipe.ctx.colorCorrection = 1;
    pipe.ctx.apertureEnable = sharpen;
    pipe.ctx.gamma = &gamma;
    pipe.ctx.ccorrect = &cc;
    pipe.ctx.packedRows = packed;
    std::vector<unsigned char> frame = pipe.outputBuffer();
    EXPECT_EQ(InterpolationGenericS12(reinterpret_cast<mip_context *>(&pipe.ctx), &pipe.in, const_cast<void *>(src),
                                      &pipe.out, frame.data(), method),
              0);
    return frame;
}

inline std::vector<unsigned char> liveViewFrame(const std::vector<short> &src, int w, int h, int stride, int phase,
                                                bool sharpen, int method = MIP_DM_LINEAR)
{
    return liveViewFrameOf(src.data(), nullptr, w, h, stride, phase, sharpen, method);
}

// Every phase, odd sizes, with and without sharpening: the frame is the same
// whichever way setPath switches the vector paths (false, then true).
template <typename SetPath> void expectSameLiveViewOnBothPaths(SetPath setPath, int spikeAt)
{
    for (auto [w, h] : {std::pair{37, 9}, std::pair{300, 6}, std::pair{17, 5}, std::pair{64, 3}})
        for (int phase = 0; phase < 4; ++phase)
            for (bool sharpen : {false, true}) {
                const int stride = (w + 7) & ~7;
                std::vector<short> src = ref::makeFrame(ref::Pattern::Texture, w, h, stride);
                src[size_t(stride + spikeAt % w)] = short(-20000); // one row pair takes the 32-bit lanes
                std::vector<unsigned char> frames[2];
                for (bool vector : {false, true}) {
                    setPath(vector);
                    frames[vector] = liveViewFrame(src, w, h, stride, phase, sharpen);
                }
                EXPECT_EQ(frames[0], frames[1]) << w << "x" << h << " phase " << phase << " sharpen " << sharpen;
            }
}

// The 512-bit paths against the others. Only the processor can turn
// g_bAVX512 on, so these run where it has AVX-512 with byte permutes.
class Avx512Paths : public ::testing::Test {
  protected:
    void SetUp() override
    {
        mm_ProcessorFeatures();
        if (!g_bSSE2 || !g_bAVX512)
            GTEST_SKIP() << "no AVX-512 with byte permutes";
    }
    void TearDown() override { mm_ProcessorFeatures(); }
};
