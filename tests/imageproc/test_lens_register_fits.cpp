// The calibrations that write the sensor's polynomial registers write the
// model they fitted, whatever a curve text or the software correction's own
// calibration left in the corrector, and say why when they can write none.
#include "bayer_fixture.h"
#include "lens_list_rig.h"

#include "devicelib/mi_reason.h"
#include "imageproc/miplenscorrect.h"

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRegW = 320, kRegH = 240;

enum class RegisterFit { Centre, Poly, Radial, Illuminant, IlluminantBeyond };

using RegisterWrites = std::vector<std::pair<std::string, mi_u32>>;

class RegisterFitRig : public LensListRig {
  protected:
    void sensorFor(RegisterFit fit)
    {
        if (fit == RegisterFit::Illuminant || fit == RegisterFit::IlluminantBeyond)
            describe(68, polyRegisters(68, false, false, true), kRegW, kRegH);
        else if (fit == RegisterFit::Centre)
            describe(0, polyRegisters(0, false, false, false), kRegW, kRegH);
        else // with radial terms, which the polynomial fit clears
            describe(60, polyRegisters(60, true, false, false), kRegW, kRegH);
    }
    // Red, green-red, blue and green-blue falling to about 60 % in the
    // corners around a centre off the middle.
    static BayerFrame field()
    {
        static const double kLevel[4] = {1400, 2000, 1200, 1960};
        BayerFrame f(kRegW, kRegH);
        for (int y = 0; y < kRegH; ++y)
            for (int x = 0; x < kRegW; ++x) {
                const double dx = (x - 0.56 * kRegW) / kRegW, dy = (y - 0.45 * kRegH) / kRegH;
                f.at(y, x) = static_cast<short>(
                    std::lround(kLevel[BayerSort(0)[2 * (y & 1) + (x & 1)]] * (1 - 0.8 * (dx * dx + dy * dy))));
            }
        return f;
    }
    // The writes one calibration of the kind appends.
    RegisterWrites calibrate(CLensCorrect2 &lens, RegisterFit fit)
    {
        BayerFrame f = field();
        list.count = 0;
        switch (fit) {
        case RegisterFit::Centre:
            lens.AutoCenterPoly(f.data(), kRegW, kRegH, f.pitch, 0, 0, &list);
            break;
        case RegisterFit::Poly:
            lens.AutoCorrectPoly(f.data(), kRegW, kRegH, f.pitch, 0, 0, &list);
            break;
        case RegisterFit::Radial:
            lens.AutoAdjustApga(f.data(), kRegW, kRegH, f.pitch, 0, 0, &list);
            break;
        case RegisterFit::Illuminant:
            lens.AutoAdjustAutopga(f.data(), kRegW, kRegH, f.pitch, 0, 0, &list, 2);
            break;
        case RegisterFit::IlluminantBeyond: // the sensor's tables are 0, 1 and 2
            lens.AutoAdjustAutopga(f.data(), kRegW, kRegH, f.pitch, 0, 0, &list, 3);
            break;
        }
        RegisterWrites writes;
        for (mi_u32 i = 0; i < list.count; ++i)
            writes.emplace_back(list.items[i].reg_name, list.items[i].value);
        return writes;
    }
};

enum class FitBefore { CurveText, Detection };

struct AfterCase {
    const char *name;
    RegisterFit fit;
    FitBefore before;
    size_t least; // writes of the fit at the least
};

void PrintTo(const AfterCase &c, std::ostream *os)
{
    *os << c.name;
}

class RegisterFitAfter : public RegisterFitRig, public ::testing::WithParamInterface<AfterCase> {};

// A curve text or the software calibration leaves the corrector unsnapped
// at a normaliser of 1024 for the software correction; the sensor's set is
// still fitted at the registers' own normaliser and snapped to their codes,
// as a corrector fresh from its construction fits it, and the software
// correction keeps what it was given.
TEST_P(RegisterFitAfter, WritesWhatAFreshCorrectorWrites)
{
    const AfterCase &c = GetParam();
    sensorFor(c.fit);
    CLensCorrect2 fresh(&record);
    ASSERT_NE(fresh.m_dPolyNorm, 1024);
    const RegisterWrites expected = calibrate(fresh, c.fit);
    ASSERT_GE(expected.size(), c.least);
    CLensCorrect2 used(&record);
    if (c.before == FitBefore::CurveText) {
        ASSERT_EQ(used.SetCorrectionParametric(CLensCorrect2::BLUE, fresh.GetCorrectionParametric(CLensCorrect2::BLUE)),
                  1);
    } else {
        BayerFrame f = field();
        ASSERT_EQ(used.AutoSetCorrection(f.data(), kRegW, kRegH, f.pitch, 0, 0), 0);
    }
    ASSERT_TRUE(used.m_bNoSnap);
    ASSERT_EQ(used.m_dPolyNorm, 1024);
    mi_ReasonScope scope;
    EXPECT_EQ(calibrate(used, c.fit), expected);
    EXPECT_STREQ(scope.noted(), "");
    EXPECT_TRUE(used.m_bNoSnap);
    EXPECT_EQ(used.m_dPolyNorm, 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Calibrations, RegisterFitAfter,
    ::testing::Values(AfterCase{"CentreAfterText", RegisterFit::Centre, FitBefore::CurveText, 2},
                      AfterCase{"CentreAfterDetection", RegisterFit::Centre, FitBefore::Detection, 2},
                      AfterCase{"PolyAfterText", RegisterFit::Poly, FitBefore::CurveText, 75},
                      AfterCase{"PolyAfterDetection", RegisterFit::Poly, FitBefore::Detection, 75},
                      AfterCase{"RadialAfterText", RegisterFit::Radial, FitBefore::CurveText, 4},
                      AfterCase{"RadialAfterDetection", RegisterFit::Radial, FitBefore::Detection, 4},
                      AfterCase{"IlluminantAfterText", RegisterFit::Illuminant, FitBefore::CurveText, 100},
                      AfterCase{"IlluminantAfterDetection", RegisterFit::Illuminant, FitBefore::Detection, 100}),
    [](const ::testing::TestParamInfo<AfterCase> &info) { return std::string(info.param.name); });

enum class Simulated { Nothing, OwnSet, RegisterSet };

class SoftwareCorrectionAfter : public RegisterFitRig, public ::testing::WithParamInterface<Simulated> {};

// A set simulated at the registers' normaliser, the corrector's own or the
// sensor's, leaves the software correction as it was: its set, its text and
// the gain table it corrects with at the normaliser of its curve text.
TEST_P(SoftwareCorrectionAfter, ASimulationAtTheRegistersNormaliser)
{
    sensorFor(RegisterFit::Centre);
    CLensCorrect2 source(&record);
    source.m_PolyParams.coef[0][CLensCorrect2::RED][2][0] = source.m_PolyParams.coef[0][CLensCorrect2::RED][0][2] = 0.5;
    const std::string text = source.GetCorrectionParametric(CLensCorrect2::RED);
    auto corrected = [&](Simulated first) {
        CLensCorrect2 lens(&record);
        EXPECT_EQ(lens.SetCorrectionParametric(CLensCorrect2::RED, text.c_str()), 1);
        BayerFrame f(kRegW, kRegH, 1000);
        // the table of the correction in force, made before the simulation
        BayerFrame warm(kRegW, kRegH, 1000);
        lens.LensCorrect(warm.data(), nullptr, kRegW, kRegH, warm.pitch, 0);
        if (first != Simulated::Nothing) {
            BayerFrame simulated(kRegW, kRegH);
            const CLensCorrect2::RegisterModel model(lens);
            auto set = std::make_unique<misc_polyparams_t>(lens.m_PolyParams);
            if (first == Simulated::RegisterSet)
                for (int c = 0; c < 4; ++c)
                    set->coef[0][c][0][0] = 1.5, set->coef[0][c][2][0] = -0.25;
            EXPECT_EQ(lens.SimulatePolyLC(f.data(), simulated.data(), kRegW, kRegH, f.pitch, simulated.pitch, 0, 0,
                                          set.get()),
                      1);
        }
        EXPECT_EQ(lens.GetCorrectionParametric(CLensCorrect2::RED), text);
        lens.LensCorrect(f.data(), nullptr, kRegW, kRegH, f.pitch, 0);
        return f.samples;
    };
    const std::vector<short> alone = corrected(Simulated::Nothing);
    ASSERT_NE(alone[size_t(kRegW - 1)], 1000) << "the red gain must differ from 1 at the edge for the case to tell";
    EXPECT_EQ(corrected(GetParam()), alone);
}

INSTANTIATE_TEST_SUITE_P(Sets, SoftwareCorrectionAfter, ::testing::Values(Simulated::OwnSet, Simulated::RegisterSet),
                         [](const ::testing::TestParamInfo<Simulated> &info) {
                             return std::string(info.param == Simulated::OwnSet ? "OwnSet" : "RegisterSet");
                         });

enum class FitSensor { Zoned, WithoutRegisters, CorrectionOn, Own };

struct CannotCase {
    const char *name;
    RegisterFit fit;
    FitSensor sensor;
    const char *why;
};

void PrintTo(const CannotCase &c, std::ostream *os)
{
    *os << c.name;
}

class RegisterFitCannot : public RegisterFitRig, public ::testing::WithParamInterface<CannotCase> {};

// A sensor without the polynomial model, a polynomial part whose
// description has none of the registers, or a sensor whose own correction
// is on so that the frame shows no shading to fit, gets no writes and the
// reason.
TEST_P(RegisterFitCannot, WritesNothingAndSaysWhy)
{
    const CannotCase &c = GetParam();
    if (c.sensor == FitSensor::Zoned) {
        describe(27, zonedRegisters(27), kRegW, kRegH);
    } else if (c.sensor == FitSensor::WithoutRegisters) {
        describe(0, "", kRegW, kRegH);
    } else if (c.sensor == FitSensor::Own) {
        sensorFor(c.fit);
    } else {
        sensorFor(c.fit);
        if (c.fit == RegisterFit::Illuminant)
            set("COLOR_PIPELINE_CONTROL", "", 0x8);
        else
            set("POLY_SC_ENABLE", "", 0x8000);
    }
    CLensCorrect2 lens(&record);
    mi_ReasonScope scope;
    EXPECT_TRUE(calibrate(lens, c.fit).empty());
    EXPECT_EQ(std::string(scope.noted()), std::string("The lens-shading calibration was refused: ") + c.why +
                                              ". The correction in force is unchanged.");
}

const char *const kNoFitRegisters = "the sensor has no polynomial lens-shading registers to write the fit to";
const char *const kCorrectionOn =
    "the sensor's own lens-shading correction is on, so the frame does not show the shading to fit";

INSTANTIATE_TEST_SUITE_P(
    Sensors, RegisterFitCannot,
    ::testing::Values(
        CannotCase{"CentreWithoutRegisters", RegisterFit::Centre, FitSensor::WithoutRegisters,
                   "the sensor has no polynomial lens-shading registers to write the centre to"},
        CannotCase{"PolyOnZoned", RegisterFit::Poly, FitSensor::Zoned, kNoFitRegisters},
        CannotCase{"PolyWithoutRegisters", RegisterFit::Poly, FitSensor::WithoutRegisters, kNoFitRegisters},
        CannotCase{"RadialOnZoned", RegisterFit::Radial, FitSensor::Zoned, kNoFitRegisters},
        CannotCase{"IlluminantOnZoned", RegisterFit::Illuminant, FitSensor::Zoned, kNoFitRegisters},
        CannotCase{"PolyCorrectionOn", RegisterFit::Poly, FitSensor::CorrectionOn, kCorrectionOn},
        CannotCase{"RadialCorrectionOn", RegisterFit::Radial, FitSensor::CorrectionOn, kCorrectionOn},
        CannotCase{"IlluminantCorrectionOn", RegisterFit::Illuminant, FitSensor::CorrectionOn, kCorrectionOn},
        CannotCase{"CentreCorrectionOn", RegisterFit::Centre, FitSensor::CorrectionOn,
                   "the sensor's own lens-shading correction is on, so the frame does not show the shading to find the "
                   "centre of"},
        CannotCase{"IlluminantBeyondTheTables", RegisterFit::IlluminantBeyond, FitSensor::Own,
                   "the sensor has no illuminant table 3 to write the fit to"}),
    [](const ::testing::TestParamInfo<CannotCase> &info) { return std::string(info.param.name); });

} // namespace
