/*
 * Builds image files and an imager header line in memory as byte strings. The append and overwrite
 * helpers all end in put_bytes, which alone decides the byte order. The spec builders copy header
 * values as given, so a test can state a compression, plane count or colour count that disagrees
 * with the pixel data. BMP and TIFF work out their sizes and offsets before writing, because their
 * headers point forward to data appended later.
 */
#include "image_fixtures.h"

#include <cstring>

namespace {

// Writes the low n bytes of v and drops higher bits. With n = 2, 0x1234 becomes 34 12 in
// little-endian order and 12 34 in big-endian order.
void put_bytes(std::string &out, uint32_t v, int n, bool bigEndian)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<char>((v >> (8 * (bigEndian ? n - 1 - i : i))) & 0xFF));
}

void poke(std::string &out, size_t offset, uint32_t v, int n, bool bigEndian)
{
    std::string bytes;
    put_bytes(bytes, v, n, bigEndian);
    // Growing first fills any gap before offset with zeros; the replacement then has equal length,
    // so later bytes keep their place.
    if (out.size() < offset + bytes.size())
        out.resize(offset + bytes.size());
    out.replace(offset, bytes.size(), bytes);
}

void put_sample(std::string &out, uint32_t v, uint32_t bytes)
{
    put_bytes(out, v, static_cast<int>(bytes), false);
}

uint32_t sample_bytes(uint32_t bits)
{
    return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

} // namespace

void put_le16(std::string &out, uint32_t v)
{
    put_bytes(out, v, 2, false);
}
void put_le32(std::string &out, uint32_t v)
{
    put_bytes(out, v, 4, false);
}
void put_be16(std::string &out, uint32_t v)
{
    put_bytes(out, v, 2, true);
}
void put_be32(std::string &out, uint32_t v)
{
    put_bytes(out, v, 4, true);
}
void poke_le16(std::string &out, size_t offset, uint32_t v)
{
    poke(out, offset, v, 2, false);
}
void poke_le32(std::string &out, size_t offset, uint32_t v)
{
    poke(out, offset, v, 4, false);
}
void poke_be16(std::string &out, size_t offset, uint32_t v)
{
    poke(out, offset, v, 2, true);
}
void poke_be32(std::string &out, size_t offset, uint32_t v)
{
    poke(out, offset, v, 4, true);
}

std::string le16_words(const std::vector<uint16_t> &words)
{
    std::string out;
    for (uint16_t w : words)
        put_le16(out, w);
    return out;
}

// ---- BMP ---------------------------------------------------------------------------

std::string make_bmp(const BmpSpec &spec)
{
    // The sign of height only selects the row order; sizes need the magnitude.
    const uint32_t height = static_cast<uint32_t>(spec.height < 0 ? -spec.height : spec.height);
    const uint32_t width = static_cast<uint32_t>(spec.width);
    const uint32_t bytesPerPixel = spec.bits / 8u;
    // Rows are padded to a multiple of four bytes. Three pixels at 24 bits are 72 bits, so (72 +
    // 31) / 32 * 4 gives 12 bytes, 9 of pixels and 3 of padding.
    const uint32_t rowBytes = (width * spec.bits + 31) / 32 * 4;
    const uint32_t tableBytes = static_cast<uint32_t>(spec.palette.size()) * 4;
    // 14 bytes of file header and 40 of info header come first, then four bytes for each palette
    // entry.
    const uint32_t offset = 54 + tableBytes;
    std::string out = "BM";
    put_le32(out, offset + rowBytes * height);
    put_le32(out, 0);
    put_le32(out, offset);
    put_le32(out, 40);
    put_le32(out, static_cast<uint32_t>(spec.width));
    // A negative height keeps its two's complement form here, which is how the header marks
    // top-down rows.
    put_le32(out, static_cast<uint32_t>(spec.height));
    put_le16(out, spec.planes);
    put_le16(out, spec.bits);
    put_le32(out, spec.compression);
    put_le32(out, rowBytes * height);
    put_le32(out, 2835);
    put_le32(out, 2835);
    put_le32(out,
             static_cast<uint32_t>(spec.colorsUsed < 0 ? static_cast<int64_t>(spec.palette.size()) : spec.colorsUsed));
    put_le32(out, 0);
    // Little-endian order turns 0xAARRGGBB into blue, green, red, alpha, the order of a BMP colour
    // table.
    for (uint32_t entry : spec.palette)
        put_le32(out, entry);
    for (uint32_t i = 0; i < height; ++i) {
        // Bottom-up files store the last image row first.
        uint32_t row = spec.height < 0 ? i : height - 1 - i;
        // The copy goes by address, so pixels must hold at least width * height * bytesPerPixel
        // bytes, without row padding.
        std::string line(reinterpret_cast<const char *>(spec.pixels.data()) + row * width * bytesPerPixel,
                         width * bytesPerPixel);
        line.resize(rowBytes, '\0');
        out += line;
    }
    return out;
}

// ---- TIFF --------------------------------------------------------------------------

std::string make_tiff(const TiffSpec &spec)
{
    const bool be = spec.bigEndian;
    auto u16 = [be](std::string &s, uint32_t v) { be ? put_be16(s, v) : put_le16(s, v); };
    auto u32 = [be](std::string &s, uint32_t v) { be ? put_be32(s, v) : put_le32(s, v); };
    std::string out = be ? "MM" : "II";
    u16(out, 42);
    u32(out, 8);
    // Must equal the number of entry calls below: eight fixed tags, the optional FillOrder and the
    // extras. The offsets after it depend on this count.
    const uint32_t entries = (spec.fillOrder ? 9 : 8) + static_cast<uint32_t>(spec.extra.size());
    // An IFD is a two-byte count, 12 bytes per entry and a four-byte link. With eight entries it
    // ends at 8 + 2 + 96 + 4 = 110, so the bit depths start at 110 and the strip at 118.
    const uint32_t ifdEnd = 8 + 2 + entries * 12 + 4;
    const uint32_t bitsAt = ifdEnd;
    const uint32_t stripAt = ifdEnd + 8;
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        u16(out, tag);
        u16(out, type);
        u32(out, count);
        // A single SHORT fills the first two bytes of the value field in either byte order.
        // Writing it as 32 bits would put it in the wrong half of a big-endian file.
        if (type == 3 && count == 1) {
            u16(out, value);
            u16(out, 0);
        } else {
            u32(out, value);
        }
    };
    u16(out, entries);
    entry(256, 4, 1, spec.width);
    entry(257, 4, 1, spec.height);
    // Three SHORTs need six bytes and don't fit the four-byte value field, so colour files store
    // the offset of the list instead.
    entry(258, 3, static_cast<uint32_t>(spec.samples), spec.samples == 1 ? static_cast<uint32_t>(spec.bits) : bitsAt);
    entry(259, 3, 1, spec.compression);
    entry(262, 3, 1, spec.photometric >= 0 ? static_cast<uint32_t>(spec.photometric) : spec.samples == 1 ? 1 : 2);
    // TIFF wants tags in ascending order, so 266 has to stand between 262 and 273.
    if (spec.fillOrder)
        entry(266, 3, 1, spec.fillOrder);
    entry(273, 4, 1, stripAt);
    entry(277, 3, 1, static_cast<uint32_t>(spec.samples));
    entry(279, 4, 1, static_cast<uint32_t>(spec.strip.size()));
    for (const auto &[tag, value] : spec.extra)
        entry(tag, 3, 1, value);
    // A zero link marks this as the last IFD.
    u32(out, 0);
    // Eight bytes are written even for grey files, which don't refer to them, because stripAt
    // counts on them. The fourth word is padding.
    for (int i = 0; i < 4; ++i)
        u16(out, i < 3 ? static_cast<uint32_t>(spec.bits) : 0);
    out.append(reinterpret_cast<const char *>(spec.strip.data()), spec.strip.size());
    return out;
}

// ---- PNG ---------------------------------------------------------------------------

namespace {

// The CRC-32 that PNG uses, taken bit by bit with the reflected polynomial. The subtraction gives
// an all-ones mask when the low bit is set and zero otherwise, which replaces a branch.
uint32_t crc32_of(const std::string &bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t adler32_of(const std::string &bytes)
{
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        // Reducing at each byte keeps both sums below 65521, so they fit 16 bits each in the
        // result. A lone byte 97 gives a = 98 and b = 98, hence 0x00620062.
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A zlib stream of stored deflate blocks.
std::string zlib_stored(const std::string &data)
{
    std::string out = "\x78\x01";
    size_t at = 0;
    // The body runs at least once, so empty data still gets its one final block, of length 0.
    do {
        // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465.
        size_t n = data.size() - at < 65535 ? data.size() - at : 65535;
        // Bit 0 marks the last block, and the zero type bits mean stored. The rest of the byte is
        // padding up to the length field.
        out.push_back(at + n == data.size() ? 1 : 0);
        put_le16(out, static_cast<uint32_t>(n));
        // The length is followed by its ones' complement, which decoders compare.
        put_le16(out, static_cast<uint32_t>(~n & 0xFFFF));
        out.append(data, at, n);
        at += n;
    } while (at < data.size());
    put_be32(out, adler32_of(data));
    return out;
}

} // namespace

std::string png_signature()
{
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

std::string png_chunk(const std::string &type, const std::string &data)
{
    std::string out;
    put_be32(out, static_cast<uint32_t>(data.size()));
    out += type + data;
    // The checksum covers type and data but not the length, and the length counts the data alone.
    put_be32(out, crc32_of(type + data));
    return out;
}

std::string make_png(uint32_t width, uint32_t height, int colourType, int depth, const std::vector<uint8_t> &rows)
{
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.push_back(static_cast<char>(depth));
    ihdr.push_back(static_cast<char>(colourType));
    ihdr.append(3, '\0');
    // The row size comes from the data, so rows should divide evenly by height; a remainder is
    // left out. Zero height avoids the division and gives an empty picture.
    const size_t rowBytes = height ? rows.size() / height : 0;
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0'); // filter: none
        raw.append(reinterpret_cast<const char *>(rows.data()) + y * rowBytes, rowBytes);
    }
    return png_signature() + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib_stored(raw)) + png_chunk("IEND", "");
}

// ---- JPEG --------------------------------------------------------------------------

namespace {

void jpeg_segment(std::string &out, uint32_t marker, const std::string &body)
{
    put_be16(out, marker);
    // The length field counts its own two bytes but not the marker.
    put_be16(out, static_cast<uint32_t>(body.size() + 2));
    out += body;
}

} // namespace

// One component; Huffman tables of a single one-bit code each, so every
// block is "DC difference 0, end of block": a flat frame at the DC level 0,
// which decoders show as mid-grey.
std::string make_jpeg(uint16_t width, uint16_t height)
{
    std::string out = "\xFF\xD8";
    std::string dqt(1, '\0');
    dqt.append(64, '\x01');
    jpeg_segment(out, 0xFFDB, dqt);
    std::string sof = "\x08";
    put_be16(sof, height);
    put_be16(sof, width);
    sof += std::string("\x01\x01\x11\x00", 4);
    jpeg_segment(out, 0xFFC0, sof);
    // Each table is a class and id byte, 16 counts of codes per length, and the symbols. The
    // counts here are one code of length 1 and 15 zeros, and the only symbol is 0.
    std::string dc("\x00\x01", 2), ac("\x10\x01", 2);
    dc.append(15, '\0');
    ac.append(15, '\0');
    dc.push_back('\0');
    ac.push_back('\0');
    jpeg_segment(out, 0xFFC4, dc);
    jpeg_segment(out, 0xFFC4, ac);
    jpeg_segment(out, 0xFFDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
    // Partial blocks count as whole ones. A 20 x 8 frame has 3 blocks, each with one DC bit and
    // one AC bit, so 6 bits in one byte.
    size_t blocks = static_cast<size_t>((width + 7) / 8) * ((height + 7) / 8);
    size_t bits = 2 * blocks;
    std::string scan((bits + 7) / 8, '\0');
    // Six zero code bits leave two to pad, and 0xFF >> 6 gives 0x03. At least two leading bits
    // stay zero, so the byte can't be 0xFF and needs no stuffing.
    if (bits % 8)
        scan.back() = static_cast<char>(0xFF >> (bits % 8)); // pad with ones
    out += scan;
    out += "\xFF\xD9";
    return out;
}

// ---- CCR and DXR -------------------------------------------------------------------

std::string make_ccr(const CcrSpec &spec)
{
    // Header fields not poked below stay zero; the samples follow at byte 336.
    std::string out(336, '\0');
    memcpy(out.data(), "CCR\n", 4);
    poke_le32(out, 4, spec.version);
    poke_le32(out, 8, spec.width);
    poke_le32(out, 12, spec.height);
    poke_le32(out, 16, spec.kind);
    poke_le32(out, 20, spec.bits);
    poke_le32(out, 48, spec.pedestal);
    // Kind 0 uses at most two bytes per sample, while the other kinds go to four above 16 bits.
    uint32_t bytes = spec.kind == 0 ? (spec.bits <= 8 ? 1 : 2) : sample_bytes(spec.bits);
    for (uint32_t v : spec.samples)
        put_sample(out, v, bytes);
    return out;
}

std::string make_dxr(const DxrSpec &spec)
{
    std::string out(64, '\0');
    memcpy(out.data(), "DXR ", 4);
    // The pattern field runs from byte 4 to 19. Copying at most 15 characters keeps byte 19 as the
    // terminating zero.
    memcpy(out.data() + 4, spec.pattern.data(), spec.pattern.size() < 15 ? spec.pattern.size() : 15);
    poke_le32(out, 20, spec.width);
    poke_le32(out, 24, spec.height);
    poke_le32(out, 28, spec.bits);
    poke_le32(out, 36, spec.planes);
    uint32_t bytes = sample_bytes(spec.bits);
    for (uint32_t v : spec.samples)
        put_sample(out, v, bytes);
    return out;
}

std::string make_ai_header(const AiHeaderSpec &spec)
{
    const int n = spec.columns * spec.rows;
    std::string bytes = "QOVRA" + std::string(14, '\0');
    // Columns take the high four bits and rows the low four, so 2 by 3 gives 0x23, and neither may
    // exceed 15.
    bytes += static_cast<char>(spec.columns << 4 | spec.rows);
    for (int k = 7; k >= 0; --k)
        bytes += static_cast<char>(spec.present >> (8 * k));
    auto plane = [](const std::vector<uint16_t> &v, int p) { return p < static_cast<int>(v.size()) ? v[p] : 0; };
    for (int p = 0; p < n; ++p)
        put_be16(bytes, plane(spec.widths, p));
    for (int p = 0; p < n; ++p)
        put_be16(bytes, plane(spec.heights, p));
    bytes += std::string(6 * n, '\0'); // fields A and B, bytes C and D
    put_be16(bytes, spec.run);
    put_be16(bytes, 0); // value E
    if (!spec.tenBit)
        return bytes;
    std::string samples;
    // Scaling keeps each byte within 10 bits: 255 becomes 1020, stored as FC 03. The result is
    // twice as long, so one plane's 42 bytes become 84.
    for (unsigned char b : bytes)
        put_le16(samples, b * 4u);
    return samples;
}
