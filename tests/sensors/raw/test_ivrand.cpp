// The VGA window sensors of the older register map: the sizes their skip,
// decimation, zoom and dark rows give, the answers of the hook, and the
// serial-output board that repeats the frame of the second sensor.
#include "oldmap_rig.h"

#include "sensorlib/misc_geometry.h"

#include "devicelib/mi_imagetypes.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Bus address of the serial-output board, apart from the sensor's own registers. Its register 0x04
// takes the frame width, 0x05 the horizontal blank and 0x06 the vertical blank, as the Lomrik
// tests below show.
constexpr mi_u32 kBoard = 0xE0;

class Window : public OldMap {
  protected:
    // Sums the accesses to the three board registers, so one write to one of them is enough to
    // make this true.
    bool boardWritten() { return bus.count(kBoard, 0x04) + bus.count(kBoard, 0x05) + bus.count(kBoard, 0x06) > 0; }
    mi_u32 board(mi_u32 addr) { return bus.devices[kBoard][addr]; }
};

// Brings the registers into the state the case needs, applies one value through the hook, then
// checks the answered flags and the size pushed.
TEST_P(OldMapWindow, AnswersAndPushes)
{
    const WindowCase &c = GetParam();
    for (const auto &[name, v] : c.before)
        set(name, v);
    EXPECT_EQ(apply(c.reg, c.value), c.flags);
    // A case with an empty push demands that nothing at all was pushed; it does not skip the
    // check.
    if (c.last == RigPush{}) {
        EXPECT_TRUE(gRig.pushes.empty());
    } else {
        ASSERT_FALSE(gRig.pushes.empty());
        // Just the final push counts here, so a hook that pushes more than once in a call still
        // passes.
        EXPECT_EQ(gRig.pushes.back(), c.last);
    }
}

constexpr const char *kVga = "nv1030_window.sdat";

// The size registers hold the size less one, and a 0 in an expected push stands for a dimension
// the write did not give. ZoomRoundsUpToEven: 318 means 319 columns, rounded up to 320 and doubled
// to 640, with 480 rows doubled to 960. DarkRows: 479 means 480 rows, plus 4 dark ones is 484.
// Value 0x50 sets two decimation bits and the stronger one wins: 640 / 8 = 80 and 480 / 8 = 60.
INSTANTIATE_TEST_SUITE_P(
    Ivrand, OldMapWindow,
    ::testing::Values(
        WindowCase{
            "WholeWidth", kVga, 3, {{"COL_WINDOW_SIZE_REG", 600}}, "COL_WINDOW_SIZE_REG", 639, 0x1, {640, 0, 0, 0}},
        WindowCase{"Decimate2", kVga, 3, {}, "ZOOM_DECIMATE", 0x10, 0x1, {320, 240, 0, 0}},
        WindowCase{"Decimate8WinsOver2", kVga, 3, {}, "ZOOM_DECIMATE", 0x50, 0x21, {80, 60, 0, 0}},
        WindowCase{"ZoomRoundsUpToEven",
                   kVga,
                   3,
                   {{"COL_WINDOW_SIZE_REG", 318}},
                   "ZOOM_DECIMATE",
                   0x01,
                   0x1,
                   {640, 960, 0, 0}},
        WindowCase{"DarkRows",
                   kVga,
                   3,
                   {{"READ_MODE_REG", 0x40}, {"ROW_WINDOW_SIZE_REG", 400}},
                   "ROW_WINDOW_SIZE_REG",
                   479,
                   0x1,
                   {0, 484, 0, 0}},
        WindowCase{"ZoomBy2ToBy4", kVga, 3, {{"ZOOM_DECIMATE", 0x01}}, "ZOOM_DECIMATE", 0x02, 0x21, {2560, 1920, 0, 0}},
        WindowCase{"PixelClockBelow30", kVga, 3, {}, "PIXCLK_SPEED_CTRL_REG", 29, 0, {}},
        WindowCase{"PixelClock30", kVga, 3, {}, "PIXCLK_SPEED_CTRL_REG", 30, 0x20, {}},
        WindowCase{"ColumnSkipUnderDecimation",
                   kVga,
                   3,
                   {{"ZOOM_DECIMATE", 0x20}},
                   "READ_MODE_REG",
                   0x04,
                   0x11,
                   {320, 0, 0, 0}},
        WindowCase{
            "RowSkipUnderDecimation", kVga, 3, {{"ZOOM_DECIMATE", 0x20}}, "READ_MODE_REG", 0x08, 0x11, {0, 240, 0, 0}},
        WindowCase{"ResetHeld", kVga, 3, {}, "RESET_REG", 1, 0x2, {}},
        WindowCase{"ResetReleased",
                   kVga,
                   3,
                   {{"RESET_REG", 1}, {"ZOOM_DECIMATE", 0x10}},
                   "RESET_REG",
                   0,
                   0x45,
                   {320, 240, 0, 0}},
        WindowCase{"ChipDisabled", kVga, 3, {}, "CHIP_ENABLE_REG", 0, 0x2, {}},
        WindowCase{"LomrikSameRules", kVga, 17, {}, "ZOOM_DECIMATE", 0x50, 0x21, {80, 60, 0, 0}},
        WindowCase{"ColourRowAnswersNothing", kVga, 3, {}, "DARK_TARGET_REG", 0x30, 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Window, ReleasingResetRestoresZoomAndImageType)
{
    for (mi_u32 bits : {10u, 8u}) {
        cam->sensor->pixel_bits = bits;
        // A stale factor that the zoom register does not ask for, so the 1 expected below must
        // come from the release itself.
        cam->sensor->zoom = 4;
        set("RESET_REG", 1);
        EXPECT_EQ(apply("RESET_REG", 0), 0x45u);
        EXPECT_EQ(cam->sensor->zoom, 1u);
        EXPECT_EQ(cam->sensor->image_type, bits == 10 ? mi_u32{MI_BAYER_10} : mi_u32{MI_BAYER_8});
    }
}

TEST_F(Window, ZoomSetsTheZoomFactor)
{
    apply("ZOOM_DECIMATE", 0x02);
    EXPECT_EQ(cam->sensor->zoom, 4u);
    // With both low bits set the zoom by 2 wins over the zoom by 4.
    apply("ZOOM_DECIMATE", 0x03);
    EXPECT_EQ(cam->sensor->zoom, 2u);
    apply("ZOOM_DECIMATE", 0x00);
    EXPECT_EQ(cam->sensor->zoom, 1u);
}

TEST_F(Window, ColourFactsAndPhase)
{
    EXPECT_EQ(apply("DARK_TARGET_REG", 0x30), 0u);
    EXPECT_EQ(record.true_black_level, 0x30);
    EXPECT_EQ(record.true_black_enable, 1);
    apply("ROW_NOISE_CONTROL_REG", 0);
    EXPECT_EQ(record.true_black_enable, 0);
    // Column start 7 is odd, row start 4 even; reading one column later
    // swaps the column phase.
    unsigned phase = 9;
    // The phase is 1 for an odd column start plus 2 for an odd row start. It begins at 9, which no
    // check expects, so a hook that leaves it alone fails.
    misc_getBayerPattern(cam, &phase);
    EXPECT_EQ(phase, 1u);
    set("READ_MODE_REG", 0x0200);
    misc_getBayerPattern(cam, &phase);
    EXPECT_EQ(phase, 0u);
    set("READ_MODE_REG", 0x0001); // bottom to top: row start plus height 479
    // This write also drops the column shift, so the column is 7 again; the row is 4 + 479 = 483.
    // Both are odd, which gives 1 + 2 = 3.
    misc_getBayerPattern(cam, &phase);
    EXPECT_EQ(phase, 3u);
}

TEST_F(Window, StreamsOnlyOutOfResetWithTheChipEnabled)
{
    EXPECT_EQ(misc_play_capable(cam), 1);
    set("RESET_REG", 1);
    EXPECT_EQ(misc_play_capable(cam), 0);
    set("RESET_REG", 0);
    set("CHIP_ENABLE_REG", 0);
    EXPECT_EQ(misc_play_capable(cam), 1) << "the control mode still enables it";
    set("CONTROL_MODE_REG", 0);
    EXPECT_EQ(misc_play_capable(cam), 0);
}

class Lomrik : public Window {
  protected:
    // The part number has to be chosen before the base set-up runs, since that works with the
    // choice.
    void SetUp() override
    {
        use(kVga, 17);
        Window::SetUp();
    }
};

TEST_F(Lomrik, BoardFollowsTheSerialOutputFrame)
{
    set("SERIAL_OUTPUT_CONTROL", 1);
    set("HORZ_BLANK_REG", 100);
    set("PIXCLK_SPEED_CTRL_REG", 2);
    apply("SHUTTER_DELAY_REG", 400);
    // The board's blank is the sensor's blank plus 113, plus 4 for each step of the shutter delay
    // above 331 at this clock setting: 400 - 331 = 69 steps.
    EXPECT_EQ(board(0x05), 100u + 113 + 69 * 4);
    apply("SHUTTER_DELAY_REG", 331);
    EXPECT_EQ(board(0x05), 213u);
    apply("PIXCLK_SPEED_CTRL_REG", 0);
    // At a delay of 331 there is no excess to scale, so the clock setting leaves the blank at 100
    // + 113.
    EXPECT_EQ(board(0x05), 213u);
    apply("HORZ_BLANK_REG", 50);
    EXPECT_EQ(board(0x05), 163u);
    apply("COL_WINDOW_SIZE_REG", 319);
    EXPECT_EQ(board(0x04), 320u);
    apply("VERT_BLANK_REG", 40);
    EXPECT_EQ(board(0x06), 40u);
}

TEST_F(Lomrik, NoBoardWriteWithTheOutputOffOrInTheTestPhase)
{
    apply("SHUTTER_DELAY_REG", 400);
    apply("COL_WINDOW_SIZE_REG", 319);
    EXPECT_FALSE(boardWritten());
    set("SERIAL_OUTPUT_CONTROL", 1);
    _mi_reg_data_t *r = reg("SHUTTER_DELAY_REG");
    // The last argument makes this a test-only call: the hook may answer, but must not touch the
    // board even though the output is now on.
    misc_regControl(&record, r, 400, 500, r->mask, 1);
    r = reg("VERT_BLANK_REG");
    misc_regControl(&record, r, 16, 40, r->mask, 1);
    EXPECT_FALSE(boardWritten());
}

// A description without the blank register gives the board nothing to
// address rather than a write through a missing register.
class LomrikWithoutBlank : public Lomrik {
  protected:
    std::string description() override
    {
        std::ifstream in(data("nv1030_window.sdat"));
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        size_t at = s.find("HORZ_BLANK_REG");
        // Cuts from the register's name through the end of its line, newline included. Were the
        // name absent, erase would throw, so the test cannot pass on an unchanged description.
        s.erase(at, s.find('\n', at) + 1 - at);
        return write("noblank.sdat", s);
    }
};

TEST_F(LomrikWithoutBlank, WritesNoBlankToTheBoard)
{
    set("SERIAL_OUTPUT_CONTROL", 1);
    EXPECT_EQ(apply("SHUTTER_DELAY_REG", 400), 0u);
    EXPECT_EQ(apply("PIXCLK_SPEED_CTRL_REG", 30), 0x20u);
    // Address 0 is checked by itself because boardWritten looks at three other registers.
    EXPECT_EQ(bus.count(kBoard, 0), 0);
    EXPECT_FALSE(boardWritten());
}

} // namespace
