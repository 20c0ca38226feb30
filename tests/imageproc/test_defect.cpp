/*
 * Checks the handling of bad Bayer samples at three levels: the judgement of one sample, the scan
 * over a frame and the repair of the listed samples. naiveDetect() is the reference for the scan;
 * it calls the same IsPixelBad, so it checks positions, order and the cut at the capacity, while
 * the judgement has its own table. Detect leaves its result in m_pDefects and m_nDefects, and
 * Correct works from that list, so a Detect or a list filled by hand has to come first.
 */
#include "bayer_fixture.h"
#include "imageproc/mipdefect.h"
#include "threads_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Returns a copy, so the result stays valid when a later Detect changes the list.
std::vector<int> listOf(const CDefectCorrect &dc)
{
    return std::vector<int>(dc.m_pDefects, dc.m_pDefects + dc.m_nDefects);
}

struct DefectRuleCase {
    const char *name;
    int centre;
    int around;
    // Set apart from the other seven neighbours, which all take around, so that a case can make
    // the neighbours disagree.
    int right;
    bool bad;
};

class DefectRule : public testing::TestWithParam<DefectRuleCase> {};

TEST_P(DefectRule, JudgesTheSampleAgainstItsNeighbours)
{
    const DefectRuleCase c = GetParam();
    CDefectCorrect dc(nullptr);
    const int a = c.around;
    EXPECT_EQ(dc.IsPixelBad(c.centre, a, c.right, a, a, a, a, a, a), c.bad);
}

// The cases fence in the difference limit: against neighbours of 1000, a centre of 1384 passes and
// 1500 is bad; on the cold side, 1000 passes against 1384 and is bad against 1400. Between is
// above seven neighbours but below the right one, so it is no extreme and passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefectRule,
    testing::Values(
        DefectRuleCase{"HotByRatio", 500, 100, 100, true},
        DefectRuleCase{"HotNeitherRatioNorDifference", 400, 100, 100, false},
        DefectRuleCase{"HotBelowLevel", 380, 0, 0, false}, DefectRuleCase{"HotByDifference", 1500, 1000, 1000, true},
        DefectRuleCase{"HotJustShort", 1384, 1000, 1000, false},
        // equal to the right-hand neighbour: still the hot branch, judged against itself
        DefectRuleCase{"HotEqualToRight", 500, 100, 500, false},
        DefectRuleCase{"HotWithLowerRight", 500, 100, 90, true}, DefectRuleCase{"ColdByRatio", 100, 500, 500, true},
        DefectRuleCase{"ColdAtLevel", 0, 384, 384, false}, DefectRuleCase{"ColdByDifference", 1000, 1400, 1400, true},
        DefectRuleCase{"ColdJustShort", 1000, 1384, 1384, false},
        DefectRuleCase{"EqualToALeftNeighbour", 100, 100, 100, false},
        DefectRuleCase{"Between", 700, 100, 1000, false}),
    [](const auto &info) { return std::string(info.param.name); });

// One scan in row order, as written.
std::vector<int> naiveDetect(CDefectCorrect &dc, BayerFrame &f, int capacity)
{
    // Entries are y·pitch + x, not y·width + x: the centre of a 5×5 frame with pitch 8 is 2·8 + 2
    // = 18.
    std::vector<int> found;
    // Neighbours of the same colour lie two samples away, so two rows and columns along each
    // border cannot be judged.
    for (int y = 2; y < f.height - 2; ++y)
        for (int x = 2; x < f.width - 2; ++x) {
            auto v = [&](int dy, int dx) { return int(f.at(y + dy, x + dx)); };
            // Once the list is full later defects are ignored, so it holds the first ones in row
            // order; a threaded scan must end with the same ones.
            if (int(found.size()) < capacity &&
                dc.IsPixelBad(v(0, 0), v(0, -2), v(0, 2), v(-2, 0), v(2, 0), v(-2, -2), v(-2, 2), v(2, -2), v(2, 2)))
                found.push_back(y * f.pitch + x);
        }
    return found;
}

struct DetectCase {
    int width;
    int height;
    int capacity;
    int threads;
};

class DefectDetect : public testing::TestWithParam<DetectCase> {};

TEST_P(DefectDetect, FindsWhatOneScanFindsUpToTheCapacity)
{
    const DetectCase p = GetParam();
    BayerFrame f(p.width, p.height, 200);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            f.at(y, x) = short(200 + (x * 5 + y * 3) % 11 + ((x * 13 + y * 7) % 23 == 0 ? 900 : 0) -
                               ((x * 11 + y * 29) % 37 == 0 ? 190 : 0));
    CDefectCorrect dc(nullptr);
    dc.SetMaxDefects(unsigned(p.capacity));
    // Threaded cases also switch to the AVX2 path and single-threaded ones to the baseline, so
    // both paths are held to the same reference.
    useVectorPath(p.threads > 1 ? kAvx2Path : kBaselinePath);
    int n = 0;
    runOnThreads(p.threads, [&] { n = dc.Detect(f.data(), unsigned(p.width), unsigned(p.height)); });
    const std::vector<int> expected = naiveDetect(dc, f, p.capacity);
    EXPECT_EQ(listOf(dc), expected);
    EXPECT_EQ(n, int(expected.size()));
    // Makes sure the frame has enough defects to fill a small list; otherwise the cut at the
    // capacity would go untested.
    if (p.capacity < 50) {
        EXPECT_EQ(n, p.capacity);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, DefectDetect,
                         testing::Values(DetectCase{61, 45, 1000, 1}, DetectCase{61, 45, 1000, 8},
                                         DetectCase{33, 70, 7, 8}, DetectCase{33, 70, 1, 1}, DetectCase{9, 6, 1000, 8}),
                         [](const auto &info) {
                             const DetectCase &p = info.param;
                             return std::to_string(p.width) + "x" + std::to_string(p.height) + "_cap" +
                                    std::to_string(p.capacity) + "_t" + std::to_string(p.threads);
                         });

TEST(DefectDetectSizes, SmallFramesAndNoCapacityFindNothing)
{
    CDefectCorrect dc(nullptr);
    BayerFrame f(5, 5, 100);
    f.at(2, 2) = 900;
    EXPECT_EQ(dc.Detect(f.data(), 5, 5), 1); // the centre of 5×5 is examined
    EXPECT_EQ(listOf(dc), std::vector<int>{2 * 8 + 2});
    // With a side of 4, no sample has a neighbour two away in both directions.
    for (auto [w, h] : {std::pair{4u, 5u}, std::pair{5u, 4u}, std::pair{4u, 4u}})
        EXPECT_EQ(dc.Detect(f.data(), w, h), 0) << w << "x" << h;
    dc.SetMaxDefects(0);
    EXPECT_EQ(dc.Detect(f.data(), 5, 5), 0);
    EXPECT_EQ(dc.m_nDefects, 0);
}

TEST(DefectCorrect, RepairsInListOrderAndOnlyFramesOfTheDetectedSize)
{
    BayerFrame f(12, 6, 100);
    f.at(3, 4) = 900;
    f.at(3, 6) = 900; // the next one, two samples right
    CDefectCorrect dc(nullptr);
    ASSERT_EQ(dc.Detect(f.data(), 12, 6), 0); // each hides the other: above all but equal to its right
    dc.SetMaxDefects(2);
    // Detect found nothing, so the list and the frame size are filled in by hand. The pitch of a
    // 12-wide frame is 16, which makes the first entry 3·16 + 4 = 52.
    dc.m_pDefects = new int[2]{3 * 16 + 4, 3 * 16 + 6};
    dc.m_nDefects = 2;
    dc.m_nWidth = 12;
    dc.m_nHeight = 6;
    BayerFrame other(12, 5, 100);
    dc.Correct(other.data(), 12, 5);
    EXPECT_EQ(other.at(3, 4), 100);
    EXPECT_EQ(dc.Correct(f.data(), 12, 6), 0);
    // The order of the entries matters: with the list reversed, 500 and 300 would change places.
    EXPECT_EQ(f.at(3, 4), 500); // (100 + 900) / 2
    EXPECT_EQ(f.at(3, 6), 300); // (500 + 100) / 2: sees the first repair
}

TEST(DefectCorrect, DetectedDefectsAreRepairedFromTheirRowNeighbours)
{
    BayerFrame f(16, 16, 1000);
    f.at(7, 9) = 4000;
    // Makes the row average (1000 + 1200) / 2 = 1100 differ from the 1000 that the samples above
    // and below would give. At only 200 above its other neighbours, this sample is not listed
    // itself.
    f.at(7, 11) = 1200;
    f.at(10, 6) = 100;
    CDefectCorrect dc(nullptr);
    ASSERT_EQ(dc.Detect(f.data(), 16, 16), 2);
    EXPECT_EQ(listOf(dc), (std::vector<int>{7 * 16 + 9, 10 * 16 + 6}));
    dc.Correct(f.data(), 16, 16);
    EXPECT_EQ(f.at(7, 9), 1100);
    EXPECT_EQ(f.at(10, 6), 1000);
}

} // namespace
