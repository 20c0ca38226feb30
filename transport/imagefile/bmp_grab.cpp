// The image-file camera's grab: the loaded frame copied into the caller's
// buffer, converted to the image type the camera is currently set to.
#include "bmp_util.h"

#include <algorithm>
#include <cstring>

namespace {

const char kStep[] = "_BMP_grabFrame";

struct grab_t {
    _mi_camera_t *cam;
    bmp_image_t *img;
    unsigned char *buffer;
    mi_u32 size;
    mi_u32 rows; // rows both the image and the sensor have
    bool bayer;
    mi_u32 type;
};

int grab_fail(int line)
{
    return bmp_fail(kStep, line);
}

inline uint64_t min64(uint64_t a, uint64_t b)
{
    return a < b ? a : b;
}

// A Bayer camera deeper than 8 bits, or a 48-bit colour camera, wants the
// 16-bit samples when the reader kept them; a shallower Bayer camera than
// 8 bits wants its bytes too.
bool wants_wide(const grab_t &g)
{
    return g.bayer ? g.cam->sensor->pixel_bits > 8 : g.type == MI_RGB48;
}

int copy_block(const grab_t &g, mi_u32 *delivered)
{
    const void *block = g.img->data;
    mi_u32 blockSize = g.img->dataSize;
    if (g.img->wide && wants_wide(g)) {
        block = g.img->wide;
        blockSize = g.img->wideSize;
    }
    mi_u32 n = static_cast<mi_u32>(min64(g.size, blockSize));
    memcpy(g.buffer, block, n);
    *delivered = n;
    return 0;
}

// Copies whole rows while both the caller's buffer and the source hold them.
int copy_rows(const grab_t &g, const void *source, mi_u32 sourceSize, uint64_t dstRow, uint64_t srcRow,
              mi_u32 *delivered, int line)
{
    uint64_t len = min64(dstRow, srcRow);
    if (len == 0)
        return grab_fail(line);
    uint64_t rows = min64(g.rows, g.size / dstRow);
    const auto *src = static_cast<const unsigned char *>(source);
    uint64_t r = 0;
    for (; r < rows; ++r) {
        uint64_t offset = r * srcRow;
        if (offset > sourceSize || len > sourceSize - offset)
            break;
        memcpy(g.buffer + r * dstRow, src + offset, len);
    }
    *delivered = static_cast<mi_u32>(r * dstRow);
    return 0;
}

int copy_sample_rows(const grab_t &g, mi_u32 *delivered)
{
    const _mi_sensor_t *s = g.cam->sensor;
    const bmp_image_t *img = g.img;
    if (!g.bayer || img->stride == 0)
        return copy_block(g, delivered);
    if (s->pixel_bits > 16)
        return copy_rows(g, img->data, img->dataSize, uint64_t{s->width} * 4, uint64_t{img->stride} * 4, delivered,
                         3621);
    if (wants_wide(g) && img->wide)
        return copy_rows(g, img->wide, img->wideSize, uint64_t{s->width} * 2, uint64_t{img->stride} * 2, delivered,
                         3642);
    return copy_rows(g, img->data, img->dataSize, uint64_t{s->width} * s->pixel_bytes, img->stride, delivered, 3668);
}

// ---- colour pixels to a GRBG mosaic ------------------------------------------

enum { RED = 0, GREEN = 1, BLUE = 2 };

int grbg_channel(uint64_t row, uint64_t col)
{
    if (row % 2 == 0)
        return col % 2 == 0 ? GREEN : RED;
    return col % 2 == 0 ? BLUE : GREEN;
}

// Bits of the mosaic sample a Bayer type holds; 0 for types we cannot make.
int mosaic_bits(mi_u32 type)
{
    switch (type) {
    case MI_BAYER_8:
        return 8;
    case MI_BAYER_10:
        return 10;
    case MI_BAYER_12:
        return 12;
    case MI_BAYER_14:
        return 14;
    default:
        return 0;
    }
}

// One sample of the colour pixel at (row, col), scaled to the mosaic's bits:
// 8-bit channels are widened by repeating their high bits in the low ones,
// so that full scale stays full scale (255 becomes 1023 at 10 bits).
mi_u32 colour_sample(const bmp_image_t *img, uint64_t offset, int channel, int bits)
{
    if (img->format == MI_RGB32) {
        mi_u32 v = img->data[offset + static_cast<uint64_t>(2 - channel)];
        return (v << (bits - 8)) | (v >> (16 - bits));
    }
    uint16_t v;
    memcpy(&v, img->data + offset + 2 * static_cast<uint64_t>(channel), 2);
    return static_cast<mi_u32>(v) >> (16 - bits);
}

void put_sample(unsigned char *dst, uint64_t index, mi_u32 v, int bits)
{
    if (bits == 8) {
        dst[index] = static_cast<unsigned char>(v);
        return;
    }
    uint16_t w = static_cast<uint16_t>(v);
    memcpy(dst + 2 * index, &w, 2);
}

struct colour_walk_t {
    uint64_t cols;
    uint64_t srcRow;   // bytes from one source row to the next
    uint64_t srcPixel; // bytes per source pixel
};

colour_walk_t colour_walk(const grab_t &g, uint64_t width)
{
    const bmp_image_t *img = g.img;
    colour_walk_t w;
    w.cols = min64(img->width, width);
    w.srcPixel = img->format == MI_RGB32 ? 4 : 6;
    w.srcRow = img->format == MI_RGB32 ? img->stride : (img->stride & ~1u);
    return w;
}

// The source must hold every pixel the walk will read.
bool walk_inside(const grab_t &g, const colour_walk_t &w)
{
    if (g.rows == 0 || w.cols == 0)
        return true;
    uint64_t last = (g.rows - 1) * w.srcRow + w.cols * w.srcPixel;
    return last <= g.img->dataSize;
}

int resample_to_mosaic(const grab_t &g, mi_u32 *delivered)
{
    int bits = mosaic_bits(g.type);
    if (bits == 0)
        return grab_fail(__LINE__); // delivering nothing must not pass as a frame
    uint64_t width = g.cam->sensor->width;
    uint64_t dstRow = width * (bits == 8 ? 1 : 2);
    if (uint64_t{g.rows} * dstRow > g.size)
        return grab_fail(3683);
    colour_walk_t w = colour_walk(g, width);
    if (!walk_inside(g, w))
        return grab_fail(__LINE__);
    for (uint64_t r = 0; r < g.rows; ++r)
        for (uint64_t c = 0; c < w.cols; ++c)
            put_sample(g.buffer, r * width + c,
                       colour_sample(g.img, r * w.srcRow + c * w.srcPixel, grbg_channel(r, c), bits), bits);
    *delivered = static_cast<mi_u32>(g.rows * dstRow);
    return 0;
}

// Colour pixels to 24- or 32-bit blue, green, red pixels of a colour camera.
int colour_to_colour(const grab_t &g, int outBytes, mi_u32 *delivered)
{
    colour_walk_t w = colour_walk(g, g.cam->sensor->width);
    uint64_t dstRow = w.cols * static_cast<uint64_t>(outBytes);
    if (uint64_t{g.rows} * dstRow > g.size)
        return grab_fail(__LINE__);
    if (!walk_inside(g, w))
        return grab_fail(__LINE__);
    for (uint64_t r = 0; r < g.rows; ++r) {
        for (uint64_t c = 0; c < w.cols; ++c) {
            unsigned char *dst = g.buffer + r * dstRow + c * static_cast<uint64_t>(outBytes);
            uint64_t src = r * w.srcRow + c * w.srcPixel;
            for (int ch = 0; ch < 3; ++ch)
                dst[ch] = static_cast<unsigned char>(colour_sample(g.img, src, 2 - ch, 8));
            if (outBytes == 4)
                dst[3] = 255;
        }
    }
    *delivered = static_cast<mi_u32>(g.rows * dstRow);
    return 0;
}

int convert_colour(const grab_t &g, mi_u32 *delivered)
{
    if (g.bayer)
        return resample_to_mosaic(g, delivered);
    if (g.type == MI_RGB24)
        return colour_to_colour(g, 3, delivered);
    if (g.img->format == MI_RGB48 && g.type == MI_RGB32)
        return colour_to_colour(g, 4, delivered);
    const _mi_sensor_t *s = g.cam->sensor;
    return copy_rows(g, g.img->data, g.img->dataSize, uint64_t{s->width} * s->pixel_bytes, g.img->stride, delivered,
                     3668);
}

int deliver(const grab_t &g, mi_u32 *delivered)
{
    switch (g.img->format) {
    case MI_UNKNOWN_IMAGE_TYPE:
    case MI_JPEG:
    case MI_PNG:
    case MI_JPEG_SPEEDTAGS:
    case MI_JPEG_ROT:
        return copy_block(g, delivered);
    case MI_BAYER_8:
        return copy_sample_rows(g, delivered);
    case MI_RGB32:
    case MI_RGB48:
        return convert_colour(g, delivered);
    default:
        return grab_fail(3678);
    }
}

} // namespace

int _BMP_grabFrame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 bufferSize)
{
    bmp_image_t *img = bmp_image(cam);
    _mi_frame_data_t &frame = img->frameData;
    memset(&frame, 0, sizeof frame);
    frame.data[1] = bufferSize;
    if (!buffer || !img->data)
        return grab_fail(3570);
    const _mi_sensor_t *s = cam->sensor;
    grab_t g{cam,
             img,
             buffer,
             bufferSize,
             std::min<mi_u32>(img->height, s->height),
             mi_IsBayerImageType(static_cast<int>(s->image_type)) != 0,
             s->image_type};
    mi_u32 delivered = 0;
    int rc = deliver(g, &delivered);
    if (rc != 0)
        return rc;
    frame.data[2] = delivered;
    frame.data[404] = delivered;
    return 0;
}
