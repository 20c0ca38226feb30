// The DNG writer: every depth and mosaic phase read back, by the program's
// own readers and by dcraw, from raw data compressed with lossless JPEG;
// what exiftool reports of the file, the thumbnail size and failures.
#include "colorpipe/dng_file.h"
#include "colorpipe/dng_metadata.h"

#include "checker.h"
#include "dcraw_rig.h"
#include "image_fixtures.h"
#include "temp_folder.h"

#include "devicelib/mi_reason.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {

// Fields not named here are zero: no exposure time, not monochrome, and a colour matrix whose
// first element of 0 counts as not given. Tests change the returned copy where they need more.
dng_MetaData meta_for(unsigned phase)
{
    dng_MetaData m{};
    m.make = "Norvane";
    m.model = "NV-0420-rev2";
    m.software = "Norvane Vistrel";
    m.serialNumber = "";
    m.bayerPhase = phase;
    m.blackLevel = 42;
    return m;
}

// 16-bit samples (or 8-bit) of a w x h frame, each a different value.
std::vector<unsigned char> frame(int w, int h, int bits)
{
    // Samples above 8 bits take two bytes each, so a 10-bit frame has its codes in the low bits of
    // 16-bit words.
    int bytes = bits <= 8 ? 1 : 2;
    std::vector<unsigned char> out(static_cast<size_t>(w) * h * bytes);
    unsigned mask = (1u << bits) - 1;
    for (int i = 0; i < w * h; ++i) {
        // The product wraps at 32 bits before the shift, which scatters neighbouring codes: at 10
        // bits the first three samples are 0, 755 and 486. The same size and depth give the same
        // frame on each call.
        unsigned v = (static_cast<unsigned>(i) * 2654435761u >> 7) & mask;
        if (bytes == 1)
            out[static_cast<size_t>(i)] = static_cast<unsigned char>(v);
        else
            memcpy(&out[2 * static_cast<size_t>(i)], &v, 2);
    }
    return out;
}

// What dng_Read gives of a file.
struct DngRead {
    int rc = -1;
    std::vector<unsigned char> samples;
    int width = 0, height = 0, bits = 0;
    dng_MetaData meta{};
};

DngRead read_dng(const std::string &path)
{
    DngRead r;
    // Stays null if the read hands back nothing; then samples is left empty and the free below
    // does nothing.
    void *pixels = nullptr;
    unsigned bytes = 0;
    r.rc = dng_Read(path.c_str(), &pixels, &bytes, &r.width, &r.height, &r.bits, &r.meta);
    if (pixels)
        r.samples.assign(static_cast<unsigned char *>(pixels), static_cast<unsigned char *>(pixels) + bytes);
    // The buffer dng_Read allocates belongs to the caller. Its bytes have been copied into samples
    // by now.
    free(pixels);
    return r;
}

// Here i counts samples, not bytes. Wide samples are read low byte first: the bytes 0xF3, 0x02
// give 755.
unsigned sample_of(const std::vector<unsigned char> &raw, size_t i, int bits)
{
    return bits <= 8 ? raw[i] : raw[2 * i] | raw[2 * i + 1] << 8;
}

// Where the saved and the read samples first differ, and how many do.
void expect_same_samples(const std::vector<unsigned char> &raw, int bits, const std::vector<uint16_t> &read,
                         const char *reader)
{
    // The sizes must agree before the loop, which indexes raw by the count of read samples. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(read.size() * (bits <= 8 ? 1 : 2), raw.size()) << reader;
    size_t differ = 0;
    // The count goes up only on a mismatch, because && stops before it otherwise. So the first
    // difference is reported in full and the rest are only counted.
    for (size_t i = 0; i < read.size(); ++i)
        if (read[i] != sample_of(raw, i, bits) && differ++ == 0)
            ADD_FAILURE() << reader << ": first at sample " << i << ": saved " << sample_of(raw, i, bits)
                          << ", read " << read[i];
    EXPECT_EQ(differ, 0u) << reader;
}

// The parameter is the bit depth and the mosaic phase, in that order.
class DngDepthPhase : public ::testing::TestWithParam<std::tuple<int, unsigned>> {};

TEST_P(DngDepthPhase, ReadsBackSamplesPhaseAndLevels)
{
    auto [bits, phase] = GetParam();
    TempFolder dir;
    std::string path = dir.path() + "/shot.dng";
    // dcraw takes no image below 22 pixels on a side.
    const int W = 24, H = 22;
    std::vector<unsigned char> raw = frame(W, H, bits);
    ASSERT_EQ(CreateDngFile(path.c_str(), raw.data(), W, H, bits, meta_for(phase)), 0);
    const DngRead back = read_dng(path);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.width, W);
    EXPECT_EQ(back.height, H);
    EXPECT_EQ(back.bits, bits == 16 ? 16 : bits);
    EXPECT_EQ(back.meta.bayerPhase, phase);
    EXPECT_DOUBLE_EQ(back.meta.blackLevel, 42.0);
    // Compares whole buffers byte for byte, so the reader must return the packing that was saved
    // as well as the codes.
    EXPECT_EQ(back.samples, raw);

    // Indexed by phase, in exiftool's wording: phase 0 has green then red in its first row, phase
    // 1 red then green. kFilters below lists the same four in the same order as dcraw prints them.
    static const char *kPatterns[4] = {"[Green,Red][Blue,Green]", "[Red,Green][Green,Blue]",
                                       "[Blue,Green][Green,Red]", "[Green,Blue][Red,Green]"};
    // Two -s options print plain "Tag: value" lines, which the searches below rely on. -a keeps
    // repeated tags, so the Compression of both images is listed, and the # asks for its number
    // instead of its name.
    CheckerRun exif =
        run_checker("exiftool", {"-s", "-s", "-a", "-CFAPattern2", "-CFAPattern", "-WhiteLevel", "-BlackLevel",
                                 "-CalibrationIlluminant1", "-Make", "-Model", "-Compression#", path});
    REQUIRE_CHECKER(exif, "exiftool");
    EXPECT_EQ(exif.status, 0) << exif.output;
    // The colon and space after the name keep this from matching the CFAPattern2 line.
    EXPECT_NE(exif.output.find(std::string("CFAPattern: ") + kPatterns[phase]), std::string::npos) << exif.output;
    // The white level is the largest code of the depth: 1023 at 10 bits, 65535 at 16.
    EXPECT_NE(exif.output.find("WhiteLevel: " + std::to_string((1 << bits) - 1)), std::string::npos) << exif.output;
    EXPECT_NE(exif.output.find("BlackLevel: 42"), std::string::npos) << exif.output;
    EXPECT_NE(exif.output.find("CalibrationIlluminant1: D65"), std::string::npos) << exif.output;
    EXPECT_NE(exif.output.find("Model: NV-0420-rev2"), std::string::npos) << exif.output;
    // The thumbnail as it is, the raw frame as lossless JPEG.
    EXPECT_NE(exif.output.find("Compression: 1\nCompression: 7\n"), std::string::npos) << exif.output;

    static const char *kFilters[4] = {"GR/BG", "RG/GB", "BG/GR", "GB/RG"};
    CheckerRun identify = run_checker("dcraw", {"-i", "-v", path});
    REQUIRE_CHECKER(identify, "dcraw");
    EXPECT_NE(identify.output.find("Camera: Norvane NV-0420-rev2"), std::string::npos) << identify.output;
    EXPECT_NE(identify.output.find(std::string("Filter pattern: ") + kFilters[phase]), std::string::npos)
        << identify.output;
    expect_same_samples(raw, bits, dcraw_samples(dir, path, W, H), "dcraw");
}

// Four depths by four phases, 16 cases.
INSTANTIATE_TEST_SUITE_P(BitsAndPhases, DngDepthPhase,
                         ::testing::Combine(::testing::Values(8, 10, 12, 16), ::testing::Values(0u, 1u, 2u, 3u)));

// lossless_cases() makes these from the numbers 0 to 3, so a new pattern needs its loop bound
// changed too.
enum class Pattern { mixed, zeros, top, alternating };

struct LosslessCase {
    int bits, width, height;
    unsigned phase;
    Pattern pattern;
    // Last and with a default, so that the colour cases can leave it out of their braces.
    bool monochrome = false;
};

void PrintTo(const LosslessCase &c, std::ostream *os)
{
    *os << c.bits << "-bit " << c.width << " x " << c.height << ", phase " << c.phase << ", pattern "
        << static_cast<int>(c.pattern) << (c.monochrome ? ", monochrome" : "");
}

// Codes no neighbour repeats, zeros, the depth's largest code, and the two
// alternating (the largest step a prediction can miss by).
std::vector<unsigned char> pattern_frame(const LosslessCase &c)
{
    std::vector<unsigned char> out = frame(c.width, c.height, c.bits);
    const unsigned top = (1u << c.bits) - 1, bytes = c.bits <= 8 ? 1 : 2;
    // A mixed frame skips the loop and stays as frame() made it; the other patterns overwrite each
    // sample.
    for (int y = 0; y < c.height && c.pattern != Pattern::mixed; ++y)
        for (int x = 0; x < c.width; ++x) {
            // Alternating is a checkerboard, so the neighbour to the left and the one above both
            // differ by the full range: at 10 bits a row runs 0, 1023, 0, 1023 and the next starts
            // at 1023.
            unsigned v = c.pattern == Pattern::top || (c.pattern == Pattern::alternating && (x + y) % 2) ? top : 0;
            memcpy(&out[(static_cast<size_t>(y) * c.width + x) * bytes], &v, bytes);
        }
    return out;
}

// The compression of the raw frame's directory; 0 when there is none.
int raw_compression(const std::string &path)
{
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    uint16_t count = 0, compression = 0;
    toff_t *subs = nullptr;
    // The first directory is the thumbnail, and the raw frame hangs below it as its one
    // sub-directory. The order of the tests matters: subs is only set once TIFFGetField has
    // succeeded. The array belongs to libtiff and is not freed here.
    if (tif && TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &subs) && count == 1 && TIFFSetSubDirectory(tif, subs[0]))
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    if (tif)
        TIFFClose(tif);
    return compression;
}

class DngLossless : public ::testing::TestWithParam<LosslessCase> {
  protected:
    TempFolder dir;
};

// The depth the image-file camera gives a frame of that many bits, from its
// white level.
unsigned played_depth(int bits)
{
    // Rounds up to the next depth a Bayer type exists for: 7 becomes 8, 9 becomes 10, 15 becomes
    // 16. The codes are not rescaled, since the test expects the saved values back unchanged.
    return bits <= 6 ? 6 : bits <= 8 ? 8 : bits <= 10 ? 10 : bits <= 12 ? 12 : bits <= 14 ? 14 : 16;
}

TEST_P(DngLossless, EveryReaderGetsTheSavedSamples)
{
    const LosslessCase &c = GetParam();
    const std::string path = dir.path() + "/snap0001.dng";
    const std::vector<unsigned char> raw = pattern_frame(c);
    dng_MetaData meta = meta_for(c.phase);
    meta.monochrome = c.monochrome;
    ASSERT_EQ(CreateDngFile(path.c_str(), raw.data(), c.width, c.height, c.bits, meta), 0);

    EXPECT_EQ(raw_compression(path), COMPRESSION_JPEG) << "raw data stored without lossless JPEG";

    const DngRead back = read_dng(path);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    EXPECT_EQ(back.samples, raw) << "dng_Read";

    // Clears older reasons first, so that a failure to open prints the reason of this file.
    mi_clearReason();
    ImageCamera camera(path);
    ASSERT_NE(camera.cam, nullptr) << mi_firstReason();
    EXPECT_EQ(camera.sensor()->pixel_bits, played_depth(c.bits));
    EXPECT_EQ(camera.image()->regs[1], 42u) << "black level";
    // A monochrome frame has no mosaic, so its phase is not checked.
    if (!c.monochrome) {
        EXPECT_EQ(camera.image()->regs[2], c.phase) << "Bayer phase";
    }
    std::vector<uint8_t> played;
    ASSERT_EQ(camera.grab(played), 0);
    std::vector<uint16_t> samples(static_cast<size_t>(c.width) * c.height);
    // Up to 8 bits the camera plays one byte a sample, above that two, so the samples are widened
    // to one type before they are compared.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = c.bits <= 8 ? played[i] : sample16(played, i);
    expect_same_samples(raw, c.bits, samples, "the image-file camera");

    CheckerRun identify = run_checker("dcraw", {"-i", path});
    REQUIRE_CHECKER(identify, "dcraw");
    expect_same_samples(raw, c.bits, dcraw_samples(dir, path, c.width, c.height), "dcraw");
}

// Every depth, odd and even sides, every phase, each pattern; monochrome
// frames of an odd and an even width.
std::vector<LosslessCase> lossless_cases()
{
    std::vector<LosslessCase> out;
    const int sides[4][2] = {{23, 22}, {24, 23}, {25, 25}, {22, 24}};
    for (int bits = 6; bits <= 16; ++bits)
        for (int p = 0; p < 4; ++p) {
            // Size and phase share one index while the pattern follows p alone, so each depth
            // meets all four sizes, phases and patterns, paired differently as the depth changes.
            // At 6 bits, p = 0 gives index 2: 25 x 25, phase 2, mixed.
            const unsigned phase = static_cast<unsigned>(bits + p) % 4;
            out.push_back({bits, sides[(bits + p) % 4][0], sides[(bits + p) % 4][1], phase, Pattern(p)});
        }
    out.push_back({10, 24, 22, 0, Pattern::alternating, true});
    out.push_back({8, 23, 23, 0, Pattern::mixed, true});
    out.push_back({16, 25, 22, 0, Pattern::top, true});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Frames, DngLossless, ::testing::ValuesIn(lossless_cases()));

// Wider than a lossless JPEG line can be: the samples are kept as they are,
// and read back.
TEST(Dng, AFrameTooWideForLosslessJpegKeepsItsSamplesUncompressed)
{
    TempFolder dir;
    const std::string path = dir.path() + "/wide.dng";
    // A JPEG frame header keeps its width in 16 bits, so 65535 is the most it can state; this is
    // two more.
    const int W = 65537, H = 2;
    const std::vector<unsigned char> raw = frame(W, H, 10);
    ASSERT_EQ(CreateDngFile(path.c_str(), raw.data(), W, H, 10, meta_for(0)), 0);
    // COMPRESSION_NONE is 1, so this cannot be confused with the 0 raw_compression gives when it
    // finds no raw directory.
    EXPECT_EQ(raw_compression(path), COMPRESSION_NONE);
    const DngRead back = read_dng(path);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.width, W);
    EXPECT_TRUE(back.samples == raw);
}

TEST(Dng, ThumbnailIsSmallAndAColourMatrixIsAlwaysThere)
{
    TempFolder dir;
    std::string path = dir.path() + "/big.dng";
    // Much longer than the 256 pixels allowed for the thumbnail, so it has to be scaled down.
    std::vector<unsigned char> raw = frame(1200, 100, 10);
    // Saturation 0 makes the matrix singular; a first element of 0 marks it
    // as not given. Either way the file is written with the sRGB one alone.
    const double singular[3][3] = {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 1.0 / 3, 1.0 / 3}};
    // This one can be inverted, so only its first element of 0 has it treated as not given.
    const double swapped[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (const auto *given : {singular, swapped}) {
        dng_MetaData m = meta_for(1);
        std::copy(&given[0][0], &given[0][0] + 9, &m.colorMatrix[0][0]);
        ASSERT_EQ(CreateDngFile(path.c_str(), raw.data(), 1200, 100, 10, m), 0);
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // A freshly opened TIFF stands at its first directory, so these are the thumbnail's sides
        // and not the raw frame's 1200 x 100.
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        EXPECT_LE(std::max(w, h), 256u);
        EXPECT_GT(w, 0u);
        uint16_t n = 0;
        // libtiff sets this to its own memory, so the elements must be checked before TIFFClose.
        float *matrix = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COLORMATRIX1, &n, &matrix));
        ASSERT_EQ(n, 9);
        EXPECT_NEAR(matrix[0], 3.2406, 1e-3) << "inverse of the sRGB to XYZ matrix alone";
        // The nine values run row by row, so index 3 is the first element of the second row.
        EXPECT_NEAR(matrix[3], -0.9689, 1e-3);
        TIFFClose(tif);
    }
}

class DngBlackAtWhite : public ::testing::TestWithParam<double> {};

// A black level at or above the white level leaves no level above black:
// the thumbnail of a frame at full scale is black, with no division of
// nothing by nothing.
TEST_P(DngBlackAtWhite, ThumbnailIsBlack)
{
    TempFolder dir;
    const std::string path = dir.path() + "/flat.dng";
    // 4095 is the largest 12-bit code, so each sample is at the white level.
    const std::vector<uint16_t> raw(8 * 8, 4095);
    dng_MetaData m = meta_for(0);
    m.blackLevel = GetParam();
    ASSERT_EQ(CreateDngFile(path.c_str(), raw.data(), 8, 8, 12, m), 0);
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // With no rows the loop below would check nothing and still pass.
    ASSERT_GT(h, 0u);
    std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
        for (unsigned char v : row)
            ASSERT_EQ(v, 0) << "row " << y;
    }
    TIFFClose(tif);
}

// One level equal to white, for a range of 0, and one above it, for a range of 4095 - 5000 = -905.
INSTANTIATE_TEST_SUITE_P(Levels, DngBlackAtWhite, ::testing::Values(4095.0, 5000.0));

TEST(Dng, FailuresAnswerAndLeaveNoFile)
{
    TempFolder dir;
    std::vector<unsigned char> raw = frame(4, 4, 10);
    EXPECT_EQ(CreateDngFile("/nonexistent/dir/x.dng", raw.data(), 4, 4, 10, meta_for(0)), 1);
    // The folder exists here, so it is the depth of 20 bits that is refused, and the next check
    // sees that no file was left behind.
    EXPECT_EQ(CreateDngFile((dir.path() + "/deep.dng").c_str(), raw.data(), 4, 4, 20, meta_for(0)), 1);
    EXPECT_EQ(access((dir.path() + "/deep.dng").c_str(), F_OK), -1);
    void *pixels = nullptr;
    unsigned bytes = 0;
    int w = 0, h = 0, b = 0;
    dng_MetaData back{};
    std::string junk = dir.write("junk.dng", "not a tiff at all");
    EXPECT_EQ(dng_Read(junk.c_str(), &pixels, &bytes, &w, &h, &b, &back), -1);
    // A failed read leaves the pointer null, so the caller has nothing to free.
    EXPECT_EQ(pixels, nullptr);
}

TEST(Dng, SerialNumberAndExposureTimeAreListed)
{
    TempFolder dir;
    std::string path = dir.path() + "/exif.dng";
    std::vector<unsigned char> raw = frame(8, 4, 10);
    dng_MetaData m = meta_for(0);
    m.serialNumber = "A1B2C3D4";
    m.exposureTime = 0.02;
    ASSERT_EQ(CreateDngFile(path.c_str(), raw.data(), 8, 4, 10, m), 0);
    CheckerRun exif = run_checker("exiftool", {"-s", "-s", "-a", "-CameraSerialNumber", "-ExposureTime", path});
    REQUIRE_CHECKER(exif, "exiftool");
    EXPECT_EQ(exif.status, 0) << exif.output;
    EXPECT_NE(exif.output.find("CameraSerialNumber: A1B2C3D4"), std::string::npos) << exif.output;
    // 0.02 s is listed as the fraction 1/50.
    EXPECT_NE(exif.output.find("ExposureTime: 1/50"), std::string::npos) << exif.output;
}

// An empty serial stands for a report from which no number can be taken.
struct FuseCase {
    const char *report, *serial;
};

class FuseSerial : public ::testing::TestWithParam<FuseCase> {};

TEST_P(FuseSerial, TheWordAfterFuseIdIsTheSerialNumber)
{
    // Comparing as std::string checks the characters; two plain char pointers would be compared by
    // address.
    EXPECT_EQ(std::string(FuseIdSerial(GetParam().report)), GetParam().serial);
}

// The first report shows that the word ends at the line break, before "Wafer". The others have no
// FuseID, a FuseID with nothing after it, and no report at all.
INSTANTIATE_TEST_SUITE_P(Reports, FuseSerial,
                         ::testing::Values(FuseCase{"Fuse report\nFuseID: 0123ABCD\nWafer: 7\n", "0123ABCD"},
                                           FuseCase{"Wafer: 7\nLot: 12\n", ""}, FuseCase{"FuseID: ", ""},
                                           FuseCase{nullptr, ""}));

} // namespace
