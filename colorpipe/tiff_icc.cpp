/*
 * Builds a fixed ICC profile in memory and writes pixels as single-strip TIFF files, the colour
 * kind with an optional embedded profile. CreateICCProfile fills a zeroed buffer in two passes:
 * the offsets that fill_header puts in the tag table must match the places where fill_tags puts
 * the data. Both TIFF writers check their input, describe it in a TiffLayout and go through
 * write_tiff, which writes head, pixels, text and profile in the order for which tiff_head
 * computed its offsets. GetPatchAvg stands apart and averages pixels.
 */
#include "tiff_icc.h"

#include "byte_order.h"
#include "safe_file.h"

#include "devicelib/mi_numtext.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// 128 header bytes, a 4-byte count and ten 12-byte entries make 128 + 4 + 120 = 252, which is also
// where the first tag's data begins.
constexpr int kHeaderBytes = 252; // header, tag count and tag table
constexpr int kCurveEntries = 1024;
// Short enough that the desc tag's empty Unicode and ScriptCode parts fit.
constexpr const char *kDescription = "Snapshot RGB D65";
constexpr const char *kNotice = "No copyright, use freely";

void be32(std::vector<unsigned char> &p, size_t at, uint32_t v)
{
    p[at] = static_cast<unsigned char>(v >> 24);
    p[at + 1] = static_cast<unsigned char>(v >> 16);
    p[at + 2] = static_cast<unsigned char>(v >> 8);
    p[at + 3] = static_cast<unsigned char>(v);
}

void be16(std::vector<unsigned char> &p, size_t at, unsigned v)
{
    p[at] = static_cast<unsigned char>(v >> 8);
    p[at + 1] = static_cast<unsigned char>(v);
}

void sig(std::vector<unsigned char> &p, size_t at, const char *four)
{
    memcpy(p.data() + at, four, 4);
}

// Fills one 20-byte XYZ tag. Bytes 4 to 7 are reserved and keep the zero the buffer was created
// with.
void xyz(std::vector<unsigned char> &p, size_t at, double x, double y, double z)
{
    sig(p, at, "XYZ ");
    be32(p, at + 8, static_cast<uint32_t>(S15Fixed16Number(x)));
    be32(p, at + 12, static_cast<uint32_t>(S15Fixed16Number(y)));
    be32(p, at + 16, static_cast<uint32_t>(S15Fixed16Number(z)));
}

// Below the threshold the curve is a straight line, which covers table entries 0 to 41 of 1023.
// Entry 41 gives 41 / 1023 / 12.92, stored as 203 of 65535.
double srgb_decode(double x)
{
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

void fill_header(std::vector<unsigned char> &p)
{
    be32(p, 0, kIccProfileSize);
    sig(p, 4, "MSFT");
    be32(p, 8, 0x02100000);
    sig(p, 12, "scnr");
    sig(p, 16, "RGB ");
    sig(p, 20, "XYZ ");
    const unsigned date[6] = {2005, 1, 3, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        be16(p, 24 + 2 * static_cast<size_t>(i), date[i]);
    sig(p, 36, "acsp");
    sig(p, 40, "MSFT");
    be32(p, 44, 2);
    sig(p, 48, "TSRY");
    be32(p, 68, static_cast<uint32_t>(S15Fixed16Number(0.9642)));
    be32(p, 72, static_cast<uint32_t>(S15Fixed16Number(1.0)));
    be32(p, 76, static_cast<uint32_t>(S15Fixed16Number(0.8249)));
    sig(p, 80, "TSRY");
    struct {
        const char *name;
        uint32_t size;
    } tags[] = {{"cprt", 108}, {"desc", 108}, {"wtpt", 20}, {"bkpt", 20}, {"rXYZ", 20},
                {"gXYZ", 20},  {"bXYZ", 20},  {"rTRC", 2060}, {"gTRC", 2060}, {"bTRC", 2060}};
    be32(p, 128, 10);
    // Offsets run on from the end of the table: cprt 252, desc 360, wtpt 468, bkpt 488, the
    // primaries 508, 528 and 548, then 568 for all three curves. 568 + 2060 is 2628, the profile
    // size, so a changed tag size must also change that constant and the positions in fill_tags.
    uint32_t offset = kHeaderBytes;
    for (size_t i = 0; i < 10; ++i) {
        size_t at = 132 + 12 * i;
        sig(p, at, tags[i].name);
        be32(p, at + 4, offset);
        be32(p, at + 8, tags[i].size);
        // The three tone curves share one block, the last tag.
        if (i < 7)
            offset += tags[i].size;
    }
}

void fill_tags(std::vector<unsigned char> &p)
{
    const size_t base = kHeaderBytes;
    sig(p, base, "text");
    memcpy(p.data() + base + 8, kNotice, strlen(kNotice) + 1);
    sig(p, base + 108, "desc");
    // The count includes the terminating zero: 17 for this text. The tag then takes 12 + 17 bytes,
    // plus 78 for the empty Unicode and ScriptCode parts, 107 of its 108.
    be32(p, base + 116, static_cast<uint32_t>(strlen(kDescription) + 1));
    memcpy(p.data() + base + 120, kDescription, strlen(kDescription) + 1);
    xyz(p, base + 216, 0.95045, 1.0, 1.08905);
    xyz(p, base + 236, 0, 0, 0);
    // The three primaries add up to the white in the header, about 0.9643, 1.0, 0.8251 against
    // 0.9642, 1.0, 0.8249, so replacing one of them alone would tint neutral colours.
    xyz(p, base + 256, 0.43607, 0.22249, 0.01392);
    xyz(p, base + 276, 0.38515, 0.71687, 0.09708);
    xyz(p, base + 296, 0.14307, 0.06061, 0.7141);
    sig(p, base + 316, "curv");
    be32(p, base + 324, kCurveEntries);
    // Dividing by 1023, the last index, makes the final entry exactly 65535. The 1024 two-byte
    // entries follow the tag's 12 leading bytes and fill the profile to its end.
    for (int i = 0; i < kCurveEntries; ++i) {
        double v = std::round(65535.0 * srgb_decode(i / 1023.0));
        be16(p, base + 328 + 2 * static_cast<size_t>(i), static_cast<unsigned>(v));
    }
}

// Writes one 12-byte directory entry and moves the caller's pointer past it, so the order of calls
// is the order in the file. TIFF wants entries in ascending tag order.
void entry(unsigned char *&at, unsigned tag, unsigned type, uint32_t count, uint32_t value)
{
    store_le16(at, tag);
    store_le16(at + 2, type);
    store_le32(at + 4, count);
    // A SHORT value sits in the first two bytes of the field.
    if (type == 3 && count == 1) {
        store_le16(at + 8, value);
        store_le16(at + 10, 0);
    } else {
        store_le32(at + 8, value);
    }
    at += 12;
}

} // namespace

int32_t S15Fixed16Number(double value)
{
    // Rounds to the nearest 1/65536 instead of truncating: 0.9642 becomes 63190, and 1.0 becomes
    // 65536.
    return static_cast<int32_t>(std::lround(value * 65536.0));
}

int GetICCProfileSize()
{
    return kIccProfileSize;
}

uint32_t GetICCProfileOffset(uint32_t pixelBytes, uint32_t textLength)
{
    // The 256 is the 252-byte head of a colour file with a profile plus 4, because the padding
    // runs from 1 to 4 bytes. For 10 bytes of pixels and text this gives 8 + 256 = 264, and
    // write_tiff reaches the same place with 252 + 10 + 2.
    return ((pixelBytes + textLength) & ~3u) + 256;
}

std::vector<unsigned char> CreateICCProfile()
{
    std::vector<unsigned char> p(kIccProfileSize, 0);
    fill_header(p);
    fill_tags(p);
    return p;
}

int CreateExternalICCFile(const char *path, std::vector<unsigned char> &profile)
{
    profile = CreateICCProfile();
    CSafeFile file;
    if (!path || !file.Open(path))
        return 2;
    file.Write(profile.data(), profile.size());
    return file.Commit();
}

namespace {

// One scheme serves both writers: colour (three samples, their depths at an
// offset, an optional profile) and grey (one sample, its depth inline).
struct TiffLayout {
    bool colour;
    bool wide;
    uint32_t len;
    const std::vector<unsigned char> *profile;
};

// Builds the header and directory into `head` (252 bytes); its length.
size_t tiff_head(unsigned char *head, const TiffLayout &t, int width, int height, const std::string &description)
{
    uint32_t textLength = static_cast<uint32_t>(description.size());
    // The number of entries must equal the entry calls made below: 14 common ones, one more for
    // the samples per pixel in colour and one for the profile.
    uint32_t n = t.colour ? (t.profile ? 16 : 15) : 14;
    uint32_t bitsAt = 10 + 12 * n + 4, xAt = bitsAt + (t.colour ? 6 : 2), yAt = xAt + 8, timeAt = yAt + 8;
    // With a profile, n is 16, so the depths lie at 206, the resolutions at 212 and 220, the time
    // at 228 and the pixels at 252, which fills head exactly. Another entry would overrun that
    // buffer and also break the constant in GetICCProfileOffset. Without a profile the pixels
    // start at 240 in colour and at 224 in grey.
    uint32_t pixelsAt = timeAt + 24;
    memset(head, 0, 252);
    static const unsigned char kHeader[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    memcpy(head, kHeader, sizeof kHeader);
    store_le16(head + 8, n);
    unsigned char *at = head + 10;
    entry(at, 254, 4, 1, 0);
    entry(at, 256, 4, 1, static_cast<uint32_t>(width));
    entry(at, 257, 4, 1, static_cast<uint32_t>(height));
    if (t.colour)
        entry(at, 258, 3, 3, bitsAt);
    else
        entry(at, 258, 3, 1, t.wide ? 16 : 8);
    entry(at, 259, 3, 1, 1);
    entry(at, 262, 3, 1, t.colour ? 2 : 1);
    unsigned char *text = at;
    // The count includes a terminating zero that is not part of description. In the file it comes
    // from the padding before the profile or, without one, from the two closing zero bytes.
    entry(at, 270, 2, textLength + 1, pixelsAt + t.len);
    // A short text goes inline: readers take a value of 4 bytes or fewer
    // from the entry itself, not from an offset.
    if (textLength <= 3) {
        memset(text + 8, 0, 4);
        memcpy(text + 8, description.data(), textLength);
    }
    entry(at, 273, 4, 1, pixelsAt);
    if (t.colour)
        entry(at, 277, 3, 1, 3);
    // The largest value puts all rows in one strip, so a single offset and a single byte count are
    // enough.
    entry(at, 278, 4, 1, 0xFFFFFFFFu);
    entry(at, 279, 4, 1, t.len);
    entry(at, 282, 5, 1, xAt);
    entry(at, 283, 5, 1, yAt);
    entry(at, 296, 3, 1, 2);
    entry(at, 306, 2, 20, timeAt);
    if (t.profile)
        entry(at, 34675, 7, kIccProfileSize, GetICCProfileOffset(t.len, textLength));
    at = head + bitsAt; // after the zero next-directory word
    for (int i = 0; t.colour && i < 3; ++i)
        store_le16(at + 2 * i, t.wide ? 16 : 8);
    for (uint32_t r : {xAt, yAt}) {
        store_le32(head + r, 72);
        store_le32(head + r + 4, 1);
    }
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // The 20 bytes are 19 characters and the terminating zero, the length TIFF fixes for this
    // field.
    mi_strftime(reinterpret_cast<char *>(head + timeAt), 20, "%Y:%m:%d %H:%M:%S", &local);
    return pixelsAt;
}

int write_tiff(const char *path, const TiffLayout &t, const std::string &description, const unsigned char *pixels,
               int width, int height)
{
    unsigned char head[252];
    size_t headLength = tiff_head(head, t, width, height, description);
    uint32_t textLength = static_cast<uint32_t>(description.size());
    CSafeFile file;
    if (!path || !file.Open(path))
        return 2;
    file.Write(head, headLength);
    file.Write(pixels, t.len);
    // The text is written here even when it also sits inline in its entry, since the profile
    // offset counts its length in either case.
    file.Write(description.data(), textLength);
    if (t.profile) {
        static const unsigned char zeros[4] = {};
        // When the sum is already a multiple of 4 this writes 4 bytes, not 0, so the text keeps
        // its terminating zero and the profile lands on the offset in the directory.
        file.Write(zeros, 4 - ((t.len + textLength) & 3u));
        file.Write(t.profile->data(), t.profile->size());
    }
    file.Write("\0\0", 2);
    return file.Commit();
}

// The pixel bytes of an image, or 0 when the file could not hold them.
uint32_t tiff_length(int width, int height, int samples, bool wide, const std::string &description)
{
    // Worked out in 64 bits because TIFF offsets have only 32: 40000 by 40000 in 8-bit colour
    // needs 4.8 billion bytes and gives 0. The 512 added below leaves room for the head, the
    // padding and the closing zeros.
    uint64_t len = static_cast<uint64_t>(width) * height * samples * (wide ? 2 : 1);
    return len + description.size() + kIccProfileSize + 512 > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(len);
}

} // namespace

int CreateColorTiffFile(const char *path, const std::string &description, const unsigned char *pixels, int width,
                        int height, int bits, const std::vector<unsigned char> *profile)
{
    if (!pixels || width <= 0 || height <= 0 || (profile && profile->size() != kIccProfileSize))
        return 3;
    bool wide = bits >= 9 && bits <= 16;
    uint32_t len = tiff_length(width, height, 3, wide, description);
    if (!len)
        return 3;
    return write_tiff(path, {true, wide, len, profile}, description, pixels, width, height);
}

int CreateRawTiffFile(const char *path, const std::string &description, const unsigned char *pixels, int width,
                      int height, int bits)
{
    if (bits > 16)
        return 5;
    if (!pixels || width <= 0 || height <= 0)
        return 3;
    bool wide = bits > 8;
    uint32_t len = tiff_length(width, height, 1, wide, description);
    if (!len)
        return 3;
    return write_tiff(path, {false, wide, len, nullptr}, description, pixels, width, height);
}

int GetPatchAvg(int x, int y, int width, int height, const unsigned char *pixels, int rowLength, int, int bits,
                unsigned short *first, unsigned short *second, unsigned short *third)
{
    uint64_t sums[3] = {};
    bool wide = bits >= 9 && bits <= 16;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            for (int c = 0; c < 3; ++c) {
                // rowLength counts pixels, not bytes. With a rowLength of 100, row 2, column 5,
                // channel 1 is sample (200 + 5) * 3 + 1 = 616, at byte 1232 when samples are wide.
                // The rectangle is not clipped, so it must lie inside the image.
                size_t at = (static_cast<size_t>(row) * rowLength + column) * 3 + c;
                uint16_t sample = pixels[at];
                if (wide)
                    memcpy(&sample, pixels + 2 * at, 2);
                sums[c] += sample;
            }
    // an empty patch averages to 0 rather than dividing by nothing
    uint64_t count = width > 0 && height > 0 ? static_cast<uint64_t>(width) * height : 1;
    unsigned short *out[3] = {first, second, third};
    // The division drops the fraction, and a null output is skipped.
    for (int c = 0; c < 3; ++c)
        if (out[c])
            *out[c] = static_cast<unsigned short>(sums[c] / count);
    return static_cast<int>(sums[2] / count);
}
