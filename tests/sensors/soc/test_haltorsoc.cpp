// The host-command VGA family: frame size and format by bus selector and
// bypass, its host commands and doorbell, standby and MCU release, PLL
// changes; and its demo description written through the camera object.
#include "hostcmd_rig.h"

#include "sensors/soc/haltorsoc.h"

#include "camera/apbase.h"
#include "devicelib/mi_home.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_regcache.h"
#include "sensorlib/misc_families.h"

#include <cstdlib>

namespace {

// Checks how register writes change the frame size, image type, port format and clock flags of
// this family, and how long its commands wait. Most tests arrange registers with set(), make one
// write through the rig and compare the returned flags, the recorded pushes and the sleeps. The
// firmware is absent, so a test that needs its reaction changes device registers directly or from
// the sleep callback. The last fixture repeats the selector change through a CApBase object on a
// null transport, where the sensor's own fields are what is checked.
class HaltorSoc : public HostCmdRig {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        openPart(data("nv1540_haltor.sdat"), 54);
    }
};

struct SelectorCase {
    const char *name;
    mi_u32 tvStandard, ntscPattern, ccir656;
    mi_u32 selector;
    unsigned flags;
    // One value holds the expected results of two pushes: width and height from the size push,
    // bits and clocks from the port push.
    RigPush size;
    mi_u32 type;
    mi_u32 dark = 0, formatTest = 0; // "DARK_CONTROL", "OUTPUT_FORMAT_TEST"
    // The start has to differ from the selector written, so the cases that write 2 start from 3.
    mi_u32 from = 2;                 // the selector before the write
};

class HaltorSelector : public HaltorSoc, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(HaltorSelector, SelectorSetsSizeFormatAndPort)
{
    const SelectorCase &c = GetParam();
    set("TV_STANDARD", c.tvStandard);
    set("TVENC_CTRL_1", c.ntscPattern);
    set("DARK_CONTROL", c.dark);
    set("OUTPUT_FORMAT_TEST", c.formatTest);
    set("PARALLEL_BUS_CTRL", c.from);
    // The width follows this mode as it stands before the write. PalWithoutSyncCodes starts at 0
    // and gets 722 columns, although the same write leaves the mode at 1.
    mi_setMode(cam, MI_RX_CCIR656, c.ccir656);
    EXPECT_EQ(write("PARALLEL_BUS_CTRL", c.selector), c.flags);
    EXPECT_EQ(lastSize().width, c.size.width);
    EXPECT_EQ(lastSize().height, c.size.height);
    EXPECT_EQ(pushes().back().bits, c.size.bits);
    EXPECT_EQ(pushes().back().clocks, c.size.clocks);
    EXPECT_EQ(cam->sensor->image_type, c.type);
    // TV output is interlaced and carries its sync codes.
    EXPECT_EQ(record.interlaced, c.selector > 4 ? 1 : 0);
    EXPECT_EQ(mode(MI_RX_CCIR656), c.selector > 4 ? 1u : 0u);
}

// For selectors 4 and 6 TV_STANDARD picks the line count, 487 or 576. For the test pattern,
// selector 7, the pattern register decides instead, which is why those two cases give TV_STANDARD
// the opposite value. Dark rows add two lines to the raw sizes, 488 to 490.
INSTANTIATE_TEST_SUITE_P(
    Selectors, HaltorSelector,
    ::testing::Values(SelectorCase{"Raw10", 0, 0, 1, 1, 0x5, {648, 488, 10, 1}, MI_BAYER_10},
                      SelectorCase{"Off", 0, 0, 1, 0, 0x3, {648, 488, 8, 2}, MI_YCBCR},
                      SelectorCase{"PalWithoutSyncCodes", 2, 0, 0, 6, 0x5, {722, 576, 8, 2}, MI_YCBCR},
                      SelectorCase{"NtscWithSyncCodes", 0, 0, 1, 4, 0x5, {720, 487, 8, 2}, MI_YCBCR},
                      SelectorCase{"NtscTestPattern", 2, 1, 1, 7, 0x5, {720, 487, 8, 2}, MI_YCBCR},
                      SelectorCase{"PalTestPattern", 0, 0, 1, 7, 0x5, {720, 576, 8, 2}, MI_YCBCR},
                      SelectorCase{"NoOutput", 0, 0, 1, 3, 0x5, {0, 0, 8, 2}, MI_YCBCR},
                      // the raw sizes are the bypass size, dark rows and all
                      SelectorCase{"Raw10DarkRows", 0, 0, 1, 1, 0x5, {648, 490, 10, 1}, MI_BAYER_10, 0x800},
                      SelectorCase{"OffDarkRows", 0, 0, 1, 0, 0x3, {648, 490, 8, 2}, MI_YCBCR, 0x800},
                      SelectorCase{"EightPlusTwo", 0, 0, 1, 2, 0x5, {648, 488, 8, 2}, MI_BAYER_10, 0, 0x20, 3},
                      SelectorCase{
                          "EightPlusTwoDarkRows", 0, 0, 1, 2, 0x5, {648, 490, 8, 2}, MI_BAYER_10, 0x800, 0x20, 3},
                      SelectorCase{"VgaIgnoresDarkRows", 0, 0, 1, 2, 0x5, {640, 480, 8, 2}, MI_YCBCR, 0x800, 0, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HaltorSoc, EightPlusTwoBypassAddsTheBorderAndClearingItGivesVga)
{
    EXPECT_EQ(write("OUTPUT_FORMAT_TEST", 0x20), 0x1u);
    // The border is 8 columns and 8 rows around 640 x 480. Ten-bit data leaves on an 8-bit port,
    // so each pixel takes two clocks.
    EXPECT_EQ(pushes().front(), (RigPush{648, 488, 0, 0}));
    EXPECT_EQ(pushes().back(), (RigPush{0, 0, 8, 2}));
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10));
    set("OUTPUT_FORMAT_CONFIGURATION", "FM_OUTPUT_FORMAT", 1);
    set("OUTPUT_FORMAT_CONFIGURATION", "FM_RGB_TYPE", 1);
    // With the bypass gone the image type comes from the output format fields again, so they are
    // set before this write.
    EXPECT_EQ(write("OUTPUT_FORMAT_TEST", 0), 0x1u);
    EXPECT_EQ(lastSize(), (RigPush{640, 480, 0, 0}));
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB555));
}

TEST_F(HaltorSoc, NoOutputSizeIsFlaggedWhenTheBypassClears)
{
    set("PARALLEL_BUS_CTRL", 3);
    set("OUTPUT_FORMAT_TEST", 0x20);
    // Selector 3 has no size to return to. The answer carries 0x10 on top of the 0x1 of an
    // ordinary bypass change.
    EXPECT_EQ(write("OUTPUT_FORMAT_TEST", 0), 0x11u);
    EXPECT_EQ(lastSize().width + lastSize().height, 0u);
}

TEST_F(HaltorSoc, DarkRowsFollowTheDarkControlInRawOutput)
{
    set("PARALLEL_BUS_CTRL", 1);
    // The frame starts at the raw size without dark rows, so the growth to 490 comes from this
    // write alone.
    cam->sensor->width = 648;
    cam->sensor->height = 488;
    EXPECT_EQ(write("DARK_CONTROL", 0x800), 0x1u);
    EXPECT_EQ(lastSize(), (RigPush{648, 490, 0, 0}));
    // Repeating the same value changes nothing and answers 0.
    EXPECT_EQ(write("DARK_CONTROL", 0x800), 0u);
}

struct HaltorCommandCase {
    const char *name;
    mi_u32 code;
    int testOnly;
    unsigned flags;
    int waitedMs;
};

class HaltorCommand : public HaltorSoc, public ::testing::WithParamInterface<HaltorCommandCase> {};

TEST_P(HaltorCommand, CodesAnswerAndWaitByKind)
{
    const HaltorCommandCase &c = GetParam();
    // Status codes answer 0 and an unknown code 0x40, both without a wait. A format command
    // answers 0x41 when only tested; once really written it waits and adds the 0x4 of an active
    // output.
    EXPECT_EQ(write("COMMAND_REGISTER", c.code, c.testOnly), c.flags);
    EXPECT_EQ(slept(), c.waitedMs);
}

// The doorbell (bit 15) of a written command stays set here: a wait runs
// to its bound.
INSTANTIATE_TEST_SUITE_P(
    Codes, HaltorCommand,
    ::testing::Values(HaltorCommandCase{"Status", 0x8500, 0, 0, 0}, HaltorCommandCase{"LastStatus", 0x850A, 0, 0, 0},
                      HaltorCommandCase{"Unknown", 0x1234, 0, 0x40, 0},
                      HaltorCommandCase{"FormatTested", 0x8801, 1, 0x41, 0},
                      HaltorCommandCase{"Format", 0x8801, 0, 0x45, 100},
                      HaltorCommandCase{"Size", 0x8800, 0, 0x41, 100}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HaltorSoc, FormatCommandWaitsForTheDoorbellThenReadsTheChipAfresh)
{
    const mi_u32 command = reg("COMMAND_REGISTER")->reg_addr;
    // Plays the firmware: the doorbell is cleared during the first sleep, so the wait ends after
    // one 10 ms step instead of running to 100.
    onSleep() = [&] { deviceReg(command) = 0; };
    // Changed by the firmware, behind the cache.
    deviceReg(reg("PARALLEL_BUS_CTRL")->reg_addr) = 0;
    deviceReg(reg("PLL_DIVIDERS")->reg_addr) = 0x1234;
    // The size and the 0x2 in the answer are those of selector 0, a value only the device holds.
    // They could not come out of the cache, so this shows that the cache is dropped after the
    // wait.
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8801), 0x43u);
    EXPECT_EQ(sleeps(), (std::vector<int>{10}));
    EXPECT_EQ(lastSize(), (RigPush{648, 488, 0, 0}));
    EXPECT_EQ(_readRegister(cam, "PLL_DIVIDERS", nullptr, 1), 0x1234u);
}

TEST_F(HaltorSoc, CommandRoleRunsTheHandlerWithItsCode)
{
    // The command role has to give the same answers as a write of COMMAND_REGISTER with the same
    // code.
    EXPECT_EQ(misc_cmdControl(&record, 0x8500, 0), 0u);
    EXPECT_EQ(misc_cmdControl(&record, 0x8801, 1), 0x41u);
    // No family takes the firmware-running role for this sensor type, yet the camera still counts
    // as able to play.
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_FIRMWARE_RUNNING, 54), MISC_NO_FAMILY);
    EXPECT_EQ(misc_play_capable(cam), 1);
}

TEST_F(HaltorSoc, LeavingStandbyWithTheMcuInResetDoesNotWait)
{
    set("MCU_BOOT_MODE", 1);
    set("STANDBY_CONTROL_AND_STATUS", 1);
    // With MCU_BOOT_MODE at 1 no firmware starts, so there is nothing to wait for, but the frame
    // is still derived again.
    EXPECT_EQ(write("STANDBY_CONTROL_AND_STATUS", 0), 0x45u);
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(lastSize(), (RigPush{640, 480, 0, 0}));
    set("MCU_BOOT_MODE", 0);
    set("STANDBY_CONTROL_AND_STATUS", 4);
    // Standby is left from 4 here and from 1 above, so either value counts as standby. The sleep
    // list was empty until now, so the 200 ms belong to this write.
    EXPECT_EQ(write("STANDBY_CONTROL_AND_STATUS", 0), 0x45u);
    EXPECT_EQ(sleeps(), (std::vector<int>{200}));
    EXPECT_EQ(write("STANDBY_CONTROL_AND_STATUS", 1), 0x2u);
}

TEST_F(HaltorSoc, ReleasingTheMcuReDerivesAfterItsStart)
{
    set("MCU_BOOT_MODE", 1);
    // The test-only write must not store its value: the real write after it still has to see the
    // change from 1 to 0 to count as a release.
    EXPECT_EQ(write("MCU_BOOT_MODE", 0, 1), 0x41u);
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(write("MCU_BOOT_MODE", 0), 0x41u);
    EXPECT_EQ(sleeps(), (std::vector<int>{200}));
    EXPECT_EQ(write("MCU_BOOT_MODE", 1), 0u);
    set("RESET_AND_MISC_CONTROL", 0);
    // Entering reset and leaving it answer differently; only the release brings back the 0x5 of an
    // active output.
    EXPECT_EQ(write("RESET_AND_MISC_CONTROL", 1), 0x42u);
    EXPECT_EQ(write("RESET_AND_MISC_CONTROL", 0), 0x45u);
}

struct HaltorPllCase {
    const char *name;
    const char *reg;
    mi_u32 before, after;
    mi_u32 pllControl;
    unsigned flags;
};

class HaltorPll : public HaltorSoc, public ::testing::WithParamInterface<HaltorPllCase> {};

TEST_P(HaltorPll, ClockChangesUnlessBypassed)
{
    // When the register under test is PLL_CONTROL itself, its starting value is set after
    // pllControl and replaces it, so those cases keep both equal. In PfdWhileBypassed the write
    // goes from 1 to 5: bit 0 stays set, the PLL remains bypassed and no clock change is flagged.
    const HaltorPllCase &c = GetParam();
    set("PLL_CONTROL", c.pllControl);
    set(c.reg, c.before);
    EXPECT_EQ(write(c.reg, c.after), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Pll, HaltorPll,
                         ::testing::Values(HaltorPllCase{"BypassChange", "PLL_CONTROL", 0, 1, 0, 0x80},
                                           HaltorPllCase{"PfdChange", "PLL_CONTROL", 0, 4, 0, 0x80},
                                           HaltorPllCase{"PfdWhileBypassed", "PLL_CONTROL", 1, 5, 1, 0},
                                           HaltorPllCase{"Dividers", "PLL_DIVIDERS", 0, 0x10, 0, 0x80},
                                           HaltorPllCase{"DividersUnchanged", "PLL_DIVIDERS", 0x10, 0x10, 0, 0},
                                           HaltorPllCase{"DividersBypassed", "PLL_P_DIVIDERS", 0, 0x10, 1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The demo description opened on the null camera and bound by the camera
// object, as the window does after opening a sensor file.
class HaltorDemo : public ::testing::Test {
  protected:
    void SetUp() override
    {
        setenv("MI_HOME", VISTREL_DEMO_DATA "/", 1);
        // Waits return at once, as no test of this fixture looks at them.
        misc_setSleepHook([](int) {});
        const std::string path = std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV1540-demo.sdat";
        // Opening fills the static camera list, and the object created below binds to its entry 0,
        // so this has to succeed first.
        ASSERT_EQ(CApBase::PostProbeSetup(mi_OpenCameras2(CApBase::m_pCameras, &CApBase::m_nNumCameras, path.c_str(),
                                                          MI_TRANSPORT_NULL, "")),
                  0);
        ap = std::make_unique<CApBase>(0);
        cam = ap->m_pCamera;
        ASSERT_NE(cam, nullptr);
        ASSERT_EQ(cam->sensor->sensor_type, 54u);
    }
    void TearDown() override
    {
        // The object goes before the static cameras it is bound to are released.
        ap.reset();
        CApBase::Cleanup();
        misc_setSleepHook(nullptr);
    }
    std::unique_ptr<CApBase> ap;
    _mi_camera_t *cam = nullptr;
};

TEST_F(HaltorDemo, BusSelectorWrittenThroughTheCameraResizesTheFrame)
{
    int flags = 0;
    ASSERT_EQ(ap->SetSensorRegister("PARALLEL_BUS_CTRL", "", 1, &flags), 0);
    EXPECT_EQ(cam->sensor->width, 648u);
    EXPECT_EQ(cam->sensor->height, 488u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10));
    // Only these two bits are compared, so other flags may be set without failing the test.
    EXPECT_EQ(flags & 0x5, 0x5);
    // Going back to selector 2 has to undo the size and the type together.
    ASSERT_EQ(ap->SetSensorRegister("PARALLEL_BUS_CTRL", "", 2, &flags), 0);
    EXPECT_EQ(cam->sensor->width, 640u);
    EXPECT_EQ(cam->sensor->height, 480u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR));
}

} // namespace
