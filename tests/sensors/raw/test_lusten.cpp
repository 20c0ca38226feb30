// The Lusten sensor: whole periods plus the last one's remainder, dark
// columns or rows, embedded rows only in wide frames, an empty window
// instead of a wrapped one, the output depth and ports, and its global
// reset stills with the xenon flash.
#include "hook_rig.h"

#include "sensors/raw/lusten.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_snapshot.h"

#include <string>
#include <vector>

namespace {

constexpr const char *kNv = "nv1840_lusten.sdat";
constexpr mi_u32 kPart = 84;
// Bit of FLASH that the still code polls for; a test puts it into the chip beforehand to have the
// trigger found at once.
constexpr mi_u32 kTriggered = 0x4000;

class Lusten : public HookRig {
  protected:
    // The description and part are set first because the base set-up uses them.
    void SetUp() override
    {
        use(kNv, kPart);
        HookRig::SetUp();
    }
};

// Seven roles of the part route to its own family, while the viewfinder role is served by another
// family's handler. Clearing RESET_REGISTER makes the sensor unable to play.
TEST_F(Lusten, ThePartReachesItsRoles)
{
    const misc_family_t *roles = misc_familyHandlers(MISC_Lusten);
    ASSERT_NE(roles, nullptr);
    EXPECT_EQ(roles->regControl, regControl_Lusten);
    for (misc_role role : {MISC_ROLE_REG_CONTROL, MISC_ROLE_PLAY_CAPABLE, MISC_ROLE_SNAPSHOT_MODE, MISC_ROLE_FLASH_LAMP,
                           MISC_ROLE_SAVE_SNAPSHOT, MISC_ROLE_RESTORE_SNAPSHOT, MISC_ROLE_TAKE_SNAPSHOT})
        EXPECT_EQ(misc_routeFamily(role, kPart), MISC_Lusten) << "role " << role;
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_VIEWFINDER, kPart), MISC_Hesnar);
    EXPECT_EQ(misc_play_capable(cam), 1);
    set("RESET_REGISTER", 0);
    EXPECT_EQ(misc_play_capable(cam), 0);
}

// The default window is 1280 x 960 with embedded data on.
INSTANTIATE_TEST_SUITE_P(
    Lusten, OldMapWindow,
    ::testing::Values(
        WindowCase{"DarkColumnsAtColumnZero", kNv, kPart, {}, "DARK_CONTROL", 0x0A00, 0x1, {1376, 962, 0, 0}},
        WindowCase{
            "DarkRowsFromColumnTwo", kNv, kPart, {{"X_ADDR_START", 2}}, "DARK_CONTROL", 0x0A00, 0x1, {1278, 968, 0, 0}},
        WindowCase{"EmbeddedRowsAt638", kNv, kPart, {}, "X_ADDR_END", 637, 0x1, {638, 962, 0, 0}},
        WindowCase{"NoEmbeddedRowsAt637", kNv, kPart, {}, "X_ADDR_END", 636, 0x1, {637, 960, 0, 0}},
        WindowCase{"RemainderUpToAPair", kNv, kPart, {}, "X_ODD_INC", 5, 0x1, {428, 960, 0, 0}},
        WindowCase{"Increment63", kNv, kPart, {}, "Y_ODD_INC", 63, 0x1, {1280, 32, 0, 0}},
        WindowCase{"Increment65", kNv, kPart, {}, "Y_ODD_INC", 65, 0x21, {1280, 32, 0, 0}},
        WindowCase{"EvenIncrement", kNv, kPart, {}, "Y_ODD_INC", 2, 0x21, {1280, 642, 0, 0}},
        WindowCase{"EndOneBelowStart", kNv, kPart, {{"X_ADDR_START", 100}}, "X_ADDR_END", 99, 0x11, {2, 960, 0, 0}},
        WindowCase{"EndFarBelowStart", kNv, kPart, {{"X_ADDR_START", 600}}, "X_ADDR_END", 10, 0x11, {2, 960, 0, 0}},
        WindowCase{"BeyondTheColumnLimit", kNv, kPart, {}, "X_ADDR_END", 1280, 0x21, {1281, 962, 0, 0}},
        WindowCase{"ReadModeRecomputes", kNv, kPart, {{"X_ADDR_END", 639}}, "READ_MODE", 0, 0x1, {640, 962, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

// Covers the border between no columns and one column. The start is moved from 0 to 1 with the end
// at 0, then back, so the same dark-column setting is seen with an empty and with a one-column
// window.
TEST_F(Lusten, AnEmptyWindowKeepsItsDarkColumns)
{
    set("X_ADDR_START", 0);
    set("DARK_CONTROL", 0x0200);
    set("X_ADDR_START", 1);
    // The window from 1 to 0 is answered with 0x11 and pushed as 2 columns instead of a wrapped,
    // huge width. At that width the two embedded rows are gone too, hence 960 and not 962.
    EXPECT_EQ(after("X_ADDR_END", 0), 0x11u);
    EXPECT_EQ(*lastPush(), (RigPush{2, 960, 0, 0})) << "columns from 1 to 0 read nothing; no dark columns there";
    EXPECT_EQ(after("X_ADDR_START", 0), 0x1u);
    EXPECT_EQ(*lastPush(), (RigPush{97, 960, 0, 0})) << "one column and the 96 dark ones";
}

// In context B the window and row increment are the context's own; the
// column increment is context A's register in both.
TEST_F(Lusten, ContextBReadsItsWindowButContextAsColumnIncrement)
{
    // A test-only call gives the same answer as the real write but must leave context_b as it was.
    EXPECT_EQ(probe("DIGITAL_TEST", 0x2000), 0x1u);
    EXPECT_EQ(record.context_b, 0);
    EXPECT_EQ(after("DIGITAL_TEST", 0x2000), 0x1u);
    EXPECT_EQ(record.context_b, 1);
    // Context B's window is 640 x 480; 640 columns are wide enough for the two embedded rows,
    // which makes 482.
    EXPECT_EQ(*lastPush(), (RigPush{640, 482, 0, 0}));
    EXPECT_EQ(after("X_ADDR_START", 8), 0u);
    // The start written here belongs to context A, so the last push is still the one made by the
    // switch.
    EXPECT_EQ(*lastPush(), (RigPush{640, 482, 0, 0}));
    EXPECT_EQ(after("X_ODD_INC_CB", 3), 0u);
    EXPECT_EQ(*lastPush(), (RigPush{640, 482, 0, 0}));
    EXPECT_EQ(after("X_ODD_INC_CB", 4), 0x20u) << "the range test still applies";
    EXPECT_EQ(after("X_ODD_INC", 3), 0x1u);
    // Increment 3 reads 2 columns out of every 4, so 640 becomes 320. That is too narrow for
    // embedded rows, and the height falls back to 480.
    EXPECT_EQ(*lastPush(), (RigPush{320, 480, 0, 0}));
}

// One write to DATA_FORMAT_BITS: the registers set before it, the flags it answers, the
// compression fields it leaves in the record, the complete list of pushes and the image type
// afterwards. The third field of a push is the depth in bits.
struct DepthCase {
    const char *name;
    std::vector<std::pair<const char *, mi_u32>> before;
    mi_u32 format;
    unsigned flags;
    int32_t compress, ccp;
    std::vector<RigPush> pushes;
    mi_image_types type;
};

class LustenDepth : public Lusten, public ::testing::WithParamInterface<DepthCase> {};

// The depth computation writes the compression fields in a test-only call
// too; the image type changes only after the write, and only for 8, 10 and
// 12 bits.
TEST_P(LustenDepth, TheFormatGivesDepthAndCompression)
{
    const DepthCase &c = GetParam();
    for (const auto &[name, v] : c.before)
        set(name, v);
    // The test-only call comes first, so the compression fields checked next can be its work
    // alone; the real write follows and has to answer the same flags.
    EXPECT_EQ(probe("DATA_FORMAT_BITS", c.format), c.flags);
    EXPECT_EQ(record.compress, c.compress);
    EXPECT_EQ(record.ccp_data_format, c.ccp);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(after("DATA_FORMAT_BITS", c.format), c.flags);
    // The whole list is compared, so a repeated or additional push fails the case.
    EXPECT_EQ(gRig.pushes, c.pushes);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(c.type));
}

// Value 0x84 in RESET_REGISTER selects the parallel port. There format 0x0A0A still gives 12 bits
// and 0x0C0C, unless compression is on, which brings it to 10 bits and 0x0C0A. Format 0x0C0E asks
// for 14 bits: it answers 0x1, yet pushes nothing and keeps the 12-bit type.
INSTANTIATE_TEST_SUITE_P(
    Cases, LustenDepth,
    ::testing::Values(
        DepthCase{"SerialCompressed", {{"COMPRESSION", 1}}, 0x0A0A, 0x1, 2, 0x0C0A, {{0, 0, 10, 1}}, MI_BAYER_10},
        DepthCase{"SerialPlain", {}, 0x0A0A, 0x1, 0, 0x0A0A, {{0, 0, 10, 1}}, MI_BAYER_10},
        DepthCase{"EightBits", {}, 0x0808, 0x1, 0, 0x0808, {{0, 0, 8, 1}}, MI_BAYER_8},
        DepthCase{"FourteenKeepsTheType", {}, 0x0C0E, 0x1, 0, 0x0C0E, {}, MI_BAYER_12},
        DepthCase{"ParallelIsTwelve", {{"RESET_REGISTER", 0x84}}, 0x0A0A, 0x1, 0, 0x0C0C, {{0, 0, 12, 1}}, MI_BAYER_12},
        DepthCase{"ParallelCompressed",
                  {{"RESET_REGISTER", 0x84}, {"COMPRESSION", 1}},
                  0x0A0A,
                  0x1,
                  2,
                  0x0C0A,
                  {{0, 0, 10, 1}},
                  MI_BAYER_10}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Lusten, AnUnchangedFormatAtThePresentDepthDoesNothing)
{
    EXPECT_EQ(after("DATA_FORMAT_BITS", 0x0C0C), 0u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(after("DATA_FORMAT_BITS", 0x0A0C), 0u) << "the high byte alone changes no depth";
    // The answer is 0 as for the unchanged format, but here the present depth of 12 is pushed once
    // more.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{0, 0, 12, 1}}));
}

// The port set-up under test: reset, serial and format are register values, and modes is the exact
// sequence of receiver settings expected from the write to SERIAL_FORMAT.
struct RxCase {
    const char *name;
    mi_u32 reset, serial, format;
    std::vector<ModeSet> modes;
    int32_t compress, ccp;
};

class LustenRx : public Lusten, public ::testing::WithParamInterface<RxCase> {};

TEST_P(LustenRx, ThePortKindChoosesTheReceiver)
{
    const RxCase &c = GetParam();
    set("RESET_REGISTER", c.reset);
    set("DATA_FORMAT_BITS", c.format);
    set("COMPRESSION", 1);
    // Drops whatever the preparation recorded, so that the list holds just the settings made by
    // the write below.
    gRig.modes.clear();
    EXPECT_EQ(after("SERIAL_FORMAT", c.serial), 0u);
    // Order matters in this comparison: in each case the receiver type is set last, after the
    // settings that go with it.
    EXPECT_EQ(gRig.modes, c.modes);
    EXPECT_EQ(record.compress, c.compress);
    EXPECT_EQ(record.ccp_data_format, c.ccp);
}

// The high byte of SERIAL_FORMAT names the port and the low byte the lanes: 0x0204 is MIPI on 4
// lanes, 0x0302 the WexLan port on 2. The parallel case ignores that register and sets the type
// alone. A port of 7 falls back to 2 lanes and 12 bits, though its value says 4 and the format 10.
// COMPRESSION is 1 throughout, but it takes effect in the 0x0302 serial case alone, where 12 bits
// travel as 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, LustenRx,
    ::testing::Values(RxCase{"Parallel", 0x84, 0x0302, 0x0C0C, {{MI_RX_TYPE, MI_RX_PARALLEL}}, 0, 0x0C0C},
                      RxCase{"Mipi",
                             0x04,
                             0x0204,
                             0x0A0A,
                             {{MI_RX_EMBEDDED_DATA, 0},
                              {MI_RX_LANES, 4},
                              {MI_RX_BIT_DEPTH, 10},
                              {MI_RX_VIRTUAL_CHANNEL, 0},
                              {MI_RX_TYPE, MI_RX_MIPI}},
                             0,
                             0x0A0A},
                      RxCase{"WexLanCompressed",
                             0x04,
                             0x0302,
                             0x0C0C,
                             {{MI_RX_EMBEDDED_DATA, 0},
                              {MI_RX_LANES, 2},
                              {MI_RX_BIT_DEPTH, 10},
                              {MI_RX_MODE, MI_RX_WEXLAN_SPS},
                              {MI_RX_SYNC_CODE, 0xF555},
                              {MI_RX_MSB_FIRST, 0},
                              {MI_RX_TYPE, MI_RX_WEXLAN}},
                             2,
                             0x0C0C},
                      RxCase{"UnknownPort",
                             0x04,
                             0x0704,
                             0x0A0A,
                             {{MI_RX_EMBEDDED_DATA, 0},
                              {MI_RX_LANES, 2},
                              {MI_RX_BIT_DEPTH, 12},
                              {MI_RX_MODE, MI_RX_WEXLAN_SPP},
                              {MI_RX_SYNC_CODE, 0xF555},
                              {MI_RX_MSB_FIRST, 1},
                              {MI_RX_TYPE, MI_RX_WEXLAN}},
                             0,
                             0x0A0A}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Lusten, ResetsReloadEverything)
{
    EXPECT_EQ(probe("SOFTWARE_RESET", 1), 0x43u);
    EXPECT_EQ(probe("RESET_REGISTER", 0x5), 0x43u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(after("SOFTWARE_RESET", 3), 0x20u);
    useCache(1);
    // Reading the register puts its old value in the cache; the next line then changes the chip
    // behind the cache. The width of 640 pushed later can therefore come only from a fresh read.
    value("X_ADDR_END");
    chip("X_ADDR_END", 639);
    EXPECT_EQ(after("RESET_REGISTER", 0x5), 0x43u);
    // The depth is pushed before the size, so the first and last pushes are checked separately.
    EXPECT_EQ(gRig.pushes.front(), (RigPush{0, 0, 12, 1}));
    EXPECT_EQ(*lastPush(), (RigPush{640, 962, 0, 0})) << "the whole cache was reloaded";
    EXPECT_EQ(record.true_black_level, 0xA8);
    // Dropping the reset bit while the sensor stays on answers 0x4; clearing the register
    // altogether answers 0x2.
    EXPECT_EQ(after("RESET_REGISTER", 0x4), 0x4u);
    EXPECT_EQ(after("RESET_REGISTER", 0x0), 0x2u);
}

TEST_F(Lusten, EmbeddedDataAndPll)
{
    EXPECT_EQ(after("SMIA_TEST", 0x0), 0x1u);
    EXPECT_EQ(record.embedded_data_on, 0);
    // Without embedded data the frame loses its two additional rows, 962 to 960.
    EXPECT_EQ(*lastPush(), (RigPush{1280, 960, 0, 0}));
    EXPECT_EQ(after("SMIA_TEST", 0x200), 0x80u) << "only the PLL bypass changed";
    EXPECT_EQ(after("PLL_MULTIPLIER", 0x41), 0x80u);
}

// The still in the order the sensor needs it: standby and hold, shutter,
// global-reset pulse, full window, flash exposure and gains, release.
TEST_F(Lusten, SnapshotModeAppendsTheStillInOrder)
{
    record.flash_lamp = 1;
    record.still_global_reset = 1;
    // The pulse width is counted in master clocks: (0.01 - 0.001) s at 24 MHz is 216000.
    record.master_clock = 24000000;
    set("X_ODD_INC", 3);
    misc_setSnapshotMode(&record, 1, 1.5, 2.0, 0.01, 0.001, &list);
    // Turns a gain factor into the text of its register value, scaled by the sensor's smallest
    // gain. Red and blue take the factors passed in the call, and both greens take 1.0.
    auto gain = [this](double g) { return std::to_string(misc_calcGainValueReg(&record, g * record.min_gain)); };
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{"MODE_SELECT=0", "GROUPED_PARAMETER_HOLD=1",
                                        "GRR_CONTROL3:EXT_SHUT_PULSE_WIDTH=216000", "X_ODD_INC=1", "Y_ODD_INC=1",
                                        "DATAPATH_SELECT:TRUE_BAYER=0", "X_ADDR_END=1281", "Y_ADDR_END=959",
                                        "LINE_LENGTH_PCK=1664", "COARSE_INTEGRATION_TIME=998", "RED_GAIN=" + gain(1.5),
                                        "GREEN1_GAIN=" + gain(1.0), "GREEN2_GAIN=" + gain(1.0),
                                        "BLUE_GAIN=" + gain(2.0), "GROUPED_PARAMETER_HOLD=0", "MODE_SELECT=1"}));
}

// A mechanical delay past the shutter time would give a negative pulse.
TEST_F(Lusten, AShutterPulseNeverGoesNegative)
{
    record.still_global_reset = 1;
    record.flash_lamp = 1;
    record.master_clock = 24000000;
    misc_setSnapshotMode(&record, 1, 1.0, 1.0, 0.001, 0.01, &list);
    // The pulse is the third entry, after standby and hold. Here (0.001 - 0.01) s would be -216000
    // clocks, and it is held at 0.
    EXPECT_EQ(entries(list)[2], "GRR_CONTROL3:EXT_SHUT_PULSE_WIDTH=0");
}

TEST_F(Lusten, StillsSaveNineRegisters)
{
    useCache(1);
    // Caches the old READ_MODE before the chip's value changes. The 32768 expected below is the
    // chip's 0x8000, so saving must read the sensor and not the cache.
    value("READ_MODE");
    chip("READ_MODE", 0x8000);
    void *saved = misc_saveSnapshot(&record);
    ASSERT_NE(saved, nullptr);
    // Restoring appends the nine writes to the list and uses up the saved state: the pointer is
    // passed by address and comes back null, so it cannot be restored twice.
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{"COARSE_INTEGRATION_TIME=512", "FINE_INTEGRATION_TIME=128", "READ_MODE=32768",
                                        "DIGITAL_BINNING=0", "X_ADDR_START=0", "X_ADDR_END=1279", "Y_ADDR_START=0",
                                        "Y_ADDR_END=959", "LINE_LENGTH_PCK=1664"}));
}

struct FlashCase {
    int lamp;
    int on;
    std::vector<std::string> writes;
};

class LustenFlash : public Lusten, public ::testing::WithParamInterface<FlashCase> {};

// Only the xenon flash is driven; it fires for at most 7 frames.
TEST_P(LustenFlash, OnlyTheXenonFlashIsDriven)
{
    record.flash_lamp = GetParam().lamp;
    misc_setFlashLamp(&record, GetParam().on, &list);
    EXPECT_EQ(entries(list), GetParam().writes);
}

// The frame count is written first and then again with bit 0x100 added: 10 is cut to 7, giving 7
// and 7 + 256 = 263. Lamp 2 is not switched on, but switching it off still clears FLASH; lamp 0
// writes nothing either way.
INSTANTIATE_TEST_SUITE_P(Cases, LustenFlash,
                         ::testing::Values(FlashCase{1, 10, {"FLASH=7", "FLASH=263"}},
                                           FlashCase{1, 3, {"FLASH=3", "FLASH=259"}}, FlashCase{1, 0, {"FLASH=0"}},
                                           FlashCase{2, 10, {}}, FlashCase{2, 0, {"FLASH=0"}}, FlashCase{0, 10, {}},
                                           FlashCase{0, 0, {}}));

class LustenTake : public Lusten {
  protected:
    // Takes count stills into two 64-byte buffers, so count may be at most 2. The rig's frame size
    // is set to one buffer, and taken is cleared first so that a failed call cannot show an
    // earlier result.
    int take(int count)
    {
        static unsigned char frames[2][64];
        unsigned char *buffers[2] = {frames[0], frames[1]};
        taken = 0;
        frameBytes(sizeof frames[0]);
        return misc_takeSnapshot(&record, buffers, sizeof frames[0], nullptr, count, &taken, &list, 0);
    }
    int taken = 0;
};

// No trigger follows a grab that lacked data: the frame is still coming.
TEST_F(LustenTake, NoTriggerAfterAShortGrab)
{
    record.flash_lamp = 1;
    chip("FLASH", kTriggered);
    // The first grab comes up short and the second succeeds: two grabs, but one still and one
    // trigger.
    gRig.grabs = {MI_NOT_ENOUGH_DATA_ERROR, 0};
    EXPECT_EQ(take(1), 0);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(gRig.grabCalls, 2);
    EXPECT_EQ(gRig.sleeps, std::vector<int>{1}) << "one trigger, found at once";
    EXPECT_EQ(deviceReg(reg("FLASH")->reg_addr) & 0x0100, 0u) << "the flash is off after the still";
}

TEST_F(LustenTake, AGrabErrorEndsTheStillWithTheFlashOff)
{
    record.flash_lamp = 1;
    chip("FLASH", kTriggered);
    gRig.grabs = {MI_GRAB_FRAME_ERROR, 0};
    // Two stills are asked for, yet the first error is returned at once and the second grab is not
    // tried.
    EXPECT_EQ(take(2), MI_GRAB_FRAME_ERROR);
    EXPECT_EQ(gRig.grabCalls, 1);
    EXPECT_EQ(deviceReg(reg("FLASH")->reg_addr) & 0x0100, 0u);
}

TEST_F(LustenTake, TheTriggerWaitsAtMostASecond)
{
    record.flash_lamp = 1;
    // The trigger bit is not set in the chip here, so the polling runs out; the still is grabbed
    // all the same and the call succeeds.
    EXPECT_EQ(take(1), 0);
    EXPECT_EQ(gRig.sleeps.size(), 1001u) << "the trigger's own 1 ms and 1000 polls 1 ms apart";
}

TEST_F(LustenTake, AGlobalResetRestartsTheStreamBeforeEachGrab)
{
    record.still_global_reset = 1;
    EXPECT_EQ(take(1), 0);
    EXPECT_EQ(gRig.sleeps, (std::vector<int>{1, 1}));
    // The stream is stopped, the global reset armed and the stream started again, in that order.
    // With no flash lamp set, FLASH is not written.
    EXPECT_EQ(entries(list), (std::vector<std::string>{"RESET_REGISTER=0", "GRR_CONTROL1=1", "RESET_REGISTER=4"}));
}

} // namespace
