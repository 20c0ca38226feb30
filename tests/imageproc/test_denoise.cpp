/*
 * Tests the stages of CDeNoise on Bayer frames, its parameter defaults, and the text file that
 * holds its noise model. The naive functions recompute a stage one sample at a time from a copy of
 * the input, so comparing whole sample arrays also checks the border samples, which a stage has to
 * copy unchanged. Output frames often start at a marker value such as -1 or 77, which shows
 * whether a call wrote to them. The stage order inside Bayer_Correct is checked by running the
 * same stages by hand on a second object. The model file tests write a text, load it, save it and
 * compare the values or the saved text.
 */
#include "bayer_fixture.h"
#include "imageproc/mipdenoise.h"
#include "locale_scope.h"
#include "threads_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

namespace {

// The eight same-colour neighbours two samples away.
std::vector<int> ring(const BayerFrame &f, int y, int x)
{
    std::vector<int> v;
    // Steps of two stay on the same colour of the Bayer pattern. The centre is skipped, so there
    // are exactly eight entries, which is why the averages below can shift the sum by 3. The
    // caller must keep y and x at least two samples inside the frame.
    for (int dy = -2; dy <= 2; dy += 2)
        for (int dx = -2; dx <= 2; dx += 2)
            if (dy || dx)
                v.push_back(f.at(y + dy, x + dx));
    return v;
}

BayerFrame naiveHiLow(const BayerFrame &in)
{
    BayerFrame out = in;
    // Three samples are left alone on each side, although the ring reaches only two.
    for (int y = 3; y < in.height - 3; ++y)
        for (int x = 3; x < in.width - 3 && in.width > 6; ++x) {
            const int c = in.at(y, x);
            std::vector<int> n = ring(in, y, x);
            const int hi = *std::max_element(n.begin(), n.end()), lo = *std::min_element(n.begin(), n.end());
            // The two horizontal neighbours belong to the ring, so a sample above the ring's
            // maximum always passes this test, and one that passes can't be below the minimum. The
            // two branches together clamp c to the range lo..hi; a sample equal to hi or lo stays.
            if (c > in.at(y, x - 2) && c > in.at(y, x + 2)) {
                if (c > hi)
                    out.at(y, x) = short(hi);
            } else if (c < lo)
                out.at(y, x) = short(lo);
        }
    return out;
}

BayerFrame naiveAdaptAvg(const BayerFrame &in, int phase, int level)
{
    BayerFrame out = in;
    // Both thresholds are fractions of the green sum f in units of 1/8192, so they grow with local
    // brightness. With level 25 and f = 8192 a ring sample is near when it differs by less than
    // 250, and the site is averaged when the green spread is below 500.
    const long long nearT = level * 10, rangeT = level * 20;
    for (int y = 2; y < in.height - 2; ++y)
        for (int x = 2; x < in.width - 2 && in.width > 4; ++x) {
            const int k = colourOf(y, x, phase), c = in.at(y, x);
            const bool green = k == 0 || k == 3;
            int g[4];
            // A green site takes its four diagonal neighbours, the closest greens outside its own
            // ring; a red or blue site has its greens directly above, below, left and right.
            if (green)
                g[0] = in.at(y - 1, x - 1), g[1] = in.at(y - 1, x + 1), g[2] = in.at(y + 1, x - 1),
                g[3] = in.at(y + 1, x + 1);
            else
                g[0] = in.at(y - 1, x), g[1] = in.at(y + 1, x), g[2] = in.at(y, x - 1), g[3] = in.at(y, x + 1);
            const long long f = g[0] + g[1] + g[2] + g[3];
            const long long spread = *std::max_element(g, g + 4) - *std::min_element(g, g + 4);
            // Dark sites keep their sample. The test on f also keeps zero and negative sums away
            // from the products below, where they would make the near threshold zero or negative.
            if (f <= 50 || spread * 8192 >= f * rangeT)
                continue;
            // A ring sample that is not near is replaced by c, not dropped, so the divisor stays
            // eight. The shift rounds down: a sum of 15 gives 1.
            int sum = 0;
            for (int v : ring(in, y, x))
                sum += std::llabs(v - c) * 8192 < f * nearT ? v : c;
            out.at(y, x) = short(sum >> 3);
        }
    return out;
}

class DenoiseStages : public testing::TestWithParam<BayerGeometry> {};

TEST_P(DenoiseStages, HiLowAndAdaptiveAverageEqualTheirReferences)
{
    const BayerGeometry g = GetParam();
    BayerFrame in = sceneFrame(g.width, g.height, g.phase);
    for (int level : {7, 2000}) // products in 32 and in 64 bits
        for (int path : vectorPaths()) {
            useVectorPath(path);
            CDeNoise dn(nullptr);
            dn.SetLevel(level);
            // Starting both outputs at -1 exposes a border that a stage fails to copy, since the
            // references begin as full copies of the input.
            BayerFrame hilow(g.width, g.height, -1), adapt(g.width, g.height, -1);
            runOnThreads(g.threads, [&] {
                EXPECT_TRUE(dn.Bayer_Algorithm_HiLow(in.data(), hilow.data(), g.width, g.height, in.pitch));
                EXPECT_TRUE(
                    dn.Bayer_Algorithm_AdaptAvgNear(in.data(), adapt.data(), g.width, g.height, in.pitch, g.phase));
            });
            EXPECT_EQ(hilow.samples, naiveHiLow(in).samples);
            EXPECT_EQ(adapt.samples, naiveAdaptAvg(in, g.phase, level).samples) << level << " path " << path;
        }
}

// The small sizes leave the inner loops with few or no samples, so there the result is mostly the
// copied border.
INSTANTIATE_TEST_SUITE_P(Frames, DenoiseStages,
                         testing::ValuesIn(bayerGeometries({{33, 27}, {40, 16}, {7, 5}, {6, 9}})), geometryName);

struct AdaptRangeCase {
    const char *name;
    short spike; // the sample at row 6, column 13, outside or at the edge of 0..4095
    int level;   // 819: the largest thresholds that 16-bit lanes take
};

class AdaptiveAverageRange : public testing::TestWithParam<AdaptRangeCase> {};

// Rows that read a sample outside 0..4095 are computed wide, the others in
// 16-bit lanes; both equal the reference, as do flat and steep extremes.
TEST_P(AdaptiveAverageRange, EqualsTheReferenceOnEitherSideOfTheNarrowRange)
{
    const AdaptRangeCase p = GetParam();
    BayerFrame in = sceneFrame(45, 14, 2);
    // In row 9 samples two columns apart are always opposite extremes, 4095 against 0, so both the
    // horizontal ring differences and the green spread reach the full range there.
    for (int x = 0; x < 45; ++x) {
        in.at(9, x) = short(x % 4 < 2 ? 4095 : 0);
        in.at(10, x) = 4095; // the largest probe sums
    }
    // The ring reaches two rows up and down, so rows 4 and 8 read the spike as well as row 6,
    // while rows further off see only samples of the ordinary scene.
    in.at(6, 13) = p.spike;
    CDeNoise dn(nullptr);
    dn.SetLevel(p.level);
    // One object serves all paths; the path is switched before each call and the output is made
    // anew, so no result carries over from the path before.
    for (int path : vectorPaths()) {
        useVectorPath(path);
        BayerFrame out(45, 14, -1);
        ASSERT_TRUE(dn.Bayer_Algorithm_AdaptAvgNear(in.data(), out.data(), 45, 14, in.pitch, 2));
        EXPECT_EQ(out.samples, naiveAdaptAvg(in, 2, p.level).samples) << "path " << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AdaptiveAverageRange,
                         testing::Values(AdaptRangeCase{"AtTheEdge", 4095, 819}, AdaptRangeCase{"Above", 4096, 819},
                                         AdaptRangeCase{"Negative", -1, 25}, AdaptRangeCase{"Largest", 32767, 25},
                                         AdaptRangeCase{"Smallest", -32768, 25}, AdaptRangeCase{"Small", 1000, 1},
                                         AdaptRangeCase{"WideThresholds", 1000, 820}),
                         [](const auto &info) { return std::string(info.param.name); });

// The sequential average of near samples where the ring's range is small.
BayerFrame naiveCaldrin(const BayerFrame &in, int level)
{
    BayerFrame out = in;
    for (int y = 2; y < in.height - 2; ++y)
        for (int x = 2; x < in.width - 2; ++x) {
            const int c = in.at(y, x);
            std::vector<int> n = ring(in, y, x);
            // hi starts at 0 and lo at 30000, so these bounds take part in the range: a ring of
            // eight samples of -5 gives hi 0, lo -5 and a range of 5, not 0.
            int hi = 0, lo = 30000, sum = 0;
            for (int v : n) {
                hi = std::max(hi, v);
                lo = std::min(lo, v);
                sum += std::abs(v - c) < level * 10 ? v : c;
            }
            // The thresholds are absolute here, not scaled by brightness. With level 3, c = 100
            // and a ring of seven 110s and one 140, the range 30 is below 60; 140 differs by 40,
            // not below 30, so c stands in for it, and 870 >> 3 gives 108.
            if (hi - lo < level * 20)
                out.at(y, x) = short(sum >> 3);
        }
    return out;
}

TEST(DenoiseCaldrinStage, AveragesNearSamplesWhereTheRangeIsSmall)
{
    BayerFrame in = sceneFrame(29, 19, 1);
    for (int level : {3, 25}) {
        CDeNoise dn(nullptr);
        dn.SetLevel(level);
        BayerFrame out(29, 19, -1);
        ASSERT_TRUE(dn.Bayer_Algorithm_CaldrinSOC(in.data(), out.data(), 29, 19, in.pitch));
        EXPECT_EQ(out.samples, naiveCaldrin(in, level).samples) << level;
    }
    // Level 0 is refused, and the output keeps its fill value of 9.
    CDeNoise dn(nullptr);
    dn.SetLevel(0);
    BayerFrame out(29, 19, 9);
    EXPECT_FALSE(dn.Bayer_Algorithm_CaldrinSOC(in.data(), out.data(), 29, 19, in.pitch));
    EXPECT_EQ(out.at(5, 5), 9);
}

TEST(DenoiseRgb, ColourFramesAreLeftAlone)
{
    CDeNoise dn(nullptr);
    unsigned char a[16] = {}, b[16] = {};
    unsigned short w[8] = {};
    // Rgb_Correct returns false for two separate buffers and true when source and destination are
    // the same, whereas Rgb48_Correct returns false even for a shared buffer.
    EXPECT_FALSE(dn.Rgb_Correct(a, b, 2, 2));
    EXPECT_TRUE(dn.Rgb_Correct(a, a, 2, 2));
    EXPECT_FALSE(dn.Rgb48_Correct(w, w, 1, 1));
    EXPECT_EQ(dn.Rgb_Yuv_Algorithms(a, b, 2, 2, 0), 0);
}

TEST(DenoiseHiLow, SampleEqualToANeighbourIsKept)
{
    BayerFrame in(12, 12, 100);
    in.at(6, 6) = 900; // above all ...
    in.at(4, 4) = 900; // ... but equal to one neighbour
    // The same case at the low end: two equal samples of -50 lie in each other's ring, so neither
    // is below its minimum.
    in.at(6, 5) = -50;
    in.at(8, 5) = -50;
    CDeNoise dn(nullptr);
    BayerFrame out(12, 12);
    dn.Bayer_Algorithm_HiLow(in.data(), out.data(), 12, 12, in.pitch);
    EXPECT_EQ(out.at(6, 6), 900);
    EXPECT_EQ(out.at(6, 5), -50);
    // With both partners back at 100 each outlier stands alone in a ring of 100s and is clamped to
    // 100.
    in.at(4, 4) = 100;
    in.at(8, 5) = 100;
    dn.Bayer_Algorithm_HiLow(in.data(), out.data(), 12, 12, in.pitch);
    EXPECT_EQ(out.at(6, 6), 100);
    EXPECT_EQ(out.at(6, 5), 100);
}

TEST(DenoiseAdaptiveAverage, GreenSumOfFiftyOrLessKeepsTheSample)
{
    // The single 21 at row 4, column 3 has a ring of eight 20s. Greens of 12 sum to 48, so the
    // site is skipped and 21 stays; greens of 13 sum to 52, the ring is averaged, and 160 >> 3
    // gives 20.
    for (short green : {12, 13}) { // four greens sum to 48 or 52
        BayerFrame in(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                in.at(y, x) = colourOf(y, x, 0) == 1 ? short(20 + (x == 3 && y == 4 ? 1 : 0)) : green;
        CDeNoise dn(nullptr);
        BayerFrame out(8, 8);
        dn.Bayer_Algorithm_AdaptAvgNear(in.data(), out.data(), 8, 8, in.pitch, 0);
        EXPECT_EQ(out.at(4, 3), green == 12 ? 21 : 20) << green;
    }
    CDeNoise dn(nullptr);
    dn.SetLevel(0);
    BayerFrame in(8, 8), out(8, 8, 7);
    EXPECT_FALSE(dn.Bayer_Algorithm_AdaptAvgNear(in.data(), out.data(), 8, 8, in.pitch, 0));
    EXPECT_EQ(out.at(3, 3), 7);
}

TEST(DenoiseTemporal, AveragesTheLastFramesTowardZero)
{
    CDeNoise dn(nullptr);
    BayerFrame a(9, 3, 10), b(9, 3, 13), out(9, 3);
    a.at(1, 2) = -7;
    b.at(1, 2) = 2; // sum -5: -2 truncated toward zero
    for (int threads : kThreadCounts) {
        useVectorPath(threads > 1 ? kAvx2Path : kBaselinePath);
        // Each thread count needs a fresh object, because the frame history of the previous round
        // would otherwise enter the first average.
        CDeNoise d(nullptr);
        runOnThreads(threads, [&] {
            // With one frame in the history the average is that frame, so the first row must come
            // back as it went in. A failing ASSERT leaves only the lambda, and the checks after it
            // still run.
            ASSERT_TRUE(d.Bayer_Algorithm_Temporal(a.data(), out.data(), 9, 3, a.pitch));
            EXPECT_EQ(std::vector<short>(out.samples.begin(), out.samples.begin() + 9),
                      std::vector<short>(a.samples.begin(), a.samples.begin() + 9));
            ASSERT_TRUE(d.Bayer_Algorithm_Temporal(b.data(), out.data(), 9, 3, a.pitch));
        });
        // The sum 10 + 13 = 23 halves to 11. For the negative sum a right shift would give -3, so
        // the value -2 pins down true division.
        EXPECT_EQ(out.at(0, 0), 11);
        EXPECT_EQ(out.at(1, 2), -2);
    }
    // A depth of 1 leaves nothing to average, and the stage answers false.
    dn.SetDepth(1);
    EXPECT_FALSE(dn.Bayer_Algorithm_Temporal(a.data(), out.data(), 9, 3, a.pitch));
}

TEST(DenoiseTemporal, DepthThreeAveragesWhatItHas)
{
    CDeNoise dn(nullptr);
    dn.SetDepth(3);
    BayerFrame out(4, 2);
    const short levels[] = {30, 60, 90, 120};
    std::vector<short> results;
    for (short v : levels) {
        BayerFrame f(4, 2, v);
        dn.Bayer_Algorithm_Temporal(f.data(), out.data(), 4, 2, f.pitch);
        results.push_back(out.at(1, 3));
    }
    // The divisor is the number of frames held, up to the depth: 30, then 90 / 2 = 45, then 180 /
    // 3 = 60. The fourth frame pushes out the first, giving (60 + 90 + 120) / 3 = 90.
    EXPECT_EQ(results, (std::vector<short>{30, 45, 60, 90}));
}

TEST(DenoiseTemporal, FrameOfAnotherSizeStartsTheHistoryOver)
{
    CDeNoise dn(nullptr);
    BayerFrame small(8, 2, 400), large(16, 4, 100), out(16, 4);
    dn.Bayer_Algorithm_Temporal(small.data(), out.data(), 8, 2, small.pitch);
    ASSERT_TRUE(dn.Bayer_Algorithm_Temporal(large.data(), out.data(), 16, 4, large.pitch));
    EXPECT_EQ(out.samples, large.samples); // the small frame is neither read past its end nor averaged
    BayerFrame next(16, 4, 200);
    dn.Bayer_Algorithm_Temporal(next.data(), out.data(), 16, 4, next.pitch);
    // Only the two 16 by 4 frames count: (100 + 200) / 2 = 150.
    EXPECT_EQ(out.at(3, 15), 150);
}

// One row of the table of kinds: flat and adapt say whether the flat-region and adaptive-average
// stages run for that kind. The clear-pixel stage is worked out from the kind in the test itself.
struct KindCase {
    int kind;
    bool flat;
    bool adapt;
};

class DenoiseKinds : public testing::TestWithParam<KindCase> {};

// All switches on: each kind gets exactly its stages, in their order.
TEST_P(DenoiseKinds, RunsTheStagesOfTheKind)
{
    const KindCase k = GetParam();
    const int w = 40, h = 30;
    BayerFrame in = sceneFrame(w, h, 2), out(w, h, -1);
    // the clear-pixel stage demosaics into the buffer it writes: 6 bytes a pixel
    const size_t scratch = size_t(w) * h * 3;
    // Both buffers get the larger size because the stages alternate between them, so the
    // clear-pixel stage may write to either: with kind 1 it is the fifth stage and writes out,
    // with kind 4 the fourth and writes in.
    in.samples.resize(scratch);
    out.samples.resize(scratch, -1);
    // Bayer_Correct uses in as a work buffer and overwrites it, so the manual run needs a copy
    // taken beforehand.
    const BayerFrame source = in;
    CDeNoise dn(nullptr);
    dn.m_bTemporal = dn.m_bHiLow = dn.m_bFlatRegion = dn.m_bAdaptAvg = dn.m_bClearPixel = true;
    const bool inOut = dn.Bayer_Correct(in.data(), out.data(), w, h, 2, k.kind);

    // A second object is used so that its temporal history is empty, as it was for dn.
    CDeNoise step(nullptr);
    BayerFrame a(w, h), b(w, h);
    a.samples.resize(scratch);
    b.samples.resize(scratch);
    BayerFrame first = source;
    step.Bayer_Algorithm_Temporal(first.data(), a.data(), w, h, in.pitch);
    step.Bayer_Algorithm_HiLow(a.data(), b.data(), w, h, in.pitch);
    // Each optional stage reads b and writes a, then the swap makes b the latest result again,
    // whichever stages are skipped.
    if (k.flat) {
        step.Bayer_Algorithm_FlatRegion(b.data(), a.data(), w, h, in.pitch, 2);
        std::swap(a, b);
    }
    if (k.adapt) {
        step.Bayer_Algorithm_AdaptAvgNear(b.data(), a.data(), w, h, in.pitch, 2);
        std::swap(a, b);
    }
    const bool clear = k.kind == 1 || k.kind == 4;
    if (clear) {
        step.Bayer_Algorithm_OrleskPlus(b.data(), a.data(), w, h, in.pitch, 2);
        std::swap(a, b);
    }
    const int stages = 2 + int(k.flat) + int(k.adapt) + int(clear);
    // The return value tells where the result lies. An odd number of stages ends in out, an even
    // number in in: kind 1 runs five and returns true, kind 4 runs four and returns false, kind 6
    // runs three and returns true.
    EXPECT_EQ(inOut, stages % 2 == 1);
    const BayerFrame &result = inOut ? out : in;
    // Only the w by h samples are compared, as the scratch space behind them has no defined
    // result.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(result.at(y, x), b.at(y, x)) << y << "," << x;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DenoiseKinds,
                         testing::Values(KindCase{1, true, true}, KindCase{4, false, true}, KindCase{6, false, true},
                                         KindCase{0, false, false}, KindCase{3, false, false}),
                         [](const auto &info) { return "kind" + std::to_string(info.param.kind); });

TEST(DenoiseCorrect, SwitchesOffLeaveOutUntouched)
{
    BayerFrame in = sceneFrame(16, 16, 0), out(16, 16, 77);
    CDeNoise dn(nullptr);
    // False means that the result is in the input buffer, which is also the answer when no stage
    // ran.
    EXPECT_FALSE(dn.Bayer_Correct(in.data(), out.data(), 16, 16, 0, 1));
    EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](short v) { return v == 77; }));
    dn.m_bClearPixel = true; // the clear-pixel stage takes only kinds 1 and 4
    EXPECT_FALSE(dn.Bayer_Correct(in.data(), out.data(), 16, 16, 0, 3));
    EXPECT_EQ(out.at(5, 5), 77);
}

TEST(DenoiseParameters, DefaultsFollowThePartId)
{
    _mi_sensor_t sensor{};
    auto record = std::make_unique<_mi_sensorControl_t>();
    record->sensor = &sensor;
    sensor.sensor_type = 43;
    CDeNoise dn(record.get());
    EXPECT_DOUBLE_EQ(dn.NoiseModel().point[0].p_mid, 86.99);
    EXPECT_DOUBLE_EQ(dn.NoiseModel().point[2].Anagain, 2.0);
    EXPECT_DOUBLE_EQ(dn.GetDouble(2), 1.8);
    EXPECT_EQ(dn.GetInt(1), 1);
    EXPECT_EQ(dn.GetInt(0), 1);
    EXPECT_DOUBLE_EQ(dn.NoiseModel().pixelScale, 4095.0 / 255);
    EXPECT_EQ(dn.GetDepth(), 2);
    EXPECT_EQ(dn.m_ClearPixel.flags, 3);
    EXPECT_EQ(dn.m_ClearPixel.ints[8], 150271);
    EXPECT_DOUBLE_EQ(dn.m_ClearPixel.doubles[13], 8.0);

    // DefaultParameters takes no argument and reads the part id again through the record given to
    // the constructor, so record and sensor must outlive dn.
    sensor.sensor_type = 46;
    dn.DefaultParameters();
    EXPECT_DOUBLE_EQ(dn.NoiseModel().point[1].Anagain, 7.38);
    EXPECT_DOUBLE_EQ(dn.GetDouble(0), 2.2);
    sensor.sensor_type = 109;
    dn.DefaultParameters();
    EXPECT_DOUBLE_EQ(dn.NoiseModel().point[0].th_low, 5.4911);
    EXPECT_EQ(dn.GetInt(7), 0);
    EXPECT_DOUBLE_EQ(dn.GetDouble(3), 0.0);
}

class NoiseModelFile : public testing::Test {
  protected:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vistrel_noise_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string &text)
    {
        std::string p = (dir / "model.txt").string();
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before a caller loads it. Each call overwrites the same model.txt.
        std::ofstream(p) << text;
        return p;
    }
};

TEST_F(NoiseModelFile, LoadsKeysInAnyCaseAndSkipsLinesWithoutEquals)
{
    CDeNoise dn(nullptr);
    const std::string p = write("PIXEL_RANGE = 1023\nk1 1.25\nSlope_MID_1=0.5\nth_max   =   60\nextMode = 1\n"
                                "unknown = 4\nedgeconstrained = 0\n");
    ASSERT_EQ(dn.LoadNoiseModel(p.c_str()), 0);
    // The file gives the pixel range, while the model keeps the factor that maps this range to
    // 4095.
    EXPECT_DOUBLE_EQ(dn.NoiseModel().pixelScale, 4095.0 / 1023);
    EXPECT_DOUBLE_EQ(dn.GetDouble(0), 2.0); // no equals sign: skipped
    EXPECT_DOUBLE_EQ(dn.NoiseModel().point[1].Slope_mid, 0.5);
    EXPECT_DOUBLE_EQ(dn.NoiseModel().th_max, 60);
    EXPECT_EQ(dn.GetInt(1), 1);
    EXPECT_EQ(dn.GetInt(0), 0);
}

TEST_F(NoiseModelFile, PixelRangeZeroIsRefused)
{
    CDeNoise dn(nullptr);
    // The range is a divisor in the scale, so 0 is refused with 1 and the default scale stays; a
    // file that can't be opened gives the same answer.
    ASSERT_EQ(dn.LoadNoiseModel(write("pixel_range = 0\n").c_str()), 1);
    EXPECT_DOUBLE_EQ(dn.NoiseModel().pixelScale, 4095.0 / 255);
    EXPECT_EQ(dn.LoadNoiseModel((dir / "missing.txt").c_str()), 1);
}

// A model file with real numbers, loaded and saved in a locale that writes a
// decimal comma: the values and the saved file are the C locale's.
class NoiseModelNumbers : public NoiseModelFile, public testing::WithParamInterface<const char *> {
  protected:
    NumberSeen seen(const char *number)
    {
        CDeNoise dn(nullptr);
        EXPECT_EQ(dn.LoadNoiseModel(write(NumberIn("p_low_0 = #\nk2 = #\npixel_range = 1023\n", number)).c_str()), 0);
        const std::string p = (dir / "saved.txt").string();
        EXPECT_EQ(dn.SaveNoiseModel(p.c_str()), 0);
        std::ifstream in(p);
        // The values are read from the object after the load, while the text comes from the saved
        // file, so errors in parsing and in printing show up separately.
        NumberSeen s{{dn.NoiseModel().point[0].p_low, dn.ControlPar().k2},
                     "",
                     std::string(std::istreambuf_iterator<char>(in), {})};
        // The first line of a saved model is p_low_0, the line whose expected forms the test
        // lists.
        s.text = s.file.substr(0, s.file.find('\n'));
        return s;
    }
};

TEST_P(NoiseModelNumbers, LoadedAndSavedAsInTheCLocale)
{
    ExpectAsInTheCLocale(GetParam(),
                         {"p_low_0         = 2.500000", "p_low_0         = -0.250000", "p_low_0         = 0.001000"},
                         [&](const char *number) { return seen(number); });
}

INSTANTIATE_TEST_SUITE_P(Locales, NoiseModelNumbers, testing::ValuesIn(kNumberLocales),
                         [](const auto &info) { return LocaleTestName(info.param); });

struct HostileModel {
    const char *name;
    std::string text;
    bool refused;
};

void PrintTo(const HostileModel &c, std::ostream *os)
{
    *os << c.name;
}

// The text contains a zero byte, so its length must be taken from sizeof less the terminator;
// building a string from the bare pointer would cut it short.
constexpr char kGarbage[] = "= = =\n\n\x01\x7f\xff = \0\npixel_range=\n";

// NoiseModelFile is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class HostileModelFile : public NoiseModelFile, public testing::WithParamInterface<HostileModel> {
  protected:
    std::string saved(CDeNoise &dn, const char *name)
    {
        const std::string p = (dir / name).string();
        EXPECT_EQ(dn.SaveNoiseModel(p.c_str()), 0);
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// A refused file leaves the model as it was; a taken one is saved, and what
// it saves loads back to the same file.
TEST_P(HostileModelFile, IsRefusedWholeOrSavesBackTheSame)
{
    CDeNoise dn(nullptr);
    // The saved text stands for the whole model, so comparing it before and after also catches a
    // valid line that took effect ahead of the refused one, such as p_low_0 = 3 in RangeBeyondInt.
    const std::string before = saved(dn, "before.txt");
    const int answer = dn.LoadNoiseModel(write(GetParam().text).c_str());
    if (GetParam().refused) {
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(saved(dn, "after.txt"), before);
        return;
    }
    ASSERT_EQ(answer, 0);
    const std::string once = saved(dn, "once.txt");
    CDeNoise again(nullptr);
    ASSERT_EQ(again.LoadNoiseModel((dir / "once.txt").c_str()), 0);
    // Comparing texts rather than numbers lets the non-finite case pass, since a NaN never equals
    // itself.
    EXPECT_EQ(saved(again, "twice.txt"), once);
}

// 4294967296 is 2 to the power 32 and would become 0 if cut to 32 bits. 1e200 written with six
// decimals takes 208 characters. Out-of-range switches, by contrast, are accepted and must survive
// the round trip.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileModelFile,
    testing::Values(HostileModel{"RangeBeyondInt", "p_low_0 = 3\npixel_range = 4294967296\n", true},
                    HostileModel{"RangeBeyondLong", "pixel_range = 99999999999999999999\nk1 = 7\n", true},
                    HostileModel{"NegativeRange", "th_max = 9\npixel_range = -255\n", true},
                    HostileModel{"RangeNotANumber", "pixel_range = wide\n", true},
                    HostileModel{"ValueTooLongToSaveBack", "th_max = 1e200\n", true},
                    HostileModel{"LargestRange", "pixel_range = 2147483647\n", false},
                    HostileModel{"SmallestRange", "pixel_range = 1\n", false},
                    HostileModel{"NonFiniteValues", "th_max = 1e999\nk1 = nan\nSlope_low_2 = -inf\n", false},
                    HostileModel{"SwitchesBeyondInt", "edgeConstrained = 99999999999\nextMode = -99999999999\n", false},
                    HostileModel{"Garbage", std::string(kGarbage, sizeof kGarbage - 1), false},
                    HostileModel{"LongLine", std::string(300, 'k') + " = 5\npixel_range = 4095\n", false}),
    [](const testing::TestParamInfo<HostileModel> &i) { return std::string(i.param.name); });

TEST_F(NoiseModelFile, SavedModelLoadsBackAndKeepsItsLayout)
{
    CDeNoise saved(nullptr);
    saved.SetDouble(1, 2.75);
    saved.SetInt(1, 1);
    const std::string p = (dir / "saved.txt").string();
    ASSERT_EQ(saved.SaveNoiseModel(p.c_str()), 0);
    std::ifstream text(p);
    std::string first, range;
    std::getline(text, first);
    EXPECT_EQ(first, "p_low_0         = 14.000000");
    for (int i = 0; i < 19; ++i)
        std::getline(text, range);
    EXPECT_EQ(range, "pixel_range     = 255");

    CDeNoise loaded(nullptr);
    // Clearing the value first proves that 2.75 comes from the file.
    loaded.SetDouble(1, 0);
    ASSERT_EQ(loaded.LoadNoiseModel(p.c_str()), 0);
    EXPECT_DOUBLE_EQ(loaded.GetDouble(1), 2.75);
    EXPECT_EQ(loaded.GetInt(1), 1);
    // Saving doesn't create missing directories; it answers 1.
    EXPECT_EQ(saved.SaveNoiseModel((dir / "no" / "such" / "dir.txt").c_str()), 1);
}

} // namespace
