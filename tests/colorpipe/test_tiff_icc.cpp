// The colour TIFF and its ICC profile: the bytes where readers look for
// them, and what installed checkers make of the files.
#include "colorpipe/tiff_icc.h"
#include "devicelib/mi_numtext.h"

#include "checker.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// A file that cannot be opened gives an empty vector, so callers check the size before they look
// at offsets.
std::vector<unsigned char> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The TIFF files are little-endian. Neither this reader nor the ones below check the range, so the
// offset has to lie inside the file.
unsigned u16(const std::vector<unsigned char> &b, size_t at)
{
    return b[at] | b[at + 1] << 8;
}

unsigned u32(const std::vector<unsigned char> &b, size_t at)
{
    return u16(b, at) | u16(b, at + 2) << 16;
}

// Profile data is big-endian, whatever the byte order of the TIFF around it.
unsigned be16(const std::vector<unsigned char> &b, size_t at)
{
    return b[at] << 8 | b[at + 1];
}

// Entry i (from 0) of the directory: {tag, type, count, value}.
std::vector<unsigned> entry(const std::vector<unsigned char> &b, int i)
{
    // The directory starts at byte 8 with a two-byte count, so the entries begin at 10 and take 12
    // bytes each. The value is an offset when the data needs more than four bytes.
    size_t at = 10 + 12 * static_cast<size_t>(i);
    return {u16(b, at), u16(b, at + 2), u32(b, at + 4), u32(b, at + 8)};
}

// Two RGB pixels of 8 bits; each byte is different, so swapped channels would show.
const unsigned char kPixels8[6] = {1, 2, 3, 4, 5, 6};

TEST(ColorTiff, EightAndSixteenBitLayoutsWithoutAProfile)
{
    TempFolder dir;
    std::string path = dir.path() + "/c8.tif";
    ASSERT_EQ(CreateColorTiffFile(path.c_str(), "", kPixels8, 2, 1, 8, nullptr), 0);
    std::vector<unsigned char> b = file_bytes(path);
    // The size adds up from the layout: 15 entries end at 190, four bytes for the next directory
    // reach 194, the three bit depths end at 200, the pixels run from 240 to 246, and two more
    // bytes close the file.
    ASSERT_EQ(b.size(), 248u);
    EXPECT_EQ(u16(b, 8), 15u);
    EXPECT_EQ(u32(b, 190), 0u);
    EXPECT_EQ(u16(b, 194), 8u);
    EXPECT_EQ(u16(b, 196), 8u);
    EXPECT_EQ(u16(b, 198), 8u);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 240, b.begin() + 246),
              std::vector<unsigned char>(kPixels8, kPixels8 + 6));
    EXPECT_EQ(entry(b, 7), (std::vector<unsigned>{273, 4, 1, 240}));

    unsigned short wide[6] = {1000, 2000, 3000, 4000, 5000, 65535};
    path = dir.path() + "/c16.tif";
    ASSERT_EQ(CreateColorTiffFile(path.c_str(), "", reinterpret_cast<unsigned char *>(wide), 2, 1, 16, nullptr), 0);
    b = file_bytes(path);
    EXPECT_EQ(u16(b, 194), 16u);
    // Tag 279 is the strip's byte count: two pixels of three samples of two bytes make 12.
    EXPECT_EQ(entry(b, 10), (std::vector<unsigned>{279, 4, 1, 12}));
    EXPECT_EQ(u16(b, 240), 1000u);
    EXPECT_EQ(u16(b, 250), 65535u);
}

TEST(ColorTiff, ProfileAndTextLieAfterThePixels)
{
    TempFolder dir;
    std::vector<unsigned char> profile = CreateICCProfile();
    std::string path = dir.path() + "/p.tif";
    ASSERT_EQ(CreateColorTiffFile(path.c_str(), "0123456789", kPixels8, 2, 1, 8, &profile), 0);
    std::vector<unsigned char> b = file_bytes(path);
    EXPECT_EQ(u16(b, 8), 16u);
    // The profile needs a sixteenth entry of 12 bytes, which moves the pixels from 240 to 252.
    // Their six bytes end at 258, where the text starts.
    EXPECT_EQ(entry(b, 7), (std::vector<unsigned>{273, 4, 1, 252}));
    // The count of 11 is the ten characters and their terminating zero.
    EXPECT_EQ(entry(b, 6), (std::vector<unsigned>{270, 2, 11, 258}));
    EXPECT_EQ(entry(b, 15), (std::vector<unsigned>{34675, 7, 2628, 272}));
    EXPECT_EQ(std::string(b.begin() + 258, b.begin() + 268), "0123456789");
    // The text's characters end at 268. Its zero and three bytes of padding bring the profile to
    // 272, a multiple of four.
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 268, b.begin() + 272), std::vector<unsigned char>(4, 0));
    ASSERT_EQ(b.size(), 272u + 2628u + 2u);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 272, b.end() - 2), profile);
}

TEST(ColorTiff, AShortTextSitsInItsEntry)
{
    TempFolder dir;
    std::string path = dir.path() + "/s.tif";
    ASSERT_EQ(CreateColorTiffFile(path.c_str(), "abc", kPixels8, 2, 1, 8, nullptr), 0);
    std::vector<unsigned char> b = file_bytes(path);
    // Three letters and the zero are four bytes, which just fit the entry's value field. The text
    // is therefore stored there, and the field is no offset.
    EXPECT_EQ(entry(b, 6)[2], 4u);
    EXPECT_EQ(std::string(b.begin() + 10 + 6 * 12 + 8, b.begin() + 10 + 6 * 12 + 12), std::string("abc\0", 4));
}

TEST(ColorTiff, FailuresAnswerAndLeaveNoFile)
{
    // The two answers tell the stages apart: 2 when the file cannot be opened, and 3 when it opens
    // but the data cannot be written, which /dev/full on Linux brings about for every write.
    EXPECT_EQ(CreateColorTiffFile("/nonexistent/dir/x.tif", "", kPixels8, 2, 1, 8, nullptr), 2);
    EXPECT_EQ(CreateColorTiffFile("/dev/full", "", kPixels8, 2, 1, 8, nullptr), 3);
    std::vector<unsigned char> profile;
    // The profile is handed back through the argument even if its own file fails.
    EXPECT_EQ(CreateExternalICCFile("/nonexistent/dir/x.icm", profile), 2);
    EXPECT_EQ(profile.size(), 2628u) << "the TIFF can still carry it";
}

TEST(IccProfile, FixedNumbersAndCurve)
{
    // The format counts in 1/65536, rounded to the nearest: 0.9642 * 65536 is 63189.8, stored as
    // 63190 or 0xF6D6.
    EXPECT_EQ(S15Fixed16Number(0.9642), 0xF6D6);
    EXPECT_EQ(S15Fixed16Number(1.0), 0x10000);
    EXPECT_EQ(S15Fixed16Number(0.8249), 0xD32D);
    // For six bytes of pixels and ten characters this gives the same 272 that the directory showed
    // above.
    EXPECT_EQ(GetICCProfileOffset(6, 10), 272u);
    std::vector<unsigned char> p = CreateICCProfile();
    ASSERT_EQ(p.size(), 2628u);
    // Two calls have to give the same bytes.
    EXPECT_EQ(p, CreateICCProfile());
    // Every ICC profile carries this signature at byte 36 of its header.
    EXPECT_EQ(std::string(p.begin() + 36, p.begin() + 40), "acsp");
    // The curve starts at 568 with 12 bytes of signature, reserved space and count. Its 1024
    // entries of two bytes then end at 2628, exactly the end of the profile, so a longer curve
    // would change the size checked above.
    const size_t curve = 252 + 316;
    EXPECT_EQ(std::string(p.begin() + curve, p.begin() + curve + 4), "curv");
    EXPECT_EQ(be16(p, curve + 12), 0u);
    EXPECT_EQ(be16(p, curve + 14), 5u);
    EXPECT_EQ(be16(p, curve + 12 + 2 * 1023), 65535u);
}

TEST(IccProfile, CheckersAcceptTheTiffAndTheProfile)
{
    TempFolder dir;
    std::vector<unsigned char> profile;
    std::string icm = dir.path() + "/p.icm", tif = dir.path() + "/p.tif";
    ASSERT_EQ(CreateExternalICCFile(icm.c_str(), profile), 0);
    ASSERT_EQ(CreateColorTiffFile(tif.c_str(), "0123456789", kPixels8, 2, 1, 8, &profile), 0);
    CheckerRun exif = run_checker("exiftool", {"-validate", "-warning", "-a", tif});
    REQUIRE_CHECKER(exif, "exiftool");
    EXPECT_EQ(exif.status, 0) << exif.output;
    // The spaces before the colon are part of exiftool's output, and the search needs them as they
    // stand.
    EXPECT_NE(exif.output.find("Validate                        : OK"), std::string::npos) << exif.output;
    CheckerRun icc = run_checker("exiftool", {"-ProfileDescription", "-ProfileClass", icm});
    EXPECT_NE(icc.output.find("Snapshot RGB D65"), std::string::npos) << icc.output;
    for (const char *tool : {"tiffinfo", "iccdump"}) {
        // The first letter tells the two tools apart: tiffinfo is given the picture, and iccdump
        // the separate profile.
        CheckerRun run = tool[0] == 't' ? run_checker(tool, {"-v", tif}) : run_checker(tool, {"-v", "3", icm});
        if (!run.found) {
            // A missing tool moves on to the next one and does not end the test, so the other can
            // still run.
            checker_missing_allowed(tool);
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.output;
        if (tool[0] == 't') {
            EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("ICC Profile: <present>, 2628 bytes"), std::string::npos) << run.output;
        }
    }
}

TEST(IccProfile, WhiteMapsToFullLightness)
{
    TempFolder dir;
    std::vector<unsigned char> profile;
    std::string icm = dir.path() + "/p.icm", in = dir.path() + "/white.txt", out = dir.path() + "/lab.txt";
    ASSERT_EQ(CreateExternalICCFile(icm.c_str(), profile), 0);
    FILE *f = fopen(in.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // transicc reads its colours from a CGATS table; this one holds a single row, full white in
    // 8-bit RGB.
    fputs("CGATS.17\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nRGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
          "NUMBER_OF_SETS 1\nBEGIN_DATA\n255 255 255\nEND_DATA\n",
          f);
    fclose(f);
    CheckerRun run = run_checker("transicc", {"-i", icm, "-o", "*Lab", in, out});
    REQUIRE_CHECKER(run, "transicc");
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream lab(out);
    std::string line, last;
    // The loop keeps the line before END_DATA, which is the one data row, whatever header lines
    // come first.
    while (std::getline(lab, line) && line != "END_DATA")
        last = line;
    // The row starts with the sample's number, so the Lab values are fields two to four. White has
    // to give L 100 and no colour, within half a unit.
    double id = 0, l = 0, a = 0, b = 0;
    ASSERT_EQ(mi_sscanf(last.c_str(), "%lf %lf %lf %lf", &id, &l, &a, &b), 4) << last;
    EXPECT_NEAR(l, 100.0, 0.5);
    EXPECT_NEAR(a, 0.0, 0.5);
    EXPECT_NEAR(b, 0.0, 0.5);
}

} // namespace

namespace {

// A grey raw TIFF of 8 or 16 bits: its directory, and the pixels as libtiff
// and tiffinfo read them.
class RawTiff : public ::testing::TestWithParam<int> {};

TEST_P(RawTiff, ReadersSeeItsTagsAndPixels)
{
    // Anything above 8 bits is stored in two bytes, so 12-bit samples take the 16-bit layout.
    const int bits = GetParam(), bytes = bits > 8 ? 2 : 1;
    std::vector<unsigned char> pixels(3 * 2 * bytes);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(0x11 * (i + 1));
    TempFolder dir;
    std::string tif = dir.path() + "/g.tif";
    ASSERT_EQ(CreateRawTiffFile(tif.c_str(), "grey frame", pixels.data(), 3, 2, bits), 0);

    std::vector<unsigned char> b = file_bytes(tif);
    // Pixels start at 224 and the ten characters of the text follow them, with two bytes to close:
    // 242 bytes at 8 bits, 248 at 12 and 16.
    ASSERT_EQ(b.size(), 224 + pixels.size() + 10 + 2);
    EXPECT_EQ(u16(b, 8), 14u);
    // The depth tag names the stored width, so a 12-bit frame is declared as 16.
    EXPECT_EQ(entry(b, 3), (std::vector<unsigned>{258, 3, 1, bits > 8 ? 16u : 8u}));
    EXPECT_EQ(entry(b, 5), (std::vector<unsigned>{262, 3, 1, 1}));
    EXPECT_EQ(entry(b, 6), (std::vector<unsigned>{270, 2, 11, static_cast<unsigned>(224 + pixels.size())}));
    EXPECT_EQ(entry(b, 13), (std::vector<unsigned>{306, 2, 20, 200}));
    // Fourteen entries of 12 bytes from byte 10 end at 178, where the offset of the next directory
    // stands.
    EXPECT_EQ(u32(b, 178), 0u) << "no further directory";
    EXPECT_EQ(u32(b, 184), 72u);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 224, b.begin() + 224 + pixels.size()), pixels);

    TIFF *in = TIFFOpen(tif.c_str(), "r");
    ASSERT_NE(in, nullptr);
    uint32_t width = 0, height = 0;
    // The 9 is no answer expected below, so a missing photometric tag cannot pass unnoticed.
    uint16_t depth = 0, samples = 0, photometric = 9;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(in, TIFFTAG_BITSPERSAMPLE, &depth);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(std::vector<unsigned>({width, height, depth, samples, photometric}),
              std::vector<unsigned>({3, 2, bits > 8 ? 16u : 8u, 1, PHOTOMETRIC_MINISBLACK}));
    std::vector<unsigned char> read(pixels.size());
    // Rows are read one at a time into a buffer without gaps, three samples to a row, which lets
    // it be compared with the input as a whole.
    for (uint32_t row = 0; row < 2; ++row)
        ASSERT_EQ(TIFFReadScanline(in, read.data() + row * 3 * bytes, row), 1);
    TIFFClose(in);
    EXPECT_EQ(read, pixels);

    CheckerRun info = run_checker("tiffinfo", {tif});
    REQUIRE_CHECKER(info, "tiffinfo");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(info.output.find("Warning"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("ImageDescription: grey frame"), std::string::npos) << info.output;
}

INSTANTIATE_TEST_SUITE_P(Depths, RawTiff, ::testing::Values(8, 12, 16));

TEST(RawTiffFailures, DeepSamplesAndUnwritablePaths)
{
    TempFolder dir;
    std::string tif = dir.path() + "/deep.tif";
    // More than 16 bits is refused with 5 before the file is opened, which the next check
    // confirms.
    EXPECT_EQ(CreateRawTiffFile(tif.c_str(), "", kPixels8, 2, 1, 17), 5);
    EXPECT_FALSE(std::ifstream(tif).good()) << "nothing is created";
    EXPECT_EQ(CreateRawTiffFile("/nonexistent/dir/x.tif", "", kPixels8, 2, 1, 8), 2);
}

TEST(PatchAverage, EachChannelOverTheRectangle)
{
    // 3 x 2 packed RGB; the patch is the right 2 x 2
    const unsigned char bytes[18] = {9, 9, 9, 10, 20, 30, 12, 22, 32, 9, 9, 9, 14, 24, 34, 17, 27, 37};
    unsigned short r = 0, g = 0, b = 0;
    // The nines lie outside the patch and would pull the averages down. Red is (10 + 12 + 14 + 17)
    // / 4 = 13.25, stored as 13. The value returned equals the blue average, here also the largest
    // of the three.
    EXPECT_EQ(GetPatchAvg(1, 0, 2, 2, bytes, 3, 0, 8, &r, &g, &b), 33);
    EXPECT_EQ(std::vector<unsigned>({r, g, b}), std::vector<unsigned>({13, 23, 33}));

    const uint16_t words[6] = {1000, 2000, 4000, 3000, 4000, 60000};
    // Above 8 bits the buffer is read as 16-bit samples. The 60000 is beyond 12 bits but enters
    // the average unclipped: (4000 + 60000) / 2 = 32000.
    EXPECT_EQ(GetPatchAvg(0, 0, 2, 1, reinterpret_cast<const unsigned char *>(words), 2, 0, 12, &r, &g, &b), 32000);
    EXPECT_EQ(std::vector<unsigned>({r, g, b}), std::vector<unsigned>({2000, 3000, 32000}));
    // A patch without pixels must not lead to a division by zero.
    EXPECT_EQ(GetPatchAvg(0, 0, 0, 0, bytes, 3, 0, 8, &r, &g, &b), 0) << "an empty patch";
}

} // namespace
