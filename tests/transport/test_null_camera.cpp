// The null camera: opened from a sensor description alone.
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_sensorreg.h"
#include "transport/null/nul_transport.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// VISTREL_TEST_DATA has to be a string giving the folder of the shipped descriptions. Tests open
// these in place and use copyAs() when they need another file name.
std::string fixture(const char *name)
{
    return std::string(VISTREL_TEST_DATA) + "/" + name;
}

class NullCamera : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal. The result is copied into dir, which outlives the array.
        char tmpl[] = "/tmp/vistrel_null_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        // Closes what the last open() left in cams, using the count it reported.
        NUL_Transport_CloseCameras(count, cams);
        std::filesystem::remove_all(dir);
    }
    // Opens the camera and makes what the registry adds to a new camera.
    int open(const std::string &path)
    {
        int rc = NUL_Transport_OpenCameras(cams, &count, path.c_str(), "");
        // cams[0] is used only when one camera was reported; after a refusal or an empty path
        // there is nothing to set up. The result code is passed on unchanged for the test to
        // judge.
        if (count == 1) {
            _init_global_context(cams[0]);
            _init_reg_cache(cams[0]);
        }
        return rc;
    }
    // Gives a valid description a different file name, so that acceptance or refusal depends on
    // the name alone. copy_file throws if the target exists, so a name can be used once in a test.
    std::string copyAs(const std::string &name)
    {
        std::string path = dir + "/" + name;
        std::filesystem::copy_file(fixture("nv1010_plain16.sdat"), path);
        return path;
    }
    // Valid once open() has reported a camera.
    _mi_camera_t *cam() const { return cams[0]; }

    std::string dir;
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    // Starts at a number no test expects, so a 0 or 1 seen after open() was really written by the
    // transport.
    int count = 7;
};

TEST_F(NullCamera, OpensWithItsIdentityAndTables)
{
    ASSERT_EQ(open(fixture("nv1080_paged8.sdat")), MI_CAMERA_SUCCESS);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(cam()->product_name, "NUL Camera");
    EXPECT_STREQ(cam()->transport_name, "NUL");
    EXPECT_EQ(cam()->transport_type, static_cast<mi_u32>(MI_TRANSPORT_NULL));
    EXPECT_STREQ(cam()->context->driverInfo, "Null device, no driver");
    // The transport data is the path of the description as a C string.
    EXPECT_STREQ(static_cast<const char *>(cam()->context->transportData), fixture("nv1080_paged8.sdat").c_str());
    EXPECT_STREQ(cam()->sensor->sensor_name, "NV1080");
    EXPECT_EQ(cam()->context->bitsPerClock, 8u);
    EXPECT_EQ(mi_startTransport(cam()), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_stopTransport(cam()), MI_CAMERA_SUCCESS);
}

TEST_F(NullCamera, WriteReadsBackWithTheCacheOnAndZeroWithItOff)
{
    ASSERT_EQ(open(fixture("nv1010_plain16.sdat")), MI_CAMERA_SUCCESS);
    _mi_reg_data_t *reg = mi_FindRegister(cam(), "Y_ADDR_START");
    // Preset to something other than the expected 0, so the check shows that the read stored a
    // value.
    mi_u32 v = 0xFFFF;
    EXPECT_EQ(mi_ReadSensorReg(cam(), reg, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
    // Written while the mode has not yet been switched on. The value still turns up once it is, so
    // writes reach the cache regardless of the mode, and the mode decides where reads are answered
    // from.
    EXPECT_EQ(mi_WriteSensorReg(cam(), reg, 0x0123), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam(), MI_USE_REG_CACHE, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_ReadSensorReg(cam(), reg, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x0123u);
    mi_u32 vals[1] = {};
    // Reads the same register by its address, 0x3002, to show that the block read takes the cached
    // value too.
    EXPECT_EQ(mi_readSensorRegisters(cam(), 0, 0x3002, 1, vals), MI_CAMERA_SUCCESS);
    EXPECT_EQ(vals[0], 0x0123u);
    // With the cache off the read goes to the null device again, which answers 0 and not the value
    // written.
    ASSERT_EQ(mi_setMode(cam(), MI_USE_REG_CACHE, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_ReadSensorReg(cam(), reg, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
}

TEST_F(NullCamera, BoardRegistersReadZeroAndCountZeroWritesNothing)
{
    ASSERT_EQ(open(fixture("nv1010_plain16.sdat")), MI_CAMERA_SUCCESS);
    mi_u32 v = 5;
    EXPECT_EQ(mi_writeRegister(cam(), 0x64, 1, 9), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_readRegister(cam(), 0x64, 1, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
    mi_u32 vals[2] = {7, 7};
    // A count of zero succeeds and leaves the array alone: the 7 survives both calls. The later
    // read of two registers overwrites both entries with 0.
    EXPECT_EQ(mi_readRegisters(cam(), 0x64, 1, 0, vals), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_readSensorRegisters(cam(), 0, 0x3002, 0, vals), MI_CAMERA_SUCCESS);
    EXPECT_EQ(vals[0], 7u);
    EXPECT_EQ(mi_readRegisters(cam(), 0x64, 1, 2, vals), MI_CAMERA_SUCCESS);
    EXPECT_EQ(vals[0] | vals[1], 0u);
}

TEST_F(NullCamera, GrabFailsAndTheEmptySlotsAnswerNotSupported)
{
    ASSERT_EQ(open(fixture("nv1010_plain16.sdat")), MI_CAMERA_SUCCESS);
    unsigned char buffer[4] = {1, 2, 3, 4};
    // A failed grab is an error, not an unsupported call, and it leaves the caller's buffer
    // untouched.
    EXPECT_EQ(mi_grabFrame(cam(), buffer, sizeof buffer), MI_CAMERA_ERROR);
    EXPECT_EQ(buffer[0], 1);
    _mi_frame_data_t frameData = {};
    EXPECT_EQ(mi_getFrameData(cam(), &frameData), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_updateBufferSize(cam(), 100), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(cam()->initTransport, nullptr);
    mi_u32 v = 0;
    EXPECT_EQ(mi_getMode(cam(), MI_SIMUL_REG_FRAMEGRAB, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(mi_setMode(cam(), MI_BITS_PER_CLOCK, 12), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_getMode(cam(), MI_BITS_PER_CLOCK, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 12u);
}

TEST_F(NullCamera, FrameSizeKeepsWhatIsZeroAndRecomputesTheRest)
{
    ASSERT_EQ(open(fixture("nv1010_plain16.sdat")), MI_CAMERA_SUCCESS);
    _mi_sensor_t *s = cam()->sensor;
    // 12 bits a pixel turn the image type into 12-bit Bayer.
    EXPECT_EQ(mi_updateFrameSize(cam(), 640, 480, 12, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(s->pixel_bits, 12u);
    EXPECT_EQ(s->image_type, static_cast<mi_u32>(MI_BAYER_12));
    // Cleared so that the next call, which passes zeros and so keeps the size and depth, has to
    // work them out again: 12 bits take 2 bytes, and 640 * 480 * 2 = 614,400.
    s->pixel_bytes = 0;
    s->buffer_size = 0;
    EXPECT_EQ(mi_updateFrameSize(cam(), 0, 0, 0, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(s->width, 640u);
    EXPECT_EQ(s->height, 480u);
    EXPECT_EQ(s->pixel_bits, 12u);
    EXPECT_EQ(s->pixel_bytes, 2u);
    EXPECT_EQ(s->buffer_size, 640u * 480u * 2u);
}

TEST_F(NullCamera, FrameTooLargeForTheBufferSizeIsRefused)
{
    ASSERT_EQ(open(fixture("nv1010_plain16.sdat")), MI_CAMERA_SUCCESS);
    // 65535 * 65535 pixels at 2 bytes need 8,589,672,450 bytes, more than 32 bits can count.
    EXPECT_EQ(mi_updateFrameSize(cam(), 65535, 65535, 12, 1), MI_CAMERA_ERROR);
    EXPECT_EQ(cam()->sensor->buffer_size, 0u) << "a wrapped size would let a grab run past a small buffer";
}

TEST_F(NullCamera, EmptyPathMakesNoCamera)
{
    // No path is not an error: it succeeds with no camera, unlike a path that cannot be used,
    // which fails.
    EXPECT_EQ(open(""), MI_CAMERA_SUCCESS);
    EXPECT_EQ(count, 0);
}

TEST_F(NullCamera, ExtensionIsComparedWithoutCase)
{
    for (const char *name : {"a.SDAT", "b.XsDaT"}) {
        // Closes the camera of the previous pass before open() fills cams[0] again.
        NUL_Transport_CloseCameras(count, cams);
        EXPECT_EQ(open(copyAs(name)), MI_CAMERA_SUCCESS) << name;
        EXPECT_EQ(count, 1) << name;
    }
}

TEST_F(NullCamera, RefusesWhatIsNoDescription)
{
    std::filesystem::create_directory(dir + "/folder.sdat");
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before it is opened. Its register entry is never closed.
    std::ofstream(dir + "/broken.sdat") << "[REGISTERS]\nX = {\n";
    // The two copies hold a valid description, so it is the name that gets them refused: the last
    // extension counts, not an earlier ".sdat". The others have the right extension but are a
    // folder, a missing file, a malformed text, and a name of 305 characters, more than the 255
    // bytes common file systems allow.
    const std::string refused[] = {copyAs("c.sdat.bak"), copyAs("nodot"),
                                   dir + "/folder.sdat", dir + "/missing.sdat",
                                   dir + "/broken.sdat", dir + "/" + std::string(300, 'p') + ".sdat"};
    for (const std::string &path : refused) {
        EXPECT_EQ(open(path), MI_CAMERA_ERROR) << path;
        EXPECT_EQ(count, 0) << path;
    }
}

} // namespace
