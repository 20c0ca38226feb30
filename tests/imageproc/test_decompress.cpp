/*
 * Checks a Bayer sample decompressor and a byte-stuffing remover against results worked out by
 * hand or by a slower second formula. Apart from the in-place cases and the null-buffer calls,
 * decoder tests go through decode(), which owns the buffers and gathers the returned flag, type,
 * bit depth and samples. The companding tests compare these with expand(); the knee tests first
 * build a misc_decompand_t. The remover tests go through strip(), which turns the length updated
 * through a pointer into the size of the returned vector.
 */
#include "imageproc/mipdecompress.h"
#include "threads_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A companding curve written as segments: code first + k decodes to
// base + step·k + k / half (the half-step rounding of the wider segments).
struct Segment {
    int first;
    int base;
    int step;
    // A divisor, so never 0. With 1 << 20, larger than any k here, the k / half term is 0.
    int half;
};

// The last segment whose first is not above code wins, so a curve must be listed with first
// ascending from 0. In k8To10, code 112 falls in the segment at 96: k = 16 and 0x80 + 4·16 + 16/8
// = 194.
int expand(const std::vector<Segment> &curve, int code)
{
    const Segment *seg = &curve.front();
    for (const Segment &s : curve)
        if (code >= s.first)
            seg = &s;
    int k = code - seg->first;
    return seg->base + seg->step * k + k / seg->half;
}

const std::vector<Segment> k8To10 = {
    {0, 0, 1, 1 << 20}, {64, 0x40, 2, 16}, {96, 0x80, 4, 8}, {128, 0x100, 4, 16}, {192, 0x200, 8, 8}};
const std::vector<Segment> k8To12 = {{0, 0, 1, 1 << 20},       {64, 0x41, 2, 1 << 20},    {96, 0x82, 4, 1 << 20},
                                     {128, 0x104, 8, 1 << 20}, {160, 0x208, 16, 1 << 20}, {192, 0x410, 32, 1 << 20},
                                     {224, 0x820, 64, 1 << 20}};
// The half steps let the last code reach the top of 12 bits: 1023 has k = 255 and gives 2048 +
// 2040 + 7 = 4095.
const std::vector<Segment> k10To12 = {
    {0, 0, 1, 1 << 20}, {256, 0x100, 2, 64}, {384, 0x200, 4, 32}, {512, 0x400, 4, 64}, {768, 0x800, 8, 32}};

struct Decoded {
    bool ok;
    mi_image_types type;
    int bits;
    // Two elements per pixel, so that 32-bit output fits too; 16-bit output uses the first
    // width·height of them.
    std::vector<uint16_t> samples;
};

Decoded decode(std::vector<uint8_t> src, int width, int height, mi_image_types type, int compress, int format,
               const misc_decompand_t *curve = nullptr)
{
    // 0xBEEF marks elements the decoder has not written, which lets a failed call be checked for
    // untouched output.
    Decoded d{false, type, 0, std::vector<uint16_t>(size_t(width) * height * 2, 0xBEEF)};
    d.ok = mm_DecompressBayer(src.data(), d.samples.data(), width, height, &d.type, &d.bits, compress, format, curve);
    return d;
}

std::vector<uint8_t> words(const std::vector<uint16_t> &w)
{
    std::vector<uint8_t> b(w.size() * 2);
    std::memcpy(b.data(), w.data(), b.size());
    return b;
}

TEST(DecompressBayer, ByteCompandingCurvesDecodeEveryCode)
{
    std::vector<uint8_t> codes(256);
    for (int c = 0; c < 256; ++c)
        codes[size_t(c)] = uint8_t(c);
    Decoded to10 = decode(codes, 16, 16, MI_BAYER_8, 2, 0xA08);
    Decoded to12 = decode(codes, 16, 16, MI_BAYER_8, 2, 0xC08);
    ASSERT_TRUE(to10.ok && to12.ok);
    EXPECT_EQ(to10.type, MI_BAYER_10);
    EXPECT_EQ(to10.bits, 10);
    EXPECT_EQ(to12.type, MI_BAYER_12);
    EXPECT_EQ(to12.bits, 12);
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(to10.samples[size_t(c)], expand(k8To10, c)) << c;
        EXPECT_EQ(to12.samples[size_t(c)], expand(k8To12, c)) << c;
    }
}

TEST(DecompressBayer, TenToTwelveCompandingReadsTheLowTenBits)
{
    std::vector<uint16_t> codes(1024);
    // Odd values carry ones above the code: 1 is stored as 0xFC01 and must still decode like 1.
    for (int v = 0; v < 1024; ++v)
        codes[size_t(v)] = uint16_t(v | (v & 1 ? 0xFC00 : 0));
    Decoded d = decode(words(codes), 32, 32, MI_BAYER_10, 2, 0xC0A);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.type, MI_BAYER_12);
    for (int v = 0; v < 1024; ++v)
        EXPECT_EQ(d.samples[size_t(v)], expand(k10To12, v)) << v;
}

// Four 6-bit codes to three bytes, low bits first.
std::vector<uint8_t> pack6(const std::vector<int> &c)
{
    // Rounds up to whole bytes: 5 codes are 30 bits and take (15 + 3) / 4 = 4 bytes. The zero fill
    // is needed because codes are merged with OR.
    std::vector<uint8_t> b((c.size() * 3 + 3) / 4);
    for (size_t n = 0; n < c.size(); ++n) {
        size_t bit = n * 6;
        b[bit / 8] = uint8_t(b[bit / 8] | (c[n] << (bit % 8)));
        // A code fits in its first byte only at bit offsets 0 and 2; at 4 and 6 the upper bits go
        // to the next byte. For codes 16, 16 the second starts at bit 6: 16 << 6 leaves nothing in
        // byte 0 and 16 >> 2 puts 4 in byte 1.
        if (bit % 8 > 2)
            b[bit / 8 + 1] = uint8_t(b[bit / 8 + 1] | (c[n] >> (8 - bit % 8)));
    }
    return b;
}

struct DpcmCase {
    const char *name;
    int compress;
    int format;
    mi_image_types type;
    // One entry per pixel, before packing. For MI_BAYER_6 each must be below 64, since pack6 does
    // not mask them.
    std::vector<int> codes;
    std::vector<int> pixels;
};

class Dpcm : public testing::TestWithParam<DpcmCase> {};

TEST_P(Dpcm, DecodesTheRow)
{
    const DpcmCase &c = GetParam();
    std::vector<uint8_t> src =
        c.type == MI_BAYER_6 ? pack6(c.codes) : std::vector<uint8_t>(c.codes.begin(), c.codes.end());
    int width = int(c.codes.size());
    Decoded d = decode(src, width, 1, c.type, c.compress, c.format);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.type, MI_BAYER_10);
    EXPECT_EQ(d.bits, 10);
    for (int n = 0; n < width; ++n)
        EXPECT_EQ(d.samples[size_t(n)], c.pixels[size_t(n)]) << "pixel " << n;
}

// In EightBit the first two pixels are 4·code + 2 (100 gives 402), and a predicted pixel builds on
// the one two to its left, which has the same colour: code 3 adds 3 to 402, 0x6F takes 384 to 509
// and 0x7F takes 454 to 329. EightBitClamps applies the same moves of 125 to 1002 and 22, which
// stop at 1023 and 0. The average in SixBitPredictor2 is (48 + 296) / 2 = 172.
INSTANTIATE_TEST_SUITE_P(
    Rows, Dpcm,
    testing::Values(DpcmCase{"SixBitPredictor1", 1, 0xA06, MI_BAYER_6, {16, 16, 5, 3, 40}, {264, 264, 272, 263, 272}},
                    // pixel 4 averages b and d: b lies outside a..c and neither side rule holds
                    DpcmCase{"SixBitPredictor2", 4, 0xA06, MI_BAYER_6, {18, 35, 33, 38, 0}, {296, 112, 48, 207, 172}},
                    DpcmCase{
                        "SixBitStaysInRange", 1, 0xA06, MI_BAYER_6, {0, 63, 31, 23, 3, 2}, {8, 1016, 0, 1023, 0, 1023}},
                    DpcmCase{"EightBit",
                             1,
                             0xA08,
                             MI_BAYER_8,
                             {100, 50, 3, 40, 70, 200, 112, 127, 0x6F, 0x7F},
                             {402, 202, 405, 194, 449, 579, 384, 454, 509, 329}},
                    DpcmCase{"EightBitClamps", 1, 0xA08, MI_BAYER_8, {250, 5, 0x6F, 0x7F}, {1002, 22, 1023, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DecompressBayer, UnpacksTenAndTwelveBitGroups)
{
    // The fifth byte carries the low two bits of the four samples, the first sample in the lowest
    // pair. 0xE4 holds 0, 1, 2, 3 from the bottom, so the second sample is 0x34 << 2 | 1 = 0xD1.
    Decoded ten = decode({0x12, 0x34, 0x56, 0x78, 0xE4}, 4, 1, MI_BAYER_10, 0x100, 0x0A0A);
    ASSERT_TRUE(ten.ok);
    EXPECT_EQ(ten.type, MI_BAYER_10);
    EXPECT_EQ(ten.bits, 10);
    EXPECT_EQ(std::vector<uint16_t>(ten.samples.begin(), ten.samples.begin() + 4),
              (std::vector<uint16_t>{0x48, 0xD1, 0x15A, 0x1E3}));
    // The third byte carries both low nibbles, the first sample's in its lower half: 0xAB joins
    // 0xF and 0xCD joins 0xE.
    Decoded twelve = decode({0xAB, 0xCD, 0xEF}, 2, 1, MI_BAYER_12, 0x100, 0);
    ASSERT_TRUE(twelve.ok);
    EXPECT_EQ(twelve.type, MI_BAYER_12);
    EXPECT_EQ(twelve.bits, 12);
    EXPECT_EQ(twelve.samples[0], 0xABF);
    EXPECT_EQ(twelve.samples[1], 0xCDE);
}

// The value-initialised record has in_use at 0, so a caller must set it before the curve can be
// applied.
misc_decompand_t initialCurve()
{
    misc_decompand_t k{};
    k.in_bits = 16;
    k.out_bits = 16;
    k.knee_in[1] = 0xFFFFFFFFu;
    k.knee_out[1] = 0xFFFF;
    k.slope[0] = 1;
    return k;
}

// Each slope is the rise between two neighbouring outputs divided by the knee distance of 10, e.g.
// (35 - 15) / 10 = 2, so the segments meet without a jump.
misc_decompand_t rampCurve(unsigned outBits)
{
    misc_decompand_t k = initialCurve();
    k.out_bits = outBits;
    k.in_use = 1;
    const int out[8] = {5, 15, 35, 65, 105, 155, 215, 285};
    for (int i = 0; i < 8; ++i) {
        k.knee_in[i] = mi_u32(10 * (i + 1));
        k.knee_out[i] = out[i];
    }
    for (int i = 0; i < 7; ++i)
        k.slope[i] = i + 1;
    return k;
}

TEST(DecompressBayer, KneeCurveFollowsItsSegments)
{
    misc_decompand_t k = rampCurve(16);
    // 3 lies below the first knee and takes its output, 5. 0xF00F counts as its low 12 bits, 15,
    // giving 5 + 1·5 = 10, and 25 gives 15 + 2·5 = 25. From the last knee at 80 onwards the output
    // stays at 285.
    Decoded d = decode(words({3, 0xF00F, 25, 80, 81, 4095}), 6, 1, MI_BAYER_12, 3, 0, &k);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.type, MI_BAYER_16);
    EXPECT_EQ(d.bits, 16);
    EXPECT_EQ(std::vector<uint16_t>(d.samples.begin(), d.samples.begin() + 6),
              (std::vector<uint16_t>{5, 10, 25, 285, 285, 285}));

    k = rampCurve(12); // shifted up to 16 bits
    d = decode(words({25}), 1, 1, MI_BAYER_12, 3, 0, &k);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.samples[0], 25 << 4);
}

TEST(DecompressBayer, KneeCurveTwentyBitsWritesWords)
{
    // Curves wider than 16 bits come out as 32-bit words scaled to 20 bits, hence the shift by 2
    // for 18-bit values.
    misc_decompand_t k = rampCurve(18);
    Decoded d = decode(words({25, 90}), 2, 1, MI_BAYER_12, 3, 0, &k);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.type, MI_BAYER_20);
    EXPECT_EQ(d.bits, 20);
    // Copied out because reading uint16_t storage through a uint32_t pointer would break the
    // aliasing rules.
    uint32_t out[2];
    std::memcpy(out, d.samples.data(), sizeof out);
    EXPECT_EQ(out[0], 25u << 2);
    EXPECT_EQ(out[1], 285u << 2);
}

TEST(DecompressBayer, SteepKneeSegmentSaturatesInsteadOfWrapping)
{
    misc_decompand_t k = initialCurve();
    k.in_use = 1;
    k.out_bits = 12;
    k.knee_in[1] = 4095;
    k.slope[0] = 1000;
    // Input 0 gives -50 and is held at 0; 3 gives -50 + 3·1000 = 2950; 100 gives 99950 and is held
    // at 4095. The limit applies before the shift to 16 bits, so the top result is 4095 << 4 and
    // not 0xFFFF.
    k.knee_out[0] = -50; // below zero at the first knee
    Decoded d = decode(words({0, 3, 100}), 3, 1, MI_BAYER_12, 3, 0, &k);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.samples[0], 0);
    EXPECT_EQ(d.samples[1], 2950 << 4);
    EXPECT_EQ(d.samples[2], 4095 << 4);
}

TEST(DecompressBayer, InitialKneeRecordIsNotInUseAndIsIdentityWhenSet)
{
    misc_decompand_t k = initialCurve();
    std::vector<uint16_t> codes = {0, 1, 2, 1000, 4095, 0xFFFF};
    EXPECT_FALSE(decode(words(codes), 6, 1, MI_BAYER_12, 3, 0, &k).ok);
    EXPECT_FALSE(decode(words(codes), 6, 1, MI_BAYER_12, 3, 0, nullptr).ok);
    k.in_use = 1;
    Decoded d = decode(words(codes), 6, 1, MI_BAYER_12, 3, 0, &k);
    ASSERT_TRUE(d.ok);
    for (size_t n = 0; n < codes.size(); ++n)
        EXPECT_EQ(d.samples[n], codes[n] & 0xFFF);
}

TEST(DecompressBayer, UnmatchedRulesAndNullBuffersFail)
{
    std::vector<uint8_t> src(64);
    // Type, compress and format select a rule together: 1 with 0xA08 decodes MI_BAYER_8 elsewhere
    // in these tests but is refused for MI_BAYER_10.
    EXPECT_FALSE(decode(src, 4, 4, MI_BAYER_10, 2, 0x0A0A).ok);
    EXPECT_FALSE(decode(src, 4, 4, MI_BAYER_10, 1, 0xA08).ok);
    Decoded unchanged = decode(src, 4, 4, MI_BAYER_10, 2, 0x0A0A);
    EXPECT_EQ(unchanged.type, MI_BAYER_10);
    EXPECT_EQ(unchanged.samples[0], 0xBEEF);

    mi_image_types type = MI_BAYER_8;
    int bits = 0;
    unsigned short dst[16];
    EXPECT_FALSE(mm_DecompressBayer(nullptr, dst, 4, 4, &type, &bits, 2, 0xC08, nullptr));
    EXPECT_EQ(type, MI_BAYER_12); // described before the buffers are checked
    EXPECT_EQ(bits, 12);
    // The call above left MI_BAYER_12 here, so the source type has to be restored before the same
    // rule is requested again.
    type = MI_BAYER_8;
    EXPECT_FALSE(mm_DecompressBayer(src.data(), nullptr, 4, 4, &type, &bits, 2, 0xC08, nullptr));
}

struct RuleCase {
    const char *name;
    int compress;
    int format;
    mi_image_types type;
    unsigned outBits; // of the knee curve
};

class InPlace : public testing::TestWithParam<std::tuple<RuleCase, int, int>> {};

// A frame decoded in place equals the frame decoded into a second buffer,
// on one thread and on several, for widths that leave short packing groups.
TEST_P(InPlace, EqualsDistinctBuffers)
{
    auto [rule, width, threads] = GetParam();
    const int height = 7;
    misc_decompand_t k = rampCurve(rule.outBits);
    const size_t bytes = size_t(width) * height * 4 + 16;
    std::vector<uint8_t> src(bytes);
    for (size_t i = 0; i < bytes; ++i)
        src[i] = uint8_t(i * 37 + i / 5);
    std::vector<uint8_t> distinct(bytes, 0), inPlace = src;
    mi_image_types t1 = rule.type, t2 = rule.type;
    int b1 = 0, b2 = 0;
    bool ok1 = false, ok2 = false;
    runOnThreads(threads, [&] {
        ok1 = mm_DecompressBayer(src.data(), reinterpret_cast<unsigned short *>(distinct.data()), width, height, &t1,
                                 &b1, rule.compress, rule.format, &k);
        // Output samples are wider than their codes. With 8-bit codes, pixel 1 is written to bytes
        // 2 and 3, where codes 2 and 3 are stored, so a plain front-to-back pass would overwrite
        // codes it has yet to read.
        ok2 = mm_DecompressBayer(inPlace.data(), reinterpret_cast<unsigned short *>(inPlace.data()), width, height, &t2,
                                 &b2, rule.compress, rule.format, &k);
    });
    ASSERT_TRUE(ok1 && ok2);
    // The buffers start out different, one with source bytes and one with zeros, so only the
    // decoded part can be compared.
    size_t outBytes = size_t(width) * height * (b1 > 16 ? 4 : 2);
    EXPECT_EQ(std::memcmp(distinct.data(), inPlace.data(), outBytes), 0);
}

INSTANTIATE_TEST_SUITE_P(Rules, InPlace,
                         testing::Combine(testing::Values(RuleCase{"Dpcm6P1", 1, 0xA06, MI_BAYER_6, 16},
                                                          RuleCase{"Dpcm6P2", 4, 0xA06, MI_BAYER_6, 16},
                                                          RuleCase{"Dpcm8", 1, 0xA08, MI_BAYER_8, 16},
                                                          RuleCase{"Compand8To10", 2, 0xA08, MI_BAYER_8, 16},
                                                          RuleCase{"Compand8To12", 2, 0xC08, MI_BAYER_8, 16},
                                                          RuleCase{"Compand10To12", 2, 0xC0A, MI_BAYER_10, 16},
                                                          RuleCase{"Unpack10", 0x100, 0, MI_BAYER_10, 16},
                                                          RuleCase{"Unpack12", 0x100, 0, MI_BAYER_12, 16},
                                                          RuleCase{"Knee16", 3, 0, MI_BAYER_12, 14},
                                                          RuleCase{"Knee20", 3, 0, MI_BAYER_12, 20}),
                                          testing::Values(1, 6, 13, 64), testing::ValuesIn(kThreadCounts)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_w" +
                                    std::to_string(std::get<1>(info.param)) + "_t" +
                                    std::to_string(std::get<2>(info.param));
                         });

// A null output pointer asks for stripping in place. The check is an EXPECT because googletest's
// ASSERT macros cannot be used in a function that returns a value.
std::vector<uint8_t> strip(std::vector<uint8_t> in, bool stopAtEoi, bool inPlace = false)
{
    int len = int(in.size());
    // The extra byte keeps out.data() non-null even for empty input, so it cannot be taken for an
    // in-place request.
    std::vector<uint8_t> out(in.size() + 1, 0xEE);
    EXPECT_TRUE(mm_StripFsp(in.data(), inPlace ? nullptr : out.data(), &len, stopAtEoi));
    const std::vector<uint8_t> &result = inPlace ? in : out;
    return std::vector<uint8_t>(result.begin(), result.begin() + len);
}

using Bytes = std::vector<uint8_t>;

TEST(StripFsp, DropsStuffingAfterMarkerBytes)
{
    EXPECT_EQ(strip({0xFF, 0x00, 0xA5, 0x12}, false), (Bytes{0xFF, 0x00, 0x12}));
    EXPECT_EQ(strip({0x12, 0xFF, 0x00, 0xA5}, false), (Bytes{0x12, 0xFF, 0x00}));
    // 7F 00 A5 counts only after an A5 of the input
    EXPECT_EQ(strip({0x7F, 0x00, 0xA5}, false), (Bytes{0x7F, 0x00, 0xA5}));
    // The second A5 goes because the input byte before 7F is the first A5, even though that one is
    // missing from the output. In the row above, 7F opens the input and its A5 stays.
    EXPECT_EQ(strip({0xFF, 0x00, 0xA5, 0x7F, 0x00, 0xA5, 0x01}, false), (Bytes{0xFF, 0x00, 0x7F, 0x00, 0x01}));
    EXPECT_EQ(strip({0x12, 0x34}, false), (Bytes{0x12, 0x34}));
}

TEST(StripFsp, EndOfImageStopsTheScanWhenAsked)
{
    Bytes in = {0x01, 0xFF, 0xD9, 0xFF, 0x00, 0xA5};
    // The marker FF D9 itself is kept, and the length ends right after it.
    EXPECT_EQ(strip(in, true), (Bytes{0x01, 0xFF, 0xD9}));
    EXPECT_EQ(strip(in, false), (Bytes{0x01, 0xFF, 0xD9, 0xFF, 0x00}));
}

TEST(StripFsp, InPlaceEqualsASecondBuffer)
{
    // Four of the 15 bytes go: two after FF 00, one after A5 7F 00 and one after C0 3F 00.
    Bytes in = {0x12, 0xFF, 0x00, 0xA5, 0xFF, 0x00, 0xA5, 0x7F, 0x00, 0xA5, 0xC0, 0x3F, 0x00, 0xA5, 0x44};
    EXPECT_EQ(strip(in, false, true), strip(in, false));
    EXPECT_EQ(strip(in, false), (Bytes{0x12, 0xFF, 0x00, 0xFF, 0x00, 0x7F, 0x00, 0xC0, 0x3F, 0x00, 0x44}));
    int len = 0;
    EXPECT_TRUE(mm_StripFsp(in.data(), nullptr, &len, false));
    EXPECT_EQ(len, 0);
}

struct ShiftCase {
    uint8_t b1;
    uint8_t firstB0; // lowest b0 whose pair shifts down to FF
};

class StripShift : public testing::TestWithParam<ShiftCase> {};

// The pair is read with b1 as the high byte. For b1 = 0x7F and b0 = 0x80, 0x7F80 >> 7 is 0xFF and
// A5 is dropped; one lower, 0x7F7F >> 7 is 0xFE and A5 stays.
TEST_P(StripShift, PairThatShiftsToFFDropsTheStuffing)
{
    auto [b1, b0] = GetParam();
    EXPECT_EQ(strip({b0, b1, 0x00, 0xA5}, false), (Bytes{b0, b1, 0x00}));
    EXPECT_EQ(strip({0xFF, b1, 0x00, 0xA5}, false), (Bytes{0xFF, b1, 0x00}));
    // With b1 = 0xFF the lowest b0 is already 0, and b0 - 1 would wrap round to 0xFF.
    if (b0 > 0) {
        uint8_t below = uint8_t(b0 - 1);
        EXPECT_EQ(strip({below, b1, 0x00, 0xA5}, false), (Bytes{below, b1, 0x00, 0xA5}));
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, StripShift,
                         testing::Values(ShiftCase{0xFF, 0x00}, ShiftCase{0x7F, 0x80}, ShiftCase{0x3F, 0xC0},
                                         ShiftCase{0x1F, 0xE0}, ShiftCase{0x0F, 0xF0}, ShiftCase{0x07, 0xF8},
                                         ShiftCase{0x03, 0xFC}, ShiftCase{0x01, 0xFE}));

} // namespace
