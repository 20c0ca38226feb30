#include "mippng.h"

#include "png_quiet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

void mm_PngQuietError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void mm_PngQuietWarning(png_structp, png_const_charp) {}

namespace {

constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr double kScreenGamma = 2.2;

uint32_t loadBE32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool hasSignature(const void *data, size_t length)
{
    return data && length >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

// One decode of a PNG held in memory. The read callback never passes the
// end of the data: libpng asking for more is a decode error.
class PngReader {
  public:
    PngReader(const void *data, size_t length) : m_data(static_cast<const unsigned char *>(data)), m_length(length) {}
    ~PngReader() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;

    // How a decode shapes the image before its rows are read; answers false
    // to refuse the image as it stands.
    struct Shape {
        virtual bool prepare(png_structp png, png_infop info) = 0;
        // the row address of image row y, given the decoded row length
        virtual unsigned char *row(png_uint_32 y, size_t rowBytes) = 0;
    };

    bool decode(Shape &shape);

  private:
    static void readData(png_structp png, png_bytep out, size_t count);
    bool readRows(Shape &shape);

    const unsigned char *m_data;
    size_t m_length;
    size_t m_pos = 0;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    std::vector<png_bytep> m_rows;
};

void PngReader::readData(png_structp png, png_bytep out, size_t count)
{
    auto *self = static_cast<PngReader *>(png_get_io_ptr(png));
    if (count > self->m_length - self->m_pos)
        png_error(png, "read past the end of the frame");
    std::memcpy(out, self->m_data + self->m_pos, count);
    self->m_pos += count;
}

bool PngReader::decode(Shape &shape)
{
    if (!hasSignature(m_data, m_length))
        return false;
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, mm_PngQuietError, mm_PngQuietWarning);
    if (!m_png)
        return false;
    m_info = png_create_info_struct(m_png);
    if (!m_info)
        return false;
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    png_set_read_fn(m_png, this, readData);
    png_read_info(m_png, m_info);
    if (!shape.prepare(m_png, m_info))
        return false;
    double fileGamma = 0.0;
    if (png_get_gAMA(m_png, m_info, &fileGamma))
        png_set_gamma(m_png, kScreenGamma, fileGamma);
    png_set_interlace_handling(m_png);
    png_read_update_info(m_png, m_info);
    return readRows(shape);
}

bool PngReader::readRows(Shape &shape)
{
    png_uint_32 height = png_get_image_height(m_png, m_info);
    size_t rowBytes = png_get_rowbytes(m_png, m_info);
    m_rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        m_rows[y] = shape.row(y, rowBytes);
        if (!m_rows[y])
            return false;
    }
    png_read_image(m_png, m_rows.data());
    return true;
}

bool fits(png_structp png, png_infop info, int width, int height)
{
    return width > 0 && height > 0 && png_get_image_width(png, info) <= png_uint_32(width) &&
           png_get_image_height(png, info) <= png_uint_32(height);
}

// 32-bit pixels, bytes blue, green, red and a filler or alpha byte.
struct RgbShape : PngReader::Shape {
    unsigned char *out;
    int inWidth, inHeight, outWidth, outHeight;

    RgbShape(unsigned char *o, int inW, int inH, int outW, int outH)
        : out(o), inWidth(inW), inHeight(inH), outWidth(outW), outHeight(outH)
    {
    }
    bool prepare(png_structp png, png_infop info) override
    {
        if (!fits(png, info, inWidth, inHeight) || !fits(png, info, outWidth, outHeight))
            return false;
        int colorType = png_get_color_type(png, info);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        png_set_strip_16(png);
        if (!(colorType & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(png);
        png_set_bgr(png);
        if (!(colorType & PNG_COLOR_MASK_ALPHA))
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        return true;
    }
    unsigned char *row(png_uint_32 y, size_t rowBytes) override
    {
        // a palette with transparency could still widen the pixels
        if (rowBytes > size_t(outWidth) * 4)
            return nullptr;
        return out + size_t(y) * size_t(outWidth) * 4;
    }
};

// Grey samples at one or two bytes, big-endian as the PNG stores them.
struct BayerShape : PngReader::Shape {
    unsigned char *out;
    int width, height;
    bool bytes;
    bool deep = false; // 16-bit samples, stored big-endian by the decoder
    png_uint_32 imageWidth = 0, imageHeight = 0;

    bool prepare(png_structp png, png_infop info) override
    {
        int colorType = png_get_color_type(png, info);
        if (!fits(png, info, width, height) || (colorType & ~PNG_COLOR_MASK_ALPHA) != PNG_COLOR_TYPE_GRAY)
            return false;
        imageWidth = png_get_image_width(png, info);
        imageHeight = png_get_image_height(png, info);
        int depth = png_get_bit_depth(png, info);
        deep = depth == 16 && !bytes;
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        png_set_strip_alpha(png);
        if (bytes)
            png_set_strip_16(png);
        else if (depth <= 8)
            png_set_filler(png, 0, PNG_FILLER_BEFORE);
        return true;
    }
    size_t stride() const { return bytes ? size_t(width) : 2 * size_t(width); }
    unsigned char *row(png_uint_32 y, size_t rowBytes) override
    {
        return rowBytes <= stride() ? out + size_t(y) * stride() : nullptr;
    }
};

int sampleShift(mi_image_types type)
{
    switch (type) {
    case MI_BAYER_10:
    case MI_BAYER_10_IHDR:
        return 6;
    case MI_BAYER_12:
    case MI_BAYER_12_HDR:
        return 4;
    case MI_BAYER_14:
    case MI_BAYER_14_HDR:
        return 2;
    default:
        return -1;
    }
}

// Big-endian PNG words become little-endian samples of the type's depth.
void rewriteSamples(unsigned char *out, size_t stride, png_uint_32 width, png_uint_32 height, int shift)
{
    for (png_uint_32 y = 0; y < height; ++y) {
        unsigned char *p = out + y * stride;
        for (png_uint_32 x = 0; x < width; ++x, p += 2) {
            unsigned v = unsigned(p[0]) << 8 | p[1];
            v >>= shift;
            p[0] = (unsigned char)(v & 0xFF);
            p[1] = (unsigned char)(v >> 8);
        }
    }
}

} // namespace

int PNG_rgb32(mip_context *, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    if (!in || !src || !out || !dst || out->type != MI_RGB32 || in->bytesPerRow <= 0 || in->height <= 0)
        return 1;
    PngReader reader(src, size_t(in->bytesPerRow) * size_t(in->height));
    RgbShape shape(static_cast<unsigned char *>(dst), in->width, in->height, out->width, out->height);
    return reader.decode(shape) ? 0 : 1;
}

int mm_ConvertPngRgb32(const void *png, size_t length, void *out, int width, int height)
{
    if (!png || !out)
        return 1;
    PngReader reader(png, length);
    RgbShape shape(static_cast<unsigned char *>(out), width, height, width, height);
    return reader.decode(shape) ? 0 : 1;
}

bool mm_PngImageSize(const void *png, size_t length, unsigned &width, unsigned &height)
{
    const auto *p = static_cast<const unsigned char *>(png);
    // the signature, then the header chunk's length, type, width and height
    if (!hasSignature(png, length) || length < 24 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return false;
    width = loadBE32(p + 16);
    height = loadBE32(p + 20);
    return true;
}

int mm_ConvertPngBayer(void *png, void *out, int width, int height, mi_image_types type, size_t length)
{
    if (!png || !out)
        return 1;
    PngReader reader(png, length);
    BayerShape shape;
    shape.out = static_cast<unsigned char *>(out);
    shape.width = width;
    shape.height = height;
    shape.bytes = type == MI_BAYER_8;
    if (!reader.decode(shape))
        return 1;
    int shift = sampleShift(type);
    // The unpacker reads every word type little-endian, the shifted types and
    // 16-bit Bayer alike: a 16-bit PNG left in its big-endian order would show
    // byte-swapped beside the raw frame of the same samples.
    if (shift >= 0 || shape.deep)
        rewriteSamples(shape.out, shape.stride(), shape.imageWidth, shape.imageHeight, std::max(shift, 0));
    return 0;
}

namespace {

// The length of the PNG stream up to and including its end chunk, or 0
// when a chunk would pass the limit before one: each chunk is its 4-byte
// length, type, data and CRC.
size_t streamLength(const unsigned char *data, size_t limit)
{
    size_t pos = sizeof kSignature;
    while (limit - pos >= 12) {
        uint32_t len = loadBE32(data + pos);
        if (len > limit - pos - 12)
            return 0;
        bool end = std::memcmp(data + pos + 4, "IEND", 4) == 0;
        pos += 12 + size_t(len);
        if (end)
            return pos;
    }
    return 0;
}

} // namespace

bool mip_UnpackPngFrame(void *frame, size_t frameBytes, void *scratch, size_t scratchBytes, int width, int height,
                        mi_image_types type)
{
    if (!hasSignature(frame, frameBytes))
        return true;
    if (!scratch)
        return false;
    size_t length = streamLength(static_cast<const unsigned char *>(frame), std::min(frameBytes, scratchBytes));
    if (length == 0)
        return false;
    std::memcpy(scratch, frame, length);
    // the conversion goes on from the frame whether or not the decode worked
    mm_ConvertPngBayer(scratch, frame, width, height, type, length);
    return true;
}
