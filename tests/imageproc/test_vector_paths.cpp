// The vector paths against the scalar ones on samples far outside the
// 12-bit range, where 16-bit lanes would overflow and sums wrap.
#include "imageproc/mipbayers16.h"
#include "live_view_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool haveSse2()
{
    return mm_ProcessorFeatures() >> 26 & 1;
}

// Deterministic samples over the whole 16-bit range, or only a 12-bit one.
std::vector<short> samples(size_t n, unsigned seed, bool wide)
{
    std::vector<short> v(n);
    uint32_t s = seed * 2654435761u + 12345u;
    for (short &x : v) {
        s = s * 1103515245u + 12345u;
        x = wide ? short(s >> 16) : short((s >> 16) % 4200 - 100);
    }
    return v;
}

struct RowOut {
    std::vector<short> a, b, c;
};

RowOut linearRow(const std::vector<short> &frame, int width, int stride, bool gr, bool vector)
{
    g_bSSE2 = vector;
    RowOut o{std::vector<short>(size_t(width)), std::vector<short>(size_t(width)), std::vector<short>(size_t(width))};
    const short *c = frame.data() + 2 * stride;
    (gr ? DemosaicRowLinear_GR_S12 : DemosaicRowLinear_BG_S12)(
        c - 2 * stride, c - stride, c, c + stride, c + 2 * stride, o.a.data(), o.b.data(), o.c.data(), width);
    return o;
}

TEST(VectorPaths, LinearKernelMatchesScalarOnOutOfRangeRows)
{
    if (!haveSse2())
        GTEST_SKIP() << "no SSE2";
    for (int width : {9, 10, 17, 18, 33, 40, 61})
        for (bool wide : {false, true})
            for (int spike : {-1, 0, 3, 9}) { // one sample outside -8192..8191, or none
                const int stride = width + 3;
                std::vector<short> frame = samples(size_t(stride) * 5, unsigned(width * 7 + spike), wide);
                if (spike >= 0 && spike < width)
                    frame[size_t(3 * stride + spike)] = short(-30000);
                for (bool gr : {true, false}) {
                    SCOPED_TRACE("width " + std::to_string(width) + " spike " + std::to_string(spike));
                    RowOut s = linearRow(frame, width, stride, gr, false),
                           v = linearRow(frame, width, stride, gr, true);
                    EXPECT_EQ(s.a, v.a);
                    EXPECT_EQ(s.b, v.b);
                    EXPECT_EQ(s.c, v.c);
                }
            }
}

// Correction and gamma in one pass give what the two scalar stages give in
// turn, the fourth byte of every pixel kept.
TEST(VectorPaths, FusedCorrectionAndGammaMatchTheTwoStages)
{
    std::vector<unsigned char> table(65536);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (unsigned char)(i * 37 + (i >> 8));
    const short big[3][8] = {{32767, -32768, 12000}, {-20000, 30000, -32768}, {4096, -4096, 32767}};
    const short usual[3][8] = {{3276, -819, -409}, {-614, 3072, -409}, {-204, -1024, 3276}};
    for (bool vector : {false, true})
        for (auto *m : {big, usual})
            for (int width : {1, 7, 8, 9, 16, 23, 37})
                for (bool withSharp : {false, true}) {
                    g_bSSE2 = vector && haveSse2();
                    SCOPED_TRACE("width " + std::to_string(width) + (vector ? " vector" : " scalar"));
                    std::vector<short> r = samples(size_t(width), 1, true), g = samples(size_t(width), 2, true),
                                       b = samples(size_t(width), 3, true), s = samples(size_t(width), 4, true);
                    const short *sharp = withSharp ? s.data() : nullptr;
                    std::vector<unsigned char> want(size_t(4 * width), 0xA5), got = want;
                    ColorGammaRow_S12_32(r.data(), g.data(), b.data(), got.data(), width, m[0], m[1], m[2], sharp,
                                         table.data());
                    g_bSSE2 = false; // the stages one after the other, scalar: the reference
                    ColorCorrectRow_S12(r.data(), g.data(), b.data(), width, nullptr, m[0], m[1], m[2], sharp);
                    GammaCorrectRow_S12_32(r.data(), g.data(), b.data(), want.data(), width, table.data());
                    EXPECT_EQ(got, want);
                }
}

// The live-view case end to end: every phase, odd sizes, with and without
// sharpening, scalar and vector paths giving the same frame.
TEST(VectorPaths, FastLinearWithCorrectionAndGammaIsTheSameOnBothPaths)
{
    if (!haveSse2())
        GTEST_SKIP() << "no SSE2";
    expectSameLiveViewOnBothPaths([](bool vector) { g_bSSE2 = vector; }, 5);
}

// The pattern-recognition frame on random samples of 12 bits, of the whole
// 16-bit range and of 12 bits with samples just outside the range of the
// 16-bit lanes, in every phase and odd sizes: the same whichever way setPath
// switches the vector paths (false, then true).
template <typename SetPath> void expectSamePatternFrame(SetPath setPath)
{
    enum Kind { Narrow, Wide, Spiked };
    for (auto [w, h] : {std::pair{37, 9}, std::pair{301, 7}, std::pair{17, 5}, std::pair{64, 3}, std::pair{133, 12}})
        for (int phase = 0; phase < 4; ++phase)
            for (Kind kind : {Narrow, Wide, Spiked})
                for (bool sharpen : {false, true}) {
                    const int stride = w + 3;
                    std::vector<short> src =
                        samples(size_t(stride) * size_t(h), unsigned(w * 31 + h * 7 + phase), kind == Wide);
                    if (kind == Spiked)
                        for (size_t i = 5; i < src.size(); i += 97)
                            src[i] = short(i & 1 ? 8192 : -8193);
                    std::vector<unsigned char> frames[2];
                    for (bool vector : {false, true}) {
                        setPath(vector);
                        frames[vector] = liveViewFrame(src, w, h, stride, phase, sharpen, MIP_DM_PATTERN_RECOG);
                    }
                    EXPECT_EQ(frames[0], frames[1])
                        << w << "x" << h << " phase " << phase << " kind " << kind << " sharpen " << sharpen;
                }
}

TEST(VectorPaths, PatternRecognitionIsTheSameOnBothPaths)
{
    if (!haveSse2())
        GTEST_SKIP() << "no SSE2";
    expectSamePatternFrame([](bool vector) { g_bSSE2 = vector; });
}

// The 256-bit paths against the 128-bit ones. Only the processor can turn
// g_bAVX2 on, so these run where it has AVX2 and are skipped elsewhere; the
// 512-bit paths, which would take precedence, are switched off.
class Avx2Paths : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!(mm_ProcessorFeatures() >> 26 & 1) || !g_bAVX2)
            GTEST_SKIP() << "no AVX2";
        g_bAVX512 = false;
    }
    void TearDown() override { mm_ProcessorFeatures(); }
};

TEST_F(Avx2Paths, LinearKernelMatchesSse2)
{
    for (int width : {9, 17, 18, 33, 34, 50, 65, 100})
        for (bool wide : {false, true})
            for (int spike : {-1, 0, 16, 31}) { // one sample outside -8192..8191, or none
                const int stride = width + 5;
                std::vector<short> frame = samples(size_t(stride) * 5, unsigned(width * 3 + spike), wide);
                if (spike >= 0 && spike < width)
                    frame[size_t(1 * stride + spike)] = short(9000);
                for (bool gr : {true, false}) {
                    SCOPED_TRACE("width " + std::to_string(width) + " spike " + std::to_string(spike));
                    RowOut v[2];
                    for (bool avx2 : {false, true}) {
                        g_bAVX2 = avx2;
                        v[avx2] = linearRow(frame, width, stride, gr, true);
                    }
                    EXPECT_EQ(v[0].a, v[1].a);
                    EXPECT_EQ(v[0].b, v[1].b);
                    EXPECT_EQ(v[0].c, v[1].c);
                }
            }
}

TEST_F(Avx2Paths, CorrectionAndFusedGammaMatchSse2)
{
    std::vector<unsigned char> table(65536);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (unsigned char)(i * 53 + (i >> 7));
    const short big[3][8] = {{32767, -32768, 12000}, {-20000, 30000, -32768}, {4096, -4096, 32767}};
    const short usual[3][8] = {{3276, -819, -409}, {-614, 3072, -409}, {-204, -1024, 3276}};
    for (auto *m : {big, usual})
        for (int width : {15, 16, 17, 40, 255, 256, 257, 600})
            for (bool wide : {false, true})
                for (bool withSharp : {false, true}) {
                    SCOPED_TRACE("width " + std::to_string(width));
                    const size_t n = size_t(width);
                    const std::vector<short> s = samples(n, 8, false);
                    const short *sharp = withSharp ? s.data() : nullptr;
                    std::vector<unsigned char> frames[2];
                    RowOut planes[2];
                    for (bool avx2 : {false, true}) {
                        g_bAVX2 = avx2;
                        RowOut &p = planes[avx2];
                        p = RowOut{samples(n, 5, wide), samples(n, 6, wide), samples(n, 7, wide)};
                        frames[avx2].assign(4 * n, 0x5A);
                        ColorGammaRow_S12_32(p.a.data(), p.b.data(), p.c.data(), frames[avx2].data(), width, m[0], m[1],
                                             m[2], sharp, table.data());
                        ColorCorrectRow_S12(p.a.data(), p.b.data(), p.c.data(), width, nullptr, m[0], m[1], m[2],
                                            sharp);
                    }
                    EXPECT_EQ(frames[0], frames[1]);
                    EXPECT_EQ(planes[0].a, planes[1].a);
                    EXPECT_EQ(planes[0].b, planes[1].b);
                    EXPECT_EQ(planes[0].c, planes[1].c);
                }
}

TEST_F(Avx2Paths, FastLinearFrameMatchesSse2)
{
    g_bSSE2 = true;
    expectSameLiveViewOnBothPaths([](bool avx2) { g_bAVX2 = avx2; }, 20);
}

TEST_F(Avx2Paths, PatternRecognitionFrameMatchesSse2)
{
    g_bSSE2 = true;
    expectSamePatternFrame([](bool avx2) { g_bAVX2 = avx2; });
}

TEST_F(Avx512Paths, PatternRecognitionFrameMatchesAvx2)
{
    expectSamePatternFrame([](bool wide) { g_bAVX512 = wide; });
}

} // namespace
