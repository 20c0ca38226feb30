// Each row kernel against the naive reference, on GR and BG rows, narrow,
// odd and even widths and several patterns.
#include "demosaic_reference.h"
#include "imageproc/mipalloc.h"
#include "imageproc/mipbayers16.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

enum class Family { Linear, GreenLP, GreenPR, Pass2LP, Anisotropic };

struct KernelCase {
    const char *name;
    Family family;
    int minWidth; // the green passes need room for their two border rules
};

void PrintTo(const KernelCase &c, std::ostream *os)
{
    *os << c.name;
}

class KernelVsReference : public ::testing::TestWithParam<KernelCase> {};

struct Work {
    std::vector<short> frame;
    int width, stride;
    ref::Rows rows(int r) const
    {
        const short *base = frame.data() + r * stride;
        return ref::Rows{{base - 2 * stride, base - stride, base, base + stride, base + 2 * stride}, width};
    }
};

std::vector<short> plane(int width)
{
    return std::vector<short>(size_t((width + 7) & ~7), short(0x5A5A));
}

void expectPlane(const std::vector<short> &got, const std::vector<int> &want, const std::string &what)
{
    for (size_t x = 0; x < want.size(); ++x)
        ASSERT_EQ(got[x], want[x]) << what << " column " << x;
}

void checkRow(Family family, const Work &w, int r, bool gr)
{
    const ref::Rows k = w.rows(r);
    const short *const *p = k.r.data();
    std::vector<short> a = plane(w.width), b = plane(w.width), c = plane(w.width);
    const std::string at = std::string(gr ? "GR" : "BG") + " row " + std::to_string(r);
    switch (family) {
    case Family::Linear:
    case Family::Anisotropic: {
        const bool lin = family == Family::Linear;
        mip_RowKernel kernel = lin ? (gr ? DemosaicRowLinear_GR_S12 : DemosaicRowLinear_BG_S12)
                                   : (gr ? core_dm_bAnisotropic_GR : core_dm_bAnisotropic_BG);
        kernel(p[0], p[1], p[2], p[3], p[4], a.data(), b.data(), c.data(), w.width);
        ref::Planes want = lin ? ref::linear(k, gr) : ref::anisotropic(k, gr);
        expectPlane(a, want[0], at + " first");
        expectPlane(b, want[1], at + " second");
        expectPlane(c, want[2], at + " third");
        break;
    }
    case Family::GreenLP:
        (gr ? InterpGreenLP_GR_S12 : InterpGreenLP_BG_S12)(p[0], p[1], p[2], p[3], p[4], a.data(), w.width);
        expectPlane(a, ref::greenLP(k, gr), at);
        break;
    case Family::GreenPR:
        (gr ? InterpGreenPR_GR_S12 : InterpGreenPR_BG_S12)(p[0], p[1], p[2], p[3], p[4], a.data(), w.width);
        expectPlane(a, ref::greenPR(k, gr), at);
        break;
    case Family::Pass2LP: {
        // green rows of the rows above, at and below (rows alternate kinds)
        std::vector<int> g[3];
        std::vector<short> gs[3];
        for (int i = 0; i < 3; ++i) {
            bool rowGr = (i == 1) ? gr : !gr;
            g[i] = ref::greenLP(w.rows(r - 1 + i), rowGr);
            gs[i].assign(g[i].begin(), g[i].end());
        }
        (gr ? DemosaicRowPass2_GR_S12 : DemosaicRowPass2_BG_S12)(p[1], p[2], p[3], gs[0].data(), gs[1].data(),
                                                                 gs[2].data(), a.data(), b.data(), c.data(), w.width);
        ref::Planes want = ref::pass2(k, g[0], g[1], g[2], gr);
        expectPlane(a, want[0], at + " first");
        expectPlane(b, want[1], at + " second");
        expectPlane(c, want[2], at + " third");
        break;
    }
    }
}

TEST_P(KernelVsReference, EveryColumnOfGrAndBgRows)
{
    const KernelCase &kc = GetParam();
    for (bool vector : {false, true}) {
        g_bSSE2 = vector && (mm_ProcessorFeatures() >> 26 & 1);
        SCOPED_TRACE(vector ? "vector path" : "scalar path");
        for (int width : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 24, 33}) {
            if (width < kc.minWidth)
                continue;
            for (auto pattern :
                 {ref::Pattern::Texture, ref::Pattern::DiagonalEdge, ref::Pattern::Stripes, ref::Pattern::Checker}) {
                // rows 3..6 and their neighbours have two rows on either side;
                // stride wider than the row
                Work w{ref::makeFrame(pattern, width, 10, width + 5), width, width + 5};
                SCOPED_TRACE("width " + std::to_string(width) + " pattern " + std::to_string(int(pattern)));
                for (int r = 3; r < 7; ++r) {
                    checkRow(kc.family, w, r, true);
                    checkRow(kc.family, w, r, false);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelVsReference,
                         ::testing::Values(KernelCase{"linear", Family::Linear, 2},
                                           KernelCase{"laroche_prescott_green", Family::GreenLP, 6},
                                           KernelCase{"pattern_recognition_green", Family::GreenPR, 6},
                                           KernelCase{"red_blue_pass", Family::Pass2LP, 6},
                                           KernelCase{"anisotropic", Family::Anisotropic, 4}));

// Five rows of 12 samples: rows -2..+2 around row 2, sites at column 5.
struct Window {
    short r[5][12];
    int green(int (*kernel)(const short *, const short *, const short *, const short *, const short *)) const
    {
        return kernel(&r[0][3], &r[1][3], &r[2][3], &r[3][3], &r[4][3]);
    }
};

Window flatWindow(short v)
{
    Window w;
    for (auto &row : w.r)
        for (short &s : row)
            s = v;
    return w;
}

TEST(PatternRecognition, StripeUsesTheStripeFormulaClampedToTheMiddleNeighbours)
{
    Window w = flatWindow(100);
    w.r[1][5] = 900; // N
    w.r[3][5] = 800; // S: exactly N and S exceed the mean
    w.r[2][4] = 200; // W
    w.r[2][6] = 300; // E
    // mean 550; stripe term 2 * 550 - 100 = 1000, clamped to hi = 800
    EXPECT_EQ(w.green(pattern_recog_S12), 800);
    for (int c : {4, 6})
        w.r[0][c] = w.r[4][c] = 2000; // UU and DD at x - 1, x + 1
    for (int c : {3, 7})
        w.r[1][c] = w.r[3][c] = 2000; // U and D at x - 2, x + 2
    // the stripe neighbours now pull the term below lo = 300
    EXPECT_EQ(w.green(pattern_recog_S12), 300);
}

TEST(PatternRecognition, EmptyPatternAndEdges)
{
    Window w = flatWindow(700);
    EXPECT_EQ(w.green(pattern_recog_S12), 700); // no neighbour above the mean: N
    w.r[1][5] = 1000;                           // only N above the mean: an edge
    EXPECT_EQ(w.green(pattern_recog_S12), 700);
}

TEST(LarochePrescott, TieAveragesHorizontalAndVerticalGreen)
{
    // row of 8 samples; site x = 3 of a GR row has equal activity both ways
    short uu[8] = {0, 0, 0, 500, 0, 0, 0, 0}, dd[8] = {0, 0, 0, 500, 0, 0, 0, 0};
    short u[8] = {0, 0, 0, 100, 0, 0, 0, 0}, d[8] = {0, 0, 0, 300, 0, 0, 0, 0};
    short c[8] = {0, 500, 40, 500, 60, 500, 0, 0};
    short g[8];
    InterpGreenLP_GR_S12(uu, u, c, d, dd, g, 8);
    // h = |500 - 500| = 0 = v; gh = 50, gv = 200
    EXPECT_EQ(g[3], (50 + 200) >> 1);
}

TEST(AnisotropicWindow, MirrorsColumnsAtBothEdges)
{
    // a frame whose samples differ only by column: at column 0 the window must
    // read columns 2 and 1 in place of -2 and -1, keeping every plane flat in
    // a mirrored constant-by-column image
    const int w = 7;
    std::vector<short> rows(size_t(5 * w));
    for (int r = 0; r < 5; ++r)
        for (int x = 0; x < w; ++x)
            rows[size_t(r * w + x)] = short(1000 + 10 * x);
    const short *p[5];
    for (int r = 0; r < 5; ++r)
        p[r] = rows.data() + r * w;
    ref::Rows k{{p[0], p[1], p[2], p[3], p[4]}, w};
    std::vector<short> a(8), b(8), c(8);
    core_dm_bAnisotropic_GR(p[0], p[1], p[2], p[3], p[4], a.data(), b.data(), c.data(), w);
    ref::Planes want = ref::anisotropic(k, true);
    for (int x : {0, 1, w - 2, w - 1}) {
        EXPECT_EQ(a[size_t(x)], want[0][size_t(x)]) << x;
        EXPECT_EQ(b[size_t(x)], want[1][size_t(x)]) << x;
        EXPECT_EQ(c[size_t(x)], want[2][size_t(x)]) << x;
    }
}

// The named colour differences give the anisotropic GR kernel's red and blue
// at green sites and its blue at red sites.
TEST(AnisotropicColourDifferences, NamedFormsGiveTheKernelsColours)
{
    const int width = 12;
    for (auto pattern : {ref::Pattern::Texture, ref::Pattern::DiagonalEdge}) {
        Work w{ref::makeFrame(pattern, width, 8, width), width, width};
        const ref::Rows k = w.rows(4);
        std::vector<short> red = plane(width), green = plane(width), blue = plane(width);
        core_dm_bAnisotropic_GR(k.r[0], k.r[1], k.r[2], k.r[3], k.r[4], red.data(), green.data(), blue.data(), width);
        for (int x : {4, 6}) {
            EXPECT_EQ(red[x] - green[x], G_get_RBh(k.C(x - 1), k.C(x + 1), green[x - 1], green[x + 1])) << x;
            EXPECT_EQ(blue[x] - green[x], G_get_RBv(k.U(x), k.D(x), ref::greenEstimate(k, x + 1, 1, 1),
                                                    ref::greenEstimate(k, x + 1, 3, 1)))
                << x;
        }
        for (int x : {5, 7}) {
            const int diagonal[4] = {k.U(x - 1), k.U(x + 1), k.D(x - 1), k.D(x + 1)};
            const int greens[4] = {ref::greenEstimate(k, x, 1, 1), ref::greenEstimate(k, x, 1, 3),
                                   ref::greenEstimate(k, x, 3, 1), ref::greenEstimate(k, x, 3, 3)};
            EXPECT_EQ(blue[x] - green[x], RB_get_RB(diagonal, greens)) << x;
        }
    }
}

TEST(ViewKernels, FlatRowsKeepZerosAtTheOtherColours)
{
    short row[6] = {50, 60, 50, 60, 50, 60};
    short a[8], b[8], c[8];
    DemosaicRowBayerColor_GR_S12(row, row, row, row, row, a, b, c, 6);
    EXPECT_EQ(std::vector<short>(a, a + 6), (std::vector<short>{0, 60, 0, 60, 0, 60}));
    EXPECT_EQ(std::vector<short>(b, b + 6), (std::vector<short>{50, 0, 50, 0, 50, 0}));
    EXPECT_EQ(std::vector<short>(c, c + 6), (std::vector<short>(6, 0)));
    DemosaicRowRgbcColor_GR_S12(row, row, row, row, row, a, b, c, 6);
    EXPECT_EQ(std::vector<short>(a, a + 6), (std::vector<short>{50, 60, 50, 60, 50, 60}));
    EXPECT_EQ(std::vector<short>(c, c + 6), (std::vector<short>{50, 0, 50, 0, 50, 0}));
    DemosaicRowTiledGray_S12(row, row, row, row, row, a, b, c, 5);
    EXPECT_EQ(std::vector<short>(a, a + 5), (std::vector<short>{50, 50, 50, 60, 60}));
}

} // namespace
