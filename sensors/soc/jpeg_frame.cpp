/*
 * Takes JPEG frames apart and puts them back together in the capture buffer: byte pairs are
 * swapped back, the status block is read from the end, junk is cut from the front, thumbnail rows
 * are moved behind the scan data and a header is written. A misc_jpegStatus_t links the steps: the
 * caller sets its layout flags, _findSOSI fills in sizes and positions, and
 * _relocateThumbnail_JarvolSOC uses them and updates the data length, so that order must hold. The
 * quantizer helpers turn encoder codes and multipliers back into divisors. The only state kept
 * between calls at file level is the cap on the byte-swap build.
 */
#include "jpeg_frame.h"

#include "sensorlib/misc_jpeg.h"

#include "devicelib/mi_camera.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <immintrin.h>
#include <vector>

#include "imageproc/miptarget_p.h"

// Both standard tables are in zigzag order, the order a DQT segment stores, so they need no pass
// through rect_to_zigzag.
const unsigned char JPEG_StdQuantTblY_ZZ[64] = {
    16, 11, 12, 14, 12,  10,  16,  14,  13,  14,  18,  17,  16,  19,  24,  40,
    26, 24, 22, 22, 24,  49,  35,  37,  29,  40,  58,  51,  61,  60,  57,  51,
    56, 55, 64, 72, 92,  78,  64,  68,  87,  69,  55,  56,  80,  109, 81,  87,
    95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
const unsigned char JPEG_StdQuantTblC_ZZ[64] = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// floor(2^27 / (s_r * s_c)) with s_0 = 1 and s_k = sqrt(2) cos(k pi / 16);
// the encoder's own table holds 2^27 - 1 where the product is 1.
const uint32_t ulongScale[64] = {
    134217727, 96765589,  102725801, 114142795, 134217727, 170826764, 248002023, 486473468,
    96765589,  69764102,  74061175,  82292369,  96765589,  123159234, 178799494, 350727825,
    102725801, 74061175,  78622924,  87361113,  102725801, 130745145, 189812531, 372330673,
    114142795, 82292369,  87361113,  97070468,  114142795, 145276221, 210908384, 413711677,
    134217727, 96765589,  102725801, 114142795, 134217727, 170826764, 248002023, 486473468,
    170826764, 123159234, 130745145, 145276221, 170826764, 217421230, 315646703, 619163281,
    248002023, 178799494, 189812531, 210908384, 248002023, 315646703, 458247987, 898885761,
    486473468, 350727825, 372330673, 413711677, 486473468, 619163281, 898885761, 1763227846,
};

// Code e * 2048 + m, m = 2^(11 + e) / q rounded, e chosen per value.
const uint32_t qlook[256] = {
    0x0000, 0x0001, 0x0400, 0x02AB, 0x0200, 0x0B33, 0x0155, 0x0A49,
    0x0100, 0x09C7, 0x00CD, 0x12E9, 0x0955, 0x093B, 0x1249, 0x0911,
    0x0080, 0x08F1, 0x11C7, 0x11AF, 0x08CD, 0x08C3, 0x08BA, 0x08B2,
    0x1155, 0x251F, 0x113B, 0x1A5F, 0x1A49, 0x1A35, 0x1111, 0x2421,
    0x0880, 0x23E1, 0x10F1, 0x10EA, 0x19C7, 0x19BB, 0x19AF, 0x10D2,
    0x10CD, 0x231F, 0x10C3, 0x197D, 0x10BA, 0x10B6, 0x10B2, 0x22B9,
    0x1955, 0x229D, 0x10A4, 0x2D05, 0x193B, 0x1935, 0x225F, 0x1095,
    0x2249, 0x223F, 0x2235, 0x2C57, 0x1911, 0x2219, 0x1084, 0x1082,
    0x1080, 0x18FC, 0x18F8, 0x21E9, 0x18F1, 0x21DB, 0x18EA, 0x2B9B,
    0x21C7, 0x21C1, 0x21BB, 0x21B5, 0x21AF, 0x2B53, 0x18D2, 0x367B,
    0x18CD, 0x2B29, 0x18C8, 0x218B, 0x18C3, 0x2B03, 0x217D, 0x2AF1,
    0x18BA, 0x18B8, 0x18B6, 0x18B4, 0x18B2, 0x2AC1, 0x2AB9, 0x2159,
    0x2155, 0x3547, 0x2A9D, 0x214B, 0x18A4, 0x2A89, 0x2141, 0x189F,
    0x213B, 0x189C, 0x2135, 0x34C9, 0x2A5F, 0x2A59, 0x1895, 0x349D,
    0x2A49, 0x1891, 0x2A3F, 0x211D, 0x2A35, 0x188C, 0x2A2B, 0x344D,
    0x2111, 0x343B, 0x2A19, 0x2A15, 0x1884, 0x3419, 0x1882, 0x1881,
    0x1880, 0x20FE, 0x20FC, 0x33E9, 0x20F8, 0x3FB3, 0x29E9, 0x33CB,
    0x20F1, 0x33BD, 0x29DB, 0x33AF, 0x20EA, 0x29D1, 0x20E7, 0x3395,
    0x29C7, 0x20E2, 0x29C1, 0x20DF, 0x29BB, 0x20DC, 0x29B5, 0x20D9,
    0x29AF, 0x3359, 0x3353, 0x29A7, 0x20D2, 0x3343, 0x299F, 0x20CE,
    0x20CD, 0x2997, 0x3329, 0x20C9, 0x20C8, 0x298D, 0x298B, 0x3311,
    0x20C3, 0x3E0F, 0x3303, 0x3DFD, 0x297D, 0x297B, 0x2979, 0x32ED,
    0x20BA, 0x3DC9, 0x20B8, 0x20B7, 0x20B6, 0x20B5, 0x20B4, 0x20B3,
    0x20B2, 0x3D89, 0x20B0, 0x32BD, 0x295D, 0x3D6B, 0x2959, 0x2957,
    0x2955, 0x32A7, 0x20A9, 0x20A8, 0x20A7, 0x3299, 0x294B, 0x3293,
    0x20A4, 0x20A3, 0x3289, 0x2943, 0x2941, 0x3CFF, 0x209F, 0x3279,
    0x293B, 0x3273, 0x209C, 0x326D, 0x2935, 0x3CCF, 0x2099, 0x3CC3,
    0x325F, 0x2097, 0x3259, 0x3CAD, 0x2095, 0x3251, 0x2927, 0x2093,
    0x3249, 0x3C8D, 0x2091, 0x3C83, 0x323F, 0x3C79, 0x291D, 0x3C6F,
    0x3235, 0x3C65, 0x208C, 0x2917, 0x208B, 0x3229, 0x3227, 0x3C49,
    0x2911, 0x2088, 0x290F, 0x3C37, 0x3219, 0x3217, 0x3215, 0x3C25,
    0x2084, 0x3C1D, 0x2083, 0x2905, 0x2082, 0x2903, 0x2081, 0x2901,
};

// Indexed by raster position, gives the zigzag position: entry 8, the first coefficient of the
// second row, is 2.
const unsigned char rect_to_zigzag[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

namespace {

// The set number can come from a two-bit status field and so reach 3, one more than the record
// holds; _jpegTableSet answers such a number with zeros.
constexpr int kRecordSets = 3;
// Two tables of 64 bytes, so that the tables + 64 in _insertJpegHeader_Seq stays inside it.
constexpr unsigned char kZeroSet[128] = {};

int be16(const unsigned char *p)
{
    return (p[0] << 8) | p[1];
}

// The configured length is held between zero and the size of the header array, so a bad setting
// cannot make the copy read past it.
int header_room(const _mi_sensorControl_t *sc, int format)
{
    int n = format == 2 ? sc->jfif_mono_header_length : sc->jfif_header_length;
    return std::clamp(n, 0, static_cast<int>(sizeof sc->jfif_header));
}

// The DRI segment's interval and SOF0's size and luma sampling; the walk
// stays inside the header's n bytes.
void patch_header(const _mi_sensorControl_t *sc, unsigned char *h, int n, int format)
{
    // Skips the two SOI bytes. Each step then adds the marker's two bytes and the segment length,
    // which counts itself: a segment at 2 with length 16 leads to 20.
    int p = 2;
    while (p + 3 < n && h[p] == 0xFF && h[p + 1] != 0xDD)
        p += 2 + be16(h + p + 2);
    if (p + 5 < n && h[p] == 0xFF && h[p + 1] == 0xDD) {
        h[p + 4] = static_cast<unsigned char>(sc->jpeg_restart_interval >> 8);
        h[p + 5] = static_cast<unsigned char>(sc->jpeg_restart_interval);
    }
    // SOF0 is looked for from where the walk above stopped, so DRI has to stand before SOF0 in the
    // header.
    while (p + 1 < n && !(h[p] == 0xFF && h[p + 1] == 0xC0))
        ++p;
    // Offset 11 is the last byte patched below. From the marker, SOF0 has the height at 5, the
    // width at 7 and the first component's sampling at 11.
    if (p + 11 >= n)
        return;
    const _mi_sensor_t *s = sc->camera && sc->camera->sensor ? sc->camera->sensor : nullptr;
    if (s) {
        h[p + 5] = static_cast<unsigned char>(s->height >> 8);
        h[p + 6] = static_cast<unsigned char>(s->height);
        h[p + 7] = static_cast<unsigned char>(s->width >> 8);
        h[p + 8] = static_cast<unsigned char>(s->width);
    }
    // The high nibble is the horizontal factor and the low one the vertical: 0x21 halves the
    // chroma across, 0x22 both ways. Format 2 has no chroma and keeps the template's byte.
    if (format == 0)
        h[p + 11] = 0x21;
    else if (format == 1)
        h[p + 11] = 0x22;
}

// A status field of `size` byte-coded bytes (twice as many nibble-coded)
// ending at `end`; the pointer of the form not in use is never formed.
unsigned word_ending(const misc_jpegStatus_t *st, const unsigned char *frame, int end)
{
    // The caller must know that the whole field lies in the frame; _findSOSI checks the room
    // before it gets here.
    const unsigned char *p = frame + end - (st->nibble_coded ? 4 : 2);
    return _getStatusWord(st, p, p);
}

uint32_t dword_ending(const misc_jpegStatus_t *st, const unsigned char *frame, int end)
{
    const unsigned char *p = frame + end - (st->nibble_coded ? 8 : 4);
    return _getStatusDWord(st, p, p);
}

int sosi_search(unsigned sosi, const unsigned char *frame, int length)
{
    // Searched from the back, so the last marker in the final 4000 bytes wins over an equal pair
    // of bytes earlier in the scan data.
    for (int p = length - 5; p >= std::max(length - 4000, 0); --p)
        if (_atMarker(frame + p, sosi))
            return p;
    return -1;
}

} // namespace

const unsigned char *_jpegTableSet(const _mi_sensorControl_t *sc, int set)
{
    if (set < 0 || set >= kRecordSets)
        return kZeroSet;
    return &sc->jpeg_qtables[set][0][0];
}

// An unknown format gives 0, and _insertJpegHeader_Seq then writes nothing. Callers use this to
// check the room in the buffer before inserting.
int _jpegHeaderLength(const _mi_sensorControl_t *sc)
{
    int format = sc->jpeg_format;
    return format >= 0 && format <= 2 ? header_room(sc, format) : 0;
}

int _insertJpegHeader_Seq(_mi_sensorControl_t *sc, unsigned char *dest, int set)
{
    const unsigned char *tables = _jpegTableSet(sc, set);
    // The tables go into the record's templates before the copy, or the frame would carry those of
    // an earlier call. The size and restart interval are patched in the copy alone.
    _CopyQuantTableHeader(tables, tables + 64, sc->jfif_header, sc->jfif_mono_header);
    int format = sc->jpeg_format;
    int n = _jpegHeaderLength(sc);
    if (n == 0)
        return 0;
    std::memcpy(dest, format == 2 ? sc->jfif_mono_header : sc->jfif_header, static_cast<size_t>(n));
    patch_header(sc, dest, n, format);
    return n;
}

int _stripCcpPadding(unsigned char *frame, int *length)
{
    // At most 16 bytes go, so a frame ending in 20 of them keeps four.
    for (int removed = 0; *length > 0 && removed < 16 && frame[*length - 1] == 0xA5; ++removed)
        --*length;
    return 0;
}

namespace {

// Eight bytes at a time in a plain word, then the last pairs.
void unswap_words(unsigned char *buffer, size_t bytes)
{
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, buffer + i, 8);
        // Masks and shifts swap the bytes of all four pairs at once: 11 22 33 44 becomes 22 11 44
        // 33. The result does not depend on the machine's byte order.
        v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
        std::memcpy(buffer + i, &v, 8);
    }
    // The byte count must be even, since each step touches a pair.
    for (; i < bytes; i += 2)
        std::swap(buffer[i], buffer[i + 1]);
}

// A frame is swapped back in one pass at the speed of memory: a byte
// shuffle per vector, four vectors in flight.
MIP_TARGET_BEGIN_SSSE3
void unswap_ssse3(unsigned char *buffer, size_t bytes)
{
    // Each output byte takes its neighbour within the pair: 0 from 1, 1 from 0 and so on.
    const __m128i pairs = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        auto *p = reinterpret_cast<__m128i *>(buffer + i);
        const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
        const __m128i c = _mm_loadu_si128(p + 2), d = _mm_loadu_si128(p + 3);
        _mm_storeu_si128(p, _mm_shuffle_epi8(a, pairs));
        _mm_storeu_si128(p + 1, _mm_shuffle_epi8(b, pairs));
        _mm_storeu_si128(p + 2, _mm_shuffle_epi8(c, pairs));
        _mm_storeu_si128(p + 3, _mm_shuffle_epi8(d, pairs));
    }
    for (; i + 16 <= bytes; i += 16) {
        auto *p = reinterpret_cast<__m128i *>(buffer + i);
        _mm_storeu_si128(p, _mm_shuffle_epi8(_mm_loadu_si128(p), pairs));
    }
    // Fewer than 16 bytes are left, still an even number because both loops step by even amounts.
    unswap_words(buffer + i, bytes - i);
}
MIP_TARGET_END

MIP_TARGET_BEGIN_AVX2
void unswap_avx2(unsigned char *buffer, size_t bytes)
{
    // The AVX2 shuffle works inside each 128-bit half, so the 16-byte pattern is given twice
    // rather than counting on to 31.
    const __m256i pairs = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, //
                                           1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    size_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        auto *p = reinterpret_cast<__m256i *>(buffer + i);
        const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
        const __m256i c = _mm256_loadu_si256(p + 2), d = _mm256_loadu_si256(p + 3);
        _mm256_storeu_si256(p, _mm256_shuffle_epi8(a, pairs));
        _mm256_storeu_si256(p + 1, _mm256_shuffle_epi8(b, pairs));
        _mm256_storeu_si256(p + 2, _mm256_shuffle_epi8(c, pairs));
        _mm256_storeu_si256(p + 3, _mm256_shuffle_epi8(d, pairs));
    }
    for (; i + 32 <= bytes; i += 32) {
        auto *p = reinterpret_cast<__m256i *>(buffer + i);
        _mm256_storeu_si256(p, _mm256_shuffle_epi8(_mm256_loadu_si256(p), pairs));
    }
    unswap_words(buffer + i, bytes - i);
}
MIP_TARGET_END

UnswapBuild processor_unswap()
{
    if (__builtin_cpu_supports("avx2"))
        return UnswapBuild::avx2;
    return __builtin_cpu_supports("ssse3") ? UnswapBuild::ssse3 : UnswapBuild::scalar;
}

// Starts at the widest build, which means no cap.
std::atomic<UnswapBuild> s_unswapCap{UnswapBuild::avx2};

} // namespace

UnswapBuild _unswapBytesBuild()
{
    static const UnswapBuild widest = processor_unswap();
    // Taking the smaller value relies on the enumerators being ordered from narrowest to widest. A
    // cap can therefore only narrow the choice, never select instructions the processor lacks. The
    // processor is asked once.
    return std::min(widest, s_unswapCap.load(std::memory_order_relaxed));
}

void _capUnswapBytes(UnswapBuild widest)
{
    s_unswapCap = widest;
}

// Two bytes beyond the even part of the length are swapped as well: 10 and 11 both cover 12 bytes,
// and 0 covers 2. The buffer must hold them, so a caller passes the frame's size less two. A
// negative length does nothing.
void _unswapBytes(unsigned char *buffer, int length)
{
    if (length < 0)
        return;
    const size_t bytes = static_cast<size_t>(length & ~1) + 2;
    switch (_unswapBytesBuild()) {
    case UnswapBuild::avx2:
        unswap_avx2(buffer, bytes);
        break;
    case UnswapBuild::ssse3:
        unswap_ssse3(buffer, bytes);
        break;
    case UnswapBuild::scalar:
        unswap_words(buffer, bytes);
        break;
    }
}

// The position in qlook is the divisor: 0x0B33 stands at 5. A code that is not in the table gives
// 0.
unsigned char _quantFromCode(uint32_t code)
{
    const uint32_t *hit = std::find(qlook, qlook + 256, code);
    return hit == qlook + 256 ? 0 : static_cast<unsigned char>(hit - qlook);
}

void _quantFromMultipliers(const uint16_t *multipliers, unsigned char *zigzag)
{
    for (int k = 0; k < 64; ++k) {
        uint32_t v = multipliers[k];
        // Divides the scale by v * 32768, rounding to nearest by adding half the divisor first. At
        // k = 0 a multiplier of 256 gives 138412031 / 8388608, so 16. A zero multiplier would
        // divide by zero and yields 1 instead. With 16-bit multipliers neither the sum nor the
        // product overflows 32 bits.
        uint32_t q = v == 0 ? 1 : (v * 16384u + ulongScale[k]) / (v * 32768u);
        zigzag[rect_to_zigzag[k]] = static_cast<unsigned char>(q);
    }
}

int _atMarker(const unsigned char *p, unsigned code)
{
    return p[0] == ((code >> 8) & 0xFF) && p[1] == (code & 0xFF) ? 1 : 0;
}

unsigned _getStatusWord(const misc_jpegStatus_t *st, const unsigned char *nibbles, const unsigned char *bytes)
{
    if (!st->nibble_coded)
        return static_cast<unsigned>(be16(bytes));
    unsigned v = 0;
    // Each byte carries four bits in its low half, highest first: A1 A2 A3 A4 reads as 0x1234.
    for (int i = 0; i < 4; ++i)
        v = (v << 4) | (nibbles[i] & 0x0Fu);
    return v;
}

uint32_t _getStatusDWord(const misc_jpegStatus_t *st, const unsigned char *nibbles, const unsigned char *bytes)
{
    if (st->nibble_coded) {
        uint32_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 4) | (nibbles[i] & 0x0Fu);
        return v;
    }
    return static_cast<uint32_t>(be16(bytes)) << 16 | static_cast<uint32_t>(be16(bytes + 2));
}

// Reads the block backwards from its end: the end marker, the extra word, the status word, the
// data length, the four sizes, the row table and the start marker, each optional part governed by
// a flag in st. Returns the block's offset, or 0 when there is none.
int _findSOSI(_mi_camera_t *, unsigned sosi, unsigned eosi, unsigned, const unsigned char *frame, int length,
              misc_jpegStatus_t *st)
{
    // Cleared before any return, so a failed search leaves no row table from an earlier frame.
    st->nibble_coded = st->row_table_pos = st->row_count = 0;
    if (!frame || length < 2)
        return 0;
    int end = length;
    if (eosi && st->markers) {
        if (!_atMarker(frame + length - 2, eosi))
            return 0;
        end = length - 2;
    }
    if (end < 2)
        return 0;
    // Two closing bytes that both have A in the high half mean nibble coding, where every field
    // takes twice the bytes; u carries that factor through the offsets below.
    st->nibble_coded = (frame[end - 2] & 0xF0) == 0xA0 && (frame[end - 1] & 0xF0) == 0xA0;
    const int u = st->nibble_coded ? 2 : 1;
    int start = -1;
    if (sosi && st->markers && st->nibble_coded) {
        // A nibble-coded block has its start marker searched for. A hit at offset 0 would look
        // like the "none" answer, so the start is then worked out from the field sizes instead.
        start = sosi_search(sosi, frame, length);
        if (start < 0)
            return 0;
        if (start == 0)
            start = -1;
    }
    const int e = st->has_extra_word ? end - 2 * u : end;
    // Status and length take 6 units and the sizes 8 more, so 14 bytes, or 28 nibble-coded, must
    // fit before anything is read.
    if (e - 6 * u - (st->has_sizes ? 8 * u : 0) < 0)
        return 0;
    unsigned word = word_ending(st, frame, e);
    uint32_t dword = dword_ending(st, frame, e - 2 * u);
    st->status = static_cast<int32_t>(word);
    st->data_length = static_cast<int32_t>(dword);
    // The same six units split differently: the dword's middle 16 bits are the status, its low
    // byte the top of a 24-bit length. Dword 0x00008003 and word 0x1234 give status 0x0080 and
    // length 0x031234, which is 201268.
    if (st->long_length) {
        st->status = static_cast<int32_t>((dword >> 8) & 0xFFFF);
        st->data_length = static_cast<int32_t>((dword & 0xFF) * 65536 + word);
    }
    if (st->has_sizes) {
        // The sizes lie before the length, so reading backwards meets the image height first and
        // the thumbnail width last.
        int at = e - 6 * u;
        st->image_height = static_cast<int32_t>(word_ending(st, frame, at));
        st->image_width = static_cast<int32_t>(word_ending(st, frame, at - 2 * u));
        st->tn_height = static_cast<int32_t>(word_ending(st, frame, at - 4 * u));
        st->tn_width = static_cast<int32_t>(word_ending(st, frame, at - 6 * u));
    }
    if (st->has_extra_word)
        st->extra_word = static_cast<int32_t>(word_ending(st, frame, end));
    // One table entry per thumbnail row. Without sizes in the block, tn_height is whatever the
    // caller left in st.
    if (st->has_row_table && st->tn_height != 0)
        st->row_count = st->tn_height;
    if (start < 0) {
        // Adds up the parts from the end: byte-coded, with sizes, 120 rows and markers, the start
        // is end - 6 - 8 - 480 - 2, or end - 496.
        start = end - 6 * u - (st->has_extra_word ? 2 * u : 0) - (st->has_sizes ? 8 * u : 0) -
                (st->has_row_table ? 4 * u * st->row_count : 0) - (st->markers ? 2 : 0);
        if (start < 0)
            return 0;
        // A computed start counts only if the marker really stands there; this catches a wrong row
        // count or layout.
        if (sosi && st->markers && !_atMarker(frame + start, sosi))
            return 0;
    }
    if (st->has_row_table) {
        st->row_table_pos = start + 2;
        // A searched start may leave less room than the rows claim: the
        // table is read only inside the block.
        st->row_count = std::clamp((end - st->row_table_pos) / (4 * u), 0, st->row_count);
    }
    // A length beyond the frame is cut to it, and one with the top bit set, negative by now,
    // becomes 0.
    st->data_length = std::clamp(st->data_length, 0, length);
    return start;
}

// Returns the offset just behind the last byte that is not filler, or 0 when filler reaches the
// buffer's start or the arguments are out of range.
int _findPaddingStart(_mi_camera_t *, int position, const unsigned char *buffer, int length, unsigned pattern)
{
    if (!buffer || position <= 0 || position > length)
        return 0;
    for (int k = position; k >= 1; --k) {
        // The pattern is tied to the buffer's start, not to the block: even offsets must hold its
        // high byte, odd ones its low byte, so filler may end on either.
        unsigned expected = (k & 1) ? (pattern >> 8) & 0xFF : pattern & 0xFF;
        if (buffer[k - 1] != expected)
            return k;
    }
    return 0;
}

int _chopJunkAtBeginning(_mi_camera_t *, unsigned char *buffer, int drop, int keep)
{
    // Source and target usually overlap, hence memmove. The caller must make sure that drop + keep
    // bytes exist.
    if (drop > 0 && keep > 0)
        std::memmove(buffer, buffer + drop, static_cast<size_t>(keep));
    return keep;
}

// Returns 1 only if the segments lead to a complete SOS header, and the offset is then the first
// byte of scan data. The buffer pointer is set as soon as the opening bytes match, so a caller can
// tell a broken header from none at all.
int _headerAtBeginning(_mi_camera_t *, unsigned char *frame, int length, unsigned char **outBuffer, int *outOffset)
{
    *outBuffer = nullptr;
    *outOffset = 0;
    if (!frame || length < 4 || frame[0] != 0xFF || frame[1] != 0xD8 || frame[2] != 0xFF || frame[3] < 0xC0)
        return 0;
    *outBuffer = frame;
    int p = 2;
    int found = 0;
    while (p < length && frame[p] == 0xFF) {
        // Extra 0xFF bytes may stand before a marker and are passed over.
        while (p + 1 < length && frame[p + 1] == 0xFF)
            ++p;
        if (p + 3 >= length)
            break;
        int marker = frame[p + 1];
        int next = p + 2 + be16(frame + p + 2);
        if (marker == 0xDA) {
            // An SOS segment that runs past the frame does not count, and the offset stays at its
            // marker.
            found = next <= length;
            p = found ? next : p;
            break;
        }
        // Moves on by at least two bytes even for a zero length, so the walk ends.
        p = next;
    }
    *outOffset = p;
    return found;
}

// Replaces the chip's own codes around each thumbnail row by FFBE and FFBF, in place. The codes
// are taken in pairs: an end code is looked for only behind a start code.
void _fixupSOEI(_mi_sensorControl_t *sc, unsigned char *buffer, int length)
{
    const unsigned start = static_cast<unsigned>(sc->thumbnail_data_start_code);
    const unsigned end = static_cast<unsigned>(sc->thumbnail_data_end_code);
    if (start == 0xFFBE && end == 0xFFBF)
        return;
    int p = 0;
    while (p + 1 < length) {
        while (p + 1 < length && !_atMarker(buffer + p, start))
            ++p;
        if (p + 1 >= length)
            return;
        buffer[p] = 0xFF;
        buffer[p + 1] = 0xBE;
        int q = p + 2;
        while (q + 1 < length && !_atMarker(buffer + q, end))
            ++q;
        if (q + 1 < length) {
            buffer[q] = 0xFF;
            buffer[q + 1] = 0xBF;
            p = q + 3;
        } else {
            // No end code is left, but later start codes are still replaced.
            p += 3;
        }
    }
}

namespace {

// Entry i of the row table, read inside the block _findSOSI found.
int64_t row_entry(const misc_jpegStatus_t *st, const unsigned char *frame, int i)
{
    int u = st->nibble_coded ? 2 : 1;
    // The field is addressed by its end, hence i + 1. An entry with the top bit set turns
    // negative, which the relocation rejects.
    return static_cast<int32_t>(dword_ending(st, frame, st->row_table_pos + 4 * u * (i + 1)));
}

} // namespace

// Needs the status as _findSOSI left it. Returns the offset of the thumbnail's pixels, or 0 with
// the frame unchanged. The buffer must have room for nine bytes beyond the old data length: the
// seven-byte mark and the end marker.
int _relocateThumbnail_JarvolSOC(_mi_sensorControl_t *sc, unsigned char *frame, misc_jpegStatus_t *st)
{
    const int rows = st->row_count;
    const int rowBytes = 2 * st->tn_width;
    if (!st->row_table_pos || rows <= 0 || rowBytes <= 0)
        return 0;
    // Bytes ahead of the pixels in each record. For a width of 160 with size header, marker and
    // marker copy, the pixels take 320, the head 6 and the whole record 328.
    const int head = (sc->thumbnail_size_header ? 4 : 0) + (sc->thumbnail_marker ? 2 : 0) +
                     (sc->jpeg_stream_option2 ? 2 : 0);
    const int record = rowBytes + head + (sc->thumbnail_marker_copy ? 2 : 0);
    // One part's entries point at the record, the others' at the pixels.
    const bool atRecord = sc->camera && sc->camera->sensor && sc->camera->sensor->sensor_type == 68;
    const int64_t toRecord = atRecord ? 0 : head;
    const int64_t dataLength = st->data_length;
    // Every record must lie inside the data, in order, before anything
    // moves: a table that says otherwise leaves the frame as it came.
    std::vector<int64_t> starts(static_cast<size_t>(rows) + 1);
    for (int i = 0; i < rows; ++i)
        starts[static_cast<size_t>(i)] = row_entry(st, frame, i) - toRecord;
    // The data's end closes the list, so the last record and the scan data behind it need no case
    // of their own.
    starts[static_cast<size_t>(rows)] = dataLength;
    for (int i = 0; i < rows; ++i)
        if (starts[i] < 0 || starts[i] + record > starts[i + 1])
            return 0;
    std::vector<unsigned char> scratch;
    try {
        scratch.resize(static_cast<size_t>(rows) * static_cast<size_t>(rowBytes));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    // The rows are saved first because closing the gaps overwrites them.
    for (int i = 0; i < rows; ++i)
        std::memcpy(scratch.data() + static_cast<size_t>(i) * rowBytes, frame + starts[i] + head,
                    static_cast<size_t>(rowBytes));
    int64_t write = starts[0];
    for (int j = 0; j < rows; ++j) {
        // Moves the scan data between two records down over the gap. With starts at 100 and 1000
        // and records of 328, the 572 bytes from 428 go to 100 and the next write is at 672.
        int64_t from = starts[j] + record;
        std::memmove(frame + write, frame + from, static_cast<size_t>(starts[j + 1] - from));
        write += starts[j + 1] - from;
    }
    // Width and height go low byte first here, unlike the fields of the status block.
    const unsigned char mark[7] = {0x00,
                                   0xFF,
                                   0xBA,
                                   static_cast<unsigned char>(st->tn_width),
                                   static_cast<unsigned char>(st->tn_width >> 8),
                                   static_cast<unsigned char>(st->tn_height),
                                   static_cast<unsigned char>(st->tn_height >> 8)};
    std::memcpy(frame + write, mark, sizeof mark);
    std::memcpy(frame + write + 7, scratch.data(), scratch.size());
    // Every row loses its head and marker copy: 120 rows of 320 bytes in records of 328 change the
    // length by -960 + 7, or -953.
    st->data_length += (rowBytes - record) * rows + 7;
    // The end marker lies just behind the data and is not counted in data_length.
    frame[st->data_length] = 0xFF;
    frame[st->data_length + 1] = 0xD9;
    return static_cast<int>(write) + 7;
}

// Does not check i, which must be below the row_count that _findSOSI left.
int64_t _rowTableEntry(const misc_jpegStatus_t *st, const unsigned char *frame, int i)
{
    return row_entry(st, frame, i);
}
