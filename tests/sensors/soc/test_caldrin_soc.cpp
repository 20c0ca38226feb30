// The sequencer family: its routes, the context a sequencer command
// selects, the image type and facts that follow, and its tests of the
// firmware, the stream and the viewfinder.
#include "tests/support/family_rig.h"

#include "sensors/soc/caldrin_soc.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_snapshot.h"
#include "sensorlib/misc_stream.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Fixture for part 38. Tests for another part overwrite sensor_type after set-up, which changes
// the family's answers while the registers still come from this one description.
class CaldrinSoc : public DescribedRig {
  protected:
    mi_u32 part() const override { return 38; }
    std::string description() override { return data("caldrin_soc.sdat"); }
    void seedChip() override
    {
        FamilyRig::seedChip();
        // The camera starts where the sensor left it.
        cam->sensor->width = 800;
        // This equals the preview size, so a switch to preview finds nothing to resize and its
        // last push is the port format. A switch to capture has to push 1600 x 1200.
        cam->sensor->height = 600;
    }
    // Calls the hook without writing the register, so the hook has to work from newValue. A test
    // whose answer depends on the chip already holding a value sets that value first. With
    // testOnly set, the hook answers its flags but must push nothing.
    unsigned write(const char *name, mi_u32 oldValue, mi_u32 newValue, int testOnly = 0)
    {
        _mi_reg_data_t *r = reg(name);
        return misc_regControl(&record, r, oldValue, newValue, r->mask, testOnly);
    }
};

// The hook serves fewer parts than the stills; only six parts run firmware.
TEST(CaldrinSocRoutes, PartsDifferFromRoleToRole)
{
    // Of these nine parts, 37 and 45 have neither the hook nor the firmware role, and 35 has the
    // hook but no firmware. That leaves seven hooked parts and six with firmware, while the play
    // test serves all nine.
    for (mi_u32 part : {23u, 35u, 37u, 38u, 39u, 45u, 47u, 74u, 106u}) {
        bool hooked = part != 37 && part != 45;
        bool firmware = part != 35 && part != 37 && part != 45;
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_REG_CONTROL, part) == MISC_CaldrinSOC, hooked) << part;
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_FIRMWARE_RUNNING, part) == MISC_CaldrinSOC, firmware) << part;
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_PLAY_CAPABLE, part), MISC_CaldrinSOC) << part;
    }
    const misc_family_t *f = misc_familyHandlers(MISC_CaldrinSOC);
    ASSERT_NE(f, nullptr) << "registered";
    EXPECT_EQ(f->regControl, regControl_CaldrinSOC);
}

TEST_F(CaldrinSoc, FirmwareRunsOnlyForItsParts)
{
    EXPECT_EQ(misc_isFirmwareRunning(cam), 1);
    set("MCU_BOOT_MODE", 1);
    EXPECT_EQ(misc_isFirmwareRunning(cam), 0) << "MCU held in reset";
    set("MCU_BOOT_MODE", 0);
    // The MCU is running again at this point, so the 0 that follows comes from the part number
    // alone.
    cam->sensor->sensor_type = 35;
    EXPECT_EQ(misc_isFirmwareRunning(cam), 0);
}

// A default push means that the command must push nothing, and a contextB of -1 means that it must
// not touch the record.
struct CommandCase {
    const char *name;
    mi_u32 command, state, video;
    unsigned flags;
    RigPush push;
    int contextB;
};

class Command : public CaldrinSoc, public ::testing::WithParamInterface<CommandCase> {};

// Command 6 goes by SEQ_STATE: 3 re-derives preview and 7 capture, and its answer adds 0x40 to the
// 0x1 that a plain switch gives. Command 1 selects preview although the state still reads 7.
// Command 2 selects capture only when SEQ_CAP_MODE asks for video.
TEST_P(Command, SelectsItsContext)
{
    const CommandCase &c = GetParam();
    set("SEQ_STATE", c.state);
    set("SEQ_CAP_MODE", c.video);
    record.context_b = -1;
    EXPECT_EQ(write("SEQ_CMD", 0, c.command), c.flags);
    if (c.push != RigPush{}) {
        ASSERT_FALSE(gRig.pushes.empty());
        // Only the last push counts here. The port format goes out before the size, so a capture
        // ends with 1600 x 1200, while a preview whose size is unchanged ends with the port
        // format.
        EXPECT_EQ(gRig.pushes.back(), c.push);
    } else {
        EXPECT_TRUE(gRig.pushes.empty());
    }
    EXPECT_EQ(record.context_b, c.contextB);
}

// The sensor starts at 800 x 600, the preview size; capture is 1600 x 1200.
INSTANTIATE_TEST_SUITE_P(
    Sequencer, Command,
    ::testing::Values(CommandCase{"RefreshInPreview", 6, 3, 0, 0x41, {0, 0, 8, 2}, 0},
                      CommandCase{"RefreshInCapture", 6, 7, 0, 0x41, {1600, 1200, 0, 0}, 1},
                      CommandCase{"Preview", 1, 7, 0, 0x1, {0, 0, 8, 2}, 0},
                      CommandCase{"Video", 2, 3, 2, 0x1, {1600, 1200, 0, 0}, 1},
                      CommandCase{"StillKeepsTheSizeAndContextFlag", 2, 3, 0, 0, {}, -1},
                      CommandCase{"UnknownCommand", 3, 3, 0, 0, {}, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CaldrinSoc, ANarrowCropIsInvalid)
{
    set("MODE_CROP_X1_A", 0);
    // Only bit 0x10, the mark of an invalid window, is compared, so the other bits of the refresh
    // answer are left open.
    EXPECT_EQ(write("SEQ_CMD", 0, 6) & 0x10, 0x10u);
}

TEST_F(CaldrinSoc, TestOnlyCommandPushesNothing)
{
    set("SEQ_STATE", 7);
    // With the state at 7 a real refresh would push 1600 x 1200 and set context_b to 1. The
    // test-only call gives the same 0x41 and leaves both alone.
    EXPECT_EQ(write("SEQ_CMD", 0, 6, 1), 0x41u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(record.context_b, 0);
}

// The format is that of context A, which command 1 selects, and mipi is the whole value of
// MIPI_CONTROL, where 1 turns the serial output on.
struct FormatCase {
    const char *name;
    mi_u32 format, mipi;
    mi_u32 type;
    int byteSwap;
};

class Format : public CaldrinSoc, public ::testing::WithParamInterface<FormatCase> {};

// RGB over a serial receiver arrives with its bytes swapped; RGB555 then
// has a type of its own.
TEST_P(Format, OfThePreviewContext)
{
    const FormatCase &c = GetParam();
    set("MODE_OUTPUT_FORMAT_A", c.format);
    set("MIPI_CONTROL", c.mipi);
    // The command makes the hook derive the image type from the two presets, so both have to be
    // set before it.
    write("SEQ_CMD", 0, 1);
    EXPECT_EQ(cam->sensor->image_type, c.type);
    EXPECT_EQ(record.byte_swap, c.byteSwap);
}

// RGB565 keeps its type on either receiver and only byte_swap changes, from 0 to 1. RGB555 changes
// both: MI_RGB555 without a swap on the parallel port, MI_RGB555M with it over MIPI.
INSTANTIATE_TEST_SUITE_P(Contexts, Format,
                         ::testing::Values(FormatCase{"YCbCr", 0x0000, 0, MI_YCBCR, 0},
                                           FormatCase{"Rgb565Parallel", 0x0020, 0, MI_RGB565, 0},
                                           FormatCase{"Rgb565Mipi", 0x0020, 1, MI_RGB565, 1},
                                           FormatCase{"Rgb555Mipi", 0x0060, 1, MI_RGB555M, 1},
                                           FormatCase{"Rgb555Parallel", 0x0060, 0, MI_RGB555, 0},
                                           FormatCase{"ProcessedBayer", 0x0100, 0, MI_BAYER_8, 0},
                                           FormatCase{"BayerOut", 0x0010, 0, MI_BGRG, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CaldrinSoc, PhaseFromThePixelOrderUnlessProcessed)
{
    set("PIXEL_ORDER_", 0x0100);
    set("OFIFO_CONTROL_STATUS", 3);
    // A phase is 0 to 3, so 9 shows whether the call has stored one.
    unsigned phase = 9;
    EXPECT_EQ(_getBayerPattern_CaldrinSOC(cam, &phase), 0) << "processed output";
    set("OFIFO_CONTROL_STATUS", 1);
    // The return value tells whether there is a pattern at all and the phase comes back
    // separately. In bypass the high byte of 0x0100 gives phase 1.
    EXPECT_EQ(_getBayerPattern_CaldrinSOC(cam, &phase), 1);
    EXPECT_EQ(phase, 1u);
}

TEST_F(CaldrinSoc, BypassFollowsTheCoreWindow)
{
    set("OFIFO_CONTROL_STATUS", 1);
    EXPECT_EQ(write("SEQ_CMD", 0, 6), 0x41u);
    // Bypass overrides the context: the refresh reports 10-bit Bayer whatever the context's output
    // format says, and the port format pushed first becomes 10 bits in one clock.
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10));
    EXPECT_EQ(gRig.pushes.front(), (RigPush{0, 0, 10, 1}));
}

// Streaming needs bit 2 of RESET_REGISTER set and bit 0 clear. 0x0005 has the stream bit but holds
// the sensor in reset, and 0x0000 is out of reset but stopped.
TEST_F(CaldrinSoc, MayStreamUnlessResetOrStopped)
{
    EXPECT_EQ(misc_play_capable(cam), 1);
    set("RESET_REGISTER", 0x0005);
    EXPECT_EQ(misc_play_capable(cam), 0);
    set("RESET_REGISTER", 0x0000);
    EXPECT_EQ(misc_play_capable(cam), 0);
}

TEST_F(CaldrinSoc, ViewFinderWaitsForTheSequencer)
{
    set("SEQ_CMD", 1);
    // The pending command does not clear here, so the wait runs to its limit. The answer is then
    // taken from SEQ_STATE all the same, and preview gives 1.
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
    EXPECT_EQ(gRig.sleeps, std::vector<int>(100, 10)) << "1000 ms in 10 ms steps";
    set("SEQ_STATE", 7);
    EXPECT_EQ(misc_is_ViewFinder(cam), 0);
}

TEST_F(CaldrinSoc, ReleasedMcuComesUpInPreview)
{
    // The test-only release answers like the real one but must neither push nor wait. The single
    // 100 ms sleep checked after the second call confirms that the first one added none.
    EXPECT_EQ(write("MCU_BOOT_MODE", 1, 0, 1), 0x41u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(write("MCU_BOOT_MODE", 1, 0), 0x41u);
    EXPECT_EQ(gRig.sleeps, std::vector<int>{100});
    // Size and port format go out in one push here, unlike the sequencer commands, which send them
    // separately.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{800, 600, 8, 2}}));
    EXPECT_EQ(write("MCU_BOOT_MODE", 0, 1), 0u) << "held again";
}

// The bypassed field is the PLL_CONTROL value in the chip when the write is judged. For the
// divider rows it decides whether the change reaches the clock.
struct PllCase {
    const char *name;
    const char *reg;
    mi_u32 oldValue, newValue, bypassed;
    unsigned flags;
};

class Pll : public CaldrinSoc, public ::testing::WithParamInterface<PllCase> {};

// Only a PLL that drives the clock changes the master clock.
TEST_P(Pll, ChangesTheClockUnlessBypassed)
{
    const PllCase &c = GetParam();
    set("PLL_CONTROL", c.bypassed);
    EXPECT_EQ(write(c.reg, c.oldValue, c.newValue), c.flags);
}

// Bit 0 of PLL_CONTROL is the bypass and bit 1 the power-down. Going from 1 to 3 powers down a PLL
// that is already bypassed, so the clock stays and the answer is 0, while 0 to 2 answers 0x80.
// 0x8000 touches neither bit. Dividers count only when their value changes and the PLL is in use.
INSTANTIATE_TEST_SUITE_P(Registers, Pll,
                         ::testing::Values(PllCase{"BypassSwitched", "PLL_CONTROL", 0x0, 0x1, 0, 0x80},
                                           PllCase{"PowerDownWhileBypassed", "PLL_CONTROL", 0x1, 0x3, 1, 0},
                                           PllCase{"PowerDown", "PLL_CONTROL", 0x0, 0x2, 0, 0x80},
                                           PllCase{"StatusOnly", "PLL_CONTROL", 0x0, 0x8000, 0, 0},
                                           PllCase{"Dividers", "PLL_DIVIDERS", 0x10, 0x11, 0, 0x80},
                                           PllCase{"DividersBypassed", "PLL_DIVIDERS", 0x10, 0x11, 1, 0},
                                           PllCase{"DividersUnchanged", "PLL_DIVIDERS", 0x10, 0x10, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CaldrinSoc, LeavingStandbyWaitsForTheSequencerThenReDerives)
{
    EXPECT_EQ(write("STANDBY_CONTROL", 0, 0x4), 0x2u) << "entering standby";
    // Leaving standby in test-only mode gives the full answer at once. The wait belongs to the
    // real call alone.
    EXPECT_EQ(write("STANDBY_CONTROL", 0x4, 0, 1), 0x45u);
    EXPECT_TRUE(gRig.sleeps.empty());
    set("SEQ_STATE", 5);
    // State 5 is not one the wait accepts, so it runs out after 50 sleeps of 10 ms. The hook goes
    // on regardless and answers as if the sequencer had settled.
    EXPECT_EQ(write("STANDBY_CONTROL", 0x4, 0), 0x45u);
    EXPECT_EQ(gRig.sleeps, std::vector<int>(50, 10)) << "half a second, then on";
    EXPECT_EQ(gRig.pushes.front(), (RigPush{1600, 1200, 0, 0})) << "any state but preview counts as capture";
}

TEST_F(CaldrinSoc, StillSwitchesToTheCaptureContextAndBack)
{
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    // The list collects the register writes made for the switch. Here there is one, the VIDEO
    // bitfield set to 1, which makes the capture context count as video and so use its own size.
    misc_setSnapshotMode(&record, 1, 0, 0, 0, 0, &list);
    ASSERT_EQ(list.count, 1u);
    EXPECT_STREQ(list.items[0].bitfield_name, "VIDEO");
    EXPECT_EQ(list.items[0].pending, 1u);
    EXPECT_EQ(gRig.pushes.back(), (RigPush{1600, 1200, 0, 0}));
    misc_setSnapshotMode(&record, 0, 0, 0, 0, 0, &list);
    EXPECT_EQ(gRig.pushes.back(), (RigPush{800, 600, 0, 0}));
    // This family has no state to save for a still, so a null result is the expected answer and
    // not a failure.
    void *saved = misc_saveSnapshot(&record);
    EXPECT_EQ(saved, nullptr);
    misc_DestroyRegList(&list);
}

using Presets = std::vector<std::pair<const char *, mi_u32>>;

// One write to the hook. The presets describe the chip beforehand, and the written register may
// need none because oldValue and newValue are passed in. The last push is kept in a list so that
// no push, an empty list, differs from a push of zeros, which a reversed zoom window does produce.
struct HookCase {
    const char *name;
    mi_u32 part;
    Presets presets;
    const char *reg;
    mi_u32 oldValue, newValue;
    unsigned flags;
    std::vector<RigPush> last; // the last push, none when empty
    mi_u32 type;            // 0: the image type stays as it was
};

class Hook : public CaldrinSoc, public ::testing::WithParamInterface<HookCase> {};

TEST_P(Hook, AnswersAndPushes)
{
    const HookCase &c = GetParam();
    // The part changes after the description is loaded, so a row tests another part's limits and
    // ports on the same set of registers.
    cam->sensor->sensor_type = c.part;
    for (const auto &[name, value] : c.presets)
        set(name, value);
    // Read after the presets and before the write, so a type of 0 in the row means that this write
    // must not change it.
    mi_u32 typeBefore = cam->sensor->image_type;
    EXPECT_EQ(write(c.reg, c.oldValue, c.newValue), c.flags);
    if (c.last.empty()) {
        EXPECT_TRUE(gRig.pushes.empty());
    } else {
        ASSERT_FALSE(gRig.pushes.empty());
        // Zoom rows follow from inclusive bounds: raising the lower one to 100 leaves 639 - 100 +
        // 1 = 540 columns. With the decimator on, a weight of 1024 against 2048 halves 640 to 320,
        // and a weight of 0 gives a size of 0. A lone bound or weight pushes its own direction and
        // leaves the other at 0.
        EXPECT_EQ(gRig.pushes.back(), c.last.front());
    }
    EXPECT_EQ(cam->sensor->image_type, c.type ? c.type : typeBefore);
}

// The core window is 1600 x 1200 at increment 1 (READ_MODE 0x0041) and
// the sensor starts at 800 x 600; OFIFO_CONTROL_STATUS 1 is the 10-bit
// bypass. The register written counts with its new value, before it lands.
constexpr mi_u32 kBypass = 1, kInc3 = 0x00C1;
// Sizes are last minus first plus one at increment 1, so a row start of 665 leaves 1199 - 665 + 1
// = 535. At increment 3 an end of 1277 gives (1277 + 3) / 2 = 640, while 1279 would give 641, is
// cut to 640 and is flagged with 0x10. Bit 0x20 marks an address at the part's limit, which part
// 35 does not have. Dark columns add 76 to the width. Dark rows add 52 to the height, and column
// correction set to 0xA000 brings that to 84.
INSTANTIATE_TEST_SUITE_P(
    BypassWindow, Hook,
    ::testing::Values(
        HookCase{"AlignedAtIncrement3", 39, {{"OFIFO_CONTROL_STATUS", kBypass}, {"READ_MODE", kInc3}}, "X_ADDR_END",
                 1599, 1277, 0x5, {{640, 1200, 0, 0}}, 0},
        HookCase{"OffIncrement3", 39, {{"OFIFO_CONTROL_STATUS", kBypass}, {"READ_MODE", kInc3}}, "X_ADDR_END", 1599,
                 1279, 0x13, {{640, 1200, 0, 0}}, 0},
        HookCase{"Increment1", 39, {{"OFIFO_CONTROL_STATUS", kBypass}}, "X_ADDR_END", 1599, 1279, 0x5,
                 {{1280, 1200, 0, 0}}, 0},
        HookCase{"AtTheAddressLimit", 39, {{"OFIFO_CONTROL_STATUS", kBypass}}, "X_ADDR_END", 1599, 1733, 0x25,
                 {{1734, 1200, 0, 0}}, 0},
        HookCase{"RowLimitOfAnotherPart", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, "Y_ADDR_START", 0, 665, 0x25,
                 {{1600, 535, 0, 0}}, 0},
        HookCase{"NoLimit", 35, {{"OFIFO_CONTROL_STATUS", kBypass}}, "X_ADDR_END", 1599, 2999, 0x5,
                 {{3000, 1200, 0, 0}}, 0},
        HookCase{"UnderAHold",
                 39,
                 {{"OFIFO_CONTROL_STATUS", kBypass}, {"READ_MODE", kInc3}, {"GROUPED_PARAMETER_HOLD_MASK_CORRUPTED_FRAMES", 1}},
                 "X_ADDR_END",
                 1599,
                 1277,
                 0x4,
                 {{800, 600, 0, 0}},
                 0},
        HookCase{"XYBinningAtIncrement1", 39, {{"OFIFO_CONTROL_STATUS", kBypass}, {"READ_MODE", 0x0841}},
                 "X_ADDR_END", 1599, 1597, 0x15, {{1598, 1200, 0, 0}}, 0},
        HookCase{"UnchangedWindow", 39, {{"OFIFO_CONTROL_STATUS", kBypass}}, "X_ADDR_END", 1599, 1599, 0, {}, 0},
        HookCase{"WindowOutsideBypass", 39, {}, "X_ADDR_END", 1599, 1279, 0, {}, 0},
        HookCase{"DarkColumns", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, "DARK_CONTROL", 0, 0x0300, 0x5,
                 {{1676, 1200, 0, 0}}, 0},
        HookCase{"DarkRowsUncorrected", 38, {{"OFIFO_CONTROL_STATUS", kBypass}, {"COLUMN_CORRECTION", 0x8000}},
                 "DARK_CONTROL", 0, 0x0800, 0x5, {{1600, 1252, 0, 0}}, 0},
        HookCase{"ColumnCorrectionWritten", 38, {{"OFIFO_CONTROL_STATUS", kBypass}, {"DARK_CONTROL", 0x0800}},
                 "COLUMN_CORRECTION", 0, 0xA000, 0x5, {{1600, 1284, 0, 0}}, 0},
        HookCase{"DarkControlOutsideBypass", 38, {}, "DARK_CONTROL", 0, 0x0300, 0, {}, 0},
        HookCase{"ResetOpensTheHold", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, "RESET_REGISTER", 0x0004, 0x8004,
                 0x4, {}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The zoom window is 0..639 x 0..479 at weight 2048 with the decimator off.
INSTANTIATE_TEST_SUITE_P(
    Zoom, Hook,
    ::testing::Values(
        HookCase{"LowerBelowUpper", 38, {}, "LOWER_X_BOUND_ZOOM_WINDOW", 0, 100, 0x1, {{540, 0, 0, 0}}, 0},
        HookCase{"BoundMeetsItsPartner", 38, {}, "UPPER_X_BOUND_ZOOM_WINDOW", 639, 0, 0x11, {{1, 0, 0, 0}}, 0},
        HookCase{"ReversedWindowIsEmpty", 38, {}, "LOWER_X_BOUND_ZOOM_WINDOW", 0, 700, 0x11, {{0, 0, 0, 0}}, 0},
        HookCase{"HeightAlone", 38, {}, "UPPER_Y_BOUND_ZOOM_WINDOW", 479, 239, 0x1, {{0, 240, 0, 0}}, 0},
        HookCase{"UnchangedBound", 38, {}, "LOWER_X_BOUND_ZOOM_WINDOW", 0, 0, 0, {}, 0},
        HookCase{"BoundInBypass", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, "LOWER_X_BOUND_ZOOM_WINDOW", 0, 100, 0x1,
                 {}, 0},
        HookCase{"WeightHalves", 38, {{"COLOR_PIPELINE_CONTROL", 0x10}}, "WEIGHT_HORIZ_DECIMATION", 2048, 1024, 0x1,
                 {{320, 0, 0, 0}}, 0},
        HookCase{"WeightZero", 38, {{"COLOR_PIPELINE_CONTROL", 0x10}}, "WEIGHT_VERTICAL_DECIMATION", 2048, 0, 0x31,
                 {{0, 0, 0, 0}}, 0},
        HookCase{"WeightZeroUnderAHold",
                 38,
                 {{"COLOR_PIPELINE_CONTROL", 0x10}, {"GROUPED_PARAMETER_HOLD_MASK_CORRUPTED_FRAMES", 1}},
                 "WEIGHT_HORIZ_DECIMATION",
                 2048,
                 0,
                 0x21,
                 {{0, 0, 0, 0}},
                 0},
        HookCase{"WeightIgnoredWithoutDecimator", 23, {}, "WEIGHT_HORIZ_DECIMATION", 2048, 1024, 0x1,
                 {{639, 0, 0, 0}}, 0},
        HookCase{"DecimatorOn", 38, {{"WEIGHT_HORIZ_DECIMATION", 1024}}, "COLOR_PIPELINE_CONTROL", 0, 0x10, 0x1,
                 {{320, 480, 0, 0}}, 0},
        HookCase{"DecimatorUnchanged", 38, {}, "COLOR_PIPELINE_CONTROL", 0, 0x1, 0, {}, 0},
        HookCase{"DecimatorInBypass", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, "COLOR_PIPELINE_CONTROL", 0, 0x10,
                 0x1, {}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Switching the output path: bypass gives the core window, the processed
// path the zoom window (640 x 480 here).
INSTANTIATE_TEST_SUITE_P(
    OutputPath, Hook,
    ::testing::Values(
        HookCase{"FifoBypass", 38, {}, "OFIFO_CONTROL_STATUS", 0, 1, 0x1, {{1600, 1200, 0, 0}}, MI_BAYER_10},
        HookCase{"FifoOff", 38, {}, "OFIFO_CONTROL_STATUS", 0, 2, 0x3, {{640, 480, 0, 0}}, MI_YCBCR},
        HookCase{"FifoUnknown", 38, {}, "OFIFO_CONTROL_STATUS", 0, 6, 0x21, {{640, 480, 0, 0}}, MI_YCBCR},
        HookCase{"SensorBypassNotOnThisPart", 38, {}, "OFIFO_CONTROL_STATUS", 0, 0x100, 0x1, {{640, 480, 0, 0}},
                 MI_YCBCR},
        HookCase{"SensorBypass", 39, {}, "OFIFO_CONTROL_STATUS", 0, 0x100, 0x1, {{1600, 1200, 0, 0}}, MI_BAYER_10},
        HookCase{"FifoUnchanged", 38, {}, "OFIFO_CONTROL_STATUS", 0, 0x8, 0, {}, 0},
        HookCase{"FactoryBypass", 23, {}, "FACTORY_BYPASS", 1, 0, 0x1, {{1600, 1200, 0, 0}}, MI_BAYER_10},
        HookCase{"FactoryOutputOff", 23, {}, "FACTORY_BYPASS", 1, 3, 0x2, {}, 0},
        HookCase{"FactoryOutputBackOn", 23, {}, "FACTORY_BYPASS", 3, 1, 0x5, {{639, 479, 0, 0}}, MI_YCBCR},
        HookCase{"EightPlusTwo", 38, {}, "OUTPUT_FORMAT_TEST", 0, 0x400, 0x1, {{1600, 1200, 0, 0}}, MI_BAYER_10},
        HookCase{"EightPlusTwoProcessed", 38, {{"OUTPUT_FORMAT_CONFIG", 0x100}}, "OUTPUT_FORMAT_TEST", 0, 0x400, 0x1,
                 {{1600, 1200, 0, 0}}, MI_BAYER_8},
        HookCase{"FormatRgb", 38, {}, "OUTPUT_FORMAT_CONFIG", 0, 0x20, 0x1, {{640, 480, 8, 2}}, MI_RGB565},
        HookCase{"FormatProcessedBayer", 38, {}, "OUTPUT_FORMAT_CONFIG", 0, 0x100, 0x1, {{640, 480, 8, 1}},
                 MI_BAYER_8},
        HookCase{"FormatSwapOnly", 38, {}, "OUTPUT_FORMAT_CONFIG", 0, 0x1, 0, {}, 0},
        HookCase{"FormatInBypass", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, "OUTPUT_FORMAT_CONFIG", 0, 0x20, 0, {},
                 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Reset, standby and the sequencer's state, outside test-only mode.
INSTANTIATE_TEST_SUITE_P(
    ResetAndState, Hook,
    ::testing::Values(
        HookCase{"ResetComesUpInPreview", 38, {}, "RESET_REGISTER", 0x0004, 0x0005, 0x43, {{800, 600, 8, 2}}, MI_YCBCR},
        HookCase{"StreamSet", 38, {}, "RESET_REGISTER", 0x0000, 0x0004, 0x4, {}, 0},
        HookCase{"StreamCleared", 38, {}, "RESET_REGISTER", 0x0004, 0x0000, 0x2, {}, 0},
        HookCase{"HoldReleasedInBypass", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, "RESET_REGISTER", 0x8004, 0x0004,
                 0x5, {}, 0},
        HookCase{"BusResetSet", 38, {}, "RESET_AND_MISC_CONTROL", 0, 1, 0x42, {}, 0},
        HookCase{"BusResetCleared", 38, {}, "RESET_AND_MISC_CONTROL", 1, 0, 0x40, {}, 0},
        HookCase{"BusResetUnchanged", 38, {}, "RESET_AND_MISC_CONTROL", 1, 0x81, 0, {}, 0},
        HookCase{"StandbyOfPart23InBypass", 23, {{"FACTORY_BYPASS", 0}}, "STANDBY_CONTROL", 0x4, 0, 0, {}, 0},
        HookCase{"StateUnchanged", 38, {}, "SEQ_STATE", 3, 3, 0, {}, 0},
        HookCase{"StateInBypass", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, "SEQ_STATE", 3, 7, 0, {}, 0},
        HookCase{"CaptureOfVideo",
                 38,
                 {{"SEQ_STATE", 7}, {"SEQ_CAP_MODE", 2}, {"MODE_OUTPUT_FORMAT_B", 0x20}},
                 "SEQ_STATE",
                 3,
                 7,
                 0x1,
                 {{1600, 1200, 0, 0}},
                 MI_RGB565},
        HookCase{"CaptureOfAStillTakesTheZoom", 38, {{"SEQ_STATE", 7}}, "SEQ_STATE", 3, 7, 0x1, {{640, 480, 0, 0}}, 0},
        HookCase{"PreviewTakesTheZoom", 38, {{"SEQ_CAP_MODE", 2}}, "SEQ_STATE", 7, 3, 0x1, {{640, 480, 0, 0}}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The same sensor without the preview width among its variables.
class WithoutPreviewWidth : public CaldrinSoc {
  protected:
    // Makes a copy of the description in the test's temporary directory with one register line
    // left out, so the shared data file stays as it is.
    std::string description() override
    {
        std::ifstream in(data("caldrin_soc.sdat"));
        std::string path = ::testing::TempDir() + "caldrin_soc_no_width_a.sdat", line;
        std::ofstream out(path);
        // The name is matched at the start of the line together with the space after it, so a
        // longer name with the same beginning would be kept.
        while (std::getline(in, line))
            if (line.rfind("MODE_OUTPUT_WIDTH_A ", 0) != 0)
                out << line << '\n';
        // The output stream is closed as the function returns, so the copy is complete on disk
        // before the caller opens it.
        return path;
    }
};

TEST_F(WithoutPreviewWidth, ResetAndMcuReleaseAnswerWithoutAPush)
{
    // If the line had not been dropped, the hook would find its width and the rest of the test
    // would say nothing about a missing one.
    ASSERT_EQ(reg("MODE_OUTPUT_WIDTH_A"), nullptr);
    // Both answers equal those of the full description. A missing width cancels the push and the
    // wait, but not the flags that the caller acts on.
    EXPECT_EQ(write("RESET_REGISTER", 0x0004, 0x0005), 0x43u);
    EXPECT_EQ(write("MCU_BOOT_MODE", 1, 0), 0x41u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_TRUE(gRig.sleeps.empty()) << "no start-up wait either";
}

TEST_F(CaldrinSoc, TestOnlyResetAndStatePushNothing)
{
    // The flags match those of the real writes, 0x43 and 0x1, but a real reset would also push 800
    // x 600 and the port format.
    EXPECT_EQ(write("RESET_REGISTER", 0x0004, 0x0005, 1), 0x43u);
    EXPECT_EQ(write("SEQ_STATE", 3, 7, 1), 0x1u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR));
}

// The context is used only when useContext is set. A context of -1 names neither A nor B, and the
// channel then comes from MIPI_CONTROL itself.
struct RxCase {
    const char *name;
    mi_u32 part;
    Presets presets;
    int useContext, context;
    int type;
    mi_u32 lanes, embedded, channel; // as preset when the receiver is parallel
};

class Receiver : public CaldrinSoc, public ::testing::WithParamInterface<RxCase> {};

// Parts 23 and 47 stay on the parallel port while it is enabled, even with MIPI on, whereas part
// 38 takes MIPI with the same two register values. With MIPI off the receiver is parallel as well.
TEST_P(Receiver, FollowsTheEnabledPortAndTheContextsChannel)
{
    const RxCase &c = GetParam();
    cam->sensor->sensor_type = c.part;
    for (const auto &[name, value] : c.presets)
        set(name, value);
    // The values 4, 1 and 9 differ from what any MIPI row expects, so reading them back proves
    // that a parallel receiver left all three modes alone.
    mi_setMode(cam, MI_RX_LANES, 4);
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, 1);
    mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, 9);
    EXPECT_EQ(_getRxRelated_CaldrinSOC(&record, c.useContext, c.context), 0);
    mi_u32 type = 0, lanes = 0, embedded = 0, channel = 0;
    mi_getMode(cam, MI_RX_TYPE, &type);
    mi_getMode(cam, MI_RX_LANES, &lanes);
    mi_getMode(cam, MI_RX_EMBEDDED_DATA, &embedded);
    mi_getMode(cam, MI_RX_VIRTUAL_CHANNEL, &channel);
    EXPECT_EQ(type, static_cast<mi_u32>(c.type));
    EXPECT_EQ(lanes, c.lanes);
    EXPECT_EQ(embedded, c.embedded);
    // In 0xC1 the low bit enables MIPI and the top two bits hold the channel, 0xC0 >> 6 = 3. A
    // context in use replaces it with its own channel, 1 or 2.
    EXPECT_EQ(channel, c.channel);
}

// The contexts' channels are 1 (A) and 2 (B); MIPI_CONTROL 0xC1 is MIPI on
// channel 3, RESET_AND_MISC_CONTROL 0x80 the parallel port enabled.
INSTANTIATE_TEST_SUITE_P(
    Ports, Receiver,
    ::testing::Values(
        RxCase{"Part23KeepsItsParallelPort", 23, {{"RESET_AND_MISC_CONTROL", 0x80}, {"MIPI_CONTROL", 0xC1}}, 1, -1,
               MI_RX_PARALLEL, 4, 1, 9},
        RxCase{"Part47KeepsItsParallelPort", 47, {{"RESET_AND_MISC_CONTROL", 0x80}, {"MIPI_CONTROL", 0xC1}}, 1, 0,
               MI_RX_PARALLEL, 4, 1, 9},
        RxCase{"OtherPartsTakeMipi", 38, {{"RESET_AND_MISC_CONTROL", 0x80}, {"MIPI_CONTROL", 0xC1}}, 1, -1, MI_RX_MIPI,
               1, 0, 3},
        RxCase{"MipiOff", 38, {{"MIPI_CONTROL", 0xC0}}, 1, 0, MI_RX_PARALLEL, 4, 1, 9},
        RxCase{"ChannelOfContextA", 38, {{"MIPI_CONTROL", 0xC1}}, 1, 0, MI_RX_MIPI, 1, 0, 1},
        RxCase{"ChannelOfContextB", 38, {{"MIPI_CONTROL", 0xC1}}, 1, 1, MI_RX_MIPI, 1, 0, 2},
        RxCase{"ContextNotUsed", 38, {{"MIPI_CONTROL", 0xC1}}, 0, 1, MI_RX_MIPI, 1, 0, 3}),
    [](const auto &info) { return std::string(info.param.name); });

// The port is the first push of the refresh, and the polarity is the pixel clock mode left behind.
// The product selects the narrow board, which takes 8 bits where others take 10.
struct PortCase {
    const char *name;
    mi_u32 part;
    Presets presets;
    mi_u32 product;
    mi_u32 polarity;
    RigPush port;
};

class PortFormat : public CaldrinSoc, public ::testing::WithParamInterface<PortCase> {};

// Polarity is 0 in the 10-bit bypass and 1 for a processed picture in two clocks. One-clock
// processed Bayer depends on the part: 47 and 74 use 0, part 38 uses 1.
TEST_P(PortFormat, FollowsTheOutputPath)
{
    const PortCase &c = GetParam();
    cam->sensor->sensor_type = c.part;
    cam->product_id = c.product;
    for (const auto &[name, value] : c.presets)
        set(name, value);
    // The value 7 is neither expected polarity, so a hook that did not set the mode would fail
    // every row, including those that expect 0.
    mi_setMode(cam, MI_PIXCLK_POLARITY, 7);
    write("SEQ_CMD", 0, 6);
    mi_u32 polarity = 0;
    mi_getMode(cam, MI_PIXCLK_POLARITY, &polarity);
    EXPECT_EQ(polarity, c.polarity);
    ASSERT_FALSE(gRig.pushes.empty());
    // Only the first push is compared, because a size push may follow the port format, as it does
    // in bypass.
    EXPECT_EQ(gRig.pushes.front(), c.port);
}

// MODE_OUTPUT_FORMAT_A 0x100 is processed Bayer: 8 bits in one clock.
INSTANTIATE_TEST_SUITE_P(
    Contexts, PortFormat,
    ::testing::Values(PortCase{"TenBitBypass", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, 0, 0, {0, 0, 10, 1}},
                      PortCase{"TenBitBypassOnTheNarrowBoard", 38, {{"OFIFO_CONTROL_STATUS", kBypass}}, MI_TORMUL, 0,
                               {0, 0, 8, 1}},
                      PortCase{"Processed", 38, {}, 0, 1, {0, 0, 8, 2}},
                      PortCase{"OneClockPortOfPart47", 47, {{"MODE_OUTPUT_FORMAT_A", 0x100}}, 0, 0, {0, 0, 8, 1}},
                      PortCase{"OneClockPortOfPart74", 74, {{"MODE_OUTPUT_FORMAT_A", 0x100}}, 0, 0, {0, 0, 8, 1}},
                      PortCase{"OneClockPortOfOtherParts", 38, {{"MODE_OUTPUT_FORMAT_A", 0x100}}, 0, 1, {0, 0, 8, 1}},
                      PortCase{"TwoClockPortOfPart74", 74, {}, 0, 1, {0, 0, 8, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

// PLL_CLK_IN_CONTROL is a driver-2 variable at offset 0x10 here; through
// the port its old value is the variable's own, not the data register's.
TEST_F(CaldrinSoc, AVariableThroughThePortAnswersAsWrittenDirectly)
{
    // The pairs cover a change of bit 0, a change of bit 1, a change of bit 1 while bit 0 is
    // already set, and no change. Only the first two answer 0x80.
    for (auto [oldValue, newValue, flags] :
         {std::tuple{0u, 1u, 0x80u}, {0u, 2u, 0x80u}, {1u, 3u, 0u}, {2u, 2u, 0u}}) {
        set("PLL_CLK_IN_CONTROL", oldValue);
        set("MCU_ADDRESS", 0x2210);
        EXPECT_EQ(write("PLL_CLK_IN_CONTROL", oldValue, newValue), flags) << oldValue << " -> " << newValue;
        // The old value passed in is deliberately unrelated to the variable. For 1 -> 3 the hook
        // must read the variable's own 1. Bit 0 of 0x5A5A is clear, so relying on that would look
        // like bit 0 being switched on.
        EXPECT_EQ(write("MCU_DATA_0", 0x5A5A, newValue), flags) << oldValue << " -> " << newValue;
    }
}

// The order's high byte may hold more than the phase; the pipe knows four.
TEST_F(CaldrinSoc, OnlyThePixelOrdersPhaseBitsCount)
{
    set("OFIFO_CONTROL_STATUS", 1);
    // The phase is the high byte masked with 3: 0x0600 gives 6 & 3 = 2 and 0xFF00 gives 3. Without
    // the mask the record would hold phases that do not exist.
    for (auto [order, phase] : {std::pair{0x0100u, 1u}, {0x0300u, 3u}, {0x0600u, 2u}, {0xFF00u, 3u}}) {
        set("PIXEL_ORDER_", order);
        unsigned got = 9;
        _getBayerPattern_CaldrinSOC(cam, &got);
        EXPECT_EQ(got, phase) << std::hex << order;
        // The colour facts take the phase by a path of their own into the record, and both have to
        // agree for each order.
        EXPECT_EQ(_getColorpipeRelated_CaldrinSOC(&record, 1, -1), 0);
        EXPECT_EQ(record.bayer_pattern, static_cast<int>(phase)) << std::hex << order;
    }
}

TEST_F(CaldrinSoc, TestOnlyPathWritesPushNothing)
{
    // Part 39 at increment 1 accepts a column end of 1279 without an alignment flag, so the answer
    // is the plain 0x5 of a real write.
    cam->sensor->sensor_type = 39;
    set("OFIFO_CONTROL_STATUS", kBypass);
    EXPECT_EQ(write("X_ADDR_END", 1599, 1279, 1), 0x5u);
    EXPECT_EQ(write("WEIGHT_HORIZ_DECIMATION", 2048, 1024, 1), 0x1u);
    EXPECT_EQ(write("OUTPUT_FORMAT_TEST", 0, 0x400, 1), 0x1u);
    EXPECT_TRUE(gRig.pushes.empty());
    // Outside test-only mode the 0x400 written above turns the type into 10-bit Bayer, so an
    // unchanged type shows that the record was only consulted.
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR));
}

// The sequencer leaves capture after the grab numbered gLeaveAfter.
int gGrabs = 0;
// Compared after the count goes up, so 0 matches no grab and the state then stays as the test set
// it. The helper that runs the still does not reset this number, so a test that relies on it sets
// it first.
int gLeaveAfter = 0;
int gEmptyGrabs = 0;
// The value of SEQ_CMD at the moment of the empty grab, which shows whether the capture command
// had already been written.
mi_u32 gCommandAtEmptyGrab = 0;

// The writes are the complete list expected from the still, in order, with the value each register
// receives.
struct StillCase {
    const char *name;
    mi_u32 flashType, gpioDir;
    std::vector<std::pair<const char *, mi_u32>> writes;
};

class Still : public CaldrinSoc, public ::testing::WithParamInterface<StillCase> {
  protected:
    // Runs one still over a scripted grab. The script captures no variables and shares its counts
    // with the tests through the globals, so two of them are cleared at the start of each run.
    int take(int count, int *taken, mi_regList_t *list)
    {
        gGrabs = 0;
        gEmptyGrabs = 0;
        cam->grabFrame = [](_mi_camera_t *c, unsigned char *buffer, mi_u32) {
            // A grab without a buffer is a frame thrown away. It is counted apart, so it neither
            // adds to the real grabs nor moves the sequencer out of capture.
            if (!buffer) {
                ++gEmptyGrabs;
                mi_ReadSensorRegStr(c, "SEQ_CMD", "", &gCommandAtEmptyGrab);
                return static_cast<int>(MI_CAMERA_SUCCESS);
            }
            // The state changes during the grab, so the still sees it only when it next looks at
            // the sequencer.
            if (++gGrabs == gLeaveAfter)
                mi_WriteSensorRegStr(c, "SEQ_STATE", "", 3);
            return static_cast<int>(MI_CAMERA_SUCCESS);
        };
        std::vector<unsigned char> frame(16);
        // All four entries share one small buffer, since the tests look at counts and writes and
        // not at the picture. The array also limits count to 4.
        unsigned char *buffers[] = {frame.data(), frame.data(), frame.data(), frame.data()};
        int lengths[4] = {};
        return misc_takeSnapshot(&record, buffers, 16, lengths, count, taken, list, 0);
    }
};

// Without a flash the sequencer captures two frames more than asked; with
// one the flash line is made an output first.
TEST_P(Still, GrabsWhileTheSequencerCaptures)
{
    const StillCase &c = GetParam();
    set("SEQ_FLASHTYPE", c.flashType);
    set("GPIO_DIR", c.gpioDir);
    set("SEQ_STATE", 7);
    // The first grab moves the sequencer to preview. The still notices, takes one more frame and
    // stops, so 2 of the 3 frames asked for arrive and the call still answers 0.
    gLeaveAfter = 1;
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    int taken = 0;
    EXPECT_EQ(take(3, &taken, &list), 0);
    EXPECT_EQ(gGrabs, 2) << "the grab after the sequencer left capture is the last";
    EXPECT_EQ(taken, 2);
    std::vector<std::pair<std::string, mi_u32>> written;
    for (mi_u32 i = 0; i < list.count; ++i)
        written.emplace_back(list.items[i].reg_name, list.items[i].value);
    std::vector<std::pair<std::string, mi_u32>> expected;
    for (const auto &[name, value] : c.writes)
        expected.emplace_back(name, value);
    // The whole list is compared, so an extra write or another order fails. The frame count and
    // the flash line have to be set before SEQ_CMD starts the capture.
    EXPECT_EQ(written, expected);
    misc_DestroyRegList(&list);
}

// Without a flash the count is 3 + 2 = 5 and GPIO_DIR stays untouched. With one it is exactly 3,
// and 0x1001 becomes 0x0001: clearing bit 12 makes that line an output and keeps bit 0.
INSTANTIATE_TEST_SUITE_P(
    Sequencer, Still,
    ::testing::Values(StillCase{"NoFlash", 0, 0x1001, {{"SEQ_CAP_NUMFRAMES", 5}, {"SEQ_CMD", 2}}},
                      StillCase{"Flash",
                                1,
                                0x1001,
                                {{"GPIO_DIR", 0x0001}, {"SEQ_CAP_NUMFRAMES", 3}, {"SEQ_CMD", 2}}}),
    [](const auto &info) { return std::string(info.param.name); });

// The narrow board drops a frame before the capture starts; a time-out of
// 0 does not wait for the sequencer at all.
TEST_F(Still, NarrowBoardGrabsEmptyBeforeTheCommandAndNoTimeOutPollsNothing)
{
    cam->product_id = MI_TORMUL;
    // With no time allowed, the still goes straight to grabbing even though the state reads
    // preview, takes one frame and reports success.
    record.still_capture_timeout = 0;
    set("SEQ_STATE", 3);
    int taken = 0;
    EXPECT_EQ(take(2, &taken, nullptr), 0);
    EXPECT_EQ(gEmptyGrabs, 1);
    EXPECT_EQ(gCommandAtEmptyGrab, 0u) << "the capture command comes after it";
    EXPECT_EQ(taken, 1) << "the sequencer never captured: one grab, then out";
    EXPECT_TRUE(gRig.sleeps.empty());
    cam->product_id = 0;
    // The helper clears the counter on entry, so the 0 checked next belongs to this second run on
    // an ordinary board.
    take(1, &taken, nullptr);
    EXPECT_EQ(gEmptyGrabs, 0) << "other boards";
}

TEST_F(Still, SequencerThatNeverCapturesGrabsNothing)
{
    set("SEQ_STATE", 3);
    int taken = 0;
    // Here the wait is in force and runs out, so the call fails before any grab, unlike the run
    // with a time-out of 0, which still delivers one frame.
    EXPECT_EQ(take(1, &taken, nullptr), 1);
    EXPECT_EQ(gGrabs, 0);
    EXPECT_EQ(gRig.sleeps, std::vector<int>(1000, 5)) << "five seconds in 5 ms polls";
}

} // namespace
