// The program-driven two-context members: what their hooks push and answer
// for contexts, bypass and resizer, their snapshot programs, their still
// grab and the skip and zone answers the colour pipeline's overlays use.
#include "errorlog_fake.h"
#include "progsoc_rig.h"

#include "sensors/soc/prog_soc.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"
#include "sensorlib/misc_stream.h"

#include <fstream>
#include <string>
#include <utility>

namespace {

using Setup = std::vector<std::pair<const char *, mi_u32>>;

// setup is put into the registers first; then value is written to reg. flags is the exact answer
// and pushes the exact list, so an empty list claims that nothing was pushed.
struct HookCase {
    const char *name;
    mi_u32 part;
    Setup setup;
    const char *reg;
    mi_u32 value;
    unsigned flags;
    std::vector<RigPush> pushes;
    mi_u32 imageType = 0; // 0: not looked at
};

class ProgHook : public ProgSocRig, public ::testing::WithParamInterface<HookCase> {
  protected:
    // The part comes from the row, so one fixture serves the four members instantiated below.
    mi_u32 part() const override { return GetParam().part; }
};

TEST_P(ProgHook, AnswersAndPushes)
{
    const HookCase &c = GetParam();
    for (const auto &[name, v] : c.setup)
        set(name, v);
    // The set-up may have pushed sizes of its own; only those of the write under test count.
    gRig.pushes.clear();
    EXPECT_EQ(apply(c.reg, c.value), c.flags);
    EXPECT_EQ(gRig.pushes, c.pushes);
    if (c.imageType) {
        EXPECT_EQ(cam->sensor->image_type, c.imageType);
    }
}

// Bits of the fictional description.
constexpr mi_u32 kBypassIp = 0x1, kBypass10 = 0x2, kColSkip = 0x8, kOverSized = 0x100, kShowBorder = 0x200;
// Two bits of DARK_ROWS_COLS_REG, set together in the bypass row below.
constexpr mi_u32 kDarkColsShown = 0x600;

// The resizer includes a border of 8 columns and 7 rows, so 648x487 becomes 640x480 unless the
// read mode shows the border. In bypass the column window counts instead: 1288 halved by the skip
// is 644, and the shown dark columns bring it to 666. A write to the idle context's format pushes
// nothing, and a zero size of the idle resizer is reported without a push.
INSTANTIATE_TEST_SUITE_P(
    Jostel, ProgHook,
    ::testing::Values(
        HookCase{"UnchangedContexts", 14, {}, "CONTEXT_CONTROL", 0x0, 0, {}},
        HookCase{"SwitchToContextBShowsItsResizer",
                 14,
                 {{"HORIZ_SIZE_RESIZE_B", 648}, {"VERT_SIZE_RESIZE_B", 487}},
                 "CONTEXT_CONTROL",
                 0x2,
                 0x1,
                 {{640, 480, 0, 2}},
                 MI_YCBCR},
        HookCase{"ShownBorderKeepsTheResizerSize",
                 14,
                 {{"HORIZ_SIZE_RESIZE_B", 648}, {"VERT_SIZE_RESIZE_B", 487}, {"READ_MODE_B", kOverSized | kShowBorder}},
                 "CONTEXT_CONTROL",
                 0x2,
                 0x1,
                 {{648, 487, 0, 2}}},
        HookCase{"EightPlusTwoBypassWithSkipAndDarkColumns",
                 14,
                 {{"COL_WINDOW_SIZE_REG", 1288}, {"READ_MODE_A", kColSkip}, {"DARK_ROWS_COLS_REG", kDarkColsShown}},
                 "FORMAT_OUTPUT_CONTROL2A",
                 kBypassIp,
                 0x1,
                 {{666, 968, 8, 2}},
                 MI_BAYER_10},
        HookCase{"FormatOfTheIdleContext", 14, {}, "FORMAT_OUTPUT_CONTROL2B", kBypass10, 0, {}},
        HookCase{"ZeroSizeOfTheIdleResizer", 14, {}, "HORIZ_SIZE_RESIZE_B", 0, 0x10, {}},
        HookCase{"SizeOfTheRunningResizer", 14, {}, "HORIZ_SIZE_RESIZE_A", 800, 0x1, {{800, 0, 0, 0}}},
        HookCase{"AdvanceClear", 14, {}, "PROGRAM_ADVANCE", 0, 0, {}},
        HookCase{"LeavingResetAndStandbyTogether", 14, {{"RESET_REG", 0x7}}, "RESET_REG", 0x2, 0x45, {{640, 480, 8, 2}}},
        HookCase{"EnteringStandby", 14, {}, "RESET_REG", 0x6, 0x2, {}},
        // 648 - 8 and 487 - 7 of a size below the hidden border would wrap.
        HookCase{"ResizerBelowTheBorderIsZero",
                 14,
                 {{"HORIZ_SIZE_RESIZE_B", 4}, {"VERT_SIZE_RESIZE_B", 3}},
                 "CONTEXT_CONTROL",
                 0x2,
                 0x1,
                 {{0, 0, 0, 2}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Both are bits of DARK_ROWS_COLS_REG. Showing the rows is not enough; without the enable bit they
// add nothing to the height.
constexpr mi_u32 kDarkRowsShown = 0x80, kDarkRowsEnabled = 0x40;

// A skipped window of 1287 columns gives 643, cut to the even 642. Dark row code 7 stands for 8
// rows, which makes 968 into 976. A zoom window may not be smaller than the output: 600 under a
// width of 640 answers 0x10. In the last row the zoom of 400 is below the height of 480, so a
// write to another register raises the same bit along with its push.
INSTANTIATE_TEST_SUITE_P(
    Tarnex, ProgHook,
    ::testing::Values(
        HookCase{"SkippedWindowCutToEven",
                 8,
                 {{"COL_WINDOW_SIZE_REG", 1287}, {"READ_MODE_A", kColSkip}},
                 "FORMAT_OUTPUT_CONTROL2A",
                 kBypass10,
                 0x1,
                 {{642, 968, 10, 1}},
                 MI_BAYER_10},
        HookCase{"DarkRowsEnabled",
                 8,
                 {{"FORMAT_OUTPUT_CONTROL2A", kBypass10}},
                 "DARK_ROWS_COLS_REG",
                 kDarkRowsShown | kDarkRowsEnabled | 7,
                 0x1,
                 {{1288, 976, 0, 0}}},
        HookCase{"DarkRowsNotEnabled",
                 8,
                 {{"FORMAT_OUTPUT_CONTROL2A", kBypass10}},
                 "DARK_ROWS_COLS_REG",
                 kDarkRowsShown | 7,
                 0x1,
                 {{1288, 968, 0, 0}}},
        HookCase{"ZoomBelowTheSize", 8, {}, "HORIZ_ZOOM_RESIZE_A", 600, 0x10, {}},
        HookCase{"SizeOfTheRunningResizer", 8, {}, "HORIZ_SIZE_RESIZE_A", 800, 0x1, {{800, 0, 0, 0}}},
        HookCase{"ClearingChipEnable", 8, {}, "RESET_REG", 0x0, 0x2, {}},
        HookCase{"PanIsNotWatched", 8, {}, "HORIZ_PAN_RESIZE_A", 4, 0, {}},
        HookCase{"ProcessedRowWindowCheckedAgainstTheZoom",
                 8,
                 {{"VERT_ZOOM_RESIZE_A", 400}},
                 "ROW_WINDOW_SIZE_REG",
                 900,
                 0x11,
                 {{0, 480, 0, 0}}}),
    [](const auto &info) { return std::string(info.param.name); });

// The same value for bits of two different registers: the first belongs to CONTEXT_CONTROL, the
// second to CHIP_CR.
constexpr mi_u32 kFormatB = 0x4, kInterlaced = 0x4;

// A field is half a frame: 243 of 486 lines for NTSC, 288 of 576 for PAL. The latched pin selects
// PAL, and INV_LAT_PINS turns its meaning round, so pin 1 with inversion 1 is NTSC again. The low
// bits of CHIP_CR choose the output; the second gives 640x240, or 640x480 when interlaced.
// Entering and leaving it answer differently, 0x3 and 0x5.
INSTANTIATE_TEST_SUITE_P(
    Gromel, ProgHook,
    ::testing::Values(
        HookCase{"NtscField", 24, {}, "CONTEXT_CONTROL", kFormatB, 0x1, {{720, 243, 0, 2}}, MI_YCBCR},
        HookCase{"PalField", 24, {{"LATCHED_PIN_STATUS", 1}}, "CONTEXT_CONTROL", kFormatB, 0x1, {{720, 288, 0, 2}}},
        HookCase{"PalFrame", 24, {{"LATCHED_PIN_STATUS", 1}}, "CHIP_CR", kInterlaced, 0x1, {{720, 576, 0, 0}}},
        HookCase{"NtscFrameByTheInvertedPin", 24, {{"CHIP_CR", kInterlaced}, {"LATCHED_PIN_STATUS", 1}},
                 "INV_LAT_PINS", 1, 0x1, {{0, 486, 0, 0}}},
        HookCase{"EightBitBypassTallFrame",
                 24,
                 {{"CHIP_CR", 2},
                  {"FORMAT_OUTPUT_CONTROL2B", kBypass10},
                  {"READ_MODE", kOverSized | kShowBorder},
                  {"DARK_ROWS_COLS_REG", kDarkRowsShown | 4}},
                 "VIDEO_OUT_FORMAT",
                 3,
                 0x1,
                 {{648, 492, 0, 0}}},
        HookCase{"BothSubSamplingBitsInBypass",
                 24,
                 {{"CHIP_CR", 2}, {"FORMAT_OUTPUT_CONTROL2B", kBypass10}},
                 "READ_MODE",
                 0xC0,
                 0x21,
                 {{0, 0, 0, 0}},
                 MI_BAYER_10_ZOOM},
        HookCase{"ToTheSecondOutput", 24, {}, "CHIP_CR", 1, 0x3, {{640, 240, 0, 0}}},
        HookCase{"ToTheSecondOutputInterlaced", 24, {}, "CHIP_CR", 1 | kInterlaced, 0x23, {{640, 480, 0, 0}}},
        HookCase{"BackFromTheSecondOutput", 24, {{"CHIP_CR", 1}}, "CHIP_CR", 0, 0x5, {{720, 243, 0, 0}}},
        HookCase{"EightBitBypassOnTheThirdOutput", 24, {{"CHIP_CR", 2}}, "FORMAT_OUTPUT_CONTROL2A", kBypass10, 0x1,
                 {{640, 240, 8, 1}}, MI_BAYER_8},
        HookCase{"ZeroSizeOfTheIdleResizer", 24, {}, "HORIZ_SIZE_RESIZE_B", 0, 0x10, {}},
        HookCase{"AdvanceClear", 24, {}, "PROGRAM_ADVANCE", 0, 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

class Gromel : public ProgSocRig {
  protected:
    mi_u32 part() const override { return 24; }
};

// One write turns on interlacing and the second output together, and one turns both off. The
// recorded interlacing and the permission to stream have to follow each of them.
TEST_F(Gromel, InterlacingAndTheSecondOutputDecideStreaming)
{
    EXPECT_EQ(misc_play_capable(cam), 1);
    EXPECT_EQ(apply("CHIP_CR", 1 | kInterlaced), 0x23u);
    EXPECT_EQ(record.interlaced, 1);
    EXPECT_EQ(misc_play_capable(cam), 0);
    EXPECT_EQ(apply("CHIP_CR", 0), 0x5u);
    EXPECT_EQ(record.interlaced, 0);
    EXPECT_EQ(misc_play_capable(cam), 1);
}

// The video description without the registers a description may lack.
class GromelWithoutContexts : public Gromel {
  protected:
    // Virtual so that a derived fixture can leave out more registers while using the same filter.
    virtual std::vector<std::string> lacking() const { return {"CONTEXT_CONTROL"}; }
    // Copies the description line by line and leaves out each register named by lacking(),
    // together with the indented lines that follow it.
    std::string description() override
    {
        std::ifstream in(data("nv1240_video.sdat"));
        std::string text, line;
        bool dropped = false;
        while (std::getline(in, line)) {
            // A line that starts without a tab opens a new entry and decides anew. Tabbed and
            // empty lines keep the last decision, so a register's bitfields go or stay with it.
            if (!line.empty() && line[0] != '\t') {
                dropped = false;
                for (const std::string &name : lacking())
                    dropped = dropped || line.rfind(name + " ", 0) == 0;
            }
            if (!dropped)
                text += line + "\n";
        }
        return write("nocontext.sdat", text);
    }
};

TEST_F(GromelWithoutContexts, EveryContextIsB)
{
    ASSERT_EQ(reg("CONTEXT_CONTROL"), nullptr);
    EXPECT_EQ(apply("FORMAT_OUTPUT_CONTROL2A", 0x4), 0u);
    EXPECT_EQ(apply("FORMAT_OUTPUT_CONTROL2B", 0x4 | 0x8), 0x1u);
    // A single entry also shows that the write to the A register before it pushed nothing.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{720, 243, 8, 1}}));
    EXPECT_EQ(cam->sensor->image_type, MI_BAYER_8);
}

class GromelWithoutOptionals : public GromelWithoutContexts {
  protected:
    std::vector<std::string> lacking() const override { return {"CONTEXT_CONTROL", "CLIPPING_LIM_OUT_LUMA"}; }
};

// A register the description lacks only means the feature is absent.
TEST_F(GromelWithoutOptionals, HooksAndFactsLogNoMissingRegister)
{
    ASSERT_EQ(reg("CLIPPING_LIM_OUT_LUMA"), nullptr);
    // Errors logged while the part was opened do not count, only those of the two writes below.
    loggedErrors().clear();
    apply("FORMAT_OUTPUT_CONTROL2B", 0x4 | 0x8);
    apply("ROW_NOISE_CONTROL_REG", 1);
    // Each logged message becomes its own failure with its text, which names the register that was
    // missed.
    for (const LoggedError &e : loggedErrors())
        ADD_FAILURE() << e.text;
    // With no clipping register to read, the limits have to be the defaults 16 and 240.
    EXPECT_EQ(record.luma_clip_lo, 16);
    EXPECT_EQ(record.luma_clip_hi, 240);
}

// The first three are read mode bits; kSyncChanges is a bit of RESET_REG that holds back size
// changes, as the SyncHeldWindow row shows.
constexpr mi_u32 kColSkipOn = 0x400, kRowSkipOn = 0x800, kBinning = 0x1000, kSyncChanges = 0x80;

// The vertical blank rows sit on either side of the limit: 9 is too short and reported, 10 is
// enough, and 9 in the register that is not selected goes unnoticed. With the sync bit set, a new
// window height neither answers nor pushes. The size of the idle resizer is checked but not
// pushed. Chip enable set while standby clears answers 0x4 alone, without the size that leaving
// reset brings.
INSTANTIATE_TEST_SUITE_P(
    Ulmret, ProgHook,
    ::testing::Values(
        HookCase{"LeavingResetSizesTheResizerWithoutTheBorder", 20, {{"RESET_REG", 0x3}}, "RESET_REG", 0x2, 0x45,
                 {{640, 480, 8, 2}}, MI_YCBCR},
        HookCase{"EightPlusTwoBypassBinnedAndSkipped",
                 20,
                 {{"READ_MODE_A", kColSkipOn | kBinning}, {"READ_MODE_B", kOverSized}, {"DARK_ROWS_COLS_REG", 0xE00}},
                 "FORMAT_OUTPUT_CONTROL2A",
                 kBypassIp,
                 0x1,
                 {{370, 492, 8, 2}},
                 MI_BAYER_10},
        HookCase{"SizeOfTheIdleResizerOnlyChecked", 20, {}, "HORIZ_SIZE_RESIZE_B", 2000, 0x10, {}},
        HookCase{"SyncHeldWindow", 20, {{"RESET_REG", 0x2 | kSyncChanges}}, "ROW_WINDOW_SIZE_REG", 900, 0, {}},
        HookCase{"ShortVerticalBlank", 20, {}, "VERT_BLANK_A", 9, 0x12, {}},
        HookCase{"LongEnoughVerticalBlank", 20, {}, "VERT_BLANK_A", 10, 0x4, {}},
        HookCase{"UnselectedVerticalBlank", 20, {}, "VERT_BLANK_B", 9, 0, {}},
        HookCase{"ShortHorizontalBlankWhenBinning",
                 20,
                 {{"CONTEXT_CONTROL", 0x8}, {"READ_MODE_A", kBinning}},
                 "HORZ_BLANK_B",
                 289,
                 0x10,
                 {}},
        HookCase{"EnteringStandby", 20, {}, "RESET_REG", 0x6, 0x2, {}},
        HookCase{"ChipEnableWithStandbyCleared", 20, {{"RESET_REG", 0x4}}, "RESET_REG", 0x2, 0x4, {}}),
    [](const auto &info) { return std::string(info.param.name); });

class Ulmret : public ProgSocRig {
  protected:
    mi_u32 part() const override { return 20; }
};

TEST_F(Ulmret, TheEightBitBoardTakesTenBitBypassAsEightBitBayer)
{
    // The product alone makes the difference: the register still asks for ten bits, but the port
    // and the image type become eight-bit.
    cam->product_id = MI_TORMUL;
    EXPECT_EQ(apply("FORMAT_OUTPUT_CONTROL2A", kBypass10), 0x1u);
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{1288, 968, 8, 1}}));
    EXPECT_EQ(cam->sensor->image_type, MI_BAYER_8);
}

TEST_F(Ulmret, ZonesAndSkipOfTheActiveReadMode)
{
    set("AWB_INTERNAL_STATE_REG", 2);
    set("ZOOM_XSIZE", 1);
    set("ZOOM_YSIZE", 2);
    int w = 0, h = 0;
    misc_AWB_ZoneSize(cam, &w, &h);
    // Zone code 2 gives 1 << (2 + 3) = 32; shifted by 1 and by 2 it is 16 wide and 8 high.
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    set("READ_MODE_A", kRowSkipOn | 0x4); // rows by code 1: 4
    int rows = 0, cols = 0;
    misc_getSkip(&record, &rows, &cols);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(cols, 1);
}

TEST_F(Ulmret, MayNotStreamWithAShortVerticalBlank)
{
    EXPECT_EQ(misc_play_capable(cam), 1);
    set("VERT_BLANK_A", 9);
    EXPECT_EQ(misc_play_capable(cam), 0);
    set("READ_MODE_A", kBinning | kRowSkipOn);
    // The vertical blank still holds 9 here, so the new read mode alone brings the answer back to
    // 1.
    EXPECT_EQ(misc_play_capable(cam), 1) << "binning with skipping is only reported";
}

// The three names reach one set of bits: what was cached under the other
// two is read again.
TEST_F(Ulmret, ContextNamesStayCoherent)
{
    useCache(1);
    // Puts 0 into the cache under this name. The chip is then changed directly, so the 0x2
    // expected after a write to the other name can only come from a new read.
    EXPECT_EQ(value("SENSOR_CONTEXT_CONTROL"), 0u);
    chip.regs[0x3A] = 0x2;
    EXPECT_EQ(apply("CONTEXT_CONTROL", 0x2), 0x1u);
    EXPECT_EQ(value("SENSOR_CONTEXT_CONTROL"), 0x2u);
    EXPECT_EQ(apply("PROGRAM_ADVANCE", 1), 0x1u); // the chip runs program 0: all three contexts B
    EXPECT_EQ(value("CONTEXT_CONTROL"), 0x7u);
}

class Tarnex : public ProgSocRig {
  protected:
    mi_u32 part() const override { return 8; }
};

TEST_F(Tarnex, PixelClockEdgeFollowsTheOutput)
{
    EXPECT_EQ(apply("FORMAT_OUTPUT_CONTROL2A", kBypass10), 0x1u);
    EXPECT_EQ(modeValues(MI_PIXCLK_POLARITY), std::vector<mi_u32>{0});
    EXPECT_EQ(apply("FORMAT_OUTPUT_CONTROL2A", 0), 0x1u);
    // The values add up over the test, so the list shows the edge going to 0 for bypass and back
    // to 1 for processed output, once each.
    EXPECT_EQ(modeValues(MI_PIXCLK_POLARITY), (std::vector<mi_u32>{0, 1}));
    EXPECT_EQ(cam->sensor->image_type, MI_YCBCR);
}

// Chip enable is restored before the clock register is set, so each 0 has a single cause.
TEST_F(Tarnex, WithoutChipEnableItMayNotStream)
{
    EXPECT_EQ(misc_play_capable(cam), 1);
    set("RESET_REG", 0);
    EXPECT_EQ(misc_play_capable(cam), 0);
    set("RESET_REG", 0x2);
    set("GLOBAL_CLK_CNTRL", 1);
    EXPECT_EQ(misc_play_capable(cam), 0);
}

TEST_F(Tarnex, LedProgramBlanksAFrameFirst)
{
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    record.flash_lamp = 2;
    misc_setSnapshotMode(&record, 1, 0, 0, 0, 0, &list);
    // The order of the two entries matters because the list is written from the front: the blank
    // frame must be set before the program is selected. The same lamp on Jostel gives one entry.
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.items[0].reg_name, "LED_FLASH_CONFIG");
    EXPECT_STREQ(list.items[0].bitfield_name, "BLANK_FRAMES");
    EXPECT_EQ(list.items[0].value, 1u);
    EXPECT_STREQ(list.items[1].reg_name, "PROGRAM_SELECT");
    EXPECT_EQ(list.items[1].value, 1u);
    misc_DestroyRegList(&list);
}

TEST_F(Tarnex, UnchangedContextsStillReadTheResizeContext)
{
    set("CONTEXT_CONTROL", 0x2);
    // Deliberately out of step with the register. The write changes nothing and answers 0, but the
    // record must be brought back to context B.
    record.context_b = 0;
    EXPECT_EQ(apply("CONTEXT_CONTROL", 0x2), 0u);
    EXPECT_EQ(record.context_b, 1);
}

// Has no part() of its own, so these tests run on the part that the rig picks by default.
class Jostel : public ProgSocRig {};

TEST_F(Jostel, IsReachedForItsPartOnly)
{
    for (misc_role role : {MISC_ROLE_REG_CONTROL, MISC_ROLE_TAKE_SNAPSHOT, MISC_ROLE_SKIP, MISC_ROLE_ZONE_SIZE})
        EXPECT_EQ(misc_routeFamily(role, 14), MISC_JostelSOC) << role;
    const misc_family_t *f = misc_familyHandlers(MISC_JostelSOC);
    ASSERT_NE(f, nullptr);
    // Comparing the function itself shows that the family's table leads to this member's code and
    // not to that of a sibling.
    EXPECT_EQ(f->zoneSize, _zoneSize_JostelSOC);
}

TEST_F(Jostel, SnapshotModePicksTheProgramForTheLamp)
{
    // Pairs of lamp and expected program. The numbers of lamps 1 and 2 are crossed, and a lamp
    // without a program of its own, such as 7, falls back to program 0 like no lamp at all.
    const std::pair<int, mi_u32> lamps[] = {{1, 2}, {2, 1}, {0, 0}, {7, 0}};
    for (auto [lamp, program] : lamps) {
        mi_regList_t list{};
        ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
        record.flash_lamp = lamp;
        misc_setSnapshotMode(&record, 1, 0, 0, 0, 0, &list);
        ASSERT_EQ(list.count, 1u) << lamp;
        EXPECT_STREQ(list.items[0].reg_name, "PROGRAM_SELECT");
        EXPECT_EQ(list.items[0].value, program) << lamp;
        misc_DestroyRegList(&list);
    }
}

TEST_F(Jostel, SnapshotModeAnnouncesTheProgramsSizeAndOffTheActiveOne)
{
    set("HORIZ_SIZE_RESIZE_B", 1288);
    set("VERT_SIZE_RESIZE_B", 975);
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    record.flash_lamp = 2; // the LED program runs read mode and resizer B, format A
    misc_setSnapshotMode(&record, 1, 0, 0, 0, 0, &list);
    misc_setSnapshotMode(&record, 0, 0, 0, 0, 0, &list);
    // The first size is the program's, 1288 - 8 by 975 - 7, and the second is the active context's
    // after the mode is switched off. Both have the port format of context A.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{1280, 968, 8, 2}, {640, 480, 8, 2}}));
    misc_DestroyRegList(&list);
}

TEST_F(Jostel, ProgramAdvanceSizesForTheProgramAndFollowsTheChip)
{
    set("PROGRAM_SELECT", 2); // xenon: all three contexts B
    set("FORMAT_OUTPUT_CONTROL2B", kBypass10);
    // Starts at the wrong context, so the 1 below must come from looking at the chip after the
    // program has run.
    record.context_b = 0;
    EXPECT_EQ(apply("PROGRAM_ADVANCE", 1), 0x1u);
    // Format B is set to ten-bit bypass, so the announced size is the sensor window and not the
    // resizer.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{1288, 968, 10, 1}}));
    EXPECT_EQ(record.context_b, 1);
}

TEST_F(Jostel, ProgramWaitGivesUpAfterItsTime)
{
    // The chip ignores programs now and the advance bit stays set, so only the time limit can end
    // the wait. A limit of 200 is used up in 40 waits, 5 apiece.
    chip.runsPrograms = false;
    chip.regs[ProgramChip::kAdvance] = 1;
    _waitForProgramAdvance(cam, 200);
    EXPECT_EQ(gRig.sleeps.size(), 40u);
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
}

// A number outside the known programs is still advanced and answered, but there are no contexts to
// compute a size from.
TEST_F(Jostel, ProgramAboveFourComputesNothing)
{
    set("PROGRAM_SELECT", 5);
    EXPECT_EQ(apply("PROGRAM_ADVANCE", 1), 0x1u);
    EXPECT_TRUE(gRig.pushes.empty());
}

// The side of a zone is 1 << (zone + 3 - shift). With zone 0 and shift 3 this is 1 << 0 = 1. Shift
// 4 gives the exponent -1, which wraps to 31, and 2^31 no longer fits an int; shift 5 wraps to 30,
// which does.
struct ZoneCase {
    mi_u32 zone, xShift, yShift;
    int width, height;
};

class ProgZone : public ProgSocRig, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ProgZone, FollowsTheZoneCodeAndShifts)
{
    const ZoneCase &c = GetParam();
    set("AWB_INTERNAL_STATE_REG", c.zone);
    set("ZOOM_XSIZE", c.xShift);
    set("ZOOM_YSIZE", c.yShift);
    int w = 0, h = 0;
    misc_AWB_ZoneSize(cam, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
}

// A shift above the code + 3 wraps modulo 32; 2^31 is capped to fit.
INSTANTIATE_TEST_SUITE_P(Jostel, ProgZone,
                         ::testing::Values(ZoneCase{2, 1, 2, 16, 8}, ZoneCase{0, 0, 3, 8, 1},
                                           ZoneCase{0, 4, 5, INT32_MAX, 1 << 30}));

TEST_F(Jostel, SkipAnswersRowThenColumnAndOneWithoutSkipping)
{
    set("READ_MODE_A", 0x4); // rows by 2
    set("READ_MODE_B", 0x20); // columns by 4 (the 4x bits serve both contexts)
    // The variables start at 0, so the 1 at the end has to be written by the call.
    int rows = 0, cols = 0;
    misc_getSkip(&record, &rows, &cols);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 4);
    set("READ_MODE_B", 0);
    misc_getSkip(&record, &rows, &cols);
    EXPECT_EQ(cols, 1) << "the overlays divide by it";
}

// grabs lists the results of the attempts in turn, and attempts without an entry succeed. result,
// taken, grabCalls and advances are what the take must leave.
struct TakeCase {
    const char *name;
    mi_u32 part;
    int count, clear;
    std::vector<int> grabs;
    int result, taken, grabCalls, advances;
};

class ProgTake : public ProgSocRig, public ::testing::WithParamInterface<TakeCase> {
  protected:
    mi_u32 part() const override { return GetParam().part; }
};

TEST_P(ProgTake, StepsTheProgramAfterEachCountedFrame)
{
    const TakeCase &c = GetParam();
    gRig.grabs = c.grabs;
    unsigned char frames[4][16] = {};
    unsigned char *buffers[] = {frames[0], frames[1], frames[2], frames[3]};
    int lengths[4] = {}, taken = -1;
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    // The frame is as large as each buffer, 16 bytes, so no row can fail for its size.
    frameBytes(16);
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 16, lengths, c.count, &taken, &list, c.clear), c.result);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(gRig.grabCalls, c.grabCalls);
    EXPECT_EQ(chip.advances, c.advances);
    // Only the first value is checked: buffering is set to 3 before any later change of it.
    EXPECT_EQ(modeValues(MI_HW_BUFFERING).front(), 3u);
    misc_DestroyRegList(&list);
}

// More failures than any row makes attempts, the most being 15, so the take ends by its own limit
// and not because a grab succeeds.
const std::vector<int> kFailing(40, 1);

// Failing grabs stop after 10 attempts for two frames on Jostel, but only after 15 for a single
// one on Tarnex. With clear set, a failed grab counts as a frame, so the same failures give a full
// take and the result 0. A frame that does not count does not step the program: TwoFailing
// advances once in 10 attempts. Losing the board after one good frame still answers 0, with one
// frame taken.
INSTANTIATE_TEST_SUITE_P(Jostel, ProgTake,
                         ::testing::Values(TakeCase{"TwoFailing", 14, 2, 0, kFailing, 1, 0, 10, 1},
                                           TakeCase{"TwoFailingWithClear", 14, 2, 1, kFailing, 0, 2, 2, 2},
                                           TakeCase{"TwoGood", 14, 2, 0, {}, 0, 2, 2, 2},
                                           TakeCase{"LostBoardEndsIt", 14, 2, 0, {0, 3}, 0, 1, 2, 2},
                                           TakeCase{"TarnexTriesTenMore", 8, 1, 0, kFailing, 1, 0, 15, 1},
                                           TakeCase{"UlmretClearStepsAfterEach", 20, 3, 1, kFailing, 0, 3, 3, 3},
                                           TakeCase{"UlmretOneStill", 20, 1, 0, {}, 0, 1, 1, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// A grab that loses the board ends the take; one member still keeps the
// length the transport reported for it.
struct FailedGrabCase {
    const char *name;
    mi_u32 part;
    // 1234 is the length the transport reports; -1 is the test's own starting value and means the
    // entry was not touched.
    int length;
};

void PrintTo(const FailedGrabCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgFailedGrab : public ProgSocRig, public ::testing::WithParamInterface<FailedGrabCase> {
  protected:
    mi_u32 part() const override { return GetParam().part; }
};

TEST_P(ProgFailedGrab, KeepsTheLostFramesLengthWhereThePartDoes)
{
    gRig.grabs = {MI_GRAB_FRAME_ERROR};
    gRig.frameLength = 1234;
    unsigned char frame[16] = {};
    unsigned char *buffers[] = {frame};
    int lengths[1] = {-1}, taken = -1;
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    frameBytes(16);
    // No frame was taken before the loss, so the error itself comes back, unlike in the row
    // LostBoardEndsIt above.
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 16, lengths, 1, &taken, &list, 0), MI_GRAB_FRAME_ERROR);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(lengths[0], GetParam().length);
    misc_DestroyRegList(&list);
}

INSTANTIATE_TEST_SUITE_P(Members, ProgFailedGrab,
                         ::testing::Values(FailedGrabCase{"Jostel", 14, 1234}, FailedGrabCase{"Tarnex", 8, -1},
                                           FailedGrabCase{"Ulmret", 20, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
