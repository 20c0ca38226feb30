// Noise runs: the calculator's statistics and the pipe's run over frames,
// its window and its results text.
#include "pipe_rig.h"

#include "colorpipe/noise_calc.h"
#include "devicelib/mi_numtext.h"
#include "imageproc/mipalloc.h"
#include "locale_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kNoiseW = 32, kNoiseH = 24;

// A pipe rig for 12-bit Bayer frames, with one frame buffer that the tests fill and feed. The
// image type, pixel depth and buffer size have to be in the sensor record before created() is
// called; at two bytes a pixel the buffer size is 32 * 24 * 2 = 1536.
struct NoiseRig : PipeRig {
    explicit NoiseRig(short value = 0) : PipeRig(9, kNoiseW, kNoiseH)
    {
        sensor.image_type = MI_BAYER_12;
        sensor.pixel_bits = 12;
        sensor.buffer_size = kNoiseW * kNoiseH * 2;
        created();
        frame.assign(size_t(mm_PitchS12(kNoiseW)) * kNoiseH, value);
    }
    // Passes the same buffer for each frame, so a single call of several frames has no change over
    // time. A test that needs temporal noise rewrites the buffer and feeds one frame at a time.
    void feed(int frames)
    {
        for (int i = 0; i < frames; ++i)
            pipe.NoiseMeasurement(reinterpret_cast<unsigned char *>(frame.data()), false, rect, x0, x1, y0, y1);
    }
    // Sets the length and the delay before the request that begins the run. The reports are
    // cleared last, so what a test finds there came from feeding frames or from its own later
    // state changes.
    void start(int frames, int delay = 0)
    {
        pipe.SetState(NOISE_FRAMES, frames);
        pipe.SetState(DELAY_NOISE_MEASUREMENT, delay);
        pipe.SetState(BEGIN_NOISE_MEASUREMENT, 1);
        reports().clear();
    }
    std::string results()
    {
        // The call without a buffer returns the length of the text without its terminator. One
        // byte is added for the terminator, so that the last line still fits, and is dropped again
        // after the second call.
        std::string text(size_t(pipe.NoiseMeasurementResults(nullptr, 0)) + 1, '\0');
        pipe.NoiseMeasurementResults(text.data(), int(text.size()));
        text.pop_back();
        return text;
    }
    // Rows are a pitch apart, not a width apart, so pixels must be addressed through the same
    // mm_PitchS12 value that sized the buffer.
    short &at(int r, int c) { return frame[size_t(r) * mm_PitchS12(kNoiseW) + c]; }
    std::vector<short> frame;
    bool rect = false;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The first channel line's signal (second field) of a results text.
double firstSignal(const std::string &text, int line)
{
    size_t at = 0;
    for (int i = 0; i < line; ++i)
        at = text.find("\r\n", at) + 2;
    // Stays at -1 when no number can be read, a value that none of the tests expects. The scan
    // starts at the first tab, since %lf skips the tab and the padding before the digits.
    double signal = -1;
    mi_sscanf(text.c_str() + at + text.substr(at).find('\t'), "%lf", &signal);
    return signal;
}

} // namespace

TEST(NoiseCalculator, TemporalNoiseOfSeededFramesIsTheirSigma)
{
    constexpr int w = 64, h = 48, frames = 16;
    const double sigma = 20;
    CNoiseCalculator calc;
    ASSERT_EQ(1, calc.BeginAnalysis(CNoiseCalculator::IMAGE_MONO_S12, w, h, 2 * w));
    // A fixed seed makes the engine give the same sequence on each run, so the tolerances below
    // don't meet new random data every time.
    std::mt19937 seeded(12345);
    std::normal_distribution<double> noise(0, sigma);
    std::vector<short> frame(size_t(w) * h);
    for (int f = 0; f < frames; ++f) {
        for (short &s : frame)
            s = short(std::lround(1000 + noise(seeded)));
        ASSERT_EQ(1, calc.AddFrame(reinterpret_cast<unsigned char *>(frame.data())));
    }
    ASSERT_EQ(1, calc.EndAnalysis());
    EXPECT_EQ(frames, calc.m_nFramesAtEnd);
    EXPECT_NEAR(1000, calc.m_dSignal[0], 1);
    // The deviation divides by the number of frames and not by one less, so 16 frames of sigma 20
    // give 20 * sqrt(15 / 16), about 19.36. The 2 % tolerance is about 0.39.
    const double expected = sigma * std::sqrt((frames - 1.0) / frames);
    EXPECT_NEAR(expected, calc.m_dRmsDynamic[0], 0.02 * expected);
    EXPECT_EQ(0, calc.AddFrame(reinterpret_cast<unsigned char *>(frame.data()))) << "the run has ended";
}

TEST(NoiseCalculator, AColumnPatternIsColumnFixedPatternNoise)
{
    constexpr int w = 16, h = 8;
    CNoiseCalculator calc;
    ASSERT_EQ(1, calc.BeginAnalysis(CNoiseCalculator::IMAGE_MONO_S12, w, h, 2 * w));
    std::vector<short> frame(size_t(w) * h);
    // Columns alternate between 490 and 510, so the column means lie 10 either side of 500. Each
    // row holds eight of both and averages 500, which leaves no row pattern, and the four equal
    // frames leave no dynamic noise.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            frame[size_t(r) * w + c] = short(500 + (c % 2 ? 10 : -10));
    for (int f = 0; f < 4; ++f)
        calc.AddFrame(reinterpret_cast<unsigned char *>(frame.data()));
    ASSERT_EQ(1, calc.EndAnalysis());
    EXPECT_NEAR(500, calc.m_dSignal[0], 1e-9);
    EXPECT_NEAR(10, calc.m_dColFpn[0], 1e-6);
    EXPECT_NEAR(10, calc.m_dFpn[0], 1e-6);
    EXPECT_NEAR(0, calc.m_dRowFpn[0], 1e-6);
    EXPECT_NEAR(0, calc.m_dRmsDynamic[0], 1e-6);
}

namespace {

// The answer is what BeginAnalysis should return. The channel count is checked only for accepted
// cases, so the 0 in a refused row is a filler.
struct CalcKindCase {
    int kind, width, height, answer, channels;
};

} // namespace

class NoiseCalculatorKinds : public testing::TestWithParam<CalcKindCase> {};

TEST_P(NoiseCalculatorKinds, BeginChecksKindAndSize)
{
    const CalcKindCase &k = GetParam();
    CNoiseCalculator calc;
    EXPECT_EQ(k.answer, calc.BeginAnalysis(k.kind, k.width, k.height, 8 * k.width));
    if (k.answer) {
        EXPECT_EQ(k.channels, calc.m_nChannels);
    }
    // Holds for refused and accepted kinds alike: a begun analysis also ends with 0 when no frame
    // was added.
    EXPECT_EQ(0, calc.EndAnalysis()) << "no frames, no results";
}

// Sizes are refused by kind: kind 1 takes 4x4 but not 3x4, and kind 3 takes 4x3 but not 5x3, while
// kinds 4 and 5 do take 5x3. Kind 9 is refused at a size that other kinds accept, and a width of 0
// is refused even for kind 0.
INSTANTIATE_TEST_SUITE_P(Table, NoiseCalculatorKinds,
                         testing::Values(CalcKindCase{0, 3, 3, 1, 1}, CalcKindCase{1, 4, 4, 1, 4}, CalcKindCase{1, 3, 4, 0, 0},
                                         CalcKindCase{2, 4, 3, 0, 0}, CalcKindCase{3, 4, 3, 1, 3}, CalcKindCase{3, 5, 3, 0, 0},
                                         CalcKindCase{4, 5, 3, 1, 3}, CalcKindCase{5, 5, 3, 1, 1}, CalcKindCase{6, 4, 4, 1, 4},
                                         CalcKindCase{7, 4, 5, 0, 0}, CalcKindCase{8, 6, 1, 1, 3}, CalcKindCase{9, 4, 4, 0, 0},
                                         CalcKindCase{0, 0, 4, 0, 0}));

TEST(NoiseCalculator, BayerNamesFollowTheOffsetWord)
{
    CNoiseCalculator calc;
    calc.BeginAnalysis(CNoiseCalculator::IMAGE_BAYER_S12, 4, 4, 8);
    // Rows are offsets and columns are channels. Each row is the first one indexed by channel XOR
    // offset: channel 0 at offset 3 has the name of channel 3 at offset 0, "BayerB".
    const char *names[4][4] = {{"BayerR", "BayerGr", "BayerGb", "BayerB"},
                               {"BayerGr", "BayerR", "BayerB", "BayerGb"},
                               {"BayerGb", "BayerB", "BayerR", "BayerGr"},
                               {"BayerB", "BayerGb", "BayerGr", "BayerR"}};
    for (int offset = 0; offset < 4; ++offset)
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_STREQ(names[offset][ch], calc.ChName(ch, offset)) << offset << " " << ch;
    EXPECT_STREQ("---", calc.ChName(4, 0));
    // Beginning again on the same calculator changes the kind, and the channel names follow the
    // latest one.
    calc.BeginAnalysis(CNoiseCalculator::IMAGE_RGB32, 4, 4, 16);
    EXPECT_STREQ("Blue", calc.ChName(2));
}

TEST(NoiseMeasurement, DelayedRunAddsOneFrameLessThanAsked)
{
    NoiseRig rig(300);
    rig.start(10, 3);
    // A delay of 3 and a length of 10 make 13 frames: after 12 the request still stands, and the
    // next frame clears it.
    rig.feed(12);
    EXPECT_EQ(1, rig.pipe.GetState(BEGIN_NOISE_MEASUREMENT));
    rig.feed(1);
    // start() has cleared the reports, so this first entry is sent while frames are fed. Nine
    // frame reports follow, one less than the ten asked for, each with the value 0 and not a
    // running count, and then the report of the end.
    std::vector<StateReport> expected{{BEGIN_NOISE_MEASUREMENT, 1}};
    expected.insert(expected.end(), 9, StateReport{NOISE_FRAMES, 0});
    expected.emplace_back(BEGIN_NOISE_MEASUREMENT, 0);
    EXPECT_EQ(expected, rig.reports());
    EXPECT_EQ(0, rig.pipe.GetState(BEGIN_NOISE_MEASUREMENT));
    rig.feed(1);
    EXPECT_EQ(expected.size(), rig.reports().size()) << "nothing runs after the end";
}

// Lowering "Noise Frames" below the count already reached ends the run with
// its results rather than letting it run on.
TEST(NoiseMeasurement, ARunEndsOnceTheCountIsPassed)
{
    NoiseRig rig(300);
    rig.start(10);
    rig.feed(5);
    // The count is already past 3 here, so a check for the count being equal to the limit would
    // miss the end.
    rig.pipe.SetState(NOISE_FRAMES, 3);
    rig.feed(1);
    EXPECT_EQ(StateReport(BEGIN_NOISE_MEASUREMENT, 0), rig.reports().back());
    EXPECT_NEAR(300.0, firstSignal(rig.results(), 2), 1e-9);
}

TEST(NoiseMeasurement, ClearingTheRequestDropsTheRun)
{
    NoiseRig rig(300);
    rig.start(10);
    rig.feed(3);
    rig.pipe.SetState(BEGIN_NOISE_MEASUREMENT, 0);
    rig.feed(1);
    EXPECT_EQ(StateReport(BEGIN_NOISE_MEASUREMENT, 0), rig.reports().back());
    // A signal of 0 and not the -1 of a failed read shows that the channel line is still written
    // after a dropped run, with zero as its number.
    EXPECT_EQ(0.0, firstSignal(rig.results(), 2)) << "no results without a complete run";
}

TEST(NoiseMeasurement, OnePixelWideBayerBoxIsWidenedToACell)
{
    NoiseRig rig;
    // Each column has its own level, so a signal tells which column was measured. The highest,
    // 3100, still fits in 12 bits.
    for (int r = 0; r < kNoiseH; ++r)
        for (int c = 0; c < kNoiseW; ++c)
            rig.at(r, c) = short(100 * c);
    rig.rect = true;
    rig.x0 = rig.x1 = 5;
    rig.y0 = 3;
    rig.y1 = 6;
    rig.start(3);
    rig.feed(3);
    // channel 0 is column 1 of the cell: column 5 of the frame
    EXPECT_NEAR(500, firstSignal(rig.results(), 2), 0.05);
    // Channel 1 is column 0 of the cell. Its 400 shows that the box grew to the left, to columns 4
    // and 5, so that the cell keeps its place in the Bayer pattern.
    EXPECT_NEAR(400, firstSignal(rig.results(), 3), 0.05);
}

TEST(NoiseMeasurement, ResultsTextOfAZeroSignal)
{
    NoiseRig rig(0);
    rig.start(3);
    rig.feed(3);
    const std::string text = rig.results();
    EXPECT_EQ(0u, text.find("Noise Levels (std. dev.) Signal Full Range = 4095\r\n"
                            "Channel\tSignal\tRMS Dyn\tAvg Dyn\tFPN\tCol FPN\tRow FPN\tCol Dyn\tRow Dyn\r\n"
                            "BayerR\t    0.0\t  0.000\t"))
        << text;
    // A zero signal with zero noise has no defined ratio; the text must show 0.00 for all seven
    // noise columns instead of an infinity or a NaN.
    EXPECT_NE(std::string::npos,
              text.find("Signal to Noise Ratios in dB (20 log S/N)\r\n"
                        "BayerR\t\t   0.00\t   0.00\t   0.00\t   0.00\t   0.00\t   0.00\t   0.00\r\n"));
    // A line goes in only while the whole text stays below the buffer size.
    const int length = int(text.size());
    // The buffer is one byte short of the text with its terminator. The call still returns the
    // full length, but a line is left out; the 'x' fill means that the string read back ends only
    // where the call wrote a terminator.
    std::vector<char> exact(size_t(length), 'x');
    EXPECT_EQ(length, rig.pipe.NoiseMeasurementResults(exact.data(), length));
    EXPECT_LT(std::string(exact.data()).size(), text.size());
    EXPECT_EQ(text, rig.pipe.GetStateStr(NOISE_MEASUREMENT_RESULTS));
}

// The results text of a run whose numbers have fractions is written as in
// the C locale, whatever the locale it is asked in.
class NoiseResultsText : public testing::TestWithParam<const char *> {};

TEST_P(NoiseResultsText, IsTheCLocales)
{
    NoiseRig rig;
    // A run of four adds three frames. A BayerGr pixel, where row and column are both even, then
    // takes values such as 10, 11, 10: the mean is 10.33 and the deviation sqrt(2 / 9) = 0.471, as
    // expected below. The step in column 3 falls in the odd columns and leaves this channel alone.
    rig.start(4);
    for (int f = 0; f < 4; ++f) {
        for (int r = 0; r < kNoiseH; ++r)
            for (int c = 0; c < kNoiseW; ++c)
                rig.at(r, c) = short(10 + (r + c + f) % 2 + (c == 3 && f > 1 ? 5 : 0));
        rig.feed(1);
    }
    std::string inC;
    {
        // This scope closes before the tested locale is set. Both texts come from the same
        // finished run, so a difference can only come from the writing.
        LocaleScope c("C");
        inC = rig.results();
    }
    EXPECT_NE(inC.find("BayerGr\t   10.3\t  0.471\t"), std::string::npos) << inC;
    LocaleScope locale(GetParam());
    EXPECT_EQ(rig.results(), inC);
}

INSTANTIATE_TEST_SUITE_P(Locales, NoiseResultsText, testing::ValuesIn(kNumberLocales),
                         [](const auto &info) { return LocaleTestName(info.param); });

TEST(NoiseMeasurement, WithoutACalculatorTheTextIsEmpty)
{
    NoiseRig rig;
    // The buffer starts with a character in it, so the check below proves that the call writes a
    // terminator even when it has no text to give.
    char buffer[8] = "x";
    EXPECT_EQ(0, rig.pipe.NoiseMeasurementResults(buffer, 8));
    EXPECT_STREQ("", buffer);
}

namespace {

struct BayerPlaneCase {
    int kind, width, height;
};

// Frame row of row r of Bayer channel c (0: row 0 column 1, 1: row 0 column 0,
// 2: row 1 column 1, 3: row 1 column 0); paired rows come two out of every four.
int planeRow(int kind, int c, int r)
{
    // For channel 0, rows 0, 1, 2, 3 of the plane are frame rows 0, 1, 4, 5 here, and 0, 2, 4, 6
    // in the plain layout below. Channels 2 and 3 start two rows further down here, and one row
    // further down there.
    if (kind == CNoiseCalculator::IMAGE_PAIRED_BAYER_S12)
        return (c < 2 ? 0 : 2) + (r >> 1) * 4 + (r & 1);
    return (c >> 1) + 2 * r;
}

} // namespace

class NoiseCalculatorBayerPlanes : public testing::TestWithParam<BayerPlaneCase> {};

// Each Bayer channel's statistics are those of its plane measured alone as a
// mono frame, to the bit (signed samples, channel widths with a scalar tail).
TEST_P(NoiseCalculatorBayerPlanes, ChannelsMatchTheirPlanesAsMono)
{
    const BayerPlaneCase p = GetParam();
    // A channel has half the frame's width and height, so the table's widths of 22, 64, 6 and 26
    // give planes 11, 32, 3 and 13 samples wide.
    const int cw = p.width / 2, ch = p.height / 2;
    CNoiseCalculator bayer, mono[4];
    ASSERT_EQ(1, bayer.BeginAnalysis(p.kind, p.width, p.height, 2 * p.width));
    for (CNoiseCalculator &m : mono)
        ASSERT_EQ(1, m.BeginAnalysis(CNoiseCalculator::IMAGE_MONO_S12, cw, ch, 2 * cw));
    std::mt19937 seeded(777);
    std::uniform_int_distribution<int> sample(-2048, 4095);
    std::vector<short> frame(size_t(p.width) * p.height), plane(size_t(cw) * ch);
    for (int f = 0; f < 3; ++f) {
        for (short &s : frame)
            s = short(sample(seeded));
        ASSERT_EQ(1, bayer.AddFrame(reinterpret_cast<unsigned char *>(frame.data())));
        // Copies each channel out by hand, taking the odd columns for channels 0 and 2 and the
        // even ones for 1 and 3. The mono calculators have to get their planes frame by frame, as
        // dynamic noise depends on the same sequence of frames.
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < ch; ++r)
                for (int k = 0; k < cw; ++k)
                    plane[size_t(r) * cw + k] = frame[size_t(planeRow(p.kind, c, r)) * p.width + 2 * k + (c & 1 ? 0 : 1)];
            ASSERT_EQ(1, mono[c].AddFrame(reinterpret_cast<unsigned char *>(plane.data())));
        }
    }
    ASSERT_EQ(1, bayer.EndAnalysis());
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(1, mono[c].EndAnalysis());
        SCOPED_TRACE(c);
        // Plain equality on doubles is meant here: a change in the order of the sums for one
        // layout may alter the last bits and fail the test.
        EXPECT_EQ(mono[c].m_dSignal[0], bayer.m_dSignal[c]);
        EXPECT_EQ(mono[c].m_dRmsDynamic[0], bayer.m_dRmsDynamic[c]);
        EXPECT_EQ(mono[c].m_dAvgDynamic[0], bayer.m_dAvgDynamic[c]);
        EXPECT_EQ(mono[c].m_dFpn[0], bayer.m_dFpn[c]);
        EXPECT_EQ(mono[c].m_dColFpn[0], bayer.m_dColFpn[c]);
        EXPECT_EQ(mono[c].m_dRowFpn[0], bayer.m_dRowFpn[c]);
        EXPECT_EQ(mono[c].m_dColDynamic[0], bayer.m_dColDynamic[c]);
        EXPECT_EQ(mono[c].m_dRowDynamic[0], bayer.m_dRowDynamic[c]);
    }
}

// The paired case is 8 rows high, two full groups of four, so that the last plane row of channel 3
// is frame row 2 + 4 + 1 = 7.
INSTANTIATE_TEST_SUITE_P(Table, NoiseCalculatorBayerPlanes,
                         testing::Values(BayerPlaneCase{CNoiseCalculator::IMAGE_BAYER_S12, 22, 10},
                                         BayerPlaneCase{CNoiseCalculator::IMAGE_BAYER_S12, 64, 6},
                                         BayerPlaneCase{CNoiseCalculator::IMAGE_BAYER_S12, 6, 4},
                                         BayerPlaneCase{CNoiseCalculator::IMAGE_PAIRED_BAYER_S12, 26, 8}));

// Bit 0 of the phase goes to X_OFFSET and bit 1 to Y_OFFSET. The corners are passed on as they
// stand, before any widening to cells.
struct NoiseBoxCase {
    int phase, x0, y0, x1, y1;
};

void PrintTo(const NoiseBoxCase &c, std::ostream *os)
{
    *os << "phase " << c.phase << ", box " << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
}

class NoiseBoxColours : public testing::TestWithParam<NoiseBoxCase> {};

// A box starting or ending on either parity is measured in whole cells, and
// every channel line names the colour whose samples it measured: on a frame
// of one level per colour each named channel has that colour's level.
TEST_P(NoiseBoxColours, EachNamedChannelHasItsColoursLevel)
{
    const NoiseBoxCase c = GetParam();
    NoiseRig rig;
    // the colour index (0 green-red, 1 red, 2 blue, 3 green-blue) and its level
    const short level[4] = {2000, 1000, 3000, 4000};
    // The parities of row and column make an index from 0 to 3, and XOR with the phase shifts the
    // pattern. At phase 1 the top left pixel has index 1, red, with level 1000.
    for (int r = 0; r < kNoiseH; ++r)
        for (int col = 0; col < kNoiseW; ++col)
            rig.at(r, col) = level[(((r & 1) << 1) | (col & 1)) ^ c.phase];
    // The offsets have to agree with the phase used to paint the frame, as the names in the
    // results text are checked against the painted colours.
    rig.pipe.SetState(X_OFFSET, c.phase & 1);
    rig.pipe.SetState(Y_OFFSET, c.phase >> 1);
    rig.rect = true;
    rig.x0 = c.x0, rig.y0 = c.y0, rig.x1 = c.x1, rig.y1 = c.y1;
    rig.start(3);
    rig.feed(3);
    const std::string text = rig.results();
    const std::pair<const char *, double> named[4] = {
        {"BayerGr", 2000}, {"BayerR", 1000}, {"BayerB", 3000}, {"BayerGb", 4000}};
    for (int line = 2; line < 6; ++line) {
        size_t at = 0;
        for (int i = 0; i < line; ++i)
            at = text.find("\r\n", at) + 2;
        const std::string name = text.substr(at, text.find('\t', at) - at);
        // The lines are matched by name and not by position, because the order of the colours
        // changes with the phase. An unknown name stops the test before the iterator is used.
        const auto *it = std::find_if(std::begin(named), std::end(named), [&](auto &n) { return name == n.first; });
        ASSERT_NE(it, std::end(named)) << name;
        EXPECT_NEAR(it->second, firstSignal(text, line), 1e-9) << name;
    }
}

// The boxes include odd starts in either direction, the whole frame, one that runs past the 32x24
// frame to 40, 40, and a single pixel at 7, 1.
INSTANTIATE_TEST_SUITE_P(PhasesAndCorners, NoiseBoxColours,
                         testing::Values(NoiseBoxCase{0, 4, 2, 9, 7}, NoiseBoxCase{1, 5, 2, 9, 7},
                                         NoiseBoxCase{2, 4, 3, 10, 8}, NoiseBoxCase{3, 5, 3, 10, 8},
                                         NoiseBoxCase{0, 5, 3, 12, 9}, NoiseBoxCase{1, 0, 0, 31, 23},
                                         NoiseBoxCase{2, 27, 19, 40, 40}, NoiseBoxCase{3, 7, 1, 7, 1}));
