// The lens-shading corrector: the software correction and its gain table,
// the text form, the simulations against their per-pixel forms, the targets
// and size check, and calibration on shaded flat fields.
#include "bayer_fixture.h"
#include "lens_fixture.h"

#include "imageproc/mipbayersite.h"
#include "imageproc/miplenscorrect.h"
#include "sensorlib/misc_lens3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480;

// Per channel (red, green-red, blue, green-blue): level and how far the
// corners fall, about 55 % of the centre.
const double kLevel[4] = {1400, 2000, 1200, 1960};
const double kFall[4] = {0.45, 0.43, 0.47, 0.44};
// The optical centre, off the middle.
const int kCx = kW / 2 + 40, kCy = kH / 2 - 24;

double shade(int c, double ax, double ay)
{
    double dx = (ax - kCx) / (kW / 2.0 + 40), dy = (ay - kCy) / (kH / 2.0 + 24);
    return 1 - kFall[c] * (dx * dx + dy * dy) / 2;
}

// The flat field as a sensor in that orientation with that phase delivers it.
BayerFrame shadedField(int phase, unsigned orientation, double fall = 1)
{
    BayerFrame f(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int ax = orientation & 1 ? kW - 1 - x : x, ay = orientation & 2 ? kH - 1 - y : y;
            int c = BayerSort(static_cast<unsigned>(phase))[2 * (y & 1) + (x & 1)];
            double s = fall == 1 ? shade(c, ax, ay) : 1.0;
            f.at(y, x) = static_cast<short>(std::lround(kLevel[c] * s));
        }
    return f;
}

// Per channel the spread (largest / smallest - 1) of the frame, inside a
// border of four samples.
double worstSpread(const BayerFrame &f, int phase)
{
    double lo[4] = {1e9, 1e9, 1e9, 1e9}, hi[4] = {};
    for (int y = 4; y < f.height - 4; ++y)
        for (int x = 4; x < f.width - 4; ++x) {
            int c = BayerSort(static_cast<unsigned>(phase))[2 * (y & 1) + (x & 1)];
            lo[c] = std::min(lo[c], double(f.at(y, x)));
            hi[c] = std::max(hi[c], double(f.at(y, x)));
        }
    double worst = 0;
    for (int c = 0; c < 4; ++c)
        worst = std::max(worst, hi[c] / lo[c] - 1);
    return worst;
}

class LensCorrector : public LensRig {
  protected:
    void sensor(int part, int w = kW, int h = kH, unsigned version = 1)
    {
        describe(part, part == 0 ? polyRegisters(0, false, false, false) : zonedRegisters(part), w, h, version);
        lc = std::make_unique<CLensCorrect2>(&record);
    }
    std::unique_ptr<CLensCorrect2> lc;
};

TEST_F(LensCorrector, FreshObjectChangesNothing)
{
    sensor(0);
    BayerFrame f = shadedField(1, 0);
    BayerFrame before = f;
    lc->LensCorrect(f.data(), nullptr, kW, kH, f.pitch, 1);
    EXPECT_EQ(f.samples, before.samples);
}

struct TableCase {
    const char *name;
    double gain;
    short stored;
};

void PrintTo(const TableCase &c, std::ostream *os)
{
    *os << c.name;
}

class GainTable : public LensCorrector, public ::testing::WithParamInterface<TableCase> {};

TEST_P(GainTable, StoresQ11AndSaturates)
{
    sensor(0);
    auto p = std::make_unique<misc_polyparams_t>(lc->m_PolyParams);
    for (int c = 0; c < 4; ++c)
        p->coef[0][c][0][0] = GetParam().gain;
    lc->PrecomputePolyFloat(p.get(), 0, 0, 1, 1);
    ASSERT_NE(lc->m_pGainTable, nullptr);
    EXPECT_EQ(lc->m_pGainTable[0], GetParam().stored);
    EXPECT_EQ(lc->m_pGainTable[kH / 2 * kW + 7], GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Gains, GainTable,
                         ::testing::Values(TableCase{"Unit", 1.0, 2048}, TableCase{"Half", 0.5, 1024},
                                           TableCase{"Sixteen", 16.0, 32767}, TableCase{"Twenty", 20.0, 32767},
                                           TableCase{"MinusSixteen", -16.0, -32767}));

// A doubled bright sample saturates instead of wrapping to a dark one.
TEST_F(LensCorrector, CorrectedSamplesSaturate)
{
    sensor(0);
    lc->m_PolyParams.coef[0][0][0][0] = lc->m_PolyParams.coef[0][1][0][0] = 2.0;
    lc->m_PolyParams.coef[0][2][0][0] = lc->m_PolyParams.coef[0][3][0][0] = 2.0;
    BayerFrame f(kW, kH, 30000);
    f.at(3, 3) = -30000;
    lc->LensCorrect(f.data(), nullptr, kW, kH, f.pitch, 0);
    EXPECT_EQ(f.at(0, 0), 32767);
    EXPECT_EQ(f.at(3, 3), -32768);
}

// A frame smaller than the sensor's size is corrected only where it is.
TEST_F(LensCorrector, StaysInsideASmallerFrame)
{
    sensor(0);
    lc->m_PolyParams.coef[0][0][0][0] = lc->m_PolyParams.coef[0][1][0][0] = 2.0;
    lc->m_PolyParams.coef[0][2][0][0] = lc->m_PolyParams.coef[0][3][0][0] = 2.0;
    std::vector<short> small(size_t(64) * 40, 100);
    lc->LensCorrect(small.data(), nullptr, 64, 40, 64, 0);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](short v) { return v == 200; }));
}

// A frame, the array it is read from, and its phase.
struct OddFrameCase {
    int w, h, arrayW, arrayH;
    unsigned phase;
};

void PrintTo(const OddFrameCase &c, std::ostream *os)
{
    *os << c.w << "x" << c.h << " of " << c.arrayW << "x" << c.arrayH << " phase " << c.phase;
}

class OddFrame : public LensCorrector, public ::testing::WithParamInterface<OddFrameCase> {};

// A flat field shaded by each colour's own falloff, corrected by the exact
// inverse of that falloff: every sample, the last column and row of an odd
// frame included, comes back to its colour's level. The falloff reaches
// 50 to 70 % in the corners whatever the array's size, and differs enough
// between the colours that a gain taken for a neighbour's colour, or none,
// misses by far more than the tolerance: 0.4 %, plus what the shading
// changes over the two samples by which the table positions of a frame's
// last pairs may stand off its own.
TEST_P(OddFrame, EverySampleComesBackToItsColoursLevel)
{
    const OddFrameCase &c = GetParam();
    describe(0, polyRegisters(0, false, false, false), c.arrayW, c.arrayH);
    cam->sensor->width = static_cast<mi_u32>(c.w);
    cam->sensor->height = static_cast<mi_u32>(c.h);
    lc = std::make_unique<CLensCorrect2>(&record);
    const double rise[4] = {0.4, 0.7, 1.0, 0.55}; // red, green-red, blue, green-blue
    const double level[4] = {1400, 2000, 1200, 1960};
    const int cx = c.arrayW / 2 + c.arrayW / 16, cy = c.arrayH / 2 - c.arrayH / 16;
    const double r2 = (c.arrayW * c.arrayW + c.arrayH * c.arrayH) / 4.0, norm = lc->m_dPolyNorm;
    // the gain that undoes a colour's shading, 1 + rise x (distance / radius)^2
    auto gain = [&](int ch, int ax, int ay) {
        return 1 + rise[ch] * ((ax - cx) * (ax - cx) + (ay - cy) * (ay - cy)) / r2;
    };
    misc_polyparams_t &p = lc->m_PolyParams;
    p.center[0] = {cx, cy};
    for (int ch = 0; ch < 4; ++ch)
        p.coef[0][ch][2][0] = p.coef[0][ch][0][2] = rise[ch] * norm * norm / r2;
    // A frame of phase P starts at array column P & 1 and row P >> 1; a
    // sample past the array's end shows the shading of the array's last one
    // of its colour.
    auto arrayAt = [&](int x, int y) {
        return std::pair{mip_onParity(x + (c.phase & 1), (x + c.phase) & 1, c.arrayW),
                         mip_onParity(y + (c.phase >> 1), (y + (c.phase >> 1)) & 1, c.arrayH)};
    };
    BayerFrame f(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const auto [ax, ay] = arrayAt(x, y);
            const int ch = BayerSort(c.phase)[2 * (y & 1) + (x & 1)];
            f.at(y, x) = static_cast<short>(std::lround(level[ch] / gain(ch, ax, ay)));
        }
    lc->LensCorrect(f.data(), nullptr, c.w, c.h, f.pitch, c.phase);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const auto [ax, ay] = arrayAt(x, y);
            const int ch = BayerSort(c.phase)[2 * (y & 1) + (x & 1)];
            const double within = 4 * rise[ch] * (std::abs(ax - cx) + std::abs(ay - cy) + 2) / r2 / gain(ch, ax, ay);
            ASSERT_NEAR(f.at(y, x), level[ch], (0.004 + within) * level[ch]) << "at " << x << "," << y;
        }
}

std::vector<OddFrameCase> oddFrameCases()
{
    std::vector<OddFrameCase> cases;
    for (auto [w, h, aw, ah] :
         {std::tuple{640, 480, 640, 480}, std::tuple{641, 481, 641, 481}, std::tuple{321, 241, 642, 482},
          std::tuple{320, 242, 640, 484}, std::tuple{64, 50, 64, 50}})
        for (unsigned phase = 0; phase < 4; ++phase)
            cases.push_back({w, h, aw, ah, phase});
    // frames of a few samples, and of one column or one row
    for (int w = 1; w <= 4; ++w)
        for (int h = 1; h <= 4; ++h)
            for (unsigned phase = 0; phase < 4; ++phase)
                cases.push_back({w, h, 64, 50, phase});
    for (auto [w, h, aw, ah] : {std::tuple{1, 50, 64, 50}, std::tuple{1, 49, 64, 50}, std::tuple{64, 1, 64, 50},
                                std::tuple{63, 1, 64, 50}, std::tuple{1, 241, 642, 482}, std::tuple{321, 1, 642, 482}})
        for (unsigned phase = 0; phase < 4; ++phase)
            cases.push_back({w, h, aw, ah, phase});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, OddFrame, ::testing::ValuesIn(oddFrameCases()));

TEST_F(LensCorrector, MirrorReadsTheTableFromTheOtherSide)
{
    sensor(0);
    auto p = std::make_unique<misc_polyparams_t>(lc->m_PolyParams);
    for (int c = 0; c < 4; ++c)
        p->coef[0][c][0][1] = 0.5; // gain rises along the row
    BayerFrame f(kW, 2, 1000), out(kW, 2);
    ASSERT_EQ(lc->SimulatePolyLC(f.data(), out.data(), kW, 2, f.pitch, out.pitch, 0, 1, p.get()), 1);
    for (int j : {0, 2, 100, kW - 2}) {
        EXPECT_EQ(out.at(0, j), (1000 * lc->m_pGainTable[kW - j - 1]) >> 11) << j;
        EXPECT_EQ(out.at(0, j + 1), (1000 * lc->m_pGainTable[kW - j - 2]) >> 11) << j;
    }
    EXPECT_GT(out.at(0, 0), out.at(0, kW - 2));
}

TEST_F(LensCorrector, TextFormRoundTrips)
{
    sensor(0);
    lc->m_PolyParams.center[0] = {312, 250};
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j)
            lc->m_PolyParams.coef[0][2][i][j] = 0.125 * (i - j) + (i + j == 0);
    std::string text = lc->GetCorrectionParametric(CLensCorrect2::BLUE);
    EXPECT_EQ(text.size(), 211u);
    EXPECT_EQ(text.substr(0, 11), "C0403120250");
    EXPECT_EQ(lc->GetCorrectionParametric(CLensCorrect2::ALL), nullptr);
    CLensCorrect2 other(&record);
    ASSERT_EQ(other.SetCorrectionParametric(CLensCorrect2::BLUE, text.c_str()), 1);
    EXPECT_EQ(text, other.GetCorrectionParametric(CLensCorrect2::BLUE));
    EXPECT_TRUE(other.m_bNoSnap);
    EXPECT_EQ(other.m_dPolyNorm, 1024);
}

// Orders past 8 would index beyond the coefficient arrays; a text that does
// not parse whole changes nothing.
TEST_F(LensCorrector, BadTextsChangeNothing)
{
    sensor(0);
    std::string good = lc->GetCorrectionParametric(CLensCorrect2::RED);
    std::string truncated = good.substr(0, good.size() - 3);
    const char *bad[] = {"C9903200240", "C-103200240", "X0403200240", "C04", "C0403200240ZZZZZZZZ",
                         truncated.c_str()};
    for (const char *text : bad)
        EXPECT_EQ(lc->SetCorrectionParametric(CLensCorrect2::RED, text), 0) << text;
    EXPECT_EQ(lc->SetCorrectionParametric(CLensCorrect2::ALL, good.c_str()), 0);
    EXPECT_EQ(good, lc->GetCorrectionParametric(CLensCorrect2::RED));
    EXPECT_FALSE(lc->m_bNoSnap);
}

TEST_F(LensCorrector, ArraySizeFollowsThePart)
{
    for (int part : {105, 118}) {
        sensor(part, 2600, 1200);
        EXPECT_EQ(lc->m_nWidth, 650) << part;
        EXPECT_EQ(lc->m_nHeight, 300) << part;
    }
    sensor(0, 2600, 1200);
    EXPECT_EQ(lc->m_nWidth, 2600);
    EXPECT_EQ(lc->m_dPolyNorm, 2048);
}

class PhaseForms : public LensCorrector, public ::testing::WithParamInterface<int> {};

TEST_P(PhaseForms, PolynomialSimulationMatchesThePixelForm)
{
    sensor(0);
    unsigned phase = static_cast<unsigned>(GetParam());
    auto p = std::make_unique<misc_polyparams_t>(lc->m_PolyParams);
    p->center[0] = {300, 260};
    for (int c = 0; c < 4; ++c) {
        p->coef[0][c][2][0] = 0.3 + 0.05 * c;
        p->coef[0][c][0][2] = 0.4 - 0.05 * c;
        p->coef[0][c][1][1] = 0.02 * c;
    }
    BayerFrame f(kW, kH, 1000), out(kW, kH);
    ASSERT_EQ(lc->SimulatePolyLC(f.data(), out.data(), kW, kH, f.pitch, out.pitch, phase, 0, p.get()), 1);
    for (int y : {0, 1, 77, 240, 479})
        for (int x : {0, 1, 5, 320, 638, 639}) {
            // the table holds Q11 gains and the product is shifted down
            int q11 = static_cast<int>(std::floor(2048 * lc->SimulatePolyLCPixel(x, y, kW, kH, phase, 0, p.get()) + 0.5));
            EXPECT_EQ(out.at(y, x), (1000 * q11) >> 11) << x << "," << y;
        }
}

TEST_P(PhaseForms, ZonedSimulationMatchesThePixelForm)
{
    sensor(27);
    unsigned phase = static_cast<unsigned>(GetParam());
    misc_pwq2params_t q{};
    lc->GetPwq2Registers(&q);
    for (int k = 0; k < 9; ++k)
        q.knee_x[k] = 80 * k, q.knee_y[k] = 60 * k;
    for (int c = 0; c < 4; ++c) {
        q.fx[c] = 0.2 + 0.01 * c;
        q.fy[c] = 0.1;
        q.dfdx[c] = -0.0015;
        q.dfdy[c] = -0.001 - 0.0001 * c;
        for (int z = 0; z < 8; ++z)
            q.d2fdx2[c][z] = 1e-5, q.d2fdy2[c][z] = 8e-6;
        for (int k = 0; k < 4; ++k)
            q.k_factor[c][k] = 0.25 * (k - 1.5);
    }
    misc_Lc2SnapToRegs(&record, &q);
    BayerFrame f(kW, kH, 1000), out(kW, kH);
    ASSERT_EQ(lc->SimulateLC(f.data(), out.data(), kW, kH, f.pitch, out.pitch, phase, &q), 1);
    for (int y : {0, 1, 77, 240, 479})
        for (int x : {0, 1, 5, 320, 638, 639})
            EXPECT_EQ(out.at(y, x), std::floor(1000 * lc->SimulateLCPixel(x, y, kW, kH, phase, &q) + 0.5))
                << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Phases, PhaseForms, ::testing::Values(0, 1, 2, 3));

class OrientedColours : public LensCorrector, public ::testing::WithParamInterface<std::tuple<int, int>> {};

// A mirrored or flipped read-out moves the pixel, not its colour: every pixel
// keeps the gain of its own channel, in the simulation, in its pixel form and
// in the correction that follows with the same set.
TEST_P(OrientedColours, EveryPixelGetsItsOwnChannelsGain)
{
    sensor(0);
    const unsigned phase = static_cast<unsigned>(std::get<0>(GetParam()));
    const unsigned orientation = static_cast<unsigned>(std::get<1>(GetParam()));
    auto p = std::make_unique<misc_polyparams_t>(lc->m_PolyParams);
    const double gain[4] = {1.25, 1.5, 1.75, 2.0}; // red, green-red, blue, green-blue
    for (int c = 0; c < 4; ++c)
        p->coef[0][c][0][0] = gain[c];
    BayerFrame f(kW, kH, 1000), out(kW, kH);
    ASSERT_EQ(lc->SimulatePolyLC(f.data(), out.data(), kW, kH, f.pitch, out.pitch, phase, orientation, p.get()), 1);
    BayerFrame corrected(kW, kH, 1000);
    lc->LensCorrect(corrected.data(), nullptr, kW, kH, corrected.pitch, phase);
    for (int y : {0, 1, 240, 241, kH - 2, kH - 1})
        for (int x : {0, 1, 320, 321, kW - 2, kW - 1}) {
            const double g = gain[BayerSort(phase)[2 * (y & 1) + (x & 1)]];
            const int expected = static_cast<int>(1000 * g);
            EXPECT_EQ(out.at(y, x), expected) << x << "," << y;
            EXPECT_DOUBLE_EQ(lc->SimulatePolyLCPixel(x, y, kW, kH, phase, orientation, p.get()), g) << x << "," << y;
            EXPECT_EQ(corrected.at(y, x), expected) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(PhasesAndOrientations, OrientedColours,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 4)));

// A frame wider than the array repeats the array's last column instead of
// reading past the curves.
TEST_F(LensCorrector, ZonedSimulationClampsToTheArray)
{
    sensor(27);
    misc_pwq2params_t q{};
    lc->GetPwq2Registers(&q);
    for (int c = 0; c < 4; ++c)
        q.dfdx[c] = 0.001;
    q.knee_x[8] = kW;
    q.knee_y[8] = kH;
    double last = lc->SimulateLCPixel(kW + 40, 10, kW + 80, kH, 0, &q);
    double edge = lc->SimulatePointPwq2_i(kW - 1, 10, BayerSort(0)[0], &q);
    EXPECT_DOUBLE_EQ(last, edge);
}

TEST_F(LensCorrector, FalloffShapesTheTarget)
{
    sensor(0);
    EXPECT_DOUBLE_EQ(lc->TargetF(1, 0, 100), 1.0);
    lc->TargetFalloff(CLensCorrect2::ALL, 0.8);
    EXPECT_NEAR(lc->TargetF(2, 0, kW), 0.8, 1e-9);
    EXPECT_NEAR(lc->TargetF(2, 0, 0), 0.8, 1e-9);
    lc->TargetFalloff(CLensCorrect2::RED, 1.2);
    EXPECT_NEAR(lc->TargetF(0, 0, kW), 1 / 0.8, 1e-9);
    EXPECT_NEAR(lc->TargetFxy(0, kW / 2 + 320, kH / 2), 1 / 0.8, 1e-9);
    EXPECT_DOUBLE_EQ(lc->TargetFalloff(CLensCorrect2::RED, 2.5), 1.2);
}

struct SizeCase {
    const char *name;
    int part, w, h;
    bool accepted;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SizeCheck : public LensCorrector, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeCheck, AcceptsScaledArraysWithAMargin)
{
    const SizeCase &c = GetParam();
    describe(c.part, "", kW, kH);
    CLensCorrect2 lens(&record);
    EXPECT_EQ(lens.CanAutoCorrect(c.w, c.h), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeCheck,
    ::testing::Values(SizeCase{"Full", 0, 640, 480, true}, SizeCase{"PlusMargin", 0, 688, 528, true},
                      SizeCase{"PastMargin", 0, 689, 480, false}, SizeCase{"Half", 0, 320, 240, true},
                      SizeCase{"Eighth", 0, 80, 60, true}, SizeCase{"Sixteenth", 0, 40, 30, true},
                      SizeCase{"ThirtySecond", 0, 20, 15, false}, SizeCase{"Between", 0, 500, 400, false},
                      SizeCase{"WideMargin", 69, 896, 480, true}, SizeCase{"PastWideMargin", 69, 897, 480, false},
                      SizeCase{"TallPastMargin", 69, 640, 529, false}));

struct FieldCase {
    const char *name;
    int phase;
    unsigned orientation;
};

void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.name;
}

class FlatField : public LensCorrector, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FlatField, SoftwareCalibrationFlattensTheField)
{
    const FieldCase &c = GetParam();
    sensor(0);
    record.orientation = static_cast<int32_t>(c.orientation);
    BayerFrame f = shadedField(c.phase, c.orientation), before = f;
    ASSERT_GT(worstSpread(f, c.phase), 0.6);
    EXPECT_EQ(lc->AutoSetCorrection(f.data(), kW, kH, f.pitch, static_cast<unsigned>(c.phase), c.orientation), 0);
    lc->LensCorrect(f.data(), nullptr, kW, kH, f.pitch, static_cast<unsigned>(c.phase));
    EXPECT_LT(worstSpread(f, c.phase), 0.03);
    double least = 10;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            least = std::min(least, double(f.at(y, x)) / before.at(y, x));
    EXPECT_GE(least, 0.995);
}

TEST_P(FlatField, CentreIsFoundInArrayCoordinates)
{
    const FieldCase &c = GetParam();
    sensor(0);
    BayerFrame f = shadedField(c.phase, c.orientation);
    lc->FindCenterBayer(f.data(), kW, kH, f.pitch, static_cast<unsigned>(c.phase), c.orientation);
    int step = kW / 32;
    EXPECT_NEAR(lc->m_Center[0].x, kCx, step);
    EXPECT_NEAR(lc->m_Center[0].y, kCy, step);
}

INSTANTIATE_TEST_SUITE_P(Fields, FlatField,
                         ::testing::Values(FieldCase{"Phase0", 0, 0}, FieldCase{"Phase1", 1, 0},
                                           FieldCase{"Phase2", 2, 0}, FieldCase{"Phase3", 3, 0},
                                           FieldCase{"Mirrored", 1, 1}, FieldCase{"Flipped", 2, 2},
                                           FieldCase{"Both", 3, 3}));

class PolySensorField : public LensCorrector, public ::testing::WithParamInterface<int> {};

TEST_P(PolySensorField, RegisterSetFromTheFitFlattensAndRepeatsWriteNothing)
{
    sensor(0);
    unsigned phase = static_cast<unsigned>(GetParam());
    BayerFrame f = shadedField(GetParam(), 0);
    mi_regList_t list{};
    misc_CreateRegList(&list, 16);
    lc->AutoCenterPoly(f.data(), kW, kH, f.pitch, phase, 0, &list);
    apply(list);
    list.count = 0;
    lc->AutoCorrectPoly(f.data(), kW, kH, f.pitch, phase, 0, &list);
    EXPECT_GT(list.count, 20u);
    apply(list);
    list.count = 0;
    auto p = std::make_unique<misc_polyparams_t>();
    memset(p.get(), 0, sizeof *p);
    ASSERT_EQ(misc_getLc3Registers(&record, p.get()), 0);
    EXPECT_NEAR(p->center[0].x, kCx, kW / 32);
    BayerFrame out(kW, kH);
    CLensCorrect2 sim(&record);
    ASSERT_EQ(sim.SimulatePolyLC(f.data(), out.data(), kW, kH, f.pitch, out.pitch, phase, 0, p.get()), 1);
    EXPECT_LT(worstSpread(out, GetParam()), 0.03);
    lc->AutoCorrectPoly(f.data(), kW, kH, f.pitch, phase, 0, &list);
    EXPECT_EQ(list.count, 0u);
    misc_DestroyRegList(&list);
}

INSTANTIATE_TEST_SUITE_P(Phases, PolySensorField, ::testing::Values(0, 1, 2, 3));

class IlluminantTable : public LensCorrector, public ::testing::WithParamInterface<int> {};

// One illuminant's table is fitted and written; the others are left alone,
// and the table read back flattens the field.
TEST_P(IlluminantTable, FitOfOneTableFlattensTheField)
{
    const int set = GetParam();
    static const char *const kTable[3] = {"PGATABLEA_", "PGATABLECWF_", "PGATABLED65_"};
    describe(68, polyRegisters(68, false, false, true), kW, kH);
    lc = std::make_unique<CLensCorrect2>(&record);
    BayerFrame f = shadedField(0, 0);
    mi_regList_t list{};
    misc_CreateRegList(&list, 16);
    lc->AutoAdjustAutopga(f.data(), kW, kH, f.pitch, 0, 0, &list, set);
    int own = 0, others = 0;
    for (mi_u32 i = 0; i < list.count; ++i) {
        const std::string name = list.items[i].reg_name;
        if (name.rfind("PGATABLE", 0) != 0)
            continue;
        (name.rfind(kTable[set], 0) == 0 ? own : others) += 1;
    }
    EXPECT_GE(own, 100);
    EXPECT_EQ(others, 0);
    apply(list);
    misc_DestroyRegList(&list);
    auto p = std::make_unique<misc_polyparams_t>();
    memset(p.get(), 0, sizeof *p);
    misc_getLc3RegistersPga(&record, p.get(), set);
    BayerFrame out(kW, kH);
    CLensCorrect2 sim(&record);
    ASSERT_EQ(sim.SimulatePolyLC(f.data(), out.data(), kW, kH, f.pitch, out.pitch, 0, 0, p.get()), 1);
    EXPECT_LT(worstSpread(out, 0), 0.03);
}

INSTANTIATE_TEST_SUITE_P(Illuminants, IlluminantTable, ::testing::Values(0, 1, 2));

struct LensCentreCase {
    const char *name;
    int plane;
    unsigned orientation;
};

void PrintTo(const LensCentreCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArrayCentre : public LensCorrector, public ::testing::WithParamInterface<LensCentreCase> {};

// Each lens of an array imager keeps its own centre, in its unmirrored
// coordinates, and nothing is written to the sensor.
TEST_P(ArrayCentre, SearchSetsOnlyTheCurrentLensCentre)
{
    const LensCentreCase &c = GetParam();
    sensor(105);
    record.focal_planes.columns = 2, record.focal_planes.rows = 2;
    const int w = lc->m_nWidth, h = lc->m_nHeight, cx = 96, cy = 52;
    ASSERT_EQ(w, kW / 4);
    BayerFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int ax = c.orientation & 1 ? w - 1 - x : x, ay = c.orientation & 2 ? h - 1 - y : y;
            const double dx = (ax - cx) / double(w), dy = (ay - cy) / double(h);
            f.at(y, x) = static_cast<short>(std::lround(1600 * (1 - 0.8 * (dx * dx + dy * dy))));
        }
    lc->m_nPlane = c.plane;
    const CLensPoint other = {7, 9};
    for (int i = 0; i < 4; ++i)
        lc->m_PolyParams.center[i] = {other.x, other.y};
    mi_regList_t list{};
    misc_CreateRegList(&list, 16);
    lc->AutoCenterPoly(f.data(), w, h, f.pitch, 0, c.orientation, &list);
    EXPECT_EQ(list.count, 0u);
    misc_DestroyRegList(&list);
    const int step = std::max(2, (w / 32) & ~1);
    EXPECT_NEAR(lc->m_Center[c.plane].x, cx, step);
    EXPECT_NEAR(lc->m_Center[c.plane].y, cy, step);
    for (int i = 0; i < 4; ++i) {
        const CLensPoint expected = i == c.plane ? lc->m_Center[c.plane] : other;
        EXPECT_EQ(lc->m_PolyParams.center[i].x, expected.x) << i;
        EXPECT_EQ(lc->m_PolyParams.center[i].y, expected.y) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, ArrayCentre,
                         ::testing::Values(LensCentreCase{"Lens2", 2, 0}, LensCentreCase{"Lens3Mirrored", 3, 1},
                                           LensCentreCase{"Lens0Flipped", 0, 2}, LensCentreCase{"Lens1Both", 1, 3}));

// A focal plane's sub-sampling is a whole factor, as the sensor modules
// store it: with every second column read, plane column j takes the gain of
// array column 2 j, and every second row likewise.
TEST_F(LensCorrector, ArrayPlaneSubSamplingStepsThroughTheTable)
{
    sensor(105);
    misc_focalPlanes_t &fp = record.focal_planes;
    fp.columns = 1, fp.rows = 1, fp.plane_width = 40, fp.plane_height = 20;
    fp.planes[0] = {1, 0, 2, 2, 0};
    // The gain rises along the rows and down the columns.
    for (int c = 0; c < 4; ++c) {
        lc->m_PolyParams.coef[0][c][0][1] = 0.25;
        lc->m_PolyParams.coef[0][c][1][0] = 0.125;
    }
    BayerFrame f(40, 20, 2048); // a sample of 2048 becomes its table value
    lc->LensCorrect_ArrayImager(f.data(), nullptr, 40, 20, f.pitch, 0);
    const short *table = lc->m_pPlaneGainTable[0];
    ASSERT_NE(table, nullptr);
    const int stride = (lc->m_nWidth + 7) & ~7;
    for (int y : {0, 1, 6, 7})
        for (int x : {0, 1, 10, 11, 30, 31}) {
            const int ty = 2 * (y & ~1) + (y & 1), tx = 2 * (x & ~1) + (x & 1);
            EXPECT_EQ(f.at(y, x), table[ty * stride + tx]) << x << "," << y;
        }
    EXPECT_NE(table[2 * 20], table[20]) << "the gain must differ along the row for the case to tell";
}

} // namespace
