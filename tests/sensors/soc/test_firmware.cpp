// Firmware conventions of the on-chip-processor families: variable writes
// through the address port, completion polls, and the start-up wait.
#include "reg_fixture.h"

#include "sensors/soc/soc_firmware.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"

#include <string>
#include <vector>

namespace {

// Drives the firmware helpers with a recording hook in place of a real family's handlers. A test
// points MCU_ADDRESS at a variable and passes a data register change to misc_regControl, which
// reaches family_hook; soc_portWrite then either turns it into a change of the variable, handed to
// the same hook, or leaves it as an ordinary write. Hooks are plain functions, so what they see is
// kept in globals that SetUp clears. The polls and the start-up wait are judged by the recorded
// sleeps and bus reads.
struct Seen {
    std::string reg;
    mi_u32 oldValue, newValue, mask;
    int testOnly;
};

std::vector<Seen> gSeen;
std::vector<int> gSleeps;
// Stands for a read of the old value that moves the address register.
bool gMovesAddress = false;
_mi_camera_t *gCam = nullptr;

unsigned family_hook(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask,
                     int testOnly)
{
    unsigned flags = 0;
    // A true result means the port has dealt with the write and flags is the whole answer. Only
    // changes that fall through are recorded, so a variable write appears once, under the
    // variable's name.
    if (soc_portWrite(kMcuAddressPort, family_hook, record, reg, oldValue, newValue, mask, testOnly, &flags))
        return flags;
    gSeen.push_back({reg->unique_desc, oldValue, newValue, mask, testOnly});
    if (gMovesAddress)
        mi_WriteSensorRegStr(gCam, "MCU_ADDRESS", "", 0x0000);
    return 0x41;
}

class Firmware : public RegTest {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        open("soc_mcu.sdat");
        cam->sensor->sensor_type = 23;
        gSeen.clear();
        gSleeps.clear();
        gMovesAddress = false;
        gCam = cam;
        // Sleeps are recorded instead of taken, which keeps the tests fast and the waits
        // countable.
        misc_setSleepHook([](int ms) { gSleeps.push_back(ms); });
        family.regControl = family_hook;
        // The current handlers have to be saved before the next line replaces them. TearDown puts
        // them back, as family is a fixture member and its address must not stay registered after
        // the fixture is gone.
        registered = misc_familyHandlers(MISC_CaldrinSOC);
        misc_registerFamily(MISC_CaldrinSOC, &family);
        misc_initSensorControl(cam, &record);
        useCache(1);
    }
    void TearDown() override
    {
        misc_destroySensorControl(&record);
        misc_registerFamily(MISC_CaldrinSOC, registered);
        misc_setSleepHook(nullptr);
        RegTest::TearDown();
    }
    // Points the port at a variable of driver 3, as the host would.
    void address(mi_u32 offset, bool logical = true)
    {
        // Offset 0x10 gives 0x2310 for a logical access and 0x0310 for a physical one.
        mi_WriteSensorRegStr(cam, "MCU_ADDRESS", "", (logical ? 0x2000 : 0) | 0x0300 | offset);
    }
    unsigned data(mi_u32 oldValue, mi_u32 newValue, int testOnly)
    {
        _mi_reg_data_t *r = reg("MCU_DATA_0");
        return misc_regControl(&record, r, oldValue, newValue, r->mask, testOnly);
    }
    // Counts all writes since the bus was opened, including those of address(), so tests compare
    // against an earlier count.
    int addressWrites() { return bus.count(ship(), reg("MCU_ADDRESS")->reg_addr, 'W'); }

    _mi_sensorControl_t record{};
    misc_family_t family{};
    const misc_family_t *registered = nullptr;
};

TEST_F(Firmware, DataWriteIsAWriteOfTheVariable)
{
    address(0x10);
    // The cached value differs from the 0x5 passed below, so the assertion can tell which of the
    // two was used as the old value.
    _SetRegCacheValueReg(cam, reg("FINE_GAIN"), 0x77);
    EXPECT_EQ(data(0x5, 0x123, 0), 0x41u);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].reg, "FINE_GAIN");
    EXPECT_EQ(gSeen[0].oldValue, 0x77u) << "the variable's cached value, not the data register's";
    EXPECT_EQ(gSeen[0].newValue, 0x123u);
    EXPECT_EQ(gSeen[0].mask, 0x03FFu);
}

TEST_F(Firmware, PhysicalAccessIsAnOrdinaryWrite)
{
    address(0x10, false);
    EXPECT_EQ(data(0, 1, 0), 0x41u);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].reg, "MCU_DATA_0");
}

TEST_F(Firmware, MissingOrWideVariablesAreIgnored)
{
    address(0x30);
    // An answer of 0 shows that the port still claims the write. Had it fallen through, the hook
    // would have recorded MCU_DATA_0 and returned 0x41.
    EXPECT_EQ(data(0, 1, 0), 0u);
    address(0x20);
    EXPECT_EQ(data(0, 1, 0), 0u);
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(Firmware, TestOnlyPutsTheAddressBackOnlyWhenItMoved)
{
    address(0x10);
    int before = addressWrites();
    EXPECT_EQ(data(0, 1, 1), 0x41u);
    EXPECT_EQ(addressWrites(), before) << "unmoved: nothing written";
    // From here the hook writes 0x0000 to the address register, so the restore costs a second
    // write and the register ends at 0x2310 again.
    gMovesAddress = true;
    EXPECT_EQ(data(0, 1, 1), 0x41u);
    EXPECT_EQ(addressWrites(), before + 2) << "moved by the read, then put back";
    EXPECT_EQ(deviceReg(reg("MCU_ADDRESS")->reg_addr), 0x2310u);
}

struct PollCase {
    const char *name;
    int (*wait)(_mi_camera_t *, int);
    const char *reg;
    mi_u32 busy;
};

class Poll : public Firmware, public ::testing::WithParamInterface<PollCase> {};

// One read per 10 ms of the bound, then the time-out answer.
TEST_P(Poll, ReadsOncePerStepThenGivesUp)
{
    const PollCase &c = GetParam();
    mi_u32 addr = reg(c.reg)->reg_addr;
    deviceReg(addr) = c.busy;
    EXPECT_EQ(c.wait(cam, 100), 1);
    EXPECT_EQ(bus.count(ship(), addr, 'R'), 10);
    // A bound of 100 ms gives ten reads and ten sleeps of 10 ms.
    EXPECT_EQ(gSleeps, std::vector<int>(10, 10));
    deviceReg(addr) = 0;
    // The register now reads 0, so the first look is enough: one more read, eleven in all.
    EXPECT_EQ(c.wait(cam, 100), 0);
    EXPECT_EQ(bus.count(ship(), addr, 'R'), 11);
}

INSTANTIATE_TEST_SUITE_P(Commands, Poll,
                         ::testing::Values(PollCase{"Sequencer", soc_waitSequencer, "SEQ_CMD", 6},
                                           PollCase{"Doorbell", soc_waitDoorbell, "COMMAND_REGISTER", 0x8100}),
                         [](const auto &info) { return std::string(info.param.name); });

int gRederived = 0;

TEST_F(Firmware, StartedFirmwareIsWaitedForAndReDerived)
{
    auto rederive = [](_mi_sensorControl_t *) { ++gRederived; };
    // A test-only call passes the flags through without sleeping or re-deriving, since no firmware
    // was started. The real call below sleeps its full time once, then re-derives.
    EXPECT_EQ(soc_firmwareStarted(&record, 1, 100, true, rederive, 0x41), 0x41u);
    EXPECT_TRUE(gSleeps.empty());
    EXPECT_EQ(gRederived, 0);
    EXPECT_EQ(soc_firmwareStarted(&record, 0, 200, true, rederive, 0x45), 0x45u);
    EXPECT_EQ(gSleeps, std::vector<int>{200});
    EXPECT_EQ(gRederived, 1);
}

} // namespace
