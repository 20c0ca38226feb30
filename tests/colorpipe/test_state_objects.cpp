// States whose only store is a processing object of the pipe.
#include "pipe_rig.h"

#include "imageproc/mipdefect.h"
#include "imageproc/mipdenoise.h"
#include "imageproc/mipfocus.h"
#include "imageproc/mipgreenbalance.h"
#include "imageproc/miplenscorrect.h"

#include <gtest/gtest.h>

namespace {

// Checks states that live inside processing objects of the pipe, not in its own store. A table
// pairs each state with a value to set and a function that reads the object directly, so SetState
// and GetState are each compared with what the object really holds. The same table runs with the
// objects present and without them: the objects exist between created() and Destroy(), and outside
// that time a set is reported but lost. Further tests cover rounding, read-only results and the
// lens simulation.
struct ObjectStateCase {
    TState state;
    int value;
    // what the object holds after the set
    double held;
    double (*holds)(const CColorPipe &pipe);
};

// Returns a reference into the corrector, so it is valid only while the pipe has its objects.
CLensPoint &channel_centre(const CColorPipe &pipe, CLensCorrect2::Channel_t channel)
{
    return pipe.LensCorrector()->m_ChannelPeakPos[channel];
}

const ObjectStateCase kObjectStates[] = {
    {GREEN_BALANCE_ENABLE, 5, 1, [](const CColorPipe &p) { return double(p.GreenBalancer()->m_bEnabled); }},
    {GREEN_BALANCE_APOS, 200, 200, [](const CColorPipe &p) { return double(p.GreenBalancer()->GetApos(0, 0)); }},
    {GREEN_BALANCE_BPOS, 12, 12, [](const CColorPipe &p) { return double(p.GreenBalancer()->GetBpos(0, 0)); }},
    {GREEN_BALANCE_ANEG, -90, -90, [](const CColorPipe &p) { return double(p.GreenBalancer()->GetAneg(0, 0)); }},
    {GREEN_BALANCE_BNEG, 7, 7, [](const CColorPipe &p) { return double(p.GreenBalancer()->GetBneg(0, 0)); }},
    {NOISE_REMOVAL_K1, 250, 0.25, [](const CColorPipe &p) { return p.NoiseRemover()->GetDouble(0); }},
    {NOISE_REMOVAL_K2, 1500, 1.5, [](const CColorPipe &p) { return p.NoiseRemover()->GetDouble(1); }},
    {NOISE_REMOVAL_K3, -125, -0.125, [](const CColorPipe &p) { return p.NoiseRemover()->GetDouble(2); }},
    {NOISE_REMOVAL_EDGES, 0, 0, [](const CColorPipe &p) { return double(p.NoiseRemover()->GetInt(0)); }},
    {NOISE_REMOVAL_KERNEL, 3, 3, [](const CColorPipe &p) { return double(p.NoiseRemover()->GetInt(1)); }},
    {LENS_CORRECTION_CENTER_X, 321, 321, [](const CColorPipe &p) { return double(p.LensCorrector()->m_Center[0].x); }},
    {LENS_CORRECTION_CENTER_Y, 239, 239, [](const CColorPipe &p) { return double(p.LensCorrector()->m_Center[0].y); }},
    {LENS_CENTER_RED_X, 301, 301, [](const CColorPipe &p) { return double(channel_centre(p, CLensCorrect2::RED).x); }},
    {LENS_CENTER_RED_Y, 202, 202, [](const CColorPipe &p) { return double(channel_centre(p, CLensCorrect2::RED).y); }},
    {LENS_CENTER_GREEN1_X, 303, 303,
     [](const CColorPipe &p) { return double(channel_centre(p, CLensCorrect2::GREEN1).x); }},
    {LENS_CENTER_GREEN1_Y, 204, 204,
     [](const CColorPipe &p) { return double(channel_centre(p, CLensCorrect2::GREEN1).y); }},
    {LENS_CENTER_GREEN2_X, 305, 305,
     [](const CColorPipe &p) { return double(channel_centre(p, CLensCorrect2::GREEN2).x); }},
    {LENS_CENTER_GREEN2_Y, 206, 206,
     [](const CColorPipe &p) { return double(channel_centre(p, CLensCorrect2::GREEN2).y); }},
    {LENS_CENTER_BLUE_X, 307, 307,
     [](const CColorPipe &p) { return double(channel_centre(p, CLensCorrect2::BLUE).x); }},
    {LENS_CENTER_BLUE_Y, 208, 208,
     [](const CColorPipe &p) { return double(channel_centre(p, CLensCorrect2::BLUE).y); }},
};

class ObjectState : public testing::TestWithParam<ObjectStateCase> {};

TEST_P(ObjectState, ReachesItsObjectAndReadsBackFromIt)
{
    const ObjectStateCase &c = GetParam();
    PipeRig rig;
    rig.created();
    rig.pipe.SetState(c.state, c.value);
    EXPECT_DOUBLE_EQ(c.holds(rig.pipe), c.held);
    // The value 5 marks the enable row, where any non-zero value is stored as a flag and reads
    // back as 1. No other row may use 5, or it would be expected to read 1 as well.
    EXPECT_EQ(rig.pipe.GetState(c.state), c.value == 5 ? 1 : c.value);
    // The report carries the value as it was passed, so the enable row reports 5 and not 1.
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{c.state, c.value}}));
}

TEST_P(ObjectState, WithoutTheObjectReadsZeroAndStoresNothing)
{
    const ObjectStateCase &c = GetParam();
    PipeRig rig;
    // The objects are not created yet. The callback still fires, so a report does not prove that a
    // value was stored.
    rig.pipe.SetState(c.state, c.value);
    EXPECT_EQ(rig.pipe.GetState(c.state), 0);
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{c.state, c.value}}));

    rig.created();
    rig.pipe.SetState(c.state, c.value);
    // Destroying the objects takes their values along; the pipe keeps no copy to hand to the next
    // ones.
    rig.pipe.Destroy();
    EXPECT_EQ(rig.pipe.GetState(c.state), 0);
    rig.created();
    EXPECT_NE(c.holds(rig.pipe), c.held) << "a new object takes its own default, not the old value";
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ObjectState, testing::ValuesIn(kObjectStates));

TEST(ObjectStates, NoiseCoefficientsReadInTruncatedThousandths)
{
    PipeRig rig;
    rig.created();
    // The coefficients are set on the object itself because SetState takes whole thousandths and
    // could not produce these. 23.9 reads as 23 and -23.9 as -23, so the cut is towards zero;
    // rounding down would give -24.
    rig.pipe.NoiseRemover()->SetDouble(0, 0.0239);
    rig.pipe.NoiseRemover()->SetDouble(1, -0.0239);
    EXPECT_EQ(rig.pipe.GetState(NOISE_REMOVAL_K1), 23);
    EXPECT_EQ(rig.pipe.GetState(NOISE_REMOVAL_K2), -23);
}

TEST(ObjectStates, ResultsAreReadOnlyFiguresOfTheirObjects)
{
    PipeRig rig;
    rig.created();
    // The figures are planted in the objects first, so the later writes of 99 would show if they
    // got through.
    rig.pipe.DefectCorrector()->m_nDefects = 17;
    rig.pipe.FocusMeasure()->m_nFocus = 4321;
    rig.pipe.SetState(DEFECT_COUNT, 99);
    rig.pipe.SetState(FOCUS, 99);
    EXPECT_EQ(rig.pipe.GetState(DEFECT_COUNT), 17);
    EXPECT_EQ(rig.pipe.GetState(FOCUS), 4321);
}

TEST(ObjectStates, LensCentresGoToBothCorrectorsAndReadFromTheSimulationWhileItIsOn)
{
    PipeRig rig;
    rig.created();
    CLensCorrect2 *sim = rig.pipe.SimLensCorrector();
    ASSERT_NE(sim, nullptr);
    // One set has to reach both correctors, whether or not the simulation is on.
    rig.pipe.SetState(LENS_CORRECTION_CENTER_X, 321);
    rig.pipe.SetState(LENS_CENTER_BLUE_Y, 208);
    EXPECT_EQ(sim->m_Center[0].x, 321);
    EXPECT_EQ(sim->m_ChannelPeakPos[CLensCorrect2::BLUE].y, 208);
    // The simulation now gets values different from those of the real corrector, so that each read
    // below tells which of the two it came from.
    sim->m_Center[0].x = 17;
    sim->m_ChannelPeakPos[CLensCorrect2::BLUE].y = 19;
    // Either switch alone must redirect the reads. Each is turned off again before the next turn,
    // or the second would be tested with the first still on.
    for (TState on : {LENS_SIM_ENABLE_PWQ, LENS_SIM_ENABLE_POLY}) {
        rig.pipe.SetState(on, 1);
        EXPECT_EQ(rig.pipe.GetState(LENS_CORRECTION_CENTER_X), 17);
        EXPECT_EQ(rig.pipe.GetState(LENS_CENTER_BLUE_Y), 19);
        rig.pipe.SetState(on, 0);
    }
    // With both switches off the reads return to the real corrector, which the direct writes to
    // the simulation did not touch.
    EXPECT_EQ(rig.pipe.GetState(LENS_CORRECTION_CENTER_X), 321);
    EXPECT_EQ(rig.pipe.GetState(LENS_CENTER_BLUE_Y), 208);
}

} // namespace
