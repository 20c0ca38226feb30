// Grey PNG frames on their way to the view: decoded whatever their encoded
// length against the raw size, and never shown undecoded.
#include "pixel_rig.h"

#include "image_fixtures.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_imagetypes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct PngShown {
    int width = 0, height = 0, frames = 0;
    std::vector<unsigned char> rgb;

    static void Image(void *ctx, unsigned char *rgb, int, int width, int height, int stride)
    {
        auto *s = static_cast<PngShown *>(ctx);
        s->width = width, s->height = height;
        s->rgb.assign(rgb, rgb + static_cast<size_t>(stride) * height);
        ++s->frames;
    }
    void install(CDisplay &display)
    {
        display.m_pfnImage = Image;
        display.m_pImageContext = this;
    }
    // The picture without its fourth bytes, which no stage sets.
    std::vector<unsigned char> colours() const
    {
        std::vector<unsigned char> c;
        for (size_t i = 0; i < rgb.size(); ++i)
            if (i % 4 != 3)
                c.push_back(rgb[i]);
        return c;
    }
    // Pure Raw shows the frame's first width x height bytes as grey.
    std::vector<unsigned char> greys() const
    {
        std::vector<unsigned char> g;
        for (size_t i = 0; i < rgb.size(); i += 4)
            g.push_back(rgb[i]);
        return g;
    }
};

struct PngCase {
    const char *name;
    int width, height, depth;
};

void PrintTo(const PngCase &c, std::ostream *os)
{
    *os << c.name;
}

// Samples with no runs, which compress to more than their raw size (the
// fixture PNGs are stored, so every one is longer than its samples).
uint16_t sample_at(const PngCase &c, int x, int y)
{
    const unsigned v = (static_cast<unsigned>(x) * 97u + static_cast<unsigned>(y) * 61u + 13u) * 2654435761u >> 7;
    return static_cast<uint16_t>(c.depth == 8 ? v & 0xFF : v & 0xFFFF);
}

std::string png_of(const PngCase &c)
{
    std::vector<uint8_t> rows;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint16_t s = sample_at(c, x, y);
            if (c.depth == 16)
                rows.push_back(static_cast<uint8_t>(s >> 8));
            rows.push_back(static_cast<uint8_t>(s));
        }
    return make_png(static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height), 0, c.depth, rows);
}

// The samples the frame decodes to: the 16-bit ones at 12 bits, little-endian.
std::vector<unsigned char> decoded_samples(const PngCase &c)
{
    std::vector<unsigned char> bytes;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint16_t s = sample_at(c, x, y);
            if (c.depth == 8) {
                bytes.push_back(static_cast<unsigned char>(s));
            } else {
                bytes.push_back(static_cast<unsigned char>((s >> 4) & 0xFF));
                bytes.push_back(static_cast<unsigned char>(s >> 12));
            }
        }
    return bytes;
}

// What Pure Raw shows of them: their first width x height bytes.
std::vector<unsigned char> decoded_greys(const PngCase &c)
{
    std::vector<unsigned char> bytes = decoded_samples(c);
    bytes.resize(static_cast<size_t>(c.width) * c.height);
    return bytes;
}

class PngView : public ::testing::TestWithParam<PngCase> {};

const PngCase kPngCases[] = {{"Noise32x32", 32, 32, 8}, {"Tiny7x5", 7, 5, 8}, {"Grey16Bit8x4", 8, 4, 16}};

} // namespace

TEST_P(PngView, FrameLongerThanItsSamplesIsShownDecoded)
{
    const PngCase c = GetParam();
    const int type = c.depth == 8 ? MI_BAYER_8 : MI_BAYER_12;
    PixelRig rig(type, c.depth / 8, c.width, c.height);
    rig.pipe().SetState(PURE_RAW, 1);
    std::string png = png_of(c);
    ASSERT_GT(png.size(), static_cast<size_t>(rig.frame_bytes()));
    PngShown shown;
    shown.install(rig.display());
    auto *frame = reinterpret_cast<unsigned char *>(png.data());
    ASSERT_NE(rig.display().ColorPipe(frame, static_cast<unsigned>(png.size())), nullptr);
    EXPECT_EQ(shown.frames, 1);
    EXPECT_EQ(shown.width, c.width);
    EXPECT_EQ(shown.height, c.height);
    EXPECT_EQ(shown.greys(), decoded_greys(c));
    EXPECT_EQ(rig.display().m_LastUndecoded.load(), PngFrame::None);
    // Demosaiced, it is the picture its samples make when grabbed as they are.
    rig.pipe().SetState(PURE_RAW, 0);
    std::vector<unsigned char> samples = decoded_samples(c);
    ASSERT_NE(rig.display().ColorPipe(samples.data(), static_cast<unsigned>(samples.size())), nullptr);
    const std::vector<unsigned char> fromSamples = shown.colours();
    ASSERT_NE(rig.display().ColorPipe(frame, static_cast<unsigned>(png.size())), nullptr);
    EXPECT_EQ(shown.colours(), fromSamples);
    EXPECT_EQ(png, png_of(c)) << "the grabbed frame is not written";
}

INSTANTIATE_TEST_SUITE_P(Frames, PngView, ::testing::ValuesIn(kPngCases));

namespace {

struct BadPng {
    const char *name;
    std::string png;
    PngFrame reason;
};

void PrintTo(const BadPng &c, std::ostream *os)
{
    *os << c.name;
}

class UndecodablePng : public ::testing::TestWithParam<BadPng> {};

constexpr PngCase kGoodPng{"Good", 8, 6, 8};

// The signature and the header chunk of a good frame, its data broken.
std::string broken_data_png()
{
    const size_t header = 8 + 12 + 13;
    return png_of(kGoodPng).substr(0, header) + png_chunk("IDAT", std::string("\x78\x01\x07\xFF\xFF", 5)) +
           png_chunk("IEND", "");
}

} // namespace

// The view keeps the last good picture and is told why; the next good frame
// is shown again.
TEST_P(UndecodablePng, IsNotShownAndSaysWhy)
{
    PixelRig rig(MI_BAYER_8, 1, kGoodPng.width, kGoodPng.height);
    rig.pipe().SetState(PURE_RAW, 1);
    PngShown shown;
    shown.install(rig.display());
    std::string good = png_of(kGoodPng);
    std::string bad = GetParam().png;
    ASSERT_NE(rig.display().ColorPipe(reinterpret_cast<unsigned char *>(good.data()), unsigned(good.size())), nullptr);
    EXPECT_EQ(rig.display().ColorPipe(reinterpret_cast<unsigned char *>(bad.data()), unsigned(bad.size())), nullptr);
    EXPECT_EQ(shown.frames, 1) << "nothing shown in place of the last picture";
    EXPECT_EQ(rig.display().m_LastUndecoded.load(), GetParam().reason);
    ASSERT_NE(rig.display().ColorPipe(reinterpret_cast<unsigned char *>(good.data()), unsigned(good.size())), nullptr);
    EXPECT_EQ(shown.frames, 2);
    EXPECT_EQ(shown.greys(), decoded_greys(kGoodPng));
    EXPECT_EQ(rig.display().m_LastUndecoded.load(), PngFrame::None);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, UndecodablePng,
    ::testing::Values(BadPng{"OtherSize", png_of(PngCase{"Small", 4, 4, 8}), PngFrame::OtherSize},
                      BadPng{"BrokenData", broken_data_png(), PngFrame::Undecodable}));
