// The prepared gamma tables (the byte permutes' and the pre-shifted words'):
// which tables they take, and that with them the rows give what the table
// gives, for every 16-bit sample and in whole frames.
#include "imageproc/mipgammabytes.h"
#include "live_view_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Curve {
    const char *name;
    int size;
    double gamma;
    int black;
    double contrast;
};

const Curve kCurves[] = {
    {"live view", 4096, 1 / 2.2, 0, 1.0},
    {"black offset", 4096, 1 / 2.2, 16, 1.0},
    {"linear", 4096, 1.0, 0, 1.0},
    {"more contrast", 4096, 1 / 2.2, 4, 1.5},
    {"less contrast", 4096, 1 / 1.8, 0, 0.7},
    {"8-bit working format", 256, 1 / 2.2, 0, 1.0},
};

std::vector<unsigned char> tableOf(const Curve &c)
{
    CGamma gamma(nullptr, c.size, c.gamma, c.black, c.contrast);
    return std::vector<unsigned char>(gamma.m_pTable8, gamma.m_pTable8 + 65536);
}

// A staircase the byte form holds: one step every 64 codes from 0 to 4095,
// 0 below, 63 above. raise() lifts every code from v up, the ones above
// 4095 included, so that only the run around v changes shape.
std::vector<unsigned char> staircase()
{
    std::vector<unsigned char> t(65536);
    for (int i = 0; i < 65536; ++i) {
        const int v = short(i);
        t[size_t(i)] = (unsigned char)(v < 0 ? 0 : v > 4095 ? 63 : v / 64);
    }
    return t;
}

void raise(std::vector<unsigned char> &t, int from, int by)
{
    for (int v = from; v < 32768; ++v)
        t[size_t(v)] = (unsigned char)(t[size_t(v)] + by);
}

// Tables the byte form holds: the tone curves, and staircases with two
// steps of one or one rise of two inside a run (2048..2063) or a step at
// either end.
std::vector<std::pair<std::string, std::vector<unsigned char>>> heldTables()
{
    std::vector<std::pair<std::string, std::vector<unsigned char>>> tables;
    for (const Curve &c : kCurves)
        tables.emplace_back(c.name, tableOf(c));
    for (int second : {2058, 2053}) {
        std::vector<unsigned char> t = staircase();
        raise(t, 2053, 1);
        raise(t, second, 1);
        tables.emplace_back("staircase, second step at " + std::to_string(second), t);
    }
    // steps right at either end of 0..4095, where a fold one code off shows
    for (int at : {1, 4095}) {
        std::vector<unsigned char> t = staircase();
        raise(t, at, 1);
        tables.emplace_back("staircase, a step at " + std::to_string(at), t);
    }
    return tables;
}

TEST(GammaBytes, HoldsTheToneCurvesAndTwoStepsInARun)
{
    for (const auto &[name, table] : heldTables()) {
        mip::GammaBytes bytes;
        mip::GammaWords words;
        EXPECT_TRUE(mip::PrepareGammaBytes(table.data(), bytes)) << name;
        EXPECT_TRUE(mip::PrepareGammaWords(table.data(), words)) << name;
    }
}

// Each case breaks one condition of the byte form; the frame code then keeps
// to the plain lookups. The words need only the fold into 0..4095.
struct Spoiled {
    const char *name;
    std::function<void(std::vector<unsigned char> &)> spoil;
    bool folds;
};

const std::vector<Spoiled> &spoiledTables()
{
    static const std::vector<Spoiled> cases = {
        {"three steps in one run", [](auto &t) { raise(t, 2053, 1), raise(t, 2058, 1), raise(t, 2063, 1); }, true},
        {"a rise of three at once", [](auto &t) { raise(t, 2100, 3); }, true},
        {"a step down", [](auto &t) { raise(t, 3000, -1); }, true},
        {"not constant above 4095", [](auto &t) { t[20000] = 7; }, false},
        {"not constant below 0", [](auto &t) { t[0xFFF0] = 9; }, false},
        {"a third value far below 0", [](auto &t) { t[0x8000] = 3; }, false},
    };
    return cases;
}

TEST(GammaBytes, RefusesTablesItCannotHold)
{
    for (const Spoiled &c : spoiledTables()) {
        std::vector<unsigned char> t = staircase();
        c.spoil(t);
        mip::GammaBytes bytes;
        mip::GammaWords words;
        EXPECT_FALSE(mip::PrepareGammaBytes(t.data(), bytes)) << c.name;
        EXPECT_EQ(mip::PrepareGammaWords(t.data(), words), c.folds) << c.name;
    }
}

// The paths handed the prepared tables: the 512-bit byte permutes, and with
// those switched off the 256-bit rows, which look the words up instead.
class PreparedTablePaths : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        mm_ProcessorFeatures();
        const bool wide = GetParam() == 512;
        if (!g_bSSE2 || !(wide ? g_bAVX512 : g_bAVX2))
            GTEST_SKIP() << "no " << GetParam() << "-bit rows";
        if (!wide)
            g_bAVX512 = false;
    }
    void TearDown() override { mm_ProcessorFeatures(); }
};

INSTANTIATE_TEST_SUITE_P(Widths, PreparedTablePaths, ::testing::Values(512, 256));

// With the unit matrix the corrected sample is the sample itself, so planes
// holding every 16-bit pattern try every entry of the table in each channel.
TEST_P(PreparedTablePaths, EverySampleGivesTheTableEntry)
{
    const short unit[3][8] = {{2048, 0, 0}, {0, 2048, 0}, {0, 0, 2048}};
    const int n = 65536;
    std::vector<short> r(n), g(n), b(n);
    for (int i = 0; i < n; ++i) {
        r[size_t(i)] = short(i);
        g[size_t(i)] = short(i * 7 + 3);
        b[size_t(i)] = short(i * 13 + 5);
    }
    // the tables the words hold and the byte form does not, too
    auto tables = heldTables();
    for (const Spoiled &c : spoiledTables())
        if (c.folds) {
            tables.emplace_back(c.name, staircase());
            c.spoil(tables.back().second);
        }
    for (const auto &[name, table] : tables) {
        mip::GammaBytes bytes;
        mip::GammaWords words;
        const bool held = mip::PrepareGammaBytes(table.data(), bytes);
        ASSERT_TRUE(mip::PrepareGammaWords(table.data(), words)) << name;
        for (int width : {n, n - 37}) {
            std::vector<unsigned char> want(size_t(4 * n), 0xA5), got = want;
            GammaCorrectRow_S12_32(r.data(), g.data(), b.data(), want.data(), width, table.data());
            ColorGammaRow_S12_32(r.data(), g.data(), b.data(), got.data(), width, unit[0], unit[1], unit[2], nullptr,
                                 table.data(), held ? &bytes : nullptr, &words);
            EXPECT_EQ(got, want) << name << ", width " << width;
        }
    }
}

// Matrices whose sums wrap and a sharpening term, against the path without
// the prepared table.
TEST_P(PreparedTablePaths, CorrectionWithSharpeningMatchesTheNarrowerPaths)
{
    const std::vector<unsigned char> table = tableOf(kCurves[3]);
    mip::GammaBytes bytes;
    mip::GammaWords words;
    ASSERT_TRUE(mip::PrepareGammaBytes(table.data(), bytes));
    ASSERT_TRUE(mip::PrepareGammaWords(table.data(), words));
    const short big[3][8] = {{32767, -32768, 12000}, {-20000, 30000, -32768}, {4096, -4096, 32767}};
    const short usual[3][8] = {{3276, -819, -409}, {-614, 3072, -409}, {-204, -1024, 3276}};
    for (auto *m : {big, usual})
        for (int width : {63, 64, 65, 128, 200, 1920})
            for (bool withSharp : {false, true}) {
                SCOPED_TRACE("width " + std::to_string(width));
                std::vector<short> planes[4];
                for (int i = 0; i < 4; ++i) {
                    planes[i].resize(size_t(width));
                    uint32_t s = uint32_t(width * 4 + i) * 2654435761u;
                    for (short &v : planes[i])
                        v = short((s = s * 1103515245u + 12345u) >> 16);
                }
                const short *sharp = withSharp ? planes[3].data() : nullptr;
                std::vector<unsigned char> want(size_t(4 * width), 0x3C), got = want;
                ColorGammaRow_S12_32(planes[0].data(), planes[1].data(), planes[2].data(), want.data(), width, m[0],
                                     m[1], m[2], sharp, table.data());
                ColorGammaRow_S12_32(planes[0].data(), planes[1].data(), planes[2].data(), got.data(), width, m[0],
                                     m[1], m[2], sharp, table.data(), &bytes, &words);
                EXPECT_EQ(got, want);
            }
}

// Whole live-view frames: the driver prepares the table and takes the
// 512-bit rows only when the processor has them; with them switched off the
// frame must not change.
TEST_F(Avx512Paths, FastLinearFrameIsTheSameWithAndWithout)
{
    mip::GammaBytes bytes;
    ASSERT_TRUE(mip::PrepareGammaBytes(CGamma(nullptr, 4096, 1 / 2.2, 4, 1.2).m_pTable8, bytes))
        << "the live-view fixture's curve must take the 512-bit rows";
    expectSameLiveViewOnBothPaths([](bool wide) { g_bAVX512 = wide; }, 3);
}

} // namespace
