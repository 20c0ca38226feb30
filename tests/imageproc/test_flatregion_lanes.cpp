// The flat-region filter's vector pixel pass (its SSE2, SSE4.1 and AVX2
// builds, as the processor allows) against its sample-by-sample code, which the
// reference tests pin down: random frames of odd sizes, samples at and
// past the ends of the 12-bit range, both estimate forms, both texture
// rules and thresholds from tight to loose.
#include "bayer_fixture.h"
#include "imageproc/mipdenoise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct LaneCase {
    int width;
    int height;
    int phase;
    int extMode;
    int edgeConstrained;
    double k1;    // threshold scale: small blends little, large nearly all
    int extremes; // 0 none; 1 samples at 0 and 4095; 2 also outside 0..4095
};

// A flat frame with noise, steps and ramps, some samples at the range's
// ends and, for `extremes` 2, some far outside it in every fourth row (the
// rows that hold them take the scalar code, their neighbours the lanes).
BayerFrame randomFrame(int w, int h, int extremes, uint32_t seed)
{
    BayerFrame f(w, h);
    uint32_t s = seed * 2654435761u + 1u;
    auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    };
    const int base = 300 + int(next() % 3000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < f.pitch; ++x) {
            int v = base + int(next() % 25) - 12 + (x > w / 2 ? 400 : 0) + (y * 3 + x) / 4;
            const uint32_t r = next() % 97;
            if (extremes >= 1 && r == 0)
                v = 0;
            else if (extremes >= 1 && r == 1)
                v = 4095;
            else if (extremes == 2 && y % 4 == 1 && r < 8) // the rows between stay in range
                v = (x + y) % 3 == 0 ? -32768 : (x + y) % 3 == 1 ? 32767 : 4096;
            else if (extremes == 2 && y % 4 == 3 && r == 2)
                v = -1;
            f.at(y, x) = short(v);
        }
    return f;
}

enum Path { kScalar, kBaseline, kSse41, kAvx2 };

// Puts the processor switches back as they were.
struct SavedSwitches {
    bool sse2 = g_bSSE2, sse41 = g_bSSE41, avx2 = g_bAVX2;
    ~SavedSwitches()
    {
        g_bSSE2 = sse2;
        g_bSSE41 = sse41;
        g_bAVX2 = avx2;
    }
};

BayerFrame filtered(const BayerFrame &in, const LaneCase &p, Path path)
{
    const SavedSwitches saved;
    const bool sse2 = mm_ProcessorFeatures() >> 26 & 1;
    g_bSSE2 = sse2 && path != kScalar;
    g_bSSE41 = g_bSSE41 && path >= kSse41;
    g_bAVX2 = g_bAVX2 && path >= kAvx2;
    CDeNoise dn(nullptr);
    _ControlPar control = dn.ControlPar();
    _NoiseModel model = dn.NoiseModel();
    control.extMode = p.extMode;
    control.edgeConstrained = p.edgeConstrained;
    control.k1 = p.k1;
    BayerFrame src = in, out(in.width, in.height, -7);
    EXPECT_TRUE(bayerFiltering_FRF(src.data(), out.data(), in.width, in.height, in.pitch, p.phase, control, model));
    return out;
}

class FlatRegionLanes : public testing::TestWithParam<LaneCase> {};

TEST_P(FlatRegionLanes, EveryVectorBuildEqualsTheScalarCode)
{
    const LaneCase p = GetParam();
    std::vector<Path> paths;
    {
        const SavedSwitches saved;
        if (mm_ProcessorFeatures() >> 26 & 1)
            paths.push_back(kBaseline);
        if (g_bSSE41)
            paths.push_back(kSse41);
        if (g_bAVX2)
            paths.push_back(kAvx2);
    }
    if (paths.empty())
        GTEST_SKIP() << "no SSE2";
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        const BayerFrame in = randomFrame(p.width, p.height, p.extremes, seed * 31u + uint32_t(p.width));
        const BayerFrame scalar = filtered(in, p, kScalar);
        int changed = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                changed += scalar.at(y, x) != in.at(y, x);
        EXPECT_GT(changed, 0);
        for (Path path : paths) {
            const BayerFrame lanes = filtered(in, p, path);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                    ASSERT_EQ(lanes.at(y, x), scalar.at(y, x))
                        << "path " << path << " seed " << seed << " row " << y << " column " << x;
        }
    }
}

// widths around the 4- and 8-lane steps and the block size 5
INSTANTIATE_TEST_SUITE_P(Frames, FlatRegionLanes,
                         testing::Values(LaneCase{9, 9, 0, 0, 1, 2.0, 0}, LaneCase{13, 27, 1, 1, 1, 2.0, 1},
                                         LaneCase{37, 23, 2, 0, 1, 2.0, 2}, LaneCase{45, 31, 3, 1, 0, 2.0, 2},
                                         LaneCase{61, 40, 0, 1, 1, 8.0, 1}, LaneCase{74, 33, 1, 0, 0, 8.0, 0},
                                         LaneCase{99, 26, 2, 1, 1, 0.5, 2}, LaneCase{100, 29, 3, 0, 1, 30.0, 1},
                                         LaneCase{131, 22, 1, 0, 1, 4.0, 2}, LaneCase{70, 45, 0, 1, 0, 30.0, 2}),
                         [](const auto &info) {
                             const LaneCase &p = info.param;
                             return std::to_string(p.width) + "x" + std::to_string(p.height) + "_p" +
                                    std::to_string(p.phase) + "_ext" + std::to_string(p.extMode) + "_edge" +
                                    std::to_string(p.edgeConstrained) + "_k" + std::to_string(int(p.k1 * 10)) +
                                    "_range" + std::to_string(p.extremes);
                         });

} // namespace
