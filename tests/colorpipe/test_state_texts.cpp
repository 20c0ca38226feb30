// Text states: defaults of a new pipe, the composite formats, lens curves and
// numbers read through the text form.
#include "pipe_rig.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char *name;
    const char *text;
};

class NewPipeText : public ::testing::TestWithParam<TextCase> {};

// The pipe here is built alone, with no rig and no sensor record behind it. Each case gets its own
// pipe, so no case can see a value that another one stored.
TEST_P(NewPipeText, ReadsItsDefault)
{
    CColorPipe pipe;
    EXPECT_STREQ(pipe.GetStateStr(GetParam().name), GetParam().text);
}

// The comparison is exact, spaces included: the luma targets end in a space, because each number
// is followed by one, while the weight map starts with a space, because each number is preceded by
// one. "Gamma Correction" reads empty as text although its integer form, checked below, is 45.
INSTANTIATE_TEST_SUITE_P(
    Defaults, NewPipeText,
    ::testing::Values(TextCase{"Orlesk24", "24aff 1249e"}, TextCase{"Orlesk25", "2 2"},
                      TextCase{"Orlesk23", "1 7 0"}, TextCase{"Point Denoise Weights", "0.24 0.17"},
                      TextCase{"Point Denoise Mix", "0.1 0.1"},
                      TextCase{"HDR AE Luma Target", "40 80 200 600 1000 1400 1800 2200 "},
                      TextCase{"NIR WB Custom", "1 0 0 0 1 0 0 0 1"}, TextCase{"NIR WB Gains", "1 1 1"},
                      TextCase{"RGBC Sigma_I", "0.005"}, TextCase{"IIR Chroma Filter Absolute Strength", "0.028"},
                      TextCase{"AWB Sun", "1 0 0 0 1 0 0 0 1"}, TextCase{"AWB Sun Gain", "1 1"},
                      TextCase{"AWB Weight Map", " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
                      TextCase{"VidCap File", ""}, TextCase{"Gain Table", ""}, TextCase{"HW Gain", "0.0"},
                      TextCase{"Active Area Rect", ""}, TextCase{"Gamma Correction", ""}));

struct IntCase {
    const char *name;
    int value;
};

class NewPipeInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(NewPipeInt, ReadsItsDefault)
{
    CColorPipe pipe;
    EXPECT_EQ(pipe.GetState(GetParam().name), GetParam().value);
}

// Some rows are two views of one stored value and have to agree: "Gamma" counts in fifths of
// "Gamma Correction", so 9 goes with 45, and "Display Zoom" counts in eighths, so 8 goes with 100
// percent. Changing one default means changing its partner as well.
INSTANTIATE_TEST_SUITE_P(Defaults, NewPipeInt,
                         ::testing::Values(IntCase{"Gamma", 9}, IntCase{"Gamma Correction", 45},
                                           IntCase{"Display Zoom", 8}, IntCase{"Display Zoom Percent", 100},
                                           IntCase{"JPEG Quality (1-100)", 98}, IntCase{"Input Width", -1},
                                           IntCase{"Input Height", -1}, IntCase{"CFA Pattern", 1},
                                           IntCase{"Chroma Filter Enable", 3}, IntCase{"Unswizzle Mode", 3},
                                           IntCase{"Software Gain", 1000}, IntCase{"Auto Offset", 1},
                                           IntCase{"Lens Correction Falloff", 100},
                                           IntCase{"Defect Detect Dirty", 0}, IntCase{"RAM Capture Autostop", 1}));

TEST(TextStates, CustomMatrixTakesTheNumbersGivenAndKeepsTheRest)
{
    PipeRig rig;
    // Two numbers fill only the first two places; the other seven stay as in the default identity
    // matrix.
    rig.pipe.SetStateStr("WB Custom", "2 3");
    EXPECT_STREQ(rig.pipe.GetStateStr("WB Custom"), "2 3 0 0 1 0 0 0 1");
    // An element set as an integer is in hundredths, so 150 is stored as 1.5. Row 1, column 2 of
    // the 3 x 3 matrix is place 1 * 3 + 2 = 5, the sixth number of the text.
    rig.pipe.SetState(WB_CUSTOM_M12, 150);
    EXPECT_STREQ(rig.pipe.GetStateStr("WB Custom"), "2 3 0 0 1 1.5 0 0 1");
    // Reading stops at the x, so the valid 9 behind it is not used either.
    rig.pipe.SetStateStr("WB Custom", "x 9");
    EXPECT_STREQ(rig.pipe.GetStateStr("WB Custom"), "2 3 0 0 1 1.5 0 0 1") << "nothing parsed, nothing changed";
    // Each text set reports the value 0, even the last one that changed nothing. The element set
    // reports the integer it was given, 150, not the stored 1.5.
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{222, 0}, {439, 150}, {222, 0}}));
}

TEST(TextStates, PointDenoiseWeightsShowTwoOfThree)
{
    PipeRig rig;
    double w[3];
    // The two numbers of this text go to w[0] and w[2], not to the first two places. The middle
    // weight is 0.5 here and never shows in this text form.
    rig.pipe.SetStateStr("Point Denoise Weights", "0.2 0.3");
    rig.pipe.GetPointDenoiseWeights(w);
    EXPECT_DOUBLE_EQ(w[0], 0.2);
    EXPECT_DOUBLE_EQ(w[1], 0.5);
    EXPECT_DOUBLE_EQ(w[2], 0.3);
    EXPECT_STREQ(rig.pipe.GetStateStr("Point Denoise Weights"), "0.2 0.3");
    // This state takes all three weights in array order, so the second number is the middle one.
    rig.pipe.SetStateStr("Orlesk20", "0.1 0.6 0.3");
    rig.pipe.GetPointDenoiseWeights(w);
    EXPECT_DOUBLE_EQ(w[1], 0.6);
}

TEST(TextStates, NumbersAndIntegerArraysStopAtTheFirstBadItem)
{
    PipeRig rig;
    // The x ends the reading: 1 and 2 replace the first two targets, the 4 is dropped, and the
    // last six keep their defaults.
    rig.pipe.SetStateStr("HDR AE Luma Target", "1 2 x 4");
    EXPECT_STREQ(rig.pipe.GetStateStr("HDR AE Luma Target"), "1 2 200 600 1000 1400 1800 2200 ");
    // A single number behaves differently from an array: text that does not parse gives 0.
    rig.pipe.SetStateStr("Post Gain", "abc");
    EXPECT_STREQ(rig.pipe.GetStateStr("Post Gain"), "0");
    // This state reads and writes its numbers in base 16; as decimal text, "ff" would stop the
    // reading at once.
    rig.pipe.SetStateStr("Orlesk24", "ff 10");
    EXPECT_STREQ(rig.pipe.GetStateStr("Orlesk24"), "ff 10");
    // The prefix of each item picks its base, as in C: 0x10 is 16, 010 is octal 8, and 7 is
    // decimal. The nine characters compared cover these three and the first untouched 0.
    rig.pipe.SetStateStr("AWB Weight Map", "0x10 010 7");
    EXPECT_EQ(std::string(rig.pipe.GetStateStr("AWB Weight Map")).substr(0, 9), " 16 8 7 0");
    // A null pointer is accepted and leaves an empty text.
    rig.pipe.SetStateStr("VidCap File", nullptr);
    EXPECT_STREQ(rig.pipe.GetStateStr("VidCap File"), "");
}

TEST(TextStates, RectanglesLiveInTheRecord)
{
    PipeRig rig;
    // Words 4 to 7 of the array hold the active area, and words 0 to 3 the optical black
    // rectangle. They are filled before created(), because the pipe answers an empty text for a
    // rectangle until it has a record.
    rig.record.array_words[4] = rig.record.array_words[5] = -1;
    rig.record.array_words[6] = rig.record.array_words[7] = -1;
    rig.created();
    EXPECT_STREQ(rig.pipe.GetStateStr("Active Area Rect"), "-1 -1 -1 -1 ");
    // Three numbers for four places: the last word is not written and still reads 0. The check on
    // word 2 shows that the text went straight into the record.
    rig.pipe.SetStateStr("Optical Black Level Rect", "4 8 640");
    EXPECT_EQ(rig.record.array_words[2], 640);
    EXPECT_STREQ(rig.pipe.GetStateStr("Optical Black Level Rect"), "4 8 640 0 ");
}

TEST(TextStates, TextSettersReportZeroExceptTheSilentOnes)
{
    PipeRig rig;
    rig.created();
    // Text for this state is neither stored nor reported.
    rig.pipe.SetStateStr("Gamma Correction", "70");
    EXPECT_EQ(rig.pipe.GetState(GAMMA_CORRECTION), 45) << "an integer state takes no text";
    rig.pipe.SetStateStr("Gain Table", "2.5");
    rig.pipe.SetStateStr("Gain Table", "2.5 7");
    rig.pipe.SetStateStr("VidCap File", "clip.avi");
    rig.pipe.SetStateStr("HW Red Gain", "3");
    rig.pipe.SetStateStr("Save RAW TIFF", "1");
    // An id outside the state table stores nothing, yet the callback still hears it, with the
    // value 0.
    rig.pipe.SetStateStr(static_cast<TState>(500), "1");
    // The list has to match exactly, so it proves the silence of the other calls as much as the
    // two reports. Of the six calls by name, just one is heard.
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{42, 0}, {500, 0}}));
    EXPECT_STREQ(rig.pipe.GetStateStr("VidCap File"), "clip.avi");
}

TEST(TextStates, HardwareValuesComeFromTheRecord)
{
    PipeRig rig;
    // The general gain is read from the first green channel. Both fields are set before created(),
    // which connects the record to the pipe; without a record "HW Gain" reads "0.0".
    rig.record.green1_gain = 2.5;
    rig.record.exposure = 0.033;
    rig.created();
    EXPECT_STREQ(rig.pipe.GetStateStr("HW Gain"), "2.5");
    EXPECT_STREQ(rig.pipe.GetStateStr("HW Exposure Time"), "0.033");
}

TEST(TextStates, StateDoublesMoveOneToTenNumbers)
{
    PipeRig rig;
    rig.pipe.SetStateStr("AWB Sun Gain", "1.25 0.75");
    // Eleven places, so that the count of 11 below stays inside the array. The 9 marks places that
    // no call has written.
    double v[11];
    for (double &d : v)
        d = 9;
    rig.pipe.GetStateDoubles(AWB_SUN_GAIN, 0, v);
    EXPECT_EQ(v[0], 9) << "a count of 0 leaves the array";
    // The state holds two numbers. A count of 3 gives both, fills the third place with 0, and
    // leaves v[3] alone, so the call writes exactly as many places as it was asked for.
    rig.pipe.GetStateDoubles(AWB_SUN_GAIN, 3, v);
    EXPECT_EQ(v[0], 1.25);
    EXPECT_EQ(v[1], 0.75);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 9);
    // More than ten is out of range: no number of the state is given, but all eleven places are
    // cleared, so a caller never reads old contents.
    rig.pipe.GetStateDoubles(AWB_SUN_GAIN, 11, v);
    for (double d : v)
        EXPECT_EQ(d, 0);
    // The array goes in by way of the same text form, so the state can be read back as a string.
    const double gains[2] = {2, 0.5};
    rig.pipe.SetStateDoubles(AWB_INCANDESCENT_GAIN, 2, gains);
    EXPECT_STREQ(rig.pipe.GetStateStr(AWB_INCANDESCENT_GAIN), "2 0.5");
}

TEST(TextStates, LensCurvesAddressLensZeroUnlessTheSensorIsAnArray)
{
    PipeRig plain;
    plain.created();
    // On a sensor that is no lens array the 5 in the name is ignored: the text lands on lens 0,
    // lens 5 stays empty, and the report carries the id 233.
    plain.pipe.SetStateStr("Lens 5 Curve Red", "1 2 3");
    EXPECT_EQ(plain.pipe.LensCurveText(0, 0), "1 2 3");
    EXPECT_EQ(plain.pipe.LensCurveText(5, 0), "");
    EXPECT_EQ(plain.reports(), (std::vector<StateReport>{{233, 0}}));

    // With sensor 105 the lens number counts, and lens 5 keeps its own curve. The second argument
    // of LensCurveText picks the channel: 0 is red, 2 blue and 3 the second green.
    PipeRig array(105);
    array.created();
    array.pipe.SetStateStr("Lens 5 Curve Green2", "4 5");
    EXPECT_EQ(array.pipe.LensCurveText(5, 3), "4 5");
    // The lens number is worked out from the state id alone; a state that is no lens curve gives
    // 0, the same answer as lens 0.
    EXPECT_EQ(GetStateLenSeqNumber(LENS_15_CURVE_BLUE), 15);
    EXPECT_EQ(GetStateLenSeqNumber(GAMMA), 0);

    // A curve text is cut at 639 characters, not refused. The name without a number addresses lens
    // 0.
    std::string longCurve(1000, '7');
    plain.pipe.SetStateStr("Lens Curve Blue", longCurve.c_str());
    EXPECT_EQ(plain.pipe.LensCurveText(0, 2).size(), 639u);
}

} // namespace
