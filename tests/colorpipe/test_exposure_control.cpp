// The pipe's exposure and white-balance steps on a closed loop: a simulated
// sensor whose frames follow the exposure and gain its registers hold.
#include "ae_loop_rig.h"
#include "pipe_rig.h"

#include "colorpipe/colorpipe.h"
#include "imageproc/mipaexposure.h"
#include "imageproc/mipccorrect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PipeLoop : public SmiaLoopRig {
  protected:
    void SetUp() override
    {
        SmiaLoopRig::SetUp();
        pipe.m_pfnStateChanged = StateRecorder::Changed;
        pipe.m_pStateContext = &log;
        ASSERT_TRUE(pipe.Create(&record));
        // The pipe's creation looks for a master clock the rig's board has not got.
        record.master_clock = kMasterClock;
        ASSERT_NE(pipe.ExposureModel(), nullptr);
        log.reports.clear();
    }
    void TearDown() override
    {
        pipe.Destroy();
        SmiaLoopRig::TearDown();
    }
    // One exposure step on the next frame; the register writes it queued.
    unsigned exposureStep(double scene, bool due = true)
    {
        short *s12 = grab(scene);
        pipe.m_bExposureDue = due;
        pipe.AutoExposure(reinterpret_cast<unsigned char *>(s12), reinterpret_cast<unsigned char *>(s12), 5.0, &list);
        return applyList();
    }
    std::vector<int> reportsOf(TState state) const
    {
        std::vector<int> values;
        for (const StateReport &r : log.reports)
            if (r.first == state)
                values.push_back(r.second);
        return values;
    }

    CColorPipe pipe;
    StateRecorder log;
};

struct TargetCase {
    int target;
    double fade;
    int fadeTarget;
    int colourCorrection;
    double applied;
};

class PipeTarget : public PipeLoop, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(PipeTarget, FadesTheTargetAboveThirty)
{
    const TargetCase &c = GetParam();
    pipe.SetState(AUTO_EXPOSURE_FADE_TARGET, c.fadeTarget);
    pipe.SetState(COLOR_CORRECTION, c.colourCorrection);
    pipe.SetState(AUTO_EXPOSURE_TARGET, c.target);
    pipe.NewAeFade(c.fade);
    pipe.NewAeTarget(true);
    EXPECT_NEAR(pipe.ExposureModel()->m_dLumaTarget, c.applied, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Exposure, PipeTarget,
    ::testing::Values(TargetCase{50, 0.5, 1, 0, 40}, TargetCase{30, 0.0, 1, 0, 30}, TargetCase{20, 0.0, 1, 0, 20},
                      TargetCase{31, 0.0, 1, 0, 30}, TargetCase{50, 0.5, 0, 0, 50},
                      TargetCase{50, 1.0, 1, 1, 100 * std::pow(0.5, 100.0 / 45)}));

struct FadeCase {
    double gain, gmin, gmax, fade;
};

class PipeFade : public ::testing::TestWithParam<FadeCase> {};

TEST_P(PipeFade, FollowsTheTotalGain)
{
    const FadeCase &c = GetParam();
    EXPECT_DOUBLE_EQ(CColorPipe::AeFade(c.gain, c.gmin, c.gmax), c.fade);
}

// Limits without room between them (no gain model) fade nothing.
INSTANTIATE_TEST_SUITE_P(Exposure, PipeFade,
                         ::testing::Values(FadeCase{1, 1, 8, 1}, FadeCase{8.5, 1, 16, 0.5}, FadeCase{40, 1, 16, 0},
                                           FadeCase{1, 20, 10, 1}, FadeCase{0, 16, 0, 1}));

TEST_F(PipeLoop, SoftwareGainIsCutToTheLimitBeforeItIsReported)
{
    pipe.SetState(AUTO_EXPOSURE, 1);
    pipe.SetState(AUTO_EXPOSURE_SOFTWARE_GAIN_LIMIT, 15);
    // A dark scene and exposures of at most 10 ms: analog gain is not enough.
    pipe.SetState(AUTO_EXPOSURE_MINIMUM_FPS, 100);
    pipe.Update(false);
    for (int frame = 0; frame < 200 && reportsOf(SOFTWARE_GAIN).empty(); ++frame)
        exposureStep(4000);
    const std::vector<int> reported = reportsOf(SOFTWARE_GAIN);
    ASSERT_FALSE(reported.empty());
    for (int v : reported)
        EXPECT_LE(v, 1500);
    EXPECT_EQ(reported.back(), 1500);
    EXPECT_EQ(pipe.GetState(SOFTWARE_GAIN), 1500);
}

// The software gain automatic exposure raised is its own: switched off, the
// image goes back to what the registers give, and the change is reported.
TEST_F(PipeLoop, SwitchingAutoExposureOffTakesItsSoftwareGainAway)
{
    pipe.SetState(AUTO_EXPOSURE, 1);
    pipe.SetState(AUTO_EXPOSURE_MINIMUM_FPS, 100);
    pipe.Update(false);
    for (int frame = 0; frame < 200 && pipe.GetState(SOFTWARE_GAIN) == 1000; ++frame)
        exposureStep(4000);
    ASSERT_GT(pipe.GetState(SOFTWARE_GAIN), 1000);
    pipe.SetState(AUTO_EXPOSURE, 0);
    log.reports.clear();
    exposureStep(4000, false);
    EXPECT_EQ(pipe.GetState(SOFTWARE_GAIN), 1000);
    EXPECT_EQ(reportsOf(SOFTWARE_GAIN), std::vector<int>{1000});
}

// A software gain set by hand while automatic exposure is off stays.
TEST_F(PipeLoop, ASoftwareGainSetByHandStaysWithoutAutoExposure)
{
    pipe.SetState(AUTO_EXPOSURE, 0);
    pipe.SetState(SOFTWARE_GAIN, 2000);
    log.reports.clear();
    exposureStep(4000, false);
    exposureStep(4000, false);
    EXPECT_EQ(pipe.GetState(SOFTWARE_GAIN), 2000);
    EXPECT_TRUE(reportsOf(SOFTWARE_GAIN).empty());
}

TEST_F(PipeLoop, WithoutAutoExposureAGainPushRewritesTheGainRegistersOnce)
{
    pipe.SetState(AUTO_EXPOSURE, 0);
    pipe.SetState(RELATIVE_RED_GAIN, 1200);
    EXPECT_GT(exposureStep(1.0, false), 0u);
    EXPECT_EQ(exposureStep(1.0, false), 0u);
}

// White balance waits while the countdown of a gain push runs: four
// exposure steps.
TEST_F(PipeLoop, AGainPushHoldsWhiteBalanceForFourExposureSteps)
{
    pipe.SetState(COLOR_CORRECTION, 1);
    pipe.SetState(WHITE_BALANCE, 1);
    pipe.SetState(WB_ADJUST_GAINS, 0);
    pipe.Update(false);
    pipe.SetState(WB_MANUAL_POSITION, 77);
    pipe.SetState(RELATIVE_RED_GAIN, 1200);
    short *s12 = grab(1.0);
    for (int step = 0; step < 4; ++step) {
        pipe.AutoWhiteBalance(reinterpret_cast<unsigned char *>(s12), 5.0);
        EXPECT_EQ(pipe.GetState(WB_MANUAL_POSITION), 77) << step;
        exposureStep(1.0, false);
    }
    pipe.AutoWhiteBalance(reinterpret_cast<unsigned char *>(s12), 5.0);
    EXPECT_NE(pipe.GetState(WB_MANUAL_POSITION), 77);
}

TEST_F(PipeLoop, ManualGainsAreHeldToAThirdAndThree)
{
    pipe.SetState(COLOR_CORRECTION, 1);
    pipe.SetState(WHITE_BALANCE, 2);
    pipe.Update(false);
    double red = 0;
    pipe.SetState(WB_MANUAL_REDGREEN, 20);
    pipe.ColorCorrector()->GetCurrentCCMs(nullptr, &red, nullptr);
    EXPECT_DOUBLE_EQ(red, 1.0 / 3);
    pipe.SetState(WB_MANUAL_REDGREEN, 500);
    pipe.ColorCorrector()->GetCurrentCCMs(nullptr, &red, nullptr);
    EXPECT_DOUBLE_EQ(red, 3.0);
}

struct RelGainCase {
    double ccm, rel, step, band;
    bool atEdge;
    double change;
};

class RelGain : public ::testing::TestWithParam<RelGainCase> {};

TEST_P(RelGain, StepsTowardsTheCorrectorsGain)
{
    const RelGainCase &c = GetParam();
    EXPECT_NEAR(relgain_adjustment(c.ccm, c.rel, 1, c.step, c.band, c.atEdge), c.change, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(WhiteBalance, RelGain,
                         ::testing::Values(RelGainCase{1.5, 1.0, 0.5, 0.15, false, 0.175},  // a damped step
                                           RelGainCase{1.2, 1.0, 1.0, 0.15, false, 0.0},    // inside the dead band
                                           RelGainCase{3.0, 1.0, 1.0, 0.15, false, 0.2},    // a fifth at most
                                           RelGainCase{0.2, 0.5, 1.0, 0.15, false, -0.1},   // a fifth downwards
                                           RelGainCase{0.2, 0.5, 1.0, 0.15, true, 0.0},     // low gain at the edge
                                           RelGainCase{2.0, 2.5, 1.0, 0.15, true, 0.0},     // high gain at the edge
                                           RelGainCase{2.0, 1.5, 0.1, 0.15, true, 0.1275})); // edge, room left

TEST(ExposureZones, TheEngineTakesTheInnerZoneFromBothStates)
{
    PipeRig rig;
    rig.created();
    CAExposure *ae = rig.pipe.ExposureModel();
    ASSERT_NE(ae, nullptr);
    auto zones = [&] { return std::make_pair(ae->m_dInnerZone, ae->m_dOuterZone); };
    rig.pipe.SetState(AUTO_EXPOSURE_INNER_ZONE, 30);
    EXPECT_EQ(zones(), std::make_pair(0.30, 0.50)) << "the outer zone stays when it is wider";
    rig.pipe.SetState(AUTO_EXPOSURE_INNER_ZONE, 70);
    EXPECT_EQ(zones(), std::make_pair(0.70, 0.70)) << "the outer zone is raised to the inner one";
    rig.pipe.SetState(AUTO_EXPOSURE_INNER_ZONE, 40);
    rig.pipe.SetState(AUTO_EXPOSURE_OUTER_ZONE, 80);
    EXPECT_EQ(zones(), std::make_pair(0.40, 0.40)) << "the outer state gives the inner zone";
    EXPECT_EQ(rig.pipe.GetState(AUTO_EXPOSURE_OUTER_ZONE), 80);
    rig.pipe.Update(true);
    EXPECT_EQ(zones(), std::make_pair(0.40, 0.40)) << "a rebuild gives the same";
}

} // namespace
