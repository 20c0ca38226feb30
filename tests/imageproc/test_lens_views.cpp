// Lens-shading calibration on views of every size: each colour is read from
// its own sites whatever the parity of the view, the window, the band or the
// orientation, the known centre, peaks and gains of a synthetic flat field
// come back, and a frame the calibration cannot use is refused with the
// correction in force left as it was.
#include "bayer_fixture.h"
#include "lens_list_rig.h"

#include "devicelib/mi_reason.h"
#include "imageproc/miplenscorrect.h"
#include "sensorlib/misc_lens3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Levels of red, green of the red rows, blue and green of the blue rows.
const double kViewLevel[4] = {1200, 2400, 1800, 2500};

// The colour at a frame position of the given phase.
int viewColour(unsigned phase, int y, int x)
{
    return BayerSort(phase)[2 * (y & 1) + (x & 1)];
}

// A view of w x h of an array twice its size, with its phase and orientation.
struct ViewCase {
    int w, h;
    unsigned phase;
    unsigned orientation;
};

void PrintTo(const ViewCase &c, std::ostream *os)
{
    *os << c.w << "x" << c.h << " phase " << c.phase << " orientation " << c.orientation;
}

std::string viewName(const testing::TestParamInfo<ViewCase> &info)
{
    const ViewCase &c = info.param;
    return std::to_string(c.w) + "x" + std::to_string(c.h) + "_p" + std::to_string(c.phase) + "_o" +
           std::to_string(c.orientation);
}

// Widths and heights of both parities around the thresholds where the
// centre search's window (width / 64) and the band half-height (height / 20)
// turn odd.
const std::vector<std::pair<int, int>> kThresholdViews = {{318, 298}, {319, 299}, {320, 300}, {321, 301}, {322, 302},
                                                          {382, 239}, {383, 240}, {384, 241}, {385, 242}, {386, 243}};

// The views in every phase, in one orientation or in each of the three others.
std::vector<ViewCase> viewCases(const std::vector<std::pair<int, int>> &sizes, std::initializer_list<unsigned> phases,
                                std::initializer_list<unsigned> orientations)
{
    std::vector<ViewCase> cases;
    for (const auto &s : sizes)
        for (unsigned orientation : orientations)
            for (unsigned phase : phases)
                cases.push_back({s.first, s.second, phase, orientation});
    return cases;
}

std::vector<ViewCase> viewSizes()
{
    return viewCases(kThresholdViews, {0, 1, 2, 3}, {0});
}

// Mirrored, flipped or both, on a view of odd and one of even size.
std::vector<ViewCase> viewOrientations(std::initializer_list<unsigned> phases = {0, 1, 2, 3})
{
    return viewCases({{319, 299}, {320, 300}}, phases, {1, 2, 3});
}

class LensView : public LensRig, public ::testing::WithParamInterface<ViewCase> {
  protected:
    // A sensor of twice the view's size, whose lens-shading model is the
    // polynomial one (part 0) or the zoned one.
    void viewSensor(int part = 0)
    {
        const ViewCase &c = GetParam();
        describe(part, part ? zonedRegisters(part) : polyRegisters(0, false, false, false), 2 * c.w, 2 * c.h);
        lc = std::make_unique<CLensCorrect2>(&record);
        ASSERT_EQ(lc->m_nWidth, 2 * c.w);
    }
    // The shading at an array position: falling to about 60 % at the
    // corners around a centre off the middle of the array.
    double shade(double ax, double ay) const
    {
        const double dx = (ax - cx()) / lc->m_nWidth, dy = (ay - cy()) / lc->m_nHeight;
        return 1 - 0.8 * (dx * dx + dy * dy);
    }
    int cx() const { return lc->m_nWidth / 2 + 36; }
    int cy() const { return lc->m_nHeight / 2 - 20; }
    // The flat field as the sensor delivers it in the case's phase and
    // orientation: a frame position stands for array position 2 x (its
    // unmirrored position).
    BayerFrame field() const
    {
        const ViewCase &c = GetParam();
        BayerFrame f(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int ax = c.orientation & 1 ? c.w - 1 - x : x, ay = c.orientation & 2 ? c.h - 1 - y : y;
                f.at(y, x) =
                    static_cast<short>(std::lround(kViewLevel[viewColour(c.phase, y, x)] * shade(2.0 * ax, 2.0 * ay)));
            }
        return f;
    }
    BayerFrame polynomialField()
    {
        viewSensor();
        return field();
    }
    std::unique_ptr<CLensCorrect2> lc;
};

// The centre search finds the optical centre and each colour's own peak.
// Tolerances: the centre within one search step of the view (in array
// pixels), each peak within 1 % of its colour's level.
class LensViewCentre : public LensView {};

TEST_P(LensViewCentre, FindsTheCentreAndEachColoursPeak)
{
    BayerFrame f = polynomialField();
    const ViewCase &c = GetParam();
    ASSERT_EQ(lc->FindCenterBayer(f.data(), c.w, c.h, f.pitch, c.phase, c.orientation), 0);
    const int step = 2 * std::max(2, (c.w / 32) & ~1);
    EXPECT_NEAR(lc->m_Center[0].x, cx(), step);
    EXPECT_NEAR(lc->m_Center[0].y, cy(), step);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR(lc->m_ChannelPeak[ch], kViewLevel[ch], 0.01 * kViewLevel[ch]) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LensViewCentre, ::testing::ValuesIn(viewSizes()), viewName);
INSTANTIATE_TEST_SUITE_P(Orientations, LensViewCentre, ::testing::ValuesIn(viewOrientations()), viewName);

// The software calibration's gains bring every colour to its own peak (the
// greens to the brighter one's) times one common level: gain x level x shade
// / that peak is the same number everywhere, within 1.5 % inside the middle
// half of the array, and it darkens nothing.
class LensViewGains : public LensView {};

TEST_P(LensViewGains, GainsLiftEachColourToItsOwnPeak)
{
    BayerFrame f = polynomialField();
    const ViewCase &c = GetParam();
    ASSERT_EQ(lc->AutoSetCorrection(f.data(), c.w, c.h, f.pitch, c.phase, c.orientation), 0);
    const double peak[4] = {kViewLevel[0], std::max(kViewLevel[1], kViewLevel[3]), kViewLevel[2],
                            std::max(kViewLevel[1], kViewLevel[3])};
    auto level = [&](int ch, double ax, double ay) {
        return lc->PolyGain(&lc->m_PolyParams, 0, ch, ax, ay) * kViewLevel[ch] * shade(ax, ay) / peak[ch];
    };
    const double common = level(0, cx(), cy());
    EXPECT_GE(common, 0.995);
    const int W = lc->m_nWidth, H = lc->m_nHeight;
    for (int ch = 0; ch < 4; ++ch)
        for (double ax : {W / 4.0, W / 2.0, 3 * W / 4.0})
            for (double ay : {H / 4.0, H / 2.0, 3 * H / 4.0})
                EXPECT_NEAR(level(ch, ax, ay), common, 0.015 * common) << "channel " << ch << " at " << ax << "," << ay;
}

// The fit is the slow part: the views on either side of each window threshold.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LensViewGains,
    ::testing::ValuesIn(viewCases({{318, 298}, {319, 299}, {320, 300}, {321, 301}, {383, 240}, {384, 241}},
                                  {0, 1, 2, 3}, {0})),
    viewName);
INSTANTIATE_TEST_SUITE_P(Orientations, LensViewGains, ::testing::ValuesIn(viewOrientations({1, 2})), viewName);

// A field without shading needs no radial terms: each colour's samples
// already stand at its peak, when each is named by its own site.
class LensViewRadial : public LensView {};

TEST_P(LensViewRadial, FlatFieldNeedsNoRadialTerms)
{
    viewSensor();
    const ViewCase &c = GetParam();
    BayerFrame f(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            f.at(y, x) = static_cast<short>(kViewLevel[viewColour(c.phase, y, x)]);
    lc->m_bApga = 1;
    auto p = std::make_unique<misc_polyparams_t>(lc->m_PolyParams);
    ASSERT_EQ(lc->AutoAdjustApga_i(f.data(), c.w, c.h, f.pitch, c.phase, c.orientation, p.get()), 0);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR(p->apga[ch], 0, 1e-6) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(Orientations, LensViewRadial, ::testing::ValuesIn(viewOrientations()), viewName);

// The zoned model's bands on a field rising along x and y by its colour's
// own slope: every position of a colour's band profile holds that colour's
// field at that position and at the mean row (column) of the colour's own
// lines of the band, within a fifth of one position's rise.
class LensViewBands : public LensView {};

TEST_P(LensViewBands, EachColoursProfileIsItsOwnField)
{
    viewSensor(27);
    const ViewCase &c = GetParam();
    const double slope[2] = {1.5 / c.w, 1.0 / c.h};
    auto value = [&](int ch, double x, double y) { return kViewLevel[ch] * (1 + slope[0] * x + slope[1] * y); };
    BayerFrame f(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            f.at(y, x) = static_cast<short>(std::lround(value(viewColour(c.phase, y, x), x, y)));
    ASSERT_EQ(lc->GetBandDataBayer_i(f.data(), c.w, c.h, f.pitch, c.phase), 0);
    const int d = std::min(c.h / 20, 16);
    for (int dir = 0; dir < 2; ++dir) {
        const int length = dir ? c.h : c.w, across = dir ? c.w : c.h;
        for (int band = 0; band < 3; ++band) {
            const int pos = lc->BandCoordinate(dir, across, band, d);
            for (int ch = 0; ch < 4; ++ch) {
                // the lines of the band that hold this colour, and their mean
                const int k =
                    static_cast<int>(std::find(BayerSort(c.phase), BayerSort(c.phase) + 4, ch) - BayerSort(c.phase));
                const int lineParity = dir ? k & 1 : k >> 1;
                double sum = 0;
                int lines = 0;
                for (int line = pos - d; line < pos + d; ++line)
                    if (line >= 0 && (line & 1) == lineParity)
                        sum += line, ++lines;
                const double mean = sum / lines;
                const float *profile = lc->m_pBand[dir][ch][band] + 32;
                const double rise = kViewLevel[ch] * slope[dir];
                for (int p = 0; p < length; ++p) {
                    const double expected = dir ? value(ch, mean, p) : value(ch, p, mean);
                    ASSERT_NEAR(profile[p], expected, 0.2 * rise)
                        << (dir ? "column" : "row") << " band " << band << " channel " << ch << " position " << p;
                }
            }
        }
    }
    // the centre window's cells start on even sites: cell position k lies
    // at (k & 1, k >> 1) from the window's middle on average
    for (int k = 0; k < 4; ++k) {
        const int ch = BayerSort(c.phase)[k];
        EXPECT_NEAR(lc->m_CenterLevel[ch], value(ch, (c.w / 2 & ~1) + (k & 1), (c.h / 2 & ~1) + (k >> 1)), 0.5)
            << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LensViewBands, ::testing::ValuesIn(viewSizes()), viewName);

// Every window and five-sample median, at every position from edge to edge
// of a view of either parity, reads each colour from its own sites: on a
// frame of one level per colour it answers exactly that colour's level.
struct SamplingCase {
    int w, h;
    unsigned phase;
};

void PrintTo(const SamplingCase &c, std::ostream *os)
{
    *os << c.w << "x" << c.h << " phase " << c.phase;
}

class LensViewSampling : public LensRig, public ::testing::WithParamInterface<SamplingCase> {};

TEST_P(LensViewSampling, WindowsAndMediansReadOneColourEach)
{
    const SamplingCase &c = GetParam();
    static const short level[4] = {1000, 2000, 3000, 4000};
    describe(0, polyRegisters(0, false, false, false), 64, 48);
    CLensCorrect2 lens(&record);
    BayerFrame f(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            f.at(y, x) = level[viewColour(c.phase, y, x)];
    const std::vector<int> xs = {0, 1, 2, 3, c.w / 2, c.w / 2 + 1, c.w - 4, c.w - 3, c.w - 2, c.w - 1};
    const std::vector<int> ys = {0, 1, 2, 3, c.h / 2, c.h / 2 + 1, c.h - 4, c.h - 3, c.h - 2, c.h - 1};
    for (int y : ys)
        for (int x : xs) {
            for (int n = 0; n <= 7; ++n) {
                double out[4];
                lens.GetPixelDataPointBayer(f.data(), c.w, c.h, f.pitch, x, y, n, out);
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(out[k], level[BayerSort(c.phase)[k]])
                        << "window " << n << " at " << x << "," << y << " cell position " << k;
            }
            ASSERT_EQ(lens.GetPixelMedianBayer(f.data(), c.w, c.h, f.pitch, x, y), level[viewColour(c.phase, y, x)])
                << "median at " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Views, LensViewSampling,
                         ::testing::Values(SamplingCase{40, 30, 0}, SamplingCase{40, 30, 1}, SamplingCase{40, 30, 2},
                                           SamplingCase{40, 30, 3}, SamplingCase{41, 31, 0}, SamplingCase{41, 31, 1},
                                           SamplingCase{41, 31, 2}, SamplingCase{41, 31, 3}, SamplingCase{41, 30, 1},
                                           SamplingCase{40, 31, 2}));

// The bands of an RGB view against their definition: a horizontal band adds
// the pixels of columns 1 .. w - 2 of each of its rows and reflects to -k and
// w - 1 + k, a vertical one the pixels of rows 1 .. h - 3 and reflects to -k
// and h - 2 + k; both are then smoothed over 65 positions.
struct RgbBandCase {
    int w, h;
};

void PrintTo(const RgbBandCase &c, std::ostream *os)
{
    *os << c.w << "x" << c.h;
}

class LensViewRgbBands : public LensRig, public ::testing::WithParamInterface<RgbBandCase> {};

TEST_P(LensViewRgbBands, BandsFollowTheirDefinition)
{
    const int w = GetParam().w, h = GetParam().h;
    describe(8, "", w, h);
    CLensCorrect2 lens(&record);
    ASSERT_EQ(lens.m_nChannels, 3);
    std::vector<unsigned char> view(size_t(4) * w * h);
    auto pixel = [&](int x, int y, int c) -> unsigned char & { return view[size_t(4) * (size_t(y) * w + x) + 2 - c]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                pixel(x, y, c) = static_cast<unsigned char>(40 + (37 * c + 3 * x + y * y / 7 + (x * y) % 13) % 200);
    ASSERT_EQ(lens.GetBandDataRgb_i(view.data(), w, h, 4 * w), 0);
    const int d = std::min(h / 20, 16);
    for (int dir = 0; dir < 2; ++dir) {
        const int length = dir ? h : w, across = dir ? w : h, last = dir ? h - 3 : w - 2;
        for (int band = 0; band < 3; ++band) {
            const int pos = lens.BandCoordinate(dir, across, band, d);
            for (int c = 0; c < 3; ++c) {
                auto line = [&](int p) {
                    double sum = 0;
                    for (int l = std::max(0, pos - d); l < pos + d && l < across; ++l)
                        sum += dir ? pixel(l, p, c) : pixel(p, l, c);
                    return sum;
                };
                std::vector<double> raw(size_t(length + 64), 0.0); // from position -32
                for (int p = 1; p <= last; ++p)
                    raw[size_t(p + 32)] += line(p);
                for (int k = 0; k <= 32; ++k) {
                    raw[size_t(32 - k)] += 2 * line(2) - line(4 + k);
                    raw[size_t(last + 1 + k + 32)] += 2 * line(length - 4) - line(length - 6 - k);
                }
                const float *profile = lens.m_pBand[dir][c][band] + 32;
                for (int p = 0; p < length; ++p) {
                    double sum = 0;
                    for (int j = p - 32; j <= p + 32; ++j)
                        sum += raw[size_t(j + 32)];
                    ASSERT_NEAR(profile[p], sum / (65 * d), 1e-3)
                        << (dir ? "column" : "row") << " band " << band << " channel " << c << " position " << p;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Views, LensViewRgbBands,
                         ::testing::Values(RgbBandCase{160, 120}, RgbBandCase{161, 121}, RgbBandCase{320, 301}));

// A frame a calibration cannot use is refused with the reason, and the
// correction in force stays as it was: the software correction's set and
// gain table, the sensor's registers, a parameter record. A frame it can
// use changes it, and nothing is noted.
enum class LensCalibration {
    Software,
    CentreSearch,
    RgbCentreSearch,
    PolyCentreRecord,
    PolyCentre,
    PolyFitRecord,
    PolyFit,
    RadialRecord,
    Radial,
    IlluminantTable,
    ZonedCentreRecord,
    ZonedCentre,
    ZonedStep,
    ZonedRecord
};

struct RefusalCase {
    std::string name;
    LensCalibration calibration;
    short fill; // the frame's every sample, 0 or 4095; 1500 for a lit field shaded from that level
    int sensorW, sensorH, frameW, frameH;
    std::string why; // empty when the frame is used
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class LensViewRefusal : public LensListRig, public ::testing::WithParamInterface<RefusalCase> {
  protected:
    bool zoned() const { return GetParam().calibration >= LensCalibration::ZonedCentreRecord; }
    void SetUp() override
    {
        LensListRig::SetUp();
        const RefusalCase &c = GetParam();
        switch (c.calibration) {
        case LensCalibration::RgbCentreSearch:
            describe(8, "", c.sensorW, c.sensorH);
            break;
        case LensCalibration::RadialRecord:
        case LensCalibration::Radial:
            describe(60, polyRegisters(60, true, false, false), c.sensorW, c.sensorH);
            break;
        case LensCalibration::IlluminantTable:
            describe(68, polyRegisters(68, false, false, true), c.sensorW, c.sensorH);
            break;
        default:
            describe(zoned() ? 27 : 0, zoned() ? zonedRegisters(27) : polyRegisters(0, false, false, false), c.sensorW,
                     c.sensorH);
        }
        if (zoned())
            set("LENS_CORRECTION", "ENABLE", 1);
        lc = std::make_unique<CLensCorrect2>(&record);
    }
    // The case's frame: flat, or lit and falling to about 60 % in the
    // corners around a centre off the middle of the array.
    BayerFrame frame() const
    {
        const RefusalCase &c = GetParam();
        BayerFrame f(c.frameW, c.frameH, c.fill);
        const double sx = double(c.sensorW) / c.frameW, sy = double(c.sensorH) / c.frameH;
        for (int y = 0; c.fill == 1500 && y < c.frameH; ++y)
            for (int x = 0; x < c.frameW; ++x) {
                const double dx = (x * sx - 0.56 * c.sensorW) / c.sensorW, dy = (y * sy - 0.45 * c.sensorH) / c.sensorH;
                f.at(y, x) = static_cast<short>(std::lround(1500 * (1 - 0.8 * (dx * dx + dy * dy))));
            }
        return f;
    }
    // Runs the case's calibration; answers whether the correction in force
    // is as it was.
    bool calibrateKeepsCorrection(BayerFrame &f)
    {
        const RefusalCase &c = GetParam();
        auto inList = [&](auto calibrate) {
            calibrate();
            return list.count == 0;
        };
        switch (c.calibration) {
        case LensCalibration::Software:
            return softwareKept(f);
        case LensCalibration::CentreSearch: {
            const CLensPoint before = lc->m_Center[0];
            const bool refused = lc->FindCenterBayer(f.data(), c.frameW, c.frameH, f.pitch, 0, 0) != 0;
            return refused && before.x == lc->m_Center[0].x && before.y == lc->m_Center[0].y;
        }
        case LensCalibration::RgbCentreSearch:
            return rgbCentreKept(f);
        case LensCalibration::PolyCentreRecord:
            return recordKept(&CLensCorrect2::AutoCenterPoly_i, f);
        case LensCalibration::PolyCentre:
            return inList([&] { lc->AutoCenterPoly(f.data(), c.frameW, c.frameH, f.pitch, 0, 0, &list); });
        case LensCalibration::PolyFitRecord:
            return recordKept(&CLensCorrect2::AutoCorrectPoly_i, f);
        case LensCalibration::PolyFit:
            return inList([&] { lc->AutoCorrectPoly(f.data(), c.frameW, c.frameH, f.pitch, 0, 0, &list); });
        case LensCalibration::RadialRecord:
            return recordKept(&CLensCorrect2::AutoAdjustApga_i, f);
        case LensCalibration::Radial:
            return inList([&] { lc->AutoAdjustApga(f.data(), c.frameW, c.frameH, f.pitch, 0, 0, &list); });
        case LensCalibration::IlluminantTable:
            return inList([&] { lc->AutoAdjustAutopga(f.data(), c.frameW, c.frameH, f.pitch, 0, 0, &list, 0); });
        case LensCalibration::ZonedCentreRecord:
            return zonedKept([&](misc_pwq2params_t *q) {
                return lc->AutoCenterPwq2_i(f.data(), c.frameW, c.frameH, f.pitch, 0, q);
            });
        case LensCalibration::ZonedCentre:
            return inList([&] { lc->AutoCenterPwq2(f.data(), c.frameW, c.frameH, f.pitch, 0, &list); });
        case LensCalibration::ZonedStep:
            CLensCorrect2::s_nPwq2Calls = 5;
            return inList(
                [&] { lc->AutoCorrectPwq2(f.data(), c.frameW, c.frameH, f.pitch, 0, 0xFF | 0x70000, &list); });
        case LensCalibration::ZonedRecord:
            return zonedKept([&](misc_pwq2params_t *q) {
                return lc->AutoCorrectPwq2_i(f.data(), c.frameW, c.frameH, f.pitch, 0, 0xFF | 0x70000, q);
            });
        }
        return false;
    }
    // A set of its own in force, with its gain table built: after the
    // refusal the set, its settings and what it makes of a frame are the same.
    bool softwareKept(BayerFrame &f)
    {
        const RefusalCase &c = GetParam();
        for (int ch = 0; ch < 4; ++ch)
            lc->m_PolyParams.coef[0][ch][0][0] = 1.5, lc->m_PolyParams.coef[0][ch][2][0] = 0.25;
        BayerFrame probe(c.frameW, c.frameH, 1000), corrected = probe;
        lc->LensCorrect(corrected.data(), nullptr, c.frameW, c.frameH, corrected.pitch, 0);
        auto before = std::make_unique<misc_polyparams_t>(lc->m_PolyParams);
        const double norm = lc->m_dPolyNorm;
        const bool noSnap = lc->m_bNoSnap;
        const bool refused = lc->AutoSetCorrection(f.data(), c.frameW, c.frameH, f.pitch, 0, 0) != 0;
        lc->LensCorrect(probe.data(), nullptr, c.frameW, c.frameH, probe.pitch, 0);
        return refused && memcmp(before.get(), &lc->m_PolyParams, sizeof *before) == 0 && lc->m_dPolyNorm == norm &&
               lc->m_bNoSnap == noSnap && probe.samples == corrected.samples;
    }
    // A record of the sensor's own set: refused, it is as it was.
    bool recordKept(int (CLensCorrect2::*calibrate)(short *, int, int, int, unsigned, unsigned, misc_polyparams_t *),
                    BayerFrame &f)
    {
        const RefusalCase &c = GetParam();
        auto p = std::make_unique<misc_polyparams_t>();
        memset(p.get(), 0, sizeof *p);
        lc->GetPolyRegisters(p.get());
        const auto before = std::make_unique<misc_polyparams_t>(*p);
        const bool refused = (lc.get()->*calibrate)(f.data(), c.frameW, c.frameH, f.pitch, 0, 0, p.get()) != 0;
        return refused && memcmp(p.get(), before.get(), sizeof *p) == 0;
    }
    template <typename Calibrate> bool zonedKept(Calibrate calibrate)
    {
        misc_pwq2params_t q{};
        misc_getLc2Registers(&record, &q);
        const misc_pwq2params_t before = q;
        const bool refused = calibrate(&q) != 0;
        return refused && memcmp(&q, &before, sizeof q) == 0;
    }
    // The same field as an RGB image: red, green and blue from the Bayer
    // frame's red, green and blue sites.
    bool rgbCentreKept(const BayerFrame &f)
    {
        const RefusalCase &c = GetParam();
        std::vector<unsigned char> rgb(size_t(4) * c.frameW * c.frameH);
        for (int y = 0; y < c.frameH; ++y)
            for (int x = 0; x < c.frameW; ++x)
                for (int k = 0; k < 3; ++k)
                    rgb[size_t(4) * (size_t(y) * c.frameW + x) + k] = static_cast<unsigned char>(f.at(y, x) >> 4);
        const CLensPoint before = lc->m_Center[0];
        const bool refused = lc->FindCenterRgb(rgb.data(), c.frameW, c.frameH) != 0;
        return refused && before.x == lc->m_Center[0].x && before.y == lc->m_Center[0].y;
    }
    std::unique_ptr<CLensCorrect2> lc;
};

TEST_P(LensViewRefusal, UsesTheFrameOrRefusesItWithTheReasonAndKeepsTheCorrection)
{
    const RefusalCase &c = GetParam();
    BayerFrame f = frame();
    mi_ReasonScope scope;
    const bool kept = calibrateKeepsCorrection(f);
    if (c.why.empty()) {
        EXPECT_FALSE(kept) << "the frame is used";
        EXPECT_STREQ(scope.noted(), "");
        return;
    }
    EXPECT_TRUE(kept);
    EXPECT_EQ(std::string(scope.noted()),
              "The lens-shading calibration was refused: " + c.why + ". The correction in force is unchanged.");
}

const char *const kLensBlack = "the frame is black (its brightest red area averages 0)";
const char *const kLensSaturated =
    "the frame is saturated (its brightest red area averages 4095, at the clip level of 4080)";

INSTANTIATE_TEST_SUITE_P(
    Frames, LensViewRefusal,
    ::testing::Values(
        RefusalCase{"SoftwareBlack", LensCalibration::Software, 0, 640, 480, 320, 240, kLensBlack},
        RefusalCase{"SoftwareSaturated", LensCalibration::Software, 4095, 640, 480, 320, 240, kLensSaturated},
        RefusalCase{"PolyCentreBlack", LensCalibration::PolyCentre, 0, 640, 480, 640, 480, kLensBlack},
        RefusalCase{"PolyCentreSaturated", LensCalibration::PolyCentre, 4095, 640, 480, 640, 480, kLensSaturated},
        RefusalCase{"PolyFitBlack", LensCalibration::PolyFit, 0, 640, 480, 320, 240, kLensBlack},
        RefusalCase{"PolyFitSaturated", LensCalibration::PolyFit, 4095, 640, 480, 320, 240, kLensSaturated},
        RefusalCase{"PolyFitTinyView", LensCalibration::PolyFit, 1500, 64, 64, 4, 4,
                    "the view of 4 x 4 pixels is too small for the centre search, which needs at least 10 x 10"},
        RefusalCase{"ZonedCentreBlack", LensCalibration::ZonedCentre, 0, 640, 480, 640, 480, kLensBlack},
        RefusalCase{"ZonedCentreSaturated", LensCalibration::ZonedCentre, 4095, 640, 480, 320, 240, kLensSaturated},
        RefusalCase{"ZonedStepBlack", LensCalibration::ZonedStep, 0, 640, 480, 640, 480, kLensBlack},
        RefusalCase{"ZonedStepSaturated", LensCalibration::ZonedStep, 4095, 640, 480, 320, 240, kLensSaturated},
        RefusalCase{"ZonedStepViewTooSmallForBands", LensCalibration::ZonedStep, 1500, 320, 304, 20, 19,
                    "the view of 20 x 19 pixels is too small for the zoned fit, which needs at least 16 x 20"},
        RefusalCase{"ZonedRecordBlack", LensCalibration::ZonedRecord, 0, 640, 480, 321, 241, kLensBlack},
        RefusalCase{"ZonedRecordViewTooSmallForBands", LensCalibration::ZonedRecord, 1500, 320, 304, 20, 19,
                    "the view of 20 x 19 pixels is too small for the zoned fit, which needs at least 16 x 20"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// Every calibration on frames of 2 x 2, 4 x 4 and 8 x 6, of its least view
// and of one sample less each way, each a frame of an array twice its size
// (16 x 12 at the least): the least is used, the others refused, saying
// which step needs what. The least views: the centre searches 10 x 10
// (three search places each way), the polynomial and radial fits 20 x 20
// (each colour's samples twice the order-4 fit's coefficients each way),
// the zoned fit 16 x 20 (its bands); the fits search the centre first.
struct LensStep {
    const char *what;
    int w, h;
};

constexpr LensStep kCentreStep = {"the centre search", 10, 10}, kPolyStep = {"the polynomial fit", 20, 20},
                   kRadialStep = {"the radial fit", 20, 20}, kBandStep = {"the zoned fit", 16, 20};

struct LeastView {
    const char *name;
    LensCalibration calibration;
    std::vector<LensStep> steps;
};

std::vector<RefusalCase> leastViewCases()
{
    const LeastView kLeast[] = {{"CentreSearch", LensCalibration::CentreSearch, {kCentreStep}},
                                {"RgbCentreSearch", LensCalibration::RgbCentreSearch, {kCentreStep}},
                                {"PolyCentreRecord", LensCalibration::PolyCentreRecord, {kCentreStep}},
                                {"PolyCentre", LensCalibration::PolyCentre, {kCentreStep}},
                                {"PolyFitRecord", LensCalibration::PolyFitRecord, {kCentreStep, kPolyStep}},
                                {"PolyFit", LensCalibration::PolyFit, {kCentreStep, kPolyStep}},
                                {"RadialRecord", LensCalibration::RadialRecord, {kCentreStep, kRadialStep}},
                                {"Radial", LensCalibration::Radial, {kCentreStep, kRadialStep}},
                                {"IlluminantTable", LensCalibration::IlluminantTable, {kCentreStep, kPolyStep}},
                                {"Software", LensCalibration::Software, {kCentreStep, kPolyStep}},
                                {"ZonedCentreRecord", LensCalibration::ZonedCentreRecord, {kCentreStep}},
                                {"ZonedCentre", LensCalibration::ZonedCentre, {kCentreStep}},
                                {"ZonedStep", LensCalibration::ZonedStep, {kBandStep}},
                                {"ZonedRecord", LensCalibration::ZonedRecord, {kBandStep}}};
    std::vector<RefusalCase> cases;
    for (const LeastView &least : kLeast) {
        const LensStep &last = least.steps.back();
        const std::pair<int, int> frames[] = {
            {2, 2}, {4, 4}, {8, 6}, {last.w, last.h}, {last.w - 1, last.h}, {last.w, last.h - 1}};
        for (auto [w, h] : frames) {
            // an array below 16 x 12 is taken as 16 x 12, whose views of the
            // two smallest frames are 2 x 1 and 4 x 3
            const int vw = w, vh = w == 2 ? 1 : w == 4 ? 3 : h;
            std::string why;
            for (const LensStep &step : least.steps)
                if (why.empty() && (vw < step.w || vh < step.h))
                    why = "the view of " + std::to_string(vw) + " x " + std::to_string(vh) +
                          " pixels is too small for " + step.what + ", which needs at least " + std::to_string(step.w) +
                          " x " + std::to_string(step.h);
            const std::string name = std::string(least.name) + "_" + std::to_string(w) + "x" + std::to_string(h);
            cases.push_back({name, least.calibration, 1500, 2 * w, 2 * h, w, h, why});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(LeastViews, LensViewRefusal, ::testing::ValuesIn(leastViewCases()),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

} // namespace
