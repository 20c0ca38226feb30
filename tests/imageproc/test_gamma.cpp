/*
 * Checks the tone tables CGamma builds, an 8-bit and a 16-bit one, both indexed by the raw 16-bit
 * pattern of a signed sample, so negative samples land in the upper indices. A parameterised suite
 * checks the shape every curve must have, and plain tests then pin exact entries, the static curve
 * functions, extreme parameters and rebuilding. Each test makes its own CGamma, so none depends on
 * another.
 */
#include "imageproc/mipgamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

struct GammaCase {
    const char *name;
    int size;
    double gamma;
    int black;
    double contrast;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GammaCase; failures then show the case name instead of raw bytes.
void PrintTo(const GammaCase &c, std::ostream *os)
{
    *os << c.name;
}

// TEST_P cases register as Curves/GammaTables, which lets the plain tests below use the same suite
// name.
class GammaTables : public ::testing::TestWithParam<GammaCase> {};

TEST_P(GammaTables, AreMonotonicFromBlackToFullScale)
{
    const GammaCase &c = GetParam();
    CGamma g(nullptr, c.size, c.gamma, c.black, c.contrast);
    ASSERT_NE(g.m_pTable8, nullptr);
    ASSERT_NE(g.m_pTable16, nullptr);
    EXPECT_EQ(g.m_pTable16[0], 0);
    EXPECT_EQ(g.m_pTable8[0xFFFF], 0); // -1
    // The first code past the range, 4096 or 256, must already saturate.
    EXPECT_EQ(g.m_pTable16[uint16_t(c.size)], 65535);
    EXPECT_EQ(g.m_pTable8[0x7FFF], 255);
    for (int i = 1; i < c.size; ++i) {
        ASSERT_GE(g.m_pTable16[i], g.m_pTable16[i - 1]) << "code " << i;
        ASSERT_GE(g.m_pTable8[i], g.m_pTable8[i - 1]) << "code " << i;
    }
    EXPECT_EQ(g.m_pTable8[c.size - 1], 255);
}

INSTANTIATE_TEST_SUITE_P(Curves, GammaTables,
                         ::testing::Values(GammaCase{"linear_4096", 4096, 1.0, 0, 1.0},
                                           GammaCase{"srgb_like_4096", 4096, 1 / 2.2, 0, 1.0},
                                           GammaCase{"black16_4096", 4096, 1 / 2.2, 16, 1.0},
                                           GammaCase{"contrast_256", 256, 0.45, 8, 1.5},
                                           GammaCase{"soft_contrast_4096", 4096, 0.6, 4, 0.8}));

TEST(GammaTables, LinearCurveAndNegativeRange)
{
    CGamma g(nullptr, 4096, 1.0, 0, 1.0);
    // The divisor is size - 1, so code 4095 reaches 65535 exactly; code 2048 gives 32775.502,
    // which rounds to 32776.
    for (int i : {0, 1, 100, 2048, 4095})
        EXPECT_EQ(g.m_pTable16[i], int(std::floor(65535.0 * i / 4095 + 0.5))) << i;
    EXPECT_EQ(g.m_pTable16[4096], 65535);
    EXPECT_EQ(g.m_pTable16[0xFFFF], 0);
    EXPECT_EQ(g.m_pTable16[0xD000], 0);     // -3 * 4096 is still a negative value
    EXPECT_EQ(g.m_pTable16[0xCFFF], 65535); // below that the code reads as large positive
    EXPECT_EQ(g.m_pTable8[0xCFFF], 255);
}

TEST(GammaTables, PowerLawOn256Codes)
{
    CGamma g(nullptr, 256, 1 / 2.2, 0, 1.0);
    // (128 / 255)^(1 / 2.2) is about 0.731, and 0.731 · 255 rounds to 186.
    EXPECT_EQ(g.m_pTable8[128], 186);
}

TEST(GammaTables, ToeMeetsThePowerCurve)
{
    const long double b = 16 / 256.0L, gamma = 1 / 2.2L;
    // starts at 0 with slope 0.01 / b
    EXPECT_NEAR(double(CGamma::GammaPoint(gamma, b, 1, 1, 1e-6L) / 1e-6L), 0.16, 1e-4);
    // The toe ends at x = 2b, where the power curve has (x - b) / (1 - b) = 0.0625 / 0.9375, or
    // about 0.292 after the power.
    long double atJoin = std::pow(b / (1 - b), gamma);
    EXPECT_NEAR(double(CGamma::GammaPoint(gamma, b, 1, 1, 2 * b - 1e-12L)), double(atJoin), 1e-9);
    EXPECT_NEAR(double(CGamma::GammaPoint(gamma, b, 1, 1, 2 * b)), double(atJoin), 1e-12);
}

TEST(GammaTables, ContrastCurve)
{
    EXPECT_NEAR(double(CGamma::EssPoint(2, 1, 1, 0.5L)), 0.5, 1e-15);
    EXPECT_NEAR(double(CGamma::EssPoint(2, 1, 1, 0)), 0.0, 1e-15);
    EXPECT_NEAR(double(CGamma::EssPoint(2, 1, 1, 1)), 1.0, 1e-15);
    // Forward differences give the slope: contrast 2 is steepest at the middle and flattens to 0.5
    // at black.
    const long double h = 1e-7L;
    EXPECT_NEAR(double((CGamma::EssPoint(2, 1, 1, 0.5L + h) - CGamma::EssPoint(2, 1, 1, 0.5L)) / h), 2.0, 1e-5);
    EXPECT_NEAR(double(CGamma::EssPoint(2, 1, 1, h) / h), 0.5, 1e-5);
    for (long double x : {0.1L, 0.3L, 0.7L})
        EXPECT_NEAR(double(CGamma::EssPoint(1, 1, 1, x)), double(x), 1e-15);
    EXPECT_NEAR(double(CGamma::CubicPoint(2, 3, 0.5, 1, 2)), 3.0, 1e-15);
}

TEST(GammaTables, OutOfRangeParametersStayFinite)
{
    // a black offset of 256 or more and a contrast of 0 are limited to usable
    // values: the tables still run from 0 to full scale
    for (auto [black, contrast] :
         {std::pair{256, 1.0}, std::pair{100000, 1.0}, std::pair{0, 0.0}, std::pair{-50, -3.0}, std::pair{255, 40.0}}) {
        CGamma g(nullptr, 4096, 1 / 2.2, black, contrast);
        EXPECT_EQ(g.m_pTable8[0], 0) << black << " " << contrast;
        EXPECT_EQ(g.m_pTable8[4096], 255);
        // curve values beyond 0..1 are limited, not wrapped: both tables agree
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR(g.m_pTable8[i], g.m_pTable16[i] / 257.0, 1.0) << "code " << i;
    }
    // NaN has no defined conversion to an integer, so the entry must come out as a definite 0.
    CGamma nanGamma(nullptr, 4096, NAN, 0, 1.0);
    EXPECT_EQ(nanGamma.m_pTable8[100], 0);
}

TEST(GammaTables, RebuildAndAllocation)
{
    CGamma g(nullptr, 4096, 1.0, 0, 1.0);
    EXPECT_EQ(g.AllocGammaTable(), 1);
    g.UpdateGamma(0.5, 0, 1.0);
    EXPECT_EQ(g.m_pTable16[1024], int(std::floor(65535.0 * std::sqrt(1024.0 / 4095) + 0.5)));
    // No UpdateGamma follows, so AllocGammaTable itself must both replace the null table and fill
    // it.
    delete[] g.m_pTable8;
    g.m_pTable8 = nullptr;
    EXPECT_EQ(g.AllocGammaTable(), 1);
    EXPECT_EQ(g.m_pTable8[4095], 255);
}

} // namespace
