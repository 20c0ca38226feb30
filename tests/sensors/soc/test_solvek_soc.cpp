// The per-state sequencer chip: its command poll, the per-state options,
// output modes, formats and receiver swaps, the command code's settle wait,
// the sequencer's commands, and its routes.
#include "solvek_rig.h"

#include "sensors/soc/solvek_soc.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_imagetypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using SolvekSoc = SolvekRig;

// One poll of the command register. `clearAfter` is how many polls the chip answers before the
// command reads as done, with -1 for a command that never clears. `answer` is 0 when the wait may
// end and 1 when it gave up, and `sleeps` is the number of 10 ms sleeps expected on the way.
struct PollCase {
    const char *name;
    mi_u32 command;
    int clearAfter;
    bool stopped;
    int answer;
    size_t sleeps;
};

class SolvekPoll : public SolvekRig, public ::testing::WithParamInterface<PollCase> {};

TEST_P(SolvekPoll, CommandPollEndsOnZeroOrThirteen)
{
    const PollCase &c = GetParam();
    if (c.stopped)
        set("MISC_CONTROL", 0x2);
    chipReg("sequencerSetup_cmd") = c.command;
    chip.clearAfter = c.clearAfter;
    // The limit of 200 is in milliseconds: the case that never clears sleeps 20 times for 10 ms,
    // 20 x 10 = 200, and only then answers 1.
    EXPECT_EQ(solvek::wait_for_cmd_completion(cam, 200), c.answer);
    // The rig records the length of each sleep, so comparing against a vector of tens pins both
    // the number of sleeps and their spacing.
    EXPECT_EQ(sleeps(), std::vector<int>(c.sleeps, 10));
}

// 13 ends the poll just as 0 does, without a sleep. With the firmware stopped the wait also
// answers 0 at once although command 2 is still in the register, because nothing would ever clear
// it.
INSTANTIATE_TEST_SUITE_P(Polls, SolvekPoll,
                         ::testing::Values(PollCase{"Thirteen", 13, -1, false, 0, 0},
                                           PollCase{"Done", 0, -1, false, 0, 0},
                                           PollCase{"ClearsAfterThreePolls", 2, 3, false, 0, 3},
                                           PollCase{"NeverClears", 2, -1, false, 1, 20},
                                           PollCase{"FirmwareStopped", 2, -1, true, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Status 4 is the capture state, so it ends the view-finder answer while the firmware keeps
// running. Bit 0x2 of `MISC_CONTROL` then stops the firmware, yet the part still counts as able to
// play.
TEST_F(SolvekSoc, FirmwareAndViewfinderFollowTheResetBitAndTheState)
{
    EXPECT_EQ(misc_isFirmwareRunning(cam), 1);
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
    chipReg("sequencerSetup_status") = 4;
    EXPECT_EQ(misc_is_ViewFinder(cam), 0);
    set("MISC_CONTROL", 0x2);
    EXPECT_EQ(misc_isFirmwareRunning(cam), 0);
    EXPECT_EQ(misc_play_capable(cam), 1);
}

// The options of a state the sequencer is not in change nothing; the
// register carries either spelling of its name.
TEST_F(SolvekSoc, CaptureOptionsDuringPreviewChangeNothing)
{
    // A copy of the register's description is renamed, so the long spelling can be tried without
    // touching the table's own entry. The address and mask stay those of `captureJPEG_OPTS`.
    _mi_reg_data_t options = *reg("captureJPEG_OPTS");
    snprintf(options.unique_desc, sizeof options.unique_desc, "%s", "captureJPEG_options");
    const mi_u32 type = cam->sensor->image_type;
    // The test phase comes first and the real one second. Both must answer 0, since a hook that
    // ignored the register in only one phase would announce a change that never comes, or make one
    // unannounced.
    for (int testOnly : {1, 0})
        EXPECT_EQ(misc_regControl(&record, &options, 0, 3, options.mask, testOnly), 0u);
    EXPECT_TRUE(pushes().empty());
    EXPECT_EQ(cam->sensor->image_type, type);
    EXPECT_EQ(record.status_markers, 0);
}

// `answer` is what the hook returns in both phases. `speedTags` and `thumbnail` are the values
// expected in `jpeg_stream_flag` and `status_markers` after the real phase.
struct OptionsCase {
    const char *name;
    mi_u32 format, oldValue, newValue;
    unsigned answer;
    mi_u32 type;
    int speedTags, thumbnail;
};

class SolvekOptions : public SolvekRig, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(SolvekOptions, OptionsOfTheStreamingStateReDerive)
{
    const OptionsCase &c = GetParam();
    set("sequencerSetup_status", 4);
    set("captureOutputFormat_format", c.format);
    // The type starts as `MI_YCBCR`, so a row that expects a JPEG type proves that the hook
    // derived it.
    cam->sensor->image_type = MI_YCBCR;
    // The test phase runs while the register still holds its earlier value, and the new value is
    // stored before the real phase. The answer has to come out the same from the old and new
    // values handed in.
    EXPECT_EQ(hookWith("captureJPEG_OPTS", c.oldValue, c.newValue, 1), c.answer);
    set("captureJPEG_OPTS", c.newValue);
    EXPECT_EQ(hookWith("captureJPEG_OPTS", c.oldValue, c.newValue), c.answer);
    EXPECT_EQ(cam->sensor->image_type, c.type);
    EXPECT_EQ(record.jpeg_stream_flag, c.speedTags);
    EXPECT_EQ(record.status_markers, c.thumbnail);
}

// Option bit 0 asks for a thumbnail and bit 1 for speed tags. Value 1 on format 0 turns the output
// into JPEG and answers 1, while on format 128 only the marker fact changes. Value 2 sets the
// speed-tag flag on format 128 but is ignored on format 0, which is not a JPEG stream.
INSTANTIATE_TEST_SUITE_P(
    Options, SolvekOptions,
    ::testing::Values(OptionsCase{"ThumbnailOnYcbcrOutput", 0, 0, 1, 1, MI_JPEG, 0, 1},
                      OptionsCase{"ThumbnailOnJpegOutput", 128, 0, 1, 0, MI_YCBCR, 0, 1},
                      OptionsCase{"SpeedTagsOnJpegOutput", 128, 0, 2, 0, MI_JPEG_SPEEDTAGS, 1, 0},
                      OptionsCase{"SpeedTagsOnYcbcrOutput", 0, 0, 2, 0, MI_YCBCR, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// `pushed` says whether the write may push anything to the board. `size` counts only where it
// does, so rows without a push leave it empty.
struct ModeCase {
    const char *name;
    mi_u32 value;
    unsigned answer;
    bool pushed;
    RigPush size;
    mi_u32 type;
};

class SolvekMode : public SolvekRig, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SolvekMode, OutputModeByItsLowBits)
{
    const ModeCase &c = GetParam();
    // No row derives RGB565, so finding it afterwards means the write left the type alone.
    cam->sensor->image_type = MI_RGB565;
    EXPECT_EQ(apply("FM_MODE", c.value), c.answer);
    EXPECT_EQ(!pushes().empty(), c.pushed);
    if (c.pushed) {
        EXPECT_EQ(lastSize(), c.size);
    }
    EXPECT_EQ(cam->sensor->image_type, c.type);
}

// Modes 0 and 4 stop the output: they answer 0x2 and push nothing. 6 (0110) and 0xA (1010) share
// their two lowest bits, yet 6 switches to JPEG and 0xA changes nothing, so the third bit belongs
// to the mode and the fourth does not.
INSTANTIATE_TEST_SUITE_P(
    Modes, SolvekMode,
    ::testing::Values(ModeCase{"FourStops", 4, 0x2, false, {}, MI_RGB565},
                      ModeCase{"ZeroStops", 0, 0x2, false, {}, MI_RGB565},
                      ModeCase{"SameLowBits", 0xA, 0, false, {}, MI_RGB565},
                      ModeCase{"TenBitBypass", 1, 0x5, true, {2048, 1536, 0, 0}, MI_BAYER_10},
                      ModeCase{"Processed", 3, 0x5, true, {2048, 1536, 0, 0}, MI_YCBCR},
                      ModeCase{"Jpeg", 6, 0x5, true, {2048, 1536, 0, 0}, MI_JPEG}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SolvekSoc, ModeWithAnEmptyPipeFlagsTheSize)
{
    set("FM_INWID", 0);
    // The same write as the ten-bit bypass case answers 0x5 with a filled pipe. A width of 0 adds
    // bit 0x10, which marks the size as unusable: 0x5 + 0x10 = 0x15.
    EXPECT_EQ(apply("FM_MODE", 1), 0x15u);
}

struct SwapCase {
    mi_u32 type;
    int swapped;
};

class SolvekSwap : public SolvekRig, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SolvekSwap, SerialLinkSwapsTheRgbBytesAndKeepsTheType)
{
    const SwapCase &c = GetParam();
    cam->sensor->image_type = c.type;
    // A failed mode change ends the test here, because the swap expected below depends on the
    // receiver being MIPI.
    ASSERT_EQ(mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI), MI_CAMERA_SUCCESS);
    _getColorpipeRelated_SolvekSOC(&record, 1, 3);
    EXPECT_EQ(record.byte_swap, c.swapped);
    EXPECT_EQ(cam->sensor->image_type, c.type);
    // Going back to the parallel receiver has to clear the flag again. It is derived afresh on
    // each call and must not stick from the serial link.
    ASSERT_EQ(mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL), MI_CAMERA_SUCCESS);
    _getColorpipeRelated_SolvekSOC(&record, 1, 3);
    EXPECT_EQ(record.byte_swap, 0);
}

// The swap goes by the exact type and not by being RGB: `MI_RGB555M` keeps its byte order, as
// YCbCr does.
INSTANTIATE_TEST_SUITE_P(Types, SolvekSwap,
                         ::testing::Values(SwapCase{MI_RGB565, 1}, SwapCase{MI_RGB555, 1}, SwapCase{MI_RGB444X, 1},
                                           SwapCase{MI_RGBX444, 1}, SwapCase{MI_YCBCR, 0}, SwapCase{MI_RGB555M, 0}));

// The first three values are register contents that together select the bypass. `format` is a push
// with bits and clocks only, so its width and height stay 0.
struct SolvekTypeCase {
    const char *name;
    mi_u32 fmMode, test, outputFormat;
    mi_u32 type;
    RigPush format;
};

class SolvekType : public SolvekRig, public ::testing::WithParamInterface<SolvekTypeCase> {};

TEST_P(SolvekType, BypassKindsGiveTypeBitsAndClocks)
{
    const SolvekTypeCase &c = GetParam();
    set("FM_MODE", c.fmMode);
    set("OUTPUT_FORMAT_TEST", c.test);
    // Only the named field changes here; the other bits of the configuration register keep what
    // the rig gave them.
    setField("OUTPUT_FORMAT_CONFIGURATION", "FM_OUTPUT_FORMAT", c.outputFormat);
    // Both bypass kinds are read from the chip at this call, so the three registers have to be in
    // place first.
    _updateImageType_SolvekSOC(&record, solvek::bypass10(cam), solvek::bypass82(cam), true, 3);
    EXPECT_EQ(cam->sensor->image_type, c.type);
    EXPECT_EQ(pushes().back(), c.format);
}

// `FM_MODE` 2 alone does not tell the kinds apart: with 0x100 in `OUTPUT_FORMAT_TEST` it is the
// eight-plus-two bypass, without it the sequencer's own format. Eight plus two needs two clocks of
// 8 bits a pixel, but one clock once the output format field is 2, which makes it `MI_BAYER_8`.
// The ten-bit bypass sends its 10 bits in a single clock.
INSTANTIATE_TEST_SUITE_P(
    Types, SolvekType,
    ::testing::Values(SolvekTypeCase{"EightPlusTwo", 2, 0x100, 0, MI_BAYER_12, {0, 0, 8, 2}},
                      SolvekTypeCase{"EightPlusTwoAsEightBit", 2, 0x100, 2, MI_BAYER_8, {0, 0, 8, 1}},
                      SolvekTypeCase{"TenBit", 1, 0, 0, MI_BAYER_10, {0, 0, 10, 1}},
                      SolvekTypeCase{"Sequencer", 2, 0, 0, MI_YCBCR, {0, 0, 8, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

struct SolvekFormatCase {
    mi_u32 code;
    int tags;
    mi_u32 type;
};

class SolvekFormat : public ::testing::TestWithParam<SolvekFormatCase> {};

TEST_P(SolvekFormat, FirmwareCodesTranslate)
{
    // The translation depends on nothing but the code and the speed-tag argument, so this suite
    // needs no camera rig.
    EXPECT_EQ(_translate_format_SolvekSOC(GetParam().code, GetParam().tags), GetParam().type);
}

// Several codes share a type, such as 53 and 55 for YUV420 or 112 and 115 for 8-bit Bayer. The
// last row, 56, shows a code that falls back to YCbCr.
INSTANTIATE_TEST_SUITE_P(
    Codes, SolvekFormat,
    ::testing::Values(SolvekFormatCase{32, 0, MI_BAYER_12}, SolvekFormatCase{53, 0, MI_YUV420},
                      SolvekFormatCase{55, 0, MI_YUV420}, SolvekFormatCase{64, 0, MI_RGB565},
                      SolvekFormatCase{80, 0, MI_RGB555}, SolvekFormatCase{96, 0, MI_RGB444X},
                      SolvekFormatCase{97, 0, MI_RGBX444}, SolvekFormatCase{112, 0, MI_BAYER_8},
                      SolvekFormatCase{115, 0, MI_BAYER_8}, SolvekFormatCase{128, 0, MI_JPEG},
                      SolvekFormatCase{129, 1, MI_JPEG_SPEEDTAGS}, SolvekFormatCase{56, 0, MI_YCBCR}));

// The second argument is the sequencer state and picks the variables that are read: state 6 uses
// the video ones, state 5 the sequencer's own format.
TEST_F(SolvekSoc, SequencerFormatUsesTheStateVariables)
{
    set("videoOutputFormat_format", 64);
    EXPECT_EQ(get_output_format_SolvekSOC_seq(&record, 6, 0), static_cast<mi_u32>(MI_RGB565));
    set("videoJPEG_OPTS", 3);
    // Options 3 set both the thumbnail and the speed-tag bit. They outrank the format variable,
    // which still holds 64.
    EXPECT_EQ(get_output_format_SolvekSOC_seq(&record, 6, 0), static_cast<mi_u32>(MI_JPEG_SPEEDTAGS));
    // With the last argument 1 the options are passed over and 64 translates to RGB565 again, so a
    // caller can ask for the bare format.
    EXPECT_EQ(get_output_format_SolvekSOC_seq(&record, 6, 1), static_cast<mi_u32>(MI_RGB565));
    set("sequencerSetup_format", 97);
    EXPECT_EQ(get_output_format_SolvekSOC_seq(&record, 5, 0), static_cast<mi_u32>(MI_RGBX444));
}

// Command code 127 re-derives the output, and the real phase first waits for the sequencer to
// reach a settled state. Code 126 answers 0, which shows that the reaction is tied to the value
// and not to the register.
TEST_F(SolvekSoc, CommandCodeAwaitsASettledState)
{
    EXPECT_EQ(hookWith("MCU_CMD_CODE", 0, 127, 1), 0xC5u);
    EXPECT_TRUE(sleeps().empty()) << "the test phase does not wait";
    EXPECT_EQ(hookWith("MCU_CMD_CODE", 0, 126), 0u);
    // Status 2 is not a settled state. The wait therefore runs to its end, and the hook still
    // answers and falls back to the size of the pipe.
    chipReg("sequencerSetup_status") = 2;
    EXPECT_EQ(hookWith("MCU_CMD_CODE", 0, 127), 0xC5u);
    EXPECT_EQ(sleeps(), std::vector<int>(100, 10)) << "100 polls, 10 ms apart";
    EXPECT_EQ(lastSize(), (RigPush{2048, 1536, 0, 0})) << "no state: the pipe's own size";
    // The count restarts at zero, because the callback below tells the third sleep by the length
    // of this list.
    sleeps().clear();
    // The callback plays the firmware. Each sleep is recorded before it runs, so status 4 appears
    // during the third sleep and the next poll ends the wait with exactly three entries.
    gRig.onSleep = [this] {
        if (sleeps().size() == 3)
            chipReg("sequencerSetup_status") = 4;
    };
    EXPECT_EQ(hookWith("MCU_CMD_CODE", 0, 127), 0xC5u);
    EXPECT_EQ(sleeps(), std::vector<int>(3, 10));
    EXPECT_EQ(lastSize(), (RigPush{1600, 1200, 0, 0})) << "the capture state's size";
}

TEST_F(SolvekSoc, CommandCodeThroughTheLogicalPort)
{
    set("LOGICAL_ADDRESS_ACCESS", (1u << 10) | 0x20);
    // The logical address set above names the command code, so a write to the data port has to be
    // treated like a write to the register itself: 127 answers 0xC5 and 5 answers 0.
    EXPECT_EQ(hookWith("MCU_VARIABLE_DATA0", 0, 127, 1), 0xC5u);
    EXPECT_EQ(hookWith("MCU_VARIABLE_DATA0", 0, 5, 1), 0u);
    chipReg("ACCESS_CTL_STAT") = 0;
    EXPECT_EQ(hookWith("MCU_VARIABLE_DATA0", 0, 127, 1), 0u) << "physical access: no variable";
}

// `size` is the last size pushed, empty when the command brings none. `sleepsWhenStuck` counts the
// 10 ms sleeps for a chip that never takes the command.
struct CommandCase {
    const char *name;
    mi_u32 command;
    unsigned answer;
    RigPush size;
    int sleepsWhenStuck;
};

class SolvekCommand : public SolvekRig, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SolvekCommand, CommandsReDeriveTheirState)
{
    const CommandCase &c = GetParam();
    // In the first pass the chip takes the command immediately, so the answer and the size are
    // seen without any waiting.
    EXPECT_EQ(apply("sequencerSetup_cmd", c.command), c.answer);
    EXPECT_TRUE(sleeps().empty()) << "the command was taken at the first poll";
    EXPECT_EQ(lastSize(), c.size);
    // The sensor's size is set to 640 x 480 before the second pass, so that pass has to derive the
    // state again instead of finding the result of the first.
    cam->sensor->width = 640;
    cam->sensor->height = 480;
    // The command is put back and `clearAfter` set to -1, so it stays pending for good. The hook
    // must give up after its limit and still return the same answer.
    chipReg("sequencerSetup_cmd") = c.command;
    chip.clearAfter = -1;
    EXPECT_EQ(hookWith("sequencerSetup_cmd", 0, c.command), c.answer);
    EXPECT_EQ(sleeps(), std::vector<int>(static_cast<size_t>(c.sleepsWhenStuck), 10));
}

// Preview and video wait at most 100 sleeps, about 1 s; the others allow 200, about 2 s. Capture,
// video and refresh push the size of their own state, here 1600 x 1200, 1280 x 720 and the full
// 2048 x 1536. Since bit 0 is already part of 0xC1, `0xC1 | 1` is the same number.
INSTANTIATE_TEST_SUITE_P(
    Commands, SolvekCommand,
    ::testing::Values(CommandCase{"Preview", 1, 0xC1, {}, 100}, CommandCase{"Capture", 2, 0xC1 | 1, {1600, 1200, 0, 0}, 200},
                      CommandCase{"Video", 8, 0xC1 | 1, {1280, 720, 0, 0}, 100},
                      CommandCase{"Refresh", 6, 0xC1 | 1, {2048, 1536, 0, 0}, 200},
                      CommandCase{"Ten", 10, 0x40, {}, 200}, CommandCase{"Eleven", 11, 0x41, {}, 200},
                      CommandCase{"Other", 7, 0x40, {}, 200}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SolvekSoc, CaptureCommandTakesTheCaptureStateFacts)
{
    set("captureJPEG_OPTS", 1);
    set("captureJPEG_FMCTRL", 0x0017);
    set("captureJPEG_overrideSpoofFrameWidth", 2048);
    set("captureJPEG_overrideSpoofFrameHeight", 600);
    set("TN_CTRL", 3);
    EXPECT_EQ(apply("sequencerSetup_cmd", 2), 0xC1u | 1);
    // No output format is set here: option bit 0, the thumbnail, is what makes the capture stream
    // JPEG. The same bit raises `status_markers` below.
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG));
    EXPECT_EQ(record.jpeg_stream_option, 2);
    EXPECT_EQ(record.jpeg_status_words[0], 1);
    EXPECT_EQ(record.jpeg_status_words[1], 1);
    EXPECT_EQ(record.jpeg_status_words[3], 1);
    EXPECT_EQ(record.status_markers, 1);
    EXPECT_EQ(record.status_with_markers, 1);
    EXPECT_EQ(record.jpeg_stream_option2, 1);
    EXPECT_EQ(record.thumbnail_data_start_code, 0xFFFE);
    EXPECT_EQ(record.sosi_code, 0xFFBC);
    // Mask 3 is bits 0 and 1: the main stream and a second one. The entries with index 1 below
    // describe that second stream, the thumbnail.
    EXPECT_EQ(record.stream_mask, 3);
    EXPECT_EQ(record.stream_width[1], 160);
    EXPECT_STREQ(record.stream_name[1], "Thumbnail");
}

TEST_F(SolvekSoc, ReceiverTakesTheStateChannelOverMipi)
{
    set("MISC_CONTROL", 0x8);
    set("MIPI_CONTROL", 0x41);
    modes().clear();
    _getRxRelated_SolvekSOC(&record, 1, 4);
    // The whole list is compared, so the order counts too: lanes, embedded data and channel are
    // set before the receiver type.
    const std::vector<ModeSet> expected{
        {MI_RX_LANES, 1}, {MI_RX_EMBEDDED_DATA, 0}, {MI_RX_VIRTUAL_CHANNEL, 2}, {MI_RX_TYPE, MI_RX_MIPI}};
    EXPECT_EQ(modes(), expected);
    // The second argument says whether the firmware runs. With 0 the state's channel 2 is dropped
    // and the link's own channel 1 applies.
    _getRxRelated_SolvekSOC(&record, 0, 4);
    EXPECT_EQ(lastMode(MI_RX_VIRTUAL_CHANNEL), 1) << "without the firmware: the link's own channel";
    set("MISC_CONTROL", 0);
    _getRxRelated_SolvekSOC(&record, 1, 4);
    EXPECT_EQ(lastMode(MI_RX_TYPE), MI_RX_PARALLEL) << "transmitter off";
}

struct ResetCase {
    const char *name;
    mi_u32 oldValue, newValue;
    unsigned answer;
};

class SolvekReset : public SolvekRig, public ::testing::WithParamInterface<ResetCase> {};

// Both phases must give the same answer for the same pair of old and new values, so a caller can
// rely on the test phase to tell what the write will need.
TEST_P(SolvekReset, ResetBitsAnswer)
{
    const ResetCase &c = GetParam();
    EXPECT_EQ(hookWith("MISC_CONTROL", c.oldValue, c.newValue, 1), c.answer);
    EXPECT_EQ(hookWith("MISC_CONTROL", c.oldValue, c.newValue), c.answer);
}

// The bits do not behave alike. Setting bit 0 answers 0x2, while setting bit 1 answers nothing.
// Clearing either one answers 0x40, and clearing both at once, 3 to 0, answers 0x40 as well.
INSTANTIATE_TEST_SUITE_P(Bits, SolvekReset,
                         ::testing::Values(ResetCase{"SocResetOn", 0, 1, 0x2}, ResetCase{"SocResetOff", 1, 0, 0x40},
                                           ResetCase{"McuReleased", 2, 0, 0x40}, ResetCase{"McuHeld", 0, 2, 0},
                                           ResetCase{"BothOff", 3, 0, 0x40}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SolvekSoc, ZoomRowsFollowTheTwoOutputFamily)
{
    EXPECT_EQ(apply("X_RATIO", 0), 0x31u);
    EXPECT_EQ(pushes().back(), (RigPush{0, 0, 0, 0}));
    EXPECT_EQ(apply("ZOOM_WINDOW_X0", 0x700), 0x11u) << "past X1";
    EXPECT_EQ(apply("Y_RATIO", 0x400), 0x1u);
    // The earlier writes still stand, so the width stays 0 while the new row ratio gives a height
    // of 600.
    EXPECT_EQ(pushes().back(), (RigPush{0, 600, 0, 0}));
}

// The answer 0x80 reports a changed clock. It takes a real change of value: writing 1 over 1
// answers 0.
TEST_F(SolvekSoc, PllRows)
{
    EXPECT_EQ(hookWith("PLL_CONTROL", 0x2, 0x3), 0x80u);
    EXPECT_EQ(hookWith("PLL_CONTROL", 0x3, 0x7), 0u) << "bypassed";
    EXPECT_EQ(hookWith("PLL_DIVIDERS", 0x120, 0x121), 0x80u);
    EXPECT_EQ(hookWith("PLL_P_DIVIDERS", 1, 1), 0u);
}

TEST_F(SolvekSoc, RoutesOfThePart)
{
    EXPECT_EQ(misc_halfPress(&record, 1, nullptr), 8) << "no half-press";
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_THUMBNAIL, 68), MISC_QuildenSOC);
    // The two-output family's check answers: a row table it cannot find is bad.
    const std::vector<unsigned char> frame(64, 0);
    gRig.frameLength = 64;
    cam->sensor->image_type = MI_JPEG;
    record.status_markers = record.status_with_markers = 1;
    EXPECT_EQ(misc_checkThumbnail(&record, frame.data()), 1);
    record.status_with_markers = 0;
    EXPECT_EQ(misc_checkThumbnail(&record, frame.data()), 0) << "no row table, nothing to check";
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_JPEG_HEADER, 68), MISC_SolvekSOC);
    // Any non-null pointer would serve as the saved snapshot; the record's address is simply at
    // hand. The restore has to set it to null.
    void *saved = &record;
    // The type is forced to JPEG so that the YCbCr found afterwards must come from the restore
    // deriving it again.
    cam->sensor->image_type = MI_JPEG;
    misc_restoreSnapshot(&record, &saved, nullptr);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR)) << "the preview state's type";
}

} // namespace
