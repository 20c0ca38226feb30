/*
 * Sorts image types and sensors into families, works out pixel sizes from the port's bits per
 * clock and clocks per pixel, and repairs raw frames in place. The type tests serve the later
 * steps: _updateImageType changes only Bayer types, and the repairs pick their bit layout from the
 * port width and, on 8-bit ports, from the image type. Each frame repair has a short form that
 * takes its limit from the sensor's buffer_size and an "In" form that takes the caller's. A repair
 * moves bits within the frame, so running it twice on the same data spoils the samples.
 */
#include "mi_imagetypes.h"
#include "mi_modes.h"
#include "mi_sensor.h"
#include "mi_shared.h"

#include <cstdio>
#include <cstring>

namespace {

// Sensor type 19 is absent from this list because mi_IsSOC decides it by image type before asking
// here.
bool soc_type(mi_u32 type)
{
    static const mi_u32 socTypes[] = {5,  6,  8,  10, 14, 16, 20, 23, 24,  26,  29,  35,  37,
                                      38, 39, 44, 45, 46, 47, 54, 55, 56,  61,  62,  66,  68,
                                      71, 72, 74, 75, 76, 79, 95, 99, 103, 104, 106, 111, 115};
    for (mi_u32 t : socTypes)
        if (t == type)
            return true;
    return false;
}

// Indexed by the image type's number, so a new type needs its name at exactly that position. Entry
// 0 is null and never read, as mi_GetImageTypeStr takes only types above 0; a gap elsewhere would
// hand a null to "%s".
const char *const imageTypeNames[MI_NUM_IMAGE_TYPES] = {
    nullptr,       "Bayer 8",     "Bayer 10",     "Bayer8 Zoom",  "Bayer10 Zoom", "YCbCr",
    "565RGB",      "555RGB",      "444XRGB",      "X444RGB",      "RGB24",        "RGB32",
    "Bayer 12",    "Bayer 12",    "RGB48",        "JPEG",         "Bayer Stereo", "PNG",
    "Prog. Bayer", "YUV 4:2:0",   "Bayer 14",     "Bayer12 Tavu", "Bayer14 Tavu", "Bayer 20",
    "332RGB",      "M420",        "Bayer10 iHDR", "JPEG SpdTags", "Bayer 16",     "YCbCr 10",
    "Bayer 6",     "JPEG Rotate", "Y400",         "555LRGB",      "555MRGB",      "Bayer 24"};

bool in_set(int value, const int *set, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (set[i] == value)
            return true;
    return false;
}

} // namespace

// A `text` that is not null must have room for 16 bytes; the longest names take 12 characters and
// the ending zero. With null the call just tests the type. Type 5 gives "YCbCr" and success, type
// 0 gives "Unknown" and MI_CAMERA_ERROR.
int mi_GetImageTypeStr(int type, char *text)
{
    bool known = type > 0 && type < MI_NUM_IMAGE_TYPES;
    if (text)
        snprintf(text, 16, "%s", known ? imageTypeNames[type] : "Unknown");
    return known ? MI_CAMERA_SUCCESS : MI_CAMERA_ERROR;
}

// Each type that bayer_type_for_bits can return has to be in this list, or the next
// _updateImageType would take the sensor for a non-Bayer one and stop following its pixel width.
int mi_IsBayerImageType(int type)
{
    static const int bayer[] = {1, 2, 3, 4, 12, 13, 16, 20, 21, 22, 23, 26, 28, 30, 35};
    return in_set(type, bayer, sizeof bayer / sizeof bayer[0]);
}

int mi_IsYcbcrImageType(int type)
{
    return type == MI_YCBCR || type == MI_YCBCR_10;
}

int mi_IsJpegImageType(int type)
{
    return type == MI_JPEG || type == MI_JPEG_SPEEDTAGS || type == MI_JPEG_ROT;
}

int mi_IsBayer(_mi_camera_t *cam)
{
    return cam && cam->sensor && mi_IsBayerImageType(static_cast<int>(mi_loadShared(cam->sensor->image_type)));
}

// A range test: it holds only while the far address types stay together in the enumeration, from
// MI_FAR1_REG_ADDR to MI_FAR2_SFR_ADDR.
int mi_IsFarSpace(const _mi_addr_space_t *space)
{
    return space && space->type >= MI_FAR1_REG_ADDR && space->type <= MI_FAR2_SFR_ADDR;
}

// A camera without a description is neither; the callers probe before parsing.
int mi_IsSOC(_mi_camera_t *cam)
{
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor)
        return 0;
    // This one sensor type counts as on-chip-processor only while its image type is MI_YCBCR, so
    // the answer can change with the image type.
    if (sensor->sensor_type == 19)
        return sensor->image_type == MI_YCBCR;
    return soc_type(sensor->sensor_type);
}

int mi_IsArrayImager(_mi_camera_t *cam)
{
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    return sensor && (sensor->sensor_type == 105 || sensor->sensor_type == 118);
}

// Rounds up to whole bytes: 8 bits take 1 and 10 bits take (10 + 7) / 8 = 2. Anything above 16
// takes 4, so 24 bits are never packed into 3.
int _bytesPerClock(_mi_camera_t *cam)
{
    mi_u32 bits = mi_loadShared(cam->context->bitsPerClock);
    return bits <= 16 ? static_cast<int>((bits + 7) / 8) : 4;
}

int _pixelBytes(_mi_camera_t *cam)
{
    // Clocks per pixel come from a description file; a huge count wraps as
    // the 32-bit word it is stored in rather than overflowing an int.
    return static_cast<int>(mi_loadShared(cam->context->clocksPerPixel) * static_cast<mi_u32>(_bytesPerClock(cam)));
}

// Takes a field out of a register value: 0x1234 with mask 0x0F00 leaves 0x0200, shifted down by 8
// to 2. The zero test is needed because __builtin_ctz is undefined for 0.
unsigned _BitValue(unsigned value, unsigned mask)
{
    if (mask == 0)
        return 0;
    return (value & mask) >> __builtin_ctz(mask);
}

int _pixelBits(_mi_camera_t *cam)
{
    const _mi_common_context_t *ctx = cam->context;
    mi_u32 type = cam->sensor ? cam->sensor->sensor_type : 0;
    const mi_u32 bits = mi_loadShared(ctx->bitsPerClock), clocks = mi_loadShared(ctx->clocksPerPixel);
    // For these two sensor types a single 16-bit clock counts as 8 bits per pixel instead of 16.
    if ((type == 28 || type == 53) && bits == 16 && clocks == 1)
        return 8;
    return static_cast<int>(bits * clocks);
}

// Shifts without cutting to the mask: 0x1F with mask 0xF0 gives 0x1F0. _BitMaskAdjust does the
// cutting and returns 0xF0.
unsigned _RegValue(unsigned value, unsigned mask)
{
    if (mask == 0)
        return 0;
    return value << __builtin_ctz(mask);
}

// Here a zero mask means the whole value and returns it unchanged, while the two helpers would
// return 0.
unsigned _BitMaskAdjust(unsigned mask, unsigned value, int into)
{
    if (mask == 0)
        return value;
    return into ? (_RegValue(value, mask) & mask) : _BitValue(value, mask);
}

// ---- image type of a Bayer sensor --------------------------------------------

namespace {

bool wide_one_clock_port(const _mi_common_context_t *ctx)
{
    return mi_loadShared(ctx->bitsPerClock) == 16 && mi_loadShared(ctx->clocksPerPixel) == 1;
}

// `current` is the answer for widths without a type of their own, and for 16 bits unless the port
// delivers them in one clock. The HDR setting is read from the global context when there is one,
// else from this context.
mi_u32 bayer_type_for_bits(const _mi_common_context_t *ctx, mi_u32 bits, mi_u32 current)
{
    bool hdr = mi_loadShared(ctx->global ? ctx->global->hdr : ctx->hdr) != 0;
    switch (bits) {
    case 6:
        return MI_BAYER_6;
    case 8:
        return wide_one_clock_port(ctx) ? MI_BAYER_STEREO : MI_BAYER_8;
    case 10:
        return hdr ? MI_BAYER_10_IHDR : MI_BAYER_10;
    case 12:
        return hdr ? MI_BAYER_12_HDR : MI_BAYER_12;
    case 14:
        return hdr ? MI_BAYER_14_HDR : MI_BAYER_14;
    case 16:
        return wide_one_clock_port(ctx) ? static_cast<mi_u32>(MI_BAYER_16) : current;
    case 20:
        return MI_BAYER_20;
    default:
        return current;
    }
}

} // namespace

// The grab and display threads read the type while a register write on
// another thread works it out again, most often to what it already is.
void _updateImageType(_mi_camera_t *cam)
{
    _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor || !cam->context)
        return;
    const mi_u32 current = mi_loadShared(sensor->image_type);
    if (!mi_IsBayerImageType(static_cast<int>(current)))
        return;
    const mi_u32 bits = mi_loadShared(sensor->pixel_bits);
    // Any zoom other than 1, 0 included, takes the zoom types, which know two widths: 8 bits, and
    // everything else as MI_BAYER_10_ZOOM.
    if (sensor->zoom == 1)
        mi_updateShared(sensor->image_type, bayer_type_for_bits(cam->context, bits, current));
    else
        mi_updateShared(sensor->image_type, static_cast<mi_u32>(bits == 8 ? MI_BAYER_8_ZOOM : MI_BAYER_10_ZOOM));
}

// ---- swizzled data -------------------------------------------------------------

namespace {

// A camera without a sensor counts as type 0, so the version is read only when the sensor exists.
bool never_swizzled(const _mi_camera_t *cam)
{
    const _mi_common_context_t *ctx = cam->context;
    mi_u32 type = cam->sensor ? cam->sensor->sensor_type : 0;
    bool noReceiver = !ctx->rxFlagE0 && !ctx->rxFlagE6;
    if (noReceiver && ((type == 49 && cam->sensor->version <= 3) || type == 13))
        return true;
    return type == 71 && ctx->bitsPerClock == 16;
}

int port_rule(const _mi_camera_t *cam)
{
    const _mi_common_context_t *ctx = cam->context;
    return ctx->clocksPerPixel == 2 && ctx->bitsPerClock == 8 ? 2 : 1;
}

} // namespace

// Returns 0 to 2, of which just 2 makes _swizzleDefault true. The range test relies on the order
// of the product numbers. For MI_PALLET_2 the version decides: 160 gives 2, 170 gives 2 for an
// on-chip-processor sensor and 1 for a plain one, and 176 falls to the port rule.
int _swizzle_situation(_mi_camera_t *cam)
{
    if (!cam || !cam->context || never_swizzled(cam))
        return 0;
    int product = cam->product_id;
    int version = cam->product_version;
    if (product < MI_TORMUL || product > MI_PALLET_3)
        return 0;
    switch (product) {
    case MI_TORMUL:
    case MI_PALLET_1:
    case MI_PALLET_1A:
    case MI_SKELDOR:
    case MI_RUBLEX:
        return 2;
    case 4101:
    case MI_NODSKI:
    case MI_BRELL_2:
        return 0;
    case MI_PALLET_2:
        if (version < 161)
            return 2;
        if (version <= 175)
            return mi_IsSOC(cam) ? 2 : 1;
        return port_rule(cam);
    default:
        return port_rule(cam);
    }
}

int _swizzleDefault(_mi_camera_t *cam)
{
    return _swizzle_situation(cam) == 2;
}

namespace {

// Bytes of the frame the repairs may touch: what the port format says, never
// more than the buffer the caller holds.
size_t frame_bytes(const _mi_camera_t *cam, size_t perPixel, size_t limit)
{
    const _mi_sensor_t *s = cam->sensor;
    // The cast comes first so that the product is formed in size_t and not in 32 bits.
    size_t bytes = static_cast<size_t>(mi_loadShared(s->width)) * mi_loadShared(s->height) * perPixel;
    return bytes < limit ? bytes : limit;
}

// Joins two 10-bit samples, each in its own 16-bit word, into one 20-bit value: the low word keeps
// bits 0 to 9 and the high word moves from bit 16 to bit 10. 0x00010001 becomes 0x401. The copies
// through memcpy avoid any demand on the frame's alignment.
void twenty_bit_pixel(unsigned char *p)
{
    mi_u32 v;
    memcpy(&v, p, 4);
    v = ((v >> 6) & 0xFFC00u) | (v & 0x3FFu);
    memcpy(p, &v, 4);
}

void shift_samples(unsigned char *frame, size_t bytes, int shift)
{
    // An odd last byte is left alone. With a shift of 6, a 10-bit sample stored as 0xFFC0 becomes
    // 0x03FF.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        unsigned v = (frame[i] | (frame[i + 1] << 8)) >> shift;
        frame[i] = static_cast<unsigned char>(v);
        frame[i + 1] = static_cast<unsigned char>(v >> 8);
    }
}

// Reverses the order of the four bit pairs and keeps the bits within each pair: 0x1B (00 01 10 11)
// becomes 0xE4 (11 10 01 00).
unsigned char reverse_pairs(unsigned b)
{
    return static_cast<unsigned char>((b >> 6) | (b << 6) | ((b & 0xC) << 2) | ((b & 0x30) >> 2));
}

// One swizzled sample (b0 first on the wire) in its repaired byte order.
void repair_sample(int bits, unsigned char *p)
{
    // Both bytes are copied first because p[0] is overwritten before p[1] is worked out from b0.
    // In each width b0 holds the upper eight bits and b1 the rest, with its pairs in reverse
    // order; the result is stored low byte first. For 10 bits, 0x80 and 0x01 give 0x01 and 0x02,
    // the sample 0x201.
    unsigned b0 = p[0], b1 = p[1];
    switch (bits) {
    case 10:
        p[0] = static_cast<unsigned char>((b0 << 2) | (b1 & 3));
        p[1] = static_cast<unsigned char>(b0 >> 6);
        break;
    case 12:
        p[0] = static_cast<unsigned char>((b0 << 4) | ((b1 & 3) << 2) | ((b1 & 0xC) >> 2));
        p[1] = static_cast<unsigned char>(b0 >> 4);
        break;
    case 14:
        // The remaining six bits are three pairs: the outer two change places and the middle one
        // stays.
        p[0] = static_cast<unsigned char>((b0 << 6) | (b1 & 0xC) | ((b1 & 3) << 4) | ((b1 & 0x30) >> 4));
        p[1] = static_cast<unsigned char>(b0 >> 2);
        break;
    case 16:
        p[0] = reverse_pairs(b1);
        p[1] = static_cast<unsigned char>(b0);
        break;
    default:
        break;
    }
}

void unswizzle_width(_mi_camera_t *cam, unsigned char *frame, int bits, size_t limit)
{
    // Mode 2 needs only a shift down to bit 0, and 16-bit samples fill their word, so they need
    // nothing. The other modes that get here need the bits put back in order.
    bool msbAligned = mi_loadShared(cam->context->swUnswizzle) == 2;
    size_t pixelBytes = static_cast<size_t>(_pixelBytes(cam));
    size_t bytes = frame_bytes(cam, pixelBytes, limit);
    if (msbAligned && bits != 16) {
        shift_samples(frame, bytes, 16 - bits);
    } else if (!msbAligned) {
        for (size_t i = 0; i + 1 < bytes; i += 2)
            repair_sample(bits, frame + i);
    }
    // Two 10-bit clocks per pixel make 2 * 2 = 4 bytes. They are joined last, because
    // twenty_bit_pixel expects both samples already aligned to bit 0.
    if (bits != 10 || pixelBytes != 4)
        return;
    for (size_t i = 0; i + 3 < bytes; i += 4)
        twenty_bit_pixel(frame + i);
}

int eight_bit_rule(mi_u32 imageType)
{
    if (imageType == MI_BAYER_10 || imageType == MI_BAYER_10_ZOOM || imageType == MI_BAYER_10_IHDR)
        return 10;
    if (imageType == MI_BAYER_12 || imageType == MI_BAYER_12_HDR)
        return 12;
    // 0 means no repair: _unSwizzleBufferIn acts only on 10, 12, 14 and 16.
    return 0;
}

} // namespace

void _unSwizzleBuffer(_mi_camera_t *cam, unsigned char *frame)
{
    if (cam && cam->sensor)
        _unSwizzleBufferIn(cam, frame, mi_loadShared(cam->sensor->buffer_size));
}

void _unSwizzleBufferIn(_mi_camera_t *cam, unsigned char *frame, size_t limit)
{
    if (!cam || !cam->context || !cam->sensor || !frame)
        return;
    const _mi_common_context_t *ctx = cam->context;
    if (mi_loadShared(ctx->swUnswizzle) == 0) {
        _mergeDeepBayerIn(cam, frame, limit);
        return;
    }
    int bits = static_cast<int>(mi_loadShared(ctx->bitsPerClock));
    // On an 8-bit port a sample spread over two clocks looks like two bytes, so its width comes
    // from the image type. The pixel then has 2 bytes, which keeps such a 10-bit sample out of the
    // 20-bit join.
    if (bits == 8)
        bits = mi_loadShared(ctx->clocksPerPixel) == 2 ? eight_bit_rule(mi_loadShared(cam->sensor->image_type)) : 0;
    if (bits == 10 || bits == 12 || bits == 14 || bits == 16)
        unswizzle_width(cam, frame, bits, limit);
}

void _mergeDeepBayer(_mi_camera_t *cam, unsigned char *frame)
{
    if (cam && cam->sensor)
        _mergeDeepBayerIn(cam, frame, mi_loadShared(cam->sensor->buffer_size));
}

void _mergeDeepBayerIn(_mi_camera_t *cam, unsigned char *frame, size_t limit)
{
    if (!cam || !cam->context || !cam->sensor || !frame || mi_loadShared(cam->context->clocksPerPixel) != 2)
        return;
    mi_u32 bits = mi_loadShared(cam->context->bitsPerClock);
    if (!mi_IsBayer(cam) || (bits != 10 && bits != 16))
        return;
    size_t bytes = frame_bytes(cam, 4, limit);
    for (size_t i = 0; i + 3 < bytes; i += 4) {
        if (bits == 10) {
            twenty_bit_pixel(frame + i);
            continue;
        }
        mi_u32 v;
        memcpy(&v, frame + i, 4);
        // The first word holds the upper 16 bits and the top four bits of the second hold the
        // lowest four: 0xA0001234 becomes 0x1234A.
        v = ((v & 0xFFFFu) << 4) | (v >> 28);
        memcpy(frame + i, &v, 4);
    }
}

int _repackLsbAligned8(_mi_camera_t *cam, unsigned char *frame)
{
    return cam && cam->sensor ? _repackLsbAligned8In(cam, frame, mi_loadShared(cam->sensor->buffer_size)) : 0;
}

// Returns the number of bytes kept, or 0 when the frame is not in this layout and stays untouched.
int _repackLsbAligned8In(_mi_camera_t *cam, unsigned char *frame, size_t limit)
{
    if (!cam || !cam->context || !cam->sensor || !frame)
        return 0;
    const _mi_common_context_t *ctx = cam->context;
    if (!mi_loadShared(ctx->lsbAligned) || mi_loadShared(ctx->bitsPerClock) > 8 ||
        mi_loadShared(ctx->rx[MI_RX_IDX_TYPE]) != MI_RX_PARALLEL)
        return 0;
    const _mi_sensor_t *s = cam->sensor;
    size_t count =
        static_cast<size_t>(mi_loadShared(s->width)) * mi_loadShared(s->height) * mi_loadShared(ctx->clocksPerPixel);
    // A JPEG frame has no fixed size per pixel, so the count comes from the spoof dimensions, and
    // is 0 without a global context.
    if (mi_IsJpegImageType(static_cast<int>(mi_loadShared(s->image_type))))
        count = ctx->global ? static_cast<size_t>(ctx->global->spoofWidth) * ctx->global->spoofHeight : 0;
    // Each byte kept uses up two of the buffer, so a limit of 1000 allows at most 500.
    if (count > limit / 2)
        count = limit / 2;
    // Working upwards in place is sound because the read position 2 * i is never behind the write
    // position i; going downwards would overwrite bytes not yet read.
    for (size_t i = 0; i < count; ++i)
        frame[i] = frame[2 * i];
    return static_cast<int>(count);
}
