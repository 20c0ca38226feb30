/*
 * Turns the interleaved read-out of an array imager into one image of plane tiles, four tiles
 * across. The read-out mode is found first, and a header frame has its header decoded into the
 * frame information on the way. A common set-up then derives the tile size, line length and plane
 * order from that information, the tiles are cleared, and each line is spread over the planes
 * chunk by chunk. Normal frames take the row from the line's position, free-running ones from a
 * counter per plane. The size query runs the same detection and set-up, so its result matches what
 * a repack writes. A separate routine reorders whole lines of a half-interleaved part.
 */
#include "mipSkarnel.h"
#include "mipparallel.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxPlanes = 16;

// Byte k of a header line: 8-bit frames carry it as is, 16-bit frames as
// the top 8 of 10 bits of sample k.
struct HeaderBytes {
    const unsigned char *frame;
    bool eightBit;
    unsigned operator[](int k) const
    {
        if (eightBit)
            return frame[k];
        // Samples are stored low byte first. The bytes 0x44 0x01 make 0x144, and shifted down by 2
        // that gives 0x51, the letter Q.
        return static_cast<unsigned>((frame[2 * k] | (frame[2 * k + 1] << 8)) >> 2) & 0xFF;
    }
    unsigned word(int k) const { return ((*this)[k] << 8) | (*this)[k + 1]; }
};

unsigned sample_at(const unsigned char *src, bool eightBit, long long k)
{
    return eightBit ? src[k] : static_cast<unsigned>(src[2 * k] | (src[2 * k + 1] << 8));
}

// A line counter: two samples, high byte first; 16-bit samples carry a byte each.
unsigned counter_at(const unsigned char *src, bool eightBit, long long k)
{
    // 16-bit samples holding 0x004 and 0x0B0 give the bytes 0x01 and 0x2C, so the counter is 300.
    unsigned hi = sample_at(src, eightBit, k), lo = sample_at(src, eightBit, k + 1);
    if (!eightBit)
        hi >>= 2, lo >>= 2;
    return ((hi & 0xFF) << 8) | (lo & 0xFF);
}

// One step of SMIA 10-8-10 DPCM against the previous output sample.
int dpcm_10_8_10(unsigned code, int previous)
{
    int v;
    // Codes below 128 are signed differences whose step grows from 1 to 2 to 4. Code 70 adds 32 +
    // 2 * 6 = 44, so a previous 500 becomes 544.
    if (code < 32) {
        v = previous + static_cast<int>(code);
    } else if (code < 64) {
        v = previous - static_cast<int>(code & 31);
    } else if (code < 96) {
        const int d = 32 + 2 * static_cast<int>(code & 15);
        v = code & 16 ? previous - d : previous + d;
    } else if (code < 128) {
        const int d = 65 + 4 * static_cast<int>(code & 15);
        v = code & 16 ? previous - d : previous + d;
    } else {
        const int base = static_cast<int>(code & 127) * 8;
        // Large jumps carry the value itself in steps of 8, and the previous sample only nudges it
        // by one. Code 200 has base 576: it gives 579 after 500 and 580 after 600.
        v = base + (previous >= base ? 1 : 0) + 3;
    }
    return std::clamp(v, 0, 1023);
}

// A chunk never holds more samples of a plane than its rows have: a run
// beyond the plane width would size the tiles from the frame's own bytes.
bool run_fits(long long run, int planeWidth)
{
    return run <= planeWidth;
}

// 8-bit samples coded as SMIA 10-8-10 DPCM.
bool dpcm_of(int compress, int dataFormat)
{
    return compress == 1 && dataFormat == 0x0A08;
}

// What one repack needs to place a sample: the geometry of the tiled image
// and, per slot of a chunk, the plane it belongs to.
struct Layout {
    const unsigned char *src;
    unsigned char *dst;
    misc_ai_frame_info *info;
    bool eightBit;
    bool dpcm;
    int outBytes;     // 1 or 2
    long long length; // samples of the frame; 0: unchecked
    int run;
    int present;
    int W, H;    // plane tile size
    int hdr;     // line header samples
    long long L; // line samples
    int planeOf[kMaxPlanes];
    int orientedOf[kMaxPlanes];
    unsigned counter[kMaxPlanes];
    // Counts whole tile rows of four for the full grid, absent planes included. Five planes of
    // 1000 x 750 need two tile rows, that is 4 * 1000 * 750 * 2 = 6,000,000 samples.
    long long outSamples() const { return 4LL * W * H * ((info->columns * info->rows + 3) / 4); }

    void put(int oriented, int row, int column, unsigned value) const
    {
        // The upper bits of the index pick the tile row and the low two the tile in it. With W 100
        // and H 50, plane 5 at row 2, column 3 goes to (50 + 2) * 400 + 100 + 3 = 20903. get()
        // must use the same formula, since DPCM reads back what was put.
        const long long at = (static_cast<long long>(oriented >> 2) * H + row) * 4 * W + (oriented & 3) * W + column;
        if (outBytes == 1)
            dst[at] = static_cast<unsigned char>(value);
        else
            reinterpret_cast<unsigned short *>(dst)[at] = static_cast<unsigned short>(value);
    }
    unsigned get(int oriented, int row, int column) const
    {
        const long long at = (static_cast<long long>(oriented >> 2) * H + row) * 4 * W + (oriented & 3) * W + column;
        return outBytes == 1 ? dst[at] : reinterpret_cast<const unsigned short *>(dst)[at];
    }
    // Takes samples, not bytes. An unknown length passes every check, so the caller then vouches
    // for the size of the buffer.
    bool covers(long long first, long long count) const { return length <= 0 || first + count <= length; }

    // Chunk c of a line that starts at sample `start`, placed at picture row
    // `row` of each plane (rowOf gives a plane's own row in free-running frames).
    template <typename RowOf> void chunk(long long start, int c, RowOf rowOf) const
    {
        // A chunk holds one run of samples for each present plane in turn. With run 2 and 3
        // planes, chunk 1 starts 6 samples after the line header, and its sample 3 belongs to slot
        // 1, column 3.
        const long long first = start + hdr + static_cast<long long>(c) * run * present;
        // A chunk that the frame cuts off is dropped whole and its place stays zero.
        if (!covers(first, static_cast<long long>(run) * present))
            return;
        for (int s = 0; s < run * present; ++s) {
            const int slot = s / run, plane = planeOf[slot];
            const int column = c * run + s % run;
            const int row = rowOf(plane);
            // W is rounded up to whole runs, so the last chunk can carry padding columns beyond
            // the plane. Rows computed from counters can also fall outside the tile, even below 0.
            if (row < 0 || row >= H || column >= info->plane_width || row >= info->plane_height)
                continue;
            const unsigned v = sample_at(src, eightBit, first + s);
            // In 8-bit frames a counter outside 1 to 9999 marks the slot's samples on this line as
            // unusable, and they stay zero.
            if (eightBit && (counter[slot] < 1 || counter[slot] > 9999))
                continue;
            const int op = orientedOf[slot];
            if (dpcm)
                put(op, row, column,
                    column == 0 ? v * 4 + 2 : dpcm_10_8_10(v, static_cast<int>(get(op, row, column - 1))));
            else
                put(op, row, column, v);
        }
    }
};

// Common set-up; false when there is nothing to repack.
bool make_layout(Layout &l, const unsigned char *src, unsigned char *dst, misc_ai_frame_info *frame, bool eightBit,
                 bool dpcm, int length, bool freeRunning)
{
    l.src = src, l.dst = dst, l.info = frame, l.eightBit = eightBit;
    l.dpcm = eightBit && dpcm;
    // The length arrives in bytes and is kept in samples; 0 or less turns the checks off.
    l.length = length > 0 ? (eightBit ? length : length / 2) : 0;
    misc_ai_frame_info &info = *l.info;
    const int n = info.columns * info.rows;
    // The per-slot arrays hold kMaxPlanes entries, so a larger grid has to be refused before the
    // loop below fills them.
    if (n <= 0 || n > kMaxPlanes)
        return false;
    // This writes to the caller's frame information, and a missing run then counts as 1.
    if (info.slot_run <= 0)
        info.slot_run = 1;
    if (!run_fits(info.slot_run, info.plane_width))
        return false;
    l.run = info.slot_run;
    l.present = 0;
    int wMax = 0, hMax = 0;
    for (int p = 0; p < n; ++p) {
        // The largest width and height are taken over absent planes too; only present ones get a
        // slot in the lines.
        wMax = std::max<int>(wMax, info.planes[p].width);
        hMax = std::max<int>(hMax, info.planes[p].height);
        if (!info.planes[p].present)
            continue;
        l.planeOf[l.present] = p;
        l.orientedOf[l.present] =
            mip_flip_mirror_focalplane(info.columns, info.rows, info.flip_mirror, p, nullptr, nullptr);
        ++l.present;
    }
    if (l.present == 0)
        return false;
    // Rounds up to whole runs: a plane width of 100 with run 8 gives 104, or 13 chunks.
    const int limit = (info.plane_width + l.run - 1) / l.run * l.run;
    const bool fromHeader = info.header_present == 1 && wMax > 0 && hMax > 0;
    l.W = fromHeader ? (wMax + l.run - 1) / l.run * l.run : limit;
    l.H = fromHeader ? hMax : info.plane_height;
    // The header never makes the tiles larger than the sensor's planes.
    l.W = std::min(l.W, limit);
    l.H = std::min<int>(l.H, info.plane_height);
    if (l.W <= 0 || l.H <= 0)
        return false;
    // The line header has one two-sample counter per present plane, padded to an even number of
    // counters, after 4 more samples in free-running frames. Three planes take 6 + 2 = 8 samples,
    // or 12 when free-running.
    l.hdr = (freeRunning ? 4 : 0) + 2 * l.present + (l.present & 1 ? 2 : 0);
    l.L = static_cast<long long>(l.W) * l.present + l.hdr;
    // DPCM input expands to 10-bit values and so needs two output bytes for each input byte.
    l.outBytes = l.eightBit && !l.dpcm ? 1 : 2;
    return true;
}

void clear_tiles(const Layout &l)
{
    // Absent planes, dropped chunks and missing lines are not written later, so this is what makes
    // them black instead of leftovers of an earlier frame.
    memset(l.dst, 0, static_cast<size_t>(l.outSamples()) * l.outBytes);
}

bool is_magic_8(const unsigned char *src)
{
    return src[0] == 'Q' && src[1] == 'O';
}

bool is_magic_10(const unsigned char *src)
{
    return (src[0] | (src[1] << 8)) == 'Q' * 4;
}

bool is_free_running(const unsigned char *src)
{
    // The second test is the 16-bit form of the letter F: 70 * 4 = 280 = 0x0118.
    return (src[0] == 'F' && src[1] == 'R') || (src[0] | (src[1] << 8)) == 0x0118;
}

bool decode_header(const unsigned char *frame, mip_skarnel_fixed_descriptor *d, misc_ai_frame_info *info, bool eightBit)
{
    const HeaderBytes b{frame, eightBit};
    for (int k = 0; k < 20; ++k)
        d->bytes[k] = static_cast<unsigned char>(b[k]);
    // The grid byte holds the columns in its high half and the rows in its low half. It must agree
    // with the caller's grid, because every offset below depends on the plane count.
    if (memcmp(d->bytes, "QOVRA", 5) != 0 || (d->bytes[19] >> 4) != info->columns || (d->bytes[19] & 15) != info->rows)
        return false;
    const int n = info->columns * info->rows;
    // This is the last check before info is written, so a refused header leaves info as it was.
    // The descriptor bytes have been filled in by then.
    if (n <= 0 || n > kMaxPlanes || !run_fits(b.word(28 + 10 * n), info->plane_width))
        return false;
    unsigned long long mask = 0;
    // The mask comes high byte first, and bit k tells whether plane k is present.
    for (int k = 0; k < 8; ++k)
        mask = (mask << 8) | b[20 + k];
    // The tables follow one another, each with an entry per plane. For 4 planes the widths start
    // at byte 28, heights at 36, field_a and field_b pairs at 44, byte_c at 60 and byte_d at 64;
    // the slot run is at 68 and value_e at 70.
    for (int k = 0; k < n; ++k) {
        misc_ai_plane_t &p = info->planes[k];
        p.present = static_cast<uint8_t>((mask >> k) & 1);
        p.width = static_cast<uint16_t>(b.word(28 + 2 * k));
        p.height = static_cast<uint16_t>(b.word(28 + 2 * n + 2 * k));
        p.field_a = static_cast<uint16_t>(b.word(28 + 4 * n + 4 * k));
        p.field_b = static_cast<uint16_t>(b.word(28 + 4 * n + 4 * k + 2));
        p.byte_c = static_cast<uint8_t>(b[28 + 8 * n + k]);
        p.byte_d = static_cast<uint8_t>(b[28 + 9 * n + k]);
    }
    info->slot_run = static_cast<int32_t>(b.word(28 + 10 * n));
    info->value_e = static_cast<int32_t>(b.word(30 + 10 * n));
    return true;
}

} // namespace

unsigned long long smallendian64(unsigned long long bytes)
{
    unsigned char b[8];
    memcpy(b, &bytes, 8);
    unsigned long long v = 0;
    // Going through memory order makes the result depend on the machine: a little-endian one turns
    // 0x0102030405060708 into 0x0807060504030201, a big-endian one returns the value unchanged.
    for (unsigned char c : b)
        v = (v << 8) | c;
    return v;
}

int mip_flip_mirror_focalplane(int columns, int rows, int flipMirror, int index, int *row, int *column)
{
    // An empty grid would divide by zero; row and column are then left untouched.
    if (columns <= 0 || rows <= 0)
        return index;
    int r = index / columns, c = index % columns;
    if (flipMirror & 1)
        c = columns - c - 1;
    if (flipMirror & 2)
        r = rows - r - 1;
    if (row)
        *row = r;
    if (column)
        *column = c;
    // In a 4 x 4 grid, index 5 is row 1, column 1. Mirror and flip together move it to row 2,
    // column 2, which is index 10.
    return c + columns * r;
}

int mip_decode_frame_header(const unsigned char *frame, mip_skarnel_fixed_descriptor *descriptor,
                            misc_ai_frame_info *info, unsigned int eightBit)
{
    if (!frame || !descriptor || !info)
        return 1;
    return decode_header(frame, descriptor, info, eightBit != 0) ? 0 : 1;
}

int normal_to_tiled_bayer(const unsigned char *src, unsigned char *dst, misc_ai_frame_info *info, bool eightBit,
                          int compress, int dataFormat, int length)
{
    Layout l{};
    if (!make_layout(l, src, dst, info, eightBit, dpcm_of(compress, dataFormat), length, false))
        return 1;
    const int header = info->header_present == 1 ? 1 : 0;
    // Keeps each plane's counter on the first picture line as its line_base. The free-running
    // repack subtracts it later, provided it is given the same frame information.
    if (l.covers(header * l.L, l.hdr))
        for (int j = 0; j < l.present; ++j)
            info->planes[l.planeOf[j]].line_base =
                static_cast<uint16_t>(counter_at(src, eightBit, header * l.L + 2LL * j));
    clear_tiles(l);
    const int chunks = l.W / l.run;
    for (int r = 0; r < l.H; ++r) {
        // The header takes up one full line, so picture row r is line r + 1 in a header frame.
        const long long start = (r + header) * l.L;
        if (!l.covers(start, l.hdr))
            continue;
        // The counters are set before the chunks start and stay fixed while they run, so parallel
        // chunks can read them. Each chunk writes its own columns.
        for (int j = 0; j < l.present; ++j)
            l.counter[j] = counter_at(src, eightBit, start + 2LL * j);
        auto rowOf = [r](int) { return r; };
        // DPCM predicts from the sample before, so its chunks run in order.
        if (l.dpcm) {
            for (int c = 0; c < chunks; ++c)
                l.chunk(start, c, rowOf);
            continue;
        }
        mip::parallelRows(tbb::blocked_range<int>(0, chunks), [&](const tbb::blocked_range<int> &range) {
            for (int c = range.begin(); c < range.end(); ++c)
                l.chunk(start, c, rowOf);
        });
    }
    return 0;
}

int freerunning_to_tiled_bayer(const unsigned char *src, unsigned char *dst, misc_ai_frame_info *info, bool eightBit,
                               int compress, int dataFormat, int length)
{
    Layout l{};
    if (!make_layout(l, src, dst, info, eightBit, dpcm_of(compress, dataFormat), length, true))
        return 1;
    // Without a length, the input is taken to hold as many samples as the output, which bounds the
    // reads below.
    if (l.length <= 0)
        l.length = l.outSamples();
    clear_tiles(l);
    const int chunks = l.W / l.run;
    const int lines = std::max<int>(info->plane_height, info->lines_in_frame);
    int rows[kMaxPlanes];
    for (int i = 0; i < lines; ++i) {
        const long long start = i * l.L;
        if (!l.covers(start + 4, 2LL * l.present))
            continue;
        for (int j = 0; j < l.present; ++j) {
            const misc_ai_plane_t &p = info->planes[l.planeOf[j]];
            l.counter[j] = counter_at(src, eightBit, start + 4 + 2LL * j);
            // A step of 0 means it is not set, and dividing by it must be avoided.
            const int step = p.line_step ? p.line_step : 1;
            // Each plane has its own row on the same line. Counter 110 with base 100 and step 2
            // gives row 5, and in a tile 50 rows high a flip turns that into 44.
            int row = (static_cast<int>(l.counter[j]) - p.line_base) / step;
            if ((info->flip_mirror & 2) || (p.orient[2] & 2))
                row = l.H - row - 1;
            rows[l.planeOf[j]] = row;
        }
        auto rowOf = [&rows](int plane) { return rows[plane]; };
        for (int c = 0; c < chunks; ++c)
            l.chunk(start, c, rowOf);
    }
    return 0;
}

namespace {

enum class FrameKind { Refused, Normal, FreeRunning };

// The read-out mode of the frame; a header frame's header is decoded into
// info on the way.
FrameKind frame_kind(const unsigned char *src, misc_ai_frame_info *info, bool eightBit, int length)
{
    // The marker tests below read the first two bytes.
    if (length > 0 && length < 2)
        return FrameKind::Refused;
    const bool header = info->header_present == 1;
    // A header marker must agree with the sample size and with what the frame information says;
    // otherwise the header line would be unpacked as picture data.
    if (is_magic_8(src) && !(eightBit && header))
        return FrameKind::Refused;
    if (is_magic_10(src) && (eightBit || !header))
        return FrameKind::Refused;
    // Tested before the header is decoded, because free-running frames are accepted without one
    // even when header_present is set.
    if (is_free_running(src))
        return FrameKind::FreeRunning;
    if (header) {
        const int n = info->columns * info->rows;
        // The header ends after 32 + 10 * n samples: a 4 x 4 grid needs 192 bytes, or 384 with
        // 16-bit samples.
        const long long headerBytes = (32LL + 10 * n) * (eightBit ? 1 : 2);
        mip_skarnel_fixed_descriptor descriptor{};
        if ((length > 0 && headerBytes > length) || mip_decode_frame_header(src, &descriptor, info, eightBit) != 0)
            return FrameKind::Refused;
    }
    return FrameKind::Normal;
}

// Lines and line bytes of the half-interleaved part (defaults for an empty
// grid).
void eskardai_size(const misc_ai_frame_info *info, bool eightBit, long long *lines, long long *lineBytes)
{
    long long h = static_cast<long long>(info->plane_height) * info->rows;
    long long b = static_cast<long long>(info->plane_width) * info->columns * (eightBit ? 1 : 2);
    *lines = h ? h : 2448;
    *lineBytes = b ? b : eightBit ? 3264 : 6528;
}

} // namespace

int mip_repack_arrayimager(unsigned char *src, unsigned char *dst, misc_ai_frame_info *info, mi_image_types type,
                           int compress, int dataFormat, int length)
{
    if (!src || !dst || !info)
        return 1;
    const bool eightBit = type == MI_BAYER_8;
    switch (frame_kind(src, info, eightBit, length)) {
    case FrameKind::FreeRunning:
        return freerunning_to_tiled_bayer(src, dst, info, eightBit, compress, dataFormat, length);
    case FrameKind::Normal:
        return normal_to_tiled_bayer(src, dst, info, eightBit, compress, dataFormat, length);
    default:
        return 1;
    }
}

long long mip_repack_arrayimager_bytes(const unsigned char *src, const misc_ai_frame_info *info, mi_image_types type,
                                       int compress, int dataFormat, int length)
{
    if (!src || !info)
        return 0;
    // Decoding the header and setting up the layout both write to the frame information, so they
    // work on a copy and the query leaves the caller's structure alone.
    misc_ai_frame_info scratch = *info;
    const bool eightBit = type == MI_BAYER_8;
    const FrameKind kind = frame_kind(src, &scratch, eightBit, length);
    Layout l{};
    // No destination is needed, since the set-up stores the pointer without writing through it.
    if (kind == FrameKind::Refused || !make_layout(l, src, nullptr, &scratch, eightBit, dpcm_of(compress, dataFormat),
                                                   length, kind == FrameKind::FreeRunning))
        return 0;
    return l.outSamples() * l.outBytes;
}

long long mip_repack_ESKARDAI_bytes(const misc_ai_frame_info *info, mi_image_types type)
{
    if (!info)
        return 0;
    long long h = 0, b = 0;
    eskardai_size(info, type == MI_BAYER_8, &h, &b);
    return h * b;
}

int mip_repack_ESKARDAI(unsigned char *src, unsigned char *dst, misc_ai_frame_info *info, mi_image_types type, int, int,
                        int length)
{
    if (!src || !dst || !info)
        return 1;
    long long h = 0, b = 0;
    eskardai_size(info, type == MI_BAYER_8, &h, &b);
    // Here -1 is the value that skips the check; a length of 0 is refused as too short.
    if (length != -1 && length < h * b)
        return 1;
    // The destination is cleared before any line is read, so it must not overlap the source.
    memset(dst, 0, static_cast<size_t>(h * b));
    // Up to 8 leading lines stay in place before the interleaved groups begin: a line_base of 3
    // gives 5 of them, and 8 or more gives none.
    const long long k = info->planes[0].line_base > 8 ? 0 : 8 - info->planes[0].line_base;
    auto copy = [&](long long to, long long from) {
        if (to < h && from < h)
            memcpy(dst + to * b, src + from * b, static_cast<size_t>(b));
    };
    for (long long line = 0; line < k && line < h; ++line)
        copy(line, line);
    const long long n = std::max(0LL, std::min(h - k, 2416LL));
    for (long long g = 0; g < n / 4; ++g) {
        const long long to = g % 2 == 0 ? k + 4 * (g / 2) : k + n / 2 + 4 * ((g - 1) / 2);
        for (int q = 0; q < 4; ++q)
            copy(to + q, k + 4 * g + q);
    }
    // Lines after the interleaved part keep their place.
    for (long long line = k + n; line < h; ++line)
        copy(line, line);
    return 0;
}
