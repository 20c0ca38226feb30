// The filter wrapper: active-area cropping to 16-byte rows, the quadrant
// view, and the 48-bit still filter beside the display filter.
#include "pipe_rig.h"

#include "colorpipe/filter.h"
#include "imageproc/mipalloc.h"
#include "imageproc/mipbayersite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kGrayscale = 3, kFastLinear = 2, kRgbcStandard = 0, kRgbcKind = 3;

// A 16-byte aligned S12 frame whose samples come from f(x, y).
struct S12Frame {
    int width, height, stride;
    short *data;
    template <typename F>
    S12Frame(int w, int h, F f) : width(w), height(h), stride(CFilter::StrideFromType(MI_BAYER_S12, w) / 2)
    {
        data = static_cast<short *>(mm_alloc(static_cast<unsigned>(stride * h * 2)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                data[y * stride + x] = static_cast<short>(f(x, y));
    }
    ~S12Frame() { mm_free(data); }
    const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(data); }
};

unsigned word_at(const std::vector<unsigned> &rgb, int width, int x, int y)
{
    return rgb[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
}

bool grey(unsigned p)
{
    return (p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF);
}

} // namespace

TEST(FilterWrapper, ActiveAreaStartsOnTheSixteenByteBoundaryBeforeIt)
{
    S12Frame frame(64, 4, [](int x, int) { return x * 32; });
    CFilter full(kGrayscale, MI_BAYER_S12, MI_RGB32, 64, 4, 1, nullptr, nullptr);
    std::vector<unsigned> whole(64 * 4), cropped(64 * 4, 0xABABABAB);
    ASSERT_TRUE(full.Use(frame.bytes(), reinterpret_cast<unsigned char *>(whole.data())));
    CFilter crop(kGrayscale, MI_BAYER_S12, MI_RGB32, 64, 4, 1, nullptr, nullptr);
    const int area[4] = {11, 0, 40, 3}; // 22 bytes in: 6 past a boundary
    crop.setActiveArea(area);
    ASSERT_TRUE(crop.Use(frame.bytes(), reinterpret_cast<unsigned char *>(cropped.data())));
    EXPECT_EQ(crop.m_EffOutFormat.width, 30 - 3);
    EXPECT_EQ(crop.m_EffOutFormat.height, 4);
    EXPECT_EQ(crop.m_EffOutFormat.bytesPerRow, 27 * 4);
    EXPECT_EQ(cropped[1] & 0xFFFFFF, word_at(whole, 64, 9, 0)) << "the image starts 3 pixels left of the area";

    const int outside[4] = {0, 0, 64, 3};
    crop.setActiveArea(outside);
    ASSERT_TRUE(crop.Use(frame.bytes(), reinterpret_cast<unsigned char *>(cropped.data())));
    EXPECT_EQ(crop.m_EffOutFormat.width, 64) << "a right edge outside the image turns cropping off";
}

TEST(FilterWrapper, QuadrantMaskFiveShowsTheLeftHalfInColour)
{
    // Red samples lit, every other sample dark: a red picture.
    S12Frame frame(64, 8, [](int x, int y) { return y % 2 == 0 && x % 2 == 1 ? 3000 : 0; });
    CFilter f(kFastLinear, MI_BAYER_S12, MI_RGB32, 64, 8, 1, nullptr, nullptr);
    f.m_nQuadrants = 0x5;
    std::vector<unsigned> rgb(64 * 8);
    ASSERT_TRUE(f.Use(frame.bytes(), reinterpret_cast<unsigned char *>(rgb.data())));
    for (int y : {2, 5}) {
        EXPECT_FALSE(grey(word_at(rgb, 64, 12, y))) << "left, row " << y;
        EXPECT_TRUE(grey(word_at(rgb, 64, 44, y))) << "right, row " << y;
    }
}

TEST(FilterWrapper, OddWidthGivesTheRightQuadrantsTheExtraColumn)
{
    S12Frame frame(33, 8, [](int x, int y) { return 100 + x + y; });
    CFilter f(kFastLinear, MI_BAYER_S12, MI_RGB32, 33, 8, 1, nullptr, nullptr);
    f.m_nQuadrants = 0xF;
    std::vector<unsigned> rgb(33 * 8, 0xABABABAB);
    ASSERT_TRUE(f.Use(frame.bytes(), reinterpret_cast<unsigned char *>(rgb.data())));
    for (int y : {0, 7})
        EXPECT_NE(rgb[static_cast<size_t>(y) * 33 + 32], 0xABABABABu) << "row " << y;
}

// Each quadrant of the view, filtered in place, gives what the same window
// copied out to a frame of its own, in the phase of its first sample, gives;
// the frame is exactly as long as its rows, so a quadrant that reads past
// its part is caught.
class QuadrantView : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(QuadrantView, ClearPixelDemosaicReadsOnlyEachQuadrantsOwnPart)
{
    const auto [width, height] = GetParam();
    const int stride = CFilter::StrideFromType(MI_BAYER_S12, width) / 2;
    const auto sample = [](int x, int y) { return static_cast<short>((x * 97 + y * 61 + x * y * 13) % 4000); };
    std::unique_ptr<short, decltype(&std::free)> frame(
        static_cast<short *>(std::aligned_alloc(16, static_cast<size_t>(stride) * height * 2)), &std::free);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x)
            frame.get()[y * stride + x] = x < width ? sample(x, y) : 0;
    CFilter view(kRgbcStandard, MI_BAYER_S12, MI_RGB32, width, height, kRgbcKind, nullptr, nullptr);
    ASSERT_GT(view.m_nCount, 0);
    ASSERT_STREQ(view.m_List[kRgbcStandard].name, "RGB (Standard Demosaic)");
    view.m_nQuadrants = 0xF;
    std::vector<unsigned> rgb(static_cast<size_t>(width) * height, 0xABABABAB);
    ASSERT_TRUE(view.Use(reinterpret_cast<const unsigned char *>(frame.get()), reinterpret_cast<unsigned char *>(rgb.data())));

    const int h = width / 2 & ~7, v = height / 2; // 16-byte quadrant origins
    for (int q = 0; q < 4; ++q) {
        const int x0 = q & 1 ? h : 0, y0 = q & 2 ? v : 0;
        const int w = q & 1 ? width - h : h, qh = q & 2 ? height - v : v;
        S12Frame own(w, qh, [&](int x, int y) { return sample(x0 + x, y0 + y); });
        CFilter alone(kRgbcStandard, MI_BAYER_S12, MI_RGB32, w, qh, kRgbcKind, nullptr, nullptr);
        reinterpret_cast<mip_ip_context *>(alone.m_pContext)->phase = mip_phaseAt(0, x0, y0);
        std::vector<unsigned> expected(static_cast<size_t>(w) * qh);
        ASSERT_TRUE(alone.Use(own.bytes(), reinterpret_cast<unsigned char *>(expected.data())));
        for (int y = 0; y < qh; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(word_at(rgb, width, x0 + x, y0 + y), expected[static_cast<size_t>(y) * w + x] & 0xFFFFFF)
                    << "quadrant " << q << " at " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, QuadrantView,
                         testing::Values(std::pair{64, 16}, std::pair{64, 40}, std::pair{47, 37}, std::pair{57, 23}));

struct UniformCase {
    int width, height, phase;
};

void PrintTo(const UniformCase &c, std::ostream *os)
{
    *os << c.width << "x" << c.height << " phase " << c.phase;
}

class QuadrantColour : public testing::TestWithParam<UniformCase> {};

// A field of one colour, red 100, green 150 and blue 50 in 8 bits, shows
// that colour in every pixel of all four quadrants, whichever parity the
// halves of its width and height have, and of an active area: a part that
// starts on an odd row starts on the other row's colours.
TEST_P(QuadrantColour, EveryQuadrantShowsTheFieldsColour)
{
    const UniformCase c = GetParam();
    static const int kLevel[4] = {1600, 2400, 800, 2400}; // red, green-red, blue, green-blue
    static const int kMap[4][4] = {{1, 0, 2, 3}, {0, 1, 3, 2}, {2, 3, 1, 0}, {3, 2, 0, 1}};
    S12Frame frame(c.width, c.height, [&](int x, int y) { return kLevel[kMap[c.phase][2 * (y & 1) + (x & 1)]]; });
    CFilter view(kFastLinear, MI_BAYER_S12, MI_RGB32, c.width, c.height, 1, nullptr, nullptr);
    ASSERT_EQ(view.ContextKind(), MIP_CONTEXT_IP);
    reinterpret_cast<mip_ip_context *>(view.m_pContext)->phase = c.phase;
    view.m_nQuadrants = 0xF;
    std::vector<unsigned> rgb(static_cast<size_t>(c.width) * c.height, 0xABABABAB);
    ASSERT_TRUE(view.Use(frame.bytes(), reinterpret_cast<unsigned char *>(rgb.data())));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(word_at(rgb, c.width, x, y), 0x649632u) << "at " << x << ", " << y;
    // an active area from an odd row, whole or in quadrants, likewise
    const int area[4] = {11, 3, c.width - 2, c.height - 2};
    view.setActiveArea(area);
    for (int quadrants : {0, 0xF}) {
        view.m_nQuadrants = quadrants;
        ASSERT_TRUE(view.Use(frame.bytes(), reinterpret_cast<unsigned char *>(rgb.data())));
        const mi_imageFormat_t &shown = view.m_EffOutFormat;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
                ASSERT_EQ(word_at(rgb, shown.width, x, y), 0x649632u)
                    << "area, quadrants " << quadrants << ", at " << x << ", " << y;
    }
}

std::vector<UniformCase> uniformCases()
{
    std::vector<UniformCase> cases;
    for (auto [w, h] : {std::pair{320, 240}, std::pair{320, 242}, std::pair{322, 242}, std::pair{321, 243},
                        std::pair{64, 50}, std::pair{65, 51}})
        for (int phase = 0; phase < 4; ++phase)
            cases.push_back({w, h, phase});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, QuadrantColour, testing::ValuesIn(uniformCases()));

TEST(FilterWrapper, StillFilterLeavesTheDisplayFiltersBuffersAlone)
{
    PipeRig rig(9, 64, 16);
    rig.created();
    rig.pipe.SetState(FILTER, kFastLinear);
    ASSERT_TRUE(rig.pipe.Update(false));
    CFilter *display = rig.pipe.DisplayFilter();
    ASSERT_NE(display, nullptr);
    auto *ip = reinterpret_cast<mip_ip_context *>(display->m_pContext);
    ASSERT_EQ(ip->kind, MIP_CONTEXT_IP);
    // As the clear-pixel demosaic leaves them: both work buffers in the context.
    S12Frame frame(64, 16, [](int x, int y) { return 200 + 9 * x + 5 * y; });
    const unsigned bytes = static_cast<unsigned>(frame.stride * 16 * 2);
    ip->preGainBuffer = static_cast<short *>(mm_alloc(bytes));
    ip->clearWorkBuffer = mm_alloc(bytes);
    rig.pipe.m_nFrameBytes = rig.pipe.m_nWorkBytes = bytes;
    std::vector<unsigned> first(64 * 16), second(64 * 16, 1);
    std::vector<unsigned short> still(64 * 16 * 3);
    ASSERT_TRUE(rig.pipe.Filter(frame.bytes(), reinterpret_cast<unsigned char *>(first.data())));
    ASSERT_TRUE(rig.pipe.FilterRGB48(frame.bytes(), still.data()));
    ASSERT_TRUE(rig.pipe.Filter(frame.bytes(), reinterpret_cast<unsigned char *>(second.data())));
    EXPECT_EQ(first, second);
    EXPECT_NE(still[3 * 70 + 1], 0);
}

namespace {

// The filter row of the table of `type` with this name.
int row_named(mi_image_types type, const char *name)
{
    CFilter f(0, type, MI_RGB32, 16, 4, 1, nullptr, nullptr);
    for (int i = 0; i < f.m_nCount; ++i)
        if (strcmp(f.m_List[i].name, name) == 0)
            return i;
    return -1;
}

struct WideCase {
    int width, height, quadrants;
    const char *filter;
};

class WideFrame : public testing::TestWithParam<WideCase> {};

} // namespace

// A 24-bit frame (a whole 32-bit sample a pixel, rows of the type's length
// and no longer) shows what the same picture in the 12-bit working format
// shows, in the whole view and in the quadrant view.
TEST_P(WideFrame, ShowsWhatTheTwelveBitFrameShows)
{
    const WideCase &c = GetParam();
    const auto sample = [](int x, int y) { return (x * 97 + y * 61 + x * y * 13) % 4000; };
    S12Frame narrow(c.width, c.height, sample);
    const int row = CFilter::StrideFromType(MI_BAYER_S24, c.width);
    ASSERT_GE(row, c.width * CFilter::BytesPerPixelFromType(MI_BAYER_S24));
    std::unique_ptr<int32_t, decltype(&std::free)> wide(
        static_cast<int32_t *>(std::aligned_alloc(16, static_cast<size_t>(row) * c.height)), &std::free);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < row / 4; ++x)
            wide.get()[y * (row / 4) + x] = x < c.width ? sample(x, y) << 12 : 0;
    CFilter f12(row_named(MI_BAYER_S12, c.filter), MI_BAYER_S12, MI_RGB32, c.width, c.height, 1, nullptr, nullptr);
    CFilter f24(row_named(MI_BAYER_S24, c.filter), MI_BAYER_S24, MI_RGB32, c.width, c.height, 1, nullptr, nullptr);
    ASSERT_STREQ(f24.m_Filter.name, c.filter);
    f12.m_nQuadrants = f24.m_nQuadrants = c.quadrants;
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    std::vector<unsigned> expected(pixels, 0xABABABAB), shown(pixels, 0xABABABAB);
    ASSERT_TRUE(f12.Use(narrow.bytes(), reinterpret_cast<unsigned char *>(expected.data())));
    ASSERT_TRUE(f24.Use(reinterpret_cast<const unsigned char *>(wide.get()),
                        reinterpret_cast<unsigned char *>(shown.data())));
    EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(Views, WideFrame,
                         testing::Values(WideCase{64, 8, 0, "Bayer Grayscale"},
                                         WideCase{33, 7, 0, "RGB (Pattern Recognition)"},
                                         WideCase{64, 8, 0x5, "RGB (Pattern Recognition)"},
                                         WideCase{33, 8, 0xF, "RGB (Pattern Recognition)"}));
