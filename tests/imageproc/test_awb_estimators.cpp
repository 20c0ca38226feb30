// The two white-balance estimators on frames the test builds: the zone grid,
// zone statuses and searches of the zone estimator, and the weight-map
// statistics with their marks and region of interest.
#include "bayer_fixture.h"

#include "imageproc/mipawb.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace {

// Near-grey scene: each 16 x 16 tile leans 6 % towards red, green or blue
// or not at all, times the cast of red and blue.
BayerFrame tintedScene(int w, int h, int phase, double red = 1, double blue = 1, int level = 1600)
{
    BayerFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = colourOf(y, x, phase); // 0 green, 1 red, 2 blue, 3 green
            const int colour = c == 1 ? 0 : c == 2 ? 2 : 1;
            // tiles start where the phase puts the estimator's quads
            const int ty = y - (phase >> 1), tx = x - (phase & 1);
            const int tint = ty < 0 || tx < 0 ? 3 : 2 * ((ty / 16) % 2) + (tx / 16) % 2;
            double v = level * (tint == colour ? 1.06 : 1.0);
            v *= colour == 0 ? red : colour == 2 ? blue : 1.0;
            f.at(y, x) = static_cast<short>(v);
        }
    return f;
}

const CMatrixCC kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Every quad of phase 0 the same colour.
BayerFrame flatQuads(int w, int h, short red, short green, short blue)
{
    BayerFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = colourOf(y, x, 0);
            f.at(y, x) = c == 1 ? red : c == 2 ? blue : green;
        }
    return f;
}

CMatrixCC matrixOf(const std::array<double, 9> &m)
{
    return CMatrixCC(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

struct GridCase {
    int width, height;
    int zonesX, zonesY, zoneWidth, subWidth, leftMargin, topMargin;
};

class AwbZoneGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(AwbZoneGrid, FollowsTheFrameSize)
{
    const GridCase &c = GetParam();
    CAwbCalc1 awb(nullptr);
    BayerFrame f = tintedScene(c.width, c.height, 0);
    awb.CalcCcmPosition(f.data(), c.width, c.height, f.pitch, 0, 1);
    EXPECT_EQ(awb.m_nZonesX, c.zonesX);
    EXPECT_EQ(awb.m_nZonesY, c.zonesY);
    EXPECT_EQ(awb.m_nZoneWidth, c.zoneWidth);
    EXPECT_EQ(awb.m_nSubWidth, c.subWidth);
    EXPECT_EQ(awb.m_nLeftMargin, c.leftMargin);
    EXPECT_EQ(awb.m_nTopMargin, c.topMargin);
    EXPECT_EQ(awb.m_nZones, c.zonesX * c.zonesY);
}

INSTANTIATE_TEST_SUITE_P(AwbCalc1, AwbZoneGrid,
                         ::testing::Values(GridCase{100, 64, 1, 1, 100, 50, 0, 0}, GridCase{640, 480, 17, 12, 32, 16, 3, 3},
                                           GridCase{2, 480, 1, 12, 2, 1, 0, 3}));

TEST(AwbCalc1, TinyFramesUseNoZoneAndKeepUnitGains)
{
    for (auto [w, h] : {std::pair{2, 64}, std::pair{64, 2}}) {
        CAwbCalc1 awb(nullptr);
        BayerFrame f = tintedScene(w, h, 0, 1.5, 0.7);
        EXPECT_EQ(awb.CalcCcmPosition(f.data(), w, h, f.pitch, 0, 1), 0.0);
        for (const AwbZone &z : awb.m_Zones)
            EXPECT_EQ(z.status, AWB_ZONE_LUMA);
        awb.IterGains();
        EXPECT_EQ(awb.m_dRedGain, 1.0);
        EXPECT_EQ(awb.m_dBlueGain, 1.0);
    }
}

// The first zone of a 640 x 480 frame starts at column 64 and row 32, and
// every sub-zone holds the mean of its own 8 x 8 quads: checked against a
// reference that assigns each quad of the frame to its sub-zone.
class AwbZoneMeasure : public ::testing::TestWithParam<int> {};

TEST_P(AwbZoneMeasure, MatchesANaiveReferenceInEveryPhase)
{
    const int phase = GetParam(), w = 640, h = 480;
    BayerFrame f = sceneFrame(w, h, phase, 3);
    CAwbCalc1 awb(nullptr);
    awb.MeasureZones(f.data(), w, h, f.pitch, phase, 1);
    std::map<std::pair<int, int>, std::tuple<long long, long long, long long, long long>> sums;
    const int rp = phase >> 1, cp = phase & 1;
    for (int y = rp; y + 1 < h; y += 2)
        for (int x = cp; x + 1 < w; x += 2) {
            if (y - rp < 32 || x - cp < 64)
                continue;
            const int sy = (y - rp - 32) / 16, sx = (x - cp - 64) / 16;
            if (sy >= 24 || sx >= 34)
                continue;
            auto &[r, g, b, n] = sums[{sy, sx}];
            r += f.at(y, x + 1), g += f.at(y + 1, x + 1), b += f.at(y + 1, x), ++n;
        }
    for (const auto &[key, value] : sums) {
        const auto &[r, g, b, n] = value;
        const AwbZone &z = awb.m_Zones[size_t((key.first / 2) * 17 + key.second / 2)];
        const AwbSubZone &s = z.sub[2 * (key.first % 2) + key.second % 2];
        ASSERT_EQ(s.r, r / (16 * n)) << key.first << "," << key.second;
        ASSERT_EQ(s.g, g / (16 * n));
        ASSERT_EQ(s.b, b / (16 * n));
    }
    EXPECT_EQ(sums.size(), size_t(24 * 34));
}

INSTANTIATE_TEST_SUITE_P(AwbCalc1, AwbZoneMeasure, ::testing::Values(0, 1, 2, 3));

TEST(AwbCalc1, GreyZonesAreTakenForColouredSurfaces)
{
    CAwbCalc1 awb(nullptr);
    BayerFrame f(256, 192, 1600);
    awb.MeasureZones(f.data(), 256, 192, f.pitch, 0, 1);
    awb.CalcZones(kIdentity);
    for (const AwbZone &z : awb.m_Zones) {
        EXPECT_EQ(z.status, AWB_ZONE_UNIFORM);
        for (const AwbSubZone &s : z.sub)
            EXPECT_EQ(s.hue, 0.0);
    }
    BayerFrame tinted = tintedScene(256, 192, 0);
    awb.MeasureZones(tinted.data(), 256, 192, tinted.pitch, 0, 1);
    awb.CalcZones(CMatrixCC{1.1, -0.05, 0, 0, 1, 0, 0.02, 0, 0.9});
    for (const AwbZone &z : awb.m_Zones) {
        EXPECT_EQ(z.status, AWB_ZONE_USED);
        EXPECT_EQ(z.hue, awb.Hue(z.r, z.g, z.b));
        for (const AwbSubZone &s : z.sub)
            EXPECT_EQ(s.hue, awb.Hue(s.cr, s.cg, s.cb));
    }
}

// The one zone of a 64 x 64 frame, corrected by m.
AwbZone correctedZone(BayerFrame f, const CMatrixCC &m)
{
    CAwbCalc1 awb(nullptr);
    awb.MeasureZones(f.data(), 64, 64, f.pitch, 0, 1);
    awb.CalcZones(m);
    EXPECT_EQ(awb.m_Zones.size(), 1u);
    return awb.m_Zones.at(0);
}

// Matrices whose rows sum to 1: a grey zone (every sample 2688, measured as
// 168 in each channel) stays grey in every sub-zone.
constexpr std::array<double, 9> kMixing{1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.6, 1.7};
constexpr std::array<double, 9> kMild{1.2, -0.1, -0.1, -0.1, 1.2, -0.1, -0.1, -0.1, 1.2};

class AwbGreyKeepingMatrix : public ::testing::TestWithParam<std::array<double, 9>> {};

TEST_P(AwbGreyKeepingMatrix, KeepsAGreyZoneGrey)
{
    const AwbZone z = correctedZone(BayerFrame(64, 64, 2688), matrixOf(GetParam()));
    for (const AwbSubZone &s : z.sub) {
        EXPECT_EQ(s.r, 168);
        EXPECT_EQ(s.cr, 168);
        EXPECT_EQ(s.cg, 168);
        EXPECT_EQ(s.cb, 168);
    }
    EXPECT_EQ(z.r, 168);
    EXPECT_EQ(z.g, 168);
    EXPECT_EQ(z.b, 168);
    EXPECT_EQ(z.status, AWB_ZONE_UNIFORM);
}

INSTANTIATE_TEST_SUITE_P(
    AwbCalc1, AwbGreyKeepingMatrix,
    ::testing::Values(kMixing, kMild, std::array<double, 9>{1.3, -0.4, 0.1, -0.3, 1.5, -0.2, -0.3, -1.3, 2.6},
                      std::array<double, 9>{1.74, -0.66, -0.08, -0.56, 2.02, -0.46, -0.38, -1.82, 3.2}));

// Measured triples on which the rows' decimal sums are whole numbers, so
// that a sum formed otherwise can come out on the other side of one: the
// zones correct them as the colour-correction matrix itself does.
struct ZoneCorrectionCase {
    std::array<double, 9> matrix;
    int r, g, b;
};

void PrintTo(const ZoneCorrectionCase &c, std::ostream *os)
{
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ") under " << ::testing::PrintToString(c.matrix);
}

class AwbZoneCorrection : public ::testing::TestWithParam<ZoneCorrectionCase> {};

TEST_P(AwbZoneCorrection, IsTheMatrixOwnArithmetic)
{
    const ZoneCorrectionCase &c = GetParam();
    const CMatrixCC m = matrixOf(c.matrix);
    const AwbZone z = correctedZone(flatQuads(64, 64, short(16 * c.r), short(16 * c.g), short(16 * c.b)), m);
    int r = c.r, g = c.g, b = c.b;
    m.ApplyCCMatrix(&r, &g, &b);
    for (const AwbSubZone &s : z.sub) {
        ASSERT_EQ(s.r, c.r);
        ASSERT_EQ(s.g, c.g);
        ASSERT_EQ(s.b, c.b);
        EXPECT_EQ(s.cr, r);
        EXPECT_EQ(s.cg, g);
        EXPECT_EQ(s.cb, b);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AwbCalc1, AwbZoneCorrection,
    ::testing::Values(ZoneCorrectionCase{kMixing, 10, 10, 40}, ZoneCorrectionCase{kMixing, 10, 30, 10},
                      ZoneCorrectionCase{kMixing, 10, 30, 130}, ZoneCorrectionCase{kMixing, 100, 50, 30},
                      ZoneCorrectionCase{kMixing, 200, 120, 60}, ZoneCorrectionCase{kMixing, 40, 200, 90},
                      ZoneCorrectionCase{kMild, 10, 10, 40}, ZoneCorrectionCase{kMild, 10, 30, 10},
                      ZoneCorrectionCase{kMild, 100, 50, 30}, ZoneCorrectionCase{kMild, 200, 120, 60},
                      ZoneCorrectionCase{kMild, 60, 100, 180}, ZoneCorrectionCase{kMild, 250, 10, 10}));

TEST(AwbCalc1, GainSearchTakesTheCastOut)
{
    CAwbCalc1 awb(nullptr);
    BayerFrame f = tintedScene(256, 192, 2, 1.5, 0.7);
    awb.CalcCcmPosition(f.data(), 256, 192, f.pitch, 2, 1);
    awb.IterGains();
    EXPECT_NEAR(awb.m_dRedGain * 1.5, 1.0, 0.1);
    EXPECT_NEAR(awb.m_dBlueGain * 0.7, 1.0, 0.1);
}

// Equal bases make every trial alike: the first (position 0) stays. With
// equal base gains the trials fold in base gains 0 as they are, whatever
// the gains in force: the bases meet the cast half-way.
TEST(AwbCalc1, TiesKeepTheEarlierAndEqualBaseGainsAreNotScaled)
{
    BayerFrame f = tintedScene(256, 192, 0, 2.0 / 3, 4.0 / 3);
    CAwbCalc1 same(nullptr);
    same.CalcCcmPosition(f.data(), 256, 192, f.pitch, 0, 1);
    EXPECT_EQ(same.m_dPosition, 0.0);

    CAwbCalc1 awb(nullptr);
    CMatrixCC m1{0.5, 0, 0, 0, 1, 0, 0, 0, 2};
    CMipGain g{1, 2, 0.5, 1};
    awb.SetCCM(CCM_SUN, &m1);
    awb.SetCCGain(CCM_INCANDESCENT, &g);
    awb.SetCCGain(CCM_SUN, &g);
    awb.m_gains = CMipGain{1, 4, 4, 1};
    EXPECT_DOUBLE_EQ(awb.CalcCcmPosition(f.data(), 256, 192, f.pitch, 0, 1), 0.5);
    EXPECT_EQ(awb.GetCCM(static_cast<tagCCM>(2)), nullptr);
    EXPECT_EQ(awb.SetCCGain(static_cast<tagCCM>(-1), &g), 0);
}

TEST(AwbCalc1, ArcFunctionsStayCloseAndHueNeverFails)
{
    for (double x : {-50.0, -1.0, -0.3, 0.0, 0.1, 0.27, 0.6, 1.0, 3.0, 1e6})
        EXPECT_NEAR(atan_66(x), std::atan(x), 1e-6) << x;
    for (double x : {-1.0, -0.5, 0.0, 0.7, 1.0})
        EXPECT_NEAR(fast_acos(x), std::acos(x), 1e-6) << x;
    CAwbCalc1 awb(nullptr);
    EXPECT_EQ(awb.Hue(5, 5, 5), 0.0);
    EXPECT_NEAR(awb.Hue(100, 50, 50), 0.0, 1e-6);
    EXPECT_NEAR(awb.Hue(50, 100, 50), 120.0, 1e-4);
    EXPECT_NEAR(awb.Hue(50, 50, 100), 240.0, 1e-4);
    // Quotients that round just past 1 still answer a hue.
    const double nearGrey[][3] = {{184, 86, 86.0000000001}, {107, 30, 29.9999999999999}, {94, 0, -1e-13}};
    for (const auto &c : nearGrey)
        EXPECT_NEAR(awb.Hue(c[0], c[1], c[2]), c[2] > c[1] ? 360.0 : 0.0, 1e-3) << c[0] << " " << c[1];
    EXPECT_EQ(awb.DiffH(350, 10), 20.0);
}

// ---- weight map ------------------------------------------------------------

// A weight map that places grey at cell (8, 4) with every cell weight 1.
WeightMap flatMap(int method = 2)
{
    WeightMap m;
    m.method = method;
    for (int i = 0; i < 32; ++i)
        m.cells[i] = method == 2 ? 0x1111 : (i < 8 ? 0xFFFF : 0);
    m.xShift = 32;
    m.yShift = 8;
    m.lumaLow = 0;
    m.lumaHigh = 255;
    return m;
}

TEST(AwbCalc2, MapsOfOtherMethodsAreRefused)
{
    CAwbCalc2 awb(nullptr);
    WeightMap held = flatMap();
    ASSERT_EQ(awb.SetWeightMap(&held), 1);
    for (int method : {0, 3}) {
        WeightMap other = flatMap();
        other.method = method;
        other.xScale = 77;
        EXPECT_EQ(awb.SetWeightMap(&other), 0);
        EXPECT_EQ(awb.m_map.method, 2);
        EXPECT_EQ(awb.m_map.xScale, 128);
    }
}

TEST(AwbCalc2, LogTableAndClippedChannels)
{
    EXPECT_EQ(awb_32log2[0], 0);
    EXPECT_EQ(awb_32log2[1], 0);
    EXPECT_EQ(awb_32log2[2], 32);
    EXPECT_EQ(awb_32log2[255], 255);
    // Channels at 4095 or above all count as 255.
    CAwbCalc2 a(nullptr), b(nullptr);
    WeightMap m = flatMap();
    a.SetWeightMap(&m), b.SetWeightMap(&m);
    CMipGain g0{1, 2, 1, 1}, g1{1, 1, 2, 1};
    a.m_ccGain[0] = b.m_ccGain[0] = g0;
    a.m_ccGain[1] = b.m_ccGain[1] = g1;
    BayerFrame at = flatQuads(64, 32, 4095, 4095, 3600), over = flatQuads(64, 32, 32000, 5000, 3600);
    const double p = a.CalcCcmPosition(at.data(), 64, 32, at.pitch, 0, 1);
    EXPECT_GT(p, 0.0);
    EXPECT_LT(p, 1.0);
    EXPECT_EQ(b.CalcCcmPosition(over.data(), 64, 32, over.pitch, 0, 1), p);
}

// A negative sample counts as 0: with the map centred so that a quad
// without blue lands on it, blue -50 and blue 0 are counted alike.
TEST(AwbCalc2, NegativeSamplesCountAsZero)
{
    WeightMap m = flatMap();
    m.yCenter = 1024 - 220; // -220 in 10 bits
    m.yShift = 0;
    std::vector<short> marked[2];
    double positions[2];
    const short blues[2] = {-50, 0};
    for (int i = 0; i < 2; ++i) {
        CAwbCalc2 awb(nullptr);
        awb.SetWeightMap(&m);
        awb.m_nMark = 1;
        awb.m_ccGain[0] = CMipGain{1, 2, 1, 1};
        BayerFrame f = flatQuads(16, 8, 1600, 1600, blues[i]);
        positions[i] = awb.CalcCcmPosition(f.data(), 16, 8, f.pitch, 0, 1);
        // the quad rows end one short of an even height
        marked[i].assign(f.samples.begin(), f.samples.begin() + 6 * f.pitch);
        EXPECT_EQ(awb.m_map.yCenter, -220);
    }
    EXPECT_EQ(marked[0][1], 100); // counted and painted
    EXPECT_EQ(marked[0], marked[1]);
    EXPECT_EQ(positions[0], positions[1]);
}

TEST(AwbCalc2, NothingCountedOrNothingToPlaceBetweenAnswersTheMiddle)
{
    CAwbCalc2 awb(nullptr);
    WeightMap m = flatMap();
    m.lumaLow = 200;
    awb.SetWeightMap(&m);
    CMipGain g0{1, 2, 1, 1}, g1{1, 1, 2, 1};
    awb.m_ccGain[0] = g0, awb.m_ccGain[1] = g1;
    BayerFrame f = flatQuads(64, 32, 1600, 1600, 1600);
    EXPECT_EQ(awb.CalcCcmPosition(f.data(), 64, 32, f.pitch, 0, 1), 0.5);
    // Equal base ratios (the generic gains) leave no room between them.
    m.lumaLow = 0;
    awb.SetWeightMap(&m);
    awb.m_ccGain[1] = g0;
    EXPECT_EQ(awb.CalcCcmPosition(f.data(), 64, 32, f.pitch, 0, 1), 0.5);
    // Without a gain model the gains in force are 0: taken as 1.
    awb.m_ccGain[1] = g1;
    awb.m_gains = CMipGain{0, 0, 0, 0};
    const double p = awb.CalcCcmPosition(f.data(), 64, 32, f.pitch, 0, 1);
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
}

TEST(AwbCalc2, RegionOfInterestIsClearedAndNeedsAnArea)
{
    CAwbCalc2 awb(nullptr);
    WeightMap m = flatMap();
    awb.SetWeightMap(&m);
    BayerFrame f = flatQuads(64, 32, 1600, 1600, 1600);
    awb.SetRoi(8, 40, 4, 20);
    awb.CalcRoiMapPosition(f.data(), 64, 32, f.pitch, 0, 1);
    EXPECT_EQ(awb.m_dMapX, 32 * 128 / 512.0); // grey sits at the shift
    EXPECT_EQ(awb.m_dMapY, 8 * 256 / 512.0);
    awb.SetRoi(0, 0, 0, 0);
    EXPECT_EQ(awb.m_dMapX, -1000);
    EXPECT_EQ(awb.m_dMapY, -1000);
    awb.SetRoi(40, 40, 4, 20);
    awb.CalcRoiMapPosition(f.data(), 64, 32, f.pitch, 0, 1);
    EXPECT_EQ(awb.m_dMapX, -1000);
    // A selection past the frame reads only the frame.
    awb.SetRoi(8, 4000, 4, 3000);
    awb.CalcRoiMapPosition(f.data(), 64, 32, f.pitch, 0, 1);
    EXPECT_EQ(awb.m_dMapX, 32 * 128 / 512.0);
}

// Shifts and centres above their positive range are negative (11 and 10
// bits, two's complement); a grey region sits at minus the centre plus the
// shift, whether or not an estimate ran before, and no run changes the map.
struct SignedMapCase {
    int method, xShift, yShift, xCenter, yCenter, useFixed, fixedX, fixedY;
    double x, y;
};

void PrintTo(const SignedMapCase &c, std::ostream *os)
{
    *os << "method " << c.method << ", shifts " << c.xShift << " " << c.yShift << ", centres " << c.xCenter << " "
        << c.yCenter << ", fixed " << c.useFixed << " " << c.fixedX << " " << c.fixedY;
}

class AwbSignedMapFields : public ::testing::TestWithParam<SignedMapCase> {};

TEST_P(AwbSignedMapFields, PlaceTheRegionWhateverRanFirst)
{
    const SignedMapCase &c = GetParam();
    WeightMap m = flatMap(c.method);
    m.xShift = c.xShift, m.yShift = c.yShift, m.xCenter = c.xCenter, m.yCenter = c.yCenter;
    m.useFixedCenter = c.useFixed, m.fixedXCenter = c.fixedX, m.fixedYCenter = c.fixedY;
    CAwbCalc2 awb(nullptr);
    ASSERT_EQ(awb.SetWeightMap(&m), 1);
    const WeightMap held = awb.m_map;
    BayerFrame f = flatQuads(16, 16, 1600, 1600, 1600);
    awb.SetRoi(0, 12, 0, 12);
    awb.CalcRoiMapPosition(f.data(), 16, 16, f.pitch, 0, 1);
    EXPECT_EQ(awb.m_dMapX, c.x);
    EXPECT_EQ(awb.m_dMapY, c.y);
    awb.CalcCcmPosition(f.data(), 16, 16, f.pitch, 0, 1);
    awb.CalcRoiMapPosition(f.data(), 16, 16, f.pitch, 0, 1);
    EXPECT_EQ(awb.m_dMapX, c.x) << "after an estimate";
    EXPECT_EQ(awb.m_dMapY, c.y) << "after an estimate";
    EXPECT_EQ(0, std::memcmp(&held, &awb.m_map, sizeof held)) << "the held map changed";
}

// Method 2 places at X * 128 / 512 and Y * 256 / 512, method 1 (both scales
// giving 2^7) at X * 4 and Y * 4.
INSTANTIATE_TEST_SUITE_P(AwbCalc2, AwbSignedMapFields,
                         ::testing::Values(SignedMapCase{2, 2045, 0, 0, 0, 0, 0, 0, -0.75, 0},
                                           SignedMapCase{2, 0, 2038, 1019, 0, 0, 0, 0, 1.25, -5},
                                           SignedMapCase{2, 1024, 0, 0, 512, 0, 0, 0, -256, 256},
                                           SignedMapCase{2, -3, 0, 0, 0, 0, 0, 0, -0.75, 0},
                                           SignedMapCase{2, 0, 0, 0, 0, 1, 600, 0, 106, 0},
                                           SignedMapCase{1, 2040, 0, 0, 1000, 0, 0, 0, -32, 96},
                                           SignedMapCase{1, 2047, 2046, 0, 0, 1, 1020, 1014, 12, 32}));

TEST(AwbCalc2, MarksPaintTheCountedQuadsByWeight)
{
    CAwbCalc2 awb(nullptr);
    WeightMap m = flatMap();
    awb.SetWeightMap(&m);
    awb.m_nMark = 1;
    BayerFrame f = flatQuads(16, 8, 1600, 1600, 1600);
    awb.CalcCcmPosition(f.data(), 16, 8, f.pitch, 0, 1);
    EXPECT_EQ(f.at(0, 1), 100);
    EXPECT_EQ(f.at(0, 0), 4000);
    EXPECT_EQ(f.at(1, 0), 4000);
    EXPECT_EQ(f.at(1, 1), 4000);
}

// Row 4 of a bit-mask map with only column 7 set: quads whose colour falls
// in columns 3 to 11 of that row weigh 1 (and are painted), others nothing.
TEST(AwbCalc2, BitMaskWeighsNineColumnsAroundEachCell)
{
    for (int shift = 0; shift < 16; ++shift) {
        CAwbCalc2 awb(nullptr);
        WeightMap m = flatMap(1);
        for (int &c : m.cells)
            c = 0;
        m.cells[4] = 0x0100;
        m.xScale = 32; // method 1: X' = (X << 5) >> 5
        m.yScale = 32;
        m.xShift = shift;
        m.yShift = 4;
        awb.SetWeightMap(&m);
        awb.m_nMark = 1;
        BayerFrame f = flatQuads(8, 4, 1600, 1600, 1600);
        awb.CalcCcmPosition(f.data(), 8, 4, f.pitch, 0, 1);
        EXPECT_EQ(f.at(0, 1) == 100, shift >= 3 && shift <= 11) << shift;
    }
}

TEST(AwbCalc2, OneAndEightThreadsAgree)
{
    BayerFrame scene = sceneFrame(400, 300, 1, 5);
    WeightMap m = flatMap();
    m.xScale = 512; // spread the scene over many cells
    double positions[2];
    std::vector<short> marked[2];
    for (int i = 0; i < 2; ++i) {
        BayerFrame f = scene;
        CAwbCalc2 awb(nullptr);
        awb.SetWeightMap(&m);
        awb.m_nMark = 1;
        awb.m_ccGain[0] = CMipGain{1, 2, 1, 1};
        runOnThreads(kThreadCounts[i], [&] { positions[i] = awb.CalcCcmPosition(f.data(), 400, 300, f.pitch, 1, 1); });
        marked[i] = f.samples;
    }
    EXPECT_EQ(positions[0], positions[1]);
    EXPECT_EQ(marked[0], marked[1]);
}

} // namespace
