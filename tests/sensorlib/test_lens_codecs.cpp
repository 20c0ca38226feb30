// The two lens-shading register codecs: number formats, names and features
// by part, write lists, and a full write and read back on fictional sensors.
#include "lens_fixture.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_lens2.h"
#include "sensorlib/misc_lens3.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Owns a write list for one scope, so a test that stops at a failed ASSERT still releases it. The
// 16 is no upper limit: some tests below queue more than a hundred entries. names() gives one
// string per entry in list order, so an index into it is also an index into the list.
struct ListGuard {
    mi_regList_t list{};
    ListGuard() { misc_CreateRegList(&list, 16); }
    ~ListGuard() { misc_DestroyRegList(&list); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (mi_u32 i = 0; i < list.count; ++i)
            out.push_back(std::string(list.items[i].reg_name) +
                          (list.items[i].bitfield_name[0] ? std::string(":") + list.items[i].bitfield_name : ""));
        return out;
    }
};

// A cleared record of order 4, which means powers 0 to 4 in both directions and 25 coefficients
// for each colour channel. Tests set what they need and can rely on the rest being zero.
std::unique_ptr<misc_polyparams_t> polyRecord()
{
    auto p = std::make_unique<misc_polyparams_t>();
    memset(p.get(), 0, sizeof *p);
    p->order = 4;
    return p;
}

// ---- polynomial number formats -------------------------------------------

struct Float16Case {
    // The code keeps the exponent plus 16 in its low five bits and ten fraction bits above them.
    // 3.0 is 1.5 x 2, so it becomes (512 << 5) + 17 = 16401, and 1.0 is just 16.
    const char *name;
    double value;
    int precision;
    int code;
    double decoded;
};

void PrintTo(const Float16Case &c, std::ostream *os)
{
    *os << c.name;
}

class PolyFloat16 : public ::testing::TestWithParam<Float16Case> {};

TEST_P(PolyFloat16, EncodesAndDecodes)
{
    const Float16Case &c = GetParam();
    auto p = polyRecord();
    // One coefficient with four different indices is enough to show a mix-up of channel or powers.
    // Both conversions accept a null control record here.
    p->coef[0][2][1][3] = c.value;
    misc_Lc3MathToRegs(nullptr, p.get(), c.precision);
    EXPECT_EQ(p->reg_coef[0][2][1][3], c.code);
    misc_Lc3RegsToMath(nullptr, p.get());
    EXPECT_DOUBLE_EQ(p->coef[0][2][1][3], c.decoded);
}

// Precision 12 keeps six of the ten fraction bits, steps of 16 / 1024. 1 / 128 is 8 / 1024, half a
// step, and rounds up to 1 / 64. 65536 would need exponent code 32, one more than five bits hold,
// so it takes the largest code. 2 to the power -17 would need a negative one and becomes zero.
INSTANTIATE_TEST_SUITE_P(Codes, PolyFloat16,
                         ::testing::Values(Float16Case{"One", 1.0, 16, 16, 1.0}, Float16Case{"Zero", 0.0, 16, 0, 0.0},
                                           Float16Case{"Three", 3.0, 16, 16401, 3.0},
                                           Float16Case{"SixBitsKept", 1.0 + 1.0 / 64, 12, 16 + (16 << 5),
                                                       1.0 + 1.0 / 64},
                                           Float16Case{"SeventhBitRoundsUp", 1.0 + 1.0 / 128, 12, 16 + (16 << 5),
                                                       1.0 + 1.0 / 64},
                                           Float16Case{"Saturates", 65536.0, 16, 0x7FFF,
                                                       (1 + 1023.0 / 1024) * 32768},
                                           Float16Case{"FlushesTiny", std::ldexp(1.0, -17), 16, 0, 0.0}));

struct Q14Case {
    const char *name;
    double gain;
    unsigned code;
};

void PrintTo(const Q14Case &c, std::ostream *os)
{
    *os << c.name;
}

class PolyQ14 : public ::testing::TestWithParam<Q14Case> {};

// Gains past the Q14 range clamp: keeping the low bits would invert them.
TEST_P(PolyQ14, OffsetBinary)
{
    EXPECT_EQ(misc_Lc3GainToQ14(GetParam().gain), GetParam().code);
}

// The code is 0x8000 plus the gain times 16384. A gain of 3 gives 0x14000, whose low 16 bits are
// 0x4000, the code of -1; the clamp to 0xFFFF prevents that.
INSTANTIATE_TEST_SUITE_P(Codes, PolyQ14,
                         ::testing::Values(Q14Case{"One", 1.0, 0xC000}, Q14Case{"Zero", 0.0, 0x8000},
                                           Q14Case{"MinusOne", -1.0, 0x4000}, Q14Case{"TooHigh", 3.0, 0xFFFF},
                                           Q14Case{"TooLow", -3.0, 0x0000}));

TEST(PolyQ14Decode, ReadsBack)
{
    EXPECT_DOUBLE_EQ(misc_Lc3Q14ToGain(0xC000), 1.0);
    EXPECT_DOUBLE_EQ(misc_Lc3Q14ToGain(0x4000), -1.0);
}

// ---- polynomial features and write lists -----------------------------------

class PolyCodec : public LensRig {};

TEST_F(PolyCodec, Part33NeedsARevision)
{
    // The last argument is the sensor version. With version 0 the part answers 8 whatever its
    // registers hold. The version can be changed in place afterwards, with no need to describe the
    // part again.
    describe(33, polyRegisters(0, false, false, false), 640, 480, 0);
    EXPECT_EQ(misc_getLc3Registers(&record, nullptr), 8);
    cam->sensor->version = 1;
    EXPECT_NE(misc_getLc3Registers(&record, nullptr), 8);
}

TEST_F(PolyCodec, Part76NamesOffsetsAndRadialTermsWrittenZero)
{
    describe(76, polyRegisters(76, true, false, false), 640, 480, 1);
    int ox = 0, oy = 0;
    _get_center_offsets(&record, &ox, &oy);
    EXPECT_EQ(ox, 32);
    EXPECT_EQ(oy, 32);
    char name[64];
    EXPECT_STREQ(_poly_reg_name(&record, name, 0, 0, 0), "P_R_P0Q0");
    EXPECT_STREQ(_center_x_name(&record), "CENTER_COLUMN");
    ASSERT_TRUE(_has_apga(&record));
    for (int selector : {0, 1}) {
        auto p = polyRecord(), current = polyRecord();
        // Both records hold the same code, so there is no difference between them to write. The
        // radial registers must be queued as 0 all the same, for either selector.
        p->reg_apga[0] = current->reg_apga[0] = 0x1234;
        ListGuard g;
        ASSERT_EQ(misc_setLc3RegList(&record, p.get(), current.get(), selector, 0, &g.list), 1);
        std::vector<std::string> names = g.names();
        for (const char *radial : {"P_RD_Q5", "P_GR_Q5", "P_BL_Q5", "P_GB_Q5"}) {
            auto at = std::find(names.begin(), names.end(), radial);
            ASSERT_NE(at, names.end()) << radial << " selector " << selector;
            EXPECT_EQ(g.list.items[at - names.begin()].value, 0u);
        }
    }
    // The same registers are still described, so the answer now changes through the version alone.
    cam->sensor->version = 2;
    EXPECT_FALSE(_has_apga(&record));
}

TEST_F(PolyCodec, Part68TableSelectorAppendsTableCentreGainsAndCommands)
{
    describe(68, polyRegisters(68, false, true, true), 640, 480, 2);
    ASSERT_TRUE(_has_autopga(&record));
    ASSERT_TRUE(_has_apga_lmr(&record));
    auto p = polyRecord();
    // The table starts with channel 1 and not channel 0, so this code must come out as its first
    // entry.
    p->reg_coef[0][1][0][0] = 16;
    ListGuard g;
    ASSERT_EQ(misc_setLc3RegList(&record, p.get(), nullptr, 6, 4100, &g.list), 1);
    std::vector<std::string> names = g.names();
    // Four channels of 25 coefficients make 100 entries, followed by two for the centre, one for
    // the colour temperature, four gains and two commands. The size is asserted first because the
    // checks below index the list directly.
    ASSERT_EQ(names.size(), 109u);
    for (int e = 0; e < 100; ++e) {
        char expected[40];
        snprintf(expected, sizeof expected, "PGATABLECWF_DATA_%03d", e);
        EXPECT_EQ(names[static_cast<size_t>(e)], expected);
    }
    EXPECT_EQ(g.list.items[0].value, 16u);
    const std::vector<std::string> tail = {"PGATABLECWF_CENTERCOLUMN",   "PGATABLECWF_CENTERROW",
                                           "PGASETUP_MIDDLE_COLORTEMP",  "PGASETUP_MIDDLE_GREENREDQ14",
                                           "PGASETUP_MIDDLE_REDQ14",     "PGASETUP_MIDDLE_GREENBLUEQ14",
                                           "PGASETUP_MIDDLE_BLUEQ14",    "sequencerSetup_manualobj",
                                           "sequencerSetup_cmd"};
    EXPECT_EQ(std::vector<std::string>(names.begin() + 100, names.end()), tail);
    // The temperature argument of the call goes into the list unchanged.
    EXPECT_EQ(g.list.items[102].value, 4100u);
    EXPECT_EQ(g.list.items[107].value, 595u);
    EXPECT_EQ(g.list.items[108].value, 255u);
    // entries stay as appended, one per write
    EXPECT_STREQ(g.list.items[0].bitfield_name, "");
    EXPECT_EQ(g.list.items[0].pending, 1u);
}

struct CommitCase {
    const char *name;
    int part;
    unsigned version;
    size_t writes;
};

void PrintTo(const CommitCase &c, std::ostream *os)
{
    *os << c.name;
}

// The commit depends on both part and version. It takes no coefficients, so both records may be
// null, and a part with no commit still answers 1 with nothing queued.
class PolyCommit : public LensRig, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(PolyCommit, SelectorTenWritesTheFirmwareCommit)
{
    const CommitCase &c = GetParam();
    describe(c.part, polyRegisters(c.part, false, true, true), 640, 480, c.version);
    ListGuard g;
    ASSERT_EQ(misc_setLc3RegList(&record, nullptr, nullptr, 10, 0, &g.list), 1);
    EXPECT_EQ(g.names().size(), c.writes);
}

INSTANTIATE_TEST_SUITE_P(Parts, PolyCommit,
                         ::testing::Values(CommitCase{"Part68Rev1", 68, 1, 3}, CommitCase{"Part68Rev2", 68, 2, 1},
                                           CommitCase{"OtherPart", 0, 1, 0}));

TEST_F(PolyCodec, NullRecordsAndListsAreRefused)
{
    describe(0, polyRegisters(0, true, false, false));
    ListGuard g;
    // Selector 0 needs a record to write from, unlike selector 10 above. A refusal is 0 and leaves
    // the list empty, so a caller cannot send half a set.
    EXPECT_EQ(misc_setLc3RegList(&record, nullptr, nullptr, 0, 0, &g.list), 0);
    EXPECT_EQ(misc_setLc3RegList(&record, nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(misc_setLc3Registers(&record, nullptr, 0, 0, &g.list), 0);
    EXPECT_EQ(g.list.count, 0u);
}

TEST_F(PolyCodec, SnappedSetWrittenReadsBackAndRepeatWritesNothing)
{
    describe(0, polyRegisters(0, true, false, false));
    auto p = polyRecord();
    // The registers are read first, so that the fields this test does not set hold what the device
    // has.
    ASSERT_EQ(misc_getLc3Registers(&record, p.get()), 0);
    p->center[0] = {300, 260};
    for (int c = 0; c < 4; ++c) {
        // The constant term stays near 1 and the others shrink with rising powers, with a
        // different shift for each channel, so swapped powers or channels would not compare equal.
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j)
                p->coef[0][c][i][j] = (i + j == 0) ? 1.0 + 0.01 * c : 0.37 / (1 + i + 2 * j) - 0.05 * c;
        p->apga[c] = 0.125 * (c + 1);
    }
    // Snapping rounds the values to what the registers can hold. Without it the values read back
    // could differ by a rounding step.
    misc_Lc3SnapToRegs(&record, p.get(), 12);
    ListGuard g;
    ASSERT_EQ(misc_setLc3Registers(&record, p.get(), 0, 0, &g.list), 1);
    EXPECT_GT(g.list.count, 100u);
    // The list only describes the writes; the device has to receive them before the set is read
    // back.
    apply(g.list);
    auto back = polyRecord();
    misc_getLc3Registers(&record, back.get());
    EXPECT_EQ(back->reg_center_x, p->reg_center_x);
    EXPECT_EQ(back->center[0].y, 260);
    EXPECT_EQ(memcmp(back->reg_coef[0], p->reg_coef[0], sizeof p->reg_coef[0]), 0);
    EXPECT_EQ(memcmp(back->reg_apga, p->reg_apga, sizeof p->reg_apga), 0);
    ListGuard again;
    // The device now holds exactly these codes, and only registers that differ are queued, so the
    // second list has to be empty.
    misc_setLc3Registers(&record, p.get(), 0, 0, &again.list);
    EXPECT_EQ(again.list.count, 0u);
}

TEST_F(PolyCodec, PresetLinesChangeTheHeldCodes)
{
    describe(0, polyRegisters(0, true, false, false));
    auto p = polyRecord();
    misc_pwq2params_t q{};
    // The lines show the forms accepted: a key in either case, blanks around the sign, a trailing
    // semicolon or comment, and a value given with or without a bit field name. Values may be
    // decimal or hexadecimal. They are stored as register codes, and the name decides whether the
    // polynomial or the zoned record takes them.
    misc_LcIniCommand(&record, "FIELD_WR=P_GR_P2Q1,0x4010 // coefficient", &q, p.get());
    misc_LcIniCommand(&record, "field_wr = POLY_ORIGIN_C, 322;", &q, p.get());
    misc_LcIniCommand(&record, "FIELD_WR=SECOND_DERIV_ZONE_3_GREEN2,Y,0x12", &q, p.get());
    misc_LcIniCommand(&record, "FIELD_WR=K_FACTOR_IN_K_FX_FY_G2_BL,0x401", &q, p.get());
    misc_LcIniCommand(&record, "FIELD_WR=ZONE_BOUNDS_X0_X3,X3,7", &q, p.get());
    misc_LcIniCommand(&record, "FIELD_WR=UNKNOWN_REGISTER,5", &q, p.get());
    // This name is known but has no value, so its code must stay at the 0 it started with. The
    // unknown name before it and the line with no key after it are passed over as well.
    misc_LcIniCommand(&record, "FIELD_WR=P_RD_P0Q0", &q, p.get());
    misc_LcIniCommand(&record, "no key here", &q, p.get());
    EXPECT_EQ(p->reg_coef[0][1][2][1], 0x4010);
    EXPECT_EQ(p->reg_center_x, 322);
    EXPECT_EQ(q.reg_second_deriv_y[3][3], 0x12);
    EXPECT_EQ(q.reg_k_factor[3][2], 0x401);
    EXPECT_EQ(q.zone_x3, 7);
    EXPECT_EQ(p->reg_coef[0][0][0][0], 0);
}

// ---- zoned set ------------------------------------------------------------

class ZonedCodec : public LensRig {};

TEST_F(ZonedCodec, RelativeCentreCodeIsSignedFromTheMiddle)
{
    describe(16, zonedRegisters(16));
    set("CENTER_OFFSET", "X", 0xFF);
    misc_pwq2params_t q{};
    ASSERT_EQ(misc_getLc2Zones(&record, &q), 0);
    // 0xFF is -1 as a signed byte and one step is four pixels: 640 / 2 - 4 = 316. The first and
    // last knees are the edges of the image and do not move.
    EXPECT_EQ(q.knee_x[4], 316);
    EXPECT_EQ(q.knee_x[0], 0);
    EXPECT_EQ(q.knee_x[8], 640);
    // Cleared so that the 0xFF below can only have been worked out again from the knees.
    q.center_offset_x = 0;
    misc_Lc2ZonesToRegs(&record, &q);
    EXPECT_EQ(q.center_offset_x, 0xFF);
}

// A knee farther from the centre than the 8-bit codes reach takes the
// farthest code; keeping the low bits would put it next to the centre.
TEST_F(ZonedCodec, RelativeKneesOutOfReachClamp)
{
    describe(16, zonedRegisters(16), 2600, 1200);
    misc_pwq2params_t q{};
    // Knee 4 at 1300 is the middle of 2600, so the centre code is 0. The knees at 100 and 2500
    // each lie 1200 pixels away from it, which tests the clamp on both sides.
    const int knees[9] = {0, 100, 200, 300, 1300, 1400, 1500, 2500, 2600};
    std::copy(knees, knees + 9, q.knee_x);
    misc_Lc2ZonesToRegs(&record, &q);
    EXPECT_EQ(q.zone_x0, 255);
    EXPECT_EQ(q.zone_x5, 255);
    EXPECT_EQ(q.center_offset_x, 0);
}

TEST_F(ZonedCodec, DivisorAndZoneDoubling)
{
    describe(27, zonedRegisters(27), 640, 480, 1);
    misc_pwq2params_t q{};
    misc_getLc2Registers(&record, &q);
    // With no slope or curvature to hold, the finest divisor, 7, is chosen and no zone is doubled.
    misc_Lc2MathToRegs(&record, &q);
    EXPECT_EQ(q.divisor_deriv_1_x, 7);
    EXPECT_EQ(q.divisor_deriv_1_y, 7);
    EXPECT_EQ(q.x_zones, 0);
    EXPECT_EQ(q.reg_df_dx[0], 0);

    // The factor 128 is 2 to the power 7, the finest divisor. The code of 200 is halved to 100 and
    // bit 5 of x_zones marks zone 5 as doubled, so one steep zone does not force a coarser divisor
    // on the others.
    q.d2fdx2[2][5] = 200.0 / 1048576 / 128; // 200 steps at the finest divisor
    misc_Lc2MathToRegs(&record, &q);
    EXPECT_EQ(q.divisor_deriv_1_x, 7);
    EXPECT_EQ(q.x_zones, 1 << 5);
    EXPECT_EQ(q.reg_second_deriv_x[2][5], 100);

    // The curvature is cleared so that the slope alone decides. A slope of 1.0 is large enough to
    // bring the divisor down to 0 and the code up to 0x7FF.
    q.d2fdx2[2][5] = 0;
    q.dfdx[1] = 1.0;
    misc_Lc2MathToRegs(&record, &q);
    EXPECT_EQ(q.divisor_deriv_1_x, 0);
    EXPECT_EQ(q.reg_df_dx[1], 0x7FF);
}

struct OffsetCase {
    const char *name;
    int part;
    int code;
};

void PrintTo(const OffsetCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZonedOffset : public LensRig, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(ZonedOffset, ZeroOffsetCode)
{
    // Revision 7 is used for all parts because 22 and 25 are refused below it.
    describe(GetParam().part, zonedRegisters(GetParam().part), 640, 480, 7);
    misc_pwq2params_t q{};
    misc_getLc2Registers(&record, &q);
    // A zero offset has the code 32 on some parts and 0 on the others. Both must decode to exactly
    // zero, or each read and write of the set would shift the image.
    q.global_offset = 0.0;
    misc_Lc2MathToRegs(&record, &q);
    EXPECT_EQ(q.reg_global_offset, GetParam().code);
    misc_Lc2RegsToMath(&record, &q);
    EXPECT_DOUBLE_EQ(q.global_offset, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Parts, ZonedOffset,
                         ::testing::Values(OffsetCase{"P22", 22, 32}, OffsetCase{"P25", 25, 32},
                                           OffsetCase{"P27", 27, 32}, OffsetCase{"P40", 40, 32},
                                           OffsetCase{"P73", 73, 32}, OffsetCase{"P85", 85, 32},
                                           OffsetCase{"P16", 16, 0}, OffsetCase{"P23", 23, 0},
                                           OffsetCase{"P26", 26, 0}));

TEST_F(ZonedCodec, Part16CornersShareOneSignedPair)
{
    describe(16, zonedRegisters(16));
    misc_pwq2params_t q{};
    misc_getLc2Registers(&record, &q);
    // All corners get one value, since this part has a single register for them and could not hold
    // different ones.
    for (auto &row : q.k_factor)
        for (double &k : row)
            k = -0.25;
    misc_Lc2MathToRegs(&record, &q);
    // The sign is kept apart from the size: -0.25 becomes sign 1 and 0.25 x 1024 = 256, and the
    // two together give -0.25 again.
    EXPECT_EQ(q.sign[2][3], 1);
    EXPECT_EQ(q.reg_k_factor[1][1], 256);
    misc_Lc2RegsToMath(&record, &q);
    EXPECT_DOUBLE_EQ(q.k_factor[3][0], -0.25);
    ListGuard g;
    misc_setLc2RegList(&record, &q, nullptr, &g.list);
    std::vector<std::string> names = g.names();
    // Queued once for all the corners. There is no second green either, as this part has three
    // channels.
    EXPECT_EQ(std::count(names.begin(), names.end(), "K_FACTOR_IN_K_FX_FY"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "FX_GREEN2"), 0);
}

TEST_F(ZonedCodec, Parts25And27CornersHaveSevenBitPrecision)
{
    for (int part : {25, 27}) {
        describe(part, zonedRegisters(part), 640, 480, 7);
        misc_pwq2params_t q{};
        misc_getLc2Registers(&record, &q);
        q.k_factor[0][0] = 0.5;
        misc_Lc2MathToRegs(&record, &q);
        // The code is in units of 1 / 1024, so 0.5 is 512, the same scale as on part 16.
        EXPECT_EQ(q.reg_k_factor[0][0], 512) << part;
        misc_Lc2RegsToMath(&record, &q);
        EXPECT_DOUBLE_EQ(q.k_factor[0][0], 0.5) << part;
    }
}

TEST_F(ZonedCodec, Parts22And25NeedRevisionSeven)
{
    for (int part : {22, 25}) {
        describe(part, zonedRegisters(part), 640, 480, 6);
        misc_pwq2params_t q{};
        // Reading reports the refusal as 8 and writing as 0. Raising the version in place is
        // enough to lift it.
        EXPECT_EQ(misc_getLc2Registers(&record, &q), 8) << part;
        ListGuard g;
        EXPECT_EQ(misc_setLc2Registers(&record, &q, &g.list), 0);
        cam->sensor->version = 7;
        EXPECT_NE(misc_getLc2Registers(&record, &q), 8) << part;
    }
}

struct RoundTripCase {
    const char *name;
    int part;
    unsigned version;
};

void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZonedRoundTrip : public LensRig, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ZonedRoundTrip, SnappedSetWrittenReadsBackAndRepeatWritesNothing)
{
    const RoundTripCase &c = GetParam();
    describe(c.part, zonedRegisters(c.part), 640, 480, c.version);
    misc_pwq2params_t q{};
    ASSERT_NE(misc_getLc2Registers(&record, &q), 8);
    for (int k = 0; k < 9; ++k) {
        q.knee_x[k] = 80 * k;
        q.knee_y[k] = 60 * k;
    }
    // Part 16 has no registers for a fourth channel. Values set there could not be read back, and
    // the comparisons below cover whole arrays.
    int channels = c.part == 16 ? 3 : 4;
    for (int ch = 0; ch < channels; ++ch) {
        q.fx[ch] = 0.05 * (ch + 1);
        q.fy[ch] = 0.03 * (ch + 1);
        q.dfdx[ch] = -0.002 + 0.0001 * ch;
        q.dfdy[ch] = -0.0015;
        for (int z = 0; z < 8; ++z) {
            // The half keeps each zone away from zero and gives both signs: zone 0 has -3.5e-6 and
            // zone 7 has 3.5e-6. The vertical values run the other way, so swapped axes would be
            // noticed.
            q.d2fdx2[ch][z] = (z - 3.5) * 1e-6;
            q.d2fdy2[ch][z] = (3.5 - z) * 1.5e-6;
        }
    }
    for (int ch = 0; ch < 4; ++ch)
        for (int k = 0; k < 4; ++k)
            q.k_factor[ch][k] = c.part == 16 ? 0.25 : 0.1 * (k + 1) - 0.05 * ch;
    q.global_offset = c.part == 27 ? 0.25 : -0.5;
    // Rounds the set to register codes before it is written. The comparisons below then use those
    // codes, so they can be exact.
    misc_Lc2SnapToRegs(&record, &q);
    ListGuard g;
    ASSERT_EQ(misc_setLc2Registers(&record, &q, &g.list), 1);
    EXPECT_GT(g.list.count, 10u);
    apply(g.list);
    misc_pwq2params_t back{};
    misc_getLc2Registers(&record, &back);
    EXPECT_EQ(memcmp(back.reg_fx, q.reg_fx, sizeof q.reg_fx), 0);
    EXPECT_EQ(memcmp(back.reg_df_dy, q.reg_df_dy, sizeof q.reg_df_dy), 0);
    EXPECT_EQ(memcmp(back.reg_second_deriv_x, q.reg_second_deriv_x, sizeof q.reg_second_deriv_x), 0);
    EXPECT_EQ(memcmp(back.reg_second_deriv_y, q.reg_second_deriv_y, sizeof q.reg_second_deriv_y), 0);
    EXPECT_EQ(memcmp(back.reg_k_factor, q.reg_k_factor, sizeof q.reg_k_factor), 0);
    EXPECT_EQ(memcmp(back.knee_x, q.knee_x, sizeof q.knee_x), 0);
    EXPECT_EQ(memcmp(back.knee_y, q.knee_y, sizeof q.knee_y), 0);
    EXPECT_EQ(back.reg_global_offset, q.reg_global_offset);
    EXPECT_EQ(back.x_zones, q.x_zones);
    EXPECT_EQ(back.divisor_deriv_1_y, q.divisor_deriv_1_y);
    ListGuard again;
    // Run with the set just written; a register queued again would mean that its code did not
    // survive the trip. The failure text names the first such register, and looks at it only when
    // there is one.
    misc_setLc2Registers(&record, &q, &again.list);
    EXPECT_EQ(again.list.count, 0u) << (again.list.count ? again.list.items[0].reg_name : "");
}

INSTANTIATE_TEST_SUITE_P(Parts, ZonedRoundTrip,
                         ::testing::Values(RoundTripCase{"P16", 16, 1}, RoundTripCase{"P23Rev2", 23, 2},
                                           RoundTripCase{"P26", 26, 1}, RoundTripCase{"P27", 27, 1},
                                           RoundTripCase{"P85", 85, 1}));

} // namespace
