// The lossless JPEG coder: frames of every precision, shape and component
// count decode to the samples they were coded from; frames a JPEG header
// cannot describe are not coded; a damaged stream is named as such and hands
// over no row it could not read whole.
#include "devicelib/mi_lossless_jpeg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Pattern { zeros, top, alternating, columns, mixed, ramp };

struct Frame {
    uint32_t columns, rows, components;
    int precision;
    Pattern pattern;
};

void PrintTo(const Frame &f, std::ostream *os)
{
    *os << f.columns << " x " << f.rows << " in " << f.components << " at " << f.precision << " bits, pattern "
        << static_cast<int>(f.pattern);
}

// Zeros, the largest code, the two alternating like a checkerboard or by
// column (the largest swings a difference can make), codes that no
// neighbour repeats, and a gentle ramp.
std::vector<uint16_t> samples_of(const Frame &f)
{
    const uint32_t top = (1u << f.precision) - 1;
    std::vector<uint16_t> out(size_t{f.columns} * f.rows);
    for (uint32_t y = 0; y < f.rows; ++y)
        for (uint32_t x = 0; x < f.columns; ++x) {
            uint32_t v = 0;
            switch (f.pattern) {
            case Pattern::zeros: v = 0; break;
            case Pattern::top: v = top; break;
            case Pattern::alternating: v = (x + y) & 1 ? top : 0; break;
            case Pattern::columns: v = x & 1 ? 0 : top; break;
            case Pattern::mixed: v = (x * 2654435761u ^ y * 40503u) >> 5 & top; break;
            case Pattern::ramp: v = (x + 3 * y) & top; break;
            }
            out[size_t{y} * f.columns + x] = static_cast<uint16_t>(v);
        }
    return out;
}

std::vector<unsigned char> encode(const Frame &f, const std::vector<uint16_t> &s)
{
    return ljpeg_encode(f.columns, f.rows, f.components, f.precision, [&](uint32_t row, uint16_t *line) {
        std::copy_n(s.begin() + static_cast<ptrdiff_t>(size_t{row} * f.columns), f.columns, line);
    });
}

// Every row the decoder hands over, in order; the answer in fault.
std::vector<uint16_t> decode(const std::vector<unsigned char> &stream, size_t size, uint32_t columns, uint32_t rows,
                             int maxPrecision, std::string &fault)
{
    std::vector<uint16_t> out;
    fault = ljpeg_decode(stream.data(), size, columns, rows, maxPrecision, [&](uint32_t row, const uint16_t *line) {
        EXPECT_EQ(row, out.size() / columns) << "rows out of order";
        out.insert(out.end(), line, line + columns);
    });
    return out;
}

class LosslessJpeg : public ::testing::TestWithParam<Frame> {};

TEST_P(LosslessJpeg, DecodesToTheCodedSamples)
{
    const Frame &f = GetParam();
    const std::vector<uint16_t> samples = samples_of(f);
    const std::vector<unsigned char> stream = encode(f, samples);
    ASSERT_FALSE(stream.empty());
    std::string fault;
    EXPECT_EQ(decode(stream, stream.size(), f.columns, f.rows, 16, fault), samples);
    EXPECT_EQ(fault, "");
}

std::vector<Frame> frames()
{
    std::vector<Frame> out;
    for (int bits = 2; bits <= 16; ++bits)
        for (Pattern p : {Pattern::zeros, Pattern::top, Pattern::alternating, Pattern::columns, Pattern::mixed})
            out.push_back({bits % 2 ? 37u : 36u, 9, bits % 2 ? 1u : 2u, bits, p});
    // One sample; one column; one row; three and four components.
    for (int bits : {8, 16}) {
        out.push_back({1, 1, 1, bits, Pattern::top});
        out.push_back({1, 40, 1, bits, Pattern::alternating});
        out.push_back({41, 1, 1, bits, Pattern::mixed});
        out.push_back({30, 7, 3, bits, Pattern::columns});
        out.push_back({32, 7, 4, bits, Pattern::mixed});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Frames, LosslessJpeg, ::testing::ValuesIn(frames()));

// The sides a JPEG frame header holds (16 bits each), components that divide
// the row, precisions of 2 to 16 bits and samples within them.
TEST(LosslessJpegLimits, FramesAHeaderCannotDescribeAreNotCoded)
{
    const struct {
        uint32_t columns, rows, components;
        int precision;
        uint16_t sample;
    } cases[] = {{65536, 1, 1, 8, 0}, {131072, 1, 2, 8, 0}, {8, 65536, 1, 8, 0}, {0, 1, 1, 8, 0},
                 {8, 0, 1, 8, 0},     {7, 1, 2, 8, 0},      {8, 1, 5, 8, 0},     {8, 1, 0, 8, 0},
                 {8, 1, 1, 1, 0},     {8, 1, 1, 17, 0},     {8, 1, 1, 10, 1024}};
    for (const auto &c : cases) {
        auto fill = [&](uint32_t, uint16_t *line) { std::fill_n(line, c.columns, c.sample); };
        EXPECT_TRUE(ljpeg_encode(c.columns, c.rows, c.components, c.precision, fill).empty())
            << c.columns << " x " << c.rows << " in " << c.components << " at " << c.precision;
    }
    // The largest a header holds.
    EXPECT_FALSE(ljpeg_encode(131070, 1, 2, 8, [](uint32_t, uint16_t *line) { std::fill_n(line, 131070, 0); }).empty());
    EXPECT_FALSE(ljpeg_encode(1, 65535, 1, 8, [](uint32_t, uint16_t *line) { *line = 0; }).empty());
}

TEST(LosslessJpegLimits, ASmoothFrameTakesLessThanItsSamples)
{
    const Frame f{64, 32, 2, 12, Pattern::ramp};
    EXPECT_LT(encode(f, samples_of(f)).size(), size_t{64} * 32 * 2 / 4);
}

// Cut anywhere before its end marker, which a decoder needs not read, a
// stream is named as ending early; the rows it did hand over are the coded
// ones.
TEST(LosslessJpegDamage, EveryCutIsNamedAndNoRowIsMadeUp)
{
    const Frame f{11, 6, 1, 12, Pattern::mixed};
    const std::vector<uint16_t> samples = samples_of(f);
    const std::vector<unsigned char> stream = encode(f, samples);
    ASSERT_GT(stream.size(), 2u);
    for (size_t size = 0; size + 2 < stream.size(); ++size) {
        std::string fault;
        std::vector<uint16_t> rows = decode(stream, size, f.columns, f.rows, 16, fault);
        EXPECT_NE(fault, "") << "cut to " << size << " bytes";
        ASSERT_LT(rows.size(), samples.size());
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), samples.begin())) << "cut to " << size << " bytes";
    }
}

// A stream is what the caller's frame says, or it is refused with what it
// holds instead.
TEST(LosslessJpegDamage, AStreamOfAnotherFrameIsNamed)
{
    const Frame f{12, 5, 2, 12, Pattern::mixed};
    const std::vector<unsigned char> stream = encode(f, samples_of(f));
    const struct {
        uint32_t columns, rows;
        int maxPrecision;
        const char *fault;
    } cases[] = {{24, 5, 16, "holds 12 x 5 samples where the frame has 24 x 5"},
                 {12, 4, 16, "holds 12 x 5 samples where the frame has 12 x 4"},
                 {12, 5, 8, "holds 12-bit samples where the file stores 8 bits"}};
    for (const auto &c : cases) {
        std::string fault;
        EXPECT_TRUE(decode(stream, stream.size(), c.columns, c.rows, c.maxPrecision, fault).empty());
        EXPECT_EQ(fault, c.fault);
    }
}

// Where a marker of the coder's stream lies.
size_t marker_at(const std::vector<unsigned char> &s, unsigned char marker)
{
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == 0xFF && s[i + 1] == marker)
            return i;
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

struct Damage {
    const char *name;
    void (*damage)(std::vector<unsigned char> &);
    const char *fault;
};

void PrintTo(const Damage &d, std::ostream *os)
{
    *os << d.name;
}

class LosslessJpegHeaders : public ::testing::TestWithParam<Damage> {};

TEST_P(LosslessJpegHeaders, AreNamedWhenTheyCannotBeRead)
{
    const Frame f{12, 5, 2, 12, Pattern::mixed};
    std::vector<unsigned char> stream = encode(f, samples_of(f));
    GetParam().damage(stream);
    std::string fault;
    EXPECT_TRUE(decode(stream, stream.size(), f.columns, f.rows, 16, fault).empty());
    EXPECT_EQ(fault, GetParam().fault);
}

// In the coder's stream: the frame header's precision 4 bytes after its
// marker, the scan header's predictor 6 + 2 x 2 after its.
INSTANTIATE_TEST_SUITE_P(
    Streams, LosslessJpegHeaders,
    ::testing::Values(
        Damage{"NoStartMarker", [](std::vector<unsigned char> &s) { s[1] = 0xD9; },
               "does not start as a JPEG stream does"},
        Damage{"Baseline", [](std::vector<unsigned char> &s) { s[marker_at(s, 0xC3) + 1] = 0xC0; },
               "is coded by another process than lossless Huffman coding (marker FFC0)"},
        Damage{"Arithmetic", [](std::vector<unsigned char> &s) { s[marker_at(s, 0xC3) + 1] = 0xCB; },
               "is coded by another process than lossless Huffman coding (marker FFCB)"},
        Damage{"PrecisionOne", [](std::vector<unsigned char> &s) { s[marker_at(s, 0xC3) + 4] = 1; },
               "gives a sample precision of 1, not 2 to 16 bits"},
        Damage{"PredictorSeven", [](std::vector<unsigned char> &s) { s[marker_at(s, 0xDA) + 9] = 7; },
               "uses predictor 7; only the first is read"},
        Damage{"PointTransform", [](std::vector<unsigned char> &s) { s[marker_at(s, 0xDA) + 11] = 1; },
               "uses a point transform, which is not read"},
        Damage{"TableNotDefined", [](std::vector<unsigned char> &s) { s[marker_at(s, 0xDA) + 8] = 0x10; },
               "uses a Huffman table it does not define"},
        Damage{"ACTable", [](std::vector<unsigned char> &s) { s[marker_at(s, 0xC4) + 4] = 0x10; },
               "has a Huffman table a lossless scan cannot use"},
        // Two codes of one bit and more: more codes than one bit holds.
        Damage{"TableOversubscribed",
               [](std::vector<unsigned char> &s) {
                   const size_t at = marker_at(s, 0xC4) + 5; // the count of 1-bit codes
                   int moved = 3 - s[at];
                   s[at] = 3;
                   // Taken from the longer codes, so the table's size stays.
                   for (size_t l = 1; l < 16 && moved > 0; ++l)
                       while (s[at + l] && moved > 0)
                           --s[at + l], --moved;
               },
               "has a Huffman table with more codes than its lengths allow"},
        Damage{"ScanBeforeFrame",
               [](std::vector<unsigned char> &s) {
                   s[marker_at(s, 0xC3) + 1] = 0xFE; // a comment now
               },
               "has its scan before its frame header"},
        Damage{"ComponentMissing", [](std::vector<unsigned char> &s) { s[marker_at(s, 0xDA) + 5] = 9; },
               "does not code every component in its one scan"},
        Damage{"RestartIntervals",
               [](std::vector<unsigned char> &s) {
                   const std::vector<unsigned char> dri = {0xFF, 0xDD, 0, 4, 0, 8};
                   s.insert(s.begin() + 2, dri.begin(), dri.end());
               },
               "uses restart intervals, which are not read"},
        Damage{"SegmentPastTheEnd", [](std::vector<unsigned char> &s) { s[marker_at(s, 0xC4) + 2] = 0xF0; },
               "has a segment that runs past its end"}),
    [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

} // namespace
