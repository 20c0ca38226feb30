// The raw snapshot formats: byte-exact CCR and DXR against hand-made files,
// the text tables' headers and footers, refusals, write failures, and every
// format opening again as a camera with the same samples.
#include "raw_file_rig.h"

#include "image_fixtures.h"
#include "temp_folder.h"

#include "colorpipe/image_description.h"
#include "colorpipe/raw_formats.h"
#include "devicelib/mi_imagetypes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Writes small frames with the snapshot writers into a temporary folder and checks the result in
// one of two ways: against expected bytes or text, or by opening the file again as a camera and
// comparing samples. The writers share their answers: 0 for success, 2 when the file cannot be
// created, 3 when writing fails and 5 for a pixel type the format refuses. The parameterized
// fixtures build on this one, so each test has a folder of its own and can also check which files
// are left in it.
class RawFormats : public ::testing::Test {
  protected:
    std::string at(const std::string &name) const { return dir.path() + "/" + name; }
    TempFolder dir;
};

// The expected bytes come from stored files and not from the writers, so a change in a writer's
// layout cannot alter both sides of the comparison at once.
std::string golden(const std::string &name)
{
    return read_file(std::string(VISTREL_TEST_DATA) + "/snapshots/" + name);
}

TEST_F(RawFormats, CcrAndDxrMatchTheHandMadeFiles)
{
    // The arguments after the frame are width, height, bits, type, phase and black level, here
    // phase 1 and black 42. The comparison takes in the whole file, so its length counts too.
    std::vector<uint8_t> frame = coded_frame16(4, 2);
    ASSERT_EQ(CreateCcrFile(at("a.ccr").c_str(), frame.data(), 4, 2, 10, MI_BAYER_10, 1, 42), 0);
    EXPECT_EQ(read_file(at("a.ccr")), golden("bayer10_4x2_phase1_black42.ccr"));
    ASSERT_EQ(CreateDxrFile(at("a.dxr").c_str(), frame.data(), 4, 2, 10, MI_BAYER_10, 1, 42), 0);
    EXPECT_EQ(read_file(at("a.dxr")), golden("bayer10_4x2_phase1.dxr"));
}

TEST_F(RawFormats, NullDataWritesTheHeaderAloneAndForeignTypesAreRefused)
{
    // With no pixel data the call still succeeds, and the file size is then exactly the header's:
    // 336 bytes for CCR and 64 for DXR.
    EXPECT_EQ(CreateCcrFile(at("h.ccr").c_str(), nullptr, 4, 2, 10, MI_BAYER_10, 1, 42), 0);
    EXPECT_EQ(fs::file_size(at("h.ccr")), 336u);
    EXPECT_EQ(CreateDxrFile(at("h.dxr").c_str(), nullptr, 4, 2, 10, MI_BAYER_10, 1, 42), 0);
    EXPECT_EQ(fs::file_size(at("h.dxr")), 64u);
    std::vector<uint8_t> rgb(4 * 2 * 3, 7);
    for (int type : {MI_RGB24, MI_BAYER_S12, MI_BAYER_STEREO}) {
        EXPECT_EQ(CreateCcrFile(at("rgb.ccr").c_str(), rgb.data(), 4, 2, 24, type, 0, 0), 5);
        EXPECT_EQ(CreateDxrFile(at("rgb.dxr").c_str(), rgb.data(), 4, 2, 24, type, 0, 0), 5);
    }
    // The refusal must come before anything is created, since not even an empty file may remain.
    EXPECT_FALSE(fs::exists(at("rgb.ccr")));
    EXPECT_FALSE(fs::exists(at("rgb.dxr")));
}

// The bits are what the caller passes, while bpp is what the footer must say: the width the
// samples are stored in. So 12 becomes 16 and 20 becomes 32, but 6 stays 6.
struct HexCase {
    int bits;
    int type;
    int bpp;
};
class HexFooter : public RawFormats, public ::testing::WithParamInterface<HexCase> {};

TEST_P(HexFooter, NamesTheStoredBitsPerSample)
{
    const HexCase &c = GetParam();
    // Four bytes a pixel is enough for the deepest case, 20 bits stored in 32; the shallower cases
    // read less of the buffer.
    std::vector<uint8_t> frame(2 * 1 * 4, 1);
    ASSERT_EQ(CreateHexFile(at("f.tab").c_str(), frame.data(), 2, 1, c.bits, c.type), 0);
    std::string text = read_file(at("f.tab"));
    std::string tail = "[CSV_FOOTERS]\nWidth = 2\nHeight = 1\nBpp = " + std::to_string(c.bpp);
    // Without this check a text shorter than the tail would make the unsigned subtraction below
    // wrap around, and substr would throw instead of giving a clear failure.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}
INSTANTIATE_TEST_SUITE_P(Depths, HexFooter,
                         ::testing::Values(HexCase{20, MI_BAYER_20, 32}, HexCase{6, MI_BAYER_6, 6},
                                           HexCase{12, MI_BAYER_12, 16}));

TEST_F(RawFormats, HexRowsAreTabSeparatedAndFourTwoZeroOddRowsHoldPairs)
{
    // 2 x 2 YUV-420: line 0 holds row 0, lines 1 and 2 two bytes per pixel of row 1.
    std::vector<uint8_t> yuv = {10, 11, 20, 21, 22, 23};
    ASSERT_EQ(CreateHexFile(at("y.tab").c_str(), yuv.data(), 2, 2, 16, MI_YUV420), 0);
    // The 23 characters are 6 for the first row, 12 for the second and 5 for the start of the
    // footer, so the check also proves that no third row follows.
    EXPECT_EQ(read_file(at("y.tab")).substr(0, 23), "10\t11\n20\t21\t22\t23\n[CSV_");
}

struct DeepHexCase {
    int bits;
    int type;
    std::vector<uint8_t> pixels; // two, exactly the frame's bytes
    const char *row;
};
void PrintTo(const DeepHexCase &c, std::ostream *os)
{
    *os << c.bits << " bits, type " << c.type;
}
class HexDeepPixels : public RawFormats, public ::testing::WithParamInterface<DeepHexCase> {};

// A pixel above 16 bits is read from its own bytes: a 24-bit colour pixel
// takes three, and no value reaches into the next pixel or past the frame.
TEST_P(HexDeepPixels, EachValueIsReadFromItsOwnPixel)
{
    const DeepHexCase &c = GetParam();
    std::vector<uint8_t> frame = c.pixels;
    ASSERT_EQ(CreateHexFile(at("d.tab").c_str(), frame.data(), 2, 1, c.bits, c.type), 0);
    std::string text = read_file(at("d.tab"));
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), std::string(c.row) + "\n");
}
// Bytes are combined lowest first: 1, 2, 3 give 1 + 2 x 256 + 3 x 65536 = 197121. A 48-bit pixel
// shows its first four bytes, 1 + 2 x 65536 = 131073, yet the next value starts six bytes on, at
// the 4.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HexDeepPixels,
    ::testing::Values(DeepHexCase{24, MI_RGB24, {1, 2, 3, 4, 5, 6}, "197121\t394500"},
                      DeepHexCase{32, MI_RGB32, {1, 2, 3, 4, 5, 6, 7, 8}, "67305985\t134678021"},
                      DeepHexCase{20, MI_BAYER_20, {0xFF, 0xFF, 0x0F, 0, 1, 0, 0, 0}, "1048575\t1"},
                      DeepHexCase{48, MI_RGB48, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, "131073\t327684"}));

// The header is the part of the second line before the creator note, and the first row is the only
// pixel row, as the frame is 2 x 1.
struct ItxCase {
    int bits;
    int type;
    int black;
    const char *header;
    const char *firstRow;
};
void PrintTo(const ItxCase &c, std::ostream *os)
{
    *os << c.bits << " bits, type " << c.type;
}
class ItxHeader : public RawFormats, public ::testing::WithParamInterface<ItxCase> {};

TEST_P(ItxHeader, NamesTheSampleTypeAndMaximum)
{
    const ItxCase &c = GetParam();
    // Two pixels whose bytes are 0xFF..: the 32-bit sample reads 4294967295.
    std::vector<uint8_t> frame(2 * 4, 0xFF);
    // Phase 2 is what appears as BGGR in the headers. The file is compared whole, so line order
    // and the closing line matter as well.
    ASSERT_EQ(CreateItxFile(at("i.itx").c_str(), frame.data(), 2, 1, c.bits, c.type, 2, c.black), 0);
    std::string expect = std::string("ITX[ITX]\n") + c.header + "  //  Creator: Vistrel\nITX[ITX]\n2 1 0 0\n" +
                         c.firstRow + "\nEnd-of-picture @\n";
    EXPECT_EQ(read_file(at("i.itx")), expect);
}
// The maximum follows from the bits: 4095 for 12, but 2047 when the type is signed. It does not
// limit the data, as the 12-bit row still prints 65535. Black is passed as 4 throughout and comes
// out as 0 for the colour types. MI_RGB32 prints three of its four bytes a pixel, so two pixels
// make six values.
INSTANTIATE_TEST_SUITE_P(
    Types, ItxHeader,
    ::testing::Values(ItxCase{8, MI_BAYER_8, 4, "2 0 BGGR uint8 4 255", "255 255"},
                      ItxCase{12, MI_BAYER_12, 4, "2 0 BGGR uint16 4 4095", "65535 65535"},
                      ItxCase{20, MI_BAYER_20, 4, "2 0 BGGR uint32 4 1048575", "4294967295 4294967295"},
                      ItxCase{32, MI_RGB32, 4, "2 0 BGGR uint8 0 255", "255 255 255 255 255 255"},
                      // A 16-bit RGB pixel is one word; a YCbCr or progressive-
                      // Bayer pixel two bytes; a 6-bit sample a byte.
                      ItxCase{16, MI_RGB565, 4, "2 0 BGGR uint16 0 65535", "65535 65535"},
                      ItxCase{16, MI_RGBX444, 4, "2 0 BGGR uint16 0 65535", "65535 65535"},
                      ItxCase{16, MI_YCBCR, 4, "2 0 BGGR uint8 0 255", "255 255 255 255"},
                      ItxCase{16, MI_BGRG, 4, "2 0 BGGR uint8 0 255", "255 255 255 255"},
                      ItxCase{6, MI_BAYER_6, 4, "2 0 BGGR uint8 4 63", "255 255"},
                      // Signed mosaics: all bits set is -1.
                      ItxCase{12, MI_BAYER_S12, 4, "2 0 BGGR int16 4 2047", "-1 -1"},
                      ItxCase{24, MI_BAYER_S24, 4, "2 0 BGGR int32 4 8388607", "-1 -1"}));

// Each format, written from a 10-bit Bayer frame, opens again as a camera
// with the same size, type, bits, phase and samples.
struct RoundTrip {
    // The extension selects the writer in write_format, and the reader is given nothing but this
    // path.
    const char *file;
    int phase;      // -1: the format keeps none
    bool keepsType; // the table's footer stores 16 bits for 9 to 16
};
class FormatRoundTrip : public RawFormats, public ::testing::WithParamInterface<RoundTrip> {};

// Dispatches on the extension, and whatever is not matched is written as RAW. The phase reaches
// the CCR, DXR and ITX writers but is ignored for the table and RAW, which is why their cases
// carry -1.
int write_format(const std::string &path, const std::vector<uint8_t> &frame, int w, int h, int phase)
{
    std::string ext = fs::path(path).extension().string();
    const unsigned char *d = frame.data();
    if (ext == ".ccr")
        return CreateCcrFile(path.c_str(), d, w, h, 10, MI_BAYER_10, phase, 0);
    if (ext == ".dxr")
        return CreateDxrFile(path.c_str(), d, w, h, 10, MI_BAYER_10, phase, 0);
    if (ext == ".itx")
        return CreateItxFile(path.c_str(), d, w, h, 10, MI_BAYER_10, phase, 0);
    if (ext == ".tab")
        return CreateHexFile(path.c_str(), d, w, h, 10, MI_BAYER_10);
    // RAW needs its side file for size, type and bits.
    int rc = CreateRawFile(path.c_str(), d, static_cast<unsigned>(frame.size()), nullptr, 1);
    // Takes off the last four characters, so s.raw gets s_info.txt beside it. This relies on an
    // extension of three letters.
    std::string info = path.substr(0, path.size() - 4) + "_info.txt";
    CStdStr<char> text;
    GetImageDescription(text, nullptr, nullptr, w, h, MI_BAYER_10, 10, 2, "", true, nullptr, 0, 1);
    // An error from the pixel file is returned first, and the side file is then not written at
    // all.
    return rc != 0 ? rc : CreateTxtFile(info.c_str(), text);
}

TEST_P(FormatRoundTrip, OpensAsACameraWithTheSameSamples)
{
    const RoundTrip &p = GetParam();
    const int w = 8, h = 6;
    std::vector<uint8_t> frame = coded_frame16(w, h);
    std::string path = at(p.file);
    ASSERT_EQ(write_format(path, frame, w, h, p.phase), 0);
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr) << p.file;
    EXPECT_EQ(c.sensor()->width, static_cast<unsigned>(w));
    EXPECT_EQ(c.sensor()->height, static_cast<unsigned>(h));
    // The table brings a 10-bit frame back with 16 bits, so type and bits are skipped for it; size
    // and samples are still compared.
    if (p.keepsType) {
        EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
        EXPECT_EQ(c.sensor()->pixel_bits, 10u);
    }
    // The camera shows the phase in register 2. The negative marker must not reach the cast, where
    // it would turn into a huge unsigned number.
    if (p.phase >= 0) {
        EXPECT_EQ(c.image()->regs[2], static_cast<mi_u32>(p.phase));
    }
    std::vector<uint8_t> out;
    ASSERT_EQ(c.grab(out), 0);
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(sample16(out, i), sample16(frame, i)) << p.file << " sample " << i;
}
// The three phases are all different and none is zero, so a reader that ignored the stored phase
// would fail.
INSTANTIATE_TEST_SUITE_P(Formats, FormatRoundTrip,
                         ::testing::Values(RoundTrip{"s.ccr", 1, true}, RoundTrip{"s.dxr", 2, true},
                                           RoundTrip{"s.itx", 3, true}, RoundTrip{"s.tab", -1, false},
                                           RoundTrip{"s.raw", -1, true}));

TEST_F(RawFormats, OddDxrKeepsTheHeaderSizeAndReadsBack)
{
    std::vector<uint8_t> frame = coded_frame16(5, 3);
    ASSERT_EQ(CreateDxrFile(at("odd.dxr").c_str(), frame.data(), 5, 3, 10, MI_BAYER_10, 0, 0), 0);
    // The size 5 x 3 is cut to the even 4 x 2, leaving 8 samples of two bytes: 64 + 16 = 80 bytes
    // in the file.
    EXPECT_EQ(fs::file_size(at("odd.dxr")), 64u + 4 * 2 * 1 * 2);
    ImageCamera c(at("odd.dxr"));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 4u);
    EXPECT_EQ(c.sensor()->height, 2u);
    std::vector<uint8_t> out;
    ASSERT_EQ(c.grab(out), 0);
    // Index 7 is row 1, column 3 of the cut frame, but row 1, column 2 of the 5-wide source. The
    // value 104 therefore shows that the writer skipped the dropped column at the end of row 0.
    EXPECT_EQ(sample16(out, 4 + 3), 100 + 3 + 1); // row 1, column 3
}

// ---- write failures ----------------------------------------------------------

using Writer = int (*)(const char *path);
// Built on the first call and then shared, so the reference stays valid for all the writers. The
// frame has to produce more output than the file size limit allows, otherwise a limited write
// would succeed and answer 0.
const std::vector<uint8_t> &big_frame()
{
    static const std::vector<uint8_t> f = coded_frame16(64, 64);
    return f;
}
// This and the next five functions fix everything but the path, which gives the different writers
// one signature and lets a single table run them all.
int raw_writer(const char *p)
{
    return CreateRawFile(p, big_frame().data(), static_cast<unsigned>(big_frame().size()), nullptr, 1);
}
int hex_writer(const char *p)
{
    return CreateHexFile(p, big_frame().data(), 64, 64, 10, MI_BAYER_10);
}
int itx_writer(const char *p)
{
    return CreateItxFile(p, big_frame().data(), 64, 64, 10, MI_BAYER_10, 0, 0);
}
int ccr_writer(const char *p)
{
    return CreateCcrFile(p, big_frame().data(), 64, 64, 10, MI_BAYER_10, 0, 0);
}
int dxr_writer(const char *p)
{
    return CreateDxrFile(p, big_frame().data(), 64, 64, 10, MI_BAYER_10, 0, 0);
}
int txt_writer(const char *p)
{
    return CreateTxtFile(p, CStdStr<char>(std::string(20000, 'x')));
}

class WriteFailure : public RawFormats, public ::testing::WithParamInterface<Writer> {};

TEST_P(WriteFailure, FullDeviceAnswersThree)
{
    // This Linux device can be opened but fails each write as if the disk were full, so the answer
    // must be 3 and not 2. Buffered output may meet the error as late as the final flush or close,
    // so a writer has to check those too.
    EXPECT_EQ(GetParam()("/dev/full"), 3);
}

TEST_P(WriteFailure, FileSizeLimitAnswersThreeAndLeavesNoFile)
{
    std::string path = at("limited.out");
    // Here the file can be created and the failure comes partway through, so there is partial
    // output that the writer must remove before it returns.
    EXPECT_EQ(with_small_file_limit([&] { return GetParam()(path.c_str()); }), 3);
    EXPECT_TRUE(fs::is_empty(dir.path())) << "neither the file nor its temporary stays";
}
INSTANTIATE_TEST_SUITE_P(Writers, WriteFailure,
                         ::testing::Values(raw_writer, hex_writer, itx_writer, ccr_writer, dxr_writer, txt_writer));

TEST_F(RawFormats, UncreatableFileAnswersTwo)
{
    // The parent folders do not exist, so opening fails before any data is written; that is what
    // separates answer 2 from answer 3.
    std::string missing = at("no/such/folder/x.ccr");
    EXPECT_EQ(raw_writer(missing.c_str()), 2);
    EXPECT_EQ(ccr_writer(missing.c_str()), 2);
    EXPECT_EQ(itx_writer(missing.c_str()), 2);
}

TEST_F(RawFormats, RewritingReplacesTheOldFileWhole)
{
    // The old file is far longer than the two new bytes, so any of it left behind would show in
    // the content check. The entry count then confirms that no second file stays in the folder.
    std::string path = dir.write("r.raw", std::string(5000, 'z'));
    const unsigned char two[2] = {1, 2};
    ASSERT_EQ(CreateRawFile(path.c_str(), two, 2, nullptr, 1), 0);
    EXPECT_EQ(read_file(path), std::string("\x01\x02", 2));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

} // namespace
