// Every place that samples a Bayer frame at a position derived from a size,
// a scale, a crop origin, a plane origin or a mirror reads each colour from
// its own sites: the lens-shading simulation and correction, the polynomial
// fits, and the zones of auto exposure and white balance. The frames hold
// one level (or one gain) per colour, so a sample of another colour shows at
// once, at both parities of every size and origin and in all four phases.
#include "bayer_fixture.h"
#include "lens_fixture.h"

#include "imageproc/mipaexposure.h"
#include "imageproc/mipawb.h"
#include "imageproc/mipbayersite.h"
#include "imageproc/miplenscorrect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Levels of red, green-red, blue and green-blue (the lens channel order).
constexpr int kSiteLevel[4] = {1000, 2000, 3000, 4000};
// Gains of the same channels; exact in Q11, so a unit frame of 1000 comes
// out as 1250, 1500, 1750 and 2000.
constexpr double kSiteGain[4] = {1.25, 1.5, 1.75, 2.0};

// The channel of sample (x, y) of a frame of that phase: the reference
// every case is held to.
int siteChannel(int phase, int x, int y)
{
    static const int kMap[4][4] = {{1, 0, 2, 3}, {0, 1, 3, 2}, {2, 3, 1, 0}, {3, 2, 0, 1}};
    return kMap[phase & 3][2 * (y & 1) + (x & 1)];
}

BayerFrame siteLevels(int w, int h, int phase)
{
    BayerFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.at(y, x) = static_cast<short>(kSiteLevel[siteChannel(phase, x, y)]);
    return f;
}

// The first samples of a frame that differ from what their own colour
// gives, as text (empty when none does).
template <typename Expected> std::string wrongSites(const BayerFrame &f, Expected expected)
{
    std::ostringstream out;
    int wrong = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (f.at(y, x) != expected(x, y) && wrong++ < 4)
                out << "(" << x << "," << y << ") " << f.at(y, x) << " not " << expected(x, y) << "; ";
    if (wrong)
        out << wrong << " samples in all";
    return out.str();
}

std::vector<int> edgesAndMiddle(int n)
{
    return {0, 1, 2, 3, n / 2, n / 2 + 1, n - 2, n - 1};
}

} // namespace

// ---- the two rules ------------------------------------------------------------

TEST(BayerSites, AViewsPhaseNamesTheColoursOfItsOwnSamples)
{
    for (int phase = 0; phase < 4; ++phase)
        for (int x0 = 0; x0 < 4; ++x0)
            for (int y0 = 0; y0 < 4; ++y0)
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        ASSERT_EQ(siteChannel(mip_phaseAt(phase, x0, y0), x, y), siteChannel(phase, x0 + x, y0 + y))
                            << "phase " << phase << " view at " << x0 << "," << y0;
}

TEST(BayerSites, APositionMovesOntoItsParityByOneAtMostInsideTheLine)
{
    for (int size : {2, 3, 8, 9})
        for (int parity = 0; parity < 2; ++parity)
            for (int v = -3; v < size + 3; ++v) {
                const int inside = std::clamp(v, 0, size - 1), at = mip_onParity(v, parity, size);
                EXPECT_EQ(at & 1, parity) << v << " in " << size;
                EXPECT_GE(at, 0);
                EXPECT_LT(at, size);
                EXPECT_LE(std::abs(at - inside), 1) << v << " in " << size;
            }
}

// ---- lens shading: simulation of a polynomial set ----------------------------

// An array, and the frame the simulation gets: full size, larger by an odd
// or even margin, or scaled by 2 with an odd, even or negative crop origin.
struct SiteView {
    int arrayW, arrayH, frameW, frameH;
};

void PrintTo(const SiteView &v, std::ostream *os)
{
    *os << v.arrayW << "x" << v.arrayH << "_in_" << v.frameW << "x" << v.frameH;
}

const SiteView kSiteViews[] = {{640, 480, 640, 480}, {640, 480, 643, 483}, {640, 480, 322, 242}, {640, 480, 318, 238},
                               {641, 481, 641, 481}, {641, 481, 643, 483}, {641, 481, 323, 243}, {642, 482, 321, 241}};

class SiteLens : public LensRig {
  protected:
    std::unique_ptr<CLensCorrect2> corrector(int w, int h)
    {
        describe(0, polyRegisters(0, false, false, false), w, h);
        auto lc = std::make_unique<CLensCorrect2>(&record);
        EXPECT_EQ(lc->m_nWidth, w);
        EXPECT_EQ(lc->m_nHeight, h);
        return lc;
    }
    // A set whose gain is one constant per channel.
    static std::unique_ptr<misc_polyparams_t> channelGains(const CLensCorrect2 &lc)
    {
        auto p = std::make_unique<misc_polyparams_t>(lc.m_PolyParams);
        for (int c = 0; c < 4; ++c)
            p->coef[0][c][0][0] = kSiteGain[c];
        return p;
    }
};

class SiteSimulation : public SiteLens, public ::testing::WithParamInterface<std::tuple<SiteView, int, int>> {};

// A mirror, a flip, a crop origin or an array of odd size moves the place a
// pixel's gain is read from, never the colour it is read for.
TEST_P(SiteSimulation, EveryPixelTakesItsOwnColoursGain)
{
    const auto [v, phase, orientation] = GetParam();
    auto lc = corrector(v.arrayW, v.arrayH);
    auto p = channelGains(*lc);
    BayerFrame f(v.frameW, v.frameH, 1000), out(v.frameW, v.frameH);
    const unsigned ph = static_cast<unsigned>(phase), o = static_cast<unsigned>(orientation);
    ASSERT_EQ(lc->SimulatePolyLC(f.data(), out.data(), v.frameW, v.frameH, f.pitch, out.pitch, ph, o, p.get()), 1);
    auto own = [&](int x, int y) { return static_cast<short>(1000 * kSiteGain[siteChannel(phase, x, y)]); };
    EXPECT_EQ(wrongSites(out, own), "");
    for (int y : edgesAndMiddle(v.frameH))
        for (int x : edgesAndMiddle(v.frameW))
            ASSERT_DOUBLE_EQ(lc->SimulatePolyLCPixel(x, y, v.frameW, v.frameH, ph, o, p.get()),
                             kSiteGain[siteChannel(phase, x, y)])
                << "pixel form at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(ViewsPhasesOrientations, SiteSimulation,
                         ::testing::Combine(::testing::ValuesIn(kSiteViews), ::testing::Range(0, 4),
                                            ::testing::Range(0, 4)));

// The pixel form keeps the coefficients of one row between calls: a call
// for the same row in another phase or orientation must not take them for
// its own colours.
TEST_F(SiteLens, OneRowAskedInEveryPhaseAndOrientationInTurn)
{
    auto lc = corrector(640, 480);
    auto p = channelGains(*lc);
    for (unsigned o = 0; o < 4; ++o)
        for (int phase : {0, 1, 2, 3, 0, 2})
            for (int x : {0, 1, 0})
                ASSERT_DOUBLE_EQ(lc->SimulatePolyLCPixel(x, 7, 640, 480, static_cast<unsigned>(phase), o, p.get()),
                                 kSiteGain[siteChannel(phase, x, 7)])
                    << "phase " << phase << ", orientation " << o << ", column " << x;
}

// ---- lens shading: the planes of an array imager ------------------------------

class SitePlanes : public SiteLens, public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

// Planes side by side start on odd columns (rows) when their width (height)
// is odd; each pixel still gets its own colour's gain, the last column and
// row of an odd plane included.
TEST_P(SitePlanes, EachPlaneCorrectsItsOwnColours)
{
    const auto [pw, ph, phase] = GetParam();
    describe(105, zonedRegisters(105), 640, 480);
    CLensCorrect2 lc(&record);
    misc_focalPlanes_t &grid = record.focal_planes;
    grid.columns = 2, grid.rows = 2, grid.plane_width = pw, grid.plane_height = ph;
    for (int k = 0; k < 4; ++k) {
        grid.planes[k] = {1, 0, 1, 1, 0};
        for (int c = 0; c < 4; ++c)
            lc.m_PolyParams.coef[k][c][0][0] = kSiteGain[c];
    }
    BayerFrame f(2 * pw, 2 * ph, 1000);
    lc.LensCorrect_ArrayImager(f.data(), nullptr, f.width, f.height, f.pitch, static_cast<unsigned>(phase));
    auto own = [&](int x, int y) { return static_cast<short>(1000 * kSiteGain[siteChannel(phase, x, y)]); };
    EXPECT_EQ(wrongSites(f, own), "");
}

INSTANTIATE_TEST_SUITE_P(PlaneSizesAndPhases, SitePlanes,
                         ::testing::Combine(::testing::Values(40, 41), ::testing::Values(20, 21),
                                            ::testing::Range(0, 4)));

// ---- lens shading: the polynomial and radial fits ---------------------------

class SiteFits : public SiteLens, public ::testing::WithParamInterface<std::tuple<SiteView, int, int>> {};

// With every channel at its own peak the fitted gain is 1 everywhere and no
// radial term is needed; a sample of another colour taken for a channel
// would make its gain the ratio of two levels, and its radial term grow.
// The fits stay inside a radius, off the view's outermost columns.
TEST_P(SiteFits, EachChannelIsFittedFromItsOwnSites)
{
    const auto [v, phase, orientation] = GetParam();
    auto lc = corrector(v.arrayW, v.arrayH);
    lc->m_nFitRadius = 300;
    for (int c = 0; c < 4; ++c)
        lc->m_ChannelPeak[c] = static_cast<float>(kSiteLevel[c]);
    BayerFrame f = siteLevels(v.frameW, v.frameH, phase);
    auto p = std::make_unique<misc_polyparams_t>(lc->m_PolyParams);
    const unsigned ph = static_cast<unsigned>(phase), o = static_cast<unsigned>(orientation);
    lc->AutoCorrectPoly_findcoeffs(f.data(), v.frameW, v.frameH, f.pitch, ph, o, p.get());
    const int cx = v.arrayW / 2, cy = v.arrayH / 2;
    for (int c = 0; c < 4; ++c)
        for (auto [dx, dy] : {std::pair{0, 0}, std::pair{-150, -150}, std::pair{150, 101}})
            EXPECT_NEAR(lc->PolyGain(p.get(), 0, c, cx + dx, cy + dy), 1.0, 1e-6) << "channel " << c;
    lc->AutoAdjustApga_findapga(f.data(), v.frameW, v.frameH, f.pitch, ph, o, p.get(), 1.0);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(p->apga[c], 0.0, 1e-9) << "radial term of channel " << c;
}

INSTANTIATE_TEST_SUITE_P(
    ViewsPhasesOrientations, SiteFits,
    ::testing::Combine(::testing::Values(SiteView{640, 480, 640, 480}, SiteView{641, 481, 641, 481},
                                         SiteView{640, 480, 643, 483}, SiteView{641, 481, 643, 482},
                                         SiteView{642, 482, 321, 241}),
                       ::testing::Range(0, 4), ::testing::Range(0, 4)));

// ---- auto exposure and white-balance zones -----------------------------------

struct SiteFrame {
    int w, h, phase;
};

void PrintTo(const SiteFrame &s, std::ostream *os)
{
    *os << s.w << "x" << s.h << "_phase" << s.phase;
}

std::vector<SiteFrame> siteFrames()
{
    std::vector<SiteFrame> frames;
    for (auto [w, h] : {std::pair{37, 29}, std::pair{38, 30}, std::pair{100, 60}, std::pair{101, 61},
                        std::pair{640, 480}, std::pair{641, 481}, std::pair{1003, 517}, std::pair{1004, 518}})
        for (int phase = 0; phase < 4; ++phase)
            frames.push_back({w, h, phase});
    return frames;
}

class SiteZones : public ::testing::TestWithParam<SiteFrame> {};

// Auto exposure samples the green of red rows with the red to its right and
// the blue below: one luma for every sample of both zones.
TEST_P(SiteZones, ExposureZonesSampleTheGreenOfRedRows)
{
    const SiteFrame s = GetParam();
    BayerFrame f = siteLevels(s.w, s.h, s.phase);
    CAExposure ae(nullptr);
    ae.MeasureZoneAE(f.data(), s.w, s.h, f.pitch, s.phase, 1);
    const int luma = (kSiteLevel[2] >> 6) + (kSiteLevel[0] >> 6) + (kSiteLevel[1] >> 5);
    EXPECT_NEAR(ae.m_dCenterMean, luma / 255.0, 1e-6);
    EXPECT_NEAR(ae.m_dSurroundMean, luma / 255.0, 1e-6);
    ae.MeasureZoneAE(f.data(), s.w, s.h, f.pitch, s.phase, 3);
    EXPECT_NEAR(ae.m_dCenterMean, (kSiteLevel[1] >> 4) / 255.0, 1e-6);
}

// Every sub-zone of the zone estimator reads red, the green of blue rows and
// blue, wherever the grid puts it.
TEST_P(SiteZones, WhiteBalanceSubZonesReadTheirOwnColours)
{
    const SiteFrame s = GetParam();
    BayerFrame f = siteLevels(s.w, s.h, s.phase);
    CAwbCalc1 awb(nullptr);
    awb.MeasureZones(f.data(), s.w, s.h, f.pitch, s.phase, 1);
    ASSERT_FALSE(awb.m_Zones.empty());
    for (size_t z = 0; z < awb.m_Zones.size(); ++z)
        for (const AwbSubZone &sub : awb.m_Zones[z].sub) {
            ASSERT_EQ(sub.r, kSiteLevel[0] / 16) << "zone " << z;
            ASSERT_EQ(sub.g, kSiteLevel[3] / 16) << "zone " << z;
            ASSERT_EQ(sub.b, kSiteLevel[2] / 16) << "zone " << z;
        }
}

// The weight-map estimator places the frame from its red and blue sums and
// the region of interest from its average colour, at any corner of the
// region; both follow from the three levels alone.
TEST_P(SiteZones, WeightMapReadsEveryQuadsOwnColours)
{
    const SiteFrame s = GetParam();
    BayerFrame f = siteLevels(s.w, s.h, s.phase);
    CAwbCalc2 awb(nullptr);
    WeightMap m;
    m.method = 2;
    for (int &cell : m.cells)
        cell = 0x1111;
    // red 62, green 250, blue 187 (8-bit) land on the map
    m.xShift = 80, m.yShift = 24;
    awb.SetWeightMap(&m);
    awb.m_ccGain[0] = CMipGain{1, 4, 1, 1};
    awb.m_ccGain[1] = CMipGain{1, 2, 1, 1};
    const int r8 = kSiteLevel[0] >> 4, g8 = kSiteLevel[3] >> 4, b8 = kSiteLevel[2] >> 4;
    const double red = double((r8 * 255LL) << 1 >> 8), blue = double((b8 * 255LL) << 1 >> 8);
    const double q0 = 4.0, q1 = 2.0;
    EXPECT_DOUBLE_EQ(awb.CalcCcmPosition(f.data(), s.w, s.h, f.pitch, s.phase, 1),
                     std::clamp((q0 - blue / red) / (q0 - q1), 0.0, 1.0));
    const double mapX = (awb_32log2[r8] - awb_32log2[g8] + m.xShift) * m.xScale / 512.0;
    const double mapY = (awb_32log2[b8] - awb_32log2[g8] + m.yShift) * m.yScale / 512.0;
    for (int x0 : {0, 1, 2, 3})
        for (int y0 : {0, 1, 2, 3}) {
            awb.SetRoi(x0, s.w - 1 - (x0 & 1), y0, s.h - 1 - (y0 & 1));
            awb.CalcRoiMapPosition(f.data(), s.w, s.h, f.pitch, s.phase, 1);
            EXPECT_DOUBLE_EQ(awb.m_dMapX, mapX) << "region from " << x0 << "," << y0;
            EXPECT_DOUBLE_EQ(awb.m_dMapY, mapY) << "region from " << x0 << "," << y0;
        }
}

INSTANTIATE_TEST_SUITE_P(SizesAndPhases, SiteZones, ::testing::ValuesIn(siteFrames()));
