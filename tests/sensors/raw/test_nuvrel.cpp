// The five-megapixel parts: sizes with the tail dark column and capped dark
// rows, reports the first part's early dies do not give, the cache reload
// on reset release, and stills with strobe or global reset.
#include "oldmap_rig.h"

#include "sensors/raw/nuvrel.h"

#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include <string>
#include <vector>

namespace {

// Checks how register writes on this sensor turn into a frame size, a set of answer bits and the
// write lists for stills. The table suite makes one write per case and compares the answer and the
// pushed size. The fixture tests drive reset, flash, save, restore and grab through a shared
// record, list and rig log, so a test that fills the list more than once zeroes its count in
// between. A second fixture swaps in the demo description.
constexpr const char *kNuvrel = "nv1120_oldmap.sdat";
// Both part ids run on the same description, so two rows that differ just in this id show what the
// part itself changes.
constexpr mi_u32 kEarly = 22, kLater = 40;
constexpr mi_u32 kDarkCols = 0x0200, kDarkRows = 0x0400, kTail = 0x0800 | 0x1000;

// A row gives the registers set beforehand, then the write, its expected answer and the expected
// push. The column register holds the width less one: 2591 gives 2592 columns, while 2592 gives
// 2593, raised to the even 2594. In COL_MODE 0x10 the dark columns add 40, or 48 with the tail
// bits. Answer bits combine: 0x4 in CONTROL_MODE_REG gives 0x82, which is the 0x80 that 0x6 gives
// plus the 0x2 of a held reset.
INSTANTIATE_TEST_SUITE_P(
    Nuvrel, OldMapWindow,
    ::testing::Values(
        WindowCase{"WholeWidth", kNuvrel, kLater, {}, "COL_WINDOW_SIZE_REG", 2591, 0x1, {2592, 0, 0, 0}},
        WindowCase{"QuotientRaised", kNuvrel, kLater, {}, "COL_WINDOW_SIZE_REG", 2592, 0x1, {2594, 0, 0, 0}},
        WindowCase{"ColumnSkip", kNuvrel, kLater, {{"COL_WINDOW_SIZE_REG", 2591}}, "COL_MODE", 1, 0x1, {1296, 0, 0, 0}},
        WindowCase{"BinnedDarkColumns",
                   kNuvrel,
                   kLater,
                   {{"COL_MODE", 0x10}},
                   "READ_MODE_2",
                   kDarkCols,
                   0x1,
                   {40 + 2048, 0, 0, 0}},
        WindowCase{"TailDarkColumn",
                   kNuvrel,
                   kLater,
                   {{"COL_MODE", 0x10}},
                   "READ_MODE_2",
                   kDarkCols | kTail,
                   0x1,
                   {48 + 2048, 0, 0, 0}},
        WindowCase{"DarkRowsCapped",
                   kNuvrel,
                   kLater,
                   {{"READ_MODE_2", kDarkRows}},
                   "VERT_BLANK_REG",
                   20,
                   0x1,
                   {0, 8 + 1536, 0, 0}},
        WindowCase{"EarlyDieNoClockGateReport", kNuvrel, kEarly, {}, "CONTROL_MODE_REG", 0x6, 0, {}},
        WindowCase{"ClockGateReport", kNuvrel, kLater, {}, "CONTROL_MODE_REG", 0x6, 0x80, {}},
        WindowCase{"ChipDisabledAndGate", kNuvrel, kLater, {}, "CONTROL_MODE_REG", 0x4, 0x82, {}},
        WindowCase{"EarlyDieNoSerialReport", kNuvrel, kEarly, {{"CONTROL_MODE_REG", 0x6}}, "CCP_CONTROL", 0x10, 0, {}},
        WindowCase{"SerialReport", kNuvrel, kLater, {{"CONTROL_MODE_REG", 0x6}}, "CCP_CONTROL", 0x10, 0x80, {}},
        WindowCase{"SerialWithGateOff", kNuvrel, kLater, {}, "CCP_CONTROL", 0x10, 0, {}},
        WindowCase{"PllSwitched", kNuvrel, kLater, {}, "PLL_CONTROL", 0x2, 0x80, {}},
        WindowCase{"PllConfigInUse", kNuvrel, kLater, {{"PLL_CONTROL", 0x2}}, "PLL_CONFIG_1", 0x2000, 0x80, {}},
        WindowCase{"PllConfigBypassed", kNuvrel, kLater, {}, "PLL_CONFIG_2", 0x7, 0, {}},
        WindowCase{"ResetHeld", kNuvrel, kLater, {}, "RESET_REG", 1, 0x2, {}},
        WindowCase{"ZeroIntegrationTime", kNuvrel, kLater, {}, "INTEG_TIME_REG", 0, 0x20, {}}),
    [](const auto &info) { return std::string(info.param.name); });

class Nuvrel : public OldMap {
  protected:
    void SetUp() override
    {
        // The description and part are chosen before the base set-up, which then runs with them.
        use(kNuvrel, kLater);
        OldMap::SetUp();
    }
};

TEST_F(Nuvrel, ResetReleaseReloadsTheCache)
{
    set("RESET_REG", 1);
    // Writing the device's storage directly leaves the cached width stale, so the 2592 pushed
    // below can come only from a reload.
    deviceReg(reg("COL_WINDOW_SIZE_REG")->reg_addr) = 2591; // changed behind the cache
    EXPECT_EQ(apply("RESET_REG", 0), 0x45u);
    ASSERT_FALSE(gRig.pushes.empty());
    EXPECT_EQ(gRig.pushes.back(), (RigPush{2592, 1536, 0, 0}));
}

TEST_F(Nuvrel, StrobeEndByLampAndOffRestarts)
{
    for (int lamp : {2, 1}) {
        list.count = 0;
        record.flash_lamp = lamp;
        _setFlashLamp_Nuvrel(&record, 1, &list);
        _setFlashLamp_Nuvrel(&record, 0, &list);
        // Lamp 2 moves the strobe end to 2, lamp 1 keeps it at 1. Switching off disables the
        // strobe before leaving snapshot mode, and the restart comes last.
        EXPECT_EQ(entries(list),
                  (std::vector<std::string>{
                      "READ_MODE_1:STROBE_START=1", "READ_MODE_1:STROBE_END=" + std::to_string(lamp == 2 ? 2 : 1),
                      "READ_MODE_1:STROBE_ENABLE=1", "READ_MODE_1:SNAPSHOT_MODE=1", "READ_MODE_1:STROBE_ENABLE=0",
                      "READ_MODE_1:SNAPSHOT_MODE=0", "RESTART_REG=1"}));
    }
}

TEST_F(Nuvrel, GlobalResetWithoutFlashWaitsForTheTrigger)
{
    record.flash_lamp = 0;
    record.still_global_reset = 1;
    misc_setSnapshotMode(&record, 1, 1.0, 1.0, 0, 0, &list);
    std::vector<std::string> got = entries(list);
    // This must stop the test on a short list, because the unsigned size minus 2 would wrap
    // around.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2], "READ_MODE_1:GLOBAL_RST=1");
    EXPECT_EQ(got.back(), "READ_MODE_1:SNAPSHOT_MODE=1");
}

TEST_F(Nuvrel, SavedLayoutsOfTenAndFourWords)
{
    // A lamp of 1 or global reset alone is enough for the ten-word layout; lamp 9 with no global
    // reset gets the short one, just like no lamp.
    struct {
        int lamp, globalReset;
        mi_u32 words;
    } cases[] = {{1, 0, 10}, {0, 1, 10}, {0, 0, 4}, {9, 0, 4}};
    for (const auto &c : cases) {
        list.count = 0;
        record.flash_lamp = c.lamp;
        record.still_global_reset = c.globalReset;
        void *saved = misc_saveSnapshot(&record);
        record.flash_lamp = c.lamp ? 0 : 2; // the restore keeps the saved layout
        misc_restoreSnapshot(&record, &saved, &list);
        EXPECT_EQ(list.count, c.words) << c.lamp << " " << c.globalReset;
        EXPECT_EQ(entries(list).back(), "INTEG_TIME_REG=1536");
        EXPECT_EQ(saved, nullptr);
    }
}

TEST_F(Nuvrel, TakeTriggersOnlyInSnapshotModeAndSettlesOnce)
{
    std::vector<unsigned char> frames(3 * 32);
    unsigned char *buffers[3] = {&frames[0], &frames[32], &frames[64]};
    const int restart = static_cast<int>(reg("RESTART_REG")->reg_addr);
    record.flash_lamp = 1;
    gRig.grabs = std::vector<int>(10, 1);
    int taken = -1;
    frameBytes(32);
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 32, nullptr, 3, &taken, &list, 0), 1);
    // Three frames are asked for but eight grabs are made, with a single 500 sleep among them. The
    // ten scripted results leave enough for that.
    EXPECT_EQ(gRig.grabCalls, 8);
    EXPECT_EQ(gRig.sleeps, std::vector<int>{500});
    // The flash on writes put the sensor into snapshot mode: eight triggers
    // and the restart of the flash off.
    EXPECT_EQ(bus.count(ship(), restart, 'W'), 8 + 1);
}

// The demo description of the first part: a reset release sizes the whole
// five-megapixel frame.
class NuvrelDemo : public OldMap {
  protected:
    std::string description() override { return std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV1220-demo.sdat"; }
    mi_u32 part() const override { return kEarly; }
};

TEST_F(NuvrelDemo, ResetReleaseGivesTheWholeFrame)
{
    EXPECT_EQ(cam->sensor->sensor_type, kEarly);
    set("RESET_REG", 1);
    EXPECT_EQ(apply("RESET_REG", 0), 0x45u);
    ASSERT_FALSE(gRig.pushes.empty());
    EXPECT_EQ(gRig.pushes.back(), (RigPush{2592, 1944, 0, 0}));
    EXPECT_EQ(misc_play_capable(cam), 1);
}

} // namespace
