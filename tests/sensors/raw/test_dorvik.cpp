// The LVDS sensor of the older register map and its stereo form: sizes of
// both generations of the read-mode register, the depth of the compression
// settings, the stereo layouts and the link test of the sync register.
#include "write_case_rig.h"

#include "sensors/raw/dorvik.h"

#include "devicelib/mi_imagetypes.h"

namespace {

// The first two descriptions are run as part 13, the stereo one as part 28.
const char *const kV2 = "nv1130_v2.sdat";
const char *const kV3 = "nv1130_v3.sdat";
const char *const kST = "nv1280_stereo.sdat";
constexpr mi_u32 kDarkCols = 0x0280; // shown and read
constexpr mi_u32 kDarkRows = 0x0140;

// The column register holds the width less one: 1279 means 1280, binned by 2 to 640, plus 8 dark
// columns gives 648. Stereo side by side doubles that to 1296, and the separator adds 2 for 1298.
// For rows, 1024 / 2 plus 2 dark rows gives 514, while scan mode 1 halves the binned 512 again to
// 256. An empty last entry means no push. Part 13 reports its size on leaving reset, the stereo
// part on entering it.
INSTANTIATE_TEST_SUITE_P(
    Dorvik, FamilyWrite,
    ::testing::Values(
        FamilyCase{"DarkColumnsBinnedBy2", kV3, 13, {{"READ_MODE_REG", kDarkCols | 0x4}}, "COL_WINDOW_SIZE_REG", 1279,
                   {0x1, 0x1}, {648, 0, 0, 0}},
        FamilyCase{"DarkColumnsBinnedBy2SeparateBits", kV2, 13, {{"READ_MODE_REG", kDarkCols | 0x4}},
                   "COL_WINDOW_SIZE_REG", 1279, {0x1, 0x1}, {648, 0, 0, 0}},
        FamilyCase{"BinBy2WinsOverBy4", kV2, 13, {}, "READ_MODE_REG", 0x000C, {0x1, 0x1}, {640, 0, 0, 0}},
        FamilyCase{"BinRow3UsesTwoDarkRows", kV3, 13, {}, "READ_MODE_REG", kDarkRows | 0x3, {0x1, 0x1},
                   {0, 514, 0, 0}},
        FamilyCase{"ScanMode3HalvesWithoutBinning", kV3, 13, {{"READ_MODE_REG", 0x1}}, "CONTROL_MODE_REG", 0x38,
                   {0x1, 0x1}, {0, 512, 0, 0}},
        FamilyCase{"ScanMode1HalvesTheBinnedRows", kV3, 13, {{"READ_MODE_REG", 0x1}}, "CONTROL_MODE_REG", 0x18,
                   {0x1, 0x1}, {0, 256, 0, 0}},
        FamilyCase{"TenBitCompression", kV2, 13, {{"DATA_COMPRESSION", 0}}, "DATA_COMPRESSION", 3, {0x1, 0x1},
                   {0, 0, 10, 0}},
        FamilyCase{"EightBitsOnTheSecondGeneration", kV2, 13, {}, "DATA_COMPRESSION", 0, {0x21, 0x21},
                   {0, 0, 8, 0}},
        FamilyCase{"LeavingSoftReset", kV3, 13, {{"RESET_REG", 1}}, "RESET_REG", 0, {0x45, 0x45},
                   {1280, 1024, 10, 0}},
        FamilyCase{"EnteringSoftReset", kV3, 13, {}, "RESET_REG", 1, {0x2, 0x2}, {}},
        FamilyCase{"UnchangedWindow", kV3, 13, {}, "ROW_WINDOW_SIZE_REG", 1024, {0, 0}, {}},
        FamilyCase{"UnchangedReadMode", kV3, 13, {{"READ_MODE_REG", 0x5}}, "READ_MODE_REG", 0x5, {0, 0}, {}},
        FamilyCase{"UnchangedCompression", kV3, 13, {}, "DATA_COMPRESSION", 2, {0, 0}, {}},
        FamilyCase{"UnchangedReset", kV3, 13, {}, "RESET_REG", 0, {0, 0}, {}},
        FamilyCase{"StereoSideBySide", kST, 28, {{"READ_MODE_REG", kDarkCols | 0x4}, {"OUTPUT_DATA_SELECT", 0}},
                   "COL_WINDOW_SIZE_REG", 1279, {0x1, 0x1}, {1296, 0, 0, 0}},
        FamilyCase{"StereoWithSeparator", kST, 28, {{"READ_MODE_REG", kDarkCols | 0x4}, {"OUTPUT_DATA_SELECT", 3}},
                   "COL_WINDOW_SIZE_REG", 1279, {0x1, 0x1}, {1298, 0, 0, 0}},
        FamilyCase{"StereoOutputOfBoth", kST, 28, {}, "OUTPUT_DATA_SELECT", 0, {0x1, 0x1}, {2560, 1024, 16, 0}},
        FamilyCase{"StereoOutputOfOne", kST, 28, {{"OUTPUT_DATA_SELECT", 0}}, "OUTPUT_DATA_SELECT", 2, {0x1, 0x1},
                   {1280, 1024, 10, 0}},
        FamilyCase{"StereoEnteringReset", kST, 28, {}, "RESET_REG", 1, {0x45, 0x45}, {1280, 1024, 0, 0}},
        FamilyCase{"StereoLeavingReset", kST, 28, {{"RESET_REG", 1}}, "RESET_REG", 0, {0, 0}, {}},
        FamilyCase{"StereoIgnoresCompression", kST, 28, {}, "DATA_COMPRESSION", 0, {0, 0}, {}},
        FamilyCase{"StereoIgnoresLvdsSync", kST, 28, {}, "LVDS_INTERNAL_SYNC", 1, {0, 0}, {}}),
    caseName);

using Dorvik = FamilyLater;

TEST_F(Dorvik, TestPhaseOfLeavingResetChangesNothing)
{
    on(kV3, 13);
    set("RESET_REG", 1);
    // 7 is a marker that the refresh would overwrite, so it shows whether the record was touched.
    record.bayer_pattern = 7;
    const mi_u32 type = cam->sensor->image_type;
    _mi_reg_data_t *r = reg("RESET_REG");
    // The hook is called directly and nothing is written to RESET_REG: the step from 1 to 0 exists
    // only in the arguments. The test-only call must give the same flags as the real one without
    // pushing a size or touching the image type or the record.
    EXPECT_EQ(misc_regControl(&record, r, 1, 0, r->mask, 1), 0x45u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(cam->sensor->image_type, type);
    EXPECT_EQ(record.bayer_pattern, 7);
    EXPECT_EQ(misc_regControl(&record, r, 1, 0, r->mask, 0), 0x45u);
    EXPECT_EQ(record.bayer_pattern, 2) << "column 31 is odd, row 12 even: a refresh follows the write";
}

TEST_F(Dorvik, CachedDarkRowsCountBinRow3AsBinningBy2)
{
    on(kV3, 13);
    set("READ_MODE_REG", kDarkRows | 0x3);
    // For this same setting the hook's frame height counts 2 dark rows, as BinRow3UsesTwoDarkRows
    // shows, while get_dark_rows answers 3. The two results are not interchangeable.
    EXPECT_EQ(get_dark_rows(cam), 3);
    set("READ_MODE_REG", kDarkRows | 0x2);
    EXPECT_EQ(get_dark_rows(cam), 2);
}

TEST_F(Dorvik, FirstGenerationSendsEightBitsAndOneLeavesTheDepth)
{
    on(kV2, 13);
    // Set after on(), which attaches the camera whose version is changed here.
    cam->sensor->version = 1;
    // The second generation answers 0x21 for this same write, in EightBitsOnTheSecondGeneration;
    // here 0x21 belongs to the value 1, which pushes a depth of 0 and so leaves it alone.
    EXPECT_EQ(write2("DATA_COMPRESSION", 0), (Answers{0x1, 0x1}));
    EXPECT_EQ(gRig.pushes.back(), (RigPush{0, 0, 8, 0}));
    EXPECT_EQ(write2("DATA_COMPRESSION", 1), (Answers{0x21, 0x21}));
    EXPECT_EQ(gRig.pushes.back(), (RigPush{0, 0, 0, 0}));
}

TEST_F(Dorvik, SyncAnswersByTheBoardsLink)
{
    on(kV3, 13);
    for (auto [status, flags] : {std::pair{0x03u, 0x4u}, {0x05u, 0x2u}}) {
        // The board's status has to be in place before the write, since the hook's answer depends
        // on it. The sync register then goes back to 0, so that each round writes a real change
        // from 0 to 1.
        bus.devices[0x40][1] = status;
        set("LVDS_INTERNAL_SYNC", 0);
        EXPECT_EQ(write2("LVDS_INTERNAL_SYNC", 1), (Answers{flags, flags})) << status;
    }
    // The status is still 0x05, which gave 0x2 for switching on; switching off answers 0x4
    // regardless.
    EXPECT_EQ(write2("LVDS_INTERNAL_SYNC", 0), (Answers{0x4, 0x4}));
}

TEST_F(Dorvik, StereoOutputChoosesTheImageType)
{
    on(kST, 28);
    // Value 0 puts out both pictures and selects the stereo type; value 1 returns to the plain
    // 10-bit type, so the type has to follow in both directions.
    write2("OUTPUT_DATA_SELECT", 0);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_STEREO));
    write2("OUTPUT_DATA_SELECT", 1);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10));
}

} // namespace
