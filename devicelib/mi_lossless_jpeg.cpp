/*
 * Codes rows of 2- to 16-bit samples as a lossless Huffman JPEG stream and reads such streams
 * back. The encoder runs over the samples twice: the first pass counts the difference categories,
 * from which one table is built, and the second writes the codes after the headers. The decoder
 * walks the segments, collecting tables and the frame header, and turns to the coded data at the
 * scan header. Both sides share the same prediction and the same modulo 2^16 arithmetic, so a
 * change to either must be made for both. Faults in decoding come back as a phrase, with an empty
 * string for success.
 */
#include "mi_lossless_jpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Huffman symbols are the difference categories: a difference of d needs
// category(d) bits after its code; 16 stands for 32768 alone.
constexpr int kSymbols = 17;
// Arrays indexed by code length have one element more than this, so that length 1 is at index 1.
constexpr int kLongestCode = 16;
// Rows and width are written as 16-bit fields in the frame header.
constexpr uint32_t kLargestSide = 65535;

enum : unsigned char { SOF3 = 0xC3, DHT = 0xC4, SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DRI = 0xDD };

// The first predictor: the sample of the same component to the left; the
// first of a row takes the one above it, the very first half the range.
uint32_t predicted(const uint16_t *line, const uint16_t *above, uint32_t c, uint32_t components, int precision)
{
    // c counts samples, not pixels, so going back by components lands on the same component of the
    // pixel before.
    if (c >= components)
        return line[c - components];
    // With 12 bits of precision the very first prediction is 1 << 11 = 2048.
    return above ? above[c] : 1u << (precision - 1);
}

// Differences are reckoned modulo 2^16, as the decoder adds them: -32767 to 32768.
int difference(uint32_t sample, uint32_t prediction)
{
    // For sample 0 and prediction 40000 this gives 25536; the decoder adds it to get 65536, which
    // is 0 again modulo 2^16.
    int d = static_cast<int>((sample - prediction) & 0xFFFF);
    return d > 32768 ? d - 65536 : d;
}

// Counts the bits of the magnitude: 0 gives 0, 5 and -5 give 3, and 32768 gives 16.
int category(int d)
{
    int s = 0;
    for (unsigned m = static_cast<unsigned>(std::abs(d)); m; m >>= 1)
        ++s;
    return s;
}

// ---- the Huffman table ---------------------------------------------------------------

struct table_t {
    uint8_t bits[kLongestCode + 1] = {}; // codes of each length
    uint8_t values[kSymbols] = {};       // symbols by code, shortest first
    int count = 0;
    // code and size are indexed by symbol, unlike values, which is indexed by position. A symbol
    // that was not counted keeps size 0.
    uint16_t code[kSymbols] = {};
    uint8_t size[kSymbols] = {};
};

// Codes of one length are consecutive, and the next length goes on from the following code shifted
// left. With one code of length 1 and one of length 2 they are 0 and 10 in binary. define_table
// numbers codes the same way, which is why only lengths and symbols need to be stored.
void assign_codes(table_t &t)
{
    uint32_t code = 0;
    for (int length = 1, k = 0; length <= kLongestCode; ++length, code <<= 1)
        for (int n = 0; n < t.bits[length]; ++n, ++k) {
            t.code[t.values[k]] = static_cast<uint16_t>(code++);
            t.size[t.values[k]] = static_cast<uint8_t>(length);
        }
}

// The shortest codes for the counted categories within 16 bits (T.81 annex
// K.2). One extra symbol counted once takes the longest code, so that no real
// code is all ones.
table_t optimal_table(const uint64_t counted[kSymbols])
{
    constexpr int kAll = kSymbols + 1;
    uint64_t freq[kAll];
    std::copy(counted, counted + kSymbols, freq);
    freq[kSymbols] = 1;
    // others links the symbols of one subtree into a chain, with -1 at its end; codeSize is the
    // depth of each symbol.
    int codeSize[kAll] = {}, others[kAll];
    std::fill(others, others + kAll, -1);
    // Each round merges the two least frequent subtrees until one is left. On a tie the higher
    // index wins, which makes the extra symbol, last and counted once, the first to be merged.
    for (;;) {
        int c1 = -1, c2 = -1;
        for (int i = 0; i < kAll; ++i)
            if (freq[i] && (c1 < 0 || freq[i] <= freq[c1]))
                c1 = i;
        for (int i = 0; i < kAll; ++i)
            if (freq[i] && i != c1 && (c2 < 0 || freq[i] <= freq[c2]))
                c2 = i;
        if (c2 < 0)
            break;
        freq[c1] += freq[c2];
        freq[c2] = 0;
        // Merging puts each symbol of both subtrees one level deeper. The walk leaves c1 at the
        // end of its chain, where the chain of c2 is then attached.
        for (++codeSize[c1]; others[c1] >= 0; ++codeSize[c1])
            c1 = others[c1];
        others[c1] = c2;
        for (++codeSize[c2]; others[c2] >= 0; ++codeSize[c2])
            c2 = others[c2];
    }
    int bits[kAll + 1] = {};
    for (int i = 0; i < kAll; ++i)
        if (codeSize[i])
            ++bits[codeSize[i]];
    // Shortens codes beyond 16 bits without changing how many there are. Of two codes of length i,
    // one moves up to their shared prefix at i - 1; the other pairs with a shorter code of length
    // j, and both become length j + 1. The code space used stays the same.
    for (int i = kAll; i > kLongestCode; --i)
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0)
                --j;
            bits[i] -= 2;
            ++bits[i - 1];
            bits[j + 1] += 2;
            --bits[j];
        }
    int longest = kLongestCode;
    while (bits[longest] == 0)
        --longest;
    // Takes the extra symbol's code out of the longest length in use, so the lengths add up to the
    // real symbols alone.
    --bits[longest];
    table_t t;
    std::copy(bits + 1, bits + kLongestCode + 1, t.bits + 1);
    // Sorted by the lengths before shortening, which still gives the right order; the final length
    // of a symbol follows from its position and t.bits.
    for (int size = 1; size <= kAll; ++size)
        for (int s = 0; s < kSymbols; ++s)
            if (codeSize[s] == size)
                t.values[t.count++] = static_cast<uint8_t>(s);
    assign_codes(t);
    return t;
}

// ---- the encoder -------------------------------------------------------------------

// Hands every sample's difference from its prediction to visit, row by row;
// false when a sample does not fit the precision.
template <typename Visit>
bool each_difference(uint32_t columns, uint32_t rows, uint32_t components, int precision,
                     const ljpeg_row_source_t &source, Visit visit)
{
    std::vector<uint16_t> line(columns), above(columns);
    for (uint32_t r = 0; r < rows; ++r) {
        source(r, line.data());
        for (uint32_t c = 0; c < columns; ++c) {
            // Samples before the offending one have already been visited, so the caller has to
            // discard what it gathered.
            if (line[c] >> precision)
                return false;
            visit(difference(line[c], predicted(line.data(), r ? above.data() : nullptr, c, components, precision)));
        }
        // The row just done becomes the one above. line then holds older data, so source must fill
        // all of its columns.
        line.swap(above);
    }
    return true;
}

// Between calls pending holds fewer than 8 unwritten bits, so adding up to 16 more fits its 32
// bits.
struct bit_writer_t {
    std::vector<unsigned char> &out;
    uint32_t pending = 0;
    int count = 0;

    // Up to 16 bits, the first one highest; a byte of all ones is followed
    // by a zero byte so that it does not read as a marker.
    void put(uint32_t bits, int n)
    {
        pending = pending << n | (bits & ((1u << n) - 1));
        for (count += n; count >= 8; count -= 8) {
            unsigned char byte = static_cast<unsigned char>(pending >> (count - 8));
            out.push_back(byte);
            if (byte == 0xFF)
                out.push_back(0);
        }
        pending &= (1u << count) - 1;
    }
    // Fills the last byte with ones: with 3 bits pending, five ones are added. Going through put
    // also adds the zero byte if the result is 0xFF.
    void finish()
    {
        if (count)
            put(0x7F, 8 - count);
    }
};

void put16(std::vector<unsigned char> &out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// length covers its own two bytes but not the marker; 0 writes a marker that has no segment.
void put_marker(std::vector<unsigned char> &out, unsigned char marker, uint32_t length)
{
    out.push_back(0xFF);
    out.push_back(marker);
    if (length)
        put16(out, length);
}

void put_headers(std::vector<unsigned char> &out, const table_t &t, uint32_t width, uint32_t rows,
                 uint32_t components, int precision)
{
    put_marker(out, SOI, 0);
    // Two length bytes, one for the table's class and slot, 16 counts, then the symbols.
    put_marker(out, DHT, 3 + kLongestCode + t.count);
    out.push_back(0); // DC table 0, the only kind a lossless scan uses
    out.insert(out.end(), t.bits + 1, t.bits + kLongestCode + 1);
    out.insert(out.end(), t.values, t.values + t.count);
    put_marker(out, SOF3, 8 + 3 * components);
    out.push_back(static_cast<unsigned char>(precision));
    put16(out, rows);
    put16(out, width);
    out.push_back(static_cast<unsigned char>(components));
    // Components are numbered from 1 and sampled 1 by 1 (0x11); read_frame refuses other sampling.
    for (uint32_t c = 1; c <= components; ++c)
        out.insert(out.end(), {static_cast<unsigned char>(c), 0x11, 0});
    put_marker(out, SOS, 6 + 2 * components);
    out.push_back(static_cast<unsigned char>(components));
    for (uint32_t c = 1; c <= components; ++c)
        out.insert(out.end(), {static_cast<unsigned char>(c), 0});
    out.insert(out.end(), {1, 0, 0}); // predictor 1, no point transform
}

// ---- the decoder -------------------------------------------------------------------

struct decode_table_t {
    bool defined = false;
    // Stays -1 for a length without codes. It is signed so that no code read can be less than or
    // equal to it.
    int32_t maxCode[kLongestCode + 1];
    int32_t minCode[kLongestCode + 1];
    int valuePtr[kLongestCode + 1];
    uint8_t values[256];
};

// False for a table whose code lengths claim more codes than there are.
bool define_table(decode_table_t &t, const uint8_t *bits, const uint8_t *values, int count)
{
    // values holds 256 entries; read_tables checks count against that before calling.
    std::copy(values, values + count, t.values);
    int32_t code = 0;
    for (int length = 1, k = 0; length <= kLongestCode; ++length, code <<= 1) {
        t.minCode[length] = code;
        t.valuePtr[length] = k;
        code += bits[length];
        k += bits[length];
        // At length 1 there is room for two codes, so three make code 3 > 2 and the table is
        // refused.
        if (code > (1 << length))
            return false;
        t.maxCode[length] = bits[length] ? code - 1 : -1;
    }
    t.defined = true;
    return true;
}

struct bit_reader_t {
    const unsigned char *at, *end;
    uint32_t pending = 0;
    int count = 0;

    // The coded data ends at the first marker.
    bool fill()
    {
        // A 0xFF counts as data just when a zero byte follows, and the pair is then consumed as
        // one byte. A lone 0xFF at the end stops the reading as well.
        if (at >= end || (at[0] == 0xFF && (at + 1 >= end || at[1] != 0)))
            return false;
        pending = pending << 8 | at[0];
        at += at[0] == 0xFF ? 2 : 1;
        count += 8;
        return true;
    }
    // Takes the next n bits, 1 to 15 as called here, highest first. Bits already used remain above
    // count in pending and are masked off.
    bool get(int n, uint32_t &v)
    {
        while (count < n)
            if (!fill())
                return false;
        count -= n;
        v = (pending >> count) & ((1u << n) - 1);
        return true;
    }
};

struct frame_t {
    int precision = 0;
    uint32_t rows = 0, width = 0, components = 0;
    int ids[4] = {};
    bool seen = false;
};

// The format may use fewer than four values but must take them as unsigned; text beyond the buffer
// is cut.
std::string printed(const char *format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0)
{
    char text[160];
    snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

std::string read_tables(const unsigned char *at, size_t size, decode_table_t tables[4])
{
    // One segment may carry several tables in a row. A later table for the same slot replaces the
    // earlier one.
    for (const unsigned char *end = at + size; at < end;) {
        if (end - at < 1 + kLongestCode)
            return "has a Huffman table cut short";
        unsigned kind = at[0] >> 4, slot = at[0] & 15;
        if (kind != 0 || slot > 3)
            return "has a Huffman table a lossless scan cannot use";
        uint8_t bits[kLongestCode + 1] = {};
        int count = 0;
        for (int length = 1; length <= kLongestCode; ++length)
            count += bits[length] = at[length];
        at += 1 + kLongestCode;
        if (count > 256 || end - at < count)
            return "has a Huffman table cut short";
        if (!define_table(tables[slot], bits, at, count))
            return "has a Huffman table with more codes than its lengths allow";
        at += count;
    }
    return {};
}

std::string read_frame(const unsigned char *at, size_t size, frame_t &f)
{
    // Six fixed bytes come first, followed by three for each component.
    if (size < 6)
        return "has a frame header cut short";
    f.precision = at[0];
    f.rows = static_cast<uint32_t>(at[1] << 8 | at[2]);
    f.width = static_cast<uint32_t>(at[3] << 8 | at[4]);
    f.components = at[5];
    if (f.components < 1 || f.components > 4 || size < 6 + 3 * f.components)
        return printed("has a frame header of %u components", f.components);
    for (uint32_t c = 0; c < f.components; ++c) {
        f.ids[c] = at[6 + 3 * c];
        if (at[7 + 3 * c] != 0x11)
            return "samples its components unevenly";
    }
    if (f.precision < 2 || f.precision > 16)
        return printed("gives a sample precision of %u, not 2 to 16 bits", static_cast<unsigned>(f.precision));
    // Set last, so read_scan accepts a frame only after its header has passed all checks.
    f.seen = true;
    return {};
}

// Rows reach sink in order as they are completed, so those before a fault have already been handed
// over. The row's storage is reused for later rows.
std::string decode_scan(bit_reader_t &in, const frame_t &f, const decode_table_t *use[4], const ljpeg_row_sink_t &sink)
{
    const uint32_t columns = f.width * f.components;
    std::vector<uint16_t> line(columns), above(columns);
    for (uint32_t r = 0; r < f.rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const decode_table_t &t = *use[c % f.components];
            uint32_t bit = 0, code = 0;
            int length = 0;
            // The code grows bit by bit until it is within the range of its length. With codes 0
            // and 10, a first 1 exceeds maxCode[1] = 0; the following 0 makes 2, which equals
            // maxCode[2], and selects the second value.
            do {
                if (++length > kLongestCode)
                    return "holds a code its Huffman table does not have";
                if (!in.get(1, bit))
                    return "ends before its last row";
                code = code << 1 | bit;
            } while (static_cast<int32_t>(code) > t.maxCode[length]);
            const int s = t.values[t.valuePtr[length] + static_cast<int32_t>(code) - t.minCode[length]];
            int d = s == 16 ? 32768 : 0;
            if (s > 16)
                return printed("holds a difference of category %u, beyond 16", static_cast<unsigned>(s));
            uint32_t extra = 0;
            if (s > 0 && s < 16) {
                if (!in.get(s, extra))
                    return "ends before its last row";
                // A leading 1 means a positive difference; otherwise it is negative and was stored
                // offset. In category 3, 101 is 5, while 010 is 2 - 8 + 1 = -5.
                d = extra >> (s - 1) ? static_cast<int>(extra) : static_cast<int>(extra) - (1 << s) + 1;
            }
            uint32_t sample =
                (predicted(line.data(), r ? above.data() : nullptr, c, f.components, f.precision) + d) & 0xFFFF;
            if (sample >> f.precision)
                return printed("holds a sample beyond its %u-bit precision", static_cast<unsigned>(f.precision));
            line[c] = static_cast<uint16_t>(sample);
        }
        sink(r, line.data());
        line.swap(above);
    }
    return {};
}

// Fills use with one table for each component, as pointers into tables, which must therefore
// outlive the decoding. Components have to come in the frame's order, because decode_scan picks
// the table by column.
std::string read_scan(const unsigned char *at, size_t size, const frame_t &f, const decode_table_t tables[4],
                      const decode_table_t *use[4])
{
    if (!f.seen)
        return "has its scan before its frame header";
    if (size < 1 || at[0] != f.components || size < 1 + 2 * f.components + 3u)
        return "does not code every component in its one scan";
    for (uint32_t c = 0; c < f.components; ++c) {
        if (at[1 + 2 * c] != f.ids[c])
            return "does not code every component in its one scan";
        const decode_table_t &t = tables[at[2 + 2 * c] >> 4 & 3];
        if (!t.defined)
            return "uses a Huffman table it does not define";
        use[c] = &t;
    }
    const unsigned char *tail = at + 1 + 2 * f.components;
    if (tail[0] != 1)
        return printed("uses predictor %u; only the first is read", tail[0]);
    if (tail[2] != 0)
        return "uses a point transform, which is not read";
    return {};
}

} // namespace

// columns counts samples, so it is the width times components. Bad dimensions or a sample beyond
// the precision give an empty vector.
std::vector<unsigned char> ljpeg_encode(uint32_t columns, uint32_t rows, uint32_t components, int precision,
                                        const ljpeg_row_source_t &source)
{
    if (precision < 2 || precision > 16 || components < 1 || components > 4 || columns == 0 ||
        columns % components != 0 || rows == 0 || rows > kLargestSide || columns / components > kLargestSide)
        return {};
    uint64_t counted[kSymbols] = {};
    // source is asked for every row twice and must deliver the same samples both times: a category
    // that first appears in the second pass would have no code.
    if (!each_difference(columns, rows, components, precision, source, [&](int d) { ++counted[category(d)]; }))
        return {};
    const table_t t = optimal_table(counted);
    std::vector<unsigned char> out;
    put_headers(out, t, columns / components, rows, components, precision);
    bit_writer_t bits{out};
    each_difference(columns, rows, components, precision, source, [&](int d) {
        const int s = category(d);
        bits.put(t.code[s], t.size[s]);
        // Negative differences are stored offset by 2^s - 1, so -5 becomes 2 in three bits.
        // Category 16 has a single value and needs no extra bits.
        if (s > 0 && s < 16)
            bits.put(static_cast<uint32_t>(d > 0 ? d : d + (1 << s) - 1), s);
    });
    bits.finish();
    put_marker(out, EOI, 0);
    return out;
}

// columns, rows and maxPrecision are what the caller's storage expects; they are checked against
// the stream before the first row goes to sink.
std::string ljpeg_decode(const unsigned char *bytes, size_t size, uint32_t columns, uint32_t rows, int maxPrecision,
                         const ljpeg_row_sink_t &sink)
{
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != SOI)
        return "does not start as a JPEG stream does";
    decode_table_t tables[4];
    frame_t f;
    for (size_t at = 2;;) {
        if (at >= size || bytes[at] != 0xFF)
            return at >= size ? "ends before its scan" : "has bytes between its segments where a marker should be";
        // A marker may be preceded by any number of 0xFF fill bytes.
        while (at < size && bytes[at] == 0xFF)
            ++at;
        if (at >= size || bytes[at] == EOI)
            return "ends before its scan";
        const unsigned marker = bytes[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a segment
        const size_t length = size - at < 2 ? 0 : static_cast<size_t>(bytes[at] << 8 | bytes[at + 1]);
        if (length < 2 || length > size - at)
            return "has a segment that runs past its end";
        const unsigned char *segment = bytes + at + 2;
        // Moves past the segment before it is handled, so after a scan header at already points to
        // the coded data.
        at += length;
        std::string fault;
        if (marker == DHT) {
            fault = read_tables(segment, length - 2, tables);
        } else if (marker == SOF3) {
            fault = read_frame(segment, length - 2, f);
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8 && marker != 0xCC) {
            fault = printed("is coded by another process than lossless Huffman coding (marker FF%02X)", marker);
        } else if (marker == DRI && length >= 4 && (segment[0] | segment[1])) {
            // An interval of 0 means no restarts and is accepted.
            fault = "uses restart intervals, which are not read";
        } else if (marker == SOS) {
            const decode_table_t *use[4] = {};
            fault = read_scan(segment, length - 2, f, tables, use);
            if (fault.empty() && (f.width * f.components != columns || f.rows != rows))
                fault = printed("holds %u x %u samples where the frame has %u x %u", f.width * f.components, f.rows,
                                columns, rows);
            if (fault.empty() && f.precision > maxPrecision)
                fault = printed("holds %u-bit samples where the file stores %u bits",
                                static_cast<unsigned>(f.precision), static_cast<unsigned>(maxPrecision));
            if (fault.empty()) {
                bit_reader_t in{bytes + at, bytes + size};
                // Decoding ends with this one scan; what follows its data, the end marker
                // included, is not examined.
                return decode_scan(in, f, use, sink);
            }
        }
        // Segments of other kinds leave fault empty and are skipped by their length.
        if (!fault.empty())
            return fault;
    }
}
