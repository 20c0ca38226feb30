/*
 * Checks the image type table and the lookups over it: name to type, type to name, type to bits,
 * and the byte size of a frame. A type may have several rows that differ in port format, given as
 * bits per clock and clocks per pixel, so lookups by type alone go by the first matching row. The
 * size of a delivered frame is tested apart from the table, because for progressive Bayer the two
 * disagree. Each group also pins down what becomes of the outputs when nothing is found or a
 * pointer is null.
 */
#include "camera/image_types.h"

#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>

TEST(ImageTypeTable, EveryTypeButFiveHasARowAndNamesAreUnique)
{
    std::set<int> types;
    std::set<std::string> names;
    for (const imagetype_entry_t &row : g_imagetype_table) {
        types.insert(row.type);
        names.insert(row.name);
    }
    // A set drops duplicates, so its size equals the row count when no two rows share a name.
    // Types may repeat: BAYER-10 and BAYER-8+2 are the same type.
    EXPECT_EQ(names.size(), static_cast<size_t>(IMAGETYPE_TABLE_ROWS));
    for (int missing : {MI_BAYER_8_ZOOM, MI_BAYER_10_ZOOM, MI_BAYER_S12, MI_PNG, MI_BAYER_S24})
        EXPECT_EQ(types.count(missing), 0u) << missing;
    // With the five above known to be absent, the count shows that the other types are all there.
    EXPECT_EQ(types.size(), static_cast<size_t>(MI_NUM_IMAGE_TYPES - 5));
}

// ---- name to type -----------------------------------------------------------------

struct NameCase {
    const char *name;
    int type;
    int bitsPerClock;
    int clocksPerPixel;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << "'" << (c.name ? c.name : "(null)") << "'";
}

class ImageTypeName : public testing::TestWithParam<NameCase> {};

TEST_P(ImageTypeName, GivesTypeAndPortFormat)
{
    const NameCase &c = GetParam();
    // Neither value is a possible answer, so an output left alone would show. An unknown name must
    // set both to 0, unlike the lookup of bits further down, which leaves them.
    int bpc = -1, cpp = -1;
    EXPECT_EQ(ImageTypeNameToSymbol(c.name, &bpc, &cpp), c.type);
    EXPECT_EQ(bpc, c.bitsPerClock);
    EXPECT_EQ(cpp, c.clocksPerPixel);
    EXPECT_EQ(ImageTypeNameToSymbol(c.name, nullptr, nullptr), c.type) << "outputs may be null";
}

// Letter case does not matter, but the rest must match in full: a trailing space makes the name
// unknown. The 8+2 form is 8 bits in each of 2 clocks, giving the 10-bit type.
INSTANTIATE_TEST_SUITE_P(Cases, ImageTypeName,
                         testing::Values(NameCase{"bayer-8+2", MI_BAYER_10, 8, 2},
                                         NameCase{"BAYER-10", MI_BAYER_10, 10, 1}, NameCase{"BAYER-9", 0, 0, 0},
                                         NameCase{"", 0, 0, 0}, NameCase{nullptr, 0, 0, 0},
                                         NameCase{"Ycbcr-16", MI_YCBCR, 16, 1}, NameCase{"JPEG-ROT", MI_JPEG_ROT, 8, 2},
                                         NameCase{"BAYER-8 ", 0, 0, 0}));

// ---- type to name -----------------------------------------------------------------

struct SymbolCase {
    int type;
    int bitsPerClock;
    int clocksPerPixel;
    // The return value, needed because the name alone cannot tell a miss: type 0 is found and has
    // an empty name, type 99 is not found and leaves an empty name too.
    int found;
    const char *name;
};

void PrintTo(const SymbolCase &c, std::ostream *os)
{
    *os << "type " << c.type << " " << c.bitsPerClock << "/" << c.clocksPerPixel;
}

class ImageTypeSymbol : public testing::TestWithParam<SymbolCase> {};

TEST_P(ImageTypeSymbol, GivesTheFirstMatchingRowsName)
{
    const SymbolCase &c = GetParam();
    char buffer[32];
    // Filled with x so that an empty result proves the terminator was written, also on a miss.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ImageTypeSymbolToName(buffer, sizeof buffer, c.type, c.bitsPerClock, c.clocksPerPixel), c.found);
    EXPECT_STREQ(buffer, c.name);
}

// 0/0 takes the type's first row. Otherwise both numbers count: 8/2 picks BAYER-8+2, while 10/2
// and 10/0 match no row for the 10-bit type. JPEG is found under 16/7 as well, so its port format
// does not have to fit.
INSTANTIATE_TEST_SUITE_P(Cases, ImageTypeSymbol,
                         testing::Values(SymbolCase{MI_BAYER_10, 0, 0, 1, "BAYER-10"},
                                         SymbolCase{MI_BAYER_10, 8, 2, 1, "BAYER-8+2"},
                                         SymbolCase{MI_BAYER_10, 10, 2, 0, ""}, SymbolCase{MI_BAYER_10, 10, 0, 0, ""},
                                         SymbolCase{MI_JPEG, 0, 0, 1, "JPEG"}, SymbolCase{MI_JPEG, 16, 7, 1, "JPEG"},
                                         SymbolCase{MI_JPEG_SPEEDTAGS, 1, 1, 1, "JPEG-SPEEDTAGS"},
                                         SymbolCase{MI_BAYER_S12, 0, 0, 0, ""}, SymbolCase{0, 0, 0, 1, ""},
                                         SymbolCase{99, 0, 0, 0, ""}));

TEST(ImageTypeSymbolBuffer, NameIsCutToTheBufferAndAlwaysTerminated)
{
    // Room for five characters and the terminator, so the longer name is cut to BAYER. The answer
    // is still 1: it says that the type was found, not that the name fitted.
    char small[6];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(ImageTypeSymbolToName(small, sizeof small, MI_BAYER_STEREO, 0, 0), 1);
    EXPECT_STREQ(small, "BAYER");
    EXPECT_EQ(ImageTypeSymbolToName(nullptr, 16, MI_BAYER_8, 0, 0), 1) << "the buffer may be null";
    char untouched = 'x';
    EXPECT_EQ(ImageTypeSymbolToName(&untouched, 0, MI_BAYER_8, 0, 0), 1);
    EXPECT_EQ(untouched, 'x') << "a buffer of size 0 is not written";
}

// ---- bits per pixel ---------------------------------------------------------------

struct BitsCase {
    int type;
    unsigned bits;
    unsigned bytes;
};

void PrintTo(const BitsCase &c, std::ostream *os)
{
    *os << "type " << c.type;
}

class ImageTypeBits : public testing::TestWithParam<BitsCase> {};

TEST_P(ImageTypeBits, FromTheFirstRowOfTheType)
{
    // No case expects 99, so the unknown type's zeros must really have been written.
    unsigned bits = 99, bytes = 99;
    EXPECT_EQ(ImageTypeSymbolToBits(GetParam().type, &bits, &bytes), 1);
    EXPECT_EQ(bits, GetParam().bits);
    EXPECT_EQ(bytes, GetParam().bytes);
}

// Bytes are not just the bits rounded up: 20 bits would fit in 3 bytes but take 4.
INSTANTIATE_TEST_SUITE_P(Cases, ImageTypeBits,
                         testing::Values(BitsCase{MI_BAYER_10, 10, 2}, BitsCase{MI_YCBCR, 16, 2},
                                         BitsCase{MI_RGB24, 24, 3}, BitsCase{MI_RGB48, 48, 6},
                                         BitsCase{MI_BAYER_20, 20, 4}, BitsCase{MI_YCBCR_10, 20, 4},
                                         BitsCase{MI_BGRG, 32, 4}, BitsCase{MI_BAYER_8, 8, 1},
                                         BitsCase{MI_UNKNOWN_IMAGE_TYPE, 0, 0}));

TEST(ImageTypeBitsMissing, TypeWithoutRowLeavesTheOutputs)
{
    // Values that no lookup would give by chance, so that a miss is seen to leave both as they
    // were.
    unsigned bits = 7, bytes = 9;
    EXPECT_EQ(ImageTypeSymbolToBits(MI_BAYER_S24, &bits, &bytes), 0);
    EXPECT_EQ(ImageTypeSymbolToBits(-1, &bits, &bytes), 0);
    EXPECT_EQ(bits, 7u);
    EXPECT_EQ(bytes, 9u);
    EXPECT_EQ(ImageTypeSymbolToBits(MI_RGB32, nullptr, nullptr), 1);
}

TEST(Yuv420Size, PlanarFrameBytes)
{
    EXPECT_EQ(Yuv420ImageSize(640, 480), 460800);
    // 12 bytes of luma and two chroma planes of 2 x 1, as half of 3 lines is rounded down: 12 + 2
    // * 2 = 16. A single line has no chroma line and stays at 4.
    EXPECT_EQ(Yuv420ImageSize(4, 3), 16);
    EXPECT_EQ(Yuv420ImageSize(4, 1), 4);
    EXPECT_EQ(Yuv420ImageSize(-4, 2), 0);
    EXPECT_EQ(Yuv420ImageSize(100000, 100000), 0) << "too large for an int";
}

// ---- delivered frames ----------------------------------------------------------------

struct FrameCase {
    int type, width, height;
    // Wider than int, and 0 stands for a frame without a size.
    unsigned long long bytes;
};
void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << "type " << c.type << ", " << c.width << " x " << c.height;
}

class DeliveredFrameBytes : public testing::TestWithParam<FrameCase> {};

// A frame's bytes as the cameras send it: a progressive-Bayer pixel comes
// as 8 bits in 2 clocks, 2 bytes, whatever the table's port format says.
TEST_P(DeliveredFrameBytes, AsTheCameraSendsIt)
{
    const FrameCase &c = GetParam();
    EXPECT_EQ(ImageTypeFrameBytes(c.type, c.width, c.height), c.bytes);
}

// At two bytes a pixel, 40 * 30 progressive Bayer pixels make 2400 bytes. BAYER_8_ZOOM and
// BAYER_S24 have no row in the table and still have a size, 1 and 4 bytes a pixel. The 4:2:0 types
// take one and a half bytes a pixel, so M420 at 4 x 2 is 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeliveredFrameBytes,
    testing::Values(FrameCase{MI_BGRG, 40, 30, 2400}, FrameCase{MI_BGRG, 640, 480, 614400},
                    FrameCase{MI_YCBCR, 4, 2, 16}, FrameCase{MI_RGB565, 4, 2, 16}, FrameCase{MI_RGB24, 4, 2, 24},
                    FrameCase{MI_RGB48, 4, 2, 48}, FrameCase{MI_YCBCR_10, 4, 2, 32}, FrameCase{MI_BAYER_20, 4, 2, 32},
                    FrameCase{MI_BAYER_8_ZOOM, 4, 2, 8}, FrameCase{MI_BAYER_S24, 4, 2, 32},
                    FrameCase{MI_YUV420, 4, 3, 16}, FrameCase{MI_M420, 4, 2, 12},
                    // No fixed size, no pixels, no frame.
                    FrameCase{MI_JPEG, 4, 2, 0}, FrameCase{MI_UNKNOWN_IMAGE_TYPE, 4, 2, 0},
                    FrameCase{MI_BAYER_10, 0, 2, 0}, FrameCase{MI_BAYER_10, 4, -2, 0}));

// The table lookup above gives 32 bits and 4 bytes for the same type; code that sizes a delivered
// frame by those would expect twice the data.
TEST(DeliveredPixelBits, ProgressiveBayerIsTwoBytesAPixel)
{
    unsigned bits = 0, bytes = 0;
    EXPECT_EQ(ImageTypePixelBits(MI_BGRG, &bits, &bytes), 1);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(bytes, 2u);
}
