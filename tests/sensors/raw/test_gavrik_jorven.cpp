// The mode-table sensors: the frame of each mode, the descrambler inputs
// the modes carry, JORVEN's measured height, the trigger width that follows
// the exposure in the full mode, and the answer for a mode the tables lack.
#include "write_case_rig.h"

#include "sensors/raw/gavrik_jorven.h"

#include "devicelib/mi_modes.h"

#include <vector>

namespace {

const char *const kGavrik = "nv1580_gavrik.sdat";
const char *const kJorven = "nv2130_jorven.sdat";

// The pair after the written value holds two answers, first the test phase's and then the write's.
// In JorvenModeOutsideTheTable the test phase still sees a valid mode and answers 0x1, while the
// write itself adds 0x20, the answer for a mode without a table entry. The pre-flash modes are a
// third as wide as the full frame: 4320 / 3 = 1440 on GAVRIK and 4752 / 3 = 1584 on JORVEN.
INSTANTIATE_TEST_SUITE_P(
    ModeTable, FamilyWrite,
    ::testing::Values(
        FamilyCase{"GavrikHiSpeed", kGavrik, 58, {}, "NEXT_MODE", 7, {0, 0}, {4320, 544, 0, 0}},
        FamilyCase{"GavrikPreFlash", kGavrik, 58, {}, "NEXT_MODE", 2, {0, 0}, {1440, 84, 0, 0}},
        FamilyCase{"GavrikResetLoadsTheMode", kGavrik, 58, {{"NEXT_MODE", 1}}, "RESET", 0x2, {0x43, 0x43},
                   {4320, 1136, 0, 0}},
        FamilyCase{"GavrikResetWithoutModeControl", kGavrik, 58, {{"NEXT_MODE", 1}}, "RESET", 0x1, {0x4, 0x4}, {}},
        FamilyCase{"GavrikModeOutsideTheTable", kGavrik, 58, {}, "NEXT_MODE", 9, {0, 0}, {}},
        FamilyCase{"GavrikResetIntoNoMode", kGavrik, 58, {{"NEXT_MODE", 9}}, "RESET", 0x2, {0x20, 0x20}, {}},
        FamilyCase{"JorvenMeasuresItsHeight", kJorven, 113, {}, "NEXT_MODE", 0, {0x1, 0x1}, {4752, 3100, 0, 0}},
        FamilyCase{"JorvenTimingWrite", kJorven, 113, {}, "TIMING_W1_L", 0x0C, {0x1, 0x1}, {4752, 3148, 0, 0}},
        FamilyCase{"JorvenPreFlash", kJorven, 113, {}, "NEXT_MODE", 5, {0x1, 0x1}, {1584, 3100, 0, 0}},
        FamilyCase{"JorvenReset", kJorven, 113, {}, "RESET", 0x2, {0x43, 0x43}, {4752, 3100, 0, 0}},
        // the test phase reads the chip's mode, still the old one
        FamilyCase{"JorvenModeOutsideTheTable", kJorven, 113, {}, "NEXT_MODE", 9, {0x1, 0x21}, {}},
        FamilyCase{"JorvenOtherRegister", kJorven, 113, {}, "TIMING_W2_L", 0x0D, {0, 0}, {}}),
    caseName);

// The accessors copy fixed-length arrays out of the record, so a comparison covers every element
// and a copy taken earlier stays as it was while the record changes. The lengths are part of the
// contract: 9 rows, 14 inner values (7 pairs), 4 outer values (2 pairs) and 4 rectangle corners.
class ModeTable : public FamilyLater {
  protected:
    std::vector<int32_t> rows() const { return {record.gavrik_rows, record.gavrik_rows + 9}; }
    std::vector<int32_t> inner() const { return {record.gavrik_inner, record.gavrik_inner + 14}; }
    std::vector<int32_t> outer() const { return {record.gavrik_outer, record.gavrik_outer + 4}; }
    std::vector<int32_t> active() const { return {record.active_area_rect, record.active_area_rect + 4}; }
};

TEST_F(ModeTable, GavrikModesCarryTheDescramblerInputs)
{
    on(kGavrik, 58);
    write2("NEXT_MODE", 0);
    EXPECT_EQ(record.mode_index, 0);
    EXPECT_EQ(record.gavrik_mode, 1);
    // The nine positions lie 240 rows apart: 1303 + 8 * 240 = 3223.
    EXPECT_EQ(rows(), (std::vector<int32_t>{1303, 1543, 1783, 2023, 2263, 2503, 2743, 2983, 3223}));
    std::vector<int32_t> pairA;
    // The same pair seven times gives the 14 values that inner() returns.
    for (int i = 0; i < 7; ++i)
        pairA.insert(pairA.end(), {1143, 2940});
    EXPECT_EQ(inner(), pairA);
    EXPECT_EQ(outer(), (std::vector<int32_t>{603, 3480, 603, 3480}));
    // Rectangles are first column, first row, last column, last row, with both ends included: rows
    // 916 to 3627 are 2712 rows.
    EXPECT_EQ(active(), (std::vector<int32_t>{36, 916, 4043, 3627}));
    EXPECT_EQ(record.optical_black[1], -1);
    EXPECT_EQ(record.optical_black[7], -1);
    // a mode without positions turns repair off and keeps the pairs
    write2("NEXT_MODE", 2);
    // Only the first position becomes -1 and the second keeps its old value, so a reader must look
    // at element 0 before it uses the others.
    EXPECT_EQ(record.gavrik_rows[0], -1);
    EXPECT_EQ(record.gavrik_rows[1], 1543);
    EXPECT_EQ(outer(), (std::vector<int32_t>{603, 3480, 603, 3480}));
    // gavrik_mode stays that of mode 0 while mode_index moves on to 2, so the two may disagree
    // after such a mode.
    EXPECT_EQ(record.gavrik_mode, 1);
    EXPECT_EQ(record.mode_index, 2);
}

TEST_F(ModeTable, ModeOutsideTheTablesWritesNothing)
{
    on(kGavrik, 58);
    write2("NEXT_MODE", 3);
    // Mode 3 has filled the record by now, which gives the failed calls below something to spoil.
    const std::vector<int32_t> before = rows();
    set("NEXT_MODE", 9);
    // The outputs start at -1, which shows that the failing call leaves mode and width alone.
    int mode = -1, width = -1, height = -1;
    EXPECT_EQ(_compute_dimensions_GAVRIK(&record, &mode, &width, &height), 0x20u);
    EXPECT_EQ(_getColorpipeRelated_GAVRIK(&record), 0x20u);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(width, -1);
    // The record still describes mode 3 as a whole: its index, its gavrik_mode of 2 and its rows.
    EXPECT_EQ(record.mode_index, 3);
    EXPECT_EQ(record.gavrik_mode, 2);
    EXPECT_EQ(rows(), before);
}

TEST_F(ModeTable, JorvenRectanglesSpanTheMeasuredRowsAndTheCacheModeStays)
{
    on(kJorven, 113);
    // Both cache settings are tried because the check at the end of the loop is that the write
    // leaves the setting as it found it.
    for (mi_u32 cacheMode : {1u, 0u}) {
        useCache(cacheMode);
        write2("NEXT_MODE", 3);
        // The last row is the measured height less one: 3100 - 1 = 3099.
        EXPECT_EQ(active(), (std::vector<int32_t>{9, 96, 4628, 3099}));
        EXPECT_EQ(record.gavrik_mode, 0);
        EXPECT_EQ(rows()[0], 225);
        // 7 is neither cache setting, so a query that left the variable unwritten would fail the
        // comparison.
        mi_u32 now = 7;
        mi_getMode(cam, MI_USE_REG_CACHE, &now);
        EXPECT_EQ(now, cacheMode);
    }
}

TEST_F(ModeTable, JorvenPhaseFollowsTheColumnStart)
{
    on(kJorven, 113);
    // 0x07 is an odd start column and gives pattern 1. The mode write that follows must not set it
    // back.
    EXPECT_EQ(write2("X_ADDR_START_", 0x07), (Answers{0, 0}));
    EXPECT_EQ(record.bayer_pattern, 1);
    write2("NEXT_MODE", 1);
    EXPECT_EQ(record.bayer_pattern, 1);
}

TEST_F(ModeTable, ReceiverSetUpInItsOrder)
{
    on(kJorven, 113);
    // Forgets the modes recorded earlier, so the list holds this write's settings alone.
    gRig.modes.clear();
    write2("NEXT_MODE", 1);
    const std::vector<ModeSet> expected = {
        {MI_RX_EMBEDDED_DATA, 0}, {MI_RX_LANES, 24},      {MI_RX_BIT_DEPTH, 12},       {MI_RX_MODE, MI_RX_WEXLAN_S},
        {MI_RX_SYNC_CODE, 0x9111}, {MI_RX_MSB_FIRST, 1}, {MI_RX_TYPE, MI_RX_WEXLAN}};
    std::vector<ModeSet> rx;
    // The filter relies on the receiver's constants lying between MI_RX_TYPE and MI_RX_MSB_FIRST.
    // It keeps the recorded order, so the comparison checks order and count as well as values,
    // with MI_RX_TYPE last.
    for (const ModeSet &m : gRig.modes)
        if (m.mode >= MI_RX_TYPE && m.mode <= MI_RX_MSB_FIRST)
            rx.push_back(m);
    EXPECT_EQ(rx, expected);
}

// The optical-black rectangle: GAVRIK's from its table, JORVEN's columns
// from its table and rows from its measured geometry (rows 96 to 3099 here).
struct BlackCase {
    const char *name;
    const char *fixture;
    mi_u32 part, mode;
    // Both ends count, as in active(): on JORVEN the last column is 4751 in a frame 4752 wide.
    std::vector<int32_t> rect;
};

void PrintTo(const BlackCase &c, std::ostream *os)
{
    *os << c.name;
}

class OpticalBlack : public ModeTable, public ::testing::WithParamInterface<BlackCase> {};

TEST_P(OpticalBlack, FollowsTheMode)
{
    on(GetParam().fixture, GetParam().part);
    write2("NEXT_MODE", GetParam().mode);
    EXPECT_EQ(std::vector<int32_t>(record.optical_black_rect, record.optical_black_rect + 4), GetParam().rect);
}

// The pre-flash rectangles are the full ones at a third of the columns: 4056 / 3 = 1352 and 4104 /
// 3 - 1 = 1367 on GAVRIK.
INSTANTIATE_TEST_SUITE_P(
    Modes, OpticalBlack,
    ::testing::Values(BlackCase{"GavrikFullResolution", kGavrik, 58, 0, {4056, 916, 4103, 3627}},
                      BlackCase{"GavrikHdtvRowsPastTheActiveArea", kGavrik, 58, 1, {4056, 16, 4103, 1137}},
                      BlackCase{"GavrikPreFlashB", kGavrik, 58, 2, {1352, 24, 1367, 203}},
                      BlackCase{"GavrikHd60RowsBelowTheActiveArea", kGavrik, 58, 4, {4056, 32, 4103, 2271}},
                      BlackCase{"JorvenFullResolution", kJorven, 113, 0, {4635, 96, 4751, 3099}},
                      BlackCase{"JorvenHdtv", kJorven, 113, 3, {4680, 96, 4751, 3099}},
                      BlackCase{"JorvenPreFlashB", kJorven, 113, 6, {1560, 96, 1583, 3099}}),
    [](const auto &info) { return std::string(info.param.name); });

struct TriggerCase {
    const char *fixture;
    mi_u32 part;
    bool follows;
};

class TriggerWidth : public ModeTable, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerWidth, TestPhaseOfAnExposureWrite)
{
    on(GetParam().fixture, GetParam().part);
    record.exposure = 0.0001;
    // A marker value: the test asks only whether the call replaced it, not what the new width is.
    record.trigger_width = -5;
    _mi_reg_data_t *r = reg("COARSE_INTEGRATION_TIME");
    // The hook is called directly with its last argument 1, the test phase. It answers 0 for both
    // sensors, so the trigger width is the only difference seen.
    EXPECT_EQ(misc_regControl(&record, r, 0x40, 0x41, r->mask, 1), 0u);
    EXPECT_EQ(record.trigger_width != -5, GetParam().follows);
}

INSTANTIATE_TEST_SUITE_P(Sensors, TriggerWidth,
                         ::testing::Values(TriggerCase{kGavrik, 58, true}, TriggerCase{kJorven, 113, false}));

TEST_F(ModeTable, MayStream)
{
    on(kJorven, 113);
    // Only the first element spells out std::pair, which fixes the element type for the bare
    // braces after it. The value 0x4 may stream, while adding bit 0 or clearing everything stops
    // it.
    for (auto [reset, may] : {std::pair{0x4u, 1}, {0x5u, 0}, {0x0u, 0}}) {
        set("RESET_REGISTER", reset);
        EXPECT_EQ(misc_play_capable(cam), may) << reset;
    }
}

} // namespace
