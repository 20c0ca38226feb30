// The stages' parallel loops at every input depth, on the display thread
// while the main thread runs the pipeline on a frame of its own, as a script
// does: both show a flat frame as one even grey, and under the thread
// checker nothing between the two threads and the pool's workers is
// reported.
#include "pixel_rig.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Rows enough for the pool to split every row loop among its workers.
constexpr int kWidth = 256, kHeight = 64, kFrames = 12;

struct DepthCase {
    const char *name;
    int type, pixelBytes;
    uint64_t grey; // each pixel's little-endian word
    int filter;    // the fast-linear row of the type's filters
};

void PrintTo(const DepthCase &c, std::ostream *os)
{
    *os << c.name;
}

class StageThreads : public ::testing::TestWithParam<DepthCase> {};

// The grey of an image in which every pixel is the same grey, or -1.
int even_grey(const unsigned char *rgb, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned char *p = rgb + 4 * i;
        if (p[0] != p[1] || p[1] != p[2] || p[0] != rgb[0])
            return -1;
    }
    return rgb[0];
}

// What the display shows, from whichever thread ran the pipeline.
struct Shown {
    std::mutex lock; // guards greys
    std::vector<int> greys;
    static void Image(void *ctx, unsigned char *rgb, int, int width, int height, int)
    {
        auto *s = static_cast<Shown *>(ctx);
        const int grey = even_grey(rgb, static_cast<size_t>(width) * static_cast<size_t>(height));
        std::lock_guard<std::mutex> g(s->lock);
        s->greys.push_back(grey);
    }
};

} // namespace

TEST_P(StageThreads, DisplayAndScriptRunsAtOnceShowTheFrameAlike)
{
    const DepthCase &c = GetParam();
    PixelRig rig(c.type, c.pixelBytes, kWidth, kHeight);
    CDisplay &display = rig.display();
    CColorPipe &pipe = rig.pipe();
    pipe.SetState(AUTO_OFFSET, 0);
    pipe.SetState(FILTER, c.filter); // fast-linear keeps a flat frame flat
    rig.fill(c.grey);
    std::vector<unsigned char> own(rig.frame(), rig.frame() + rig.frame_bytes());
    Shown shown;
    display.m_pfnImage = Shown::Image;
    display.m_pImageContext = &shown;

    std::thread displayThread([&] {
        for (int i = 0; i < kFrames; ++i)
            display.ColorPipe(rig.frame(), rig.frame_bytes());
        mi_ExitThread();
    });
    CDisplayOutput out;
    std::set<int> scriptGreys;
    for (int i = 0; i < kFrames; ++i) {
        display.ColorPipeCopy(own.data(), static_cast<unsigned>(own.size()), out);
        ASSERT_EQ(out.rgb.size(), 4u * kWidth * kHeight);
        scriptGreys.insert(even_grey(out.rgb.data(), static_cast<size_t>(kWidth) * kHeight));
    }
    displayThread.join();

    ASSERT_EQ(scriptGreys.size(), 1u);
    const int grey = *scriptGreys.begin();
    EXPECT_GT(grey, 0);
    EXPECT_LT(grey, 255);
    EXPECT_EQ(shown.greys, std::vector<int>(2 * kFrames, grey)) << "every run shows the frame as the script sees it";
}

INSTANTIATE_TEST_SUITE_P(Depths, StageThreads,
                         ::testing::Values(DepthCase{"Bayer8", MI_BAYER_8, 1, 0x80, 2},
                                           DepthCase{"Bayer10", MI_BAYER_10, 2, 0x200, 2},
                                           DepthCase{"Bayer12", MI_BAYER_12, 2, 0x800, 2},
                                           DepthCase{"Bayer14", MI_BAYER_14, 2, 0x2000, 2},
                                           DepthCase{"Bayer16", MI_BAYER_16, 2, 0x8000, 1},
                                           // 32-bit words, shown by default from their low 12 bits
                                           DepthCase{"Bayer20", MI_BAYER_20, 4, 0x800, 2},
                                           DepthCase{"Rgb24", MI_RGB24, 3, 0x808080, 0}),
                         [](const ::testing::TestParamInfo<DepthCase> &info) { return std::string(info.param.name); });
