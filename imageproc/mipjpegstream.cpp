// Byte-level inspection and editing of camera JPEG frames: header walks,
// locating header and data in either order, speed tags, the standard
// Huffman tables of motion-JPEG headers.
#include "mipjpeg.h"
#include "mipjpeg_p.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace mipjpeg {

unsigned be16(const unsigned char *p)
{
    return (unsigned(p[0]) << 8) | p[1];
}

bool isRestart(unsigned char code)
{
    return code >= 0xD0 && code <= 0xD7;
}

// Calls visit for each marker segment behind the SOI until it answers true, and returns whether it
// did. A segment's payload may reach past len: the walk checks the marker and length bytes and
// nothing more, so visitors must test bounds before reading further.
bool walkSegments(const unsigned char *data, unsigned len, const SegmentVisitor &visit)
{
    if (!data || len < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF || data[3] < 0xC0)
        return false;
    unsigned at = 2;
    while (at < len && data[at] == 0xFF) {
        // A marker may be preceded by extra FF fill bytes; at is moved to the last of them, so the
        // code is at at + 1.
        while (at + 1 < len && data[at + 1] == 0xFF)
            ++at;
        if (at + 3 >= len)
            return false;
        Segment s{at, data[at + 1], be16(data + at + 2)};
        if (visit(s))
            return true;
        // The length counts its own two bytes but not the marker's two: a segment at 2 with length
        // 16 is followed by one at 20. Even a length of 0 moves on by two, so the walk ends.
        at += s.length + 2;
    }
    return false;
}

} // namespace mipjpeg

using namespace mipjpeg;

// Answers the offset just behind the SOS segment, where the entropy-coded data starts, or 0 when
// there is no complete header. noDHT becomes 1 only for a complete header that has no Huffman
// table before its SOS.
unsigned mip_JpegHeaderLength(const unsigned char *data, unsigned len, int *noDHT)
{
    if (noDHT)
        *noDHT = 0;
    if (!data || len < 3)
        return 0;
    // This kind of header has a fixed size and no segments to walk; noDHT stays 0.
    if (data[0] == 0xFF && data[1] == 0xBA)
        return len >= 6 ? 6 : 0;
    bool dht = false;
    unsigned end = 0;
    walkSegments(data, len, [&](const Segment &s) {
        dht = dht || s.code == 0xC4;
        if (s.code != 0xDA)
            return false;
        end = s.at + 2 + s.length;
        return true;
    });
    // The SOS segment may claim more bytes than the buffer holds.
    if (end > len)
        return 0;
    if (end && noDHT)
        *noDHT = dht ? 0 : 1;
    return end;
}

bool _JpegGetDimensions(const unsigned char *data, unsigned len, unsigned &width, unsigned &height)
{
    if (!data || len <= 7)
        return false;
    bool found = false;
    walkSegments(data, len, [&](const Segment &s) {
        if (s.code != 0xC0)
            return false;
        // Behind the marker and length (four bytes) and the precision (one) come the height at 5
        // and the width at 7. If they are cut off, the walk still stops and the outputs stay
        // untouched.
        if (s.at + 8 < len) {
            height = be16(data + s.at + 5);
            width = be16(data + s.at + 7);
            found = true;
        }
        return true;
    });
    return found;
}

// Handles a header in front of its data and a header behind it. The pointers it hands out lie
// inside frame, and some outputs may already be set when it answers false.
bool mip_JpegLocateHeaderAndData(unsigned char *frame, unsigned char *&header, unsigned &header_len,
                                 unsigned char *&data, unsigned &data_len, unsigned frame_len, int *noDHT,
                                 int *speedTags)
{
    if (speedTags)
        *speedTags = 0;
    if (!frame)
        return false;
    unsigned h = mip_JpegHeaderLength(frame, frame_len, noDHT);
    if (h > frame_len)
        return false;
    header_len = h;
    header = h ? frame : nullptr;
    data = frame + h;
    unsigned avail = frame_len - h;
    unsigned eoi = 0;
    // The length includes the two EOI bytes, so 0 can mean that none was found.
    for (unsigned i = 0; i + 1 < avail && !eoi; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xD9)
            eoi = i + 2;
    // Rejects both a missing EOI and data shorter than 32 bytes.
    if (eoi <= 31)
        return false;
    data_len = eoi;
    // No header in front: look for it right behind the EOI. This second call also sets noDHT anew.
    if (!h) {
        header = data + eoi;
        header_len = mip_JpegHeaderLength(header, avail - eoi, noDHT);
    }
    if (speedTags)
        *speedTags = mip_SpeedTagsInJpegData(data, int(data_len)) ? 1 : 0;
    return header_len != 0;
}

namespace {

// The bit offset (0 = most significant bit of the first byte) of a 0 bit
// followed by sixteen 1 bits starting in the first of three bytes, or -1.
int tagOffset(unsigned window24)
{
    // For k = 0 the window 7F FF 80 shifted right by 7 is 0x0FFFF, a match; for k = 7 the window
    // 00 FF FF matches unshifted.
    for (int k = 0; k < 8; ++k)
        if (((window24 >> (7 - k)) & 0x1FFFF) == 0x0FFFF)
            return k;
    return -1;
}

bool isEoiThenFrame(const unsigned char *p)
{
    return p[0] == 0xFF && p[1] == 0xD9 && p[2] == 0xFF && (p[3] == 0xD8 || p[3] == 0xD9 || p[3] == 0xBE);
}

bool isMarkerWord(unsigned d)
{
    return (d >= 0xFFD0 && d <= 0xFFD7) || d == 0xFFD9;
}

} // namespace

// Looks for a run of sixteen 1 bits in the first 256 bytes at most. Ordinary entropy-coded data
// has no such run, because a 00 is stuffed behind each FF.
bool mip_SpeedTagsInJpegData(const unsigned char *data, int count)
{
    if (!data || count <= 0)
        return false;
    int limit = std::min(count, 256);
    for (int j = 1; j + 1 < limit; ++j) {
        if (j + 3 < limit && isEoiThenFrame(data + j))
            return false;
        unsigned d = (unsigned(data[j]) << 8) | data[j + 1];
        unsigned w = (unsigned(data[j - 1]) << 16) | d;
        if (tagOffset(w) >= 0) {
            // A real marker can complete the bit pattern by chance: 7F FF D9 matches at offset 0,
            // yet it is a data byte and an EOI. Such a match is passed over.
            if (!isMarkerWord(d))
                return true;
        } else if ((d >= 0xFF01 && d <= 0xFFCF) || d >= 0xFFD8) {
            return false;
        }
    }
    return false;
}

namespace {

// The entropy-coded bits between the input and the output; a cut removes
// exactly sixteen bits, so what follows stays byte aligned.
class TagStripper {
public:
    // The output may be the input buffer when pos and outPos start equal: emit writes only bytes
    // already pulled, so it cannot overtake the reading.
    TagStripper(const unsigned char *in, unsigned pos, unsigned end, unsigned char *out, unsigned outPos)
        : m_in(in), m_pos(pos), m_end(end), m_out(out), m_outPos(outPos)
    {
    }
    // Runs to the stop; answers the input offset where unread bytes begin.
    unsigned run(bool &copyRest);
    unsigned written() const { return m_outPos; }

private:
    void pull()
    {
        // With at most 56 bits held, one more byte fits the 64-bit accumulator without losing any.
        while (m_bits <= 56 && m_pos < m_end) {
            m_acc = (m_acc << 8) | m_in[m_pos++];
            m_bits += 8;
        }
    }
    unsigned byteAt(unsigned i) const { return unsigned(m_acc >> (m_bits - 8 * (i + 1))) & 0xFF; }
    void emit(unsigned n)
    {
        for (unsigned i = 0; i < n && m_bits >= 8; ++i) {
            m_out[m_outPos++] = static_cast<unsigned char>(byteAt(0));
            m_bits -= 8;
            // Clears the emitted bits. An empty accumulator is handled apart, since a shift by 64
            // is undefined.
            m_acc &= m_bits ? (~0ull >> (64 - m_bits)) : 0;
        }
    }
    void cut(int k)
    {
        // Keeps the k + 1 bits up to and including the 0, drops the sixteen 1s and closes the gap.
        // With 24 bits held, 3F FF C5 has k = 1: two bits stay on top, the low six follow, and the
        // byte 05 is left.
        unsigned keep = unsigned(k) + 1;
        uint64_t top = m_acc >> (m_bits - keep);
        unsigned restBits = m_bits - keep - 16;
        uint64_t rest = restBits ? (m_acc & (~0ull >> (64 - restBits))) : 0;
        m_acc = (top << restBits) | rest;
        m_bits -= 16;
    }
    unsigned unread() const { return m_pos - m_bits / 8; }

    const unsigned char *m_in;
    unsigned m_pos, m_end;
    unsigned char *m_out;
    unsigned m_outPos;
    uint64_t m_acc = 0;
    unsigned m_bits = 0;
};

unsigned TagStripper::run(bool &copyRest)
{
    copyRest = false;
    for (;;) {
        pull();
        // Still short after pull means the input is used up; fewer than three bytes cannot hold a
        // tag.
        if (m_bits < 24) {
            emit(m_bits / 8);
            return unread();
        }
        unsigned b1 = byteAt(1), b2 = byteAt(2);
        unsigned d = (b1 << 8) | b2;
        if (m_bits >= 40 && b1 == 0xFF && b2 == 0xD9 && byteAt(3) == 0xFF &&
            (byteAt(4) == 0xD8 || byteAt(4) == 0xD9 || byteAt(4) == 0xBE)) {
            emit(3);
            return unread();
        }
        int k = tagOffset((byteAt(0) << 16) | d);
        if (k >= 0 && !isMarkerWord(d)) {
            cut(k);
            // Looks at the joined bits again before emitting anything, so tags that follow each
            // other directly are all removed.
            continue;
        }
        if (d == 0xFFD9) {
            emit(3);
            return unread();
        }
        // Any other marker ends the entropy-coded data; what follows it is copied unchanged.
        if (b1 == 0xFF && b2 != 0x00 && b2 != 0xFF && !isRestart(static_cast<unsigned char>(b2))) {
            emit(3);
            copyRest = true;
            return unread();
        }
        emit(1);
    }
}

} // namespace

// Answers 1 in every case; the result shows in out and *len. A null out means in place, and a
// separate out needs room for *len bytes.
int mip_StripSpeedTags(unsigned char *in, unsigned char *out, unsigned *len)
{
    if (!in || !len)
        return 1;
    if (!out)
        out = in;
    unsigned total = *len;
    unsigned h = mip_JpegHeaderLength(in, total, nullptr);
    if (out != in && h)
        std::memmove(out, in, h);
    TagStripper strip(in, h, total, out, h);
    bool copyRest = false;
    unsigned rest = strip.run(copyRest);
    unsigned n = strip.written();
    if (rest < total) {
        // Behind an EOI only a header is kept, as in frames that carry their data first; other
        // trailing bytes are dropped.
        unsigned tail = copyRest ? total - rest : mip_JpegHeaderLength(in + rest, total - rest, nullptr);
        std::memmove(out + n, in + rest, tail);
        n += tail;
    }
    *len = n;
    return 1;
}

namespace {

// The standard tables as the library holds them: its defaults for a fresh
// compressor are the tables of the JPEG standard's annex.
struct StandardHuffman {
    JHUFF_TBL tables[4]; // DC 0, DC 1, AC 0, AC 1
};

unsigned appendTable(unsigned char *out, unsigned char classId, const JHUFF_TBL &t)
{
    unsigned n = 0;
    out[0] = classId;
    for (int i = 1; i <= 16; ++i) {
        out[i] = t.bits[i];
        n += t.bits[i];
    }
    std::memcpy(out + 17, t.huffval, n);
    return 17 + n;
}

} // namespace

// Writes one DHT segment with all four tables. They take 29 bytes for each DC and 179 for each AC
// table, so with marker and length the segment has 420 bytes and a length field of 418.
unsigned mip_StandardHuffmanSegment(unsigned char *out)
{
    static const StandardHuffman tables = [] {
        StandardHuffman s{};
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        // The library needs the input colour space set before jpeg_set_defaults.
        c.in_color_space = JCS_RGB;
        c.input_components = 3;
        jpeg_set_defaults(&c);
        // Copied by value, because destroying the compressor frees its tables.
        s.tables[0] = *c.dc_huff_tbl_ptrs[0];
        s.tables[1] = *c.dc_huff_tbl_ptrs[1];
        s.tables[2] = *c.ac_huff_tbl_ptrs[0];
        s.tables[3] = *c.ac_huff_tbl_ptrs[1];
        jpeg_destroy_compress(&c);
        return s;
    }();
    static const unsigned char ids[4] = {0x00, 0x01, 0x10, 0x11};
    unsigned n = 4;
    for (int i = 0; i < 4; ++i)
        n += appendTable(out + n, ids[i], tables.tables[i]);
    out[0] = 0xFF;
    out[1] = 0xC4;
    out[2] = static_cast<unsigned char>((n - 2) >> 8);
    out[3] = static_cast<unsigned char>(n - 2);
    return n;
}

// Answers a new array that the caller must release with delete[], or null when a table is already
// there, no SOS is found or memory runs out; out_len is then unchanged.
unsigned char *mip_InsertMjpegHuffmanTable(const unsigned char *header, unsigned &out_len, unsigned len)
{
    if (!header || len <= 9 || len <= 2)
        return nullptr;
    unsigned sos = 0, sosEnd = 0;
    bool dht = false;
    walkSegments(header, len, [&](const Segment &s) {
        dht = dht || s.code == 0xC4;
        if (s.code != 0xDA)
            return dht;
        sos = s.at;
        sosEnd = std::min(len, s.at + 2 + s.length);
        return true;
    });
    if (dht || !sos)
        return nullptr;
    auto *out = new (std::nothrow) unsigned char[sosEnd + kStandardHuffmanSize];
    if (!out)
        return nullptr;
    // The tables must come before the scan that uses them, so they go directly in front of the
    // SOS. Bytes behind the SOS segment are not copied.
    std::memcpy(out, header, sos);
    unsigned n = mip_StandardHuffmanSegment(out + sos);
    std::memcpy(out + sos + n, header + sos, sosEnd - sos);
    out_len = sosEnd + n;
    return out;
}
