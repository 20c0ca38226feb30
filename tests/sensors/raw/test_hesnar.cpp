// The Hesnar sensors: whole increment periods of the active context's
// window, the output depth from the data format with companding, HDR and
// tone mapping, the receiver's WexLan mode, context changes and stills.
#include "hook_rig.h"

#include "sensors/raw/hesnar.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_snapshot.h"

#include <string>
#include <vector>

namespace {

constexpr const char *kHesnarNv = "nv1890_hesnar.sdat";
// Both parts share one register description. They differ in that 98 can output 20 bits and ignores
// tone mapping when it reports HDR, while 89 does the reverse.
constexpr mi_u32 kToneMapped = 89, kTwenty = 98;

class Hesnar : public HookRig {
  protected:
    void SetUp() override
    {
        // Part 89 is the default for the tests below; those that need 98 change the sensor type
        // afterwards.
        use(kHesnarNv, kToneMapped);
        HookRig::SetUp();
    }
};

TEST_F(Hesnar, ThePartsReachTheirRoles)
{
    const misc_family_t *roles = misc_familyHandlers(MISC_Hesnar);
    // Stops the test on a missing table, since the next line reads through the pointer.
    ASSERT_NE(roles, nullptr);
    EXPECT_EQ(roles->regControl, regControl_Hesnar);
    for (mi_u32 part : {89u, 98u}) {
        for (misc_role role : {MISC_ROLE_REG_CONTROL, MISC_ROLE_PLAY_CAPABLE, MISC_ROLE_SNAPSHOT_MODE,
                               MISC_ROLE_SAVE_SNAPSHOT, MISC_ROLE_RESTORE_SNAPSHOT})
            EXPECT_EQ(misc_routeFamily(role, part), MISC_Hesnar) << part << " role " << role;
        // Stills are set up, saved and restored by this family, but taking the frames is
        // deliberately left unrouted.
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_TAKE_SNAPSHOT, part), MISC_NO_FAMILY) << "the generic grab takes it";
    }
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_VIEWFINDER, 89), MISC_Hesnar);
    // Part 84 is not one of the two Hesnar parts, yet its viewfinder query is routed to this
    // family as well, so a change to that handler reaches it too.
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_VIEWFINDER, 84), MISC_Hesnar);
    EXPECT_EQ(misc_play_capable(cam), 1);
}

// The default window is 1280 x 960 with embedded data and statistics on.
INSTANTIATE_TEST_SUITE_P(
    Hesnar, OldMapWindow,
    ::testing::Values(
        WindowCase{"ColumnIncrement", kHesnarNv, kToneMapped, {}, "X_ODD_INC", 3, 0x1, {640, 964, 0, 0}},
        WindowCase{"PartialPeriodCounts", kHesnarNv, kToneMapped, {}, "X_ADDR_END", 1278, 0, {1280, 964, 0, 0}},
        WindowCase{"RowIncrement", kHesnarNv, kToneMapped, {}, "Y_ODD_INC", 7, 0x1, {1280, 244, 0, 0}},
        WindowCase{"IncrementBeyond7", kHesnarNv, kToneMapped, {}, "Y_ODD_INC", 9, 0x21, {1280, 196, 0, 0}},
        WindowCase{
            "NarrowFrameHasNoEmbeddedRows", kHesnarNv, kToneMapped, {}, "X_ADDR_END", 635, 0x1, {636, 960, 0, 0}},
        WindowCase{
            "StatisticsOnly", kHesnarNv, kToneMapped, {{"SMIA_TEST", 0x80}}, "X_ADDR_END", 637, 0x1, {638, 962, 0, 0}},
        WindowCase{
            "DarkColumnsAtColumnZero", kHesnarNv, kToneMapped, {}, "DARK_CONTROL", 0x0A00, 0x1, {1376, 964, 0, 0}},
        WindowCase{"DarkRowsElsewhere",
                       kHesnarNv,
                       kToneMapped,
                       {{"X_ADDR_START", 2}},
                       "DARK_CONTROL",
                       0x0A00,
                       0x1,
                       {1278, 970, 0, 0}},
        WindowCase{"BeyondTheColumnLimit", kHesnarNv, kToneMapped, {}, "X_ADDR_END", 2316, 0x21, {2318, 964, 0, 0}},
        WindowCase{"RowLimitHolds", kHesnarNv, kToneMapped, {}, "Y_ADDR_END", 1543, 0x1, {1280, 1548, 0, 0}},
        WindowCase{
            "InvertedWindow", kHesnarNv, kToneMapped, {{"X_ADDR_START", 600}}, "X_ADDR_END", 10, 0x11, {2, 960, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

struct DepthCase {
    const char *name;
    mi_u32 part;
    // Written before the register under test, to bring the sensor into the state the case starts
    // from.
    std::vector<std::pair<const char *, mi_u32>> before;
    const char *reg;
    mi_u32 value;
    unsigned flags;
    // The first push after the write. Width and height are 0 here because it carries the format,
    // with the depth in bits in third place.
    RigPush format;
    // ccp holds two depths, before companding in the high byte and after it in the low byte:
    // 0x100C is 16 bits down to 12, 0x0C0A is 12 down to 10. Without companding both bytes are
    // equal, as in 20 * 257 = 0x1414. scale is a power of two: 4096 is 2^12, 0x10000 is 2^16 and
    // 0x100000 is 2^20.
    int32_t compress, ccp, scale;
    mi_u32 tavu;
    int32_t black;
};

class HesnarDepth : public Hesnar, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(HesnarDepth, TheDepthFollowsFormatCompandingAndHdr)
{
    const DepthCase &c = GetParam();
    // The camera was set up as part 89; changing the type in place runs the same registers as part
    // 98.
    cam->sensor->sensor_type = c.part;
    for (const auto &[name, v] : c.before)
        set(name, v);
    // Drops what the preparing writes pushed, so front() below belongs to the write under test.
    gRig.pushes.clear();
    EXPECT_EQ(after(c.reg, c.value), c.flags);
    // front() on an empty vector is undefined, so the test has to end here if nothing was pushed.
    ASSERT_FALSE(gRig.pushes.empty());
    EXPECT_EQ(gRig.pushes.front(), c.format);
    EXPECT_EQ(record.compress, c.compress);
    EXPECT_EQ(record.ccp_data_format, c.ccp);
    EXPECT_EQ(record.true_black_scale, c.scale);
    // The recorded modes are not cleared beforehand, so the preparing writes may have left values
    // too. The last one is the one that counts.
    EXPECT_EQ(modeValues(MI_TAVU).back(), c.tavu);
    EXPECT_EQ(record.true_black_level, c.black);
}

// The same write can mean different things on the two parts. 0x140A in DATA_FORMAT_BITS gives 20
// bits on 98 but stays at 10 on 89. HDR with companding scales by 2^16 on 89 and 2^20 on 98.
// Turning tone mapping on lowers the black level to 0x40 on both, yet only 89 then sets MI_TAVU to
// 0. In the parallel cases the pushed depth is 12 even where the companded depth is 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, HesnarDepth,
    ::testing::Values(
        DepthCase{"TwentyBitsOnlyOn98",
                  kTwenty,
                  {},
                  "DATA_FORMAT_BITS",
                  0x140A,
                  0x1,
                  {0, 0, 10, 2},
                  0,
                  20 * 257,
                  4096,
                  0,
                  0xA8},
        DepthCase{
            "TenBitsOn89", kToneMapped, {}, "DATA_FORMAT_BITS", 0x140A, 0, {0, 0, 10, 1}, 0, 0x0A0A, 4096, 0, 0xA8},
        DepthCase{"CompandedHdr",
                  kToneMapped,
                  {{"OPERATION_MODE_CTRL", 0}},
                  "COMPANDING",
                  1,
                  0,
                  {0, 0, 12, 1},
                  3,
                  0x100C,
                  0x10000,
                  1,
                  0xA8},
        DepthCase{"CompandedHdrOn98",
                  kTwenty,
                  {{"OPERATION_MODE_CTRL", 0}},
                  "COMPANDING",
                  1,
                  0,
                  {0, 0, 12, 1},
                  3,
                  0x100C,
                  0x100000,
                  1,
                  0xA8},
        DepthCase{"CompandedTenBit",
                  kToneMapped,
                  {{"DATA_FORMAT_BITS", 0x0A0A}},
                  "COMPANDING",
                  1,
                  0,
                  {0, 0, 10, 1},
                  2,
                  0x0C0A,
                  4096,
                  0,
                  0xA8},
        DepthCase{"ToneMappingHidesHdr",
                  kToneMapped,
                  {{"OPERATION_MODE_CTRL", 0}, {"COMPANDING", 1}},
                  "ALTM_CONTROL",
                  0x1,
                  0,
                  {0, 0, 12, 1},
                  3,
                  0x100C,
                  0x10000,
                  0,
                  0x40},
        DepthCase{"ToneMappingIgnoredOn98",
                  kTwenty,
                  {{"OPERATION_MODE_CTRL", 0}, {"COMPANDING", 1}},
                  "ALTM_CONTROL",
                  0x1,
                  0,
                  {0, 0, 12, 1},
                  3,
                  0x100C,
                  0x100000,
                  1,
                  0x40},
        DepthCase{"ParallelCompanded",
                  kToneMapped,
                  {{"RESET_REGISTER", 0x80}},
                  "COMPANDING",
                  1,
                  0,
                  {0, 0, 12, 1},
                  2,
                  0x0C0A,
                  4096,
                  0,
                  0xA8},
        DepthCase{"ParallelHdr",
                  kToneMapped,
                  {{"RESET_REGISTER", 0x80}, {"OPERATION_MODE_CTRL", 0}},
                  "COMPANDING",
                  1,
                  0,
                  {0, 0, 12, 1},
                  3,
                  0x100C,
                  0x10000,
                  1,
                  0xA8}),
    [](const auto &info) { return std::string(info.param.name); });

// Companding in HDR mode: the sensor's fixed four-knee curve from its
// 12-bit output to 20 bits; tone mapping is what part 89's black level and
// integration rules look at.
TEST_F(Hesnar, TheHdrCurveHasFourKnees)
{
    set("OPERATION_MODE_CTRL", 0);
    set("ALTM_CONTROL", 0x1);
    after("COMPANDING", 1);
    // A reference and not a copy, so the checks after the second write see the new curve.
    const misc_decompand_t &d = record.decompand;
    EXPECT_EQ(d.in_bits, 12);
    EXPECT_EQ(d.out_bits, 20u);
    EXPECT_EQ(d.in_use, 4);
    // Knees beyond the four in use are filled with 0xFFFFFFFF, which no 12-bit input reaches.
    const mi_u32 in[8] = {0, 1024, 2560, 3456, 3968, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const int32_t out[8] = {0, 1024, 4096, 32768, 65535, 65535, 65535, 65535};
    // Each slope leads from its knee to the next: 1024 + (2560 - 1024) * 2 = 4096, then 4096 + 896
    // * 32 = 32768. The last step, 32768 + 512 * 64, would be 65536 and is held at 65535.
    const int32_t slope[7] = {1, 2, 32, 64, 0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(d.knee_in[k], in[k]) << k;
        EXPECT_EQ(d.knee_out[k], out[k]) << k;
        // Eight knees have seven slopes between them, so the last knee has none to compare.
        if (k < 7) {
            EXPECT_EQ(d.slope[k], slope[k]) << k;
        }
    }
    // Both flags are set at once: tone mapping does not clear hdr_mode, it only changes what is
    // derived from it.
    EXPECT_EQ(record.altm_active, 1);
    EXPECT_EQ(record.hdr_mode, 1) << "the sensor still runs its HDR mode";

    after("COMPANDING", 0);
    // Zero knees in use is how the linear case is marked. The depth falls back from 20 to 16, and
    // the last output knee stays at 65535.
    EXPECT_EQ(d.in_use, 0) << "without companding the description is linear";
    EXPECT_EQ(d.out_bits, 16u);
    EXPECT_EQ(d.knee_out[7], 65535);
}

TEST_F(Hesnar, OnlyTheActiveContextsModeRegisterCounts)
{
    EXPECT_EQ(after("OPERATION_MODE_CTRL_CB", 0), 0u);
    // Context A is active, so the write to context B's register sets no MI_TAVU at all. That also
    // makes front() below the value of the second write.
    EXPECT_TRUE(modeValues(MI_TAVU).empty());
    EXPECT_EQ(after("OPERATION_MODE_CTRL", 0), 0u);
    EXPECT_EQ(modeValues(MI_TAVU).front(), 1u);
    EXPECT_EQ(record.hdr_mode, 1);
}

TEST_F(Hesnar, ContextBSwitchesWindowIntegrationAndGains)
{
    // The test phase must give the same answer as the real write two lines on, but leave the
    // record alone.
    EXPECT_EQ(probe("DIGITAL_TEST", 0x2000), 0x1u);
    EXPECT_EQ(record.context_b, 0) << "a test-only write stores nothing";
    EXPECT_EQ(after("DIGITAL_TEST", 0x2000), 0x1u);
    EXPECT_EQ(record.context_b, 1);
    // Context B has a window of its own: 640 columns, and 480 rows plus the 4 embedded ones.
    EXPECT_EQ(*lastPush(), (RigPush{640, 484, 0, 0}));
    // The record points at the gain registers of the active context, so whoever sets gains through
    // these names follows the switch.
    EXPECT_STREQ(record.red_gain_reg, "RED_GAIN_CB");
    EXPECT_STREQ(record.all_gain_reg, "GLOBAL_GAIN_CB");
    EXPECT_EQ(_is_ViewFinder_Hesnar(cam), 0);
    // The write goes into context A's register without changing the current size. It is not lost:
    // it shows up in the last check of this test.
    EXPECT_EQ(after("X_ADDR_END", 639), 0u) << "context A's window is not in use";
    EXPECT_EQ(*lastPush(), (RigPush{640, 484, 0, 0}));

    // A software reset returns to context A before it recomputes.
    EXPECT_EQ(after("SOFTWARE_RESET", 1), 0x41u);
    EXPECT_EQ(record.context_b, 0);
    EXPECT_EQ(after("DIGITAL_TEST", 0), 0x1u);
    EXPECT_STREQ(record.green2_gain_reg, "GREEN2_GAIN");
    // Back in context A, the 639 written earlier now counts: 639 + 1 = 640 columns with A's own
    // 960 + 4 rows. Without that write the width would be 1280.
    EXPECT_EQ(*lastPush(), (RigPush{640, 964, 0, 0}));
}

struct RxCase {
    mi_u32 control;
    mi_u32 mode;
};

class HesnarRx : public Hesnar, public ::testing::WithParamInterface<RxCase> {};

TEST_P(HesnarRx, TheWexLanModeFollowsModeSelectAndStreaming)
{
    // Cleared so that the comparison below also proves that the mode is set exactly once.
    gRig.modes.clear();
    EXPECT_EQ(after("WEXLAN_CONTROL_STATUS", GetParam().control), 0u);
    EXPECT_EQ(modeValues(MI_RX_MODE), std::vector<mi_u32>{GetParam().mode});
}

// With bit 0 set the mode is SPP, and bit 2 turns it into SPS. Bit 1 matters only while bit 0 is
// clear: 0x2 gives DSLR, but 0x3 gives SPP just as 0x1 does.
INSTANTIATE_TEST_SUITE_P(Cases, HesnarRx,
                         ::testing::Values(RxCase{0x1, MI_RX_WEXLAN_SPP}, RxCase{0x5, MI_RX_WEXLAN_SPS},
                                           RxCase{0x0, MI_RX_WEXLAN_S}, RxCase{0x2, MI_RX_WEXLAN_DSLR},
                                           RxCase{0x3, MI_RX_WEXLAN_SPP}));

TEST_F(Hesnar, TheReceiverTakesLanesFormatAndSync)
{
    // Leaves embedded data on before the recording starts, which accounts for the 1 in the first
    // expected entry.
    after("SMIA_TEST", 0x100);
    gRig.modes.clear();
    after("WEXLAN_CONTROL_STATUS", 0x9);
    // The whole list is compared, so an extra, missing or reordered setting fails. The type comes
    // last, after the settings that belong to it.
    EXPECT_EQ(gRig.modes, (std::vector<ModeSet>{{MI_RX_EMBEDDED_DATA, 1},
                                                {MI_RX_LANES, 2},
                                                {MI_RX_MODE, MI_RX_WEXLAN_SPP},
                                                {MI_RX_BIT_DEPTH, 12},
                                                {MI_RX_MSB_FIRST, 1},
                                                {MI_RX_SYNC_CODE, 0xF555},
                                                {MI_RX_TYPE, MI_RX_WEXLAN}}));
    set("RESET_REGISTER", 0x80);
    gRig.modes.clear();
    after("WEXLAN_CONTROL_STATUS", 0x1);
    // With the parallel output selected the type is the only setting made; lanes, sync code and
    // bit depth are not touched.
    EXPECT_EQ(gRig.modes, (std::vector<ModeSet>{{MI_RX_TYPE, MI_RX_PARALLEL}}));
}

TEST_F(Hesnar, EmbeddedRowsFollowTheirBits)
{
    EXPECT_EQ(after("SMIA_TEST", 0x100), 0x1u);
    EXPECT_EQ(record.embedded_data_on, 1);
    EXPECT_EQ(record.embedded_stats_on, 0);
    // Data and statistics add two rows each. With the statistics off, 960 + 2 = 962 rows remain of
    // the default 964.
    EXPECT_EQ(*lastPush(), (RigPush{1280, 962, 0, 0}));
    EXPECT_EQ(after("SMIA_TEST", 0x300), 0x80u) << "only the PLL bypass changed";
}

TEST_F(Hesnar, StillsSaveEightRegisters)
{
    record.flash_lamp = 1;
    misc_setSnapshotMode(&record, 1, 1.0, 1.0, 0, 0, &list);
    // The end addresses are the last column and row, 1280 - 1 and 960 - 1, and the release of the
    // parameter hold comes after all the window writes.
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{"X_ODD_INC=1", "Y_ODD_INC=1", "X_ADDR_END=1279", "Y_ADDR_END=959",
                                        "LINE_LENGTH_PCK=1664", "RESET_REGISTER:GROUPED_PARAMETER_HOLD=0"}));
    list.count = 0;
    set("X_ADDR_START", 8);
    // X_ADDR_START was moved to 8 just before this, so the 8 in the restored list proves that the
    // save reads the current registers and not their defaults.
    void *saved = misc_saveSnapshot(&record);
    ASSERT_NE(saved, nullptr);
    misc_restoreSnapshot(&record, &saved, &list);
    // The restore takes the pointer's address and sets it to null, so the caller has nothing left
    // to free or to restore a second time.
    EXPECT_EQ(saved, nullptr);
    // The still did not write all of these. The restore puts back the full saved set, with each
    // start address ahead of its end address.
    EXPECT_EQ(entries(list), (std::vector<std::string>{"COARSE_INTEGRATION_TIME=512", "FINE_INTEGRATION_TIME=128",
                                                       "READ_MODE=0", "X_ADDR_START=8", "X_ADDR_END=1279",
                                                       "Y_ADDR_START=0", "Y_ADDR_END=959", "LINE_LENGTH_PCK=1664"}));
}

} // namespace
