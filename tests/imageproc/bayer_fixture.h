// Deterministic S12 Bayer frames for the raw clean-up kernels: a flat
// field per colour with a little noise, a textured band, an edge and a few
// hot and cold samples, at the padded pitch.
#pragma once

#include "imageproc/mipalloc.h"
#include "threads_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

struct BayerFrame {
    int width;
    int height;
    int pitch;
    std::vector<short> samples;

    BayerFrame(int w, int h, short fill = 0)
        : width(w), height(h), pitch(mm_PitchS12(w)), samples(size_t(pitch) * h, fill)
    {
    }
    short &at(int y, int x) { return samples[size_t(y) * size_t(pitch) + size_t(x)]; }
    short at(int y, int x) const { return samples[size_t(y) * size_t(pitch) + size_t(x)]; }
    short *data() { return samples.data(); }
};

inline int colourOf(int y, int x, int phase)
{
    return (((y & 1) << 1) | (x & 1)) ^ phase;
}

// Levels of green-red, red, blue, green-blue.
inline BayerFrame sceneFrame(int w, int h, int phase, int seed = 0)
{
    static const int kLevel[4] = {1000, 800, 600, 1010};
    BayerFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < f.pitch; ++x) {
            const int k = colourOf(y, x, phase);
            int v = kLevel[k] + ((x * 7 + y * 13 + seed) % 9) - 4;
            if (x >= 2 * w / 3)
                v += 700; // an edge down the frame
            if (x >= w / 3 && x < w / 2 && (k == 0 || k == 3) && (x / 2) % 2)
                v += 90; // textured greens
            if ((x * 31 + y * 17 + seed) % 211 == 0)
                v = (x + y) % 2 ? 3900 : 5;
            f.at(y, x) = short(v);
        }
    return f;
}

// A frame size, Bayer phase and thread count for the kernel-versus-reference
// tables.
struct BayerGeometry {
    int width;
    int height;
    int phase;
    int threads;
};

inline std::vector<BayerGeometry> bayerGeometries(std::initializer_list<std::pair<int, int>> sizes)
{
    std::vector<BayerGeometry> g;
    for (auto [w, h] : sizes)
        for (int phase = 0; phase < 4; ++phase)
            for (int threads : kThreadCounts)
                g.push_back({w, h, phase, threads});
    return g;
}

inline std::string geometryName(const testing::TestParamInfo<BayerGeometry> &info)
{
    const BayerGeometry &g = info.param;
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "_p" + std::to_string(g.phase) + "_t" +
           std::to_string(g.threads);
}
