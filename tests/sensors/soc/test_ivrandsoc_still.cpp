// Stills of the VGA processor sensor: the white-balance codes and matrix,
// the LED pre-flash's integration time and red/blue gain, the pass limits
// of the take, and what save and restore carry.
#include "../raw/write_case_rig.h"

#include "sensors/soc/ivrandsoc.h"

#include "sensorlib/misc_snapshot.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

const char *const kIvrandSoc = "nv1100_ivrandsoc.sdat";

// A value and the code pair it must give. The chip's value is coef / 2^(scale + 4), so 1.0 is 128
// / 2^7 and 0.5 is 128 / 2^8.
struct CodeCase {
    double x;
    int scale, coef;
};

class WbCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(WbCodes, LargestScaleThatStillFits)
{
    EXPECT_EQ(wbscale(GetParam().x), GetParam().scale);
    EXPECT_EQ(wbcoef(GetParam().x), GetParam().coef);
}

// The scale is the largest of 0 to 4 whose coefficient still fits in 8 bits: 1.0 at scale 4 would
// need 256, so it takes scale 3. The sign is dropped, 0.01 * 256 = 2.56 is cut to 2, and 300 is
// too big even at scale 0 and stops at 255. NaN and infinity give 0 and 0, since converting them
// to an integer is undefined.
INSTANTIATE_TEST_SUITE_P(
    Values, WbCodes,
    ::testing::Values(CodeCase{1.0, 3, 128}, CodeCase{0.5, 4, 128}, CodeCase{2.0, 2, 128}, CodeCase{0.25, 4, 64},
                      CodeCase{-1.0, 3, 128}, CodeCase{0.0, 0, 0}, CodeCase{300.0, 0, 255}, CodeCase{0.01, 4, 2},
                      CodeCase{std::numeric_limits<double>::quiet_NaN(), 0, 0},
                      CodeCase{-std::numeric_limits<double>::infinity(), 0, 0}));

// Fixture for whole captures: four 64-byte frames, a scripted grabber, and a register list that
// collects the writes. Tests plant measurements through chip(), run take(), then look at the
// registers, the list and the number of grabs.
class SocStill : public WriteCaseRig {
  protected:
    void SetUp() override
    {
        choose(kIvrandSoc, 10);
        WriteCaseRig::SetUp();
        for (auto &b : frames)
            b.assign(64, 0xAB);
        // The pointers are taken after the frames have their size, because assign() may move a
        // vector's storage. Nothing may resize the frames later.
        for (auto &b : frames)
            buffers.push_back(b.data());
        cam->sensor->buffer_size = 64; // the board refuses a buffer shorter than its frame
    }
    // Returns a reference into the device's registers, so a test can plant a measurement or read
    // back a result by register name.
    mi_u32 &chip(const char *name) { return deviceReg(reg(name)->reg_addr); }
    int take(int count, int clear, int *taken)
    {
        return misc_takeSnapshot(&record, buffers.data(), 64, lengths, count, taken, &list, clear);
    }

    std::vector<unsigned char> frames[4];
    std::vector<unsigned char *> buffers;
    int lengths[4] = {};
};

// 24 entries are 6 signs, 9 scales and 9 coefficients, so scales start at e[6] and coefficients at
// e[15], with K5 at 15 + 4 = 19. K1, K5 and K9 have no sign entry.
TEST_F(SocStill, MatrixAppendsSignsScalesThenCodes)
{
    const double m[9] = {1.0, -0.5, 0.25, 2.0, -1.0, 0.0, -0.25, 0.5, 1.0};
    misc_setSnapshotWb(cam, m, &list);
    const std::vector<std::string> e = entries(list);
    ASSERT_EQ(e.size(), 24u);
    EXPECT_EQ(std::vector<std::string>(e.begin(), e.begin() + 6),
              (std::vector<std::string>{"BASE_MATRIX_SIGNS:BASE_MATRIX_SIGN_K2=1", "BASE_MATRIX_SIGNS:BASE_MATRIX_SIGN_K3=0",
                                        "BASE_MATRIX_SIGNS:BASE_MATRIX_SIGN_K4=0", "BASE_MATRIX_SIGNS:BASE_MATRIX_SIGN_K6=0",
                                        "BASE_MATRIX_SIGNS:BASE_MATRIX_SIGN_K7=1", "BASE_MATRIX_SIGNS:BASE_MATRIX_SIGN_K8=0"}));
    EXPECT_EQ(e[6], "BASE_MATRIX_SCALE_K1_K5:BASE_MATRIX_SCALE_K1=3");
    EXPECT_EQ(e[14], "BASE_MATRIX_SCALE_K6_K9:BASE_MATRIX_SCALE_K9=3");
    EXPECT_EQ(e[15], "BASE_MATRIX_COEF_K1=128");
    EXPECT_EQ(e[19], "BASE_MATRIX_COEF_K5=128") << "the diagonal has no sign: a negative K5 loads its magnitude";
    // the chip's matrix reads back as loaded, the diagonal without its sign
    SetRegList(cam, &list);
    // The values are zero or powers of two, so the codes hold them exactly and the doubles can be
    // compared without a tolerance. Only k = 4 differs: -1.0 comes back as 1.0.
    double back[9] = {};
    _getBaseMatrix_IvrandSOC(cam, back);
    for (int k = 0; k < 9; ++k)
        EXPECT_DOUBLE_EQ(back[k], k == 4 ? 1.0 : m[k]) << k;
}

// The four measurements the chip is made to report, then the integration time and the gain word
// expected from them. In redBlue the high byte is red and the low byte blue.
struct LedCase {
    const char *name;
    mi_u32 sum, red, luma, blue;
    mi_u32 integ, redBlue;
};

// Lets GoogleTest print a case by its name in messages instead of dumping the struct's bytes.
void PrintTo(const LedCase &c, std::ostream *os)
{
    *os << c.name;
}

class LedFlash : public SocStill, public ::testing::WithParamInterface<LedCase> {};

TEST_P(LedFlash, PreFlashSetsIntegrationAndBalance)
{
    const LedCase &c = GetParam();
    record.flash_lamp = 2;
    chip("INTEG_TIME_REG") = 400;
    chip("LUM_SUM_MEASUREMENT") = c.sum;
    chip("RED_AWB_MEASUREMENT") = c.red;
    chip("LUMA_AWB_MEASUREMENT") = c.luma;
    chip("BLUE_AWB_MEASUREMENT") = c.blue;
    int taken = 0;
    EXPECT_EQ(take(1, 0, &taken), 0);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(chip("INTEG_TIME_REG"), c.integ);
    // An unchanged gain of 0x8080 needs no balanced frame, which is why the number of grabs
    // depends on the expected gain.
    EXPECT_EQ(chip("R_B_GAIN_MANUAL_WB"), c.redBlue);
    // viewfinder, pre-flash, two settling frames, (balanced frame), still
    EXPECT_EQ(gRig.grabCalls, c.redBlue == 0x8080 ? 5 : 6);
    EXPECT_EQ(chip("FLASH_REG") & 0x0400, 0u) << "the flash is off again";
}

// Each gain is 128 * luma / colour. In Bright red is 128 * 100 / 100 = 0x80 and blue 128 * 100 /
// 400 = 0x20. Red is not taken below 0x40: 128 * 100 / 400 = 32 becomes 64 in the second row. Blue
// stops at 1. The time grows as the light sum falls: a sum of 10 turns 400 into 2000, a sum of 1
// would need 20000 and is held at 4095, and a sum of 0 must not be divided by.
INSTANTIATE_TEST_SUITE_P(
    Cases, LedFlash,
    ::testing::Values(LedCase{"Bright", 10, 100, 100, 400, 2000, 0x8020},
                      LedCase{"DarkClampsToTheLongest", 1, 400, 100, 400, 4095, 0x4020},
                      LedCase{"NoLightAtAllTakesTheLongest", 0, 200, 100, 100, 4095, 0x4080},
                      LedCase{"BlueClampsToOne", 10, 100, 1, 400, 2000, 0x4001},
                      LedCase{"NoMeasurementLeavesTheGain", 10, 0, 100, 400, 2000, 0x8080}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SocStill, PreFlashGrabErrorEndsTheCapture)
{
    record.flash_lamp = 2;
    // Results are handed out in order, so the viewfinder grab succeeds and the pre-flash grab
    // fails.
    gRig.grabs = {0, MI_GRAB_FRAME_ERROR};
    int taken = 9;
    EXPECT_EQ(take(2, 0, &taken), MI_GRAB_FRAME_ERROR);
    // taken started at 9, so the 0 shows that the count is written even when the capture ends
    // early.
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(gRig.grabCalls, 2);
}

TEST_F(SocStill, PreFlashGrabErrorTurnsTheFlashOff)
{
    record.flash_lamp = 2;
    gRig.grabs = {0, MI_GRAB_FRAME_ERROR};
    int taken = 0;
    take(1, 0, &taken);
    EXPECT_EQ(chip("FLASH_REG") & 0x0400, 0u);
    EXPECT_EQ(entries(list).back(), "FLASH_REG:INVERT_PIN=0");
}

TEST_F(SocStill, ClearFlagCountsEveryPass)
{
    // Each grab fails, yet with the clear flag set the passes still count: three frames, three
    // grabs and the answer 0.
    gRig.grabs = {1, 1, 1, 1};
    int taken = 0;
    EXPECT_EQ(take(3, 1, &taken), 0);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(gRig.grabCalls, 3);
    EXPECT_EQ(frames[0][0], 0) << "cleared before the grab";
}

TEST_F(SocStill, FailedGrabsStopAfterFivePassesAFrameAndOne)
{
    // Two frames allow 2 * 5 + 1 = 11 passes. The script holds 20 failures so that it cannot run
    // out before the limit is reached.
    gRig.grabs.assign(20, 1);
    int taken = 0;
    EXPECT_EQ(take(2, 0, &taken), 1);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(gRig.grabCalls, 11);
}

TEST_F(SocStill, WithoutAFlashOnlyThePlainGrab)
{
    record.flash_lamp = 0;
    // With no lamp there is nothing to save, so null is a valid result here and not an error.
    EXPECT_EQ(misc_saveSnapshot(&record), nullptr);
    misc_setSnapshotMode(&record, 1, 2.0, 2.0, 0, 0, &list);
    EXPECT_TRUE(entries(list).empty());
    int taken = 0;
    EXPECT_EQ(take(2, 0, &taken), 0);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(gRig.grabCalls, 2);
    EXPECT_TRUE(entries(list).empty());
}

TEST_F(SocStill, RestoreWritesTheSavedValuesModeControlLast)
{
    record.flash_lamp = 1;
    chip("INTEG_TIME_REG") = 0x123;
    chip("BASE_MATRIX_COEF_K9") = 0x45;
    void *saved = misc_saveSnapshot(&record);
    ASSERT_NE(saved, nullptr);
    misc_restoreSnapshot(&record, &saved, &list);
    // Restoring also clears the caller's pointer, so the saved block cannot be restored a second
    // time through it.
    EXPECT_EQ(saved, nullptr);
    const std::vector<std::string> e = entries(list);
    ASSERT_EQ(e.size(), 22u);
    EXPECT_EQ(e[0], "BASE_MATRIX_SIGNS=0");
    EXPECT_EQ(e[11], "BASE_MATRIX_COEF_K9=69");
    EXPECT_EQ(e[12], "VREG_DACS_REG=4369");
    EXPECT_EQ(e[14], "RED_GAIN_REG=32");
    EXPECT_EQ(e[20], "INTEG_TIME_REG=291");
    // MODE_CONTROL holds the AUTO_EXPOSURE switch, so it comes back only after the gains and the
    // integration time are in place. The values are decimal: 0x123 is 291 and 0x45 is 69.
    EXPECT_EQ(e[21], "MODE_CONTROL=28814");
}

TEST_F(SocStill, XenonSnapshotModeFreezesAutomaticsAndRestoresTheTime)
{
    record.flash_lamp = 1;
    misc_setSnapshotMode(&record, 1, 1.0, 1.0, 0, 0, &list);
    const std::vector<std::string> e = entries(list);
    ASSERT_EQ(e.size(), 13u);
    EXPECT_EQ(e[0], "MODE_CONTROL:AUTO_EXPOSURE=0");
    // 32896 is 0x8080, the same gain for red and blue.
    EXPECT_EQ(e[4], "R_B_GAIN_MANUAL_WB=32896");
    EXPECT_EQ(e[6], "INTEG_TIME_REG=400");
    EXPECT_EQ(e[12], "AE_DIG_GAIN_REG=16");
}

TEST_F(SocStill, FlashWritesPerLamp)
{
    record.flash_lamp = 1;
    _setFlashLamp_IvrandSOC(&record, 1, &list);
    EXPECT_EQ(entries(list), (std::vector<std::string>{"FLASH_REG:STROBE_DURATION=255",
                                                       "FLASH_REG:FIRE_CONTINUOUSLY=0", "FLASH_REG:ARM_FLASH=1"}));
    // The list is rebuilt between the lamps; otherwise the second comparison would still see the
    // first lamp's three writes.
    misc_DestroyRegList(&list);
    ASSERT_EQ(misc_CreateRegList(&list, 8), 0);
    record.flash_lamp = 2;
    _setFlashLamp_IvrandSOC(&record, 0, &list);
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{"FLASH_REG:FIRE_CONTINUOUSLY=0", "FLASH_REG:INVERT_PIN=0"}));
}

} // namespace
