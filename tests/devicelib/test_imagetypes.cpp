/*
 * Checks how a camera's image type, pixel width and sample layout follow from its sensor fields
 * and port settings, and how raw frames are repaired accordingly. Plain lookups and bit helpers
 * are tested by value; the other tests run on a test camera with a zeroed sensor description and
 * fill in the fields they need before the call. Bits per clock and clocks per pixel give the pixel
 * size, from which the frame helper derives the buffer size that bounds the repair. The HDR tests
 * also register the camera, because the HDR flag can come from a global record, and one of them
 * updates the type while a second thread switches HDR.
 */
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_shared.h"
#include "test_camera.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace {

class ImageTypeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cam = make_test_camera();
        cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
        cam->sensor->zoom = 1;
    }
    void TearDown() override
    {
        _freeSensor(cam);
        free_test_camera(cam);
    }
    void port(mi_u32 bits, mi_u32 clocks)
    {
        cam->context->bitsPerClock = bits;
        cam->context->clocksPerPixel = clocks;
    }
    // A frame of `pixels` pixels of the current port format.
    std::vector<unsigned char> frame(const std::vector<unsigned char> &bytes, mi_u32 pixels)
    {
        cam->sensor->width = pixels;
        cam->sensor->height = 1;
        // Derived from the port, so port() has to run before frame(). The repair gets a bare
        // pointer and goes by this size, so the bytes passed in must hold at least that much.
        cam->sensor->buffer_size = pixels * static_cast<mi_u32>(_pixelBytes(cam));
        return bytes;
    }
    static mi_u32 firstWord(const std::vector<unsigned char> &f)
    {
        mi_u32 v;
        // Copied rather than cast, as the bytes need not be aligned for a mi_u32. The value
        // follows the host byte order, and the expected ones assume little-endian.
        memcpy(&v, f.data(), 4);
        return v;
    }
    _mi_camera_t *cam = nullptr;
};

TEST(ImageTypeNames, KnownTypesAnswerTheirNameOthersUnknown)
{
    const struct {
        int type;
        const char *name;
        int rc;
    } cases[] = {{1, "Bayer 8", 0},      {3, "Bayer8 Zoom", 0}, {12, "Bayer 12", 0},     {13, "Bayer 12", 0},
                 {18, "Prog. Bayer", 0}, {19, "YUV 4:2:0", 0},  {27, "JPEG SpdTags", 0}, {35, "Bayer 24", 0},
                 {0, "Unknown", 1},      {36, "Unknown", 1},    {-1, "Unknown", 1}};
    for (const auto &c : cases) {
        char text[16];
        // Filled with non-zero bytes, so the comparison also needs the call to write a terminator.
        memset(text, 'x', sizeof text);
        EXPECT_EQ(mi_GetImageTypeStr(c.type, text), c.rc) << c.type;
        EXPECT_STREQ(text, c.name) << c.type;
    }
}

TEST(ImageTypeSets, PredicatesHoldExactlyForTheirTypes)
{
    const std::set<int> bayer = {1, 2, 3, 4, 12, 13, 16, 20, 21, 22, 23, 26, 28, 30, 35};
    const std::set<int> ycbcr = {5, 29};
    const std::set<int> jpeg = {15, 27, 31};
    // Runs from one below zero up to the limit itself. count answers 0 or 1, so a predicate has to
    // answer exactly 1, not just non-zero.
    for (int t = -1; t <= MI_NUM_IMAGE_TYPES; ++t) {
        EXPECT_EQ(mi_IsBayerImageType(t), static_cast<int>(bayer.count(t))) << t;
        EXPECT_EQ(mi_IsYcbcrImageType(t), static_cast<int>(ycbcr.count(t))) << t;
        EXPECT_EQ(mi_IsJpegImageType(t), static_cast<int>(jpeg.count(t))) << t;
    }
}

TEST_F(ImageTypeTest, SensorType19IsSocOnlyWhileItDeliversYcbcr)
{
    cam->sensor->sensor_type = 19;
    cam->sensor->image_type = MI_YCBCR;
    EXPECT_EQ(mi_IsSOC(cam), 1);
    cam->sensor->image_type = MI_BAYER_10;
    EXPECT_EQ(mi_IsSOC(cam), 0);
    EXPECT_EQ(mi_IsBayer(cam), 1);
}

TEST_F(ImageTypeTest, FarSpacesAreTypesFourToNine)
{
    _mi_addr_space_t space = {};
    for (mi_u32 t = 0; t <= 10; ++t) {
        space.type = t;
        EXPECT_EQ(mi_IsFarSpace(&space), t >= 4 && t <= 9) << t;
    }
    EXPECT_EQ(mi_IsFarSpace(nullptr), 0);
}

TEST_F(ImageTypeTest, PixelBitsOfTheNarrowPartsOnAWidePort)
{
    // Pixel bits are normally bits per clock times clocks, so 8x2 gives 16. Type 28 on a 16x1 port
    // gives 8 instead, and type 1 on the same port shows that the cut belongs to the sensor type.
    cam->sensor->sensor_type = 28;
    port(16, 1);
    EXPECT_EQ(_pixelBits(cam), 8);
    port(8, 2);
    EXPECT_EQ(_pixelBits(cam), 16);
    cam->sensor->sensor_type = 1;
    port(16, 1);
    EXPECT_EQ(_pixelBits(cam), 16);
}

TEST(BitHelpers, ShiftAndMask)
{
    // The mask's lowest set bit gives the shift, here 8: (0xABCD & 0x0F00) >> 8 = 0xB. _RegValue
    // moves 0x15 up to 0x1500 without cutting it to the mask, while _BitMaskAdjust with 1 also
    // masks, leaving 0x0500. With a zero mask _RegValue gives 0, but _BitMaskAdjust hands the
    // value back.
    EXPECT_EQ(_BitValue(0xABCD, 0x0F00), 0xBu);
    EXPECT_EQ(_RegValue(0x15, 0x0F00), 0x1500u);
    EXPECT_EQ(_RegValue(0x15, 0), 0u);
    EXPECT_EQ(_BitMaskAdjust(0x0F00, 0x15, 1), 0x0500u);
    EXPECT_EQ(_BitMaskAdjust(0x0F00, 0xABCD, 0), 0xBu);
    EXPECT_EQ(_BitMaskAdjust(0, 0x1234, 1), 0x1234u);
}

// ---- image type of a Bayer sensor ------------------------------------------------

struct UpdateCase {
    mi_u32 pixelBits, bits, clocks, hdr, zoom, before, after;
};

void PrintTo(const UpdateCase &c, std::ostream *os)
{
    *os << c.pixelBits << " bits on " << c.bits << "x" << c.clocks << " hdr " << c.hdr << " zoom " << c.zoom << ": "
        << c.before << " -> " << c.after;
}

class UpdateImageType : public ImageTypeTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateImageType, FollowsPixelBitsPortAndHdr)
{
    const UpdateCase &c = GetParam();
    port(c.bits, c.clocks);
    cam->context->hdr = c.hdr;
    cam->sensor->pixel_bits = c.pixelBits;
    cam->sensor->zoom = c.zoom;
    cam->sensor->image_type = c.before;
    _updateImageType(cam);
    EXPECT_EQ(cam->sensor->image_type, c.after);
}

// Rows that keep their type mark the limits: 9 bits and YCbCr are left alone, and 16 bits sent as
// 8x2 stay Bayer 12 where 16x1 becomes Bayer 16. Eight bits on a 16-bit port turn into stereo, and
// a zoomed 12-bit sensor gets the 10-bit zoom type.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateImageType,
                         ::testing::Values(UpdateCase{6, 8, 1, 0, 1, MI_BAYER_8, MI_BAYER_6},
                                           UpdateCase{8, 8, 1, 0, 1, MI_BAYER_10, MI_BAYER_8},
                                           UpdateCase{8, 16, 1, 0, 1, MI_BAYER_8, MI_BAYER_STEREO},
                                           UpdateCase{10, 10, 1, 0, 1, MI_BAYER_8, MI_BAYER_10},
                                           UpdateCase{10, 10, 1, 1, 1, MI_BAYER_10, MI_BAYER_10_IHDR},
                                           UpdateCase{12, 12, 1, 1, 1, MI_BAYER_12, MI_BAYER_12_HDR},
                                           UpdateCase{14, 14, 1, 0, 1, MI_BAYER_14_HDR, MI_BAYER_14},
                                           UpdateCase{16, 16, 1, 0, 1, MI_BAYER_12, MI_BAYER_16},
                                           UpdateCase{16, 8, 2, 0, 1, MI_BAYER_12, MI_BAYER_12},
                                           UpdateCase{20, 10, 2, 0, 1, MI_BAYER_10, MI_BAYER_20},
                                           UpdateCase{9, 10, 1, 0, 1, MI_BAYER_10, MI_BAYER_10},
                                           UpdateCase{8, 8, 1, 0, 2, MI_BAYER_8, MI_BAYER_8_ZOOM},
                                           UpdateCase{12, 12, 1, 0, 2, MI_BAYER_12, MI_BAYER_10_ZOOM},
                                           UpdateCase{10, 10, 1, 0, 1, MI_YCBCR, MI_YCBCR}));

TEST_F(ImageTypeTest, HdrFlagOfTheGlobalRecordWins)
{
    register_test_camera(cam, MI_TRANSPORT_USB);
    port(10, 1);
    cam->sensor->pixel_bits = 10;
    cam->sensor->image_type = MI_BAYER_10;
    // The two flags disagree on purpose: the camera's own is off and the global record's is on,
    // and the type has to follow the latter.
    cam->context->hdr = 0;
    cam->context->global->hdr = 1;
    _updateImageType(cam);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10_IHDR));
    clear_test_registry();
}

// A register write on the writer thread turns the HDR mode on and off while
// the main thread works the type out again for a new frame format.
TEST_F(ImageTypeTest, HdrModeMeetsTheMainThreadsTypeUpdate)
{
    register_test_camera(cam, MI_TRANSPORT_USB);
    port(12, 1);
    cam->sensor->pixel_bits = 12;
    cam->sensor->image_type = MI_BAYER_12;
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::thread writer([&] {
        // Odd rounds turn HDR on and even ones off, so round 2000 leaves it off, which the last
        // type check relies on.
        for (mi_u32 i = 1; i <= 2000; ++i)
            failed += _SetMode(cam, MI_TAVU, i % 2) != MI_CAMERA_SUCCESS;
        done = true;
    });
    int other = 0;
    do {
        _updateImageType(cam);
        const mi_u32 type = mi_loadShared(cam->sensor->image_type);
        other += type != MI_BAYER_12 && type != MI_BAYER_12_HDR;
    } while (!done);
    writer.join();
    // Works the type out once more after the join, as the last round of the loop may have seen an
    // earlier HDR setting.
    _updateImageType(cam);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(other, 0) << "a type that is neither 12-bit type";
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_12)) << "HDR was turned off last";
    clear_test_registry();
}

// ---- swizzle situation -----------------------------------------------------------

struct SituationCase {
    int product, version;
    mi_u32 sensorType, bits, clocks, receiver;
    int situation;
};

void PrintTo(const SituationCase &c, std::ostream *os)
{
    *os << "product " << c.product << " v" << c.version << " type " << c.sensorType << " port " << c.bits << "x"
        << c.clocks << " rx " << c.receiver << " -> " << c.situation;
}

class SwizzleSituation : public ImageTypeTest, public ::testing::WithParamInterface<SituationCase> {};

TEST_P(SwizzleSituation, FollowsBoardAndPort)
{
    const SituationCase &c = GetParam();
    cam->product_id = c.product;
    cam->product_version = c.version;
    cam->sensor->sensor_type = c.sensorType;
    cam->sensor->version = 3;
    cam->context->rxFlagE0 = c.receiver;
    port(c.bits, c.clocks);
    EXPECT_EQ(_swizzle_situation(cam), c.situation);
    EXPECT_EQ(_swizzleDefault(cam), c.situation == 2);
}

// Product 4103 varies one input at a time: version 160 gives 2 and version 170 gives 1, but at 170
// sensor type 5 gives 2 again, and at 176 an 8x2 port gives 2 where 10x1 gives 1. For product 4098
// with type 13, the receiver flag moves the answer from 0 to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwizzleSituation,
    ::testing::Values(SituationCase{4098, 0, 1, 10, 1, 0, 2}, SituationCase{4101, 0, 1, 10, 1, 0, 0},
                      SituationCase{4111, 0, 1, 10, 1, 0, 0}, SituationCase{4097, 0, 1, 10, 1, 0, 0},
                      SituationCase{4103, 160, 1, 10, 1, 0, 2}, SituationCase{4103, 170, 1, 10, 1, 0, 1},
                      SituationCase{4103, 170, 5, 10, 1, 0, 2}, SituationCase{4103, 176, 1, 8, 2, 0, 2},
                      SituationCase{4103, 176, 1, 10, 1, 0, 1}, SituationCase{4110, 0, 1, 8, 2, 0, 2},
                      SituationCase{4107, 0, 1, 12, 1, 0, 1}, SituationCase{4098, 0, 13, 10, 1, 0, 0},
                      SituationCase{4098, 0, 13, 10, 1, 1, 2}, SituationCase{4098, 0, 49, 10, 1, 0, 0},
                      SituationCase{4098, 0, 71, 16, 1, 0, 0}));

// ---- frame repair ---------------------------------------------------------------

struct SampleCase {
    mi_u32 bits, clocks, swMode, imageType;
    unsigned char b0, b1;
    unsigned expected;
};

void PrintTo(const SampleCase &c, std::ostream *os)
{
    *os << c.bits << "x" << c.clocks << " mode " << c.swMode << " type " << c.imageType << " bytes " << int(c.b0) << ","
        << int(c.b1);
}

class Unswizzle : public ImageTypeTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(Unswizzle, RepairsEachSample)
{
    const SampleCase &c = GetParam();
    port(c.bits, c.clocks);
    cam->context->swUnswizzle = c.swMode;
    cam->sensor->image_type = c.imageType;
    // Two samples so a rule that ran over its neighbour would show.
    std::vector<unsigned char> f = frame({c.b0, c.b1, c.b0, c.b1}, 2);
    _unSwizzleBuffer(cam, f.data());
    EXPECT_EQ(f[0] | (f[1] << 8), static_cast<int>(c.expected));
    EXPECT_EQ(f[2] | (f[3] << 8), static_cast<int>(c.expected));
}

// Mode 1 takes the first byte as the high bits and the second as the low bits with their two-bit
// pairs in reverse order: for 12 bits, 0xAB << 4 is 0xAB0 and 0x06 (01 10) turns into 10 01,
// giving 0xAB9. Mode 2 shifts an MSB-aligned word down, as in 0xFFC0 >> 6 = 0x3FF. At 8x2 the
// image type picks the depth; the 8x1, 11x1 and Bayer 8 rows keep their bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unswizzle,
    ::testing::Values(
        SampleCase{10, 1, 1, MI_BAYER_10, 0xAB, 0x02, 0x02AE}, SampleCase{12, 1, 1, MI_BAYER_12, 0xAB, 0x06, 0x0AB9},
        SampleCase{14, 1, 1, MI_BAYER_14, 0xAB, 0x06, 0x2AE4}, SampleCase{16, 1, 1, MI_BAYER_16, 0x12, 0x1B, 0x12E4},
        SampleCase{10, 1, 2, MI_BAYER_10, 0xC0, 0xFF, 0x03FF}, SampleCase{12, 1, 2, MI_BAYER_12, 0xF0, 0xFF, 0x0FFF},
        SampleCase{16, 1, 2, MI_BAYER_16, 0x12, 0x1B, 0x1B12}, SampleCase{8, 2, 1, MI_BAYER_10, 0xAB, 0x02, 0x02AE},
        SampleCase{8, 2, 1, MI_BAYER_12_HDR, 0xAB, 0x06, 0x0AB9}, SampleCase{8, 2, 1, MI_BAYER_8, 0xAB, 0x02, 0x02AB},
        SampleCase{8, 1, 1, MI_BAYER_10, 0xAB, 0x02, 0x02AB}, SampleCase{11, 1, 1, MI_BAYER_10, 0xAB, 0x02, 0x02AB}));

TEST_F(ImageTypeTest, TenBitTwoClockPixelsBecomeTwentyBits)
{
    port(10, 2);
    cam->context->swUnswizzle = 2;
    // Samples 0x3FF and 0x155, MSB-aligned.
    std::vector<unsigned char> f = frame({0xC0, 0xFF, 0x40, 0x55}, 1);
    // Each sample is shifted down by 6, 0xFFC0 to 0x3FF and 0x5540 to 0x155. The first then fills
    // the low ten bits of the word and the second the ten above.
    _unSwizzleBuffer(cam, f.data());
    EXPECT_EQ(firstWord(f), (0x155u << 10) | 0x3FFu);
}

TEST_F(ImageTypeTest, RepairStaysInsideTheFrameBuffer)
{
    port(10, 1);
    cam->context->swUnswizzle = 1;
    std::vector<unsigned char> f = frame({0xAB, 0x02, 0xAB, 0x02}, 2);
    // Shrinks the size to one sample after frame() has set it, so the second sample has to keep
    // its 0x02AB while the first becomes 0x02AE.
    cam->sensor->buffer_size = 2;
    _unSwizzleBuffer(cam, f.data());
    EXPECT_EQ(f[0] | (f[1] << 8), 0x02AE);
    EXPECT_EQ(f[2] | (f[3] << 8), 0x02AB);
}

TEST_F(ImageTypeTest, SoftwareUnswizzleOffOnlyMergesDeepBayer)
{
    port(16, 2);
    // Mode 0 still joins the two 16-bit words of a 20-bit pixel: 0x1234 supplies the upper 16 bits
    // and 0xA000 >> 12 the lowest four, giving 0x1234A. The first word is the high part here,
    // unlike in the ten-bit case above.
    cam->context->swUnswizzle = 0;
    cam->sensor->image_type = MI_BAYER_20;
    std::vector<unsigned char> f = frame({0x34, 0x12, 0x00, 0xA0}, 1);
    _unSwizzleBuffer(cam, f.data());
    EXPECT_EQ(firstWord(f), (0x1234u << 4) | 0xAu);
}

TEST_F(ImageTypeTest, LsbAlignedSamplesArePackedToBytes)
{
    port(8, 1);
    cam->context->lsbAligned = 1;
    cam->context->rx[MI_RX_IDX_TYPE] = MI_RX_PARALLEL;
    cam->sensor->image_type = MI_BAYER_8;
    std::vector<unsigned char> f = frame({0x12, 0x00, 0x34, 0x00}, 4);
    // Answers the number of samples packed: four bytes hold two, low byte first, and the low bytes
    // move to the front of the same buffer. With the MIPI receiver type it answers 0.
    EXPECT_EQ(_repackLsbAligned8(cam, f.data()), 2);
    EXPECT_EQ(f[0], 0x12);
    EXPECT_EQ(f[1], 0x34);
    cam->context->rx[MI_RX_IDX_TYPE] = MI_RX_MIPI;
    EXPECT_EQ(_repackLsbAligned8(cam, f.data()), 0);
}

} // namespace
