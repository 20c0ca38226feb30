#include "imageproc/mipalloc.h"
#include "imageproc/mipconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// Raw frames of the three containers: bytes, 16-bit and 32-bit little-endian words.
std::vector<unsigned char> bytesOf(const std::vector<uint32_t> &samples, int bytesPerSample)
{
    std::vector<unsigned char> raw(samples.size() * size_t(bytesPerSample));
    for (size_t i = 0; i < samples.size(); ++i)
        for (int b = 0; b < bytesPerSample; ++b)
            raw[i * size_t(bytesPerSample) + size_t(b)] = (unsigned char)(samples[i] >> (8 * b));
    return raw;
}

struct Unpack {
    mi_image_types type = MI_BAYER_12;
    int phase = 0;
    int zoom = 1;
    float black = 0;
    int unswizzle = 0;
    int lsb = 0;
    int msb = 31;
    bool swaplsb12 = false;
    bool swapPairs = false;
    int deinterleave = 0;
    int columnRepeat = 0;
    bool pad = false;
    bool signed12 = false;

    bool run(const std::vector<unsigned char> &raw, std::vector<short> &out, int width, int height) const
    {
        int pitch = pad ? mm_PitchS12(width) : width;
        out.assign(size_t(pitch) * size_t(height), short(0x7777));
        return mm_ConvertBayerBayerS12(raw.data(), out.data(), width, height, type, phase, zoom, black, unswizzle, lsb,
                                       msb, swaplsb12, swapPairs, deinterleave, columnRepeat, pad, signed12);
    }
    // One sample through the conversion.
    int one(uint32_t raw, int bytesPerSample) const
    {
        std::vector<short> out;
        EXPECT_TRUE(run(bytesOf({raw}, bytesPerSample), out, 1, 1));
        return out[0];
    }
};

struct SampleCase {
    const char *name;
    mi_image_types type;
    int bytesPerSample;
    int unswizzle;
    int lsb, msb;
    bool swaplsb12;
    uint32_t raw;
    int expected;
};

void PrintTo(const SampleCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnpackSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(UnpackSample, MapsTheRawSample)
{
    const SampleCase &c = GetParam();
    Unpack u;
    u.type = c.type;
    u.unswizzle = c.unswizzle;
    u.lsb = c.lsb;
    u.msb = c.msb;
    u.swaplsb12 = c.swaplsb12;
    EXPECT_EQ(u.one(c.raw, c.bytesPerSample), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Packings, UnpackSample,
    ::testing::Values(
        SampleCase{"bayer6_masks_to_6_bits", MI_BAYER_6, 1, 0, 0, 31, false, 0xFF, 63},
        SampleCase{"bayer8", MI_BAYER_8, 1, 0, 0, 31, false, 0xA5, 0xA5},
        SampleCase{"stereo8", MI_BAYER_STEREO, 1, 0, 0, 31, false, 0x12, 0x12},
        SampleCase{"bayer10_masks_high_bits", MI_BAYER_10, 2, 0, 0, 31, false, 0xFC01, 0x001},
        SampleCase{"bayer10_swizzled", MI_BAYER_10, 2, 1, 0, 31, false, 0x025C, (0x5C << 2) | 2},
        SampleCase{"bayer10_msb_aligned", MI_BAYER_10, 2, 2, 0, 31, false, 0x3FF << 6, 0x3FF},
        SampleCase{"bayer12_swizzled", MI_BAYER_12, 2, 1, 0, 31, false, 0x0A5C, 0x5CA},
        SampleCase{"bayer12_msb_aligned", MI_BAYER_12, 2, 2, 0, 31, false, 0xABC0, 0xABC},
        SampleCase{"bayer12_swap_lsbs", MI_BAYER_12, 2, 0, 0, 31, true, 0x801, 0x802},
        SampleCase{"bayer12_swap_needs_lsb0", MI_BAYER_12, 2, 0, 1, 11, true, 0x802, 0x401},
        SampleCase{"bayer12_window_2_11", MI_BAYER_12, 2, 0, 2, 11, false, 0xFFF, 1023},
        SampleCase{"bayer14_swizzled", MI_BAYER_14, 2, 1, 0, 31, false, 0x1BFF, (0xFF << 6) | (3 << 4) | (2 << 2) | 1},
        SampleCase{"bayer14_msb_aligned", MI_BAYER_14, 2, 2, 0, 31, false, 0xFFFC, 0x3FFF},
        SampleCase{"bayer16_swizzled", MI_BAYER_16, 2, 1, 0, 31, false, 0xE401,
                   short((0x01 << 8) | (0 << 6) | (1 << 4) | (2 << 2) | 3)},
        SampleCase{"bayer16_window_8_15", MI_BAYER_16, 2, 0, 8, 15, false, 0xABCD, 0xAB},
        SampleCase{"bayer20_window_4_19", MI_BAYER_20, 4, 0, 4, 19, false, 0xABCDE, short(0xABCD)},
        SampleCase{"bayer20_clamps_to_window", MI_BAYER_20, 4, 0, 4, 19, false, 0x12345678, short(0xFFFF)}));

TEST(UnpackSigned, SubtractsBlackAndGoesNegativeBelowIt)
{
    Unpack u;
    u.type = MI_BAYER_12;
    u.black = 168;
    u.msb = 11;
    u.signed12 = true;
    EXPECT_EQ(u.one(168, 2), 0);
    EXPECT_EQ(u.one(4095, 2), 4095);
    EXPECT_EQ(u.one(100, 2), -70); // -70.9 truncated toward zero
    EXPECT_EQ(u.one(0, 2), -175);
}

TEST(UnpackSigned, ScalesEveryDepthToTwelveBits)
{
    for (auto [type, bytes, full] : {std::tuple{MI_BAYER_8, 1, 255u}, std::tuple{MI_BAYER_10, 2, 1023u},
                                     std::tuple{MI_BAYER_14, 2, 16383u}, std::tuple{MI_BAYER_16, 2, 65535u}}) {
        Unpack u;
        u.type = type;
        u.signed12 = true;
        // single-precision truncation may land one code below full scale
        EXPECT_GE(u.one(full, bytes), 4094) << type;
        EXPECT_LE(u.one(full, bytes), 4095) << type;
        EXPECT_EQ(u.one(0, bytes), 0) << type;
    }
}

// Where the processor has AVX2 the rows of 2-byte samples are computed from
// the formula the table holds: bit for bit the table's samples, bits above
// the depth, windows and black levels that clamp included, and black levels
// so near the top that the products leave the 32-bit range. Black levels no
// other test uses give tables built here, with AVX2 on.
TEST(UnpackSigned, VectorRowsGiveTheTableOnEveryDepthAndWindow)
{
    mm_ProcessorFeatures();
    if (!g_bAVX2 || !g_bSSE2)
        GTEST_SKIP() << "no AVX2";
    const int width = 45, height = 3;
    std::vector<uint32_t> samples(size_t(width) * height);
    uint32_t s = 7;
    for (uint32_t &v : samples)
        v = (s = s * 1103515245u + 12345u) >> 16;
    const std::vector<unsigned char> raw = bytesOf(samples, 2);
    for (auto [type, full] : {std::pair{MI_BAYER_10, 1023.0f}, std::pair{MI_BAYER_12, 4095.0f},
                              std::pair{MI_BAYER_14, 16383.0f}, std::pair{MI_BAYER_16, 65535.0f}})
        for (auto [lsb, msb] : {std::pair{0, 31}, std::pair{2, 9}}) {
            const float top = msb == 31 ? full : 255.0f; // the window's largest sample
            for (float black : {0.75f, 37.25f, top / 4 + 0.5f, top - 0.5f, top - 0.13f}) {
                Unpack u;
                u.type = type;
                u.lsb = lsb;
                u.msb = msb;
                u.black = black * float(1 << lsb) + 0.125f;
                u.pad = true;
                u.signed12 = true;
                std::vector<short> out[2];
                for (bool avx2 : {true, false}) {
                    g_bAVX2 = avx2;
                    EXPECT_TRUE(u.run(raw, out[avx2], width, height));
                }
                mm_ProcessorFeatures();
                EXPECT_EQ(out[0], out[1]) << type << " bits " << lsb << ".." << msb << " black " << u.black;
            }
        }
}

TEST(UnpackSigned, WideWindowNeedsTheSignedFormat)
{
    Unpack u;
    u.type = MI_BAYER_20;
    u.msb = 19;
    std::vector<short> out;
    EXPECT_FALSE(u.run(bytesOf({1}, 4), out, 1, 1));
    EXPECT_EQ(out[0], 0x7777);
    u.signed12 = true;
    EXPECT_EQ(u.one(65535, 4), 4095); // the window maximum became 65535
    EXPECT_EQ(u.one(0xFFFFF, 4), 4095);
}

TEST(UnpackRefuses, BadTypesBuffersSizesAndBlackLevels)
{
    std::vector<unsigned char> raw(64, 1);
    std::vector<short> out(64, 0x7777);
    auto convert = [&](mi_image_types type, const void *src, short *dst, int w, int h, int zoom, float black) {
        return mm_ConvertBayerBayerS12(src, dst, w, h, type, 0, zoom, black, 0, 0, 11, false, false, 0, 0, false, true);
    };
    EXPECT_FALSE(convert(MI_RGB24, raw.data(), out.data(), 4, 4, 1, 0));
    EXPECT_FALSE(convert(MI_BAYER_8, nullptr, out.data(), 4, 4, 1, 0));
    EXPECT_FALSE(convert(MI_BAYER_8, raw.data(), nullptr, 4, 4, 1, 0));
    EXPECT_FALSE(convert(MI_BAYER_8, raw.data(), out.data(), -4, 4, 1, 0));
    EXPECT_FALSE(convert(MI_BAYER_8, raw.data(), out.data(), 4, 1 << 30, 1, 0));
    EXPECT_FALSE(convert(MI_BAYER_8, raw.data(), out.data(), 4, 4, 3, 0)); // not a power of two
    EXPECT_FALSE(convert(MI_BAYER_8, raw.data(), out.data(), 4, 4, 0, 0));
    EXPECT_FALSE(convert(MI_BAYER_8, raw.data(), out.data(), 4, 4, 1, 255)); // no range above black
    EXPECT_FALSE(convert(MI_BAYER_8, raw.data(), out.data(), 4, 4, 1, NAN));
    for (short v : out)
        ASSERT_EQ(v, 0x7777);
}

TEST(UnpackRows, PadsToEightSamplesAndClearsThePadding)
{
    Unpack u;
    u.type = MI_BAYER_8;
    u.pad = true;
    std::vector<short> out;
    ASSERT_TRUE(u.run(bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1), out, 5, 2));
    EXPECT_EQ(std::vector<short>(out.begin(), out.begin() + 16),
              (std::vector<short>{1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0}));
}

struct OrderCase {
    const char *name;
    mi_image_types type;
    int bytes;
    int phase;
    bool swapPairs;
    int deinterleave;
    std::vector<short> expected; // two rows of five
};

void PrintTo(const OrderCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnpackOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(UnpackOrder, ReordersSamplesOfEachRow)
{
    const OrderCase &c = GetParam();
    Unpack u;
    u.type = c.type;
    u.phase = c.phase;
    u.swapPairs = c.swapPairs;
    u.deinterleave = c.deinterleave;
    std::vector<short> out;
    ASSERT_TRUE(u.run(bytesOf({0, 1, 2, 3, 4, 10, 11, 12, 13, 14}, c.bytes), out, 5, 2));
    EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UnpackOrder,
    ::testing::Values(
        OrderCase{"plain", MI_BAYER_8, 1, 0, false, 0, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}},
        // pairs are exchanged on rows whose parity differs from phase bit 1
        OrderCase{"swap_phase0", MI_BAYER_10, 2, 0, true, 0, {0, 1, 2, 3, 4, 11, 10, 13, 12, 14}},
        OrderCase{"swap_phase2", MI_BAYER_12, 2, 2, true, 0, {1, 0, 3, 2, 4, 10, 11, 12, 13, 14}},
        // 8-bit samples are never exchanged
        OrderCase{"swap_8bit", MI_BAYER_8, 1, 0, true, 0, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}},
        // rows as a frame is saved: the halves side by side, whole
        OrderCase{"split_even_first", MI_BAYER_8, 1, 0, false, 1, {0, 2, 4, 1, 3, 10, 12, 14, 11, 13}},
        OrderCase{"split_odd_first", MI_BAYER_8, 1, 0, false, 2, {1, 3, 0, 2, 4, 11, 13, 10, 12, 14}},
        OrderCase{"split_odd_first_10bit", MI_BAYER_10, 2, 0, false, 2, {1, 3, 0, 2, 4, 11, 13, 10, 12, 14}},
        // two 8-bit samples per clock always split even samples left
        OrderCase{"stereo_splits_even_first", MI_BAYER_STEREO, 1, 0, false, 0, {0, 2, 4, 1, 3, 10, 12, 14, 11, 13}},
        OrderCase{"stereo_ignores_odd_split", MI_BAYER_STEREO, 1, 0, false, 2, {0, 2, 4, 1, 3, 10, 12, 14, 11, 13}}));

struct SplitCase {
    mi_image_types type;
    int deinterleave, width;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << (c.type == MI_BAYER_STEREO ? "stereo" : "split") << c.deinterleave << " width " << c.width;
}

class UnpackSplit : public ::testing::TestWithParam<SplitCase> {};
class UnpackSavedSplit : public UnpackSplit {};

int splitBytes(mi_image_types type)
{
    return type == MI_BAYER_10 ? 2 : 1;
}

// Two interleaved pictures of one colour pair each, colour A on their even
// columns and B on their odd ones: split into halves for the view, every
// even column of the row holds A and every odd one B, whatever the parity
// of the halves. A first half of a single sample has no B to show beside
// it: such a row is refused, and nothing written.
TEST_P(UnpackSplit, EachHalfOfTheViewStartsOnTheColourOfItsFirstSample)
{
    const SplitCase &c = GetParam();
    std::vector<uint32_t> row(size_t(c.width));
    for (int x = 0; x < c.width; ++x)
        row[size_t(x)] = (x / 2) % 2 ? 200 : 100; // sample k of each picture lies at 2 k and 2 k + 1
    Unpack u;
    u.type = c.type;
    u.deinterleave = c.deinterleave;
    u.pad = true;
    const bool oddFirst = c.deinterleave == 2 && c.type != MI_BAYER_STEREO;
    const bool shown = c.width == 1 || (c.width + 1 - (oddFirst ? 1 : 0)) / 2 != 1;
    std::vector<short> out;
    ASSERT_EQ(u.run(bytesOf(row, splitBytes(c.type)), out, c.width, 1), shown);
    for (int x = 0; x < c.width; ++x)
        EXPECT_EQ(out[size_t(x)], shown ? out[0] * (x % 2 ? 2 : 1) : 0x7777) << "column " << x;
}

// Split as a frame is saved, the row holds every sample once: the first
// picture's from column 0, the second's from the end of the first, in the
// order they came.
TEST_P(UnpackSavedSplit, KeepsEverySampleOnce)
{
    const SplitCase &c = GetParam();
    std::vector<uint32_t> row(size_t(c.width));
    for (int x = 0; x < c.width; ++x)
        row[size_t(x)] = uint32_t(x + 1);
    Unpack u;
    u.type = c.type;
    u.deinterleave = c.deinterleave;
    std::vector<short> out;
    ASSERT_TRUE(u.run(bytesOf(row, splitBytes(c.type)), out, c.width, 1));
    const int first = c.deinterleave == 2 && c.type != MI_BAYER_STEREO ? 1 : 0;
    std::vector<short> expected;
    for (int parity : {first, 1 - first})
        for (int x = parity; x < c.width; x += 2)
            expected.push_back(short(x + 1));
    Unpack scale = u; // the conversion's own scaling of each sample
    scale.deinterleave = 0;
    for (short &v : expected)
        v = short(scale.one(uint32_t(v), splitBytes(c.type)));
    EXPECT_EQ(std::vector<short>(out.begin(), out.begin() + c.width), expected);
}

std::vector<SplitCase> splitCases(int least)
{
    std::vector<SplitCase> cases;
    for (int width = least; width <= 15; ++width)
        for (auto [type, deinterleave] : {std::pair{MI_BAYER_8, 1}, std::pair{MI_BAYER_8, 2}, std::pair{MI_BAYER_10, 1},
                                          std::pair{MI_BAYER_10, 2}, std::pair{MI_BAYER_STEREO, 0}})
            cases.push_back({type, deinterleave, width});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Widths, UnpackSplit, ::testing::ValuesIn(splitCases(1)));
INSTANTIATE_TEST_SUITE_P(Widths, UnpackSavedSplit, ::testing::ValuesIn(splitCases(1)));

TEST(UnpackZoom, ReplicatesEverySampleOfTheZoomedGrid)
{
    std::vector<uint32_t> samples(8 * 6);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint32_t(i);
    Unpack u;
    u.type = MI_BAYER_8_ZOOM;
    u.zoom = 2;
    std::vector<short> out;
    ASSERT_TRUE(u.run(bytesOf(samples, 1), out, 8, 6));
    auto row = [&](int r) { return std::vector<short>(out.begin() + r * 8, out.begin() + r * 8 + 8); };
    EXPECT_EQ(row(0), (std::vector<short>{0, 2, 0, 2, 4, 6, 4, 6}));
    EXPECT_EQ(row(1), (std::vector<short>{16, 18, 16, 18, 20, 22, 20, 22})); // source row 0 + zoom
    EXPECT_EQ(row(2), row(0));
    EXPECT_EQ(row(3), row(1));
    // the last pair has no source row r + zoom inside the frame: it repeats the pair above
    EXPECT_EQ(row(4), row(0));
    EXPECT_EQ(row(5), row(1));
}

TEST(UnpackZoom, SixteenBitSamplesUseTheTwelveLowBitsAndOddWidthsStayInside)
{
    Unpack u;
    u.type = MI_BAYER_10_ZOOM;
    u.zoom = 2;
    std::vector<short> out;
    // width 5: the last group has no sample at i + zoom inside the row
    std::vector<uint32_t> samples = {0xF001, 1, 2, 3, 4, 0, 0, 0, 0, 0, 5, 6, 7, 8, 9};
    ASSERT_TRUE(u.run(bytesOf(samples, 2), out, 5, 3));
    EXPECT_EQ(std::vector<short>(out.begin(), out.begin() + 5), (std::vector<short>{1, 2, 1, 2, 4}));
}

// A row that ends one sample into a zoomed column pair: its odd column
// holds the odd column's colour, the one before.
TEST(UnpackZoom, AnOddColumnWithoutItsSampleTakesTheOneBefore)
{
    Unpack u;
    u.type = MI_BAYER_8_ZOOM;
    for (auto [zoom, width] : {std::pair{2, 6}, std::pair{4, 10}}) {
        u.zoom = zoom;
        std::vector<uint32_t> samples(size_t(width) * 2 * zoom);
        for (int x = 0; x < width; ++x)
            samples[size_t(x)] = (x / zoom) % 2 ? 20 : 10;
        std::vector<short> out;
        ASSERT_TRUE(u.run(bytesOf(samples, 1), out, width, 2 * zoom));
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(out[size_t(x)], out[0] * (x % 2 ? 2 : 1)) << "zoom " << zoom << ", column " << x;
    }
}

struct ZoomEdgeCase {
    int zoom, width, height;
    bool converted;
};

void PrintTo(const ZoomEdgeCase &c, std::ostream *os)
{
    *os << c.width << "x" << c.height << " zoom " << c.zoom;
}

class UnpackZoomEdge : public ::testing::TestWithParam<ZoomEdgeCase> {};

// A zoomed frame converts every sample with its own colour's, or is refused:
// one of a single row or column holds one colour that way and is written
// whole; one of more lines that ends within the zoom holds no sample of the
// second colour of those lines, and writes nothing.
TEST_P(UnpackZoomEdge, WritesEverySampleOrRefuses)
{
    const ZoomEdgeCase &c = GetParam();
    std::vector<uint32_t> samples(size_t(c.width) * size_t(c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            samples[size_t(y * c.width + x)] = uint32_t(1 + (x / c.zoom) % 2 + 2 * ((y / c.zoom) % 2));
    Unpack u;
    u.type = MI_BAYER_8_ZOOM;
    u.zoom = c.zoom;
    std::vector<short> out;
    ASSERT_EQ(u.run(bytesOf(samples, 1), out, c.width, c.height), c.converted);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(out[size_t(y * c.width + x)], c.converted ? out[0] + x % 2 + 2 * (y % 2) : short(0x7777))
                << "at " << x << "," << y;
    std::vector<int> wide(samples.size(), -1);
    const std::vector<unsigned char> raw16 = bytesOf(samples, 2);
    ASSERT_EQ(mm_ConvertBayerBayerS24(raw16.data(), wide.data(), c.width, c.height, MI_BAYER_14, 0, c.zoom, 0, 0, 0,
                                      13, false, false, 0, 0, false, false),
              c.converted);
    for (size_t i = 0; i < wide.size(); ++i)
        EXPECT_EQ(wide[i] == -1, !c.converted) << "sample " << i;
}

std::vector<ZoomEdgeCase> zoomEdgeCases()
{
    std::vector<ZoomEdgeCase> cases;
    for (int zoom : {1, 2, 4})
        for (int width = 1; width <= 5; ++width)
            for (int height = 1; height <= 5; ++height)
                cases.push_back({zoom, width, height, (width == 1 || width > zoom) && (height == 1 || height > zoom)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, UnpackZoomEdge, ::testing::ValuesIn(zoomEdgeCases()));

struct DepthZoomCase {
    mi_image_types type;
    int depth;
    int zoom;
    int height;
    int s12Lsb;    // the low end of the S12 window, which holds at most 16 bits
    bool s12, s24; // whether each conversion takes the type
};

void PrintTo(const DepthZoomCase &c, std::ostream *os)
{
    *os << c.depth << " bits, zoom " << c.zoom << ", " << c.height << " rows";
}

class ConversionRows : public ::testing::TestWithParam<DepthZoomCase> {};

// Every conversion of every depth and zoom writes each row from its own
// source rows, or answers false and writes nothing. A zoomed frame carries
// each Bayer sample zoom times in both directions; its rows come out in
// the plain Bayer order, and the last row of an odd height is its own.
TEST_P(ConversionRows, WritesEveryRowOrRefuses)
{
    const DepthZoomCase &c = GetParam();
    constexpr int kWidth = 16;
    const uint32_t top = c.depth >= 24 ? 0xFFFFFFu : (1u << c.depth) - 1;
    std::vector<uint32_t> samples(size_t(kWidth) * size_t(c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < kWidth; ++x)
            samples[size_t(y) * kWidth + size_t(x)] = (uint32_t(x) * 7919u + uint32_t(y) * 104729u + 3u) & top;
    const std::vector<unsigned char> raw = bytesOf(samples, c.depth <= 8 ? 1 : c.depth <= 16 ? 2 : 4);
    // the source sample that output (x, y) shows
    const auto source = [&](int x, int y) {
        const int step = 2 * c.zoom;
        return samples[size_t(y / step * step + (y & 1) * c.zoom) * kWidth +
                       size_t(x / step * step + (x & 1) * c.zoom)];
    };
    const size_t count = samples.size();
    std::vector<short> s12(count, short(0x7777));
    ASSERT_EQ(mm_ConvertBayerBayerS12(raw.data(), s12.data(), kWidth, c.height, c.type, 0, c.zoom, 0, 0, c.s12Lsb,
                                      c.depth - 1, false, false, 0, 0, false, false),
              c.s12);
    std::vector<int> s24(count, 0x7777);
    ASSERT_EQ(mm_ConvertBayerBayerS24(raw.data(), s24.data(), kWidth, c.height, c.type, 0, c.zoom, 0, 0, 0, c.depth - 1,
                                      false, false, 0, 0, false, false),
              c.s24);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t i = size_t(y) * kWidth + size_t(x);
            EXPECT_EQ(s12[i], c.s12 ? short(source(x, y) >> c.s12Lsb) : short(0x7777)) << "S12 at " << x << "," << y;
            EXPECT_EQ(s24[i], c.s24 ? int(source(x, y) << (24 - c.depth)) : 0x7777) << "S24 at " << x << "," << y;
        }
}

std::vector<DepthZoomCase> depthZoomCases()
{
    const struct {
        mi_image_types type;
        int depth, s12Lsb;
        bool s12, s24;
    } depths[] = {{MI_BAYER_6, 6, 0, true, false},   {MI_BAYER_8, 8, 0, true, false},
                  {MI_BAYER_10, 10, 0, true, false}, {MI_BAYER_12, 12, 0, true, true},
                  {MI_BAYER_14, 14, 0, true, true},  {MI_BAYER_16, 16, 0, true, true},
                  {MI_BAYER_20, 20, 4, true, true},  {MI_BAYER_S24, 24, 0, false, false}};
    std::vector<DepthZoomCase> cases;
    for (const auto &d : depths)
        for (int zoom : {1, 2, 4})
            for (int height : {16, 17})
                if (zoom == 1 || height == 16)
                    cases.push_back({d.type, d.depth, zoom, height, d.s12Lsb, d.s12, d.s24});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DepthsAndZooms, ConversionRows, ::testing::ValuesIn(depthZoomCases()));

TEST(UnpackColumnRepeat, KeepsEveryOtherSampleAndClearsTheRest)
{
    Unpack u;
    u.type = MI_BAYER_8;
    u.columnRepeat = 1;
    std::vector<short> out;
    ASSERT_TRUE(u.run(bytesOf({10, 11, 12, 13, 14, 15}, 1), out, 6, 1));
    EXPECT_EQ(out, (std::vector<short>{10, 12, 14, 0, 0, 0}));
    u.columnRepeat = 0x7FFFFFFF;
    ASSERT_TRUE(u.run(bytesOf({10, 11, 12, 13, 14, 15}, 1), out, 6, 1));
    EXPECT_EQ(out, (std::vector<short>(6, 0)));
}

TEST(UnpackS24, ScalesTheWindowToTwentyFourBits)
{
    std::vector<int> out(4, -1);
    auto raw = bytesOf({0x3FFF, 0, 0x2000, 1}, 2);
    ASSERT_TRUE(mm_ConvertBayerBayerS24(raw.data(), out.data(), 2, 2, MI_BAYER_14, 0, 1, 0, 0, 0, 13, false, false, 0,
                                        0, false, false));
    EXPECT_EQ(out, (std::vector<int>{0x3FFF << 10, 0, 0x2000 << 10, 1 << 10}));
    auto raw20 = bytesOf({0xFFFFFFFF, 0x80000}, 4);
    std::vector<int> out20(2);
    ASSERT_TRUE(mm_ConvertBayerBayerS24(raw20.data(), out20.data(), 2, 1, MI_BAYER_20, 0, 1, 0, 0, 0, 19, false, false,
                                        0, 0, false, false));
    // a frame of one row is converted too, its window scaled to 24 bits
    EXPECT_EQ(out20, (std::vector<int>{0xFFFFF << 4, 0x80000 << 4}));
    EXPECT_FALSE(mm_ConvertBayerBayerS24(raw.data(), out.data(), 2, 2, MI_BAYER_10, 0, 1, 0, 0, 0, 9, false, false, 0,
                                         0, false, false));
    EXPECT_FALSE(mm_ConvertBayerBayerS24(raw.data(), out.data(), 2, 2, MI_BAYER_14, 0, 1, 0, 1, 0, 13, false, false, 0,
                                         0, false, false));
}

TEST(SoftwareGain, MultipliesWithLimitsAndIgnoresSmallGains)
{
    std::vector<short> img(16, 0);
    img[0] = 3000;
    img[1] = -100;
    img[2] = 1001;
    img[8] = 7;   // second row at the padded pitch
    img[6] = 999; // padding beyond width 3 is left alone
    std::vector<short> before = img;
    EXPECT_EQ(mm_SoftwareGainS12(img.data(), nullptr, 3, 2, 1.005), 0);
    EXPECT_EQ(img, before);
    EXPECT_EQ(mm_SoftwareGainS12(img.data(), nullptr, 3, 2, NAN), 0);
    EXPECT_EQ(img, before);
    mm_SoftwareGainS12(img.data(), nullptr, 3, 2, 2.0);
    EXPECT_EQ(img[0], 4095);
    EXPECT_EQ(img[1], -175);
    EXPECT_EQ(img[2], 2002);
    EXPECT_EQ(img[8], 14);
    EXPECT_EQ(img[6], 999);
    mm_SoftwareGainS12(img.data(), nullptr, 3, 1, 1.5);
    EXPECT_EQ(img[2], 3003);

    std::vector<int> img24 = {16000000, -100, 3, 0};
    mm_SoftwareGainS24(img24.data(), nullptr, 3, 1, 2.0);
    EXPECT_EQ(img24, (std::vector<int>{16777215, -175, 6, 0}));
}

} // namespace

// Unsplit 8-bit rows computed arithmetically round where the table
// truncates: never more than one step apart, and the tail past the last
// group of 8 comes from the table.
TEST(UnpackEightBitArithmetic, WithinOneStepOfTheTable)
{
    const float black = 16.3f, gain = 4095.0f / (255.0f - 16.3f);
    std::vector<short> lut(65536);
    for (int v = 0; v < 65536; ++v)
        lut[size_t(v)] = short(std::trunc((float(v & 0xFF) - black) * gain));
    const int width = 13, height = 3;
    std::vector<unsigned char> in(size_t(width) * height);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 37 % 256);
    auto convert = [&](bool sse2) {
        std::vector<short> out(size_t(mm_PitchS12(width)) * height, 0x7777);
        ConvertBayer10BayerS12 body{in.data(), out.data(), width, 8,     0,   255,  MI_BAYER_8, width,
                                    mm_PitchS12(width), 0, false, 0, black, gain, lut.data()};
        body.arithmetic8 = true;
        const bool was = g_bSSE2;
        g_bSSE2 = sse2;
        body(tbb::blocked_range<int>(0, height));
        g_bSSE2 = was;
        return out;
    };
    const std::vector<short> table = convert(false), arithmetic = convert(true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * mm_PitchS12(width) + x;
            const float exact = (float(in[size_t(y) * width + x]) - black) * gain;
            EXPECT_EQ(table[i], short(std::trunc(exact)));
            EXPECT_EQ(arithmetic[i], x < 8 ? short(std::nearbyint(exact)) : table[i]) << y << "," << x;
            EXPECT_LE(std::abs(arithmetic[i] - table[i]), 1);
        }
}
