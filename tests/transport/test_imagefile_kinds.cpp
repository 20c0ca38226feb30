// TIFF, JPEG and bitmap files of every kind their formats hold, as other
// programs write them: each plays as exactly what it holds, or is refused
// at open with a reason that names what it is.
#include "image_fixtures.h"
#include "jpeg_fixture.h"
#include "temp_folder.h"

#include "colorpipe/tiff_icc.h"
#include "imageproc/mipjpegdecode.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A case that names a reason must be refused with it at open; one that does
// not goes on to be played.
bool refused_naming(const std::string &path, const char *reason)
{
    // The return value tells the caller whether the case is finished. It is true even when the
    // reason differs: that failure is already recorded, and playing a file that was meant to be
    // refused would only add noise.
    if (!reason)
        return false;
    EXPECT_EQ(refusal_of(path), reason);
    return true;
}

// GoogleTest builds a new fixture object for each case, so each gets a folder of its own and file
// names may repeat between cases. An alias per kind gives each suite its own name.
template <typename Kind> class ImageFileKindTest : public ::testing::TestWithParam<Kind> {
  protected:
    TempFolder dir;
};

// ---- TIFF ----------------------------------------------------------------------

constexpr uint32_t kKindSide = 16; // a tile's least side

// The defaults describe a plain file that plays: grey, 8 bits, little-endian, uncompressed, in one
// strip. A case names only what differs from that. Designated initialisers have to follow the
// order of declaration, so moving a field here means reordering the cases that name it.
struct TiffKind {
    const char *name;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t bits = 8;
    uint16_t samples = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // Fixes the values kind_sample makes, and through them the depth the camera is expected to
    // report for 16-bit grey files.
    uint32_t largest = 255; // of the samples written
    bool bigEndian = false;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    // As many rows as the picture has, hence a single strip.
    uint32_t rowsPerStrip = kKindSide;
    uint16_t extraSamples = 0;    // alpha channels beyond the colour ones
    const char *reason = nullptr; // null: the file plays
    // This and pixelBits are compared only when reason is null.
    mi_u32 type = 0;              // what it plays as
    mi_u32 pixelBits = 0;
};

void PrintTo(const TiffKind &k, std::ostream *os)
{
    *os << k.name;
}

// Sample i of the frame: no neighbour repeats, and the largest is there.
uint32_t kind_sample(size_t i, uint32_t largest)
{
    // With a largest of 255, samples 0, 1 and 2 are 11, 48 and 85, and sample 5 is 255. Planting
    // the largest matters at 65535: the other 255 samples of a grey frame reach only 255 * 37 + 11
    // = 9446, and the file would look like one of 14 bits. The sum is widened to 64 bits so that a
    // largest of 0xFFFFFFFF would not turn the divisor into 0.
    return i == 5 ? largest : static_cast<uint32_t>((i * 37 + 11) % (uint64_t{largest} + 1));
}

// The whole frame as the file stores it when uncompressed: samples of a
// byte or two (in the machine's order, as the library takes them).
std::vector<uint8_t> kind_frame(const TiffKind &k)
{
    // That is 256 samples for grey and 768 for three colours.
    const size_t count = size_t{kKindSide} * kKindSide * k.samples;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = kind_sample(i, k.largest);
        // Depths below 8 still take a whole byte a sample, and 32 bits only two. Such frames do
        // not match their files, which does no harm because those kinds are refused before pixels
        // are compared.
        if (k.bits <= 8) {
            bytes.push_back(static_cast<uint8_t>(v));
        } else {
            const uint16_t w = static_cast<uint16_t>(v);
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t *>(&w), reinterpret_cast<const uint8_t *>(&w) + 2);
        }
    }
    return bytes;
}

// The order counts in places. The library takes the length of a colour map from the bits per
// sample, and checks the extra samples against the samples per pixel, so both of those are set
// before them.
void set_tiff_kind_tags(TIFF *tif, const TiffKind &k)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kKindSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kKindSide);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, k.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.planar);
    // Setting a tile size is what makes the library treat the file as tiled, so a file gets either
    // the tile tags or the rows per strip. A tile as large as the picture holds it whole.
    if (k.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kKindSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kKindSide);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip);
    }
    if (k.extraSamples) {
        // One entry for each channel beyond the colour ones; the samples per pixel already include
        // them, as 4 for RGB with alpha.
        std::vector<uint16_t> extra(k.extraSamples, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, k.extraSamples, extra.data());
    }
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        // An 8-bit palette needs 256 entries, and a deeper palette case would need a larger map.
        // The entries run downwards, from 65535 at index 0 to 65535 - 255 * 257 = 0 at index 255,
        // and serve red, green and blue alike.
        static std::vector<uint16_t> map(1u << 8);
        for (size_t i = 0; i < map.size(); ++i)
            map[i] = static_cast<uint16_t>(65535 - i * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    // TIFF's default halves the colour samples both ways. With 1, 1 each pixel keeps its three
    // samples, and a strip has the same size as the frame.
    if (k.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (k.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
}

// The file the library writes of the kind, strip by strip or tile by tile.
std::string write_tiff_kind(const TempFolder &dir, const TiffKind &k)
{
    // The case's name becomes the file name, so it must hold no character a path could not take.
    const std::string path = dir.path() + "/" + k.name + ".tif";
    // The letter after "w" fixes the byte order of the file, so the result does not depend on the
    // machine the test runs on.
    TIFF *tif = TIFFOpen(path.c_str(), k.bigEndian ? "wb" : "wl");
    EXPECT_NE(tif, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // above and the path is handed back without a file.
    if (!tif)
        return path;
    set_tiff_kind_tags(tif, k);
    std::vector<uint8_t> frame = kind_frame(k);
    const bool tiled = TIFFIsTiled(tif);
    // The library is asked for the number and size of the pieces, since they follow from the tags:
    // one strip of 256 bytes for plain grey, four of 64 for the case with four strips, three of
    // 256 for RGB in planes.
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    std::vector<uint8_t> piece(static_cast<size_t>(size));
    // Piece p takes the stretch of the frame that begins at p times the piece size. For the kinds
    // that play there is one piece as long as the frame, so the file holds the frame exactly. The
    // remainder keeps the index inside when the library wants more than the frame has, as at 32
    // bits, where a strip is 1024 bytes and the frame 512.
    for (uint32_t p = 0; p < pieces; ++p) {
        for (size_t i = 0; i < piece.size(); ++i)
            piece[i] = frame[(p * piece.size() + i) % frame.size()];
        const tmsize_t written = tiled ? TIFFWriteEncodedTile(tif, p, piece.data(), size)
                                       : TIFFWriteEncodedStrip(tif, p, piece.data(), size);
        EXPECT_GE(written, 0) << k.name;
    }
    // Closing writes the directory; until then the file has no description of its pixels and could
    // not be opened as a TIFF.
    TIFFClose(tif);
    return path;
}

// What a grab at the camera's own type delivers: the samples as they are,
// colour ones as blue, green, red and a fourth byte of 255.
std::vector<uint8_t> expected_tiff_grab(const TiffKind &k)
{
    std::vector<uint8_t> frame = kind_frame(k);
    // Only 8-bit RGB is rearranged. Grey frames come out as stored, and 16-bit RGB keeps its order
    // of red, green and blue at six bytes a pixel.
    if (k.samples != 3 || k.bits != 8)
        return frame;
    // The first pixel of the frame, 11, 48, 85, becomes 85, 48, 11, 255.
    std::vector<uint8_t> bgra;
    for (size_t i = 0; i < frame.size(); i += 3)
        bgra.insert(bgra.end(), {frame[i + 2], frame[i + 1], frame[i], 255});
    return bgra;
}

using ImageFileTiffKind = ImageFileKindTest<TiffKind>;

} // namespace

// A kind with a reason ends at the refusal. One without is opened and checked for type, depth and
// width before its grabbed bytes are compared with the frame that was written, so a wrong depth
// shows up apart from wrong pixels.
TEST_P(ImageFileTiffKind, PlaysWhatItHoldsOrIsRefusedNamingIt)
{
    const TiffKind &k = GetParam();
    const std::string path = write_tiff_kind(dir, k);
    if (refused_naming(path, k.reason))
        return;
    ImageCamera c(path);
    // The reason is printed on failure, since the result code alone does not tell which check
    // turned the file away.
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    EXPECT_EQ(c.sensor()->image_type, k.type);
    EXPECT_EQ(c.sensor()->pixel_bits, k.pixelBits) << "the depth that holds the largest sample, and no less";
    EXPECT_EQ(c.sensor()->width, kKindSide);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // Comparing the vectors checks the length too, so a frame with padding or missing rows fails
    // as well.
    EXPECT_EQ(frame, expected_tiff_grab(k));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageFileTiffKind,
    ::testing::Values(
        // what plays
        TiffKind{.name = "Grey8", .type = MI_BAYER_8, .pixelBits = 8},
        TiffKind{.name = "Grey16Of12Bits", .bits = 16, .largest = 4095, .type = MI_BAYER_12, .pixelBits = 12},
        TiffKind{.name = "Grey16Of14Bits", .bits = 16, .largest = 16383, .type = MI_BAYER_14, .pixelBits = 14},
        TiffKind{.name = "Grey16FullRange", .bits = 16, .largest = 65535, .type = MI_BAYER_16, .pixelBits = 16},
        TiffKind{.name = "Rgb8", .photometric = PHOTOMETRIC_RGB, .samples = 3, .type = MI_RGB32, .pixelBits = 32},
        TiffKind{.name = "Rgb16", .photometric = PHOTOMETRIC_RGB, .bits = 16, .samples = 3, .largest = 65535,
                 .type = MI_RGB48, .pixelBits = 48},
        // one sample a pixel: planes are the same thing
        TiffKind{.name = "GreyInPlanes", .planar = PLANARCONFIG_SEPARATE, .type = MI_BAYER_8, .pixelBits = 8},
        // what the samples mean
        TiffKind{.name = "MinIsWhite", .photometric = PHOTOMETRIC_MINISWHITE,
                 .reason = "its samples are grey with 0 as white (WhiteIsZero); only grey (0 as black) and RGB TIFF "
                           "files can be played"},
        TiffKind{.name = "Palette", .photometric = PHOTOMETRIC_PALETTE,
                 .reason = "its samples are palette colour: its samples are indexes into a colour map; only grey (0 "
                           "as black) and RGB TIFF files can be played"},
        TiffKind{.name = "Separated", .photometric = PHOTOMETRIC_SEPARATED, .samples = 4,
                 .reason = "its samples are separated colour (CMYK); only grey (0 as black) and RGB TIFF files can "
                           "be played"},
        TiffKind{.name = "YCbCr", .photometric = PHOTOMETRIC_YCBCR, .samples = 3,
                 .reason = "its samples are YCbCr colour; only grey (0 as black) and RGB TIFF files can be played"},
        TiffKind{.name = "CieLab", .photometric = PHOTOMETRIC_CIELAB, .samples = 3,
                 .reason = "its samples are CIE L*a*b* colour; only grey (0 as black) and RGB TIFF files can be "
                           "played"},
        TiffKind{.name = "Mosaic", .photometric = PHOTOMETRIC_CFA, .bits = 16,
                 .reason = "its samples are a colour filter array mosaic; only grey (0 as black) and RGB TIFF files "
                           "can be played"},
        TiffKind{.name = "SignedBytes", .sampleFormat = SAMPLEFORMAT_INT,
                 .reason = "its samples are signed integers; only unsigned integer samples can be played"},
        TiffKind{.name = "Signed16", .bits = 16, .sampleFormat = SAMPLEFORMAT_INT, .largest = 65535,
                 .reason = "its samples are signed integers; only unsigned integer samples can be played"},
        TiffKind{.name = "HalfFloat", .bits = 16, .sampleFormat = SAMPLEFORMAT_IEEEFP, .largest = 65535,
                 .reason = "its samples are floating-point numbers; only unsigned integer samples can be played"},
        TiffKind{.name = "Float32", .bits = 32, .sampleFormat = SAMPLEFORMAT_IEEEFP,
                 .reason = "its samples are floating-point numbers; only unsigned integer samples can be played"},
        TiffKind{.name = "RgbWithAlpha", .photometric = PHOTOMETRIC_RGB, .samples = 4, .extraSamples = 1,
                 .reason = "it has 4 samples per pixel where its RGB pixels have 3 (an extra channel such as alpha); "
                           "only grey or RGB pixels without extra channels can be played"},
        TiffKind{.name = "GreyWithAlpha", .samples = 2, .extraSamples = 1,
                 .reason = "it has 2 samples per pixel where its grey pixels have 1 (an extra channel such as alpha); "
                           "only grey or RGB pixels without extra channels can be played"},
        // depths
        TiffKind{.name = "OneBit", .bits = 1, .largest = 1,
                 .reason = "its samples have 1 bit; only 8- and 16-bit samples can be played"},
        TiffKind{.name = "FourBits", .bits = 4, .largest = 15,
                 .reason = "its samples have 4 bits; only 8- and 16-bit samples can be played"},
        TiffKind{.name = "TwelveBitsPacked", .bits = 12, .largest = 4095,
                 .reason = "its samples have 12 bits; only 8- and 16-bit samples can be played"},
        TiffKind{.name = "ThirtyTwoBits", .bits = 32,
                 .reason = "its samples have 32 bits; only 8- and 16-bit samples can be played"},
        // where the samples lie
        TiffKind{.name = "BigEndian", .bigEndian = true,
                 .reason = "its bytes are in big-endian (Motorola) order; only little-endian TIFF files can be "
                           "played"},
        TiffKind{.name = "BigEndian16", .bits = 16, .largest = 4095, .bigEndian = true,
                 .reason = "its bytes are in big-endian (Motorola) order; only little-endian TIFF files can be "
                           "played"},
        TiffKind{.name = "Lzw", .compression = COMPRESSION_LZW,
                 .reason = "its pixels are compressed (LZW); only uncompressed TIFF files can be played"},
        TiffKind{.name = "Deflate", .compression = COMPRESSION_ADOBE_DEFLATE,
                 .reason = "its pixels are compressed (Deflate); only uncompressed TIFF files can be played"},
        TiffKind{.name = "PackBits", .compression = COMPRESSION_PACKBITS,
                 .reason = "its pixels are compressed (PackBits); only uncompressed TIFF files can be played"},
        TiffKind{.name = "Jpeg", .compression = COMPRESSION_JPEG,
                 .reason = "its pixels are compressed (JPEG); only uncompressed TIFF files can be played"},
        TiffKind{.name = "Fax", .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .largest = 1,
                 .compression = COMPRESSION_CCITTFAX4,
                 .reason = "its pixels are compressed (CCITT Group 4 fax); only uncompressed TIFF files can be "
                           "played"},
        TiffKind{.name = "Tiled", .tiled = true,
                 .reason = "its pixels are stored in tiles; only TIFF files in strips can be played"},
        TiffKind{.name = "RgbInPlanes", .photometric = PHOTOMETRIC_RGB, .samples = 3, .planar = PLANARCONFIG_SEPARATE,
                 .reason = "its colour planes are stored one after another; only TIFF files with the samples of a "
                           "pixel together can be played"},
        TiffKind{.name = "FourStrips", .rowsPerStrip = kKindSide / 4,
                 .reason = "its pixels are stored in 4 strips; only TIFF files with a single strip can be played"}),
    [](const ::testing::TestParamInfo<TiffKind> &info) { return std::string(info.param.name); });
// clang-format on

// The program's own TIFF snapshots, colour and raw, of a byte or two a
// sample, are what the reader plays: none of them is refused.
namespace {

// The bits are the depth of the samples; above 8 they are stored in two bytes each.
struct OwnTiff {
    bool colour;
    int bits;
};

void PrintTo(const OwnTiff &t, std::ostream *os)
{
    *os << (t.colour ? "colour " : "raw ") << t.bits << " bits";
}

using ImageFileOwnTiff = ImageFileKindTest<OwnTiff>;

} // namespace

// The files come from the program's own writers instead of write_tiff_kind, so this test ties
// writer and reader together: a change to either that the other cannot follow fails here.
TEST_P(ImageFileOwnTiff, PlaysItsSamples)
{
    const OwnTiff &t = GetParam();
    // No file is written from this kind. It only lets kind_frame make the samples and
    // expected_tiff_grab say what must come back. At 12 bits the samples are stored in 16 and the
    // largest is 4095.
    TiffKind k{.name = "own",
               .photometric = static_cast<uint16_t>(t.colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK),
               .bits = static_cast<uint16_t>(t.bits > 8 ? 16 : 8),
               .samples = static_cast<uint16_t>(t.colour ? 3 : 1),
               .largest = (1u << t.bits) - 1};
    const std::vector<uint8_t> frame = kind_frame(k);
    const std::string path = dir.path() + "/own.tif";
    const int written =
        t.colour ? CreateColorTiffFile(path.c_str(), "a still", frame.data(), kKindSide, kKindSide, t.bits, nullptr)
                 : CreateRawTiffFile(path.c_str(), "a still", frame.data(), kKindSide, kKindSide, t.bits);
    ASSERT_EQ(written, 0);
    ImageCamera c(path);
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    // Colour is reported per pixel, as 32 bits for 8-bit samples with their fourth byte and 48 for
    // 16-bit ones. Raw files report the sample depth, so 12 bits must be recognised although the
    // file stores 16.
    EXPECT_EQ(c.sensor()->pixel_bits, static_cast<mi_u32>(t.colour ? (t.bits > 8 ? 48 : 32) : t.bits));
    std::vector<uint8_t> grabbed;
    ASSERT_EQ(c.grab(grabbed), 0);
    EXPECT_EQ(grabbed, expected_tiff_grab(k));
}

// The test names join kind and depth, such as Raw12Bits, and are unique as long as no pair is
// listed twice.
INSTANTIATE_TEST_SUITE_P(Snapshots, ImageFileOwnTiff,
                         ::testing::Values(OwnTiff{false, 8}, OwnTiff{false, 12}, OwnTiff{false, 16}, OwnTiff{true, 8},
                                           OwnTiff{true, 16}),
                         [](const ::testing::TestParamInfo<OwnTiff> &info) {
                             return std::string(info.param.colour ? "Colour" : "Raw") +
                                    std::to_string(info.param.bits) + "Bits";
                         });

// A directory without a photometric tag is taken as its sample count's
// common meaning, as before: older writers leave it out.
TEST(ImageFileTiffKindHeader, WithoutAPhotometricTagGreyIsBlackAtZero)
{
    TempFolder dir;
    TiffSpec spec;
    spec.strip = {1, 2, 3, 4, 5, 6, 7, 8};
    std::string file = make_tiff(spec);
    // The directory entry is found by its first bytes, the tag 262 as 06 01 and the type as 03 00.
    // The length 4 is passed because the text ends in a zero byte, which a plain C string would
    // drop.
    const size_t entry = file.find(std::string("\x06\x01\x03\x00", 4)); // tag 262, SHORT
    ASSERT_NE(entry, std::string::npos);
    // Only the tag number is overwritten. The entry keeps its place and size, so the offsets in
    // the rest of the file stay right.
    poke_le16(file, entry, 0x7FFF); // a private tag in its place
    ImageCamera c(dir.write("plain.tif", file));
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    // The seventh sample comes out as stored. Taken as grey with 0 as white, it would have been
    // 255 - 7 = 248.
    EXPECT_EQ(c.image()->data[6], 7);
}

// ---- JPEG ----------------------------------------------------------------------

namespace {

// The cases fill this by position, so a new field belongs at the end, or each case that lists
// later values has to change with it.
struct JpegKind {
    const char *name;
    JpegSpec spec;
    // For the kinds the encoder can really write, this repeats the marker it uses. For the
    // extended, lossless and hierarchical kinds it relabels a baseline file.
    uint8_t frameMarker = 0xC0;   // written in place of the library's own
    const char *reason = nullptr; // null: the file plays
};

void PrintTo(const JpegKind &k, std::ostream *os)
{
    *os << k.name;
}

// All kinds share one picture of 40 x 24 pixels, and they differ only in the components and the
// coding.
JpegSpec jpeg_kind(int components, bool progressive = false, bool arithmetic = false, bool ycck = false)
{
    JpegSpec spec;
    spec.width = 40;
    spec.height = 24;
    spec.components = components;
    spec.progressive = progressive;
    spec.arithmetic = arithmetic;
    spec.ycck = ycck;
    return spec;
}

// The search starts behind the two bytes of the start marker and changes the first FF C0 it meets,
// the baseline frame header. Progressive and arithmetic-coded files have another frame marker and
// pass through unchanged, as do the kinds whose frameMarker is C0 itself. The relabelled files
// keep their baseline data, which is enough because they are refused by their header.
std::string jpeg_kind_file(const JpegKind &k)
{
    Bytes jpeg = makeJpeg(k.spec);
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 1] = k.frameMarker;
            break;
        }
    return std::string(jpeg.begin(), jpeg.end());
}

using ImageFileJpegKind = ImageFileKindTest<JpegKind>;

} // namespace

// The camera hands out the compressed picture, so its bytes say little on their own. The test runs
// them through the decoder and expects success and a full frame of output; the colours are not
// compared.
TEST_P(ImageFileJpegKind, PlaysWhatTheDecoderShowsOrIsRefusedNamingIt)
{
    const JpegKind &k = GetParam();
    const std::string path = dir.write(std::string(k.name) + ".jpg", jpeg_kind_file(k));
    if (refused_naming(path, k.reason))
        return;
    ImageCamera c(path);
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    EXPECT_EQ(c.sensor()->image_type, MI_JPEG);
    EXPECT_EQ(c.sensor()->width, k.spec.width);
    EXPECT_EQ(c.sensor()->height, k.spec.height);
    // What the camera delivers, the decoder turns into the whole picture.
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // Four bytes a pixel, so 40 * 24 * 4 = 3840 bytes.
    std::vector<uint8_t> pixels(size_t{k.spec.width} * k.spec.height * 4);
    // Set to the size of the buffer before decoding; the same count afterwards means that the
    // picture filled it.
    int length = static_cast<int>(pixels.size());
    EXPECT_EQ(JPEGDecode32_Linux(frame.data(), c.image()->dataSize, pixels.data(), &length, nullptr, 0), 0);
    EXPECT_EQ(length, static_cast<int>(pixels.size()));
}

// The four-component and two-component files keep the baseline marker, so it is their colours and
// not their coding that must be named. Grey and YCbCr carry no reason and are played.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageFileJpegKind,
    ::testing::Values(
        JpegKind{"Grey", jpeg_kind(1)}, JpegKind{"YCbCr", jpeg_kind(3)},
        JpegKind{"Progressive", jpeg_kind(3, true), 0xC2,
                 "it is a progressive JPEG file; only baseline JPEG files can be played"},
        JpegKind{"ProgressiveGrey", jpeg_kind(1, true), 0xC2,
                 "it is a progressive JPEG file; only baseline JPEG files can be played"},
        JpegKind{"ArithmeticCoded", jpeg_kind(3, false, true), 0xC9,
                 "it is an arithmetic-coded sequential JPEG file; only baseline JPEG files can be played"},
        JpegKind{"ArithmeticProgressive", jpeg_kind(3, true, true), 0xCA,
                 "it is an arithmetic-coded progressive JPEG file; only baseline JPEG files can be played"},
        JpegKind{"ExtendedSequential", jpeg_kind(3), 0xC1,
                 "it is an extended sequential JPEG file; only baseline JPEG files can be played"},
        JpegKind{"Lossless", jpeg_kind(1), 0xC3, "it is a lossless JPEG file; only baseline JPEG files can be played"},
        JpegKind{"Hierarchical", jpeg_kind(1), 0xC5,
                 "it is a hierarchical sequential JPEG file; only baseline JPEG files can be played"},
        JpegKind{"Cmyk", jpeg_kind(4), 0xC0,
                 "it holds CMYK colours; only grey, YCbCr and RGB JPEG files can be played"},
        JpegKind{"Ycck", jpeg_kind(4, false, false, true), 0xC0,
                 "it holds YCCK (CMYK) colours; only grey, YCbCr and RGB JPEG files can be played"},
        JpegKind{"TwoComponents", jpeg_kind(2), 0xC0,
                 "it holds 2 colour components; only grey, YCbCr and RGB JPEG files can be played"}),
    [](const ::testing::TestParamInfo<JpegKind> &info) { return std::string(info.param.name); });

// ---- bitmaps -------------------------------------------------------------------

namespace {

// Filled by position as well: a case that sets the header size, the planes or the first letters
// has to spell out the values before them.
struct BitmapKind {
    const char *name;
    uint16_t bits;
    uint32_t compression = 0;
    const char *reason = nullptr; // null: the file plays
    // Goes into the header's own size field and changes nothing else in the layout.
    uint32_t infoSize = 40;
    uint16_t planes = 1;
    // Must be two characters, because it replaces the first two bytes of the file and any other
    // length would shift the rest.
    const char *magic = "BM";
};

void PrintTo(const BitmapKind &k, std::ostream *os)
{
    *os << k.name;
}

// A 4 x 2 bitmap whose pixel (1, 0) is blue 10, green 20, red 30 at every
// depth this reader plays (index 1 of the colour table at 8 bits).
std::string bitmap_kind_file(const BitmapKind &k)
{
    BmpSpec spec;
    // Four pixels a row take 4, 12 or 16 bytes at the depths that play, each a multiple of four,
    // so no row needs padding.
    spec.width = 4;
    spec.height = 2;
    spec.bits = k.bits;
    spec.compression = k.compression;
    spec.planes = k.planes;
    // Depths below 8 bits would give 0, so they get one byte a pixel, more than they need. Those
    // files are refused for their depth.
    const size_t bytes = k.bits >= 8 ? k.bits / 8u : 1;
    spec.pixels.assign(8 * bytes, 0);
    if (k.bits <= 8) {
        // The entry 0x001E140A holds red 0x1E = 30, green 0x14 = 20 and blue 0x0A = 10, the same
        // colour the deeper bitmaps store directly.
        spec.palette = {0x00000000, 0x001E140A};
        spec.pixels[1] = 1;
    } else {
        // The second pixel starts one pixel's bytes in, at 3 for 24 bits and at 4 for 32. A fourth
        // byte, where there is one, stays 0.
        spec.pixels[bytes] = 10;
        spec.pixels[bytes + 1] = 20;
        spec.pixels[bytes + 2] = 30;
    }
    std::string file = make_bmp(spec);
    // The first letters and the header size are patched into the finished file, because the bitmap
    // is otherwise built as a valid one.
    file.replace(0, 2, k.magic);
    poke_le32(file, 14, k.infoSize);
    return file;
}

using ImageFileBitmapKind = ImageFileKindTest<BitmapKind>;

} // namespace

TEST_P(ImageFileBitmapKind, PlaysWhatItHoldsOrIsRefusedNamingIt)
{
    const BitmapKind &k = GetParam();
    const std::string path = dir.write(std::string(k.name) + ".bmp", bitmap_kind_file(k));
    if (refused_naming(path, k.reason))
        return;
    ImageCamera c(path);
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    // At 8, 24 and 32 bits alike the camera holds four bytes a pixel, so the second pixel begins
    // at 4. Only blue, green and red are compared; the fourth byte is left open.
    const uint8_t *pixel = c.image()->data + 4;
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 3), (std::vector<uint8_t>{10, 20, 30}));
}

// The 4-bit run-length case expects the depth to be named and not the compression, which fixes the
// order of the two checks: depth first. The 8-bit one has a depth that plays, so there the
// compression is the reason.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageFileBitmapKind,
    ::testing::Values(
        BitmapKind{"EightBits", 8}, BitmapKind{"TwentyFourBits", 24}, BitmapKind{"ThirtyTwoBits", 32},
        BitmapKind{"OneBit", 1, 0, "it is a 1-bit bitmap; only 8-, 24- and 32-bit bitmaps can be played"},
        BitmapKind{"FourBits", 4, 0, "it is a 4-bit bitmap; only 8-, 24- and 32-bit bitmaps can be played"},
        BitmapKind{"SixteenBits", 16, 0, "it is a 16-bit bitmap; only 8-, 24- and 32-bit bitmaps can be played"},
        BitmapKind{"RunLengthFourBits", 4, 2, "it is a 4-bit bitmap; only 8-, 24- and 32-bit bitmaps can be played"},
        BitmapKind{"RunLengthEightBits", 8, 1,
                   "its pixels are stored as run-length encoded 8-bit indexes (RLE8); only uncompressed bitmaps can "
                   "be played"},
        BitmapKind{"ColourMasks", 32, 3,
                   "its pixels are stored as colour masks (bit fields); only uncompressed bitmaps can be played"},
        BitmapKind{"EmbeddedPng", 32, 5,
                   "its pixels are stored as an embedded PNG picture; only uncompressed bitmaps can be played"},
        BitmapKind{"OldHeader", 24, 0,
                   "its header is of an old kind (12 bytes); only bitmaps with a header of 40 bytes or more can be "
                   "played",
                   12},
        BitmapKind{"TwoPlanes", 24, 0, "its header gives 2 colour planes where a bitmap has 1", 40, 2},
        BitmapKind{"NotABitmap", 24, 0, "it is not a bitmap (BMP) file (it does not begin with \"BM\")", 40, 1, "MB"}),
    [](const ::testing::TestParamInfo<BitmapKind> &info) { return std::string(info.param.name); });
