// The clear-pixel chroma and luma noise reduction: its parameter record,
// dither generator and kernels against naive references, and whole frames.
#include "imageproc/mipalloc.h"
#include "imageproc/mipchromadenoise.h"
#include "imageproc/mipdenoise.h"
#include "vector_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Lets img_t results be held in a unique_ptr, which skips the deleter for null, so a failed filter
// call can be stored and then tested.
struct ImgDeleter {
    void operator()(img_t *im) const { img_free(im); }
};
using Img = std::unique_ptr<img_t, ImgDeleter>;

// Defaults of the chroma filter states: V1 .. V8.
constexpr double kDefaults[8] = {1.0, 0.04, 0.0, 0.34, 0.0, 0.028, 0.12, 0.05};

// Starts from a zeroed record and lets OrleskPlusFill derive the fields from the eight states, the
// flags and the frame size. The record is returned by value, so a test may overwrite single fields
// without touching another test's record.
OrleskPlusParam filled(int flags, int width = 640, int height = 480, const double *v = kDefaults)
{
    OrleskPlusParam p{};
    OrleskPlusFill(p, v, flags, width, height);
    return p;
}

// Deterministic texture between 1000 and 1599, different in each plane. For x = 2, y = 3, plane 1:
// 74 + 273 + 211 + 6 * 29 = 732, modulo 600 is 132, so the sample is 1132. The x * y term keeps
// the pattern from being a plain ramp.
int textured(int x, int y, int plane)
{
    return 1000 + ((x * 37 + y * 91 + plane * 211 + ((x * y) % 13) * 29) % 600);
}

// All samples lie well inside the 12-bit range, so clamping at 0 or 4095 is not exercised unless a
// test adds its own extremes.
Img texturedImage(int w, int h)
{
    Img im(img_create(w, h, 12, 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            im->c1[y][x] = (unsigned short)textured(x, y, 0);
            im->g[y][x] = short(textured(x, y, 1));
            im->c2[y][x] = (unsigned short)textured(x, y, 2);
        }
    return im;
}

} // namespace

TEST(ChromaDenoise, DitherGeneratorSteps)
{
    unsigned s = kDitherSeed;
    // Each value is the one before it shifted left by one, cut to 24 bits, with the feedback in
    // the lowest bit: 0x642CA8 doubled is 0xC85950, and a feedback of 1 gives 0xC85951. The
    // reference filters step the same generator, so an error here would show up in them as well.
    const unsigned expected[3] = {0x642CA8, 0xC85951, 0x90B2A3};
    for (unsigned e : expected) {
        s = lfsr24(s);
        EXPECT_EQ(e, s);
    }
}

namespace {

// One row of the table below. The pointer to member picks the record field to check, so a single
// test body serves all rows.
struct FieldCase {
    const char *name;
    double v8;
    double v5;
    int flags;
    int OrleskPlusParam::*field;
    int expected;
};

} // namespace

class ChromaDenoiseRecord : public testing::TestWithParam<FieldCase> {};

TEST_P(ChromaDenoiseRecord, FieldTakesItsValue)
{
    const FieldCase &c = GetParam();
    double v[8];
    std::copy(kDefaults, kDefaults + 8, v);
    // States are counted from one and the array from zero: V8 sits at index 7 and V5 at index 4.
    // The other states keep their defaults.
    v[7] = c.v8;
    v[4] = c.v5;
    const OrleskPlusParam p = filled(c.flags, 640, 480, v);
    EXPECT_EQ(c.expected, p.*c.field);
}

// Flag 1 opens the windows (firMaxWindow 0 becomes 7), flag 2 replaces the recursive filter's base
// nibbles 0xFFFF, and flag 4 turns on detail and sharpening. With V8 at zero the low-light
// threshold and slope are zero, while a huge V8 must saturate at INT_MAX instead of overflowing
// the conversion. The names become test names and so must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, ChromaDenoiseRecord,
    testing::Values(FieldCase{"NoLowLightFloor", 0, 0, 3, &OrleskPlusParam::lowLightFloor, 255},
                    FieldCase{"NoLowLightSlope", 0, 0, 3, &OrleskPlusParam::lowLightSlope, 0},
                    FieldCase{"NoLowLightThreshold", 0, 0, 3, &OrleskPlusParam::lowLightThreshold, 0},
                    FieldCase{"LowLightFloor", 0.05, 0, 3, &OrleskPlusParam::lowLightFloor, 30},
                    FieldCase{"LowLightSlope", 0.05, 0, 3, &OrleskPlusParam::lowLightSlope, 50},
                    FieldCase{"Offset1", 0.05, 0, 3, &OrleskPlusParam::offset1, -25},
                    FieldCase{"Offset1Zero", 0, 0, 3, &OrleskPlusParam::offset1, 0},
                    FieldCase{"RowBaseOff", 0.05, 0, 0, &OrleskPlusParam::iirRowBase, 0xFFFF},
                    FieldCase{"PlaneBaseOff", 0.05, 0, 0, &OrleskPlusParam::iir2dBase, 0xFFFF},
                    FieldCase{"RowBaseOn", 0.05, 0, 2, &OrleskPlusParam::iirRowBase, 0x4AFF},
                    FieldCase{"PlaneBaseOn", 0.05, 0, 2, &OrleskPlusParam::iir2dBase, 0x249E},
                    FieldCase{"MaxWindowOff", 0.05, 0, 0, &OrleskPlusParam::firMaxWindow, 0},
                    FieldCase{"MinWindowOn", 0.05, 0, 1, &OrleskPlusParam::firMinWindow, 1},
                    FieldCase{"MaxWindowOn", 0.05, 0, 1, &OrleskPlusParam::firMaxWindow, 7},
                    FieldCase{"DetailOff", 0.05, 0, 3, &OrleskPlusParam::detailAbs, 4095},
                    FieldCase{"DetailOn", 0.05, 0, 4, &OrleskPlusParam::detailRel, 8},
                    FieldCase{"SharpenOn", 0.05, 0, 4, &OrleskPlusParam::sharpenGain, 24},
                    FieldCase{"CornerGain", 0.05, 0.01, 3, &OrleskPlusParam::firCornerGain, 32},
                    FieldCase{"SmallCornerGain", 0.05, 0.001, 3, &OrleskPlusParam::firCornerGain, 52},
                    FieldCase{"SmallCornerShift", 0.05, 0.001, 3, &OrleskPlusParam::firCornerShift, 4},
                    FieldCase{"NoCornerShift", 0.05, 0, 3, &OrleskPlusParam::firCornerShift, 7},
                    FieldCase{"HugeLowLightSaturates", 1e12, 0, 3, &OrleskPlusParam::lowLightThreshold, INT_MAX},
                    FieldCase{"CentreX", 0.05, 0, 3, &OrleskPlusParam::centreX, 320}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// Turns an excess a into a weight from 0 to 16. A larger n gives a steeper curve: every second
// step halves the shift's divisor and an odd n adds a factor of 1.5. With a = 40 and n = 5 it is
// 60 >> 5 = 1; with n = 12 it is 40 >> 1 = 20, capped at 16. n must stay within 0 to 15, or the
// shift count turns negative. A negative a ends as 0.
int refCurve(int a, int n)
{
    if (n == 0)
        return 0;
    if (n % 2)
        a = a * 3 / 2;
    a = a >> (7 - n / 2);
    return a < 0 ? 0 : a > 16 ? 16 : a;
}

// One step of the recursive filter: the state s moves towards the input by k sixteenths. Curve g
// weighs the change of the colour differences beyond e, curve f the change of luma beyond d, and
// the larger one is added to the base weight h, so real edges are followed faster than noise.
void refCalcIir(int s[3], const int in[3], int d, int e, int f, int g, int h, int l, unsigned dither)
{
    // s and in: G, C2, C1
    const int c = ((std::abs((s[0] - in[0]) - (s[1] - in[1])) + std::abs((s[0] - in[0]) - (s[2] - in[2]))) / 2 - e) >> 2;
    const int A = refCurve(c, g), B = refCurve((std::abs(in[0] - s[0]) - d) >> 2, f);
    h += std::max(A, B);
    // When the state is less coloured than the input, and weakly coloured measured against e * l /
    // 16, the base weight is roughly halved. With base 5 and curve maximum 2, h goes from 7 to 2 +
    // max(3, 2) = 5. An l of 15 drops the threshold but not the comparison with the input.
    const int own = std::abs(s[2] - s[0]) + std::abs(s[1] - s[0]);
    const int input = std::abs(in[2] - in[0]) + std::abs(in[1] - in[0]);
    if (own < input && (own < (e * l) / 16 || l == 15))
        h = std::max(A, B) + std::max(h / 2, std::max(A, B));
    // At least 1, so the state cannot freeze, and at most 16, where the input is taken over
    // completely.
    const int k = std::min(16, std::max(1, h));
    for (int i = 0; i < 3; ++i) {
        const int x = (in[i] - s[i]) * k;
        int step = x >> 4;
        // The fraction lost by the shift is rounded up with matching probability. A difference of
        // 5 with k = 3 gives x = 15 and step 0, and 15 of the 16 dither values add 1. Without
        // this, small differences would never move the state. All three channels share one dither
        // value.
        if (int(dither % 16) < (x & 15) && x < 65520)
            step += 1;
        s[i] = std::min(4095, std::max(0, s[i] + step));
    }
}

} // namespace

TEST(ChromaDenoise, RecursiveStepMatchesTheReference)
{
    // Differences are counted and asserted once, so a systematic error gives one message instead
    // of thousands.
    int differ = 0, cases = 0;
    unsigned dither = kDitherSeed;
    const int states[4][3] = {{1000, 1100, 900}, {2000, 2000, 2000}, {0, 4095, 30}, {3000, 2500, 3500}};
    const int inputs[4][3] = {{1040, 1300, 700}, {1990, 2010, 2100}, {4095, 0, 4095}, {3000, 2400, 3600}};
    for (const auto &st : states)
        for (const auto &in : inputs)
            for (int f : {0, 5, 10})
                for (int g : {0, 6, 15})
                    for (int h : {1, 5, 16})
                        for (int l : {0, 7, 15})
                            for (int d : {0, 30}) {
                                int ref[3] = {st[0], st[1], st[2]};
                                int G = st[0], C2 = st[1], C1 = st[2];
                                refCalcIir(ref, in, d, d + 10, f, g, h, l, dither);
                                calc_iir(G, C2, C1, in[0], in[1], in[2], d, d + 10, f, g, h, l, dither);
                                differ += G != ref[0] || C2 != ref[1] || C1 != ref[2];
                                ++cases;
                                // The step uses the low four bits of the dither, so advancing it
                                // in each case varies the rounding as well.
                                dither = lfsr24(dither);
                            }
    EXPECT_EQ(0, differ) << "of " << cases;
}

class ChromaDenoiseSizes : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ChromaDenoiseSizes, UpscaleMatchesTheReference)
{
    // Only samples with even row and column are read as input. The reference is computed
    // completely before the call, because upscale_2x overwrites the plane in place.
    const auto [w, h] = GetParam();
    Img im = texturedImage(w, h);
    std::vector<int> ref(size_t(w) * h);
    // The last even row and column, which stand in for a missing neighbour: height 12 gives 10,
    // height 13 gives 12. For row 11 of 12 both neighbours are therefore row 10 and its value is
    // repeated.
    const int lastRow = (h - 1) / 2 * 2, lastCol = (w - 1) / 2 * 2;
    auto even = [&](int y, int x) { return int(im->g[y][x]); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The vertical mean comes first, then the horizontal mean of two such results. Each is
            // rounded up at a half, so a single four-sample mean would differ by one in places.
            auto column = [&](int c) {
                if (y % 2 == 0)
                    return even(y, c);
                return (even(y - 1, c) + even(y + 1 < h ? y + 1 : lastRow, c) + 1) / 2;
            };
            ref[size_t(y) * w + x] = x % 2 == 0 ? column(x) : (column(x - 1) + column(x + 1 < w ? x + 1 : lastCol) + 1) / 2;
        }
    EXPECT_EQ(w, upscale_2x(im.get()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(ref[size_t(y) * w + x], im->g[y][x]) << x << "," << y;
}

namespace {

// Plain one-pixel version of the luma filter: pick an axis, limit impulses with a median, average
// sixteen directional samples robustly, sharpen, then dither. It reads up to three samples away in
// each direction.
int refLuma(const img_t &im, int y, int x, const OrleskPlusParam &p, unsigned dither)
{
    // Coordinates are clamped to the image, so border samples repeat outwards and even a 1x1 image
    // can be filtered.
    auto P = [&](int dy, int dx) {
        return int(im.g[std::clamp(y + dy, 0, im.height - 1)][std::clamp(x + dx, 0, im.width - 1)]);
    };
    const int c = P(0, 0);
    // E, NE, N, NW, W, SW, S, SE
    const int dir[8][2] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}};
    int v[16], p1[8], pair[8];
    // Each principal direction gives a weighted mean of its samples at distances 1, 2 and 3, with
    // weights 3, 3 and 2 out of 8. The first sample and the sum of the first two are kept for the
    // axis choice and the median.
    for (int i = 0; i < 8; ++i) {
        const int a = P(dir[i][0], dir[i][1]), b = P(2 * dir[i][0], 2 * dir[i][1]), e = P(3 * dir[i][0], 3 * dir[i][1]);
        p1[i] = a;
        pair[i] = a + b;
        v[i] = (3 * a + 3 * b + 2 * e) >> 3;
    }
    // between each principal direction and the next: b, then the two e samples
    const int half[8][6] = {{-1, 2, -1, 3, -2, 3}, {-2, 1, -3, 1, -3, 2},  {-2, -1, -3, -1, -3, -2},
                            {-1, -2, -1, -3, -2, -3}, {1, -2, 1, -3, 2, -3}, {2, -1, 3, -1, 3, -2},
                            {2, 1, 3, 1, 3, 2},     {1, 2, 1, 3, 2, 3}};
    // The eight directions in between have no sample at distance 1, so the mean of the two
    // neighbouring principal ones takes its place. The index wraps, so the last entry lies between
    // SE and E.
    for (int i = 0; i < 8; ++i) {
        const int *o = half[i];
        const int a = (p1[i] + p1[(i + 1) % 8]) / 2, b = P(o[0], o[1]), e = (P(o[2], o[3]) + P(o[4], o[5])) >> 1;
        v[8 + i] = (3 * a + 3 * b + 2 * e) >> 3;
    }
    // Entries i and i + 4 are opposite directions, so four axes are compared by how far the two
    // sides lie from the centre. The strict comparison keeps the first axis on a tie, in the order
    // E, NE, N, NW; another order would change the result on flat areas with ties.
    int axis = 0, least = INT_MAX;
    for (int i = 0; i < 4; ++i) {
        const int dev = (std::abs(c - pair[i] / 2) + std::abs(c - pair[i + 4] / 2)) / 2;
        if (dev < least) {
            least = dev;
            axis = i;
        }
    }
    // Median of the centre and its two neighbours along the chosen axis: on a line or edge the
    // centre survives, while a lone impulse is replaced.
    int three[3] = {p1[axis], p1[axis + 4], c};
    std::sort(three, three + 3);
    const int M = three[1];
    const int O = std::clamp(c * p.medianRel / 256 + p.medianAbs, 0, 4095);
    // The move towards the median is taken in full up to O and shrinks beyond it. With a distance
    // of 50, O = 40 and a ramp of 16 it is 40 - 10 = 30; a far larger distance gives 0, so strong
    // detail is left alone.
    int P2 = std::abs(M - c);
    if (P2 > O)
        P2 = std::max(0, O - ((P2 - O) * p.medianRamp >> 4));
    const int cm = M > c ? c + P2 : c - P2;
    const int R = std::clamp((cm * p.smoothRRel >> 8) + p.smoothRAbs, 0, 4095);
    const int Q = std::clamp((cm * p.smoothQRel >> 8) + p.smoothQAbs, 0, 4095);
    const int T[17] = {31, 33, 35, 38, 41, 45, 49, 54, 60, 68, 79, 93, 114, 146, 205, 341, 511};
    int sum = 0, excluded = 0, all = 0;
    for (int s : v) {
        all += s;
        const int u = std::abs(s - cm);
        // Influence of a sample at distance u from the centre. With Q = 40 and R = 20 a distance
        // of 10 counts 10, 30 counts 20, 50 counts 10 and 60 counts nothing, so samples across an
        // edge do not pull the mean.
        int part = u >= Q + R ? 0 : u > Q ? Q + R - u : std::min(R, u);
        // Counted in halves: 2 for a sample without influence, 1 for one on the falling slope.
        // Sixteen samples give at most 32, so the index excluded / 2 stays within the 17 entries
        // of T.
        excluded += u >= Q + R ? 2 : u > Q ? 1 : 0;
        sum += s < cm ? -part : part;
    }
    // T replaces a division by the number of contributing samples: the scale grows from 31 / 512
    // with none excluded to 511 / 512 with all excluded. Adding 256 rounds the shift by 9.
    const int S = cm + ((sum * T[excluded / 2] + 256) >> 9);
    const int lim = std::clamp((cm * p.detailRel >> 8) + p.detailAbs, 0, 4095);
    // The original centre returns as far as the detail limit allows, so the smoothed value S
    // differs from the output base by at most lim.
    const int base = std::min(std::max(c, S - lim), S + lim);
    // Difference between the pixel and the rounded mean of all sixteen samples, the detail signal
    // that the sharpening scales.
    const int V = base - ((all + 8) >> 4);
    // Detail below the coring is not amplified; above it the factor ramps up to 255. With V = 100,
    // the full factor and a gain of 24 the addition is 612000 >> 14 = 37.
    const int t = std::abs(V) < p.sharpenCoring
                      ? 0
                      : (V * std::min(255, (std::abs(V) - p.sharpenCoring) * p.sharpenRamp >> 4) * p.sharpenGain) >> 14;
    // The bound is kept from going negative, otherwise the lower limit in the next line would
    // exceed the upper one.
    const int o = std::max(0, (S * p.overshootRel >> 8) + p.overshootAbs);
    int out = std::min(std::max(base + t, base - o), base + o);
    // Bit 15 of the generator gives the sign and the masked low bits the size, so a mask of 3 adds
    // between -3 and 3. The final clamp must follow, since dither can leave the 12-bit range.
    out += (dither & 0x8000) ? -int(dither & unsigned(p.ditherMask)) : int(dither & unsigned(p.ditherMask));
    return std::clamp(out, 0, 4095);
}

} // namespace

TEST_P(ChromaDenoiseSizes, LumaMatchesTheReference)
{
    const auto [w, h] = GetParam();
    Img im = texturedImage(w, h);
    // One impulse in every third row, so that the median branch has something to correct.
    for (int y = 0; y < h; y += 3)
        im->g[y][(y * 7) % w] = 3900; // impulses
    for (int flags : {3, 7}) {
        OrleskPlusParam p = filled(flags);
        // A nonzero mask makes the dither visible, so the order in which pixels draw from the
        // generator is checked too.
        p.ditherMask = 3;
        Img out(ydensh(im.get(), nullptr, nullptr, &p));
        ASSERT_TRUE(out);
        EXPECT_EQ(im->format | 1, out->format);
        // The sequence starts anew for each image and advances once per pixel in raster order. The
        // filtered luma is expected in plane c2, not in g.
        unsigned dither = kDitherSeed;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(refLuma(*im, y, x, p, dither), out->c2[y][x]) << flags << ": " << x << "," << y;
                dither = lfsr24(dither);
            }
    }
}

TEST_P(ChromaDenoiseSizes, LumaMixMatchesTheReference)
{
    const auto [w, h] = GetParam();
    // ymix takes the filtered luma from plane c2 of the second image, the same plane that ydensh
    // writes. The loop below places it within 40 of the colour image's own luma.
    Img colour = texturedImage(w, h), luma = texturedImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            luma->c2[y][x] = (unsigned short)std::clamp(colour->g[y][x] + ((x * 13 + y * 7) % 81) - 40, 0, 4095);
    // ymix changes its first argument in place, so the expected planes are computed from the
    // colour image before the call.
    Img expected(img_copy(colour.get()));
    OrleskPlusParam p = filled(3);
    p.mixStrength = 12;
    p.mixAbsLimit = 20;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int e = colour->c1[y][x], l = colour->g[y][x], f = colour->c2[y][x];
            int g = luma->c2[y][x];
            // The filtered luma moves back towards the unfiltered one by mixStrength / 32 of the
            // limited difference. With strength 12 a limited difference of 20 gives 240 >> 5 = 7.
            const int lim = p.mixAbsLimit + (p.mixRelLimit * g >> 5);
            g = std::clamp(g + (p.mixStrength * std::clamp(l - g, -lim, lim) >> 5), 0, 4095);
            const int m = std::abs(l - g);
            // Weight of the luma change, at most 16. A luma of zero takes the maximum directly,
            // since it cannot be the divisor.
            const int o = g > 0 ? std::min(16, p.mixRatio * 16 * m / g) : 16;
            // The floor keeps the divisor of the next line from becoming small in dark pixels,
            // where the chroma boost would otherwise explode.
            const int lf = std::max(l, p.mixFloor);
            // Relative luma change in 1/256, rounded, capped at 511 and signed by its direction.
            // With lf = 1000, a change of 40 and o = 16 it is (500 + 10240) / 1000 = 10.
            const int t = std::min(511, ((lf >> 1) + m * o * 16) / lf) * (g < l ? -1 : 1);
            expected->g[y][x] = short(g);
            // The colour keeps its distance from luma, e - l, and that distance is scaled by 1 + t
            // / 256. Brightened pixels thus gain colour and darkened ones lose it.
            expected->c1[y][x] = (unsigned short)std::clamp(g + e - l + ((t * (e - l) + 128) >> 8), 0, 4095);
            expected->c2[y][x] = (unsigned short)std::clamp(g + f - l + ((t * (f - l) + 128) >> 8), 0, 4095);
        }
    ymix(colour.get(), luma.get(), &p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(expected->g[y][x], colour->g[y][x]);
            ASSERT_EQ(expected->c1[y][x], colour->c1[y][x]) << x << "," << y;
            ASSERT_EQ(expected->c2[y][x], colour->c2[y][x]) << x << "," << y;
        }
}

// Even and odd sizes, a height with a single full step between even rows, and one pixel, where all
// neighbours are the pixel itself.
INSTANTIATE_TEST_SUITE_P(EvenAndOdd, ChromaDenoiseSizes,
                         testing::Values(std::pair{16, 12}, std::pair{17, 13}, std::pair{9, 4}, std::pair{1, 1}));

namespace {

// Luma parameter records: the defaults, every field at its largest and at
// zero, and a negative overshoot bound.
std::vector<OrleskPlusParam> lumaParamSets()
{
    std::vector<OrleskPlusParam> sets{filled(3), filled(7)};
    OrleskPlusParam most = filled(3), least = filled(3);
    // 0x3fff lies above the 12-bit range, so the limits that are clamped to 4095 reach their
    // clamp.
    for (int *f : {&most.detailAbs, &most.medianAbs, &most.smoothRAbs, &most.smoothQAbs, &most.sharpenCoring,
                   &most.ditherMask, &most.detailRel, &most.medianRel, &most.medianRamp, &most.smoothRRel,
                   &most.smoothQRel, &most.sharpenRamp, &most.sharpenGain, &most.overshootRel, &most.overshootAbs})
        *f = 0x3fff;
    for (int *f : {&least.detailAbs, &least.medianAbs, &least.smoothRAbs, &least.smoothQAbs, &least.sharpenCoring,
                   &least.ditherMask, &least.detailRel, &least.medianRel, &least.medianRamp, &least.smoothRRel,
                   &least.smoothQRel, &least.sharpenRamp, &least.sharpenGain, &least.overshootRel,
                   &least.overshootAbs})
        *f = 0;
    // Copied after the loop has filled the largest values. Zero coring then lets even the smallest
    // detail through to the sharpening.
    OrleskPlusParam sharp = most;
    sharp.sharpenCoring = 0;
    sharp.overshootAbs = -200;
    sets.insert(sets.end(), {most, least, sharp});
    return sets;
}

// Textured with impulses, full-range noise, and a 0 / 4095 checkerboard.
Img lumaInput(int kind, int w, int h)
{
    Img im = texturedImage(w, h);
    // A fixed seed gives the same picture on each run and for each vector mode. Unsigned
    // arithmetic wraps by definition, and the samples use bits from 8 upwards because the lowest
    // bits of such a generator repeat after a few steps.
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            if (kind == 0 && (x * 5 + y * 3) % 11 == 0)
                im->g[y][x] = short((x + y) % 2 ? 4095 : 0);
            else if (kind == 1)
                im->g[y][x] = short((seed >> 8) % 4096);
            else if (kind == 2)
                im->g[y][x] = short((x + y) % 2 ? 4095 : 0);
        }
    return im;
}

class LumaLanes : public testing::TestWithParam<std::pair<int, int>> {};

} // namespace

// The first vector mode supplies the reference and the others must match it exactly, dither
// included. LumaMatchesTheReference checks the arithmetic itself; here only agreement counts,
// which allows extreme parameters.
TEST_P(LumaLanes, VectorAndScalarPathsAgree)
{
    const auto [w, h] = GetParam();
    const std::vector<VectorMode> modes = vectorModes();
    const std::vector<OrleskPlusParam> sets = lumaParamSets();
    for (int kind = 0; kind < 3; ++kind)
        for (size_t set = 0; set < sets.size(); ++set) {
            SCOPED_TRACE(testing::Message() << "input " << kind << ", parameters " << set);
            Img im = lumaInput(kind, w, h);
            std::vector<Img> out;
            for (const VectorMode &mode : modes) {
                useVectorMode(mode);
                // A fresh copy for each mode, since the filter receives a writable pointer and
                // must not influence the next run.
                OrleskPlusParam p = sets[set];
                out.emplace_back(ydensh(im.get(), nullptr, nullptr, &p));
                ASSERT_TRUE(out.back());
            }
            // Comparison starts at the second mode, so with a single available mode only the calls
            // themselves are checked.
            for (size_t m = 1; m < modes.size(); ++m)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(out[0]->c2[y][x], out[m]->c2[y][x]) << modes[m].name << " at " << x << "," << y;
        }
    // The mode is chosen outside the filter's arguments and outlives the loop, so the processor
    // features are set up again once the comparisons are done.
    mm_ProcessorFeatures();
}

// Widths around and between typical lane counts, so that full vectors, leftovers and images
// narrower than the filter's reach all occur.
INSTANTIATE_TEST_SUITE_P(Sizes, LumaLanes,
                         testing::Values(std::pair{1, 1}, std::pair{7, 7}, std::pair{10, 9}, std::pair{11, 8},
                                         std::pair{13, 13}, std::pair{33, 7}, std::pair{7, 33}, std::pair{64, 5},
                                         std::pair{45, 8}));

namespace {

// Parameter records for the windowed filter: the defaults with windows, a
// strong low-light term, every field at its largest and at its smallest, and
// a large window offset with a wide minimum.
std::vector<OrleskPlusParam> firParamSets(int w, int h)
{
    // Raises V3, V5 and V8 above the defaults; V8 drives the low-light term and V5 the corner
    // term.
    const double lowLight[8] = {1.0, 0.04, 0.5, 0.34, 0.9, 0.028, 0.12, 0.9};
    std::vector<OrleskPlusParam> sets{filled(1, w, h), filled(1, w, h, lowLight)};
    OrleskPlusParam most = filled(1, w, h), least = filled(1, w, h);
    for (int *f : {&most.firChromaAbs, &most.firCornerGain, &most.firCornerShift, &most.firChromaRel,
                   &most.firLumaAbs, &most.firLumaRel, &most.firMaxWindow, &most.firMinWindow,
                   &most.lowLightThreshold, &most.lowLightFloor, &most.lowLightSlope, &most.windowCountThreshold,
                   &most.windowCountSlope, &most.mix[0], &most.mix[1], &most.mix[2], &most.mix[3], &most.mix[4],
                   &most.mix[5]})
        *f = 0xffff;
    // Window sizes, shifts and the mix entries are not in this list and keep the values that
    // OrleskPlusFill gave them.
    for (int *f : {&least.firChromaAbs, &least.firCornerGain, &least.firChromaRel, &least.firLumaAbs,
                   &least.firLumaRel, &least.lowLightFloor, &least.windowCountThreshold})
        *f = 0;
    OrleskPlusParam wide = filled(1, w, h);
    wide.firWindowOffset = 3;
    wide.firMinWindow = 2;
    wide.offset1 = -128;
    wide.offset3 = 127;
    sets.insert(sets.end(), {most, least, wide});
    return sets;
}

// Textured, 12-bit noise, or full-range noise in every plane (as 16-bit
// planes, so that no output is clamped).
Img firInput(int kind, int w, int h)
{
    Img im = texturedImage(w, h);
    // Must be set before filtering: with the depth left at 12 the full-range samples would be
    // clamped and differences between the modes could vanish.
    if (kind == 2)
        im->depth = 16;
    unsigned seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int y = 0; y < h && kind > 0; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned range = kind == 1 ? 4096 : 65536;
            im->c1[y][x] = (unsigned short)(next() % range);
            im->c2[y][x] = (unsigned short)(next() % range);
            // The g plane is signed, so the full range is shifted by 32768 to span -32768 to
            // 32767, while c1 and c2 are unsigned. Separate statements fix the order in which the
            // planes draw from the generator.
            im->g[y][x] = short(kind == 1 ? int(next() % range) : int(next() % range) - 32768);
        }
    return im;
}

// The first differing sample of the three planes, if any.
void expectSamePlanes(const img_t &a, const img_t &b)
{
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            ASSERT_EQ(a.g[y][x], b.g[y][x]) << x << "," << y;
            ASSERT_EQ(a.c1[y][x], b.c1[y][x]) << x << "," << y;
            ASSERT_EQ(a.c2[y][x], b.c2[y][x]) << x << "," << y;
        }
}

class FirLanes : public testing::TestWithParam<std::pair<int, int>> {};

} // namespace

TEST_P(FirLanes, VectorAndScalarPathsAgree)
{
    const auto [w, h] = GetParam();
    const std::vector<VectorMode> modes = vectorModes();
    const std::vector<OrleskPlusParam> sets = firParamSets(w, h);
    for (int kind = 0; kind < 3; ++kind)
        for (size_t set = 0; set < sets.size(); ++set)
            for (int xOffset : {0, 37}) {
                SCOPED_TRACE(testing::Message() << "input " << kind << ", parameters " << set << ", offset " << xOffset);
                Img im = firInput(kind, w, h);
                // The filter fills a second image with per-pixel classes, which the recursive
                // filter takes as input, so it has to agree between the modes just like the
                // planes.
                std::vector<Img> out, classes;
                for (const VectorMode &mode : modes) {
                    useVectorMode(mode);
                    OrleskPlusParam p = sets[set];
                    classes.emplace_back(img_create(w, h, 2, 0));
                    // A nonzero, odd column offset checks that position-dependent terms agree as
                    // well when the image does not start at column 0.
                    out.emplace_back(chroma_den_fir(im.get(), classes.back().get(), &p, xOffset));
                    ASSERT_TRUE(out.back());
                }
                for (size_t m = 1; m < modes.size(); ++m) {
                    SCOPED_TRACE(modes[m].name);
                    expectSamePlanes(*out[0], *out[m]);
                    expectSamePlanes(*classes[0], *classes[m]);
                }
            }
    mm_ProcessorFeatures();
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirLanes,
                         testing::Values(std::pair{1, 1}, std::pair{9, 7}, std::pair{20, 16}, std::pair{33, 11},
                                         std::pair{47, 9}, std::pair{80, 14}));

class MixLanes : public testing::TestWithParam<int> {};

// Full-range planes reach both divisions' extremes; ratio 63 and floor 0
// take the branches without a division.
TEST_P(MixLanes, VectorAndScalarPathsAgree)
{
    const int w = GetParam(), h = 3;
    const std::vector<VectorMode> modes = vectorModes();
    OrleskPlusParam usual = filled(3), most = filled(3), least = filled(3), noRatio = filled(3);
    usual.mixStrength = 12;
    usual.mixAbsLimit = 20;
    // Fields far beyond their working range reach the caps inside the mix, such as the weight of
    // 16 and the boost of 511.
    for (int *f : {&most.mixAbsLimit, &most.mixRelLimit, &most.mixStrength, &most.mixRatio, &most.mixFloor})
        *f = 0xffff;
    for (int *f : {&least.mixAbsLimit, &least.mixRelLimit, &least.mixStrength, &least.mixRatio, &least.mixFloor})
        *f = 0;
    noRatio.mixRatio = 63;
    for (int kind = 0; kind < 3; ++kind)
        for (const OrleskPlusParam &set : {usual, most, least, noRatio}) {
            SCOPED_TRACE(testing::Message() << "input " << kind << ", ratio " << set.mixRatio);
            // The kinds run in opposite directions, so textured colour meets full-range luma and
            // the reverse, which gives large luma changes in both directions.
            const Img colour = firInput(kind, w, h), luma = firInput(2 - kind, w, h);
            std::vector<Img> out;
            for (const VectorMode &mode : modes) {
                useVectorMode(mode);
                OrleskPlusParam p = set;
                // ymix works in place, so each mode needs its own copy of the colour image.
                out.emplace_back(img_copy(colour.get()));
                ymix(out.back().get(), luma.get(), &p);
            }
            for (size_t m = 1; m < modes.size(); ++m) {
                SCOPED_TRACE(modes[m].name);
                expectSamePlanes(*out[0], *out[m]);
            }
        }
    mm_ProcessorFeatures();
}

INSTANTIATE_TEST_SUITE_P(Widths, MixLanes, testing::Values(1, 5, 17, 45));

namespace {

// The recursive filter cell by cell in raster order: the 2-D pass from the
// row two above (blended by the pre-blend nibble of the row), then the row
// pass, each on one dither sequence. For records whose fields are in range.
Img refIir(const img_t &in, const img_t &classes, const int *seam, const OrleskPlusParam &p)
{
    Img out(img_copy(&in));
    // Returns hexadecimal digit k, counted from the lowest: for 0x3A5C1 digit 0 is 1 and digit 4
    // is 3.
    auto nib = [](int field, int k) { return (field >> (4 * k)) & 15; };
    // One filter step for either pass; twoD selects the set of fields. Thresholds grow with the
    // luma of the state and are scaled by the class digit in eighths. The base digit plus one
    // gives a weight from 1 to 16.
    auto step = [&](bool twoD, int y, int x, int s[3], const int input[3], unsigned dither) {
        // Classes 0 to 3 select their own digit. Class 3 with a second class of 3 counts as 4, and
        // larger values are capped at 4.
        const int c1 = classes.c1[y][x], k = c1 == 3 && classes.c2[y][x] == 3 ? 4 : std::min(c1, 4);
        const int abs = twoD ? p.iir2dAbs : p.iirRowAbs, rel = twoD ? p.iir2dRel : p.iirRowRel;
        const int v = ((s[0] * rel) >> 10) + abs;
        calc_iir(s[0], s[1], s[2], input[0], input[1], input[2],
                 (v * nib(twoD ? p.iir2dLumaDist : p.iirRowLumaDist, k)) >> 3,
                 (v * nib(twoD ? p.iir2dChromaDist : p.iirRowChromaDist, k)) >> 3,
                 nib(twoD ? p.iir2dLumaCurve : p.iirRowLumaCurve, k),
                 nib(twoD ? p.iir2dChromaCurve : p.iirRowChromaCurve, k), nib(twoD ? p.iir2dBase : p.iirRowBase, k) + 1,
                 twoD ? p.iir2dBoost : p.iirRowBoost, dither);
    };
    // Cells are ordered G, C2, C1, the order that calc_iir and the seam triples use. Swapping it
    // would apply the luma thresholds to a colour.
    auto cell = [](const img_t &im, int y, int x, int s[3]) {
        s[0] = im.g[y][x];
        s[1] = im.c2[y][x];
        s[2] = im.c1[y][x];
    };
    auto put = [&](int y, int x, const int s[3]) {
        out->g[y][x] = short(s[0]);
        out->c2[y][x] = (unsigned short)s[1];
        out->c1[y][x] = (unsigned short)s[2];
    };
    unsigned dither = kDitherSeed;
    for (int y = 0; y < in.height; y += 2) {
        // One digit per group of four rows, with the last digit for row 16 and below. For 0x3A5C1
        // the weights are 2, 13, 6, 11 and then 4 sixteenths.
        const int u = nib(p.iirPreBlend, std::min(4, y / 4)) + 1;
        int s[3] = {0, 0, 0};
        for (int x = 0; x < in.width; x += 2, dither = lfsr24(dither)) {
            int ref[3], input[3];
            // Row 0 has nothing above it and uses its own input. Later rows read the finished
            // output two rows up, which makes the pass recursive downwards and fixes the row
            // order.
            cell(y == 0 ? in : *out, y == 0 ? 0 : y - 2, x, ref);
            cell(in, y, x, input);
            // At the left edge the state starts from the row above; further on it is pulled
            // towards that row by u / 16 before it meets the input.
            for (int i = 0; i < 3; ++i)
                s[i] = x == 0 ? ref[i] : s[i] + (((ref[i] - s[i]) * u) >> 4);
            step(true, y, x, s, input, dither);
            put(y, x, s);
        }
    }
    // The second pass starts only after the first has finished the whole image, and it draws the
    // same dither sequence from the beginning.
    dither = kDitherSeed;
    for (int y = 0; y < in.height; y += 2) {
        int s[3];
        // Without a seam the state equals the first cell, so that cell passes through unchanged.
        cell(*out, y, 0, s);
        // The seam holds one G, C2, C1 triple per even row, indexed by y / 2, and replaces the
        // start state of the row.
        if (seam)
            std::copy(seam + 3 * (y / 2), seam + 3 * (y / 2) + 3, s);
        for (int x = 0; x < in.width; x += 2, dither = lfsr24(dither)) {
            int input[3];
            cell(*out, y, x, input);
            step(false, y, x, s, input, dither);
            put(y, x, s);
        }
    }
    return out;
}

class IirSizes : public testing::TestWithParam<std::pair<int, int>> {};

} // namespace

// Odd and even sizes, several row groups, with and without a seam state.
TEST_P(IirSizes, RecursiveFilterMatchesTheReference)
{
    const auto [w, h] = GetParam();
    // 12-bit input, since the step clamps its state to 4095. The random classes cover the
    // combination of 3 and 3 that is treated as class 4.
    Img in = firInput(1, w, h), classes(img_create(w, h, 2, 0));
    unsigned seed = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            classes->c1[y][x] = (unsigned short)((seed >> 8) % 5);
            classes->c2[y][x] = (unsigned short)((seed >> 12) % 4);
        }
    // Three values for each even row: a height of 7 has rows 0, 2, 4 and 6, hence 12 values. An
    // odd height needs the rounding up.
    std::vector<int> seam(size_t(3 * ((h + 1) / 2)));
    for (size_t i = 0; i < seam.size(); ++i)
        seam[i] = int(i * 397 % 4096);
    // the defaults, the base nibbles of flag 2, and a slow filter whose state carries along the row
    OrleskPlusParam slow = filled(0, w, h);
    // Zero curves add nothing and zero base digits give a weight of 1, so each step moves the
    // state by only a sixteenth. An error early in a row then stays visible far to the right.
    for (int *f : {&slow.iirRowBase, &slow.iir2dBase, &slow.iirRowLumaCurve, &slow.iirRowChromaCurve,
                   &slow.iir2dLumaCurve, &slow.iir2dChromaCurve})
        *f = 0;
    const OrleskPlusParam records[3] = {filled(0, w, h), filled(2, w, h), slow};
    for (int r = 0; r < 3; ++r)
        for (const int *s : {static_cast<const int *>(nullptr), static_cast<const int *>(seam.data())}) {
            SCOPED_TRACE(testing::Message() << "record " << r << (s ? ", seam" : ""));
            OrleskPlusParam p = records[r];
            // Five different digits, so using the wrong row group changes the result once the
            // image has more than four rows.
            p.iirPreBlend = 0x3A5C1;
            const Img expected = refIir(*in, *classes, s, p);
            Img out(chroma_den_iir(in.get(), classes.get(), const_cast<int *>(s), &p));
            ASSERT_TRUE(out);
            expectSamePlanes(*expected, *out);
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, IirSizes,
                         testing::Values(std::pair{1, 1}, std::pair{9, 7}, std::pair{20, 16}, std::pair{33, 19}));

TEST(ChromaDenoise, WithoutWindowsEverySampleKeepsItsValue)
{
    Img in = texturedImage(20, 16);
    // V8 at zero switches the low-light term off, and flags 0 leave the largest window at 0, so
    // nothing remains that could change a sample.
    const double noLowLight[8] = {1.0, 0.04, 0.0, 0.34, 0.0, 0.028, 0.12, 0.0};
    OrleskPlusParam p = filled(0, 20, 16, noLowLight);
    Img classes(img_create(20, 16, 2, 0));
    Img out(chroma_den_fir(in.get(), classes.get(), &p, 0));
    ASSERT_TRUE(out);
    // Only samples with even row and column are compared, the grid on which the colour filters
    // work.
    for (int y = 0; y < 16; y += 2)
        for (int x = 0; x < 20; x += 2) {
            ASSERT_EQ(in->g[y][x], out->g[y][x]);
            ASSERT_EQ(in->c1[y][x], out->c1[y][x]);
            ASSERT_EQ(in->c2[y][x], out->c2[y][x]);
        }
    p = filled(1, 20, 16, noLowLight);
    Img smoothed(chroma_den_fir(in.get(), classes.get(), &p, 0));
    int changed = 0;
    for (int y = 0; y < 16; y += 2)
        for (int x = 0; x < 20; x += 2)
            changed += smoothed->c1[y][x] != in->c1[y][x];
    EXPECT_GT(changed, 0) << "with windows the colour is smoothed";
}

namespace {

// A Bayer frame of one colour per site in the phase's layout, with room for
// the stage's 6-byte scratch.
struct BayerScene {
    // Declaration order matters: out takes its size from in. The pitch is the width rounded up to
    // a multiple of 8, so 23 becomes 24. The buffers hold three shorts per pixel, which covers the
    // pitch from a width of 3 upwards. The -1 in out marks samples that were not written.
    int w, h, pitch;
    std::vector<short> in, out;
    BayerScene(int width, int height, int phase, const int rgb[3])
        : w(width), h(height), pitch((width + 7) & ~7), in(size_t(width) * height * 3, 0), out(in.size(), -1)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The phase flips the position bits. With phase 1 the even row reads R, G and the
                // odd row G, B.
                const int t = phase ^ ((x & 1) | 2 * (y & 1)); // 0 G, 1 R, 2 B, 3 G
                in[size_t(y) * pitch + x] = short(t == 1 ? rgb[0] : t == 2 ? rgb[2] : rgb[1]);
            }
    }
};

} // namespace

class ChromaDenoisePhases : public testing::TestWithParam<int> {};

TEST_P(ChromaDenoisePhases, FlatFramesComeBackUnchanged)
{
    const int phase = GetParam();
    // A grey frame would hide mixed-up colour sites, so a second frame has three different values.
    // The 23x19 size ends in the middle of a Bayer cell and has padding at the end of each row.
    const int grey[3] = {1000, 1000, 1000}, colour[3] = {1200, 800, 400};
    for (const int *rgb : {grey, colour})
        for (auto [w, h] : {std::pair{24, 20}, std::pair{23, 19}}) {
            BayerScene s(w, h, phase, rgb);
            CDeNoise dn(nullptr);
            ASSERT_TRUE(dn.Bayer_Algorithm_OrleskPlus(s.in.data(), s.out.data(), w, h, s.pitch, phase));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(s.in[size_t(y) * s.pitch + x], s.out[size_t(y) * s.pitch + x])
                        << "phase " << phase << " " << w << "x" << h << " at " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(AllPhases, ChromaDenoisePhases, testing::Values(0, 1, 2, 3));

TEST(ChromaDenoise, PhaseOneWritesRedGreenGreenBlue)
{
    const int rgb[3] = {1200, 800, 400};
    BayerScene s(16, 16, 1, rgb);
    CDeNoise dn(nullptr);
    ASSERT_TRUE(dn.Bayer_Algorithm_OrleskPlus(s.in.data(), s.out.data(), 16, 16, s.pitch, 1));
    // Row and column 6 are even, so the four checks cover one complete Bayer cell away from the
    // border.
    EXPECT_EQ(1200, s.out[size_t(6) * s.pitch + 6]);
    EXPECT_EQ(800, s.out[size_t(6) * s.pitch + 7]);
    EXPECT_EQ(800, s.out[size_t(7) * s.pitch + 6]);
    EXPECT_EQ(400, s.out[size_t(7) * s.pitch + 7]);
}

TEST(ChromaDenoise, NoisyColourIsSmoothed)
{
    // chroma noise on a flat grey: the filtered frame lies closer to grey
    const int w = 32, h = 32, pitch = 32;
    std::vector<short> in(size_t(w) * h * 3, 0), out(in.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            in[size_t(y) * pitch + x] = short(1500 + (((x * 7 + y * 13) % 5) - 2) * 12);
    CDeNoise dn(nullptr);
    ASSERT_TRUE(dn.Bayer_Algorithm_OrleskPlus(in.data(), out.data(), w, h, pitch, 0));
    long before = 0, after = 0;
    // Four pixels along each border are left out, so only the interior is judged. The sum of
    // absolute deviations must drop.
    for (int y = 4; y < h - 4; ++y)
        for (int x = 4; x < w - 4; ++x) {
            before += std::abs(in[size_t(y) * pitch + x] - 1500);
            after += std::abs(out[size_t(y) * pitch + x] - 1500);
        }
    EXPECT_LT(after, before);
}

// A zero luma with a zero floor takes the limit of the boost (511) instead of
// dividing by zero.
TEST(ChromaDenoise, LumaMixOfABlackPixelWithoutFloor)
{
    // Relies on img_create clearing the planes: the colour image's luma and the whole second pixel
    // are not assigned.
    Img colour(img_create(2, 1, 12, 3)), luma(img_create(2, 1, 12, 3));
    colour->c1[0][0] = 40;
    colour->c2[0][0] = 20;
    luma->c2[0][0] = 10;
    OrleskPlusParam p = filled(3);
    p.mixFloor = 0;
    ymix(colour.get(), luma.get(), &p);
    EXPECT_EQ(10, colour->g[0][0]);
    // The luma rises from 0 to 10, so the boost is positive and at its cap: 511 * 40 + 128 =
    // 20568, shifted by 8 gives 80, and 10 + 40 + 80 = 130.
    EXPECT_EQ(std::clamp(10 + 40 + ((511 * 40 + 128) >> 8), 0, 4095), colour->c1[0][0]);
    // The second pixel is zero throughout and has to stay zero, with no division by its luma.
    EXPECT_EQ(0, colour->g[0][1]);
}
