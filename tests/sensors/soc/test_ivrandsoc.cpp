// The VGA sensor with an on-chip processor: frames of the processed and the
// bypass outputs under skipping, decimation and zoom, the hook's answers,
// and the guard against a processed size below the border.
#include "../raw/write_case_rig.h"

#include "sensors/soc/ivrandsoc.h"

#include "sensorlib/misc_geometry.h"

#include "devicelib/mi_imagetypes.h"

namespace {

const char *const kSoc = "nv1100_ivrandsoc.sdat";
// Bit 0 of FORMAT_CONTROL. The ten-bit bypass row writes 0x2 instead, so the two bypass outputs
// are told apart by their bit.
constexpr mi_u32 kBypass8 = 0x1;

// The raw program holds the family tables' own check.
class SocWrite : public FamilyWrite {};

TEST_P(SocWrite, AnswersAndPushes)
{
    run(GetParam());
}

// The sizes follow from a 640 by 480 frame. Decimation by 4 in bypass gives 640 / 4 = 160 columns,
// and with dark columns (640 + 8) / 4 = 162. Dark rows give 480 + 4 = 484. Skipping in processed
// output halves the size and loses a border of 4: 640 / 2 - 4 = 316 and 480 / 2 - 4 = 236. Bit 15
// of the decimator size freezes it, so 0x8000 | 320 answers zero where plain 320 does not.
INSTANTIATE_TEST_SUITE_P(
    IvrandSoc, SocWrite,
    ::testing::Values(
        FamilyCase{"BypassDecimatedBy4", kSoc, 10, {{"FORMAT_CONTROL", kBypass8}, {"ZOOM_MODE_REG", 0x20},
                   {"COL_WINDOW_SIZE_REG", 600}}, "COL_WINDOW_SIZE_REG", 639, {0x1, 0x1}, {160, 0, 0, 0}},
        FamilyCase{"BypassDecimatedBy4WithDarkColumns", kSoc, 10, {{"FORMAT_CONTROL", kBypass8},
                   {"ZOOM_MODE_REG", 0x20}, {"ROW_NOISE_CONTROL_REG", 0x800}, {"COL_WINDOW_SIZE_REG", 600}},
                   "COL_WINDOW_SIZE_REG", 639, {0x1, 0x1}, {162, 0, 0, 0}},
        FamilyCase{"BypassDarkRows", kSoc, 10, {{"FORMAT_CONTROL", kBypass8}}, "READ_MODE_REG", 0x80, {0x1, 0x1},
                   {0, 484, 0, 0}},
        FamilyCase{"ProcessedColumnSkip", kSoc, 10, {}, "READ_MODE_REG", 0x4, {0x1, 0x1}, {316, 0, 0, 0}},
        FamilyCase{"DecimatorSize", kSoc, 10, {{"HORIZ_ZOOM_DECIMATION", 400}}, "HORIZ_SIZE_DECIMATION", 320,
                   {0x1, 0x1}, {320, 480, 0, 0}},
        FamilyCase{"DecimatorOutsideTheWindow", kSoc, 10, {}, "HORIZ_SIZE_DECIMATION", 320, {0x11, 0x11},
                   {320, 480, 0, 0}},
        FamilyCase{"FrozenDecimator", kSoc, 10, {}, "HORIZ_SIZE_DECIMATION", 0x8000 | 320, {0, 0}, {}},
        FamilyCase{"DecimatorInBypass", kSoc, 10, {{"FORMAT_CONTROL", kBypass8}}, "VERT_SIZE_DECIMATION", 240,
                   {0, 0}, {}},
        FamilyCase{"DecimationWhileProcessing", kSoc, 10, {}, "ZOOM_MODE_REG", 0x20, {0x10, 0x10}, {}},
        FamilyCase{"TwoDecimationsInBypass", kSoc, 10, {{"FORMAT_CONTROL", kBypass8}}, "ZOOM_MODE_REG", 0x30,
                   {0x21, 0x21}, {160, 120, 0, 0}},
        FamilyCase{"ZoomBy4WhileProcessing", kSoc, 10, {}, "ZOOM_MODE_REG", 0x2, {0x20, 0x20}, {}},
        FamilyCase{"ResetReleased", kSoc, 10, {{"RESET_REG", 1}}, "RESET_REG", 0, {0x45, 0x45}, {640, 480, 0, 2}},
        FamilyCase{"ResetHeld", kSoc, 10, {}, "RESET_REG", 1, {0x2, 0x2}, {}},
        FamilyCase{"SoftResetHeld", kSoc, 10, {}, "SOFT_RESET", 1, {0x2, 0x2}, {}},
        FamilyCase{"TenBitBypass", kSoc, 10, {}, "FORMAT_CONTROL", 0x2, {0x1, 0x1}, {640, 480, 0, 2}},
        FamilyCase{"BackToProcessingWhileSkipping", kSoc, 10, {{"FORMAT_CONTROL", kBypass8}, {"READ_MODE_REG", 0xC}},
                   "FORMAT_CONTROL", 0, {0x11, 0x11}, {316, 236, 0, 2}},
        FamilyCase{"BothAddressSpaces", kSoc, 10, {}, "ADDR_SPACE_SEL", 0x5, {0x20, 0x20}, {}},
        FamilyCase{"OneAddressSpace", kSoc, 10, {}, "ADDR_SPACE_SEL", 0x1, {0, 0}, {}},
        FamilyCase{"ChipDisabled", kSoc, 10, {}, "CHIP_ENABLE_REG", 0, {0x2, 0x2}, {}}),
    caseName);

// Fixture for what a table row cannot express: sensor state planted before the write, fields of
// the record checked after it, or several writes in one test.
class IvrandSoc : public WriteCaseRig {
  protected:
    void SetUp() override
    {
        // The data file is chosen before the rig's own SetUp runs; keep this order.
        choose(kSoc, 10);
        WriteCaseRig::SetUp();
    }
};

TEST_F(IvrandSoc, ReleasedResetResetsTheZoom)
{
    set("RESET_REG", 1);
    // A stale zoom of 4 is planted, so the 1 found afterwards can only come from releasing the
    // reset.
    cam->sensor->zoom = 4;
    EXPECT_EQ(write2("RESET_REG", 0), (Answers{0x45, 0x45}));
    EXPECT_EQ(cam->sensor->zoom, 1u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR));
    // The release also puts the luma clip limits at 16 and 240.
    EXPECT_EQ(record.luma_clip_lo, 0x10);
    EXPECT_EQ(record.luma_clip_hi, 0xF0);
}

TEST_F(IvrandSoc, LaterMapsNeitherDecimateNorZoomBy4)
{
    // The same kind of register settings as in the decimation rows above, but with another chip
    // version, for which neither the decimation nor the zoom by 4 may take effect.
    cam->sensor->version = 2;
    set("FORMAT_CONTROL", kBypass8);
    set("ZOOM_MODE_REG", 0x22); // decimate by 4, zoom by 4
    EXPECT_EQ(get_dec_skip(cam), 0);
    EXPECT_EQ(write2("ROW_NOISE_CONTROL_REG", 0x800), (Answers{0x1, 0x1}));
    // The 8 dark columns are added to the full width, 640 + 8 = 648; with decimation this would
    // have been 162, as in the table.
    EXPECT_EQ(gRig.pushes.back(), (RigPush{648, 480, 0, 1}));
    EXPECT_EQ(cam->sensor->zoom, 1u);
}

// With column skipping a decimator width of 4 comes to 4 / 2 - 4 = -2. The pushed size must then
// be 0, not a negative number or a huge one from unsigned wrap-around.
TEST_F(IvrandSoc, ProcessedSizeBelowTheBorderCountsAsNothing)
{
    set("READ_MODE_REG", 0x4);
    set("HORIZ_SIZE_DECIMATION", 4);
    set("COL_WINDOW_SIZE_REG", 600);
    // Only bit 0x10 of the answer matters here, so the other bits are masked out.
    EXPECT_EQ(write2("COL_WINDOW_SIZE_REG", 639).after & 0x10, 0x10u);
    // ASSERT, because back() on an empty vector is undefined.
    ASSERT_EQ(gRig.pushes.size(), 1u);
    EXPECT_EQ(gRig.pushes.back(), (RigPush{0, 0, 0, 0}));
}

TEST_F(IvrandSoc, BypassOnTheOldestBoardIsRefused)
{
    cam->product_id = MI_PALLET_1;
    // A refusal answers 0x8 and leaves no trace: no size is pushed and the image type stays YCbCr.
    EXPECT_EQ(write2("FORMAT_CONTROL", kBypass8), (Answers{0x8, 0x8}));
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR));
}

// 0xC sets both skip bits, 0x4 just one. context_b drops to 0 only for the pair and must return to
// 1 as soon as one direction reads in full again.
TEST_F(IvrandSoc, SkippingBothWaysIsTheViewfinder)
{
    write2("READ_MODE_REG", 0xC);
    EXPECT_EQ(record.context_b, 0);
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
    write2("READ_MODE_REG", 0x4);
    EXPECT_EQ(record.context_b, 1);
}

TEST_F(IvrandSoc, MayStreamOutOfBothResetsWithTheChipEnabled)
{
    EXPECT_EQ(misc_play_capable(cam), 1);
    // Each reset is put back to 0 before the next is raised, so the second pass shows that
    // SOFT_RESET alone is enough to forbid streaming.
    for (const char *reset : {"RESET_REG", "SOFT_RESET"}) {
        set(reset, 1);
        EXPECT_EQ(misc_play_capable(cam), 0) << reset;
        set(reset, 0);
    }
    set("CHIP_ENABLE_REG", 0);
    set("CONTROL_MODE_REG", 0);
    EXPECT_EQ(misc_play_capable(cam), 0);
}

} // namespace
