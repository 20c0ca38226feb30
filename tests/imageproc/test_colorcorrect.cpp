// Colour correction, pre-gains, sharpening and their place in the pipeline.
#include "demosaic_reference.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipgamma.h"
#include "pipeline_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

namespace {

// Checks the fixed-point colour correction stage, first function by function and then through the
// whole pipeline. A matrix of doubles becomes three rows of shorts in which 2048 stands for 1.0,
// optionally split into per-cell gains for the raw samples and a matrix for the demosaiced pixels.
// The row and image functions run on small hand-made inputs, while the pipeline tests rebuild the
// expected frame from a reference demosaic and the same rows. Fixed holds the rows that
// GetColorCorrection hands back and frees them when it goes out of scope, so each conversion gets
// a fresh one.
struct Fixed {
    short *rows[3] = {};
    short gains[4] = {0, 0, 0, 0};
    ~Fixed()
    {
        for (short *r : rows)
            mm_free(r);
    }
};

// Takes the nine coefficients row by row: value 3 * i + j ends up in rows[i][j] of the converted
// matrix.
void setMatrix(CMipCCorrect &cc, std::initializer_list<double> values)
{
    std::vector<double> v(values);
    cc.m_currentCcmSat = v.data();
}

TEST(GetColorCorrection, CoefficientsInTheFixedPointScale)
{
    CMipCCorrect cc(nullptr, 1.0);
    // Scaling by 2048 turns 1.5 into 3072 and -0.25 into -512. The pair 20 and -20 would give
    // 40960 and -40960, beyond a short, so both ends of the clamp are reached.
    setMatrix(cc, {1.5, -0.25, -0.25, 0, 1, 0, 20, -20, 1.00049});
    Fixed f;
    // With no gains array there is no white balance split, so the rows carry the matrix exactly as
    // given.
    GetColorCorrection(&cc, &f.rows[0], &f.rows[1], &f.rows[2], nullptr, 0);
    ASSERT_NE(f.rows[2], nullptr);
    EXPECT_EQ(f.rows[0][0], 3072);
    EXPECT_EQ(f.rows[0][1], -512);
    EXPECT_EQ(f.rows[1][1], 2048);
    EXPECT_EQ(f.rows[2][0], 32767); // clamped
    EXPECT_EQ(f.rows[2][1], -32768);
    EXPECT_EQ(f.rows[2][2], 2049); // truncated
    // Without a correction object no rows are produced, and the pointers keep the null they
    // started with.
    Fixed none;
    GetColorCorrection(nullptr, &none.rows[0], &none.rows[1], &none.rows[2], nullptr, 0);
    EXPECT_EQ(none.rows[0], nullptr);
}

struct GainCase {
    int phase;
    // Cells are indexed (y & 1) * 2 + (x & 1): the even row's two cells first, then the odd row's.
    int cells[4]; // colour per cell: 'g' green, 'r' red, 'b' blue
};

void PrintTo(const GainCase &c, std::ostream *os)
{
    *os << "phase" << c.phase;
}

class PreGainSplit : public ::testing::TestWithParam<GainCase> {};

TEST_P(PreGainSplit, PlacesWhiteBalanceGainsByBayerCell)
{
    // a diagonal matrix is pure white balance: the scaled matrix is the identity
    CMipCCorrect cc(nullptr, 1.0);
    setMatrix(cc, {2, 0, 0, 0, 1, 0, 0, 0, 4});
    Fixed f;
    GetColorCorrection(&cc, &f.rows[0], &f.rows[1], &f.rows[2], f.gains, GetParam().phase);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(f.rows[i][j], i == j ? 2048 : 0);
    for (int cell = 0; cell < 4; ++cell) {
        // The factors 2, 1 and 4 of the diagonal move entirely into the gains: 4096 for red, 2048
        // for green, 8192 for blue. Only their place among the four cells depends on the phase.
        int want = GetParam().cells[cell] == 'r' ? 4096 : GetParam().cells[cell] == 'b' ? 8192 : 2048;
        EXPECT_EQ(f.gains[cell], want) << "cell " << cell;
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, PreGainSplit,
                         ::testing::Values(GainCase{0, {'g', 'r', 'b', 'g'}}, GainCase{1, {'r', 'g', 'g', 'b'}},
                                           GainCase{2, {'b', 'g', 'g', 'r'}}, GainCase{3, {'g', 'b', 'r', 'g'}}));

TEST(GetColorCorrection, UnusableMatricesKeepUnitGains)
{
    // In the second matrix row two is twice row one, so it has no inverse. Both cases must still
    // deliver rows: only the split is given up, not the correction.
    for (auto m : {std::vector<double>{0, 1, 1, 1, 1, 1, 1, 1, 1},    // zero on the diagonal
                   std::vector<double>{1, 2, 3, 2, 4, 6, 1, 1, 1}}) { // singular
        CMipCCorrect cc(nullptr, 1.0);
        cc.m_currentCcmSat = m.data();
        Fixed f;
        GetColorCorrection(&cc, &f.rows[0], &f.rows[1], &f.rows[2], f.gains, 0);
        for (short g : f.gains)
            EXPECT_EQ(g, 2048);
        EXPECT_EQ(f.rows[0][1], short(m[1] * 2048)); // the matrix stays unscaled
    }
    // a weight of zero would divide by zero: gains stay at unity
    CMipCCorrect cc(nullptr, 1.0);
    // The determinant is -2, so this matrix can be inverted and has no zero on its diagonal. The w
    // that solves M * w = (1, 1, 1) is (0, 1, 0), though, and a gain of 2048 / w does not exist
    // for its zeros.
    setMatrix(cc, {1, 1, 0, 1, 1, 1, -1, 1, 1});
    Fixed f;
    GetColorCorrection(&cc, &f.rows[0], &f.rows[1], &f.rows[2], f.gains, 0);
    for (short g : f.gains)
        EXPECT_EQ(g, 2048);
}

TEST(ColorCorrectRow, BlackKillFadesDarkPixelsToGrey)
{
    // Each row sums to 2048, so a grey pixel keeps its level under the full matrix.
    const short mr[8] = {3000, -600, -352}, mg[8] = {-400, 2800, -352}, mb[8] = {-200, -800, 3048};
    // Thresholds on a pixel's largest channel, in descending order. The three pixels below have
    // maxima 50, 120 and 300, and 120 lies midway between 80 and 160, hence the weight of 128 out
    // of 256.
    const int kill[3] = {240, 160, 80};
    short r[3] = {50, 120, 300}, g[3] = {20, 60, 100}, b[3] = {10, 30, 40}, s[3] = {0, 0, 0};
    short r0[3], g0[3], b0[3];
    // The correction works in place, so the inputs are kept for computing the expected values.
    std::copy(r, r + 3, r0), std::copy(g, g + 3, g0), std::copy(b, b + 3, b0);
    ColorCorrectRow_S12(r, g, b, 3, kill, mr, mg, mb, s);
    // max 50 < C: the grey matrix, every channel the same
    EXPECT_EQ(r[0], g[0]);
    EXPECT_EQ(g[0], b[0]);
    // max 120: halfway (w = 128) between grey and the diagonal white gains
    const int sums[3] = {3000 - 600 - 352, -400 + 2800 - 352, -200 - 800 + 3048};
    // The luma weights 435, 1465 and 148 add up to 2048. With all row sums at 2048, y is 2048 too
    // and luma is just the three weights.
    const int y = (435 * sums[0] + 1465 * sums[1] + 148 * sums[2]) >> 11;
    const int luma[3] = {(y * 435) >> 11, (y * 1465) >> 11, (y * 148) >> 11};
    const short *outs[3] = {r, g, b};
    // For red the blended coefficients are (2048 + 435) / 2 = 1241, 1465 / 2 = 732 and 148 / 2 =
    // 74. Applied to 120, 60, 30 they give 195060 >> 11 = 95.
    for (int i = 0; i < 3; ++i) {
        int coef[3];
        for (int j = 0; j < 3; ++j)
            coef[j] = ((i == j ? sums[i] : 0) * 128 + luma[j] * 128) >> 8;
        EXPECT_EQ(outs[i][1], (coef[0] * r0[1] + coef[1] * g0[1] + coef[2] * b0[1]) >> 11) << i;
    }
    // max 300 >= A: the full matrix
    EXPECT_EQ(r[2], (3000 * 300 - 600 * 100 - 352 * 40) >> 11);
    EXPECT_EQ(b[2], (-200 * 300 - 800 * 100 + 3048 * 40) >> 11);
}

TEST(ColorCorrectRow, SharpeningIsAddedWithAndWithoutMatrix)
{
    const short id[3][8] = {{2048, 0, 0}, {0, 2048, 0}, {0, 0, 2048}};
    short r[2] = {100, 200}, g[2] = {100, 200}, b[2] = {100, 200}, s[2] = {5, -7};
    ColorCorrectRow_S12(r, g, b, 2, nullptr, nullptr, nullptr, nullptr, s);
    EXPECT_EQ(r[0], 105);
    EXPECT_EQ(b[1], 193);
    // This call starts from the first one's output, so the sharpening term is added twice in all:
    // 100 becomes 105, then 110, and 200 becomes 193, then 186. Null thresholds with a matrix mean
    // that it applies without any fade.
    ColorCorrectRow_S12(r, g, b, 2, nullptr, id[0], id[1], id[2], s);
    EXPECT_EQ(g[0], 110);
    EXPECT_EQ(g[1], 186);
}

TEST(ApertureCorrectRow, HighPassWithCoringAndZeroBorders)
{
    // Two columns at each end have no full neighbourhood and come out as 0, which leaves columns 2
    // to 6 to be filtered.
    const int w = 9;
    short rows[5][w];
    for (int i = 0; i < 5; ++i)
        for (int x = 0; x < w; ++x)
            rows[i][x] = short(i == 2 && x == 4 ? 3000 : 1000);
    short out[w];
    ApertureCorrectRow_S12(out, rows[0], rows[1], rows[2], rows[3], rows[4], 4, w);
    // d = 2000 at the peak; e = (2000 * 4) >> 3 = 1000
    EXPECT_EQ(out[4], 1000);
    // beside it: d = (3000 + 1000 - 2000) >> 2 = 500 - ... computed from the formula
    int d3 = ((3000 + 1000 - 1000 - 1000) >> 2) + 0 + 1000 - (4000 >> 3) - (4000 >> 3);
    // The terms above reduce to 500 + 1000 - 500 - 500 = 500, so e3 is 250 and passes the coring
    // limit of 128 unchanged.
    int e3 = (d3 * 4) >> 3;
    // Below the limit e * |e| >> 7 keeps the sign and shrinks the term. At 128 it yields 128
    // again, so the two branches meet without a jump.
    EXPECT_EQ(out[3], std::abs(e3) >= 128 ? e3 : (e3 * std::abs(e3)) >> 7);
    for (int x : {0, 1, 7, 8})
        EXPECT_EQ(out[x], 0);
    // small terms are cored quadratically
    rows[2][4] = 1020; // d = 20, e = 10 -> (10 * 10) >> 7 = 0
    ApertureCorrectRow_S12(out, rows[0], rows[1], rows[2], rows[3], rows[4], 4, w);
    EXPECT_EQ(out[4], 0);
    // A row of three samples lies wholly within the borders, so nothing is filtered.
    short tiny[3];
    ApertureCorrectRow_S12(tiny, rows[0], rows[1], rows[2], rows[3], rows[4], 4, 3);
    EXPECT_EQ(tiny[1], 0);
}

// Colour correction and gamma after the demosaic, through the public entry.
TEST(PipelineCorrection, MatrixAndGammaFollowTheDemosaic)
{
    // The odd width and the stride beyond it make a mix-up of row length and pitch show in the
    // result.
    const int w = 9, h = 6, stride = 16;
    std::vector<short> src = ref::makeFrame(ref::Pattern::Texture, w, h, stride);
    CMipCCorrect cc(nullptr, 1.0);
    setMatrix(cc, {1.4, -0.3, -0.1, -0.2, 1.3, -0.1, 0.05, -0.45, 1.4});
    CGamma gamma(nullptr, 4096, 1 / 2.2, 0, 1.0);
    Fixed f;
    // No gains are requested, because the linear path is expected to demosaic the raw samples as
    // they are and apply the whole matrix afterwards.
    GetColorCorrection(&cc, &f.rows[0], &f.rows[1], &f.rows[2], nullptr, 0);
    for (int phase = 0; phase < 4; ++phase)
        for (bool vector : {false, true}) {
            // Bit 26 of the feature word reports SSE2, so the vector pass falls back to scalar
            // code on a processor without it. The flag is global; the last pass leaves it at what
            // the processor supports.
            g_bSSE2 = vector && (mm_ProcessorFeatures() >> 26 & 1);
            Pipe pipe(w, h, stride, MI_RGB32);
            pipe.ctx.phase = phase;
            pipe.ctx.colorCorrection = 1;
            pipe.ctx.ccorrect = &cc;
            pipe.ctx.gamma = &gamma;
            std::vector<unsigned char> dst = pipe.outputBuffer();
            ASSERT_EQ(pipe.run(MIP_DM_LINEAR, src, dst), 0);
            std::vector<ref::Pixel> want = ref::frame(src, w, h, stride, phase, MIP_DM_LINEAR);
            for (int i = 0; i < w * h; ++i) {
                const ref::Pixel &p = want[size_t(i)];
                for (int c = 0; c < 3; ++c) {
                    // The sum is cut to a short and then read as unsigned to index the gamma
                    // table, so negative results select its upper half: -5 reads entry 65531.
                    int v = short((f.rows[c][0] * p.r + f.rows[c][1] * p.g + f.rows[c][2] * p.b) >> 11);
                    // Pixels are four bytes in the order blue, green, red, so channel c (red
                    // first) sits at byte 2 - c.
                    ASSERT_EQ(dst[size_t(4 * i + 2 - c)], gamma.m_pTable8[uint16_t(v)]) << "pixel " << i << " " << c;
                }
            }
        }
}

TEST(PipelineCorrection, AnisotropicDemosaicsWhiteBalancedSamples)
{
    const int w = 8, h = 6, stride = 8;
    std::vector<short> src = ref::makeFrame(ref::Pattern::DiagonalEdge, w, h, stride);
    CMipCCorrect cc(nullptr, 1.0);
    setMatrix(cc, {2, 0, 0, 0, 1, 0, 0, 0, 1.5});
    Pipe pipe(w, h, stride);
    pipe.ctx.phase = 2;
    pipe.ctx.colorCorrection = 1;
    pipe.ctx.ccorrect = &cc;
    std::vector<unsigned char> dst = pipe.outputBuffer();
    ASSERT_EQ(pipe.run(MIP_DM_ANISOTROPIC, src, dst), 0);
    ASSERT_NE(pipe.ctx.preGainBuffer, nullptr);
    // the gains were applied to the raw samples (blue cells of phase 2 x2,
    // red cells x1.5 ... as 2048 / w), then the identity-scaled matrix
    Fixed f;
    // Repeats the split for the same matrix and phase. By the cell order tested above, the factor
    // 2 belongs to the red cell, the last of the four in phase 2.
    GetColorCorrection(&cc, &f.rows[0], &f.rows[1], &f.rows[2], f.gains, 2);
    std::vector<short> gained(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            gained[size_t(y * stride + x)] =
                short((src[size_t(y * stride + x)] * f.gains[(y & 1) * 2 + (x & 1)]) >> 11);
    std::vector<ref::Pixel> want = ref::frame(gained, w, h, stride, 2, MIP_DM_ANISOTROPIC);
    // With the diagonal moved into the gains, the remaining matrix is the identity, so the
    // demosaiced red must arrive unchanged.
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(pipe.at48(dst, i % w, i / w, 0), expected48(want[size_t(i)].r)) << i;

    // a larger frame through the same context gets a pre-gain buffer that fits
    const int w2 = 40, h2 = 30;
    std::vector<short> big = ref::makeFrame(ref::Pattern::Texture, w2, h2, w2);
    Pipe larger(w2, h2, w2);
    // Copying the context carries over the pre-gain buffer made for the 8 x 6 frame, which needs
    // only 96 bytes against 2400 for this one.
    larger.ctx = pipe.ctx;
    // The copied format pointer would otherwise still describe the small frame.
    larger.ctx.format = &larger.in;
    pipe.ctx.preGainBuffer = nullptr; // now owned by the larger pipe
    std::vector<unsigned char> out2 = larger.outputBuffer();
    EXPECT_EQ(larger.run(MIP_DM_ANISOTROPIC, big, out2), 0);
    EXPECT_GE(mm_allocSize(larger.ctx.preGainBuffer), unsigned(w2 * h2 * 2));
}

TEST(PreGainImage, ScalesEachBayerCell)
{
    const short gains[4] = {2048, 4096, 1024, 3072};
    // Width 3 in a stride of 4 leaves one padding sample per row, marked 7 in the input. The
    // output starts at -1, so a write to the padding would show. Column 2 wraps round to the gain
    // of column 0.
    std::vector<short> in = {100, 100, 100, 7, 100, 100, 100, 7}, out(8, -1);
    PreGainImage_S12(in.data(), out.data(), 3, 2, 4, gains);
    EXPECT_EQ(out, (std::vector<short>{100, 200, 100, -1, 50, 150, 50, -1}));
    PreGainImage_S12(in.data(), out.data(), 3, 2, 4, nullptr); // nothing happens
}

// Mirroring a frame changes its phase by 1 and flipping by 2: the demosaic
// of the mirrored frame is the mirrored demosaic.
TEST(PhaseSymmetry, MirrorAndFlipMapToPhaseChanges)
{
    // Both sizes must be even: only then does x to w - 1 - x, or y to h - 1 - y, swap odd and even
    // positions and so change the phase.
    const int w = 10, h = 8, stride = 16;
    std::vector<short> src = ref::makeFrame(ref::Pattern::Texture, w, h, stride);
    std::vector<short> mirrored(src.size()), flipped(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Only the visible samples are moved. The padding columns of both copies stay 0, so
            // the comparison also requires that padding has no influence on the result.
            mirrored[size_t(y * stride + x)] = src[size_t(y * stride + (w - 1 - x))];
            flipped[size_t(y * stride + x)] = src[size_t((h - 1 - y) * stride + x)];
        }
    for (int method : {MIP_DM_LINEAR, MIP_DM_LAROCHE_PRESCOTT, MIP_DM_PATTERN_RECOG})
        for (int phase = 0; phase < 4; ++phase) {
            Pipe a(w, h, stride), m(w, h, stride), fl(w, h, stride);
            a.ctx.phase = phase;
            // Phase 0 has the rows green red, blue green. Mirrored they read red green, green
            // blue, which is phase 1; flipped they read blue green, green red, which is phase 2.
            m.ctx.phase = phase ^ 1;
            fl.ctx.phase = phase ^ 2;
            std::vector<unsigned char> da = a.outputBuffer(), dm = m.outputBuffer(), df = fl.outputBuffer();
            ASSERT_EQ(a.run(method, src, da), 0);
            ASSERT_EQ(m.run(method, mirrored, dm), 0);
            ASSERT_EQ(fl.run(method, flipped, df), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(m.at48(dm, w - 1 - x, y, c), a.at48(da, x, y, c))
                            << "mirror, method " << method << " phase " << phase << " at " << x << "," << y;
                        ASSERT_EQ(fl.at48(df, x, h - 1 - y, c), a.at48(da, x, y, c))
                            << "flip, method " << method << " phase " << phase << " at " << x << "," << y;
                    }
        }
}

} // namespace
