// DNG snapshots played back by the image-file camera: the frame is the one
// the program's own DNG writer saved, sample for sample, with its depth and
// Bayer phase, or as a monochrome sensor's frame when it was saved from one;
// a DNG or TIFF laid out otherwise, or damaged, is refused with the reason
// and never shown as a garbled picture.
#include "image_fixtures.h"
#include "temp_folder.h"

#include "colorpipe/dng_file.h"
#include "devicelib/mi_reason.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct DngFrame {
    int width, height, bits;
    unsigned phase;
    bool monochrome = false;
};

// Samples no neighbour repeats, covering the depth's whole range.
std::vector<uint16_t> samples_of(const DngFrame &f)
{
    std::vector<uint16_t> s(static_cast<size_t>(f.width) * f.height);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint16_t>((i * 37 + i / f.width * 11) % (1u << f.bits));
    return s;
}

// The file as the snapshot writer saves it, of the frame's samples or the
// ones given.
std::string write_dng(const TempFolder &dir, const std::string &name, const DngFrame &f,
                      std::vector<uint16_t> s = {})
{
    if (s.empty())
        s = samples_of(f);
    std::vector<uint8_t> bytes(s.begin(), s.end());
    dng_MetaData meta{};
    meta.bayerPhase = f.phase;
    meta.monochrome = f.monochrome;
    meta.blackLevel = 42;
    const std::string path = dir.path() + "/" + name;
    const void *pixels = f.bits <= 8 ? static_cast<const void *>(bytes.data()) : s.data();
    EXPECT_EQ(CreateDngFile(path.c_str(), pixels, f.width, f.height, f.bits, meta), 0);
    return path;
}

void PrintTo(const DngFrame &f, std::ostream *os)
{
    *os << f.bits << "-bit " << (f.monochrome ? "monochrome" : "phase " + std::to_string(f.phase));
}

// The camera plays the samples the frame was saved with, every bit of them.
void expect_saved_samples(const ImageCamera &c, const DngFrame &f)
{
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    const std::vector<uint16_t> saved = samples_of(f);
    ASSERT_EQ(frame.size(), saved.size() * (f.bits > 8 ? 2 : 1));
    size_t differ = 0;
    for (size_t i = 0; i < saved.size(); ++i)
        differ += (f.bits > 8 ? sample16(frame, i) : frame[i]) != saved[i];
    EXPECT_EQ(differ, 0u) << "samples unlike the saved frame";
}

class DngSnapshot : public ::testing::TestWithParam<DngFrame> {
  protected:
    TempFolder dir;
};

} // namespace

TEST_P(DngSnapshot, PlaysTheSavedSamplesWithTheirDepthAndPhase)
{
    const DngFrame &f = GetParam();
    const std::string path = write_dng(dir, "capture0001.dng", f);
    // The still's description beside it names the frame, as it does for the
    // raw file of the same still; the DNG's samples lie after its headers.
    const std::string format = f.bits == 8 ? "Bayer 8" : "Bayer " + std::to_string(f.bits);
    dir.write("capture0001_info.txt", "Width = " + std::to_string(f.width) + "\nHeight = " + std::to_string(f.height) +
                                          "\nFormat = " + format + "\noutput = " + (f.bits > 8 ? "16" : "8") + "\n");
    ImageCamera c(path);
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    const _mi_sensor_t *s = c.sensor();
    EXPECT_EQ(s->width, static_cast<mi_u32>(f.width));
    EXPECT_EQ(s->height, static_cast<mi_u32>(f.height));
    EXPECT_EQ(s->pixel_bits, static_cast<mi_u32>(f.bits));
    EXPECT_EQ(s->image_type, f.bits == 8 ? MI_BAYER_8 : f.bits == 10 ? MI_BAYER_10 : MI_BAYER_12);
    // A monochrome frame is the sensor's own type on a sensor the colour
    // pipeline knows as monochrome; it has no Bayer phase to name.
    EXPECT_STREQ(s->product_variant, f.monochrome ? "MONO" : "");
    EXPECT_STREQ(s->regs[2].unique_desc, f.monochrome ? "" : "PIXEL_ORDER");
    if (!f.monochrome) {
        EXPECT_EQ(c.image()->regs[2], f.phase);
    }
    EXPECT_STREQ(s->regs[1].unique_desc, "DATA_PEDESTAL");
    EXPECT_EQ(c.image()->regs[1], 42u);

    expect_saved_samples(c, f);
}

INSTANTIATE_TEST_SUITE_P(Depths, DngSnapshot,
                         ::testing::Values(DngFrame{16, 8, 8, 0}, DngFrame{37, 23, 10, 1}, DngFrame{64, 48, 12, 2},
                                           DngFrame{30, 20, 12, 3}, DngFrame{16, 8, 8, 0, true},
                                           DngFrame{37, 23, 12, 0, true}),
                         [](const ::testing::TestParamInfo<DngFrame> &info) {
                             const DngFrame &f = info.param;
                             return std::to_string(f.bits) + (f.monochrome ? std::string("BitMonochrome")
                                                                           : "BitPhase" + std::to_string(f.phase));
                         });

// ---- files the reader does not take ------------------------------------------------

namespace {

// Where a directory entry of the program's DNG lies, to damage it.
struct Entry {
    size_t at;
    uint32_t type;
};

uint32_t le(const std::string &f, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(f.at(at + i));
    return v;
}

Entry entry_of(const std::string &f, size_t ifd, uint32_t tag)
{
    const uint32_t count = le(f, ifd, 2);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = ifd + 2 + 12 * i;
        if (le(f, at, 2) == tag)
            return {at, le(f, at + 2, 2)};
    }
    ADD_FAILURE() << "no tag " << tag;
    return {0, 0};
}

size_t first_ifd(const std::string &f)
{
    return le(f, 4, 4);
}

// The raw frame's directory in the snapshot writer's layout: the first
// directory's sub-directory.
size_t raw_ifd(const std::string &f)
{
    return le(f, entry_of(f, first_ifd(f), 330).at + 8, 4);
}

// Where one of an entry's SHORT or LONG values lies: in the entry itself or
// where it points.
size_t value_at(const std::string &f, const Entry &e, uint32_t index)
{
    const uint32_t size = e.type == 3 ? 2 : 4;
    return (le(f, e.at + 4, 4) * size <= 4 ? e.at + 8 : le(f, e.at + 8, 4)) + index * size;
}

uint32_t get_tag(const std::string &f, size_t ifd, uint32_t tag, uint32_t index = 0)
{
    Entry e = entry_of(f, ifd, tag);
    return le(f, value_at(f, e, index), e.type == 3 ? 2 : 4);
}

void set_tag(std::string &f, size_t ifd, uint32_t tag, uint32_t value, uint32_t index = 0)
{
    Entry e = entry_of(f, ifd, tag);
    if (e.type == 3)
        poke_le16(f, value_at(f, e, index), value);
    else
        poke_le32(f, value_at(f, e, index), value);
}

// Makes an entry one LONG value, for values its SHORT cannot hold.
void set_long(std::string &f, size_t ifd, uint32_t tag, uint32_t value)
{
    Entry e = entry_of(f, ifd, tag);
    poke_le16(f, e.at + 2, 4);
    poke_le32(f, e.at + 4, 1);
    poke_le32(f, e.at + 8, value);
}

void set_raw_tag(std::string &f, uint32_t tag, uint32_t value)
{
    set_tag(f, raw_ifd(f), tag, value);
}

uint32_t raw_tag(const std::string &f, uint32_t tag)
{
    return get_tag(f, raw_ifd(f), tag);
}

// A file written with the library itself, its raw frame in the first
// directory, laid out in ways the snapshot writer never uses.
struct Foreign {
    bool dngVersion = true;
    uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    uint16_t bits = 16;
    uint16_t samples = 1;
    uint8_t pattern[4] = {0, 1, 1, 2};
    uint32_t height = 32;
    uint32_t rowsPerStrip = 8;
    // Only the first strip holds its samples; each other strip one byte.
    bool firstStripOnly = false;
};

std::string write_foreign(const TempFolder &dir, const Foreign &spec)
{
    const std::string path = dir.path() + "/foreign.tif";
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    const uint32_t w = 32, h = spec.height;
    static const uint8_t kVersion[4] = {1, 4, 0, 0};
    static const uint16_t kDim[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.samples == 1 ? PHOTOMETRIC_CFA : 34892);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    if (spec.dngVersion)
        TIFFSetField(tif, TIFFTAG_DNGVERSION, kVersion);
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, kDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, spec.pattern);
    std::vector<uint8_t> zeros(static_cast<size_t>(w) * h * spec.samples * 2);
    if (spec.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t)
            TIFFWriteEncodedTile(tif, t, zeros.data(), TIFFTileSize(tif));
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
            if (spec.firstStripOnly && s > 0)
                TIFFWriteRawStrip(tif, s, zeros.data(), 1);
            else
                TIFFWriteEncodedStrip(tif, s, zeros.data(), TIFFStripSize(tif));
    }
    TIFFClose(tif);
    return file_text(path);
}

// Every strip of a foreign file made to hold the first strip's bytes: the
// strips together claim more than the whole file.
void share_first_strip(std::string &f)
{
    const size_t ifd = first_ifd(f);
    const uint32_t strips = le(f, entry_of(f, ifd, 273).at + 4, 4);
    const uint32_t at = get_tag(f, ifd, 273), bytes = get_tag(f, ifd, 279);
    for (uint32_t s = 1; s < strips; ++s) {
        set_tag(f, ifd, 273, at, s);
        set_tag(f, ifd, 279, bytes, s);
    }
}

struct Hostile {
    const char *name;
    std::function<std::string(const TempFolder &)> make;
    const char *reason;
};

void PrintTo(const Hostile &c, std::ostream *os)
{
    *os << c.name;
}

// The program's own 12-bit DNG, then damaged.
std::function<std::string(const TempFolder &)> damaged(std::function<void(std::string &)> damage)
{
    return [damage](const TempFolder &dir) {
        std::string f = file_text(write_dng(dir, "good.dng", DngFrame{32, 16, 12, 1}));
        damage(f);
        return f;
    };
}

std::function<std::string(const TempFolder &)> foreign(Foreign spec,
                                                       std::function<void(std::string &)> damage = nullptr)
{
    return [spec, damage](const TempFolder &dir) {
        std::string f = write_foreign(dir, spec);
        if (damage)
            damage(f);
        return f;
    };
}

class DngRefusal : public ::testing::TestWithParam<Hostile> {
  protected:
    TempFolder dir;
};

const char kBeyondTheEnd[] = "its raw frame's samples lie beyond the end of the file";
const char kFewerSamples[] = "its raw frame's strips hold fewer samples than the frame's size";

} // namespace

TEST_P(DngRefusal, IsRefusedWithTheReason)
{
    const Hostile &c = GetParam();
    EXPECT_EQ(refusal_of(dir.write("capture0001.dng", c.make(dir))), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DngRefusal,
    ::testing::Values(
        Hostile{"NotATiff", [](const TempFolder &) { return std::string(4000, '\x05'); },
                "it is not a TIFF-based file, as a DNG file is"},
        // A TIFF header whose first directory the library cannot read: its
        // own words say what it found.
        Hostile{"HeaderOnly", damaged([](std::string &f) { f.resize(8); }),
                "its first TIFF directory is damaged (Can not read TIFF directory count)"},
        Hostile{"CutInHalf", foreign({}, [](std::string &f) { f.resize(f.size() / 2); }),
                "its first TIFF directory is damaged (Can not read TIFF directory count)"},
        Hostile{"FirstDirectoryEndCut",
                damaged([](std::string &f) { f.resize(first_ifd(f) + 2 + 12 * le(f, first_ifd(f), 2) - 6); }),
                "its first TIFF directory is damaged (Can not read TIFF directory)"},
        Hostile{"FirstDirectoryOf65535Entries", damaged([](std::string &f) { poke_le16(f, first_ifd(f), 65535); }),
                "its first TIFF directory is damaged (Sanity check on directory count failed, this is probably not "
                "a valid IFD offset)"},
        Hostile{"FirstDirectoryZeroWidth", damaged([](std::string &f) { set_tag(f, first_ifd(f), 256, 0); }),
                "its first TIFF directory is damaged (Computed scanline size is zero)"},
        Hostile{"FirstDirectoryZeroBitsPerSample",
                foreign({}, [](std::string &f) { set_tag(f, first_ifd(f), 258, 0); }),
                "its first TIFF directory is damaged (Computed scanline size is zero)"},
        Hostile{"FirstDirectoryZeroRowsPerStrip", foreign({}, [](std::string &f) { set_tag(f, first_ifd(f), 278, 0); }),
                "its first TIFF directory is damaged (Bad value 0 for \"RowsPerStrip\" tag)"},
        Hostile{"FirstDirectoryHeightOfFourGiga",
                damaged([](std::string &f) { set_long(f, first_ifd(f), 257, 0xFFFFFFFFu); }),
                "its first TIFF directory is damaged (Cannot handle zero number of strips)"},
        Hostile{"TruncatedInTheRawFrame", damaged([](std::string &f) { f.resize(raw_tag(f, 273) + 100); }),
                "its raw frame's TIFF directory is damaged (Can not read TIFF directory count)"},
        Hostile{"SubDirectoryPastTheEnd",
                damaged([](std::string &f) { poke_le32(f, entry_of(f, le(f, 4, 4), 330).at + 8, 0x7FFFFFF0); }),
                "its raw frame's TIFF directory is damaged (Can not read TIFF directory count)"},
        Hostile{"NoFullSizeFrame", damaged([](std::string &f) { set_raw_tag(f, 254, 1); }),
                "it holds no full-size raw frame"},
        Hostile{"ZeroRowsPerStrip", damaged([](std::string &f) { set_raw_tag(f, 278, 0); }),
                "its raw frame's TIFF directory is damaged (Bad value 0 for \"RowsPerStrip\" tag)"},
        Hostile{"StripOffsetPastTheEnd", damaged([](std::string &f) { set_raw_tag(f, 273, f.size() - 10); }),
                kBeyondTheEnd},
        Hostile{"StripOffsetFarPastTheEnd", damaged([](std::string &f) { set_raw_tag(f, 273, 0xFFFFFFF0u); }),
                kBeyondTheEnd},
        // A lone strip's count the library puts right from the frame's size,
        // so a frame wider than its samples runs off the end of the file.
        Hostile{"WidthLargerThanTheSamples",
                foreign({.rowsPerStrip = 32}, [](std::string &f) { set_tag(f, first_ifd(f), 256, 64); }),
                kBeyondTheEnd},
        Hostile{"HeightLargerThanTheSamples",
                foreign({.rowsPerStrip = 32}, [](std::string &f) { set_tag(f, first_ifd(f), 257, 33); }),
                kFewerSamples},
        // The program's own lossless JPEG data, damaged or not the frame's.
        Hostile{"LosslessWidthLargerThanTheSamples", damaged([](std::string &f) { set_raw_tag(f, 256, 64); }),
                "its raw frame's lossless JPEG data holds 32 x 16 samples where the frame has 64 x 16"},
        Hostile{"LosslessDataCutShort",
                damaged([](std::string &f) { set_raw_tag(f, 279, raw_tag(f, 279) / 2); }),
                "its raw frame's lossless JPEG data ends before its last row"},
        Hostile{"LosslessDataNotJpeg", damaged([](std::string &f) { f[raw_tag(f, 273)] = 0; }),
                "its raw frame's lossless JPEG data does not start as a JPEG stream does"},
        Hostile{"LosslessSamplesWiderThanStored", damaged([](std::string &f) { set_raw_tag(f, 258, 8); }),
                "its raw frame's lossless JPEG data holds 16-bit samples where the file stores 8 bits"},
        Hostile{"ZeroWidth", damaged([](std::string &f) { set_raw_tag(f, 256, 0); }),
                "its raw frame's TIFF directory is damaged (Computed scanline size is zero)"},
        // The library puts the counts right when the first two differ: the
        // last strip is the one it believes.
        Hostile{"LastStripShort", foreign({}, [](std::string &f) { set_tag(f, first_ifd(f), 279, 100, 3); }),
                kFewerSamples},
        Hostile{"OneStripPastTheEnd", foreign({}, [](std::string &f) { set_tag(f, first_ifd(f), 273, 0xFFFFFF00u); }),
                kBeyondTheEnd},
        Hostile{"LastStripClaimsTheWholeFile",
                foreign({}, [](std::string &f) { set_tag(f, first_ifd(f), 279, static_cast<uint32_t>(f.size()), 3); }),
                kBeyondTheEnd},
        Hostile{"StripsShareTheirBytes",
                foreign({.height = 48, .rowsPerStrip = 1, .firstStripOnly = true}, share_first_strip),
                "its raw frame's strips share their bytes: together they claim more than the file holds"},
        Hostile{"LossyJpegSamples", damaged([](std::string &f) { set_raw_tag(f, 259, 34892); }),
                "its raw frame is compressed (compression 34892); only uncompressed or lossless JPEG DNG files can "
                "be played"},
        Hostile{"PackedSamples", damaged([](std::string &f) { set_raw_tag(f, 258, 12); }),
                "its raw samples are stored in 12 bits; only 8 or 16 can be played"},
        Hostile{"DeflatedFrame", foreign({.compression = COMPRESSION_ADOBE_DEFLATE}),
                "its raw frame is compressed (compression 8); only uncompressed or lossless JPEG DNG files can be "
                "played"},
        Hostile{"TiledFrame", foreign({.tiled = true}),
                "its raw frame is stored in tiles; only DNG files in strips can be played"},
        Hostile{"ThreeSamplesAPixel", foreign({.samples = 3}),
                "its raw frame is not a one-sample mosaic or monochrome frame"},
        Hostile{"NotABayerPattern", foreign({.pattern = {0, 0, 1, 2}}),
                "its colour filter pattern is not a 2 x 2 Bayer mosaic"},
        Hostile{"PlainTiff", foreign({.dngVersion = false}),
                "it is a TIFF file without a DNG version, not a DNG file"}),
    [](const ::testing::TestParamInfo<Hostile> &info) { return std::string(info.param.name); });

// A DNG whose raw frame is the first directory, in several strips, reads as
// well as the snapshot writer's layout.
TEST(DngLayout, RawFrameInTheFirstDirectoryAcrossStrips)
{
    TempFolder dir;
    const std::string path = dir.write("strips.dng", write_foreign(dir, Foreign{}));
    ImageCamera c(path);
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    EXPECT_EQ(c.sensor()->width, 32u);
    EXPECT_EQ(c.sensor()->height, 32u);
    EXPECT_EQ(c.image()->regs[2], 1u);
}

// A white level of 0 gives no depth: the samples keep every bit they are
// stored in rather than all being clipped to 8 bits.
TEST(DngDepth, WhiteLevelZeroTakesTheStoredDepth)
{
    TempFolder dir;
    const DngFrame f{32, 16, 12, 1};
    std::string file = file_text(write_dng(dir, "saved.dng", f));
    set_raw_tag(file, 50717, 0);
    ImageCamera c(dir.write("capture0001.dng", file));
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    EXPECT_EQ(c.sensor()->pixel_bits, 16u);
    EXPECT_EQ(c.sensor()->image_type, static_cast<mi_u32>(MI_BAYER_16));
    expect_saved_samples(c, f);
}

// A 6-bit frame is stored in bytes: it plays at its own depth, and a byte
// above its white level, which the file keeps, is clipped to it, as the
// stages above index tables by the frame's depth.
TEST(DngDepth, SixBitFramesKeepTheirDepthAndAreClippedToIt)
{
    TempFolder dir;
    const DngFrame f{16, 8, 6, 0};
    std::vector<uint16_t> above = samples_of(f);
    above[0] = 0xFF;
    ImageCamera c(write_dng(dir, "capture0001.dng", f, above));
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    EXPECT_EQ(c.sensor()->pixel_bits, 6u);
    EXPECT_EQ(c.sensor()->image_type, static_cast<mi_u32>(MI_BAYER_6));
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    const std::vector<uint16_t> saved = samples_of(f);
    ASSERT_EQ(frame.size(), saved.size());
    EXPECT_EQ(frame[0], 63);
    for (size_t i = 1; i < saved.size(); ++i)
        ASSERT_EQ(frame[i], saved[i]) << i;
}

// Samples stored in two bytes under a white level below a byte's play at
// the level's depth, clipped to it.
TEST(DngDepth, WideSamplesUnderASmallWhiteLevelPlayAtItsDepth)
{
    TempFolder dir;
    const DngFrame f{32, 16, 12, 1};
    std::string file = file_text(write_dng(dir, "saved.dng", f));
    set_raw_tag(file, 50717, 63);
    ImageCamera c(dir.write("capture0001.dng", file));
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    EXPECT_EQ(c.sensor()->pixel_bits, 6u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    const std::vector<uint16_t> saved = samples_of(f);
    ASSERT_EQ(frame.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_EQ(frame[i], std::min<uint16_t>(saved[i], 63)) << i;
}

// Two cameras opening damaged files at once are each told of their own
// file's damage.
TEST(DngConcurrentOpen, EachCameraHearsOfItsOwnFile)
{
    TempFolder dir;
    const std::string saved = file_text(write_dng(dir, "good.dng", DngFrame{32, 16, 12, 1}));
    std::string rows = saved, width = saved;
    set_raw_tag(rows, 278, 0);
    set_tag(width, first_ifd(width), 256, 0);
    const std::string paths[2] = {dir.write("rows.dng", rows), dir.write("width.dng", width)};
    const std::string reasons[2] = {"its raw frame's TIFF directory is damaged (Bad value 0 for \"RowsPerStrip\" tag)",
                                    "its first TIFF directory is damaged (Computed scanline size is zero)"};
    std::atomic<int> mixed{0};
    auto open = [&](int k) {
        for (int i = 0; i < 40; ++i)
            mixed += refusal_of(paths[k]) != reasons[k];
    };
    std::thread other(open, 0);
    open(1);
    other.join();
    EXPECT_EQ(mixed.load(), 0);
}
