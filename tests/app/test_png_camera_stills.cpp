// A PNG opened as a camera, grey (8 and 16 bits) and colour (RGB, palette,
// RGB with alpha), snapped in every format in the window: the raw files
// hold the samples the frame decodes to, as the view shows them, and open
// again as that frame; the colour files hold the picture; every ticked
// format is written or named with why it was not.
#include "demo_board_rig.h"

#include "image_fixtures.h"
#include "rgb_files.h"

#include "imageproc/mippng.h"

#include <QTemporaryDir>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The picture has 1200 pixels and an even width, so each bar is exactly 20 columns wide; the size
// check and the sampled points of the test follow from these two numbers.
constexpr int kWidth = 40, kHeight = 30;

// Both values go straight into the PNG header. The row writer sizes a sample as depth / 8 bytes,
// so only depths of 8 and 16 work here.
struct PngCase {
    const char *name;
    int colourType; // PNG_COLOR_TYPE_*
    int depth;
};

void PrintTo(const PngCase &c, std::ostream *os)
{
    *os << c.name;
}

// The picture: a red bar left of a blue one, each a smooth ramp, so that
// the file compresses well below a byte a pixel; grey takes the red level.
void pixel(int x, int y, unsigned &r, unsigned &g, unsigned &b)
{
    const bool left = x < kWidth / 2;
    // Over the rows the red level of the left bar runs from 180 to 187 and repeats, while the
    // right bar stays at 20; blue mirrors this with 20 and 200 to 207.
    r = left ? 180 + (y & 7) : 20;
    g = 30 + (x & 3);
    b = left ? 20 : 200 + (y & 7);
}

// A compressed PNG of the case, without gamma or colour-space chunks.
std::string write_case_png(const std::string &path, const PngCase &c)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return "cannot create " + path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no handlers of our own, libpng reports an error by jumping back to this point, and the
    // caller gets a message instead of the empty string that means success.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return "libpng failed";
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth, kHeight, c.depth, c.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
        // Index i stands for red i, green 255 - i and blue i / 2, so index 100 is (100, 155, 50).
        // decoded_samples() repeats this formula, and the two must change together.
        for (int i = 0; i < 256; ++i)
            palette.push_back(
                png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i / 2)});
        // The palette has to be set before png_write_info(), which writes it out ahead of the
        // image data.
        png_set_PLTE(png, info, palette.data(), 256);
    }
    png_write_info(png, info);
    const int channels = c.colourType == PNG_COLOR_TYPE_RGB ? 3 : c.colourType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
    // One row without padding: 40 bytes for 8-bit grey or palette, 80 for 16-bit grey, 120 for RGB
    // and 160 for RGBA.
    std::vector<png_byte> row(static_cast<size_t>(kWidth) * channels * (c.depth / 8));
    for (int y = 0; y < kHeight; ++y) {
        size_t at = 0;
        for (int x = 0; x < kWidth; ++x) {
            unsigned r, g, b;
            pixel(x, y, r, g, b);
            // Alpha runs from 128 to 167 across the row, so no pixel is opaque. The expected
            // samples leave alpha out, so a decoder that blended with it would fail the
            // comparison.
            unsigned values[4] = {r, g, b, 128u + static_cast<unsigned>(x)};
            // The palette index is highest in the last corner, 39 * 5 + 29 = 224, so it stays
            // within the 256 entries.
            if (channels == 1)
                values[0] = c.colourType == PNG_COLOR_TYPE_PALETTE ? (x * 5 + y) & 0xFF : r;
            for (int k = 0; k < channels; ++k) {
                // Multiplying by 257 repeats the byte in both halves, 180 becoming 0xB4B4, and
                // adding the row number makes the low bits vary as well. The largest result stays
                // far below 65536.
                unsigned v = c.depth == 16 ? values[k] * 257 + static_cast<unsigned>(y) : values[k];
                // PNG stores 16-bit samples with the high byte first.
                if (c.depth == 16)
                    row[at++] = static_cast<png_byte>(v >> 8);
                row[at++] = static_cast<png_byte>(v);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what is still buffered, so a failed last write shows up here and not as a
    // truncated picture later.
    return fclose(f) == 0 ? "" : "cannot close " + path;
}

// The samples the frame decodes to, as the view shows them: a grey PNG's
// mosaic (8 bits, or the top 12 of 16), a colour one's blue, green and red.
std::vector<uint8_t> decoded_samples(const PngCase &c)
{
    // The expectation is worked out from the same formulas as the file, without decoding anything,
    // so a decoding error cannot hide on both sides of the comparison.
    std::vector<uint8_t> out;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned r, g, b;
            pixel(x, y, r, g, b);
            if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
                const unsigned i = static_cast<unsigned>(x * 5 + y) & 0xFF;
                // Samples go out in the order blue, green, red, the reverse of the palette entry.
                out.insert(out.end(),
                           {static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i)});
            } else if (c.colourType != PNG_COLOR_TYPE_GRAY) {
                out.insert(out.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)});
            } else if (c.depth == 8) {
                out.push_back(static_cast<uint8_t>(r));
            } else {
                // Dropping four bits leaves 12: the first sample 0xB4B4 becomes 0xB4B, stored low
                // byte first as 4B 0B.
                const unsigned v = (r * 257 + static_cast<unsigned>(y)) >> 4;
                out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
            }
        }
    return out;
}

// A frame's bytes without the fourth byte of each colour pixel, no sample.
std::vector<uint8_t> samples_of(const std::vector<uint8_t> &frame, bool colour, size_t count)
{
    // A frame may be longer than the samples and is cut to their count. A shorter one is returned
    // as it is, and its length then makes the comparison fail.
    if (!colour)
        return std::vector<uint8_t>(frame.begin(), frame.begin() + static_cast<long>(std::min(count, frame.size())));
    std::vector<uint8_t> out;
    // Four bytes in give three out, so a 4800-byte frame yields the 3600 colour samples; an
    // incomplete last pixel is dropped.
    for (size_t i = 0; i + 3 < frame.size() && out.size() < count; i += 4)
        out.insert(out.end(), frame.begin() + static_cast<long>(i), frame.begin() + static_cast<long>(i + 3));
    return out;
}

// What the image-file camera plays of a file, decoded as the view decodes
// a PNG camera's frame.
std::vector<uint8_t> played(const std::string &path, bool colour, size_t count, std::string &why)
{
    // A file that cannot be opened or grabbed gives an empty result and a reason in `why`, so it
    // never equals the expected samples. Reasons left from before are cleared first, to report the
    // one of this file.
    mi_clearReason();
    ImageCamera camera(path);
    if (!camera.cam) {
        why = mi_firstReason();
        return {};
    }
    std::vector<uint8_t> frame;
    if (camera.grab(frame) != 0) {
        why = "no grab";
        return {};
    }
    const _mi_sensor_t *s = camera.sensor();
    unsigned pngWidth = 0, pngHeight = 0;
    // The frame of a colour PNG is still compressed and is decoded to four bytes a pixel, which
    // samples_of() later reduces to three.
    if (s->image_type == MI_PNG) {
        std::vector<uint8_t> pixels(4u * s->width * s->height);
        if (mm_ConvertPngRgb32(frame.data(), frame.size(), pixels.data(), int(s->width), int(s->height)) != 0)
            why = "the colour PNG does not decode";
        // A frame that can be read as a PNG is decoded to one or two bytes a pixel, as the sensor
        // says. Frames that match neither branch hold plain samples already and go on unchanged.
        frame = pixels;
    } else if (mm_PngImageSize(frame.data(), frame.size(), pngWidth, pngHeight)) {
        std::vector<uint8_t> samples(size_t{s->pixel_bytes} * s->width * s->height);
        if (mm_ConvertPngBayer(frame.data(), samples.data(), int(s->width), int(s->height),
                               static_cast<mi_image_types>(s->image_type), frame.size()) != 0)
            why = "the grey PNG does not decode";
        frame = samples;
    }
    return samples_of(frame, colour, count);
}

} // namespace

class PngCameraStill : public WindowTest, public ::testing::WithParamInterface<PngCase> {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        source = dir.path().toStdString() + "/picture.png";
        ASSERT_EQ(write_case_png(source, GetParam()), "");
        // The probe has to succeed first, because StartCamera() then picks the camera by its index
        // 0.
        ASSERT_EQ(CApBase::DeviceProbe(source.c_str()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
    }
    // Palette pictures count as colour, since they decode to three samples a pixel.
    bool colour() const { return GetParam().colourType != PNG_COLOR_TYPE_GRAY; }

    QTemporaryDir dir;
    std::string source;
};

TEST_P(PngCameraStill, EveryFormatHoldsTheDecodedFrameOrSaysWhyNot)
{
    const std::vector<uint8_t> samples = decoded_samples(GetParam());
    // Below 1200 bytes the file is smaller than the samples of even the 8-bit grey case, so its
    // compressed bytes cannot pass for them.
    ASSERT_LT(std::filesystem::file_size(source), size_t{kWidth} * kHeight) << "the PNG is not compressed";
    // A fatal failure inside the helper would only leave the helper; this macro ends the test too,
    // before it reads files that were not saved.
    ASSERT_NO_FATAL_FAILURE(
        app_rig::save_still(window, dir.path() + "/still",
                            {SAVE_RAW, SAVE_TXT, SAVE_HEX, SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_DNG, SAVE_RAW_PNG,
                             SAVE_24BPP_BMP, SAVE_48BPP_COLOR_TIFF, SAVE_PNG, SAVE_JPEG}));
    const std::string list(window->camera()->m_pDisplay->m_pCapture->m_strSavedFiles);
    const std::string still = dir.path().toStdString() + "/still0000";
    // The whole text is compared, so the order of the lines counts, and a format missing without a
    // reason fails the test as much as a wrong one.
    EXPECT_EQ(list, "still0000_info.txt\nstill0000.raw\nstill0000.tab\nstill0000.itx\n" +
                        (colour() ? std::string("still0000.ccr not written: CCR holds Bayer images only\n"
                                                "still0000.dxr not written: DXR holds Bayer images only\n"
                                                "still0000.dng not written: DNG holds Bayer images only\n"
                                                "still0000_raw.png not written: the raw PNG holds Bayer images only\n")
                                  : std::string("still0000.ccr\nstill0000.dxr\nstill0000.dng\nstill0000_raw.png\n")) +
                        "still0000.bmp\nstill0000.tif\nstill0000.png\nstill0000.jpg\n");
    // The RAW file is checked on its bytes here and once more below through the camera that
    // reopens it.
    const std::string raw = rgb_file_bytes(still + ".raw");
    EXPECT_TRUE(samples_of(std::vector<uint8_t>(raw.begin(), raw.end()), colour(), samples.size()) == samples)
        << "the RAW file does not hold the decoded frame";
    std::vector<std::string> files = {".raw", ".tab", ".itx"};
    // Colour cases skip these four, which the list above reports as not written.
    if (!colour())
        files.insert(files.end(), {".ccr", ".dxr", ".dng", "_raw.png"});
    for (const std::string &ext : files) {
        SCOPED_TRACE(ext);
        std::string why;
        EXPECT_TRUE(played(still + ext, colour(), samples.size(), why) == samples) << why;
    }
    const struct {
        const char *ext;
        RgbImage (*read)(const std::string &);
    } pictures[] = {{".png", read_rgb_png}, {".tif", read_rgb_tiff}, {".bmp", read_rgb_bmp}, {".jpg", read_rgb_jpeg}};
    for (const auto &[ext, read] : pictures) {
        const RgbImage img = read(still + ext);
        EXPECT_EQ(img.width, kWidth) << ext;
        EXPECT_EQ(img.height, kHeight) << ext;
        // Grey has no hue and the palette case does not draw the bars. The width is checked again
        // because at() is about to be given columns computed from kWidth.
        if (colour() && GetParam().colourType != PNG_COLOR_TYPE_PALETTE && img.width == kWidth) {
            // The points (10, 15) and (30, 15) lie in the middle of each bar. Red 187 against blue
            // 20 on the left, and 20 against 207 on the right, leave the margin of 60 ample room
            // for JPEG loss.
            const unsigned char *l = img.at(kWidth / 4, kHeight / 2), *r = img.at(kWidth * 3 / 4, kHeight / 2);
            EXPECT_GT(l[0], l[2] + 60) << ext << ": the left bar is not red";
            EXPECT_GT(r[2], r[0] + 60) << ext << ": the right bar is not blue";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngCameraStill,
                         ::testing::Values(PngCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8},
                                           PngCase{"Grey16", PNG_COLOR_TYPE_GRAY, 16},
                                           PngCase{"Rgb", PNG_COLOR_TYPE_RGB, 8},
                                           PngCase{"Palette", PNG_COLOR_TYPE_PALETTE, 8},
                                           PngCase{"Rgba", PNG_COLOR_TYPE_RGBA, 8}),
                         [](const ::testing::TestParamInfo<PngCase> &info) { return std::string(info.param.name); });
