// Files without a header: raw dumps with and without a side file, text
// values (CSV and the like) and ITX text, and how the reader is chosen.
#include "scoped_env.h"

#include "image_fixtures.h"
#include "locale_scope.h"
#include "temp_folder.h"

#include "devicelib/mi_reglookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Google Test builds a new fixture object for each test, so a test's dumps and side files land in
// its own folder member and can reuse names such as frame.bin.
class ImageFileText : public ::testing::Test {
  protected:
    TempFolder dir;
};

// Takes 32 bits so that a caller can pass a shifted sample straight in; only the low 16 bits take
// part. 0x03FF becomes 0xFF03, and 0x3FF << 6 = 0xFFC0 becomes 0xC0FF.
uint16_t swap16(uint32_t v)
{
    return static_cast<uint16_t>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

// ---- raw dumps ------------------------------------------------------------------------

struct RawCase {
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // letters and digits.
    const char *name;
    int bits;                       // of the samples in the file: 10 or 12
    uint16_t (*encode)(uint32_t v); // how the board stored a sample in its word
    mi_u32 type;
};

// Google Test finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would show up as raw bytes, function pointer included.
void PrintTo(const RawCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFileRawWords : public ImageFileText, public ::testing::WithParamInterface<RawCase> {};

// A 614,400-byte dump is a 640 x 480 frame of 16-bit words; where the
// samples sit in their words is told by the bits no word uses.
TEST_P(ImageFileRawWords, WordsAreBroughtDownToTheirLowBits)
{
    const RawCase &tc = GetParam();
    // One past the largest sample: 1024 for 10 bits, 4096 for 12. Since 7 is odd, i * 7 modulo a
    // power of two runs through each value below it, so the 307,200 words together set every
    // sample bit and leave just the layout's unused bits clear.
    const uint32_t range = 1u << tc.bits;
    std::vector<uint16_t> words(640 * 480);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = tc.encode(static_cast<uint32_t>(i * 7) % range);
    ImageCamera c(dir.write("frame.bin", le16_words(words)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 640u);
    EXPECT_EQ(c.sensor()->height, 480u);
    EXPECT_EQ(c.sensor()->image_type, tc.type);
    EXPECT_EQ(c.sensor()->pixel_bits, tc.bits == 10 ? 10u : 12u);
    EXPECT_EQ(c.sensor()->buffer_size, 614400u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // Checks both ends and a wrap: sample 146 is 1022, the last before the 10-bit sequence starts
    // over, and sample 307199 is 1017 with 10 bits and 4089 with 12. A slip in the shift or the
    // byte order changes these values.
    for (size_t i : {size_t{0}, size_t{1}, size_t{146}, size_t{307199}})
        EXPECT_EQ(sample16(frame, i), (i * 7) % range) << "sample " << i;
}

// Each layout leaves a different set of bits clear, which is what tells them apart. As the words
// are read from the file, a full sample is 0x03FF, 0x0FFF, 0xFFC0, 0xFFF0, 0xFF03, 0xFF0F, 0xC0FF
// and 0xF0FF, in the order of the list. The lambdas capture nothing, so they convert to the plain
// function pointer in RawCase.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageFileRawWords,
    ::testing::Values(RawCase{"Plain10", 10, [](uint32_t v) { return static_cast<uint16_t>(v); }, MI_BAYER_10},
                      RawCase{"Plain12", 12, [](uint32_t v) { return static_cast<uint16_t>(v); }, MI_BAYER_12},
                      RawCase{"High10", 10, [](uint32_t v) { return static_cast<uint16_t>(v << 6); }, MI_BAYER_10},
                      RawCase{"High12", 12, [](uint32_t v) { return static_cast<uint16_t>(v << 4); }, MI_BAYER_12},
                      RawCase{"Swapped10", 10, [](uint32_t v) { return swap16(v); }, MI_BAYER_10},
                      RawCase{"Swapped12", 12, [](uint32_t v) { return swap16(v); }, MI_BAYER_12},
                      RawCase{"SwappedHigh10", 10, [](uint32_t v) { return swap16(v << 6); }, MI_BAYER_10},
                      RawCase{"SwappedHigh12", 12, [](uint32_t v) { return swap16(v << 4); }, MI_BAYER_12}),
    [](const ::testing::TestParamInfo<RawCase> &info) { return info.param.name; });

// A frame of 24 MiB is repacked a piece at a time: the words on both sides
// of a piece's edge and the frame's last word are brought down like the rest.
TEST_F(ImageFileText, WordsOfALargeFrameAreAllBroughtDown)
{
    // The frame has 12,582,912 words, and edge is word 8,388,608, the first one after 16 MiB. A
    // piece of that size ends at edge - 1, and the remaining 8 MiB form a shorter second piece.
    const size_t words = 4096 * 3072, edge = (16u << 20) / 2;
    std::string path = dir.write("large.raw");
    // Growing the file this way fills it with zero bytes, so just the three words of interest need
    // writing.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(words * 2)), 0);
    {
        // Opened for reading as well as writing because writing alone would empty the file again.
        // The inner block closes the stream, and so flushes it, before the camera opens the path.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // The bytes C0 FF are the little-endian word 0xFFC0, a full 10-bit sample shifted up by
        // six. With the other words zero, the low six bits are unused throughout the file, so the
        // samples are taken as sitting high in their words.
        for (size_t i : {edge - 1, edge, words - 1})
            f.seekp(static_cast<std::streamoff>(i * 2)).write("\xC0\xFF", 2);
        ASSERT_TRUE(f.good());
    }
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    for (size_t i : {edge - 1, edge, words - 1})
        EXPECT_EQ(sample16(frame, i), 0x3FFu) << "word " << i;
    // The neighbour was never written, so a nonzero value here would mean that repacking had moved
    // or smeared a word at the edge.
    EXPECT_EQ(sample16(frame, edge + 1), 0u);
}

TEST_F(ImageFileText, WordsUsingEveryBitAreYcbcr)
{
    std::vector<uint16_t> words(640 * 480);
    // The factor is odd, so the first 65,536 products cover each 16-bit value once. No bit stays
    // clear across the dump, which rules out the 10-bit and 12-bit layouts.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i * 40503);
    ImageCamera c(dir.write("frame.raw", le16_words(words)));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_YCBCR);
    // A YCbCr pixel has two components, so it takes two clocks where a Bayer pixel takes one.
    EXPECT_EQ(c.cam->context->clocksPerPixel, 2u);
}

TEST_F(ImageFileText, ByteDumpsOfAKnownSizeAreEightBitBayer)
{
    // 307,200 bytes is 640 x 480 at one byte a pixel, half the size of the 16-bit dump of the same
    // frame.
    std::string bytes(307200, '\0');
    // The pattern repeats after 251 bytes, which does not divide the 640-byte row, so a frame with
    // rows out of place would not match. Byte 1000 is 1000 - 3 * 251 = 247, above 127, so the
    // comparison also needs unsigned bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251);
    ImageCamera c(dir.write("frame.raw", bytes));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_8);
    EXPECT_EQ(c.sensor()->width, 640u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    EXPECT_EQ(frame[1000], 1000 % 251);
}

TEST_F(ImageFileText, DumpsOfNoKnownSizeGetASquareishTenBitFrame)
{
    // The square root of 666.7 is 25.8, which rounds down to 24. The 1000 bytes hold 500 words,
    // enough for 20 full rows of 24; those take 960 bytes and the last 40 are left over.
    ImageCamera c(dir.write("odd.raw", std::string(1000, '\x01')));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
    EXPECT_EQ(c.sensor()->width, 24u) << "sqrt(1000 * 2 / 3) rounded down to 8";
    EXPECT_EQ(c.sensor()->height, 20u);
}

struct DwordCase {
    const char *name;
    // Gives the word at index i of the dump, before it is written low byte first.
    uint32_t (*word)(size_t i);
    mi_u32 type;
};

void PrintTo(const DwordCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFileRawDwords : public ImageFileText, public ::testing::WithParamInterface<DwordCase> {};

// 160 x 130 frames of 32-bit words: a size only the 32-bit guess matches.
TEST_P(ImageFileRawDwords, ThirtyTwoBitWordsAreTold)
{
    std::string bytes;
    // 160 * 130 * 4 makes 83,200 bytes. The size settles the dimensions, and the pattern of bits
    // in the words settles the type.
    for (size_t i = 0; i < 160 * 130; ++i)
        put_le32(bytes, GetParam().word(i));
    ImageCamera c(dir.write("deep.bin", bytes));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 160u);
    EXPECT_EQ(c.sensor()->height, 130u);
    EXPECT_EQ(c.sensor()->image_type, GetParam().type);
}

// Copies the bits of the float instead of converting its value, so that put_le32 can store them:
// 0.5f gives 0x3F000000, not 0. memcpy is the way to do this without breaking the aliasing rules.
uint32_t float_bits(float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// Each generator leaves one recognisable trace. "Twenty" climbs to 20799 * 33 = 686,367, which
// needs bit 19 but nothing above it. "PackedYcbcr10" keeps the top ten bits of each 16-bit half
// and clears the low six. "Floats" holds the bit patterns of 0.5 to 99.5. "Pixels" has 0xFF in the
// top byte of every word while the lower three vary.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageFileRawDwords,
    ::testing::Values(
        DwordCase{"Twenty", [](size_t i) { return static_cast<uint32_t>(i * 33) & 0xFFFFF; }, MI_BAYER_20},
        DwordCase{"PackedYcbcr10", [](size_t i) { return static_cast<uint32_t>(i * 0x4C01C400u) & 0xFC00FC00u; },
                  MI_YCBCR_10},
        DwordCase{"Floats", [](size_t i) { return float_bits(static_cast<float>(i % 100) + 0.5f); }, MI_BAYER_12},
        DwordCase{"Pixels", [](size_t i) { return 0xFF000000u | static_cast<uint32_t>(i * 2654435761u); }, MI_RGB32}),
    [](const ::testing::TestParamInfo<DwordCase> &info) { return info.param.name; });

TEST_F(ImageFileText, FloatSamplesAreScaledIntoTwelveBits)
{
    std::string bytes;
    // Two words set the extremes and the rest are zero, so the range is known exactly: 100 - (-28)
    // = 128, or 32 steps of the 12-bit scale for each unit. Zero then lands at 28 * 32 = 896.
    for (size_t i = 0; i < 160 * 130; ++i)
        put_le32(bytes, float_bits(i == 0 ? -28.0f : i == 1 ? 100.0f : 0.0f));
    ImageCamera c(dir.write("float.bin", bytes));
    ASSERT_NE(c.cam, nullptr);
    ASSERT_EQ(c.sensor()->image_type, MI_BAYER_12);
    // Range 128 scales to 4096: -28 is 0, 0 is 896, 100 is 4096 clamped to 4095.
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    EXPECT_EQ(sample16(frame, 0), 0);
    EXPECT_EQ(sample16(frame, 1), 4095);
    EXPECT_EQ(sample16(frame, 2), 896);
}

TEST_F(ImageFileText, TheSideFileGivesSizeTypeBitsAndPhase)
{
    // 320 x 960 words are 614,400 bytes, the very size that is read as 640 x 480 when no side file
    // is present. The dimensions expected below can therefore come from the side file alone.
    std::vector<uint16_t> words(320 * 960);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i % 4096);
    std::string path = dir.write("frame.bin", le16_words(words));
    // The side file is found by the dump's name with its extension replaced by _info.txt. Both '='
    // and ':' separate a key from its value, and the Width inside the FuseID line must not replace
    // the 320 read earlier.
    dir.write("frame_info.txt", "Width = 320\nHeight : 960\nFormat = Bayer 12\noutput = 16\nBGGR\n"
                                "FuseID: Width = 8\n");
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 320u);
    EXPECT_EQ(c.sensor()->height, 960u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_12);
    EXPECT_EQ(c.sensor()->pixel_bits, 12u) << "16-bit words of a 12-bit kind hold 12 bits";
    EXPECT_EQ(c.sensor()->pixel_bytes, 2u);
    EXPECT_EQ(c.cam->context->bitsPerClock, 12u);
    EXPECT_STREQ(c.image()->infoPath, (dir.path() + "/frame_info.txt").c_str());
    // Register 2 carries the pixel order, and its value 2 is the side file's BGGR.
    EXPECT_STREQ(c.sensor()->regs[2].unique_desc, "PIXEL_ORDER");
    EXPECT_EQ(c.image()->regs[2], 2u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // Index 5000 is past the first wrap of the pattern, so the expected sample is 5000 - 4096 =
    // 904.
    EXPECT_EQ(sample16(frame, 5000), 5000 % 4096);
}

TEST_F(ImageFileText, SideFileWordsAreReadWithoutCaseAndInCNotation)
{
    std::string path = dir.write("hex.raw", std::string(64 * 2, '\x10'));
    // 0x8 is hexadecimal and 010 is octal, so both sides are 8; read as decimal, 010 would give a
    // height of 10. The keys, the format and the pattern word are spelled in mixed case, and
    // "ycbycr" still gives order 1.
    dir.write("hex_info.txt", "width = 0x8\nHEIGHT = 010\nformat = YUV 4:2:0\nOUTPUT = 8\nycbycr\n"
                              "demo_far.sdat\n");
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 8u);
    EXPECT_EQ(c.sensor()->height, 8u);
    EXPECT_EQ(c.sensor()->image_type, MI_YUV420);
    EXPECT_EQ(c.image()->regs[2], 1u);
    EXPECT_EQ(c.sensor()->far1_sensor, nullptr) << "an absent far description leaves the camera as it was";
}

// Each pattern word of the side file gives its own pixel order: the Bayer
// phases and the YCbCr component orders, 0 to 3 in their published order.
struct OrderWord {
    // Written into the side file on a line of its own, and also used as the test's name.
    const char *word;
    // The value expected in the PIXEL_ORDER register. Bayer phases and YCbCr orders share the
    // codes 0 to 3, so a code has meaning only together with the image type.
    mi_u32 order;
};

class SideFileOrder : public ImageFileText, public ::testing::WithParamInterface<OrderWord> {};

TEST_P(SideFileOrder, PatternWordIsThePixelOrder)
{
    std::string path = dir.write("o.raw", std::string(8 * 4, '\x10'));
    // There is no Format line here: the pattern word alone has to set the order. 8 x 4 pixels at 8
    // bits match the 32 bytes of the dump.
    dir.write("o_info.txt", std::string("Width = 8\nHeight = 4\noutput = 8\n") + GetParam().word + "\n");
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr);
    EXPECT_STREQ(c.sensor()->regs[2].unique_desc, "PIXEL_ORDER");
    EXPECT_EQ(c.image()->regs[2], GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(Words, SideFileOrder,
                         ::testing::Values(OrderWord{"GRBG", 0}, OrderWord{"RGGB", 1}, OrderWord{"BGGR", 2},
                                           OrderWord{"GBRG", 3}, OrderWord{"CbYCrY", 0}, OrderWord{"YCbYCr", 1},
                                           OrderWord{"CrYCbY", 2}, OrderWord{"YCrYCb", 3}),
                         [](const auto &info) { return std::string(info.param.word); });

// The side file names the far sensor's description in the sensor-data
// folder; the camera keeps the far sensor's record, not its registers.
TEST_F(ImageFileText, SideFileNamesAFarSensor)
{
    // Has to be set before the camera is opened, because the sensor_data folder is looked up under
    // MI_HOME while the side file is being read.
    ScopedEnv home("MI_HOME", dir.path());
    std::filesystem::create_directories(dir.path() + "/sensor_data");
    // The description has a nonzero ship address and one register on purpose: the checks for a
    // null regs and a zero ship_addr then show that these were dropped, not that there was nothing
    // to keep.
    dir.write("sensor_data/far_head.sdat", "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1010\"\nWIDTH = 320\n"
                                           "SHIP_BASE_ADDRESS = 0x20\n[END]\n[REGISTERS]\n"
                                           "GAIN = {0x10, C, 0xFF, RW, 0, \"Gain\", \"\"}\n[END]\n");
    std::string path = dir.write("far.raw", std::string(64 * 2, '\x10'));
    // No folder called "somewhere" exists. The file is still found, so its name is looked up in
    // sensor_data and the folder in front of it does not count.
    dir.write("far_info.txt", "width = 8\nheight = 8\nformat = YUV 4:2:0\noutput = 8\nycbycr\n"
                              "somewhere/far_head.sdat\n");
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr);
    const _mi_sensor_t *far = c.sensor()->far1_sensor;
    ASSERT_NE(far, nullptr);
    EXPECT_STREQ(far->sensor_name, "NV1010");
    EXPECT_EQ(far->width, 320u);
    EXPECT_EQ(far->regs, nullptr);
    EXPECT_EQ(far->ship_addr, 0u);
    EXPECT_EQ(_registerLookup(c.cam, -1, "SENSOR.GAIN"), nullptr) << "an image-file camera merges no far registers";
}

TEST_F(ImageFileText, AnUnknownFormatMakesTheFileReadAsWithoutASideFile)
{
    std::string path = dir.write("frame.bin", std::string(614400, '\0'));
    // 320 x 960 at 16 bits would fit the 614,400 bytes, so a width of 640 shows that the whole
    // side file was dropped, size included, and not just the format it could not name.
    dir.write("frame_info.txt", "Width = 320\nHeight = 960\nFormat = Bayer 13\noutput = 16\n");
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 640u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
}

TEST_F(ImageFileText, SideFilesThatDoNotDescribeTheDumpAreRefused)
{
    std::string path = dir.write("frame.bin", std::string(1024, '\0'));
    // One reason for refusal in each: no width; 64 x 64 = 4096 bytes from a dump of 1024; an
    // output width of 99 bits, although 8 x 8 would fit; and 65536 x 65536, whose product is 2^32
    // and would wrap to 0 in 32 bits, making the frame look small enough.
    for (const char *side : {"Height = 16\noutput = 8\n", "Width = 64\nHeight = 64\noutput = 8\n",
                             "Width = 8\nHeight = 8\noutput = 99\n", "Width = 65536\nHeight = 65536\noutput = 16\n"}) {
        // The side file is replaced on each pass while the dump stays the same, and the camera of
        // the pass before is already gone, since it lives inside the loop body.
        dir.write("frame_info.txt", side);
        ImageCamera c(path);
        EXPECT_EQ(c.rc, 1) << side;
        EXPECT_EQ(c.cam, nullptr) << side;
    }
}

TEST_F(ImageFileText, AnEmptyDumpIsRefused)
{
    ImageCamera c(dir.write("empty.raw", ""));
    EXPECT_EQ(c.rc, 1);
}

// ---- text values ------------------------------------------------------------------

TEST_F(ImageFileText, AFooterGivesSizeAndDepth)
{
    // The keys are written in three styles of case and are all understood. Four values at 8 bits
    // fill a 2 x 2 frame of four bytes with a stride of 2.
    ImageCamera c(dir.write("v.csv", "1 2 3 4\n[CSV_FOOTERS]\nWidth = 2\nheight = 2\nBPP = 8\n"));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 2u);
    EXPECT_EQ(c.sensor()->height, 2u);
    EXPECT_EQ(c.image()->format, 1u);
    EXPECT_EQ(c.image()->stride, 2u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame, 4), 0);
    EXPECT_EQ(frame, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(ImageFileText, ATokenOnlyHexadecimalCanReadMakesTheFileHexadecimal)
{
    // FF cannot be decimal, and that changes how the token before it is read as well: "10" becomes
    // 16 instead of 10.
    ImageCamera c(dir.write("h.csv", "10, FF\n"));
    ASSERT_NE(c.cam, nullptr);
    ASSERT_NE(c.image()->data, nullptr);
    EXPECT_EQ(c.image()->data[0], 16);
    EXPECT_EQ(c.image()->data[1], 255);
}

TEST_F(ImageFileText, RowsComeFromTheValuesOnALine)
{
    std::string text = "# a comment line\n";
    for (int y = 0; y < 3; ++y) {
        // Values run from 300 to 300 + 200 + 50 = 550, above 511, so ten bits are needed. Commas
        // join the six values of a row and a newline ends it; the comment line on top must not
        // count as a row.
        for (int x = 0; x < 6; ++x)
            text += std::to_string(100 * y + 10 * x + 300) + (x < 5 ? "," : "\n");
    }
    ImageCamera c(dir.write("rows.csv", text));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 6u);
    EXPECT_EQ(c.sensor()->height, 3u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10) << "largest 550";
    EXPECT_EQ(c.image()->format, 0u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // Sample 7 is the second value of the second row, 300 + 100 + 10, which confirms that rows
    // follow each other with no gap.
    EXPECT_EQ(sample16(frame, 7), 410);
}

TEST_F(ImageFileText, ValuesAloneFindAKnownFrameSize)
{
    std::string one, two;
    // One value to a line says nothing about the width, so the 6336 values are matched by their
    // count to 88 x 72. The largest is 999, hence ten bits.
    for (int i = 0; i < 88 * 72; ++i)
        one += std::to_string(i % 1000) + "\n";
    // Twice as many values for the same frame means two to a pixel, which is read as YCbCr. None
    // is above 199, so they fit in bytes.
    for (int i = 0; i < 2 * 88 * 72; ++i)
        two += std::to_string(i % 200) + "\n";
    ImageCamera c(dir.write("one.tab", one));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 88u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
    ImageCamera y(dir.write("two.txt", two));
    ASSERT_NE(y.cam, nullptr);
    EXPECT_EQ(y.sensor()->width, 88u);
    EXPECT_EQ(y.sensor()->image_type, MI_YCBCR);
    ImageCamera d(dir.write("few.csv", "1\n2\n3\n"));
    ASSERT_NE(d.cam, nullptr);
    EXPECT_EQ(d.sensor()->width, 640u) << "the default frame";
    EXPECT_EQ(d.sensor()->height, 480u);
}

TEST_F(ImageFileText, NegativeValuesAreClampedToTheSignedRange)
{
    // The -5 makes the file a signed one, so 40000 is cut to 32767, the largest signed 16-bit
    // value, even though Bpp says 12. In the grabbed frame the negative sample appears as 0, and
    // 1000 passes through unchanged.
    ImageCamera c(dir.write("neg.csv", "-5 40000 1000 7\n[CSV_FOOTERS]\nWidth = 2\nHeight = 2\nBpp = 12\n"));
    ASSERT_NE(c.cam, nullptr);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame, 8), 0);
    EXPECT_EQ(sample16(frame, 0), 0);
    EXPECT_EQ(sample16(frame, 1), 32767);
    EXPECT_EQ(sample16(frame, 2), 1000);
}

TEST_F(ImageFileText, TextFilesTakeTheSideFileSize)
{
    // The text has its six values on one line, so the two rows of three come from the side file.
    // So does the depth: the largest value is 6, yet the sensor gets 10 bits in 2-byte pixels.
    std::string path = dir.write("s.csv", "1 2 3 4 5 6\n");
    dir.write("s_info.txt", "Width = 3\nHeight = 2\nFormat = Bayer 10\noutput = 16\n");
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 3u);
    EXPECT_EQ(c.sensor()->height, 2u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
    EXPECT_EQ(c.sensor()->pixel_bits, 10u);
    EXPECT_EQ(c.sensor()->pixel_bytes, 2u);
}

TEST_F(ImageFileText, UnknownExtensionsAreSniffed)
{
    // Digits, commas, spaces, a tab, a carriage return and a 0x prefix all pass as text. The width
    // of 640 is the default frame that text with too little to go on receives.
    ImageCamera text(dir.write("values.dat", "1, 2, 3\r\n0x4 5\t6\n"));
    ASSERT_NE(text.cam, nullptr);
    EXPECT_EQ(text.sensor()->width, 640u) << "read as text values";
    // Twelve characters, of which just the Z is out of place. The data size of 12 shows that the
    // bytes were kept as they are, not parsed into four numbers.
    std::string bytes = "1, 2, 3, 4 Z";
    ImageCamera raw(dir.write("values.dump", bytes));
    ASSERT_NE(raw.cam, nullptr);
    EXPECT_EQ(raw.image()->dataSize, 12u) << "one byte outside the set makes it a raw dump";
    // The footer is honoured here, so an upper-case extension selects the text reader just as .csv
    // does.
    ImageCamera upper(dir.write("UPPER.CSV", "1 2 3 4\n[CSV_FOOTERS]\nWidth = 2\nHeight = 2\nBpp = 8\n"));
    ASSERT_NE(upper.cam, nullptr);
    EXPECT_EQ(upper.sensor()->width, 2u);
}

// ---- ITX -------------------------------------------------------------------------

TEST_F(ImageFileText, TheItxHeaderGivesPatternPedestalAndWhiteLevel)
{
    // The header sits between the two ITX[ITX] lines, and the second may carry further text. After
    // it come the size and then the values, split by spaces or commas. Lines starting with ';' or
    // '!' and blank lines are skipped, even between values.
    ImageCamera c(dir.write("h.itx", "ITX[ITX]\n; written by a test\n\n0 0 RGGB uint16 64 1023\nITX[ITX] end\n"
                                     "4 2\n10 20 30 40\n! a comment inside the values\n50,60,70,1000\n"));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 4u);
    EXPECT_EQ(c.sensor()->height, 2u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10) << "the white level 1023 is the largest value";
    EXPECT_STREQ(c.sensor()->regs[1].unique_desc, "DATA_PEDESTAL");
    EXPECT_EQ(c.image()->regs[1], 64u) << "in the frame's own 10-bit scale";
    EXPECT_STREQ(c.sensor()->regs[2].unique_desc, "PIXEL_ORDER");
    EXPECT_EQ(c.image()->regs[2], 1u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    // Sample 4 is the first value after the comment line, so a comment taken for data would shift
    // it.
    EXPECT_EQ(sample16(frame, 4), 50);
    EXPECT_EQ(sample16(frame, 7), 1000);
}

TEST_F(ImageFileText, ItxWithoutAHeaderIsSizeThenValues)
{
    // With no header the first numbers are width and height. Nothing gives a white level, so the
    // depth follows the values: 9 is the largest, which makes an 8-bit frame of one byte a pixel.
    ImageCamera c(dir.write("p.itx", "# comment\n3 1\n7 8 9\n"));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 3u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_8);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    EXPECT_EQ(frame, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_STREQ(c.sensor()->regs[1].unique_desc, "") << "no white level, no pedestal register";
}

TEST_F(ImageFileText, RealItxSamplesAreCountedAndRoundedAsReals)
{
    // Rounding goes to the nearest whole number: 1.4 to 1, 2.6 to 3, 3.5 to 4 and -1.2 to -1. The
    // wide words keep the negative sample as a 16-bit two's complement value, hence the cast
    // below, while the byte data holds 0 for it.
    ImageCamera c(dir.write("r.itx", "ITX[ITX]\n0 0 GRBG float 0 0\nITX[ITX]\n2 2\n1.4 2.6 3.5 -1.2\n"));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 2u);
    ASSERT_NE(c.image()->wide, nullptr);
    EXPECT_EQ(c.image()->wide[0], 1);
    EXPECT_EQ(c.image()->wide[1], 3);
    EXPECT_EQ(c.image()->wide[2], 4);
    EXPECT_EQ(static_cast<int16_t>(c.image()->wide[3]), -1);
    EXPECT_EQ(c.image()->data[3], 0);
}

// Real samples and a real pedestal in a locale that writes a decimal comma:
// the frame is the one the C locale reads.
struct ItxNumberCase {
    const char *name;
    const char *file; // with '#' for the number
    // One text for each spelling of the number that is tried, in the form built by seen().
    std::array<std::string, 3> expected;
    friend void PrintTo(const ItxNumberCase &c, std::ostream *os) { *os << c.name; }
};

class ItxNumbers : public ImageFileText, public testing::WithParamInterface<std::tuple<const char *, ItxNumberCase>> {
  protected:
    // The image type, the pedestal register and the grabbed frame's bytes.
    NumberSeen seen(const ItxNumberCase &c, const char *number)
    {
        // The file is written anew for each spelling, with the number put in place of '#'.
        ImageCamera camera(dir.write("n.itx", NumberIn(c.file, number)));
        std::vector<uint8_t> frame;
        // A camera that does not open or a grab that fails yields a text no case expects, so the
        // comparison fails instead of the test reading through a null camera.
        if (!camera.cam || camera.grab(frame) != 0)
            return {{}, "not played", {}};
        std::string text = std::to_string(camera.sensor()->image_type) + ":" + std::to_string(camera.image()->regs[1]);
        for (uint8_t byte : frame)
            text += " " + std::to_string(byte);
        return {{}, text, {}};
    }
};

TEST_P(ItxNumbers, ReadAsInTheCLocale)
{
    const auto &[locale, c] = GetParam();
    ExpectAsInTheCLocale(locale, c.expected, [&](const char *number) { return seen(c, number); });
}

// A text reads as type, colon, register 1, then the frame's bytes. "2:2 10 0 20 0" is type 2 with
// a pedestal of 2 and the samples 10 and 20, each stored in two bytes, low byte first. The first
// case puts the number among the samples, the second in the header's pedestal field.
const std::vector<ItxNumberCase> kItxNumbers = {
    {"RealSamples",
     "ITX[ITX]\n0 0 GRBG float 0 0\nITX[ITX]\n2 2\n# 7, #, 7\n",
     {"1:42 3 7 3 7", "1:42 0 7 0 7", "1:42 0 7 0 7"}},
    {"HeaderPedestal",
     "ITX[ITX]\n0 0 RGGB uint16 # 1023\nITX[ITX]\n2 1\n10 20\n",
     {"2:2 10 0 20 0", "2:0 10 0 20 0", "2:0 10 0 20 0"}},
};

INSTANTIATE_TEST_SUITE_P(Files, ItxNumbers, LocalesTimes(kItxNumbers), LocaleCaseName<ItxNumberCase>);

// Unsigned 32-bit words are a 20-bit mosaic's; signed ones the signed
// 24-bit mosaic's, whose negative samples keep their sign.
TEST_F(ImageFileText, ThirtyTwoBitItxSamplesAreTwentyBitBayerOrSigned)
{
    // Both passes use the same values, so only the sample type in the header differs. 70000 does
    // not fit in 16 bits, which shows that whole 32-bit words are carried. As an unsigned word, -5
    // is 0xFFFFFFFB, and its bits read back as -5 in either pass.
    for (const char *sample : {"uint32", "int32"}) {
        SCOPED_TRACE(sample);
        ImageCamera c(dir.write("w.itx", std::string("ITX[ITX]\n0 0 GRBG ") + sample + " 0 0\nITX[ITX]\n2 1\n70000 -5\n"));
        ASSERT_NE(c.cam, nullptr);
        const bool isSigned = sample[0] == 'i';
        EXPECT_EQ(c.sensor()->image_type, isSigned ? MI_BAYER_S24 : MI_BAYER_20);
        std::vector<uint8_t> frame;
        ASSERT_EQ(c.grab(frame), 0);
        int32_t words[2];
        // Two pixels of four bytes each. Copying avoids reading the byte buffer through an int32_t
        // pointer.
        memcpy(words, frame.data(), 8);
        EXPECT_EQ(words[0], 70000);
        EXPECT_EQ(words[1], -5) << "the word as the file gives it";
    }
}

TEST_F(ImageFileText, ItxWithTwoValuesAPixelIsYcbcr)
{
    // The size line promises two pixels and four values follow, so each pixel has two.
    ImageCamera c(dir.write("y.itx", "2 1\n1 2 3 4\n"));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->image_type, MI_YCBCR);
}

} // namespace

namespace {

// The raw frame shipped in the demo data home, written by
// tests/support/make_demo_image.py.
TEST(ImageFileDemo, TheDemoFramePlaysAsTenBitBayer)
{
    ImageCamera c(std::string(VISTREL_DEMO_DATA) + "/images/demo_bayer.raw");
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 320u);
    EXPECT_EQ(c.sensor()->height, 240u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
    EXPECT_EQ(c.sensor()->pixel_bits, 10u);
    EXPECT_STREQ(c.sensor()->regs[2].unique_desc, "PIXEL_ORDER");
    EXPECT_EQ(c.image()->regs[2], 0u);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame), 0);
    EXPECT_EQ(sample16(frame, 0), 767) << "green of the white bar";
    // The index is 76,799, the last pixel of the 320 x 240 frame; 1023 is the largest 10-bit
    // sample.
    EXPECT_EQ(sample16(frame, 320 * 239 + 319), 1023) << "the end of the grey ramp";
}

} // namespace
