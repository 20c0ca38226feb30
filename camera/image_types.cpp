/*
 * Translates between an image type, its written name and its port format, and works out how many
 * bytes a pixel or a frame takes. The name lookups walk g_imagetype_table from the top and stop at
 * the first match. Frame sizes come by a chain: ImageTypeFrameBytes asks ImageTypePixelBits, which
 * tries its own short list before ImageTypeSymbolToBits reads the table. The functions keep no
 * state between calls.
 */
#include "image_types.h"
#include "devicelib/mi_ascii.h"

#include <cstring>

// Row order matters: the first row of a type gives its default name and its size, so BAYER-10
// stands before BAYER-8+2. IMAGETYPE_TABLE_ROWS must equal the number of rows, since a larger
// count would leave null names for ImageTypeNameToSymbol to compare.
const imagetype_entry_t g_imagetype_table[IMAGETYPE_TABLE_ROWS] = {
    {"", MI_UNKNOWN_IMAGE_TYPE, 0, 0},
    {"BAYER-6", MI_BAYER_6, 6, 1},
    {"BAYER-8", MI_BAYER_8, 8, 1},
    {"BAYER-10", MI_BAYER_10, 10, 1},
    {"BAYER-8+2", MI_BAYER_10, 8, 2},
    {"BAYER-10IHDR", MI_BAYER_10_IHDR, 10, 1},
    {"BAYER-12", MI_BAYER_12, 12, 1},
    {"BAYER-12HDR", MI_BAYER_12_HDR, 12, 1},
    {"BAYER-8+4", MI_BAYER_12, 8, 2},
    {"BAYER-14", MI_BAYER_14, 14, 1},
    {"BAYER-14HDR", MI_BAYER_14_HDR, 14, 1},
    {"BAYER-16", MI_BAYER_16, 16, 1},
    {"BAYER-20", MI_BAYER_20, 10, 2},
    {"BAYER-16+4", MI_BAYER_20, 16, 2},
    {"BAYER-STEREO", MI_BAYER_STEREO, 16, 1},
    {"YCBCR", MI_YCBCR, 8, 2},
    {"YCBCR-16", MI_YCBCR, 16, 1},
    {"YCBCR-10", MI_YCBCR_10, 10, 2},
    {"YCBCR-20", MI_YCBCR_10, 20, 1},
    {"YUV-420", MI_YUV420, 8, 2},
    {"M420", MI_M420, 8, 2},
    {"Y400", MI_Y400, 8, 1},
    {"RGB-565", MI_RGB565, 8, 2},
    {"RGB-555", MI_RGB555, 8, 2},
    {"RGB-555L", MI_RGB555L, 8, 2},
    {"RGB-555M", MI_RGB555M, 8, 2},
    {"RGB-444X", MI_RGB444X, 8, 2},
    {"RGB-X444", MI_RGBX444, 8, 2},
    {"RGB-332", MI_RGB332, 8, 1},
    {"RGB-24", MI_RGB24, 8, 3},
    {"RGB-32", MI_RGB32, 8, 4},
    {"RGB-48", MI_RGB48, 16, 3},
    {"BGRG", MI_BGRG, 16, 2},
    {"JPEG", MI_JPEG, 8, 2},
    {"JPEG-SPEEDTAGS", MI_JPEG_SPEEDTAGS, 8, 2},
    {"JPEG-ROT", MI_JPEG_ROT, 8, 2},
};

namespace {

// The device library's JPEG set; a JPEG stream's port format says nothing
// about its pixels.
bool is_jpeg_type(int type)
{
    return type == MI_JPEG || type == MI_JPEG_SPEEDTAGS || type == MI_JPEG_ROT;
}

void set_if(int *out, int value)
{
    if (out)
        *out = value;
}

bool row_matches(const imagetype_entry_t &row, int type, int bitsPerClock, int clocksPerPixel)
{
    if (row.type != type)
        return false;
    // Both values 0 accept any port format; with only one of them 0, the comparison below still
    // applies to both.
    if ((bitsPerClock == 0 && clocksPerPixel == 0) || is_jpeg_type(type))
        return true;
    return row.bitsPerClock == bitsPerClock && row.clocksPerPixel == clocksPerPixel;
}

void copy_name(char *buffer, int size, const char *name)
{
    if (!buffer || size <= 0)
        return;
    // strncpy writes no terminator when the name fills the buffer, so the last byte is set
    // afterwards: BAYER-10 in 6 bytes becomes BAYER.
    strncpy(buffer, name, static_cast<size_t>(size));
    buffer[size - 1] = 0;
}

} // namespace

int ImageTypeNameToSymbol(const char *name, int *bitsPerClock, int *clocksPerPixel)
{
    set_if(bitsPerClock, 0);
    set_if(clocksPerPixel, 0);
    if (!name || !*name)
        return MI_UNKNOWN_IMAGE_TYPE;
    for (const imagetype_entry_t &row : g_imagetype_table) {
        if (osal_stricmp(row.name, name) == 0) {
            set_if(bitsPerClock, row.bitsPerClock);
            set_if(clocksPerPixel, row.clocksPerPixel);
            return row.type;
        }
    }
    return MI_UNKNOWN_IMAGE_TYPE;
}

int ImageTypeSymbolToName(char *buffer, int size, int type, int bitsPerClock, int clocksPerPixel)
{
    for (const imagetype_entry_t &row : g_imagetype_table) {
        if (row_matches(row, type, bitsPerClock, clocksPerPixel)) {
            copy_name(buffer, size, row.name);
            return 1;
        }
    }
    copy_name(buffer, size, "");
    return 0;
}

int ImageTypeSymbolToBits(int type, unsigned *bitsPerPixel, unsigned *bytesPerPixel)
{
    // The unknown type takes row 0 and succeeds with 0 bits and 0 bytes.
    const imagetype_entry_t *found = type == MI_UNKNOWN_IMAGE_TYPE ? &g_imagetype_table[0] : nullptr;
    for (int i = 1; !found && i < IMAGETYPE_TABLE_ROWS; ++i)
        if (g_imagetype_table[i].type == type)
            found = &g_imagetype_table[i];
    if (!found)
        return 0;
    // Each clock is stored in whole bytes, and 3 become 4. MI_BAYER_20 takes its first row, 10
    // bits in 2 clocks: 2 bytes a clock, so 20 bits in 4 bytes.
    unsigned bytesPerClock = (static_cast<unsigned>(found->bitsPerClock) + 7) / 8;
    if (bytesPerClock >= 3)
        bytesPerClock = 4;
    if (bitsPerPixel)
        *bitsPerPixel = static_cast<unsigned>(found->bitsPerClock * found->clocksPerPixel);
    if (bytesPerPixel)
        *bytesPerPixel = bytesPerClock * static_cast<unsigned>(found->clocksPerPixel);
    return 1;
}

int ImageTypePixelBits(int type, unsigned *bitsPerPixel, unsigned *bytesPerPixel)
{
    // Types the table names no row for, and the progressive-Bayer row, whose
    // 16 bits a clock would make 4 bytes a pixel: every family sends it as
    // 8 bits in 2 clocks, blue and green then red and green.
    static const struct {
        int type;
        unsigned bits, bytes;
    } delivered[] = {{MI_BAYER_8_ZOOM, 8, 1}, {MI_BAYER_10_ZOOM, 10, 2}, {MI_BAYER_S12, 12, 2},
                     {MI_PNG, 32, 4},         {MI_BAYER_S24, 24, 4},    {MI_BGRG, 16, 2}};
    for (const auto &row : delivered)
        if (row.type == type) {
            if (bitsPerPixel)
                *bitsPerPixel = row.bits;
            if (bytesPerPixel)
                *bytesPerPixel = row.bytes;
            return 1;
        }
    return ImageTypeSymbolToBits(type, bitsPerPixel, bytesPerPixel);
}

unsigned long long ImageTypeFrameBytes(int type, int width, int height)
{
    unsigned bytes = 0;
    // JPEG types have table rows and would get a size, so they are turned away explicitly. The
    // unknown type passes with 0 bytes a pixel, which makes the product 0.
    if (width <= 0 || height <= 0 || is_jpeg_type(type) || !ImageTypePixelBits(type, nullptr, &bytes))
        return 0;
    if (type == MI_YUV420 || type == MI_M420)
        return static_cast<unsigned long long>(Yuv420ImageSize(width, height));
    return static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * bytes;
}

int Yuv420ImageSize(int width, int height)
{
    if (width < 0 || height < 0)
        return 0;
    // Two lines together take 3 bytes per column, and an odd last line adds one byte per column: 4
    // x 3 gives 12 + 4 = 16. The sum is made in long long, which holds even the largest int sizes,
    // before the limit check.
    long long size = static_cast<long long>(width) * 3 * (height / 2) + (height % 2 ? width : 0);
    return size > 0x7fffffff ? 0 : static_cast<int>(size);
}

ImageTypePairs ImageTypePixelPairs(int type)
{
    const bool fourTwoZero = type == MI_YUV420 || type == MI_M420;
    return {fourTwoZero || type == MI_YCBCR || type == MI_YCBCR_10 || type == MI_BGRG, fourTwoZero};
}
