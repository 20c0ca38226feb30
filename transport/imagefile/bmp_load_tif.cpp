// Little-endian, uncompressed single-strip TIFF files of 8- or 16-bit grey
// or RGB samples. Every tag that changes what a sample means (photometric
// interpretation, sample format, samples per pixel, planar layout) or where
// it lies (byte order, compression, strips and tiles, the order of the bits
// in each byte) is read: a file whose samples would play as something they
// are not is refused, naming what it holds.
#include "bmp_util.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kStep[] = "_BMP_load_tif";

enum : mi_u32 {
    kTagWidth = 256,
    kTagHeight = 257,
    kTagBits = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagFillOrder = 266,
    kTagStripOffsets = 273,
    kTagSamples = 277,
    kTagPlanar = 284,
    kTagTileWidth = 322,
    kTagTileOffsets = 324,
    kTagSampleFormat = 339,
};

// Marks a photometric tag that was absent. Zero can't do that job, because 0 is itself a value the
// tag may hold (WhiteIsZero).
constexpr mi_u32 kNone = UINT32_MAX;
constexpr mi_u32 kMinIsBlack = 1, kRgb = 2;

// Each field starts at the value that stands when its tag is absent, so read_entry only overwrites
// what the directory names. Width, height and strips start at 0, which is refused later as
// missing; a tag that occurs twice leaves its later value.
struct tiff_t {
    mi_u32 width = 0, height = 0;
    mi_u32 samples = 1;
    mi_u32 bits = 1; // the published default
    bool mixedBits = false;
    mi_u32 photometric = kNone;
    mi_u32 compression = 1;
    mi_u32 fillOrder = 1; // 2: the first bit of each byte is its lowest
    mi_u32 planar = 1;
    mi_u32 sampleFormat = 1;
    bool mixedFormats = false;
    bool tiled = false;
    mi_u32 strips = 0;
    mi_u32 strip = 0; // offset of the first strip
};

// ---- the directory ------------------------------------------------------------

struct entry_t {
    // The type is 3 for SHORT and 4 for LONG; count is a number of values, not of bytes.
    mi_u32 tag, type, count;
    uint64_t at; // the entry's first byte
};

// Value i of a SHORT or LONG entry: in the entry itself when they all fit
// its four bytes, else where its offset points.
bool entry_value(const bmp_file_t &file, const entry_t &e, mi_u32 i, mi_u32 *value)
{
    // Size 0 marks a type that is not handled. The false it leads to makes read_directory refuse
    // the file as damaged, as does an entry with no values at all.
    const mi_u32 size = e.type == 3 ? 2 : e.type == 4 ? 4 : 0;
    if (size == 0 || i >= e.count)
        return false;
    uint64_t base = e.at + 8;
    mi_u32 offset;
    // One or two SHORTs or one LONG lie in the entry itself; three SHORTs need 6 bytes, so the
    // field holds an offset instead. The product is taken in 64 bits because 0x80000000 LONGs
    // would wrap to 0 in 32 bits and pass as stored inline.
    if (uint64_t{e.count} * size > 4) {
        if (!bmp_le32(file, e.at + 8, &offset))
            return false;
        base = offset;
    }
    const uint64_t at = base + uint64_t{i} * size;
    return size == 2 ? bmp_le16(file, at, value) : bmp_le32(file, at, value);
}

// Every value of the entry into *value; *mixed when they differ.
bool entry_values(const bmp_file_t &file, const entry_t &e, mi_u32 *value, bool *mixed)
{
    // The first value is the one kept, and the rest are only compared with it: depths 8, 8, 8
    // leave *mixed as it was, while 5, 6, 5 set it at the second value. A failed read ends the
    // loop, whatever count the entry claims.
    if (!entry_value(file, e, 0, value))
        return false;
    for (mi_u32 i = 1; i < e.count; ++i) {
        mi_u32 v;
        if (!entry_value(file, e, i, &v))
            return false;
        *mixed = *mixed || v != *value;
    }
    return true;
}

// Returns false only when a tag this reader needs cannot be read. Tags it doesn't know pass
// without a look at their type or count, so an unusual entry elsewhere in the directory does not
// cost the file.
bool read_entry(const bmp_file_t &file, const entry_t &e, tiff_t &tif)
{
    switch (e.tag) {
    case kTagWidth:
        return entry_value(file, e, 0, &tif.width);
    case kTagHeight:
        return entry_value(file, e, 0, &tif.height);
    case kTagBits:
        return entry_values(file, e, &tif.bits, &tif.mixedBits);
    case kTagCompression:
        return entry_value(file, e, 0, &tif.compression);
    case kTagPhotometric:
        return entry_value(file, e, 0, &tif.photometric);
    case kTagFillOrder:
        return entry_value(file, e, 0, &tif.fillOrder);
    case kTagStripOffsets:
        // The entry has one offset per strip, so its count is the number of strips. Keeping the
        // first offset is enough, since check_layout refuses more than one.
        tif.strips = e.count;
        return entry_value(file, e, 0, &tif.strip);
    case kTagSamples:
        return entry_value(file, e, 0, &tif.samples);
    case kTagPlanar:
        return entry_value(file, e, 0, &tif.planar);
    // The presence of either tag is enough to refuse the file later, so their values are not read.
    case kTagTileWidth:
    case kTagTileOffsets:
        tif.tiled = true;
        return true;
    case kTagSampleFormat:
        return entry_values(file, e, &tif.sampleFormat, &tif.mixedFormats);
    default:
        return true;
    }
}

int read_header(const bmp_file_t &file, mi_u32 *ifd)
{
    mi_u32 le = 0, be = 0;
    // Each byte-order mark has the version number read in its own order, so that 43 (BigTIFF) is
    // recognised in both. The number stays 0 when its mark does not match.
    const bool little = file.size >= 4 && memcmp(file.bytes, "II", 2) == 0 && bmp_le16(file, 2, &le);
    const bool big = file.size >= 4 && memcmp(file.bytes, "MM", 2) == 0 && bmp_be16(file, 2, &be);
    if (big && be == 42)
        return bmp_refuse(kStep, 2537,
                          "its bytes are in big-endian (Motorola) order; only little-endian TIFF files can be played");
    if ((little && le == 43) || (big && be == 43))
        return bmp_refuse(kStep, 2537, "it is a BigTIFF file; only classic TIFF files can be played");
    // The catch-all comes after the two refusals that can name what the file is. The directory
    // offset is read here, only once the mark and the 42 have matched.
    if (!little || le != 42 || !bmp_le32(file, 4, ifd))
        return bmp_refuse(kStep, 2537, "it is not a TIFF file (it does not begin with a TIFF header)");
    return 0;
}

int read_directory(const bmp_file_t &file, tiff_t &tif)
{
    mi_u32 ifd, count;
    if (read_header(file, &ifd) != 0)
        return 1;
    // Checks the two-byte count and then the whole table at 12 bytes an entry, which is why the
    // reads in the loop below can ignore their results. With the directory at 8 and 10 entries,
    // bytes 10 to 129 must exist. The 64-bit sums keep an offset near 4 GiB from wrapping.
    if (!bmp_le16(file, ifd, &count) || !bmp_inside(file, uint64_t{ifd} + 2, uint64_t{count} * 12))
        return bmp_refuse(kStep, __LINE__, "its first TIFF directory is cut short by the end of the file");
    // Only the first directory is walked; the link to a next one, which follows the entries, is
    // not read.
    for (uint64_t i = 0; i < count; ++i) {
        entry_t e{0, 0, 0, uint64_t{ifd} + 2 + 12 * i};
        bmp_le16(file, e.at, &e.tag);
        bmp_le16(file, e.at + 2, &e.type);
        bmp_le32(file, e.at + 4, &e.count);
        if (!read_entry(file, e, tif)) {
            char reason[120];
            snprintf(reason, sizeof reason, "its TIFF directory is damaged (tag %u)", e.tag);
            return bmp_refuse(kStep, __LINE__, reason);
        }
    }
    return 0;
}

// ---- what the directory says, and whether it can be played ----------------------

struct name_t {
    mi_u32 value;
    const char *name;
};

// The name of a value, or the unknown one written in its place.
template <size_t N>
const char *name_of(const name_t (&names)[N], mi_u32 value, const char *unknown, char *buffer, size_t size)
{
    for (const name_t &n : names)
        if (n.value == value)
            return n.name;
    // The unknown text is a format with one %u for the value. The result may point into the
    // caller's buffer, so that buffer must live until the message has been built.
    snprintf(buffer, size, unknown, value);
    return buffer;
}

int refuse_compression(mi_u32 compression)
{
    static const name_t names[] = {
        {2, "CCITT modified Huffman"},
        {3, "CCITT Group 3 fax"},
        {4, "CCITT Group 4 fax"},
        {5, "LZW"},
        {6, "old-style JPEG"},
        {7, "JPEG"},
        {8, "Deflate"},
        {32773, "PackBits"},
        {32946, "Deflate"},
        {34925, "LZMA"},
        {50000, "Zstandard"},
        {50001, "WebP"},
    };
    char unknown[40], reason[160];
    snprintf(reason, sizeof reason, "its pixels are compressed (%s); only uncompressed TIFF files can be played",
             name_of(names, compression, "compression %u", unknown, sizeof unknown));
    return bmp_refuse(kStep, __LINE__, reason);
}

// Called only for values other than 1 and 2, which is why the table has neither.
int refuse_photometric(mi_u32 photometric)
{
    static const name_t names[] = {
        {0, "grey with 0 as white (WhiteIsZero)"},
        {3, "palette colour: its samples are indexes into a colour map"},
        {4, "a transparency mask"},
        {5, "separated colour (CMYK)"},
        {6, "YCbCr colour"},
        {8, "CIE L*a*b* colour"},
        {9, "ICC L*a*b* colour"},
        {10, "ITU L*a*b* colour"},
        {32803, "a colour filter array mosaic"},
        {32844, "LogL"},
        {32845, "LogLuv"},
        {34892, "linear raw"},
    };
    char unknown[80], reason[200];
    snprintf(
        reason, sizeof reason, "its samples are %s; only grey (0 as black) and RGB TIFF files can be played",
        name_of(names, photometric, "of an unknown meaning (photometric interpretation %u)", unknown, sizeof unknown));
    return bmp_refuse(kStep, __LINE__, reason);
}

int refuse_sample_format(const tiff_t &tif)
{
    // Mixed formats are tested first because sampleFormat then holds only the first sample's
    // format and would name the wrong cause. A null result leads to the message that gives the
    // bare number.
    const char *what = tif.mixedFormats        ? "of different formats"
                       : tif.sampleFormat == 2 ? "signed integers"
                       : tif.sampleFormat == 3 ? "floating-point numbers"
                       : tif.sampleFormat == 5 ? "signed complex integers"
                       : tif.sampleFormat == 6 ? "complex floating-point numbers"
                                               : nullptr;
    char reason[160];
    if (what)
        snprintf(reason, sizeof reason, "its samples are %s; only unsigned integer samples can be played", what);
    else
        snprintf(reason, sizeof reason,
                 "its samples are of an unknown format (sample format %u); only unsigned integer samples can be "
                 "played",
                 tif.sampleFormat);
    return bmp_refuse(kStep, __LINE__, reason);
}

// A file without a photometric tag is taken as the common case of its
// sample count, as this reader always did.
mi_u32 photometric_of(const tiff_t &tif)
{
    if (tif.photometric != kNone)
        return tif.photometric;
    // Any count but 3 is taken as grey. Four samples without the tag therefore become grey here
    // and are refused in check_meaning, for having 4 samples where 1 is expected.
    return tif.samples == 3 ? kRgb : kMinIsBlack;
}

// Once this returns 0, samples is 1 or 3 and bits is 8 or 16 for every sample. tiff_layout tests
// only one value of each and relies on that.
int check_meaning(const tiff_t &tif)
{
    char reason[200];
    const mi_u32 photometric = photometric_of(tif);
    if (photometric != kMinIsBlack && photometric != kRgb)
        return refuse_photometric(photometric);
    if (tif.mixedFormats || tif.sampleFormat != 1)
        return refuse_sample_format(tif);
    const mi_u32 expected = photometric == kRgb ? 3 : 1;
    if (tif.samples != expected) {
        snprintf(reason, sizeof reason,
                 "it has %u samples per pixel where its %s pixels have %u (an extra channel such as alpha); only "
                 "grey or RGB pixels without extra channels can be played",
                 tif.samples, photometric == kRgb ? "RGB" : "grey", expected);
        return bmp_refuse(kStep, __LINE__, reason);
    }
    // Must come before the test of bits, which holds just the first depth: 8, 16, 8 would
    // otherwise pass as 8.
    if (tif.mixedBits)
        return bmp_refuse(kStep, __LINE__,
                          "its samples have different depths; only 8- or 16-bit samples alike can be played");
    if (tif.bits != 8 && tif.bits != 16) {
        snprintf(reason, sizeof reason, "its samples have %u bit%s; only 8- and 16-bit samples can be played", tif.bits,
                 tif.bits == 1 ? "" : "s");
        return bmp_refuse(kStep, __LINE__, reason);
    }
    return 0;
}

// Once this returns 0, the pixels are uncompressed and lie in one run that starts at tif.strip,
// which strip_bytes and the bounds check in load_tiff depend on.
int check_layout(const tiff_t &tif)
{
    if (tif.compression != 1)
        return refuse_compression(tif.compression);
    if (tif.fillOrder != 1 && tif.fillOrder != 2) {
        char reason[160];
        snprintf(reason, sizeof reason,
                 "its fill order is %u; only the orders 1 (highest bit first) and 2 (lowest bit first) are known",
                 tif.fillOrder);
        return bmp_refuse(kStep, __LINE__, reason);
    }
    if (tif.tiled)
        return bmp_refuse(kStep, __LINE__, "its pixels are stored in tiles; only TIFF files in strips can be played");
    // With a single sample per pixel, both planar layouts put the bytes in the same places, so the
    // tag matters only above one.
    if (tif.samples > 1 && tif.planar == 2)
        return bmp_refuse(kStep, __LINE__,
                          "its colour planes are stored one after another; only TIFF files with the samples of a "
                          "pixel together can be played");
    // Zero means the tag was absent, because an offsets entry with a count of 0 has already failed
    // in entry_value.
    if (tif.strips == 0)
        return bmp_refuse(kStep, __LINE__, "its TIFF directory gives no strip of pixels");
    if (tif.strips > 1) {
        char reason[160];
        snprintf(reason, sizeof reason,
                 "its pixels are stored in %u strips; only TIFF files with a single strip can be played", tif.strips);
        return bmp_refuse(kStep, __LINE__, reason);
    }
    return 0;
}

// ---- the pixels --------------------------------------------------------------------

struct tiff_layout_t {
    // The two sizes differ when the data block does not mirror the file: 16-bit grey takes 2 bytes
    // in the file but 1 in the block, its full samples going to img->wide, and 8-bit RGB grows
    // from 3 bytes to 4.
    mi_u32 pixelBytes; // in the file
    mi_u32 dataBytes;  // in the data block
    mi_u32 format;
    // The number given to bmp_refuse or bmp_fail when this kind of file is cut short or its memory
    // cannot be had.
    int line;
};

tiff_layout_t tiff_layout(const tiff_t &tif)
{
    if (tif.samples == 1)
        return tif.bits == 8 ? tiff_layout_t{1, 1, MI_BAYER_8, 2623} : tiff_layout_t{2, 1, MI_BAYER_8, 2648};
    return tif.bits == 8 ? tiff_layout_t{3, 4, MI_RGB32, 2712} : tiff_layout_t{6, 6, MI_RGB48, 2740};
}

// The depth of 16-bit grey is the least that holds its largest sample; a
// frame using the whole range plays at 16 bits, so that nothing states a
// white level below its samples.
void grey_type(_mi_camera_t *cam, bmp_image_t *img, uint64_t count)
{
    uint16_t largest = 0;
    for (uint64_t i = 0; i < count; ++i)
        largest = img->wide[i] > largest ? img->wide[i] : largest;
    // The depth is never below 10 bits, however dark the frame. A largest sample of 5000 gives 14
    // bits, so the 8-bit copy below shifts by 6 and stores 78; the top value 16383 becomes 255.
    // img->wide must be filled before this runs.
    const mi_u32 bits = largest > 16383 ? 16 : largest > 4095 ? 14 : largest > 1023 ? 12 : 10;
    bmp_set_type(cam, bmp_mosaic_type(bits, false, 0), 2, bits, bits, 1);
    for (uint64_t i = 0; i < count; ++i)
        img->data[i] = bmp_clamp8(img->wide[i] >> (bits - 8));
}

// The strip's bytes, each with its bits in the usual order: a fill order of
// 2 stores the first bit of a byte in its lowest, as readers of the format
// take it.
const unsigned char *strip_bytes(const bmp_file_t &file, const tiff_t &tif, uint64_t length,
                                 std::vector<unsigned char> &reversed)
{
    const unsigned char *src = file.bytes + tif.strip;
    if (tif.fillOrder != 2)
        return src;
    // The file's bytes are const, so the reversed ones go to a vector owned by the caller, which
    // must outlive the returned pointer.
    reversed.resize(length);
    for (uint64_t i = 0; i < length; ++i) {
        // Swaps the halves of the byte, then the pairs in each half, then the neighbours in each
        // pair: 0x01 becomes 0x10, 0x40 and at last 0x80.
        unsigned v = src[i];
        v = (v & 0xF0u) >> 4 | (v & 0x0Fu) << 4;
        v = (v & 0xCCu) >> 2 | (v & 0x33u) << 2;
        reversed[i] = static_cast<unsigned char>((v & 0xAAu) >> 1 | (v & 0x55u) << 1);
    }
    return reversed.data();
}

// Relies on load_tiff having checked the strip against the file and allocated the blocks. The
// bytes per pixel alone pick the branch: 1 and 2 are grey, 3 and 6 are RGB.
void read_strip(_mi_camera_t *cam, const bmp_file_t &file, const tiff_t &tif, const tiff_layout_t &lay)
{
    bmp_image_t *img = bmp_image(cam);
    uint64_t count = bmp_mul(tif.width, tif.height);
    std::vector<unsigned char> reversed;
    const unsigned char *src = strip_bytes(file, tif, count * lay.pixelBytes, reversed);
    if (lay.pixelBytes == 1) {
        bmp_set_type(cam, MI_BAYER_8, 1, 8, 8, 1);
        for (uint64_t i = 0; i < count; ++i) {
            img->data[i] = src[i];
            img->wide[i] = src[i];
        }
    } else if (lay.pixelBytes == 2) {
        // The low byte comes first, so 0x34 0x12 reads as 0x1234. grey_type has to follow, because
        // it picks the depth from these samples and fills img->data from them.
        for (uint64_t i = 0; i < count; ++i)
            img->wide[i] = static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        grey_type(cam, img, count);
    } else if (lay.pixelBytes == 3) {
        bmp_set_type(cam, MI_RGB32, 4, 32, 8, 4);
        for (uint64_t i = 0; i < count; ++i) {
            const unsigned char *p = src + 3 * i;
            unsigned char *d = img->data + 4 * i;
            // The file holds red, green, blue; the block takes blue first and a fourth byte of
            // 255.
            const unsigned char bgra[4] = {p[2], p[1], p[0], 255};
            memcpy(d, bgra, 4);
        }
    } else {
        bmp_set_type(cam, MI_RGB48, 6, 48, 16, 3);
        // Samples keep the file's red, green, blue order and its low byte first, so the strip is
        // copied whole.
        memcpy(img->data, src, count * 6);
    }
}

int load_tiff(_mi_camera_t *cam, const bmp_file_t &file)
{
    tiff_t tif;
    if (read_directory(file, tif) != 0)
        return 1;
    // Catches absent size tags as well as zeros, before any size is worked out from them.
    if (tif.width == 0 || tif.height == 0) {
        char reason[120];
        snprintf(reason, sizeof reason, "its TIFF directory gives no frame size (%u x %u)", tif.width, tif.height);
        return bmp_refuse(kStep, __LINE__, reason);
    }
    if (check_layout(tif) != 0 || check_meaning(tif) != 0)
        return 1;
    tiff_layout_t lay = tiff_layout(tif);
    uint64_t count = bmp_mul(tif.width, tif.height);
    // Must pass before read_strip, which reads without further checks. A 640 x 480 file of 8-bit
    // RGB needs 921600 bytes from tif.strip on, and then a data block of 1228800.
    if (!bmp_inside(file, tif.strip, bmp_mul(count, lay.pixelBytes)))
        return bmp_refuse(kStep, lay.line, "its pixels are cut short by the end of the file");
    bmp_image_t *img = bmp_image(cam);
    // One data byte per pixel means grey, the only case that also fills img->wide, at two bytes a
    // pixel for both depths.
    if (bmp_alloc_data(img, bmp_mul(count, lay.dataBytes)) != 0 ||
        (lay.dataBytes == 1 && bmp_alloc_wide(img, bmp_mul(count, 2)) != 0))
        return bmp_fail(kStep, lay.line);
    img->format = lay.format;
    img->stride = tif.width * lay.dataBytes; // fits: the data block does
    read_strip(cam, file, tif, lay);
    bmp_set_size(cam, tif.width, tif.height);
    bmp_set_frame_buffer(cam);
    return 0;
}

} // namespace

int _BMP_load_tif(_mi_camera_t *cam)
{
    return bmp_load_with(cam, load_tiff, kStep, 2530);
}
