// The large-format WexLan sensor: the frame its components give, its black
// regions, the receiver set-up of its binning modes and its reset.
#include "write_case_rig.h"

#include "sensors/raw/zennik.h"

#include "devicelib/mi_modes.h"

namespace {

// Without a slash in the name, familyDescription looks in the test data, not in the demo data
// home.
const char *const kZennik = "nv1810_zennik.sdat";

// Width is the active width rounded up to eight plus the black columns: 4001 becomes 4008, and
// 4008 + 128 = 4136. Binning halves the black part, 4000 + 64 = 4064. A software reset pushes the
// frame from the width set before it, not from the default. With all sizes zero the frame stops at
// 2 x 2.
INSTANTIATE_TEST_SUITE_P(
    Zennik, FamilyWrite,
    ::testing::Values(
        FamilyCase{"ResetWithoutSoftwareResetChangesNothing", kZennik, 81, {}, "RESET", 0x2, {0x4, 0x4}, {}},
        FamilyCase{"SoftwareReset", kZennik, 81, {{"ACTIVE_X_NUM", 4001}}, "RESET", 0x1, {0x43, 0x43},
                   {4136, 3036, 0, 0}},
        FamilyCase{"WidthRoundsUpToEight", kZennik, 81, {}, "ACTIVE_X_NUM", 4001, {0x1, 0x1}, {4136, 3036, 0, 0}},
        FamilyCase{"BinnedBlackColumnsCountOnce", kZennik, 81, {}, "ARRAY_CONTROL_MODE", 0x3, {0x1, 0x1},
                   {4064, 3036, 0, 0}},
        FamilyCase{"UnbinnedBlackColumnsCountTwice", kZennik, 94, {}, "ACTIVE_Y_NUM", 3000, {0, 0}, {4128, 3036, 0, 0}},
        FamilyCase{"ComponentsOnlyRefreshTheFacts", kZennik, 81, {}, "FRAME_COMPONENT2", 0x10, {0, 0}, {}},
        FamilyCase{"SmallestFrame", kZennik, 81, {{"ACTIVE_X_NUM", 0}, {"ROW_COMPONENT1", 0}, {"FRAME_COMPONENT1", 0},
                   {"FRAME_COMPONENT2", 0}, {"FRAME_COMPONENT3", 0}}, "ACTIVE_Y_NUM", 0, {0x1, 0x1}, {2, 2, 0, 0}},
        FamilyCase{"OtherRegister", kZennik, 81, {}, "RRR_MODE", 1, {0, 0}, {}}),
    caseName);

class Zennik : public WriteCaseRig {
  protected:
    void SetUp() override
    {
        choose(kZennik, 81);
        WriteCaseRig::SetUp();
    }
};

// Rows follow from the components: 8 + 16 = 24 starts the active rows, 24 + 3000 = 3024 ends them,
// and 6 more give 3030. The left column region is empty, 0 to 0.
TEST_F(Zennik, BlackRegionsFollowTheComponents)
{
    EXPECT_EQ(write2("FRAME_COMPONENT2", 0x6), (Answers{0, 0}));
    // R1 8, O1 16, O2 6, active 4000 x 3000, 16 black columns unbinned
    EXPECT_EQ(std::vector<int32_t>(record.optical_black, record.optical_black + 8),
              (std::vector<int32_t>{8, 3024, 24, 3030, 0, 4000, 0, 4064}));
    EXPECT_EQ(record.gb_b_swap, 1);
    EXPECT_EQ(record.serial_interface, 0);
}

TEST_F(Zennik, ReceiverFollowsTheBinningMode)
{
    for (auto [binning, lanes] : {std::pair{3u, 0x10000004u}, {1u, 8u}}) {
        // Cleared on each pass so that the checks see this write alone. As write2 runs both
        // phases, a single recorded value means only one of them set the receiver.
        gRig.modes.clear();
        write2("ARRAY_CONTROL_MODE", binning);
        EXPECT_EQ(modeValues(MI_RX_LANES), std::vector<mi_u32>{lanes});
        ASSERT_FALSE(gRig.modes.empty());
        // The receiver type must be the last mode set, after lanes, mode and bit depth.
        EXPECT_EQ(gRig.modes.back(), (ModeSet{MI_RX_TYPE, MI_RX_WEXLAN}));
        EXPECT_EQ(modeValues(MI_RX_MODE), std::vector<mi_u32>{MI_RX_WEXLAN_DSLR});
        EXPECT_EQ(modeValues(MI_RX_BIT_DEPTH), std::vector<mi_u32>{14});
    }
    gRig.modes.clear();
    write2("ACTIVE_X_NUM", 3000);
    EXPECT_TRUE(gRig.modes.empty()) << "an active-size write leaves the receiver";
}

// Bit 0 of RESET blocks streaming; 0x2 without it does not.
TEST_F(Zennik, MayStreamUnlessHeldInSoftwareReset)
{
    set("RESET", 0x1);
    cam->sensor->sensor_type = 83;
    EXPECT_EQ(misc_play_capable(cam), 0);
    set("RESET", 0x2);
    EXPECT_EQ(misc_play_capable(cam), 1);
}

} // namespace
