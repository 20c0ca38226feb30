// Rebuilding a co-processor frame: the post-view rows or chunks are taken
// out of the JPEG data and put into an FF BA block behind it, and the header
// is brought to the front. Every offset a frame gives is checked against the
// byte count and the buffer before it is used.
#include "zamhd.h"

#include "jpeg_frame.h"
#include "zamhd_status.h"

#include "sensorlib/misc_parts.h"

#include "devicelib/mi_imagetypes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Null stands for malloc. Scratch releases every area with free, so whatever allocator is stored
// here must return memory that free accepts.
std::atomic<zamhd::Allocator> g_allocator{nullptr};

unsigned be16(const unsigned char *p)
{
    return (unsigned{p[0]} << 8) | p[1];
}

bool is_jpeg(const _mi_camera_t *cam)
{
    return mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)) != 0;
}

// Rows inside the data: part 71 with a description before version 2.
bool rows_inside(const _mi_camera_t *cam)
{
    return misc_partId(cam) == 71 && cam->sensor->version < 2;
}

int64_t buffer_of(const _mi_camera_t *cam)
{
    return cam->sensor->buffer_size;
}

// Sole owner of one scratch area, released on every return path. Copying is deleted because two
// owners would free the same bytes twice.
struct Scratch {
    unsigned char *bytes = nullptr;
    int64_t size = 0;
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch()
    {
        if (bytes)
            free(bytes);
    }
    // Zero-filled, so that a post-view the frame does not fill is blank.
    bool make(int64_t n)
    {
        // Needing nothing counts as success: bytes stays null and size 0, and the gathering code
        // bounds its copies by size, so the null pointer is never written.
        if (n <= 0)
            return true;
        zamhd::Allocator alloc = g_allocator.load();
        bytes = static_cast<unsigned char *>(alloc ? alloc(static_cast<size_t>(n)) : malloc(static_cast<size_t>(n)));
        if (!bytes)
            return false;
        memset(bytes, 0, static_cast<size_t>(n));
        size = n;
        return true;
    }
};

// Kept in 64 bits so that sizes computed from frame-supplied row counts can be compared with the
// buffer before they are narrowed.
struct Postview {
    int64_t width, height, rowBytes, size;
};

// The caller chooses the row count behind size, while height stays the configured one that goes
// into the block header. With width 320, 240 rows and 2 bytes per pixel, rowBytes is 640 and size
// 153600.
Postview postview_of(const _mi_sensorControl_t *r, int64_t rows)
{
    int64_t w = std::max(0, r->stream_width[1].load()), h = std::max(0, r->stream_height[1].load());
    int64_t row = w * zamhd::postviewPixelBytes(r->thumbnail_type);
    return {w, h, row, row * rows};
}

// The bytes the post-view separation will gather: never more than the frame.
int64_t scratch_need(const _mi_sensorControl_t *r, const misc_statusInfo_t *info, int64_t n)
{
    if (!r->status_markers)
        return 0;
    if (rows_inside(r->camera)) {
        if (!info)
            return 0;
        // The row count comes from the frame, so the byte count n caps what a damaged status
        // structure can make us allocate.
        return std::min(postview_of(r, info->word_count).size, n);
    }
    return std::min(postview_of(r, r->stream_height[1]).size, n);
}

// The end of the segment walk at its SOS segment, from a marker at or after
// `from`; -1 when the walk leaves the frame first.
int64_t sos_end(const unsigned char *f, int64_t from, int64_t n)
{
    int64_t p = from;
    for (;;) {
        while (p < n && f[p] != 0xFF)
            ++p;
        // JPEG lets a marker be preceded by extra FF fill bytes; stop on the last FF so that p + 1
        // is the marker code.
        while (p + 1 < n && f[p + 1] == 0xFF)
            ++p;
        if (p + 3 >= n)
            return -1;
        unsigned marker = f[p + 1];
        // A segment's length counts its own two bytes but not the marker. FF DB at 0 with length
        // 00 43 (67) puts the next marker at 69. Even a zero length advances p by two, so the walk
        // ends.
        int64_t next = p + 2 + be16(f + p + 2);
        if (next > n)
            return -1;
        if (marker == 0xDA)
            return next;
        p = next;
    }
}

// [a b] -> [b a] in place, a being the first `first` bytes of `n`.
void swap_parts(unsigned char *p, int64_t first, int64_t n)
{
    std::rotate(p, p + first, p + n);
}

// Appends the post-view at end and returns the new frame length. The 8 extra bytes are the FF BA
// marker, two 16-bit sizes and the closing FF D9. When the buffer cannot hold it all, nothing is
// written and end comes back unchanged.
int64_t write_block(const _mi_sensorControl_t *r, unsigned char *frame, int64_t end, const Postview &pv,
                    const Scratch &s)
{
    if (end + pv.size + 8 > buffer_of(r->camera))
        return end;
    unsigned char *b = frame + end;
    b[0] = 0xFF;
    b[1] = 0xBA;
    // Sizes are stored low byte first, unlike JPEG's own lengths: 320 (0x0140) becomes 40 01.
    b[2] = static_cast<unsigned char>(pv.width), b[3] = static_cast<unsigned char>(pv.width >> 8);
    b[4] = static_cast<unsigned char>(pv.height), b[5] = static_cast<unsigned char>(pv.height >> 8);
    int64_t have = std::min(pv.size, s.size);
    if (have > 0)
        memcpy(b + 6, s.bytes, static_cast<size_t>(have));
    // The block keeps its full size even when fewer bytes were gathered; the remainder is cleared
    // so that old frame data does not show up as pixels.
    if (pv.size > have)
        memset(b + 6 + have, 0, static_cast<size_t>(pv.size - have));
    b[6 + pv.size] = 0xFF;
    b[7 + pv.size] = 0xD9;
    return end + pv.size + 8;
}

// The end of the JPEG stream among interleaved rows: its FF D9 where the
// structure says, else the first one after the last row; -1 for none.
int64_t rows_stream_end(const unsigned char *f, int64_t n, int64_t lastRow, int64_t rowBytes,
                        const misc_statusInfo_t *info)
{
    // Tests both ends of the range, so the candidate offsets below may be negative or past the
    // frame.
    auto eoi = [&](int64_t at) { return at >= 0 && at + 1 < n && f[at] == 0xFF && f[at + 1] == 0xD9; };
    if (eoi(lastRow - 2))
        return lastRow - 2;
    if (eoi(int64_t{info->jpeg_end} - 2))
        return int64_t{info->jpeg_end} - 2;
    // The search starts behind the last row because pixel bytes inside a row could happen to read
    // FF D9.
    for (int64_t at = std::max<int64_t>(0, lastRow + rowBytes); at + 1 < n; ++at)
        if (eoi(at))
            return at;
    return -1;
}

int64_t rows_postview(_mi_sensorControl_t *r, unsigned char *frame, int64_t n, misc_statusInfo_t *info, Scratch &s)
{
    int64_t rows = info->word_count;
    Postview pv = postview_of(r, rows);
    if (rows <= 0 || !info->words || pv.rowBytes <= 0)
        return n;
    // Must come before the offsets are used: for a JPEG frame it moves the data and shifts
    // info->words in place to match.
    _reorderJpeg_ZAMHD(r->camera, frame, static_cast<int>(n), info);
    const int32_t *at = info->words;
    int64_t end = 0;
    if (is_jpeg(r->camera)) {
        end = rows_stream_end(frame, n, at[rows - 1], pv.rowBytes, info);
        if (end < 0)
            return n;
    } else {
        const _mi_sensor_t *sensor = r->camera->sensor;
        // An uncompressed frame has no end marker, so its end is computed as post-view plus image.
        // A 640x480 image at 2 bytes per pixel with a 153600-byte post-view ends at 614400 +
        // 153600 = 768000.
        end = pv.size + int64_t{sensor->width} * sensor->pixel_bytes * sensor->height;
        if (end > n)
            return n;
    }
    int64_t copied = 0;
    // All rows are saved before the gaps are closed, since closing them overwrites the rows. The
    // first offset outside the frame, or a full scratch area, ends the copying, and later rows
    // stay blank.
    while (copied < rows && at[copied] >= 0 && at[copied] + pv.rowBytes <= n &&
           (copied + 1) * pv.rowBytes <= s.size) {
        memcpy(s.bytes + copied * pv.rowBytes, frame + at[copied], static_cast<size_t>(pv.rowBytes));
        ++copied;
    }
    if (copied == 0)
        return n;
    // Bytes before the first row are already in place. With rowBytes 100, rows at 1000 and 2000
    // and end 3000, bytes 1100-1999 move to 1000 and 2100-2999 to 1900, leaving dst at 2800.
    int64_t dst = at[0];
    for (int64_t i = 0; i < copied; ++i) {
        int64_t from = int64_t{at[i]} + pv.rowBytes, to = i + 1 < copied ? at[i + 1] : end;
        // Offsets that run backwards or past the end would give a negative length or overwrite
        // data already compacted, so closing the gaps stops there.
        if (to > end || to < from || from < dst)
            break;
        memmove(frame + dst, frame + from, static_cast<size_t>(to - from));
        dst += to - from;
    }
    return write_block(r, frame, dst, pv, s);
}

// Splits a frame made of chunks, each with a big-endian 16-bit type and length in front. Type 0 is
// image data, compacted towards the front; type 1 is post-view, gathered in the scratch area;
// other types are skipped. Compacting in place works because dst never passes at.
int64_t chunk_postview(_mi_sensorControl_t *r, unsigned char *frame, int64_t n, misc_statusInfo_t *info, Scratch &s)
{
    Postview pv = postview_of(r, r->stream_height[1]);
    int64_t at = 0, dst = 0, gathered = 0;
    bool found = false;
    while (at + 4 <= n) {
        unsigned type = be16(frame + at), length = be16(frame + at + 2);
        // An empty chunk or one reaching past the frame ends the walk; what was collected before
        // it is still used.
        if (length == 0 || at + 4 + length > n)
            break;
        if (type == 0) {
            memmove(frame + dst, frame + at + 4, length);
            dst += length;
            found = true;
        } else if (type == 1) {
            int64_t take = std::min<int64_t>(length, s.size - gathered);
            if (take > 0)
                memcpy(s.bytes + gathered, frame + at + 4, static_cast<size_t>(take));
            gathered += std::max<int64_t>(take, 0);
            found = true;
        }
        at += 4 + length;
    }
    // Without a type 0 or type 1 chunk nothing has moved yet, so the frame is returned as it came.
    if (!found)
        return n;
    bool jpeg = is_jpeg(r->camera);
    if (jpeg && info) {
        // Dropping the chunk headers and post-view changed the amount of scan data, and the
        // reordering needs the exact figure. With dst 10000, header 600 and middle 20, data_length
        // becomes 9380.
        int64_t data = dst - info->header_length - info->middle_length;
        if (data > 0)
            info->data_length = static_cast<int32_t>(data);
    }
    _reorderJpeg_ZAMHD(r->camera, frame, static_cast<int>(dst), info);
    // For JPEG the block starts over the last two bytes, where the stream's FF D9 belongs, and its
    // own FF D9 then closes the frame.
    int64_t end = jpeg ? std::max<int64_t>(0, dst - 2) : dst;
    return write_block(r, frame, end, pv, s);
}

int64_t relocate_postview(_mi_sensorControl_t *r, unsigned char *frame, int64_t n, misc_statusInfo_t *info,
                          Scratch &s)
{
    if (!r->status_markers) {
        _reorderJpeg_ZAMHD(r->camera, frame, static_cast<int>(n), info);
        return n;
    }
    if (rows_inside(r->camera))
        return info ? rows_postview(r, frame, n, info, s) : n;
    return chunk_postview(r, frame, n, info, s);
}

} // namespace

void zamhd::setScratchAllocator(Allocator allocator)
{
    g_allocator.store(allocator);
}

void _reorderJpeg_ZAMHD(_mi_camera_t *camera, unsigned char *frame, int length, misc_statusInfo_t *info)
{
    if (!camera || !camera->sensor || !frame || !info || !is_jpeg(camera))
        return;
    int64_t h = info->header_length, m = info->middle_length, d = info->data_length;
    // The three parts must fit in the frame, and there must be a header and data; otherwise the
    // order is left alone. A middle part of length 0 is allowed.
    if (h <= 0 || d <= 0 || m < 0 || d + m + h > length)
        return;
    // [data][middle][header] -> [middle][header][data]; then the leading
    // middle and header, m + h bytes, swap places.
    swap_parts(frame, d, d + m + h);
    // With d 5, m 2 and h 3, DDDDDMMHHH became MMHHHDDDDD above and now becomes HHHMMDDDDD.
    swap_parts(frame, m, m + h);
    if (!rows_inside(camera) || !info->words)
        return;
    // The row offsets point into the data, which now starts h + m bytes later, so they move along
    // with it. The sum is capped to stay within 32 bits.
    for (int32_t i = 0; i < info->word_count; ++i)
        info->words[i] = static_cast<int32_t>(std::min<int64_t>(int64_t{info->words[i]} + h + m, INT32_MAX));
}

int _relocatePostview_ZAMHD(_mi_sensorControl_t *record, unsigned char *frame, int length, int,
                            misc_statusInfo_t *info)
{
    // A refused call, like a failed allocation below, hands back the length it was given and
    // leaves the frame untouched.
    if (!record || !record->camera || !record->camera->sensor || !frame || length <= 0)
        return length;
    Scratch s;
    if (!s.make(scratch_need(record, info, length)))
        return length;
    return static_cast<int>(relocate_postview(record, frame, length, info, s));
}

int _relocateHeader_ZAMHD(_mi_sensorControl_t *, unsigned char *frame, int length)
{
    const int64_t n = length;
    if (!frame || n < 4)
        return 0;
    int64_t s = 0;
    // Quantisation tables may precede the scan. Skip to the end of their SOS segment; if the walk
    // fails, s falls back to 0 and the search covers the whole frame.
    if (frame[0] == 0xFF && frame[1] == 0xDB)
        s = std::max<int64_t>(0, sos_end(frame, 0, n));
    int64_t soi = -1;
    // An end-of-image marker directly followed by a start-of-image marker is where the scan stops
    // and the trailing header begins.
    for (int64_t i = s; i + 3 < n && soi < 0; ++i)
        if (frame[i] == 0xFF && frame[i + 1] == 0xD9 && frame[i + 2] == 0xFF && frame[i + 3] == 0xD8)
            soi = i + 2;
    if (soi < 0)
        return 0;
    // The walk starts behind FF D8 because that marker has no length field.
    int64_t headerEnd = sos_end(frame, soi + 2, n);
    if (headerEnd < 0)
        return 0;
    // [tables][scan ... FF D9][header] -> [header][scan ... FF D9]; the
    // tables before the scan are dropped.
    swap_parts(frame + s, soi - s, headerEnd - s);
    // With s 100, the header at 5000 and its end at 5600, 600 header bytes now precede 4900 scan
    // bytes, 5500 in total. Anything behind the header is cut off.
    int64_t total = headerEnd - s;
    memmove(frame, frame + s, static_cast<size_t>(total));
    return static_cast<int>(total);
}

int _insertJpegHeader_ZAMHD(_mi_sensorControl_t *record, int, unsigned char *frame, int *length)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || !frame || !length)
        return 1;
    if (*length <= 0)
        return is_jpeg(cam) ? 1 : MI_CAMERA_NOT_SUPPORTED;
    const mi_u32 part = misc_partId(cam);
    const int64_t buffer = buffer_of(cam);
    // A buffer size of 0 or less gives no limit, so the caller's length is then used as it is.
    int64_t n = buffer > 0 ? std::min<int64_t>(*length, buffer) : *length;
    int32_t start = 0, blockLength = 0;
    misc_statusInfo_t *info = nullptr;
    if (part == 71)
        info = _decodeStatusBlock_ZAMHD(record, 0, frame, static_cast<int32_t>(n), &start, &blockLength);
    else if (misc_partIn(part, {103, 110, 111}))
        info = _decodeStatusBlock_NEVRAK(record, 0, frame, static_cast<int32_t>(n), &start, &blockLength);
    auto fail = [&] {
        misc_freeStatusInfo(info);
        return 1;
    };
    // With interleaved rows the post-view can only be found through the row offsets, so a missing
    // or empty list fails the frame.
    if (record->status_markers && rows_inside(cam) && (!info || info->word_count < 1))
        return fail();
    // Taken before anything moves, so that a failure leaves the frame as it came.
    Scratch s;
    if (!s.make(scratch_need(record, info, n)))
        return fail();
    const int64_t before = n;
    if (info) {
        bool inside = start >= 0 && blockLength > 0 && int64_t{start} + blockLength <= n;
        // The status block is copied to the very end of the buffer before the rebuilding can
        // overwrite it, and its bytes no longer count as frame data.
        if (inside && int64_t{start} + blockLength < buffer) {
            memmove(frame + buffer - blockLength, frame + start, static_cast<size_t>(blockLength));
            n -= blockLength;
        }
    }
    n = relocate_postview(record, frame, n, info, s);
    // Freed only now because the relocation reads and updates the lengths and row offsets in info.
    misc_freeStatusInfo(info);
    if (!is_jpeg(cam)) {
        // For other formats success means that a post-view was actually moved, which is judged by
        // a changed length.
        if (!record->status_markers || n == before)
            return MI_CAMERA_NOT_SUPPORTED;
        *length = static_cast<int>(n);
        return 0;
    }
    unsigned char *header = nullptr;
    int headerEnd = 0;
    // A header already in front needs no second move; otherwise it is looked for behind the scan,
    // and not finding it there fails the frame.
    if (_headerAtBeginning(cam, frame, static_cast<int>(n), &header, &headerEnd)) {
        *length = static_cast<int>(n);
        return 0;
    }
    int rebuilt = _relocateHeader_ZAMHD(record, frame, static_cast<int>(n));
    if (rebuilt == 0)
        return 1;
    *length = rebuilt;
    return 0;
}

int _getDvsCrop_ZAMHD(_mi_sensorControl_t *record, unsigned char *frame, int length, int *x, int *y)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    mi_u32 part = misc_partId(cam);
    // A length of 0 or less means the whole buffer, and a known buffer size limits any length
    // given.
    int64_t n = length > 0 ? length : buffer_of(cam);
    if (buffer_of(cam) > 0)
        n = std::min(n, buffer_of(cam));
    if (part == 71) {
        int type = static_cast<int>(cam->sensor->image_type);
        if (misc_partIn(static_cast<mi_u32>(type), {MI_JPEG, MI_YUV420, MI_M420, MI_JPEG_SPEEDTAGS, MI_JPEG_ROT}))
            return 8;
        const _mi_sensor_t *s = cam->sensor;
        int64_t image = int64_t{s->width} * s->pixel_bytes * s->height;
        // A crop the frame does not reach is no crop.
        if (!frame || image < 4 || image > n)
            return 8;
        // The crop sits in the last four image bytes, y first and then x, both big-endian. For
        // 640x480 at 2 bytes per pixel they start at 614396, and 00 10 00 20 gives y 16 and x 32.
        const unsigned char *p = frame + image - 4;
        if (x)
            *x = static_cast<int>(be16(p + 2));
        if (y)
            *y = static_cast<int>(be16(p));
        return 0;
    }
    if (!misc_partIn(part, {103, 110, 111}))
        return 0;
    // These parts report the crop in the status structure; when there is no frame or it does not
    // decode, the caller gets 0, 0 and still a return of 0.
    int vx = 0, vy = 0;
    if (misc_statusInfo_t *info = frame ? _decodeStatusBlock_NEVRAK(record, 0, frame, static_cast<int32_t>(n),
                                                                     nullptr, nullptr)
                                        : nullptr) {
        vx = static_cast<int>(_getStatusBlockValue_NEVRAK(record, info, 0, 142, 16));
        vy = static_cast<int>(_getStatusBlockValue_NEVRAK(record, info, 0, 144, 16));
        misc_freeStatusInfo(info);
    }
    if (x)
        *x = vx;
    if (y)
        *y = vy;
    return 0;
}
