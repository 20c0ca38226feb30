// The colour-correction manager: base tables by sensor family, base gains,
// the smoothing towards the white-balance estimate and the final matrix.
#include "reg_fixture.h"

#include "imageproc/mipccorrect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Each entry is compared with EXPECT, so one run reports all differing entries with their row and
// column.
void expectMatrix(const CMatrix &m, const CMatrix &expected)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(m[r][c], expected[r][c]) << r << "," << c;
}

// The arguments follow the order green1, red, blue, green2, the same order as the braces that
// initialise a CMipGain in the tests below.
void expectGain(const CMipGain &g, double green1, double red, double blue, double green2)
{
    EXPECT_DOUBLE_EQ(g.green1, green1);
    EXPECT_DOUBLE_EQ(g.red, red);
    EXPECT_DOUBLE_EQ(g.blue, blue);
    EXPECT_DOUBLE_EQ(g.green2, green2);
}

class CCorrectFamily : public RegTest {
  protected:
    // Loads a minimal descriptor in which only the sensor name varies. A second call within one
    // test writes the same file name again, so it affects only the managers built after it.
    void describe(const std::string &name)
    {
        load(write("cc.sdat", "[CHIP_DESCRIPTOR]\nSENSORNAME = \"" + name +
                                  "\"\nWIDTH = 64\nHEIGHT = 48\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"));
    }
};

TEST_F(CCorrectFamily, HeadTypeChoosesTheBaseTables)
{
    describe("NV1460");
    CMipCCorrect korvel(cam, 1.0);
    expectMatrix(*korvel.GetCCM(CCM_INCANDESCENT), mip_IncandescentCC_KorvelSOC);
    expectMatrix(*korvel.GetCCM(CCM_SUN), mip_SunCC_KorvelSOC);
    // A literal entry next to the named table: the two comparisons above would still pass if the
    // table itself were edited.
    EXPECT_DOUBLE_EQ((*korvel.GetCCM(CCM_INCANDESCENT))[2][2], 4.121);
    expectGain(*korvel.GetCCGain(CCM_SUN), 1, 1, 1, 1);
}

TEST_F(CCorrectFamily, FamiliesWithGainsAndWithout)
{
    describe("NV1150");
    CMipCCorrect bexmor(cam, 1.0);
    expectMatrix(*bexmor.GetCCM(CCM_SUN), mip_SunCC_Bexmor);
    expectGain(*bexmor.GetCCGain(CCM_INCANDESCENT), 1, 1, 1, 1);
    expectGain(*bexmor.GetCCGain(CCM_SUN), 1, 1, 1, 1);
    // A null camera is accepted and gives the generic tables, which the tests without a descriptor
    // below rely on.
    CMipCCorrect generic(nullptr, 1.0);
    expectMatrix(*generic.GetCCM(CCM_INCANDESCENT), mip_IncandescentCC_Generic);
    expectMatrix(*generic.GetCCM(CCM_SUN), mip_SunCC_Generic);
}

TEST_F(CCorrectFamily, UnknownHeadTypeTakesTheGenericTables)
{
    describe("NV1010");
    CMipCCorrect cc(cam, 1.0);
    expectMatrix(*cc.GetCCM(CCM_SUN), mip_SunCC_Generic);
    describe("NV2010");
    CMipCCorrect valmek(cam, 1.0);
    expectMatrix(*valmek.GetCCM(CCM_SUN), mip_SunCC_Uskrel);
    // Here the base gains are not one, so a manager that left them at their unit defaults would
    // fail.
    expectGain(*valmek.GetCCGain(CCM_SUN), 1, 1.15, 1.85, 1);
}

TEST(CCorrect, ConstructionState)
{
    CMipCCorrect cc(nullptr, 0.8);
    EXPECT_EQ(cc.m_nSpeed, 15);
    EXPECT_DOUBLE_EQ(cc.m_dFactor, 0.05);
    EXPECT_DOUBLE_EQ(cc.m_dCurrentPos, 0.5);
    EXPECT_DOUBLE_EQ(cc.m_dSaturation, 0.8);
    // Until the first update the final matrix is the identity, whatever the saturation.
    expectMatrix(cc.m_currentCcmSat, mip_Imatrix);
    EXPECT_NE(cc.GetWeightMap(), nullptr);
    EXPECT_EQ(cc.GetWeightMap()->method, 0);
}

TEST(CCorrect, BaseGainsAreRatiosToGreen)
{
    CMipCCorrect cc(nullptr, 1.0);
    // Red is divided by green1 and blue by green2: 4 / 2 = 2 and 3 / 1.5 = 2. Both greens become
    // 1.
    CMipGain g{2, 4, 3, 1.5};
    EXPECT_EQ(cc.SetCCGain(CCM_INCANDESCENT, &g), 1);
    expectGain(*cc.GetCCGain(CCM_INCANDESCENT), 1, 2, 2, 1);
}

TEST(CCorrect, OtherIlluminantsAddressNothing)
{
    CMipCCorrect cc(nullptr, 1.0);
    CMatrixCC m(2, 0, 0, 0, 2, 0, 0, 0, 2);
    // A value that is neither of the two illuminants. The setter reports 0, the getters give null,
    // and the stored bases must stay as they were.
    const tagCCM other = static_cast<tagCCM>(2);
    EXPECT_EQ(cc.SetCCM(other, &m), 0);
    EXPECT_EQ(cc.GetCCM(other), nullptr);
    EXPECT_EQ(cc.GetCCGain(other), nullptr);
    expectMatrix(*cc.GetCCM(CCM_INCANDESCENT), mip_IncandescentCC_Generic);
    expectMatrix(*cc.GetCCM(CCM_SUN), mip_SunCC_Generic);
}

TEST(CCorrect, SmoothingFactorFollowsTheTimeStep)
{
    CMipCCorrect cc(nullptr, 1.0);
    // x is m_nSpeed * m_dTimeStep, 15 * 0.05 = 0.75. The position then covers the factor's share
    // of the way to the target: 0.5 + (1.0 - 0.5) * 0.5 = 0.75.
    cc.m_dTargetPos = 1.0;
    cc.m_dTimeStep = 0.05; // x = 0.75
    cc.UpdateCurrent();
    EXPECT_DOUBLE_EQ(cc.m_dFactor, 0.5);
    EXPECT_DOUBLE_EQ(cc.m_dCurrentPos, 0.75);
    cc.m_dTimeStep = 1; // x = 15
    cc.UpdateCurrent();
    // A longer step does not mean a larger factor: at x = 15 it is below the 0.5 reached at x =
    // 0.75. The tolerance allows for the rounded literal.
    EXPECT_NEAR(cc.m_dFactor, 0.2296, 5e-5);
    // the current matrix sits at the current position between the bases
    CMatrix expected = mip_IncandescentCC_Generic + (mip_SunCC_Generic - mip_IncandescentCC_Generic) * cc.m_dCurrentPos;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(cc.m_baseCcm[r][c], expected[r][c], 1e-12);
}

TEST(CCorrect, WeightMapModeInterpolatesTheRedToBlueRatio)
{
    CMipCCorrect cc(nullptr, 1.0);
    WeightMap map;
    map.method = 2;
    EXPECT_EQ(cc.SetWeightMap(&map), 1);
    // The red to blue ratios are 1.25 / 2.25 = 0.556 and 2.25 / 1.375 = 1.636, with 1.096 halfway.
    // Solving (1.25 + t) / (2.25 - 0.875 t) = 1.096 gives t = 0.6207, so the gains move further
    // than the position 0.5.
    CMipGain a{1, 1.25, 2.25, 1}, b{1, 2.25, 1.375, 1};
    cc.CalcNewBaseGain(&a, &b, 0.5);
    EXPECT_NEAR(cc.m_baseGain.red, 1.8707, 5e-5); // t = 0.6207
    EXPECT_NEAR(cc.m_baseGain.blue, 2.25 - 0.875 * 0.62069, 5e-5);
    // Method 0 is refused with 0. The stored map still says 2 although the caller's object has
    // changed, so the manager holds its own copy.
    map.method = 0;
    EXPECT_EQ(cc.SetWeightMap(&map), 0);
    EXPECT_EQ(cc.GetWeightMap()->method, 2);
}

TEST(CCorrect, WithoutAMapTheGainsMoveLinearly)
{
    CMipCCorrect cc(nullptr, 1.0);
    CMipGain a{1, 1.25, 2.25, 1}, b{1, 2.25, 1.375, 1};
    cc.CalcNewBaseGain(&a, &b, 0.5);
    EXPECT_DOUBLE_EQ(cc.m_baseGain.red, 1.75);
}

TEST(CCorrect, FinalMatrixWithoutSaturationOrNormalisationIsTheCurrentOne)
{
    // Saturation 0.5 would alter the matrix if the switch below were ignored.
    CMipCCorrect cc(nullptr, 0.5);
    cc.SetSaturationInterpolation(false);
    cc.SetMatrixNormalization(false);
    cc.SetCurrentCCMs(0.25, 1.5, 0.75);
    expectMatrix(*cc.GetCurrentCCMSat(), cc.m_currentCcm);
    // Built with the operations in a fixed order, because the comparison allows only a few units
    // in the last place. Red and blue scale through MultRGB with green left at 1.
    CMatrixCC expected = mip_IncandescentCC_Generic;
    expected += mip_SunCC_Generic * 0.25;
    expected -= mip_IncandescentCC_Generic * 0.25;
    expected.MultRGB(1.5, 1, 0.75);
    expectMatrix(cc.m_currentCcm, expected);
    double pos = 0, red = 0, blue = 0;
    cc.GetCurrentCCMs(&pos, &red, &blue);
    EXPECT_EQ(pos, 0.25);
    EXPECT_EQ(red, 1.5);
    EXPECT_EQ(blue, 0.75);
}

TEST(CCorrect, SaturationAndNormalisationShapeTheFinalMatrix)
{
    CMipCCorrect cc(nullptr, 0.5);
    CMatrixCC m(1.5, -0.25, -0.25, -0.5, 2, -0.5, 0, -1, 2);
    // Both switches are on in a new manager. Saturation is applied before normalisation, and the
    // expected matrix keeps that order.
    cc.UpdateFinalCCM(m);
    CMatrixCC expected = m;
    expected.InterpolateSat(0.5);
    expected.NormalizeCC(false);
    expectMatrix(*cc.GetCurrentCCMSat(), expected);
}

// With unit base gains the zone estimator's own gains are the target; with
// family gains the interpolated base gains over the sensor's are. A flat grey
// frame has no usable zone, so the estimate stays at the first base.
TEST(CCorrect, AutoWhiteBalanceTakesTheEstimate)
{
    CMipCCorrect cc(nullptr, 1.0);
    std::vector<short> img(16 * 16, 1000);
    cc.AutoWhiteBalance(img.data(), 16, 16, 16, 0, 1, 1.0);
    EXPECT_DOUBLE_EQ(cc.m_dTargetPos, 0.0);
    EXPECT_DOUBLE_EQ(cc.m_dTargetGain[0], 1.0);
    CMipGain inc{1, 1.25, 2.25, 1}, sun{1, 2.25, 1.375, 1};
    cc.SetCCGain(CCM_INCANDESCENT, &inc);
    cc.SetCCGain(CCM_SUN, &sun);
    // With base gains other than one the target is base over sensor gain: at position 0 red is
    // 1.25 / 2 = 0.625 and blue 2.25 / 2 = 1.125. Index 0 is red, index 2 blue.
    cc.m_sensorGain = CMipGain{1, 2, 2, 1};
    cc.AutoWhiteBalance(img.data(), 16, 16, 16, 0, 1, 1.0);
    EXPECT_DOUBLE_EQ(cc.m_dTargetGain[0], 1.25 / 2);
    EXPECT_DOUBLE_EQ(cc.m_dTargetGain[2], 2.25 / 2);
}

TEST(CCorrect, RoiMapPositionOnlyWithTheSwitch)
{
    CMipCCorrect cc(nullptr, 1.0);
    double x = 0, y = 0;
    // A refused call still writes its output: x becomes -1000 instead of keeping the caller's 0.
    EXPECT_FALSE(cc.GetRoiMapXY(x, y));
    EXPECT_EQ(x, -1000);
    cc.m_bRoiMap = 1;
    cc.m_pAwb2->m_dMapX = 3;
    EXPECT_TRUE(cc.GetRoiMapXY(x, y));
    EXPECT_EQ(x, 3);
    // An empty region makes the call fail again, although the map position was set just before.
    cc.SetRoi(0, 0, 0, 0);
    EXPECT_FALSE(cc.GetRoiMapXY(x, y));
}

} // namespace
