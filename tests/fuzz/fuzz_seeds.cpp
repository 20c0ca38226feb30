// Writes the seed corpora of the harnesses: the descriptions, board files and
// demo image of tests/data/ and data/ (with the selector bytes each harness
// reads first), and small images made by the fixture builders.
//   fuzz_seeds <corpus folder> <tests/data folder> <data folder>
#include "image_fixtures.h"
#include "jpeg_fixture.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_lossless_jpeg.h"
#include "simboard/sim_eeprom.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Binary mode keeps carriage returns and zero bytes as they lie in the file. A file that cannot be
// opened reads as an empty string, because the iterators of a failed stream start at their end, so
// the caller gets a seed holding just its prefix bytes.
std::string read(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes one corpus entry as corpus/harness/name, making the folders when needed. An entry already
// there is replaced, so a name must be used once per harness. That also holds for the bare file
// names text_seeds passes: files of the same name from two folders end as one seed, the one
// written last.
void seed(const fs::path &corpus, const std::string &harness, const std::string &name, const std::string &bytes)
{
    fs::create_directories(corpus / harness);
    std::ofstream(corpus / harness / name, std::ios::binary) << bytes;
}

// Every file of the folder (and its sub-folders) with the extension.
std::vector<fs::path> files(const fs::path &folder, const std::string &extension)
{
    std::vector<fs::path> out;
    // The iterator throws when the folder does not exist, and nothing here catches it, so a wrong
    // path ends the program. The extension is compared with its dot and by exact case, and an
    // empty one takes each regular file.
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
            out.push_back(entry.path());
    return out;
}

// Each harness that takes a selector gets it as a leading byte before the unchanged file text, so
// one description serves several harnesses. The .xsdat files go to fuzz_sdat alone, and the
// fuzz_farsensor and fuzz_board seeds come from the tests folder alone.
void text_seeds(const fs::path &corpus, const fs::path &tests, const fs::path &demo)
{
    for (const fs::path &folder : {tests, demo})
        for (const fs::path &p : files(folder, ".sdat")) {
            seed(corpus, "fuzz_sdat", p.filename(), read(p));
            seed(corpus, "fuzz_ini", p.filename(), "\x80" + read(p));
        }
    for (const fs::path &folder : {tests, demo})
        for (const fs::path &p : files(folder, ".xsdat"))
            seed(corpus, "fuzz_sdat", p.filename(), read(p));
    // The s suffix is needed: a plain "\x00" literal would end at its own zero byte and add
    // nothing, and the harness would take the first byte of the description as its selector.
    for (const fs::path &p : files(tests, ".sdat"))
        seed(corpus, "fuzz_farsensor", p.filename(), "\x00"s + read(p));
    // The first byte tells the two sorts of board file apart: 0 for a .cfg, 1 for a file with
    // another extension or none.
    for (const fs::path &p : files(tests / "boards", ""))
        seed(corpus, "fuzz_board", p.filename(), (p.extension() == ".cfg" ? "\x00"s : "\x01"s) + read(p));
    // A hex escape runs on for as long as hex digits follow. The '[' ends it here; text starting
    // with a digit or with a letter from A to F would have to be joined as a separate string.
    seed(corpus, "fuzz_ini", "two_sections", "\x80[A]\nx = 1\n[B]\ny=2\n");
    seed(corpus, "fuzz_ini", "tiny_buffer", "\x08[A]\nabc=1\nde=22\n[]\n[C]\n");
}

// A 4 x 2 DNG of 12-bit samples in one strip, as the program saves one
// (lossless) or as other writers may (the samples as they are): a CFA frame
// with its 2 x 2 pattern, its DNG version and its white level.
std::string make_dng(bool lossless)
{
    // Two rows of four, from 0 up to the white level of 4095 written below, so both ends of the
    // 12-bit range are present.
    const std::vector<uint16_t> samples = {0, 1000, 2000, 3000, 4095, 3000, 2000, 1000};
    std::string strip;
    for (uint16_t v : samples)
        put_le16(strip, v);
    if (lossless) {
        // The encoder asks for one row at a time: row 0 copies samples 0 to 3, row 1 samples 4 to
        // 7. The strip made above from plain words is then replaced, and its new length goes into
        // the byte count entry.
        std::vector<unsigned char> jpeg = ljpeg_encode(4, 2, 2, 16, [&samples](uint32_t row, uint16_t *line) {
            std::copy_n(samples.begin() + 4 * row, 4, line);
        });
        strip.assign(jpeg.begin(), jpeg.end());
    }
    // The strip follows the 8-byte header, the 2-byte entry count, 14 entries of 12 bytes and the
    // 4-byte offset of the next directory: 8 + 2 + 168 + 4 = 182. The count must match the number
    // of entry() calls below; adding one without raising it would make the strip offset point into
    // the directory.
    const uint32_t entries = 14, stripAt = 8 + 2 + entries * 12 + 4;
    // The TIFF header: "II" for little-endian, the number 42, and the offset of the first
    // directory, which starts right after these 8 bytes.
    std::string out = "II";
    put_le16(out, 42);
    put_le32(out, 8);
    put_le16(out, entries);
    // Appends one 12-byte directory entry whose value sits in the entry itself, padded with zeros
    // to 4 bytes. The value must not be longer than 4 bytes, or the padding length would wrap
    // below zero. Entries are written in the order of the calls, which keep the tags ascending as
    // TIFF requires.
    auto entry = [&out](uint32_t tag, uint32_t type, uint32_t count, const std::string &inline4) {
        put_le16(out, tag);
        put_le16(out, type);
        put_le32(out, count);
        out += inline4 + std::string(4 - inline4.size(), '\0');
    };
    auto u16 = [](uint32_t v) { std::string s; put_le16(s, v); return s; };
    auto u32 = [](uint32_t v) { std::string s; put_le32(s, v); return s; };
    entry(254, 4, 1, u32(0));
    entry(256, 4, 1, u32(4));
    entry(257, 4, 1, u32(2));
    // The samples are stored in 16-bit words although they hold 12 bits; the white level entry at
    // the end of the directory carries the real range.
    entry(258, 3, 1, u16(16));
    // Compression 7 marks the strip as JPEG data, which is how DNG names lossless JPEG; 1 marks
    // plain samples. It has to agree with the way the strip was built above.
    entry(259, 3, 1, u16(lossless ? 7 : 1));
    entry(262, 3, 1, u16(32803));
    entry(273, 4, 1, u32(stripAt));
    entry(277, 3, 1, u16(1));
    entry(278, 4, 1, u32(2));
    entry(279, 4, 1, u32(static_cast<uint32_t>(strip.size())));
    // Two 16-bit counts, 2 rows and 2 columns, fill the 4 value bytes exactly. The next entry
    // gives the pattern's colours by position: 0 red, 1 green, 1 green, 2 blue.
    entry(33421, 3, 2, u16(2) + u16(2));
    entry(33422, 1, 4, "\x00\x01\x01\x02"s);
    entry(50706, 1, 4, "\x01\x04\x00\x00"s);
    entry(50717, 4, 1, u32(4095));
    // An offset of zero says that no further directory follows. These are the 4 bytes counted last
    // in stripAt, so the strip must come straight after them.
    put_le32(out, 0);
    return out + strip;
}

// A side file before the file, as the families that read one take it; an
// empty text leaves none beside the file.
std::string with_side(const std::string &side, const std::string &file)
{
    // The side text's length goes first in two bytes, low byte first: 300 characters give 0x2C,
    // 0x01, since 1 * 256 + 44 = 300. A side text must stay below 65536 characters, as higher bits
    // of the length are dropped. With an empty side the two bytes are both zero and the file
    // follows at once.
    return std::string{static_cast<char>(side.size() & 0xFF), static_cast<char>(side.size() >> 8)} + side + file;
}

// Builds the key lines the raw, text, PNG, BMP and snapshot seeds share. The text ends with a
// newline, so callers can append further lines such as a black level, or put one in front. The
// values are not checked against each other, which lets seeds pair a format with an output it does
// not fit.
std::string side_text(int width, int height, const char *format, int bits)
{
    return "Width = " + std::to_string(width) + "\nHeight = " + std::to_string(height) + "\nFormat = " + format +
           "\noutput = " + std::to_string(bits) + "\nGRBG\n";
}

// n 16-bit words made by word(i), little-endian.
template <class Word> std::string words16(size_t n, Word word)
{
    std::string out;
    // The mask keeps the low 16 bits, so a negative sample turned to unsigned is stored in two's
    // complement: -2048 arrives as 0xFFFFF800 and is written as 0xF800.
    for (size_t i = 0; i < n; ++i)
        put_le16(out, word(i) & 0xFFFF);
    return out;
}

// As words16 but with 4 bytes a value and no mask, so word(i) must already be the 32-bit pattern
// wanted.
template <class Word> std::string words32(size_t n, Word word)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        put_le32(out, word(i));
    return out;
}

// Raw dumps of every length the reader guesses a kind from (the sizes of
// 88 x 72 and 160 x 130 frames), with the contents each guess tells apart,
// and dumps beside side files whole, damaged and naming every kind the
// snapshots write.
void raw_seeds(const fs::path &corpus, const fs::path &demo)
{
    // Each seed here is a selector byte, then the two length bytes and the side text from
    // with_side, then the dump. The selector is outside with_side, so it stays the first byte
    // whatever the side text's length.
    const std::string harness = "fuzz_image_raw";
    seed(corpus, harness, "demo",
         "\x00"s + with_side(read(demo / "images" / "demo_bayer_info.txt"), read(demo / "images" / "demo_bayer.raw")));
    seed(corpus, harness, "no_side_file", "\x01"s + with_side("", std::string(64, '\x10')));
    // The guess goes by length, so these counts must stay exact. 88 * 72 = 6336 samples give 6336
    // bytes at 8 bits and 12672 at 16 bits; 160 * 130 = 20800 words of 32 bits give 83200 bytes.
    const size_t small = 88 * 72, wide = 160 * 130;
    std::string eight;
    for (size_t i = 0; i < small; ++i)
        eight += static_cast<char>(i * 7);
    seed(corpus, harness, "guess_bayer8", "\x00"s + with_side("", eight));
    // Samples low in their word, high in it, and with the word's bytes
    // swapped, at 10 and 12 bits; and words that are none of these.
    auto swapped = [](unsigned w) { return (w >> 8 | w << 8) & 0xFFFFu; };
    // Each of these dumps has 12672 bytes, so only the values can tell the kinds apart. The low
    // kinds stay under 1024 or 4096, and the high kinds shift the same ramps to the top of the
    // word, which leaves the lowest 6 or 4 bits zero. The functions capture nothing, as the plain
    // function pointers of the table demand.
    const struct {
        const char *name;
        unsigned (*word)(size_t);
    } kinds16[] = {
        {"guess_bayer10", [](size_t i) { return unsigned(i % 1024); }},
        {"guess_bayer12", [](size_t i) { return unsigned(i % 4096); }},
        {"guess_high10", [](size_t i) { return unsigned(i % 1024) << 6; }},
        {"guess_high12", [](size_t i) { return unsigned(i % 4096) << 4; }},
        {"guess_ycbcr", [](size_t i) { return unsigned(i * 2654435761u >> 7); }},
    };
    for (const auto &k : kinds16)
        seed(corpus, harness, k.name, "\x01"s + with_side("", words16(small, k.word)));
    // Shift 0 and 6 carry 10-bit samples, shift 4 carries 12-bit ones, so a shifted sample fills
    // the word to its top bit. With shift 6 the sample 1 becomes 0x0040 and, swapped, 0x4000.
    // These lambdas capture the loop's values and so cannot join the table above; words16 takes
    // them as a template argument.
    for (int shift : {0, 6, 4}) {
        const int bits = shift == 4 ? 12 : 10;
        seed(corpus, harness, "guess_swapped" + std::to_string(bits) + "_shift" + std::to_string(shift),
             "\x01"s +
                 with_side("", words16(small, [&](size_t i) { return swapped(unsigned(i % (1u << bits)) << shift); })));
    }
    // The remaining case, 12-bit samples low in the word and then swapped, is apart from the loop
    // because shift 0 stands for 10 bits there.
    seed(corpus, harness, "guess_swapped12",
         "\x01"s + with_side("", words16(small, [&](size_t i) { return swapped(unsigned(i % 4096)); })));
    // A full plane of 6336 bytes and half as many again make 9504 bytes, one and a half bytes a
    // pixel as in 4:2:0.
    seed(corpus, harness, "guess_yuv420", "\x00"s + with_side("", eight + eight.substr(0, small / 2)));
    // One length, 83200 bytes, with four sorts of content. The first stays below 2^20. The second
    // sets only the top 6 bits of each 16-bit half. The third holds floats: 0x3F800000 is 1.0 and
    // the added steps stay in the fraction, so the values lie between 1.0 and 1.16, with 0.0 at
    // each third word. The fourth spreads over all 32 bits and keeps the lowest bit set.
    const struct {
        const char *name;
        uint32_t (*word)(size_t);
    } kinds32[] = {
        {"guess_bayer20", [](size_t i) { return uint32_t(i * 97 % (1u << 20)); }},
        {"guess_ycbcr10", [](size_t i) { return uint32_t(i % 64) << 10 | uint32_t(i % 63) << 26; }},
        {"guess_floats", [](size_t i) { return i % 3 ? 0x3F800000u + uint32_t(i) * 64 : 0u; }},
        {"guess_rgb32", [](size_t i) { return uint32_t(i * 2654435761u) | 1u; }},
    };
    for (const auto &k : kinds32)
        seed(corpus, harness, k.name, "\x00"s + with_side("", words32(wide, k.word)));
    seed(corpus, harness, "guess_none_fits", "\x00"s + with_side("", std::string(1000, '\x21')));
    // 64 words make 128 bytes, exactly an 8 x 8 frame at 16 bits. The largest value is 63 * 61 =
    // 3843, so the ramp does not wrap.
    const std::string mosaic12 = words16(64, [](size_t i) { return unsigned(i * 61 % 4096); });
    seed(corpus, harness, "side_bayer12", "\x00"s + with_side(side_text(8, 8, "Bayer 12", 16), mosaic12));
    seed(corpus, harness, "side_damaged", "\x00"s + with_side("Width = 8\nHeight = 8\nFormat = Bogus 7\n", mosaic12));
    // The side file promises 64 x 64 samples, 8192 bytes at two bytes each, but only 128 bytes
    // follow.
    seed(corpus, harness, "side_too_short", "\x00"s + with_side(side_text(64, 64, "Bayer 12", 16), mosaic12));
    seed(corpus, harness, "side_unknown_output", "\x00"s + with_side(side_text(8, 8, "Bayer 12", 99), mosaic12));
    // The fill is sized to the stated picture: 4 * 4 pixels of 6 bytes are 96. In the same way the
    // 4:2:0 seed needs 8 * 8 * 3 / 2 = 96 bytes, and the Bayer 20 one 16 samples of 4 bytes, 64.
    seed(corpus, harness, "side_rgb48", "\x00"s + with_side(side_text(4, 4, "RGB48", 48), std::string(96, '\x5A')));
    seed(corpus, harness, "side_jpeg", "\x00"s + with_side(side_text(8, 8, "JPEG", 16), make_jpeg(8, 8)));
    seed(corpus, harness, "side_yuv420", "\x00"s + with_side(side_text(8, 8, "YUV 4:2:0", 16), std::string(96, 'y')));
    seed(corpus, harness, "side_bayer20", "\x00"s + with_side(side_text(4, 4, "Bayer 20", 20), std::string(64, 'z')));
    seed(corpus, harness, "side_bayer14", "\x00"s + with_side(side_text(8, 4, "Bayer 14", 16), mosaic12));
    seed(corpus, harness, "side_far_sensor",
         "\x00"s + with_side("far.sdat\n" + side_text(8, 8, "Bayer 12", 12), mosaic12));
    // A still's black level, at its frame's depth, at none, above the
    // frame's range and past every integer; a signed mosaic's words.
    const std::string black = "Black level = 168\n";
    seed(corpus, harness, "side_black", "\x00"s + with_side(side_text(8, 8, "Bayer 12", 12) + black, mosaic12));
    seed(corpus, harness, "side_black_no_depth",
         "\x00"s + with_side("Width = 8\nHeight = 8\nFormat = Bayer 12\n" + black, mosaic12));
    // 5000 lies above 4095, the largest 12-bit sample, and still fits in 16 bits, while the next
    // seed's 99999999999 is past what 32 bits can hold.
    seed(corpus, harness, "side_black_beyond",
         "\x00"s + with_side(side_text(8, 8, "Bayer 12", 8) + "Black level = 5000\n", mosaic12));
    seed(corpus, harness, "side_black_huge",
         "\x00"s + with_side(side_text(8, 4, "Bayer 14", 1) + "Black level = 99999999999\n", mosaic12));
    // The ramp of mosaic12 moved down by 2048, so it runs from -2048 to 1795 and has samples on
    // both sides of zero. It is paired with a "stored as" line, since the words alone do not say
    // that they are signed.
    const std::string signed12 = words16(64, [](size_t i) { return unsigned(int(i * 61 % 4096) - 2048); });
    seed(corpus, harness, "side_signed12",
         "\x00"s + with_side(side_text(8, 8, "Bayer 12", 12) + "stored as = 16 bits signed short\n" + black, signed12));
    // Sixteen sign-extended 32-bit words fill the 4 x 4 frame. They run from -8000 to 15 * 977 -
    // 8000 = 6655 and change sign between the eighth word, -1161, and the tenth, 793, with -184
    // between them.
    seed(corpus, harness, "side_signed24",
         "\x00"s + with_side(side_text(4, 4, "Bayer 24", 24) + "stored as = 32 bits signed int\n",
                             words32(16, [](size_t i) { return uint32_t(int32_t(i * 977) - 8000); })));
    seed(corpus, harness, "one_byte", "\x00"s + with_side("", "\x01"));
    // another extension: sniffed as text values, or else taken as a dump
    seed(corpus, harness, "sniffed_text", "\x02"s + with_side("", "1 2 3 4\n5 6 7 8\n"));
    seed(corpus, harness, "sniffed_dump", "\x02"s + with_side("", eight));
}

// Text tables and ITX files: plain, with a footer, hexadecimal, and beside
// side files naming the non-mosaic kinds whose pixels their values fill.
void text_image_seeds(const fs::path &corpus)
{
    const std::string harness = "fuzz_image_text";
    // A 2 x 1 wave with six values, three to a pixel. Three seeds share it, so a change here
    // reaches the one without a side file, the one whose side file names RGB32 and the one with a
    // damaged side file.
    const std::string colour = "ITX[ITX]\n2 0 GRBG uint8 0 255\nITX[ITX]\n2 1 0 0\n10 20 30 40 50 60\n";
    // the selector: 0 csv, 1 tab, 2 txt, 3 itx
    const struct {
        const char *name;
        char selector;
        // The side and the text must agree where a seed is meant to load. In tab_rgb48 the side
        // file says 1 x 2 pixels while the footer says Width = 3, because the table counts three
        // values for each pixel. An empty side stands for no side file.
        std::string side, text;
    } texts[] = {
        {"csv", 0, std::string(), "1,2,3\n4,5,6\n"},
        {"itx", 3, std::string(), "ITX[ITX]\n0 0 GRBG float 0 0\nITX[ITX]\n2 2\n1.4 2.6 3.5 -1.2\n"},
        {"tab_footer", 1, std::string(), "1\t-2\t3\t4\n5\t6\t7\t8\n[CSV_FOOTERS]\nWidth = 4\nHeight = 2\nBpp = 32"},
        {"hex", 2, std::string(), "FF 10 0A\n01 02 03\n"},
        {"tab_rgb32", 1, side_text(2, 2, "RGB32", 32),
         "-1\t65280\n16711680\t255\n[CSV_FOOTERS]\nWidth = 2\nHeight = 2\nBpp = 32"},
        {"tab_rgb48", 1, side_text(1, 2, "RGB48", 48),
         "1\t2\t65535\n4\t5\t6\n[CSV_FOOTERS]\nWidth = 3\nHeight = 2\nBpp = 16"},
        {"tab_jpeg", 1, side_text(8, 8, "JPEG", 16), "255\t216\t255\t217\n"},
        {"itx_colour", 3, std::string(), colour},
        {"itx_colour16", 3, std::string(), "ITX[ITX]\n2 0 GRBG uint16 0 65535\nITX[ITX]\n2 1 0 0\n1 2 300 4 5 60000\n"},
        {"itx_ycbcr10", 3, side_text(2, 1, "YCbCr 10", 20),
         "ITX[ITX]\n2 0 GRBG uint16 0 65535\nITX[ITX]\n2 1 0 0\n1 700 3 4\n"},
        {"itx_side_rgb32", 3, side_text(2, 1, "RGB32", 32), colour},
        {"itx_side_damaged", 3, "Format = Nothing\noutput = 0\n", colour},
        {"itx_comments_white_huge", 3, std::string(),
         "ITX[ITX]\n2 0 RGGB uint16 1e30 1e30\nITX[ITX]\n2 2\n1 2\n# a note\n3 4\n"},
        {"itx_white_below", 3, std::string(), "ITX[ITX]\n2 0 RGGB int16 0 -1e30\nITX[ITX]\n2 1\n1 2\n"},
        {"itx_uint32", 3, std::string(), "ITX[ITX]\n2 0 GRBG uint32 0 1048575\nITX[ITX]\n2 1\n70000 5\n"},
        {"itx_real_huge", 3, std::string(), "ITX[ITX]\n2 0 GRBG float 0 0\nITX[ITX]\n2 1\n1e30 -1e30\n"},
        {"csv_huge", 0, std::string(), "99999999999999999999999,-99999999999999999999999\n"},
        {"tab_bayer_side", 1, side_text(4, 1, "Bayer 10", 10),
         "1\t2\t3\t1023\n[CSV_FOOTERS]\nWidth = 4\nHeight = 1\nBpp = 16"},
        // signed mosaics' files, and black levels their side files give
        {"tab_signed12", 1, std::string(), "-2048\t956\t-135\t2047\n[CSV_FOOTERS]\nWidth = 4\nHeight = 1\nBpp = 16"},
        {"tab_signed24", 1, std::string(),
         "-8388608\t5\t-1\t8388607\n[CSV_FOOTERS]\nWidth = 4\nHeight = 1\nBpp = 32"},
        {"tab_signed_rows", 1, std::string(), "-1\t2\t-3\t4\n5\t-6\t7\t-70000\n"},
        {"tab_signed_side", 1, side_text(4, 1, "Bayer 12", 12) + "stored as = 16 bits signed short\nBlack level = 64\n",
         "-5\t6\t7\t8\n[CSV_FOOTERS]\nWidth = 4\nHeight = 1\nBpp = 16"},
        {"tab_black_beyond", 1, "Black level = 4096\noutput = 16\n",
         "1\t2\t3\t4\n[CSV_FOOTERS]\nWidth = 4\nHeight = 1\nBpp = 12"},
        {"itx_int16", 3, std::string(), "ITX[ITX]\n2 0 GRBG int16 64 2047\nITX[ITX]\n2 2 0 0\n-2048 956\n-135 2047\n"},
        {"itx_int32", 3, std::string(),
         "ITX[ITX]\n2 0 RGGB int32 0 8388607\nITX[ITX]\n2 2 0 0\n-8388608 5\n-1 8388607\n"},
        {"itx_black_side", 3, "Black level = 2147483647\n", "2 2\n1 2\n3 4\n"},
    };
    // The selector is added by count and character, not as a C string, because selector 0 would be
    // an empty string and the side length would move into its place.
    for (const auto &t : texts)
        seed(corpus, harness, t.name, std::string(1, t.selector) + with_side(t.side, t.text));
    // Values three a line, so the lines give no rows: their count guesses.
    auto three_a_line = [](size_t count, int largest) {
        // Puts the largest value first on each line and smaller ones after it: with 900 the text
        // starts "900,1,2" and then "900,4,5". The other values stay at 199 or below. The count
        // should be a multiple of three, as the four below are, or the text ends in a comma
        // instead of a newline.
        std::string out;
        for (size_t i = 0; i < count; ++i)
            out += std::to_string(i % 3 ? i % 200 : largest) + (i % 3 == 2 ? "\n" : ",");
        return out;
    };
    // The counts are those of 88 x 72 frames: 6336 values for one a pixel, 12672 for two, and 9504
    // for one and a half. The two seeds of 12672 values differ only in their largest, 200 against
    // 900, and 900 does not fit in 8 bits.
    seed(corpus, harness, "csv_guess_bayer", "\x00"s + with_side("", three_a_line(88 * 72, 100)));
    seed(corpus, harness, "csv_guess_ycbcr", "\x00"s + with_side("", three_a_line(2 * 88 * 72, 200)));
    seed(corpus, harness, "csv_guess_ycbcr10", "\x00"s + with_side("", three_a_line(2 * 88 * 72, 900)));
    seed(corpus, harness, "csv_guess_yuv420", "\x00"s + with_side("", three_a_line(3 * 88 * 72 / 2, 100)));
}

// Colour and grey TIFFs of 8 and 16 bits, 16-bit grey at each depth its
// largest sample gives, and the two fill orders and one the format lacks.
void tiff_seeds(const fs::path &corpus)
{
    TiffSpec grey;
    grey.strip.assign(8, 0x40);
    seed(corpus, "fuzz_image_tiff", "grey8", make_tiff(grey));
    // The limits are the largest values of 10, 12, 14 and 16 bits. Only the second sample reaches
    // the limit and the others are 300 or less, so the depth rests on that one sample.
    for (unsigned largest : {1023u, 4095u, 16383u, 65535u}) {
        TiffSpec g;
        g.bits = 16;
        // Each sample is split low byte first, as the strip of a little-endian file needs: 4095
        // becomes 0xFF, 0x0F.
        for (unsigned v : {5u, largest, 300u, 1u, 0u, 2u, 3u, 4u})
            g.strip.insert(g.strip.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        seed(corpus, "fuzz_image_tiff", "grey16_" + std::to_string(largest), make_tiff(g));
    }
    for (int bits : {8, 16}) {
        TiffSpec rgb;
        rgb.samples = 3;
        rgb.bits = bits;
        // bits / 8 gives one or two bytes a sample, so the strip fits the picture at both depths.
        // The second file of each depth reuses the same strip and changes the fill order alone.
        for (uint32_t i = 0; i < rgb.width * rgb.height * 3 * (bits / 8); ++i)
            rgb.strip.push_back(static_cast<uint8_t>(i * 37 + 11));
        seed(corpus, "fuzz_image_tiff", "rgb" + std::to_string(bits), make_tiff(rgb));
        rgb.fillOrder = 2;
        seed(corpus, "fuzz_image_tiff", "rgb" + std::to_string(bits) + "_fill2", make_tiff(rgb));
    }
    // TIFF defines fill orders 1 and 2 only. The change stays in grey, so the BigTIFF seed at the
    // end of this function is built with it too.
    grey.fillOrder = 3;
    seed(corpus, "fuzz_image_tiff", "grey8_fill3", make_tiff(grey));
    // Files the reader refuses, each for what it holds or how it lies.
    const struct {
        const char *name;
        // Each function spoils one property of a spec that is otherwise plain grey, so a refusal
        // can be traced to it. The extra pairs are a TIFF tag and its value: 339 is the sample
        // format (2 signed, 3 floating point), 284 the plane layout and 322 the tile width.
        void (*change)(TiffSpec &);
    } refused[] = {
        {"big_endian", [](TiffSpec &t) { t.bigEndian = true; }},
        {"lzw", [](TiffSpec &t) { t.compression = 5; }},
        {"white_is_zero", [](TiffSpec &t) { t.photometric = 0; }},
        {"palette", [](TiffSpec &t) { t.photometric = 3; }},
        {"cmyk", [](TiffSpec &t) { t.photometric = 5; }},
        {"unknown_photometric", [](TiffSpec &t) { t.photometric = 77; }},
        {"signed",
         [](TiffSpec &t) {
             t.extra = {{339, 2}};
         }},
        {"float",
         [](TiffSpec &t) {
             t.extra = {{339, 3}};
         }},
        {"unknown_format",
         [](TiffSpec &t) {
             t.extra = {{339, 9}};
         }},
        {"planes",
         [](TiffSpec &t) {
             t.samples = 3, t.extra = {{284, 2}};
         }},
        {"tiles",
         [](TiffSpec &t) {
             t.extra = {{322, 16}};
         }},
        {"alpha", [](TiffSpec &t) { t.samples = 4, t.photometric = 2; }},
        {"one_bit", [](TiffSpec &t) { t.bits = 1; }},
        {"cut_short", [](TiffSpec &t) { t.strip.resize(3); }},
        {"no_size", [](TiffSpec &t) { t.width = 0; }},
    };
    // Each file starts from a fresh spec, so no change carries over to the next. The strip is
    // filled before change() runs; the other way round, the strip that cut_short trims to 3 bytes
    // would be filled up to 8 again.
    for (const auto &r : refused) {
        TiffSpec t;
        t.strip.assign(8, 0x40);
        r.change(t);
        seed(corpus, "fuzz_image_tiff", r.name, make_tiff(t));
    }
    std::string bigTiff = make_tiff(grey);
    // Bytes 2 and 3 hold the version number, 42 in a plain TIFF and 43 in a BigTIFF. Only this
    // number changes and the rest keeps the plain layout.
    poke_le16(bigTiff, 2, 43);
    seed(corpus, "fuzz_image_tiff", "bigtiff", bigTiff);
}

// The arguments after the size are the PNG colour type and bit depth: 0 is grey, 2 RGB, 3 palette
// and 6 RGB with alpha, while 5 is not defined by the format. The data is sized for 4 x 2 pixels,
// from 8 bytes for 8-bit grey to 32 for RGB with alpha.
void png_seeds(const fs::path &corpus)
{
    const std::string side = side_text(4, 2, "Bayer 8", 8);
    seed(corpus, "fuzz_image_png", "grey8", with_side("", make_png(4, 2, 0, 8, std::vector<uint8_t>(8, 0x80))));
    seed(corpus, "fuzz_image_png", "grey16_side", with_side(side, make_png(4, 2, 0, 16, std::vector<uint8_t>(16, 7))));
    seed(corpus, "fuzz_image_png", "rgb", with_side("", make_png(4, 2, 2, 8, std::vector<uint8_t>(24, 0x33))));
    seed(corpus, "fuzz_image_png", "rgba_damaged_side",
         with_side("Format = x", make_png(4, 2, 6, 8, std::vector<uint8_t>(32, 0x44))));
    seed(corpus, "fuzz_image_png", "palette", with_side("", make_png(4, 2, 3, 8, std::vector<uint8_t>(8, 1))));
    seed(corpus, "fuzz_image_png", "no_such_colour_type",
         with_side("", make_png(4, 2, 5, 8, std::vector<uint8_t>(8, 1))));
    // The header claims 60000 * 60000 = 3600000000 pixels while the data given is 60000 bytes, so
    // the size in the header cannot be taken as the size of what follows.
    seed(corpus, "fuzz_image_png", "larger_than_its_data",
         with_side("", make_png(60000, 60000, 0, 8, std::vector<uint8_t>(60000, 1))));
}

// What comes before the file differs by harness: BMP and PNG seeds carry the side length and text,
// raw, text and snapshot seeds have a selector byte before that, and TIFF, DNG, JPEG and AVI seeds
// are the bare file. A seed moved to another harness needs the prefix changed with it.
void image_seeds(const fs::path &corpus, const fs::path &demo)
{
    raw_seeds(corpus, demo);
    text_image_seeds(corpus);
    tiff_seeds(corpus);
    png_seeds(corpus);
    BmpSpec rgb;
    rgb.pixels.assign(rgb.width * rgb.height * 3, 0x60);
    seed(corpus, "fuzz_image_bmp", "rgb24", with_side("", make_bmp(rgb)));
    seed(corpus, "fuzz_image_bmp", "rgb24_side", with_side(side_text(4, 2, "RGB24", 24), make_bmp(rgb)));
    BmpSpec grey;
    grey.bits = 8;
    grey.palette = {0xFF000000, 0xFFFFFFFF};
    // Indices into the two colours above, so they must stay 0 or 1.
    grey.pixels = {0, 1, 0, 1, 1, 0, 1, 0};
    seed(corpus, "fuzz_image_bmp", "palette8", with_side("Width = x", make_bmp(grey)));
    BmpSpec rgb32;
    rgb32.bits = 32;
    rgb32.pixels.assign(rgb32.width * rgb32.height * 4, 0x70);
    seed(corpus, "fuzz_image_bmp", "rgb32", with_side("", make_bmp(rgb32)));
    seed(corpus, "fuzz_image_dng", "cfa12", make_dng(false));
    seed(corpus, "fuzz_image_dng", "cfa12_lossless", make_dng(true));
    seed(corpus, "fuzz_image_jpeg", "grey", make_jpeg(8, 8));
    JpegSpec colour;
    // The bytes are kept because two harnesses use them. They are made before colour is resized
    // further down, so both seeds hold the spec's first size.
    const Bytes made = makeJpeg(colour);
    seed(corpus, "fuzz_image_jpeg", "colour", std::string(made.begin(), made.end()));
    JpegSpec inks;
    inks.components = 4;
    // One spec of four components is encoded twice, and only the ycck flag differs between the
    // files.
    for (bool ycck : {false, true}) {
        inks.ycck = ycck;
        const Bytes cmyk = makeJpeg(inks);
        seed(corpus, "fuzz_image_jpeg", ycck ? "ycck" : "cmyk", std::string(cmyk.begin(), cmyk.end()));
    }
    seed(corpus, "fuzz_image_jpeg", "no_size", make_jpeg(0, 8));
    seed(corpus, "fuzz_image_jpeg", "larger_than_its_data", make_jpeg(60000, 60000));
    JpegSpec progressive;
    progressive.progressive = true;
    const Bytes layered = makeJpeg(progressive);
    seed(corpus, "fuzz_image_jpeg", "progressive", std::string(layered.begin(), layered.end()));
    seed(corpus, "fuzz_jpeg_stream", "grey", make_jpeg(8, 8));
    seed(corpus, "fuzz_jpeg_stream", "colour_64x32", std::string(made.begin(), made.end()));
    colour.width = 40;
    colour.height = 24;
    colour.restartRows = 1;
    const Bytes banded = makeJpeg(colour);
    seed(corpus, "fuzz_jpeg_stream", "colour_40x24_restarts", std::string(banded.begin(), banded.end()));
    CcrSpec ccr;
    ccr.samples.assign(8, 100);
    seed(corpus, "fuzz_image_snapshot", "ccr", "\x00"s + with_side("", make_ccr(ccr)));
    // The lambda is called on the spot, which lets a changed spec be built inside the argument
    // list.
    seed(corpus, "fuzz_image_snapshot", "ccr_hdr_side",
         "\x00"s + with_side(side_text(4, 2, "Bayer12 Tavu", 12), make_ccr([] {
                                 CcrSpec c;
                                 c.bits = 12;
                                 c.samples.assign(8, 3000);
                                 return c;
                             }())));
    CcrSpec colourCcr;
    colourCcr.kind = 0;
    // Three values for each of the 8 pixels, 24 in all. The 12-bit seed below keeps these samples
    // and changes only the depth.
    colourCcr.samples.assign(24, 90);
    seed(corpus, "fuzz_image_snapshot", "ccr_colour", "\x00"s + with_side("Format = ?", make_ccr(colourCcr)));
    colourCcr.bits = 12;
    seed(corpus, "fuzz_image_snapshot", "ccr_colour12", "\x00"s + with_side("", make_ccr(colourCcr)));
    CcrSpec deep;
    deep.bits = 20;
    // 70000 is above 65535, so the samples need more than 16 bits and cannot pass through a 16-bit
    // word unchanged.
    deep.samples.assign(8, 70000);
    seed(corpus, "fuzz_image_snapshot", "ccr_bayer20", "\x00"s + with_side("", make_ccr(deep)));
    DxrSpec rgbDxr;
    rgbDxr.pattern = "RGB";
    rgbDxr.planes = 3;
    rgbDxr.bits = 16;
    rgbDxr.samples.assign(24, 40000);
    seed(corpus, "fuzz_image_snapshot", "dxr_rgb16", "\x01"s + with_side("", make_dxr(rgbDxr)));
    DxrSpec dxr;
    dxr.pattern = "Bayer0";
    dxr.samples.assign(8, 100);
    seed(corpus, "fuzz_image_snapshot", "dxr", "\x01"s + with_side("", make_dxr(dxr)));
    // Four planes of 8 samples make 32, which is also the 8 x 4 picture its side file names.
    // Planes and samples have to change together.
    dxr.planes = 4;
    dxr.samples.assign(32, 7);
    seed(corpus, "fuzz_image_snapshot", "dxr_planes_side",
         "\x01"s + with_side(side_text(8, 4, "Bayer 8", 8), make_dxr(dxr)));
    // The RIFF size of 4 covers just the form name, so the file has no chunks. The name is a
    // string of its own because its 'A' is a hex digit and would be read as part of the last
    // escape.
    seed(corpus, "fuzz_image_avi", "riff", "RIFF\x04\x00\x00\x00"s + "AVI ");
}

// Takes int values so that bytes above 0x7F and computed ones can be listed without casts. Just
// the low 8 bits of each are kept, so wider numbers must be split by the caller.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// A 64 x 64-byte spoof frame per encoder family: the stream, filler and a
// trusted status block (SOSI, data length, status, EOSI).
void rebuild_seeds(const fs::path &corpus)
{
    const std::string stream = make_jpeg(8, 8);
    // The length is taken before the filler goes in, so the status block gives the size of the
    // stream and not of the padded frame.
    const size_t n = stream.size();
    for (int family = 0; family < 6; ++family) {
        std::string frame = stream;
        // The filler leaves room for the 10 bytes appended next, which brings the frame to 64 * 64
        // = 4096 bytes and puts the block at its very end. The stream must fit in the first 4086
        // bytes, since resize would cut a longer one.
        frame.resize(64 * 64 - 10, '\xFF');
        // The length goes high byte first, unlike the side lengths elsewhere in these seeds: a
        // stream of 700 bytes is written as 00 00 02 BC.
        frame += bytes({0xFF, 0xBC, int(n >> 24), int((n >> 16) & 0xFF), int((n >> 8) & 0xFF), int(n & 0xFF), 0x00,
                        0x80, 0xFF, 0xBD});
        seed(corpus, "fuzz_jpeg_rebuild", "family" + std::to_string(family), bytes({family, 2 | 8 | 16, 4, 4}) + frame);
    }
}

// width - 1, height - 1, flags, byte count, time-out, depth and HDMI
// placement; see fuzz_usb_frame.cpp.
void usb_seeds(const fs::path &corpus)
{
    const char *names[] = {"normal", "early", "late", "missing"};
    // The loop index is both the name's place in the list and the value of the flags byte, so the
    // order of the names matters. 99 and 29 stand for a frame of 100 x 30.
    for (int eof = 0; eof < 4; ++eof)
        seed(corpus, "fuzz_usb_frame", names[eof], bytes({99, 29, eof, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    seed(corpus, "fuzz_usb_frame", "older_board", bytes({99, 29, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    seed(corpus, "fuzz_usb_frame", "byte_count", bytes({99, 29, 0, 0x10, 0x00, 0xFF, 0xFF, 0}));
    seed(corpus, "fuzz_usb_frame", "time_out", bytes({99, 29, 0, 0xFF, 0xFF, 0xD0, 0x07, 0}));
    // The empty name only holds place 0, which the loop skips, so that the index equals the depth
    // code in the last byte.
    const char *depths[] = {"", "deep10", "deep12", "deep14", "deep16"};
    for (int depth = 1; depth < 5; ++depth)
        seed(corpus, "fuzz_usb_frame", depths[depth], bytes({99, 29, 0, 0xFF, 0xFF, 0xFF, 0xFF, depth}));
    seed(corpus, "fuzz_usb_frame", "deep12_late_drained", bytes({99, 29, 2, 0xFF, 0xFF, 0xFF, 0xFF, 2}));
    // The placement sits above the depth in the last byte: 1, 2 and 3 become 8, 16 and 24. Depth
    // codes go up to 4 and take the lowest three bits, so the two do not overlap.
    for (int placement = 1; placement < 4; ++placement)
        seed(corpus, "fuzz_usb_frame", "hdmi_half_lines" + std::to_string(placement),
             bytes({99, 29, 1, 0xFF, 0xFF, 0xFF, 0xFF, placement << 3}));
    // A 16 x 1 frame: 8 header bytes, then 26 bytes of data, 16 alike and 10 that differ.
    std::string stream = bytes({15, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0}) + std::string(16, '\x55') +
                         bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAB});
    seed(corpus, "fuzz_usb_frame", "stream", stream);
}

void prom_seeds(const fs::path &corpus)
{
    auto as_text = [](const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); };
    std::vector<uint8_t> sets = {3, 0, 8, 0x36, 0, 0, 1, 0x36, 2, 0, 2, 4, 0, 4, 0x8C, 0x10, 0, 0x55};
    // The record types 8, 12, 13 and 17 are among those the PROM harness asks ReadRecord for, and
    // DEFAULT is the name it passes to the colour correction loader. Other types or labels would
    // leave those paths without a record to find.
    seed(corpus, "fuzz_prom", "sets",
         as_text(PromImage()
                     .record(8, PromImage::labelled("D65", sets))
                     .record(12, PromImage::labelled("DEFAULT", sets))
                     .record(13, PromImage::labelled("DEFAULT", {'W', 'B', ' ', 'S', 'p', 'e', 'e', 'd', ',', '3', 0}))
                     .record(17, PromImage::labelled("FW", {0, 0, 0xA0, 0, 1, 2, 3}))
                     .end()));
    // Only the end of the list, so each search of the harness meets an image without records.
    seed(corpus, "fuzz_prom", "empty", as_text(PromImage().end()));
}

// The filter harness reads input type, output type, colour-filter kind, row,
// width - 1 (two bytes), height - 1, quadrant mask and settings before the
// frame; see fuzz_filter.cpp.
void filter_seeds(const fs::path &corpus)
{
    // 64 * 16 samples of two bytes, low byte first, with the high byte held to 4 bits so that no
    // sample passes 4095. The first four seeds share this frame, and it is as large as the largest
    // size they state.
    std::string frame;
    for (int i = 0; i < 64 * 16; ++i)
        frame += bytes({(i * 37) & 0xFF, (i * 5 >> 8) & 0x0F});
    seed(corpus, "fuzz_filter", "rgbc_quadrants", bytes({13, 0, 3, 0, 63, 0, 15, 0x0F, 0, 0, 4}) + frame);
    // 62 and 14 stand for 63 x 15, an odd size both ways, so the last 2 x 2 cell of the pattern is
    // cut in each direction.
    seed(corpus, "fuzz_filter", "bayer_pattern", bytes({13, 1, 1, 0, 62, 0, 14, 0x05, 0, 0, 8}) + frame);
    seed(corpus, "fuzz_filter", "bayer_cropped", bytes({13, 0, 1, 2, 63, 0, 15, 0, 0x82, 3, 0, 1, 0, 40, 0, 9, 0}) + frame);
    seed(corpus, "fuzz_filter", "ycbcr", bytes({5, 0, 0, 0, 31, 0, 7, 0, 0}) + frame);
    // The stated 8 x 8 size is that of the JPEG made for it, which takes the place of the shared
    // frame.
    seed(corpus, "fuzz_filter", "jpeg", bytes({15, 0, 0, 0, 7, 0, 7, 0, 0}) + make_jpeg(8, 8));
}

// Array-part frames for the pipeline's repack; see fuzz_arrayimager.cpp.
void arrayimager_seeds(const fs::path &corpus)
{
    // flags, grid, plane width and height, run, flip, work units, present
    auto head = [](int flags, int grid, int width, int height, int run, int units, int present) {
        // Twelve bytes in a fixed order. Sizes, work units and the present mask take two bytes
        // each, low byte first; the run takes one, and the flip is zero in all of these seeds.
        return bytes({flags, grid, width & 0xFF, width >> 8, height & 0xFF, height >> 8, run, 0, units & 0xFF,
                      units >> 8, present & 0xFF, present >> 8});
    };
    AiHeaderSpec h;
    h.widths = {4};
    h.heights = {2};
    // The run is given twice, once in the harness's own bytes and once in the frame's header line.
    // Here the first says 4 and the second 65535; the next seed sets both to 4.
    h.run = 65535; // the header line of a frame that once sized the tiles
    seed(corpus, "fuzz_arrayimager", "header_run_65535", head(2, 0x11, 4, 2, 4, 1, 1) + make_ai_header(h) + std::string(64, '\0'));
    h.run = 4;
    seed(corpus, "fuzz_arrayimager", "header", head(2, 0x11, 4, 2, 4, 1, 1) + make_ai_header(h) + std::string(64, '\0'));
    std::string lines;
    for (int y = 0; y < 4; ++y) {
        // Each line starts with its number, counted from 1 and written high byte first, four times
        // over. With the 32 data bytes that makes 40 bytes a line and 160 in all.
        lines += bytes({0, y + 1, 0, y + 1, 0, y + 1, 0, y + 1});
        for (int i = 0; i < 32; ++i)
            lines += static_cast<char>(16 * y + i);
    }
    seed(corpus, "fuzz_arrayimager", "normal_8bit", head(1, 0x22, 8, 4, 2, 8, 0x0F) + lines);
    seed(corpus, "fuzz_arrayimager", "dpcm", head(5, 0x22, 8, 4, 2, 8, 0x0F) + lines);
    seed(corpus, "fuzz_arrayimager", "free_running", head(1, 0x22, 8, 4, 2, 8, 0x0F) + "FR\0\0" + lines);
    seed(corpus, "fuzz_arrayimager", "half_interleaved", head(8, 0x11, 16, 8, 1, 4, 1) + std::string(256, '\x21'));
}

// Noise-model files as a save writes them, and in another order and case.
void noise_model_seeds(const fs::path &corpus)
{
    // Builds 18 lines, six keys for each of three points, from "p_low_0 = 1.500000" to "Anagain_2
    // = 1.500000", and then the values that belong to no point.
    std::string model;
    const char *keys[] = {"p_low", "p_mid", "th_low", "Slope_low", "Slope_mid", "Anagain"};
    for (int point = 0; point < 3; ++point)
        for (const char *key : keys)
            model += std::string(key) + "_" + std::to_string(point) + " = 1.500000\n";
    model += "th_max = 80.000000\npixel_range = 255\nk1 = 2.000000\nk2 = 1.800000\nk3 = 1.000000\n"
             "edgeConstrained = 1\nextMode = 0\n";
    seed(corpus, "fuzz_noise_model", "saved", model);
    // Few keys, with the equals sign missing, tight or widely spaced. If the loader takes the
    // file, the harness compares two saves made from it and not the input text, so this spelling
    // need not survive.
    seed(corpus, "fuzz_noise_model", "mixed", "PIXEL_RANGE = 1023\nk1 1.25\nSlope_MID_1=0.5\nth_max   =   60\n");
}

// Frames for the writers: a signed mosaic beside a side file that says so,
// black levels at, above and far above the frame's range, and kinds
// without side file as SAVE_IMAGE leaves them.
void still_file_seeds(const fs::path &corpus)
{
    // 64 words of two bytes. The ramp climbs from -2048 to 2013 at word 31, wraps, and goes on
    // from -1952. Its 128 bytes are enough for each size used below, the largest needing 64.
    const std::string ramp = words16(64, [](size_t i) { return unsigned(int(i * 131 % 4096) - 2048); });
    // type, width, height, side-file flags, black level (2 bytes), frame
    auto still = [&](int type, int w, int h, int flags, int black, const std::string &frame) {
        // Six bytes before the frame. Type, width and height are stored one less than their value,
        // and the black level low byte first: 5000 is 0x1388 and gives 0x88, 0x13. A level must
        // fit in two bytes, so 65535 is the highest a seed can ask for.
        return std::string{char(type - 1), char(w - 1), char(h - 1), char(flags), char(black & 0xFF), char(black >> 8)} +
               frame;
    };
    const std::string harness = "fuzz_still_files";
    seed(corpus, harness, "signed12_side", still(MI_BAYER_S12, 8, 4, 3, 64, ramp));
    seed(corpus, harness, "signed12_alone", still(MI_BAYER_S12, 8, 4, 0, 0, ramp));
    seed(corpus, harness, "signed24_side", still(MI_BAYER_S24, 4, 4, 1, 300, ramp));
    // 4095 is the largest 12-bit sample, so here the black level equals white; the next seed's
    // 5000 lies past it.
    seed(corpus, harness, "bayer12_black_white", still(MI_BAYER_12, 8, 4, 1, 4095, ramp));
    seed(corpus, harness, "bayer12_black_beyond", still(MI_BAYER_12, 8, 4, 1, 5000, ramp));
    seed(corpus, harness, "bayer14_black_huge", still(MI_BAYER_14, 8, 4, 5, 0xFFFF, ramp));
    seed(corpus, harness, "bayer10_odd", still(MI_BAYER_10, 7, 3, 0, 0, ramp));
    seed(corpus, harness, "ycbcr_side", still(MI_YCBCR, 8, 4, 1, 0, ramp));
    seed(corpus, harness, "rgb48", still(MI_RGB48, 3, 2, 0, 0, ramp));
}

// PNG frames asked as each kind, at their own size and at another.
void png_frame_seeds(const fs::path &corpus)
{
    const std::string grey16 = make_png(4, 2, 0, 16, std::vector<uint8_t>(16, 7));
    const std::string rgb = make_png(4, 2, 2, 8, std::vector<uint8_t>(24, 0x33));
    // The first byte is an index into kTypes of fuzz_png_frame.cpp, where 5 is MI_BAYER_12, 0
    // MI_PNG, 2 MI_BAYER_8, 10 MI_YCBCR and 1 MI_RGB32. A change in the order of that table
    // changes what these seeds ask for. The second byte is even, so the frame is decoded at the
    // PNG's own size.
    seed(corpus, "fuzz_png_frame", "grey16_bayer12", "\x05\x00\x00\x00"s + grey16);
    // The odd second byte makes the harness use the next two bytes as the size, 5 x 2, while the
    // PNG itself is 4 x 2.
    seed(corpus, "fuzz_png_frame", "grey16_other_size", "\x05\x01\x05\x02"s + grey16);
    seed(corpus, "fuzz_png_frame", "rgb_png", "\x00\x00\x00\x00"s + rgb);
    seed(corpus, "fuzz_png_frame", "rgb_as_bayer8", "\x02\x00\x00\x00"s + rgb);
    seed(corpus, "fuzz_png_frame", "grey8_ycbcr",
         "\x0A\x00\x00\x00"s + make_png(4, 2, 0, 8, std::vector<uint8_t>(8, 0x80)));
    seed(corpus, "fuzz_png_frame", "palette",
         "\x01\x00\x00\x00"s + make_png(4, 2, 3, 8, std::vector<uint8_t>(8, 1)));
}

// Presets for the fixture sensor nv1040 of tests/data/presets.
void preset_seeds(const fs::path &corpus)
{
    // The LOAD lines nest from Main through Other to Nested, and the harness also runs each
    // section by its own name. The time-outs of 5 and 3 have to stay at 1000 or below, as the
    // harness skips an input with a longer poll. The delays cost no time there, since its sleep
    // function does nothing.
    seed(corpus, "fuzz_preset", "main",
         "[Main]\nREG=0x3404, 0x0010\nBITFIELD=0x3402,0x0300,2\nFIELD_WR=MODE,FIELD,1\nLOAD=Other\n"
         "POLL_REG=0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=5\nPOLL_FIELD=SEQ_CMD!=0,DELAY=5,TIMEOUT=3\n"
         "STATE=Filter,2\nOPTION=Probe at Startup,1\nDELAY=10\n"
         "[Other]\nREG=0x3406, 0x0020\nVAR=1,0x04,0x01\nLOAD=Nested\n[Nested]\nFIELD_WR=GLOBAL_GAIN,0x40\n");
    // The section name is the one the harness loads by name after its loop, so this section runs
    // twice. Its condition tests the field that Other then sets to 1, and registers carry over
    // between runs, so the branch taken can differ from one run to the next.
    seed(corpus, "fuzz_preset", "conditions",
         "[Demo Initialization]\nIF_REG=0x3402,0x0300,==0,LOAD=Other,ELSELOAD=Main\n[Main]\nREG=0x3400,1\n"
         "[Other]\nBITFIELD=0x3402,0x0300,1\n");
}

} // namespace

int main(int argc, char **argv)
{
    // All three folders are required; a wrong count prints the usage and returns 2 before anything
    // is written.
    if (argc != 4) {
        fprintf(stderr, "usage: %s <corpus folder> <tests/data folder> <data folder>\n", argv[0]);
        return 2;
    }
    fs::path corpus = argv[1];
    // The seed functions write to separate harness folders, so their order does not matter. This
    // call reads both input folders and image_seeds reads the demo image from the data folder; the
    // others build their seeds in memory.
    text_seeds(corpus, argv[2], argv[3]);
    image_seeds(corpus, argv[3]);
    usb_seeds(corpus);
    prom_seeds(corpus);
    filter_seeds(corpus);
    arrayimager_seeds(corpus);
    noise_model_seeds(corpus);
    preset_seeds(corpus);
    rebuild_seeds(corpus);
    still_file_seeds(corpus);
    png_frame_seeds(corpus);
    return 0;
}
