// What auto exposure measures: the centre and surround zones against a
// naive reference, and the embedded histogram of the HDR sensors.
#include "reg_fixture.h"

#include "imageproc/mipaexposure.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace {

// ---- zones -----------------------------------------------------------------

// Centre dark, bright, mid mean, mean; then the surround's.
struct ZoneStats {
    double v[8] = {};
};

// Truncates v, drops it to an even number and adds the phase bit, so a zone edge keeps the parity
// of the phase. With 37 columns the outer zone starts at 7.4, which becomes 7, then 6, then 6 or 7
// with the bit.
int onSite(double v, int bit)
{
    int t = static_cast<int>(v);
    return (t - t % 2) + bit;
}

// Every sample of the outer zone is looked at; those on the sampling grid
// count, in the centre when inside the inner zone, else in the surround.
ZoneStats referenceZones(const std::vector<short> &img, int w, int h, int pitch, int phase, int cfa)
{
    auto lo = [](double f, int n) { return (n - f * n) / 2; };
    int bx = phase & 1, by = (phase >> 1) & 1;
    int ox0 = onSite(lo(0.6, w), bx), ox1 = onSite(lo(0.6, w) + 0.6 * w, bx);
    int oy0 = onSite(lo(0.6, h), by), oy1 = onSite(lo(0.6, h) + 0.6 * h, by);
    int ix0 = onSite(lo(0.4, w), bx), ix1 = onSite(lo(0.4, w) + 0.4 * w, bx);
    int iy0 = onSite(lo(0.4, h), by), iy1 = onSite(lo(0.4, h) + 0.4 * h, by);
    // The step is even, so sampling stays on one colour site: a shorter side of 29 or 517 gives 2,
    // one of 1113 gives 2 x 2 = 4.
    int step = std::max(2, 2 * (std::min(w, h) / 500));
    double n[2] = {}, dark[2] = {}, bright[2] = {}, mid[2] = {}, midN[2] = {}, total[2] = {};
    // The last row and column are left out because the luma also reads the sample underneath and
    // the one to the right.
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x) {
            if (y < oy0 || y >= oy1 || x < ox0 || x >= ox1 || (y - oy0) % step || (x - ox0) % step)
                continue;
            const short *p = &img[size_t(y) * pitch + x];
            // Each term is shifted before the sum, so each loses its own fraction: 4095 gives 63 +
            // 63 + 127 = 253, just on the bright limit, while the single-sample form gives 255.
            int Y = cfa == 3 ? p[0] >> 4 : (p[pitch] >> 6) + (p[1] >> 6) + (p[0] >> 5);
            int z = (y >= iy0 && y < iy1 && x >= ix0 && x < ix1) ? 0 : 1;
            n[z] += 1;
            total[z] += Y;
            dark[z] += Y < 3;
            bright[z] += Y >= 253;
            if (Y >= 3 && Y < 253) {
                mid[z] += Y;
                midN[z] += 1;
            }
        }
    ZoneStats s;
    for (int z = 0; z < 2; ++z) {
        double *v = s.v + 4 * z;
        v[0] = n[z] ? dark[z] / n[z] : 0;
        v[1] = n[z] ? bright[z] / n[z] : 0;
        // The two means pass through float, the dark and bright shares do not. The test allows
        // only a few units in the last place of a double, so the casts are part of the reference.
        // Zones without samples give 0 instead of a division by zero.
        v[2] = midN[z] ? float(mid[z] / (midN[z] * 255)) : 0;
        v[3] = n[z] ? float(total[z] / (n[z] * 255)) : 0;
    }
    return s;
}

// A ramp with dark and clipped patches and a few negative samples.
std::vector<short> scene(int w, int h, int pitch)
{
    std::vector<short> img(size_t(pitch) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Runs from -100 to 4299, so values below zero and past 12 bits both occur.
            int v = (x * 37 + y * 91) % 4400 - 100;
            if ((x / 7 + y / 5) % 9 == 0)
                v = 4095;
            img[size_t(y) * pitch + x] = short(v);
        }
    return img;
}

struct ZoneCase {
    int w, h, phase, cfa;
};

void PrintTo(const ZoneCase &c, std::ostream *os)
{
    *os << c.w << "x" << c.h << "_phase" << c.phase << "_cfa" << c.cfa;
}

class ZoneMeasure : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneMeasure, EqualsTheReference)
{
    const ZoneCase c = GetParam();
    // Rounded up to a multiple of 8: 37 becomes 40. The widths in use are odd, so the pitch
    // differs from the width and a mix-up of the two shows.
    const int pitch = (c.w + 7) & ~7;
    std::vector<short> img = scene(c.w, c.h, pitch);
    CAExposure ae(nullptr);
    ae.MeasureZoneAE(img.data(), c.w, c.h, pitch, c.phase, c.cfa);
    ZoneStats ref = referenceZones(img, c.w, c.h, pitch, c.phase, c.cfa);
    const double got[8] = {ae.m_dCenterDark,   ae.m_dCenterBright,   ae.m_dCenterMid,   ae.m_dCenterMean,
                           ae.m_dSurroundDark, ae.m_dSurroundBright, ae.m_dSurroundMid, ae.m_dSurroundMean};
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(got[i], ref.v[i]) << "value " << i;
    // Keeps the comparison from passing on zones that hold nothing but zeros.
    EXPECT_GT(ref.v[3], 0);
    EXPECT_GT(ref.v[7], 0);
}

std::vector<ZoneCase> zoneCases()
{
    std::vector<ZoneCase> cases;
    for (auto [w, h] : {std::pair{37, 29}, std::pair{1003, 517}, std::pair{1201, 1113}})
        for (int phase = 0; phase < 4; ++phase)
            for (int cfa : {1, 3})
                cases.push_back({w, h, phase, cfa});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AeZones, ZoneMeasure, ::testing::ValuesIn(zoneCases()));

// ---- the embedded histogram ----------------------------------------------------

class AeHistogram : public RegTest {
  protected:
    static constexpr int kWidth = 512, kHeight = 8;
    void SetUp() override
    {
        RegTest::SetUp();
        std::string text = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1890\"\nWIDTH = " + std::to_string(kWidth) +
                           "\nHEIGHT = " + std::to_string(kHeight) +
                           "\nIMAGE_TYPE = BAYER\nBITS_PER_CLOCK = 12\nCLOCKS_PER_PIXEL = 1\nSHIP_BASE_ADDRESS = 0x20\n"
                           "[END]\n[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n[REGISTERS]\n"
                           "LINE_LENGTH_PCK = {0x300C, CORE, 0xFFFF, RW, 0x0C80, \"\", \"\"}\n"
                           "COARSE_INTEGRATION_TIME = {0x3012, CORE, 0xFFFF, RW, 0x0100, \"\", \"\"}\n[END]\n";
        load(write("hdr.sdat", text));
        cam->sensor->pixel_bits = 12;
        // 3200 and 256 are the defaults 0x0C80 and 0x0100 of the text above, set in the device
        // before the record is initialised.
        deviceReg(0x300C) = 3200;
        deviceReg(0x3012) = 256;
        misc_initSensorControl(cam, &record);
        raw.assign(size_t(kWidth) * kHeight * 2, 0);
    }
    void TearDown() override
    {
        // The record goes first, in reverse order of the set-up, since it was initialised from the
        // base fixture's camera.
        misc_destroySensorControl(&record);
        RegTest::TearDown();
    }
    // Bin i as the 12-bit sensor writes it into row height - 2.
    void setBin(int i, unsigned count)
    {
        unsigned char *p = raw.data() + size_t(kHeight - 2) * kWidth * 2 + 12 + 4 * i;
        // A count is split into its upper part and its low 10 bits, each moved up by 2 into a
        // little-endian 16-bit word. 5000 gives 4 and 904, stored as 16 and 3616: bytes 10 00 20
        // 0E in hex.
        unsigned w0 = (count >> 10) << 2, w1 = (count & 0x3FF) << 2;
        p[0] = w0 & 0xFF;
        p[1] = w0 >> 8;
        p[2] = w1 & 0xFF;
        p[3] = w1 >> 8;
    }

    _mi_sensorControl_t record{};
    std::vector<unsigned char> raw;
};

TEST_F(AeHistogram, BinsAndEdgesLoweredByTheBlackLevel)
{
    CAExposure ae(&record);
    setBin(5, 3);
    setBin(100, 5000);
    record.true_black_level = 0;
    ASSERT_TRUE(ae.HDR_AE_Stat(raw.data(), kWidth, kHeight, kWidth, 0));
    EXPECT_EQ(ae.m_nHistBins, 244);
    EXPECT_EQ(ae.m_pHist[5], 3u);
    EXPECT_EQ(ae.m_pHist[100], 5000u);
    EXPECT_EQ(ae.m_nHistTotal, 5003u);
    // The bins widen with the level: up to edge 63 they average 4 codes, from there to edge 183
    // they average 32, and beyond it 1024. A black level of 100 then turns 252 into 152, and an
    // edge that would fall below zero stays at 0.
    EXPECT_EQ(ae.m_pHistX[63], 252);
    EXPECT_EQ(ae.m_pHistX[183], 4092);
    EXPECT_EQ(ae.m_pHistX[243], 65532);
    record.true_black_level = 100;
    ASSERT_TRUE(ae.HDR_AE_Stat(raw.data(), kWidth, kHeight, kWidth, 0));
    EXPECT_EQ(ae.m_pHistX[0], 0);
    EXPECT_EQ(ae.m_pHistX[63], 152);
    EXPECT_EQ(ae.m_pHistX[243], 65432);
}

// The statistics take 988 bytes of row height - 2: a narrower or shorter
// frame cannot hold them, and empty statistics leave the exposure alone.
TEST_F(AeHistogram, StatisticsOutsideTheFrameOrEmptySkipTheStep)
{
    CAExposure ae(&record);
    ae.InitialExposure();
    // 493 samples of two bytes are 986 bytes, two short of the statistics.
    EXPECT_FALSE(ae.HDR_AE_Stat(raw.data(), 493, kHeight, 493, 0));
    EXPECT_FALSE(ae.HDR_AE_Stat(raw.data(), kWidth, kHeight - 2, kWidth, 0));
    record.altm_active = 1;
    record.embedded_stats_on = 1;
    double residual = 1;
    double exposure = ae.m_dExposure;
    // The raw frame is still all zero here, so the step answers 0 and must not touch the exposure;
    // one filled bin is enough to make it run.
    EXPECT_EQ(ae.newExposureHdr(raw.data(), nullptr, kWidth, kHeight, kWidth, 0, 1, 0.1, &residual), 0);
    EXPECT_EQ(ae.m_dExposure, exposure);
    setBin(100, 100);
    EXPECT_EQ(ae.newExposureHdr(raw.data(), nullptr, kWidth, kHeight, kWidth, 0, 1, 0.1, &residual), 1);
    EXPECT_TRUE(std::isfinite(ae.m_dExposure));
    EXPECT_TRUE(std::isfinite(ae.m_dTarget));
}

TEST(AePercentile, WalksTheBins)
{
    CAExposure ae(nullptr);
    unsigned bins[4] = {0, 4, 0, 6};
    int edges[4] = {4, 8, 12, 16};
    ae.m_pHist = bins;
    ae.m_pHistX = edges;
    ae.m_nHistBins = 4;
    ae.m_nHistTotal = 10;
    // Each edge is the upper end of its bin. Half of 10 counts is 5, which falls in the last bin;
    // 5 of its 6 counts lie above, so the point is 12.67, rounded to 13. The ends answer the first
    // and last edge, even though the first bin is empty.
    EXPECT_EQ(ae.getPercentilePoint(0.5), 13u); // 16 - 4 x 5 / 6
    EXPECT_EQ(ae.getPercentilePoint(0.3), 7u);  // 8 - 4 x 1 / 4
    EXPECT_EQ(ae.getPercentilePoint(0.0), 4u);
    EXPECT_EQ(ae.getPercentilePoint(1.0), 16u);
}

TEST(AeLumaTarget, InterpolatesTheTable)
{
    CAExposure ae(nullptr);
    EXPECT_EQ(ae.computeLumaTarget(-1), 20);
    EXPECT_EQ(ae.computeLumaTarget(2.5), 110);
    EXPECT_EQ(ae.computeLumaTarget(3), 140);
    EXPECT_EQ(ae.computeLumaTarget(14), 2200);
    // The same input now gives 1000 instead of 2200, so the lookup has to go through this pointer.
    ae.m_pLumaTable = ae.m_lumaTable1;
    EXPECT_EQ(ae.computeLumaTarget(14), 1000);
}

// Two populations, at 10 and 1000: the mean is five times the geometric
// mean, so the third mode blends the two estimates.
TEST(AeHdrRule, ModesCombineTheTwoEstimates)
{
    CAExposure ae(nullptr);
    unsigned bins[3] = {0, 50, 50};
    // The bin centres are (0 + 20) / 2 = 10 and (20 + 1980) / 2 = 1000.
    int edges[3] = {0, 20, 1980};
    ae.m_pHist = bins;
    ae.m_pHistX = edges;
    ae.m_nHistBins = 3;
    ae.m_nHistTotal = 100;
    ae.m_nShutterWidth = 100;
    ae.m_dGain = 1;
    auto rule = [&](int mode) {
        ae.m_nHdrRuleMode = mode;
        return ae.HDR_AE_Rule();
    };
    double d1 = rule(1), d2 = rule(0);
    // With equal estimates the checks of the average and the blend would hold for almost any
    // weights.
    EXPECT_NE(d1, d2);
    EXPECT_DOUBLE_EQ(rule(2), (d1 + d2) / 2);
    // The mean is 505 and the geometric mean 100, so k = 5.05 - 2 = 3.05 and the blend weighs d1
    // by 6.95 and d2 by 3.05. The asserts keep k inside the range where both estimates count.
    double k = ae.computeAvgYfromHistogram() / std::exp2(ae.computeAvgLogYfromHistogram()) - 2;
    ASSERT_GT(k, 0);
    ASSERT_LT(k, 10);
    EXPECT_DOUBLE_EQ(rule(3), ((10 - k) * d1 + k * d2) / 10);
    EXPECT_DOUBLE_EQ(ae.m_dHdrNorm, 100);
}

} // namespace
