// Register and bitfield reads of the overlays and the DNG metadata.
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"
#include "fake_transport.h"
#include "test_camera.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads registers and bitfields by name through a pipe whose camera answers from a fake bus. The
// set-up goes from the sensor data file to the register cache, the transport and then the pipe,
// and the tear-down runs the other way, so the pipe lets go before its sensor and camera are
// freed.
class RegisterReads : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cam = make_test_camera();
        std::string path = std::string(VISTREL_TEST_DATA) + "/nv1010_plain16.sdat";
        ASSERT_EQ(mi_ParseSensorFile(cam, path.c_str(), nullptr), MI_PARSE_SUCCESS);
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        install_fake_transport(cam, &bus);
        record.camera = cam;
        record.sensor = cam->sensor;
        bus.devices[cam->sensor->ship_addr][0x3040] = 0xC002;
        pipe.Create(&record);
    }
    void TearDown() override
    {
        pipe.Destroy();
        _freeSensor(cam);
        free_test_camera(cam);
    }

    _mi_camera_t *cam = nullptr;
    FakeTransport bus;
    _mi_sensorControl_t record{};
    CColorPipe pipe;
};

TEST_F(RegisterReads, AnswerTheRegisterOrItsBitfieldShiftedDown)
{
    EXPECT_EQ(pipe.GetRegister("READ_MODE", false), 0xC002u);
    // Bit 0 of 0xC002 is clear, so the flip field can read 1 only when it is shifted down. Names
    // match in any case, and unknown ones read 0.
    EXPECT_EQ(pipe.GetBitfield("read_mode", "vert_flip", false), 1u);
    EXPECT_EQ(pipe.GetBitfield("READ_MODE", "BITS_SKIP", false), 2u);
    EXPECT_EQ(pipe.GetBitfield("READ_MODE", "NO_SUCH_FIELD", false), 0u);
    EXPECT_EQ(pipe.GetRegister("NO_SUCH_REGISTER", false), 0u);
}

TEST_F(RegisterReads, PutTheCacheModeBackAndReadZeroOnAFailedRead)
{
    mi_setMode(cam, MI_USE_REG_CACHE, 1);
    // From here on the transport refuses each transfer, which makes the read fail after the cache
    // mode was set to 1.
    bus.nackForever = true;
    EXPECT_EQ(pipe.GetRegister("READ_MODE", false), 0u);
    // It starts at 9, a value the mode does not take here, so a query that wrote nothing would not
    // pass.
    mi_u32 cache = 9;
    mi_getMode(cam, MI_USE_REG_CACHE, &cache);
    EXPECT_EQ(cache, 1u);
}

} // namespace
