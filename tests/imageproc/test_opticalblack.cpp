/*
 * Checks the in-place dark-level correction mm_OpticalBlack against a slow reference and against
 * frames whose answer is known. bandsFor or flatLimits lays out the dark bands and the black
 * rectangle, run applies the correction on a chosen number of threads, and the samples are
 * compared. Both the frame and the limits are passed to the corrected call as writable, so a
 * reference result or a copy has to be taken before run.
 */
#include "bayer_fixture.h"
#include "imageproc/mipopticalblack.h"
#include "threads_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <tuple>

namespace {

// rect is left, top, right, bottom; its right and bottom, like the band ends, are exclusive. Each
// direction has two bands, and one whose end is not above its start is empty, which is how tests
// switch a band off.
struct Limits {
    std::array<int, 4> rect;
    std::array<int, 2> rowStart, rowEnd, colStart, colEnd;
};

bool inBands(int v, const std::array<int, 2> &s, const std::array<int, 2> &e)
{
    return (v >= s[0] && v < e[0]) || (v >= s[1] && v < e[1]);
}

// Mean without one smallest and one largest value, cut to an integer: {64, 4000, 64, 64} gives 64.
// It needs at least three values, since two would divide by zero; the callers check for that.
int trimmed(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return (std::accumulate(v.begin(), v.end(), 0) - v.front() - v.back()) / int(v.size() - 2);
}

// Straight from the description: limits already inside the frame, samples
// positive (so the trimmed extremes are the sorted ends).
BayerFrame naiveOpticalBlack(const BayerFrame &in, int flags, int filter, const Limits &l)
{
    const int w = in.width, h = in.height;
    // colProf[rowParity][c], rowProf[colParity][r]
    std::vector<std::vector<int>> colProf(2, std::vector<int>(w + 1, 0)), rowProf(2, std::vector<int>(h, 0));
    // Sums and counts per colour position, indexed 2 * row parity + column parity. Both profiles
    // use the same index, so cm and rm can stand in for each other later.
    std::array<long long, 4> ct{}, rt{};
    std::array<int, 4> cn{}, rn{};
    for (int c = 0; c < w; ++c) {
        // Columns inside a dark-column band keep a profile of 0 and stay out of the means.
        if (inBands(c, l.colStart, l.colEnd))
            continue;
        for (int p = 0; p < 2; ++p) {
            // The first and last row of each band are left out: a band of rows 0 to 5 gives rows 1
            // to 4, two of each parity.
            std::vector<int> v;
            for (int b = 0; b < 2; ++b)
                for (int r = l.rowStart[b] + 1; r < l.rowEnd[b] - 1; ++r)
                    if ((r & 1) == p)
                        v.push_back(in.at(r, c));
            if (v.size() > 2) {
                colProf[p][c] = trimmed(v);
                ct[2 * p + (c & 1)] += colProf[p][c];
                cn[2 * p + (c & 1)]++;
            }
        }
    }
    // The same for rows, with the roles swapped: the samples come from the dark columns and are
    // split by column parity.
    for (int r = 0; r < h; ++r) {
        if (inBands(r, l.rowStart, l.rowEnd))
            continue;
        for (int p = 0; p < 2; ++p) {
            std::vector<int> v;
            for (int b = 0; b < 2; ++b)
                for (int c = l.colStart[b] + 1; c < l.colEnd[b] - 1; ++c)
                    if ((c & 1) == p)
                        v.push_back(in.at(r, c));
            if (v.size() > 2) {
                rowProf[p][r] = trimmed(v);
                rt[2 * (r & 1) + p] += rowProf[p][r];
                rn[2 * (r & 1) + p]++;
            }
        }
    }
    std::array<int, 4> cm{}, rm{};
    for (int k = 0; k < 4; ++k) {
        cm[k] = cn[k] ? int(ct[k] / cn[k]) : 0;
        rm[k] = rn[k] ? int(rt[k] / rn[k]) : 0;
    }
    // The profiles become deviations from their mean, so subtracting them removes the stripes
    // without moving the overall level.
    for (int c = 0; c < w; ++c)
        if (!inBands(c, l.colStart, l.colEnd))
            for (int p = 0; p < 2; ++p)
                colProf[p][c] -= cm[2 * p + (c & 1)];
    for (int r = 0; r < h; ++r)
        if (!inBands(r, l.rowStart, l.rowEnd))
            for (int p = 0; p < 2; ++p)
                rowProf[p][r] -= rm[2 * (r & 1) + p];
    if (filter > 1) {
        // k is even, so a window reads only rows of the same parity as the row it writes. Filter 3
        // averages rows m - 2, m and m + 2; filter 4 averages m - 4 to m + 2.
        const int k = filter & ~1;
        for (int m = k; m < h - k; m += 2) {
            // m - k + 2 * filter - 1 is the last row read, for i = 1; a window that would pass the
            // end of the frame is left out.
            if (inBands(m, l.rowStart, l.rowEnd) || m - k + 2 * filter - 1 >= h)
                continue;
            for (int i = 0; i < 2; ++i)
                for (int p = 0; p < 2; ++p) {
                    int s = 0;
                    for (int q = 0; q < filter; ++q)
                        s += rowProf[p][m - k + 2 * q + i];
                    // Written in place, so the next windows read values already smoothed. Running
                    // m in another order would change the result.
                    rowProf[p][m + i] = s / filter;
                }
        }
    }
    std::array<long long, 4> bs{};
    std::array<int, 4> bn{}, black{};
    for (int r = l.rect[1]; r < l.rect[3]; ++r)
        for (int c = l.rect[0]; c < l.rect[2]; ++c) {
            bs[2 * (r & 1) + (c & 1)] += in.at(r, c);
            bn[2 * (r & 1) + (c & 1)]++;
        }
    // An empty rectangle falls back on the dark-row mean, and if that is 0 on the dark-column
    // mean.
    for (int k = 0; k < 4; ++k)
        black[k] = bn[k] ? int(bs[k] / bn[k]) : (cm[k] ? cm[k] : rm[k]);
    BayerFrame out = in;
    // For an odd width this also covers column w, for instance 37 in a frame 37 wide; colProf has
    // one more entry, left at 0, for it.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < ((w + 1) & ~1); ++c) {
            // The row profile is subtracted whatever the flags say, so this reference fits only
            // calls with one of the low three flag bits set.
            int v = in.at(r, c) - rowProf[c & 1][r];
            if (flags & 1)
                v -= black[2 * (r & 1) + (c & 1)];
            if (flags & 2)
                v -= colProf[r & 1][c];
            // A plain conversion without saturation, which is enough for the small values of
            // noisyFrame.
            out.at(r, c) = short(v);
        }
    return out;
}

// Samples lie between 60 and 60 + 30 + 12 + 10 + 40 = 152, positive as the reference requires.
// Each colour position has its own level, with row and column stripes and seeded noise on top.
BayerFrame noisyFrame(int w, int h, int seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(0, 40);
    BayerFrame f(w, h);
    for (int r = 0; r < h; ++r) {
        const int rowPattern = (r * 7) % 13;
        for (int c = 0; c < w; ++c)
            f.at(r, c) = short(60 + 10 * ((r & 1) * 2 + (c & 1)) + rowPattern + (c * 5) % 11 + noise(gen));
    }
    return f;
}

void run(BayerFrame &f, int flags, int filter, Limits &l, int threads = 1)
{
    short second = 0;
    runOnThreads(threads, [&] {
        EXPECT_EQ(0, mm_OpticalBlack(f.data(), &second, f.width, f.height, flags, filter, l.rect.data(),
                                     l.rowStart.data(), l.rowEnd.data(), l.colStart.data(), l.colEnd.data()));
    });
}

// phase bit 0 shifts the column bands by one, bit 1 the row bands.
Limits bandsFor(int phase, int w, int h)
{
    // The second bands keep their ends at h - 1 and w - 1, so a shift makes them one shorter. With
    // h = 32 the row bands are 0-5 and 25-30 unshifted, 1-6 and 26-30 shifted.
    const int dc = phase & 1, dr = phase >> 1;
    return Limits{{w / 4, h / 4, w / 2 + 1, h / 2 + 1},
                  {dr, h - 7 + dr},
                  {6 + dr, h - 1},
                  {dc, w - 9 + dc},
                  {7 + dc, w - 1}};
}

using Case = std::tuple<int, std::pair<int, int>, int, int, int>; // phase, size, flags, filter, threads

class OpticalBlackVsReference : public ::testing::TestWithParam<Case> {};

TEST_P(OpticalBlackVsReference, MatchesNaive)
{
    const auto [phase, size, flags, filter, threads] = GetParam();
    BayerFrame f = noisyFrame(size.first, size.second, phase * 31 + flags);
    Limits l = bandsFor(phase, f.width, f.height);
    // The reference must come first, because run overwrites f.
    BayerFrame want = naiveOpticalBlack(f, flags, filter, l);
    run(f, flags, filter, l, threads);
    EXPECT_EQ(want.samples, f.samples);
}

// The sizes cover even and odd dimensions; filters 0, 3 and 4 cover no smoothing, an odd window
// and an even one.
INSTANTIATE_TEST_SUITE_P(PhasesSizesThreads, OpticalBlackVsReference,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                            ::testing::Values(std::pair{40, 32}, std::pair{37, 29}),
                                            ::testing::Values(1, 2, 3, 4), ::testing::Values(0, 3, 4),
                                            ::testing::ValuesIn(kThreadCounts)));

class OpticalBlackDisabled : public ::testing::TestWithParam<int> {};

// The bands and the filter are valid here, so only the flags, none with bit 0, 1 or 2 set, keep
// the frame as it was.
TEST_P(OpticalBlackDisabled, FrameUnchanged)
{
    BayerFrame f = noisyFrame(21, 17, 5);
    const BayerFrame before = f;
    Limits l = bandsFor(0, f.width, f.height);
    run(f, GetParam(), 4, l);
    EXPECT_EQ(before.samples, f.samples);
}

INSTANTIATE_TEST_SUITE_P(FlagsWithoutLowBits, OpticalBlackDisabled, ::testing::Values(0, 8, 0x70));

Limits flatLimits(int w, int h)
{
    return Limits{{2, 2, w - 2, h - 2}, {0, h - 6}, {6, h}, {0, w - 6}, {6, w}};
}

// A flat frame has profile deviations of 0 and a black level of 64, so each sample becomes 64 - 64
// = 0.
TEST(OpticalBlack, FlatDarkLevelLowersEverySample)
{
    BayerFrame f(33, 27, 64);
    Limits l = flatLimits(f.width, f.height);
    run(f, 1, 4, l, 8);
    for (int r = 0; r < f.height; ++r)
        for (int c = 0; c < f.width; ++c)
            ASSERT_EQ(0, f.at(r, c)) << r << "," << c;
}

TEST(OpticalBlack, HotPixelInBandShiftsNothing)
{
    BayerFrame f(33, 27, 64);
    f.at(3, 10) = 4000;  // dark-row band
    f.at(12, 2) = 4000;  // dark-column band
    f.at(12, 3) = -100;  // a dead one beside it
    // Each defect shares its trimmed set with three samples of 64 and is dropped as the largest or
    // smallest one.
    Limits l = flatLimits(f.width, f.height);
    l.rect = {8, 8, 8, 8}; // empty: black comes from the dark-row means
    run(f, 3, 0, l);
    for (int r = 0; r < f.height; ++r)
        for (int c = 0; c < f.width; ++c) {
            // The three defects are compared with themselves, so nothing is demanded of their own
            // values.
            const bool defect = (r == 3 && c == 10) || (r == 12 && (c == 2 || c == 3));
            ASSERT_EQ(defect ? f.at(r, c) : 0, f.at(r, c)) << r << "," << c;
        }
}

TEST(OpticalBlack, TwoRowBandContributesNothing)
{
    BayerFrame f = noisyFrame(24, 20, 9);
    for (int c = 0; c < f.width; ++c)
        f.at(0, c) = f.at(1, c) = 4000;
    // Without its first and last row a band of two rows has nothing left, so the 4000s must not be
    // seen.
    Limits l{{0, 0, 0, 0}, {0, 0}, {2, 0}, {0, 0}, {0, 0}};
    BayerFrame g = f;
    run(f, 3, 0, l);
    // No band sample reached either profile and the rectangle is empty: all
    // levels are 0.
    EXPECT_EQ(g.samples, f.samples);
}

TEST(OpticalBlack, LimitsAreClampedAndWrittenBack)
{
    BayerFrame f(20, 16, 64);
    // The second bands start beyond the frame and shrink to nothing: rows 50 to 60 become 16 to
    // 16.
    Limits l{{-5, -3, 99, 99}, {-4, 50}, {6, 60}, {-1, 30}, {6, 40}};
    run(f, 1, 0, l);
    EXPECT_EQ((std::array<int, 4>{0, 0, 20, 16}), l.rect);
    EXPECT_EQ((std::array<int, 2>{0, 16}), l.rowStart);
    EXPECT_EQ((std::array<int, 2>{6, 16}), l.rowEnd);
    EXPECT_EQ((std::array<int, 2>{0, 20}), l.colStart);
    EXPECT_EQ((std::array<int, 2>{6, 20}), l.colEnd);
    EXPECT_EQ(0, f.at(15, 19));
}

TEST(OpticalBlack, ZeroAreaRectangleTakesDarkRowMeans)
{
    BayerFrame f(30, 24, 0);
    for (int r = 0; r < f.height; ++r)
        for (int c = 0; c < f.width; ++c)
            f.at(r, c) = short(r < 8 ? 50 + 2 * ((r & 1) * 2 + (c & 1)) : 200);
    // Rows 1 to 6 of the band are used, three per parity, just enough to trim. Position k has the
    // dark level 50 + 2k, so k = 3 ends at 200 - 56 = 144.
    Limits l{{10, 10, 10, 20}, {0, 0}, {8, 0}, {0, 0}, {0, 0}};
    run(f, 1, 0, l);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(200 - 50 - 2 * k, f.at(10 + (k >> 1), 10 + (k & 1))) << k;
}

TEST(OpticalBlack, RowFilterBelowTwoDoesNotSmooth)
{
    for (int filter : {0, 1}) {
        BayerFrame a = noisyFrame(29, 25, 3), b = a;
        Limits la = bandsFor(1, a.width, a.height), lb = la;
        run(a, 3, filter, la);
        run(b, 3, 0, lb);
        EXPECT_EQ(b.samples, a.samples) << filter;
    }
}

} // namespace

// The 8-sample rows saturate as the scalar rows do, on samples far outside
// the 12-bit range too.
TEST(OpticalBlack, VectorRowsSaturateAsScalarRows)
{
    const int w = 37, h = 24;
    BayerFrame f(w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            f.at(r, c) = short(r < 6 || c < 6 ? 3000 + 40 * (c & 1) : ((r * 31 + c * 17) % 3 - 1) * 32700);
    // The switch is global, so it is saved here and put back after both runs.
    const bool was = g_bSSE2;
    BayerFrame scalar = f, vector = f;
    for (bool sse2 : {false, true}) {
        // Without feature bit 26 both runs take the scalar road and the comparison holds
        // trivially.
        g_bSSE2 = sse2 && (mm_ProcessorFeatures() >> 26 & 1);
        Limits l = flatLimits(w, h);
        run(sse2 ? vector : scalar, 3, 0, l);
    }
    g_bSSE2 = was;
    EXPECT_EQ(scalar.samples, vector.samples);
    // Shows that the limit was reached: -32700 is only 68 above the smallest short.
    EXPECT_EQ(-32768, *std::min_element(vector.samples.begin(), vector.samples.end()));
}
