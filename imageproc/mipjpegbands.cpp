// Restart intervals as units: the rotated-MCU output of some sensors put
// back in picture order, and the band-parallel decoder.
#include "mipjpeg.h"
#include "mipjpeg_p.h"
#include "mipparallel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <tbb/blocked_range.h>

using namespace mipjpeg;

namespace {

// The grid of one-MCU intervals: perRow MCUs across and rows down, by the dimensions in the
// header.
struct RotationGeometry {
    unsigned headerLen = 0;
    unsigned perRow = 0; // M
    unsigned rows = 0;   // N
};

bool rotationGeometry(const unsigned char *in, unsigned len, RotationGeometry &g)
{
    g.headerLen = mip_JpegHeaderLength(in, len, nullptr);
    // Rules out 0, no JPEG header, and 6, a postview block.
    if (g.headerLen < 9)
        return false;
    bool dri = false, sof = false;
    walkSegments(in, g.headerLen, [&](const Segment &s) {
        // The interval follows the marker and the two length bytes; it must be exactly 1, so that
        // each MCU can be moved by itself.
        if (s.code == 0xDD && s.at + 5 < g.headerLen)
            dri = in[s.at + 4] == 0x00 && in[s.at + 5] == 0x01;
        if (s.code == 0xC0 && s.at + 11 < g.headerLen) {
            sof = true;
            unsigned h = be16(in + s.at + 5), w = be16(in + s.at + 7);
            // The first component's sampling factors give the MCU size. 0x21 means 16x8 pixels, so
            // 640x480 has 40 MCUs per row and 60 rows.
            switch (in[s.at + 11]) {
            case 0x21: g.perRow = w / 16, g.rows = h / 8; break;
            case 0x22: g.perRow = w / 16, g.rows = h / 16; break;
            case 0x11: g.perRow = w / 8, g.rows = h / 8; break;
            default: sof = false;
            }
        }
        return false;
    });
    return dri && sof && g.perRow && g.rows;
}

// Interval starts and the end, at most count + 1 positions.
std::vector<unsigned> intervalPositions(const unsigned char *in, unsigned len, unsigned from, size_t count)
{
    // A restart marker puts the next start behind it, so an interval includes its closing marker.
    // The other markers listed below end the scan and are not included.
    std::vector<unsigned> pos{from};
    for (unsigned i = from; i + 1 < len && pos.size() < count + 1; ++i) {
        if (in[i] != 0xFF)
            continue;
        unsigned char c = in[i + 1];
        if (isRestart(c)) {
            pos.push_back(i + 2);
            ++i;
        } else if (c == 0xBC || c == 0xBE || c == 0xD8 || c == 0xD9) {
            pos.push_back(i);
            break;
        }
    }
    return pos;
}

bool endsWithRestart(const unsigned char *in, unsigned from, unsigned to)
{
    return to >= from + 2 && in[to - 2] == 0xFF && isRestart(in[to - 1]);
}

} // namespace

// Needs an interval of one MCU and all perRow * rows intervals. Every refusal comes before the
// first write, so out is then unchanged.
bool mip_RotateJpeg(const unsigned char *in, unsigned char *out, unsigned len)
{
    RotationGeometry g;
    if (!in || !out || !rotationGeometry(in, len, g))
        return false;
    size_t count = size_t(g.perRow) * g.rows;
    // Bounds the position table by the stream's length before it is built, as an interval normally
    // costs at least its two-byte marker.
    if (count > len / 2)
        return false;
    std::vector<unsigned> pos = intervalPositions(in, len, g.headerLen, count);
    if (pos.size() < count + 1)
        return false;
    // Remembers whether the last interval had a marker, so that the output ends the same way.
    bool closed = endsWithRestart(in, pos[count - 1], pos[count]);
    std::memmove(out, in, g.headerLen);
    size_t o = g.headerLen;
    unsigned marker = 0, written = 0;
    for (unsigned u = g.rows; u-- > 0;) {
        for (unsigned j = 0; j < g.perRow; ++j, ++written) {
            // The stream runs column by column, with each column's last interval belonging to the
            // top row. With 3 per row and 2 rows the order written is 1, 3, 5, then 0, 2, 4.
            size_t i = u + size_t(j) * g.rows;
            unsigned from = pos[i], to = pos[i + 1];
            bool hasMarker = endsWithRestart(in, from, to);
            unsigned body = hasMarker ? to - from - 2 : to - from;
            std::memcpy(out + o, in + from, body);
            o += body;
            bool last = written + 1 == count;
            // The stream's last interval may lack a marker but lands at the end of the first row
            // written, where it needs one. The last one written gives its marker up in exchange,
            // so the length stays the same.
            if ((hasMarker || i == count - 1) && !(last && !closed)) {
                out[o++] = 0xFF;
                // Markers are numbered afresh, since decoders expect D0 to D7 in turn.
                out[o++] = static_cast<unsigned char>(0xD0 + (marker++ & 7));
            }
        }
    }
    std::memcpy(out + o, in + pos[count], len - pos[count]);
    return true;
}

namespace {

// Fields left at zero or false send the caller to the whole decode.
struct BandPlan {
    unsigned h = 0, v = 0, interval = 0;
    bool baseline = false;
};

BandPlan planOf(const unsigned char *header, unsigned len)
{
    BandPlan p;
    unsigned components = 0;
    walkSegments(header, len, [&](const Segment &s) {
        if (s.code == 0xC0 && s.at + 11 < len && (header[s.at + 9] == 1 || header[s.at + 9] == 3)) {
            components = header[s.at + 9];
            p.h = header[s.at + 11] >> 4;
            p.v = header[s.at + 11] & 15;
        } else if (s.code == 0xDD && s.at + 5 < len) {
            p.interval = be16(header + s.at + 4);
        } else if (s.code == 0xDA && s.at + 4 < len) {
            unsigned n = header[s.at + 4], ss = s.at + 5 + 2 * n;
            // The scan must hold all components and the full 0 to 63 coefficient range. With 3
            // components, ss is 11 bytes past the marker's start.
            p.baseline = n == components && ss + 1 < len && header[ss] == 0 && header[ss + 1] == 63;
            return true;
        }
        return false;
    });
    return p;
}

// bytes reaches to the end of the data, not to the next band. restart is the number, 0 to 7, of
// the next marker expected, and the row fields count pixel rows.
struct Band {
    const unsigned char *start;
    unsigned bytes;
    int restart;
    unsigned firstRow;
    unsigned rows;
    unsigned above = 0; // context rows decoded from start before the band
    unsigned below = 0;
};

// The start of the band after `skip` restart markers, or null at the end.
// Runs on the calling thread before any band starts, so it jumps from one
// 0xFF to the next instead of testing every byte.
const unsigned char *skipRestarts(const unsigned char *from, const unsigned char *end, unsigned skip)
{
    const unsigned char *p = from;
    while (end - p > 2) {
        // The search stops two bytes short of the end, so p[1] and the position after the marker
        // stay inside the data.
        p = static_cast<const unsigned char *>(std::memchr(p, 0xFF, size_t(end - p - 2)));
        if (!p)
            return nullptr;
        // skip must be at least 1 on entry, as 0 would wrap around.
        if (isRestart(p[1]) && --skip == 0)
            return p + 2;
        ++p;
    }
    return nullptr;
}

// Decodes a range of bands. Each band writes only its own rows of out, so workers share the buffer
// without locking, and the capacity passed covers just those rows.
struct CJpegSlice {
    const std::vector<Band> *bands;
    unsigned char *out;
    unsigned width;
    const unsigned char *header;
    unsigned headerLen;
    void operator()(const tbb::blocked_range<int> &r) const
    {
        for (int i = r.begin(); i != r.end(); ++i) {
            const Band &b = (*bands)[size_t(i)];
            int capacity = int(size_t(b.rows) * width * 4);
            JPEGDecode32_band(b.start, b.bytes, out + size_t(b.firstRow) * width * 4, &capacity, header, headerLen,
                              b.above, b.rows, b.below, b.restart);
        }
    }
};

// Rounds up, for partly filled MCUs: 1080 rows in MCUs of 16 make 68. b must not be 0.
unsigned ceilDiv(unsigned a, unsigned b)
{
    return (a + b - 1) / b;
}

// Vertically subsampled chroma is smoothed across MCU rows, so each band is
// decoded from one MCU row above it to one below it, which needs a restart
// marker at every MCU row; false when the stream has none there.
bool addChromaContext(std::vector<Band> &bands, unsigned perRow, const BandPlan &p, unsigned skip,
                      const unsigned char *end, unsigned height)
{
    // Otherwise some MCU rows would begin in the middle of an interval, where decoding cannot
    // start.
    if (perRow % p.interval != 0)
        return false;
    unsigned mcuHeight = 8 * p.v, back = perRow / p.interval;
    // Runs from the last band to the first because each band needs the start and restart number of
    // the one before it, which must not have been moved yet.
    for (size_t i = bands.size(); i-- > 1;) {
        Band &b = bands[i];
        const Band &prev = bands[i - 1];
        // One MCU row above this band lies skip - back markers after the previous start. When a
        // band is just one row high, that is the previous start itself.
        const unsigned char *from = skip == back ? prev.start : skipRestarts(prev.start, end, skip - back);
        if (!from)
            return false;
        // With a previous number of 0, skip 4 and back 2, decoding begins where marker 2 comes
        // next.
        b.restart = int((prev.restart + skip - back) & 7);
        b.bytes = unsigned(end - from);
        b.start = from;
        b.above = mcuHeight;
    }
    // Clamped to the picture: a band ending at row 1072 of 1080 gets 8 rows, and the last band
    // gets none.
    for (Band &b : bands)
        b.below = std::min(mcuHeight, height - (b.firstRow + b.rows));
    return true;
}

} // namespace

int JPEGDecode32_parallel(const unsigned char *data, unsigned data_len, unsigned char *out,
                          const unsigned char *header, unsigned header_len, unsigned width, unsigned height)
{
    int whole = int(std::min<size_t>(size_t(width) * height * 4, 0x7FFFFFFF));
    BandPlan p = planOf(header, header_len);
    // Anything that cannot be cut into bands is decoded in one piece.
    if (!p.h || !p.v || !p.interval || !p.baseline || !width || !height || !data)
        return JPEGDecode32(data, data_len, out, &whole, header, header_len);
    unsigned perRow = ceilDiv(width, 8 * p.h), mcuRows = ceilDiv(height, 8 * p.v);
    size_t m = perRow, total = size_t(perRow) * mcuRows;
    // m is the MCUs per band and must be whole rows as well as whole intervals: 40 per row with an
    // interval of 60 gives 120. If no such size comes up before the whole picture is reached,
    // count is 1 below and the whole decode runs.
    while (!(m >= p.interval && m % p.interval == 0) && m < total)
        m += perRow;
    // Very small bands are not worth a task; doubling keeps both divisibility rules.
    while (m < 32)
        m *= 2;
    unsigned bandHeight = unsigned(m / perRow) * 8 * p.v, count = ceilDiv(height, bandHeight);
    // Vertically subsampled bands decode an MCU row above and below them as
    // well: taller bands keep that a small part of the work.
    const unsigned maxBands = p.v > 1 ? 32 : 128;
    // For example 2160 rows with v = 2 and bands of 16 rows make 135 bands; doubling goes through
    // 68 and 34 to 17.
    while (count > maxBands) {
        m *= 2;
        bandHeight = unsigned(m / perRow) * 8 * p.v;
        count = ceilDiv(height, bandHeight);
    }
    if (count <= 1)
        return JPEGDecode32(data, data_len, out, &whole, header, header_len);
    unsigned skip = unsigned(m / p.interval);
    const unsigned char *end = data + data_len;
    std::vector<Band> bands{{data, data_len, 0, 0, 0}};
    while (bands.size() < count) {
        const Band &prev = bands.back();
        const unsigned char *next = skipRestarts(prev.start, end, skip);
        // A stream that runs out of markers gives fewer bands, and the last one found takes all
        // remaining rows.
        if (!next)
            break;
        bands.push_back({next, unsigned(end - next), int((prev.restart + skip) & 7), prev.firstRow + bandHeight, 0});
    }
    for (size_t i = 0; i + 1 < bands.size(); ++i)
        bands[i].rows = bandHeight;
    bands.back().rows = height - bands.back().firstRow;
    // A failure may leave some bands already shifted, which does no harm as the whole decode does
    // not use them.
    if (p.v > 1 && !addChromaContext(bands, perRow, p, skip, end, height))
        return JPEGDecode32(data, data_len, out, &whole, header, header_len);
    // The slice holds a pointer to the local bands, so they must not change or go away while it
    // runs. A grain of 1 lets each band be a task.
    mip::parallelRows(tbb::blocked_range<int>(0, int(bands.size()), 1),
                      CJpegSlice{&bands, out, width, header, header_len}, tbb::auto_partitioner());
    return 0;
}
