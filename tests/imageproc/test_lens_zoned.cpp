// Calibration of the zoned model: repeated steps against a sensor that
// applies every written list and shows the next frame corrected by it.
#include "bayer_fixture.h"
#include "lens_list_rig.h"

#include "devicelib/mi_reason.h"
#include "imageproc/miplenscorrect.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kZonedW = 640, kZonedH = 480;
constexpr unsigned kAllSteps = 0xFF | 0x10000 | 0x20000 | 0x40000;

// A field falling to about 60 % at the corners around a centre off the middle.
BayerFrame shaded()
{
    // One level for each colour channel. BayerSort(0) maps the pixel's place in its 2 x 2 cell to
    // an index here, so the channels differ in brightness but share one falloff.
    static const double level[4] = {1500, 2000, 1300, 1980};
    BayerFrame f(kZonedW, kZonedH);
    for (int y = 0; y < kZonedH; ++y)
        for (int x = 0; x < kZonedW; ++x) {
            // Offsets are scaled so that the far edges lie near 1. At the bottom left corner, x =
            // 0 and y = 479, dx is -1 and dy about 0.996, which gives a factor of 1 - 0.2 * 1.99,
            // or about 0.60.
            double dx = (x - 340.0) / 340, dy = (y - 228.0) / 252;
            f.at(y, x) = static_cast<short>(std::lround(level[BayerSort(0)[2 * (y & 1) + (x & 1)]] *
                                                        (1 - 0.2 * (dx * dx + dy * dy))));
        }
    return f;
}

// The largest relative drop from the centre to a corner over the channels.
double residual(CLensCorrect2 &lc, BayerFrame &f)
{
    // FindCornerLevels() takes no frame: it works on the bands this call leaves in lc, so this
    // call must come first.
    lc.GetBandData(f.data(), kZonedW, kZonedH, f.pitch, 0);
    double r[4][4];
    lc.FindCornerLevels(r);
    double worst = 0;
    // A ratio of 1 means the corner matches the centre. The absolute value makes an overcorrected,
    // too bright corner count as much as a dark one.
    for (auto &channel : r)
        for (double ratio : channel)
            worst = std::max(worst, std::fabs(1 - ratio));
    return worst;
}

// Closes the loop between calibration and sensor. frame() renders the raw field through the
// registers now in the record, the Auto calls put their changes in the list, and write() applies
// that list, so the next frame() shows the result.
class ZonedLoop : public LensListRig {
  protected:
    void SetUp() override
    {
        LensListRig::SetUp();
        describe(27, zonedRegisters(27), kZonedW, kZonedH, 1);
        set("LENS_CORRECTION", "ENABLE", 1);
        set("GLOBAL_OFFSET_FXY_FUNCTION", "", 32); // unit gain
        // Built last, over a record that is already described and enabled.
        lc = std::make_unique<CLensCorrect2>(&record);
    }
    // The frame the sensor shows with its current registers.
    BayerFrame frame(const BayerFrame &field)
    {
        misc_pwq2params_t q{};
        misc_getLc2Registers(&record, &q);
        BayerFrame out(kZonedW, kZonedH);
        // Each frame starts from the uncorrected field, so corrections don't pile up in the
        // pixels. The tests reuse the field, so the call must leave it unchanged despite the cast.
        lc->SimulateLC(const_cast<short *>(field.samples.data()), out.data(), kZonedW, kZonedH, field.pitch, out.pitch,
                       0, &q);
        return out;
    }
    void write()
    {
        apply(list);
        // Without this reset the next write() would apply the old entries again, and a count of 0
        // could not show that a call wrote nothing.
        list.count = 0;
    }
};

TEST_F(ZonedLoop, RepeatedStepsHalveTheFalloff)
{
    BayerFrame field = shaded();
    BayerFrame first = frame(field);
    lc->AutoCenterPwq2(first.data(), kZonedW, kZonedH, first.pitch, 0, &list);
    write();
    double start = residual(*lc, first);
    // Makes sure there is a falloff to remove; halving a residual near 0 would prove little.
    ASSERT_GT(start, 0.15);
    double now = start;
    for (int run = 0; run < 30; ++run) {
        BayerFrame f = frame(field);
        // Six calls make one step, wherever the shared call counter stood. They all see the same
        // frame, because nothing reaches the sensor before write().
        for (int call = 0; call < 6; ++call)
            lc->AutoCorrectPwq2(f.data(), kZonedW, kZonedH, f.pitch, 0, kAllSteps, &list);
        write();
        BayerFrame next = frame(field);
        now = residual(*lc, next);
    }
    EXPECT_LT(now, start / 2);
}

TEST_F(ZonedLoop, OnlyEverySixthCallSteps)
{
    BayerFrame f = frame(shaded());
    lc->AutoCenterPwq2(f.data(), kZonedW, kZonedH, f.pitch, 0, &list);
    write();
    // The counter is static and keeps its value between objects and tests, so it has to start from
    // a known place: calls 1 to 5 add nothing and the sixth steps.
    CLensCorrect2::s_nPwq2Calls = 0;
    for (int call = 0; call < 5; ++call) {
        lc->AutoCorrectPwq2(f.data(), kZonedW, kZonedH, f.pitch, 0, kAllSteps, &list);
        EXPECT_EQ(list.count, 0u) << call;
    }
    lc->AutoCorrectPwq2(f.data(), kZonedW, kZonedH, f.pitch, 0, kAllSteps, &list);
    EXPECT_GT(list.count, 0u);
}

TEST_F(ZonedLoop, FlatFieldAtNoFalloffLeavesTheCurves)
{
    misc_pwq2params_t q{};
    misc_getLc2Registers(&record, &q);
    // Nine knees bound eight zones over the whole frame, from 0, 0 to 640, 480 at k = 8.
    for (int k = 0; k < 9; ++k)
        q.knee_x[k] = 80 * k, q.knee_y[k] = 60 * k;
    for (int c = 0; c < 4; ++c) {
        q.dfdx[c] = -0.001;
        q.dfdy[c] = -0.0008;
        for (int z = 0; z < 8; ++z)
            q.d2fdx2[c][z] = 4e-6, q.d2fdy2[c][z] = 3e-6;
    }
    // Rounds the curves to register codes before the copy is taken, so the comparison below sees
    // changes made by the step and not by rounding.
    misc_Lc2SnapToRegs(&record, &q);
    misc_pwq2params_t before = q;
    BayerFrame flat(kZonedW, kZonedH, 1000);
    // This variant works directly on q, with neither a register list nor the call counter between.
    lc->AutoCorrectPwq2_i(flat.data(), kZonedW, kZonedH, flat.pitch, 0, 0x400FF, &q);
    EXPECT_EQ(memcmp(q.reg_df_dx, before.reg_df_dx, sizeof q.reg_df_dx), 0);
    EXPECT_EQ(memcmp(q.reg_second_deriv_x, before.reg_second_deriv_x, sizeof q.reg_second_deriv_x), 0);
    EXPECT_EQ(memcmp(q.reg_second_deriv_y, before.reg_second_deriv_y, sizeof q.reg_second_deriv_y), 0);
    EXPECT_DOUBLE_EQ(q.zero_threshold, 40 / 8192.0);
}

TEST_F(ZonedLoop, DisabledCorrectionOrNoListDoesNothing)
{
    BayerFrame f = frame(shaded());
    set("LENS_CORRECTION", "ENABLE", 0);
    // At 5 the next call would be the sixth and would step. From a lower count the list would stay
    // empty even with the correction enabled.
    CLensCorrect2::s_nPwq2Calls = 5;
    lc->AutoCorrectPwq2(f.data(), kZonedW, kZonedH, f.pitch, 0, kAllSteps, &list);
    EXPECT_EQ(list.count, 0u);
    set("LENS_CORRECTION", "ENABLE", 1);
    CLensCorrect2::s_nPwq2Calls = 5;
    // Every member is zero, so the list offers no storage to write to.
    mi_regList_t none{};
    lc->AutoCorrectPwq2(f.data(), kZonedW, kZonedH, f.pitch, 0, kAllSteps, &none);
    EXPECT_EQ(none.count, 0u);
}

} // namespace

namespace {

struct KneeStepCase {
    const char *name;
    int start;    // the knee's step value before
    double slope; // of the measured profile
    int after;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const KneeStepCase &c, std::ostream *os)
{
    *os << c.name;
}

class KneeTable : public LensRig, public ::testing::WithParamInterface<KneeStepCase> {};

// Each knee moves by one against the measured slope and stays in its code range.
TEST_P(KneeTable, StepValuesMoveByOneWithinTheirRange)
{
    describe(8, "", kZonedW, kZonedH);
    CLensCorrect2 lc(&record);
    ASSERT_EQ(lc.m_nChannels, 3);
    std::vector<float> profile(kZonedW);
    // With a slope of -1 the profile runs from 1000 down to 361, so it stays positive across the
    // width.
    for (int x = 0; x < kZonedW; ++x)
        profile[size_t(x)] = static_cast<float>(1000 + GetParam().slope * x);
    int values[33];
    std::fill(values, values + 33, GetParam().start);
    lc.AutoAdjustPwq(0, 1, values, kZonedW, profile.data());
    // Starts at 1 because entry 0 is the start value of the curve, which has its own range up to
    // 255.
    for (int j = 1; j < lc.m_nKneesX; ++j)
        EXPECT_EQ(values[j], GetParam().after) << j;
}

// Falling and rising profiles move a step of 0 to 1 and -1. The last two cases push against the
// ends of the signed range, 127 and -128, where a further step must not wrap.
INSTANTIATE_TEST_SUITE_P(Knees, KneeTable,
                         ::testing::Values(KneeStepCase{"FallingGrows", 0, -1.0, 1},
                                           KneeStepCase{"RisingShrinks", 0, 1.0, -1},
                                           KneeStepCase{"FlatStays", 5, 0.0, 5},
                                           KneeStepCase{"TopDoesNotGrow", 127, -1.0, 127},
                                           KneeStepCase{"BottomDoesNotShrink", -128, 1.0, -128}));

class KneeTableView : public LensListRig {};

// A knee-table step whose view is too small for its bands writes nothing and
// says so, naming its own step.
TEST_F(KneeTableView, TooSmallForTheBandsIsRefusedByName)
{
    LensRegisters r;
    r.add("MODE_CONTROL", {{"LENS_CORRECTION", 0x0001}});
    describe(8, r.text(), 320, 240);
    set("MODE_CONTROL", "LENS_CORRECTION", 1);
    CLensCorrect2 knees(&record);
    // Four bytes per pixel. The width of 20 meets the minimum of 16, so it is the height, 15
    // against 20, that causes the refusal.
    std::vector<unsigned char> rgb(size_t(4) * 20 * 15, 128); // a view of 20 x 15 of the array
    // The counter is shared by all objects, so it is put back afterwards to leave the rhythm of
    // other tests alone.
    const int calls = CLensCorrect2::s_nPwqCalls;
    CLensCorrect2::s_nPwqCalls = 0;
    // Must exist before the calls and still be alive when noted() is read.
    mi_ReasonScope scope;
    for (int i = 0; i < 4; ++i) // every fourth call steps
        knees.AutoCorrectPwq(rgb.data(), 20, 15, 0, 0x77, &list);
    CLensCorrect2::s_nPwqCalls = calls;
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(std::string(scope.noted()),
              "The lens-shading calibration was refused: the view of 20 x 15 pixels is too small for the knee-table "
              "fit, which needs at least 16 x 20. The correction in force is unchanged.");
}

TEST_F(ZonedLoop, KneeTableStartValueStaysInRange)
{
    // Replaces the zoned description from SetUp(), so the test builds its own object instead of
    // using lc.
    describe(8, "", kZonedW, kZonedH);
    CLensCorrect2 knees(&record);
    int high[33] = {};
    high[0] = 255;
    std::fill(high + 1, high + 33, -128); // the curve falls far below 0 and asks for a higher start
    // Confirms that the curve really asks for a higher start; otherwise an unchanged 255 would not
    // show that the limit held.
    EXPECT_LT(knees.FindMinGainPwq(0, high, kZonedW, 1), -0.03);
    knees.AutoAdjustInitialPwq(0, high, kZonedW, nullptr, 1);
    EXPECT_EQ(high[0], 255);
    // The same curve with room above: the start rises by one per call, from 100 to 101, however
    // large the shortfall.
    high[0] = 100;
    knees.AutoAdjustInitialPwq(0, high, kZonedW, nullptr, 1);
    EXPECT_EQ(high[0], 101);
}

} // namespace
