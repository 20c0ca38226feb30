/*
 * Builds and maintains the JPEG side of the sensor-control record: two JFIF headers, quantisation
 * tables and Huffman code words. One set of constant tables feeds both the encoder's word layout
 * and the header segments, and the DHT segments are derived from the code words, so header and
 * encoder tables describe the same codes. Initialisation lays out the headers with gaps where the
 * Huffman segments belong, copies the default words into the record, then fills the gaps. That
 * order matters, because the fill finds its place from the DQT length byte already in each header.
 * Register traffic is left to handlers looked up by role for the record's camera.
 */
#include "misc_jpeg.h"

#include "misc_families.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// ITU-T T.81 Annex K, Tables K.1 and K.2, in natural (row) order.
constexpr unsigned char kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64,  78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr unsigned char kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The natural position of each zigzag index.
constexpr unsigned char kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Tables K.3 to K.6: BITS (codes per length 1..16) and HUFFVAL.
struct HuffmanSpec {
    // Entry n counts the codes of length n+1, and the sum of all sixteen says how many entries of
    // values are used.
    unsigned char bits[16];
    // Sized for the 162 AC symbols; a DC table uses the first 12 and the rest stay zero, never
    // reached because the counts in bits bound the walk.
    unsigned char values[162];
};

constexpr HuffmanSpec kDcLuminance = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
constexpr HuffmanSpec kDcChrominance = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
constexpr HuffmanSpec kAcLuminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
     0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
     0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
     0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
     0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
constexpr HuffmanSpec kAcChrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
     0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
     0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
     0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
     0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
     0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
     0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

// Word layout of one class: AC words 0..149 run k/10 size k%10+1, 150..159
// run 15, 160 end of block, 161 the 16-zero run; DC words are sizes 0..11.
int acWordOf(unsigned char symbol)
{
    // End of block and the 16-zero run need their own slots: the formula below would give -1 for
    // 0x00, and 149 for 0xF0, which already belongs to 0xEA.
    if (symbol == 0x00)
        return 160;
    if (symbol == 0xF0)
        return 161;
    // The low nibble is a size from 1 to 10, hence the -1: 0x11 gives 10, 0xF1 gives 150 and 0xFA
    // gives 159.
    return (symbol >> 4) * 10 + (symbol & 15) - 1;
}

// Inverse of acWordOf for words 0 to 161; word 150 gives 15 * 16 + 0 + 1 = 0xF1. The two special
// words must be tested first, since the formula would turn them into ordinary symbols.
unsigned char acSymbolOf(int word)
{
    if (word == 160)
        return 0x00;
    if (word == 161)
        return 0xF0;
    return static_cast<unsigned char>((word / 10) * 16 + word % 10 + 1);
}

// The canonical codes of a BITS/HUFFVAL pair as encoder words.
void codeWords(const HuffmanSpec &spec, bool ac, int32_t *words)
{
    // The code counts up within a length and doubles on moving to the next, the canonical JPEG
    // assignment. In kDcLuminance, size 0 gets the 2-bit code 00; the counter then goes from 1 to
    // 2, so size 1 gets the 3-bit code 010.
    unsigned code = 0, v = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int n = 0; n < spec.bits[length - 1]; ++n, ++v, ++code) {
            unsigned char symbol = spec.values[v];
            // A word holds length minus one above bit 7 and the low eight code bits below. End of
            // block in kAcLuminance is the 4-bit code 1010, stored as 0x30A at word 160. For codes
            // longer than eight bits the upper bits are dropped; in these four tables the dropped
            // bits are all ones.
            words[ac ? acWordOf(symbol) : symbol] = (length - 1) * 256 + int32_t(code & 0xFF);
        }
        code <<= 1;
    }
}

// The 384 words are four blocks: luminance AC at 0, chrominance AC at 176, luminance DC at 352 and
// chrominance DC at 368. The DHT writers and _ModifyHuffmanTable rely on these offsets.
std::array<int32_t, 384> referenceWords()
{
    std::array<int32_t, 384> w{};
    for (int base : {0, 176}) {
        // Each AC block has 176 slots for 162 codes, and each DC block 16 for 12. The filler
        // carries length field 15, so a scan running past the real codes would count it as 16-bit
        // codes; the DHT writers therefore stop at 162 and 12.
        for (int i = 162; i < 168; ++i)
            w[size_t(base + i)] = 0xFFF;
        for (int i = 168; i < 176; ++i)
            w[size_t(base + i)] = 0xFD0 + (i - 168);
    }
    for (int base : {352, 368})
        for (int i = 12; i < 16; ++i)
            w[size_t(base + i)] = 0xFFF;
    codeWords(kAcLuminance, true, w.data());
    codeWords(kAcChrominance, true, w.data() + 176);
    codeWords(kDcLuminance, false, w.data() + 352);
    codeWords(kDcChrominance, false, w.data() + 368);
    return w;
}

unsigned char clampQuant(int v)
{
    // Baseline tables store one byte per entry and a quantiser of zero is not allowed in JPEG, so
    // results are held to 1..255.
    return static_cast<unsigned char>(std::clamp(v, 1, 255));
}

// The encoder's rule: (qscale x T + 16) / 32, in zigzag order.
void scaledPair(int qscale, unsigned char *out)
{
    // Writes 128 bytes, luminance then chrominance. A qscale of 32 gives back the base table; at 6
    // the first luminance entry is (6 * 16 + 16) / 32 = 3. The kZigzag lookup reorders the
    // row-order source.
    for (int k = 0; k < 64; ++k) {
        out[k] = clampQuant((qscale * kLuminanceQuant[kZigzag[k]] + 16) / 32);
        out[64 + k] = clampQuant((qscale * kChrominanceQuant[kZigzag[k]] + 16) / 32);
    }
}

std::array<unsigned char, 384> defaultQuantTables()
{
    // Three pairs of 128 bytes, for qscales 6, 9 and 12 in that order.
    std::array<unsigned char, 384> t{};
    scaledPair(6, t.data());
    scaledPair(9, t.data() + 128);
    scaledPair(12, t.data() + 256);
    return t;
}

// Quality 90 as the reference library scales: 20 percent, rounded.
void quality90(const unsigned char *table, unsigned char *out)
{
    // The added 50 rounds to nearest: 16 becomes (320 + 50) / 100 = 3. Output is in zigzag order,
    // as a DQT segment requires.
    for (int k = 0; k < 64; ++k)
        out[k] = clampQuant((table[kZigzag[k]] * 20 + 50) / 100);
}

// A write cursor over a caller-owned buffer. It does no bounds checking, so the buffer must hold
// the whole header, and chained calls must follow the byte order of the file.
class HeaderWriter {
public:
    explicit HeaderWriter(unsigned char *out) : m_out(out) {}
    HeaderWriter &bytes(std::initializer_list<int> list)
    {
        for (int b : list)
            m_out[m_at++] = static_cast<unsigned char>(b);
        return *this;
    }
    // Passes over bytes written by others (tables, the Huffman segments).
    HeaderWriter &skip(int n)
    {
        // Only the position moves; skipped bytes keep what the buffer held.
        m_at += n;
        return *this;
    }
    int at() const { return m_at; }

private:
    unsigned char *m_out;
    int m_at = 0;
};

// SOI and APP0 "JFIF" 1.02, no units, density 1 x 1, no thumbnail.
void writeStart(HeaderWriter &w)
{
    w.bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
}

// The frame of 640 x 480 with restart interval 1; the Huffman segments are
// left for _ModifyHuffmanTable.
void buildColourHeader(unsigned char *h)
{
    HeaderWriter w(h);
    writeStart(w);
    // Length 0x84 is 132: two length bytes plus two tables of 1 + 64 bytes. Its low byte lands at
    // offset 23, where _ModifyHuffmanTable reads it.
    w.bytes({0xFF, 0xDB, 0x00, 0x84, 0x00});
    quality90(kLuminanceQuant, h + w.at());
    // quality90 writes through the raw pointer without moving the cursor, so the skip steps past
    // its 64 bytes before the second table's id.
    w.skip(64).bytes({0x01});
    quality90(kChrominanceQuant, h + w.at());
    // Room for DC and AC segments, twice. A DC segment takes 2 + 19 + 12 = 33 bytes and an AC one
    // 2 + 19 + 162 = 183; the space is exact, so a table with fewer symbols would leave unused
    // bytes before the restart marker segment.
    w.skip(64).skip(33 + 183 + 33 + 183);
    w.bytes({0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01});
    // Height 0x01E0 is 480 and width 0x0280 is 640. The first component samples 2 x 1 against 1 x
    // 1 for the others, which is 4:2:2, and uses quantisation table 0 while they use table 1.
    w.bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0x01, 0x21, 0x00, 0x02, 0x11, 0x01, 0x03,
             0x11, 0x01});
    w.bytes({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
}

void buildMonoHeader(unsigned char *h)
{
    HeaderWriter w(h);
    writeStart(w);
    // With a single table the DQT length is 0x43, or 67, which puts the Huffman gap at offset 89
    // instead of 154.
    w.bytes({0xFF, 0xDB, 0x00, 0x43, 0x00});
    quality90(kLuminanceQuant, h + w.at());
    w.skip(64).skip(33 + 183);
    w.bytes({0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01});
    w.bytes({0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x01, 0x01, 0x11, 0x00});
    w.bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
}

int finishSegment(unsigned char *out, unsigned char classId, int symbols)
{
    // The length field covers itself (2), the class byte (1), the 16 counts and the symbols, but
    // not the marker, which the returned size adds back. The symbol count must be known, so this
    // runs after the symbols are written.
    int length = 19 + symbols;
    out[0] = 0xFF;
    out[1] = 0xC4;
    out[2] = static_cast<unsigned char>(length >> 8);
    out[3] = static_cast<unsigned char>(length);
    out[4] = classId;
    return length + 2;
}

// BITS from the words' length fields (the word's upper part).
void writeBits(unsigned char *out, const int32_t *words, int count)
{
    // The field holds length minus one, so it indexes the counts directly. The symbol loops of the
    // callers make the same comparison, which keeps counts and listed symbols in step.
    for (int length = 0; length < 16; ++length)
        out[5 + length] = static_cast<unsigned char>(
            std::count_if(words, words + count, [&](int32_t w) { return (w >> 8) == length; }));
}

const misc_family_t *jpegRoute(misc_role role, _mi_sensorControl_t *record)
{
    return record ? misc_route(role, record->camera) : nullptr;
}

} // namespace

int DefineHuffmanTableMarkerDC(unsigned char *out, const int32_t *words, unsigned char classId)
{
    writeBits(out, words, 12);
    int n = 0;
    // Symbols go out by code length, then by ascending size. Code bits are not stored in a DHT
    // segment: a decoder rebuilds them from this order, so codes of equal length must ascend with
    // the size.
    for (int length = 0; length < 16; ++length)
        for (int k = 0; k < 12; ++k)
            if ((words[k] >> 8) == length)
                out[21 + n++] = static_cast<unsigned char>(k);
    return finishSegment(out, classId, n);
}

int DefineHuffmanTableMarkerAC(unsigned char *out, const int32_t *words, unsigned char classId)
{
    writeBits(out, words, 162);
    // Word indices arranged by ascending symbol value: 0x00, then 0x01 to 0xEA, 0xF0, and 0xF1 to
    // 0xFA. The two special words sit at the end of the word layout, so a plain index scan would
    // list them after their peers and a decoder would assign the wrong codes within a length.
    static const std::array<int, 162> order = [] {
        std::array<int, 162> o{};
        o[0] = 160;
        for (int k = 0; k < 150; ++k)
            o[size_t(1 + k)] = k;
        o[151] = 161;
        for (int k = 150; k < 160; ++k)
            o[size_t(2 + k)] = k;
        return o;
    }();
    int n = 0;
    for (int length = 0; length < 16; ++length)
        for (int k : order)
            if ((words[k] >> 8) == length)
                out[21 + n++] = acSymbolOf(k);
    return finishSegment(out, classId, n);
}

int _ModifyHuffmanTable(const int32_t *words, unsigned char *colour, unsigned char *mono)
{
    int last = 0;
    if (colour) {
        // The DQT marker is at 20 and its length byte at 23 counts from offset 22, so the sum is
        // the first byte after the segment: 132 + 22 = 154. Each writer's returned size then
        // places the next segment.
        unsigned char *p = colour + colour[23] + 22;
        p += DefineHuffmanTableMarkerDC(p, words + 352, 0x00);
        p += DefineHuffmanTableMarkerAC(p, words, 0x10);
        p += DefineHuffmanTableMarkerDC(p, words + 368, 0x01);
        last = DefineHuffmanTableMarkerAC(p, words + 176, 0x11);
    }
    // When both headers are given, the mono result replaces the colour one as the return value.
    if (mono) {
        unsigned char *p = mono + mono[23] + 22;
        p += DefineHuffmanTableMarkerDC(p, words + 352, 0x00);
        last = DefineHuffmanTableMarkerAC(p, words, 0x10);
    }
    return last;
}

int misc_ModifyJPEGHeader4Huffman(_mi_sensorControl_t *record)
{
    return _ModifyHuffmanTable(record->jpeg_huffman_table, record->jfif_header, record->jfif_mono_header);
}

int _CopyQuantTableHeader(const unsigned char *luminance, const unsigned char *chrominance, unsigned char *colour,
                          unsigned char *mono)
{
    // Searches the first 50 offsets; in the headers built here the marker is at 20.
    auto dqt = [](const unsigned char *h) {
        int i = 0;
        while (i < 50 && !(h[i] == 0xFF && h[i + 1] == 0xDB))
            ++i;
        return i;
    };
    if (colour) {
        int i = dqt(colour);
        // Marker, length and table id take 5 bytes; the second table starts after 64 more and its
        // own id, at 70. The bytes are copied as they are, so the tables must already be in zigzag
        // order.
        std::memcpy(colour + i + 5, luminance, 64);
        std::memcpy(colour + i + 70, chrominance, 64);
    }
    if (!mono)
        return 0;
    std::memcpy(mono + dqt(mono) + 5, luminance, 64);
    return 64;
}

const int32_t *misc_getJpegRefHuffmanTable()
{
    static const std::array<int32_t, 384> words = referenceWords();
    return words.data();
}

int misc_getJpegFwDefaultQTables(_mi_sensorControl_t *, unsigned char *out)
{
    static const std::array<unsigned char, 384> tables = defaultQuantTables();
    if (out)
        std::memcpy(out, tables.data(), tables.size());
    return 0;
}

int misc_getJpegFwScaledQTable(_mi_sensorControl_t *record, int qscale, unsigned char *out)
{
    // The family asked for is fixed and does not depend on the record. Its handler takes
    // precedence, and the built-in rule applies only without one.
    const misc_family_t *f = misc_familyHandlers(MISC_BexmorSOCJ);
    if (f && f->scaledQuantTable)
        f->scaledQuantTable(record, qscale, out);
    else if (out)
        scaledPair(qscale, out);
    return 0;
}

int _initSensorControl_Jpeg(_mi_sensorControl_t *record)
{
    misc_getJpegFwDefaultQTables(record, &record->jpeg_qtables[0][0][0]);
    // The builders skip the Huffman gaps without writing, so clearing first leaves no stale bytes
    // there.
    std::memset(record->jfif_header, 0, sizeof record->jfif_header);
    std::memset(record->jfif_mono_header, 0, sizeof record->jfif_mono_header);
    buildColourHeader(record->jfif_header);
    buildMonoHeader(record->jfif_mono_header);
    std::memcpy(record->jpeg_huffman_table, misc_getJpegRefHuffmanTable(), sizeof record->jpeg_huffman_table);
    record->jfif_header_length = MISC_JFIF_HEADER_LENGTH;
    record->jfif_mono_header_length = MISC_JFIF_MONO_HEADER_LENGTH;
    // Must come last: it needs both the DQT length bytes from the builders and the code words
    // copied above.
    return misc_ModifyJPEGHeader4Huffman(record);
}

void misc_getQuantTable(_mi_sensorControl_t *record, mi_regList_t *list)
{
    // Without a record, a route or a handler the call does nothing and leaves the list as it was;
    // the two setters below behave the same way.
    const misc_family_t *f = jpegRoute(MISC_ROLE_JPEG_GET_QUANT, record);
    if (f && f->getQuantTable)
        f->getQuantTable(record, list);
}

void misc_setQuantTable(_mi_sensorControl_t *record, mi_regList_t *list)
{
    const misc_family_t *f = jpegRoute(MISC_ROLE_JPEG_SET_QUANT, record);
    if (f && f->setQuantTable)
        f->setQuantTable(record, list);
}

void misc_setHuffmanTable(_mi_sensorControl_t *record, mi_regList_t *list)
{
    const misc_family_t *f = jpegRoute(MISC_ROLE_JPEG_SET_HUFFMAN, record);
    if (f && f->setHuffmanTable)
        f->setHuffmanTable(record, list);
}
