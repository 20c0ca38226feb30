// Files that carry their own header: BMP, TIFF, PNG and JPEG, and the
// system's CCR and DXR snapshots.
#include "image_fixtures.h"
#include "temp_folder.h"

#include "devicelib/mi_modes.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Base of the tests here, the parameterised ones included. Googletest builds a new fixture object
// for each test, so a file name used by one test cannot meet a file left by another. Cameras are
// locals of the test body and are therefore destroyed before the folder they were loaded from.
class ImageFileHeaders : public ::testing::Test {
  protected:
    TempFolder dir;
};

// Blue, green, red and fourth byte of the loaded pixel (x, y).
std::vector<uint8_t> pixel32(const ImageCamera &c, uint32_t x, uint32_t y)
{
    // Works only for images held as four bytes per pixel. The stride is in bytes, so a row starts
    // at y * stride. No bounds are checked, and the caller must stay inside the picture.
    const bmp_image_t *img = c.image();
    const uint8_t *p = img->data + y * img->stride + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// ---- BMP -------------------------------------------------------------------------

TEST_F(ImageFileHeaders, BitmapRowsAreStoredBottomUpUnlessTheHeightIsNegative)
{
    BmpSpec spec;
    spec.width = 3;
    spec.height = 2;
    // Rows are given top first, three bytes per pixel. A file row of 9 bytes is padded to 12 by
    // the BMP format, while the loaded stride of 12 comes from 3 pixels of 4 bytes.
    spec.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, /**/ 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // The sign may change only the row order in the file. Both passes must load the same picture
    // and report a positive height of 2.
    for (int32_t height : {2, -2}) {
        spec.height = height;
        ImageCamera c(dir.write("rows.bmp", make_bmp(spec)));
        ASSERT_NE(c.cam, nullptr) << height;
        EXPECT_EQ(c.sensor()->width, 3u);
        EXPECT_EQ(c.sensor()->height, 2u);
        EXPECT_EQ(c.sensor()->image_type, MI_RGB32);
        EXPECT_EQ(c.sensor()->buffer_size, 24u);
        EXPECT_EQ(c.image()->format, MI_RGB32);
        EXPECT_EQ(c.image()->stride, 12u);
        EXPECT_EQ(pixel32(c, 0, 0), (std::vector<uint8_t>{1, 2, 3, 255})) << height;
        // The last pixel of the second row proves the row order: had the rows been swapped, 7, 8,
        // 9 would stand here. The 255 is filled in by the loader, since 24-bit pixels have no
        // fourth byte.
        EXPECT_EQ(pixel32(c, 2, 1), (std::vector<uint8_t>{17, 18, 19, 255})) << height;
    }
}

TEST_F(ImageFileHeaders, ThirtyTwoBitBitmapsKeepTheirFourthByte)
{
    BmpSpec spec;
    spec.width = 1;
    spec.height = 1;
    spec.bits = 32;
    spec.pixels = {10, 20, 30, 40};
    ImageCamera c(dir.write("a.bmp", make_bmp(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(pixel32(c, 0, 0), (std::vector<uint8_t>{10, 20, 30, 40}));
}

TEST_F(ImageFileHeaders, EightBitBitmapsLookUpTheirColourTable)
{
    BmpSpec spec;
    spec.width = 4;
    spec.height = 1;
    spec.bits = 8;
    // Entries read as 0x00RRGGBB, so entry 1, 0x00405060, loads as blue 0x60, green 0x50, red
    // 0x40.
    spec.palette = {0x00102030, 0x00405060};
    spec.pixels = {1, 0, 7, 1}; // index 7 is past the two colours defined
    ImageCamera c(dir.write("p.bmp", make_bmp(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_8);
    EXPECT_EQ(c.sensor()->pixel_bytes, 1u);
    EXPECT_EQ(c.sensor()->buffer_size, 4u);
    EXPECT_EQ(pixel32(c, 0, 0), (std::vector<uint8_t>{0x60, 0x50, 0x40, 255})) << "opaque when no alpha is given";
    EXPECT_EQ(pixel32(c, 1, 0), (std::vector<uint8_t>{0x30, 0x20, 0x10, 255}));
    // An index past the table also gets a fourth byte of 0, whereas defined colours with no alpha
    // get 255.
    EXPECT_EQ(pixel32(c, 2, 0), (std::vector<uint8_t>{0, 0, 0, 0})) << "an undefined colour is black";
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // The loaded image keeps whole colours, but the sensor type is an 8-bit mosaic, so the grab
    // picks one channel per pixel: green 0x50 of entry 1, red 0x10 of entry 0, green 0 of the
    // undefined colour, red 0x40 of entry 1.
    EXPECT_EQ(frame, (std::vector<uint8_t>{0x50, 0x10, 0, 0x40})) << "green, red, green, red";
}

TEST_F(ImageFileHeaders, AColoursUsedCountOfZeroMeansAFullTable)
{
    BmpSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.bits = 8;
    // Entry i is opaque with green equal to i, so the green byte of a loaded pixel shows which
    // entry was looked up.
    for (uint32_t i = 0; i < 256; ++i)
        spec.palette.push_back(0xFF000000u | (i << 8));
    // If the zero were taken literally, indices 200 and 255 would be undefined and load as black.
    spec.colorsUsed = 0;
    spec.pixels = {200, 255};
    ImageCamera c(dir.write("full.bmp", make_bmp(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(pixel32(c, 0, 0), (std::vector<uint8_t>{0, 200, 0, 255}));
    EXPECT_EQ(pixel32(c, 1, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(ImageFileHeaders, UnsupportedBitmapsFailTheOpen)
{
    BmpSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.bits = 24;
    spec.pixels.assign(6, 1);
    // The copies are taken from a complete 24-bit picture, so each variant is refused for the one
    // property changed below. Only the 16-bit one needs new pixel data, 2 pixels of 2 bytes.
    BmpSpec compressed = spec, planes = spec, sixteen = spec;
    compressed.compression = 1;
    planes.planes = 2;
    sixteen.bits = 16;
    sixteen.pixels.assign(4, 1);
    for (const BmpSpec &s : {compressed, planes, sixteen}) {
        ImageCamera c(dir.write("u.bmp", make_bmp(s)));
        EXPECT_EQ(c.rc, 1);
        EXPECT_EQ(c.cam, nullptr) << "a camera that could never grab is not opened";
    }
}

// ---- TIFF ------------------------------------------------------------------------

struct GreyCase {
    uint16_t largest;
    mi_u32 type;
    // Bits dropped to make the 8-bit copy of a sample: the depth less 8, so 2 for 10 bits and 6
    // for 14 bits.
    int shift;
};

// Googletest finds this by overload and uses it to describe the parameter in failure messages, in
// place of a raw byte dump.
void PrintTo(const GreyCase &c, std::ostream *os)
{
    *os << "largest " << c.largest;
}

class ImageFileGreyTiff : public ImageFileHeaders, public ::testing::WithParamInterface<GreyCase> {};

TEST_P(ImageFileGreyTiff, SixteenBitGreyTakesItsDepthFromTheLargestSample)
{
    const GreyCase &tc = GetParam();
    TiffSpec spec;
    spec.bits = 16;
    // The largest sample sits at index 1 and a fixed 300 at index 2, where the checks below look
    // for them. Each sample is written low byte first, as a little-endian TIFF needs.
    for (uint16_t v :
         {uint16_t{5}, tc.largest, uint16_t{300}, uint16_t{1}, uint16_t{0}, uint16_t{2}, uint16_t{3}, uint16_t{4}})
        spec.strip.insert(spec.strip.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    ImageCamera c(dir.write("g.tiff", make_tiff(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, tc.type);
    EXPECT_EQ(c.image()->format, 1u);
    // The wide block keeps the full sample and the data block its top eight bits at the detected
    // depth: 1023 >> 2 is 255, 1024 >> 4 is 64.
    EXPECT_EQ(c.image()->wide[1], tc.largest);
    EXPECT_EQ(c.image()->data[1], tc.largest >> tc.shift);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // Grabbed samples are not rescaled to the detected depth, so 300 stays 300 in every case.
    EXPECT_EQ(sample16(frame, 2), 300);
}

// The values sit on both sides of each limit: 1023 is the last to fit 10 bits and 1024 the first
// to need 12, 4095 the last to fit 12 and 4096 the first to need 14.
INSTANTIATE_TEST_SUITE_P(Depths, ImageFileGreyTiff,
                         ::testing::Values(GreyCase{1023, MI_BAYER_10, 2}, GreyCase{1024, MI_BAYER_12, 4},
                                           GreyCase{4095, MI_BAYER_12, 4}, GreyCase{4096, MI_BAYER_14, 6}));

TEST_F(ImageFileHeaders, EightBitTiffFillsBothBlocks)
{
    TiffSpec spec;
    spec.strip = {1, 2, 3, 4, 5, 6, 7, 8};
    ImageCamera c(dir.write("g8.tif", make_tiff(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_8);
    EXPECT_EQ(c.sensor()->width, 4u);
    EXPECT_EQ(c.image()->data[6], 7);
    // An 8-bit sample is widened by value, not shifted up, so 7 is 7 in both blocks.
    EXPECT_EQ(c.image()->wide[6], 7);
}

TEST_F(ImageFileHeaders, ColourTiffBecomesBlueGreenRedPixels)
{
    TiffSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.samples = 3;
    spec.strip = {10, 20, 30, 40, 50, 60};
    ImageCamera c(dir.write("c8.tif", make_tiff(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_RGB32);
    EXPECT_EQ(c.image()->format, MI_RGB32);
    // TIFF stores red first, so the second pixel's 40, 50, 60 come back reversed, with an opaque
    // fourth byte added.
    EXPECT_EQ(pixel32(c, 1, 0), (std::vector<uint8_t>{60, 50, 40, 255}));
}

TEST_F(ImageFileHeaders, OnlyLittleEndianUncompressedTiffIsRead)
{
    TiffSpec spec;
    spec.strip.assign(8, 1);
    TiffSpec big = spec, packed = spec;
    big.bigEndian = true;
    packed.compression = 5;
    for (const TiffSpec &s : {big, packed}) {
        ImageCamera c(dir.write("x.tif", make_tiff(s)));
        EXPECT_EQ(c.rc, 1);
    }
}

struct FillCase {
    // Doubles as the suffix of the generated test name, so it must be unique and limited to
    // characters googletest accepts there.
    const char *name;
    int samples, bits;
};

void PrintTo(const FillCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFileFillOrder : public ImageFileHeaders, public ::testing::WithParamInterface<FillCase> {
  protected:
    // The strip's bytes as libtiff reads them.
    static std::vector<uint8_t> libtiff_strip(const std::string &path)
    {
        // An empty result stands for a failed open or read. The caller compares it with a
        // non-empty sample list, so either failure stops the test. Only strip 0 is read, so the
        // whole picture has to lie in one strip.
        std::vector<uint8_t> out;
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        if (!tif)
            return out;
        out.resize(static_cast<size_t>(TIFFStripSize(tif)));
        if (TIFFReadEncodedStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size())) < 0)
            out.clear();
        TIFFClose(tif);
        return out;
    }
};

// A strip whose bytes hold their first bit lowest (fill order 2) plays the
// samples libtiff reads from it, at 8 and at 16 bits, grey and colour.
TEST_P(ImageFileFillOrder, BitsOfEachByteAreTakenLowestFirst)
{
    const FillCase &fc = GetParam();
    TiffSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.samples = fc.samples;
    spec.bits = fc.bits;
    spec.fillOrder = 2;
    std::vector<uint8_t> samples;
    // The count is in bytes, from 15 for Grey8 to 90 for Rgb16. Because 37 is odd, i * 37 + 11
    // does not repeat within 256 steps, so a misplaced byte cannot go unnoticed.
    for (uint32_t i = 0; i < spec.width * spec.height * fc.samples * (fc.bits / 8); ++i)
        samples.push_back(static_cast<uint8_t>(i * 37 + 11));
    for (uint8_t b : samples) {
        // Mirrors the byte, bit 0 going to bit 7 and so on: 11 is 00001011 and is stored as
        // 11010000, or 208.
        unsigned reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            reversed |= ((b >> bit) & 1u) << (7 - bit);
        spec.strip.push_back(static_cast<uint8_t>(reversed));
    }
    const std::string path = dir.write("filled.tif", make_tiff(spec));
    // Checks the generated file against an independent reader first, so a mistake in building it
    // is not blamed on the camera's loader.
    ASSERT_EQ(libtiff_strip(path), samples) << "libtiff reads other samples";
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr) << mi_firstReason();
    const bmp_image_t *img = c.image();
    // Gathers the loaded samples back into file order. Where they lie depends on the kind: grey
    // 8-bit and colour 16-bit in the data block, grey 16-bit in the wide block because data holds
    // only a reduced copy. These copies take the rows as having no gaps between them.
    std::vector<uint8_t> played;
    if (fc.samples == 1 && fc.bits == 8)
        played.assign(img->data, img->data + samples.size());
    else if (fc.samples == 1)
        played.assign(reinterpret_cast<const uint8_t *>(img->wide),
                      reinterpret_cast<const uint8_t *>(img->wide) + samples.size());
    else if (fc.bits == 16)
        played.assign(img->data, img->data + samples.size());
    else
        for (uint32_t i = 0; i < spec.width * spec.height; ++i) {
            // Colour at 8 bits is held blue first with an added fourth byte, so each pixel is
            // turned back to red, green, blue and the fourth byte dropped. Index 7, for example,
            // is pixel (2, 1).
            const std::vector<uint8_t> p = pixel32(c, i % spec.width, i / spec.width);
            played.insert(played.end(), {p[2], p[1], p[0]});
        }
    EXPECT_EQ(played, samples);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageFileFillOrder,
                         ::testing::Values(FillCase{"Grey8", 1, 8}, FillCase{"Grey16", 1, 16}, FillCase{"Rgb8", 3, 8},
                                           FillCase{"Rgb16", 3, 16}),
                         [](const ::testing::TestParamInfo<FillCase> &info) { return std::string(info.param.name); });

TEST_F(ImageFileHeaders, AFillOrderTheFormatDoesNotHaveIsRefusedByName)
{
    TiffSpec spec;
    spec.strip.assign(8, 1);
    spec.fillOrder = 3;
    // The whole message is compared, so rewording the refusal means changing this test as well.
    EXPECT_EQ(refusal_of(dir.write("odd.tif", make_tiff(spec))),
              "its fill order is 3; only the orders 1 (highest bit first) and 2 (lowest bit first) are known");
}

// ---- PNG and JPEG ----------------------------------------------------------------

TEST_F(ImageFileHeaders, PngStaysEncodedWithItsKindFromTheHeader)
{
    // Each row gives the PNG colour type and bit depth, then the expected sensor type and bytes
    // per pixel. Palette files (3) are reported like colour ones; only grey (0) maps to a mosaic
    // type, with 16-bit grey played as 12-bit.
    struct {
        int colourType, depth;
        mi_u32 type, bytes;
    } cases[] = {
        {2, 8, MI_PNG, 4}, {6, 8, MI_PNG, 4}, {3, 8, MI_PNG, 4}, {0, 16, MI_BAYER_12, 2}, {0, 8, MI_BAYER_8, 1}};
    for (const auto &tc : cases) {
        int channels = tc.colourType == 2 ? 3 : tc.colourType == 6 ? 4 : 1;
        // The raw size follows from the channels: 45 bytes for colour type 2, 60 for type 6, 30
        // for 16-bit grey.
        std::string png = make_png(5, 3, tc.colourType, tc.depth,
                                   std::vector<uint8_t>(static_cast<size_t>(5 * 3 * channels * tc.depth / 8), 9));
        ImageCamera c(dir.write("i.png", png));
        ASSERT_NE(c.cam, nullptr) << tc.colourType;
        EXPECT_EQ(c.sensor()->image_type, tc.type);
        EXPECT_EQ(c.sensor()->pixel_bytes, tc.bytes);
        EXPECT_EQ(c.sensor()->width, 5u);
        EXPECT_EQ(c.image()->format, MI_PNG);
        EXPECT_EQ(c.image()->dataSize, png.size());
        EXPECT_EQ(memcmp(c.image()->data, png.data(), png.size()), 0);
        // The buffer must hold either the decoded picture or the encoded file. With so few pixels
        // the file can be larger: 8-bit grey needs 15 bytes, less than a PNG's signature and
        // header chunk alone.
        EXPECT_EQ(c.sensor()->buffer_size, std::max<size_t>(5 * 3 * tc.bytes, png.size()));
        std::vector<uint8_t> frame;
        ASSERT_EQ(c.grab(frame), 0);
        EXPECT_EQ(memcmp(frame.data(), png.data(), png.size()), 0) << "the file is delivered as it is";
    }
}

TEST_F(ImageFileHeaders, JpegSizeComesFromTheFrameHeader)
{
    std::string jpeg = make_jpeg(40, 24);
    ImageCamera c(dir.write("j.jpeg", jpeg));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_JPEG);
    EXPECT_EQ(c.sensor()->width, 40u);
    EXPECT_EQ(c.sensor()->height, 24u);
    EXPECT_EQ(c.image()->format, MI_JPEG);
    // The buffer is sized from the dimensions plus a fixed allowance, here 1920 + 655360 = 657280,
    // not from the file. The true length has to be asked for through MI_COMPRESSED_LENGTH.
    EXPECT_EQ(c.sensor()->buffer_size, 2u * 40 * 24 + 655360);
    mi_u32 length = 0;
    EXPECT_EQ(mi_getMode(c.cam, MI_COMPRESSED_LENGTH, &length), 0);
    EXPECT_EQ(length, jpeg.size());
}

TEST_F(ImageFileHeaders, JpegWithoutABaselineFrameHeaderFails)
{
    std::string jpeg = make_jpeg(16, 16);
    // FF C0 marks a baseline frame header. Only its second byte is changed, so the marker is the
    // one difference from a JPEG that make_jpeg produced.
    size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 1] = '\xC2'; // progressive
    ImageCamera c(dir.write("prog.jpg", jpeg));
    EXPECT_EQ(c.rc, 1);
}

// ---- CCR and DXR -----------------------------------------------------------------

struct PhaseCase {
    // The kind goes into the file's header; the phase is the value expected in the PIXEL_ORDER
    // register.
    uint32_t kind;
    uint32_t phase;
};

void PrintTo(const PhaseCase &c, std::ostream *os)
{
    *os << "kind " << c.kind;
}

class ImageFileCcrPhase : public ImageFileHeaders, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(ImageFileCcrPhase, TheMosaicKindGivesPedestalAndPhase)
{
    CcrSpec spec;
    spec.kind = GetParam().kind;
    spec.pedestal = 42;
    spec.samples = {1, 2, 3, 4, 5, 6, 7, 8};
    ImageCamera c(dir.write("k.ccr", make_ccr(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_8);
    // The sensor's register table names and masks each entry, and the image holds the value at the
    // same index, so both must agree on 1 for the pedestal and 2 for the pixel order.
    EXPECT_STREQ(c.sensor()->regs[1].unique_desc, "DATA_PEDESTAL");
    // The mask is the largest sample at the file's depth: 255 at 8 bits, 4095 at 12.
    EXPECT_EQ(c.sensor()->regs[1].mask, 255u);
    EXPECT_EQ(c.image()->regs[1], 42u);
    EXPECT_STREQ(c.sensor()->regs[2].unique_desc, "PIXEL_ORDER");
    EXPECT_EQ(c.image()->regs[2], GetParam().phase);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // The pedestal of 42 is only reported. The samples are delivered without adding or subtracting
    // it.
    EXPECT_EQ(frame, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The odd kinds map to phases as (kind - 1) / 2, so kind 5 gives phase 2.
INSTANTIATE_TEST_SUITE_P(Kinds, ImageFileCcrPhase,
                         ::testing::Values(PhaseCase{1, 0}, PhaseCase{3, 1}, PhaseCase{5, 2}, PhaseCase{7, 3}));

TEST_F(ImageFileHeaders, TwelveBitCcrKeepsSixteenBitSamplesAndTheirHighByte)
{
    CcrSpec spec;
    spec.bits = 12;
    spec.version = 0x0102;
    spec.samples = {0, 4095, 16, 2048, 1, 2, 3, 4};
    ImageCamera c(dir.write("b12.ccr", make_ccr(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_12);
    EXPECT_EQ(c.sensor()->pixel_bytes, 2u);
    EXPECT_EQ(c.image()->wide[1], 4095);
    // The data block holds the sample shifted right by 4: 4095 becomes 255 and 2048 becomes 128.
    EXPECT_EQ(c.image()->data[1], 255);
    EXPECT_EQ(c.image()->data[3], 128);
    EXPECT_EQ(c.sensor()->regs[1].mask, 4095u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    EXPECT_EQ(sample16(frame, 3), 2048);
}

TEST_F(ImageFileHeaders, CcrNamesTheHdrKindWhenTheSideFileDoes)
{
    CcrSpec spec;
    spec.bits = 10;
    spec.samples.assign(8, 1000);
    std::string path = dir.write("hdr.ccr", make_ccr(spec));
    // The side file is found by name, the picture's stem followed by _info.txt in the same folder.
    // It must exist before the camera is opened, because the type is settled during the open.
    dir.write("hdr_info.txt", "Format = Bayer10 iHDR\n");
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10_IHDR);
}

TEST_F(ImageFileHeaders, TwentyBitCcrIsWholeWords)
{
    CcrSpec spec;
    spec.bits = 20;
    spec.samples = {0xFFFFF, 1, 2, 3, 4, 5, 6, 7};
    ImageCamera c(dir.write("b20.ccr", make_ccr(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_20);
    // A 20-bit sample is described as two clocks of 10 bits, since 10 * 2 = 20.
    EXPECT_EQ(c.cam->context->bitsPerClock, 10u);
    EXPECT_EQ(c.cam->context->clocksPerPixel, 2u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // Each sample takes a 32-bit word in the frame, so four bytes are needed to get the first one
    // back.
    uint32_t first;
    memcpy(&first, frame.data(), 4);
    EXPECT_EQ(first, 0xFFFFFu);
}

TEST_F(ImageFileHeaders, ColourCcrPlanesBecomePixels)
{
    CcrSpec eight;
    eight.kind = 0;
    eight.width = 2;
    eight.height = 1;
    // The planes follow one another as red, green, blue, two samples each. Pixel (1, 0) takes the
    // second of each and loads as 31, 21, 11. Its fourth byte is 0, unlike the 255 given to 24-bit
    // bitmaps and colour TIFFs.
    eight.samples = {10, 11, /*green*/ 20, 21, /*blue*/ 30, 31};
    ImageCamera c(dir.write("c8.ccr", make_ccr(eight)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_RGB32);
    EXPECT_EQ(pixel32(c, 1, 0), (std::vector<uint8_t>{31, 21, 11, 0}));

    CcrSpec ten = eight;
    ten.bits = 10;
    ten.samples = {1023, 1, 512, 2, 0, 3};
    ImageCamera d(dir.write("c10.ccr", make_ccr(ten)));
    ASSERT_NE(d.cam, nullptr);
    EXPECT_EQ(d.sensor()->image_type, MI_RGB48);
    EXPECT_EQ(d.image()->format, MI_RGB48);
    uint16_t rgb[3];
    memcpy(rgb, d.image()->data, 6);
    // Samples are moved to the top of 16 bits, so 10-bit ones shift by 6 and 512 becomes 32768.
    // The order is red first here, the reverse of the 32-bit format.
    EXPECT_EQ(rgb[0], 1023 << 6);
    EXPECT_EQ(rgb[1], 512 << 6);
    EXPECT_EQ(rgb[2], 0);
    // Asks for a 10-bit mosaic in two-byte samples, so two pixels make a 4-byte frame. Pixel 0
    // falls on a green site, and 32768 is shifted back down to 512.
    d.want(MI_BAYER_10, 2, 10);
    std::vector<uint8_t> frame;
    ASSERT_EQ(d.grab(frame, 4), 0);
    EXPECT_EQ(sample16(frame, 0), 512) << "the green sample back at 10 bits";
}

TEST_F(ImageFileHeaders, CcrHeadersAreChecked)
{
    CcrSpec spec;
    spec.samples.assign(8, 1);
    // Each copy breaks one header field of a file that is otherwise alike: the version, the mosaic
    // kind or the depth. The fourth variant spoils a byte of the leading identifier directly in
    // the finished file.
    CcrSpec newer = spec, kind = spec, odd = spec;
    newer.version = 0x0104;
    kind.kind = 8;
    odd.bits = 9;
    std::string badId = make_ccr(spec);
    badId[3] = ' ';
    for (const std::string &file : {make_ccr(newer), make_ccr(kind), make_ccr(odd), badId}) {
        ImageCamera c(dir.write("bad.ccr", file));
        EXPECT_EQ(c.rc, 1);
    }
}

TEST_F(ImageFileHeaders, DxrQuarterPlanesInterleaveIntoOneMosaic)
{
    DxrSpec spec;
    spec.pattern = "Bayer1";
    spec.width = 2;
    spec.height = 1;
    spec.bits = 12;
    spec.planes = 4;
    // Four planes of 2 by 1 make a mosaic of 4 by 2. Planes 0 and 1 fill the even and odd columns
    // of the upper row, planes 2 and 3 those of the lower. The first sample of plane 3, 4000,
    // lands at column 1 of row 1, which is index 5.
    spec.samples = {100, 101, /**/ 200, 201, /**/ 300, 301, /**/ 4000, 401};
    ImageCamera c(dir.write("q.dxr", make_dxr(spec)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 4u);
    EXPECT_EQ(c.sensor()->height, 2u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_12);
    EXPECT_EQ(c.image()->regs[2], 2u);
    EXPECT_EQ(c.image()->regs[1], 0u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    std::vector<uint16_t> mosaic;
    for (size_t i = 0; i < 8; ++i)
        mosaic.push_back(sample16(frame, i));
    EXPECT_EQ(mosaic, (std::vector<uint16_t>{100, 200, 101, 201, 300, 4000, 301, 401}));
    EXPECT_EQ(c.image()->data[5], 4000 >> 4);
}

TEST_F(ImageFileHeaders, DxrSinglePlanesAndColourPlanes)
{
    DxrSpec mosaic;
    mosaic.samples = {1, 2, 3, 4, 5, 6, 7, 8};
    ImageCamera m(dir.write("m.dxr", make_dxr(mosaic)));
    ASSERT_NE(m.cam, nullptr);
    EXPECT_EQ(m.sensor()->image_type, MI_BAYER_8);
    EXPECT_EQ(m.image()->regs[2], 0u);
    EXPECT_EQ(m.image()->data[7], 8);

    DxrSpec rgb;
    rgb.pattern = "RGB";
    rgb.planes = 3;
    rgb.width = 1;
    rgb.height = 1;
    rgb.bits = 14;
    // One sample per plane. At 14 bits the shift to the top of 16 is 2, so red 16383 becomes
    // 65532.
    rgb.samples = {16383, 2, 3};
    ImageCamera c(dir.write("c.dxr", make_dxr(rgb)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_RGB48);
    uint16_t red;
    memcpy(&red, c.image()->data, 2);
    EXPECT_EQ(red, 16383 << 2);
}

TEST_F(ImageFileHeaders, DxrLayoutsMustBeKnown)
{
    // The refused layouts are a plane count of two, RGB planes at 20 bits (14 bits load in the
    // test above), and an RGB pattern whose plane count is left at the default that the mosaic
    // test uses.
    DxrSpec two;
    two.planes = 2;
    two.samples.assign(16, 1);
    DxrSpec rgb20;
    rgb20.pattern = "RGB";
    rgb20.planes = 3;
    rgb20.bits = 20;
    rgb20.samples.assign(24, 1);
    DxrSpec rgbMosaic;
    rgbMosaic.pattern = "RGB";
    rgbMosaic.samples.assign(8, 1);
    for (const DxrSpec &s : {two, rgb20, rgbMosaic}) {
        ImageCamera c(dir.write("bad.dxr", make_dxr(s)));
        EXPECT_EQ(c.rc, 1) << s.pattern << " " << s.planes;
    }
}

} // namespace
