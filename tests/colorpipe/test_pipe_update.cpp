// Creation and the per-frame update: what the first update reports, format
// changes held and taken, the display filter's index, the colour kind a
// sensor asks for and the control period of exposure.
#include "pipe_rig.h"

#include "colorpipe/filter.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/miplenscorrect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Checks what a pipe on a simulated sensor does when it is created and each time it is updated. A
// test first creates the pipe, then changes states, the sensor description or the record, and
// calls Update, because most of these changes take effect there and not at the point where they
// are set. Results are read back from the pipe's states, its display filter and its correctors, or
// from the list of state reports the rig collects. This helper searches that list for an exact
// state and value pair, wherever it stands.
bool reported(PipeRig &rig, int state, int value)
{
    auto &r = rig.reports();
    return std::find(r.begin(), r.end(), StateReport{state, value}) != r.end();
}

} // namespace

// Create is called directly and no Update follows, so the reports and the filter checked here must
// come from creation itself.
TEST(PipeUpdate, FirstUpdateReportsTheInputAndBuildsTheFilter)
{
    PipeRig rig;
    ASSERT_TRUE(rig.pipe.Create(&rig.record));
    EXPECT_TRUE(reported(rig, INPUT_WIDTH, 640));
    EXPECT_TRUE(reported(rig, INPUT_HEIGHT, 480));
    EXPECT_TRUE(reported(rig, INPUT_IMAGETYPE, MI_BAYER_10));
    ASSERT_NE(rig.pipe.DisplayFilter(), nullptr);
    // The sensor delivers MI_BAYER_10 and that type is what gets reported, but the filter works on
    // the normalized MI_BAYER_S12, so the two types differ on purpose.
    EXPECT_EQ(rig.pipe.DisplayFilter()->m_InFormat.type, MI_BAYER_S12);
    EXPECT_EQ(rig.pipe.NormalizedType(), MI_BAYER_S12);
    EXPECT_NE(rig.pipe.ColorCorrector(), nullptr);
}

TEST(PipeUpdate, AnUpdateWithoutChangesKeepsTheFilterAndItsContext)
{
    PipeRig rig;
    rig.created();
    // One update runs before the mark is set, so anything still open after creation is settled and
    // cannot cause a rebuild in the second update.
    ASSERT_TRUE(rig.pipe.Update(false));
    auto *ip = reinterpret_cast<mip_ip_context *>(rig.pipe.DisplayFilter()->m_pContext);
    ip->reserved = 12345; // marks this context
    ASSERT_TRUE(rig.pipe.Update(false));
    // The context is fetched again, since a rebuilt filter could have a new one and the old
    // pointer would then say nothing about it.
    ip = reinterpret_cast<mip_ip_context *>(rig.pipe.DisplayFilter()->m_pContext);
    EXPECT_EQ(ip->reserved, 12345) << "the filter was not rebuilt";
}

// While the black level comes from the sensor each update keeps the
// record's level and scale, which a switch to the manual level then starts
// from; with the manual level the record is not copied.
TEST(PipeUpdate, UpdatesCopyTheSensorsTrueBlackWhileEnableIsTwo)
{
    PipeRig rig;
    rig.created();
    ASSERT_EQ(rig.pipe.GetState(TRUE_BLACK_ENABLE), 2);
    rig.record.true_black_scale = 2048;
    rig.record.true_black_level = 100;
    ASSERT_TRUE(rig.pipe.Update(false));
    // No update runs between this switch and the two reads, so 2048 and 100 must have been stored
    // by the update made while the state was 2.
    rig.pipe.SetState(TRUE_BLACK_ENABLE, 1);
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_SCALE), 2048);
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_LEVEL), 100);
    // Both numbers differ from the stored ones, so a copy made by mistake in manual mode would
    // show in either check.
    rig.record.true_black_scale = 4096;
    rig.record.true_black_level = 7;
    ASSERT_TRUE(rig.pipe.Update(false));
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_SCALE), 2048);
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_LEVEL), 100);
}

TEST(PipeUpdate, AHeldWindowChangeWaitsAndTheNextUpdateTakesIt)
{
    PipeRig rig;
    rig.created();
    rig.sensor.width = 320;
    // With true the update answers false and leaves the state and the filter at 640, so the two
    // never disagree about the width while the change is held.
    EXPECT_FALSE(rig.pipe.Update(true));
    EXPECT_EQ(rig.pipe.GetState(INPUT_WIDTH), 640);
    EXPECT_EQ(rig.pipe.DisplayFilter()->m_InFormat.width, 640);
    // The sensor is not touched again after the held call, so this update has to find the 320 by
    // itself and carry it through to the state, the filter and the output width.
    EXPECT_TRUE(rig.pipe.Update(false));
    EXPECT_EQ(rig.pipe.GetState(INPUT_WIDTH), 320);
    EXPECT_EQ(rig.pipe.DisplayFilter()->m_InFormat.width, 320);
    EXPECT_EQ(rig.pipe.m_nOutWidth, 320);
}

TEST(PipeUpdate, AFilterIndexBeyondTheListBecomesZeroAndIsReported)
{
    PipeRig rig;
    rig.created();
    rig.pipe.SetState(FILTER, 50);
    // Creation may already have reported a filter index, so the list is emptied to make sure the
    // report found below comes from this update.
    rig.reports().clear();
    ASSERT_TRUE(rig.pipe.Update(false));
    EXPECT_EQ(rig.pipe.GetState(FILTER), 0);
    EXPECT_TRUE(reported(rig, FILTER, 0));
}

TEST(PipeUpdate, MonochromeKeepsTheGreyBayerFilterAfterItIsCleared)
{
    PipeRig rig;
    rig.created();
    rig.pipe.SetState(FILTER, 2);
    rig.pipe.SetState(MONOCHROME, 1);
    ASSERT_TRUE(rig.pipe.Update(false));
    EXPECT_EQ(rig.pipe.GetState(FILTER), 3);
    // Clearing MONOCHROME does not bring back the earlier index 2, even with a pattern set: the
    // index stays at 3 until FILTER is set explicitly.
    rig.pipe.SetState(MONOCHROME, 0);
    rig.pipe.SetState(CFA_PATTERN, 1);
    ASSERT_TRUE(rig.pipe.Update(false));
    EXPECT_EQ(rig.pipe.GetState(FILTER), 3);
    rig.pipe.SetState(FILTER, 2);
    ASSERT_TRUE(rig.pipe.Update(false));
    EXPECT_EQ(rig.pipe.GetState(FILTER), 2);
}

TEST(PipeUpdate, AFilterNamedInAnyCaseIsSelectedAndAnUnknownNameChangesNothing)
{
    PipeRig rig;
    rig.created();
    rig.pipe.SetStateStr(FILTER, "rgb (FAST-linear)");
    ASSERT_TRUE(rig.pipe.Update(false));
    EXPECT_EQ(rig.pipe.GetState(FILTER), 2);
    EXPECT_STREQ(rig.pipe.DisplayFilter()->m_Filter.name, "RGB (fast-linear)");
    rig.pipe.SetStateStr(FILTER, "no such filter");
    // Read without an update in between, so the unknown name must already have been dropped by
    // SetStateStr.
    EXPECT_EQ(rig.pipe.GetState(FILTER), 2);
}

// The part number and variant text go in, and the three states expected after creation come out.
// The name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
struct KindCase {
    const char *name;
    int part;
    const char *variant;
    int cfa, monochrome, quadrant;
};

class ColourKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ColourKind, CreationSetsThePatternTheSensorAsksFor)
{
    const KindCase &c = GetParam();
    PipeRig rig(static_cast<mi_u32>(c.part));
    // The variant has to be in place before created(), because the test runs no later update that
    // could pick it up.
    snprintf(rig.sensor.product_variant, sizeof rig.sensor.product_variant, "%s", c.variant);
    rig.created();
    EXPECT_EQ(rig.pipe.GetState(CFA_PATTERN), c.cfa);
    EXPECT_EQ(rig.pipe.GetState(MONOCHROME), c.monochrome);
    EXPECT_EQ(rig.pipe.GetState(BAYER_QUADRANT), c.quadrant);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ColourKind,
                         ::testing::Values(KindCase{"Rgbc", 9, "rgbc", 3, 0, 0}, KindCase{"Mono", 9, "MONO", 0, 1, 0},
                                           KindCase{"Quadrants", 112, "", 5, 0, 1}),
                         [](const auto &info) { return info.param.name; });

class ControlPeriod : public ::testing::TestWithParam<std::pair<const char *, int>> {};

TEST_P(ControlPeriod, ExposureIsDueEveryPeriodOfUpdates)
{
    PipeRig rig;
    snprintf(rig.cam->product_name, sizeof rig.cam->product_name, "%s", GetParam().first);
    rig.created(); // the first update
    rig.pipe.SetState(AUTO_EXPOSURE, 1);
    const int period = GetParam().second;
    // Creation counts as update 1, so the loop starts at 2. With a period of 3 it runs to 9 and
    // exposure is due at 3, 6 and 9; with 5 it runs to 15 and is due at 5, 10 and 15.
    for (int update = 2; update <= 3 * period; ++update) {
        // Cleared before each update, so a flag left over from an earlier one cannot pass for a
        // new one.
        rig.pipe.m_bExposureDue = false;
        ASSERT_TRUE(rig.pipe.Update(false));
        EXPECT_EQ(rig.pipe.m_bExposureDue, update % period == 0) << "update " << update;
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, ControlPeriod,
                         ::testing::Values(std::pair{"Demo PALLET1 board", 3}, std::pair{"Demo board", 5}));

// The lanes give the byte position of each component within a four-byte pair of pixels. A byte
// swap exchanges positions 0 with 1 and 2 with 3, and a red-blue swap exchanges Cb with Cr. With
// both, Cb moves from 0 to 2 and then to 3, and Y0 from 1 to 0, which gives 3, 0, 1, 2.
struct LaneCase {
    int byteSwap, redBlueSwap;
    unsigned char lanes[4]; // Cb, Y0, Cr, Y1
};

class YcbcrLanes : public ::testing::TestWithParam<LaneCase> {};

TEST_P(YcbcrLanes, FollowTheRecordsSwapsFromTheNextUpdate)
{
    const LaneCase &c = GetParam();
    PipeRig rig;
    rig.sensor.image_type = MI_YCBCR;
    rig.sensor.pixel_bytes = 2;
    rig.created();
    rig.pipe.SetState(BYTE_SWAP, c.byteSwap);
    rig.pipe.SetState(REDBLUE_SWAP, c.redBlueSwap);
    ASSERT_TRUE(rig.pipe.Update(false));
    // The kind must be confirmed before the cast below, which reads the context as a YCbCr one
    // without any check of its own.
    ASSERT_EQ(rig.pipe.DisplayFilter()->ContextKind(), MIP_CONTEXT_YCBCR);
    const auto &b = reinterpret_cast<mip_ycbcr_context *>(rig.pipe.DisplayFilter()->m_pContext)->base;
    const unsigned char got[4] = {b.cbLane, b.y0Lane, b.crLane, b.y1Lane};
    EXPECT_EQ(0, memcmp(got, c.lanes, 4));
    EXPECT_EQ(0, memcmp(rig.record.ycbcr_offsets, c.lanes, 4));
    EXPECT_EQ(rig.pipe.m_nYCbCrOrder, c.byteSwap + 2 * c.redBlueSwap) << "the order the cursor and focus read by";
    EXPECT_GE(b.chromaRange, 224);
}

INSTANTIATE_TEST_SUITE_P(Swaps, YcbcrLanes,
                         ::testing::Values(LaneCase{0, 0, {0, 1, 2, 3}}, LaneCase{1, 0, {1, 0, 3, 2}},
                                           LaneCase{0, 1, {2, 1, 0, 3}}, LaneCase{1, 1, {3, 0, 1, 2}}));

TEST(PipeUpdate, WhiteBalanceOffLeavesTheIdentityAsTheFinalMatrix)
{
    PipeRig rig;
    rig.created();
    CMipCCorrect *cc = rig.pipe.ColorCorrector();
    ASSERT_NE(cc, nullptr);
    // A matrix with 2 on the diagonal is planted first, so the identity found afterwards must have
    // been written by the update and was not simply there from the start.
    cc->UpdateFinalCCM(CMatrixCC(2, 0, 0, 0, 2, 0, 0, 0, 2));
    rig.pipe.SetState(WHITE_BALANCE, 0);
    ASSERT_TRUE(rig.pipe.Update(false));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(cc->m_currentCcm[r][c], r == c ? 1.0 : 0.0) << r << "," << c;
}

TEST(PipeUpdate, CreationHandsTheLensStatesToTheNewCorrector)
{
    PipeRig rig;
    rig.created();
    rig.pipe.SetState(LENS_CORRECTION_COEFF_PREC, 9);
    rig.pipe.SetState(LENS_CORRECTION_LENS_RADIUS, 700);
    rig.pipe.SetState(LENS_CORRECTION_LUMA_ONLY, 1);
    rig.pipe.SetState(LENS_CORRECTION_FALLOFF_B, 80);
    // The states were set after the first creation, so this second one has to pass them to the
    // corrector it builds; no Update call is needed for that.
    ASSERT_TRUE(rig.pipe.Create(&rig.record));
    const CLensCorrect2 *lc = rig.pipe.LensCorrector();
    ASSERT_NE(lc, nullptr);
    EXPECT_EQ(lc->m_nFloat16Bits, 9);
    EXPECT_EQ(lc->m_nFitRadius, 700);
    EXPECT_EQ(lc->m_bLumaCenter, 1);
    // The falloff state counts in hundredths: 80 becomes 0.8.
    EXPECT_DOUBLE_EQ(lc->m_dFalloff[2], 0.8);
}
