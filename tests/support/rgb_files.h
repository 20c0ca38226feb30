// Colour image files read back as red, green and blue bytes a pixel, top row
// first, through the libraries readers use (libpng, libtiff, libjpeg) and,
// for a 24-bit bitmap, by its published layout. An empty image when the file
// cannot be read as one. The program links PNG, TIFF and JPEG.
#pragma once

#include "jpeg_fixture.h"

#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;
    const unsigned char *at(int x, int y) const { return &bytes[(size_t(y) * width + x) * 3]; }
};

// From blue, green, red and a fourth byte a pixel.
inline RgbImage rgb_from_bgr0(const unsigned char *bgr0, int width, int height)
{
    RgbImage img{width, height, std::vector<unsigned char>(size_t(width) * height * 3)};
    for (size_t i = 0; i < size_t(width) * height; ++i)
        for (int c = 0; c < 3; ++c)
            img.bytes[3 * i + c] = bgr0[4 * i + 2 - c];
    return img;
}

inline std::string rgb_file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline RgbImage read_rgb_png(const std::string &path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    RgbImage img;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return img;
    png.format = PNG_FORMAT_RGB;
    img.bytes.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.bytes.data(), 0, nullptr))
        return RgbImage{};
    img.width = int(png.width);
    img.height = int(png.height);
    return img;
}

// Every sample of a PNG's rows as libpng reads them, 16-bit ones as their
// value; ok false when the file cannot be read as a PNG.
struct PngSamples {
    bool ok = false;
    unsigned width = 0, height = 0;
    int depth = 0, type = 0;
    std::vector<unsigned> samples;
};

inline PngSamples read_png_samples(const std::string &path)
{
    PngSamples out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return PngSamples{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.depth = png_get_bit_depth(png, info);
    out.type = png_get_color_type(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<unsigned char> data(rowBytes * out.height);
    for (unsigned y = 0; y < out.height; ++y)
        png_read_row(png, data.data() + y * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    if (out.depth == 16)
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            out.samples.push_back(data[i] << 8 | data[i + 1]);
    else
        out.samples.assign(data.begin(), data.end());
    out.ok = true;
    return out;
}

// libtiff's 8-bit reading: the high byte of a 16-bit sample.
inline RgbImage read_rgb_tiff(const std::string &path)
{
    RgbImage img;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return img;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    if (w && h && TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        img = RgbImage{int(w), int(h), std::vector<unsigned char>(size_t(w) * h * 3)};
        for (size_t i = 0; i < raster.size(); ++i) {
            img.bytes[3 * i] = static_cast<unsigned char>(TIFFGetR(raster[i]));
            img.bytes[3 * i + 1] = static_cast<unsigned char>(TIFFGetG(raster[i]));
            img.bytes[3 * i + 2] = static_cast<unsigned char>(TIFFGetB(raster[i]));
        }
    }
    TIFFClose(tif);
    return img;
}

inline RgbImage read_rgb_jpeg(const std::string &path)
{
    const std::string f = rgb_file_bytes(path);
    unsigned w = 0, h = 0;
    const Bytes bgr0 = f.empty() ? Bytes() : referenceBgr0(Bytes(f.begin(), f.end()), &w, &h);
    if (bgr0.empty() || bgr0.size() != size_t(w) * h * 4)
        return RgbImage{};
    return rgb_from_bgr0(bgr0.data(), int(w), int(h));
}

// A 24-bit bitmap: rows bottom-up, blue, green, red, padded to 4 bytes.
inline RgbImage read_rgb_bmp(const std::string &path)
{
    const std::string f = rgb_file_bytes(path);
    auto byte = [&f](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(f[at])); };
    auto le32 = [&byte](size_t at) { return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24; };
    if (f.size() < 54 || f.compare(0, 2, "BM") != 0 || (byte(28) | byte(29) << 8) != 24)
        return {};
    const int w = static_cast<int>(le32(18)), h = static_cast<int>(le32(22));
    const size_t offset = le32(10), row = (3 * size_t(w) + 3) & ~size_t{3};
    if (w <= 0 || h <= 0 || offset + row * h > f.size())
        return {};
    RgbImage img{w, h, std::vector<unsigned char>(size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                img.bytes[(size_t(y) * w + x) * 3 + c] =
                    static_cast<unsigned char>(f[offset + (h - 1 - y) * row + 3 * size_t(x) + 2 - c]);
    return img;
}
