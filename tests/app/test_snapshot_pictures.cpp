// A snapshot of an image-file camera of every image type the pipeline takes
// (Bayer of 8 to 16 bits, a grey sensor's Bayer, YCbCr, 24- and 48-bit RGB)
// in every colour format: each file decodes to the frame's picture, a red
// bar beside a blue one (a bright bar beside a dark one for grey), and says
// what the 8-bit colour image says, the 48-bit TIFF to within its rounding.
#include "demo_board_rig.h"

#include "image_fixtures.h"
#include "rgb_files.h"

#include "colorpipe/raw_formats.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kPictureWidth = 64, kPictureHeight = 32;

enum class PictureSource { Bayer, Grey, Ycbcr, Rgb24, Rgb48 };

struct PictureCase {
    const char *name;
    PictureSource source;
    int type; // of a Bayer file
    unsigned tiffBits;
};

void PrintTo(const PictureCase &c, std::ostream *os)
{
    *os << c.name;
}

// The left bar is red (bright for grey), the right one blue (dark).
unsigned bar_level(bool left, int channel, unsigned top, PictureSource source)
{
    if (source == PictureSource::Grey)
        return left ? top * 3 / 4 : top / 8;
    const bool lit = left ? channel == 0 : channel == 2;
    return lit ? top * 3 / 4 : top / 10;
}

// The file of the case, written as a user's file or a snapshot of ours.
std::string picture_source(const QTemporaryDir &dir, const PictureCase &c)
{
    const std::string base = dir.path().toStdString() + "/source";
    const int w = kPictureWidth, h = kPictureHeight;
    auto left = [w](int x) { return x < w / 2; };
    switch (c.source) {
    case PictureSource::Bayer:
    case PictureSource::Grey: {
        int bits = 0, bytes = 0;
        EXPECT_TRUE(MosaicSampleFormat(c.type, bits, bytes));
        const unsigned top = (1u << bits) - 1;
        std::string samples;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // phase 0: G R / B G
                const int channel = (y & 1) == (x & 1) ? 1 : y & 1 ? 2 : 0;
                const unsigned v = bar_level(left(x), channel, top, c.source);
                for (int b = 0; b < bytes; ++b)
                    samples += static_cast<char>(v >> (8 * b));
            }
        const std::string path = base + ".ccr";
        EXPECT_EQ(CreateCcrFile(path.c_str(), reinterpret_cast<const unsigned char *>(samples.data()), w, h, bits,
                                c.type, 0, 0),
                  0);
        return path;
    }
    case PictureSource::Ycbcr: {
        // Cb, Y, Cr, Y of each pixel pair: a red bar and a blue one.
        std::string bytes;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2)
                bytes += left(x) ? std::string{char(90), char(81), char(240), char(81)}
                                 : std::string{char(240), char(41), char(110), char(41)};
        std::ofstream(base + "_info.txt") << "Width = " << w << "\nHeight = " << h
                                          << "\nFormat = YCbCr\noutput = 16\nCbYCrY\n";
        std::ofstream(base + ".raw", std::ios::binary) << bytes;
        return base + ".raw";
    }
    case PictureSource::Rgb24: {
        BmpSpec spec;
        spec.width = w;
        spec.height = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int channel : {2, 1, 0})
                    spec.pixels.push_back(static_cast<uint8_t>(bar_level(left(x), channel, 255, c.source)));
        std::ofstream(base + ".bmp", std::ios::binary) << make_bmp(spec);
        return base + ".bmp";
    }
    case PictureSource::Rgb48: {
        TiffSpec spec;
        spec.width = w;
        spec.height = h;
        spec.samples = 3;
        spec.bits = 16;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int channel : {0, 1, 2}) {
                    const unsigned v = bar_level(left(x), channel, 65535, c.source);
                    spec.strip.push_back(static_cast<uint8_t>(v));
                    spec.strip.push_back(static_cast<uint8_t>(v >> 8));
                }
        std::ofstream(base + ".tif", std::ios::binary) << make_tiff(spec);
        return base + ".tif";
    }
    }
    return {};
}

class SnapshotPictures : public WindowTest, public ::testing::WithParamInterface<PictureCase> {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_EQ(CApBase::DeviceProbe(picture_source(dir, GetParam()).c_str()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
        if (GetParam().source == PictureSource::Grey)
            window->camera()->m_pColorPipe->SetState(MONOCHROME, 1);
    }

    // What is wrong with the picture at the middle of each bar; empty when
    // it shows the frame.
    std::string fault(const RgbImage &img) const
    {
        if (img.width != kPictureWidth || img.height != kPictureHeight)
            return "a picture of " + std::to_string(img.width) + " x " + std::to_string(img.height);
        const unsigned char *l = img.at(kPictureWidth / 4, kPictureHeight / 2);
        const unsigned char *r = img.at(kPictureWidth * 3 / 4, kPictureHeight / 2);
        auto text = [](const unsigned char *p) {
            return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        };
        bool right;
        if (GetParam().source == PictureSource::Grey) {
            auto grey = [](const unsigned char *p) { return std::abs(p[0] - p[1]) <= 3 && std::abs(p[1] - p[2]) <= 3; };
            right = grey(l) && grey(r) && l[1] > r[1] + 60;
        } else {
            right = l[0] > std::max(l[1], l[2]) + 40 && r[2] > std::max(r[0], r[1]) + 40;
        }
        return right ? "" : "bars " + text(l) + " and " + text(r);
    }
    // The greatest difference from the reference at the middle of the bars.
    static int apart(const RgbImage &img, const RgbImage &reference)
    {
        int most = 0;
        for (int x : {kPictureWidth / 4, kPictureWidth * 3 / 4})
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(img.at(x, kPictureHeight / 2)[c] -
                                               reference.at(x, kPictureHeight / 2)[c]));
        return most;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_P(SnapshotPictures, EveryColourFileHoldsTheFramesPicture)
{
    ASSERT_NO_FATAL_FAILURE(app_rig::save_still(window, dir.path() + "/still",
                                                {SAVE_24BPP_BMP, SAVE_48BPP_COLOR_TIFF, SAVE_PNG, SAVE_JPEG}));
    const std::string still = dir.path().toStdString() + "/still0000";
    EXPECT_EQ(std::string(window->camera()->m_pDisplay->m_pCapture->m_strSavedFiles),
              "still0000.bmp\nstill0000.tif\nstill0000.png\nstill0000.jpg\n");
    const RgbImage png = read_rgb_png(still + ".png");
    ASSERT_EQ(fault(png), "") << "the PNG";
    // Each file by the rounding its own form allows.
    const struct {
        const char *ext;
        std::function<RgbImage(const std::string &)> read;
        int tolerance;
    } files[] = {{".bmp", read_rgb_bmp, 0}, {".tif", read_rgb_tiff, GetParam().tiffBits == 16 ? 4 : 0},
                 {".jpg", read_rgb_jpeg, 16}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.ext);
        const RgbImage img = f.read(still + f.ext);
        ASSERT_EQ(fault(img), "");
        EXPECT_LE(apart(img, png), f.tolerance);
    }
    TIFF *tif = TIFFOpen((still + ".tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t bits = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits), 1);
    EXPECT_EQ(bits, GetParam().tiffBits);
    TIFFClose(tif);
}

INSTANTIATE_TEST_SUITE_P(
    Types, SnapshotPictures,
    ::testing::Values(PictureCase{"Bayer8", PictureSource::Bayer, MI_BAYER_8, 16},
                      PictureCase{"Bayer10", PictureSource::Bayer, MI_BAYER_10, 16},
                      PictureCase{"Bayer12", PictureSource::Bayer, MI_BAYER_12, 16},
                      PictureCase{"Bayer14", PictureSource::Bayer, MI_BAYER_14, 16},
                      PictureCase{"Bayer16", PictureSource::Bayer, MI_BAYER_16, 16},
                      PictureCase{"Grey12", PictureSource::Grey, MI_BAYER_12, 16},
                      PictureCase{"Ycbcr", PictureSource::Ycbcr, 0, 8}, PictureCase{"Rgb24", PictureSource::Rgb24, 0, 8},
                      PictureCase{"Rgb48", PictureSource::Rgb48, 0, 16}),
    [](const ::testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });
