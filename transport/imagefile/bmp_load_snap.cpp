// The system's own snapshot files: CCR (a 336-byte header, then a mosaic or
// three colour planes) and DXR (a 64-byte header, then one mosaic plane,
// three colour planes or the four quarter planes of a mosaic).
#include "bmp_util.h"

#include <cstdio>
#include <cstring>

namespace {

// Each size is both where the pixels start and the least a file may hold. check_header refuses
// anything shorter, so the fixed-offset field reads after it stay inside the file.
enum { CCR_HEADER = 336, DXR_HEADER = 64 };

// What the header says about the frame. A parser fills it in steps: sizes and depth from the
// header, then colour and planes, then shift in set_snapshot_type. From finish onwards it is only
// read.
struct snap_t {
    const char *step;
    // For four quarter planes these are half the frame's sides; allocate doubles them.
    mi_u32 planeWidth, planeHeight; // of each plane in the file
    // Bits per sample as the header states them, not to be relied on until set_snapshot_type has
    // accepted the value.
    mi_u32 bits;
    bool colour;
    int planes; // 1 a mosaic, 3 colour planes, 4 quarter planes of a mosaic
    uint64_t offset;
    int shift; // colour samples are widened to 16 bits by this
};

// Bytes one sample takes in the file: 8 bits take 1, 12 take 2 and 20 take 4.
mi_u32 sample_bytes(mi_u32 bits)
{
    return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

// The line number comes from the caller, so that a CCR refusal (1400) and a DXR one (1812) carry
// different numbers.
int refuse_depth(const snap_t &snap, int line, const char *played)
{
    char reason[160];
    snprintf(reason, sizeof reason, "its header gives a depth of %u bits; only %s can be played", snap.bits, played);
    return bmp_refuse(snap.step, line, reason, "Unknown image type");
}

// Snapshots are written only at these widths; any other would make the
// sample shifts below meaningless.
int set_snapshot_type(_mi_camera_t *cam, const bmp_image_t *img, bool sideFile, snap_t &snap, int line)
{
    mi_u32 n = snap.bits;
    if (snap.colour) {
        if (n == 8) {
            bmp_set_type(cam, MI_RGB32, 4, 32, 8, 4);
            return 0;
        }
        if (n != 10 && n != 12 && n != 14 && n != 16)
            return refuse_depth(snap, line, "colour snapshots of 8, 10, 12, 14 or 16 bits");
        // 10-bit samples get a shift of 6, so 1023 becomes 65472; 16-bit ones get 0 and pass
        // unchanged.
        snap.shift = static_cast<int>(16 - n);
        bmp_set_type(cam, MI_RGB48, 6, 48, 16, 3);
        return 0;
    }
    mi_u32 type = bmp_mosaic_type(n, sideFile, img->infoType);
    if (type == MI_UNKNOWN_IMAGE_TYPE)
        return refuse_depth(snap, line, "mosaic snapshots of 6, 8, 10, 12, 14, 16 or 20 bits");
    // A sample deeper than 16 bits crosses the port in two clocks of half its bits: 20 bits go as
    // 2 x 10.
    if (n > 16)
        bmp_set_type(cam, type, 4, n, n / 2, 2);
    else
        bmp_set_type(cam, type, sample_bytes(n), n, n, 1);
    return 0;
}

// The file must hold every sample its header promises.
int check_pixels(const bmp_file_t &file, const snap_t &snap)
{
    mi_u32 bytes = snap.colour ? (snap.bits == 8 ? 1 : 2) : sample_bytes(snap.bits);
    // Three 640 x 480 colour planes of 12 bits need 640 * 480 * 2 * 3 = 1843200 bytes after the
    // header.
    uint64_t need = bmp_mul3(snap.planeWidth, snap.planeHeight, bmp_mul(bytes, static_cast<uint64_t>(snap.planes)));
    char reason[120];
    // A zero side would make the need 0 bytes, which the test against the file's length could not
    // tell from a complete frame, so it is refused separately.
    if (snap.planeWidth == 0 || snap.planeHeight == 0) {
        snprintf(reason, sizeof reason, "its header gives no frame size (%u x %u)", snap.planeWidth, snap.planeHeight);
        return bmp_refuse(snap.step, __LINE__, reason, "Pixel data missing");
    }
    // The read loops index the file's bytes with no bounds test of their own; they depend on this
    // one.
    if (!bmp_inside(file, snap.offset, need))
        return bmp_refuse(snap.step, __LINE__, "its pixels are cut short by the end of the file", "Pixel data missing");
    return 0;
}

// Sizes the frame and its blocks. It must follow set_snapshot_type, because the sensor's
// pixel_bytes decides which blocks are needed and how large they are.
int allocate(_mi_camera_t *cam, bmp_image_t *img, const snap_t &snap, int line)
{
    uint64_t w = snap.planeWidth, h = snap.planeHeight;
    // Quarter planes of 320 x 240 make a 640 x 480 mosaic. The doubling is done in 64 bits, so a
    // huge side reaches the 32-bit test below without wrapping.
    if (snap.planes == 4) {
        w *= 2;
        h *= 2;
    }
    if (!bmp_fits32(w) || !bmp_fits32(h))
        return bmp_fail(snap.step, line);
    bmp_set_size(cam, static_cast<mi_u32>(w), static_cast<mi_u32>(h));
    mi_u32 bytes = cam->sensor->pixel_bytes;
    uint64_t stride = w;
    img->format = MI_BAYER_8;
    // Four bytes a pixel can mean 8-bit colour or a mosaic deeper than 16 bits, so the colour flag
    // has to decide. Mosaics of every depth keep the format and stride set above, one unit a
    // pixel; a 640-pixel row of 16-bit colour has a stride of 3840.
    if (bytes == 6 || (bytes == 4 && snap.colour)) {
        img->format = bytes == 6 ? MI_RGB48 : MI_RGB32;
        stride = bmp_mul(bytes, w);
    }
    // 16-bit samples live in the wide block; the data block keeps 8 bits.
    uint64_t dataBytes = bytes == 2 ? bmp_mul(w, h) : bmp_mul3(bytes, w, h);
    if (!bmp_fits32(stride) || bmp_alloc_data(img, dataBytes) != 0)
        return bmp_fail(snap.step, line);
    img->stride = static_cast<mi_u32>(stride);
    // Only two-byte mosaics get a wide block, and put_mosaic chooses its way of storing by whether
    // there is one.
    if (bytes == 2 && bmp_alloc_wide(img, bmp_mul3(2, w, h)) != 0)
        return bmp_fail(snap.step, line + 9);
    return bmp_set_frame_buffer(cam) ? bmp_fail(snap.step, line) : 0;
}

// Builds the value byte by byte, lowest first, so the source needs no alignment: bytes 34 12 (hex)
// give 0x1234.
mi_u32 sample_at(const unsigned char *p, mi_u32 bytes)
{
    mi_u32 v = 0;
    for (mi_u32 i = 0; i < bytes; ++i)
        v |= static_cast<mi_u32>(p[i]) << (8 * i);
    return v;
}

// Stores one mosaic sample; the data block of a 16-bit frame keeps its
// high 8 bits.
void put_mosaic(bmp_image_t *img, uint64_t index, mi_u32 v, mi_u32 bits)
{
    // A wide block means 9 to 16 bits, so the shift below is never negative. A 12-bit 0xABC leaves
    // 0xAB in the data block; the clamp handles a sample with bits set above its stated depth.
    if (img->wide) {
        img->wide[index] = static_cast<uint16_t>(v);
        img->data[index] = bmp_clamp8(v >> (bits - 8));
    } else if (bits > 16) {
        memcpy(img->data + 4 * index, &v, 4);
    } else {
        // Samples of 8 bits or fewer are stored as they are, so a 6-bit one keeps its range of 0
        // to 63.
        img->data[index] = static_cast<unsigned char>(v);
    }
}

void read_mosaic(const bmp_file_t &file, bmp_image_t *img, const snap_t &snap)
{
    mi_u32 bytes = sample_bytes(snap.bits);
    uint64_t count = bmp_mul(img->width, img->height);
    const unsigned char *src = file.bytes + snap.offset;
    for (uint64_t i = 0; i < count; ++i)
        put_mosaic(img, i, sample_at(src + i * bytes, bytes), snap.bits);
}

// Plane k holds the pixels of the rows from k / 2 and columns from k % 2,
// both in steps of two.
void read_quarters(const bmp_file_t &file, bmp_image_t *img, const snap_t &snap)
{
    // The source pointer runs on through all four planes without being reset, as they follow one
    // another with no gap. In a 640-wide frame, plane 2 at x = 5, y = 3 lands at (2 * 3 + 1) * 640
    // + 10 = 4490.
    mi_u32 bytes = sample_bytes(snap.bits);
    const unsigned char *src = file.bytes + snap.offset;
    for (uint64_t k = 0; k < 4; ++k)
        for (uint64_t y = 0; y < snap.planeHeight; ++y)
            for (uint64_t x = 0; x < snap.planeWidth; ++x, src += bytes)
                put_mosaic(img, (2 * y + k / 2) * img->width + 2 * x + k % 2, sample_at(src, bytes), snap.bits);
}

// Red, green and blue planes into blue-green-red-x pixels (8 bits) or
// red-green-blue 16-bit samples widened to full scale.
void read_colour(const bmp_file_t &file, bmp_image_t *img, const snap_t &snap)
{
    uint64_t count = bmp_mul(img->width, img->height);
    const unsigned char *src = file.bytes + snap.offset;
    for (uint64_t plane = 0; plane < 3; ++plane) {
        for (uint64_t i = 0; i < count; ++i) {
            if (snap.bits == 8) {
                // Plane 0 goes to byte 2 of the pixel and plane 2 to byte 0: for pixel 5, red is
                // byte 22 and blue byte 20. The fourth byte is not written here.
                img->data[4 * i + 2 - plane] = src[plane * count + i];
                continue;
            }
            // The low bits stay zero after the shift, so a full 12-bit sample, 0xFFF, becomes
            // 0xFFF0. The cast drops whatever a sample over its depth pushes past 16 bits.
            auto v = static_cast<uint16_t>(sample_at(src + 2 * (plane * count + i), 2) << snap.shift);
            memcpy(img->data + 6 * i + 2 * plane, &v, 2);
        }
    }
}

void read_pixels(const bmp_file_t &file, bmp_image_t *img, const snap_t &snap)
{
    if (snap.colour)
        read_colour(file, img, snap);
    else if (snap.planes == 4)
        read_quarters(file, img, snap);
    else
        read_mosaic(file, img, snap);
}

// The file's length is checked before memory is taken, so a header promising more pixels than the
// file holds is refused without allocating for them. The pixels come last, as they need both the
// check and the blocks.
int finish(_mi_camera_t *cam, const bmp_file_t &file, const snap_t &snap, int line)
{
    bmp_image_t *img = bmp_image(cam);
    if (check_pixels(file, snap) != 0 || allocate(cam, img, snap, line) != 0)
        return 1;
    read_pixels(file, img, snap);
    return 0;
}

// What differs between the two formats when check_header refuses a file: the magic, and the text
// and line number for each refusal.
struct header_check_t {
    const char *magic; // four bytes
    const char *shortText;
    int shortLine;
    const char *idText;
    int idLine;
    const char *notOurs; // the reason for a file of another kind
};

// The whole header must be there, beginning with the format's magic.
int check_header(const bmp_file_t &file, const snap_t &snap, const header_check_t &check)
{
    // The magic is tested before the length, so a short file of another kind is reported as such.
    // A file under four bytes has no whole magic to compare and is refused below as cut short.
    if (file.size >= 4 && memcmp(file.bytes, check.magic, 4) != 0)
        return bmp_refuse(snap.step, check.idLine, check.notOurs, check.idText);
    if (file.size < snap.offset)
        return bmp_refuse(snap.step, check.shortLine, "its header is cut short by the end of the file",
                          check.shortText);
    return 0;
}

// ---- CCR -------------------------------------------------------------------------

int parse_ccr(_mi_camera_t *cam, const bmp_file_t &file)
{
    // The side file is read first because its image type takes part in choosing the mosaic type.
    bool sideFile = _parseInfoTxt(cam, bmp_image(cam)) == 0;
    snap_t snap{"_BMP_load_ccr", 0, 0, 0, false, 1, CCR_HEADER, 0};
    static const header_check_t check = {.magic = "CCR\n",
                                         .shortText = "Error reading CCR header",
                                         .shortLine = 1384,
                                         .idText = "Not a CCR file (bad ID)",
                                         .idLine = 1389,
                                         .notOurs = "it is not a CCR snapshot (it does not begin with \"CCR\")"};
    if (check_header(file, snap, check) != 0)
        return 1;
    mi_u32 version, kind, pedestal;
    bmp_le32(file, 4, &version);
    bmp_le32(file, 8, &snap.planeWidth);
    bmp_le32(file, 12, &snap.planeHeight);
    bmp_le32(file, 16, &kind);
    bmp_le32(file, 20, &snap.bits);
    bmp_le32(file, 48, &pedestal);
    char reason[160];
    if (version != 0x0102 && version != 0x0103) {
        snprintf(reason, sizeof reason,
                 "it is a CCR snapshot of version 0x%04X; only versions 0x0102 and 0x0103 can be played", version);
        return bmp_refuse(snap.step, 1395, reason, "Unsupported CCR file version");
    }
    if (kind > 7) {
        snprintf(reason, sizeof reason, "its header gives an unknown image kind (%u; 0 to 7 are known)", kind);
        return bmp_refuse(snap.step, 1400, reason, "Unknown CCR file image type");
    }
    // Kind 0 is three colour planes; kinds 1 to 7 are a single mosaic plane.
    snap.colour = kind == 0;
    snap.planes = snap.colour ? 3 : 1;
    if (set_snapshot_type(cam, bmp_image(cam), sideFile, snap, 1400) != 0 || finish(cam, file, snap, 1544) != 0)
        return 1;
    bmp_name_pedestal(cam, snap.bits, pedestal);
    // Bits 1 and 2 of the kind give the phase and bit 0 is ignored: kind 1 gives 0, kind 3 gives
    // 1, kind 4 gives 2 and kind 6 gives 3.
    bmp_name_register(cam, 2, "PIXEL_ORDER", ((kind & 2) ? 1u : 0u) + ((kind & 4) ? 2u : 0u));
    return 0;
}

// ---- DXR -------------------------------------------------------------------------

// Layout by pattern name and plane count; false for any other pair.
bool dxr_layout(const char *pattern, mi_u32 planes, snap_t &snap)
{
    // Matches exactly Bayer0 to Bayer3; the last test rejects a longer name. Later characters are
    // looked at only once the earlier ones match.
    bool bayerName = strncmp(pattern, "Bayer", 5) == 0 && pattern[5] >= '0' && pattern[5] <= '3' && !pattern[6];
    snap.planes = static_cast<int>(planes);
    if (!*pattern && planes == 1)
        return true;
    // Four planes are accepted with or without a Bayer name; a nameless set gets phase 0 from
    // dxr_phase.
    if ((!*pattern || bayerName) && planes == 4)
        return true;
    snap.colour = strcmp(pattern, "RGB") == 0 && planes == 3;
    return snap.colour;
}

// The phase runs opposite to the digit in the name: Bayer0 gives 3, Bayer1 gives 2, Bayer2 gives
// 1, and Bayer3 falls through to 0.
mi_u32 dxr_phase(const char *pattern, int planes)
{
    if (planes != 4)
        return 0;
    static const char *const names[] = {"Bayer0", "Bayer1", "Bayer2"};
    for (mi_u32 i = 0; i < 3; ++i)
        if (strcmp(pattern, names[i]) == 0)
            return 3 - i;
    return 0;
}

int parse_dxr(_mi_camera_t *cam, const bmp_file_t &file)
{
    bool sideFile = _parseInfoTxt(cam, bmp_image(cam)) == 0;
    snap_t snap{"_BMP_load_dxr", 0, 0, 0, false, 1, DXR_HEADER, 0};
    static const header_check_t check = {.magic = "DXR ",
                                         .shortText = "Error reading DXR header",
                                         .shortLine = 1667,
                                         .idText = "Not a DXR file (bad ID)",
                                         .idLine = 1672,
                                         .notOurs = "it is not a DXR snapshot (it does not begin with \"DXR\")"};
    if (check_header(file, snap, check) != 0)
        return 1;
    // The name field runs from byte 4 to the width at byte 20.
    char pattern[17] = {};
    // Sixteen bytes go into seventeen, so a name that fills its field still ends in a zero for the
    // string comparisons.
    memcpy(pattern, file.bytes + 4, 16);
    mi_u32 planes;
    bmp_le32(file, 20, &snap.planeWidth);
    bmp_le32(file, 24, &snap.planeHeight);
    bmp_le32(file, 28, &snap.bits);
    bmp_le32(file, 36, &planes);
    if (!dxr_layout(pattern, planes, snap)) {
        // Bytes outside printable ASCII become question marks so the name can be shown in the
        // message. Zeros are left alone, as they end the string.
        for (char &c : pattern)
            c = c && (c < ' ' || c > '~') ? '?' : c;
        char reason[160];
        snprintf(reason, sizeof reason, "its header gives an unknown layout (pattern \"%s\" in %u planes)", pattern,
                 planes);
        return bmp_refuse(snap.step, 1818, reason, "Unknown DXR file image type");
    }
    if (set_snapshot_type(cam, bmp_image(cam), sideFile, snap, 1812) != 0 || finish(cam, file, snap, 1861) != 0)
        return 1;
    // DXR states no black level: the still's side file may, and its level
    // is named once the frame's depth is known.
    if (!(sideFile && bmp_image(cam)->infoHasBlack))
        bmp_name_pedestal(cam, snap.bits, 0);
    // Registers are named only after finish has succeeded, so a refused file leaves none named by
    // this parser.
    bmp_name_register(cam, 2, "PIXEL_ORDER", dxr_phase(pattern, snap.planes));
    return 0;
}

} // namespace

int _BMP_load_ccr(_mi_camera_t *cam)
{
    return bmp_load_with(cam, parse_ccr, "_BMP_load_ccr", 1379);
}

int _BMP_load_dxr(_mi_camera_t *cam)
{
    return bmp_load_with(cam, parse_dxr, "_BMP_load_dxr", 1662);
}
