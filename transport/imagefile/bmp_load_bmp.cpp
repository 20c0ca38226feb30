// Windows bitmaps: uncompressed 8-, 24- and 32-bit ones are played; any
// other is refused, naming its depth or compression.
#include "bmp_util.h"

#include <cstdio>
#include <cstring>

namespace {

const char kBmpStep[] = "_BMP_load_bmp";

// The header as the later steps use it. Once read_bitmap_header has returned 0, both sides are
// above zero and the rows, padding included, lie inside the file.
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

int refuse_compression(mi_u32 compression)
{
    // Indexed by the header's compression code. Entry 0 is null because code 0 means uncompressed,
    // and check_bitmap_kind does not call here for it.
    static const char *const names[] = {nullptr,
                                        "run-length encoded 8-bit indexes (RLE8)",
                                        "run-length encoded 4-bit indexes (RLE4)",
                                        "colour masks (bit fields)",
                                        "an embedded JPEG picture",
                                        "an embedded PNG picture",
                                        "colour masks with alpha (bit fields)"};
    char reason[160];
    if (compression < sizeof names / sizeof *names)
        snprintf(reason, sizeof reason, "its pixels are stored as %s; only uncompressed bitmaps can be played",
                 names[compression]);
    else
        snprintf(reason, sizeof reason,
                 "its pixels are stored compressed (compression %u); only uncompressed bitmaps can be played",
                 compression);
    return bmp_refuse(kBmpStep, __LINE__, reason);
}

// What the header says of the pixels must be what this reader plays.
int check_bitmap_kind(mi_u32 infoSize, mi_u32 planes, mi_u32 bits, mi_u32 compression)
{
    char reason[160];
    // The header size is tested first: for a shorter header the caller has read none of the other
    // fields, and their zeros would be reported as a wrong plane count.
    if (infoSize < 40) {
        snprintf(reason, sizeof reason,
                 "its header is of an old kind (%u bytes); only bitmaps with a header of 40 bytes or more can be "
                 "played",
                 infoSize);
        return bmp_refuse(kBmpStep, __LINE__, reason);
    }
    if (planes != 1) {
        snprintf(reason, sizeof reason, "its header gives %u colour planes where a bitmap has 1", planes);
        return bmp_refuse(kBmpStep, __LINE__, reason);
    }
    if (bits != 8 && bits != 24 && bits != 32) {
        snprintf(reason, sizeof reason, "it is a %u-bit bitmap; only 8-, 24- and 32-bit bitmaps can be played", bits);
        return bmp_refuse(kBmpStep, __LINE__, reason);
    }
    return compression != 0 ? refuse_compression(compression) : 0;
}

int read_bitmap_header(const bmp_file_t &file, bitmap_t &bm)
{
    mi_u32 magic = 0, planes = 0, compression = 0, w = 0, h = 0;
    // The two letters read as a little-endian word: 'B' (0x42) is the low byte and 'M' (0x4D) the
    // high one.
    if (!bmp_le16(file, 0, &magic) || magic != 0x4D42)
        return bmp_refuse(kBmpStep, __LINE__, "it is not a bitmap (BMP) file (it does not begin with \"BM\")");
    if (!bmp_le32(file, 10, &bm.dataOffset) || !bmp_le32(file, 14, &bm.infoSize))
        return bmp_refuse(kBmpStep, __LINE__, "its header is cut short by the end of the file");
    // These offsets count from the start of the file, 14 bytes before the info header, and hold
    // only for info headers of 40 bytes or more. A shorter one skips the reads and is refused by
    // the kind check below.
    if (bm.infoSize >= 40 &&
        (!bmp_le32(file, 18, &w) || !bmp_le32(file, 22, &h) || !bmp_le16(file, 26, &planes) ||
         !bmp_le16(file, 28, &bm.bits) || !bmp_le32(file, 30, &compression) || !bmp_le32(file, 46, &bm.colorsUsed)))
        return bmp_refuse(kBmpStep, __LINE__, "its header is cut short by the end of the file");
    if (check_bitmap_kind(bm.infoSize, planes, bm.bits, compression) != 0)
        return 1;
    // Both sides are signed in the file. Widening them to 64 bits before the sign is dropped lets
    // even a height of -2147483648 be negated without overflow.
    auto width = static_cast<int64_t>(static_cast<int32_t>(w));
    auto height = static_cast<int64_t>(static_cast<int32_t>(h));
    if (width <= 0 || height == 0) {
        char reason[120];
        snprintf(reason, sizeof reason, "its header gives no frame size (%lld x %lld)", static_cast<long long>(width),
                 static_cast<long long>(height));
        return bmp_refuse(kBmpStep, __LINE__, reason);
    }
    bm.topDown = height < 0;
    bm.width = static_cast<mi_u32>(width);
    bm.height = static_cast<mi_u32>(height < 0 ? -height : height);
    // Rows are padded to whole 32-bit words.
    bm.rowBytes = (bmp_mul(bm.width, bm.bits) + 31) / 32 * 4;
    // A 24-bit row 5 pixels wide has 120 bits, which round up to 4 words or 16 bytes, so 3 rows
    // need 48 bytes from dataOffset. read_bitmap_rows does no bounds checks of its own and depends
    // on this one.
    if (!bmp_inside(file, bm.dataOffset, bmp_mul(bm.rowBytes, bm.height)))
        return bmp_refuse(kBmpStep, __LINE__, "its pixels are cut short by the end of the file");
    return 0;
}

// A zero-filled table of 256 entries: an index past the colours the file
// defines reads black instead of memory after the table.
int read_palette(const bmp_file_t &file, const bitmap_t &bm, unsigned char table[256][4])
{
    memset(table, 0, 256 * 4);
    mi_u32 count = bm.colorsUsed ? bm.colorsUsed : 256; // 0 means 2^bits
    // The colour table follows the 14-byte file header and the info header, so it starts at byte
    // 54 when the latter has 40 bytes.
    uint64_t offset = 14 + uint64_t{bm.infoSize};
    char reason[160];
    // This limit also keeps the copy below within the 256 entries of the table.
    if (count > 256) {
        snprintf(reason, sizeof reason,
                 "its colour table is damaged (it gives %u colours where 8-bit pixels have at most 256)", count);
        return bmp_refuse(kBmpStep, __LINE__, reason);
    }
    if (!bmp_inside(file, offset, uint64_t{count} * 4))
        return bmp_refuse(kBmpStep, __LINE__, "its colour table is cut short by the end of the file");
    memcpy(table, file.bytes + offset, count * 4);
    // A fourth byte that is zero in every entry carries no alpha, and the colours are made opaque.
    // One nonzero byte is enough for all of them to be kept as stored.
    bool noAlpha = true;
    for (mi_u32 i = 0; i < count; ++i)
        noAlpha = noAlpha && table[i][3] == 0;
    for (mi_u32 i = 0; noAlpha && i < count; ++i)
        table[i][3] = 255;
    return 0;
}

// Expands each pixel to four bytes and writes the rows top-down whatever order the file has. The
// table is read for 8-bit pixels only.
void read_bitmap_rows(const bmp_file_t &file, const bitmap_t &bm, const unsigned char table[256][4], bmp_image_t *img)
{
    for (uint64_t i = 0; i < bm.height; ++i) {
        const unsigned char *src = file.bytes + bm.dataOffset + i * bm.rowBytes;
        // In a bottom-up file of 480 rows, the first stored row goes to row 479 and the last to
        // row 0.
        uint64_t row = bm.topDown ? i : bm.height - 1 - i;
        unsigned char *dst = img->data + row * img->stride;
        for (uint64_t x = 0; x < bm.width; ++x, dst += 4) {
            if (bm.bits == 8) {
                memcpy(dst, table[src[x]], 4);
            } else if (bm.bits == 24) {
                memcpy(dst, src + 3 * x, 3);
                dst[3] = 255;
            } else {
                // A 32-bit pixel keeps its own fourth byte, whereas a 24-bit one has none and gets
                // 255.
                memcpy(dst, src + 4 * x, 4);
            }
        }
    }
}

int load_bitmap(_mi_camera_t *cam, const bmp_file_t &file)
{
    bitmap_t bm{};
    unsigned char table[256][4];
    // Header and colour table are checked before any block is allocated. The table stays unset for
    // 24- and 32-bit files, which do not use it.
    if (read_bitmap_header(file, bm) != 0 || (bm.bits == 8 && read_palette(file, bm, table) != 0))
        return 1;
    bmp_image_t *img = bmp_image(cam);
    uint64_t stride = bmp_mul(4, bm.width);
    // The stride is stored in 32 bits, so a row of 1073741824 pixels, 4294967296 bytes, is already
    // too wide.
    if (!bmp_fits32(stride) || bmp_alloc_data(img, bmp_mul(stride, bm.height)) != 0)
        return bmp_fail(kBmpStep, 562);
    img->format = MI_RGB32;
    img->stride = static_cast<mi_u32>(stride);
    bmp_set_size(cam, bm.width, bm.height);
    // The result is ignored because a bitmap needs no side file. Size and type come from the
    // bitmap itself, but the call also clears the values of an earlier load and reads the black
    // level that _BMP_load_file applies afterwards.
    _parseInfoTxt(cam, img);
    // An 8-bit file is played as one-byte Bayer samples, while the image block still holds its
    // palette colours as RGB32.
    if (bm.bits == 8)
        bmp_set_type(cam, MI_BAYER_8, 1, 8, 8, 1);
    else
        bmp_set_type(cam, MI_RGB32, 4, 32, 8, 4);
    bmp_set_frame_buffer(cam); // fits: the data block has four bytes a pixel
    read_bitmap_rows(file, bm, table, img);
    return 0;
}

} // namespace

int _BMP_load_bmp(_mi_camera_t *cam)
{
    return bmp_load_with(cam, load_bitmap, kBmpStep, 528);
}
