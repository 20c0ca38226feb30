/*
 * Compares bayerFiltering_FRF with a slow reference and checks its threshold helpers against
 * hand-worked numbers. NaiveFrf works out one sample at a time: pixel() takes the estimate,
 * fetches block means through record() and surrounding means through local(), and blends where
 * they agree. The parameterized test compares both over several frame sizes, phases, modes and
 * thread counts. The reference itself calls flat_thresh_gain_NoiseModel, so that function has its
 * own tests at the end.
 */
#include "bayer_fixture.h"
#include "imageproc/mipdenoise.h"
#include "threads_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// Colour codes 0 and 3 are the two greens; 1 is red and 2 is blue. Means and thresholds use
// another index: 0 red, 1 green, 2 blue.
bool isGreen(int k)
{
    return k == 0 || k == 3;
}

// The flat-region filter as written, one sample at a time: block means and
// records are recomputed wherever a sample needs them.
struct NaiveFrf {
    // Held by reference, so the frame must outlive the reference filter.
    const BayerFrame &in;
    int phase;
    _ControlPar c;
    _NoiseModel m;
    // Counts of 5 by 5 blocks. A height of 31 gives 34 / 5 = 6 block rows, of which blockMean()
    // uses 0 to 4.
    int nbx = (in.width + 3) / 5;
    int nby = (in.height + 3) / 5;

    // Besides the final value this keeps the estimate before blending, the texture verdict and the
    // block weight out of 64, so that the test can count which rule decided a sample.
    struct Sample {
        int out;
        int estimate;
        bool texture;
        int weight;
    };

    int at(int y, int x) const { return in.at(y, x); }
    int thresh(int level, int ch, double k) const
    {
        const double factor[3] = {c.factor[0] * c.factor[2], c.factor[3], c.factor[1] * c.factor[4]};
        _NoiseModel model = m;
        return flat_thresh_gain_NoiseModel(level, model, factor[ch], c.gain[ch], k);
    }
    // Mean of the eight neighbours two steps away, which share the colour of (y, x); the centre is
    // left out.
    int m8(int y, int x) const
    {
        int s = 0;
        for (int dy = -2; dy <= 2; dy += 2)
            for (int dx = -2; dx <= 2; dx += 2)
                s += dy || dx ? at(y + dy, x + dx) : 0;
        return s >> 3;
    }
    std::optional<std::array<int, 3>> blockMean(int I, int J) const
    {
        if (I > nby - 2 || J > nbx - 2 || I < 0 || J < 0)
            return std::nullopt;
        // Block centres lie 5 apart, an odd step, so the colour at the centre changes from block
        // to block and all four cases below occur.
        const int y = 5 * I + 2, x = 5 * J + 2, k = colourOf(y, x, phase);
        int g = 0;
        if (isGreen(k)) {
            // Four diagonal greens count twice and eight at distance two count once: 8 + 8 = 16,
            // which the shift by 4 divides out.
            for (int dy : {-1, 1})
                for (int dx : {-1, 1})
                    g += 2 * at(y + dy, x + dx);
            for (int dy = -2; dy <= 2; dy += 2)
                for (int dx = -2; dx <= 2; dx += 2)
                    g += dy || dx ? at(y + dy, x + dx) : 0;
        } else {
            // Around red or blue the four direct greens count twice and the eight farther ones
            // once, again 16 in all.
            g = 2 * (at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1));
            for (int a : {-1, 1})
                for (int b : {-2, 2})
                    g += at(y + a, x + b) + at(y + b, x + a);
        }
        int red, blue;
        // A colour missing at the centre is averaged around a neighbouring sample that has it,
        // below, beside or diagonal to the centre.
        if (k == 1)
            red = m8(y, x), blue = m8(y + 1, x + 1);
        else if (k == 2)
            red = m8(y + 1, x + 1), blue = m8(y, x);
        else if (k == 0)
            red = m8(y, x + 1), blue = m8(y + 1, x);
        else
            red = m8(y + 1, x), blue = m8(y, x + 1);
        return std::array<int, 3>{red, g >> 4, blue};
    }
    // int 6·band + 3·side + ch: pair means; 18 + 3·band + ch: thresholds.
    std::array<int, 27> record(int I, int J) const
    {
        std::array<int, 27> r;
        // The fill covers the threshold slots too: no absolute difference is below -1000, so
        // agrees() fails for a record left like this.
        r.fill(-1000);
        if (I < 3 || I > nby - 2 || J < 1 || J > nbx - 3)
            return r;
        // Pairs start at even block columns, so J = 5 and J = 6 share the pairs 4, 5 and 6, 7.
        const int l = J % 2 ? J - 1 : J - 2, rt = J % 2 ? J + 1 : J;
        for (int band = 0; band < 3; ++band) {
            auto a = blockMean(I - 3 + band, l), b = blockMean(I - 3 + band, l + 1);
            auto d = blockMean(I - 3 + band, rt), e = blockMean(I - 3 + band, rt + 1);
            // Happens at the right edge when nbx is even: with nbx = 10, J = 7 passes the range
            // test but its right pair reaches column 9, and the last usable one is 8.
            if (!a || !b || !d || !e) {
                r.fill(-1000); // a pair without means never agrees
                return r;
            }
            for (int ch = 0; ch < 3; ++ch) {
                const int left = ((*a)[ch] + (*b)[ch]) / 2, right = ((*d)[ch] + (*e)[ch]) / 2;
                r[6 * band + ch] = left;
                r[6 * band + 3 + ch] = right;
                r[18 + 3 * band + ch] = thresh((left + right) / 2, ch, c.k1);
            }
        }
        return r;
    }
    // Sums four gradients, two diagonal, one vertical and one horizontal. T3 and T4 carry twice
    // the weight of T1 and T2 and are halved to match. For columns left of x at 0 and the rest at
    // 100 they are -300, -300, 0 and 400, so t * k2 is compared with 1000 / 4 = 250.
    bool greenTexture(int y, int x) const
    {
        const int cc = at(y, x), t = thresh(cc, 1, c.k1);
        auto g = [&](int dy, int dx) { return at(y + dy, x + dx); };
        int T1 = (g(0, -2) + 2 * g(1, -1) + g(2, 0)) - (g(-2, 0) + 2 * g(-1, 1) + g(0, 2));
        int T2 = (g(0, -2) + 2 * g(-1, -1) + g(-2, 0)) - (g(2, 0) + 2 * g(1, 1) + g(0, 2));
        int T3 = ((g(2, -2) + 2 * g(1, -1) + 2 * g(2, 0) + 2 * g(1, 1) + g(2, 2)) -
                  (g(-2, -2) + 2 * g(-1, -1) + 2 * g(-2, 0) + 2 * g(-1, 1) + g(-2, 2))) >>
                 1;
        int T4 = ((g(-2, 2) + 2 * g(-1, 1) + 2 * g(0, 2) + 2 * g(1, 1) + g(2, 2)) -
                  (g(-2, -2) + 2 * g(0, -2) + 2 * g(-1, -1) + 2 * g(1, -1) + g(2, -2))) >>
                 1;
        return t * c.k2 < (std::abs(T1) + std::abs(T2) + std::abs(T3) + std::abs(T4)) * 0.25;
    }
    // Green averages similar greens; red and blue average the colour's offset from nearby green
    // and add it to the local green mean. Without a similar neighbour the sample itself is
    // returned.
    int estimate(int y, int x) const
    {
        const int cc = at(y, x), k = colourOf(y, x, phase);
        if (isGreen(k)) {
            const int t = thresh(cc, 1, c.k1);
            int sum = 0, n = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -4; dx <= 4; ++dx) {
                    // An odd offset sum lands on red or blue, so only greens remain.
                    if ((dy + dx) % 2 || (!dy && !dx))
                        continue;
                    const int v = at(y + dy, x + dx), diff = std::abs(v - cc);
                    if (c.extMode == 0) {
                        // Offsets that sum to 2 are the four diagonals and the four greens two
                        // steps along the axes.
                        if (std::abs(dx) + std::abs(dy) == 2 && std::abs(dx) <= 2 && diff < t)
                            sum += v, ++n;
                    } else {
                        // With t = 20, differences below 10, 20 and 40 weigh 4, 2 and 1, and
                        // larger ones nothing.
                        const int w = diff < t / 2 ? 4 : diff < t ? 2 : diff < 2 * t ? 1 : 0;
                        sum += w * v, n += w;
                    }
                }
            return n ? sum / n : cc;
        }
        const int tol = int(thresh(cc, k == 1 ? 0 : 2, c.k1) * c.k3 + 0.5);
        const int s4 = at(y + 1, x) + at(y, x - 1) + at(y, x + 1) + at(y - 1, x);
        // Shift and division differ for negative sums: -2 >> 2 gives -1, while -2 / 4 gives 0.
        // Each mode must keep its own form to match exactly.
        const int mm = c.extMode ? s4 >> 2 : s4 / 4;
        int sum = 0, n = 0;
        for (int dy = -2; dy <= 2; dy += 2)
            for (int dx = (c.extMode ? -4 : -2); dx <= (c.extMode ? 4 : 2); dx += 2) {
                if (!dy && !dx)
                    continue;
                int d;
                const int v = at(y + dy, x + dx);
                if (c.extMode)
                    d = v - at(y + dy, x + dx + 1);
                else {
                    // The greens are taken on the side facing the centre; at offset 0 the right or
                    // lower one is used.
                    const int g1 = at(y + dy, dx < 0 || dx == 0 ? x + dx + 1 : x + dx - 1);
                    const int g2 = at(dy < 0 || dy == 0 ? y + dy + 1 : y + dy - 1, x + dx);
                    d = v - (g1 + g2) / 2;
                }
                // Compares the neighbour's offset from green with the centre's own, cc - mm. The
                // test is strict, so a tolerance of 0 admits nobody.
                if (std::abs(d - cc + mm) < tol)
                    sum += d, ++n;
            }
        if (!n)
            return cc;
        const double e = mm + double(sum) / n;
        return e < 0 ? 0 : std::min(int(e), 4095);
    }
    // Means of red, green and blue around the sample, without the sample itself. Halving each pair
    // first is part of the result: pair sums of 3 and 5 give (1 + 2) / 2 = 1, where 8 / 4 would be
    // 2.
    std::array<int, 3> local(int y, int x) const
    {
        const int k = colourOf(y, x, phase);
        if (!isGreen(k)) {
            int own = (((at(y, x + 2) + at(y, x - 2)) >> 1) + ((at(y + 2, x) + at(y - 2, x)) >> 1)) / 2;
            int green = (((at(y, x + 1) + at(y, x - 1)) >> 1) + ((at(y + 1, x) + at(y - 1, x)) >> 1)) / 2;
            int opp = (((at(y + 1, x - 1) + at(y - 1, x + 1)) >> 1) + ((at(y + 1, x + 1) + at(y - 1, x - 1)) >> 1)) / 2;
            return k == 1 ? std::array<int, 3>{own, green, opp} : std::array<int, 3>{opp, green, own};
        }
        int a1, a2, b1, b2;
        // Code 3 has its reds in the rows above and below, code 0 in the columns beside it, so the
        // offsets swap; a is red and b is blue in both.
        if (k == 3) {
            a1 = at(y + 1, x + 2) + at(y - 1, x - 2), a2 = at(y + 1, x - 2) + at(y - 1, x + 2);
            b1 = at(y + 2, x + 1) + at(y - 2, x - 1), b2 = at(y + 2, x - 1) + at(y - 2, x + 1);
        } else {
            a1 = at(y + 2, x + 1) + at(y - 2, x - 1), a2 = at(y + 2, x - 1) + at(y - 2, x + 1);
            b1 = at(y + 1, x + 2) + at(y - 1, x - 2), b2 = at(y + 1, x - 2) + at(y - 1, x + 2);
        }
        int g = (((at(y + 2, x) + at(y - 2, x)) >> 1) + ((at(y, x + 2) + at(y, x - 2)) >> 1)) >> 1;
        return {((a2 >> 1) + (a1 >> 1)) >> 1, g, ((b2 >> 1) + (b1 >> 1)) >> 1};
    }
    Sample pixel(int y, int x) const
    {
        const int cc = at(y, x), k = colourOf(y, x, phase);
        // The four outermost rows and columns are copied unchanged, which also keeps the widest
        // window, four columns each way, inside the frame.
        if (y < 4 || y >= in.height - 4 || x < 4 || x >= in.width - 4)
            return {cc, cc, false, 0};
        // Red and blue borrow the verdict of the green to their left; at x = 4 that green lies in
        // the border and counts as no texture.
        const bool texture = isGreen(k) ? greenTexture(y, x) : x - 1 >= 4 && greenTexture(y, x - 1);
        const int e = estimate(y, x);
        if (x < 11 || y < 5)
            return {e, e, texture, 0};
        // For y = 22 the index is 4, so bands 0 to 2 come from block rows 1 to 3, with centres at
        // 7, 12 and 17.
        const std::array<int, 27> r = record((y + 2) / 5, x / 5);
        const std::array<int, 3> loc = local(y, x);
        auto agrees = [&](int b, int ch) {
            int t = r[18 + 3 * b + ch];
            return std::abs(r[6 * b + ch] - loc[ch]) < t && std::abs(r[6 * b + 3 + ch] - loc[ch]) < t;
        };
        // A band counts only when all three channels agree on both sides.
        int K2 = 0, K1 = 0;
        for (int ch = 0; ch < 3; ++ch) {
            K2 += x >= 10 && y >= 5 && agrees(2, ch);
            K1 += x >= 10 && y >= 10 && agrees(1, ch);
        }
        const bool full0 = x >= 10 && y >= 15 && agrees(0, 2) && agrees(0, 0) && agrees(0, 1);
        // The weight moves from the left pair to the right one across ten columns, and the two add
        // up to 8. At x = 23, u = 8 gives wl = 1 and wr = 7.
        const int u = (x - 5) % 10, wl = u < 5 ? 8 - u : 9 - u, wr = 8 - wl;
        const int own = isGreen(k) ? 1 : k == 1 ? 0 : 2;
        int W = 0, S = 0;
        for (int b = 0; b < 3; ++b) {
            const bool on = b == 0 ? full0 : b == 1 ? K1 == 3 : K2 == 3;
            if (on) {
                // Bands weigh 8, 16 and 32, the nearest one most. All three make 56 of 64, so the
                // sample keeps at least 8.
                W += 8 << b;
                S += (1 << b) * (wl * r[6 * b + own] + wr * r[6 * b + 3 + own]);
            }
        }
        // With cc = 1000 and only band 2 agreeing at 1040 on both sides, W = 32 and S = 33280, so
        // the output is (32000 + 33280) / 64 = 1020.
        if (W && (!c.edgeConstrained || !texture))
            return {int((double(cc) * (64 - W) + S) / 64.0), e, texture, W};
        return {e, e, texture, W};
    }
};

struct FrfCase {
    int width;
    int height;
    int phase;
    int extMode;
    int edgeConstrained;
    int threads;
};

class FlatRegion : public testing::TestWithParam<FrfCase> {};

TEST_P(FlatRegion, EqualsTheSampleBySampleReference)
{
    const FrfCase p = GetParam();
    BayerFrame in = sceneFrame(p.width, p.height, p.phase), out(p.width, p.height, -1);
    CDeNoise dn(nullptr);
    _ControlPar control = dn.ControlPar();
    _NoiseModel model = dn.NoiseModel();
    control.extMode = p.extMode;
    control.edgeConstrained = p.edgeConstrained;
    runOnThreads(p.threads, [&] {
        ASSERT_TRUE(bayerFiltering_FRF(in.data(), out.data(), p.width, p.height, in.pitch, p.phase, control, model));
    });
    NaiveFrf ref{in, p.phase, control, model};
    int blended = 0, heldByTexture = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            NaiveFrf::Sample s = ref.pixel(y, x);
            ASSERT_EQ(out.at(y, x), s.out) << "row " << y << " column " << x;
            blended += s.weight && s.out != s.estimate;
            heldByTexture += s.weight && s.texture;
        }
    // 22 rows is the least that gives block records: (22 + 3) / 5 = 5 block rows, and record()
    // needs index 3 to be at most nby - 2.
    if (p.height >= 22) { // the fixture shows both sides of the texture rule
        EXPECT_GT(blended, 0);
        EXPECT_GT(heldByTexture, 0);
    }
}

std::vector<FrfCase> frfCases()
{
    std::vector<FrfCase> c;
    for (auto [w, h] : {std::pair{47, 31}, std::pair{52, 36}, std::pair{38, 23}})
        for (int phase = 0; phase < 4; ++phase)
            for (int ext = 0; ext < 2; ++ext)
                c.push_back({w, h, phase, ext, 1, phase % 2 ? 1 : 8});
    // With edgeConstrained 0 the blend ignores the texture verdict.
    c.push_back({47, 31, 1, 0, 0, 8});
    c.push_back({53, 31, 2, 1, 0, 1});
    return c;
}

// nbx = 10 for widths 47 and 52 and 8 for 38; 53 gives 11 (odd)
INSTANTIATE_TEST_SUITE_P(Frames, FlatRegion, testing::ValuesIn(frfCases()), [](const auto &info) {
    const FrfCase &p = info.param;
    // GoogleTest needs unique names, so every field of the case goes into the name.
    return std::to_string(p.width) + "x" + std::to_string(p.height) + "_p" + std::to_string(p.phase) + "_ext" +
           std::to_string(p.extMode) + "_edge" + std::to_string(p.edgeConstrained) + "_t" + std::to_string(p.threads);
});

TEST(FlatRegionEdges, ShortFrameGetsOnlyTheEstimateAndKeepsItsBorder)
{
    for (int phase = 0; phase < 4; ++phase) {
        // 21 rows give only 4 block rows, so record() finds no means for any row.
        BayerFrame in = sceneFrame(41, 21, phase), out(41, 21, -1);
        CDeNoise dn(nullptr);
        _ControlPar control = dn.ControlPar();
        _NoiseModel model = dn.NoiseModel();
        ASSERT_TRUE(bayerFiltering_FRF(in.data(), out.data(), 41, 21, in.pitch, phase, control, model));
        NaiveFrf ref{in, phase, control, model};
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < in.pitch; ++x) {
                const bool border = y < 4 || y >= 17 || x < 4 || x >= 37;
                ASSERT_EQ(out.at(y, x), border ? in.at(y, x) : ref.estimate(y, x)) << y << "," << x;
            }
    }
}

TEST(FlatRegionEdges, EstimateIsLimitedToTheTwelveBitRange)
{
    // Red at 5000 over green at 4000 has an offset of 1000, so the estimate is 4000 + 1000 = 5000,
    // cut to 4095. In the second case 100 - 300 = -200 becomes 0.
    for (auto [green, other, expected] : {std::array{4000, 5000, 4095}, std::array{100, -200, 0}}) {
        BayerFrame in(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                in.at(y, x) = short(isGreen(colourOf(y, x, 0)) ? green : other);
        BayerFrame out(16, 16);
        CDeNoise dn(nullptr);
        ASSERT_TRUE(dn.Bayer_Algorithm_FlatRegion(in.data(), out.data(), 16, 16, in.pitch, 0));
        EXPECT_EQ(out.at(6, 5), expected); // a red sample
        EXPECT_EQ(out.at(6, 6), green);
    }
    CDeNoise dn(nullptr);
    BayerFrame in(8, 8);
    EXPECT_FALSE(dn.Bayer_Algorithm_FlatRegion(in.data(), nullptr, 8, 8, in.pitch, 0));
}

// A red/blue tolerance factor out of int range saturates instead of
// overflowing the conversion; one that is not a number tolerates nothing.
TEST(FlatRegionEdges, ExtremeColourToleranceFactorsSaturate)
{
    BayerFrame in = sceneFrame(47, 31, 0);
    auto run = [&](double k3) {
        BayerFrame out(47, 31, -1);
        CDeNoise dn(nullptr);
        _ControlPar control = dn.ControlPar();
        _NoiseModel model = dn.NoiseModel();
        control.k3 = k3;
        EXPECT_TRUE(bayerFiltering_FRF(in.data(), out.data(), 47, 31, in.pitch, 0, control, model));
        return std::vector<short>(out.data(), out.data() + size_t(31) * in.pitch);
    };
    EXPECT_EQ(run(1e300), run(1e6)); // 1e6 already tolerates any 12-bit difference
    // No absolute difference is below a negative tolerance, so both runs leave red and blue
    // without similar neighbours.
    EXPECT_EQ(run(-1e300), run(-1e6));
    EXPECT_EQ(run(std::nan("")), run(0.0));
}

struct ThresholdCase {
    double gain;
    int expected;
};

class NoiseThreshold : public testing::TestWithParam<ThresholdCase> {};

// sigma 3, 2 and 1 at the gains 16, 8 and 2; thresholds at scale 100
TEST_P(NoiseThreshold, InterpolatesBetweenGainPoints)
{
    _NoiseModel m{};
    const double sigma[3] = {3, 2, 1}, gain[3] = {16, 8, 2};
    for (int i = 0; i < 3; ++i)
        m.point[i] = {10, 20, sigma[i], 0, 0, gain[i]};
    m.th_max = 80;
    m.pixelScale = 1;
    // Level 5 lies below the first limit of 10 and the slopes are 0, so sigma alone counts. Gain
    // 9.9 gives 2.125 * 100 = 212.5, which must round to 213; gain 5 gives 1 + 3 / 6 = 1.5.
    EXPECT_EQ(flat_thresh_gain_NoiseModel(5, m, 1.0, GetParam().gain, 100), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Gains, NoiseThreshold,
                         testing::Values(ThresholdCase{1.5, 100},  // below the last point: its sigma
                                         ThresholdCase{9.9, 213},  // taken as 9: 3 - 7/8
                                         ThresholdCase{5.0, 150},  // between the last two
                                         ThresholdCase{16.0, 300}, // at the first point
                                         ThresholdCase{40.0, 300}, // limited to the first point
                                         ThresholdCase{2.0, 100}));

TEST(NoiseThreshold, SigmaRisesWithTheLevelUpToItsLimit)
{
    // Level 14 gives 1 + 4 * 0.5 = 3 and level 24 gives 1 + 10 * 0.5 + 4 * 0.25 = 7; level 1000
    // would reach 251 and stops at 80.
    EXPECT_DOUBLE_EQ(getSigmaValue(5, 10, 20, 1, 0.5, 0.25, 80), 1);
    EXPECT_DOUBLE_EQ(getSigmaValue(14, 10, 20, 1, 0.5, 0.25, 80), 3);
    EXPECT_DOUBLE_EQ(getSigmaValue(24, 10, 20, 1, 0.5, 0.25, 80), 7);
    EXPECT_DOUBLE_EQ(getSigmaValue(1000, 10, 20, 1, 0.5, 0.25, 80), 80);
    _NoiseModel m{};
    for (int i = 0; i < 3; ++i)
        m.point[i] = {10, 20, 1, 0.5, 0.25, 2.0 - i * 0.5};
    m.th_max = 80;
    m.pixelScale = 2; // level 28 is 14 on the model's scale
    // Sigma 3 on the model's scale is multiplied back by 2.
    EXPECT_EQ(flat_thresh_gain_NoiseModel(28, m, 1.0, 1.0, 1.0), 6);
    // The mean magnitude is 16 / 4 = 4. It exceeds 3 * 1.2 = 3.6 but not 4 * 1.0, so equality is
    // not texture.
    EXPECT_TRUE(classifyTexture(4, -4, 4, -4, 3, 1.2));
    EXPECT_FALSE(classifyTexture(4, -4, 4, -4, 4, 1.0));
}

} // namespace
