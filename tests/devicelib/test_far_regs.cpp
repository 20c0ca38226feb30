// Far-sensor registers through the DMA engine, the I2C master, the
// firmware's copy slots and the host's own bus; register lists and the
// far-bus probe.
#include "mcu_fixture.h"

#include <ostream>

namespace {

using mcu::Part;

// The strings describe the two far spaces as ship address, address bits and data bits.
const Part kDmaPart{"NV1710", {mcu::kAdvanced, mcu::kDma, mcu::kFar}, 0, "0x48 8 8", "0x52 8 8"};
const Part kI2cPart{"NV1440", {mcu::kWindow16, mcu::kWindow44, mcu::kI2cMaster, mcu::kFar}};

class DmaTest : public McuTest {
  protected:
    void SetUp() override
    {
        McuTest::SetUp();
        openPart(kDmaPart, 71);
        sim.far[0x48] = {8, 8, {}, {}};
        // Register a holds a + 1, so a read from a wrong address shows: 0x10 gives 0x11.
        for (mi_u32 a = 0; a < 0x80; ++a)
            sim.far[0x48].regs[a] = (a + 1) & 0xFF;
    }
    // Marks one far address as reachable without a bus probe. A failed ASSERT leaves this helper
    // but not the test that called it.
    void present(mi_u32 ship) { ASSERT_EQ(mi_setMode(cam, MI_ALLOW_FAR_ACCESS, ship), MI_CAMERA_SUCCESS); }
};

class FarProbe : public McuTest, public ::testing::WithParamInterface<const char *> {};

// Both firmware bus scans: a 16-bit command block and a 32-bit one.
TEST_P(FarProbe, LetsOnlyAnsweringAddressesThrough)
{
    Part part = kDmaPart;
    part.name = GetParam();
    openPart(part, 71);
    sim.far[0x48] = {8, 8, {{0x10, 0x11}}, {}};
    EXPECT_EQ(mi_ProbeFarBus(cam), MI_CAMERA_SUCCESS);
    // Clears what the probe left in the log and the counter, so that the checks below show a
    // refusal that touches neither bus.
    bus.clearLog();
    sim.farTransfers = 0;
    // A value other than 0 beforehand proves that a failed read stores 0.
    mi_u32 v = 9;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "OTHER_FAR", "", &v), MI_I2C_NACK_ERROR);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(sim.farTransfers, 0);
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "FAR_10", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x11u);
}

INSTANTIATE_TEST_SUITE_P(Parts, FarProbe, ::testing::Values("NV1710", "NV2030"));

TEST_F(McuTest, ProbeOfADirectBusLetsEveryAddressThrough)
{
    openPart(kI2cPart, 44);
    EXPECT_EQ(mi_ProbeFarBus(cam), MI_CAMERA_SUCCESS);
    // Each word holds one bit per far address, and a direct bus sets them all because no scan ran
    // to rule any out.
    for (mi_u32 word : cam->context->global->farAccess)
        EXPECT_EQ(word, 0xFFFFFFFFu);
    EXPECT_EQ(sim.farTransfers, 0);
}

TEST_F(DmaTest, OddByteCountEndsWithASingleByteTransfer)
{
    present(0x48);
    mi_u32 values[3] = {};
    ASSERT_EQ(mi_ReadFarRegs(cam, MI_FAR1_REG_ADDR, 0, 0x10, 3, values), MI_CAMERA_SUCCESS);
    EXPECT_EQ(values[0], 0x11u);
    EXPECT_EQ(values[1], 0x12u);
    EXPECT_EQ(values[2], 0x13u);
    // Three bytes go as two and one: the second command moves on to 0x12, which is 0x10 + 2, and
    // register 0x0058 gets the counts 2 and 1.
    EXPECT_EQ(written(0x0050), (std::vector<mi_u32>{0x02480010, 0x00480012}));
    EXPECT_EQ(written(0x0058), (std::vector<mi_u32>{2, 1}));
    EXPECT_EQ(written(0x005C), (std::vector<mi_u32>{0x32, 0x32}));
}

// Reads of more than 64 bytes go on until every value is read.
TEST_F(DmaTest, LongReadIsReadToTheEnd)
{
    present(0x48);
    mi_u32 values[70] = {};
    ASSERT_EQ(mi_ReadFarRegs(cam, MI_FAR1_REG_ADDR, 0, 0x10, 70, values), MI_CAMERA_SUCCESS);
    // The last value, i = 69, comes from register 0x55 and is 0x56, within the 0x80 registers that
    // SetUp fills.
    for (mi_u32 i = 0; i < 70; ++i)
        EXPECT_EQ(values[i], (0x11 + i) & 0xFF) << i;
}

class LoneByte : public DmaTest, public ::testing::WithParamInterface<mi_u32> {};

TEST_P(LoneByte, IsTakenFromWhereTheFirmwarePutsIt)
{
    present(0x48);
    // The firmware revision decides where a single byte is found; both runs must still give 0x36,
    // the content of 0x35.
    sim.fwRevision = GetParam();
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "FAR_GAIN", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x36u);
}

INSTANTIATE_TEST_SUITE_P(Revisions, LoneByte, ::testing::Values(76u, 77u));

TEST_F(DmaTest, EngineThatNeverFinishesDropsTheAddress)
{
    present(0x48);
    sim.stuckBusy = true;
    mi_u32 v = 9;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "FAR_10", "", &v), MI_I2C_TIMEOUT);
    EXPECT_EQ(v, 0u);
    sim.stuckBusy = false;
    bus.clearLog();
    // The engine works again by now, yet the timeout has taken the address off the reachable ones,
    // so the read is refused with no traffic.
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "FAR_10", "", &v), MI_I2C_NACK_ERROR);
    EXPECT_TRUE(bus.log.empty());
}

TEST_F(DmaTest, WriteSendsTheValueWithTheCommandWord)
{
    present(0x48);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "FAR_GAIN", "", 0xAB), MI_CAMERA_SUCCESS);
    // Writes put the far address in 0x0054, reads in 0x0050; this one names ship address 0x48 and
    // register 0x35.
    EXPECT_EQ(written(0x0054), (std::vector<mi_u32>{0x00480035}));
    EXPECT_EQ(written(0x005C), (std::vector<mi_u32>{0x301}));
    EXPECT_EQ(sim.far[0x48].regs[0x35], 0xABu);
}

// ---- I2C master --------------------------------------------------------------------------

class I2cTest : public McuTest {
  protected:
    void SetUp() override
    {
        McuTest::SetUp();
        openPart(kI2cPart, 44);
        sim.far[0x48] = {8, 16, {{0x35, 0xBEEF}}, {}};
    }
};

TEST_F(I2cTest, ReadSendsAddressThenReadSegment)
{
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "FAR_GAIN", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0xBEEFu);
    EXPECT_EQ(written(0x3410), (std::vector<mi_u32>{0x0048}));
    // 0x49 is the ship address 0x48 with the I2C read bit set, next to register number 0x35.
    EXPECT_EQ(written(0x3412), (std::vector<mi_u32>{0x4935}));
    EXPECT_EQ(written(0x3414), (std::vector<mi_u32>{0x0001}));
    EXPECT_EQ(written(0x3404), (std::vector<mi_u32>{4}));
    EXPECT_EQ(written(0x3402), (std::vector<mi_u32>{1}));
}

TEST_F(I2cTest, WriteSendsRegisterAndValueWithStop)
{
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "FAR_GAIN", "", 0x1234), MI_CAMERA_SUCCESS);
    EXPECT_EQ(sim.far[0x48].regs[0x35], 0x1234u);
    // The first word differs from a read's 0x0048 in its high byte.
    EXPECT_EQ(written(0x3410), (std::vector<mi_u32>{0x8248}));
}

TEST_F(I2cTest, AbsentFarSensorIsANack)
{
    sim.far.clear();
    mi_u32 v = 9;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "FAR_GAIN", "", &v), MI_I2C_NACK_ERROR);
    EXPECT_EQ(v, 0u);
}

TEST_F(McuTest, FarSpaceOfOddSizesIsRefusedWithoutTraffic)
{
    // Twelve data bits fit no transfer, so both directions fail before anything reaches the bus.
    openPart({"NV1440", {mcu::kWindow16, mcu::kWindow44, mcu::kI2cMaster, mcu::kFar}, 0, "0x48 8 12"}, 44);
    mi_u32 v = 9;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "FAR_GAIN", "", &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(mi_WriteSensorRegStr(cam, "FAR_GAIN", "", 1), MI_CAMERA_ERROR);
    EXPECT_TRUE(bus.log.empty());
}

class I2cIdle : public I2cTest, public ::testing::WithParamInterface<bool> {};

TEST_P(I2cIdle, StandbyOrFarAccessOffMovesNothing)
{
    describeFar1(0x48, 16);
    // True puts the sensor in standby, false switches far access off.
    if (GetParam())
        sim.regs[0x3440] = 1;
    else
        ASSERT_EQ(mi_setMode(cam, MI_ALLOW_FAR_ACCESS, 0), MI_CAMERA_SUCCESS);
    mi_u32 v = 9;
    // Such a read counts as a success with value 0, and it must stay out of the cache, or the 0
    // would later pass for the register's real content.
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "FAR_GAIN", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(sim.farTransfers, 0);
    EXPECT_FALSE(cached("FAR_GAIN", &v));
}

INSTANTIATE_TEST_SUITE_P(Reasons, I2cIdle, ::testing::Values(true, false));

// ---- firmware copy slots -------------------------------------------------------------------

std::string copyList()
{
    std::string text = "PLAIN_0 = {0x3000, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                       "PLAIN_1 = {0x3002, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";
    // The index is appended as a digit after 0x4, giving 0x40 to 0x49, so the loop can't go past
    // ten.
    for (int i = 0; i < 10; ++i)
        text += "FAR_R" + std::to_string(i) + " = {0x4" + std::to_string(i) + ", FAR, 0xFFFF, RW, 0, \"\", \"\"}\n";
    return text;
}

class CopyTest : public McuTest {
  protected:
    void SetUp() override
    {
        McuTest::SetUp();
        // The first far space has 16 data bits and the second 32, which the copy slots can't
        // carry.
        openPart({"NV1950", {mcu::kWindow54, mcu::copySlots(), mcu::kFar, copyList()}, 0, "0x48 8 16", "0x4A 8 32"},
                 55);
        describeFar1(0x48, 16);
        sim.copyShip = 0x48;
        // Copies go through while this variable is 49; FirmwareNotRunningTimesOut sets 48 and gets
        // a timeout.
        sim.setVar(23, 3, 1, 49);
        for (mi_u32 a = 0; a < 0x60; ++a)
            sim.far[0x48].regs[a] = 0x1000 + a;
    }
    // Thirteen entries: PLAIN_0 at 0, FAR_R0 to FAR_R4 at 1 to 5, PLAIN_1 at 6, FAR_R5 to FAR_R9
    // at 7 to 11 and FAR_WO last. The plain register between far ones shows that grouping keeps
    // values at their own index.
    std::vector<_mi_reg_data_t *> list()
    {
        std::vector<_mi_reg_data_t *> regs{reg("PLAIN_0")};
        for (int i = 0; i < 5; ++i)
            regs.push_back(reg(("FAR_R" + std::to_string(i)).c_str()));
        regs.push_back(reg("PLAIN_1"));
        for (int i = 5; i < 10; ++i)
            regs.push_back(reg(("FAR_R" + std::to_string(i)).c_str()));
        regs.push_back(reg("FAR_WO"));
        return regs;
    }
};

TEST_F(CopyTest, SingleFarRegisterIsCopiedThroughSlotZero)
{
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "FAR_GAIN", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x1035u);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "FAR_GAIN", "", 0x4321), MI_CAMERA_SUCCESS);
    EXPECT_EQ(sim.far[0x48].regs[0x35], 0x4321u);
}

TEST_F(CopyTest, WideFarRegisterIsNotSupported)
{
    EXPECT_EQ(mi_WriteSensorRegStr(cam, "OTHER_FAR", "", 1), MI_SENSOR_NOT_SUPPORTED);
}

TEST_F(CopyTest, FirmwareNotRunningTimesOut)
{
    sim.setVar(23, 3, 1, 48);
    mi_u32 v = 9;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "FAR_GAIN", "", &v), MI_I2C_TIMEOUT);
    EXPECT_EQ(v, 0u);
}

TEST_F(CopyTest, ListReadsFarRegistersInGroupsOfEight)
{
    std::vector<_mi_reg_data_t *> regs = list();
    sim.regs[0x3000] = 0xA0;
    sim.regs[0x3002] = 0xA1;
    std::vector<mi_u32> values(regs.size(), 9);
    std::vector<int> results(regs.size(), 9);
    EXPECT_EQ(mi_ReadSensorRegs(cam, static_cast<mi_u32>(regs.size()), regs.data(), values.data(), results.data()),
              MI_CAMERA_SUCCESS);
    EXPECT_EQ(values[0], 0xA0u);
    EXPECT_EQ(values[6], 0xA1u);
    for (int i = 0; i < 10; ++i) {
        // Skips PLAIN_1 at index 6: i = 4 is at 5, i = 5 at 7.
        size_t at = i < 5 ? 1 + i : 2 + i;
        EXPECT_EQ(values[at], 0x1040u + i) << i;
        EXPECT_EQ(results[at], MI_CAMERA_SUCCESS) << i;
    }
    EXPECT_EQ(values.back(), 0u);
    EXPECT_EQ(results.back(), MI_CAMERA_SUCCESS);
    // Slot zero's register is written twice and the eighth slot's once, because ten far registers
    // make a group of eight and one of two.
    EXPECT_EQ(written(0x3504), (std::vector<mi_u32>{4, 4}));
    EXPECT_EQ(written(0x353C), (std::vector<mi_u32>{4}));
}

TEST_F(CopyTest, OneFailureLeavesTheRestOfTheListRight)
{
    std::vector<_mi_reg_data_t *> regs = list();
    sim.regs[0x3002] = 0xA1;
    sim.failReads[0x3000] = {MI_I2C_TIMEOUT};
    std::vector<mi_u32> values(regs.size(), 9);
    std::vector<int> results(regs.size(), 9);
    // The return value is left aside; what counts is that the failed entry gives 0 and its error
    // while the others keep their values.
    mi_ReadSensorRegs(cam, static_cast<mi_u32>(regs.size()), regs.data(), values.data(), results.data());
    EXPECT_EQ(results[0], MI_I2C_TIMEOUT);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[6], 0xA1u);
    EXPECT_EQ(values[1], 0x1040u);
    EXPECT_EQ(values[11], 0x1049u);
}

// Slots that stay busy leave the rest of the list to the next group.
TEST_F(CopyTest, BusySlotsPushRegistersIntoTheNextGroup)
{
    std::vector<_mi_reg_data_t *> regs = list();
    // Bits 4 to 7 mark four of the eight slots busy, so ten registers no longer fit in two groups
    // of eight and two.
    sim.busySlots = 0xF0;
    std::vector<mi_u32> values(regs.size(), 9);
    std::vector<int> results(regs.size(), 9);
    mi_ReadSensorRegs(cam, static_cast<mi_u32>(regs.size()), regs.data(), values.data(), results.data());
    for (int i = 0; i < 10; ++i) {
        size_t at = i < 5 ? 1 + i : 2 + i;
        EXPECT_EQ(values[at], 0x1040u + i) << i;
    }
}

TEST_F(CopyTest, ListWithoutCameraOrArraysIsRefused)
{
    mi_u32 v = 0;
    _mi_reg_data_t *r = reg("PLAIN_0");
    EXPECT_EQ(mi_ReadSensorRegs(nullptr, 1, &r, &v, nullptr), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_ReadSensorRegs(cam, 1, nullptr, &v, nullptr), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_ReadSensorRegs(cam, 1, &r, nullptr, nullptr), MI_CAMERA_ERROR);
}

// ---- the host's own bus, and no way at all -----------------------------------------------------

TEST_F(McuTest, DirectWaySelectsTheFarPageThenReads)
{
    openPart({"NV1080",
              {"ADDR_SPACE_SEL = {0xF0, FAR, 0xFFFF, RW, 0, \"\", \"\"}\n", mcu::kFar}},
             0);
    bus.devices[0x48][0x35] = 0x77;
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "FAR_GAIN", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x77u);
    // The page select at 0xF0 has to go out first; the read then addresses the far device at 0x48
    // directly.
    ASSERT_EQ(bus.log.size(), 2u);
    EXPECT_EQ(bus.log[0].op, 'W');
    EXPECT_EQ(bus.log[0].addr, 0xF0u);
    EXPECT_EQ(bus.log[1].ship, 0x48u);
    EXPECT_EQ(bus.log[1].addr, 0x35u);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "FAR_GAIN", "", 0x1234), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.devices[0x48][0x35], 0x1234u);
}

TEST_F(McuTest, WithoutAWayFarWritesOnlyReachTheCache)
{
    // No DMA, I2C master or copy fragment is given, so far registers have no path.
    openPart({"NV2190", {mcu::kAdvanced, mcu::kFar}}, 71);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "FAR_GAIN", "", 0x42), MI_CAMERA_SUCCESS);
    mi_u32 v = 9;
    EXPECT_TRUE(cached("FAR_GAIN", &v));
    EXPECT_EQ(v, 0x42u);
    // A read doesn't fall back on the cached 0x42; it succeeds with 0 and no bus traffic.
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "FAR_GAIN", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(bus.log.empty());
}

} // namespace
