// The S12 row pipeline through its drivers and process functions.
#include "demosaic_reference.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipgamma.h"
#include "pipeline_fixture.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <ostream>
#include <string>

namespace {

// minWidth is the narrowest frame on which the method is compared with the reference, not the
// narrowest it accepts: SingleRowFramesAndOutOfRangePhases runs widths 2 and 3 through methods
// listed here with 6.
struct MethodCase {
    const char *name;
    int method;
    int minWidth;
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const MethodCase &c, std::ostream *os)
{
    *os << c.name;
}

// Compares the pipeline with ref::frame pixel by pixel, for each method of the list below.
class PipelineVsReference : public ::testing::TestWithParam<MethodCase> {};

// Every method on every phase, on odd and even sizes and on frames of two
// rows, where the edge-row substitution decides every window.
TEST_P(PipelineVsReference, MatchesTheNaiveFrameOnEveryPhase)
{
    const MethodCase &mc = GetParam();
    const std::pair<int, int> sizes[] = {{6, 2}, {7, 5}, {9, 8}, {10, 3}, {13, 7}, {4, 4}, {5, 3}, {37, 4}, {63, 7}};
    for (auto [w, h] : sizes) {
        if (w < mc.minWidth)
            continue;
        // Rounded up to a multiple of 8 samples: width 13 gets 16, width 37 gets 40. Rows thus
        // often end in padding that must not reach the picture.
        const int stride = (w + 7) & ~7;
        for (auto pattern : {ref::Pattern::Texture, ref::Pattern::DiagonalEdge, ref::Pattern::Stripes}) {
            std::vector<short> src = ref::makeFrame(pattern, w, h, stride);
            for (int phase = 0; phase < 4; ++phase)
                for (bool vector : {false, true}) {
                    // The switch is global. Each inner loop ends on true, so a full run leaves it
                    // at what the processor supports.
                    g_bSSE2 = vector && (mm_ProcessorFeatures() >> 26 & 1);
                    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " phase " + std::to_string(phase) +
                                 " pattern " + std::to_string(int(pattern)) + (vector ? " vector" : " scalar"));
                    Pipe pipe(w, h, stride);
                    pipe.ctx.phase = phase;
                    std::vector<unsigned char> dst = pipe.outputBuffer();
                    ASSERT_EQ(pipe.run(mc.method, src, dst), 0);
                    // The reference gets the same source, stride and phase, but is packed without
                    // padding: pixel (x, y) is at y * w + x, while the source uses y * stride + x.
                    std::vector<ref::Pixel> want = ref::frame(src, w, h, stride, phase, mc.method);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const ref::Pixel &p = want[size_t(y * w + x)];
                            // The reference holds 12-bit values; expected48 turns them into what a
                            // 48-bit pixel must hold.
                            ASSERT_EQ(pipe.at48(dst, x, y, 0), expected48(p.r)) << "red at " << x << "," << y;
                            ASSERT_EQ(pipe.at48(dst, x, y, 1), expected48(p.g)) << "green at " << x << "," << y;
                            ASSERT_EQ(pipe.at48(dst, x, y, 2), expected48(p.b)) << "blue at " << x << "," << y;
                        }
                }
        }
    }
}

// The narrowest size in the test is 4, so only the two methods with a minimum of 6 skip any: 4x4
// and 5x3.
INSTANTIATE_TEST_SUITE_P(
    Methods, PipelineVsReference,
    ::testing::Values(
        MethodCase{"fast_linear", MIP_DM_LINEAR, 2}, MethodCase{"bayer_gray", MIP_DM_BAYER_GRAY, 2},
        MethodCase{"bayer_color", MIP_DM_BAYER_COLOR, 2}, MethodCase{"tiled_gray", MIP_DM_TILED_GRAY, 2},
        MethodCase{"bayer_green", MIP_DM_BAYER_GREEN, 2}, MethodCase{"bayer_green1", MIP_DM_BAYER_GREEN1, 2},
        MethodCase{"bayer_green2", MIP_DM_BAYER_GREEN2, 2}, MethodCase{"bayer_red", MIP_DM_BAYER_RED, 2},
        MethodCase{"bayer_blue", MIP_DM_BAYER_BLUE, 2}, MethodCase{"pattern_recognition", MIP_DM_PATTERN_RECOG, 6},
        MethodCase{"laroche_prescott", MIP_DM_LAROCHE_PRESCOTT, 6}, MethodCase{"anisotropic", MIP_DM_ANISOTROPIC, 4},
        MethodCase{"rgbc_color", MIP_DM_RGBC_COLOR, 2}, MethodCase{"rgbc_clear", MIP_DM_RGBC_CLEAR, 2}));

// Whatever a method interpolates from a flat frame is 2000 again, so the three colour bytes must
// each be 2000 >> 4 = 125. Width 11 leaves a remainder after eight pixels.
TEST(Pipeline, FlatEvenFrameIsGreyForEveryFullColourMethodAndPhase)
{
    const int w = 11, h = 7, stride = 16;
    std::vector<short> src(size_t(stride * h), 2000);
    for (int method : {MIP_DM_LINEAR, MIP_DM_PATTERN_RECOG, MIP_DM_LAROCHE_PRESCOTT, MIP_DM_ANISOTROPIC})
        for (int phase = 0; phase < 4; ++phase) {
            Pipe pipe(w, h, stride, MI_RGB32);
            pipe.ctx.phase = phase;
            pipe.ctx.apertureEnable = 1; // a flat even frame has no sharpening term
            pipe.ctx.apertureAmount = 64;
            std::vector<unsigned char> dst = pipe.outputBuffer();
            ASSERT_EQ(pipe.run(method, src, dst), 0);
            for (int i = 0; i < w * h; ++i) {
                ASSERT_EQ(dst[size_t(4 * i)], 2000 >> 4) << method << " phase " << phase << " pixel " << i;
                ASSERT_EQ(dst[size_t(4 * i + 1)], 2000 >> 4);
                ASSERT_EQ(dst[size_t(4 * i + 2)], 2000 >> 4);
                ASSERT_EQ(dst[size_t(4 * i + 3)], 0xEE); // the fourth byte is not written
            }
        }
}

// Samples at the top of the 12-bit range and below zero must end at the limits of each output
// format. The 48-bit full scale is 65535, not the 4095 * 16 = 65520 of a plain shift.
TEST(Pipeline, OutputLimitsWithoutColourCorrection)
{
    const int stride = 8;
    std::vector<short> src(size_t(stride * 2));
    for (int x = 0; x < 8; ++x)
        src[size_t(x)] = src[size_t(stride + x)] = x < 4 ? 4095 : -100;
    Pipe p32(8, 2, stride, MI_RGB32), p48(8, 2, stride, MI_RGB48);
    std::vector<unsigned char> d32 = p32.outputBuffer(), d48 = p48.outputBuffer();
    ASSERT_EQ(p32.run(MIP_DM_BAYER_GRAY, src, d32), 0);
    ASSERT_EQ(p48.run(MIP_DM_BAYER_GRAY, src, d48), 0);
    EXPECT_EQ(d32[0], 255);
    // Pixel 5, at four bytes a pixel, is in the half filled with -100.
    EXPECT_EQ(d32[4 * 5], 0);
    EXPECT_EQ(p48.at48(d48, 0, 0, 0), 65535);
    EXPECT_EQ(p48.at48(d48, 5, 1, 2), 0);
}

// Runs a method inside an arena of the given number of threads.
std::vector<unsigned char> runWithThreads(int threads, int method, const std::vector<short> &src, CGamma *gamma,
                                          CMipCCorrect *cc)
{
    // Built anew for each call, so two runs share only the source, the gamma and the colour
    // correction objects.
    Pipe pipe(61, 150, 64, MI_RGB32);
    pipe.ctx.phase = 3;
    pipe.ctx.apertureEnable = 1;
    pipe.ctx.colorCorrection = 1;
    pipe.ctx.blackKillEnable = 1;
    pipe.ctx.gamma = gamma;
    pipe.ctx.ccorrect = cc;
    std::vector<unsigned char> dst = pipe.outputBuffer();
    // The arena caps the threads that parallel work started inside execute can use; with 1 the
    // frame is processed serially.
    tbb::task_arena arena(threads);
    arena.execute([&] { EXPECT_EQ(pipe.run(method, src, dst), 0); });
    return dst;
}

// Sharpening, colour correction, black kill and gamma are all switched on, so a row that depended
// on how the work was split would show up. The whole buffers are compared, not only the pixels.
TEST(Pipeline, SameOutputWithOneAndEightThreads)
{
    std::vector<short> src = ref::makeFrame(ref::Pattern::Texture, 61, 150, 64);
    CGamma gamma(nullptr, 4096, 1 / 2.2, 4, 1.2);
    CMipCCorrect cc(nullptr, 1.0);
    // Each row of three sums to 1, for instance 1.6 - 0.4 - 0.2, so grey stays grey.
    const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
    cc.m_currentCcmSat = m;
    for (int method : {MIP_DM_LINEAR, MIP_DM_PATTERN_RECOG, MIP_DM_LAROCHE_PRESCOTT, MIP_DM_ANISOTROPIC,
                       MIP_DM_TILED_GRAY, MIP_DM_BAYER_RED})
        EXPECT_EQ(runWithThreads(1, method, src, &gamma, &cc), runWithThreads(8, method, src, &gamma, &cc))
            << "method " << method;
}

TEST(Pipeline, TiledGrayPutsEvenRowsOnTop)
{
    const int w = 4, h = 6, stride = 8;
    std::vector<short> src(size_t(stride * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[size_t(y * stride + x)] = short(100 * y + x);
    Pipe pipe(w, h, stride);
    pipe.ctx.apertureEnable = 1; // no sharpening in the tiled view
    std::vector<unsigned char> dst = pipe.outputBuffer();
    ASSERT_EQ(pipe.run(MIP_DM_TILED_GRAY, src, dst), 0);
    // Source row expected at each output row: the even rows fill the top half, the odd rows the
    // bottom half.
    const int rowAt[6] = {0, 2, 4, 1, 3, 5};
    for (int out = 0; out < h; ++out) {
        EXPECT_EQ(pipe.at48(dst, 0, out, 1), expected48(100 * rowAt[out])) << out;
        // Columns are split the same way: with four columns the right half starts at output column
        // 2, which holds source column 1.
        EXPECT_EQ(pipe.at48(dst, 2, out, 1), expected48(100 * rowAt[out] + 1)) << out;
    }
}

TEST(Pipeline, TiledGrayOfPairedRowFramesGroupsRowPairs)
{
    const int w = 4, h = 7, stride = 8;
    std::vector<short> src(size_t(stride * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[size_t(y * stride + x)] = short(100 * y);
    Pipe pipe(w, h, stride);
    // With cfa 2 the rows are sorted by pairs instead of singly. Seven rows make pairs (0,1),
    // (2,3) and (4,5) and a last one with row 6 alone.
    pipe.ctx.cfa = 2;
    std::vector<unsigned char> dst = pipe.outputBuffer();
    ASSERT_EQ(pipe.run(MIP_DM_TILED_GRAY, src, dst), 0);
    // pairs 0 and 2 on top, pairs 1 and 3 below
    const int rowAt[7] = {0, 1, 4, 5, 2, 3, 6};
    for (int out = 0; out < h; ++out)
        EXPECT_EQ(pipe.at48(dst, 0, out, 0), expected48(100 * rowAt[out])) << out;
}

TEST(Pipeline, PairedRowFramesProcessTwoFrameRowsAsOne)
{
    const int w = 4, h = 4, stride = 6;
    // The padding is filled with 7 so that it can be recognised where it appears in the output.
    std::vector<short> src(size_t(stride * h), 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[size_t(y * stride + x)] = short(100 * y + x);
    Pipe pipe(w, h, stride);
    pipe.ctx.cfa = 2;
    // Two frame rows, one stride apart, become a single row of 4 + 6 = 10 pixels. At 6 bytes each
    // that takes 60 bytes, and it is set before the output buffer is made.
    pipe.out.bytesPerRow = (w + stride) * 6;
    std::vector<unsigned char> dst = pipe.outputBuffer();
    ASSERT_EQ(pipe.run(MIP_DM_BAYER_GRAY, src, dst), 0);
    // processing row 1: frame row 2 with its padding, then frame row 3
    const int row1[10] = {200, 201, 202, 203, 7, 7, 300, 301, 302, 303};
    for (int x = 0; x < w + stride; ++x)
        EXPECT_EQ(pipe.at48(dst, x, 1, 0), expected48(row1[x])) << x;
    // an output row too short for the paired width is refused
    pipe.out.bytesPerRow = w * 6;
    // 24 bytes a row are too few for the 60 needed.
    EXPECT_EQ(pipe.run(MIP_DM_BAYER_GRAY, src, dst), 1);
}

TEST(Pipeline, BayerColorAndRedViewsOnPhaseOne)
{
    const int w = 6, h = 2, stride = 8;
    std::vector<short> src(size_t(stride * h));
    // The thousands tell the row and the units the column, so a sample in the wrong place is
    // recognised by its value.
    for (int x = 0; x < w; ++x) {
        src[size_t(x)] = short(1000 + x);
        src[size_t(stride + x)] = short(2000 + x);
    }
    Pipe pipe(w, h, stride);
    pipe.ctx.phase = 1; // R G / G B
    std::vector<unsigned char> dst = pipe.outputBuffer();
    ASSERT_EQ(pipe.run(MIP_DM_BAYER_COLOR, src, dst), 0);
    for (int x = 0; x < w; ++x) {
        // Each sample appears only in its own channel, with no interpolation: row 0 has red at
        // even columns, row 1 has blue at odd columns.
        EXPECT_EQ(pipe.at48(dst, x, 0, 0), x % 2 ? 0 : expected48(1000 + x));
        EXPECT_EQ(pipe.at48(dst, x, 1, 2), x % 2 ? expected48(2000 + x) : 0);
    }
    // The same buffer is used again, so the zeros expected below must really be written over what
    // the colour view left.
    ASSERT_EQ(pipe.run(MIP_DM_BAYER_RED, src, dst), 0);
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(pipe.at48(dst, x, 0, 0), x % 2 ? 0 : expected48(1000 + x)) << x;
        EXPECT_EQ(pipe.at48(dst, x, 0, 1), 0);
        EXPECT_EQ(pipe.at48(dst, x, 1, 0), 0);
    }
}

// Each refusal must return 1 and write nothing. One setting is broken at a time and put back
// before the next, so that a refusal can only come from the setting under test.
TEST(Pipeline, RefusesWhatItCannotProcess)
{
    const int w = 8, h = 4, stride = 8;
    std::vector<short> src(size_t(stride * h), 100);
    Pipe pipe(w, h, stride);
    std::vector<unsigned char> dst = pipe.outputBuffer();
    const std::vector<unsigned char> untouched = dst;
    auto *ctx = reinterpret_cast<mip_context *>(&pipe.ctx);
    EXPECT_EQ(InterpolationLinear(nullptr, &pipe.in, src.data(), &pipe.out, dst.data()), 1);
    EXPECT_EQ(InterpolationGenericS12(ctx, nullptr, src.data(), &pipe.out, dst.data(), 0), 1);
    EXPECT_EQ(InterpolationGenericS12(ctx, &pipe.in, nullptr, &pipe.out, dst.data(), 0), 1);
    EXPECT_EQ(InterpolationGenericS12(ctx, &pipe.in, src.data(), &pipe.out, nullptr, 0), 1);
    EXPECT_EQ(pipe.run(-1, src, dst), 1);
    EXPECT_EQ(pipe.run(99, src, dst), 1);
    // A nonzero subImage is refused even though everything else is valid.
    pipe.ctx.subImage = 1;
    EXPECT_EQ(InterpolationLinear(ctx, &pipe.in, src.data(), &pipe.out, dst.data()), 1);
    pipe.ctx.subImage = 0;
    // These functions take the unpacked S12 type only; a packed type is turned away.
    pipe.in.type = MI_BAYER_10;
    EXPECT_EQ(InterpolationPatternRecog(ctx, &pipe.in, src.data(), &pipe.out, dst.data()), 1);
    pipe.in.type = MI_BAYER_S12;
    pipe.ctx.kind = 5; // an RGB context is not a demosaic context
    EXPECT_EQ(pipe.run(MIP_DM_LINEAR, src, dst), 1);
    pipe.ctx.kind = MIP_CONTEXT_IP;
    // 47 bytes where 8 pixels of 6 bytes need 48.
    pipe.out.bytesPerRow = w * 6 - 1; // rows too short for the output
    EXPECT_EQ(pipe.run(MIP_DM_LINEAR, src, dst), 1);
    pipe.out.bytesPerRow = w * 6;
    pipe.out.height = h - 1;
    EXPECT_EQ(pipe.run(MIP_DM_LINEAR, src, dst), 1);
    pipe.out.height = h;
    // 14 bytes where 8 samples of 2 bytes need 16.
    pipe.in.bytesPerRow = 2 * w - 2; // input rows shorter than the width
    EXPECT_EQ(pipe.run(MIP_DM_LINEAR, src, dst), 1);
    pipe.in.bytesPerRow = 2 * stride;
    // One column cannot hold both columns of the colour pattern; two are enough, as the single-row
    // test shows.
    pipe.in.width = 1;
    EXPECT_EQ(pipe.run(MIP_DM_LINEAR, src, dst), 1);
    // One comparison covers all the refused calls above, since they were given the same buffer.
    EXPECT_EQ(dst, untouched);
    pipe.in.width = w;
    // Succeeds only if the settings were all restored, which confirms that the refusals had no
    // other cause.
    EXPECT_EQ(InterpolationLinear(ctx, &pipe.in, src.data(), &pipe.out, dst.data()), 0);
}

// With one row there is none above or below, so the edge handling must supply both, even at widths
// of 2 and 3 where the side neighbours are missing too.
TEST(Pipeline, SingleRowFramesAndOutOfRangePhases)
{
    const int stride = 8;
    std::vector<short> src(size_t(stride), 800);
    for (int method : {MIP_DM_LINEAR, MIP_DM_PATTERN_RECOG, MIP_DM_LAROCHE_PRESCOTT, MIP_DM_ANISOTROPIC})
        for (int w : {2, 3, 5}) {
            Pipe pipe(w, 1, stride);
            pipe.ctx.phase = 77; // reads as phase 0
            pipe.ctx.apertureEnable = 1;
            std::vector<unsigned char> dst = pipe.outputBuffer();
            ASSERT_EQ(pipe.run(method, src, dst), 0);
            // A single Bayer row holds green and only one of red and blue, so green is the channel
            // with a known answer: 800, also with sharpening on.
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(pipe.at48(dst, x, 0, 1), expected48(800)) << method << " width " << w;
        }
}

} // namespace
