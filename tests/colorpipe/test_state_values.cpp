// Integer states: conversions, ranges, where the value lands and what the
// callback hears.
#include "pipe_rig.h"

#include "devicelib/mi_modes.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The label becomes part of the test's name, so it has to be unique and made of letters and
// digits. The state read back may differ from the one set, which lets a case look at one stored
// value in another unit or through a related state.
struct SetCase {
    const char *label;
    const char *name;
    int value;
    const char *readName; // the state read back
    int readValue;
    std::vector<StateReport> reports;
};

class SetStateCase : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetStateCase, StoresConvertsAndReports)
{
    const SetCase &c = GetParam();
    PipeRig rig;
    // States kept in the sensor record store nothing until created() has run. The list is cleared
    // afterwards so that it holds just what the one SetState below causes.
    rig.created();
    rig.reports().clear();
    rig.pipe.SetState(c.name, c.value);
    EXPECT_EQ(rig.pipe.GetState(c.readName), c.readValue);
    // The whole list is compared, so a second, unexpected report fails the case, and an empty list
    // demands silence.
    EXPECT_EQ(rig.reports(), c.reports);
}

// What is stored and what the callback hears are separate rules. Most states report the number
// given even if a limit changed it: 5000 MB is stored as 3000 and reported as 5000. Noise level,
// still mode and defect maximum report the limited value. Zoom counts in eighths but reports
// percent: 3 is 37.5, rounded to 38. Minimum gain is in thousandths and snaps to the gain step,
// 1234 to 1250. Any non-zero "aLaw" stores 2 in "Compress" but reads back as 1. Write-only states
// read 0, and the read-only one neither stores nor reports.
INSTANTIATE_TEST_SUITE_P(
    States, SetStateCase,
    ::testing::Values(
        SetCase{"ZoomIn", "Display Zoom", 16, "Display Zoom", 16, {{2, 200}}},
        SetCase{"ZoomPercent", "Display Zoom", 16, "Display Zoom Percent", 200, {{2, 200}}},
        SetCase{"ZoomOut", "Display Zoom", 3, "Display Zoom Percent", 38, {{2, 38}}},
        SetCase{"ZoomOutRead", "Display Zoom", 3, "Display Zoom", 3, {{2, 38}}},
        SetCase{"GammaFifths", "Gamma", 9, "Gamma Correction", 45, {{418, 9}}},
        SetCase{"NoiseLevelLimitedAndReported", "Noise Removal Level", 150, "Noise Removal Level", 100, {{131, 100}}},
        SetCase{"RamLimitedNotReported", "RAM Capture MB", 5000, "RAM Capture MB", 3000, {{189, 5000}}},
        SetCase{"StillModeOutOfRange", "Still Mode", 9, "Still Mode", 0, {{161, 0}}},
        SetCase{"StillModeInRange", "Still Mode", 6, "Still Mode", 6, {{161, 6}}},
        SetCase{"MinimumGainSnapsToTheStep", "Minimum Gain", 1234, "Minimum Gain", 1250, {{99, 1234}}},
        SetCase{"DefaultRedRatio", "Default Relative Red Gain", 1234, "Default Relative Red Gain", 1234,
                {{101, 1234}}},
        SetCase{"PrecisionHigh", "Lens Correction Coeff Prec", 20, "Lens Correction Coeff Prec", 16, {{114, 20}}},
        SetCase{"PrecisionLow", "Lens Correction Coeff Prec", 3, "Lens Correction Coeff Prec", 7, {{114, 3}}},
        SetCase{"DefectMaxNegative", "Defect Max", -5, "Defect Max", 0, {{154, 0}}},
        SetCase{"ALawStoresCompress", "aLaw", 5, "Compress", 2, {{411, 5}}},
        SetCase{"ALawReadsOne", "aLaw", 5, "aLaw", 1, {{411, 5}}},
        SetCase{"ALawOff", "aLaw", 0, "Compress", 0, {{411, 0}}},
        SetCase{"InputWidthLimited", "Input Width", 1000, "Input Width", 640, {{425, 1000}}},
        SetCase{"InputHeightKept", "Input Height", 100, "Input Height", 100, {{426, 100}}},
        SetCase{"StillScreenCaptureNegates", "Still Screen Capture", 0, "Still Mode", 1, {{431, 0}}},
        SetCase{"StillScreenCaptureWriteOnly", "Still Screen Capture", 0, "Still Screen Capture", 0, {{431, 0}}},
        SetCase{"AutostopSetsCycle", "RAM Capture Autostop", 7, "RAM Capture Cycle", 1, {{432, 7}}},
        SetCase{"AutostopReads", "RAM Capture Autostop", 7, "RAM Capture Autostop", 1, {{432, 7}}},
        SetCase{"FlagStoresOne", "Save PNG", 5, "Save PNG", 1, {{179, 5}}},
        SetCase{"OuterZoneKept", "Auto Exposure Outer Zone", 80, "Auto Exposure Outer Zone", 80, {{73, 80}}},
        SetCase{"GainLimitTenths", "Auto Exposure Gain Limit", 85, "Auto Exposure Gain Limit", 85, {{65, 85}}},
        SetCase{"SoftwareGainThousandths", "Software Gain", 1500, "Software Gain", 1500, {{75, 1500}}},
        SetCase{"FalloffLimited", "Lens Correction Falloff R", 200, "Lens Correction Falloff R", 150, {{107, 200}}},
        SetCase{"FalloffAllChannels", "Lens Correction Falloff", 90, "Lens Correction Falloff G2", 90, {{106, 90}}},
        SetCase{"OptBlackRowEnd", "Optical Black 2 Row End", 12, "Optical Black 2 Row End", 12, {{143, 12}}},
        SetCase{"ReadOnlyHalfPress", "Still HalfPress", 3, "Still HalfPress", 0, {}},
        SetCase{"WriteOnlyViewer", "Send to Viewer", 1, "Send to Viewer", 0, {}},
        SetCase{"CustomElementWriteOnly", "WB Custom m12", 150, "WB Custom m12", 0, {{439, 150}}}),
    [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.label); });

TEST(StateStore, MinimumGainWithoutAGainStepKeepsTheValue)
{
    PipeRig rig;
    // A step of 0 cannot be divided by, so the gain is stored as given, 1.234, without rounding.
    rig.record.gain_step = 0;
    rig.created();
    rig.pipe.SetState(MINIMUM_GAIN, 1234);
    EXPECT_DOUBLE_EQ(rig.record.min_gain, 1.234);
    // The step is read from the record at each set, so a change there counts at once: 1.234 /
    // 0.125 is 9.872, which rounds to 10 steps, or 1.25.
    rig.record.gain_step = 0.125;
    rig.pipe.SetState(MINIMUM_GAIN, 1234);
    EXPECT_DOUBLE_EQ(rig.record.min_gain, 1.25);
}

TEST(StateStore, TrueBlackScaleRescalesTheLevelAndKeepsItAtScaleZero)
{
    PipeRig rig;
    rig.created();
    // Enable 1 makes the pipe use its own level and scale; with 2, the value of a new pipe, they
    // would come from the record.
    rig.pipe.SetState(TRUE_BLACK_ENABLE, 1);
    // A new scale keeps the level's share of the full range: 42 * 4096 / 1024 = 168.
    rig.pipe.SetState(TRUE_BLACK_SCALE, 4096);
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_LEVEL), 168) << "42 of 1024 is 168 of 4096";
    // The same rule with a new scale of 0 gives a level of 0. The level can still be set by hand
    // while the scale is 0, which the next step needs.
    rig.pipe.SetState(TRUE_BLACK_SCALE, 0);
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_LEVEL), 0);
    rig.pipe.SetState(TRUE_BLACK_LEVEL, 50);
    rig.pipe.SetState(TRUE_BLACK_SCALE, 1024);
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_LEVEL), 50) << "no old scale to divide by: the level stays";
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_SCALE), 1024);
}

TEST(StateStore, TrueBlackFollowsTheRecordWhileEnableIsTwo)
{
    PipeRig rig;
    // Nothing sets TRUE_BLACK_ENABLE here, so the pipe is in its default state of following the
    // record.
    rig.record.true_black_scale = 4096;
    rig.record.true_black_level = 168;
    rig.created();
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_SCALE), 4096);
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_LEVEL), 168);
    // Only the record changes, with no call to the pipe in between, so a copy taken at created()
    // would still answer 4096.
    rig.record.true_black_scale = 2048;
    EXPECT_EQ(rig.pipe.GetState(TRUE_BLACK_SCALE), 2048) << "read through, before any update";
}

TEST(StateStore, CaptureModeZeroClearsBestPictureFirst)
{
    PipeRig rig;
    // Best picture is switched on first, so that there is something to clear; its own report is
    // then dropped from the list.
    rig.pipe.SetState(BEST_PICTURE_MODE, 1);
    rig.reports().clear();
    rig.pipe.SetState(CAPTURE_MODE, 0);
    // The order matters: 388, best picture, is reported before 387, so a listener that hears of
    // the new capture mode already finds best picture off.
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{388, 0}, {387, 0}}));
    EXPECT_EQ(rig.pipe.GetState(BEST_PICTURE_MODE), 0);
}

TEST(StateStore, SilentStatesFireNothingAndIdsOutsideTheTableOnlyFire)
{
    PipeRig rig;
    rig.created();
    // These ids are in the table but tell the callback nothing when set.
    for (int state : {164, 201, 350, 380, 399, 412, 430})
        rig.pipe.SetState(static_cast<TState>(state), 1);
    EXPECT_TRUE(rig.reports().empty());
    // Ids below, just above and far above the table must not be used as an index. The value is
    // passed to the callback unchanged, and reading such an id gives 0 or an empty text.
    for (int state : {-1, 443, INT_MAX})
        rig.pipe.SetState(static_cast<TState>(state), 7);
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{-1, 7}, {443, 7}, {INT_MAX, 7}}));
    EXPECT_EQ(rig.pipe.GetState(static_cast<TState>(443)), 0);
    EXPECT_STREQ(rig.pipe.GetStateStr(static_cast<TState>(-1)), "");
}

TEST(StateStore, StatesWithoutAnActionOnlyFire)
{
    PipeRig rig;
    // No record is connected here. Setting one of these ids does nothing but call back with the
    // number given, in the order of the calls.
    for (int state : {0, 1, 151, 212, 300, 370})
        rig.pipe.SetState(static_cast<TState>(state), 3);
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{0, 3}, {1, 3}, {151, 3}, {212, 3}, {300, 3}, {370, 3}}));
    EXPECT_EQ(rig.pipe.GetState(TAVU_TM_APPLY_S_CURVE), 0);
}

TEST(StateStore, RecordStatesReadZeroAndStoreNothingBeforeCreate)
{
    PipeRig rig;
    // The record is filled before created(), so the zeros read below come from the missing
    // connection and not from empty fields.
    rig.record.master_clock = 48000000;
    rig.record.luma_clip_lo = 16;
    for (TState state : {MASTER_CLOCK, FLASH_LAMP, LUMA_CLIP_LO, STILL_MODE, ALLOW_FAR_ACCESS, BITDEPTH})
        EXPECT_EQ(rig.pipe.GetState(state), 0) << state;
    // The value is lost, since there is no record to hold it, but the callback is told all the
    // same: a report is no proof that something was stored.
    rig.pipe.SetState(FLASH_LAMP, 1);
    EXPECT_EQ(rig.record.flash_lamp, 0);
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{156, 1}}));
    // The values written into the record before now show through, and the 10 bits are the rig's
    // own setting.
    rig.created();
    EXPECT_EQ(rig.pipe.GetState(MASTER_CLOCK), 48000000);
    EXPECT_EQ(rig.pipe.GetState(BITDEPTH), 10);
}

TEST(StateStore, MasterClockSetsTheRecordsClocksAndTheRebuild)
{
    PipeRig rig;
    rig.created();
    // One set writes three fields of the record, so that the pixel and input clocks cannot stay at
    // an older rate than the master clock.
    rig.pipe.SetState(MASTER_CLOCK, 27000000);
    EXPECT_EQ(rig.record.master_clock, 27000000);
    EXPECT_EQ(rig.record.pixel_clock, 27000000);
    EXPECT_EQ(rig.record.input_clock, 27000000);
}

TEST(StateStore, ModeStatesPassThroughToTheCameraSilently)
{
    PipeRig rig;
    rig.created();
    rig.pipe.SetState(PIXEL_CLOCK_POLARITY, 1);
    EXPECT_EQ(rig.pipe.GetState(PIXEL_CLOCK_POLARITY), 1);
    EXPECT_TRUE(rig.reports().empty());
    // The 9 is neither of the answers expected below, so a mi_getMode that wrote nothing would
    // fail the first check.
    mi_u32 unswizzle = 9;
    rig.pipe.SetState(UNSWIZZLE_MODE, 1);
    mi_getMode(rig.cam, MI_UNSWIZZLE_MODE, &unswizzle);
    EXPECT_EQ(unswizzle, 1u);
    // The camera's mode is on for the pipe's 1 and off for its 2; the pipe's number is not handed
    // on as it stands.
    rig.pipe.SetState(UNSWIZZLE_MODE, 2);
    mi_getMode(rig.cam, MI_UNSWIZZLE_MODE, &unswizzle);
    EXPECT_EQ(unswizzle, 0u);
}

TEST(StateStore, RelativeGainsReachTheRecord)
{
    PipeRig rig;
    rig.created();
    // Gains are set in thousandths, so 1500 is a ratio of 1.5. Red is set before the update flag
    // and blue after it, and both have to be in the record at the end.
    rig.pipe.SetState(RELATIVE_RED_GAIN, 1500);
    rig.pipe.m_bRatioUpdate = 1;
    rig.pipe.SetState(RELATIVE_BLUE_GAIN, 750);
    EXPECT_DOUBLE_EQ(rig.record.red_ratio, 1.5);
    EXPECT_DOUBLE_EQ(rig.record.blue_ratio, 0.75);
    EXPECT_EQ(rig.pipe.GetState(RELATIVE_RED_GAIN), 1500);
}

TEST(StateStore, FilterKeepsAnIndexPerSourceType)
{
    PipeRig rig;
    rig.pipe.SetState(INPUT_IMAGETYPE, MI_BAYER_10);
    rig.reports().clear();
    // The upper 16 bits name the source type the filter belongs to and the lower ones hold the
    // index. The 2 is therefore filed under S12, the slot that Bayer 10 input reads.
    rig.pipe.SetState(FILTER, (MI_BAYER_S12 << 16) | 2);
    EXPECT_EQ(rig.pipe.GetState(FILTER), 2) << "Bayer 10 is filtered as the S12 working type";
    // YCbCr has a slot of its own, still 0, so the Bayer choice does not leak into it.
    rig.pipe.SetState(INPUT_IMAGETYPE, MI_YCBCR);
    EXPECT_EQ(rig.pipe.GetState(FILTER), 0);
    // With the top bit set and no type given, the index goes to the slot of the current input
    // type. The callback then hears the bare 4, while the packed value above was reported whole.
    rig.pipe.SetState(FILTER, static_cast<int>(0x80000000u | 4));
    EXPECT_EQ(rig.pipe.GetState(FILTER), 4);
    // Bayer 12 shares the S12 slot with Bayer 10, so the 2 chosen at the start comes back,
    // untouched by the 4 set for YCbCr.
    rig.pipe.SetState(INPUT_IMAGETYPE, MI_BAYER_12);
    EXPECT_EQ(rig.pipe.GetState(FILTER), 2);
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{6, (MI_BAYER_S12 << 16) | 2}, {427, MI_YCBCR}, {6, 4},
                                                        {427, MI_BAYER_12}}));
}

TEST(StateStore, MonochromeAndTheColourFilterPatternFollowEachOther)
{
    PipeRig rig;
    rig.created();
    rig.pipe.SetState(CFA_PATTERN, 2);
    EXPECT_EQ(rig.pipe.GetState(PAIRED_BAYER), 1) << "progressive output pairs the rows";
    // Turning monochrome on clears both the pattern and the row pairing that the pattern had
    // switched on. A non-zero pattern turns monochrome off again, so the two are never on
    // together.
    rig.pipe.SetState(MONOCHROME, 1);
    EXPECT_EQ(rig.pipe.GetState(CFA_PATTERN), 0);
    EXPECT_EQ(rig.pipe.GetState(PAIRED_BAYER), 0);
    rig.pipe.SetState(CFA_PATTERN, 1);
    EXPECT_EQ(rig.pipe.GetState(MONOCHROME), 0);
    rig.pipe.SetState(WHITE_BALANCE, 2);
    EXPECT_EQ(rig.pipe.GetState(WHITE_BALANCE), 2);
    rig.pipe.SetState(MONOCHROME, 1);
    // The choice of 1 is stored as 3, but the callback hears the 1 that was asked for. In colour,
    // the 2 above was kept as given.
    rig.pipe.SetState(WHITE_BALANCE, 1);
    EXPECT_EQ(rig.pipe.GetState(WHITE_BALANCE), 3) << "a monochrome sensor takes the custom matrix";
    EXPECT_EQ(rig.reports().back(), (StateReport{80, 1}));
}

TEST(StateStore, ZoomIsKeptPerSubImage)
{
    PipeRig rig;
    // 16 eighths are 200 percent, kept for the first sub-image. The second still has its default
    // of 100, and its 50 must not overwrite the first one's value.
    rig.pipe.SetState(DISPLAY_ZOOM, 16);
    rig.pipe.SetState(SUBIMAGE, 1);
    EXPECT_EQ(rig.pipe.GetState(DISPLAY_ZOOM_PERCENT), 100);
    rig.pipe.SetState(DISPLAY_ZOOM_PERCENT, 50);
    rig.pipe.SetState(SUBIMAGE, 7);
    EXPECT_EQ(rig.pipe.GetState(DISPLAY_ZOOM_PERCENT), 200) << "an unknown sub-image is the first";
}

TEST(StateStore, StillCaptureTests)
{
    PipeRig rig;
    // Still mode lives in the record, so without this call the set below would store nothing.
    rig.created();
    EXPECT_FALSE(rig.pipe.InCaptureState());
    rig.pipe.SetState(CAPTURE_MODE, 1);
    EXPECT_TRUE(rig.pipe.InCaptureState());
    EXPECT_FALSE(rig.pipe.InSnapshotState());
    rig.pipe.SetState(STILL_MODE, 1);
    EXPECT_TRUE(rig.pipe.InSnapshotState());
    // Best picture stops capture mode 1 from counting as a snapshot, although still mode is on.
    // Mode 11 counts as one even while best picture stays on.
    rig.pipe.SetState(BEST_PICTURE_MODE, 1);
    EXPECT_FALSE(rig.pipe.InSnapshotState());
    rig.pipe.SetState(CAPTURE_MODE, 11);
    EXPECT_TRUE(rig.pipe.InSnapshotState());
}

TEST(StateStore, ScaledFormsOfHugeValuesSaturate)
{
    PipeRig rig;
    // INT_MAX * 100 / 8 does not fit an int, so the percent stops at INT_MAX instead of wrapping
    // round to a wrong or negative number.
    rig.pipe.SetState(DISPLAY_ZOOM, INT_MAX);
    EXPECT_EQ(rig.pipe.GetState(DISPLAY_ZOOM_PERCENT), INT_MAX);
    rig.pipe.SetState(DISPLAY_ZOOM_PERCENT, INT_MAX);
    // The other way the result fits: the product needs 64 bits, the added 50 rounds to the nearest
    // eighth, and the division brings it down to 171798692.
    EXPECT_EQ(rig.pipe.GetState(DISPLAY_ZOOM), (INT_MAX * 8LL + 50) / 100);
    rig.pipe.SetState(GAMMA, INT_MIN);
    EXPECT_EQ(rig.pipe.GetState(GAMMA_CORRECTION), INT_MIN);
    // The number is kept as a float, so 1e300 is held at the largest finite float and does not
    // become infinite; the text shows six digits of it.
    rig.pipe.SetStateStr("Tavu PreWB Gb", "1e300");
    EXPECT_STREQ(rig.pipe.GetStateStr("Tavu PreWB Gb"), "3.40282e+38");
}

} // namespace
