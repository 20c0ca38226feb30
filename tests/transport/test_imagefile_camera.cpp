// The image-file camera as a camera: its record, registers, modes, start and
// stop, and the grab's conversions to the type the camera is set to.
#include "image_fixtures.h"
#include "temp_folder.h"

#include "devicelib/mi_modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// A 24-bit bitmap whose pixel (x, y) has blue 1 + x + 16y, green 50 + x + 16y
// and red 100 + x + 16y, so every sample names its place and channel.
BmpSpec coded_bmp(int width, int height)
{
    // Pixels are pushed from row 0 on, blue first. Keep the width to 16 or less, or a row's values
    // run into the next row's; the largest picture here, 10 x 6, peaks at 100 + 9 + 80 = 189, so
    // no sample wraps past a byte.
    BmpSpec spec;
    spec.width = width;
    spec.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int base : {1, 50, 100})
                spec.pixels.push_back(static_cast<uint8_t>(base + x + 16 * y));
    return spec;
}

// Repeats the formula of coded_bmp for one sample, so a test can state which channel and place it
// expects: coded(RED, 1, 1) is 100 + 1 + 16 = 117.
uint8_t coded(int channelBase, int x, int y)
{
    return static_cast<uint8_t>(channelBase + x + 16 * y);
}
// These are the bases listed in coded_bmp's inner loop; change both together.
enum { BLUE = 1, GREEN = 50, RED = 100 };

class ImageFileCamera : public ::testing::Test {
  protected:
    std::string bmp(const std::string &name, const BmpSpec &spec) { return dir.write(name, make_bmp(spec)); }
    TempFolder dir;
};

TEST_F(ImageFileCamera, OpenBuildsTheCameraRecordAndItsPseudoSensor)
{
    ImageCamera c(bmp("still.bmp", coded_bmp(6, 4)));
    ASSERT_EQ(c.rc, 0);
    ASSERT_NE(c.cam, nullptr);
    EXPECT_STREQ(c.cam->product_name, "Image File");
    EXPECT_STREQ(c.cam->transport_name, "BMP");
    EXPECT_EQ(c.cam->transport_type, 0x10u);
    EXPECT_EQ(c.cam->product_id, 0);
    EXPECT_STREQ(c.cam->context->driverInfo, "No driver");
    const _mi_sensor_t *s = c.sensor();
    EXPECT_STREQ(s->sensor_name, "Bitmap");
    EXPECT_EQ(s->file_name, dir.path() + "/still.bmp");
    EXPECT_STREQ(s->part_number, "still.bmp");
    EXPECT_EQ(s->sensor_type, 36u);
    EXPECT_EQ(s->reg_addr_size, 8u);
    EXPECT_EQ(s->reg_data_size, 16u);
    // Fatal, because the checks below index regs up to 2.
    ASSERT_EQ(s->num_regs, 3u);
    EXPECT_STREQ(s->regs[0].unique_desc, "CHIP_VERSION_REG");
    EXPECT_STREQ(s->regs[1].display_name, "data_pedestal");
    EXPECT_STREQ(s->regs[2].display_name, "pixel_order");
    // A bitmap defines neither a pedestal nor a pixel order.
    EXPECT_STREQ(s->regs[1].unique_desc, "");
    EXPECT_STREQ(s->regs[2].unique_desc, "");
    EXPECT_EQ(s->regs[0].rw, 0u);
    // The mask covers ten bits, and the default of 42 is also what register 1 reads back on a
    // newly opened bitmap.
    EXPECT_EQ(s->regs[1].mask, 1023u);
    EXPECT_EQ(s->regs[1].default_val, 42u);
    EXPECT_EQ(s->regs[1].addr_span, 1u);
}

TEST_F(ImageFileCamera, PartNumberIsTheNameAfterEitherSeparator)
{
    std::filesystem::create_directory(dir.path() + "/win");
    bmp("win/style.bmp", coded_bmp(2, 2));
    // On a POSIX system a backslash is an ordinary character in a file name, so this path finds
    // the file only if the camera treats the backslash as a separator.
    ImageCamera c(dir.path() + "/win\\style.bmp");
    ASSERT_NE(c.cam, nullptr) << "a path written with backslashes opens too";
    EXPECT_STREQ(c.sensor()->part_number, "style.bmp");
    ImageCamera d(dir.path() + "/win/style.bmp");
    ASSERT_NE(d.cam, nullptr);
    EXPECT_STREQ(d.sensor()->part_number, "style.bmp");
}

TEST_F(ImageFileCamera, OpenRefusalsMakeNoCamera)
{
    std::string existing = bmp("x.bmp", coded_bmp(2, 2));
    std::string noDot = dir.write("nodot", "123");
    // 300 letters exceed the 255 bytes that common Linux file systems allow in one name, so this
    // file is never created, only asked for.
    std::string longPath = dir.path() + "/" + std::string(300, 'a') + ".bmp";
    // The empty path is the odd one out: it returns 0 and still makes no camera. A return of 0
    // alone therefore does not prove that cam may be used.
    struct {
        std::string path;
        int rc;
    } cases[] = {
        {"", 0},
        {dir.path() + "/missing.bmp", 1},
        {dir.path(), 1},
        {noDot, 1},
        {dir.write("movie.avi", "RIFF"), 1},
        {dir.write("desc.sdat", "[CHIP_DESCRIPTOR]"), 1},
        {dir.write("desc.XSDAT", "<sensor/>"), 1},
        {longPath, 1},
    };
    for (const auto &tc : cases) {
        ImageCamera c(tc.path);
        EXPECT_EQ(c.rc, tc.rc) << tc.path;
        EXPECT_EQ(c.cam, nullptr) << tc.path;
    }
    // A control: a good bitmap in the same folder opens, so the refusals come from the paths and
    // not from the folder.
    ImageCamera ok(existing);
    EXPECT_NE(ok.cam, nullptr);
}

// A dot in a folder's name is no extension of the file in it.
TEST_F(ImageFileCamera, ExtensionIsLookedForInTheFileNameOnly)
{
    // Three of these names end in something that looks like a file type. Searching the whole path
    // for its last dot would find "bmp/capture" in "frames.bmp/capture".
    for (const char *folder : {"v1.2", "frames.raw", "frames.bmp", "old.csv"}) {
        SCOPED_TRACE(folder);
        std::filesystem::create_directory(dir.path() + "/" + folder);
        std::string name = std::string(folder) + "/capture";
        ImageCamera none(dir.write(name, std::string(64, '\x40')));
        EXPECT_EQ(none.rc, 1);
        EXPECT_EQ(none.cam, nullptr);
        // The same file reached with a backslash: the folder's dot must not count after this
        // separator either.
        ImageCamera backslash(dir.path() + "/" + folder + "\\capture");
        EXPECT_EQ(backslash.cam, nullptr);
        ImageCamera still(bmp(name + ".bmp", coded_bmp(2, 2)));
        ASSERT_NE(still.cam, nullptr);
        EXPECT_STREQ(still.sensor()->part_number, "capture.bmp");
    }
}

TEST_F(ImageFileCamera, EmulatedRegistersAnswerOnTheSensorShipAddressOnly)
{
    ImageCamera c(bmp("r.bmp", coded_bmp(2, 2)));
    ASSERT_NE(c.cam, nullptr);
    // Filled with 9 so that a 0 afterwards shows the read stored a value.
    mi_u32 vals[4] = {9, 9, 9, 9};
    EXPECT_EQ(_BMP_readRegisters(c.cam, 0, 0, 4, vals), 0);
    EXPECT_EQ(vals[0], 0u);
    EXPECT_EQ(vals[1], 42u);
    EXPECT_EQ(vals[2], 0u);
    // The sensor has three registers; the fourth, past the end, reads as 0 and does not fail the
    // block.
    EXPECT_EQ(vals[3], 0u);
    mi_u32 v = 9;
    // Register 1 holds 42, but at ship address 0x20 the read succeeds with 0.
    EXPECT_EQ(_BMP_readRegister(c.cam, 0x20, 1, &v), 0);
    EXPECT_EQ(v, 0u);
    // The raw write does not check the read-only flag.
    EXPECT_EQ(_BMP_writeRegister(c.cam, 0, 0, 0x1234), 0);
    EXPECT_EQ(_BMP_writeRegister(c.cam, 0x20, 1, 7), 0);
    // Register 5 does not exist, and the write still reports success.
    EXPECT_EQ(_BMP_writeRegister(c.cam, 0, 5, 7), 0);
    mi_u32 next[2] = {55, 66};
    // The second argument is 3 here and 0 in the read below, and the values come back all the
    // same, so it does not choose where they are kept.
    EXPECT_EQ(_BMP_writeSensorRegisters(c.cam, 3, 1, 2, next), 0);
    // Read through the general entry point, which must see the value the raw write left in the
    // read-only register.
    EXPECT_EQ(mi_readRegister(c.cam, 0, 0, &v), 0);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(_BMP_readSensorRegisters(c.cam, 0, 1, 2, vals), 0);
    EXPECT_EQ(vals[0], 55u);
    EXPECT_EQ(vals[1], 66u);
}

TEST_F(ImageFileCamera, ModesAnswerTheDataSizeAndSimulatedRegisterGrabs)
{
    std::string jpeg = make_jpeg(16, 8);
    ImageCamera c(dir.write("j.jpg", jpeg));
    ASSERT_NE(c.cam, nullptr);
    mi_u32 v = 0;
    EXPECT_EQ(mi_getMode(c.cam, MI_COMPRESSED_LENGTH, &v), 0);
    // The mode gives the length of the encoded file, not of the 16 x 8 decoded pixels.
    EXPECT_EQ(v, jpeg.size());
    EXPECT_EQ(mi_getMode(c.cam, MI_SIMUL_REG_FRAMEGRAB, &v), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(mi_setMode(c.cam, MI_BITS_PER_CLOCK, 12), 0);
    EXPECT_EQ(mi_getMode(c.cam, MI_BITS_PER_CLOCK, &v), 0);
    EXPECT_EQ(v, 12u);
}

TEST_F(ImageFileCamera, StopFreesTheFrameAndStartReadsTheFileAgain)
{
    std::string path = bmp("s.bmp", coded_bmp(4, 2));
    ImageCamera c(path);
    ASSERT_NE(c.cam, nullptr);
    // Starting a camera that already plays is accepted; the first stop below is what drops the
    // frame.
    EXPECT_EQ(mi_startTransport(c.cam), 0) << "playing: the frame is already loaded";
    EXPECT_EQ(mi_stopTransport(c.cam), 0);
    EXPECT_EQ(c.image()->data, nullptr);
    std::vector<uint8_t> frame;
    EXPECT_EQ(c.grab(frame, 64), 1) << "no frame while stopped";
    // Entry 1 records the buffer size asked for and entry 2 the bytes delivered, so a failed grab
    // still updates both.
    EXPECT_EQ(c.image()->frameData.data[1], 64u);
    EXPECT_EQ(c.image()->frameData.data[2], 0u);

    // A changed file is picked up by the next start.
    bmp("s.bmp", coded_bmp(6, 3));
    // The size is taken from the new file, so buffers sized before the stop may no longer fit: the
    // frame goes from 4 x 2 to 6 x 3.
    EXPECT_EQ(mi_startTransport(c.cam), 0);
    EXPECT_EQ(c.sensor()->width, 6u);
    EXPECT_EQ(c.sensor()->height, 3u);

    // One that has gone makes the start fail; the camera stays open.
    EXPECT_EQ(mi_stopTransport(c.cam), 0);
    // Removed only after the stop, so the failure below can come from nothing but the start's own
    // read of the file.
    std::filesystem::remove(path);
    EXPECT_EQ(mi_startTransport(c.cam), 1);
    EXPECT_EQ(c.grab(frame, 64), 1);
}

// ---- colour to mosaic ------------------------------------------------------------

struct MosaicCase {
    // Expected values follow v << (bits - 8) | v >> (16 - bits). For 128 at 10 bits that is 512 +
    // 2 = 514, at 12 bits 2048 + 8 = 2056 and at 14 bits 8192 + 32 = 8224. 255 reaches 1023, 4095
    // and 16383, where a plain shift to 10 bits would stop at 1020.
    const char *name;
    mi_u32 type;
    int bits;
    uint32_t expected[4]; // pixels (0,0) green 255, (1,0) red 128, (0,1) blue 1, (1,1) green 0
};

void PrintTo(const MosaicCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFileMosaic : public ImageFileCamera, public ::testing::WithParamInterface<MosaicCase> {};

// Widening repeats an 8-bit sample's high bits in the new low bits, so full
// scale stays full scale.
TEST_P(ImageFileMosaic, ColourPixelsBecomeAGrbgMosaicWithBitReplication)
{
    BmpSpec spec;
    spec.width = 2;
    spec.height = 2;
    // Stored blue, green, red. The 7s, 8 and 9s are samples the mosaic must drop, so picking the
    // wrong channel shows up as one of them.
    spec.pixels = {7, 255, 9, /**/ 7, 8, 128, /**/ 1, 7, 9, /**/ 7, 0, 9};
    ImageCamera c(bmp("m.bmp", spec));
    ASSERT_NE(c.cam, nullptr);
    const MosaicCase &tc = GetParam();
    // Depths above 8 bits take two bytes per sample, which also sets the grab size: 4 bytes for
    // Bayer8 and 8 for the others.
    int bytes = tc.bits == 8 ? 1 : 2;
    c.want(tc.type, static_cast<mi_u32>(bytes), static_cast<mi_u32>(tc.bits));
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame, 4 * bytes), 0);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(bytes == 1 ? frame[i] : sample16(frame, i), tc.expected[i]) << "pixel " << i;
    EXPECT_EQ(c.image()->frameData.data[2], 4u * bytes);
    EXPECT_EQ(c.image()->frameData.data[404], 4u * bytes);
    // A conversion needs room for the whole frame, unlike the row copies tested further down,
    // which deliver the rows that fit.
    EXPECT_EQ(c.grab(frame, 4 * bytes - 1), 1) << "a short buffer fails the conversion";
}

INSTANTIATE_TEST_SUITE_P(Types, ImageFileMosaic,
                         ::testing::Values(MosaicCase{"Bayer8", MI_BAYER_8, 8, {255, 128, 1, 0}},
                                           MosaicCase{"Bayer10", MI_BAYER_10, 10, {1023, 514, 4, 0}},
                                           MosaicCase{"Bayer12", MI_BAYER_12, 12, {4095, 2056, 16, 0}},
                                           MosaicCase{"Bayer14", MI_BAYER_14, 14, {16383, 8224, 64, 0}}),
                         [](const ::testing::TestParamInfo<MosaicCase> &info) { return info.param.name; });

TEST_F(ImageFileCamera, A24BitBitmapPlaysAsAGrbgMosaicRowByRow)
{
    ImageCamera c(bmp("big.bmp", coded_bmp(10, 6)));
    ASSERT_NE(c.cam, nullptr);
    c.want(MI_BAYER_8, 1, 8);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame, 60), 0);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Even rows run green, red and odd rows blue, green, so pixel (1,0) is red, 100 + 1 =
            // 101, and pixel (0,1) is blue, 1 + 16 = 17.
            int channel = y % 2 == 0 ? (x % 2 == 0 ? GREEN : RED) : (x % 2 == 0 ? BLUE : GREEN);
            EXPECT_EQ(frame[static_cast<size_t>(10 * y + x)], coded(channel, x, y)) << x << "," << y;
        }
    }
}

TEST_F(ImageFileCamera, ASensorWiderThanTheImageKeepsItsOwnRowPitch)
{
    ImageCamera c(bmp("narrow.bmp", coded_bmp(3, 2)));
    ASSERT_NE(c.cam, nullptr);
    c.want(MI_BAYER_8, 1, 8);
    // Only the sensor is widened, the image stays 3 pixels wide. Output rows are then 5 bytes
    // apart, the grab needs 5 x 2 = 10 bytes, and columns 3 and 4 have no source pixel.
    c.sensor()->width = 5;
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame, 10), 0);
    EXPECT_EQ(frame[5], coded(BLUE, 0, 1)) << "row 1 starts at the sensor's width";
    EXPECT_EQ(frame[3], 0xEE) << "columns past the image are left alone";
}

TEST_F(ImageFileCamera, MosaicTypesItCannotMakeFailTheGrab)
{
    ImageCamera c(bmp("deep.bmp", coded_bmp(2, 2)));
    ASSERT_NE(c.cam, nullptr);
    // 2 x 2 pixels of 4 bytes need 16 bytes and the grab offers 64, so the failure is due to the
    // type and not to a short buffer.
    c.want(MI_BAYER_20, 4, 20);
    std::vector<uint8_t> frame;
    EXPECT_EQ(c.grab(frame, 64), 1) << "delivering nothing must not pass as a frame";
}

TEST_F(ImageFileCamera, ColourCamerasGetBlueGreenRedPixels)
{
    ImageCamera c(bmp("rgb.bmp", coded_bmp(3, 2)));
    ASSERT_NE(c.cam, nullptr);
    c.want(MI_RGB24, 3, 24);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame, 18), 0);
    EXPECT_EQ(frame[0], coded(BLUE, 0, 0));
    EXPECT_EQ(frame[1], coded(GREEN, 0, 0));
    EXPECT_EQ(frame[2], coded(RED, 0, 0));
    // Pixel (1,1) is number 3 x 1 + 1 = 4, at 3 bytes each, and red is the third byte of a pixel.
    EXPECT_EQ(frame[3 * 4 + 2], coded(RED, 1, 1));
    // One byte less than the 3 x 2 x 3 = 18 needed.
    EXPECT_EQ(c.grab(frame, 17), 1);

    c.want(MI_RGB32, 4, 32);
    ASSERT_EQ(c.grab(frame, 24), 0);
    EXPECT_EQ(frame[4 * 4 + 1], coded(GREEN, 1, 1));
    EXPECT_EQ(frame[4 * 4 + 3], 255) << "24-bit pixels get an opaque fourth byte";
}

TEST_F(ImageFileCamera, FortyEightBitPixelsGiveTheirHighBits)
{
    TiffSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.samples = 3;
    spec.bits = 16;
    // Red, green, blue samples of 0xABCD, 0x1234, 0xFFC0 at every pixel.
    for (int i = 0; i < 4; ++i)
        for (uint16_t v : {0xABCD, 0x1234, 0xFFC0})
            spec.strip.insert(spec.strip.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    ImageCamera c(dir.write("c16.tif", make_tiff(spec)));
    ASSERT_NE(c.cam, nullptr);
    std::vector<uint8_t> frame;
    c.want(MI_BAYER_10, 2, 10);
    ASSERT_EQ(c.grab(frame, 8), 0);
    // Narrowing keeps the top bits: 0x1234 >> 6 is 72, 0xABCD >> 6 is 687 and 0xFFC0 >> 6 is 1023.
    // Taking the low ten bits instead would give unrelated values.
    EXPECT_EQ(sample16(frame, 0), 0x1234 >> 6);
    EXPECT_EQ(sample16(frame, 1), 0xABCD >> 6);
    EXPECT_EQ(sample16(frame, 2), 0xFFC0 >> 6);
    c.want(MI_BAYER_8, 1, 8);
    ASSERT_EQ(c.grab(frame, 4), 0);
    EXPECT_EQ(frame[1], 0xAB);
    c.want(MI_RGB24, 3, 24);
    ASSERT_EQ(c.grab(frame, 12), 0);
    // Blue leads in the output although red leads in the file.
    EXPECT_EQ(frame[0], 0xFF);
    EXPECT_EQ(frame[1], 0x12);
    EXPECT_EQ(frame[2], 0xAB);
    c.want(MI_RGB32, 4, 32);
    ASSERT_EQ(c.grab(frame, 16), 0);
    EXPECT_EQ(frame[3], 255);
    c.want(MI_RGB48, 6, 48);
    ASSERT_EQ(c.grab(frame, 24), 0);
    EXPECT_EQ(sample16(frame, 1), 0x1234) << "the same type is copied row by row";
}

TEST_F(ImageFileCamera, RowCopiesDeliverTheWholeRowsThatFit)
{
    // A 4 x 3 frame of 12-bit values, as text with a footer.
    std::string text = "100 200 300 400\n500 600 700 800\n900 1000 1100 4000\n[CSV_FOOTERS]\nWidth = 4\nHeight = "
                       "3\nBpp = 12\n";
    ImageCamera c(dir.write("rows.csv", text));
    ASSERT_NE(c.cam, nullptr);
    ASSERT_EQ(c.sensor()->image_type, MI_BAYER_12);
    std::vector<uint8_t> frame;
    // 21 bytes hold two rows of 4 x 2 = 8 bytes and 5 bytes over. The third row is left out
    // entirely, and the byte at 16 keeps its earlier value.
    ASSERT_EQ(c.grab(frame, 8 * 2 + 5), 0);
    EXPECT_EQ(c.image()->frameData.data[2], 16u) << "two whole rows of 8 bytes";
    EXPECT_EQ(sample16(frame, 4), 500);
    EXPECT_EQ(frame[16], 0xEE);
    c.want(MI_BAYER_8, 1, 8);
    ASSERT_EQ(c.grab(frame, 12), 0);
    // The last pixel is 4000, which becomes 255. Keeping only its low byte would give 160.
    EXPECT_EQ(frame[11], 255) << "the 8-bit block keeps values clamped to a byte";
}

TEST_F(ImageFileCamera, FrameDataReportsTheLastGrab)
{
    ImageCamera c(bmp("fd.bmp", coded_bmp(2, 2)));
    ASSERT_NE(c.cam, nullptr);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.grab(frame, 100), 0);
    _mi_frame_data_t fd;
    // A pattern other than zero, so that the 0 expected in entry 3 must have been written by the
    // call.
    memset(&fd, 0x5A, sizeof fd);
    ASSERT_EQ(mi_getFrameData(c.cam, &fd), 0);
    EXPECT_EQ(fd.data[1], 100u);
    EXPECT_EQ(fd.data[2], 16u) << "a colour camera's row copy of 2 x 2 x 4 bytes";
    EXPECT_EQ(fd.data[3], 0u);
    EXPECT_EQ(fd.data[404], 16u);
    EXPECT_EQ(mi_getFrameData(c.cam, nullptr), 1);
}

TEST_F(ImageFileCamera, FrameSizeUpdatesMakeRoomForEncodedFiles)
{
    std::string jpeg = make_jpeg(64, 32);
    ImageCamera j(dir.write("f.jpg", jpeg));
    ASSERT_NE(j.cam, nullptr);
    // A zero width or height keeps the sensor's current one.
    EXPECT_EQ(mi_updateFrameSize(j.cam, 0, 0, 0, 0), 0);
    EXPECT_EQ(j.sensor()->width, 64u);
    // For a JPEG the buffer is two bytes per pixel plus a fixed 4194304: 4096 + 4194304 = 4198400
    // bytes here.
    EXPECT_EQ(j.sensor()->buffer_size, 2u * 64 * 32 + 4194304);

    ImageCamera p(dir.write("f.png", make_png(8, 4, 2, 8, std::vector<uint8_t>(8 * 4 * 3, 7))));
    ASSERT_NE(p.cam, nullptr);
    EXPECT_EQ(mi_updateFrameSize(p.cam, 16, 0, 0, 0), 0);
    // Width 16 is taken and height 0 keeps the file's 4, at four bytes per pixel: 256 bytes.
    EXPECT_EQ(p.sensor()->buffer_size, 4u * 16 * 4);
    EXPECT_EQ(mi_updateFrameSize(p.cam, 1, 1, 0, 0), 0);
    // 1 x 1 would need only 4 bytes, so the size of the loaded data wins.
    EXPECT_EQ(p.sensor()->buffer_size, p.image()->dataSize) << "never below the file's own bytes";

    ImageCamera b(bmp("f.bmp", coded_bmp(2, 2)));
    ASSERT_NE(b.cam, nullptr);
    // 65536 x 65536 is 2^32 pixels, which would wrap to 0 in 32 bits. The call fails and leaves
    // buffer_size at 0, so the size set earlier must not be relied on afterwards.
    EXPECT_EQ(mi_updateFrameSize(b.cam, 0x10000, 0x10000, 0, 0), 1) << "larger than 32 bits";
    EXPECT_EQ(b.sensor()->buffer_size, 0u);
    EXPECT_EQ(mi_updateFrameSize(b.cam, 0, 0, -1, 0), 1);
}

// ---- the guesses -------------------------------------------------------------------

TEST(ImageFileGuess, LikelyDimensionsKnowCommonFrameSizes)
{
    // The 7s are marks: a match overwrites both, while a miss must leave both untouched.
    mi_u32 w = 7, h = 7;
    EXPECT_EQ(_likely_dimensions(307200, &w, &h), 1);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(_likely_dimensions(88 * 72, &w, &h), 1);
    EXPECT_EQ(w, 88u);
    EXPECT_EQ(_likely_dimensions(4912 * 3686, &w, &h), 1);
    EXPECT_EQ(h, 3686u);
    w = h = 7;
    // One more than 640 x 480: only an exact pixel count matches, not the nearest one.
    EXPECT_EQ(_likely_dimensions(307201, &w, &h), 0);
    EXPECT_EQ(_likely_dimensions(0, &w, &h), 0);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(h, 7u);
}

// The first four fields are inputs, the rest what the sensor and context must hold after the call.
struct MaxCase {
    int64_t largest;
    mi_u32 width, height, count; // a YCbCr layout when count / 2 is a known size of half the width
    mi_u32 type, bytes, bits, bitsPerClock, clocksPerPixel;
};

void PrintTo(const MaxCase &c, std::ostream *os)
{
    *os << "largest " << c.largest << " " << c.width << "x" << c.height << " count " << c.count;
}

class ImageFileTypeGuess : public ::testing::TestWithParam<MaxCase> {};

// Sensor and context start out as plain 8-bit Bayer, so the first row checks that the values stay,
// and each other row that all five are changed together.
TEST_P(ImageFileTypeGuess, LargestSamplePicksTheType)
{
    const MaxCase &tc = GetParam();
    _mi_common_context_t ctx{};
    _mi_sensor_t sensor{};
    sensor.image_type = MI_BAYER_8;
    sensor.pixel_bytes = 1;
    sensor.pixel_bits = 8;
    ctx.bitsPerClock = 8;
    ctx.clocksPerPixel = 1;
    EXPECT_EQ(_get_imagetype_from_maxm(&ctx, &sensor, tc.largest, tc.width, tc.height, tc.count),
              static_cast<int>(tc.type));
    EXPECT_EQ(sensor.image_type, tc.type);
    EXPECT_EQ(sensor.pixel_bytes, tc.bytes);
    EXPECT_EQ(sensor.pixel_bits, tc.bits);
    EXPECT_EQ(ctx.bitsPerClock, tc.bitsPerClock);
    EXPECT_EQ(ctx.clocksPerPixel, tc.clocksPerPixel);
}

// The rows sit on both sides of each limit. 614400 / 2 = 307200 is 640 x 480, half of 1280 wide,
// so largest samples of 255 and 1023 become YCbCr there, while 1024 with the same layout is
// already Bayer 12. 14 bits reach up to 16385, not 16383. From 16386 to 65535 the type is YCbCr
// even without a matching layout, and 65536 moves on to Bayer 20.
INSTANTIATE_TEST_SUITE_P(Boundaries, ImageFileTypeGuess,
                         ::testing::Values(MaxCase{255, 640, 480, 307200, MI_BAYER_8, 1, 8, 8, 1},
                                           MaxCase{255, 1280, 480, 614400, MI_YCBCR, 2, 16, 8, 2},
                                           MaxCase{256, 640, 480, 307200, MI_BAYER_10, 2, 10, 10, 1},
                                           MaxCase{1023, 1280, 480, 614400, MI_YCBCR_10, 4, 20, 10, 2},
                                           MaxCase{1024, 1280, 480, 614400, MI_BAYER_12, 2, 12, 12, 1},
                                           MaxCase{4095, 640, 480, 307200, MI_BAYER_12, 2, 12, 12, 1},
                                           MaxCase{4096, 640, 480, 307200, MI_BAYER_14, 2, 14, 14, 1},
                                           MaxCase{16385, 640, 480, 307200, MI_BAYER_14, 2, 14, 14, 1},
                                           MaxCase{16386, 640, 480, 307200, MI_YCBCR, 2, 16, 8, 2},
                                           MaxCase{65535, 640, 480, 307200, MI_YCBCR, 2, 16, 8, 2},
                                           MaxCase{65536, 640, 480, 307200, MI_BAYER_20, 4, 20, 10, 2}));

TEST(ImageFileGuess, AYcbcrLayoutGivesTheSensorHalfTheWidth)
{
    _mi_common_context_t ctx{};
    _mi_sensor_t sensor{};
    // 1280 values per row are two per pixel, so both widths become 640, while the height of 480 is
    // passed on unchanged.
    _get_imagetype_from_maxm(&ctx, &sensor, 100, 1280, 480, 614400);
    EXPECT_EQ(sensor.width, 640u);
    EXPECT_EQ(sensor.full_width, 640u);
    EXPECT_EQ(sensor.height, 480u);
}

} // namespace
