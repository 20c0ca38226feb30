// The two-context raw family: the sizes its read modes, dark lines, border
// and zoom give, which context a write may change, and its still switch.
#include "bexmor_rig.h"

#include "sensors/raw/bexmor.h"

#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include <string>

namespace {

class Bexmor : public BexmorRig {
  protected:
    mi_u32 part() const override { return 15; }
};

struct SizeCase {
    const char *name;
    std::vector<std::pair<const char *, mi_u32>> before; // set through the library
    const char *reg;
    mi_u32 value;
    unsigned flags;
    // Width, height and depth come first. A 0 marks a value the write leaves alone, except in
    // ZeroHeight, where the height itself is 0.
    RigPush last;
};

class Size : public Bexmor, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Size, FollowsTheActiveReadMode)
{
    const SizeCase &c = GetParam();
    // These go in before the tested write because the hook sizes the frame from several registers,
    // not just from the one being written.
    for (const auto &[name, v] : c.before)
        set(name, v);
    EXPECT_EQ(apply(c.reg, c.value), c.flags);
    ASSERT_FALSE(gRig.pushes.empty());
    EXPECT_EQ(gRig.pushes.back(), c.last);
}

constexpr mi_u32 kShowDarkColsAndTop = 0x0200 | 0x0400 | 0x0080;

// The full window is 1600 by 1200. Skipping by 4 leaves 1600 / 4 = 400 columns, and binning on top
// halves both sides to 200 by 600. Sums such as 26 + 1600 keep the dark columns or rows apart from
// the picture. The extra-reset bit 0x8000 adds 2 rows to the bottom dark rows, 10 instead of 8. In
// the context case the skip still comes from READ_MODE_A although READ_MODE_B is written.
INSTANTIATE_TEST_SUITE_P(
    Geometry, Size,
    ::testing::Values(SizeCase{"FullWindow", {{"ROW_WINDOW_SIZE_REG", 1000}}, "ROW_WINDOW_SIZE_REG", 1200, 0x1,
                               {0, 1200, 0, 0}},
                      SizeCase{"ColumnSkipBy4", {}, "READ_MODE_A", 0x11, 0x1, {400, 0, 0, 0}},
                      SizeCase{"ColumnSkipAndBinning", {}, "READ_MODE_A", 0x51, 0x1, {200, 600, 0, 0}},
                      SizeCase{"OverSizedAddsTrimAndWideDarkColumns",
                               {{"DARK_ROWS_COLS_REG", kShowDarkColsAndTop}},
                               "READ_MODE_B",
                               0x100,
                               0x1,
                               {26 + 1600, 1 + 4 + 1200, 0, 0}},
                      SizeCase{"BorderOnBothSides",
                               {{"DARK_ROWS_COLS_REG", kShowDarkColsAndTop}},
                               "READ_MODE_B",
                               0x300,
                               0x1,
                               {22 + 1600 + 8, 1 + 1200 + 8, 0, 0}},
                      SizeCase{"TopDarkRowsExtraAndBinned",
                               {{"EXTRA_RESET_REG", 0x8000}, {"READ_MODE_A", 0x40}},
                               "DARK_ROWS_COLS_REG",
                               0x0087,
                               0x1,
                               {800, 6 + 600, 0, 0}},
                      SizeCase{"BottomDarkRowsExtra",
                               {{"EXTRA_RESET_REG", 0x8000}},
                               "DARK_ROWS_BOTTOM_REG",
                               0x0187,
                               0x1,
                               {0, 10 + 1200, 0, 0}},
                      SizeCase{"BottomDarkRows", {}, "DARK_ROWS_BOTTOM_REG", 0x0187, 0x1, {0, 8 + 1200, 0, 0}},
                      SizeCase{"ContextBSkipsUseReadModeAInContextA",
                               {{"READ_MODE_A", 0x11}},
                               "READ_MODE_B",
                               0x13,
                               0x1,
                               {400, 0, 0, 0}},
                      SizeCase{"ZeroHeight", {}, "ROW_WINDOW_SIZE_REG", 0, 0x11, {0, 0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Bexmor, ReadModeAInContextBChangesNothing)
{
    set("CONTEXT_CONTROL", 0x8);
    // The same value gives a width of 400 in context A; with context B active it must neither
    // raise a flag nor push a size.
    EXPECT_EQ(apply("READ_MODE_A", 0x11), 0u);
    EXPECT_TRUE(gRig.pushes.empty());
}

TEST_F(Bexmor, ZoomSetsTheZoomFactor)
{
    EXPECT_EQ(apply("READ_MODE_B", 0x1000 | 0x0400), 0x1u);
    EXPECT_EQ(cam->sensor->zoom, 4u);
    // With 0x1000 cleared, the 0x0400 that is left no longer zooms and the factor falls back to 1.
    EXPECT_EQ(apply("READ_MODE_B", 0x0400), 0x1u);
    EXPECT_EQ(cam->sensor->zoom, 1u);
}

TEST_F(Bexmor, ColourFactsFollowTheWindowStart)
{
    // A moved window keeps its size, so no flag is raised, but the record's colour facts must
    // still be refreshed.
    EXPECT_EQ(apply("ROW_WINDOW_START_REG", 13), 0u);
    EXPECT_EQ(record.bayer_pattern, 2);
    EXPECT_EQ(record.true_black_level, 0x2A);
    // Builds on the step before: the row start is still 13, and the odd column start turns pattern
    // 2 into 3.
    EXPECT_EQ(apply("COL_WINDOW_START_REG", 31), 0u);
    EXPECT_EQ(record.bayer_pattern, 3);
}

TEST_F(Bexmor, SnapshotModeSwitchesTheContextOnce)
{
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    misc_setSnapshotMode(&record, 1, 0, 0, 0, 0, &list);
    ASSERT_EQ(list.count, 1u);
    // The snapshot call only fills the list. The switch has to be sent to the sensor here, or the
    // next call would not find context B active and would add the entry again.
    SetRegList(cam, &list);
    misc_setSnapshotMode(&record, 1, 0, 0, 0, 0, &list);
    EXPECT_EQ(list.count, 1u) << "already in context B";
    misc_setSnapshotMode(&record, 0, 0, 0, 0, 0, &list);
    // The list is not emptied between calls, so the way back to context A is the second entry,
    // with value 0.
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.items[1].value, 0u);
    misc_DestroyRegList(&list);
}

} // namespace
