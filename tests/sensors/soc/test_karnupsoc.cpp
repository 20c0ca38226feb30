// The host-command family with a selectable output source: bypass and its
// core window, the firmware's TV sizes, host commands and their doorbells,
// the output-source and format writes, and the pipe's window of the shared
// zoom rule.
#include "hostcmd_rig.h"

#include "sensors/soc/karnupsoc.h"
#include "sensors/soc/quildensoc_shared.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_regcache.h"
#include "sensorlib/misc_families.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

namespace {

// Opens one sensor description as part 61, then drives it through register writes. Tests first put
// registers into a starting state, then issue a write and check the flag word it returns together
// with what the rig recorded: pushed sizes and bus formats, and the sleeps asked for. Some call
// the size, format and polling functions directly instead. The derived fixtures add only
// parameters, and several tests change sensor_type after opening to reach another part's rules.
class KarnupSoc : public HostCmdRig {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        openPart(data("nv1610_karnup.sdat"), 61);
    }
};

// The two format registers disagree on purpose, so the image type tells which one was read: with
// MCU_BOOT_MODE at 1 the register field's 2 gives 10-bit Bayer, and with 0 the CAM_OUTPUT_FORMAT
// field's 1 gives RGB565. The returned flags are 0x45 both times and cannot tell the two apart.
TEST_F(KarnupSoc, McuInResetMeansTheRegisterViewDecides)
{
    set("MCU_BOOT_MODE", 1);
    set("CAM_OUTPUT_FORMAT", "CAM_OUTPUT_FORMAT_FORMAT", 1);
    set("OUTPUT_FORMAT_CONFIGURATION", "FM_OUTPUT_FORMAT", 2);
    EXPECT_EQ(misc_isFirmwareRunning(cam), 0);
    EXPECT_EQ(_commandRegister_KarnupSOC(&record, 0x8100, 0, 0), 0x45u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10));
    set("MCU_BOOT_MODE", 0);
    EXPECT_EQ(misc_isFirmwareRunning(cam), 1);
    EXPECT_EQ(_commandRegister_KarnupSOC(&record, 0x8100, 0, 0), 0x45u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB565));
}

struct SourceCase {
    const char *name;
    mi_u32 part, source;
    mi_u32 type;
    int bits, clocks;
};

class KarnupSource : public KarnupSoc, public ::testing::WithParamInterface<SourceCase> {};

// The register starts at 7, with both low bits set. None of the tabled sources has both, so every
// write changes bits 0-1, the bits whose change counts as a new source.
TEST_P(KarnupSource, SourceSelectsBypassOrPipe)
{
    const SourceCase &c = GetParam();
    cam->sensor->sensor_type = c.part;
    set("PARALLEL_BUS_CTRL", 7);
    write("PARALLEL_BUS_CTRL", c.source);
    EXPECT_EQ(cam->sensor->image_type, c.type);
    ASSERT_FALSE(pushes().empty());
    EXPECT_EQ(pushes().back().bits, c.bits);
    EXPECT_EQ(pushes().back().clocks, c.clocks);
}

// The source number alone does not decide: 0 is raw Bayer on part 75 but YCbCr on part 61. Raw
// data goes out as 10 bits in one clock, YCbCr as 8 bits in two clocks, 16 bits a pixel.
INSTANTIATE_TEST_SUITE_P(Sources, KarnupSource,
                         ::testing::Values(SourceCase{"TvSource0", 75, 0, MI_BAYER_10, 10, 1},
                                           SourceCase{"TvSource5", 104, 5, MI_BAYER_10, 10, 1},
                                           SourceCase{"TvPipe", 115, 2, MI_YCBCR, 8, 2},
                                           SourceCase{"Source1", 61, 1, MI_BAYER_10, 10, 1},
                                           SourceCase{"Source0", 61, 0, MI_YCBCR, 8, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// Parts 75 and 104, with the register cache off and on: the port's window
// register reads back what was last written either way.
class KarnupTvPart : public KarnupSoc, public ::testing::WithParamInterface<std::tuple<mi_u32, mi_u32>> {};

// Port values 0x1 and 0x3 differ in bit 1 only, and that bit turns the answer to 0x8801 from 0x43
// into 0x45.
TEST_P(KarnupTvPart, ConfigurationCommandWaitsAndAnswersByThePort)
{
    cam->sensor->sensor_type = std::get<0>(GetParam());
    useCache(std::get<1>(GetParam()));
    set("CAM_PORT_PARALLEL_CONTROL", 0x1);
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8801, 1), 0x43u);
    set("CAM_PORT_PARALLEL_CONTROL", 0x3);
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8801, 1), 0x45u);
    // Both writes so far passed 1 as the last argument, which gives the flags without waiting.
    EXPECT_TRUE(sleeps().empty());
    // The doorbell (bit 15 of the code) is never cleared here.
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8801), 0x45u);
    // With the doorbell still set the poll runs its full 200, yet the write returns the same 0x45
    // as the one that did not wait.
    EXPECT_EQ(slept(), 200);
    set("CAM_PORT_PARALLEL_CONTROL", 0x1);
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8801), 0x43u);
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8500), 0u);
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8F00, 1), 0x40u);
}

INSTANTIATE_TEST_SUITE_P(Parts, KarnupTvPart, ::testing::Combine(::testing::Values(75u, 104u), ::testing::Values(0u, 1u)));

TEST_F(KarnupSoc, CommandPollGivesUpAtOnceWhenTheCommandFailed)
{
    const mi_u32 command = reg("COMMAND_REGISTER")->reg_addr;
    // The doorbell bits 0-1 are still set but 0x4000 is absent, so the poll returns 1 without a
    // single sleep instead of using up its 200.
    deviceReg(command) = 0x0003;
    EXPECT_EQ(_wait_for_command_completion_KarnupSOC(cam, 0x0003, 200), 1);
    EXPECT_TRUE(sleeps().empty());
    // Acknowledged, the doorbell clears after one wait.
    deviceReg(command) = 0x4003;
    // The first read finds 0x4003 and sleeps 10; this hook then leaves 0x4000, so the next read
    // sees no doorbell and the poll returns 0.
    onSleep() = [&] { deviceReg(command) = 0x4000; };
    EXPECT_EQ(_wait_for_command_completion_KarnupSOC(cam, 0x4003, 200), 0);
    EXPECT_EQ(sleeps(), (std::vector<int>{10}));
    EXPECT_EQ(_wait_for_command_completion_KarnupSOC(cam, 0x4000, 200), 0) << "no doorbell bits";
}

struct PatternCase {
    mi_u32 ccir656;
    mi_u32 width;
};

class KarnupPattern : public KarnupSoc, public ::testing::WithParamInterface<PatternCase> {};

// With the CCIR656 mode on the pattern is 720 wide, with it off 722; the height is 576 in both
// cases.
TEST_P(KarnupPattern, TestPatternSizeFollowsTheSyncCodes)
{
    cam->sensor->sensor_type = 75;
    set("PARALLEL_BUS_CTRL", 2);
    set("CAM_PORT_PARALLEL_CONTROL", 0x3);
    set("CAM_MODE_SELECT", 2);
    set("CAM_MODE_TEST_PATTERN_SELECT", 21);
    mi_setMode(cam, MI_RX_CCIR656, GetParam().ccir656);
    set("OUTPUT_FORMAT_TEST", 0x20);
    // The register held 0x20, so writing 0 is a real change, and the new size is pushed along with
    // the 0x1 answer.
    EXPECT_EQ(write("OUTPUT_FORMAT_TEST", 0), 0x1u);
    EXPECT_EQ(lastSize(), (RigPush{GetParam().width, 576, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(SyncCodes, KarnupPattern, ::testing::Values(PatternCase{1, 720}, PatternCase{0, 722}));

TEST_F(KarnupSoc, OutputSourceOffAnswersStoppedAndTakesThePipeWindow)
{
    set("PARALLEL_BUS_CTRL", 1);
    set("COLOR_PIPELINE_CONTROL", 0x10);
    set("X_RATIO", 1024);
    EXPECT_EQ(write("PARALLEL_BUS_CTRL", 2), 0x5u);
    // The ratio 1024 halves the width, as in the shared zoom rule, so 640 stands for a window of
    // 1280 columns; the height is pushed as 960.
    EXPECT_EQ(lastSize(), (RigPush{640, 960, 0, 0}));
    EXPECT_EQ(write("PARALLEL_BUS_CTRL", 0), 0x3u);
    // Going from 0 to 4 changes bit 2 alone, so the source stays the same and no flags come back.
    EXPECT_EQ(write("PARALLEL_BUS_CTRL", 4), 0u) << "bits 0-1 unchanged";
}

// A window whose last column lies before its first has no size; it is not
// the wrapped count.
TEST_F(KarnupSoc, ReversedPipeWindowPushesNoWidth)
{
    set("PARALLEL_BUS_CTRL", 1);
    set("ZOOM_WINDOW_X0", 100);
    set("ZOOM_WINDOW_X1", 10);
    EXPECT_EQ(write("PARALLEL_BUS_CTRL", 2), 0x5u);
    // Columns 100 to 10 would count 10 - 100 + 1 = -89, which as an unsigned value is 4294967207;
    // the push must carry 0.
    EXPECT_EQ(pushes().front(), (RigPush{0, 960, 0, 0}));
}

// Both ends of the window are inclusive, so 0 to 639 is 640 columns. The ratio applies only when
// the third argument is 1: 1024 then gives 320, and with 0 it is ignored.
TEST(QuildenWindow, SizeOfTheSharedZoomRule)
{
    EXPECT_EQ(_computeSize_QuildenSOC(0, 639, 1, 1024), 320u);
    EXPECT_EQ(_computeSize_QuildenSOC(0, 639, 0, 1024), 640u);
    EXPECT_EQ(_computeSize_QuildenSOC(10, 10, 0, 0), 1u);
    EXPECT_EQ(_computeSize_QuildenSOC(10, 9, 0, 0), 0u);
    // Unsigned arithmetic would wrap this reversed window to 2 columns, so the order of the ends
    // has to be tested before subtracting.
    EXPECT_EQ(_computeSize_QuildenSOC(0xFFFFFFFFu, 0, 1, 2048), 0u);
    EXPECT_EQ(_compute_output_format_QuildenSOC(1, 1, 1, 0), static_cast<mi_u32>(MI_JPEG_SPEEDTAGS));
    EXPECT_EQ(_compute_output_format_QuildenSOC(0, 0, 1, 1), static_cast<mi_u32>(MI_RGB555));
    EXPECT_EQ(_compute_output_format_QuildenSOC(0, 0, 2, 0), static_cast<mi_u32>(MI_BAYER_10));
    EXPECT_EQ(_compute_output_format_QuildenSOC(0, 0, 7, 0), static_cast<mi_u32>(MI_YCBCR));
}

struct WindowCase {
    mi_u32 oddInc;
    mi_u32 width;
    unsigned flags;
};

class KarnupWindow : public KarnupSoc, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(KarnupWindow, CoreWindowFlagsItsAlignment)
{
    set("READ_MODE", "X_ODD_INC", GetParam().oddInc);
    set("X_ADDR_END", 1279);
    int64_t w = 0, h = 0;
    // Bit 0 of the result is masked off, so this check says nothing about it. An increment of 3
    // reads half the columns, 1280 to 640, and changes the alignment flags from 0x4 to 0x12.
    EXPECT_EQ(_computeSize_KarnupSOC_Bypass(cam, nullptr, 0, &w, &h) & ~0x1u, GetParam().flags);
    EXPECT_EQ(w, GetParam().width);
    EXPECT_EQ(h, 960);
}

INSTANTIATE_TEST_SUITE_P(OddIncrements, KarnupWindow,
                         ::testing::Values(WindowCase{1, 1280, 0x4}, WindowCase{3, 640, 0x12}));

TEST_F(KarnupSoc, DarkRowsAndStereoWidenTheCoreWindow)
{
    set("DARK_CONTROL", 0x800);
    int64_t w = 0, h = 0;
    _computeSize_KarnupSOC_Bypass(cam, nullptr, 0, &w, &h);
    EXPECT_EQ(h, 962);
    set("COLUMN_CORRECTION", 0x8000);
    mi_setMode(cam, MI_STEREO_MODE, 2);
    _computeSize_KarnupSOC_Bypass(cam, nullptr, 0, &w, &h);
    EXPECT_EQ(w, 2560);
    // The dark-row bit from the first half is still set, so the 994 rows here are 32 more than the
    // 962 above, while stereo doubles the width from 1280 to 2560.
    EXPECT_EQ(h, 960 + 66 - 32);
}

// The serial part counts the lines it sends in a register of its own (a
// write of it counts with its new value); a description without one sets no
// limit.
struct LinesCase {
    const char *name;
    const char *reg;       // "" none
    mi_u32 lines, written; // written 0: no write pending
    int64_t height;
};

void PrintTo(const LinesCase &c, std::ostream *os)
{
    *os << c.name;
}

class KarnupLines : public KarnupSoc, public ::testing::WithParamInterface<LinesCase> {};

// The expected height is the smaller of the window's 960 rows and the line count: 480 gives 480,
// 2000 gives 960. A pending write replaces the stored count, so 700 wins over 480.
TEST_P(KarnupLines, TheSerialPartsBypassHeightStopsAtItsLineCount)
{
    const LinesCase &c = GetParam();
    std::ifstream in(data("nv1610_karnup.sdat"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (*c.reg) {
        char line[128];
        std::snprintf(line, sizeof line, "%s = {0x3C30, REG, 1, 0xFFFF, RW, 0x%04X, \"Lines\", \"\"}\n", c.reg,
                      c.lines);
        // The offset 12 is the length of the section header with its newline, so the new register
        // becomes the section's first entry.
        text.insert(text.find("[REGISTERS]\n") + 12, line);
    }
    // SetUp has already opened a part, so it is detached and freed before the changed description
    // is opened as part 72.
    detach();
    _freeSensor(cam);
    openPart(SdatTest::write("lines.sdat", text), 72);
    int64_t w = 0, h = 0;
    _computeSize_KarnupSOC_Bypass(cam, c.written ? reg(c.reg) : nullptr, c.written, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, c.height);
}

INSTANTIATE_TEST_SUITE_P(Id72, KarnupLines,
                         ::testing::Values(LinesCase{"NoLineRegister", "", 0, 0, 960},
                                           LinesCase{"ImageLines", "IMAGE_LINES", 480, 0, 480},
                                           LinesCase{"ItsReservedAlias", "RESERVED_TX_SS_3C30", 600, 0, 600},
                                           LinesCase{"MoreLinesThanTheWindow", "IMAGE_LINES", 2000, 0, 960},
                                           LinesCase{"AWriteCountsItsNewValue", "IMAGE_LINES", 480, 700, 700}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(KarnupSoc, BayerPhaseFromTheAliasRegister)
{
    // This description declares just the source register and the alias, so the phase cannot come
    // from another register.
    const std::string text =
        "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1610\"\nWIDTH = 64\nHEIGHT = 48\nSHIP_BASE_ADDRESS = 0x90\n[END]\n"
        "[OPTIONAL]\nSDAT_VERSION = 2\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n"
        "[ADDR_SPACE]\nREG = {0, \"R\"}\n[END]\n[REGISTERS]\n"
        "PARALLEL_BUS_CTRL = {0x001E, REG, 1, 0xFFFF, RW, 0x0002, \"Source\", \"\"}\n"
        "RESERVED_SOC1_332E = {0x332E, REG, 1, 0xFFFF, RW, 0x0000, \"Alias\", \"\"}\n[END]\n";
    detach();
    _freeSensor(cam);
    openPart(SdatTest::write("alias.sdat", text), 61);
    set("RESERVED_SOC1_332E", 0x0400);
    // Starting at 9 shows up a call that leaves the phase untouched; 0x0400 in the alias must turn
    // it into 2.
    unsigned phase = 9;
    _getBayerPattern_KarnupSOC(cam, &phase);
    EXPECT_EQ(phase, 2u);
}

TEST_F(KarnupSoc, TvPartsStreamOnlyFromAParallelSource)
{
    EXPECT_EQ(misc_play_capable(cam), 1);
    cam->sensor->sensor_type = 75;
    EXPECT_EQ(misc_play_capable(cam), 0);
    set("CAM_PORT_PARALLEL_CONTROL", 0x2);
    EXPECT_EQ(misc_play_capable(cam), 1);
}

TEST_F(KarnupSoc, McuReleaseAndResetsReDeriveAfterTheirWaits)
{
    set("MCU_BOOT_MODE", 1);
    EXPECT_EQ(write("MCU_BOOT_MODE", 0), 0x41u);
    EXPECT_EQ(sleeps(), (std::vector<int>{200}));
    EXPECT_EQ(lastSize(), (RigPush{640, 480, 0, 0}));
    EXPECT_EQ(write("RESET_AND_MISC_CONTROL", 0x1), 0x42u);
    EXPECT_EQ(write("RESET_AND_MISC_CONTROL", 0x10, 1), 0x45u);
    EXPECT_EQ(write("RESET_AND_MISC_CONTROL", 0x10), 0x45u);
    // The list is cumulative: 200 comes from releasing the MCU, and the three reset writes
    // together add a single wait of 100.
    EXPECT_EQ(sleeps(), (std::vector<int>{200, 100}));
}

} // namespace
