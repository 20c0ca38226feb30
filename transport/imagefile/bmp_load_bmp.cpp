// Windows bitmaps (uncompressed 8-, 24- and 32-bit) and little-endian,
// uncompressed single-strip TIFF files.
#include "bmp_util.h"

#include <cstring>

namespace {

// ---- BMP ---------------------------------------------------------------------------

const char kBmpStep[] = "_BMP_load_bmp";

struct bitmap_t {
    mi_u32 dataOffset;
    mi_u32 infoSize;
    mi_u32 bits;
    mi_u32 colorsUsed;
    mi_u32 width;
    mi_u32 height;
    bool topDown; // a negative height stores the rows top-down
    uint64_t rowBytes;
};

int read_bitmap_header(const bmp_file_t &file, bitmap_t &bm)
{
    mi_u32 magic, planes, compression, w, h;
    if (!bmp_le16(file, 0, &magic) || !bmp_le32(file, 10, &bm.dataOffset) || !bmp_le32(file, 14, &bm.infoSize) ||
        !bmp_le32(file, 18, &w) || !bmp_le32(file, 22, &h) || !bmp_le16(file, 26, &planes) ||
        !bmp_le16(file, 28, &bm.bits) || !bmp_le32(file, 30, &compression) || !bmp_le32(file, 46, &bm.colorsUsed))
        return bmp_fail(kBmpStep, __LINE__, "Truncated BMP header");
    if (magic != 0x4D42 || bm.infoSize < 40 || planes != 1 || compression != 0 ||
        (bm.bits != 8 && bm.bits != 24 && bm.bits != 32))
        return bmp_fail(kBmpStep, __LINE__, "Unsupported BMP file");
    auto width = static_cast<int64_t>(static_cast<int32_t>(w));
    auto height = static_cast<int64_t>(static_cast<int32_t>(h));
    if (width <= 0 || height == 0)
        return bmp_fail(kBmpStep, __LINE__, "Unsupported BMP file");
    bm.topDown = height < 0;
    bm.width = static_cast<mi_u32>(width);
    bm.height = static_cast<mi_u32>(height < 0 ? -height : height);
    // Rows are padded to whole 32-bit words.
    bm.rowBytes = (bmp_mul(bm.width, bm.bits) + 31) / 32 * 4;
    if (!bmp_inside(file, bm.dataOffset, bmp_mul(bm.rowBytes, bm.height)))
        return bmp_fail(kBmpStep, __LINE__, "BMP pixel data missing");
    return 0;
}

// A zero-filled table of 256 entries: an index past the colours the file
// defines reads black instead of memory after the table.
int read_palette(const bmp_file_t &file, const bitmap_t &bm, unsigned char table[256][4])
{
    memset(table, 0, 256 * 4);
    mi_u32 count = bm.colorsUsed ? bm.colorsUsed : 256; // 0 means 2^bits
    uint64_t offset = 14 + uint64_t{bm.infoSize};
    if (count > 256 || !bmp_inside(file, offset, uint64_t{count} * 4))
        return bmp_fail(kBmpStep, __LINE__, "Bad BMP colour table");
    memcpy(table, file.bytes + offset, count * 4);
    bool noAlpha = true;
    for (mi_u32 i = 0; i < count; ++i)
        noAlpha = noAlpha && table[i][3] == 0;
    for (mi_u32 i = 0; noAlpha && i < count; ++i)
        table[i][3] = 255;
    return 0;
}

void read_bitmap_rows(const bmp_file_t &file, const bitmap_t &bm, const unsigned char table[256][4], bmp_image_t *img)
{
    for (uint64_t i = 0; i < bm.height; ++i) {
        const unsigned char *src = file.bytes + bm.dataOffset + i * bm.rowBytes;
        uint64_t row = bm.topDown ? i : bm.height - 1 - i;
        unsigned char *dst = img->data + row * img->stride;
        for (uint64_t x = 0; x < bm.width; ++x, dst += 4) {
            if (bm.bits == 8) {
                memcpy(dst, table[src[x]], 4);
            } else if (bm.bits == 24) {
                memcpy(dst, src + 3 * x, 3);
                dst[3] = 255;
            } else {
                memcpy(dst, src + 4 * x, 4);
            }
        }
    }
}

int load_bitmap(_mi_camera_t *cam, const bmp_file_t &file)
{
    bitmap_t bm{};
    unsigned char table[256][4];
    if (read_bitmap_header(file, bm) != 0 || (bm.bits == 8 && read_palette(file, bm, table) != 0))
        return 1;
    bmp_image_t *img = bmp_image(cam);
    uint64_t stride = bmp_mul(4, bm.width);
    if (!bmp_fits32(stride) || bmp_alloc_data(img, bmp_mul(stride, bm.height)) != 0)
        return bmp_fail(kBmpStep, 562);
    img->format = MI_RGB32;
    img->stride = static_cast<mi_u32>(stride);
    bmp_set_size(cam, bm.width, bm.height);
    _parseInfoTxt(cam, img);
    if (bm.bits == 8)
        bmp_set_type(cam, MI_BAYER_8, 1, 8, 8, 1);
    else
        bmp_set_type(cam, MI_RGB32, 4, 32, 8, 4);
    bmp_set_frame_buffer(cam); // fits: the data block has four bytes a pixel
    read_bitmap_rows(file, bm, table, img);
    return 0;
}

// ---- TIFF --------------------------------------------------------------------------

const char kTifStep[] = "_BMP_load_tif";

struct tiff_t {
    mi_u32 width, height, strip, bits, samples;
    mi_u32 strips, compression;
};

// A SHORT or LONG value held in the entry itself.
bool entry_value(const bmp_file_t &file, uint64_t entry, mi_u32 *value)
{
    mi_u32 type;
    if (!bmp_le16(file, entry + 2, &type))
        return false;
    if (type == 3)
        return bmp_le16(file, entry + 8, value);
    return type == 4 && bmp_le32(file, entry + 8, value);
}

// Bits per sample: one value in the entry, or three (colour) at its offset.
bool read_bits(const bmp_file_t &file, uint64_t entry, tiff_t &tif)
{
    mi_u32 offset;
    if (!bmp_le32(file, entry + 4, &tif.samples))
        return false;
    if (tif.samples == 1)
        return entry_value(file, entry, &tif.bits);
    return tif.samples == 3 && bmp_le32(file, entry + 8, &offset) && bmp_le16(file, offset, &tif.bits);
}

bool read_entry(const bmp_file_t &file, uint64_t entry, tiff_t &tif)
{
    mi_u32 tag;
    if (!bmp_le16(file, entry, &tag))
        return false;
    switch (tag) {
    case 256:
        return entry_value(file, entry, &tif.width);
    case 257:
        return entry_value(file, entry, &tif.height);
    case 258:
        return read_bits(file, entry, tif);
    case 259:
        return entry_value(file, entry, &tif.compression);
    case 273:
        return bmp_le32(file, entry + 4, &tif.strips) && entry_value(file, entry, &tif.strip);
    default:
        return true;
    }
}

int read_directory(const bmp_file_t &file, tiff_t &tif)
{
    mi_u32 order, magic, ifd, count;
    if (!bmp_le16(file, 0, &order) || !bmp_le16(file, 2, &magic) || order != 0x4949 || magic != 42 ||
        !bmp_le32(file, 4, &ifd))
        return bmp_fail(kTifStep, 2537);
    if (!bmp_le16(file, ifd, &count) || !bmp_inside(file, uint64_t{ifd} + 2, uint64_t{count} * 12))
        return bmp_fail(kTifStep, __LINE__, "Truncated TIFF directory");
    tif.compression = 1;
    for (uint64_t i = 0; i < count; ++i)
        if (!read_entry(file, uint64_t{ifd} + 2 + 12 * i, tif))
            return bmp_fail(kTifStep, __LINE__, "Bad TIFF directory entry");
    // Compressed or multi-strip data would be read as garbage pixels.
    if (!tif.width || !tif.height || tif.strips != 1 || tif.compression != 1 || (tif.bits != 8 && tif.bits != 16))
        return bmp_fail(kTifStep, __LINE__, "Unsupported TIFF file");
    return 0;
}

struct tiff_layout_t {
    mi_u32 pixelBytes; // in the file
    mi_u32 dataBytes;  // in the data block
    mi_u32 format;
    int line;
};

tiff_layout_t tiff_layout(const tiff_t &tif)
{
    if (tif.samples == 1)
        return tif.bits == 8 ? tiff_layout_t{1, 1, MI_BAYER_8, 2623} : tiff_layout_t{2, 1, MI_BAYER_8, 2648};
    return tif.bits == 8 ? tiff_layout_t{3, 4, MI_RGB32, 2712} : tiff_layout_t{6, 6, MI_RGB48, 2740};
}

void grey_type(_mi_camera_t *cam, bmp_image_t *img, uint64_t count)
{
    uint16_t largest = 0;
    for (uint64_t i = 0; i < count; ++i)
        largest = img->wide[i] > largest ? img->wide[i] : largest;
    mi_u32 bits = largest > 4095 ? 14 : largest > 1023 ? 12 : 10;
    bmp_set_type(cam, bits == 14 ? MI_BAYER_14 : bits == 12 ? MI_BAYER_12 : MI_BAYER_10, 2, bits, bits, 1);
    for (uint64_t i = 0; i < count; ++i)
        img->data[i] = bmp_clamp8(img->wide[i] >> (bits - 8));
}

void read_strip(_mi_camera_t *cam, const bmp_file_t &file, const tiff_t &tif, const tiff_layout_t &lay)
{
    bmp_image_t *img = bmp_image(cam);
    const unsigned char *src = file.bytes + tif.strip;
    uint64_t count = bmp_mul(tif.width, tif.height);
    if (lay.pixelBytes == 1) {
        bmp_set_type(cam, MI_BAYER_8, 1, 8, 8, 1);
        for (uint64_t i = 0; i < count; ++i) {
            img->data[i] = src[i];
            img->wide[i] = src[i];
        }
    } else if (lay.pixelBytes == 2) {
        for (uint64_t i = 0; i < count; ++i)
            img->wide[i] = static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        grey_type(cam, img, count);
    } else if (lay.pixelBytes == 3) {
        bmp_set_type(cam, MI_RGB32, 4, 32, 8, 4);
        for (uint64_t i = 0; i < count; ++i) {
            const unsigned char *p = src + 3 * i;
            unsigned char *d = img->data + 4 * i;
            const unsigned char bgra[4] = {p[2], p[1], p[0], 255};
            memcpy(d, bgra, 4);
        }
    } else {
        bmp_set_type(cam, MI_RGB48, 6, 48, 16, 3);
        memcpy(img->data, src, count * 6);
    }
}

int load_tiff(_mi_camera_t *cam, const bmp_file_t &file)
{
    tiff_t tif{};
    if (read_directory(file, tif) != 0)
        return 1;
    tiff_layout_t lay = tiff_layout(tif);
    uint64_t count = bmp_mul(tif.width, tif.height);
    if (!bmp_inside(file, tif.strip, bmp_mul(count, lay.pixelBytes)))
        return bmp_fail(kTifStep, lay.line, "TIFF strip missing");
    bmp_image_t *img = bmp_image(cam);
    if (bmp_alloc_data(img, bmp_mul(count, lay.dataBytes)) != 0 ||
        (lay.dataBytes == 1 && bmp_alloc_wide(img, bmp_mul(count, 2)) != 0))
        return bmp_fail(kTifStep, lay.line);
    img->format = lay.format;
    img->stride = tif.width * lay.dataBytes; // fits: the data block does
    read_strip(cam, file, tif, lay);
    bmp_set_size(cam, tif.width, tif.height);
    bmp_set_frame_buffer(cam);
    return 0;
}

} // namespace

int _BMP_load_bmp(_mi_camera_t *cam)
{
    return bmp_load_with(cam, load_bitmap, kBmpStep, 528);
}

int _BMP_load_tif(_mi_camera_t *cam)
{
    return bmp_load_with(cam, load_tiff, kTifStep, 2530);
}
