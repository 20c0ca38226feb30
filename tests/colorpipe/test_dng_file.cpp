// The DNG writer: every depth and mosaic phase read back, what exiftool
// reports of the file, the thumbnail size and failures.
#include "colorpipe/dng_file.h"
#include "colorpipe/dng_metadata.h"

#include "checker.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {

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
    int bytes = bits <= 8 ? 1 : 2;
    std::vector<unsigned char> out(static_cast<size_t>(w) * h * bytes);
    unsigned mask = (1u << bits) - 1;
    for (int i = 0; i < w * h; ++i) {
        unsigned v = (static_cast<unsigned>(i) * 2654435761u >> 7) & mask;
        if (bytes == 1)
            out[static_cast<size_t>(i)] = static_cast<unsigned char>(v);
        else
            memcpy(&out[2 * static_cast<size_t>(i)], &v, 2);
    }
    return out;
}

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
    void *pixels = nullptr;
    unsigned bytes = 0;
    int w = 0, h = 0, b = 0;
    dng_MetaData back{};
    ASSERT_EQ(dng_Read(path.c_str(), &pixels, &bytes, &w, &h, &b, &back), 0);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    EXPECT_EQ(b, bits == 16 ? 16 : bits);
    EXPECT_EQ(back.bayerPhase, phase);
    EXPECT_DOUBLE_EQ(back.blackLevel, 42.0);
    ASSERT_EQ(bytes, raw.size());
    EXPECT_EQ(memcmp(pixels, raw.data(), bytes), 0);
    free(pixels);

    static const char *kPatterns[4] = {"[Green,Red][Blue,Green]", "[Red,Green][Green,Blue]",
                                       "[Blue,Green][Green,Red]", "[Green,Blue][Red,Green]"};
    CheckerRun exif = run_checker("exiftool", {"-s", "-s", "-a", "-CFAPattern2", "-CFAPattern", "-WhiteLevel",
                                               "-BlackLevel", "-CalibrationIlluminant1", "-Make", "-Model", path});
    REQUIRE_CHECKER(exif, "exiftool");
    EXPECT_EQ(exif.status, 0) << exif.output;
    EXPECT_NE(exif.output.find(std::string("CFAPattern: ") + kPatterns[phase]), std::string::npos) << exif.output;
    EXPECT_NE(exif.output.find("WhiteLevel: " + std::to_string((1 << bits) - 1)), std::string::npos) << exif.output;
    EXPECT_NE(exif.output.find("BlackLevel: 42"), std::string::npos) << exif.output;
    EXPECT_NE(exif.output.find("CalibrationIlluminant1: D65"), std::string::npos) << exif.output;
    EXPECT_NE(exif.output.find("Model: NV-0420-rev2"), std::string::npos) << exif.output;

    static const char *kFilters[4] = {"GR/BG", "RG/GB", "BG/GR", "GB/RG"};
    CheckerRun identify = run_checker("dcraw", {"-i", "-v", path});
    REQUIRE_CHECKER(identify, "dcraw");
    EXPECT_NE(identify.output.find("Camera: Norvane NV-0420-rev2"), std::string::npos) << identify.output;
    EXPECT_NE(identify.output.find(std::string("Filter pattern: ") + kFilters[phase]), std::string::npos)
        << identify.output;
    // The samples as dcraw reads them: 16-bit grey, unscaled.
    CheckerRun dump = run_checker("dcraw", {"-D", "-4", "-T", "-c", path});
    ASSERT_EQ(dump.status, 0);
    TIFF *tif = nullptr;
    std::string tiffPath = dir.path() + "/raw.tiff";
    FILE *f = fopen(tiffPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(dump.output.data(), 1, dump.output.size(), f);
    fclose(f);
    tif = TIFFOpen(tiffPath.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<uint16_t> row(W);
    for (uint32_t y = 0; y < H; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
        for (int x = 0; x < W; ++x) {
            size_t i = y * W + static_cast<size_t>(x);
            unsigned want = bits <= 8 ? raw[i] : raw[2 * i] | raw[2 * i + 1] << 8;
            ASSERT_EQ(row[static_cast<size_t>(x)], want) << x << "," << y;
        }
    }
    TIFFClose(tif);
}

INSTANTIATE_TEST_SUITE_P(BitsAndPhases, DngDepthPhase,
                         ::testing::Combine(::testing::Values(8, 10, 12, 16), ::testing::Values(0u, 1u, 2u, 3u)));

TEST(Dng, ThumbnailIsSmallAndAColourMatrixIsAlwaysThere)
{
    TempFolder dir;
    std::string path = dir.path() + "/big.dng";
    std::vector<unsigned char> raw = frame(1200, 100, 10);
    // Saturation 0 makes the matrix singular; a first element of 0 marks it
    // as not given. Either way the file is written with the sRGB one alone.
    const double singular[3][3] = {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 1.0 / 3, 1.0 / 3}};
    const double swapped[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (const auto *given : {singular, swapped}) {
        dng_MetaData m = meta_for(1);
        std::copy(&given[0][0], &given[0][0] + 9, &m.colorMatrix[0][0]);
        ASSERT_EQ(CreateDngFile(path.c_str(), raw.data(), 1200, 100, 10, m), 0);
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        EXPECT_LE(std::max(w, h), 256u);
        EXPECT_GT(w, 0u);
        uint16_t n = 0;
        float *matrix = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COLORMATRIX1, &n, &matrix));
        ASSERT_EQ(n, 9);
        EXPECT_NEAR(matrix[0], 3.2406, 1e-3) << "inverse of the sRGB to XYZ matrix alone";
        EXPECT_NEAR(matrix[3], -0.9689, 1e-3);
        TIFFClose(tif);
    }
}

TEST(Dng, FailuresAnswerAndLeaveNoFile)
{
    TempFolder dir;
    std::vector<unsigned char> raw = frame(4, 4, 10);
    EXPECT_EQ(CreateDngFile("/nonexistent/dir/x.dng", raw.data(), 4, 4, 10, meta_for(0)), 1);
    EXPECT_EQ(CreateDngFile((dir.path() + "/deep.dng").c_str(), raw.data(), 4, 4, 20, meta_for(0)), 1);
    EXPECT_EQ(access((dir.path() + "/deep.dng").c_str(), F_OK), -1);
    void *pixels = nullptr;
    unsigned bytes = 0;
    int w = 0, h = 0, b = 0;
    dng_MetaData back{};
    std::string junk = dir.write("junk.dng", "not a tiff at all");
    EXPECT_EQ(dng_Read(junk.c_str(), &pixels, &bytes, &w, &h, &b, &back), -1);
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
    EXPECT_NE(exif.output.find("ExposureTime: 1/50"), std::string::npos) << exif.output;
}

struct FuseCase {
    const char *report, *serial;
};

class FuseSerial : public ::testing::TestWithParam<FuseCase> {};

TEST_P(FuseSerial, TheWordAfterFuseIdIsTheSerialNumber)
{
    EXPECT_EQ(std::string(FuseIdSerial(GetParam().report)), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(Reports, FuseSerial,
                         ::testing::Values(FuseCase{"Fuse report\nFuseID: 0123ABCD\nWafer: 7\n", "0123ABCD"},
                                           FuseCase{"Wafer: 7\nLot: 12\n", ""}, FuseCase{"FuseID: ", ""},
                                           FuseCase{nullptr, ""}));

} // namespace
