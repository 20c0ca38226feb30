// The clear-pixel standard demosaic against a naive reference of its five
// stages, on all phases and on even and odd sizes.
#include "pipeline_fixture.h"

#include "imageproc/miprgbc.h"

#include "imageproc/mipalloc.h"
#include "vector_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The largest 12-bit sample. The smoothing threshold and the intensity sigma are fractions of it.
constexpr int kFull = 4095;

// The five stages written plainly: one pixel at a time, every read clamped
// to the frame.
struct Reference {
    // The planes have no row padding, so w is also the row step. win is the filter's reach in
    // cells: 2 means 5 x 5 cells.
    int w, h, phase, win;
    double sS, sI, th;
    // in is filtered in place, grid becomes the full green plane, code holds the direction chosen
    // for each pixel's cell, and out takes three values a pixel.
    std::vector<int> in, grid, code, out;

    // 0 is clear, 1 red, 2 blue and 3 green. The phase moves the pattern: with phase 3 the clear
    // sample lies at odd x and odd y, where 3 ^ 3 is 0.
    int type(int x, int y) const { return phase ^ ((x & 1) | 2 * (y & 1)); }
    // Takes the row before the column. It returns a reference, so an outside position aliases the
    // nearest edge sample.
    static int &at(std::vector<int> &f, int w, int h, int y, int x)
    {
        return f[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
    }
    int &I(int y, int x) { return at(in, w, h, y, x); }
    int &G(int y, int x) { return at(grid, w, h, y, x); }
    // The margin of four lets the 9 x 9 window around a clear sample stay inside the frame. At
    // width 24, x runs from 4 to 19.
    bool clearCellInRange(int y, int x) const
    {
        return type(x, y) == 0 && y >= 4 && y <= h - 5 && x >= 4 && x <= w - 5;
    }

    // Reads come from the copy and writes go to in, so a cell never sees neighbours that are
    // already filtered. The clear sample itself is not changed.
    void denoise(std::vector<int> copy)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!clearCellInRange(y, x))
                    continue;
                const int c0 = at(copy, w, h, y, x);
                // Near-saturated clear samples say too little about similarity, so their cells
                // keep their colours; 3890 itself already counts as bright.
                if (c0 >= 3890)
                    continue;
                // the means are taken about the centre cell's own samples
                const int r0 = at(copy, w, h, y, x + 1), g0 = at(copy, w, h, y + 1, x + 1),
                          b0 = at(copy, w, h, y + 1, x);
                // Summing differences from the centre keeps a flat cell exact: the sums are 0 and
                // int() gets the sample itself, where a mean of the samples could land just below
                // it and lose one.
                double sum = 0, r = 0, g = 0, b = 0;
                for (int i = -win; i <= win; ++i)
                    for (int j = -win; j <= win; ++j) {
                        // Steps of two stay on clear samples, so one weight serves the red, green
                        // and blue of that cell.
                        const int cy = y + 2 * i, cx = x + 2 * j;
                        const double d = at(copy, w, h, cy, cx) - c0;
                        // The weight falls with distance in cells and with the difference of the
                        // clear samples. With an intensity sigma of 0.05, a difference of about
                        // 205 gives 0.61. Both sigmas must be above zero here, since the centre
                        // cell would otherwise divide 0 by 0.
                        const double wt = std::exp(-(i * i + j * j) / (2 * sS * sS)) *
                                          std::exp(-(d * d) / (2 * sI * sI * 4095.0 * 4095.0));
                        sum += wt;
                        r += wt * (at(copy, w, h, cy, cx + 1) - r0);
                        g += wt * (at(copy, w, h, cy + 1, cx + 1) - g0);
                        b += wt * (at(copy, w, h, cy + 1, cx) - b0);
                    }
                I(y, x + 1) = int(r0 + r / sum);
                I(y + 1, x + 1) = int(g0 + g / sum);
                I(y + 1, x) = int(b0 + b / sum);
            }
    }

    void greenAtClear()
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!clearCellInRange(y, x))
                    continue;
                // Addresses the window by row and column with the clear sample at (4, 4), red at
                // its left and right, blue above and below, and green at the corners.
                auto A = [&](int r, int c) { return I(y - 4 + r, x - 4 + c); };
                // Activity along the row, as three absolute sums: second differences of clear,
                // second differences of blue, and first differences of red. Lines through the
                // centre count twice as much as those beside it. The shifts round down, so -3 >> 1
                // is -2 where a division would give -1; results match the filter to the bit only
                // if they stay shifts.
                int wh = std::abs(((2 * A(4, 4) - A(4, 2) - A(4, 6)) >> 1) + ((2 * A(2, 4) - A(2, 2) - A(2, 6)) >> 2) +
                                  ((2 * A(6, 4) - A(6, 2) - A(6, 6)) >> 2)) +
                         std::abs((2 * A(5, 4) + 2 * A(3, 4) - A(5, 2) - A(5, 6) - A(3, 2) - A(3, 6)) >> 1) +
                         std::abs(((A(4, 3) - A(4, 5)) >> 1) + ((A(2, 3) - A(2, 5)) >> 2) + ((A(6, 3) - A(6, 5)) >> 2));
                // The same measure down the columns, with red and blue changing places. The next
                // two follow the rising and the falling diagonal.
                int wv = std::abs(((2 * A(4, 4) - A(2, 4) - A(6, 4)) >> 1) + ((2 * A(4, 2) - A(2, 2) - A(6, 2)) >> 2) +
                                  ((2 * A(4, 6) - A(2, 6) - A(6, 6)) >> 2)) +
                         std::abs((2 * A(4, 5) + 2 * A(4, 3) - A(2, 5) - A(6, 5) - A(2, 3) - A(6, 3)) >> 1) +
                         std::abs(((A(3, 4) - A(5, 4)) >> 1) + ((A(3, 2) - A(5, 2)) >> 2) + ((A(3, 6) - A(5, 6)) >> 2));
                int wa = std::abs(((2 * A(4, 4) - A(2, 6) - A(6, 2)) >> 1) + ((2 * A(2, 2) - A(0, 4) - A(4, 0)) >> 2) +
                                  ((2 * A(6, 6) - A(4, 8) - A(8, 4)) >> 2)) +
                         std::abs((2 * A(5, 5) + 2 * A(3, 3) - A(7, 3) - A(3, 7) - A(1, 5) - A(5, 1)) >> 1) +
                         std::abs(((A(3, 5) - A(5, 3)) >> 1) + ((A(1, 3) - A(3, 1)) >> 2) + ((A(5, 7) - A(7, 5)) >> 2));
                int wd = std::abs(((2 * A(4, 4) - A(2, 2) - A(6, 6)) >> 1) + ((2 * A(2, 6) - A(0, 4) - A(4, 8)) >> 2) +
                                  ((2 * A(6, 2) - A(4, 0) - A(8, 4)) >> 2)) +
                         std::abs((2 * A(5, 3) + 2 * A(3, 5) - A(3, 1) - A(7, 5) - A(1, 3) - A(5, 7)) >> 1) +
                         std::abs(((A(3, 3) - A(5, 5)) >> 1) + ((A(1, 5) - A(3, 7)) >> 2) + ((A(5, 1) - A(7, 3)) >> 2));
                const int four = (A(3, 3) + A(3, 5) + A(5, 3) + A(5, 5)) >> 2;
                int c = 0, g = four;
                // A cell is flat when its four activities lie closer together than the threshold,
                // 409.5 for 0.1. The comparison is strict, so a threshold of 0 makes no cell flat.
                if (!(kFull * th > std::max({wh, wv, wa, wd}) - std::min({wh, wv, wa, wd}))) {
                    // The least active direction wins: 1 is the rising diagonal, 2 vertical, 3 the
                    // falling diagonal, 4 horizontal. Since the comparisons are strict, a tie goes
                    // to the one tested earlier, and between vertical and rising to rising.
                    int best = wv < wa ? wv : wa;
                    c = wv < wa ? 2 : 1;
                    if (wd < best) {
                        best = wd;
                        c = 3;
                    }
                    if (wh < best)
                        c = 4;
                    // Each estimate is a mean of green plus an eighth of a clear second
                    // difference. For the diagonals both run along the chosen direction; for 2 and
                    // 4 the second difference runs across it and all four greens are averaged.
                    const int est[5] = {0, ((A(3, 5) + A(5, 3)) >> 1) + ((2 * A(4, 4) - A(6, 2) - A(2, 6)) >> 3),
                                        ((2 * A(4, 4) - A(4, 2) - A(4, 6)) >> 3) + four,
                                        ((2 * A(4, 4) - A(2, 2) - A(6, 6)) >> 3) + ((A(3, 3) + A(5, 5)) >> 1),
                                        ((2 * A(4, 4) - A(2, 4) - A(6, 4)) >> 3) + four};
                    g = est[c];
                }
                G(y, x) = g;
                // The cell's own green goes over after filtering; until then grid holds the raw
                // sample.
                G(y + 1, x + 1) = I(y + 1, x + 1);
                // All four pixels of the cell share the direction, because triples looks it up at
                // the pixel it is making.
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        code[size_t(y + dy) * w + x + dx] = c;
            }
    }

    // Fills green at red and blue samples. Their four direct neighbours are clear or green, which
    // greenAtClear has set, so it must run first. As no value written here is read again in this
    // stage, working in place is harmless.
    void greenAtColour()
    {
        for (int y = 4; y <= h - 5; ++y)
            for (int x = 4; x <= w - 5; ++x) {
                const int t = type(x, y);
                if (t != 1 && t != 2)
                    continue;
                auto S = [&](int r, int c) { return I(y + r, x + c); };
                // Swaps row and column, so the one formula in act measures the columns as well.
                auto T = [&](int r, int c) { return I(y + c, x + r); };
                int lh = 2 * S(0, 0) - S(0, -2) - S(0, 2), lv = 2 * S(0, 0) - S(-2, 0) - S(2, 0);
                auto act = [](auto s, int l) {
                    // Adds the second differences through the sample and two lines to each side,
                    // those one line away, and the first differences of the other colour one and
                    // three lines away.
                    return std::abs((l >> 1) + ((2 * s(-2, 0) - s(-2, -2) - s(-2, 2)) >> 2) +
                                    ((2 * s(2, 0) - s(2, -2) - s(2, 2)) >> 2)) +
                           std::abs(((2 * s(-1, 0) - s(-1, -2) - s(-1, 2)) + (2 * s(1, 0) - s(1, -2) - s(1, 2))) >> 1) +
                           std::abs(((s(-1, -1) - s(-1, 1)) >> 2) + ((s(1, -1) - s(1, 1)) >> 2) +
                                    ((s(-3, -1) - s(-3, 1)) >> 2) + ((s(3, -1) - s(3, 1)) >> 2));
                };
                const int mh = act(S, lh), mv = act(T, lv);
                // When both activities are below the threshold, the four neighbours are averaged.
                // Otherwise the calmer direction gives the mean of two plus an eighth of the
                // sample's second difference, and a tie goes to the columns.
                int g;
                if (mh < kFull * th && mv < kFull * th)
                    g = (G(y, x - 1) + G(y, x + 1) + G(y - 1, x) + G(y + 1, x)) >> 2;
                else if (mh < mv)
                    g = ((G(y, x - 1) + G(y, x + 1)) >> 1) + (lh >> 3);
                else
                    g = ((G(y - 1, x) + G(y + 1, x)) >> 1) + (lv >> 3);
                G(y, x) = g;
            }
    }

    void triples()
    {
        // Pixels within four of an edge are skipped below and stay zero, which is the black
        // border.
        out.assign(size_t(w) * h * 3, 0);
        for (int y = 4; y < h - 4; ++y)
            for (int x = 4; x < w - 4; ++x) {
                // Steps back from the pixel to the clear sample of its cell: one row up for blue
                // and green, one column left for red and green.
                const int t = type(x, y), cy = y - (t >> 1), cx = x - (t & 1);
                // Stays 0 for cells whose clear sample lies outside the range of greenAtClear.
                // With phase 1, the pixel at x = 4 belongs to a clear sample at x = 3 and gets no
                // correction.
                const int d = code[size_t(y) * w + x];
                auto A = [&](int r, int c) { return I(cy - 4 + r, cx - 4 + c); };
                auto g = [&](int r, int c) { return G(cy - 4 + r, cx - 4 + c); };
                // Indexed by direction code as {row, column}. The step runs across the chosen
                // direction: code 2, vertical, steps two columns.
                const int off[5][2] = {{0, 0}, {2, 2}, {0, 2}, {2, -2}, {2, 0}};
                // A sixteenth of green's second difference, added to the interpolated colours
                // only.
                auto corr = [&](int r, int c) {
                    if (d == 0)
                        return 0;
                    const int dr = off[d][0], dc = off[d][1];
                    return (2 * g(r, c) - g(r + dr, c + dc) - g(r - dr, c - dc)) >> 4;
                };
                // Finds blue at a red sample, or red at a blue one, from the diagonal neighbours:
                // green here plus the mean of colour minus green there. Codes 1 and 3 use just the
                // two neighbours on their diagonal; the others use all four.
                auto diag = [&](int r, int c) {
                    const int gg = g(r, c);
                    if (d == 1)
                        return gg + ((A(r - 1, c + 1) + A(r + 1, c - 1)) >> 1) -
                               ((g(r - 1, c + 1) + g(r + 1, c - 1)) >> 1) + corr(r, c);
                    if (d == 3)
                        return gg + ((A(r - 1, c - 1) + A(r + 1, c + 1)) >> 1) -
                               ((g(r - 1, c - 1) + g(r + 1, c + 1)) >> 1) + corr(r, c);
                    const int sa = A(r - 1, c - 1) + A(r - 1, c + 1) + A(r + 1, c - 1) + A(r + 1, c + 1);
                    const int sg = g(r - 1, c - 1) + g(r - 1, c + 1) + g(r + 1, c - 1) + g(r + 1, c + 1);
                    return (sa >> 2) + gg - (sg >> 2) + corr(r, c);
                };
                int rgb[3];
                // Order red, green, blue. A colour that was measured at the pixel is taken as it
                // is, and the values are not clamped to 12 bits here.
                if (t == 0) {
                    rgb[1] = g(4, 4);
                    // Red lies left and right of a clear sample, blue above and below it. At a
                    // green sample the two change places, hence the exchanged offsets further
                    // down.
                    rgb[0] = g(4, 4) + ((A(4, 3) + A(4, 5) - g(4, 3) - g(4, 5)) >> 1) + corr(4, 4);
                    rgb[2] = g(4, 4) + ((A(3, 4) + A(5, 4) - g(3, 4) - g(5, 4)) >> 1) + corr(4, 4);
                } else if (t == 3) {
                    rgb[1] = g(5, 5);
                    rgb[2] = g(5, 5) + ((A(5, 4) + A(5, 6) - g(5, 4) - g(5, 6)) >> 1) + corr(5, 5);
                    rgb[0] = g(5, 5) + ((A(4, 5) + A(6, 5) - g(4, 5) - g(6, 5)) >> 1) + corr(5, 5);
                } else if (t == 1) {
                    rgb[0] = A(4, 5);
                    rgb[1] = g(4, 5);
                    rgb[2] = diag(4, 5);
                } else {
                    rgb[2] = A(5, 4);
                    rgb[1] = g(5, 4);
                    rgb[0] = diag(5, 4);
                }
                std::copy(rgb, rgb + 3, out.begin() + (ptrdiff_t(y) * w + x) * 3);
            }
    }

    void run()
    {
        // Taken before the filter, so green reads beyond the processed cells see raw samples. The
        // stages after this depend on each other in this order.
        grid = in;
        code.assign(in.size(), 0);
        denoise(in);
        greenAtClear();
        greenAtColour();
        triples();
    }
};

int textured(int x, int y)
{
    // Gives values from 0 to 3989, so some clear samples pass the brightness limit while none
    // exceeds 12 bits. The last term adds steps of 400 between blocks of 3 x 5 pixels, which gives
    // the direction choice edges to find.
    return (x * 37 + y * 91 + ((x * y) % 13) * 53 + ((x / 3 + y / 5) % 2) * 400) % 3990;
}

struct RgbcRig {
    int w, h, stride;
    Pipe pipe;
    std::vector<short> src;
    std::vector<unsigned char> dst;

    // Rounds the row step up to a multiple of 8, so a width of 25 gives 32. pipe is built from w,
    // h and stride and therefore has to be declared after them.
    RgbcRig(int width, int height, int phase, mi_image_types outType = MI_RGB48)
        : w(width), h(height), stride((width + 7) & ~7), pipe(w, h, stride, outType)
    {
        pipe.ctx.phase = phase;
        pipe.ctx.cfa = 3;
        pipe.ctx.clearWindowMode = 2;
        pipe.ctx.spatialSigma = 1.0;
        pipe.ctx.intensitySigma = 0.05;
        pipe.ctx.smoothThreshold = 0.1;
        src.assign(size_t(stride) * h, 0);
        dst = pipe.outputBuffer();
    }
    // Row first, unlike at48 of the pipe, which takes x before y.
    short &at(int y, int x) { return src[size_t(y) * stride + x]; }
    void fill(int (*value)(int, int))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(y, x) = short(value(x, y));
    }
    // Copies the frame without its row padding and takes the settings from the context. Call it
    // before run, which filters src in place.
    Reference reference() const
    {
        Reference r{w, h, pipe.ctx.phase, pipe.ctx.clearWindowMode, pipe.ctx.spatialSigma, pipe.ctx.intensitySigma,
                    pipe.ctx.smoothThreshold, {}, {}, {}, {}};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                r.in.push_back(src[size_t(y) * stride + x]);
        r.run();
        return r;
    }
    int run() { return pipe.run(MIP_DM_RGBC_STANDARD, src, dst); }
    // Reads the direction codes that the filter leaves in its work buffer, so a run has to come
    // first.
    short code(int y, int x) const { return static_cast<const short *>(pipe.ctx.clearWorkBuffer)[y * stride + x]; }
};

} // namespace

class RgbcDemosaic : public testing::TestWithParam<std::tuple<int, int, int>> {};

// On the scalar code and on every vector build the processor has: the vector
// colour filter sums in the scalar order and the green stages take the scalar
// integer steps, so all give the reference to the bit.
TEST_P(RgbcDemosaic, MatchesTheReference)
{
    const auto [phase, w, h] = GetParam();
    for (const VectorMode &mode : vectorModes()) {
        SCOPED_TRACE(mode.name);
        useVectorMode(mode);
        RgbcRig rig(w, h, phase);
        rig.fill(textured);
        // Clear samples in this stretch rise above the limit of 3890, so their cells skip the
        // colour filter while cells around them do not.
        for (int x = 6; x < 12; ++x)
            rig.at(7, x) = 4000; // bright clear samples keep their cells' colours
        const Reference ref = rig.reference();
        ASSERT_EQ(0, rig.run());
        // Counting the differences gives one message for each mode instead of thousands.
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    differ += rig.pipe.at48(rig.dst, x, y, c) != expected48(ref.out[(size_t(y) * w + x) * 3 + c]);
        EXPECT_EQ(0, differ);
        // The source must hold the filtered samples afterwards, equal to the reference, which
        // checks the first stage apart from the rest.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(ref.in[size_t(y) * w + x], rig.at(y, x)) << "filtered input at " << x << "," << y;
    }
    mm_ProcessorFeatures();
}

// Widths 25 and 45 are no multiple of 8 and leave a remainder for vector code. Together there are
// 48 cases.
INSTANTIATE_TEST_SUITE_P(PhasesAndSizes, RgbcDemosaic,
                         testing::Combine(testing::Values(0, 1, 2, 3), testing::Values(24, 25, 16, 45),
                                          testing::Values(20, 19, 16)));

TEST(RgbcDemosaicCases, UniformFrameIsGreyInsideABlackBorder)
{
    for (int phase = 0; phase < 4; ++phase) {
        RgbcRig rig(16, 16, phase);
        rig.fill([](int, int) { return 1000; });
        ASSERT_EQ(0, rig.run());
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(inside ? expected48(1000) : 0, rig.pipe.at48(rig.dst, x, y, c))
                        << phase << ": " << x << "," << y;
            }
    }
}

// A flat frame comes out flat at its own value, inside the black border, for
// every 12-bit value. On a flat frame every cell of the colour filter has the
// same weights, so what the filter makes of a value does not depend on the
// phase, the size, the output depth or the vector build: the sixteen
// configurations share the values out, each taking every residue mod 16
// (the 8-bit output shows a lost code only at multiples of 16) and the
// vector builds in turn, which keeps the sweep to seconds under the
// sanitizers; every configuration also takes the ends of the range and the
// values the filter is known to have lost.
using UniformCase = std::tuple<int, std::pair<int, int>, mi_image_types>;
class RgbcUniformFrame : public testing::TestWithParam<UniformCase> {};

TEST_P(RgbcUniformFrame, KeepsItsValueInside)
{
    const auto [phase, size, type] = GetParam();
    const auto [w, h] = size;
    // Numbers the configurations from 0 to 15: phase in the low two bits, then size, then output
    // depth.
    const int configuration = phase + 4 * (w == 25) + 8 * (type == MI_RGB48);
    std::vector<int> values{0, 5, 3889, kFull};
    // Out of 16 neighbouring values one falls to each configuration, and adding v / 16 moves it to
    // another residue in the next group. Configuration 0 gets 0, 31, 46 and so on, 256 values
    // besides the four fixed ones.
    for (int v = 0; v <= kFull; ++v)
        if ((v + v / 16) % 16 == configuration)
            values.push_back(v);
    const std::vector<VectorMode> modes = vectorModes();
    RgbcRig rig(w, h, phase, type);
    std::vector<std::string> changed; // per value, the first pixel that differs
    for (size_t n = 0; n < values.size(); ++n) {
        const int v = values[n];
        const VectorMode &mode = modes[n % modes.size()];
        useVectorMode(mode);
        // Refilled for each value because the run before has filtered the source in place.
        std::fill(rig.src.begin(), rig.src.end(), short(v));
        ASSERT_EQ(0, rig.run());
        // The 8-bit output drops the low four bits, so 4095 becomes 255.
        const int grey = type == MI_RGB48 ? expected48(v) : v >> 4;
        for (int i = 0; i < w * h * 3; ++i) {
            const int x = i / 3 % w, y = i / 3 / w, c = i % 3;
            const bool inside = x >= 4 && x < w - 4 && y >= 4 && y < h - 4;
            const int got = type == MI_RGB48 ? rig.pipe.at48(rig.dst, x, y, c)
                                             : rig.dst[size_t(y) * rig.pipe.out.bytesPerRow + 4 * x + c];
            if (got != (inside ? grey : 0)) {
                changed.push_back(std::to_string(v) + " gave " + std::to_string(got) + " at " + std::to_string(x) +
                                  "," + std::to_string(y) + " (" + mode.name + ")");
                break;
            }
        }
    }
    mm_ProcessorFeatures();
    // The message is evaluated only on failure, when the list has a first and a last entry.
    EXPECT_TRUE(changed.empty()) << changed.size() << " of " << values.size() << " values changed, the first "
                                 << changed.front() << ", the last " << changed.back();
}

INSTANTIATE_TEST_SUITE_P(EveryValue, RgbcUniformFrame,
                         testing::Combine(testing::Values(0, 1, 2, 3),
                                          testing::Values(std::pair{24, 20}, std::pair{25, 19}),
                                          testing::Values(MI_RGB32, MI_RGB48)));

TEST(RgbcDemosaicCases, NoFilteringForBrightClearOrAZeroWindow)
{
    // Two ways to switch the filter off: clear samples exactly at the limit, or a window of 0. In
    // phase 0 the clear samples have even x and y, so the check looks at the other three.
    for (int window : {2, 0}) {
        RgbcRig rig(24, 24, 0);
        rig.pipe.ctx.clearWindowMode = window;
        rig.fill(textured);
        if (window)
            for (int y = 0; y < 24; y += 2)
                for (int x = 0; x < 24; x += 2)
                    rig.at(y, x) = 3890;
        const std::vector<short> before = rig.src;
        ASSERT_EQ(0, rig.run());
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (x % 2 || y % 2) {
                    ASSERT_EQ(before[size_t(y) * rig.stride + x], rig.at(y, x)) << window << ": " << x << "," << y;
                }
    }
}

TEST(RgbcDemosaicCases, SmoothingThresholdDecidesFlatCells)
{
    // No spread lies below 0, so every cell gets a direction; with 1.0 the spread would have to
    // reach 4095, and the cells keep code 0.
    for (double th : {0.0, 1.0}) {
        RgbcRig rig(24, 24, 0);
        rig.pipe.ctx.smoothThreshold = th;
        rig.fill(textured);
        ASSERT_EQ(0, rig.run());
        for (int y = 4; y <= 24 - 5; y += 2)
            for (int x = 4; x <= 24 - 5; x += 2)
                EXPECT_EQ(th == 0, rig.code(y, x) != 0) << th << ": " << x << "," << y;
    }
}

TEST(RgbcDemosaicCases, SigmaZeroIsTheLimitOfTheWeights)
{
    RgbcRig limit(24, 24, 1), none(24, 24, 1);
    limit.fill(textured);
    none.fill(textured);
    // With no spatial spread only the centre cell has weight, and its differences from itself are
    // 0. The colours therefore stay as they are, just as with a window of 0.
    limit.pipe.ctx.spatialSigma = 0;
    none.pipe.ctx.clearWindowMode = 0;
    ASSERT_EQ(0, limit.run());
    ASSERT_EQ(0, none.run());
    EXPECT_EQ(none.dst, limit.dst) << "only the centre cell weighs";
    limit.pipe.ctx.spatialSigma = 1.0;
    limit.pipe.ctx.intensitySigma = 0;
    // Clear samples j cells across and i cells down differ by 14 * j + 26 * i, which is not 0 for
    // any other cell within two steps. The largest value is 460, so the remainder never wraps.
    limit.fill([](int x, int y) { return (x * 7 + y * 13) % 4000; }); // every clear sample differs from its neighbours
    none.fill([](int x, int y) { return (x * 7 + y * 13) % 4000; });
    ASSERT_EQ(0, limit.run());
    ASSERT_EQ(0, none.run());
    EXPECT_EQ(none.dst, limit.dst);
}

TEST(RgbcDemosaicCases, RefusesOtherMethodsAndNullArguments)
{
    RgbcRig rig(16, 16, 0);
    rig.fill(textured);
    const std::vector<unsigned char> untouched = rig.dst;
    auto *ctx = reinterpret_cast<mip_context *>(&rig.pipe.ctx);
    // 11 is refused with valid arguments, while the calls below use the accepted 12, so that the
    // null pointer is the cause of their refusal.
    EXPECT_EQ(1, InterpolationRgbcS12(ctx, &rig.pipe.in, rig.src.data(), &rig.pipe.out, rig.dst.data(), 11));
    EXPECT_EQ(1, InterpolationRgbcS12(nullptr, &rig.pipe.in, rig.src.data(), &rig.pipe.out, rig.dst.data(), 12));
    EXPECT_EQ(1, InterpolationRgbcS12(ctx, &rig.pipe.in, nullptr, &rig.pipe.out, rig.dst.data(), 12));
    EXPECT_EQ(untouched, rig.dst);
    rig.pipe.in.type = MI_BAYER_S12;
    EXPECT_EQ(0, InterpolationRgbcStandard(ctx, &rig.pipe.in, rig.src.data(), &rig.pipe.out, rig.dst.data()));
}
