/*
 * Checks the matrix classes and the polynomial fit against results small enough to work out by
 * hand. The matrix tests apply one operation at a time and pass the result to expectRows, which
 * compares sizes before elements. The CPolyFit tests feed points through Add, or a whole system
 * through SetX and SetY, then call Fit and read m_coef or Eval. What a later Fit still sees
 * depends on the order of the polynomial and on whether the earlier Fit succeeded.
 */
#include "imageproc/mipmatrix.h"
#include "imageproc/mippolyfit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectRows(const CMatrix &m, std::initializer_list<std::initializer_list<double>> rows)
{
    // A failed ASSERT returns from this helper only, before elements of a wrong size are read; the
    // calling test goes on with its next line.
    ASSERT_EQ(m.m_nRows, int(rows.size()));
    int r = 0;
    for (auto row : rows) {
        ASSERT_EQ(m.m_nCols, int(row.size()));
        int c = 0;
        // The message is built after c++ has run, so c - 1 names the column that failed.
        for (double v : row)
            EXPECT_DOUBLE_EQ(m[r][c++], v) << "row " << r << " column " << c - 1;
        ++r;
    }
}

TEST(CMatrix, StartsAsIdentityPatternAlsoWhenNotSquare)
{
    expectRows(CMatrix(2, 3), {{1, 0, 0}, {0, 1, 0}});
    // A negative row count ends up as 0 rows, and the norm of no elements is 0.
    CMatrix empty(-2, 3);
    EXPECT_EQ(empty.m_nRows, 0);
    EXPECT_DOUBLE_EQ(empty.Norm(), 0.0);
}

TEST(CMatrix, AssignsOnlyBetweenEqualSizes)
{
    const double nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CMatrix big(3, 3, nine), small(2, 2);
    // A 3x3 source does not resize a 2x2 target: small keeps its identity.
    small = big;
    expectRows(small, {{1, 0}, {0, 1}});
    CMatrix other(3, 3);
    other = big;
    expectRows(other, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    other += small; // another size: unchanged
    expectRows(other, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
}

TEST(CMatrix, ArithmeticAndNorm)
{
    const double v[4] = {1, -2, 3, 4};
    CMatrix a(2, 2, v), b(2, 2);
    expectRows(a + b, {{2, -2}, {3, 5}});
    expectRows(a - b, {{0, -2}, {3, 3}});
    expectRows(-a, {{-1, 2}, {-3, -4}});
    expectRows(2.0 * a, {{2, -4}, {6, 8}});
    expectRows(a * 0.5, {{0.5, -1}, {1.5, 2}});
    expectRows(a / 2.0, {{0.5, -1}, {1.5, 2}});
    // The root of the sum of squares: 1 + 4 + 9 + 16 = 30.
    EXPECT_DOUBLE_EQ(a.Norm(), std::sqrt(30.0));
    CMatrix copy(a);
    copy *= 3.0;
    expectRows(a, {{1, -2}, {3, 4}}); // a deep copy
}

TEST(CMatrixCC, MultNormalizeAndSaturation)
{
    CMatrixCC m(1, 2, 3, 0.05, 0.1, 0.1, 7, 8, 9);
    m.NormalizeCC(false); // green row sums to 0.25: unchanged
    expectRows(m, {{1, 2, 3}, {0.05, 0.1, 0.1}, {7, 8, 9}});
    // One factor serves the whole matrix: 1 / 0.25 = 4 brings the green row to a sum of 1, while
    // the red row goes from 6 to 24.
    m.NormalizeCC(true);
    expectRows(m, {{4, 8, 12}, {0.2, 0.4, 0.4}, {28, 32, 36}});
    // The factors scale columns, not rows: in the red row 8 * 0.5 = 4 and 12 * 2 = 24.
    m.MultRGB(1, 0.5, 2);
    expectRows(m, {{4, 4, 24}, {0.2, 0.2, 0.8}, {28, 16, 72}});
    CMatrixCC keep(m);
    keep.InterpolateSat(1);
    expectRows(keep, {{4, 4, 24}, {0.2, 0.2, 0.8}, {28, 16, 72}});
    // Saturation 0 makes the three rows the same luma weights, so the outputs become equal.
    m.InterpolateSat(0);
    expectRows(m, {{0.299, 0.587, 0.114}, {0.299, 0.587, 0.114}, {0.299, 0.587, 0.114}});
}

TEST(CMatrixCC, ApplyTruncatesTowardZeroWithoutClamping)
{
    int r = 100, g = -5, b = 4095;
    CMatrixCC(1, 0, 0, 0, 1, 0, 0, 0, 1).ApplyCCMatrix(&r, &g, &b);
    EXPECT_EQ(r, 100);
    EXPECT_EQ(g, -5);
    EXPECT_EQ(b, 4095);
    const CMatrixCC half(0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5);
    // (100 - 5 + 4000) * 0.5 = 2047.5, cut to 2047. That b gives the same shows the inputs are
    // read before r is overwritten.
    r = 100, g = -5, b = 4000;
    half.ApplyCCMatrix(&r, &g, &b);
    EXPECT_EQ(r, 2047);
    EXPECT_EQ(b, 2047);
    // -2.5 becomes -2; rounding down would give -3.
    r = -5, g = 0, b = 0;
    half.ApplyCCMatrix(&r, &g, &b);
    EXPECT_EQ(r, -2);
    r = 1, g = 1, b = 1;
    CMatrixCC(NAN, 1e300, 0, 0, 0, 0, 0, 0, 0).ApplyCCMatrix(&r, &g, &b);
    EXPECT_EQ(r, 0); // a NaN row gives 0 instead of an undefined conversion
}

TEST(CPolyFit, RecoversKnownPolynomials)
{
    CPolyFit line(1);
    for (double x : {0.0, 1.0, 2.0})
        line.Add(x, 1 + 2 * x);
    ASSERT_TRUE(line.Fit());
    EXPECT_NEAR(line.m_coef[0], 1.0, 1e-12);
    EXPECT_NEAR(line.m_coef[1], 2.0, 1e-12);
    EXPECT_NEAR(line.Eval(3), 7.0, 1e-12);

    CPolyFit cubic(3);
    for (int i = -4; i <= 5; ++i) {
        double x = i * 0.5;
        cubic.Add(x, 0.5 - 1.5 * x + 0.25 * x * x - 2 * x * x * x);
    }
    ASSERT_TRUE(cubic.Fit());
    const double expected[4] = {0.5, -1.5, 0.25, -2};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(cubic.m_coef[size_t(k)], expected[k], 1e-9);
}

TEST(CPolyFit, OrderZeroIsARunningMean)
{
    CPolyFit mean(0);
    // With order 0 only the second argument counts: (2 + 4) / 2 = 3, and later (2 + 4 + 9) / 3 =
    // 5.
    mean.Add(5, 2);
    mean.Add(7, 4);
    ASSERT_TRUE(mean.Fit());
    EXPECT_DOUBLE_EQ(mean.m_coef[0], 3.0);
    mean.Add(0, 9); // joins the earlier points
    mean.Fit();
    EXPECT_DOUBLE_EQ(mean.m_coef[0], 5.0);
    CPolyFit negative(-3);
    EXPECT_EQ(negative.m_nCoef, 1);
}

TEST(CPolyFit, HigherOrderStartsANewFitAfterEachSolve)
{
    CPolyFit line(1);
    line.Add(0, 0);
    line.Add(1, 1);
    ASSERT_TRUE(line.Fit());
    // Had the first two points stayed in the sums, the line would be 2.5 + 0.5x instead of the
    // constant 5.
    line.Add(0, 5);
    line.Add(1, 5);
    ASSERT_TRUE(line.Fit());
    EXPECT_NEAR(line.m_coef[0], 5.0, 1e-12);
    EXPECT_NEAR(line.m_coef[1], 0.0, 1e-12);
}

TEST(CPolyFit, SolvesASystemSetDirectly)
{
    CPolyFit solve(2);
    for (int i = 0; i < 3; ++i) {
        solve.SetX(i, i, 1.0);
        solve.SetY(i, 1.0);
    }
    solve.SetX(3, 0, 99); // outside the system: ignored
    solve.SetY(-1, 99);
    ASSERT_TRUE(solve.Fit());
    EXPECT_EQ(solve.m_coef, (std::vector<double>{1, 1, 1}));
}

TEST(CPolyFit, SingularSystemAnswersFailureAndKeepsTheCoefficients)
{
    CPolyFit fit(2);
    // Two points at the same x cannot settle three coefficients.
    fit.Add(1, 1);
    fit.Add(1, 2);
    EXPECT_FALSE(fit.Fit());
    EXPECT_EQ(fit.m_coef, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(fit.m_nData, 2); // the data is kept for more points

    CPolyFit solved(1);
    solved.Add(0, 1);
    solved.Add(1, 2);
    ASSERT_TRUE(solved.Fit());
    solved.SetX(0, 0, 1e-320); // a tiny pivot would overflow into infinities
    solved.SetX(1, 1, 1e-320);
    solved.SetY(0, 1e300);
    EXPECT_FALSE(solved.Fit());
    EXPECT_NEAR(solved.m_coef[0], 1.0, 1e-12);
    EXPECT_TRUE(std::isfinite(solved.Eval(2)));
}

TEST(CPolyFit, HostileOrderLeavesNothingToFit)
{
    // One coefficient more than this order does not fit in an int.
    CPolyFit huge(0x7FFFFFFF);
    huge.Add(1, 1);
    EXPECT_FALSE(huge.Fit());
    EXPECT_EQ(huge.Eval(1), 0.0);
    CPolyFit none;
    EXPECT_FALSE(none.Fit());
}

} // namespace
