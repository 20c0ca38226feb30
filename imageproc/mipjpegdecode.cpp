/*
 * Decodes JPEG data held in memory into 32-bit pixels through libjpeg, either a whole picture or a
 * band of rows that starts after a restart marker. The entry points pack their arguments into a
 * Request, and decode runs decodeBody under setjmp, so a fatal library error lands back in decode
 * with the Session still telling how far the work came. The library pulls its input through
 * MemorySource, which hands over pointers to the header and then to the data. Warnings and errors
 * both raise num_warnings, from which decode makes its answer.
 */
#include "mipjpegdecode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// The add-on messages of the 32-bit writer, codes 1000 to 1019.
constexpr int kFirstAddon = 1000;
// The library finds an add-on text at code minus first code: 1005 - 1000 = 5, the line about
// grayscale or RGB below.
constexpr int kBmpColorSpace = 1005;
// The position is the code, so inserting a line shifts the ones after it, and last_addon_message
// in decode has to follow the last text.
const char *const addonMessages[] = {
    "Unsupported BMP colormap format",
    "Only 8- and 24-bit BMP files are supported",
    "Invalid BMP file: bad header length",
    "Invalid BMP file: biPlanes not equal to 1",
    "Invalid BMP file: unsupported colour depth",
    "BMP output must be grayscale or RGB",
    "Sorry, compressed BMPs not yet supported",
    "Not a BMP file - does not start with BM",
    "Unsupported output colour space",
    "Output file write error",
    "Unsupported image format",
    "Image too large",
    "Colour-map file is invalid or of unsupported format",
    "Output file format cannot handle the colour map",
    "Invalid output colour space",
    "Unsupported target image",
    "Unsupported input format",
    "Requested feature was omitted at compile time",
    "Premature end of input file",
    "Empty input file",
    nullptr,
};

// pub has to stay the first member: the library knows only its address, and errorExit casts that
// back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Leaves the library at once: returning into it after a fatal error is not
// allowed, and an exception must not cross its C frames.
[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    // The library counts only warnings by itself; raising the count here makes a fatal error show
    // in decode's answer too.
    err->pub.num_warnings++;
    std::longjmp(err->jump, 1);
}

// Camera frames are often damaged; the answer code reports it, stderr stays quiet.
void outputMessage(j_common_ptr) {}

constexpr size_t kFileBufferSize = 4096;

// As in ErrorManager, pub must come first. data and header are borrowed, so the caller's buffers
// have to stay valid until decoding ends.
struct MemorySource {
    jpeg_source_mgr pub;
    FILE *file;
    JOCTET *buffer;
    boolean startOfFile;
    const JOCTET *data;
    size_t dataLen;
    const JOCTET *header;
    size_t headerLen;
    int restartOffset; // the number of the first restart marker of a band
};

MemorySource *source(j_decompress_ptr cinfo)
{
    return reinterpret_cast<MemorySource *>(cinfo->src);
}

void initSource(j_decompress_ptr cinfo)
{
    source(cinfo)->startOfFile = TRUE;
}

void termSource(j_decompress_ptr) {}

// Hands over a whole pending buffer. len refers to the source's own counter, and zeroing it makes
// the next fill move on to what follows.
boolean deliver(MemorySource *s, const JOCTET *bytes, size_t &len)
{
    s->pub.next_input_byte = bytes;
    s->pub.bytes_in_buffer = len;
    len = 0;
    s->startOfFile = FALSE;
    return TRUE;
}

// An empty file is a fatal error. A file that ends later gets a made-up end-of-image marker, FF
// D9, so that the library can finish the picture; startOfFile tells the two cases apart.
boolean fillFromFile(j_decompress_ptr cinfo)
{
    MemorySource *s = source(cinfo);
    size_t n = std::fread(s->buffer, 1, kFileBufferSize, s->file);
    if (n == 0) {
        if (s->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = n;
    s->startOfFile = FALSE;
    return TRUE;
}

// Header first, then data; with nothing left the decoder is told that no
// data is available, so the rows not yet decoded stay as they were.
boolean fillInput(j_decompress_ptr cinfo)
{
    MemorySource *s = source(cinfo);
    if (s->file)
        return fillFromFile(cinfo);
    if (s->header && s->headerLen)
        return deliver(s, s->header, s->headerLen);
    if (s->data && s->dataLen)
        return deliver(s, s->data, s->dataLen);
    WARNMS(cinfo, JERR_INPUT_EOF);
    return FALSE;
}

// A skip may run past the current buffer: with 4 bytes left, skipping 10 uses up those 4, refills
// and moves 6 into the next buffer. If no refill is possible, the rest of the skip is dropped.
void skipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    MemorySource *s = source(cinfo);
    size_t n = size_t(count);
    while (n > s->pub.bytes_in_buffer) {
        n -= s->pub.bytes_in_buffer;
        s->pub.bytes_in_buffer = 0;
        if (!s->pub.fill_input_buffer(cinfo))
            return;
    }
    s->pub.next_input_byte += n;
    s->pub.bytes_in_buffer -= n;
}

// A band's restart markers count from its own first number; the library's
// resynchronisation handles every other mismatch.
boolean resyncToRestart(j_decompress_ptr cinfo, int desired)
{
    // desired counts from 0 at the start of the band. With restartOffset 3 the first marker
    // expected is RST3, and desired 6 gives (6 + 3) & 7 = 1, so RST1.
    int expected = JPEG_RST0 + ((desired + source(cinfo)->restartOffset) & 7);
    if (cinfo->unread_marker == expected) {
        cinfo->unread_marker = 0;
        return TRUE;
    }
    return jpeg_resync_to_restart(cinfo, desired);
}

struct Request {
    const unsigned char *data;
    unsigned dataLen;
    unsigned char *out;
    int64_t capacity;
    const unsigned char *header;
    unsigned headerLen;
    unsigned rows;
    int restartNumber;
    bool libraryPixels; // JPEGDecode32_Linux
    bool headerOnly = false;
    // Rows decoded around a band but not written: the chroma of vertically
    // subsampled pictures is smoothed with the rows of the neighbouring MCU
    // rows, which a band decoded alone would not see.
    unsigned contextAbove = 0;
    unsigned contextBelow = 0;
};

// Everything that must outlive a long jump out of the library.
struct Session {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;
    bool decoding = false;
    unsigned rowsDone = 0;
    int64_t written = 0;
    std::vector<unsigned char> bandHeader;
    JpegHeaderFacts facts;
};

bool isFrameMarker(unsigned char m)
{
    // C4, C8 and CC lie in the same range but carry no frame header: Huffman tables, a reserved
    // code and arithmetic conditioning.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// A copy of the header whose frame height is the band's.
void patchBandHeader(Session &s, const Request &r)
{
    s.bandHeader.assign(r.header, r.header + r.headerLen);
    std::vector<unsigned char> &h = s.bandHeader;
    size_t i = 2;
    while (i + 8 < h.size() && h[i] == 0xFF) {
        while (i + 8 < h.size() && h[i + 1] == 0xFF)
            ++i;
        if (isFrameMarker(h[i + 1])) {
            // The height follows marker, length and precision, so it sits at offsets 5 and 6, high
            // byte first: 300 rows become 01 2C. The context rows count too, or the library would
            // treat the band's edge as the picture's edge.
            unsigned rows = r.contextAbove + r.rows + r.contextBelow;
            h[i + 5] = static_cast<unsigned char>(rows >> 8);
            h[i + 6] = static_cast<unsigned char>(rows);
            return;
        }
        i += 2 + ((size_t(h[i + 2]) << 8) | h[i + 3]);
    }
}

// A colour row already lies in r.out and only has its fourth byte cleared; a grey row comes from a
// scratch line and is widened here. rowsDone is the number of this row, so it may be raised only
// after the call.
void writeRow(Session &s, const Request &r, JSAMPROW row)
{
    jpeg_decompress_struct &c = s.cinfo;
    unsigned char *dst = r.out + int64_t(s.rowsDone) * c.output_width * 4;
    if (c.out_color_space == JCS_GRAYSCALE) {
        for (JDIMENSION x = 0; x < c.output_width; ++x) {
            dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = row[x];
            dst[4 * x + 3] = 0;
        }
        return;
    }
    if (r.libraryPixels)
        return;
    // The library pads with 0xFF; our pixels carry 0 there.
    for (JDIMENSION x = 0; x < c.output_width; ++x) {
        uint32_t v;
        std::memcpy(&v, dst + 4 * x, 4);
        v &= 0x00FFFFFFu;
        std::memcpy(dst + 4 * x, &v, 4);
    }
}

// No local here may need a destructor: a library error jumps over this frame.
int decodeBody(Session &s, const Request &r)
{
    jpeg_decompress_struct &c = s.cinfo;
    jpeg_create_decompress(&c);
    s.created = true;
    // Creating the decoder cleared src, so this allocates a zeroed source. restartOffset and the
    // band's resync function must be set after it, since it would reset them.
    mip_jpeg_stdio_src(&c, nullptr);
    source(&c)->restartOffset = r.restartNumber & 7;
    const unsigned char *header = r.header;
    if (r.rows > 0 && header) {
        // The patched copy lives in the Session because the library reads it through a pointer
        // during decoding. Its length is still r.headerLen.
        patchBandHeader(s, r);
        header = s.bandHeader.data();
        c.src->resync_to_restart = resyncToRestart;
    }
    jpeg_set_stdio_src(&c, r.data, r.dataLen, header, r.headerLen);
    // Any other answer means that the input ran out; fillInput has then already counted a warning.
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK)
        return 0;
    s.facts = {true, c.image_width, c.image_height, c.num_components};
    if (r.headerOnly)
        return 0;
    if (r.rows > 0 && jpeg_has_multiple_scans(&c))
        return 0;
    if (r.libraryPixels || c.jpeg_color_space != JCS_GRAYSCALE)
        c.out_color_space = JCS_EXT_BGRX;
    if (!r.libraryPixels && c.jpeg_color_space != JCS_GRAYSCALE && c.jpeg_color_space != JCS_YCbCr &&
        c.jpeg_color_space != JCS_RGB)
        ERREXIT(&c, kBmpColorSpace);
    unsigned wanted = r.rows > 0 ? r.rows : c.image_height;
    // Checked before a row is written, and in 64 bits: 640 x 480 needs 1,228,800 bytes.
    int64_t need = int64_t(c.image_width) * wanted * 4;
    if (need > r.capacity) {
        c.err->num_warnings++;
        return 0;
    }
    jpeg_start_decompress(&c);
    s.decoding = true;
    // jpeg_destroy_decompress releases the library's image pool, so these rows are not lost when
    // an error jumps out of this frame.
    auto scratch = [&c](size_t bytes) {
        return static_cast<JSAMPROW>((*c.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, bytes));
    };
    JSAMPROW gray = c.out_color_space == JCS_GRAYSCALE ? scratch(c.output_width) : nullptr;
    JSAMPROW context = r.contextAbove ? scratch(size_t(c.output_width) * 4) : nullptr;
    // With 16 context rows above and 64 wanted, end is 80: scanlines 0 to 15 go into the throwaway
    // row, and 16 to 79 become output rows 0 to 63. Rows below the band are not read out.
    unsigned end = std::min<unsigned>(c.output_height, r.contextAbove + wanted);
    while (c.output_scanline < end) {
        bool above = c.output_scanline < r.contextAbove;
        JSAMPROW row = above ? context
                       : gray ? gray
                              : r.out + int64_t(c.output_scanline - r.contextAbove) * c.output_width * 4;
        if (jpeg_read_scanlines(&c, &row, 1) != 1)
            break;
        if (above)
            continue;
        writeRow(s, r, row);
        s.rowsDone++;
    }
    return 0;
}

int decode(const Request &r, int *outLen, JpegHeaderFacts *facts = nullptr)
{
    Session s;
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = errorExit;
    s.err.pub.output_message = outputMessage;
    s.err.pub.addon_message_table = addonMessages;
    s.err.pub.first_addon_message = kFirstAddon;
    s.err.pub.last_addon_message = kFirstAddon + 19;
    // The jump target must be set before the library is entered. After an error the code goes on
    // below just as after a normal return.
    if (!setjmp(s.err.jump))
        decodeBody(s, r);
    // The library variant counts the whole picture once decoding has begun, the others only
    // finished rows.
    if (s.decoding)
        s.written = r.libraryPixels ? int64_t(s.cinfo.output_width) * 4 * s.cinfo.output_height
                                    : int64_t(s.cinfo.output_width) * 4 * s.rowsDone;
    bool reported = s.err.pub.num_warnings != 0;
    if (s.created)
        jpeg_destroy_decompress(&s.cinfo);
    if (facts)
        *facts = s.facts;
    if (outLen)
        *outLen = int(s.written);
    return reported ? 1 : 0;
}

int decodeWith(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
               const unsigned char *header, unsigned headerLen, unsigned rows, int restartNumber, bool library,
               unsigned contextAbove = 0, unsigned contextBelow = 0)
{
    int64_t capacity = outLen ? *outLen : 0;
    // Zeroed before the checks, so a rejected call reports no bytes.
    if (outLen)
        *outLen = 0;
    if (!out || !outLen || capacity <= 0 || (!data && !header))
        return 1;
    Request r{data, data ? dataLen : 0, out, capacity, header, header ? headerLen : 0, rows, restartNumber, library};
    if (rows > 0) {
        r.contextAbove = contextAbove;
        r.contextBelow = contextBelow;
    }
    return decode(r, outLen);
}

} // namespace

// An ordinary decode that stops after the header and so needs no output buffer. Its answer is
// ignored, because facts.read stays false unless the header was read.
JpegHeaderFacts mip_JpegReadHeaderFacts(const unsigned char *header, unsigned headerLen)
{
    JpegHeaderFacts facts;
    if (!header || !headerLen)
        return facts;
    Request r{nullptr, 0, nullptr, 0, header, headerLen, 0, 0, false, true};
    decode(r, nullptr, &facts);
    return facts;
}

// The source comes from the permanent pool and lasts until the decoder is destroyed. A second call
// reuses it and drops the pending data, but leaves header, headerLen and restartOffset alone.
void mip_jpeg_stdio_src(jpeg_decompress_struct *cinfo, FILE *file)
{
    if (!cinfo->src) {
        cinfo->src = static_cast<jpeg_source_mgr *>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
        std::memset(cinfo->src, 0, sizeof(MemorySource));
    }
    MemorySource *s = source(cinfo);
    if (file && !s->buffer)
        s->buffer = static_cast<JOCTET *>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kFileBufferSize));
    s->pub.init_source = initSource;
    s->pub.fill_input_buffer = fillInput;
    s->pub.skip_input_data = skipInput;
    s->pub.resync_to_restart = jpeg_resync_to_restart;
    s->pub.term_source = termSource;
    s->file = file;
    s->data = nullptr;
    s->dataLen = 0;
    s->pub.bytes_in_buffer = 0;
    s->pub.next_input_byte = nullptr;
}

void jpeg_set_stdio_src(jpeg_decompress_struct *cinfo, const unsigned char *data, unsigned dataLen,
                        const unsigned char *header, unsigned headerLen)
{
    MemorySource *s = source(cinfo);
    if (!s)
        return;
    if (data) {
        s->data = data;
        s->dataLen = dataLen;
    }
    if (header) {
        s->header = header;
        s->headerLen = headerLen;
    }
}

int JPEGDecode32(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
                 const unsigned char *header, unsigned headerLen)
{
    return JPEGDecode32_slice(data, dataLen, out, outLen, header, headerLen, 0, 0);
}

int JPEGDecode32_slice(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
                       const unsigned char *header, unsigned headerLen, unsigned rows, int restartNumber)
{
    return decodeWith(data, dataLen, out, outLen, header, headerLen, rows, restartNumber, false);
}

int JPEGDecode32_band(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
                      const unsigned char *header, unsigned headerLen, unsigned contextAbove, unsigned rows,
                      unsigned contextBelow, int restartNumber)
{
    // Further down, rows 0 would mean the whole picture.
    if (rows == 0)
        return 1;
    return decodeWith(data, dataLen, out, outLen, header, headerLen, rows, restartNumber, false, contextAbove,
                      contextBelow);
}

int JPEGDecode32_Linux(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
                       const unsigned char *header, unsigned headerLen)
{
    return decodeWith(data, dataLen, out, outLen, header, headerLen, 0, 0, true);
}
