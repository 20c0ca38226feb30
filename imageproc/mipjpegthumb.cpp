// Thumbnails of saved JPEG files: the JFIF APP0 picture and the EXIF IFD1
// JPEG, read for display and written from a postview.
#include "mipjpeg.h"
#include "mipjpeg_p.h"
#include "devicelib/mi_ascii.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr unsigned kTiffStart = 12; // SOI, APP1 marker and length, "Exif\0\0"

// The length test also covers the eight-byte TIFF header, so orderOf may read its first byte once
// this holds.
bool isExif(const unsigned char *d, unsigned len)
{
    return d && len > kTiffStart + 8 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF && d[3] == 0xE1 &&
           std::memcmp(d + 6, "Exif", 4) == 0;
}

bool isJfif(const unsigned char *d, unsigned len)
{
    return d && len > 19 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF && d[3] == 0xE0 &&
           std::memcmp(d + 6, "JFIF", 4) == 0;
}

struct TiffOrder {
    bool big;
    unsigned u16(const unsigned char *p) const { return big ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8); }
    unsigned u32(const unsigned char *p) const
    {
        return big ? (unsigned(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                   : p[0] | (p[1] << 8) | (p[2] << 16) | (unsigned(p[3]) << 24);
    }
    void put16(unsigned char *p, unsigned v) const
    {
        p[big ? 0 : 1] = static_cast<unsigned char>(v >> 8);
        p[big ? 1 : 0] = static_cast<unsigned char>(v);
    }
    void put32(unsigned char *p, unsigned v) const
    {
        // Step i takes the bytes from the highest down: the first goes to p[0] in big-endian order
        // and to p[3] in little-endian.
        for (int i = 0; i < 4; ++i)
            p[big ? i : 3 - i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
};

TiffOrder orderOf(const unsigned char *d)
{
    return TiffOrder{d[kTiffStart] == 'M'};
}

// Bytes per value of a TIFF field type, for example 2 for type 3 and 8 for the rational type 5.
// Unknown types count as 4.
unsigned typeSize(unsigned type)
{
    static const unsigned sizes[13] = {4, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type >= 1 && type <= 12 ? sizes[type] : 4;
}

// Directories met in one walk; a file whose directories loop ends there.
constexpr int kMaxDirectories = 64;

} // namespace

// Walks the chain of directories and answers the value of the first entry with this tag. The
// pointer lies inside data, so it lives as long as that buffer; multi-byte values are still in the
// file's byte order.
const unsigned char *_FindTiffTag(const unsigned char *data, unsigned len, unsigned tag, unsigned &type,
                                  unsigned &count)
{
    if (!isExif(data, len))
        return nullptr;
    TiffOrder o = orderOf(data);
    // Directory offsets count from the TIFF header, not from the start of the file; 8 is the place
    // right behind that header.
    size_t dir = 8;
    for (int n = 0; dir && n < kMaxDirectories; ++n) {
        size_t at = kTiffStart + dir;
        if (at + 2 > len)
            return nullptr;
        unsigned entries = o.u16(data + at);
        // A directory is a two-byte count, twelve bytes per entry and a four-byte link: six
        // entries take 78 bytes. Checking all of it here lets the loop and the link read without
        // further tests.
        if (at + 2 + size_t(entries) * 12 + 4 > len)
            return nullptr;
        for (unsigned e = 0; e < entries; ++e) {
            const unsigned char *p = data + at + 2 + size_t(e) * 12;
            if (o.u16(p) != tag)
                continue;
            type = o.u16(p + 2);
            count = o.u32(p + 4);
            size_t size = size_t(count) * typeSize(type);
            // Values of up to four bytes sit in the entry itself, so a single 16-bit number is at
            // p + 8. Larger ones, such as an eight-byte rational, are reached through an offset.
            if (size <= 4)
                return p + 8;
            size_t off = kTiffStart + size_t(o.u32(p + 8));
            return off + size <= len ? data + off : nullptr;
        }
        dir = o.u32(data + at + 2 + size_t(entries) * 12);
    }
    return nullptr;
}

// Reads the first value of a byte, short or long tag. 0 stands for a missing tag and for any other
// type as well as for a stored zero.
unsigned _GetTiffTagUint(const unsigned char *data, unsigned len, unsigned tag)
{
    unsigned type = 0, count = 0;
    const unsigned char *v = _FindTiffTag(data, len, tag, type, count);
    if (!v)
        return 0;
    TiffOrder o = orderOf(data);
    return type == 1 ? v[0] : type == 3 ? o.u16(v) : type == 4 ? o.u32(v) : 0;
}

bool mip_JpegTestExifTagString(const unsigned char *data, unsigned len, unsigned tag, const char *text)
{
    unsigned type = 0, count = 0;
    const unsigned char *v = _FindTiffTag(data, len, tag, type, count);
    if (!v || !text || !(type == 1 || type == 2 || type == 6 || type == 7))
        return false;
    size_t n = count;
    // Trailing zeros are padding or terminators and do not count. The lengths must then agree, so
    // a tag that merely begins with text does not match.
    while (n && v[n - 1] == 0)
        --n;
    return n == std::strlen(text) && osal_strnicmp(reinterpret_cast<const char *>(v), text, n) == 0;
}

namespace {

unsigned char *jfifThumbnail(const unsigned char *jpeg, unsigned len, unsigned &width, unsigned &height)
{
    unsigned w = jpeg[18], h = jpeg[19];
    size_t bytes = size_t(3) * w * h;
    // 65519 is the largest segment length, 65535, less the 16 fixed bytes of the APP0.
    if (!w || !h || bytes > 65519 || 20 + bytes > len)
        return nullptr;
    auto *out = new (std::nothrow) unsigned char[size_t(w) * h * 4];
    if (!out)
        return nullptr;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        // The file stores red first; the 32-bit picture wants blue first, with a fourth byte of
        // 255.
        out[4 * i] = jpeg[20 + 3 * i + 2];
        out[4 * i + 1] = jpeg[20 + 3 * i + 1];
        out[4 * i + 2] = jpeg[20 + 3 * i];
        out[4 * i + 3] = 255;
    }
    width = w;
    height = h;
    return out;
}

unsigned char *exifThumbnail(const unsigned char *jpeg, unsigned len, unsigned &width, unsigned &height)
{
    // Tags 513 and 514 give the thumbnail's offset, counted from the TIFF header, and its length.
    // Either one missing reads as 0.
    size_t off = _GetTiffTagUint(jpeg, len, 513), n = _GetTiffTagUint(jpeg, len, 514);
    if (!off || !n || off + kTiffStart + n > len)
        return nullptr;
    const unsigned char *thumb = jpeg + off + kTiffStart;
    unsigned mw = 0, mh = 0, tw = 0, th = 0;
    // Both pictures must have readable dimensions, and a thumbnail with more pixels than the main
    // picture is refused.
    if (!_JpegGetDimensions(jpeg, len, mw, mh) || !_JpegGetDimensions(thumb, unsigned(n), tw, th) ||
        size_t(mw) * mh < size_t(tw) * th || !tw || !th)
        return nullptr;
    // The trailing parentheses zero the buffer, so pixels the decoder does not reach are black
    // rather than undefined.
    auto *out = new (std::nothrow) unsigned char[size_t(tw) * th * 4]();
    if (!out)
        return nullptr;
    unsigned h = mip_JpegHeaderLength(thumb, unsigned(n), nullptr);
    int capacity = int(size_t(tw) * th * 4);
    // Without a header in front, h is 0 and the whole thumbnail is passed as data with a null
    // header.
    JPEGDecode32(thumb + h, unsigned(n) - h, out, &capacity, h ? thumb : nullptr, h);
    width = tw;
    height = th;
    return out;
}

} // namespace

// The picture comes back in a new array of four bytes per pixel that the caller releases with
// delete[]. On null, width and height keep their values.
unsigned char *mip_JpegExtractThumbnail(const unsigned char *jpeg, unsigned len, unsigned &width, unsigned &height)
{
    if (!jpeg || len <= 19)
        return nullptr;
    if (isJfif(jpeg, len))
        return jfifThumbnail(jpeg, len, width, height);
    if (isExif(jpeg, len))
        return exifThumbnail(jpeg, len, width, height);
    return nullptr;
}

// With keepSize, width and height are read as the size of dst and stay as they are. Without it
// they are set to the thumbnail's size, and dst must have room for that. Nothing is changed when
// no thumbnail is found.
bool JpegOverlayThumbnail_rgb32(const unsigned char *jpeg, unsigned len, unsigned char *dst, unsigned &width,
                                unsigned &height, bool keepSize)
{
    unsigned w = 0, h = 0;
    unsigned char *thumb = mip_JpegExtractThumbnail(jpeg, len, w, h);
    if (!thumb)
        return false;
    if (keepSize) {
        _JpegOverlayPostview_rgb32(dst, width, height, thumb, w, h, 1);
    } else {
        width = w;
        height = h;
        _JpegOverlayPostview_rgb32(dst, w, h, thumb, w, h, 1);
    }
    delete[] thumb;
    return true;
}

namespace {

std::vector<unsigned char> triplets(const unsigned char *rgb32, unsigned w, unsigned h)
{
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        rgb[3 * i] = rgb32[4 * i + 2];
        rgb[3 * i + 1] = rgb32[4 * i + 1];
        rgb[3 * i + 2] = rgb32[4 * i];
    }
    return rgb;
}

// Puts the raw RGB pixels behind the fixed part of the APP0, which ends at byte 20, and moves the
// rest of the file back. The result is a new array; len grows only on success.
unsigned char *insertJfif(const unsigned char *jpeg, unsigned &len, const unsigned char *rgb32, unsigned w,
                          unsigned h)
{
    size_t bytes = size_t(3) * w * h;
    // The JFIF header has one byte each for width and height, and the pixels must fit the
    // segment's 16-bit length.
    if (w > 255 || h > 255 || bytes > 65519)
        return nullptr;
    auto *out = new (std::nothrow) unsigned char[len + bytes];
    if (!out)
        return nullptr;
    std::vector<unsigned char> rgb = triplets(rgb32, w, h);
    std::memcpy(out, jpeg, 20);
    std::memcpy(out + 20, rgb.data(), bytes);
    std::memcpy(out + 20 + bytes, jpeg + 20, len - 20);
    out[18] = static_cast<unsigned char>(w);
    out[19] = static_cast<unsigned char>(h);
    // For 160 x 120 the pixels take 57600 bytes and the length becomes 57616, stored as E1 10.
    out[4] = static_cast<unsigned char>((16 + bytes) >> 8);
    out[5] = static_cast<unsigned char>(16 + bytes);
    len += unsigned(bytes);
    return out;
}

// The library's part must stay the first member: compressErrorExit casts the library's pointer
// back to the whole struct.
struct CompressError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The library requires that error_exit does not return, so this jumps back to the setjmp in
// compressThumbnail.
[[noreturn]] void compressErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<CompressError *>(cinfo->err)->jump, 1);
}

void quiet(j_common_ptr) {}

// As with CompressError, pub must come first for the cast in init_destination.
struct MemoryTarget {
    jpeg_destination_mgr pub;
    unsigned char *buffer;
    size_t size;
};

void init_destination(j_compress_ptr cinfo)
{
    auto *t = reinterpret_cast<MemoryTarget *>(cinfo->dest);
    t->pub.next_output_byte = t->buffer;
    t->pub.free_in_buffer = t->size;
}

// The library calls this when the buffer is full. There is nowhere to flush to, so the error ends
// the compression; the return only satisfies the signature.
boolean empty_output_buffer(j_compress_ptr cinfo)
{
    ERREXIT(cinfo, JERR_FILE_WRITE);
    return FALSE;
}

void term_destination(j_compress_ptr) {}

// No local here may need a destructor: a library error jumps over it.
void compressBody(jpeg_compress_struct &c, MemoryTarget &t, const unsigned char *rgb, unsigned w, unsigned h,
                  bool ycc)
{
    jpeg_create_compress(&c);
    c.dest = &t.pub;
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    c.write_JFIF_header = FALSE; // the thumbnail carries no APP0
    // The defaults sample luma 2 x 2; 2 x 1 makes it 4:2:2. This has to come after
    // jpeg_set_defaults, which would overwrite it, and before the compression starts.
    if (ycc) {
        c.comp_info[0].h_samp_factor = 2;
        c.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(c.next_scanline) * w * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
}

// The compressed thumbnail's length, 0 when it does not fit in 3wh bytes.
size_t compressThumbnail(const unsigned char *rgb, unsigned w, unsigned h, bool ycc, unsigned char *out)
{
    jpeg_compress_struct c;
    CompressError err;
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = compressErrorExit;
    err.pub.output_message = quiet;
    MemoryTarget t{{}, out, size_t(3) * w * h};
    t.pub.init_destination = init_destination;
    t.pub.empty_output_buffer = empty_output_buffer;
    t.pub.term_destination = term_destination;
    size_t n = 0;
    // A library error comes back here with a nonzero value and skips the block. n is assigned only
    // after compressBody returns, so it is still 0 then, and both paths reach the destroy call.
    if (!setjmp(err.jump)) {
        compressBody(c, t, rgb, w, h, ycc);
        n = t.size - t.pub.free_in_buffer;
    }
    jpeg_destroy_compress(&c);
    return n;
}

// True when the baseline frame header lists three components; the count follows the width, at
// offset 9 from the marker.
bool isYcbcrFile(const unsigned char *jpeg, unsigned len)
{
    bool three = false;
    mipjpeg::walkSegments(jpeg, len, [&](const mipjpeg::Segment &s) {
        if (s.code != 0xC0)
            return false;
        three = s.at + 9 < len && jpeg[s.at + 9] == 3;
        return true;
    });
    return three;
}

// Fills 94 bytes: a count of six, 72 bytes of entries, a four-byte link, then two rationals at 78
// and 86. The compressed thumbnail must follow directly at 94, where tag 513 points.
void writeIfd1(unsigned char *p, const TiffOrder &o, unsigned ifd, unsigned thumbLen)
{
    static const unsigned entries[6][4] = {{259, 3, 1, 6},   {282, 5, 1, 78},  {283, 5, 1, 86},
                                           {296, 3, 1, 2},   {513, 4, 1, 94},  {514, 4, 1, 0}};
    // The zeros also serve as the link to the next directory, which ends the chain here.
    std::memset(p, 0, 94);
    o.put16(p, 6);
    for (int i = 0; i < 6; ++i) {
        unsigned char *e = p + 2 + 12 * i;
        o.put16(e, entries[i][0]);
        o.put16(e + 2, entries[i][1]);
        o.put32(e + 4, 1);
        // Shorts hold the value itself, in the first two bytes of the field. The other entries
        // hold an offset from the start of this directory, moved by ifd to count from the TIFF
        // header, except the last, which takes the thumbnail's length.
        unsigned v = entries[i][3];
        if (entries[i][1] == 3)
            o.put16(e + 8, v);
        else
            o.put32(e + 8, i == 5 ? thumbLen : ifd + v);
    }
    for (unsigned at : {78u, 86u}) {
        o.put32(p + at, 72);
        o.put32(p + at + 4, 1);
    }
}

// Builds a new file with an IFD1 and the compressed thumbnail at the end of the APP1, linked from
// IFD0. Answers null and leaves len alone when the structure does not fit.
unsigned char *insertExif(const unsigned char *jpeg, unsigned &len, const unsigned char *rgb32, unsigned w,
                          unsigned h)
{
    // Files whose tag 272 holds one of these two texts get no thumbnail. Both are tested because
    // the match is on the full length.
    if (mip_JpegTestExifTagString(jpeg, len, 272, "ZAM-HD") || mip_JpegTestExifTagString(jpeg, len, 272, "ZAM-HDR"))
        return nullptr;
    TiffOrder o = orderOf(jpeg);
    // The APP1 length counts from its own field at offset 4, so the segment ends at 4 + app1.
    size_t app1 = mipjpeg::be16(jpeg + 4), app1End = 4 + app1;
    size_t ifd0 = kTiffStart + 8;
    if (app1End > len || ifd0 + 2 > app1End)
        return nullptr;
    size_t nextField = ifd0 + 2 + size_t(o.u16(jpeg + ifd0)) * 12;
    if (nextField + 4 > app1End)
        return nullptr;
    size_t next = o.u32(jpeg + nextField);
    // An IFD1 already linked is replaced: the bytes from it to the end of the APP1 are dropped.
    size_t ifd1 = next ? next : app1End - kTiffStart;
    // The new directory must start inside the APP1 or at its end, and behind IFD0's link field,
    // which would otherwise be cut away.
    if (kTiffStart + ifd1 > app1End || kTiffStart + ifd1 < nextField + 4)
        return nullptr;
    std::vector<unsigned char> rgb = triplets(rgb32, w, h), thumb(size_t(3) * w * h);
    size_t n = compressThumbnail(rgb.data(), w, h, isYcbcrFile(jpeg, len), thumb.data());
    // With no IFD1 yet, an APP1 ending at 1000 and a thumbnail of 5000 bytes, cut is 1000 and the
    // new length is 1000 - 4 + 94 + 5000 = 6090.
    size_t cut = kTiffStart + ifd1, newApp1 = cut - 4 + 94 + n;
    if (!n || app1 + n + 94 > 0xFFFF || newApp1 > 0xFFFF)
        return nullptr;
    size_t total = cut + 94 + n + (len - app1End);
    auto *out = new (std::nothrow) unsigned char[total];
    if (!out)
        return nullptr;
    std::memcpy(out, jpeg, cut);
    writeIfd1(out + cut, o, unsigned(ifd1), unsigned(n));
    std::memcpy(out + cut + 94, thumb.data(), n);
    std::memcpy(out + cut + 94 + n, jpeg + app1End, len - app1End);
    // Done on the copy after the bytes up to cut are in place; it links IFD0 to the new directory
    // in the file's own byte order.
    o.put32(out + nextField, unsigned(ifd1));
    out[4] = static_cast<unsigned char>(newApp1 >> 8);
    out[5] = static_cast<unsigned char>(newApp1);
    len = unsigned(total);
    return out;
}

} // namespace

// Returns a new array to be released with delete[] and sets len to its size. The input file is not
// modified, and on null len keeps its value.
unsigned char *mip_JpegInsertThumbnail(const unsigned char *jpeg, unsigned &len, const unsigned char *rgb32,
                                       unsigned width, unsigned height)
{
    if (!jpeg || !rgb32 || len <= 19 || !width || !height)
        return nullptr;
    if (isJfif(jpeg, len))
        return insertJfif(jpeg, len, rgb32, width, height);
    if (isExif(jpeg, len))
        return insertExif(jpeg, len, rgb32, width, height);
    return nullptr;
}
