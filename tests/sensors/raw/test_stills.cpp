// Stills of the SMIA-style families through the dispatchers: saving and
// restoring the preview, snapshot mode, flash and the still grab.
#include "smia_rig.h"

#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_modes.h"

#include <string>

namespace {

using Writes = std::vector<std::pair<std::string, mi_u32>>;

// Holds the list that the dispatchers append to and reads it back by name. Some tests renew the
// list or the whole rig halfway, so SetUp and TearDown must work as a pair more than once in a
// test.
class Stills : public SmiaRig {
  protected:
    void SetUp() override
    {
        SmiaRig::SetUp();
        ASSERT_EQ(misc_CreateRegList(&list, 8), 0);
    }
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        SmiaRig::TearDown();
    }
    // Flattens the list, in order, to "REG" or "REG:BITFIELD" with the value, so that a test can
    // compare names, values and sequence at once.
    Writes writes() const
    {
        Writes w;
        for (mi_u32 i = 0; i < list.count; ++i) {
            std::string name = list.items[i].reg_name;
            if (list.items[i].bitfield_name[0])
                name += std::string(":") + list.items[i].bitfield_name;
            w.emplace_back(name, list.items[i].value);
        }
        return w;
    }
    // Returns the value of the first match, so a register written twice reports its earlier value.
    // 0xDEAD means not found, and a real write of that value would be taken for none.
    mi_u32 written(const std::string &name) const
    {
        for (const auto &[n, v] : writes())
            if (n == name)
                return v;
        return 0xDEAD;
    }
    // Tells a missing write from a write of zero, which written() compared with 0 could not.
    bool wrote(const std::string &name) const { return written(name) != 0xDEAD; }
    // Takes ordinary stills, with pure raw off, into buffers that live only for the call. What a
    // test can check afterwards is the result, the count and the rig's logs.
    int take(int wanted, int *taken)
    {
        std::vector<unsigned char> frames(wanted * 16);
        std::vector<unsigned char *> buffers;
        for (int i = 0; i < wanted; ++i)
            buffers.push_back(&frames[i * 16]);
        frameBytes(16);
        return misc_takeSnapshot(&record, buffers.data(), 16, nullptr, wanted, taken, &list, 0);
    }

    mi_regList_t list{};
};

// Without flash and global reset the preview words 0 to 13 are saved and
// exactly those come back, inside standby and a hold.
TEST_F(Stills, CaldrinRestoresThePreviewItSaved)
{
    describe(27);
    set("X_ODD_INC", 3);
    set("ANALOG_CONTROL5", 0x55);
    void *saved = misc_saveSnapshot(&record);
    ASSERT_NE(saved, nullptr);
    record.flash_lamp = 2; // switched on after the save
    misc_restoreSnapshot(&record, &saved, &list);
    // The restore uses up the saved record and nulls the caller's pointer, so a second restore
    // finds nothing to do.
    EXPECT_EQ(saved, nullptr);
    // The order matters as much as the values: standby comes first and the hold second, and they
    // are undone in reverse after the last setting. The lamp switched on after the save adds no
    // gain writes.
    EXPECT_EQ(writes(), (Writes{{"MODE_SELECT", 0},
                                {"GROUPED_PARAMETER_HOLD", 1},
                                {"COARSE_INTEGRATION_TIME", 500},
                                {"FINE_INTEGRATION_TIME", 100},
                                {"X_OUTPUT_SIZE", 1280},
                                {"Y_OUTPUT_SIZE", 960},
                                {"READ_MODE", 0x41},
                                {"SCALING_MODE", 0},
                                {"X_ADDR_START", 0},
                                {"X_ADDR_END", 1279},
                                {"Y_ADDR_START", 0},
                                {"Y_ADDR_END", 959},
                                {"LINE_LENGTH_PCK", 1502},
                                {"DATAPATH_SELECT", 0x200},
                                {"ANALOG_CONTROL5", 0x55},
                                {"GROUPED_PARAMETER_HOLD", 0},
                                {"MODE_SELECT", 1}}));
}

// A lamp switched on between save and restore used to restore gains the save
// never read; the restore keeps to what was saved.
TEST_F(Stills, IlbrekRestoresOnlyWhatItSaved)
{
    describe(25);
    void *saved = misc_saveSnapshot(&record);
    record.still_global_reset = 1;
    misc_restoreSnapshot(&record, &saved, &list);
    // Fifteen writes are the plain preview. With the flash on before the save the same part
    // restores twenty, as the next test counts.
    EXPECT_EQ(list.count, 15u);
    EXPECT_FALSE(wrote("GREEN1_GAIN"));
    EXPECT_FALSE(wrote("GLOBAL_SEQ_TRIGGER"));
}

TEST_F(Stills, WithFlashTheGainsAndTriggerComeBack)
{
    describe(25);
    // Set before the save, which is when it is decided whether gains and trigger are kept; the two
    // tests above change the options afterwards and get neither.
    record.flash_lamp = 1;
    set("RED_GAIN", 0x44);
    void *saved = misc_saveSnapshot(&record);
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(written("RED_GAIN"), 0x44u);
    EXPECT_TRUE(wrote("GLOBAL_SEQ_TRIGGER"));
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(list.count, 20u) << "a null saved record appends nothing";
}

class Led : public Stills, public ::testing::WithParamInterface<unsigned> {};

// Lamp option 2 is the LED. The mask 0x0300 covers both lamp bits, and the 0x0200 left after
// switching on shows the LED lit with the xenon flash off. Switching off must clear both.
TEST_P(Led, SwitchesTheLedAndExposesAFrame)
{
    describe(GetParam());
    record.flash_lamp = 2;
    misc_setFlashLamp(&record, 1, &list);
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(std::string(list.items[0].bitfield_name), "XENON_FLASH");
    EXPECT_EQ(std::string(list.items[1].bitfield_name), "LED_FLASH");
    EXPECT_EQ(std::string(list.items[2].bitfield_name), "LED_FLASH");
    EXPECT_EQ(device("FLASH") & 0x0300, 0x0200u);
    EXPECT_EQ(modeValues(MI_HW_BUFFERING), std::vector<mi_u32>{2});
    misc_setFlashLamp(&record, 0, &list);
    EXPECT_EQ(device("FLASH") & 0x0300, 0u);
    // A fresh list, so that what written() finds below comes from the snapshot mode and not from
    // the lamp calls.
    misc_DestroyRegList(&list);
    misc_CreateRegList(&list, 8);
    misc_setSnapshotMode(&record, 1, 1, 1, 0, 0, &list);
    EXPECT_EQ(written("COARSE_INTEGRATION_TIME"), 998u);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, Led, ::testing::Values(27u, 25u));

// The lamp option is set on purpose: leaving snapshot mode appends nothing even then, as the
// preview comes back through misc_restoreSnapshot.
TEST_F(Stills, LeavingSnapshotModeChangesNothing)
{
    describe(27);
    record.flash_lamp = 2;
    misc_setSnapshotMode(&record, 0, 0, 0, 0, 0, &list);
    EXPECT_EQ(list.count, 0u);
}

class GlobalShutter : public Stills, public ::testing::WithParamInterface<unsigned> {};

// 0.01 s at 48 MHz is 937 units of 512 clocks.
TEST_P(GlobalShutter, StartsWhenTheMechanicalShutterOpens)
{
    describe(GetParam());
    record.still_global_reset = 1;
    record.master_clock = 48000000;
    misc_setSnapshotMode(&record, 1, 1, 1, 0.01, 0, &list);
    // 0.01 s at 48 MHz is 480000 clocks, and 480000 / 512 = 937.5 is cut to 937, not rounded. The
    // read start follows ten units later.
    EXPECT_EQ(written("GLOBAL_SHUTTER_START"), 937u);
    EXPECT_EQ(written("GLOBAL_READ_START"), 947u);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, GlobalShutter, ::testing::Values(27u, 25u));

// What global reset does to a part: whether streaming is switched on again as the last write, and
// whether the odd increment is rewritten for the full window.
struct PartCase {
    unsigned part;
    bool streamsAtOnce;
    bool fullWindow;
};

class CaldrinGlobalReset : public Stills, public ::testing::WithParamInterface<PartCase> {};

TEST_P(CaldrinGlobalReset, StandbyAndWindowByPart)
{
    const PartCase &c = GetParam();
    describe(c.part);
    record.still_global_reset = 1;
    misc_setSnapshotMode(&record, 1, 1, 1, 0, 0, &list);
    Writes w = writes();
    // back() needs at least one write in the list. The parts that stream at once are also the ones
    // that must get no shutter start, so the third check is the opposite of this one.
    EXPECT_EQ(w.back() == (std::pair<std::string, mi_u32>{"MODE_SELECT", 1}), c.streamsAtOnce);
    EXPECT_EQ(wrote("READ_MODE:X_ODD_INC"), c.fullWindow);
    EXPECT_EQ(wrote("GLOBAL_SHUTTER_START"), !c.streamsAtOnce);
}

INSTANTIATE_TEST_SUITE_P(Parts, CaldrinGlobalReset,
                         ::testing::Values(PartCase{41, true, true}, PartCase{52, true, true}, PartCase{82, true, true},
                                           PartCase{27, false, true}, PartCase{87, false, false},
                                           PartCase{102, false, false}));

// Starts from a skipping preview with both increments at 3. The window's last column moves from
// 1279 to 1281, and the output is counted from column 0: 1281 - 0 + 1 = 1282. The default line
// length 1502 is 2 above a multiple of 4 and goes up to 1504.
TEST_F(Stills, FullResolutionWidensTheWindowToWholeIncrements)
{
    describe(27);
    set("X_ODD_INC", 3);
    set("Y_ODD_INC", 3);
    misc_setSnapshotMode(&record, 1, 1, 1, 0, 0, &list);
    EXPECT_EQ(written("X_ADDR_END"), 1281u);
    EXPECT_EQ(written("X_OUTPUT_SIZE"), 1282u);
    EXPECT_EQ(written("LINE_LENGTH_PCK"), 1504u) << "the default raised to a multiple of 4";
    EXPECT_EQ(writes().back(), (std::pair<std::string, mi_u32>{"MODE_SELECT", 1}));
}

struct TakeCase {
    unsigned part;
    std::vector<int> grabs;
    int result;
    int attempts;
    int taken;
};

class Take : public Stills, public ::testing::WithParamInterface<TakeCase> {};

// Two frames are wanted, so the limit is 2 + 5 = 7 grabs, as for the generic grabber. {4, 0, 0}
// needs 3 attempts for 2 frames, and a 3 ends the take after one grab.
TEST_P(Take, StopsAfterTheAttemptsOrALostBoard)
{
    const TakeCase &c = GetParam();
    describe(c.part);
    // The flash is on for the take, so the check on the lamp bits at the end covers the failed
    // takes as well as the good ones.
    record.flash_lamp = 1;
    set("FLASH", 0x4000); // triggered at once
    gRig.grabs = c.grabs;
    int taken = -1;
    EXPECT_EQ(take(2, &taken), c.result);
    EXPECT_EQ(gRig.grabCalls, c.attempts);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(device("FLASH") & 0x0300, 0u) << "the flash goes off in any case";
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, Take,
                         ::testing::Values(TakeCase{27, {4, 4, 4, 4, 4, 4, 4}, 4, 7, 0},
                                           TakeCase{25, {4, 4, 4, 4, 4, 4, 4}, 4, 7, 0}, TakeCase{27, {3}, 3, 1, 0},
                                           TakeCase{25, {3}, 3, 1, 0}, TakeCase{27, {4, 0, 0}, 0, 3, 2},
                                           TakeCase{25, {0, 0}, 0, 2, 2}));

// The polls of one frame: the reads of a take whose flash never triggers,
// against one that triggers at the first read.
class TriggerPolls : public Stills, public ::testing::WithParamInterface<std::pair<unsigned, int>> {
  protected:
    // Counts the reads of FLASH made by one take. The count so far is noted just before the take,
    // so reads made during the set-up stay out of it.
    int flash_reads(bool triggered)
    {
        describe(GetParam().first);
        record.flash_lamp = 1;
        if (triggered)
            set("FLASH", 0x4000);
        int before = reads("FLASH");
        int taken = 0;
        take(1, &taken);
        return reads("FLASH") - before;
    }
};

TEST_P(TriggerPolls, GiveUpAndGrabAnyway)
{
    int once = flash_reads(true);
    // Starts over with a new rig, so the second take does not inherit the trigger bit, and the
    // grab count checked below belongs to it alone.
    TearDown();
    SetUp();
    int never = flash_reads(false);
    // Reads not made for polling occur in both takes and cancel out. The triggered take polls
    // once, so the difference plus 1 is the number of polls: 998 extra reads mean 999 polls for
    // part 27.
    EXPECT_EQ(never - once + 1, GetParam().second);
    EXPECT_EQ(gRig.grabCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, TriggerPolls,
                         ::testing::Values(std::pair<unsigned, int>{27, 999}, std::pair<unsigned, int>{25, 1000}));

// The shutter start is far beyond the usual time-out: the grab waits for it,
// computed in 64 bits, and the caller's time-out comes back afterwards.
TEST_F(Stills, GlobalResetGrabWaitsForTheShutter)
{
    describe(27);
    record.still_global_reset = 1;
    record.master_clock = 1000000;
    set("GLOBAL_SHUTTER_START", 0xFFFF);
    mi_setMode(cam, MI_GRABFRAME_TIMEOUT, 700);
    int taken = 0;
    EXPECT_EQ(take(1, &taken), 0);
    // The start is 65535 units of 512 clocks, 33553920 clocks, which at 1 MHz is 33553 ms; the
    // expected time-out is 500 ms more. Multiplied by 1000 for milliseconds, the clocks pass 33
    // billion, beyond 32 bits.
    EXPECT_EQ(gRig.timeoutAtGrab, std::vector<mi_u32>{34053});
    mi_u32 timeout = 0;
    mi_getMode(cam, MI_GRABFRAME_TIMEOUT, &timeout);
    EXPECT_EQ(timeout, 700u);
    EXPECT_EQ(device("GLOBAL_SEQ_TRIGGER") & 1, 0u) << "the trigger is released after the grab";
}

// Without a measured master clock the wait is unknown; the record's time-out
// stands instead of a division by zero.
TEST_F(Stills, UnmeasuredClockKeepsTheTimeOut)
{
    describe(27);
    record.still_global_reset = 1;
    record.master_clock = 0;
    int taken = 0;
    EXPECT_EQ(take(1, &taken), 0);
    EXPECT_EQ(gRig.timeoutAtGrab, std::vector<mi_u32>{5000});
}

// A lamp option outside off, xenon and LED used to skip every grab.
TEST_F(Stills, IlbrekUnknownLampStillGrabs)
{
    describe(25);
    record.flash_lamp = 5;
    int taken = 0;
    EXPECT_EQ(take(2, &taken), 0);
    EXPECT_EQ(taken, 2);
}

TEST_F(Stills, DelayBeforeEachGrab)
{
    describe(25);
    record.snapshot_grab_delay_ms = 100;
    int taken = 0;
    take(2, &taken);
    // Two good frames mean two grabs, so two sleeps of 100 ms. A delay made once for the whole
    // take would leave a single entry.
    EXPECT_EQ(gRig.sleeps, (std::vector<int>{100, 100}));
}

} // namespace

namespace {

// Global reset stops the sensor at once and lets the running frame end:
// 1000 rows of 1502 clocks at 48 MHz are 31 ms, and 10 ms more.
TEST_F(Stills, CaldrinGlobalResetWaitsOutTheRunningFrame)
{
    describe(27);
    record.still_global_reset = 1;
    record.master_clock = 48000000;
    misc_setSnapshotMode(&record, 1, 1, 1, 0, 0, &list);
    // Read from the device and not from the list: standby must have taken effect by the time the
    // call returns, or the wait would not follow a stopped sensor.
    EXPECT_EQ(device("MODE_SELECT"), 0u);
    // 1000 * 1502 = 1502000 clocks at 48 MHz are 31.29 ms, cut to 31, and 10 more make one sleep
    // of 41.
    EXPECT_EQ(gRig.sleeps, std::vector<int>{41});
    // written() gives the first write of the trigger bit, so this shows that it is put to 0 before
    // anything else is done with it.
    EXPECT_EQ(written("GLOBAL_SEQ_TRIGGER:GLOBAL_TRIGGER"), 0u);
}

} // namespace
