// The real numbers of state texts, read and written in a locale that writes
// a decimal comma: every reader and writer gives what it gives in the C
// locale.
#include "pipe_rig.h"

#include "locale_scope.h"

#include "camera/std_string.h"
#include "colorpipe/image_description.h"
#include "devicelib/mi_numtext.h"
#include "sensorlib/misc_gain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Goes through mi_strtod because the C library's strtod takes its decimal point from the current
// locale: with a decimal comma it would stop reading "2.5" after the 2.
double value_of(const char *number)
{
    return mi_strtod(number, nullptr);
}

// A text state set from a pattern: the text it reads back and the numbers
// the pipe reads from that text.
NumberSeen state_text(CColorPipe &pipe, const char *state, const char *pattern, const char *number)
{
    pipe.SetStateStr(state, NumberIn(pattern, number).c_str());
    // Nine entries are enough for the 3x3 matrix patterns, whose three # marks fall on the
    // diagonal, at entries 0, 4 and 8. The shorter states use the same buffer.
    NumberSeen seen{std::vector<double>(9), pipe.GetStateStr(state), {}};
    pipe.GetStateDoubles(static_cast<TState>(pipe.Str2State(state)), 9, seen.values.data());
    return seen;
}

// The lambdas in the table capture nothing, which is what lets them convert to this plain function
// pointer; the rig and the number reach them as arguments. An empty expected text goes with a case
// that gives back no text.
struct StateNumberCase {
    const char *name;
    NumberSeen (*seen)(PipeRig &rig, const char *number);
    std::array<std::string, 3> expected;
    friend void PrintTo(const StateNumberCase &c, std::ostream *os) { *os << c.name; }
};

const std::vector<StateNumberCase> kStateCases = {
    {"DoubleState", [](PipeRig &r, const char *n) { return state_text(r.pipe, "Post Gain", "#", n); }, WrittenG("#")},
    {"FloatState", [](PipeRig &r, const char *n) { return state_text(r.pipe, "Tavu PreWB Gb", "#", n); },
     WrittenG("#")},
    {"Matrix", [](PipeRig &r, const char *n) { return state_text(r.pipe, "AWB Sun", "# 0.5 0 0 # 0 0 0 #", n); },
     WrittenG("# 0.5 0 0 # 0 0 0 #")},
    {"FloatMatrix",
     [](PipeRig &r, const char *n) { return state_text(r.pipe, "Tavu Matrix", "# 0.5 0 0 # 0 0 0 #", n); },
     WrittenG("# 0.5 0 0 # 0 0 0 #")},
    {"GainPair", [](PipeRig &r, const char *n) { return state_text(r.pipe, "AWB Sun Gain", "# 0.5", n); },
     WrittenG("# 0.5")},
    {"PointDenoiseMix", [](PipeRig &r, const char *n) { return state_text(r.pipe, "Point Denoise Mix", "# 0.5", n); },
     WrittenG("# 0.5")},
    {"PointDenoiseWeights",
     [](PipeRig &r, const char *n) {
         // The text read back leaves the middle number out, as the expected "0.25 0.5" shows, so
         // the weights are fetched with their own getter and the values are cut to the three of
         // the pattern.
         NumberSeen seen = state_text(r.pipe, "Point Denoise Weights", "0.25 # 0.5", n);
         seen.values.resize(3);
         r.pipe.GetPointDenoiseWeights(seen.values.data());
         return seen;
     },
     WrittenG("0.25 0.5")},
    {"GainTableRow",
     [](PipeRig &r, const char *n) {
         // The same rig serves one number after another, so the table is reset first to keep rows
         // set for an earlier number out of the values.
         misc_gainTableReset(&r.record, 1);
         r.pipe.SetStateStr("Gain Table", NumberIn("# 7", n).c_str());
         NumberSeen seen;
         for (int i = 0; i < r.record.gain_table_count; ++i)
             seen.values.insert(seen.values.end(), {r.record.gain_table_rows[i].gain,
                                                    double(r.record.gain_table_rows[i].code)});
         return seen;
     },
     {"", "", ""}},
    {"HardwareGainText",
     [](PipeRig &r, const char *n) {
         // The number enters the record as a double, so this case tests the writing of the text
         // and not its reading.
         r.record.global_gain = value_of(n);
         return NumberSeen{{}, r.pipe.GetStateStr("HW Global Gain"), {}};
     },
     WrittenG("#")},
    {"StateDoubles",
     [](PipeRig &r, const char *n) {
         const double gains[2] = {value_of(n), 0.5};
         r.pipe.SetStateDoubles(AWB_INCANDESCENT_GAIN, 2, gains);
         return NumberSeen{{}, r.pipe.GetStateStr(AWB_INCANDESCENT_GAIN), {}};
     },
     WrittenG("# 0.5")},
    {"FrameRateLine",
     [](PipeRig &r, const char *n) {
         CStdStr<char> text;
         GetRawDescription(text, r.cam, &r.pipe, 640, 480, "", false, nullptr, 3, value_of(n));
         // One line of the whole description is compared, cut off before its newline. A
         // description without the line gives an empty text, which is what the second expected
         // entry asks for.
         const size_t at = text.find("//\tFrame rate");
         return NumberSeen{{}, at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at), {}};
     },
     {"//\tFrame rate     = 2.500 frames per second", "", "//\tFrame rate     = 0.001 frames per second"}},
};

class StateNumbers : public testing::TestWithParam<std::tuple<const char *, StateNumberCase>> {
  protected:
    void SetUp() override { rig.created(); }
    PipeRig rig;
};

TEST_P(StateNumbers, ReadAndWrittenAsInTheCLocale)
{
    const auto &[locale, c] = GetParam();
    ExpectAsInTheCLocale(locale, c.expected, [&](const char *number) { return c.seen(rig, number); });
}

INSTANTIATE_TEST_SUITE_P(Texts, StateNumbers, LocalesTimes(kStateCases), LocaleCaseName<StateNumberCase>);

} // namespace
