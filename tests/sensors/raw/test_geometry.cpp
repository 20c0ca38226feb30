// Frame geometry of the two SMIA-style families, through the register-write
// hook: the size pushed to the camera and the flags the write answers.
#include "smia_rig.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_camera.h"

namespace {

using Regs = std::vector<std::pair<const char *, mi_u32>>;

struct GeometryCase {
    const char *name;
    unsigned part;
    // Written in order before the register under test, so the state they leave is what the final
    // write is judged against.
    Regs setup;
    const char *reg;
    mi_u32 value;
    // The size expected after the write. A column increment of 3 halves the width, 1280 to 640. A
    // window that ends below its start, 50 against 100, still gives a width of 2 and not a
    // negative number.
    mi_u32 width, height;
    // Exact, not a mask. With MODE_SELECT at 0 Caldrin's answer loses 0x10 (0x13 becomes 0x3, 0x15
    // becomes 0x5), while Ilbrek answers 0x13 in both states.
    unsigned flags;
};

// The raw array read-out without dark lines: the window gives the size.
const Regs kCaldrinWindow = {{"DATAPATH_SELECT", 0x0100}};
const Regs kIlbrekWindow = {{"RESET_REGISTER", 0x0084}, {"DATAPATH_SELECT", 0x0100}};

// base is taken by value, so the shared window constants stay as they are. The additions go to the
// end, and since the test writes the list in order, an addition that names a register already in
// base takes effect last.
Regs with(Regs base, const Regs &more)
{
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

class Geometry : public SmiaRig, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, PushesTheSizeAndAnswersTheFlags)
{
    const GeometryCase &c = GetParam();
    // The extra description line gives SCALER_M_MIN the default 0x0010, so the scaling cases have
    // a minimum of 16 to be measured against.
    describe(c.part, "SCALER_M_MIN = {0x1600, CORE, 0xFFFF, RW, 0x0010, \"\", \"\"}\n");
    for (const auto &[name, value] : c.setup)
        set(name, value);
    // The answer is checked first, then the size that the same write left on the camera.
    EXPECT_EQ(apply(c.reg, c.value), c.flags);
    EXPECT_EQ(cam->sensor->width, c.width);
    EXPECT_EQ(cam->sensor->height, c.height);
    // The record's stream width must follow the sensor's width. The cast only matches the
    // signedness of the two sides.
    EXPECT_EQ(record.stream_width[0], static_cast<int32_t>(c.width));
}

// Part numbers, kept short so that the table below stays readable.
constexpr unsigned C = 27, I = 25;

// Scaling works against the minimum of 16: SCALE_M 32 gives 1280 * 16 / 32 = 640, and the height
// shrinks to 480 only with SCALING_MODE 2, since mode 1 scales the width alone. A factor of 8 lies
// below the minimum, so the size stays 1280 x 960 and the answer gains 0x20. SMIA_TEST 0x0100 adds
// two rows on Ilbrek, 960 + 2 = 962.
INSTANTIATE_TEST_SUITE_P(
    BothFamilies, Geometry,
    ::testing::Values(
        GeometryCase{"CaldrinIncrementOne", C, with(kCaldrinWindow, {{"X_ODD_INC", 3}}), "X_ODD_INC", 1, 1280, 960,
                     0x4},
        GeometryCase{"IlbrekIncrementOne", I, with(kIlbrekWindow, {{"X_ODD_INC", 3}}), "X_ODD_INC", 1, 1280, 960, 0x4},
        GeometryCase{"CaldrinIncrementThree", C, kCaldrinWindow, "X_ODD_INC", 3, 640, 960, 0x13},
        GeometryCase{"CaldrinIncrementThreeStopped", C, with(kCaldrinWindow, {{"MODE_SELECT", 0}}), "X_ODD_INC", 3, 640,
                     960, 0x3},
        GeometryCase{"IlbrekIncrementThree", I, kIlbrekWindow, "X_ODD_INC", 3, 640, 960, 0x13},
        GeometryCase{"IlbrekIncrementThreeStopped", I, with(kIlbrekWindow, {{"MODE_SELECT", 0}}), "X_ODD_INC", 3, 640,
                     960, 0x13},
        GeometryCase{"CaldrinEndBelowStart", C, with(kCaldrinWindow, {{"X_ADDR_START", 100}}), "X_ADDR_END", 50, 2, 960,
                     0x15},
        GeometryCase{"CaldrinEndBelowStartStopped", C,
                     with(kCaldrinWindow, {{"X_ADDR_START", 100}, {"MODE_SELECT", 0}}), "X_ADDR_END", 50, 2, 960, 0x5},
        GeometryCase{"IlbrekEndBelowStart", I, with(kIlbrekWindow, {{"X_ADDR_START", 100}}), "X_ADDR_END", 50, 2, 960,
                     0x15},
        GeometryCase{"CaldrinScaleBoth", C, with(kCaldrinWindow, {{"SCALING_MODE", 2}}), "SCALE_M", 32, 640, 480, 0x5},
        GeometryCase{"CaldrinScaleWidth", C, with(kCaldrinWindow, {{"SCALING_MODE", 1}}), "SCALE_M", 32, 640, 960, 0x5},
        GeometryCase{"IlbrekScaleBoth", I, with(kIlbrekWindow, {{"SCALING_MODE", 2}}), "SCALE_M", 32, 640, 480, 0x5},
        GeometryCase{"IlbrekScaleWidth", I, with(kIlbrekWindow, {{"SCALING_MODE", 1}}), "SCALE_M", 32, 640, 960, 0x5},
        GeometryCase{"CaldrinScaleBelowMinimum", C, with(kCaldrinWindow, {{"SCALING_MODE", 2}}), "SCALE_M", 8, 1280,
                     960, 0x24},
        GeometryCase{"IlbrekScaleBelowMinimum", I, with(kIlbrekWindow, {{"SCALING_MODE", 2}}), "SCALE_M", 8, 1280, 960,
                     0x24},
        GeometryCase{"CaldrinDarkLines",
                     C,
                     {{"DATAPATH_SELECT", 0}, {"COLUMN_CORRECTION", 0xA000}},
                     "DARK_CONTROL",
                     0x0B00,
                     1356,
                     1044,
                     0x5},
        GeometryCase{"CaldrinDarkLinesBinned",
                     C,
                     {{"DATAPATH_SELECT", 0},
                      {"COLUMN_CORRECTION", 0xA000},
                      {"READ_MODE", 0x0800},
                      {"X_ODD_INC", 3},
                      {"X_ADDR_END", 1281}},
                     "DARK_CONTROL",
                     0x0B00,
                     718,
                     1042,
                     0x5},
        GeometryCase{"IlbrekDarkLines",
                     I,
                     {{"RESET_REGISTER", 0x0084}, {"DATAPATH_SELECT", 0}},
                     "DARK_CONTROL",
                     0x0B00,
                     1356,
                     974,
                     0x5},
        GeometryCase{"IlbrekDarkLinesBinned",
                     I,
                     {{"RESET_REGISTER", 0x0084},
                      {"DATAPATH_SELECT", 0},
                      {"READ_MODE", 0x0400},
                      {"X_ODD_INC", 3},
                      {"Y_ODD_INC", 3},
                      {"X_ADDR_END", 1281},
                      {"Y_ADDR_END", 961}},
                     "DARK_CONTROL",
                     0x0B00,
                     718,
                     494,
                     0x5},
        GeometryCase{"IlbrekEmbeddedRows", I, {}, "SMIA_TEST", 0x0100, 1280, 962, 0x5},
        GeometryCase{"IlbrekSpanFourAtIncrementOne", I, {{"X_ADDR_END", 5}}, "X_ADDR_END", 4, 1280, 960, 0x4},
        GeometryCase{"IlbrekSpanSixAtIncrementThree", I, {{"X_ODD_INC", 3}}, "X_ADDR_END", 6, 1280, 960, 0x12},
        GeometryCase{"CaldrinSpanSixAtIncrementThree", C, {{"X_ODD_INC", 3}}, "X_ADDR_END", 6, 1280, 960, 0x12}),
    [](const auto &info) { return std::string(info.param.name); });

// A scale factor of 0 without a minimum used to divide by zero; it counts
// as 1:1 and is still reported out of range.
TEST_F(SmiaRig, ScaleFactorZeroCountsAsOneToOne)
{
    for (unsigned part : {27u, 25u}) {
        // No extra register here, unlike the table's cases: this description is the one without
        // SCALER_M_MIN.
        describe(part);
        set("RESET_REGISTER", 0x0084);
        set("DATAPATH_SELECT", 0x0100);
        set("SCALING_MODE", 2);
        // The same answer as for a factor below the minimum, with the width left at its full 1280.
        EXPECT_EQ(apply("SCALE_M", 0), 0x24u) << part;
        EXPECT_EQ(cam->sensor->width, 1280u);
        // The fixture is taken down and set up by hand so that the second part starts from a fresh
        // camera. The SetUp after the last round is paired with the TearDown that GoogleTest runs
        // itself.
        TearDown();
        SetUp();
    }
}

TEST_F(SmiaRig, OneBoardDropsTheLastSerialRow)
{
    describe(25);
    // The board must be set before the write, because the height is worked out during it.
    cam->product_id = MI_TORMUL;
    EXPECT_EQ(apply("SMIA_TEST", 0x0100), 0x5u);
    // One row fewer than the 962 that the same write gives in IlbrekEmbeddedRows.
    EXPECT_EQ(cam->sensor->height, 961u);
}

TEST_F(SmiaRig, ViewFinderNeedsBothIncrementsAboveTwo)
{
    describe(27);
    set("X_ODD_INC", 3);
    // One increment of 3 is not enough; the answer changes only when the rows have it too.
    EXPECT_EQ(misc_is_ViewFinder(cam), 0);
    set("Y_ODD_INC", 3);
    // Values read for the first query must not answer the second, so the register cache is emptied
    // between them.
    mi_InvalidateRegCache(cam);
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
}

// A misaligned window stops the stream.
TEST_F(SmiaRig, MayStreamOnlyWithAnAlignedWindow)
{
    for (unsigned part : {27u, 25u}) {
        describe(part);
        // The default window counts as aligned, so the change to 0 below is due to the increment
        // alone.
        EXPECT_EQ(misc_play_capable(cam), 1) << part;
        set("X_ODD_INC", 3);
        mi_InvalidateRegCache(cam);
        EXPECT_EQ(misc_play_capable(cam), 0) << part;
        // A new camera for the next part, which also drops the increment written in this round.
        TearDown();
        SetUp();
    }
}

} // namespace
