// Auto exposure on a simulated SMIA-style sensor: the closed loop over
// frames, the control law's steps and the split of exposure times gain.
#include "ae_loop_rig.h"

#include "imageproc/mipaexposure.h"
#include "sensorlib/misc_integ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

// The level of a flat frame whose zone luma is `percent` of full scale: a
// flat S12 level L reads as luma L / 16 on the 8-bit scale.
constexpr double kTargetLevel = 50 * 255 / 100.0 * 16;

class AeLoop : public SmiaLoopRig {
  protected:
    // The rule's own luma of a flat frame: the zone mean, and for the
    // dynamic-range rule 3 less, since a frame without clipping earns the
    // full -3 of the highlight term.
    double ruleLuma(const CAExposure &ae) const { return 100 * ae.m_dCenterMean - (ae.m_nAeRule == 1 ? 3 : 0); }
    // One analysed frame and the register writes it queued.
    unsigned step(CAExposure &ae, double scene, double *digitalGain = nullptr)
    {
        return stepOn(ae, grab(scene), digitalGain);
    }
    unsigned stepOn(CAExposure &ae, short *img, double *digitalGain = nullptr)
    {
        double dg = 1;
        ae.AutoExposure(nullptr, img, kWidth, kHeight, pitch(), 0, 1, 1.0 / ae.m_dSpeed, &list,
                        digitalGain ? digitalGain : &dg, false);
        return applyList();
    }
    double product() { return sensorExposure() * sensorGain(); }
    // The scene's frame with its red and blue sites dark: clipped, it reads
    // 50 %.
    short *greenField(double scene)
    {
        short *img = grab(scene);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 1 - (y & 1); x < kWidth; x += 2)
                img[y * pitch() + x] = 0;
        return img;
    }
    bool clipped() const { return frame[0] >= 4080; }
};

struct LoopCase {
    int rule;
    double brightness;   // the scene against the right one
    unsigned rows = 300; // the integration it starts from
};

void PrintTo(const LoopCase &c, std::ostream *os)
{
    *os << "rule" << c.rule << "_x" << c.brightness << "_from" << c.rows << "rows";
}

class AeLoopSettles : public AeLoop, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(AeLoopSettles, WithinTenFramesAndThenWritesNothing)
{
    deviceReg(kCoarse) = GetParam().rows;
    CAExposure ae(&record);
    ae.m_nAeRule = GetParam().rule;
    ae.InitialExposure();
    const double scene = GetParam().brightness * kTargetLevel / product();
    for (int frame = 0; frame < 10; ++frame)
        step(ae, scene);
    step(ae, scene);
    EXPECT_NEAR(ruleLuma(ae), 50, 3);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(step(ae, scene), 0u) << "frame " << frame;
}

// From one row the scene right at 300 rows is black: no sample of the
// centre reaches a luma code.
INSTANTIATE_TEST_SUITE_P(AeLoop, AeLoopSettles,
                         ::testing::Values(LoopCase{0, 0.1}, LoopCase{0, 10}, LoopCase{1, 0.1}, LoopCase{1, 10},
                                           LoopCase{0, 1.0 / 300, 1}, LoopCase{1, 1.0 / 300, 1}));

struct CentreCase {
    const char *name;
    int rule;
    bool strip;   // the frame given to the rule is two rows high
    double ratio; // of the product after the step to the one before
};

void PrintTo(const CentreCase &c, std::ostream *os)
{
    *os << c.name;
}

class AeCentre : public AeLoop, public ::testing::WithParamInterface<CentreCase> {};

// A black frame from one row. A strip two rows high leaves both zones
// without a sample: nothing was measured, so nothing changes. A measured
// black centre is a luma of 0, which the law reads as 0.5: the target's
// damped step, 0.8 x 50 + 0.2 x 0.5 = 40.1, is 80.2 times the product.
TEST_P(AeCentre, StepFromABlackFrame)
{
    deviceReg(kCoarse) = 1;
    CAExposure ae(&record);
    ae.m_nAeRule = GetParam().rule;
    ae.InitialExposure();
    const double before = product();
    double dg = 1;
    ae.AutoExposure(nullptr, grab(0), kWidth, GetParam().strip ? 2 : kHeight, pitch(), 0, 1, 1.0 / ae.m_dSpeed, &list,
                    &dg, false);
    const unsigned writes = applyList();
    EXPECT_EQ(writes > 0, GetParam().ratio != 1) << writes << " writes";
    // The sensor keeps whole rows.
    EXPECT_NEAR(product() * dg / before, GetParam().ratio, GetParam().ratio / 80);
}

INSTANTIATE_TEST_SUITE_P(AeLoop, AeCentre,
                         ::testing::Values(CentreCase{"EmptyZonesAverage", 0, true, 1},
                                           CentreCase{"EmptyZonesDynamicRange", 1, true, 1},
                                           CentreCase{"BlackCentreAverage", 0, false, 80.2},
                                           CentreCase{"BlackCentreDynamicRange", 1, false, 80.2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AeLoop, FlickerKeepsLongExposuresOnWholePeriods)
{
    CAExposure ae(&record);
    ae.InitialExposure();
    ae.Set_AE_Flicker(50);
    const double row = 3200 / kMasterClock;
    for (double brightness : {0.1, 0.03}) {
        const double scene = brightness * kTargetLevel / product();
        for (int frame = 0; frame < 10; ++frame) {
            step(ae, scene);
            double e = sensorExposure();
            if (e > 0.010 + row) {
                EXPECT_NEAR(e, std::round(e / 0.01) * 0.01, row) << "frame " << frame;
            }
        }
        EXPECT_GT(sensorExposure(), 0.015);
    }
}

TEST_F(AeLoop, DeadBandAroundTheTarget)
{
    CAExposure ae(&record);
    ae.InitialExposure();
    ae.m_bForce = 0;
    ae.m_dTarget = 50;
    double residual = 1;
    EXPECT_EQ(ae.newExposure(52, 1.0 / 3, &residual), 0);
    EXPECT_EQ(ae.newExposure(40, 1.0 / 3, &residual), 1);
}

// The product of the exposure, gain and residual after one step, against the
// one before.
double stepRatio(CAExposure &ae, double luma)
{
    double before = ae.m_dExposure * ae.m_dGain, residual = 1;
    ae.m_dTarget = 50;
    ae.newExposure(luma, 1.0 / ae.m_dSpeed, &residual);
    return ae.m_dExposure * ae.m_dGain * residual / before;
}

TEST_F(AeLoop, DampedStepAndClippedFrames)
{
    CAExposure ae(&record);
    ae.InitialExposure();
    EXPECT_NEAR(stepRatio(ae, 25), 1.8, 1e-9); // L' = 0.8 x 50 + 0.2 x 25 = 45
    ae.InitialExposure();
    double old = ae.m_dExposure * ae.m_dGain;
    EXPECT_NEAR(stepRatio(ae, 99) * old, std::min(0.033, 0.3 * old), 1e-9);
}

struct FrameCase {
    const char *name;
    bool greenOnly; // the red and blue sites dark: a clipped field reads 50 %
    double level;   // the field's level at the start, against full scale
};

void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

class AeFromALongIntegration : public AeLoop, public ::testing::WithParamInterface<FrameCase> {
  protected:
    short *field(double scene) { return GetParam().greenOnly ? greenField(scene) : grab(scene); }
};

// From an integration that has stretched the frame to half as long again,
// over the target or saturated: every step keeps the integration inside
// the frame, none raises it while the field is clipped, and the loop
// settles unclipped on the target.
TEST_P(AeFromALongIntegration, ComesDownInsideTheFrameAndLeavesSaturation)
{
    deviceReg(kCoarse) = 1485;
    CAExposure ae(&record);
    ae.m_nAeRule = 0;
    ae.InitialExposure();
    const double scene = GetParam().level * 4095 / product();
    for (int frame = 0; frame < 10; ++frame) {
        const unsigned before = deviceReg(kCoarse);
        short *img = field(scene);
        const bool saturated = clipped();
        stepOn(ae, img);
        ASSERT_LE(deviceReg(kCoarse), 990u) << "frame " << frame;
        if (saturated) {
            ASSERT_LE(deviceReg(kCoarse), before) << "frame " << frame;
        }
    }
    field(scene);
    EXPECT_FALSE(clipped());
    EXPECT_NEAR(100 * ae.m_dCenterMean, 50, 3);
    EXPECT_EQ(stepOn(ae, field(scene)), 0u);
}

INSTANTIATE_TEST_SUITE_P(AeLoop, AeFromALongIntegration,
                         ::testing::Values(FrameCase{"GreyOverTheTarget", false, 0.6},
                                           FrameCase{"GreenFieldSaturated", true, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// A scene that turns eight times brighter while the loop stands on its
// target: the green field clips and reads near the target again, at the
// exposure and gain of the last picture the loop could read. No step of the
// loop's own explains the clipping, so it reads full scale and the loop
// steps down out of it.
TEST_F(AeLoop, ASceneThatSaturatesUnderASteadyExposureIsBroughtDown)
{
    CAExposure ae(&record);
    ae.m_nAeRule = 0;
    ae.InitialExposure();
    const double scene = 0.45 * 4095 / product();
    for (int frame = 0; frame < 10; ++frame)
        stepOn(ae, greenField(scene));
    ASSERT_EQ(stepOn(ae, greenField(scene)), 0u);
    ASSERT_FALSE(clipped());
    for (int frame = 0; frame < 10; ++frame)
        stepOn(ae, greenField(8 * scene));
    greenField(8 * scene);
    EXPECT_FALSE(clipped());
    EXPECT_NEAR(100 * ae.m_dCenterMean, 50, 3);
}

// From one row the green field's samples are 63, a single luma code: it
// reads 0.4 % for 0.77 %, the law reads that as 0.5 % and its climb, 80
// times, overshoots into clipping. A reading that dim cannot tell how far
// the climb went: the clipped field reads full scale, and the loop leaves
// saturation.
TEST_F(AeLoop, AClimbFromAOneCodeReadingIntoSaturationIsBroughtDown)
{
    deviceReg(kCoarse) = 1;
    CAExposure ae(&record);
    ae.m_nAeRule = 0;
    ae.InitialExposure();
    const double scene = 63 / product();
    stepOn(ae, greenField(scene));
    greenField(scene);
    ASSERT_TRUE(clipped()) << "the climb overshoots";
    for (int frame = 0; frame < 10; ++frame)
        stepOn(ae, greenField(scene));
    greenField(scene);
    EXPECT_FALSE(clipped());
    EXPECT_NEAR(100 * ae.m_dCenterMean, 50, 3);
}

struct HalfWhiteCase {
    const char *name;
    int rule;
    unsigned rows;  // the integration it starts from
    double greenAt; // where the white's green sits at the start, against its clip
};

void PrintTo(const HalfWhiteCase &c, std::ostream *os)
{
    *os << c.name;
}

class AeHalfWhiteCentre : public AeLoop, public ::testing::WithParamInterface<HalfWhiteCase> {
  protected:
    // Left of this column the scene is white, right of it black: 33 of the
    // centre's 64 sampled columns are white.
    static constexpr int kEdge = 162;
    // A white as the sensor sees it before white balance: its red and blue
    // sites at half its green. So the green clips while the picture still
    // reads under the target, and only with all three clipped does the
    // centre read 51 %, the target's mean.
    short *scene(double green)
    {
        const double level = green * sensorExposure() * sensorGain();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double v = x >= kEdge ? 0 : ((x ^ y) & 1) ? level / 2 : level;
                frame[size_t(y) * pitch() + x] = short(std::min(4095.0, v));
            }
        return frame.data();
    }
};

// The loop settles: after ten frames it writes nothing, and the centre
// reads the target.
TEST_P(AeHalfWhiteCentre, SettlesAndStays)
{
    const HalfWhiteCase &c = GetParam();
    deviceReg(kCoarse) = c.rows;
    CAExposure ae(&record);
    ae.m_nAeRule = c.rule;
    ae.InitialExposure();
    const double green = c.greenAt * 4095 / product();
    int lastWrite = -1;
    for (int frame = 0; frame < 300; ++frame)
        if (stepOn(ae, scene(green)) > 0)
            lastWrite = frame;
    EXPECT_LT(lastWrite, 10) << "the loop still moved on frame " << lastWrite;
    EXPECT_NEAR(100 * ae.m_dCenterMean, 50, 3);
}

INSTANTIATE_TEST_SUITE_P(AeLoop, AeHalfWhiteCentre,
                         ::testing::Values(HalfWhiteCase{"AverageFromSaturation", 0, 300, 3},
                                           HalfWhiteCase{"AverageFromBelow", 0, 300, 0.3},
                                           HalfWhiteCase{"AverageFromOneRow", 0, 1, 0.004},
                                           HalfWhiteCase{"DynamicRangeFromSaturation", 1, 300, 3},
                                           HalfWhiteCase{"DynamicRangeFromBelow", 1, 300, 0.3}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SplitCase {
    double product, exposure, gain;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << "product" << c.product;
}

class AeSplit : public AeLoop, public ::testing::WithParamInterface<SplitCase> {};

// Frame time 33 ms, soft limit 4, minimum gain 1, longest exposure 0.2 s.
// The sensor model rounds the exposure to its master clock and the gain to
// its ladder; the residual carries the rest of the gain.
TEST_P(AeSplit, LongestExposureFirstThenGainThenLongerExposures)
{
    CAExposure ae(&record);
    ae.InitialExposure();
    double residual = 0;
    ae.computeExposureGain(GetParam().product, &residual);
    EXPECT_NEAR(ae.m_dExposure, GetParam().exposure, 1 / kMasterClock);
    EXPECT_NEAR(ae.m_dGain, GetParam().gain, 1.0 / 16);
    EXPECT_NEAR(ae.m_dExposure * ae.m_dGain * residual, GetParam().product, 1e-12);
    EXPECT_DOUBLE_EQ(ae.m_dMaxExposure, 0.2);
}

INSTANTIATE_TEST_SUITE_P(AeLoop, AeSplit,
                         ::testing::Values(SplitCase{0.02, 0.02, 1}, SplitCase{0.06, 0.033, 0.06 / 0.033},
                                           SplitCase{0.2, 0.05, 4}, SplitCase{1.0, 0.2, 5}));

TEST_F(AeLoop, FlickerRoundsDownToWholePeriods)
{
    CAExposure ae(&record);
    ae.InitialExposure();
    ae.Set_AE_Flicker(50);
    EXPECT_EQ(ae.m_nFlicker, 100);
    double residual = 0;
    ae.computeExposureGain(0.025, &residual);
    EXPECT_NEAR(ae.m_dExposure, 0.02, 1 / kMasterClock);
    ae.computeExposureGain(0.008, &residual);
    EXPECT_NEAR(ae.m_dExposure, 0.008, 1 / kMasterClock);
}

TEST_F(AeLoop, SmallResidualGainsBecomeOne)
{
    // Fixed gain 1 from 0.1 s: the step asks for more than the 0.2 s limit
    // allows, and the residual carries the rest.
    for (auto [level, expected] : {std::pair{832.0, 1.0}, std::pair{784.0, 0.0}}) {
        CAExposure ae(&record);
        ae.InitialExposure();
        ae.m_nAeRule = 0;
        ae.m_bFixedGain = true;
        ae.m_dGain = 1;
        ae.m_dExposure = 0.1;
        double dg = 0;
        ae.AutoExposure(nullptr, grab(level / product()), kWidth, kHeight, pitch(), 0, 1, 1.0 / 3, &list, &dg, false);
        if (expected == 1.0) {
            EXPECT_EQ(dg, 1.0) << level;
        } else {
            EXPECT_GE(dg, 1.125) << level;
        }
    }
}

TEST_F(AeLoop, SettingsForceTheNextStep)
{
    CAExposure ae(&record);
    ae.m_bForce = 0;
    ae.Set_AE_SoftGainLimit(0.5);
    EXPECT_EQ(ae.m_dSoftGainLimit, 1.0);
    EXPECT_EQ(ae.m_bForce, 1);
    ae.m_bForce = 0;
    ae.Set_AE_ShutterLimit(0.2 + 1e-6);
    EXPECT_EQ(ae.m_bForce, 0);
    ae.Set_AE_ShutterLimit(0.1);
    EXPECT_EQ(ae.m_bForce, 1);
}

TEST_F(AeLoop, NothingRunsBeforeTheStartOrWithoutAMasterClock)
{
    CAExposure ae(&record);
    EXPECT_EQ(step(ae, 100), 0u);
    ae.InitialExposure();
    record.master_clock = 0;
    EXPECT_EQ(step(ae, 100), 0u);
    EXPECT_EQ(misc_computeExposureTime(&record, 100, 0), 0.0);
    EXPECT_EQ(misc_computeFrameTime(&record, 1), 0.0);
}

TEST_F(AeLoop, ManualExposureQueuesTheRegisters)
{
    CAExposure ae(&record);
    double ratio = 0;
    ae.Exposure(0.01234, &list, &ratio); // 370 rows and 640 clocks
    applyList();
    // The family writes whole rows only.
    EXPECT_NEAR(sensorExposure(), 0.01234, 3200 / kMasterClock);
    EXPECT_NEAR(ratio, 1.0, 1e-6); // against the exposure the model computes
}

} // namespace
