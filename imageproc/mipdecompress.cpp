/*
 * Turns packed, DPCM-coded or companded raw frames into linear 16-bit or 32-bit samples, and
 * strips stuffing bytes from JPEG data. mm_DecompressBayer gets a rule from matchRule, reports the
 * new type and bit depth, and hands a Decoder to decodeFrame. That works row by row, in parallel
 * for separate buffers and bottom-up on one thread when source and destination are the same.
 * Decoder::row sends word input to wordRow and byte input to byteRow, which picks the unpacker,
 * DPCM decoder or lookup table. The tables are built on first use and only read afterwards;
 * mm_StripFsp shares nothing with the decoders.
 */
#include "mipdecompress.h"
#include "mipalloc.h"
#include "mipparallel.h"

#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

enum class Rule { None, Dpcm6P1, Dpcm6P2, Dpcm8, Compand8To10, Compand8To12, Compand10To12, Unpack10, Unpack12, Knee };

struct RuleRow {
    int format;
    int compress;
    mi_image_types typeIn;
    Rule rule;
    mi_image_types typeOut;
    int bits;
};

// The fixed rules; the packed and knee rules depend on more than a code and
// are matched after these.
const RuleRow kRules[] = {
    {0xA06, 1, MI_BAYER_6, Rule::Dpcm6P1, MI_BAYER_10, 10},
    {0xA06, 4, MI_BAYER_6, Rule::Dpcm6P2, MI_BAYER_10, 10},
    {0xA08, 1, MI_BAYER_8, Rule::Dpcm8, MI_BAYER_10, 10},
    {0xA08, 2, MI_BAYER_8, Rule::Compand8To10, MI_BAYER_10, 10},
    {0xC08, 2, MI_BAYER_8, Rule::Compand8To12, MI_BAYER_12, 12},
    {0xC0A, 2, MI_BAYER_10, Rule::Compand10To12, MI_BAYER_12, 12},
};

int clamp10(int v)
{
    return std::clamp(v, 0, 1023);
}

// Moves prediction p by d and stops at the ends of the 10-bit range: with d = 8, p = 5 goes down
// to 0 and p = 1020 goes up to 1023.
int stepFrom(int p, int d, bool minus)
{
    if (minus)
        return p <= d ? 0 : p - d;
    return std::min(p + d, 1023);
}

// Decodes one 6-bit code against prediction p. Codes below 32 are steps that grow with the code
// and carry their sign in one bit, so 23 means up by 50 + 16 * 7 = 162. Codes from 32 on name an
// absolute level in bins of 32.
int decode6(int c, int p)
{
    if (c < 2)
        return p;
    if (c < 4) // a one-count step must not leave the 10-bit range either
        return clamp10(c == 2 ? p + 1 : p - 1);
    if (c < 8)
        return stepFrom(p, 4 + 4 * (c & 1), c & 2);
    if (c < 16)
        return stepFrom(p, 14 + 8 * (c & 3), c & 4);
    if (c < 32)
        return stepFrom(p, 50 + 16 * (c & 7), c & 8);
    // Code 33 names the bin starting at 32 and gives 47 when p is below 32, otherwise 48: of the
    // two middle values, the one nearer to the prediction.
    int v = 32 * (c & 0x1F);
    return p < v ? v + 15 : v + 16;
}

// The 8-bit counterpart of decode6: codes below 128 are steps of at most 65 + 4 * 15 = 125, the
// others are levels in bins of 8. Only steps can leave the 10-bit range, so only they reach the
// clamp at the end.
int decode8(int c, int p)
{
    int r;
    if (c < 32)
        r = p + c;
    else if (c < 64)
        r = p - (c & 0x1F);
    else if (c < 96)
        r = (c & 0x10) ? p - (32 + 2 * (c & 0xF)) : p + 32 + 2 * (c & 0xF);
    else if (c < 128)
        r = (c & 0x10) ? p - (65 + 4 * (c & 0xF)) : p + 65 + 4 * (c & 0xF);
    else {
        int v = 8 * (c & 0x7F);
        return v <= p ? v + 4 : v + 3;
    }
    return clamp10(r);
}

bool between(int b, int a, int c)
{
    return (a <= b && b <= c) || (c <= b && b <= a);
}

// Predicts sample n from up to four decoded samples on its left. In a Bayer row x[n - 2] and x[n -
// 4] share the colour of sample n, while x[n - 1] and x[n - 3] have the other one. The samples
// must already be decoded, so a row can only be decoded from left to right.
int predict2(const unsigned short *x, int n)
{
    if (n <= 2)
        return x[0];
    // n is at least 3 here, so x[n - 3] exists; x[n - 4] may only be read after the n == 3 exit
    // below.
    int a = x[n - 1], b = x[n - 2], c = x[n - 3];
    if (between(b, a, c))
        return a;
    if (n == 3)
        return b;
    int d = x[n - 4];
    if (a == c || (c < a && d <= b) || (a < c && b <= d))
        return b;
    // With a = 100, b = 120, c = 90 and d = 130 no earlier case applies, and the rounded mean of b
    // and d gives 125.
    return (b + d + 1) >> 1;
}

void dpcm6Row(const uint8_t *codes, unsigned short *out, int width, bool predictor2)
{
    for (int n = 0; n < width; ++n) {
        int c = codes[n];
        // These pixels carry a level, not a difference, placed in the middle of its bin of 16:
        // code 10 becomes 168. Predictor 2 already codes pixel 1 against pixel 0, while predictor
        // 1 looks back two pixels and so needs two such starts.
        if (n == 0 || (n == 1 && !predictor2))
            out[n] = uint16_t(c * 16 + 8);
        else
            out[n] = uint16_t(decode6(c, predictor2 ? predict2(out, n) : out[n - 2]));
    }
}

// Per code: a step from the prediction, or for codes from 128 on a level.
struct Dpcm8Code {
    int16_t step;
    // -1 marks a step code. Real levels start at 0, so the sign alone tells the two kinds apart.
    int16_t level;
};

const Dpcm8Code *dpcm8Table()
{
    static const auto table = [] {
        std::array<Dpcm8Code, 256> t{};
        // Probing decode8 at 512 yields the bare step: the largest one, 125, reaches neither end
        // of the range, so no clamping distorts the table.
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] =
                c < 128 ? Dpcm8Code{int16_t(decode8(c, 512) - 512), -1} : Dpcm8Code{0, int16_t(8 * (c & 0x7F))};
        return t;
    }();
    return table.data();
}

// Steps are the same at every prediction except where the result is clamped.
void dpcm8Row(const uint8_t *s, unsigned short *out, int width)
{
    const Dpcm8Code *t = dpcm8Table();
    for (int n = 0; n < std::min(width, 2); ++n)
        out[n] = uint16_t(s[n] * 4 + 2);
    for (int n = 2; n < width; ++n) {
        const int p = out[n - 2];
        const Dpcm8Code k = t[s[n]];
        // Both results are computed and one is picked, which avoids branching on the code. Code
        // 200 has level 576 and gives 580 for p = 600 but 579 for p = 500, as decode8 does.
        const int rel = std::clamp(p + k.step, 0, 1023), abs = k.level + 3 + (k.level <= p);
        out[n] = uint16_t(k.level < 0 ? rel : abs);
    }
}

// Expands in segments with steps of 1, 2, 4, 4 and 8. The top bits of the offset are repeated in
// the vacated low bits, so every segment ends right below the next one: 95 gives 127 and 96 gives
// 128.
uint16_t compand8To10(int c)
{
    if (c < 64)
        return uint16_t(c);
    if (c < 96)
        return uint16_t(0x40 | (c & 0x1F) << 1 | (c & 0x10) >> 4);
    if (c < 128)
        return uint16_t(0x80 | (c & 0x1F) << 2 | (c & 0x18) >> 3);
    if (c < 192)
        return uint16_t(0x100 | (c & 0x3F) << 2 | (c & 0x30) >> 4);
    return uint16_t(0x200 | (c & 0x3F) << 3 | (c & 0x38) >> 3);
}

uint16_t compand8To12(int c)
{
    if (c < 64)
        return uint16_t(c);
    int seg = (c - 64) >> 5; // 0..5
    // 0x41 << seg sets both the start of the segment and half a step, so results lie mid-step.
    // Code 100 has seg 1 and offset 4: 4 << 2 is 16, and 16 | 130 gives 146.
    return uint16_t((c & 0x1F) << (seg + 1) | (0x41 << seg));
}

// Each curve as a table, built once; a lookup per pixel.
template <int N, uint16_t (*F)(int)> const uint16_t *curveTable()
{
    // C++ initialises a local static once even when several threads arrive together, so parallel
    // rows may make the first call at the same time.
    static const auto table = [] {
        std::array<uint16_t, N> t{};
        for (int c = 0; c < N; ++c)
            t[size_t(c)] = F(c);
        return t;
    }();
    return table.data();
}

uint16_t compand10To12(int w)
{
    // Bits above the tenth are ignored. The segments then work as in compand8To10: 383 gives 511,
    // 384 gives 512, and 1023 reaches 4095.
    int v = w & 0x3FF;
    if (v < 256)
        return uint16_t(v);
    if (v < 384)
        return uint16_t(0x100 | (v & 0x7F) << 1 | (v & 0x40) >> 6);
    if (v < 512)
        return uint16_t(0x200 | (v & 0x7F) << 2 | (v & 0x60) >> 5);
    if (v < 768)
        return uint16_t(0x400 | (v & 0xFF) << 2 | (v & 0xC0) >> 6);
    return uint16_t(0x800 | (v & 0xFF) << 3 | (v & 0xE0) >> 5);
}

// The linear value of a knee code, limited to the curve's output range so
// that a steep segment cannot wrap around.
int64_t kneeValue(const misc_decompand_t &k, uint32_t v)
{
    // Codes above the last knee keep this value, and codes up to the first knee all get
    // knee_out[0].
    int64_t r = k.knee_out[7];
    if (v <= k.knee_in[0])
        r = k.knee_out[0];
    else
        for (int i = 1; i < 8; ++i)
            if (v <= k.knee_in[i]) {
                // Widened to 64 bits before the multiplication so that a large slope cannot
                // overflow. With a knee at 1000, output 500 and slope 4, code 1010 gives 540.
                r = int64_t(v - k.knee_in[i - 1]) * k.slope[i - 1] + k.knee_out[i - 1];
                break;
            }
    return std::clamp<int64_t>(r, 0, (int64_t(1) << k.out_bits) - 1);
}

// Describes one frame and its rule; the methods are const, so parallel rows share one object. The
// curve is borrowed and must outlive the decoding; matchRule guarantees it is not null for
// Rule::Knee, the only rule that reads it.
struct Decoder {
    Rule rule;
    int width;
    int height;
    const misc_decompand_t *curve;

    size_t srcRowBytes() const
    {
        switch (rule) {
        case Rule::Dpcm6P1:
        case Rule::Dpcm6P2:
            return (size_t(width) * 3 + 3) / 4;
        case Rule::Unpack10:
            return size_t(width) * 5 / 4;
        case Rule::Unpack12:
            return size_t(width) * 3 / 2;
        case Rule::Compand10To12:
        case Rule::Knee:
            return size_t(width) * 2;
        default:
            return size_t(width);
        }
    }
    size_t srcRowStart(int r) const
    {
        if (rule == Rule::Dpcm6P1 || rule == Rule::Dpcm6P2)
            return size_t(width) * 3 * size_t(r) / 4;
        return srcRowBytes() * size_t(r);
    }
    size_t srcTotal() const
    {
        if (rule == Rule::Dpcm6P1 || rule == Rule::Dpcm6P2)
            return (size_t(width) * 3 * size_t(height) + 3) / 4;
        return srcRowBytes() * size_t(height);
    }
    bool wide() const { return rule == Rule::Knee && curve->out_bits > 16; }
    size_t dstRowBytes() const { return size_t(width) * (wide() ? 4 : 2); }
    // Word rules read each word where they write it; byte rules need their
    // row copied away before an in-place decode overwrites it.
    bool readsWords() const { return rule == Rule::Compand10To12 || rule == Rule::Knee; }
    // Room for a copy of the source row followed by one unpacked 6-bit code per pixel, the layout
    // that row() uses in place.
    size_t scratchBytes() const { return srcRowBytes() + size_t(width) + 16; }

    void row(const uint8_t *src, uint8_t *dst, int r, uint8_t *scratch, bool inPlace) const;
    void wordRow(const uint8_t *s, uint8_t *d) const;
    void byteRow(const uint8_t *s, size_t avail, unsigned short *out, uint8_t *scratch) const;
};

// Spreads four 6-bit codes from each three bytes, lowest bits first, into one byte per code. Bytes
// at or past avail read as 0, so a short last group stays inside the row.
void unpack6(const uint8_t *s, size_t avail, uint8_t *codes, int width)
{
    for (int n = 0; n < width; ++n) {
        size_t i = size_t(n / 4) * 3;
        auto b = [&](size_t k) { return i + k < avail ? s[i + k] : 0; };
        switch (n & 3) {
        case 0:
            codes[n] = uint8_t(b(0) & 0x3F);
            break;
        case 1:
            codes[n] = uint8_t(b(0) >> 6 | (b(1) & 0xF) << 2);
            break;
        case 2:
            codes[n] = uint8_t(b(1) >> 4 | (b(2) & 3) << 4);
            break;
        default:
            codes[n] = uint8_t(b(2) >> 2);
            break;
        }
    }
}

// A width that is not a multiple of the group leaves a short last group; its
// missing low bits read as 0 instead of from the next row or past the frame.
void unpack10(const uint8_t *s, size_t avail, unsigned short *out, int width)
{
    int n = 0;
    // Fast path for whole groups: four high bytes, then one byte with the low bit pairs, first
    // pixel lowest. A high byte of 0x80 with low bits 3 gives 515.
    for (; n + 4 <= width && size_t(n / 4) * 5 + 5 <= avail; n += 4, s += 5) {
        const int low = s[4];
        out[n] = uint16_t(s[0] << 2 | (low & 3));
        out[n + 1] = uint16_t(s[1] << 2 | (low >> 2 & 3));
        out[n + 2] = uint16_t(s[2] << 2 | (low >> 4 & 3));
        out[n + 3] = uint16_t(s[3] << 2 | low >> 6);
    }
    // Back to the row start, because the tail loop indexes groups from there.
    s -= size_t(n / 4) * 5;
    for (; n < width; ++n) {
        size_t g = size_t(n / 4) * 5;
        int k = n & 3, low = g + 4 < avail ? (s[g + 4] >> (2 * k)) & 3 : 0;
        out[n] = uint16_t(s[g + k] << 2 | low);
    }
}

void unpack12(const uint8_t *s, size_t avail, unsigned short *out, int width)
{
    int n = 0;
    for (; n + 2 <= width && size_t(n / 2) * 3 + 3 <= avail; n += 2, s += 3) {
        out[n] = uint16_t(s[0] << 4 | (s[2] & 0xF));
        out[n + 1] = uint16_t(s[1] << 4 | s[2] >> 4);
    }
    s -= size_t(n / 2) * 3;
    for (; n < width; ++n) {
        // A width of 5 has 7 source bytes, so pixel 4 finds its high byte at index 6 but no low
        // byte at index 8, and its low bits become 0.
        size_t g = size_t(n / 2) * 3;
        int low = g + 2 < avail ? s[g + 2] : 0;
        out[n] = uint16_t((n & 1) ? s[g + 1] << 4 | low >> 4 : s[g] << 4 | (low & 0xF));
    }
}

void Decoder::byteRow(const uint8_t *s, size_t avail, unsigned short *out, uint8_t *scratch) const
{
    switch (rule) {
    case Rule::Dpcm6P1:
    case Rule::Dpcm6P2:
        unpack6(s, avail, scratch, width);
        dpcm6Row(scratch, out, width, rule == Rule::Dpcm6P2);
        break;
    case Rule::Dpcm8:
        dpcm8Row(s, out, width);
        break;
    case Rule::Compand8To10:
    case Rule::Compand8To12: {
        const uint16_t *t =
            rule == Rule::Compand8To10 ? curveTable<256, compand8To10>() : curveTable<256, compand8To12>();
        for (int n = 0; n < width; ++n)
            out[n] = t[s[n]];
        break;
    }
    case Rule::Unpack10:
        unpack10(s, avail, out, width);
        break;
    case Rule::Unpack12:
        unpack12(s, avail, out, width);
        break;
    default:
        break;
    }
}

// Last pixel first: a 32-bit result overwrites the words of later pixels
// only, which were read already.
void Decoder::wordRow(const uint8_t *s, uint8_t *d) const
{
    const auto *in = reinterpret_cast<const uint16_t *>(s);
    if (rule == Rule::Compand10To12) {
        auto *out = reinterpret_cast<uint16_t *>(d);
        const uint16_t *t = curveTable<1024, compand10To12>();
        // The mask in the index keeps stray high bits from reading past the 1024 entries.
        for (int n = width - 1; n >= 0; --n)
            out[n] = t[in[n] & 0x3FF];
        return;
    }
    if (wide()) {
        auto *out = reinterpret_cast<uint32_t *>(d);
        for (int n = width - 1; n >= 0; --n)
            out[n] = uint32_t(kneeValue(*curve, in[n] & 0xFFFu) << (20 - curve->out_bits));
        return;
    }
    auto *out = reinterpret_cast<uint16_t *>(d);
    // Shifts the value up to fill 16 bits: a 14-bit curve moves by 2, so its maximum 16383 becomes
    // 65532. The wide case above does the same for 20 bits.
    for (int n = width - 1; n >= 0; --n)
        out[n] = uint16_t(kneeValue(*curve, in[n] & 0xFFFu) << (16 - curve->out_bits));
}

void Decoder::row(const uint8_t *src, uint8_t *dst, int r, uint8_t *scratch, bool inPlace) const
{
    const uint8_t *s = src + srcRowStart(r);
    uint8_t *d = dst + dstRowBytes() * size_t(r);
    if (readsWords()) {
        wordRow(s, d);
        return;
    }
    size_t avail = std::min(srcRowBytes(), srcTotal() - srcRowStart(r));
    uint8_t *codes = scratch;
    if (inPlace) {
        // The output row is larger than its source and may cover it, so the bytes are saved first.
        // The 6-bit codes then go behind this copy, since both are needed at once.
        std::memcpy(scratch, s, avail);
        s = scratch;
        codes = scratch + srcRowBytes();
    }
    byteRow(s, avail, reinterpret_cast<unsigned short *>(d), codes);
}

// Rows of distinct buffers are independent; in place a decoded row
// overwrites source rows below it, so rows go from the last to the first.
bool decodeFrame(const Decoder &dec, uint8_t *src, uint8_t *dst)
{
    // Only equal pointers select the in-place order. Buffers that merely overlap would be treated
    // as separate, and rows would overwrite input not read yet.
    const bool inPlace = src == dst;
    if (inPlace) {
        auto *scratch = static_cast<uint8_t *>(mm_alloc(unsigned(dec.scratchBytes())));
        if (!scratch)
            return false;
        for (int r = dec.height - 1; r >= 0; --r)
            dec.row(src, dst, r, scratch, true);
        mm_free(scratch);
        return true;
    }
    // Any range whose scratch allocation fails clears this flag. The other ranges still write
    // their rows, so after false the destination may be partly filled.
    std::atomic<bool> ok{true};
    tbb::task_group_context context;
    mip::parallelRows(
        tbb::blocked_range<int>(0, dec.height, 10),
        [&](const tbb::blocked_range<int> &rows) {
            auto *scratch = static_cast<uint8_t *>(mm_alloc(unsigned(dec.scratchBytes())));
            if (!scratch) {
                ok = false;
                return;
            }
            for (int r = rows.end() - 1; r >= rows.begin(); --r)
                dec.row(src, dst, r, scratch, false);
            mm_free(scratch);
        },
        tbb::auto_partitioner(), context);
    return ok;
}

// Finds the rule for a frame and sets the outputs; without a match it returns false. Table rows
// need compression, format and type to agree, whereas the packed and knee rules ignore the format.
bool matchRule(int compress, int format, mi_image_types type, const misc_decompand_t *curve, Rule &rule,
               mi_image_types &typeOut, int &bits)
{
    for (const RuleRow &row : kRules)
        if (row.format == format && row.compress == compress && row.typeIn == type) {
            rule = row.rule;
            typeOut = row.typeOut;
            bits = row.bits;
            return true;
        }
    typeOut = type;
    if (compress == 0x100 && (type == MI_BAYER_10 || type == MI_BAYER_12)) {
        rule = type == MI_BAYER_10 ? Rule::Unpack10 : Rule::Unpack12;
        bits = type == MI_BAYER_10 ? 10 : 12;
        return true;
    }
    // The limit of 20 output bits keeps the left shifts in wordRow from going negative.
    if (compress == 3 && curve && curve->in_use && curve->out_bits <= 20) {
        rule = Rule::Knee;
        typeOut = curve->out_bits <= 16 ? MI_BAYER_16 : MI_BAYER_20;
        bits = curve->out_bits <= 16 ? 16 : 20;
        return true;
    }
    return false;
}

} // namespace

bool mm_DecompressBayer(unsigned char *src, unsigned short *dst, int width, int height, mi_image_types *type, int *bits,
                        int compress, int ccpDataFormat, const misc_decompand_t *curve)
{
    if (!type || !bits)
        return false;
    Rule rule = Rule::None;
    mi_image_types typeOut = *type;
    int bitsOut = 0;
    if (!matchRule(compress, ccpDataFormat, *type, curve, rule, typeOut, bitsOut))
        return false;
    *type = typeOut;
    *bits = bitsOut;
    // The type and bit depth are already updated here, so a call with null buffers still reports
    // the output format although it returns false.
    if (!src || !dst || width <= 0 || height <= 0)
        return false;
    Decoder dec{rule, width, height, curve};
    return decodeFrame(dec, src, reinterpret_cast<uint8_t *>(dst));
}

namespace {

// (b1·256 + b0) >> s == 255 for some s from 1 to 8.
bool shiftedToFF(int b0, int b1)
{
    int v = b1 << 8 | b0;
    for (int s = 1; s <= 8; ++s)
        if ((v >> s) == 255)
            return true;
    return false;
}

} // namespace

// Walks the input and drops the 0xA5 after two patterns: FF 00, and a 16-bit little-endian pair
// that holds FF shifted, followed by 00. Each step writes no more bytes than it consumes, so in
// place the write position never overtakes the read position.
bool mm_StripFsp(unsigned char *data, unsigned char *out, int *len, bool stopAtEoi)
{
    if (!len)
        return true;
    if (!data || *len <= 0) {
        *len = 0;
        return true;
    }
    const int n = *len;
    unsigned char *o = out ? out : data;
    int w = 0, prev = -1;
    // Reads past the end yield -1, which matches no pattern byte, so a pattern cut off by the end
    // is copied as it is.
    auto at = [&](int i) { return i < n ? int(data[i]) : -1; };
    auto put = [&](int v) { o[w++] = uint8_t(v); };
    for (int i = 0; i < n;) {
        int b0 = at(i), b1 = at(i + 1), b2 = at(i + 2), b3 = at(i + 3);
        // The marker is kept and everything after it is dropped, so *len then ends at the marker.
        if (stopAtEoi && b0 == 0xFF && b1 == 0xD9) {
            put(0xFF);
            put(0xD9);
            break;
        }
        // prev is the last input byte consumed, even if it was dropped. FF 00 A5 7F 00 A5
        // therefore becomes FF 00 7F 00: the 7F counts only because an A5 came right before it.
        if (b1 == 0 && b2 == 0xA5 && (b0 == 0xFF || (b0 == 0x7F && prev == 0xA5))) {
            put(b0);
            put(0);
            prev = b2;
            i += 3;
        } else if (b2 == 0 && b3 == 0xA5 && b1 > 0 && shiftedToFF(b0, b1)) {
            put(b0);
            put(b1);
            put(b2);
            prev = b3;
            i += 4;
        } else {
            put(b0);
            prev = b0;
            i += 1;
        }
    }
    *len = w;
    return true;
}
