// Preset lines that reach the bus without a host write slot: bursts packed
// into the sensor's data width, raw serial-bus writes with their own
// widths, and the sensor's base address.
#include "preset_fixture.h"

#include "devicelib/mi_access.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// Runs presets against the fake bus and compares what reached it. written() looks up the sensor's
// address at the time of the call and gives pairs of register address and value.
class DeviceLines : public PresetTest {
  protected:
    Writes written() const { return sensor_writes(bus, cam->sensor->ship_addr); }
};

TEST_F(DeviceLines, BurstOnAnUnpagedSensorWritesItsLeadingValidValues)
{
    load("presets/nv1010_regs16.sdat");
    EXPECT_EQ(run("[Main]\nREG_BURST=0x3000,1,2,x,4\n"), MI_INI_SUCCESS);
    int step = mi_GetSensorAddrIncrement(cam, 0);
    // The unreadable x ends the burst: 1 and 2 are written, the 4 behind it is not, and no message
    // appears. The second address follows the sensor's own increment instead of a fixed number.
    EXPECT_EQ(written(), (Writes{{0x3000, 1}, {0x3000 + step, 2}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(DeviceLines, BurstOnAPagedSensorTakesThePageFirst)
{
    load("nv1080_paged8.sdat");
    // On a paged sensor the first number is the page, so the first line has too few and is
    // reported, while the second writes 1 and 2 from 0x30 on page 0.
    EXPECT_EQ(run("[Main]\nREG_BURST=0x30,1\nREG_BURST=0,0x30,1,2\n"), MI_INI_SUCCESS);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Bad REG_BURST line:\n\nREG_BURST=0x30,1\n\n", 0), 0u);
    Writes w = written();
    ASSERT_GE(w.size(), 2u);
    // Only the last two writes are compared, since others may come before them; the size check
    // above keeps end() - 2 inside the list.
    EXPECT_EQ(Writes(w.end() - 2, w.end()), (Writes{{0x30, 1}, {0x31, 2}}));
    EXPECT_EQ(bus.wrongPage, 0);
}

TEST_F(DeviceLines, SixteenBitBurstToAnEightBitSensorGoesHighByteFirst)
{
    load("nv1020_spans.sdat");
    EXPECT_EQ(run("[Main]\nREG_BURST=0x3000,0x1234,0x5678,0x9ABC\n"), MI_INI_SUCCESS);
    Writes w = written();
    ASSERT_EQ(w.size(), 6u);
    std::vector<uint32_t> values;
    for (auto &[addr, value] : w)
        values.push_back(value);
    // Three 16-bit values become six byte writes, 0x1234 going out as 0x12 and then 0x34.
    EXPECT_EQ(values, (std::vector<uint32_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(w.front().first, 0x3000u);
}

TEST_F(DeviceLines, BurstToAThirtyTwoBitSensorPacksPairsAndRefusesHalfRegisters)
{
    std::string sdat = preset("[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1010\"\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"
                              "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 32\n[END]\n",
                              "wide.sdat");
    ASSERT_EQ(mi_ParseSensorFile(cam, sdat.c_str(), nullptr), MI_PARSE_SUCCESS);
    install_fake_transport(cam, &bus);
    EXPECT_EQ(run("[Main]\nREG_BURST=0x3000,0x1234,0x5678\nREG_BURST=0x3010,1,2,3\n"), MI_INI_SUCCESS);
    // The two halves of the first line join into one 32-bit write. Three halves would leave a
    // register half filled, so nothing of the second line is written, and no message tells of it.
    EXPECT_EQ(written(), (Writes{{0x3000, 0x12345678}}));
    EXPECT_TRUE(messages.empty());
}

// What the raw serial write saw of the calling thread's widths.
struct SerialWrite {
    uint32_t ship, addr, value, addrBits, dataBits;
    bool operator==(const SerialWrite &) const = default;
};
// Global because record_serial is a plain function with no host pointer to find the fixture by; a
// test has to clear it before use.
std::vector<SerialWrite> g_serial;

// Reads the widths while the write is under way, the one moment a line's own widths can be seen,
// as the earlier ones are back once the run ends.
int record_serial(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    mi_u32 a = 0, d = 0;
    mi_getMode(cam, MI_REG_ADDR_SIZE, &a);
    mi_getMode(cam, MI_REG_DATA_SIZE, &d);
    g_serial.push_back({ship, addr, value, a, d});
    return MI_CAMERA_SUCCESS;
}

TEST_F(DeviceLines, SerialRegWritesWithItsOwnWidthsAndRestoresTheThreads)
{
    load("presets/nv1010_regs16.sdat");
    g_serial.clear();
    cam->context->rawWriteRegister = record_serial;
    // Different from the 16:8 on the first line, so both the switch and the return can be seen.
    mi_setMode(cam, MI_REG_ADDR_SIZE, 8);
    mi_setMode(cam, MI_REG_DATA_SIZE, 16);
    EXPECT_EQ(run("[Main]\nSERIAL_REG=0x90,0x3000,0x55,16:8\nI2C_REG=0x90,0x10,0x66,16\n"), MI_INI_SUCCESS);
    EXPECT_EQ(g_serial.size(), 2u);
    if (g_serial.size() == 2) {
        EXPECT_EQ(g_serial[0], (SerialWrite{0x90, 0x3000, 0x55, 16, 8}));
        EXPECT_EQ(g_serial[1], (SerialWrite{0x90, 0x10, 0x66, 8, 16}));
    }
    mi_u32 a = 0, d = 0;
    mi_getMode(cam, MI_REG_ADDR_SIZE, &a);
    mi_getMode(cam, MI_REG_DATA_SIZE, &d);
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(d, 16u);
    EXPECT_EQ(ini->m_nLastResult, MI_CAMERA_SUCCESS);
    EXPECT_EQ(begins, 2);

    // A refused write still lets the preset go on; its result is kept.
    bus.nackForever = true;
    // Takes the recorder out, so the next write goes to the fake bus, which now refuses it.
    cam->context->rawWriteRegister = nullptr;
    install_fake_transport(cam, &bus);
    EXPECT_EQ(run("[Main]\nSERIAL_REG=0x90,0x3000,0x55\n"), MI_INI_SUCCESS);
    EXPECT_EQ(ini->m_nLastResult, MI_I2C_NACK_ERROR);
}

// Counts the host calls around a base address change: play keeps the request and push arguments of
// SetPlayState in order, and changed counts the FormatChanged calls.
class SensorBase : public PresetTest {
  protected:
    static int PlayState(void *host, int request, int push)
    {
        static_cast<SensorBase *>(self(host))->play.emplace_back(request, push);
        return 0;
    }
    static int Changed(void *host)
    {
        ++static_cast<SensorBase *>(self(host))->changed;
        return 0;
    }
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1010_regs16.sdat");
        state.SetPlayState = PlayState;
        state.FormatChanged = Changed;
    }
    std::vector<std::pair<int, int>> play;
    int changed = 0;
};

TEST_F(SensorBase, SetsTheEvenAddressAroundAStreamingStop)
{
    EXPECT_EQ(run("[Main]\nSENSOR_BASE=0x91\n"), MI_INI_SUCCESS);
    // The lowest bit is dropped, 0x91 becoming 0x90. The host sees a push of 1 and then of 0 with
    // the same request, and is told once of the change.
    EXPECT_EQ(cam->sensor->ship_addr, 0x90u);
    EXPECT_EQ(play, (std::vector<std::pair<int, int>>{{2, 1}, {2, 0}}));
    EXPECT_EQ(changed, 1);
}

TEST_F(SensorBase, DetectionFailureIsReportedAndTheStopGivenBack)
{
    // The answer 2 to the message ends the run, so it returns a load error.
    answer = 2;
    EXPECT_EQ(run("[Main]\nSENSOR_BASE=*\nREG=0x3000,1\n"), MI_INI_LOAD_ERROR);
    EXPECT_EQ(cam->sensor->ship_addr, 0x20u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Couldn't detect sensor base address.\n\nSENSOR_BASE=*\n\n", 0), 0u);
    // The stop is given back after a failed detection too, or the host would be left stopped; with
    // the address unchanged, FormatChanged is not called.
    EXPECT_EQ(play, (std::vector<std::pair<int, int>>{{2, 1}, {2, 0}}));
    EXPECT_EQ(changed, 0);
}

TEST_F(SensorBase, BadAddressChangesNothing)
{
    EXPECT_EQ(run("[Main]\nSENSOR_BASE=0x9G\n"), MI_INI_SUCCESS);
    EXPECT_EQ(cam->sensor->ship_addr, 0x20u);
    // The number is checked before streaming is touched, so a bad one causes no stop.
    EXPECT_TRUE(play.empty());
    EXPECT_EQ(messages.size(), 1u);
}

} // namespace
