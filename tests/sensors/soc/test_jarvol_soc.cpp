// The sequencer chip family: its routes, geometry, image types and the
// register-change hook (zoom window, weights, bypass, formats, sequencer
// commands, quality scales, firmware start-up, the data port, receiver).
#include "jarvol_rig.h"

#include "sensors/soc/jarvol_soc.h"
#include "sensors/soc/jpeg_frame.h"

#include "sensorlib/misc_families.h"

#include <cstring>
#include <string>

namespace {

// A part need not send every role to one family, so each pair is checked. The three chip parts
// take all six roles listed first to the sequencer family, while the companion, part 44, shares
// only some of them.
TEST(JarvolSocRoutes, ChipPartsAndTheCompanionReachTheirHandlers)
{
    for (mi_u32 part : {46u, 56u, 62u})
        for (misc_role role : {MISC_ROLE_REG_CONTROL, MISC_ROLE_TAKE_SNAPSHOT, MISC_ROLE_FIRMWARE_STILL,
                               MISC_ROLE_JPEG_HEADER, MISC_ROLE_THUMBNAIL, MISC_ROLE_JPEG_GET_QUANT})
            EXPECT_EQ(misc_routeFamily(role, part), MISC_JarvolSOC) << part << " " << role;
    // For part 44 the thumbnail and the quantisation-table read-back go to this family, but
    // register control, header and firmware still go to MISC_KESTOV2. Moving one of these roles
    // changes that part too.
    for (misc_role role : {MISC_ROLE_THUMBNAIL, MISC_ROLE_JPEG_GET_QUANT})
        EXPECT_EQ(misc_routeFamily(role, 44), MISC_JarvolSOC) << role;
    for (misc_role role : {MISC_ROLE_REG_CONTROL, MISC_ROLE_JPEG_HEADER, MISC_ROLE_FIRMWARE_STILL})
        EXPECT_EQ(misc_routeFamily(role, 44), MISC_KESTOV2) << role;
    // Half-press is routed more narrowly than the roles above: 46 has a handler, while 62, which
    // comes here for the other roles, gets no family at all.
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_HALF_PRESS, 46), MISC_JarvolSOC);
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_HALF_PRESS, 62), MISC_NO_FAMILY);
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_HALF_PRESS, 44), MISC_NO_FAMILY);

    const misc_family_t *chip = misc_familyHandlers(MISC_JarvolSOC);
    // An assertion rather than an expectation, because the table is dereferenced on the next
    // lines.
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->regControl, regControl_JarvolSOC);
    EXPECT_EQ(chip->insertJpegHeader, _insertJpegHeader_JarvolSOC);
    EXPECT_EQ(chip->checkThumbnail, _checkThumbnail_JarvolSOC);
    EXPECT_EQ(chip->getQuantTable, _JPEGGetQuantTable_JarvolSOC);
    EXPECT_EQ(chip->halfPress, _halfPress_JarvolSOC);
    EXPECT_EQ(chip->setQuantTable, nullptr) << "no part of the family sets tables";
    ASSERT_NE(misc_familyHandlers(MISC_KESTOV2), nullptr);
}

// Adds nothing to the rig; it gives the plain tests their suite and the parameterised fixtures
// below a common base.
class JarvolSoc : public JarvolRig {};

// One register write and its outcome: reg receives value after bypassN has been set, the hook must
// answer flags, and pushes lists the sizes it hands on, in order.
struct ZoomCase {
    const char *name;
    // Goes into COLOR_PIPELINE_CONTROL. With 1 the weights scale the window, with 0 they are
    // ignored, so the same full window counts as 1600 or 800 pixels wide.
    mi_u32 bypassN;
    const char *reg;
    mi_u32 value;
    unsigned flags;
    // A write to one axis pushes that axis alone and leaves the other 0; turning the decimator on
    // changes both, so that row expects 800 x 600 in a single push.
    std::vector<RigPush> pushes;
};

class JarvolZoom : public JarvolSoc, public ::testing::WithParamInterface<ZoomCase> {};

// The window is 0..1599 x 0..1199 and the weights 1024 (a half).
TEST_P(JarvolZoom, WindowAndWeightsPushTheScaledSize)
{
    const ZoomCase &c = GetParam();
    set("COLOR_PIPELINE_CONTROL", c.bypassN);
    EXPECT_EQ(apply(c.reg, c.value), c.flags);
    EXPECT_EQ(gRig.pushes, c.pushes);
}

// A size is end - start + 1, times weight / 2048 when the decimator is on. X1 = 1023 gives 1024
// columns, and at weight 1024 that is 512. Y0 = 200 without weights gives 1199 - 200 + 1 = 1000
// rows. Weight 4096 doubles 1200 rows to 2400, so there is no clamp at full scale. X0 = 1599
// leaves one column, which half weight rounds down to 0, and X0 = 1700 lies past the end and also
// gives 0. Writing the value already held answers 0 and pushes nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, JarvolZoom,
    ::testing::Values(ZoomCase{"StartOnEndIsOnePixelScaledAway", 1, "ZOOM_WINDOW_X0", 1599, 0x11, {{0, 0, 0, 0}}},
                      ZoomCase{"StartOnEndUnweightedIsOnePixel", 0, "ZOOM_WINDOW_X0", 1599, 0x11, {{1, 0, 0, 0}}},
                      ZoomCase{"EndAfterStart", 1, "ZOOM_WINDOW_X1", 1023, 0x1, {{512, 0, 0, 0}}},
                      ZoomCase{"StartPastEndIsEmpty", 1, "ZOOM_WINDOW_X0", 1700, 0x11, {{0, 0, 0, 0}}},
                      ZoomCase{"RowsStart", 0, "ZOOM_WINDOW_Y0", 200, 0x1, {{0, 1000, 0, 0}}},
                      ZoomCase{"ZeroWeight", 1, "HORZ_WT", 0, 0x31, {{0, 0, 0, 0}}},
                      ZoomCase{"WeightAboveFull", 1, "VERT_WT", 4096, 0x21, {{0, 2400, 0, 0}}},
                      ZoomCase{"WeightIgnoredWithoutDecimator", 0, "HORZ_WT", 0, 0x1, {{1600, 0, 0, 0}}},
                      ZoomCase{"DecimatorOn", 0, "COLOR_PIPELINE_CONTROL", 1, 0x1, {{800, 600, 0, 0}}},
                      ZoomCase{"Unchanged", 1, "ZOOM_WINDOW_X0", 0, 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(JarvolSoc, InBypassTheZoomWindowPushesNothing)
{
    set("OB_INTERFACE_CONFIGURATION", 2);
    // Earlier pushes are dropped so that the empty list below speaks for the zoom write alone.
    gRig.pushes.clear();
    // The answer is the same 0x11 as outside bypass; what bypass takes away is the push.
    EXPECT_EQ(apply("ZOOM_WINDOW_X0", 1599), 0x11u);
    EXPECT_TRUE(gRig.pushes.empty());
}

// One way of sending raw data: the write that selects it, the part it runs on, and the size,
// format and image type that must follow.
struct BypassCase {
    const char *name;
    mi_u32 part;
    const char *reg;
    mi_u32 value;
    // Tells apart the two rows that write 0x0800 to OUTPUT_FORMAT_TEST: 0x40 gives MI_BAYER_8 and
    // 0x60 gives MI_BAYER_12, although both push 8 bits.
    mi_u32 formatConfig;
    unsigned flags;
    // The size is pushed first and the format second; each push leaves the fields of the other at
    // 0.
    std::vector<RigPush> pushes;
    mi_u32 imageType;
};

class JarvolBypass : public JarvolSoc, public ::testing::WithParamInterface<BypassCase> {};

// No "READ_MODE": increments of 2, so the 0..639 x 0..479 window is
// 640 x 480, cut to the output counts 600 x 500.
TEST_P(JarvolBypass, RawWindowCutToTheOutputCounts)
{
    const BypassCase &c = GetParam();
    // The part is set before the write because the cut of the height depends on it.
    cam->sensor->sensor_type = c.part;
    set("OUTPUT_FORMAT_CONFIGURATION", c.formatConfig);
    EXPECT_EQ(apply(c.reg, c.value), c.flags);
    EXPECT_EQ(gRig.pushes, c.pushes);
    EXPECT_EQ(cam->sensor->image_type, c.imageType);
}

// On part 46 both sides are cut: min(640, 600) x min(480, 500) = 600 x 480. Part 62 keeps the
// output's own height, so the same settings push 600 x 500. Interface value 3 is not a bypass: it
// answers 0x20, pushes nothing and leaves the image type at MI_YCBCR.
INSTANTIATE_TEST_SUITE_P(
    Outputs, JarvolBypass,
    ::testing::Values(
        BypassCase{"TenBit", 46, "OB_INTERFACE_CONFIGURATION", 2, 0, 0x1, {{600, 480, 0, 0}, {0, 0, 10, 1}}, MI_BAYER_10},
        BypassCase{"TenBitTallerOutputOn62", 62, "OB_INTERFACE_CONFIGURATION", 2, 0, 0x1,
                   {{600, 500, 0, 0}, {0, 0, 10, 1}}, MI_BAYER_10},
        BypassCase{"EightBitBayer", 46, "OUTPUT_FORMAT_TEST", 0x0800, 0x40, 0x1, {{600, 480, 0, 0}, {0, 0, 8, 1}},
                   MI_BAYER_8},
        BypassCase{"EightBitOtherwiseTwelve", 46, "OUTPUT_FORMAT_TEST", 0x0800, 0x60, 0x1,
                   {{600, 480, 0, 0}, {0, 0, 8, 2}}, MI_BAYER_12},
        BypassCase{"OtherInterfaceDoesNothing", 46, "OB_INTERFACE_CONFIGURATION", 3, 0, 0x20, {}, MI_YCBCR}),
    [](const auto &info) { return std::string(info.param.name); });

// Variables of context B and the image type they must yield on the given part.
struct FormatCase {
    const char *name;
    mi_u32 part;
    // The JPEG mode outranks the output format: format 4 is MI_RGB565 with mode 0 but MI_JPEG with
    // mode 1. Config bit 0 then turns MI_JPEG into MI_JPEG_SPEEDTAGS.
    mi_u32 outputFormat, jpegMode, jpegConfig;
    int type;
};

class JarvolFormat : public JarvolSoc, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(JarvolFormat, ContextOutputFromTheFirmware)
{
    const FormatCase &c = GetParam();
    cam->sensor->sensor_type = c.part;
    set("PRI_B_OUTPUT_FORMAT", c.outputFormat);
    set("PRI_B_CONFIG_JPEG_JP_MODE", c.jpegMode);
    set("PRI_B_CONFIG_JPEG_CONFIG", c.jpegConfig);
    // The query and the update are both given context 1, the one whose PRI_B variables were just
    // set, and must agree: the first answers the type and the second puts it in force on the
    // sensor.
    EXPECT_EQ(_get_output_format_seq(&record, 1), c.type);
    EXPECT_EQ(updateImageType_Seq(&record, 1), 0);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(c.type));
    // The last push carries the format. The fourth field is 1 for MI_BAYER_8 and 2 for the other
    // types, MI_BAYER_10 on part 62 included, and the depth stays 8 throughout.
    EXPECT_EQ(gRig.pushes.back(), (RigPush{0, 0, 8, c.type == MI_BAYER_8 ? 1 : 2}));
}

// Code 64 depends on the part: 10-bit Bayer on 62 but YCbCr on 46 and 56. A change to that code
// has to keep the part check.
INSTANTIATE_TEST_SUITE_P(Codes, JarvolFormat,
                         ::testing::Values(FormatCase{"Bayer10On62", 62, 64, 0, 0, MI_BAYER_10},
                                           FormatCase{"YcbcrOn46", 46, 64, 0, 0, MI_YCBCR},
                                           FormatCase{"YcbcrOn56", 56, 64, 0, 0, MI_YCBCR},
                                           FormatCase{"Yuv420", 46, 0x202, 0, 0, MI_YUV420},
                                           FormatCase{"Rgb565", 46, 4, 0, 0, MI_RGB565},
                                           FormatCase{"Rgb444", 46, 16, 0, 0, MI_RGB444X},
                                           FormatCase{"Bayer8", 46, 256, 0, 0, MI_BAYER_8},
                                           FormatCase{"Jpeg", 46, 4, 1, 0, MI_JPEG},
                                           FormatCase{"JpegSpeedTags", 56, 4, 1, 1, MI_JPEG_SPEEDTAGS}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(JarvolSoc, QualityScaleOfTheOtherContextWaitsForItsSwitch)
{
    // With a JPEG type in force a scale can rebuild its tables at once. The sets are zeroed first,
    // so a non-zero first entry shows which set was built.
    cam->sensor->image_type = MI_JPEG;
    std::memset(record.jpeg_qtables, 0, sizeof record.jpeg_qtables);
    EXPECT_EQ(apply("PRI_B_CONFIG_JPEG_QSCALE1", 0x20), 0u);
    EXPECT_EQ(record.jpeg_qtables[0][0][0], 0) << "context A runs: B's scale is loaded at its switch";
    // Scale 0x20 is 32, and entries are scaled by scale / 32, so the standard first entries 16 and
    // 17 come out unchanged. SEC variables feed set 1, PRI variables set 0.
    EXPECT_EQ(apply("SEC_B_CONFIG_JPEG_QSCALE2", 0x20), 0u);
    EXPECT_EQ(record.jpeg_qtables[1][0][0], 16) << "the other camera's scale builds its set";
    EXPECT_EQ(record.jpeg_qtables[1][1][0], 17);
    EXPECT_EQ(record.jpeg_qtables[0][0][0], 0);
    cam->sensor->image_type = MI_YCBCR;
    EXPECT_EQ(apply("PRI_A_CONFIG_JPEG_QSCALE1", 0x10), 0u);
    EXPECT_EQ(record.jpeg_qtables[0][0][0], 0) << "not JPEG and bit 7 clear";
    // Bit 7 forces the load outside JPEG and is not part of the scale: 0xA0 is 0x80 plus 32, which
    // gives 16. Were the bit left in, (160 x 16 + 16) / 32 would give 80.
    EXPECT_EQ(apply("PRI_A_CONFIG_JPEG_QSCALE1", 0xA0), 0u);
    EXPECT_EQ(record.jpeg_qtables[0][0][0], 16);
}

// One sequencer command with the state before it and the state, answer and size pushes after it.
struct SeqCase {
    const char *name;
    int initial;
    mi_u32 command;
    // The frame count decides what command 2 does; the camera manager's current context is what
    // command 6 follows. Preview runs with current = 1 and still ends in context A.
    mi_u32 frames, current;
    unsigned flags;
    int contextB, halfPress;
    std::vector<RigPush> pushes;
};

class JarvolSequencer : public JarvolSoc, public ::testing::WithParamInterface<SeqCase> {};

// Context A is 640 x 480 (the size shown), B 1600 x 1200.
TEST_P(JarvolSequencer, CommandsPickTheirContext)
{
    const SeqCase &c = GetParam();
    set("PRI_B_NUM_OF_FRAMES_RUN", c.frames);
    set("CMGR_N_CURRENT_SENSOR_CONTEXT", c.current);
    record.context_b = c.initial;
    // 5 is a value that the commands shown do not produce. It survives refresh and the unknown
    // command, which shows that they leave the half-press state alone, while the other rows end at
    // 0 or 1.
    record.half_press_state = 5;
    gRig.pushes.clear();
    EXPECT_EQ(apply("SEQ_CMD", c.command), c.flags);
    EXPECT_EQ(record.context_b, c.contextB);
    EXPECT_EQ(record.half_press_state, c.halfPress);
    std::vector<RigPush> sizes;
    // Format pushes have no width or height and are left out, so the rows list sizes alone.
    for (const RigPush &p : gRig.pushes)
        if (p.width || p.height)
            sizes.push_back(p);
    EXPECT_EQ(sizes, c.pushes);
}

// With 3 frames set, command 2 keeps context A and answers 0x40; with 0 it moves to B, adds bit
// 0x1 and pushes 1600 x 1200. Preview pushes no size because 640 x 480 is already shown. Bit 0x1
// does not imply a size push: command 11 answers 0x41 with none. Half-press is the one command
// that answers 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, JarvolSequencer,
    ::testing::Values(SeqCase{"CaptureWithFramesKeepsTheContext", 0, 2, 3, 0, 0x40, 0, 0, {}},
                      SeqCase{"CaptureWithoutFrames", 0, 2, 0, 0, 0x41, 1, 0, {{1600, 1200, 0, 0}}},
                      SeqCase{"Preview", 1, 1, 0, 1, 0x41, 0, 0, {}},
                      SeqCase{"RefreshFollowsTheCameraManager", 0, 6, 0, 1, 0x41, 1, 5, {}},
                      SeqCase{"HalfPress", 1, 4, 0, 0, 0, 1, 1, {}},
                      SeqCase{"SelectCamera", 1, 9, 0, 0, 0x41, 0, 0, {{1600, 1200, 0, 0}}},
                      SeqCase{"Ten", 1, 10, 0, 0, 0x40, 1, 0, {}},
                      SeqCase{"Eleven", 1, 11, 0, 0, 0x41, 1, 0, {}},
                      SeqCase{"Unknown", 1, 7, 0, 0, 0x40, 1, 5, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(JarvolSoc, PreviewWaitsForTheCommandThenReadsPastTheCache)
{
    // The simulated command stays pending for three polls, so three sleeps of 10 ms come before
    // the hook goes on.
    chip.clearAfter = 3;
    EXPECT_EQ(apply("SEQ_CMD", 1), 0x41u);
    EXPECT_EQ(gRig.sleeps, (std::vector<int>{10, 10, 10}));
    // With -1 the command never clears. The wait is bounded and its expiry is not reported: the
    // answer is still 0x41.
    chip.clearAfter = -1;
    gRig.sleeps.clear();
    EXPECT_EQ(apply("SEQ_CMD", 1), 0x41u);
    EXPECT_EQ(gRig.sleeps.size(), 50u) << "500 ms in 10 ms polls, then on as if done";
}

// The hook takes the old value, the new value and a phase, where 1 means test. In that phase it
// may announce its effects but must not sleep, read the chip or push sizes.
TEST_F(JarvolSoc, FirmwareStartTestPhaseAnswersWithoutWaitingOrReading)
{
    set("MCU_BOOT_MODE", 1);
    set("STANDBY_CONTROL_AND_STATUS", 1);
    // Counted after the two set-up writes, so that any difference comes from the hook calls.
    const int reads = chip.reads;
    // The real phase answers 0x41 to this same change, from 1 to 0, in the next test; the test
    // phase adds 0x100.
    EXPECT_EQ(hook("MCU_BOOT_MODE", 1, 0, 1), 0x141u);
    EXPECT_EQ(hook("STANDBY_CONTROL_AND_STATUS", 1, 0, 1), 0x145u);
    EXPECT_EQ(chip.reads, reads);
    EXPECT_TRUE(gRig.sleeps.empty());
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(hook("STANDBY_CONTROL_AND_STATUS", 0, 1, 1), 0x2u) << "entering standby";
    EXPECT_EQ(hook("STANDBY_CONTROL_AND_STATUS", 0, 0x10, 1), 0u) << "nothing of standby changed";
}

TEST_F(JarvolSoc, LeavingMcuResetDerivesEverythingAgain)
{
    set("PRI_A_OUTPUT_FORMAT", 4);
    set("MCU_BOOT_MODE", 0);
    // Clears the modes recorded during set-up, so that the far-access mode checked below comes
    // from leaving reset.
    gRig.modes.clear();
    EXPECT_EQ(hook("MCU_BOOT_MODE", 1, 0, 0), 0x41u);
    // A single fixed sleep of 200 ms, not a poll.
    EXPECT_EQ(gRig.sleeps, (std::vector<int>{200}));
    EXPECT_EQ(modeValues(MI_ALLOW_FAR_ACCESS), (std::vector<mi_u32>{0}));
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB565));
    EXPECT_EQ(gRig.pushes.back(), (RigPush{640, 480, 0, 0}));
    // The default scale of set 0 is 5: 80 + 16 = 96, and 96 / 32 = 3. The added 16 rounds to
    // nearest, since 80 / 32 is 2.5. Set 1 has scale 8: 144 / 32 = 4 after truncation.
    EXPECT_EQ(record.jpeg_qtables[0][0][0], (5 * 16 + 16) / 32) << "from the default scale";
    EXPECT_EQ(record.jpeg_qtables[1][0][0], (8 * 16 + 16) / 32);
}

TEST_F(JarvolSoc, ResetSocI2cAsksForTheCacheToBeDropped)
{
    // Setting the reset bit answers 0x42 and clearing it answers 0, so the drop of the cache is
    // asked for once per reset.
    EXPECT_EQ(apply("RESET_AND_MISC_CONTROL", 1), 0x42u);
    EXPECT_EQ(apply("RESET_AND_MISC_CONTROL", 0), 0u);
    EXPECT_EQ(apply("STANDBY_CONTROL_AND_STATUS", 0x1), 0x2u);
    // The previous write left bit 0 set, so bit 1 is the only change here. Setting bit 0 alone
    // answered 0x2, without the 0x40 that a reset brings.
    EXPECT_EQ(apply("STANDBY_CONTROL_AND_STATUS", 0x3), 0x42u) << "reset set, standby unchanged";
}

TEST_F(JarvolSoc, DataPortInLogicalAccessReachesTheVariablesRow)
{
    set("PRI_B_NUM_OF_FRAMES_RUN", 3);
    set("MCU_ADDRESS", (1u << 10) | 0x03); // the sequencer command
    // The hook moves the address register while it looks up the variable, so the value before the
    // call is kept to compare with the last address written.
    const mi_u32 remembered = value("MCU_ADDRESS");
    // Emptied so that the assertion below proves that the hook itself touched the address.
    chip.addressWrites.clear();
    EXPECT_EQ(hook("MCU_DATA_0", 0, 4, 1), 0u);
    ASSERT_FALSE(chip.addressWrites.empty());
    EXPECT_EQ(chip.addressWrites.back(), remembered) << "the test phase gives the address back";
    EXPECT_EQ(record.half_press_state, 0);
    // The same write in the real phase now takes effect as if SEQ_CMD had been written by name.
    EXPECT_EQ(hook("MCU_DATA_0", 0, 4, 0), 0u);
    EXPECT_EQ(record.half_press_state, 1) << "command 4 written through the port";
    EXPECT_EQ(hook("MCU_DATA_0", 0, 2, 0), 0x40u) << "a capture with frames set";

    chip.accessState = 3;
    // As a sequencer command 1 would answer 0x41, so the 0 shows that the write was not mapped to
    // the variable.
    EXPECT_EQ(hook("MCU_DATA_0", 0, 1, 0), 0u) << "physical access";
    chip.accessState = 0;
    EXPECT_EQ(hook("MCU_DATA_0", 0, 1, 0), 0u);
}

// The two enables and the receiver type they must select.
struct RxCase {
    const char *name;
    mi_u32 misc, mipi;
    mi_u32 type;
    // Compared for the MIPI row alone; the 0 in the parallel rows is not looked at.
    mi_u32 channel;
};

class JarvolReceiver : public JarvolSoc, public ::testing::WithParamInterface<RxCase> {};

TEST_P(JarvolReceiver, TransmitterAndMipiBothOnForMipi)
{
    const RxCase &c = GetParam();
    set("MIPI_CONTROL", c.mipi);
    // Dropped after MIPI_CONTROL is set, so that exactly one receiver type must come from the
    // write below.
    gRig.modes.clear();
    apply("RESET_AND_MISC_CONTROL", c.misc);
    EXPECT_EQ(modeValues(MI_RX_TYPE), (std::vector<mi_u32>{c.type}));
    if (c.type == MI_RX_MIPI) {
        EXPECT_EQ(modeValues(MI_RX_VIRTUAL_CHANNEL), (std::vector<mi_u32>{c.channel}));
        EXPECT_EQ(modeValues(MI_RX_LANES), (std::vector<mi_u32>{1}));
        EXPECT_EQ(modeValues(MI_RX_EMBEDDED_DATA), (std::vector<mi_u32>{0}));
    }
}

// Bit 0x8 of RESET_AND_MISC_CONTROL enables the transmitter. Either enable alone leaves the port
// parallel.
INSTANTIATE_TEST_SUITE_P(Ports, JarvolReceiver,
                         ::testing::Values(RxCase{"TransmitterWithoutMipiIsParallel", 0x8, 0, MI_RX_PARALLEL, 0},
                                           RxCase{"MipiWithoutTransmitterIsParallel", 0, 1, MI_RX_PARALLEL, 0},
                                           RxCase{"BothIsMipiOnTheContextsChannel", 0x8, 1, MI_RX_MIPI, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(JarvolSoc, JpegFactsFollowTheContextVariables)
{
    set("PRI_A_CONFIG_JPEG_JP_MODE", 3);
    set("PRI_A_CONFIG_JPEG_CONFIG", 0x86);
    set("PRI_A_CONFIG_JPEG_OB_TX_CONTROL_VAR", 0xA281);
    set("PRI_A_CONFIG_JPEG_OB_SPOOF_CONTROL_VAR", 0);
    set("PRI_A_CONFIG_JPEG_FORMAT", 3);
    set("THUMBNAIL_SCALAR_CONTROL", 1);
    set("OB_JPEG_CONTROL_STATUS", 1);
    // Puts the type in force before the facts are gathered, since the expectations below are those
    // of a JPEG stream.
    updateImageType_Seq(&record, 0);
    ASSERT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG));
    _getColorpipeRelated_JarvolSOC(&record, 1, 0);
    EXPECT_EQ(record.jpeg_stream_option, 2) << "spoof frame sent whole";
    EXPECT_EQ(record.byte_swap, 1);
    EXPECT_EQ(record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT], 1);
    EXPECT_EQ(record.jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION], 1);
    EXPECT_EQ(record.jpeg_status_words[MISC_JPEG_LEGACY_STATUS], 1);
    EXPECT_EQ(record.jpeg_status_words[MISC_JPEG_SOSI_EOSI], 0);
    EXPECT_EQ(record.status_markers, 1);
    EXPECT_EQ(record.status_with_markers, 1);
    EXPECT_EQ(record.thumbnail_marker, 0);
    EXPECT_EQ(record.thumbnail_marker_copy, 0);
    // The format variable was set to 3 and the record holds 1, so the value is translated, not
    // copied.
    EXPECT_EQ(record.jpeg_format, 1);
    EXPECT_EQ(record.spoof_width, 640);
    EXPECT_EQ(record.thumbnail_type, MI_YCBCR);
    EXPECT_EQ(record.thumbnail_chroma_offset, 128);
    EXPECT_EQ(record.thumbnail_data_start_code, 0xFF5A);
    // One bit per stream: 3 means streams 0 and 1, with the thumbnail at index 1 of the stream
    // arrays.
    EXPECT_EQ(record.stream_mask, 3);
    EXPECT_EQ(record.stream_width[1], 80);
    EXPECT_STREQ(record.stream_name[1], "Thumbnail");
    EXPECT_STREQ(record.fw_integ_var, "CAM1_CTX_A_COARSE_INTEGRATION_TIME");
    EXPECT_EQ(record.bayer_pattern, 0) << "processed output";
}

TEST_F(JarvolSoc, PixelOrderInBypassAndTheOutputSwapsOnASerialPort)
{
    set("OB_INTERFACE_CONFIGURATION", 2);
    set("OUTPUT_FORMAT_CONFIGURATION", 0x0001);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
    // Starts from the swapped variant, so that the change to MI_RGB555 shows the function
    // rewriting the type.
    cam->sensor->image_type = MI_RGB555M;
    _getColorpipeRelated_JarvolSOC(&record, 1, 0);
    EXPECT_EQ(record.bayer_pattern, 1);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB555));
    EXPECT_EQ(record.byte_swap, 1) << "as configured on the parallel port";
    // Only the receiver type changes here. The facts have to be gathered again to follow it, and
    // the result is the reverse of the parallel case for both type and swap.
    mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
    _getColorpipeRelated_JarvolSOC(&record, 1, 0);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB555M));
    EXPECT_EQ(record.byte_swap, 0) << "the serial port's byte order inverts the swap";
}

} // namespace

namespace {

// A description that puts the data port among the variables it reaches.
class JarvolHostile : public RegTest {};

// The address selects driver 1, variable 3, and the port itself is described as register 3 of
// space 1. The lookup therefore finds the port again, and the hook must answer 0 instead of
// following it without end.
TEST_F(JarvolHostile, DataPortThatIsItsOwnVariableAnswersZero)
{
    load(write("port.sdat", "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1460\"\nSHIP_BASE_ADDRESS = 0x78\n[END]\n"
                            "[OPTIONAL]\nSDAT_VERSION = 2\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n"
                            "[ADDR_SPACE]\nREG = {0, \"Registers\"}\nSEQ = {MCU, 1, \"Sequencer\"}\n[END]\n"
                            "[REGISTERS]\n"
                            "ACCESS_CTL_STAT = {0x0982, REG, 1, 0xFFFF, RW, 0, \"Access\", \"\"}\n"
                            "\t{ PHYSICAL_ACCESS_STATE, 0x0300, RW, \"State\", \"\"}\n"
                            "MCU_ADDRESS = {0x098C, REG, 1, 0xFFFF, RW, 0, \"Address\", \"\"}\n"
                            "\t{ DRIVER_VARIABLE, 0x03FF, RW, \"Variable\", \"\"}\n"
                            "\t{ DRIVER_ID, 0x7C00, RW, \"Driver\", \"\"}\n"
                            "MCU_DATA_0 = {0x0003, SEQ, 2, 0xFFFF, RW, 0, \"Data\", \"\"}\n[END]\n"));
    cam->sensor->sensor_type = 46;
    // The state field has mask 0x0300, so 0x0200 reads as state 2, and the lookup goes ahead.
    deviceReg(0x0982) = 0x0200;
    deviceReg(0x098C) = (1u << 10) | 0x03;
    _mi_sensorControl_t record{};
    // The record is built once the description and both registers are in place, and is destroyed
    // at the end by the test itself.
    misc_initSensorControl(cam, &record);
    EXPECT_EQ(regControl_JarvolSOC(&record, reg("MCU_DATA_0"), 0, 4, 0xFFFF, 0), 0u);
    misc_destroySensorControl(&record);
}

} // namespace
