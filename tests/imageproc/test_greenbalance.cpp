#include "bayer_fixture.h"
#include "imageproc/mipgreenbalance.h"
#include "threads_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

int floorDiv4096(int v)
{
    return v >= 0 ? v / 4096 : -((-v + 4095) / 4096);
}

// Greens of even rows with 2 <= x <= width - 4 and of odd rows with
// 3 <= x <= width - 3 are corrected, in the row pairs away from the edges.
BayerFrame naiveBalance(const BayerFrame &in, int phase, int apos = 128, int bpos = 10, int aneg = -128, int bneg = 10)
{
    BayerFrame out(in.width, in.height, 0);
    out.samples = in.samples;
    const int lastPair = (in.height & ~1) - 2;
    for (int y = 2; y < in.height; ++y) {
        const int i = y & ~1;
        if (i >= lastPair)
            continue;
        for (int x = 0; x < in.width; ++x) {
            const int k = colourOf(y, x, phase);
            const bool even = (y & 1) == 0;
            if (!(k == 0 || k == 3) || x < (even ? 2 : 3) || x > in.width - (even ? 4 : 3))
                continue;
            int same = 0, other = 0;
            for (int dy = -2; dy <= 2; dy += 2)
                for (int dx = -2; dx <= 2; dx += 2)
                    if (!(dy == 2 && dx == 2))
                        same += in.at(y + dy, x + dx);
            for (int dy : {-1, 1})
                for (int dx : {-1, 1})
                    other += in.at(y + dy, x + dx);
            const int c = in.at(y, x), d = (same - 2 * other) >> 4;
            const int upper = bpos + floorDiv4096(apos * c), lower = bneg + floorDiv4096(aneg * c);
            out.at(y, x) = short(c - std::min(upper, std::max(d, lower)));
        }
    }
    return out;
}

class GreenBalance : public testing::TestWithParam<BayerGeometry> {};

TEST_P(GreenBalance, EqualsTheReference)
{
    const BayerGeometry g = GetParam();
    BayerFrame in = sceneFrame(g.width, g.height, g.phase);
    for (int y = 0; y < g.height; ++y) // a green imbalance to remove
        for (int x = 0; x < g.width; ++x)
            in.at(y, x) = short(in.at(y, x) + (colourOf(y, x, g.phase) == 3 ? 40 : 0) - (y % 7 == 3 ? 300 : 0));
    const BayerFrame ref = naiveBalance(in, g.phase);
    for (int path : vectorPaths()) {
        useVectorPath(path);
        BayerFrame out(g.width, g.height, -1);
        CGreenBalance gb(nullptr);
        gb.m_bEnabled = true;
        bool ok = false;
        runOnThreads(g.threads, [&] { ok = gb.Correct(in.data(), out.data(), g.width, g.height, g.phase, 1); });
        ASSERT_TRUE(ok);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                ASSERT_EQ(out.at(y, x), ref.at(y, x)) << y << "," << x << " path " << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, GreenBalance,
                         testing::ValuesIn(bayerGeometries({{8, 8}, {9, 11}, {37, 24}, {16, 33}})), geometryName);

struct LevelCase {
    int level;
    int d; // half the difference of the two green means
    int expected;
};

class GreenBalanceLimits : public testing::TestWithParam<LevelCase> {};

// A frame of one level whose greens of the second kind sit 2·d lower: the
// difference of the two green means is then 2·d, and d is half of it.
TEST_P(GreenBalanceLimits, DefaultCellsLimitTheCorrection)
{
    const LevelCase p = GetParam();
    BayerFrame in(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            in.at(y, x) = short(colourOf(y, x, 0) == 3 ? p.level - 2 * p.d : p.level);
    BayerFrame out(16, 16);
    CGreenBalance gb(nullptr);
    ASSERT_TRUE(gb.Algorithm_2006_06_26(in.data(), out.data(), 16, 16, in.pitch, 0));
    EXPECT_EQ(out.at(6, 6), p.expected);
}

INSTANTIATE_TEST_SUITE_P(Levels, GreenBalanceLimits,
                         testing::Values(LevelCase{300, 0, 300}, LevelCase{4000, 0, 4000}, LevelCase{0, 0, -10},
                                         LevelCase{100, 0, 94}, LevelCase{288, 0, 287}, LevelCase{1000, 50, 959},
                                         LevelCase{1000, -40, 1022}, LevelCase{1000, 20, 980}));

TEST(GreenBalanceFrames, OtherKindsAndShortFramesLeaveOutAlone)
{
    CGreenBalance gb(nullptr);
    gb.m_bEnabled = true;
    BayerFrame in = sceneFrame(16, 16, 0), out(16, 16, 55);
    for (int kind : {0, 2, 3, 5, 6})
        EXPECT_FALSE(gb.Correct(in.data(), out.data(), 16, 16, 0, kind)) << kind;
    EXPECT_FALSE(gb.Correct(in.data(), out.data(), 16, 7, 0, 1));
    EXPECT_FALSE(gb.Correct(in.data(), out.data(), 7, 16, 0, 4));
    EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](short v) { return v == 55; }));
    EXPECT_TRUE(gb.Correct(in.data(), in.data(), 16, 7, 0, 3)); // same buffer: the frame is where it was
    gb.m_bEnabled = false;
    EXPECT_FALSE(gb.Correct(in.data(), out.data(), 16, 16, 0, 1));
    EXPECT_FALSE(gb.Correct(in.data(), out.data(), 16, 16, 0, 4));
}

TEST(GreenBalanceFrames, CellsAreKeptAndTheFirstOneIsUsed)
{
    CGreenBalance gb(nullptr);
    EXPECT_EQ(gb.GetApos(4, 4), 128);
    EXPECT_EQ(gb.GetAneg(2, 3), -128);
    EXPECT_EQ(gb.GetBpos(0, 0), 10);
    gb.SetBneg(1, 1, 99);
    EXPECT_EQ(gb.GetBneg(1, 1), 99);
    gb.SetApos(5, 0, 1); // outside the table: ignored
    EXPECT_EQ(gb.GetApos(5, 0), 0);
    gb.SetApos(0, 0, 4096);
    gb.SetBpos(0, 0, 0);
    gb.SetAneg(0, 0, -4096);
    gb.SetBneg(0, 0, 0);
    BayerFrame in = sceneFrame(20, 20, 3), out(20, 20);
    gb.m_bEnabled = true;
    ASSERT_TRUE(gb.Correct(in.data(), out.data(), 20, 20, 3, 1));
    const BayerFrame ref = naiveBalance(in, 3, 4096, 0, -4096, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(out.at(y, x), ref.at(y, x)) << y << "," << x;
}

struct RangeCase {
    const char *name;
    short spike;            // the green at row 9, column 16, outside or at the edge of 0..4095
    int apos, bpos, aneg, bneg; // cells at or past the bounds of 16-bit arithmetic
};

class GreenBalanceRange : public testing::TestWithParam<RangeCase> {};

// Rows whose samples or cells leave the range of 16-bit arithmetic are
// computed wide; the others stay narrow. Both equal the reference, on a
// frame wide enough for several eight-column steps.
TEST_P(GreenBalanceRange, SamplesAndCellsPastTheNarrowRangeEqualTheReference)
{
    const RangeCase p = GetParam();
    BayerFrame in = sceneFrame(45, 20, 1);
    for (int x = 0; x < 45; ++x)
        in.at(12, x) = short(x % 2 ? 4095 : 0); // extremes that still fit
    in.at(9, 16) = p.spike; // a green
    CGreenBalance gb(nullptr);
    gb.m_bEnabled = true;
    gb.SetApos(0, 0, p.apos);
    gb.SetBpos(0, 0, p.bpos);
    gb.SetAneg(0, 0, p.aneg);
    gb.SetBneg(0, 0, p.bneg);
    const BayerFrame ref = naiveBalance(in, 1, p.apos, p.bpos, p.aneg, p.bneg);
    for (int path : vectorPaths()) {
        useVectorPath(path);
        BayerFrame out(45, 20, -1);
        ASSERT_TRUE(gb.Correct(in.data(), out.data(), 45, 20, 1, 1));
        EXPECT_EQ(out.samples, ref.samples) << "path " << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GreenBalanceRange,
    testing::Values(RangeCase{"AtTheEdges", 4095, 4096, 16384, -4096, -16384},
                    RangeCase{"SampleAbove", 4096, 128, 10, -128, 10}, RangeCase{"Negative", -1, 128, 10, -128, 10},
                    RangeCase{"Largest", 32767, 128, 10, -128, 10}, RangeCase{"Smallest", -32768, 128, 10, -128, 10},
                    RangeCase{"SteepSlope", 1000, 4097, 10, -128, 10},
                    RangeCase{"FarBound", 1000, 128, 10, -128, -16385}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
