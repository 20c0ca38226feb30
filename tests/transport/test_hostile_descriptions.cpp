// Descriptions written to break the sizes a frame is made from, and paths
// that are not files: each answers its code at once, and a null camera on it
// opens or refuses without aborting.
#include "temp_folder.h"
#include "test_camera.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_sensor.h"
#include "transport/null/nul_transport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace {

// A code other than MI_PARSE_SUCCESS counts twice: the parser must return it, and the null camera
// must then refuse the same text. The bufferSize of such a row is never compared.
struct SizeCase {
    const char *name;
    const char *chip;     // lines added to CHIP_DESCRIPTOR
    const char *optional; // lines of OPTIONAL
    int code;
    mi_u32 bufferSize; // of a description that parses
};

// GoogleTest picks this up by argument type and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string description(const SizeCase &c)
{
    // Each fragment has to end in a newline, or the [END] that follows would land on the
    // fragment's last line.
    return std::string("[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV9000\"\nSHIP_BASE_ADDRESS = 0x20\nIMAGE_TYPE = BAYER\n") +
           c.chip + "[END]\n[OPTIONAL]\n" + c.optional + "[END]\n";
}

// The parser test fills only cam and the null camera test only cams and count, yet TearDown
// releases both, so either test may stop at a failed ASSERT without leaking.
class HostileSizes : public ::testing::TestWithParam<SizeCase> {
  protected:
    void SetUp() override { cam = make_test_camera(); }
    void TearDown() override
    {
        // The sensor is reached through cam, so it goes first, while cam still exists.
        _freeSensor(cam);
        free_test_camera(cam);
        NUL_Transport_CloseCameras(count, cams);
    }
    TempFolder dir;
    _mi_camera_t *cam = nullptr;
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int count = 0;
};

TEST_P(HostileSizes, AnswerTheirCode)
{
    const SizeCase &c = GetParam();
    std::string path = dir.write("nv9000.sdat", description(c));
    ASSERT_EQ(mi_ParseSensorFile(cam, path.c_str(), nullptr), c.code);
    // Sizes matter only after a successful parse; GetParam's row for a refused text carries a
    // placeholder 0.
    if (c.code == MI_PARSE_SUCCESS) {
        EXPECT_EQ(cam->sensor->buffer_size, c.bufferSize);
    }
}

TEST_P(HostileSizes, NullCameraOpensOrRefuses)
{
    const SizeCase &c = GetParam();
    std::string path = dir.write("nv9000.sdat", description(c));
    int rc = NUL_Transport_OpenCameras(cams, &count, path.c_str(), "");
    if (c.code != MI_PARSE_SUCCESS) {
        // The transport folds the parser's specific code into one general error, and count must
        // stay 0 so that no camera is left to close.
        EXPECT_EQ(rc, MI_CAMERA_ERROR);
        EXPECT_EQ(count, 0);
        return;
    }
    // Fatal on purpose: cams[0] is dereferenced next.
    ASSERT_EQ(count, 1);
    _mi_sensor_t *s = cams[0]->sensor;
    // Asking for the size the sensor already has must compute the same buffer size as the parser
    // did, including 0 for the 0 x 0 description.
    EXPECT_EQ(mi_updateFrameSize(cams[0], s->width, s->height, 0, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(s->buffer_size, c.bufferSize);
}

// Sizes are width x height x bytes per pixel, where 10 and 16 bits both take two bytes. 65536 x
// 32768 x 2 is 4294967296, one more than 32 bits hold, while 65535 x 32768 x 2 is 4294901760 and
// fits. PixelBytesPastAnInt has a single pixel, but 2 bytes x 0x40000000 clocks is 2^31, one past
// the largest int. 4294967297 would turn into a harmless-looking 1 if cut to 32 bits. PlainFrame
// gives 640 x 480 x 2 = 614400, so its FULL_WIDTH of 648 does not enter the size.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, HostileSizes,
    ::testing::Values(
        SizeCase{"NegativeWidth", "WIDTH = -5\nHEIGHT = 480\n", "", MI_CHIP_DESC_ERROR, 0},
        SizeCase{"WidthOfTwentyDigits", "WIDTH = 99999999999999999999\nHEIGHT = 480\n", "", MI_CHIP_DESC_ERROR, 0},
        SizeCase{"HeightPastAnInt", "WIDTH = 640\nHEIGHT = 0x80000000\n", "", MI_CHIP_DESC_ERROR, 0},
        SizeCase{"RawWidthNotANumber", "RAW_WIDTH = wide\n", "", MI_CHIP_DESC_ERROR, 0},
        SizeCase{"NegativeRawHeight", "RAW_HEIGHT = -1\n", "", MI_CHIP_DESC_ERROR, 0},
        SizeCase{"NegativeBitsPerClock", "BITS_PER_CLOCK = -8\n", "", MI_CHIP_DESC_ERROR, 0},
        SizeCase{"RawClocksPast32Bits", "RAW_CLOCKS_PER_PIXEL = 4294967297\n", "", MI_CHIP_DESC_ERROR, 0},
        SizeCase{"NegativeFullWidth", "WIDTH = 640\nHEIGHT = 480\n", "FULL_WIDTH = -640\n", MI_CHIP_DESC_ERROR, 0},
        SizeCase{"FullHeightPastAnInt", "WIDTH = 640\nHEIGHT = 480\n", "FULL_HEIGHT = 3000000000\n",
                 MI_CHIP_DESC_ERROR, 0},
        SizeCase{"FramePast32Bits", "WIDTH = 65536\nHEIGHT = 65536\nBITS_PER_CLOCK = 10\n", "", MI_CHIP_DESC_ERROR,
                 0},
        SizeCase{"FrameOneBytePast32Bits", "WIDTH = 65536\nHEIGHT = 32768\nBITS_PER_CLOCK = 16\n", "",
                 MI_CHIP_DESC_ERROR, 0},
        SizeCase{"PixelBytesPastAnInt", "WIDTH = 1\nHEIGHT = 1\nBITS_PER_CLOCK = 16\nCLOCKS_PER_PIXEL = 0x40000000\n",
                 "", MI_CHIP_DESC_ERROR, 0},
        SizeCase{"LargestFrameThatFits", "WIDTH = 65535\nHEIGHT = 32768\nBITS_PER_CLOCK = 16\n", "", MI_PARSE_SUCCESS,
                 4294901760u},
        SizeCase{"ZeroSizes", "WIDTH = 0\nHEIGHT = 0\n", "", MI_PARSE_SUCCESS, 0},
        SizeCase{"PlainFrame", "WIDTH = 640\nHEIGHT = 480\nBITS_PER_CLOCK = 10\n", "FULL_WIDTH = 648\n",
                 MI_PARSE_SUCCESS, 614400}),
    [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

// ---- paths that are not files -------------------------------------------------------------

class NotAFile : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override
    {
        cam = make_test_camera();
        // A std::string, so that the comparisons below compare text and not pointers.
        std::string kind = GetParam();
        path = dir.path() + "/" + kind + ".sdat";
        // Opening a FIFO for reading normally waits for a writer, and none comes here; /dev/zero
        // opens but never reaches an end. A parser that simply opened and read the path would hang
        // on either.
        if (kind == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else if (kind == "folder")
            std::filesystem::create_directory(path);
        else
            std::filesystem::create_symlink("/dev/zero", path);
    }
    void TearDown() override
    {
        _freeSensor(cam);
        free_test_camera(cam);
    }
    TempFolder dir;
    std::string path;
    _mi_camera_t *cam = nullptr;
};

TEST_P(NotAFile, DescriptionCannotBeOpened)
{
    EXPECT_EQ(mi_ParseSensorFile(cam, path.c_str(), nullptr), MI_PARSE_FILE_ERROR);
    // Nothing closes these cameras, as the open is expected to leave count at 0.
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int count = 0;
    EXPECT_EQ(NUL_Transport_OpenCameras(cams, &count, path.c_str(), ""), MI_CAMERA_ERROR);
    EXPECT_EQ(count, 0);
}

// SetUp turns a value other than "fifo" and "folder" into the link to /dev/zero, so a further kind
// needs its own branch there.
INSTANTIATE_TEST_SUITE_P(Kinds, NotAFile, ::testing::Values("fifo", "folder", "dev_zero"));

} // namespace
