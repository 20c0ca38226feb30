// The Orvask sensors: the window of the active context, binning in 32nds,
// embedded rows only in wide frames, the HDR depth and companding curve,
// and the still's preview registers.
#include "hook_rig.h"

#include "sensors/raw/orvask.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_snapshot.h"

#include <array>
#include <string>
#include <vector>

namespace {

// Checks how this sensor family turns register writes into window size, bit depth, image type and
// receiver settings. Most tests send one write through the rig, then compare its answer bits, the
// sizes and depths pushed, the modes set and the fields left in the shared record. State carries
// over from write to write within a test, so the order of writes matters, and the logs are cleared
// where just the next write's effect counts. The last test follows a still through its mode list,
// save and restore.
constexpr const char *kOrvask = "nv1650_orvask.sdat";
// The fixture runs as the HDR part; the linear id is swapped in where the HDR registers must have
// no effect.
constexpr mi_u32 kLinear = 64, kHdr = 65;
// This bit of DIGITAL_TEST makes context B the active one.
constexpr mi_u32 kContextB = 0x2000;

class Orvask : public HookRig {
  protected:
    void SetUp() override
    {
        // The part must be selected before the base set-up, which then runs with it.
        use(kOrvask, kHdr);
        HookRig::SetUp();
    }
};

TEST_F(Orvask, ThePartsReachTheirRoles)
{
    const misc_family_t *roles = misc_familyHandlers(MISC_Orvask);
    ASSERT_NE(roles, nullptr);
    EXPECT_EQ(roles->regControl, regControl_Orvask);
    for (mi_u32 part : {64u, 65u, 91u, 92u, 108u}) {
        // These six roles reach the family for all five parts, whereas taking a snapshot and the
        // flash lamp have no family for them.
        for (misc_role role : {MISC_ROLE_REG_CONTROL, MISC_ROLE_PLAY_CAPABLE, MISC_ROLE_VIEWFINDER,
                               MISC_ROLE_SNAPSHOT_MODE, MISC_ROLE_SAVE_SNAPSHOT, MISC_ROLE_RESTORE_SNAPSHOT})
            EXPECT_EQ(misc_routeFamily(role, part), MISC_Orvask) << part << " role " << role;
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_TAKE_SNAPSHOT, part), MISC_NO_FAMILY) << "the generic grab takes it";
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_FLASH_LAMP, part), MISC_NO_FAMILY);
    }
    // Part 98 is outside the loop because the viewfinder role is the one checked for it here.
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_VIEWFINDER, 98), MISC_Orvask);
    EXPECT_EQ(misc_play_capable(cam), 1);
}

// The default window is 1280 x 960 with embedded data and statistics on.
INSTANTIATE_TEST_SUITE_P(
    Orvask, OldMapWindow,
    ::testing::Values(
        WindowCase{"NarrowFrameHasNoEmbeddedRows", kOrvask, kHdr, {}, "X_ADDR_END", 635, 0x1, {636, 960, 0, 0}},
        WindowCase{"WideFrameHasFour", kOrvask, kHdr, {}, "X_ADDR_END", 637, 0x1, {638, 964, 0, 0}},
        WindowCase{"DataWithoutStatistics",
                       kOrvask,
                       kHdr,
                       {{"EMBEDDED_DATA_CTRL", 0x100}},
                       "X_ADDR_END",
                       637,
                       0x1,
                       {638, 962, 0, 0}},
        WindowCase{"NeitherOn", kOrvask, kHdr, {{"EMBEDDED_DATA_CTRL", 0}}, "X_ADDR_END", 637, 0x1, {638, 960, 0, 0}},
        WindowCase{"BinningHorizontal", kOrvask, kHdr, {}, "DIGITAL_BINNING", 1, 0x1, {640, 964, 0, 0}},
        WindowCase{"BinningBoth", kOrvask, kHdr, {}, "DIGITAL_BINNING", 2, 0x1, {640, 484, 0, 0}},
        WindowCase{"BinningOutOfRange", kOrvask, kHdr, {}, "DIGITAL_BINNING", 52, 0x20, {1280, 964, 0, 0}},
        WindowCase{"RowIncrement", kOrvask, kHdr, {}, "Y_ODD_INC", 3, 0x1, {1280, 484, 0, 0}},
        WindowCase{"IncrementBeyond63", kOrvask, kHdr, {}, "Y_ODD_INC", 65, 0x21, {1280, 32, 0, 0}},
        WindowCase{"EvenIncrement", kOrvask, kHdr, {}, "Y_ODD_INC", 4, 0x21, {1280, 388, 0, 0}},
        WindowCase{"DarkColumnsAtColumnZero", kOrvask, kHdr, {}, "DARK_CONTROL", 0x0200, 0x1, {1376, 964, 0, 0}},
        WindowCase{"DarkRows", kOrvask, kHdr, {{"X_ADDR_START", 2}}, "DARK_CONTROL", 0x0880, 0x1, {1278, 976, 0, 0}},
        WindowCase{"ColumnCorrectionRows", kOrvask, kHdr, {}, "DARK_CONTROL", 0x1800, 0x1, {1280, 980, 0, 0}},
        WindowCase{
            "TrueBayerBinned", kOrvask, kHdr, {{"DIGITAL_BINNING", 2}}, "DATAPATH_SELECT", 0x10, 0x1, {638, 482, 0, 0}},
        WindowCase{"BeyondTheColumnLimit", kOrvask, kHdr, {}, "X_ADDR_END", 1280, 0x20, {1280, 964, 0, 0}},
        WindowCase{"InvertedWindow", kOrvask, kHdr, {{"X_ADDR_START", 600}}, "X_ADDR_END", 10, 0x11, {2, 960, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Orvask, AnUnchangedWindowAnswersNothing)
{
    // The set-up may already have pushed sizes, so the log is emptied before the two writes that
    // repeat the present values.
    gRig.pushes.clear();
    EXPECT_EQ(after("X_ADDR_END", 1279), 0u);
    EXPECT_EQ(after("Y_ODD_INC", 1), 0u);
    EXPECT_TRUE(gRig.pushes.empty());
}

// The geometry reads the active context's window whichever context's
// register is written.
TEST_F(Orvask, ContextBKeepsItsOwnWindow)
{
    // The switch itself changes the size. The 640 columns are wide enough for the 4 embedded rows,
    // so 480 rows are pushed as 484.
    EXPECT_EQ(after("DIGITAL_TEST", kContextB), 0x1u);
    EXPECT_EQ(record.context_b, 1);
    EXPECT_EQ(*lastPush(), (RigPush{640, 484, 0, 0}));
    EXPECT_EQ(_is_ViewFinder_Orvask(cam), 0);
    gRig.pushes.clear();
    // This changes context A's window while B is active: the answer is 0, yet the unchanged B size
    // is still pushed.
    EXPECT_EQ(after("X_ADDR_END", 1000), 0u);
    EXPECT_EQ(*lastPush(), (RigPush{640, 484, 0, 0}));
    EXPECT_EQ(after("X_ADDR_END_CB", 319), 0x1u);
    // An end of 319 gives 320 columns, too narrow for embedded rows, so the height falls from 484
    // to 480.
    EXPECT_EQ(*lastPush(), (RigPush{320, 480, 0, 0}));
    // A value of 1 in bits 4 and 5 halves the columns, 320 to 160, and leaves the rows alone.
    EXPECT_EQ(after("DIGITAL_BINNING", 0x10), 0x1u) << "context B bins by bits 4 and 5";
    EXPECT_EQ(*lastPush(), (RigPush{160, 480, 0, 0}));
}

TEST_F(Orvask, AGroupedHoldKeepsThePresentSize)
{
    set("RESET_REGISTER", 0x8000);
    // With the hold bit 0x8000 already set, the log is cleared so that the push checked below
    // belongs to the held write.
    gRig.pushes.clear();
    EXPECT_EQ(after("X_ADDR_END", 639), 0u);
    EXPECT_EQ(*lastPush(), (RigPush{1280, 964, 0, 0}));
}

struct CurveCase {
    const char *name;
    mi_u32 companding;
    mi_u32 mode;
    int inBits, outBits;
    // The four points lie flat, so point k starts at index 3 * k. The slope leads to the next
    // point: in the 14-bit case (4608 - 4096) * 8 = 4096, which lifts the output from 4096 to
    // 8192, and (5376 - 4608) * 32 = 24576 lifts it to 32768. The last slope is 0.
    std::array<int64_t, 12> knees; // (in, out, slope) x 4
};

class OrvaskCurve : public Orvask, public ::testing::WithParamInterface<CurveCase> {};

// HDR with companding: the curve from the exposure ratios; the points after
// the last repeat its output from input -1.
TEST_P(OrvaskCurve, CompandingGivesTheKneeCurve)
{
    const CurveCase &c = GetParam();
    set("HDR_COMP", c.companding);
    // Companding is set first, so that the following mode write alone enters HDR with the curve in
    // force. The log is cleared to make the depth push its first entry.
    gRig.pushes.clear();
    // The answer is 0 because the companded depths, 14 and 12 bits, stay at or below 16.
    EXPECT_EQ(after("OPERATION_MODE_CTRL", c.mode), 0u);
    const misc_decompand_t &d = record.decompand;
    EXPECT_EQ(record.compress, 3);
    EXPECT_EQ(d.in_bits, c.inBits);
    EXPECT_EQ(d.out_bits, static_cast<mi_u32>(c.outBits));
    EXPECT_EQ(d.in_use, 3);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(d.knee_in[k], static_cast<mi_u32>(c.knees[3 * k])) << k;
        EXPECT_EQ(d.knee_out[k], c.knees[3 * k + 1]) << k;
        EXPECT_EQ(d.slope[k], c.knees[3 * k + 2]) << k;
    }
    for (int k = 4; k < 8; ++k) {
        EXPECT_EQ(d.knee_in[k], 0xFFFFFFFFu);
        // Index 10 is the output of the fourth point, 3 * 3 + 1.
        EXPECT_EQ(d.knee_out[k], c.knees[10]);
    }
    EXPECT_EQ(record.hdr_mode, 1);
    EXPECT_EQ(modeValues(MI_TAVU).front(), 1u);
    // A depth push leaves width and height at 0 and carries bits per clock and clocks per pixel; a
    // size push does the reverse.
    EXPECT_EQ(gRig.pushes.front(), (RigPush{0, 0, c.inBits, 1}));
}

// The companding value picks the curve. In the 12-bit case (2944 - 2048) * 16 = 14336 takes the
// output from 2048 to 16384, and (3712 - 2944) * 64 = 49152 takes it to 65536.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrvaskCurve,
    ::testing::Values(
        CurveCase{"FourteenBit", 0x3, 0x4, 14, 17, {0, 0, 1, 4096, 4096, 8, 4608, 8192, 32, 5376, 32768, 0}},
        CurveCase{"TwelveBit", 0x1, 0x0, 12, 16, {0, 0, 1, 2048, 2048, 16, 2944, 16384, 64, 3712, 65536, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

// Without companding the sensor sends 20 bits as two 10-bit clocks over all
// four lanes; leaving HDR goes back to plain 12 bits.
TEST_F(Orvask, UncompandedHdrIsTwentyBitsOnFourLanes)
{
    EXPECT_EQ(after("OPERATION_MODE_CTRL", 0x0), 0x1u) << "the depth crosses 16 bits";
    // Twenty bits are pushed as 10 bits times 2 clocks, while the receiver is told the full 20.
    EXPECT_EQ(gRig.pushes.front(), (RigPush{0, 0, 10, 2}));
    EXPECT_EQ(modeValues(MI_RX_LANES).back(), 4u);
    EXPECT_EQ(modeValues(MI_RX_BIT_DEPTH).back(), 20u);
    EXPECT_EQ(modeValues(MI_RX_TYPE).back(), static_cast<mi_u32>(MI_RX_WEXLAN));
    EXPECT_EQ(record.compress, 0);
    EXPECT_EQ(record.decompand.in_use, 0);

    gRig.pushes.clear();
    // Coming back from 20 bits answers 0: the answer depends on the new depth being above 16, not
    // on the change.
    EXPECT_EQ(after("OPERATION_MODE_CTRL", 0x1), 0u);
    EXPECT_EQ(gRig.pushes.front(), (RigPush{0, 0, 12, 1}));
    EXPECT_EQ(record.hdr_mode, 0);
    EXPECT_EQ(modeValues(MI_TAVU).back(), 0u);
}

// An empty push list means that the call must leave the image type and depth as they were.
struct TypeCase {
    int bits, hdr;
    mi_image_types from, to;
    std::vector<RigPush> pushes;
};

class OrvaskType : public Orvask, public ::testing::WithParamInterface<TypeCase> {};

// The image type moves with HDR and companding; out of HDR only a 12-bit
// depth leaves an HDR type, any other keeps it.
TEST_P(OrvaskType, TheDepthGivesTheImageType)
{
    const TypeCase &c = GetParam();
    cam->sensor->image_type = c.from;
    gRig.pushes.clear();
    // The last argument asks for a test-only run. It must give the same answer as the real call
    // that follows but change no type and push nothing, so the pushes compared at the end come
    // from the second call.
    EXPECT_EQ(_update_bitdepth_Orvask(cam, c.bits, c.hdr, 1), c.bits > 16 ? 1 : 0);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(c.from)) << "test-only";
    EXPECT_EQ(_update_bitdepth_Orvask(cam, c.bits, c.hdr, 0), c.bits > 16 ? 1 : 0);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(c.to));
    EXPECT_EQ(gRig.pushes, c.pushes);
}

// Two rows have HDR off and no push: 10 bits keeps the 14-bit HDR type, and 12 bits finds a type
// that is already plain. With HDR on, 12 bits still changes the type from the plain to the HDR
// one.
INSTANTIATE_TEST_SUITE_P(Cases, OrvaskType,
                         ::testing::Values(TypeCase{14, 1, MI_BAYER_12, MI_BAYER_14_HDR, {{0, 0, 14, 1}}},
                                           TypeCase{20, 1, MI_BAYER_12, MI_BAYER_20, {{0, 0, 10, 2}}},
                                           TypeCase{12, 1, MI_BAYER_12, MI_BAYER_12_HDR, {{0, 0, 12, 1}}},
                                           TypeCase{12, 0, MI_BAYER_20, MI_BAYER_12, {{0, 0, 12, 1}}},
                                           TypeCase{10, 0, MI_BAYER_14_HDR, MI_BAYER_14_HDR, {}},
                                           TypeCase{12, 0, MI_BAYER_12, MI_BAYER_12, {}}));

TEST_F(Orvask, OnlyTheActiveContextsModeRegisterCounts)
{
    // Context A is active here, so an HDR value in context B's mode register must not switch HDR
    // on.
    EXPECT_EQ(after("OPERATION_MODE_CTRL_CB", 0x0), 0u);
    EXPECT_TRUE(modeValues(MI_TAVU).empty());
    EXPECT_EQ(after("HDR_COMP", 0x3), 0u) << "linear mode: companding changes no depth";
    EXPECT_EQ(record.compress, 0);
}

TEST_F(Orvask, PartsWithoutHdrIgnoreItsRegisters)
{
    // Changing the id on the live sensor keeps the description with its HDR registers, so it is
    // the part id alone that makes the writes count for nothing.
    cam->sensor->sensor_type = kLinear;
    const mi_u32 type = cam->sensor->image_type;
    EXPECT_EQ(after("OPERATION_MODE_CTRL", 0x0), 0u);
    EXPECT_EQ(after("HDR_COMP", 0x3), 0u);
    EXPECT_EQ(cam->sensor->image_type, type);
    // Deriving the state anew from the registers must not turn HDR on for this part either.
    _getColorpipeRelated_Orvask(&record);
    EXPECT_EQ(record.hdr_mode, 0);
}

struct WexLanRxCase {
    mi_u32 control;
    mi_u32 reset;
    std::vector<ModeSet> modes;
};

// The comparison covers the order of the mode settings as well as their values, with the receiver
// type set last.
class OrvaskRx : public Orvask, public ::testing::WithParamInterface<WexLanRxCase> {};

TEST_P(OrvaskRx, TheReceiverFollowsTheWexLanControl)
{
    set("RESET_REGISTER", GetParam().reset);
    // Setting the reset register may log modes of its own, so they are dropped before the write
    // under test.
    gRig.modes.clear();
    EXPECT_EQ(after("WEXLAN_CONTROL_STATUS", GetParam().control), 0u);
    EXPECT_EQ(gRig.modes, GetParam().modes);
}

// Control 0x0 gives two lanes and the SPP mode, 0x3 gives three lanes and SPS. With 0x80 in the
// reset register the same 0x3 sets nothing but the parallel type.
INSTANTIATE_TEST_SUITE_P(Cases, OrvaskRx,
                         ::testing::Values(WexLanRxCase{0x0,
                                                        0,
                                                        {{MI_RX_EMBEDDED_DATA, 0},
                                                         {MI_RX_LANES, 2},
                                                         {MI_RX_BIT_DEPTH, 12},
                                                         {MI_RX_MODE, MI_RX_WEXLAN_SPP},
                                                         {MI_RX_SYNC_CODE, 0xF555},
                                                         {MI_RX_MSB_FIRST, 1},
                                                         {MI_RX_TYPE, MI_RX_WEXLAN}}},
                                           WexLanRxCase{0x3,
                                                        0,
                                                        {{MI_RX_EMBEDDED_DATA, 0},
                                                         {MI_RX_LANES, 3},
                                                         {MI_RX_BIT_DEPTH, 12},
                                                         {MI_RX_MODE, MI_RX_WEXLAN_SPS},
                                                         {MI_RX_SYNC_CODE, 0xF555},
                                                         {MI_RX_MSB_FIRST, 1},
                                                         {MI_RX_TYPE, MI_RX_WEXLAN}}},
                                           WexLanRxCase{0x3, 0x80, {{MI_RX_TYPE, MI_RX_PARALLEL}}}));

TEST_F(Orvask, EmbeddedDataFollowsItsRegister)
{
    // Data and statistics are on by default, so writing 0x180 changes nothing.
    EXPECT_EQ(after("EMBEDDED_DATA_CTRL", 0x180), 0u);
    EXPECT_EQ(record.embedded_stats_on, 1);
    // The added bit 0x200 bypasses the PLL. The probe gives the answer without taking the write
    // over, so the next steps still start from 0x180.
    EXPECT_EQ(probe("EMBEDDED_DATA_CTRL", 0x380), 0x80u) << "PLL bypass: the clock changes";
    EXPECT_EQ(probe("EMBEDDED_DATA_CTRL", 0x100), 0x1u);
    EXPECT_EQ(record.embedded_stats_on, 1) << "a test-only write stores nothing";
    EXPECT_EQ(after("EMBEDDED_DATA_CTRL", 0x100), 0x1u);
    EXPECT_EQ(record.embedded_data_on, 1);
    EXPECT_EQ(record.embedded_stats_on, 0);
    // Dropping the statistics takes two of the four embedded rows away: 964 becomes 962.
    EXPECT_EQ(*lastPush(), (RigPush{1280, 962, 0, 0}));
    EXPECT_EQ(modeValues(MI_RX_EMBEDDED_DATA).back(), 1u);
    EXPECT_EQ(after("EMBEDDED_DATA_CTRL", 0x100), 0u);
}

TEST_F(Orvask, PllChangesTheClockUnlessBypassed)
{
    EXPECT_EQ(after("PLL_MULTIPLIER", 0x41), 0x80u);
    // Repeating the multiplier answers 0, as the clock is the same. Once the PLL is bypassed, even
    // a new multiplier leaves the clock alone.
    EXPECT_EQ(after("PLL_MULTIPLIER", 0x41), 0u);
    set("EMBEDDED_DATA_CTRL", 0x380);
    EXPECT_EQ(after("PLL_MULTIPLIER", 0x42), 0u);
}

TEST_F(Orvask, ResetsReloadEverything)
{
    set("X_ADDR_END", 639);
    // The probe foretells the answer of the real reset below but must not push a size.
    EXPECT_EQ(probe("SOFTWARE_RESET", 1), 0x41u);
    EXPECT_TRUE(gRig.pushes.empty());
    // A value of 2 is answered with 0x20 alone, with no reset bits.
    EXPECT_EQ(after("SOFTWARE_RESET", 2), 0x20u);
    EXPECT_EQ(after("SOFTWARE_RESET", 1), 0x41u);
    EXPECT_EQ(*lastPush(), (RigPush{640, 964, 0, 0}));
    EXPECT_EQ(record.true_black_level, 0xA8);
    EXPECT_EQ(modeValues(MI_RX_TYPE).back(), static_cast<mi_u32>(MI_RX_WEXLAN));

    useCache(1);
    // The read puts the present value in the cache before the chip's copy is changed behind it.
    // Without it, the later size would not prove a reload.
    value("X_ADDR_END");
    chip("X_ADDR_END", 1279);
    EXPECT_EQ(after("RESET_REGISTER", 0x1), 0x41u);
    EXPECT_EQ(*lastPush(), (RigPush{1280, 964, 0, 0})) << "the whole cache was reloaded";
    // Clearing the bit does nothing: here the reload belongs to the write that sets it.
    EXPECT_EQ(after("RESET_REGISTER", 0x0), 0u);
}

// The still reads the full array; the saved preview registers come back in
// their order, READ_MODE as the chip has it.
TEST_F(Orvask, StillsSaveNineRegistersAndReadTheFullArray)
{
    // The lamp is on, yet no strobe write appears in the list below, in line with the flash role
    // having no family for these parts.
    record.flash_lamp = 1;
    set("X_ODD_INC", 3);
    misc_setSnapshotMode(&record, 1, 1.0, 1.0, 0, 0, &list);
    // The skip of 3 and any binning are undone before the wider window is written. The end of 1281
    // takes in two columns more than the preview's 1279, and the grouped hold is released last.
    EXPECT_EQ(entries(list), (std::vector<std::string>{"X_ODD_INC=1", "Y_ODD_INC=1", "DIGITAL_BINNING=0",
                                                       "X_ADDR_END=1281", "Y_ADDR_END=959", "LINE_LENGTH_PCK=1664",
                                                       "RESET_REGISTER:GROUPED_PARAMETER_HOLD=0"}));
    list.count = 0;
    // Leaving snapshot mode writes nothing; the preview registers come back through the restore.
    misc_setSnapshotMode(&record, 0, 1.0, 1.0, 0, 0, &list);
    EXPECT_EQ(list.count, 0u);

    useCache(1);
    value("READ_MODE");
    // The cache holds the older READ_MODE, so the 16384 restored below, which is 0x4000, shows
    // that the save read the chip.
    chip("READ_MODE", 0x4000);
    set("DIGITAL_BINNING", 2);
    void *saved = misc_saveSnapshot(&record);
    ASSERT_NE(saved, nullptr);
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{"COARSE_INTEGRATION_TIME=512", "FINE_INTEGRATION_TIME=128", "READ_MODE=16384",
                                        "DIGITAL_BINNING=2", "X_ADDR_START=0", "X_ADDR_END=1279", "Y_ADDR_START=0",
                                        "Y_ADDR_END=959", "LINE_LENGTH_PCK=1664"}));
    list.count = 0;
    // The first restore left the pointer null, and a second call must accept that.
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(list.count, 0u) << "nothing saved, nothing restored";
}

} // namespace
