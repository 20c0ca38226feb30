// The two-output processor: the register-change hook's answers and pushes,
// the output-format decoding and bypass, the facts, the routes of parts 55
// and 68, half-press and the sequenced still capture.
#include "jpeg_shown.h"
#include "quilden_rig.h"
#include "seq_frames.h"

#include "sensors/soc/quilden_soc.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_stream.h"

#include "devicelib/mi_camera.h"

#include <functional>
#include <vector>

namespace {

// Base for the tests of the register hook and the still capture. Tests prepare registers through
// the rig, call the hook or a library entry, and then look at the answer, the recorded pushes and
// the record.
class Quilden : public QuildenRig {
  public:
    // Gives the class a body for the pure virtual function, so that it is concrete; a TEST_F built
    // on it overrides this with its own.
    void TestBody() override {}
    // A public way in for the setup functions below, which are not members of the fixture.
    void put(const char *name, mi_u32 v) { set(name, v); }
    // Output 1 wide, in YUV 4:2:0 and JPEG: commands on it add 0x2.
    void wideJpegCapture()
    {
        set("CAM_OUTPUT_1_IMAGE_WIDTH", 1920);
        set("CAM_OUTPUT_1_IMAGE_HEIGHT", 1080);
        setField("CAM_OUTPUT_1_OUTPUT_FORMAT", "CAM_OUTPUT_1_OF_YUV420", 1);
        setField("CAM_OUTPUT_1_JPEG_CONTROL", "CAM_OUTPUT_1_JPEG_MODE_JPEG_ENABLE", 1);
    }

  protected:
    // With no push recorded it returns values that no expected push here has, so a comparison
    // fails instead of calling back() on an empty vector.
    RigPush lastPush() const { return gRig.pushes.empty() ? RigPush{~0u, ~0u, -1, -1} : gRig.pushes.back(); }
};

// One row of the hook table: an optional setup, the register change, the answer expected and the
// sizes that must be pushed.
struct HookCase {
    const char *name;
    std::function<void(Quilden &)> given;
    const char *reg;
    mi_u32 value;
    int testOnly;
    unsigned answer;
    std::vector<RigPush> sizes; // pushes that carry a size, in order
};

class QuildenHookTable : public Quilden, public ::testing::WithParamInterface<HookCase> {};

// A push carries either a size or a port format, and the unused pair is zero. Testing bits and
// clocks rather than the size keeps a pushed size of 0 x 0, which some rows expect.
std::vector<RigPush> sized(const std::vector<RigPush> &pushes)
{
    std::vector<RigPush> v;
    for (const RigPush &p : pushes)
        if (p.bits == 0 && p.clocks == 0)
            v.push_back(p);
    return v;
}

TEST_P(QuildenHookTable, AnswersAndPushes)
{
    const HookCase &c = GetParam();
    // Rows without a setup hold an empty std::function, and calling that would throw.
    if (c.given)
        c.given(*this);
    // The setup may push as well; clearing here leaves just what the hook itself sends.
    gRig.pushes.clear();
    EXPECT_EQ(hook(c.reg, c.value, c.testOnly), c.answer);
    EXPECT_EQ(sized(gRig.pushes), c.sizes);
}

// Sets the number of frames the next capture command asks for: 0 means none, 255 means continuous,
// and anything between is a count.
void frames(Quilden &q, mi_u32 n)
{
    q.put("SEQ_STATE_CFG_5_MAX_FRAME_CNT", n);
}

void wide(Quilden &q)
{
    q.wideJpegCapture();
}

// Picks the output that streams: 0 is preview and 1 is the capture output.
void context(Quilden &q, mi_u32 n)
{
    q.put("CAM_CONTEXT", n);
}

// Gives a register its old value, so that the hook sees a change from it, such as reset being left
// or standby being cleared.
void held(Quilden &q, const char *name, mi_u32 v)
{
    q.put(name, v);
}

// Sizes from the scaler rows follow window times ratio over 2048. A window end of 639 gives 640
// columns, and at ratio 1024 that is 320; Y_RATIO 4096 turns 960 lines into 1920. A zero ratio, or
// a window that starts past its end, pushes 0. Rows in the test phase expect the same answer as
// the real change but no push.
INSTANTIATE_TEST_SUITE_P(
    Rows, QuildenHookTable,
    ::testing::Values(
        HookCase{"CaptureWithoutFramesChangesNothing", [](Quilden &q) { frames(q, 0); }, "SEQ_CMD", 2, 0, 0x40, {}},
        HookCase{"ContinuousCaptureOnAWideJpegOutput",
                 [](Quilden &q) {
                     // 255 frames make output 1 the streaming output, so its 1920 x 1080 is
                     // pushed. The answer is the usual 0xC1 with 0x2 added for the wide JPEG
                     // output.
                     frames(q, 255);
                     wide(q);
                 },
                 "SEQ_CMD", 2, 0, 0xC3, {{1920, 1080, 0, 0}}},
        HookCase{"CaptureOfSomeFramesOnAWideJpegOutput",
                 [](Quilden &q) {
                     // A limited capture keeps the 0x2 but answers 0x40 in place of 0xC1, and no
                     // size is pushed.
                     frames(q, 3);
                     wide(q);
                 },
                 "SEQ_CMD", 2, 0, 0x42, {}},
        HookCase{"RefreshWhileOutputOneStreams",
                 [](Quilden &q) {
                     // A refresh looks at the context: with output 1 streaming it pushes that
                     // output's size and answers 0xC3. The same command during preview gives 0xC1
                     // and no size, although output 1 is just as wide.
                     wide(q);
                     context(q, 1);
                 },
                 "SEQ_CMD", 6, 0, 0xC3, {{1920, 1080, 0, 0}}},
        HookCase{"RefreshZeroWhileOutputOneStreams",
                 [](Quilden &q) {
                     // Command 0 must behave like command 6.
                     wide(q);
                     context(q, 1);
                 },
                 "SEQ_CMD", 0, 0, 0xC3, {{1920, 1080, 0, 0}}},
        HookCase{"RefreshFiveWhileOutputOneStreams",
                 [](Quilden &q) {
                     // Command 5 must behave like command 6 too.
                     wide(q);
                     context(q, 1);
                 },
                 "SEQ_CMD", 5, 0, 0xC3, {{1920, 1080, 0, 0}}},
        HookCase{"RefreshWhilePreviewStreams", [](Quilden &q) { wide(q); }, "SEQ_CMD", 6, 0, 0xC1, {}},
        HookCase{"PreviewCommand", nullptr, "SEQ_CMD", 1, 0, 0xC1, {}},
        HookCase{"HalfPressCommand", nullptr, "SEQ_CMD", 4, 0, 0, {}},
        HookCase{"UnknownCommand", nullptr, "SEQ_CMD", 9, 0, 0x40, {}},
        HookCase{"CommandEleven", nullptr, "SEQ_CMD", 11, 0, 0x41, {}},
        HookCase{"RatioZero", nullptr, "X_RATIO", 0, 0, 0x31, {{0, 0, 0, 0}}},
        HookCase{"RatioHalf", nullptr, "X_RATIO", 1024, 0, 0, {}},
        HookCase{"RatioAbove", nullptr, "Y_RATIO", 4096, 0, 0x21, {{0, 1920, 0, 0}}},
        HookCase{"WindowStartPastItsEnd", nullptr, "ZOOM_WINDOW_X0", 2000, 0, 0x11, {{0, 0, 0, 0}}},
        HookCase{"WindowEnd", nullptr, "ZOOM_WINDOW_X1", 639, 0, 1, {{320, 0, 0, 0}}},
        HookCase{"ProcessedModeStopsTheOutput", nullptr, "JPSSMODE", 2, 0, 0x2, {}},
        HookCase{"ModeEightIsNotOne", nullptr, "JPSSMODE", 8, 0, 0, {}},
        HookCase{"TenBitBypass", nullptr, "JPSSMODE", 1, 0, 0x5, {{1288, 968, 0, 0}}},
        HookCase{"LeavingMcuReset", [](Quilden &q) { held(q, "MCU_BOOT_MODE", 1); }, "MCU_BOOT_MODE", 0, 0, 0xC1,
                 {{640, 480, 0, 0}}},
        HookCase{"LeavingMcuResetInTheTest", [](Quilden &q) { held(q, "MCU_BOOT_MODE", 1); }, "MCU_BOOT_MODE", 0, 1,
                 0xC1, {}},
        HookCase{"EnteringMcuReset", nullptr, "MCU_BOOT_MODE", 1, 0, 0, {}},
        HookCase{"StandbyCleared", [](Quilden &q) { held(q, "STANDBY_CONTROL_AND_STATUS", 1); },
                 "STANDBY_CONTROL_AND_STATUS", 0, 0, 0xC5, {{640, 480, 0, 0}}},
        HookCase{"StandbyClearedInTheTest", [](Quilden &q) { held(q, "STANDBY_CONTROL_AND_STATUS", 1); },
                 "STANDBY_CONTROL_AND_STATUS", 0, 1, 0xC5, {}},
        HookCase{"StandbySet", nullptr, "STANDBY_CONTROL_AND_STATUS", 1, 0, 0x2, {}},
        HookCase{"SocResetSet", nullptr, "RESET_AND_MISC_CONTROL", 1, 0, 0x42, {}},
        HookCase{"SocResetCleared", [](Quilden &q) { held(q, "RESET_AND_MISC_CONTROL", 1); },
                 "RESET_AND_MISC_CONTROL", 0, 0, 0xC0, {}},
        HookCase{"PllBypass", nullptr, "PLL_CONTROL", 0x3, 0, 0x80, {}},
        HookCase{"PllDividers", nullptr, "PLL_DIVIDERS", 0x0121, 0, 0x80, {}},
        HookCase{"ColourRegister", nullptr, "JPEG_RESTART", 8, 0, 0, {}},
        HookCase{"OtherRegister", nullptr, "SEQ_MODE", 0, 0, 0, {}}),
    [](const ::testing::TestParamInfo<HookCase> &i) { return std::string(i.param.name); });

TEST_F(Quilden, CaptureWithoutFramesLeavesStateAlone)
{
    set("SEQ_STATE_CFG_5_MAX_FRAME_CNT", 0);
    // Starts at 1, so that a command which released the half-press would show.
    record.half_press_state = 1;
    record.context_b = 0;
    EXPECT_EQ(hook("SEQ_CMD", 2), 0x40u);
    EXPECT_EQ(record.half_press_state, 1);
    EXPECT_EQ(record.context_b, 0);
    // No sleep means that the hook did not wait for the sequencer to take the command.
    EXPECT_TRUE(gRig.sleeps.empty());
}

// Command 4 sets the half-press state and answers 0, since nothing about the stream changes;
// command 1 clears it and leaves output 0 in force.
TEST_F(Quilden, HalfPressCommandHoldsAndPreviewReleases)
{
    EXPECT_EQ(hook("SEQ_CMD", 4), 0u);
    EXPECT_EQ(record.half_press_state, 1);
    EXPECT_EQ(hook("SEQ_CMD", 1), 0xC1u);
    EXPECT_EQ(record.half_press_state, 0);
    EXPECT_EQ(record.context_b, 0);
}

TEST_F(Quilden, CommandPollEndsWhenTheSequencerClearsIt)
{
    // The rig clears the command after three waits, and the hook must stop there and not run out
    // its full time.
    chip.clearAfter = 3;
    hook("SEQ_CMD", 1);
    EXPECT_EQ(gRig.sleeps, std::vector<int>(3, 10));
    // The command is now never cleared, so the hook has to give up by itself: 100 waits of 10 ms.
    chip.clearAfter = -1;
    gRig.sleeps.clear();
    hook("SEQ_CMD", 1);
    EXPECT_EQ(gRig.sleeps.size(), 100u) << "1000 ms, one read every 10 ms";
}

TEST_F(Quilden, TestPhaseOfACommandWritesNothing)
{
    set("SEQ_STATE_CFG_5_MAX_FRAME_CNT", 255);
    record.half_press_state = 1;
    // Drops the writes made by the setup, so that the last check sees the hook's own.
    chip.writes.clear();
    // The answer is that of a real continuous capture. It lacks the 0x2 seen in the table because
    // output 1 is not in wide JPEG here.
    EXPECT_EQ(hook("SEQ_CMD", 2, 1), 0xC1u);
    EXPECT_EQ(record.half_press_state, 1);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_TRUE(chip.writes.empty());
}

// An RGB 5-5-5 output over MIPI goes out with its bytes swapped.
TEST_F(Quilden, MipiRgb555IsReportedUnderItsSerialName)
{
    setField("RESET_AND_MISC_CONTROL", "MIPI_TX_EN", 1);
    setField("MIPI_CONTROL", "MIPI_EN", 1);
    // setField() changes the register alone; passing the new value to the hook is what makes the
    // library take up the MIPI receiver.
    hook("MIPI_CONTROL", value("MIPI_CONTROL"));
    EXPECT_EQ(modeValues(MI_RX_TYPE).back(), static_cast<mi_u32>(MI_RX_MIPI));
    EXPECT_EQ(hook("OUTPUT_FORMAT_CONFIGURATION", 0x50), 1u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB555M));
    // The swap flag goes with the serial type, so it must be set here and cleared again once the
    // port is parallel.
    EXPECT_EQ(record.byte_swap, 1);
    // Back on the parallel port it is plain RGB 5-5-5 again.
    setField("MIPI_CONTROL", "MIPI_EN", 0);
    hook("MIPI_CONTROL", value("MIPI_CONTROL"));
    hook("TXC_PARAMETERS", 0);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB555));
    EXPECT_EQ(record.byte_swap, 0);
}

// A board, a firmware release and the spoof width expected for them.
struct SpoofCase {
    int product;
    mi_u32 release;
    int width;
};

class QuildenSpoof : public Quilden, public ::testing::WithParamInterface<SpoofCase> {};

TEST_P(QuildenSpoof, EarlyFirmwareOnOneBoardCountsWords)
{
    cam->product_id = GetParam().product;
    set("RELEASE_VERSION", GetParam().release);
    // The last argument picks the output, here output 0 at 640 x 480.
    _getColorpipeRelated_QuildenSOC(&record, 1, 0);
    EXPECT_EQ(record.spoof_width, GetParam().width);
    EXPECT_EQ(record.spoof_height, 480);
}

// Release 1793 is the last one with the doubled width, 2 x 640 = 1280. The third case has the same
// release on another board and keeps 640, so both conditions are needed.
INSTANTIATE_TEST_SUITE_P(Boards, QuildenSpoof,
                         ::testing::Values(SpoofCase{MI_QUARRY, 1793, 1280}, SpoofCase{MI_QUARRY, 1794, 640},
                                           SpoofCase{MI_PALLET_2X, 1793, 640}));

// The record's JPEG fields are derived from two control variables and the settings of the chosen
// output. Output 1 is asked for, so the spoof width is its 1280, not the 640 of output 0.
TEST_F(Quilden, JpegFactsFollowTheOutputsVariables)
{
    set("JPEG_JPSS_CTRL_VAR", 0x01 | 0x04 | 0x08 | 0x80);
    set("JPEG_TN_CTRL_VAR", 0x2 | 0x8);
    setField("CAM_OUTPUT_1_JPEG_CONTROL", "CAM_OUTPUT_1_JPEG_MODE_TN_ENABLE", 1);
    setField("CAM_OUTPUT_1_OUTPUT_FORMAT", "CAM_OUTPUT_1_OF_YUV420", 1);
    cam->sensor->image_type = MI_JPEG;
    _getColorpipeRelated_QuildenSOC(&record, 1, 1);
    EXPECT_EQ(record.jpeg_stream_option, 2);
    EXPECT_EQ(record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT], 1);
    EXPECT_EQ(record.jpeg_status_words[MISC_JPEG_SOSI_EOSI], 1);
    EXPECT_EQ(record.status_markers, 1);
    EXPECT_EQ(record.status_with_markers, 1);
    EXPECT_EQ(record.thumbnail_marker, 1);
    EXPECT_EQ(record.thumbnail_marker_copy, 1);
    EXPECT_EQ(record.thumbnail_size_header, 0);
    EXPECT_EQ(record.jpeg_format, 2);
    EXPECT_EQ(record.spoof_width, 1280);
    EXPECT_EQ(record.stream_mask, 3);
    EXPECT_EQ(record.stream_width[1], 160);
    EXPECT_EQ(record.thumbnail_type, 6);
    EXPECT_EQ(record.eoi_code, 0xFFD9);
}

// A firmware format value, the kind of port and the image type it must decode to.
struct FormatCase {
    mi_u32 format;
    bool mipi;
    mi_u32 type;
};

class QuildenFormats : public Quilden, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(QuildenFormats, FirmwareTable)
{
    set("CAM_OUTPUT_0_OUTPUT_FORMAT", GetParam().format);
    // The decoder reads the receiver type from the camera's mode, so it has to be set before the
    // call.
    mi_setMode(cam, MI_RX_TYPE, GetParam().mipi ? MI_RX_MIPI : MI_RX_PARALLEL);
    EXPECT_EQ(get_output_format_QuildenSOC_seq(cam, 0), GetParam().type);
}

// Over MIPI the 5-5-5 and 4-4-4 formats decode as RGB565, while Bayer and YCbCr are the same on
// both ports. The case 0x200 | 8 shows that the extra bit does not disturb the RGB 5-5-5 value.
INSTANTIATE_TEST_SUITE_P(
    Values, QuildenFormats,
    ::testing::Values(FormatCase{4, false, MI_RGB565}, FormatCase{4, true, MI_RGB565}, FormatCase{8, false, MI_RGB555},
                      FormatCase{8, true, MI_RGB565}, FormatCase{16, false, MI_RGB444X},
                      FormatCase{16, true, MI_RGB565}, FormatCase{256, false, MI_BAYER_10},
                      FormatCase{256, true, MI_BAYER_10}, FormatCase{0x200 | 8, false, MI_RGB555},
                      FormatCase{3, false, MI_YCBCR}, FormatCase{3, true, MI_YCBCR}));

TEST_F(Quilden, JpegOrThumbnailEnableMakesAJpegOutput)
{
    // The thumbnail bit is enough without the JPEG bit. It stays set for the second check, where
    // the marker bit changes the type to the speed-tag variant.
    setField("CAM_OUTPUT_0_JPEG_CONTROL", "CAM_OUTPUT_0_JPEG_MODE_TN_ENABLE", 1);
    EXPECT_EQ(get_output_format_QuildenSOC_seq(cam, 0), static_cast<mi_u32>(MI_JPEG));
    setField("CAM_OUTPUT_0_JPEG_CONTROL", "CAM_OUTPUT_0_JPEG_MODE_INSERT_SPEEDTAGS_MARKERS", 1);
    EXPECT_EQ(get_output_format_QuildenSOC_seq(cam, 0), static_cast<mi_u32>(MI_JPEG_SPEEDTAGS));
}

// The field that switches the bypass on, the output format, and the image type, bits and clocks
// that must result.
struct BypassCase {
    const char *reg;
    const char *field;
    mi_u32 format; // FM_OUTPUT_FORMAT
    mi_u32 type;
    int bits, clocks;
};

class QuildenBypass : public Quilden, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(QuildenBypass, ImageTypeAndPortFormat)
{
    const BypassCase &c = GetParam();
    setField(c.reg, c.field, 1);
    setField("OUTPUT_FORMAT_CONFIGURATION", "FM_OUTPUT_FORMAT", c.format);
    updateImageType_Seq_QuildenSOC(&record, 0);
    EXPECT_EQ(cam->sensor->image_type, c.type);
    // The last push must be the port format, so its size pair is zero.
    EXPECT_EQ(lastPush(), (RigPush{0, 0, c.bits, c.clocks}));
}

// Ten-bit Bayer goes out as 10 bits in one clock or as 8 bits in two, depending on which bypass is
// on. With format 2 the pixels are 8 bits and need one clock.
INSTANTIATE_TEST_SUITE_P(Kinds, QuildenBypass,
                         ::testing::Values(BypassCase{"JPSSMODE", "JPSS_MODE", 0, MI_BAYER_10, 10, 1},
                                           BypassCase{"JPSS_CTRL", "JPSS_SOURCE_RX", 0, MI_BAYER_10, 8, 2},
                                           BypassCase{"JPSS_CTRL", "JPSS_SOURCE_RX", 2, MI_BAYER_8, 8, 1}));

// While the processor is held in reset, the type comes from the format registers and not from the
// firmware's variables. Format 1 with RGB type 2 gives 4-4-4, sent as two clocks of 8 bits.
TEST_F(Quilden, RegisterViewWhileTheMcuIsHeld)
{
    set("MCU_BOOT_MODE", 1);
    setField("OUTPUT_FORMAT_CONFIGURATION", "FM_OUTPUT_FORMAT", 1);
    setField("OUTPUT_FORMAT_CONFIGURATION", "FM_RGB_TYPE", 2);
    updateImageType_Seq_QuildenSOC(&record, 0);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB444X));
    EXPECT_EQ(lastPush(), (RigPush{0, 0, 8, 2}));
}

TEST_F(Quilden, SizesFallBackToTheZoomWindowAnd640By480)
{
    int64_t w = 0, h = 0;
    set("X_RATIO", 2048);
    // Index 2 is neither output 0 nor output 1, so the size comes from the zoom window: ratio 2048
    // keeps all 1280 columns, and the untouched vertical ratio halves 960 to 480.
    _computeSize_QuildenSOC_Seq(&record, 2, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 480);
    set("X_RATIO", 0);
    set("Y_RATIO", 0);
    // Zero ratios give no usable size, so 640 x 480 is the answer.
    _computeSize_QuildenSOC_Seq(&record, 2, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    setField("JPSS_CTRL", "JPSS_SOURCE_RX", 1);
    // Bypass decides before the output's own size: output 0 is asked for, yet the answer is 1288 x
    // 968.
    _computeSize_QuildenSOC_Seq(&record, 0, &w, &h);
    EXPECT_EQ(w, 1288);
    EXPECT_EQ(h, 968);
}

TEST_F(Quilden, FirmwareRunsOutOfResetStandbyAndMonitor)
{
    EXPECT_EQ(misc_isFirmwareRunning(cam), 1);
    setField("MON_MODE", "MON_MODE_TEST", 1);
    EXPECT_EQ(misc_isFirmwareRunning(cam), 0);
    // Cleared first, so that standby alone accounts for the next 0.
    setField("MON_MODE", "MON_MODE_TEST", 0);
    setField("STANDBY_CONTROL_AND_STATUS", "STANDBY_I2C", 1);
    EXPECT_EQ(misc_isFirmwareRunning(cam), 0);
}

TEST_F(Quilden, ViewfinderIsOutputZero)
{
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
    set("CAM_CONTEXT", 1);
    EXPECT_EQ(misc_is_ViewFinder(cam), 0);
}

TEST_F(Quilden, BayerPhaseFromThePixelOrderInBypass)
{
    setField("OUTPUT_FORMAT_CONFIGURATION", "FM_PROC_BAYER_FIRST_COLOR", 2);
    // A value neither call may return, so a call that wrote nothing would be noticed.
    unsigned phase = 9;
    _getBayerPattern_QuildenSOC(cam, &phase);
    EXPECT_EQ(phase, 2u);
    setField("JPSSMODE", "JPSS_MODE", 1);
    // The format field still holds 2; in bypass the phase must come from elsewhere.
    _getBayerPattern_QuildenSOC(cam, &phase);
    EXPECT_EQ(phase, 1u);
}

// Part id 68 reaches this family only for its thumbnail check.
TEST_F(Quilden, RoutesOfTheTwoParts)
{
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_THUMBNAIL, 68), MISC_QuildenSOC);
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_THUMBNAIL, 55), MISC_QuildenSOC);
    // Streaming the role into the message tells which one failed, as the loop shares one
    // expectation.
    for (misc_role role : {MISC_ROLE_REG_CONTROL, MISC_ROLE_JPEG_HEADER, MISC_ROLE_JPEG_GET_QUANT,
                           MISC_ROLE_FIRMWARE_STILL, MISC_ROLE_HALF_PRESS})
        EXPECT_EQ(misc_routeFamily(role, 55), MISC_QuildenSOC) << role;
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_JPEG_HEADER, 68), MISC_SolvekSOC);
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_HALF_PRESS, 68), MISC_NO_FAMILY);
    cam->sensor->sensor_type = 68;
    mi_regList_t list{};
    // With no family for this role the call answers 8 and adds nothing to the list.
    EXPECT_EQ(misc_halfPress(&record, 1, &list), 8);
    EXPECT_EQ(list.count, 0u);
    // The check runs for part 68: a JPEG thumbnail stream whose frame holds
    // no block is dropped.
    cam->sensor->image_type = MI_JPEG;
    record.status_markers = record.status_with_markers = 1;
    std::vector<unsigned char> frame(64, 0x11);
    gRig.frameLength = 64;
    EXPECT_EQ(misc_checkThumbnail(&record, frame.data()), 1);
}

// The call records the command in the list and does not send it, so whoever asks has to write the
// entries: 4 to hold and 1 to release. A null list is accepted and answers 0 as well.
TEST_F(Quilden, HalfPressListsTheCommand)
{
    EXPECT_EQ(misc_halfPress(&record, 1, nullptr), 0);
    mi_regList_t list{};
    EXPECT_EQ(misc_halfPress(&record, 1, &list), 0);
    EXPECT_EQ(misc_halfPress(&record, 0, &list), 0);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.items[0].value, 4u);
    EXPECT_EQ(list.items[1].value, 1u);
    EXPECT_TRUE(chip.writes.empty());
    misc_DestroyRegList(&list);
}

// Still capture tests. The rig is set to show the capture state for many reads, so a start
// succeeds unless a test changes that.
class QuildenStill : public Quilden {
  protected:
    void SetUp() override
    {
        Quilden::SetUp();
        record.still_capture_timeout = 1;
        chip.captureReads = 1000;
        // Drops the writes of the base setup, because the tests compare complete lists of writes.
        chip.writes.clear();
    }
    int start(int count, mi_regList_t *list = nullptr) { return misc_startSnapshot(&record, count, list, 0); }
};

TEST_F(QuildenStill, BurstModeAsksForAllFramesWhateverTheCount)
{
    record.sensor_still_mode = 5;
    mi_regList_t list{};
    // Three frames are asked for, but the sequencer gets 255 and so runs on; the 3 goes to the
    // hardware buffering mode instead.
    EXPECT_EQ(start(3, &list), 0);
    EXPECT_EQ(writesTo("SEQ_STATE_CFG_5_MAX_FRAME_CNT"), std::vector<mi_u32>{255});
    EXPECT_EQ(writesTo("SEQ_CMD"), std::vector<mi_u32>{2});
    EXPECT_EQ(writesTo("SEQ_MODE"), std::vector<mi_u32>{0});
    // The list shows the order: mode and frame count come before the command that acts on them.
    EXPECT_EQ(listed(list), (std::vector<std::string>{"SEQ_MODE", "SEQ_STATE_CFG_5_MAX_FRAME_CNT", "SEQ_CMD"}));
    EXPECT_EQ(modeValues(MI_HW_BUFFERING), std::vector<mi_u32>{3});
    misc_DestroyRegList(&list);
}

// Without burst mode the count goes straight to the sequencer, SEQ_MODE is left alone, and a
// pending half-press is cleared by the start.
TEST_F(QuildenStill, SingleStillAsksForItsCount)
{
    record.half_press_state = 2;
    EXPECT_EQ(start(3), 0);
    EXPECT_EQ(writesTo("SEQ_STATE_CFG_5_MAX_FRAME_CNT"), std::vector<mi_u32>{3});
    EXPECT_TRUE(writesTo("SEQ_MODE").empty());
    EXPECT_EQ(record.half_press_state, 0);
}

// A nonzero exit delay also turns the count into 255, but unlike burst mode it sets no hardware
// buffering.
TEST_F(QuildenStill, ExitDelayAsksForAllFramesWithoutBuffering)
{
    set("SEQ_CAPTURE_EXIT_DELAY_N", 4);
    chip.writes.clear();
    EXPECT_EQ(start(3), 0);
    EXPECT_EQ(writesTo("SEQ_STATE_CFG_5_MAX_FRAME_CNT"), std::vector<mi_u32>{255});
    EXPECT_TRUE(modeValues(MI_HW_BUFFERING).empty());
}

TEST_F(QuildenStill, AlreadyCapturingWritesNothing)
{
    // State 7 is the capture state. The start then sends no second command, but it still has to
    // release the half-press.
    chipReg("SEQ_STATE") = 7;
    record.half_press_state = 1;
    EXPECT_EQ(start(3), 0);
    EXPECT_EQ(record.half_press_state, 0);
    EXPECT_TRUE(chip.writes.empty());
}

TEST_F(QuildenStill, CaptureStateThatNeverComesAnswersOne)
{
    // The capture state now never shows, so the start waits out its time limit of 2 s, which is
    // 200 sleeps of 10 ms, and answers 1.
    chip.captureReads = 0;
    record.still_capture_timeout = 2;
    EXPECT_EQ(start(1), 1);
    EXPECT_EQ(gRig.sleeps, std::vector<int>(200, 10));
    gRig.sleeps.clear();
    // A limit of 0 means no waiting at all, and the start answers 0 without having seen the
    // capture state.
    record.still_capture_timeout = 0;
    EXPECT_EQ(start(1), 0);
    EXPECT_TRUE(gRig.sleeps.empty());
}

TEST_F(QuildenStill, GrabLoopCountsOnFromTheCallerAndReleasesHalfPress)
{
    cam->sensor->image_type = MI_YCBCR;
    record.half_press_state = 1;
    // The inner vectors are not resized after this, so the pointers collected below stay valid.
    std::vector<std::vector<unsigned char>> buffers(4, std::vector<unsigned char>(64));
    std::vector<unsigned char *> pointers;
    for (auto &b : buffers)
        pointers.push_back(b.data());
    std::vector<int> lengths(4, -1);
    cam->sensor->buffer_size = 64; // the board refuses a buffer shorter than its frame
    chipReg("SEQ_STATE") = 7;
    // The caller already holds one frame. The count of 3 is a total, so two grabs follow, into
    // buffers 1 and 2.
    int taken = 1;
    gRig.frameLength = 64;
    // The dispatcher starts every still at 0; the family's own entry takes
    // the caller's count.
    EXPECT_EQ(_takeSnapshot_QuildenSOC(&record, pointers.data(), 64, lengths.data(), 3, &taken, nullptr, 0), 0);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(lengths[0], -1) << "the caller's frame stays";
    EXPECT_EQ(gRig.grabCalls, 2);
    EXPECT_EQ(record.half_press_state, 0);
}

TEST_F(QuildenStill, GrabLoopEndsWhenTheSequencerLeavesItsCaptureState)
{
    cam->sensor->image_type = MI_YCBCR;
    chip.captureReads = 0;
    // State 3 is not the capture state, so a failed grab must not be tried again.
    chipReg("SEQ_STATE") = 3;
    std::vector<unsigned char> buffer(64);
    cam->sensor->buffer_size = 64;
    unsigned char *p = buffer.data();
    int taken = 0;
    gRig.grabs = {4};
    // The grab's own error 4 is handed back and the frame count stays at 0. The lengths array may
    // be null.
    EXPECT_EQ(misc_takeSnapshot(&record, &p, 64, nullptr, 1, &taken, nullptr, 0), 4);
    EXPECT_EQ(gRig.grabCalls, 1);
    EXPECT_EQ(taken, 0);
}

// Leaving a capture is the preview command: it is both written to the chip and listed, and it
// releases the half-press.
TEST_F(QuildenStill, EndSendsTheSequencerBackToPreview)
{
    record.half_press_state = 1;
    mi_regList_t list{};
    EXPECT_EQ(misc_endSnapshot(&record, &list), 0);
    EXPECT_EQ(writesTo("SEQ_CMD"), std::vector<mi_u32>{1});
    EXPECT_EQ(listed(list), std::vector<std::string>{"SEQ_CMD"});
    EXPECT_EQ(record.half_press_state, 0);
    misc_DestroyRegList(&list);
}

TEST_F(QuildenStill, SnapshotModeSwitchesToTheCaptureOutputAndBack)
{
    set("CAM_OUTPUT_1_JPEG_CONTROL", 1);
    // Cleared so that the last check covers the two mode switches and not the setup above.
    chip.writes.clear();
    // Only the library's view moves to output 1, with its size and JPEG type; the chip gets no
    // write in either direction.
    misc_setSnapshotMode(&record, 1, 1, 1, 0, 0, nullptr);
    EXPECT_EQ(sized(gRig.pushes).back(), (RigPush{1280, 960, 0, 0}));
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG));
    misc_setSnapshotMode(&record, 0, 1, 1, 0, 0, nullptr);
    EXPECT_EQ(sized(gRig.pushes).back(), (RigPush{640, 480, 0, 0}));
    EXPECT_TRUE(chip.writes.empty());
}


// Headless main road: preview command with output 0 in JPEG puts the
// firmware's JPEG facts in force; a grabbed spoof frame (scan data, filler
// and a status block) becomes a JPEG file in place that the image library
// decodes to the encoded picture.
TEST_F(Quilden, SpoofFrameBecomesAJpegFileTheLibraryDecodes)
{
    constexpr int kWidth = 64, kHeight = 48;
    set("CAM_OUTPUT_0_IMAGE_WIDTH", kWidth);
    set("CAM_OUTPUT_0_IMAGE_HEIGHT", kHeight);
    // Scale 32 gives the standard tables, those of quality 50.
    set("CAM_OUTPUT_0_JPEG_QSCALE_0", 32);
    set("CAM_OUTPUT_0_JPEG_QSCALE_1", 32);
    setField("CAM_OUTPUT_0_JPEG_CONTROL", "CAM_OUTPUT_0_JPEG_MODE_JPEG_ENABLE", 1);
    set("JPEG_JPSS_CTRL_VAR", 0x01 | 0x04 | 0x08);
    // The command has to run before the frame is handled, as it brings the image type, spoof mode
    // and size into the record. The assertions stop the test if one of them is missing.
    EXPECT_EQ(hook("SEQ_CMD", 1), 0xC1u);
    ASSERT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG));
    ASSERT_EQ(record.jpeg_stream_option, 2);
    ASSERT_EQ(cam->sensor->width, static_cast<mi_u32>(kWidth));

    // The quality must match the scales above: the inserted header carries the tables built from
    // those scales, and other tables would decode to a different picture.
    const Bytes jpeg = makeJpeg({.width = kWidth, .height = kHeight, .hSamp = 2, .vSamp = 1, .quality = 50});
    // Leaves out the encoder's header and its two-byte end marker, so the frame holds bare scan
    // data as the chip would send it.
    const size_t start = headerEnd(jpeg), data = jpeg.size() - 2 - start;
    seqframes::Buffer frame(jpeg.begin() + static_cast<long>(start), jpeg.end() - 2);
    seqframes::Block block;
    block.length = static_cast<uint32_t>(data);
    const seqframes::Buffer tail = seqframes::block_bytes(block);
    // Data and block must fit into 64 x 48 = 3072 bytes; otherwise the resize below would cut off
    // scan data instead of adding filler.
    ASSERT_LT(frame.size() + tail.size(), static_cast<size_t>(kWidth * kHeight));
    frame.resize(kWidth * kHeight - tail.size(), 0xFF);
    // The block goes last, so that the frame is exactly 3072 bytes and ends with it.
    frame.insert(frame.end(), tail.begin(), tail.end());
    // Larger than the frame, because the header is added in the same buffer.
    std::vector<unsigned char> buffer(8192, 0);
    std::copy(frame.begin(), frame.end(), buffer.begin());
    cam->sensor->buffer_size = static_cast<mi_u32>(buffer.size());
    gRig.frameLength = static_cast<mi_u32>(frame.size());
    int length = 0;
    ASSERT_EQ(misc_insertJpegHeader(&record, buffer.data(), &length, nullptr), 0);

    EXPECT_TRUE(ShownAsTheLibraryDecodes(buffer.data(), length, kWidth, kHeight, jpeg));
}

} // namespace
