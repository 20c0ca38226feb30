#include "raw_formats.h"

#include "safe_file.h"

#include "devicelib/mi_imagetypes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

uint32_t le32(const unsigned char *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
unsigned le16(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}
void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool is_420(int type)
{
    return type == MI_YUV420 || type == MI_M420;
}

// Pixel x of image row y of a 4:2:0 buffer: one value on even rows, two on
// odd rows (lines 3k+1 and 3k+2 hold two bytes per pixel of row 2k+1).
bool print_420(CSafeFile &f, const unsigned char *data, int width, int x, int y, const char *pair)
{
    const unsigned char *line = data + static_cast<size_t>(y / 2) * 3 * width;
    if (y % 2 == 0)
        return f.Print("%d", line[x]);
    const unsigned char *p = line + width + 2 * x;
    return f.Print(pair, p[0], p[1]);
}

// Stored bits per sample of the table footer: up to 8 as they are, 16 for 9
// to 16, else rounded up to a multiple of 16.
int stored_bits(int bits)
{
    if (bits <= 8)
        return bits;
    if (bits <= 16)
        return 16;
    return (bits + 15) / 16 * 16;
}

// Bytes of a pixel above 16 bits: a colour pixel of whole bytes keeps its
// own (24 bits 3), a mosaic sample (24 bits too) takes a 32-bit word.
size_t deep_pixel_bytes(int bits, int type)
{
    return bits % 8 == 0 && !mi_IsBayerImageType(type) ? static_cast<size_t>(bits) / 8 : 4;
}

// The value of a pixel above 16 bits: its first four bytes, or all of a
// 3-byte pixel, never a byte of the next pixel or past the frame.
int32_t deep_value(const unsigned char *p, size_t bytes)
{
    uint32_t v = 0;
    for (size_t k = 0; k < bytes && k < 4; ++k)
        v |= static_cast<uint32_t>(p[k]) << (8 * k);
    return static_cast<int32_t>(v);
}

// The pipeline's own working mosaics, in two's complement.
bool signed_mosaic(int type)
{
    return type == MI_BAYER_S12 || type == MI_BAYER_S24;
}

// Sample i of up to 16 bits: a byte, a 16-bit word, or the signed 12-bit
// mosaic's word with its sign, as the table and the ITX both write it.
bool print_sample(CSafeFile &f, const unsigned char *data, size_t i, int bits, int type)
{
    if (type == MI_BAYER_S12)
        return f.Print("%d", static_cast<int16_t>(le16(data + 2 * i)));
    if (bits > 8)
        return f.Print("%d", le16(data + 2 * i));
    return f.Print("%d", data[i]);
}

bool print_hex_value(CSafeFile &f, const unsigned char *data, int width, int x, int y, int bits, int type)
{
    if (is_420(type))
        return print_420(f, data, width, x, y, "%d\t%d");
    size_t i = static_cast<size_t>(y) * width + x;
    if (bits > 16) {
        const size_t bytes = deep_pixel_bytes(bits, type);
        return f.Print("%d", deep_value(data + bytes * i, bytes));
    }
    return print_sample(f, data, i, bits, type);
}

// Pixels of 16-bit words that are no mosaic samples: a YCbCr-10 pixel's
// two, a 16-bit RGB pixel's three.
int itx_words(int type)
{
    return type == MI_YCBCR_10 ? 2 : type == MI_RGB48 ? 3 : 0;
}

// Two bytes a pixel, each a value of its own: a YCbCr pixel's chroma and
// luma, a progressive-Bayer pixel's blue or red and green, a JPEG stream.
bool byte_pair_pixel(int type)
{
    return type == MI_YCBCR || type == MI_BGRG || mi_IsJpegImageType(type);
}

bool print_itx_value(CSafeFile &f, const unsigned char *data, int width, int x, int y, int bits, int type)
{
    size_t i = static_cast<size_t>(y) * width + x;
    bool bayer = mi_IsBayerImageType(type) != 0;
    if (bayer && bits > 16)
        return f.Print(signed_mosaic(type) ? "%d" : "%u", le32(data + 4 * i));
    if (bits == 32 || bits == 24) {
        const unsigned char *p = data + (bits / 8) * i;
        return f.Print("%d %d %d", p[0], p[1], p[2]);
    }
    if (bits == 16 && byte_pair_pixel(type)) {
        const unsigned char *p = data + 2 * i;
        return f.Print("%d %d", p[0], p[1]);
    }
    if (int words = itx_words(type)) {
        const unsigned char *p = data + 4 * i;
        if (words == 2)
            return f.Print("%d %d", le16(p), le16(p + 2));
        p = data + 6 * i;
        return f.Print("%d %d %d", le16(p), le16(p + 2), le16(p + 4));
    }
    if (is_420(type))
        return print_420(f, data, width, x, y, "%d %d");
    return print_sample(f, data, i, bits, type);
}

const char *pattern_name(int phase)
{
    switch (phase) {
    case 1:
        return "RGGB";
    case 2:
        return "BGGR";
    case 3:
        return "GBRG";
    default:
        return "GRBG";
    }
}

// Sample type name, maximum and the black level to write: the kind of the
// values the rows hold, whatever the pixel's bits.
const char *itx_sample_type(int bits, int type, int &black, unsigned long &maximum)
{
    bool bayer = mi_IsBayerImageType(type) != 0;
    maximum = bits >= 1 && bits < 32 ? (1UL << bits) - 1 : 0xFFFFFFFFUL;
    if (bayer && signed_mosaic(type)) {
        maximum = bits >= 2 && bits <= 32 ? (1UL << (bits - 1)) - 1 : 0x7FFFFFFFUL;
        return bits > 16 ? "int32" : "int16";
    }
    if (bayer && bits > 16)
        return "uint32";
    if (bayer && bits > 8)
        return "uint16";
    if (bits <= 8)
        return "uint8";
    black = 0;
    // A packed 16-bit RGB pixel is one word of its three channels.
    if (itx_words(type) || (bits == 16 && !byte_pair_pixel(type) && !is_420(type))) {
        maximum = 65535;
        return "uint16";
    }
    maximum = 255;
    return "uint8";
}

bool valid_size(const unsigned char *data, int width, int height)
{
    return data && width > 0 && height > 0;
}

using ValuePrinter = bool (*)(CSafeFile &, const unsigned char *, int, int, int, int, int);

// One line per row, the values separated by the separator; a failed print
// is remembered by the file and reported by its commit.
void print_rows(CSafeFile &f, const unsigned char *data, int width, int height, int bits, int type,
                const char *separator, ValuePrinter value)
{
    if (!valid_size(data, width, height))
        return;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x > 0)
                f.Print("%s", separator);
            value(f, data, width, x, y, bits, type);
        }
        f.Print("\n");
    }
}

} // namespace

bool MosaicSampleFormat(int type, int &bits, int &bytes)
{
    switch (type) {
    // A zoomed 8-bit mosaic holds bytes: two bytes a sample would be read
    // past the frame's end.
    case MI_BAYER_8:
    case MI_BAYER_8_ZOOM:
        bits = 8, bytes = 1;
        return true;
    case MI_BAYER_10:
    case MI_BAYER_10_ZOOM:
    case MI_BAYER_10_IHDR:
        bits = 10, bytes = 2;
        return true;
    case MI_BAYER_12:
    case MI_BAYER_12_HDR:
        bits = 12, bytes = 2;
        return true;
    case MI_BAYER_14:
    case MI_BAYER_14_HDR:
        bits = 14, bytes = 2;
        return true;
    case MI_BAYER_16:
        bits = 16, bytes = 2;
        return true;
    case MI_BAYER_20:
        bits = 20, bytes = 4;
        return true;
    case MI_BAYER_6:
        bits = 6, bytes = 1;
        return true;
    default:
        return false;
    }
}

bool JpegItxPixels(const unsigned char *stream, size_t size, int width, int height, std::vector<unsigned char> &pixels)
{
    const size_t holds = width > 0 && height > 0 ? 2 * static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    if (!stream || size > holds)
        return false;
    pixels.assign(stream, stream + size);
    pixels.resize(holds, 0);
    return true;
}

bool DxrHoldsCells(int width, int height)
{
    return width >= 2 && height >= 2;
}

const char *MosaicSampleMisfit(int type)
{
    if (type == MI_BAYER_STEREO)
        return "holds no stereo pairs";
    if (type == MI_BAYER_S12 || type == MI_BAYER_S24)
        return "holds no signed samples";
    return "holds Bayer images only";
}

int CreateRawFile(const char *path, const unsigned char *data, unsigned length, int *handle, int close)
{
    CSafeFile f;
    if (!f.Open(path)) {
        printf("Cannot open '%s'\n", path ? path : "");
        return 2;
    }
    int fd = f.Descriptor();
    if ((data && !f.Write(data, length)) || f.Commit() != 0) {
        printf("write '%s' failed, fd = %d\n", path, fd);
        return 3;
    }
    if (close && handle)
        *handle = 0;
    return 0;
}

void CloseVideoRawFile(int &) {}

void HexTableShape(int type, unsigned size, int &width, int &height, int &bits)
{
    if (mi_IsJpegImageType(type) || type == MI_Y400)
        width = static_cast<int>(size), height = 1, bits = 8;
    else if (type == MI_YCBCR || is_420(type))
        bits = 16;
    else if (type == MI_YCBCR_10)
        width *= 2, bits = 10;
    else if (type == MI_RGB48)
        width *= 3, bits = 16; // red, green and blue of each pixel
}

int CreateHexFile(const char *path, const unsigned char *data, int width, int height, int bits, int type)
{
    CSafeFile f;
    if (!f.Open(path))
        return 2;
    print_rows(f, data, width, height, bits, type, "\t", print_hex_value);
    f.Print("[CSV_FOOTERS]\nWidth = %d\nHeight = %d\nBpp = %d", width, height, stored_bits(bits));
    return f.Commit();
}

int CreateCcrFile(const char *path, const unsigned char *data, int width, int height, int, int type, int phase,
                  int black)
{
    int bits = 0, bytes = 0;
    if (!MosaicSampleFormat(type, bits, bytes))
        return 5;
    unsigned char header[336] = {};
    memcpy(header, "CCR\n", 4);
    put32(header + 4, 258);
    put32(header + 8, static_cast<uint32_t>(width));
    put32(header + 12, static_cast<uint32_t>(height));
    put32(header + 16, phase >= 0 && phase <= 3 ? 1 + 2 * phase : 1);
    put32(header + 20, static_cast<uint32_t>(bits));
    const double one = 1.0;
    memcpy(header + 24, &one, sizeof one);
    for (int i = 0; i < 4; ++i)
        put32(header + 48 + 4 * i, static_cast<uint32_t>(black));
    static const char creator[] = "This file was generated by Vistrel.";
    memcpy(header + 80, creator, sizeof creator);
    CSafeFile f;
    if (!f.Open(path))
        return 2;
    f.Write(header, sizeof header);
    if (valid_size(data, width, height))
        f.Write(data, static_cast<size_t>(width) * height * bytes);
    return f.Commit();
}

int CreateDxrFile(const char *path, const unsigned char *data, int width, int height, int, int type, int phase, int)
{
    int bits = 0, bytes = 0;
    if (!MosaicSampleFormat(type, bits, bytes) || !DxrHoldsCells(width, height))
        return 5;
    int pw = width / 2, ph = height / 2;
    unsigned char header[64] = {};
    memcpy(header, "DXR ", 4);
    snprintf(reinterpret_cast<char *>(header + 4), 16, "Bayer%d", phase >= 0 && phase <= 3 ? 3 - phase : 0);
    put32(header + 20, static_cast<uint32_t>(pw));
    put32(header + 24, static_cast<uint32_t>(ph));
    put32(header + 28, static_cast<uint32_t>(bits));
    put32(header + 36, 4);
    // The planes hold exactly what the header announces, so an odd last
    // row or column is left out and the file reads back.
    std::vector<unsigned char> planes;
    if (data) {
        planes.reserve(static_cast<size_t>(pw) * ph * 4 * bytes);
        for (int k = 0; k < 4; ++k)
            for (int r = 0; r < ph; ++r)
                for (int c = 0; c < pw; ++c) {
                    size_t i = static_cast<size_t>(2 * r + k / 2) * width + 2 * c + k % 2;
                    planes.insert(planes.end(), data + i * bytes, data + (i + 1) * bytes);
                }
    }
    CSafeFile f;
    if (!f.Open(path))
        return 2;
    f.Write(header, sizeof header);
    f.Write(planes.data(), planes.size());
    return f.Commit();
}

int CreateItxFile(const char *path, const unsigned char *data, int width, int height, int bits, int type, int phase,
                  int black)
{
    CSafeFile f;
    if (!f.Open(path))
        return 2;
    unsigned long maximum = 0;
    const char *sample = itx_sample_type(bits, type, black, maximum);
    f.Print("ITX[ITX]\n");
    f.Print("%d %d %s %s %d %lu  //  Creator: Vistrel\n", 2, 0, pattern_name(phase), sample, black, maximum);
    f.Print("ITX[ITX]\n");
    f.Print("%d %d 0 0\n", width, height);
    print_rows(f, data, width, height, bits, type, " ", print_itx_value);
    f.Print("End-of-picture @\n");
    return f.Commit();
}
