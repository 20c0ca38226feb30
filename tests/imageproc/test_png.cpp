/*
 * Builds PNG streams in memory and feeds them to the PNG filters, checking both the decoded
 * samples and the refusals. writePng turns a PngSpec into bytes; PngFrame pads them to the size an
 * input format claims and runs PNG_rgb32 on them. The Bayer tests pass the stream to
 * mm_ConvertPngBayer directly, or hide it at the start of a raw frame that mm_ConvertBayerBayerS12
 * must recognise. Destinations are mostly prefilled with a marker value, so an untouched byte can
 * be told from a written one. The filters return 0 for success and 1 for refusal, while the raw
 * conversion returns true or false.
 */
#include "imageproc/mipconvert.h"
#include "imageproc/mippng.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A PNG written in memory with libpng: rows of raw bytes as the colour type
// and depth store them.
struct PngSpec {
    // The tests initialise this struct by position, so the order of the members matters. Depth is
    // in bits per channel, and rows must agree with the width, depth and colour type because
    // writePng hands them to libpng unchecked.
    int width = 0, height = 0, colorType = PNG_COLOR_TYPE_GRAY, depth = 8;
    std::vector<Bytes> rows;
    std::vector<png_color> palette;
    double gamma = 0.0; // 0: no gAMA chunk
};

// libpng delivers the stream in several pieces, so each call appends. The io pointer is the vector
// given to png_set_write_fn.
void appendData(png_structp png, png_bytep data, size_t length)
{
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes writePng(const PngSpec &s)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value. The test is then marked
    // failed but goes on, and the caller gets an empty stream.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "fixture PNG not written";
        return {};
    }
    png_set_write_fn(png, &out, appendData, nullptr);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette and gamma must be set before png_write_info, which writes their chunks ahead of the
    // image data.
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (s.gamma > 0)
        png_set_gAMA(png, info, s.gamma);
    png_write_info(png, info);
    for (const Bytes &r : s.rows)
        png_write_row(png, r.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A frame buffer of exactly the bytes the format holds, the PNG at its start.
struct PngFrame {
    Bytes src;
    Bytes dst;
    mi_imageFormat_t in, out;

    // The destination gets four bytes more than the picture needs, all filled with 0x77, so that a
    // write just past the last pixel can be seen.
    PngFrame(const Bytes &png, int width, int height, int bytesPerRow)
        : src(png),
          dst(size_t(width * height * 4) + 4, 0x77), in{MI_PNG, width, height, bytesPerRow}, out{MI_RGB32, width,
                                                                                                 height, width * 4}
    {
        // Pads the stream with zeros to the byte count the format claims. A stream longer than
        // that would be cut, so callers choose bytesPerRow large enough: the 3 x 2 palette image
        // gets 64 * 3 = 192 bytes.
        src.resize(size_t(bytesPerRow) * size_t(height));
    }
    int run() { return PNG_rgb32(nullptr, &in, src.data(), &out, dst.data()); }
    // Returns red, green, blue and byte 3, although memory holds blue first. The row step follows
    // out.width, so it changes if a test edits the output format.
    std::array<int, 4> px(int x, int y) const
    {
        size_t i = size_t(4 * (y * out.width + x));
        return {dst[i + 2], dst[i + 1], dst[i], dst[i + 3]};
    }
};

PngSpec greyRamp(int width, int height, int depth)
{
    PngSpec s{width, height, PNG_COLOR_TYPE_GRAY, depth, {}, {}, 0.0};
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            // 4099 is 0x1003, so a step in x changes both bytes of a 16-bit sample and swapped or
            // dropped bytes show. PNG stores the high byte first.
            unsigned v = unsigned(1000 * y + 4099 * x + 17);
            if (depth == 16)
                row.insert(row.end(), {(unsigned char)(v >> 8), (unsigned char)v});
            else
                row.push_back((unsigned char)(v * 7));
        }
        s.rows.push_back(row);
    }
    return s;
}

} // namespace

TEST(PngFilter, PaletteImageGivesItsColours)
{
    // The rows hold palette indexes, not colours: index 2 at the start of the second row must give
    // {1, 2, 3}.
    PngSpec s{3, 2, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2}, {2, 1, 0}}, {{200, 10, 30}, {5, 250, 60}, {1, 2, 3}}, 0.0};
    PngFrame f(writePng(s), 4, 3, 64);
    ASSERT_EQ(f.run(), 0);
    // Byte 3 of a decoded pixel becomes 0, which sets it apart from the 0x77 of pixels outside the
    // image.
    EXPECT_EQ(f.px(0, 0), (std::array<int, 4>{200, 10, 30, 0}));
    EXPECT_EQ(f.px(1, 0), (std::array<int, 4>{5, 250, 60, 0}));
    EXPECT_EQ(f.px(0, 1), (std::array<int, 4>{1, 2, 3, 0}));
    // rows go at the output width; what the image does not cover stays
    EXPECT_EQ(f.px(3, 0), (std::array<int, 4>{0x77, 0x77, 0x77, 0x77}));
    EXPECT_EQ(f.px(0, 2), (std::array<int, 4>{0x77, 0x77, 0x77, 0x77}));
}

TEST(PngFilter, GreyAndSixteenBitColour)
{
    PngFrame grey(writePng(greyRamp(2, 1, 8)), 2, 1, 256);
    ASSERT_EQ(grey.run(), 0);
    // The same sum as greyRamp for x = 1, y = 0: 4116 * 7 = 28812, whose low byte is 140.
    int v = (4099 + 17) * 7 & 0xFF;
    EXPECT_EQ(grey.px(1, 0), (std::array<int, 4>{v, v, v, 0}));

    // The three samples are 0x1234, 0x5678 and 0x9ABC; the 8-bit output keeps their high bytes.
    PngSpec rgb16{1, 1, PNG_COLOR_TYPE_RGB, 16, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}, {}, 0.0};
    PngFrame colour(writePng(rgb16), 1, 1, 256);
    ASSERT_EQ(colour.run(), 0);
    EXPECT_EQ(colour.px(0, 0), (std::array<int, 4>{0x12, 0x56, 0x9A, 0}));
}

TEST(PngFilter, GammaIsHonouredAgainstTwoPointTwo)
{
    // A file gamma of 1.0 means linear samples, so 64 is brightened to about 136 for a 2.2
    // display. With 1 / 2.2 in the file the two cancel and 64 stays 64.
    PngSpec linear{1, 1, PNG_COLOR_TYPE_GRAY, 8, {{64}}, {}, 1.0};
    PngFrame f(writePng(linear), 1, 1, 256);
    ASSERT_EQ(f.run(), 0);
    EXPECT_NEAR(f.px(0, 0)[0], 255.0 * std::pow(64 / 255.0, 1 / 2.2), 1.0);
    PngSpec display{1, 1, PNG_COLOR_TYPE_GRAY, 8, {{64}}, {}, 1 / 2.2};
    PngFrame same(writePng(display), 1, 1, 256);
    ASSERT_EQ(same.run(), 0);
    EXPECT_NEAR(same.px(0, 0)[0], 64, 1);
}

TEST(PngFilter, ImageLargerThanEitherFormatIsRefused)
{
    Bytes png = writePng(greyRamp(5, 3, 8));
    // Both formats claim 1024 bytes, enough for the stream, so the refusal comes from the size: 5
    // columns do not fit in 4, nor 3 rows in 2.
    PngFrame narrow(png, 4, 4, 256);
    EXPECT_EQ(narrow.run(), 1);
    PngFrame low(png, 5, 2, 512);
    EXPECT_EQ(low.run(), 1);
    // fits the input but not the output: rows would be written past it
    PngFrame small(png, 5, 3, 256);
    // Changed after construction, so the buffer still has room for 5 x 3 and the comparison below
    // can inspect all of it.
    small.out.width = 4;
    EXPECT_EQ(small.run(), 1);
    EXPECT_EQ(small.dst, Bytes(small.dst.size(), 0x77));
}

TEST(PngFilter, TruncatedCorruptAndForeignDataAreRefused)
{
    Bytes png = writePng(greyRamp(4, 4, 8));
    // every cut of the stream, in a frame that ends at the cut
    for (size_t cut = 0; cut < png.size(); cut += 3) {
        // With a height of 1 and the cut as bytes per row, the format claims exactly the bytes
        // that are left, down to none for the first cut.
        Bytes part(png.begin(), png.begin() + long(cut));
        PngFrame f(part, 4, 1, int(cut));
        f.src.assign(part.begin(), part.end());
        EXPECT_EQ(f.run(), 1) << "cut at " << cut;
    }
    Bytes corrupt = png;
    // The last 12 bytes are the empty end chunk and the 4 before them the image chunk's checksum.
    // The byte 20 from the end is therefore chunk data, and flipping its bits breaks that
    // checksum.
    corrupt[corrupt.size() - 20] ^= 0x5A; // inside the image data
    PngFrame bad(corrupt, 4, 4, 256);
    EXPECT_EQ(bad.run(), 1);
    PngFrame notPng(Bytes(64, 0x42), 4, 4, 16);
    EXPECT_EQ(notPng.run(), 1);
    PngFrame wrongOut(png, 4, 4, 256);
    wrongOut.out.type = MI_RGB24;
    EXPECT_EQ(wrongOut.run(), 1);
}

TEST(PngBayer, SixteenBitGreyKeepsTheTopBitsOfTheType)
{
    Bytes png = writePng(greyRamp(3, 2, 16));
    std::vector<uint16_t> out(3 * 2, 0xEEEE);
    ASSERT_EQ(mm_ConvertPngBayer(png.data(), out.data(), 3, 2, MI_BAYER_12, png.size()), 0);
    // 4116 >> 4 is 257. Index 5 is x = 2, y = 1, where 9215 >> 4 gives 575; the 10-bit type shifts
    // by 6 and gives 64.
    EXPECT_EQ(out[1], uint16_t((4099 + 17) >> 4));
    EXPECT_EQ(out[5], uint16_t((1000 + 2 * 4099 + 17) >> 4));
    ASSERT_EQ(mm_ConvertPngBayer(png.data(), out.data(), 3, 2, MI_BAYER_10, png.size()), 0);
    EXPECT_EQ(out[1], uint16_t((4099 + 17) >> 6));
    Bytes bytes(3 * 2, 0xEE);
    ASSERT_EQ(mm_ConvertPngBayer(png.data(), bytes.data(), 3, 2, MI_BAYER_8, png.size()), 0);
    EXPECT_EQ(bytes[1], (4099 + 17) >> 8);
    ASSERT_EQ(mm_ConvertPngBayer(png.data(), out.data(), 3, 2, MI_BAYER_16, png.size()), 0);
    EXPECT_EQ(out[1], uint16_t(4099 + 17)); // little-endian like every other word type
}

// An 8-bit grey PNG gives word types its sample as the low byte of a
// big-endian word, shifted down to the type's depth.
struct EightBitCase {
    mi_image_types type;
    // Expected result for the sample 0x80: shifted right by 6, 4 or 2 it gives 2, 8 or 0x20 for
    // 10, 12 or 14 bits.
    uint16_t word;
};

class PngBayerEightBit : public ::testing::TestWithParam<EightBitCase> {};

TEST_P(PngBayerEightBit, SampleIsShiftedToTheTypesDepth)
{
    PngSpec grey{2, 1, PNG_COLOR_TYPE_GRAY, 8, {{0x80, 0xFF}}, {}, 0.0};
    Bytes png = writePng(grey);
    std::vector<uint16_t> out(2, 0xEEEE);
    ASSERT_EQ(mm_ConvertPngBayer(png.data(), out.data(), 2, 1, GetParam().type, png.size()), 0);
    EXPECT_EQ(out[0], GetParam().word);
    // Derives the second sample from the first: 255 * 2 / 128 is 3, the same as 255 >> 6, and the
    // 12-bit and 14-bit cases give 15 and 63.
    EXPECT_EQ(out[1], uint16_t((0xFF * GetParam().word) / 0x80));
}

INSTANTIATE_TEST_SUITE_P(Types, PngBayerEightBit,
                         ::testing::Values(EightBitCase{MI_BAYER_10, 0x0002}, EightBitCase{MI_BAYER_10_IHDR, 0x0002},
                                           EightBitCase{MI_BAYER_12, 0x0008}, EightBitCase{MI_BAYER_12_HDR, 0x0008},
                                           EightBitCase{MI_BAYER_14, 0x0020}, EightBitCase{MI_BAYER_14_HDR, 0x0020}));

TEST(PngBayer, RefusesColourOversizeAndCutData)
{
    PngSpec rgb{1, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3}}, {}, 0.0};
    Bytes colour = writePng(rgb);
    std::vector<uint16_t> out(16);
    EXPECT_EQ(mm_ConvertPngBayer(colour.data(), out.data(), 4, 4, MI_BAYER_12, colour.size()), 1);
    Bytes grey = writePng(greyRamp(5, 1, 16));
    EXPECT_EQ(mm_ConvertPngBayer(grey.data(), out.data(), 4, 4, MI_BAYER_12, grey.size()), 1);
    // Drops the end chunk and the image chunk's checksum, 16 bytes in all. The 5 x 1 image would
    // fit 8 x 2, so size is not the cause of the refusal.
    Bytes cut(grey.begin(), grey.end() - 16);
    EXPECT_EQ(mm_ConvertPngBayer(cut.data(), out.data(), 8, 2, MI_BAYER_12, cut.size()), 1);
}

// A 16-bit raw frame of 64 x 16 samples that holds a PNG of the same size.
struct RawPngFrame {
    static constexpr int kWidth = 64, kHeight = 16;
    Bytes png = writePng(greyRamp(kWidth, kHeight, 16));
    Bytes frame = Bytes(kWidth * kHeight * 2, 0);
    std::vector<short> dst = std::vector<short>(kWidth * kHeight);

    RawPngFrame()
    {
        // The PNG has to compress to at most the 2048 bytes of the raw frame. If it did not, the
        // test fails but the copy stays within the buffer.
        EXPECT_LE(png.size(), frame.size());
        std::copy(png.begin(), png.begin() + long(std::min(png.size(), frame.size())), frame.begin());
    }
    bool convert(Bytes &raw)
    {
        return mm_ConvertBayerBayerS12(raw.data(), dst.data(), kWidth, kHeight, MI_BAYER_12, 0, 1, 0.0f, 0, 0, 11,
                                       false, false, 0, 0, true, false);
    }
};

TEST(PngBayer, RawConversionUnpacksAPngFrameFirst)
{
    RawPngFrame f;
    ASSERT_TRUE(f.convert(f.frame));
    EXPECT_EQ(f.dst[0], 17 >> 4);
    // The mask repeats the cut to 16 bits in greyRamp. The last sample is 273254, which leaves
    // 11110 and, after the shift, 694.
    EXPECT_EQ(f.dst[64 + 3], ((1000 + 3 * 4099 + 17) & 0xFFFF) >> 4);
    EXPECT_EQ(f.dst[64 * 15 + 63], ((15000 + 63 * 4099 + 17) & 0xFFFF) >> 4);
}

TEST(PngBayer, SixteenBitPngFrameShowsTheSamePixelsAsItsRawTwin)
{
    RawPngFrame f;
    // The largest value is 50 * 63 + 40 * 15 + 5 = 3755, below 4096.
    auto sample = [](int x, int y) { return unsigned(50 * x + 40 * y + 5); }; // inside 12 bits
    PngSpec spec{f.kWidth, f.kHeight, PNG_COLOR_TYPE_GRAY, 16, {}, {}, 0.0};
    Bytes raw(f.frame.size());
    for (int y = 0; y < f.kHeight; ++y) {
        Bytes row;
        for (int x = 0; x < f.kWidth; ++x) {
            unsigned v = sample(x, y);
            // The PNG row takes the high byte first, the raw twin the low byte first.
            row.insert(row.end(), {(unsigned char)(v >> 8), (unsigned char)v});
            raw[size_t(2 * (y * f.kWidth + x))] = (unsigned char)v;
            raw[size_t(2 * (y * f.kWidth + x) + 1)] = (unsigned char)(v >> 8);
        }
        spec.rows.push_back(row);
    }
    Bytes png = writePng(spec);
    ASSERT_LE(png.size(), f.frame.size());
    Bytes frame(f.frame.size(), 0);
    std::copy(png.begin(), png.end(), frame.begin());
    auto unpack = [&](Bytes &in) {
        std::vector<short> dst(f.dst.size(), -1);
        EXPECT_TRUE(mm_ConvertBayerBayerS12(in.data(), dst.data(), f.kWidth, f.kHeight, MI_BAYER_16, 0, 1, 0.0f, 0,
                                            0, 11, false, false, 0, 0, true, false));
        return dst;
    };
    std::vector<short> fromRaw = unpack(raw);
    EXPECT_EQ(unpack(frame), fromRaw);
    // Also rules out that both conversions left their output at -1, which would make them equal.
    EXPECT_NE(fromRaw[1], fromRaw[2]) << "the frame is not flat";
}

TEST(PngBayer, RawConversionRefusesChunksPastTheFrame)
{
    RawPngFrame f;
    // the header chunk claims nearly 4 GiB
    Bytes hostile = f.frame;
    // Bytes 8 to 11 are the big-endian length of the first chunk, after the 8-byte signature. The
    // header's 13 becomes 0xFFFFFF0D.
    hostile[8] = hostile[9] = hostile[10] = 0xFF;
    EXPECT_FALSE(f.convert(hostile));
    EXPECT_TRUE(std::equal(hostile.begin() + 11, hostile.end(), f.frame.begin() + 11)) << "nothing decoded";
    // no end chunk inside the frame
    Bytes open(f.frame.begin(), f.frame.begin() + long(f.png.size()) - 12);
    // The 12 bytes of the end chunk are gone and zeros take their place.
    open.resize(f.frame.size(), 0);
    EXPECT_FALSE(f.convert(open));
    // a stream that fits the frame but not the scratch buffer it is copied to
    Bytes scratch(f.png.size() - 1);
    EXPECT_FALSE(
        mip_UnpackPngFrame(f.frame.data(), f.frame.size(), scratch.data(), scratch.size(), 64, 16, MI_BAYER_12));
    EXPECT_TRUE(std::equal(f.png.begin(), f.png.end(), f.frame.begin()));
}
