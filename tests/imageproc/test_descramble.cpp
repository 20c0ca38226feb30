/*
 * Checks descrambleGAVRIK, which moves the samples of a frame to new columns and rows and can then
 * repair listed rows by averaging. The inputs are numbered by position, so an output value shows
 * which input sample landed there. The permutation is tested first, by columns and by row modes,
 * and the repair is then compared with the plain permuted frame.
 */
#include "imageproc/mipFerrock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Samples = std::vector<unsigned short>;

// Input sample value = 100 x row + column, so every output names its source.
Samples numbered(int width, int height)
{
    // The row is value / 100 and the column is the remainder, which holds for widths up to 100.
    Samples s(size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s[size_t(y * width + x)] = (unsigned short)(100 * y + x);
    return s;
}

Samples descramble(const Samples &in, int width, int height, int group, int mode, int repair = 0,
                   const int *rows = nullptr, const int *inner = nullptr, const int *outer = nullptr)
{
    // The fill value 0xFFFF doesn't occur in the small numbered frames, so it marks samples that
    // were never written.
    Samples out(in.size(), 0xFFFF);
    descrambleGAVRIK(in.data(), out.data(), width, height, group, mode, repair, rows, inner, outer);
    return out;
}

} // namespace

TEST(Descrambler, ColumnPairsGoToTheirBandsAndOddRowsSwapPairs)
{
    Samples out = descramble(numbered(8, 2), 8, 2, 4, 0);
    // where input columns 0..7 landed
    const int row0[] = {0, 1, 4, 5, 2, 3, 6, 7};
    // Pairs go in turn to the bands 0..3 and 4..7: input columns 2 and 3 land in 4 and 5 on row 0,
    // and in 5 and 4 on row 1.
    const int row1[] = {1, 0, 5, 4, 3, 2, 7, 6};
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(out[size_t(row0[j])], j) << "row 0 column " << j;
        EXPECT_EQ(out[size_t(8 + row1[j])], 100 + j) << "row 1 column " << j;
    }
}

TEST(Descrambler, RowModesPermuteEachGroupOfFour)
{
    Samples in = numbered(2, 8);
    // Dividing by 100 drops the column, so a swap within the pair on odd rows doesn't affect the
    // row check.
    auto sourceRow = [](const Samples &out, int e) { return out[size_t(2 * e)] / 100; };
    Samples one = descramble(in, 2, 8, 2, 1);
    const int mode1[] = {0, 2, 1, 3, 4, 6, 5, 7};
    for (int e = 0; e < 8; ++e)
        EXPECT_EQ(sourceRow(one, e), mode1[e]) << "mode 1 row " << e;
    Samples two = descramble(in, 2, 8, 2, 2);
    const int mode2[] = {0, 3, 1, 2, 4, 7, 5, 6};
    for (int e = 0; e < 8; ++e)
        EXPECT_EQ(sourceRow(two, e), mode2[e]) << "mode 2 row " << e;
    // An unknown mode such as 7 gives the same result as mode 0.
    EXPECT_EQ(descramble(in, 2, 8, 2, 7), descramble(in, 2, 8, 2, 0));
}

TEST(Descrambler, RepairOffIsPassOneAlone)
{
    Samples in = numbered(8, 8);
    int rows[9] = {3, 5, 0, 0, 0, 0, 0, 0, 0};
    int inner[2] = {0, 7}, outer[2] = {0, 7};
    EXPECT_EQ(descramble(in, 8, 8, 4, 0, 0, rows, inner, outer), descramble(in, 8, 8, 4, 0));
}

TEST(Descrambler, RepairAveragesSameColourSamplesInOrder)
{
    Samples in = numbered(8, 8);
    Samples plain = descramble(in, 8, 8, 4, 0);
    // rows 4 and 6 two apart: row 6 reads the repaired row 4
    int rows[9] = {4, 6, 1, 0, 0, 0, 0, 0, 0};
    // The outer range, columns 3 to 5, limits the repair of row 4; the inner range applies to row
    // 6 and may run past the last column, 7.
    int inner[2] = {0, 9}, outer[2] = {3, 5};
    Samples out = descramble(in, 8, 8, 4, 0, 1, rows, inner, outer);
    auto at = [](const Samples &s, int y, int x) { return int(s[size_t(8 * y + x)]); };
    for (int x = 0; x < 8; ++x) {
        bool outerColumn = x >= 3 && x <= 5;
        // Expected values for row 4 come from the unrepaired row 2, but those for row 6 from the
        // repaired row 4, so rows must be repaired in list order.
        int row4 = outerColumn ? (at(plain, 2, x) + at(plain, 2, x - 2)) / 2 : at(plain, 4, x);
        EXPECT_EQ(at(out, 4, x), row4) << "column " << x;
        // columns below 2 have no neighbour two to the left and stay
        int row6 = x >= 2 ? (at(out, 4, x) + at(out, 4, x - 2)) / 2 : at(plain, 6, x);
        EXPECT_EQ(at(out, 6, x), row6) << "column " << x;
        EXPECT_EQ(at(out, 1, x), at(plain, 1, x)) << "row 1 has no row two above";
    }
}

TEST(Descrambler, UnusableGroupOrSizeWritesNothing)
{
    Samples in = numbered(8, 2);
    // Groups of 1 and 0 and a width of 0 must return before the first write, leaving the fill
    // intact.
    Samples untouched(in.size(), 0xFFFF);
    EXPECT_EQ(descramble(in, 8, 2, 1, 0), untouched);
    EXPECT_EQ(descramble(in, 8, 2, 0, 0), untouched);
    EXPECT_EQ(descramble(in, 0, 2, 4, 0), untouched);
}
