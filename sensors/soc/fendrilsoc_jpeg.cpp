// The host-command JPEG processor's frames: the scan data found behind a
// header, by its status block or by its filler, turned in place into data
// + FF D9 + JFIF header; and the embedded data block of its frames.
#include "fendrilsoc.h"

#include "caldrin_soc.h"
#include "jpeg_frame.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"

#include <algorithm>
#include <cstring>

namespace {

// Completes a grabbed JPEG frame in place and finds the data block embedded in a frame. The
// inserter undoes byte swapping, lets locate fill the status and this struct according to the
// stream option, checks the result, and then writes the end marker and a generated header behind
// the data once they are known to fit. A frame that already has a header skips the status checks
// and gets only end markers. The data block comes from a comment segment in JPEG frames and from
// the debug lines below the image in other types.
struct Found {
    int64_t padding;  // where the filler starts (P)
    int64_t searched; // the length the data must lie within
};

// The position is one past the last byte compared; below 2 there is no room for a code and the
// answer is false.
bool ends_with(const unsigned char *frame, int64_t at, unsigned code)
{
    return at >= 2 && frame[at - 2] == ((code >> 8) & 0xFF) && frame[at - 1] == (code & 0xFF);
}

// The status block in the first `length` bytes: 0, or the inserter's answer.
int trusted_block(_mi_sensorControl_t *sc, unsigned char *frame, int64_t length, unsigned pattern,
                  misc_jpegStatus_t &st, Found &f)
{
    const int start = _findSOSI(sc->camera, static_cast<unsigned>(sc->sosi_code), static_cast<unsigned>(sc->eosi_code),
                                static_cast<unsigned>(sc->eoi_code), frame, static_cast<int>(length), &st);
    // A position of 0 or less means no status segment was found, and the frame is given up with 1.
    if (start <= 0)
        return 1;
    f.padding = _findPaddingStart(sc->camera, start, frame, static_cast<int>(length), pattern);
    f.searched = length;
    return 0;
}

// Without a trusted segment the filler's start ends the data.
void untrusted_data(_mi_sensorControl_t *sc, unsigned char *frame, int64_t length, unsigned pattern, uint32_t q,
                    misc_jpegStatus_t &st, Found &f)
{
    f.padding = _findPaddingStart(sc->camera, static_cast<int>(length), frame, static_cast<int>(length), pattern);
    // A filler start of 0 means none was found, so the whole length counts as data.
    st.data_length = static_cast<int32_t>(f.padding ? f.padding : length);
    // Builds the status word a real segment would have supplied: 0x80 passes the inserter's check
    // and the table choice sits at bit 9. A choice of 2 gives 0x480, from which the inserter reads
    // back 2.
    st.status = static_cast<int32_t>(q * 512 + 0x80);
    f.searched = length;
}

// A frame of exactly two bytes per pixel, with or without 2048 more, was not compressed: at 640 by
// 480 that is 614400 or 616448 bytes.
bool uncompressed_size(_mi_camera_t *cam, int64_t length)
{
    const int64_t raw = int64_t{2} * csoc_read(cam, "CAM_OUTPUT_WIDTH") * csoc_read(cam, "CAM_OUTPUT_HEIGHT");
    return length == raw || length == raw + 2048;
}

// Where the data lie by the stream mode: 0, or the inserter's answer.
int locate(_mi_sensorControl_t *sc, unsigned char *frame, int64_t length, bool trusted, uint32_t q,
           misc_jpegStatus_t &st, Found &f)
{
    _mi_camera_t *cam = sc->camera;
    const unsigned pattern = sc->jpeg_stream_option ? static_cast<unsigned>(sc->dummy_pattern) : 0xFFFFu;
    switch (sc->jpeg_stream_option) {
    case 1:
        if (length == 0)
            return 1;
        if (trusted)
            return trusted_block(sc, frame, length, pattern, st, f);
        if (uncompressed_size(cam, length))
            return 1;
        untrusted_data(sc, frame, length, pattern, q, st, f);
        return 0;
    case 2: {
        const int64_t area = int64_t{sc->spoof_width} * sc->spoof_height;
        // A length of 0 is let through, because the search covers the spoof area and not the
        // reported length. With an area of 800 by 600, a frame of 400000 bytes is short of 480000
        // and gives 4.
        if (length != 0 && length < area)
            return 4;
        // The spoof frame is searched in full; it must lie in the buffer.
        if (area > cam->sensor->buffer_size)
            return 1;
        if (trusted)
            return trusted_block(sc, frame, area, pattern, st, f);
        untrusted_data(sc, frame, area, pattern, q, st, f);
        return 0;
    }
    case 0: {
        if (length == 0 || uncompressed_size(cam, length))
            return 1;
        if (trusted) {
            // An end-of-image code behind the status segment is left out, so that the searched
            // range ends with the segment itself.
            const int64_t e = ends_with(frame, length, static_cast<unsigned>(sc->eoi_code)) ? length - 2 : length;
            return trusted_block(sc, frame, e, pattern, st, f);
        }
        st.data_length = static_cast<int32_t>(length);
        st.has_sizes = 0;
        st.status = static_cast<int32_t>(q * 512 + 0x80);
        // No filler is looked for in this mode; a start of 0 also keeps the inserter from cutting
        // anything off the front.
        f = {0, length};
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

int _insertJpegHeader_FendrilSOC(_mi_sensorControl_t *sc, unsigned char *frame, int *length, mi_regList_t *)
{
    _mi_camera_t *cam = sc ? sc->camera : nullptr;
    if (!cam || !cam->sensor || !mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)))
        return 16;
    if (!frame || !length)
        return 1;
    const int64_t capacity = cam->sensor->buffer_size;
    const int64_t l = _lastFrameLength(cam);
    if (l >= capacity)
        return 1;
    // Must come before any search, since markers and segment codes would otherwise stand with
    // their bytes exchanged.
    if (sc->byte_swap && l > 0)
        _unswapBytes(frame, static_cast<int>(l) - 2);
    misc_jpegStatus_t st{};
    st.markers = sc->jpeg_status_words[MISC_JPEG_SOSI_EOSI];
    const bool trusted = sc->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] != 0;
    if (trusted) {
        st.has_sizes = sc->jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION];
        st.long_length = sc->jpeg_status_words[MISC_JPEG_LEGACY_STATUS];
        st.has_extra_word = sc->exif_thumbnail_pointer;
    }
    unsigned char *headerAt = nullptr;
    int headerEnd = 0;
    const bool header = _headerAtBeginning(cam, frame, static_cast<int>(l), &headerAt, &headerEnd) != 0;
    uint32_t q = 0;
    if (header && !trusted) {
        st.data_length = static_cast<int32_t>(l);
        st.status = 0x80;
    } else if (!trusted) {
        // The table choice is read from the chip only when neither a header nor a status segment
        // can supply it.
        q = _readRegister(cam, "JPEG_QTABLE_SEL", nullptr, 0);
    }
    Found f{0, l};
    if (int r = locate(sc, frame, l, trusted, q, st, f))
        return r;
    if (!header) {
        // The length may come from the frame's own status segment, so it is held against the
        // searched range before the data are moved.
        if (st.data_length < 32 || st.data_length > f.searched)
            return 1;
        // Data that end at the filler but are shorter than the distance to it have junk in front:
        // filler at 5000 with 4800 bytes of data means 200 bytes to remove.
        if (f.padding > st.data_length)
            _chopJunkAtBeginning(cam, frame, static_cast<int>(f.padding - st.data_length), st.data_length);
        // Of these bits only 0x80 may be set: 0x480 passes, 0x180 is refused.
        if ((st.status & 0x18A) != 0x80)
            return 1;
        if (st.has_sizes && (static_cast<mi_u32>(st.image_width) != cam->sensor->width ||
                             static_cast<mi_u32>(st.image_height) != cam->sensor->height))
            return 1;
    }
    int64_t d = st.data_length;
    // An end marker already present is taken off the length first, so that the one written below
    // replaces it instead of doubling it.
    const bool ended = ends_with(frame, d, 0xFFD9);
    if (ended)
        d -= 2;
    // Whatever follows the data must stay inside the frame buffer.
    const int64_t total = header ? d + 4 : d + 2 + _jpegHeaderLength(sc);
    if (d < 0 || total > capacity)
        return 1;
    frame[d] = 0xFF;
    frame[d + 1] = 0xD9;
    // With a header in place no second one is appended; another end marker takes its place, and
    // the length becomes the data plus 4.
    if (header) {
        frame[d + 2] = 0xFF;
        frame[d + 3] = 0xD9;
        *length = static_cast<int>(d + 4);
        return 0;
    }
    *length = static_cast<int>(d + 2 + _insertJpegHeader_Seq(sc, frame + d + 2, (st.status >> 9) & 3));
    return 0;
}

int _lookForMarkerInHeader(const unsigned char *header, int length, unsigned marker)
{
    if (!header)
        return -1;
    // Starts behind the two bytes of the start-of-image marker.
    int at = 2;
    while (at < length) {
        while (at < length && header[at] != 0xFF)
            ++at;
        // A marker may be preceded by extra 0xFF bytes; this stops at the last one, right before
        // the code.
        while (at + 1 < length && header[at + 1] == 0xFF)
            ++at;
        if (at + 1 >= length)
            return -1;
        const unsigned code = header[at + 1];
        if (code == (marker & 0xFF))
            return at;
        // After the start of scan come compressed data without segment lengths, so the walk has to
        // end there.
        if (code == 0xDA || at + 3 >= length)
            return -1;
        // The stored length counts its own two bytes but not the marker: a segment at 20 with
        // length 16 leads to 38.
        at += 2 + ((header[at + 2] << 8) | header[at + 3]);
    }
    return -1;
}

namespace {

// Block byte i of a 10-bit frame comes from pixel i; pixels past the
// frame are not read and give 0.
void copy_from_pixels(_mi_camera_t *cam, const uint8_t *frame, int64_t frameBytes, int64_t start, char *dst, int64_t n)
{
    mi_u32 swizzled = 0;
    mi_getMode(cam, MI_DATA_IS_SWIZZLED, &swizzled);
    for (int64_t i = 0; i < n; ++i) {
        const int64_t at = start + 2 * i;
        if (at + 1 >= frameBytes) {
            std::memset(dst + i, 0, static_cast<size_t>(n - i));
            return;
        }
        const uint8_t lo = frame[at], hi = frame[at + 1];
        // Unswizzled pixels have their low byte first, and the block byte is the upper eight of
        // the ten bits: 0x94 and 0x02 form 0x294, which gives 0xA5.
        dst[i] = static_cast<char>(swizzled ? lo : ((lo >> 2) | (hi << 6)));
    }
}

struct Block {
    int64_t start, size;
};

Block block_of(_mi_sensorControl_t *sc, uint8_t *frame, int64_t count)
{
    _mi_camera_t *cam = sc->camera;
    const mi_u32 type = cam->sensor->image_type;
    if (type == MI_JPEG || type == MI_JPEG_SPEEDTAGS) {
        unsigned char *at = nullptr;
        int end = 0;
        if (!_headerAtBeginning(cam, frame, static_cast<int>(count), &at, &end))
            return {};
        const int marker = _lookForMarkerInHeader(frame, end, 0xFFFE);
        if (marker < 0 || marker + 3 >= end)
            return {};
        // The data start behind the marker and the length word, and that word includes its own two
        // bytes.
        return {marker + 4, ((frame[marker + 2] << 8) | frame[marker + 3]) - 2};
    }
    if (type != MI_BAYER_10 && type != MI_YCBCR && type != MI_RGB565 && type != MI_RGB555 && type != MI_RGB444X &&
        type != MI_RGBX444)
        return {};
    mi_u32 n = 0;
    if (!misc_readIfExists(cam, "OUTPUT_FORMAT_TEST:FM_DEBUG_LINES_TO_ADD", &n))
        return {};
    const int64_t w = cam->sensor->width, h = cam->sensor->height;
    int64_t size = int64_t{n} * w * 2;
    mi_u32 exif = 0;
    if (misc_readIfExists(cam, "JPEG_EXIF_BYTES", &exif) && exif != 0 && exif < size)
        size = exif;
    // The frame height includes the debug lines, so the block starts where the image proper ends:
    // 640 by 482 with 2 lines gives offset 614400 and 2560 bytes.
    return {w * 2 * (h - n), size};
}

} // namespace

int32_t _getDataBlock_FendrilSOC(_mi_sensorControl_t *sc, int32_t, uint8_t *frame, int32_t count, char *destination,
                                 int32_t size)
{
    _mi_camera_t *cam = sc ? sc->camera : nullptr;
    if (!cam || !cam->sensor || !frame)
        return 0;
    const int64_t frameBytes = count > 0 ? count : cam->sensor->buffer_size.load();
    const Block b = block_of(sc, frame, frameBytes);
    if (b.size <= 0 || b.start < 0)
        return 0;
    if (!destination)
        return static_cast<int32_t>(b.size);
    // A negative size copies nothing. The full block size is still returned, so a caller can tell
    // that the copy was cut short.
    const int64_t n = std::min<int64_t>(b.size, std::max(size, 0));
    if (cam->sensor->image_type == MI_BAYER_10) {
        copy_from_pixels(cam, frame, frameBytes, b.start, destination, n);
        return static_cast<int32_t>(b.size);
    }
    // Bytes of the block that lie past the end of the frame are not read but filled with 0.
    const int64_t inFrame = std::clamp<int64_t>(frameBytes - b.start, 0, n);
    std::memcpy(destination, frame + b.start, static_cast<size_t>(inFrame));
    std::memset(destination + inFrame, 0, static_cast<size_t>(n - inFrame));
    return static_cast<int32_t>(b.size);
}
