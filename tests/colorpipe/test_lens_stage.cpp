// The lens-shading stage of the pipeline: when it runs, which requests block
// the others, the curve search over the lenses of an array imager, the knees
// of the overlay, and the simulated sensor with and without its description.
#include "lens_fixture.h"
#include "pipe_rig.h"
#include "temp_folder.h"

#include "imageproc/mipalloc.h"
#include "imageproc/miplenscorrect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 64, kH = 48;

struct LensPipe : PipeRig {
    explicit LensPipe(mi_u32 part, int w = kW, int h = kH) : PipeRig(part, w, h)
    {
        sensor.image_type = MI_BAYER_12;
        sensor.pixel_bits = 12;
        sensor.buffer_size = static_cast<mi_u32>(w * h * 2);
        created();
        pipe.DecompressBayer(nullptr, nullptr);
        frame.assign(size_t(mm_PitchS12(w)) * h, 400);
        out.assign(frame.size(), -1);
    }
    bool run(int type = MI_BAYER_S12)
    {
        return pipe.LensCorrection(reinterpret_cast<unsigned char *>(frame.data()),
                                   reinterpret_cast<unsigned char *>(out.data()), type, &pipe.m_RegList);
    }
    // Unit gain times two on every channel of the camera's corrector.
    void doubleGain()
    {
        for (int c = 0; c < 4; ++c)
            pipe.LensCorrector()->m_PolyParams.coef[0][c][0][0] = 2.0;
    }
    std::vector<short> frame, out;
};

TEST(LensStage, CorrectsIntoTheDestinationUnlessASubimageIsShown)
{
    LensPipe rig(9);
    rig.pipe.SetState(LENS_CORRECTION_ENABLE, 1);
    rig.doubleGain();
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.out[0], 800);
    EXPECT_EQ(rig.frame[0], 400);
    rig.pipe.SetState(SUBIMAGE, 1);
    std::fill(rig.out.begin(), rig.out.end(), -1);
    EXPECT_FALSE(rig.run());
    EXPECT_EQ(rig.out[0], -1);
}

TEST(LensStage, AutoCenterOnAPolynomialSensorStaysSetAndBlocksTheRest)
{
    LensPipe rig(38);
    rig.pipe.SetState(LENS_CORRECTION_ENABLE, 1);
    rig.pipe.SetState(LENS_CORRECTION_AUTO_CENTER, 1);
    rig.pipe.SetState(DETECT_LENS_SHADING_REQ, 1);
    rig.doubleGain();
    EXPECT_FALSE(rig.run());
    EXPECT_FALSE(rig.run());
    EXPECT_EQ(rig.pipe.GetState(LENS_CORRECTION_AUTO_CENTER), 1);
    EXPECT_EQ(rig.pipe.GetState(DETECT_LENS_SHADING_REQ), 1);
    EXPECT_EQ(rig.out[0], -1);
}

TEST(LensStage, FalloffStatesAreClampedAndReachTheCorrector)
{
    LensPipe rig(9);
    rig.pipe.SetState(LENS_CORRECTION_FALLOFF, 20);
    EXPECT_EQ(rig.pipe.GetState(LENS_CORRECTION_FALLOFF_R), 30);
    rig.pipe.SetState(LENS_CORRECTION_FALLOFF_B, 200);
    EXPECT_EQ(rig.pipe.GetState(LENS_CORRECTION_FALLOFF_B), 150);
    rig.run();
    EXPECT_DOUBLE_EQ(rig.pipe.LensCorrector()->m_dFalloff[CLensCorrect2::GREEN1], 0.3);
    EXPECT_DOUBLE_EQ(rig.pipe.LensCorrector()->m_dFalloff[CLensCorrect2::BLUE], 1.5);
}

struct CurveFrameCase {
    const char *name;
    short fill;
    const char *why; // "" when the frame is used
};

void PrintTo(const CurveFrameCase &c, std::ostream *os)
{
    *os << c.name;
}

class CurveSearchFrame : public ::testing::TestWithParam<CurveFrameCase> {};

// The curve search answers the request either way: a frame it cannot use
// leaves the correction in force and keeps its reason for the window, which
// takes it once when the request's report arrives.
TEST_P(CurveSearchFrame, AnswersTheRequestAndKeepsTheCorrectionOfARefusedFrame)
{
    const CurveFrameCase &c = GetParam();
    LensPipe rig(9);
    rig.pipe.SetState(LENS_CORRECTION_ENABLE, 1);
    rig.doubleGain();
    ASSERT_TRUE(rig.run());
    ASSERT_EQ(rig.out[0], 800);
    std::fill(rig.frame.begin(), rig.frame.end(), c.fill);
    rig.pipe.SetState(DETECT_LENS_SHADING_REQ, 1);
    rig.reports().clear();
    rig.pipe.DetectLensCorrectionCurve(reinterpret_cast<unsigned char *>(rig.frame.data()));
    EXPECT_EQ(rig.pipe.GetState(DETECT_LENS_SHADING_REQ), 0);
    EXPECT_NE(std::find(rig.reports().begin(), rig.reports().end(), StateReport(DETECT_LENS_SHADING_REQ, 0)),
              rig.reports().end());
    EXPECT_EQ(rig.pipe.TakeLensRefusal(), c.why);
    EXPECT_EQ(rig.pipe.TakeLensRefusal(), "");
    std::fill(rig.frame.begin(), rig.frame.end(), 400);
    rig.pipe.SetState(DETECT_LENS_SHADING_REQ, 0);
    ASSERT_TRUE(rig.run());
    if (*c.why)
        EXPECT_EQ(rig.out[0], 800) << "the correction in force";
    else
        EXPECT_NEAR(rig.out[0], 400, 8) << "the flat field's own correction";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CurveSearchFrame,
    ::testing::Values(CurveFrameCase{"Lit", 400, ""},
                      CurveFrameCase{"Black", 0,
                                     "The lens-shading calibration was refused: the frame is black (its brightest red "
                                     "area averages 0). The correction in force is unchanged."},
                      CurveFrameCase{"Saturated", 4095,
                                     "The lens-shading calibration was refused: the frame is saturated (its brightest "
                                     "red area averages 4095, at the clip level of 4080). The correction in force is "
                                     "unchanged."}),
    [](const ::testing::TestParamInfo<CurveFrameCase> &info) { return std::string(info.param.name); });

// A centre search served on a black frame reports the request answered, with
// its reason kept for the window.
TEST(LensStage, RefusedCentreSearchIsAnsweredWithItsReason)
{
    LensPipe rig(38);
    std::fill(rig.frame.begin(), rig.frame.end(), 0);
    rig.pipe.SetState(LENS_CORRECTION_POLY_CENTER, 1);
    rig.reports().clear();
    EXPECT_FALSE(rig.run());
    EXPECT_EQ(rig.pipe.GetState(LENS_CORRECTION_POLY_CENTER), 0);
    EXPECT_NE(std::find(rig.reports().begin(), rig.reports().end(), StateReport(DETECT_LENS_SHADING_REQ, 0)),
              rig.reports().end());
    EXPECT_NE(rig.pipe.TakeLensRefusal().find("the frame is black"), std::string::npos);
}

struct KneeCase {
    const char *name;
    mi_u32 part;
    unsigned version;
    int count;
};

void PrintTo(const KneeCase &c, std::ostream *os)
{
    *os << c.name;
}

class LensKnees : public ::testing::TestWithParam<KneeCase> {};

TEST_P(LensKnees, OnlyZonedSensorsHaveKnees)
{
    LensPipe rig(GetParam().part);
    rig.sensor.version = GetParam().version;
    int count = -1;
    rig.pipe.GetLensCorrectionKnees(0, &count);
    EXPECT_EQ(count, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Parts, LensKnees,
                         ::testing::Values(KneeCase{"Polynomial", 38, 1, 0}, KneeCase{"Zoned27", 27, 1, 9},
                                           KneeCase{"Zoned25Rev7", 25, 7, 9}, KneeCase{"Zoned25Rev6", 25, 6, 0},
                                           KneeCase{"Plain", 9, 1, 0}));

struct LensesCase {
    const char *name;
    std::vector<int> present;
    int request;
};

void PrintTo(const LensesCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArrayCurve : public ::testing::TestWithParam<LensesCase> {};

// The answers of the lenses are combined with AND: one finished lens ends the
// search; without a present lens it stays requested.
TEST_P(ArrayCurve, LensAnswersAreCombined)
{
    LensPipe rig(105, 128, 96);
    misc_ai_frame_info &ai = rig.record.ai_frame_info;
    ai.columns = 2;
    ai.rows = 2;
    ai.plane_width = 64;
    ai.plane_height = 48;
    for (int i : GetParam().present)
        ai.planes[i].present = 1;
    rig.pipe.SetState(DETECT_LENS_SHADING_REQ, 1);
    rig.reports().clear();
    rig.pipe.DetectLensCorrectionCurve(reinterpret_cast<unsigned char *>(rig.frame.data()));
    EXPECT_EQ(rig.pipe.GetState(DETECT_LENS_SHADING_REQ), GetParam().request);
    EXPECT_NE(std::find(rig.reports().begin(), rig.reports().end(), StateReport(DETECT_LENS_SHADING_REQ, 0)),
              rig.reports().end());
}

INSTANTIATE_TEST_SUITE_P(Lenses, ArrayCurve,
                         ::testing::Values(LensesCase{"NonePresent", {}, 1}, LensesCase{"OnePresent", {2}, 0},
                                           LensesCase{"AllPresent", {0, 1, 2, 3}, 0}));

struct LensPlaneCase {
    int planeWidth, planeHeight, phase;
};

void PrintTo(const LensPlaneCase &c, std::ostream *os)
{
    *os << c.planeWidth << "x" << c.planeHeight << "_phase" << c.phase;
}

class ArrayPlanePhase : public ::testing::TestWithParam<LensPlaneCase> {};

// Lenses side by side start on odd columns (rows) when their width (height)
// is odd. A flat field of red 1000, green-red 2000, blue 3000 and green-blue
// 4000 calibrates every lens to lift green-red to green-blue and leave red,
// blue and green-blue alike: each lens reads its colours in its own phase.
TEST_P(ArrayPlanePhase, EveryLensCalibratesItsOwnColours)
{
    const LensPlaneCase c = GetParam();
    const int w = 2 * c.planeWidth, h = 2 * c.planeHeight;
    LensPipe rig(105, w, h);
    misc_ai_frame_info &ai = rig.record.ai_frame_info;
    ai.columns = 2;
    ai.rows = 2;
    ai.plane_width = static_cast<uint16_t>(c.planeWidth);
    ai.plane_height = static_cast<uint16_t>(c.planeHeight);
    for (int i = 0; i < 4; ++i)
        ai.planes[i].present = 1;
    rig.pipe.SetState(X_OFFSET, c.phase & 1);
    rig.pipe.SetState(Y_OFFSET, c.phase >> 1);
    static const int kMap[4][4] = {{1, 0, 2, 3}, {0, 1, 3, 2}, {2, 3, 1, 0}, {3, 2, 0, 1}};
    const int level[4] = {1000, 2000, 3000, 4000}; // red, green-red, blue, green-blue
    const int pitch = mm_PitchS12(w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rig.frame[size_t(y) * pitch + x] = static_cast<short>(level[kMap[c.phase][2 * (y & 1) + (x & 1)]]);
    CLensCorrect2 &lc = *rig.pipe.LensCorrector();
    // the fit keeps off the lenses' outermost samples
    lc.m_nFitRadius = 13;
    rig.pipe.SetState(DETECT_LENS_SHADING_REQ, 1);
    rig.pipe.DetectLensCorrectionCurve(reinterpret_cast<unsigned char *>(rig.frame.data()));
    for (int lens = 0; lens < 4; ++lens) {
        double gain[4];
        for (int ch = 0; ch < 4; ++ch)
            gain[ch] = lc.PolyGain(&lc.m_PolyParams, lens, ch, lc.m_nWidth / 2, lc.m_nHeight / 2);
        EXPECT_NEAR(gain[0], 1.0, 0.01) << "lens " << lens;
        EXPECT_NEAR(gain[2] / gain[0], 1.0, 1e-3) << "lens " << lens;
        EXPECT_NEAR(gain[3] / gain[0], 1.0, 1e-3) << "lens " << lens;
        EXPECT_NEAR(gain[1] / gain[0], 2.0, 2e-3) << "lens " << lens;
    }
}

std::vector<LensPlaneCase> lensPlaneCases()
{
    std::vector<LensPlaneCase> cases;
    for (auto [pw, ph] : {std::pair{62, 46}, std::pair{63, 46}, std::pair{62, 47}, std::pair{63, 47}})
        for (int phase = 0; phase < 4; ++phase)
            cases.push_back({pw, ph, phase});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SizesAndPhases, ArrayPlanePhase, ::testing::ValuesIn(lensPlaneCases()));

// A polynomial-family sensor with its lens-shading registers on the
// simulated sensor, the pipeline of a camera on it and a flat field shaded
// to about 60 % in the corners.
class RegisterLensStage : public LensRig {
  protected:
    static constexpr int kW = 320, kH = 240;
    void camera(int part, const std::string &registers, unsigned version = 1)
    {
        describe(part, registers, kW, kH, version);
        cam->sensor->image_type = MI_BAYER_12;
        cam->sensor->pixel_bits = 12;
        cam->sensor->pixel_bytes = 2;
        cam->sensor->buffer_size = static_cast<mi_u32>(kW * kH * 2);
        pipe.Create(&record);
        pipe.DecompressBayer(nullptr, nullptr);
        frame.assign(size_t(mm_PitchS12(kW)) * kH, 0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double dx = (x - kW / 2.0) / kW, dy = (y - kH / 2.0) / kH;
                frame[size_t(y) * mm_PitchS12(kW) + x] =
                    static_cast<short>(std::lround(1800 * (1 - 0.8 * (dx * dx + dy * dy))));
            }
    }
    void TearDown() override
    {
        pipe.Destroy();
        LensRig::TearDown();
    }
    // One frame through the stage, as the display worker gives it; the
    // software-corrected frame, or an empty one when the stage wrote none.
    std::vector<short> show()
    {
        std::vector<short> image = frame, out(frame.size());
        shown = image;
        const bool corrected =
            pipe.LensCorrection(reinterpret_cast<unsigned char *>(shown.data()),
                                reinterpret_cast<unsigned char *>(out.data()), MI_BAYER_S12, &pipe.m_RegList);
        return corrected ? out : std::vector<short>();
    }
    // A corner sample over the centre one of its colour.
    static double cornerToCentre(const std::vector<short> &image)
    {
        return double(image[0]) / image[size_t(kH / 2) * mm_PitchS12(kW) + kW / 2];
    }
    std::vector<short> shown; // the last frame given, as the stage left it
    CColorPipe pipe;
    std::vector<short> frame;
};

// The polynomial fit and its radial terms write the same registers after
// the software correction took a curve text as before: the fit, and the
// frame corrected by the fitted set that the radial terms are fitted on,
// are the sensor's, at its registers' normaliser.
TEST_F(RegisterLensStage, AutoPolyAfterACurveTextWritesWhatItWritesWithout)
{
    camera(60, polyRegisters(60, true, false, false));
    ASSERT_TRUE(pipe.LensCorrector()->m_bApga);
    auto calibrate = [&] {
        pipe.m_RegList.count = 0;
        pipe.SetState(LENS_CORRECTION_AUTO_POLY, 1);
        show();
        EXPECT_EQ(pipe.TakeLensRefusal(), "");
        std::vector<std::pair<std::string, mi_u32>> writes;
        for (mi_u32 i = 0; i < pipe.m_RegList.count; ++i)
            writes.emplace_back(pipe.m_RegList.items[i].reg_name, pipe.m_RegList.items[i].value);
        return writes;
    };
    const auto without = calibrate();
    ASSERT_GE(without.size(), 79u) << "the coefficients, the centre and the radial terms";
    CLensCorrect2 &lc = *pipe.LensCorrector();
    ASSERT_EQ(lc.SetCorrectionParametric(CLensCorrect2::RED, lc.GetCorrectionParametric(CLensCorrect2::RED)), 1);
    EXPECT_EQ(calibrate(), without);
}

// The sensor of part id 68, with its illuminant tables.
class AutoPgaStage : public RegisterLensStage {
  protected:
    void SetUp() override
    {
        RegisterLensStage::SetUp();
        camera(68, polyRegisters(68, false, false, true));
    }
    // The writes of the illuminant set's table, as a corrector of its own fits it.
    std::vector<mi_regListEntry_t> fittedTable(int set)
    {
        std::vector<short> copy = frame;
        CLensCorrect2 fresh(&record);
        mi_regList_t list{};
        misc_CreateRegList(&list, 16);
        fresh.AutoAdjustAutopga(copy.data(), kW, kH, mm_PitchS12(kW), 0, 0, &list, set);
        std::vector<mi_regListEntry_t> table;
        for (mi_u32 i = 0; i < list.count; ++i)
            if (std::string(list.items[i].reg_name).rfind("PGATABLE", 0) == 0)
                table.push_back(list.items[i]);
        misc_DestroyRegList(&list);
        return table;
    }
    mi_u32 addressOf(const char *name) { return reg(name)->reg_addr; }
};

// Each calibration puts its fitted table on the sensor ahead of the commit
// that makes the sensor take it, and leaves neither list holding writes for
// the next one.
TEST_F(AutoPgaStage, EachCalibrationPutsItsTableOnTheSensorBeforeTheCommit)
{
    ASSERT_TRUE(pipe.LensCorrector()->m_bAutoPga);
    for (int round = 0; round < 3; ++round) {
        const int set = round;
        const std::vector<mi_regListEntry_t> table = fittedTable(set);
        ASSERT_GE(table.size(), 100u) << "round " << round;
        pipe.SetState(LENS_CORRECTION_AUTO_POLY, 1 | (set << 16));
        show();
        EXPECT_EQ(pipe.GetState(LENS_CORRECTION_AUTO_POLY), 0);
        EXPECT_EQ(pipe.TakeLensRefusal(), "");
        EXPECT_EQ(pipe.m_LensRegList.count, 0u) << "round " << round;
        // the display worker applies its list after the frame and empties it
        bus.clearLog();
        apply(pipe.m_RegList);
        pipe.m_RegList.count = 0;
        for (const mi_regListEntry_t &e : table)
            ASSERT_EQ(deviceReg(addressOf(e.reg_name)), e.value) << e.reg_name << " round " << round;
        std::set<mi_u32> tableAt;
        for (const mi_regListEntry_t &e : table)
            tableAt.insert(addressOf(e.reg_name));
        const mi_u32 commit = addressOf("sequencerSetup_manualobj");
        size_t lastTable = 0, committed = bus.log.size();
        for (size_t i = 0; i < bus.log.size(); ++i) {
            const SimBusOp &op = bus.log[i];
            if (op.op == 'W' && tableAt.count(op.addr))
                lastTable = i;
            if (op.op == 'W' && op.addr == commit && op.value == 338)
                committed = std::min(committed, i);
        }
        EXPECT_LT(committed, bus.log.size()) << "the commit reached the sensor, round " << round;
        EXPECT_LT(lastTable, committed) << "round " << round;
    }
}

enum class Outcome { Written, Refused };

struct KeptCase {
    const char *name;
    int part;
    unsigned version;
    bool radial, registers, tables;
    int request; // "Lens Correction Auto Poly"
    Outcome outcome;
};

void PrintTo(const KeptCase &c, std::ostream *os)
{
    *os << c.name;
}

class SoftwareCorrectionKept : public RegisterLensStage, public ::testing::WithParamInterface<KeptCase> {
  protected:
    std::vector<std::string> curveTexts()
    {
        std::vector<std::string> texts;
        for (int c = 0; c < 4; ++c)
            texts.emplace_back(pipe.LensCorrector()->GetCorrectionParametric(static_cast<CLensCorrect2::Channel_t>(c)));
        return texts;
    }
};

// A calibration of the sensor's registers, written or refused, leaves the
// software correction in force as it was: its set, its curve texts and what
// it makes of every later frame. A refused one sends nothing and leaves the
// frame it was given as it came. The frame the fit runs on is shown as the
// frames before and after it are, with the software correction alone: the
// fitted set corrects the sensor's later frames, not this one.
TEST_P(SoftwareCorrectionKept, ByEveryRegisterCalibration)
{
    const KeptCase &c = GetParam();
    camera(c.part, c.registers ? polyRegisters(c.part, c.radial, false, c.tables) : "", c.version);
    pipe.SetState(DETECT_LENS_SHADING_REQ, 1);
    show();
    ASSERT_EQ(pipe.TakeLensRefusal(), "");
    pipe.SetState(LENS_CORRECTION_ENABLE, 1);
    const std::vector<short> before = show();
    ASSERT_FALSE(before.empty());
    ASSERT_NE(before[0], frame[0]) << "the software correction must change the corner for the case to tell";
    const std::vector<std::string> texts = curveTexts();
    pipe.m_RegList.count = 0;
    pipe.SetState(LENS_CORRECTION_AUTO_POLY, c.request);
    const std::vector<short> calibrated = show();
    EXPECT_EQ(pipe.GetState(LENS_CORRECTION_AUTO_POLY), 0);
    ASSERT_EQ(calibrated.size(), before.size()) << "the calibration frame is corrected as the others are";
    EXPECT_NEAR(cornerToCentre(calibrated), cornerToCentre(before), 1e-12) << "uncorrected " << cornerToCentre(frame);
    EXPECT_EQ(calibrated, before);
    const std::string why = pipe.TakeLensRefusal();
    if (c.outcome == Outcome::Written) {
        EXPECT_EQ(why, "");
        EXPECT_GT(pipe.m_RegList.count, 0u);
    } else {
        EXPECT_NE(why, "");
        EXPECT_EQ(pipe.m_RegList.count, 0u) << "nothing is sent, not even the commit";
        EXPECT_EQ(shown, frame);
    }
    EXPECT_EQ(pipe.m_LensRegList.count, 0u);
    EXPECT_EQ(curveTexts(), texts);
    EXPECT_EQ(show(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, SoftwareCorrectionKept,
    ::testing::Values(KeptCase{"RadialTerms", 101, 1, true, true, false, 1, Outcome::Written},
                      KeptCase{"RadialFlagWithoutItsRegisters", 101, 1, false, true, false, 1, Outcome::Written},
                      KeptCase{"PolynomialOnly", 76, 2, false, true, false, 1, Outcome::Written},
                      KeptCase{"RadialTermsOfItsFirstVersion", 76, 1, true, true, false, 1, Outcome::Written},
                      KeptCase{"WithoutRegisters", 101, 1, false, false, false, 1, Outcome::Refused},
                      KeptCase{"IlluminantTable", 68, 1, false, true, true, 1 | (2 << 16), Outcome::Written},
                      KeptCase{"BeyondTheIlluminantTables", 68, 1, false, true, true, 1 | (3 << 16),
                               Outcome::Refused}),
    [](const ::testing::TestParamInfo<KeptCase> &info) { return std::string(info.param.name); });

// A home whose sensor-data folder holds the simulated part's description.
struct SimHome {
    TempFolder home;
    SimHome()
    {
        unsetenv("MI_HOME_DEV");
        setenv("MI_HOME", home.path().c_str(), 1);
        std::filesystem::create_directories(home.path() + "/sensor_data");
        std::string text = lensDescription(27, zonedRegisters(27), kW, kH);
        // the description's own defaults: a global offset of +1, gain 2
        std::string key = "GLOBAL_OFFSET_FXY_FUNCTION = {";
        size_t at = text.find(key);
        at = text.find("0x0000", text.find("RW,", at));
        text.replace(at, 6, "0x0040");
        home.write("sensor_data/VX1270-REV1.sdat", text);
    }
};

TEST(LensSim, SimulatedSensorAppliesItsDescriptionsRegisters)
{
    SimHome home;
    LensPipe rig(36);
    rig.pipe.SetState(LENS_SIM_SENSOR, 27);
    rig.pipe.SetState(LENS_SIM_SENSOR_REV, 1);
    rig.pipe.SetState(LENS_SIM_ENABLE_PWQ, 1);
    EXPECT_FALSE(rig.run());
    EXPECT_EQ(rig.pipe.SimSensor().sensor_type, 27u);
    EXPECT_GT(rig.pipe.SimSensor().num_regs, 50u);
    EXPECT_EQ(rig.frame[0], 800);
    EXPECT_EQ(rig.frame[size_t(mm_PitchS12(kW)) * (kH - 1) + kW - 1], 800);
}

TEST(LensSim, WithoutADescriptionTheCamerasGeometryIsUsed)
{
    SimHome home;
    LensPipe rig(36);
    rig.pipe.SetState(LENS_SIM_SENSOR, 29);
    rig.pipe.SetState(LENS_SIM_SENSOR_REV, 3);
    rig.run();
    EXPECT_EQ(rig.pipe.SimSensor().sensor_type, 29u);
    EXPECT_EQ(rig.pipe.SimSensor().version, 3u);
    EXPECT_EQ(rig.pipe.SimSensor().num_regs, 0u);
    EXPECT_EQ(rig.pipe.SimSensor().full_width, unsigned(kW));
    EXPECT_EQ(rig.pipe.SimSensor().full_height, unsigned(kH));
    EXPECT_EQ(rig.pipe.SimSensor().width, unsigned(kW));
    ASSERT_NE(rig.pipe.SimLensCorrector(), nullptr);
    EXPECT_EQ(rig.pipe.SimLensCorrector()->m_nWidth, kW);
}

// The setter only asks; the display thread rebuilds the simulation between
// frames, so the two never share it.
TEST(LensSim, ChangingTheSimulatedSensorWhileStreaming)
{
    SimHome home;
    LensPipe rig(36);
    rig.pipe.SetState(LENS_SIM_ENABLE_PWQ, 1);
    std::atomic<bool> stop{false};
    std::thread display([&] {
        while (!stop)
            rig.run();
    });
    for (int i = 0; i < 200; ++i) {
        rig.pipe.SetState(LENS_SIM_SENSOR, i % 2 ? 27 : 29);
        rig.pipe.SetState(LENS_SIM_SENSOR_REV, 1);
    }
    stop = true;
    display.join();
    rig.run();
    EXPECT_EQ(rig.pipe.SimSensor().sensor_type, 27u);
}

} // namespace
