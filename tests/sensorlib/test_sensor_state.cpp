// Re-deriving the sensor's state from its registers, and the trigger width
// of the externally triggered parts.
#include "sensor_rig.h"

#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// One hook call as it arrived. The name is held as a string of its own, so blanking a register's
// name later does not alter the log.
struct Replay {
    std::string reg;
    mi_u32 oldValue, newValue, mask;
};

// The hook is a plain function with no fixture to reach, so it logs and arms timeouts through this
// global, which State::SetUp renews for each test.
struct StateSeen {
    std::vector<Replay> replays;
    FakeTransport *bus = nullptr;
} gState;

// Answers 0x1 for FIRST and 0x4 for any other register, so the flags that come back from a walk
// tell whose answers were merged in.
unsigned replay_hook(_mi_sensorControl_t *, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask,
                     int)
{
    gState.replays.push_back({reg->unique_desc, oldValue, newValue, mask});
    std::string name = reg->unique_desc;
    if (name == "FIRST")
        gState.bus->timeouts = 1; // the next register cannot be read
    return name == "FIRST" ? 0x1 : 0x4;
}

int always(_mi_camera_t *)
{
    return 1;
}

int never(_mi_camera_t *)
{
    return 0;
}

class State : public SensorRig {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        gState = StateSeen{};
        gState.bus = &bus;
        family.regControl = replay_hook;
    }
    // The third argument of reg_line is the default, which the walk hands to the hook as the old
    // value: FIRST has 3. The order matters too: SECOND directly follows FIRST, so the timeout
    // armed on FIRST strikes SECOND and THIRD is not reached.
    std::string registers() const
    {
        return reg_line("SEQ_CMD", 0x3300) + reg_line("ID", 0x3000, 0, "RO") + reg_line("CTRL", 0x3302) +
               reg_line("WONLY", 0x3304, 0, "WO") + reg_line("FIRST", 0x3010, 3) + reg_line("SECOND", 0x3012) +
               reg_line("THIRD", 0x3014);
    }
    bool read_from(unsigned addr) { return bus.count(ship(), addr, 'R') > 0; }
};

TEST_F(State, FailedReadEndsTheWalkButTheContextIsStillUpdated)
{
    describe("NV1270", registers());
    family.is_ViewFinder = never;
    install(MISC_Caldrin);
    deviceReg(0x3010) = 9;
    // Even with the cache on, the walk has to report the 9 that was put straight into the chip.
    useCache(1);
    EXPECT_EQ(misc_checkSensorState(&record, 0), 0x1u);
    ASSERT_EQ(gState.replays.size(), 1u);
    EXPECT_EQ(gState.replays[0].reg, "FIRST");
    EXPECT_EQ(gState.replays[0].oldValue, 3u);
    EXPECT_EQ(gState.replays[0].newValue, 9u);
    EXPECT_EQ(gState.replays[0].mask, 0xFFFFu);
    EXPECT_EQ(record.context_b, 1);
    // ID is read-only, WONLY is write-only, SEQ_CMD and CTRL are kept out of the ordinary walk,
    // and THIRD lies behind the failure. SECOND, at 0x3012, is not listed because its read is the
    // one that times out.
    for (unsigned never_read : {0x3000u, 0x3300u, 0x3302u, 0x3304u, 0x3014u})
        EXPECT_FALSE(read_from(never_read)) << std::hex << never_read;
    // Starts at 7 so that a mode left unwritten fails the check for 1.
    mi_u32 mode = 7;
    mi_getMode(cam, MI_USE_REG_CACHE, &mode);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10));
}

TEST_F(State, RunningFirmwareHasItsCommandReplayedWithoutItsFlags)
{
    describe("NV1230", registers());
    family.isFirmwareRunning = always;
    family.is_ViewFinder = never;
    install(MISC_CaldrinSOC);
    // Starts at 0 so that a move to context B, which the same is_ViewFinder answer causes on
    // NV1270, would show.
    record.context_b = 0;
    // Only FIRST's 0x1 comes back; the 0x4 answered for SEQ_CMD is dropped. The walk ends at
    // SECOND, yet the command is still replayed afterwards.
    EXPECT_EQ(misc_checkSensorState(&record, 1), 0x1u);
    ASSERT_EQ(gState.replays.size(), 2u);
    EXPECT_EQ(gState.replays[1].reg, "SEQ_CMD");
    EXPECT_EQ(gState.replays[1].oldValue, 0u);
    EXPECT_EQ(gState.replays[1].newValue, 6u);
    EXPECT_EQ(gState.replays[1].mask, 0xFFu);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR));
    EXPECT_EQ(record.context_b, 0); // processors keep their own context
}

TEST_F(State, WithoutTheSequencerTheControlRegisterIsReplayedAsRead)
{
    describe("NV1230", reg_line("CTRL", 0x3302, 0x10));
    family.isFirmwareRunning = always;
    install(MISC_CaldrinSOC);
    deviceReg(0x3302) = 0x22;
    // The hook answers 0x4 for CTRL, but the result is 0, so this replay's flags are dropped as
    // well. A single entry also shows that the ordinary walk passed CTRL over.
    EXPECT_EQ(misc_checkSensorState(&record, 0), 0u);
    ASSERT_EQ(gState.replays.size(), 1u);
    EXPECT_EQ(gState.replays[0].reg, "CTRL");
    EXPECT_EQ(gState.replays[0].oldValue, 0x10u);
    EXPECT_EQ(gState.replays[0].newValue, 0x22u);
}

// The all-gain register is left out of the replay only when there is one: an
// empty name must not take the unnamed registers with it.
TEST_F(State, OnlyANamedAllGainRegisterIsLeftOut)
{
    describe("NV1270", reg_line("GAINS", 0x3010) + reg_line("UNNAMED", 0x3012));
    family.is_ViewFinder = never;
    install(MISC_Caldrin);
    // Blanks the name in the loaded table itself, so the register can no longer be looked up by
    // name after this.
    mi_FindRegister(cam, "UNNAMED")->unique_desc[0] = 0;
    auto replayed = [&](const char *allGain) {
        snprintf(record.all_gain_reg, sizeof record.all_gain_reg, "%s", allGain);
        gState.replays.clear();
        misc_checkSensorState(&record, 0);
        std::vector<std::string> names;
        for (const Replay &r : gState.replays)
            names.push_back(r.reg);
        return names;
    };
    EXPECT_EQ(replayed(""), (std::vector<std::string>{"GAINS", ""}));
    // The lower-case name still matches GAINS, so the comparison ignores case.
    EXPECT_EQ(replayed("gains"), (std::vector<std::string>{""}));
}

std::map<int, mi_u32> gModes;

// Keeps the last value set for each mode and passes the call on to _SetMode.
int recording_set_mode(_mi_camera_t *cam, int mode, mi_u32 value)
{
    gModes[mode] = value;
    return _SetMode(cam, mode, value);
}

class Trigger : public SensorRig {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        gModes.clear();
    }
    void part(const char *name)
    {
        describe(name, reg_line("LINE_LENGTH_PCK", 0x300C, 1000));
        deviceReg(0x300C) = 1000;
        cam->setMode = recording_set_mode;
        record.master_clock = 48000000;
        record.trigger_width = 100;
    }
};

TEST_F(Trigger, WidthIsCutToWholeLinesAndCountedInInputClocks)
{
    part("NV1580");
    // 100 microseconds at 48 MHz are 4800 clocks, or 4.8 lines of 1000. The 4 whole lines give
    // 4000 clocks high, and the record takes 4000 / 48 = 83. High and low together make 3640
    // lines, which leaves 3636 for low.
    EXPECT_EQ(misc_triggerWidthControl(&record), 0);
    EXPECT_EQ(record.trigger_width, 83);
    EXPECT_EQ(gModes[MI_TRIGGER_HIGH_WIDTH], 4000u);
    EXPECT_EQ(gModes[MI_TRIGGER_LOW_WIDTH], 3636000u);
}

TEST_F(Trigger, ShortAndLongPulsesKeepTheirMinimumLines)
{
    part("NV2130");
    record.trigger_width = 1;
    misc_triggerWidthControl(&record);
    // One microsecond is 48 clocks, less than a line, so high is raised to 3 lines and low gets
    // the other 4158 of 4161.
    EXPECT_EQ(gModes[MI_TRIGGER_HIGH_WIDTH], 3000u);
    EXPECT_EQ(gModes[MI_TRIGGER_LOW_WIDTH], 4158000u);
    record.trigger_width = 100000;
    misc_triggerWidthControl(&record);
    // 100000 * 48 is 4800 lines, more than the 4161 shared by both phases, so nothing remains for
    // low and it gets its minimum of 5 lines.
    EXPECT_EQ(gModes[MI_TRIGGER_HIGH_WIDTH], 4800000u);
    EXPECT_EQ(gModes[MI_TRIGGER_LOW_WIDTH], 5000u);
}

// Without a clock there is no period to count in: nothing changes instead of
// a division by zero.
TEST_F(Trigger, WithoutAClockNothingChanges)
{
    part("NV1580");
    record.master_clock = 0;
    EXPECT_EQ(misc_triggerWidthControl(&record), 0);
    EXPECT_EQ(record.trigger_width, 100);
    // Uses count() because gModes[...] would create the very entry it asks about.
    EXPECT_EQ(gModes.count(MI_TRIGGER_HIGH_WIDTH), 0u);
    EXPECT_EQ(gModes.count(MI_TRIGGER_LOW_WIDTH), 0u);
}

TEST_F(Trigger, OtherPartsAndFerrockRules)
{
    part("NV1270");
    EXPECT_EQ(misc_triggerWidthControl(&record), 0);
    EXPECT_EQ(record.trigger_width, 100);
    part("NV1580");
    record.exposure = 0.0001;
    // The width is taken from the exposure in seconds: 0.0001 is 100 microseconds, again cut to 4
    // lines and 83.
    EXPECT_EQ(triggercontrol_Ferrock(&record), 0);
    EXPECT_EQ(record.trigger_width, 83);
    record.exposure = 1e12; // saturates rather than overflowing the word
    triggercontrol_Ferrock(&record);
    EXPECT_GT(record.trigger_width, 0);
    EXPECT_EQ(triggerImpulseControl_Ferrock(&record), 0);
    EXPECT_EQ(gModes[MI_TRIGGER], 1u);
}

} // namespace
