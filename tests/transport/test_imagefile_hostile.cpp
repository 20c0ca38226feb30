// Malformed and hostile image files: each is refused with a result code,
// without reading past the file or the blocks made for it, and without
// hanging. The sanitizers watch every case.
#include "image_fixtures.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

// ---- every truncation of a valid file ------------------------------------------

struct TruncationCase {
    const char *name;
    const char *fileName;
    // Held as a function, so a file is built when its case runs and not while the list of cases is
    // set up.
    std::function<std::string()> build;
    // Bytes a file needs before it can load; every shorter prefix must fail.
    std::function<size_t(const std::string &)> needed;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the name in its messages
// instead of the struct's bytes.
void PrintTo(const TruncationCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFileTruncated : public ::testing::TestWithParam<TruncationCase> {
  protected:
    TempFolder dir;
};

// The complete file is loaded first, which shows that a later refusal comes from the missing bytes
// and not from a builder that makes bad files. Then the prefixes of 0 to needed - 1 bytes are
// written one after another under the same name, and each must give result code 1 and no camera.
TEST_P(ImageFileTruncated, EveryShorterPrefixIsRefused)
{
    const TruncationCase &tc = GetParam();
    std::string file = tc.build();
    size_t needed = tc.needed(file);
    // With a count above the file's size, substr would hand back the complete file, which loads,
    // and the loop would report a failure that is not the reader's.
    ASSERT_LE(needed, file.size());
    {
        // The inner block ends this camera's life before the loop writes to the same path again.
        ImageCamera whole(dir.write(tc.fileName, file));
        ASSERT_EQ(whole.rc, 0) << "the complete file loads";
    }
    for (size_t n = 0; n < needed; ++n) {
        ImageCamera c(dir.write(tc.fileName, file.substr(0, n)));
        EXPECT_EQ(c.rc, 1) << "prefix of " << n << " bytes";
        EXPECT_EQ(c.cam, nullptr);
    }
}

// For the formats that cannot spare even their last byte: with this as the needed count, the
// longest prefix tried is one byte short of the file.
size_t whole(const std::string &file)
{
    return file.size();
}

// The pixels are given without row padding, so 24 bits take 3 * 2 * 3 = 18 bytes. At 8 bits the
// pixel value 7 lies beyond the three colours of the palette, and the truncation test still
// expects the complete file to load.
std::string small_bmp(uint16_t bits)
{
    BmpSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.bits = bits;
    spec.pixels.assign(static_cast<size_t>(3 * 2 * (bits / 8)), 7);
    if (bits == 8)
        spec.palette = {0x00FF0000, 0x0000FF00, 0x000000FF};
    return make_bmp(spec);
}

// The strip holds 4 x 2 pixels: 16 bytes for one 16-bit sample a pixel, 24 bytes for three 8-bit
// ones. A new pair of samples and bits must come out at the size the directory describes, or the
// complete file would not match its own header.
std::string small_tiff(int samples, int bits)
{
    TiffSpec spec;
    spec.samples = samples;
    spec.bits = bits;
    spec.strip.assign(static_cast<size_t>(4 * 2 * samples * bits / 8), 3);
    return make_tiff(spec);
}

// The four planes share 4 * 4 * 2 = 32 samples. The value 700 needs more than 8 bits and stays
// below 1024, so it fits the 10 bits the header gives.
std::string quarter_dxr()
{
    DxrSpec spec;
    spec.pattern = "Bayer2";
    spec.planes = 4;
    spec.bits = 10;
    spec.samples.assign(4 * 4 * 2, 700);
    return make_dxr(spec);
}

// Kind 0 is the colour one and takes three samples for each of the 8 pixels, 24 in all; the other
// kind used here takes one a pixel. The value 5 fits every depth the cases ask for.
std::string mosaic_ccr(uint32_t bits, uint32_t kind)
{
    CcrSpec spec;
    spec.bits = bits;
    spec.kind = kind;
    spec.samples.assign(kind == 0 ? 24 : 8, 5);
    return make_ccr(spec);
}

// PNG may lose its last four bytes, the checksum of the closing chunk, and still load. JPEG
// prefixes are tried up to 8 bytes from the start of the scan marker FF DA; longer ones are left
// out, since a picture cut within its scan data is not required to fail. The last argument turns
// the case name into part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImageFileTruncated,
    ::testing::Values(TruncationCase{"Bmp24", "t.bmp", [] { return small_bmp(24); }, whole},
                      TruncationCase{"Bmp8", "t.bmp", [] { return small_bmp(8); }, whole},
                      TruncationCase{"Bmp32", "t.bmp", [] { return small_bmp(32); }, whole},
                      TruncationCase{"TiffGrey16", "t.tif", [] { return small_tiff(1, 16); }, whole},
                      TruncationCase{"TiffColour8", "t.tif", [] { return small_tiff(3, 8); }, whole},
                      TruncationCase{"Png", "t.png", [] { return make_png(3, 2, 2, 8, std::vector<uint8_t>(18, 1)); },
                                     [](const std::string &f) { return f.size() - 4; }},
                      TruncationCase{"Jpeg", "t.jpg", [] { return make_jpeg(24, 16); },
                                     [](const std::string &f) { return f.find("\xFF\xDA") + 9; }},
                      TruncationCase{"Ccr12", "t.ccr", [] { return mosaic_ccr(12, 1); }, whole},
                      TruncationCase{"Ccr20", "t.ccr", [] { return mosaic_ccr(20, 1); }, whole},
                      TruncationCase{"CcrColour16", "t.ccr", [] { return mosaic_ccr(16, 0); }, whole},
                      TruncationCase{"DxrQuarters", "t.dxr", quarter_dxr, whole}),
    [](const ::testing::TestParamInfo<TruncationCase> &info) { return info.param.name; });

// ---- hostile headers ---------------------------------------------------------------

struct HostileCase {
    const char *name;
    const char *fileName;
    // Makes the damaged file, in most cases by overwriting a field or two of a valid one, so that
    // the refusal can be traced to that damage.
    std::function<std::string()> build;
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFileHostile : public ::testing::TestWithParam<HostileCase> {
  protected:
    TempFolder dir;
};

// Nothing but the result code and the missing camera is checked here; a read or write out of
// bounds on the way to the refusal is left for the sanitizers to report.
TEST_P(ImageFileHostile, IsRefusedCleanly)
{
    ImageCamera c(dir.write(GetParam().fileName, GetParam().build()));
    EXPECT_EQ(c.rc, 1);
    EXPECT_EQ(c.cam, nullptr);
}

// Offsets count from the start of the file: 10 is where the pixels begin, 14 the size of the info
// header, 18 the width, 22 the height and 46 the number of colours used. Only the given field
// changes; pixels and palette keep the size of the small valid bitmap.
std::string bmp_with(size_t offset, uint32_t value, uint16_t bits = 24, bool field16 = false)
{
    std::string f = small_bmp(bits);
    field16 ? poke_le16(f, offset, value) : poke_le32(f, offset, value);
    return f;
}

// A field of two bytes must be written with field16 set, as for the entry count at 8 or the bits
// per sample; a four-byte write would spill into the bytes after it.
std::string tiff_with(size_t offset, uint32_t value, bool field16 = false, int samples = 1, int bits = 8)
{
    std::string f = small_tiff(samples, bits);
    field16 ? poke_le16(f, offset, value) : poke_le32(f, offset, value);
    return f;
}

// The builder's directory starts at 8: entry k begins at 10 + 12k, and its
// value field 8 bytes further on (256, 257, 258, 259, 262, 273, 277, 279).
size_t tiff_value(int entry)
{
    // Entry 5, the strip offset, has its value at 10 + 60 + 8 = 78. Four bytes before a value lies
    // the entry's count, which is how the case with several strips reaches it at 74.
    return 10 + 12 * static_cast<size_t>(entry) + 8;
}

std::string png_after_header(const std::string &chunks)
{
    std::string png = make_png(3, 2, 2, 8, std::vector<uint8_t>(18, 1));
    // The signature takes 8 bytes and the header chunk 25 (length 4, type 4, data 13, checksum 4),
    // so the cut falls at 33 and the given chunks replace the rest of the file.
    size_t idat = png_signature().size() + 25;
    return png.substr(0, idat) + chunks;
}

// Width and height lie at 16 and 20, behind the 8-byte signature and the chunk's length and type;
// the depth is at 24 and the colour type at 25. Called with 3, 2, 2 it gives the valid file back
// unchanged, which the depth and signature cases then alter.
std::string png_ihdr(uint32_t width, uint32_t height, int colourType)
{
    std::string png = make_png(3, 2, 2, 8, std::vector<uint8_t>(18, 1));
    poke_be32(png, 16, width);
    poke_be32(png, 20, height);
    png[25] = static_cast<char>(colourType);
    return png;
}

// Replaces the length of the first segment with the given marker.
std::string jpeg_with_length(uint32_t marker, uint32_t length)
{
    // A segment's length stands in the two bytes after its marker and counts those two bytes
    // itself. The lengths 0 and 1 are therefore impossible, and a reader that stepped on by them
    // would hardly move or not at all.
    std::string j = make_jpeg(16, 16);
    std::string m;
    put_be16(m, marker);
    size_t at = j.find(m);
    poke_be16(j, at + 2, length);
    return j;
}

// The cases use offsets 8 and 12 for the two sides and 20 for the bits. The samples stay as
// mosaic_ccr made them, so a changed header no longer agrees with the data behind it.
std::string ccr_with(size_t offset, uint32_t value, uint32_t bits = 16, uint32_t kind = 1)
{
    std::string f = mosaic_ccr(bits, kind);
    poke_le32(f, offset, value);
    return f;
}

// The cases use offsets 20 and 24 for the size and 36 for the number of planes; the 32 samples
// stay in place.
std::string dxr_with(size_t offset, uint32_t value)
{
    std::string f = quarter_dxr();
    poke_le32(f, offset, value);
    return f;
}

// The large values are chosen for their arithmetic. 0x80000000 is the most negative 32-bit height,
// which has no positive counterpart to turn into; 0xFFFFFFFE read as signed is a width of -2;
// 0xFFFFFFF0 lies 16 below the 32-bit limit, so adding even a small size to it in 32 bits wraps
// round to a place inside the file.
INSTANTIATE_TEST_SUITE_P(
    Files, ImageFileHostile,
    ::testing::Values(
        HostileCase{"BmpSizeOverflows32Bits", "h.bmp",
                    [] {
                        // 65536 x 65536 pixels make 2^32, which is 0 in 32 bits, and a size of 0
                        // would seem to fit in the file.
                        std::string f = bmp_with(18, 0x10000);
                        poke_le32(f, 22, 0x10000);
                        return f;
                    }},
        HostileCase{"BmpMostNegativeHeight", "h.bmp", [] { return bmp_with(22, 0x80000000u); }},
        HostileCase{"BmpZeroWidth", "h.bmp", [] { return bmp_with(18, 0); }},
        HostileCase{"BmpNegativeWidth", "h.bmp", [] { return bmp_with(18, 0xFFFFFFFEu); }},
        HostileCase{"BmpPixelsPastTheEnd", "h.bmp", [] { return bmp_with(10, 0xFFFFFFF0u); }},
        HostileCase{"BmpMoreThan256Colours", "h.bmp", [] { return bmp_with(46, 300, 8); }},
        HostileCase{"BmpZeroColoursUsedWithAShortTable", "h.bmp", [] { return bmp_with(46, 0, 8); }},
        HostileCase{"BmpColourTablePastTheEnd", "h.bmp", [] { return bmp_with(14, 0xFFFFFF00u, 8); }},
        HostileCase{"BmpInfoHeaderTooShort", "h.bmp", [] { return bmp_with(14, 12); }},
        HostileCase{"TiffDirectoryPastTheEnd", "h.tif", [] { return tiff_with(4, 0xFFFFFFF0u); }},
        HostileCase{"TiffEntryCountPastTheEnd", "h.tif", [] { return tiff_with(8, 0xFFFF, true); }},
        HostileCase{"TiffStripPastTheEnd", "h.tif", [] { return tiff_with(tiff_value(5), 0xFFFFFFF0u); }},
        HostileCase{"TiffBitsPastTheEnd", "h.tif", [] { return tiff_with(tiff_value(2), 0xFFFFFFF0u, false, 3); }},
        HostileCase{"TiffSizeOverflows32Bits", "h.tif",
                    [] {
                        // Entries 0 and 1 are the width and the height. At two bytes a sample the
                        // size is 2^33, which also becomes 0 in 32 bits.
                        std::string f = tiff_with(tiff_value(0), 0x10000, false, 1, 16);
                        poke_le32(f, tiff_value(1), 0x10000);
                        return f;
                    }},
        HostileCase{"TiffSeveralStrips", "h.tif", [] { return tiff_with(tiff_value(5) - 4, 2); }},
        HostileCase{"TiffTwelveBitSamples", "h.tif", [] { return tiff_with(tiff_value(2), 12, true); }},
        HostileCase{"PngChunkLengthPastTheEnd", "h.png",
                    [] {
                        std::string chunk;
                        // The chunk begins at 33; added to this length in 32 bits, that gives 17,
                        // a place before the chunk itself.
                        put_be32(chunk, 0xFFFFFFF0u);
                        return png_after_header(chunk + "IDAT" + std::string(16, '\0'));
                    }},
        HostileCase{"PngWithoutEnd", "h.png", [] { return png_after_header(png_chunk("tEXt", "a")); }},
        HostileCase{"PngZeroWidth", "h.png", [] { return png_ihdr(0, 2, 2); }},
        HostileCase{"PngWiderThan16Bits", "h.png", [] { return png_ihdr(70000, 2, 2); }},
        HostileCase{"PngUnknownColourType", "h.png", [] { return png_ihdr(3, 2, 1); }},
        HostileCase{"PngFrameLargerThanItsFile", "h.png", [] { return png_ihdr(20000, 20000, 6); }},
        HostileCase{"PngDepthOfThreeBits", "h.png",
                    [] {
                        std::string f = png_ihdr(3, 2, 2);
                        // PNG knows depths of 1, 2, 4, 8 and 16 bits, so 3 fits no colour type.
                        f[24] = 3;
                        return f;
                    }},
        HostileCase{"PngBadSignature", "h.png",
                    [] {
                        std::string f = png_ihdr(3, 2, 2);
                        f[1] = 'Q';
                        return f;
                    }},
        HostileCase{"JpegSegmentLength0", "h.jpg", [] { return jpeg_with_length(0xFFDB, 0); }},
        HostileCase{"JpegSegmentLength1", "h.jpg", [] { return jpeg_with_length(0xFFDB, 1); }},
        HostileCase{"JpegSegmentLengthPastTheEnd", "h.jpg", [] { return jpeg_with_length(0xFFDB, 0xFFFF); }},
        HostileCase{"JpegFrameHeaderOfZeroWidth", "h.jpg",
                    [] {
                        std::string j = make_jpeg(16, 16);
                        // After the frame marker come two bytes of length and one of precision,
                        // which puts the height at 5 and the width at 7.
                        poke_be16(j, j.find("\xFF\xC0") + 7, 0);
                        return j;
                    }},
        HostileCase{"JpegFrameLargerThanItsFile", "h.jpg",
                    [] {
                        std::string j = make_jpeg(16, 16);
                        // Each side fits its 16-bit field, but 40000 x 40000 is 1.6 billion
                        // pixels, or 6.4 billion bytes at four a pixel, more than 32 bits can
                        // count.
                        poke_be16(j, j.find("\xFF\xC0") + 5, 40000);
                        poke_be16(j, j.find("\xFF\xC0") + 7, 40000);
                        return j;
                    }},
        HostileCase{"JpegWithoutStartOfImage", "h.jpg", [] { return make_jpeg(16, 16).substr(2); }},
        HostileCase{"JpegGarbageBetweenSegments", "h.jpg",
                    [] {
                        std::string j = make_jpeg(16, 16);
                        // The frame segment loses its leading FF, so the reader finds another byte
                        // where a marker has to begin.
                        j[j.find("\xFF\xC0")] = 0x12;
                        return j;
                    }},
        HostileCase{"CcrSizeOverflows32Bits", "h.ccr",
                    [] {
                        std::string f = ccr_with(8, 0x10000);
                        poke_le32(f, 12, 0x10000);
                        return f;
                    }},
        HostileCase{"CcrZeroBits", "h.ccr", [] { return ccr_with(20, 0); }},
        HostileCase{"CcrHugeBits", "h.ccr", [] { return ccr_with(20, 64); }},
        HostileCase{"CcrTwentyBitColour", "h.ccr", [] { return ccr_with(20, 20, 16, 0); }},
        HostileCase{"CcrZeroHeight", "h.ccr", [] { return ccr_with(12, 0); }},
        HostileCase{"DxrQuarterSizeOverflows", "h.dxr",
                    [] {
                        // Two sides of 2^31 multiply to 2^62, and the four planes bring that to
                        // 2^64, which wraps to 0 even in 64 bits.
                        std::string f = dxr_with(20, 0x80000000u);
                        poke_le32(f, 24, 0x80000000u);
                        return f;
                    }},
        HostileCase{"DxrPatternNameWithoutEnd", "h.dxr",
                    [] {
                        std::string f = quarter_dxr();
                        // The name field is 16 bytes from offset 4, and this text fills it to the
                        // last one with no closing zero. Reading it as a C string would run on
                        // into the size at 20.
                        f.replace(4, 16, "Bayer0XXXXXXXXXX");
                        return f;
                    }},
        HostileCase{"DxrHugePlaneCount", "h.dxr", [] { return dxr_with(36, 0xFFFFFFFFu); }},
        HostileCase{"CsvFooterLargerThanTheFile", "h.csv",
                    [] { return std::string("1 2 3\n[CSV_FOOTERS]\nWidth = 100000\nHeight = 100000\nBpp = 8\n"); }},
        HostileCase{"ItxNegativeWidth", "h.itx", [] { return std::string("-4 2\n1 2 3 4 5 6 7 8\n"); }},
        HostileCase{"ItxSizeLargerThanTheFile", "h.itx", [] { return std::string("100000 100000\n1 2\n"); }},
        HostileCase{"ItxNoSize", "h.itx", [] { return std::string("ITX[ITX]\n0 0 GRBG int16 0 0\n"); }}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return info.param.name; });

// ---- odd text that still loads -----------------------------------------------------

struct OddTextCase {
    // The text may break off or hold nonsense numbers, yet the file has to open, so these cases
    // list no result of their own.
    const char *name;
    const char *fileName;
    std::string text;
    std::string side; // "_info.txt" beside it; empty for none
};

void PrintTo(const OddTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFileOddText : public ::testing::TestWithParam<OddTextCase> {
  protected:
    TempFolder dir;
};

// Opening and one grab must both succeed. The pixels are not compared, because the point is that
// odd values and long words are got through without harm.
TEST_P(ImageFileOddText, LoadsWithoutOverrunningAnything)
{
    const OddTextCase &tc = GetParam();
    std::string path = dir.write(tc.fileName, tc.text);
    if (!tc.side.empty()) {
        // The side file's name is the image's without its extension, so "o.raw" gets "o_info.txt".
        // It has to exist before the camera is opened.
        std::string base(tc.fileName);
        dir.write(base.substr(0, base.rfind('.')) + "_info.txt", tc.side);
    }
    ImageCamera c(path);
    EXPECT_EQ(c.rc, 0);
    ASSERT_NE(c.cam, nullptr);
    std::vector<uint8_t> frame;
    EXPECT_EQ(c.grab(frame), 0);
}

// The raw files have 1024 bytes, which is 32 x 32 at 8 bits, the size two of the side files spell
// out. The long words of 500, 1000 and 295 characters are meant to exceed any short fixed buffer,
// and the white levels and reals cover numbers that have no integer value or one beyond 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Files, ImageFileOddText,
    ::testing::Values(
        OddTextCase{"CsvFooterWithoutValues", "o.csv", "1 2 3 4\n[CSV_FOOTERS]\nWidth = \nBpp = 99\n", ""},
        OddTextCase{"ItxRealsOutOfRange", "o.itx",
                    "ITX[ITX]\n0 0 GRBG double 0 0\nITX[ITX]\n2 2\nnan inf -1e300 1e300\n", ""},
        OddTextCase{"ItxWhiteLevelBeyond64Bits", "o.itx", "ITX[ITX]\n0 0 GRBG int16 0 1e300\nITX[ITX]\n2 2\n1 2 3 4\n",
                    ""},
        OddTextCase{"ItxWhiteLevelNotANumber", "o.itx", "ITX[ITX]\n0 0 GRBG int16 0 nan\nITX[ITX]\n2 2\n1 2 3 4\n", ""},
        OddTextCase{"ItxLongHeaderLines", "o.itx", "ITX[ITX]\n" + std::string(500, 'x') + "\nITX[ITX]\n2 1\n1 2\n", ""},
        OddTextCase{"SideFileWithAVeryLongWord", "o.raw", std::string(1024, '\x02'),
                    std::string(1000, 'W') + " Format"},
        OddTextCase{"SideFileEndingInsideAnEntry", "o.raw", std::string(1024, '\x02'),
                    "Width = 32\nHeight = 32\noutput = 8\nFormat ="},
        OddTextCase{"SideFileNamingALongFarSensor", "o.raw", std::string(1024, '\x02'),
                    "Width = 32\nHeight = 32\noutput = 8\n" + std::string(290, 'd') + ".sdat"}),
    [](const ::testing::TestParamInfo<OddTextCase> &info) { return info.param.name; });

} // namespace

namespace {

// A pipe never ends: reading one, as an image or as its side file, would
// wait for ever.
TEST(ImageFilePipes, APipeIsNeverRead)
{
    TempFolder dir;
    std::string pipe = dir.path() + "/pipe.dat";
    // Nobody opens the other end for writing, so merely opening the pipe for reading in the
    // ordinary way would already block.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ImageCamera asImage(pipe);
    EXPECT_EQ(asImage.rc, 1);

    std::string raw = dir.write("frame.raw", std::string(307200, '\x05'));
    // The pipe takes the name under which the side file of frame.raw is looked for, and must be
    // there before the camera opens.
    ASSERT_EQ(mkfifo((dir.path() + "/frame_info.txt").c_str(), 0600), 0);
    ImageCamera withPipeSide(raw);
    ASSERT_EQ(withPipeSide.rc, 0);
    // The 307200 bytes are 640 x 480 at one byte a pixel, so the width comes from the size of the
    // raw file alone.
    EXPECT_EQ(withPipeSide.sensor()->width, 640u) << "read as without a side file";
}

} // namespace
