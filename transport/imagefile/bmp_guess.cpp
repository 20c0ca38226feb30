// Guessing a frame's size from its pixel count and its image type from its
// largest sample, for files that carry neither.
#include "bmp_util.h"

namespace {

// One row of the size table. Products of the two sides stay small: the last row, 4912 x 3686,
// gives 18105632, so they fit 32 bits with room to spare.
struct frame_size_t {
    mi_u32 width;
    mi_u32 height;
};

// Common sensor and video frame sizes, in order of pixel count; no two rows
// share a product, so a count names at most one size.
const frame_size_t kLikelySizes[] = {
    {88, 72},     {160, 120},   {160, 128},   {160, 130},   {188, 120},   {176, 144},   {200, 150},   {200, 152},
    {256, 192},   {256, 194},   {258, 194},   {320, 180},   {256, 256},   {320, 240},   {324, 243},   {324, 245},
    {320, 256},   {320, 258},   {376, 240},   {352, 288},   {320, 320},   {436, 243},   {436, 245},   {400, 300},
    {400, 302},   {408, 306},   {408, 308},   {480, 270},   {436, 327},   {436, 329},   {458, 344},   {458, 346},
    {480, 344},   {480, 346},   {576, 324},   {512, 384},   {512, 386},   {516, 388},   {640, 360},   {640, 480},
    {640, 488},   {648, 486},   {648, 488},   {652, 490},   {640, 512},   {640, 514},   {648, 520},   {720, 480},
    {720, 486},   {720, 487},   {722, 487},   {752, 480},   {720, 540},   {872, 486},   {872, 488},   {800, 600},
    {800, 602},   {808, 608},   {816, 612},   {816, 614},   {960, 540},   {872, 654},   {872, 656},   {916, 688},
    {916, 690},   {960, 688},   {960, 690},   {1152, 648},  {1000, 750},  {1000, 752},  {1024, 768},  {1024, 770},
    {1032, 768},  {1032, 776},  {1096, 822},  {1096, 824},  {1280, 720},  {1288, 728},  {1280, 800},  {1308, 844},
    {1344, 848},  {1280, 960},  {1280, 962},  {1280, 964},  {1288, 968},  {1296, 972},  {1296, 974},  {1296, 976},
    {1304, 980},  {1280, 1024}, {1280, 1026}, {1288, 1032}, {1440, 1080}, {1472, 1096}, {1744, 972},  {1744, 974},
    {1600, 1200}, {1600, 1202}, {1600, 1208}, {1608, 1208}, {1608, 1210}, {1632, 1224}, {1632, 1226}, {1920, 1080},
    {1928, 1088}, {1744, 1308}, {1744, 1310}, {1832, 1374}, {1832, 1376}, {1920, 1374}, {1920, 1376}, {2304, 1296},
    {2000, 1500}, {2000, 1502}, {2048, 1536}, {2048, 1538}, {2052, 1540}, {2064, 1536}, {2064, 1538}, {2056, 1544},
    {2048, 1552}, {2064, 1544}, {2064, 1552}, {2080, 1552}, {2082, 1580}, {2192, 1644}, {2192, 1646}, {2456, 1842},
    {2456, 1844}, {2592, 1944}, {2592, 1946}, {2604, 1942}, {2592, 1952}, {2600, 1952}, {2608, 1960}, {3264, 2448},
    {3264, 2450}, {3280, 2464}, {3488, 2616}, {3488, 2618}, {3664, 2748}, {3664, 2750}, {3840, 2748}, {3840, 2750},
    {4000, 3000}, {4000, 3002}, {4016, 3016}, {4096, 3072}, {4096, 3074}, {4208, 3120}, {4208, 3122}, {4384, 3288},
    {4384, 3290}, {4608, 3288}, {4608, 3290}, {4640, 3320}, {5024, 3332}, {4912, 3684}, {4912, 3686},
};

// What one image type means for storage and for the bus. In each row below, bits equals
// bitsPerClock times clocksPerPixel, for example 20 = 10 * 2; a new row should keep that.
struct type_row_t {
    mi_u32 type, bytes, bits, bitsPerClock, clocksPerPixel;
};

const type_row_t kBayer20 = {MI_BAYER_20, 4, 20, 10, 2};
const type_row_t kYcbcr = {MI_YCBCR, 2, 16, 8, 2};
const type_row_t kBayer14 = {MI_BAYER_14, 2, 14, 14, 1};
const type_row_t kBayer12 = {MI_BAYER_12, 2, 12, 12, 1};
// The same numbers as kBayer20 with another meaning: two 10-bit values per pixel, each in a 16-bit
// word of its own, hence 4 bytes.
const type_row_t kYcbcr10 = {MI_YCBCR_10, 4, 20, 10, 2};
const type_row_t kBayer10 = {MI_BAYER_10, 2, 10, 10, 1};

// Writes the type's five numbers in one go, so that the sensor's pixel format and the context's
// clocking cannot disagree. The frame size is left alone.
void apply(_mi_common_context_t *ctx, _mi_sensor_t *sensor, const type_row_t &row)
{
    sensor->image_type = row.type;
    sensor->pixel_bytes = row.bytes;
    sensor->pixel_bits = row.bits;
    ctx->bitsPerClock = row.bitsPerClock;
    ctx->clocksPerPixel = row.clocksPerPixel;
}

// Interleaved YCbCr holds two values per pixel: the values fill a known frame
// of half the width. The sensor takes that frame's size.
bool ycbcr_layout(_mi_sensor_t *sensor, mi_u32 width, mi_u32 height, mi_u32 count)
{
    // With count 614400 and a 1280 x 480 table, half the count names 640 x 480; 1280 is 2 * 640
    // and the heights agree, so the sensor becomes 640 x 480. A 960 x 640 table has the same count
    // but fails the width test.
    mi_u32 w = 0, h = 0;
    if (!_likely_dimensions(count / 2, &w, &h) || width != 2 * w || height != h)
        return false;
    // This replaces the size a caller has already set, so a caller must set its own size before
    // asking for the type, as layout_guessed does.
    sensor->full_width = sensor->width = w;
    sensor->full_height = sensor->height = h;
    return true;
}

} // namespace

// Only an exact product matches. On 0 the outputs are not written, which layout_guessed relies on
// to keep its 640 x 480 default when no guess succeeds.
int _likely_dimensions(mi_u32 count, mi_u32 *width, mi_u32 *height)
{
    for (const frame_size_t &size : kLikelySizes) {
        if (size.width * size.height == count) {
            *width = size.width;
            *height = size.height;
            return 1;
        }
    }
    return 0;
}

int _get_imagetype_from_maxm(_mi_common_context_t *ctx, _mi_sensor_t *sensor, int64_t largest, mi_u32 width,
                             mi_u32 height, mi_u32 count)
{
    // The tests run from the largest limit down, so each branch needs only its lower bound. A full
    // 12-bit range ends at 4095 and gives Bayer 12; a full 16-bit range ends at 65535 and gives
    // YCbCr, one value holding a whole 2-byte pixel, so the size is not halved there.
    if (largest > 65535)
        apply(ctx, sensor, kBayer20);
    else if (largest >= 16386)
        apply(ctx, sensor, kYcbcr);
    else if (largest >= 4096)
        apply(ctx, sensor, kBayer14);
    else if (largest >= 1024)
        apply(ctx, sensor, kBayer12);
    else if (largest >= 256)
        apply(ctx, sensor, ycbcr_layout(sensor, width, height, count) ? kYcbcr10 : kBayer10);
    else if (ycbcr_layout(sensor, width, height, count))
        apply(ctx, sensor, kYcbcr);
    // With samples below 256 and no YCbCr layout nothing was applied, so this returns the type the
    // sensor had before the call.
    return static_cast<int>(sensor->image_type);
}
