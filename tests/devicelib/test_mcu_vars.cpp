// Firmware variables, processor memory and indirect registers through the
// windows and direct paths of each access style, one by one and in bursts.
#include "mcu_fixture.h"

#include <numeric>

namespace {

using mcu::Part;

const Part kPart16{"NV1160", {mcu::kWindow16, mcu::kVariables, mcu::kMemory}};
const Part kPart44{"NV1440", {mcu::kWindow16, mcu::kWindow44, mcu::kVariables, mcu::kMemory}};
// Version 1 matters here: the same NV1540 at version 2 with direct access allowed is given style
// 55 instead of 54, and these tests would then take another path.
const Part kPart54v1{"NV1540", {mcu::kWindow54, mcu::kVariables, mcu::kMemory}, 1};
const Part kPart55{"NV1550", {mcu::kWindow54, mcu::kVariables, mcu::kMemory}};
// Described without variables, since style 71 refuses variable access and offers memory alone.
const Part kPart71{"NV1710", {mcu::kAdvanced, mcu::kMemory}};

// The address word is 0x2000 plus the driver in bits 8 and up plus the offset, so driver 3, offset
// 0x10 gives 0x2310. A one-byte access also sets bit 15, giving 0xA310.
TEST_F(McuTest, Style16VariableReadAddressesDriverAndOffset)
{
    openPart(kPart16, 16);
    sim.setVar(3, 0x10, 2, 0xCAFE);
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "VAR_3_10", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0xCAFEu);
    EXPECT_EQ(written(0x098C), (std::vector<mi_u32>{0x2310}));
    EXPECT_EQ(reads(0x0990), 1);
    ASSERT_EQ(mi_ReadVars(cam, 3, 0x10, 1, 1, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(written(0x098C).back(), 0xA310u);
    // Variables are stored upper byte first, so the byte at offset 0x10 of 0xCAFE is 0xCA, not
    // 0xFE.
    EXPECT_EQ(v, 0xCAu);
}

// Logical addresses here put the driver at bit 10: 3 * 0x400 + 0x12 is 0x0C12, and the byte flag
// 0x8000 makes it 0x8C12.
TEST_F(McuTest, Style54ByteTravelsInTheHighByteAndTheByteFlagIsCleared)
{
    openPart(kPart54v1, 54);
    sim.setVar(3, 0x12, 1, 0xAB);
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "VAR_3_12", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0xABu);
    std::vector<mi_u32> addr = written(0x098E);
    // Two address writes for one byte read: the first carries the flag, the second takes it away
    // again, so the register is not left in byte mode.
    ASSERT_EQ(addr.size(), 2u);
    EXPECT_EQ(addr[0], 0x8C12u);
    EXPECT_EQ(addr[1], 0x0C12u);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "VAR_3_12", "", 0x5A), MI_CAMERA_SUCCESS);
    // The data register is 16 bits wide, and a lone byte goes in its upper half: 0x5A is sent as
    // 0x5A00.
    EXPECT_EQ(written(0x0990).back(), 0x5A00u);
    EXPECT_EQ(sim.var(3, 0x12, 1), 0x5Au);
}

// A 32-bit value takes one read of each of two neighbouring data registers: 0x0990 holds 0x1234
// and 0x0992 holds 0x5678. Swapping them would give 0x56781234.
TEST_F(McuTest, Style44WideMemoryIsUpperHalfFirst)
{
    openPart(kPart44, 44);
    sim.setMemory(0, 0x1044, 4, 0x12345678);
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "MEM_1044", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(reads(0x0990), 1);
    EXPECT_EQ(reads(0x0992), 1);
    // One access control write of 0 is enough for both halves: physical mode, region 0, bit 15
    // clear.
    EXPECT_EQ(written(0x0982), (std::vector<mi_u32>{0}));
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "MEM_1044", "", 0xA1B2C3D4), MI_CAMERA_SUCCESS);
    EXPECT_EQ(sim.memory(0, 0x1044, 4), 0xA1B2C3D4u);
}

// Variable and memory share the number 0x0C10 but hold different values, so reading the wrong one
// in the wrong mode shows as 0x1111 against 0x2222.
TEST_F(McuTest, Style55SwitchesToLogicalModeOnlyWhenNeeded)
{
    openPart(kPart55, 55);
    mi_InvalidateRegCache(cam);
    sim.setVar(3, 0x10, 2, 0x1111);
    sim.setMemory(1, 0x0C10, 2, 0x2222);
    mi_u32 v = 0;
    sim.logical = false;
    // Physical mode is entered by a write through the library, so its tracked state follows and
    // the first variable read has to switch to logical mode.
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "PHYSICAL_ADDRESS_ACCESS", "", 0), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "VAR_3_10", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x1111u);
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "VAR_3_10", "", &v), MI_CAMERA_SUCCESS);
    // The second read adds no address write, because the mode is already logical.
    EXPECT_EQ(written(0x098E), (std::vector<mi_u32>{0x0C10}));
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "MEM_0C10", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x2222u);
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "VAR_3_10", "", &v), MI_CAMERA_SUCCESS);
    // The memory read in between went back to physical mode, so this variable read needs a second
    // switch.
    EXPECT_EQ(written(0x098E).size(), 2u);
}

TEST_F(McuTest, CachedVariableAnswersWithoutTraffic)
{
    openPart(kPart16, 16);
    useCache(1);
    sim.setVar(3, 0x10, 2, 7);
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "VAR_3_10", "", &v), MI_CAMERA_SUCCESS);
    // The first read filled the cache; clearing the log here makes any traffic after it belong to
    // the second read.
    bus.clearLog();
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "VAR_3_10", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(bus.log.empty());
}

// ---- failures ---------------------------------------------------------------------------

TEST_F(McuTest, FailedAddressWriteEndsTheAccessAndCachesNothing)
{
    openPart(kPart16, 16);
    sim.failAddressWrites = 1;
    EXPECT_EQ(mi_WriteSensorRegStr(cam, "VAR_3_10", "", 5), MI_I2C_TIMEOUT);
    // The data register must stay untouched: after a failed address write the data could land at
    // whatever address was set before.
    EXPECT_TRUE(written(0x0990).empty());
    mi_u32 v = 0;
    EXPECT_FALSE(cached("VAR_3_10", &v));
}

// The first failure is the answer, not a mix of the codes (12 | 1 is 13).
TEST_F(McuTest, WindowMemoryReadAnswersItsFirstFailure)
{
    openPart(kPart44, 44);
    sim.failReads[0x0990] = {MI_I2C_NACK_ERROR, MI_I2C_NACK_ERROR, MI_I2C_NACK_ERROR, MI_I2C_NACK_ERROR,
                             MI_I2C_NACK_ERROR, MI_I2C_NACK_ERROR, MI_CAMERA_ERROR};
    mi_u32 values[3] = {9, 9, 9};
    EXPECT_EQ(mi_ReadSfrs(cam, 0, 0x1040, 3, 2, values), MI_I2C_NACK_ERROR);
    // The array starts at 9, so a 0 shows that a failed read clears its slot instead of leaving
    // the old content.
    EXPECT_EQ(values[0], 0u);
    mi_u32 v = 0;
    EXPECT_FALSE(cached("MEM_1040", &v));
}

// The variable is described but the address and data registers it is reached through are not, so
// the read ends before any bus traffic and clears the answer to 0.
TEST_F(McuTest, MissingWindowRegisterAnswersOne)
{
    openPart({"NV1160", {mcu::kVariables}}, 16);
    mi_u32 v = 9;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "VAR_3_10", "", &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(bus.log.empty());
}

TEST_F(McuTest, Style71HasNoVariables)
{
    openPart(kPart71, 71);
    mi_u32 v = 9;
    EXPECT_EQ(mi_WriteVarBurst(cam, 3, 0x10, 1, 2, &v), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_ReadVars(cam, 3, 0x10, 1, 2, &v), MI_CAMERA_ERROR);
}

// The window shows 0x1000 bytes at a time. A 4-byte value at 0x1FFE has two bytes before the edge
// at 0x2000 and two after, and it is refused rather than split under two bases.
TEST_F(McuTest, Style71ValueStraddlingTheWindowIsRefused)
{
    openPart(kPart71, 71);
    mi_u32 v[2] = {1, 2};
    EXPECT_EQ(mi_ReadSfrs(cam, 0, 0x1FFE, 1, 4, v), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_WriteSfrBurst(cam, 0, 0x1FFE, 2, 4, v), MI_CAMERA_ERROR);
}

// ---- bursts -----------------------------------------------------------------------------

struct BurstCase {
    mi_u32 bytes;
    std::vector<mi_u32> addressWrites; // what "MCU_ADDRESS" takes, burst by burst
};

class Style16Burst : public McuTest, public ::testing::WithParamInterface<BurstCase> {};

// Forty bytes go as 16 + 16 + 8, at offsets 0x20, 0x30 and 0x40. Five go as 4 + 1, the odd byte
// alone at 0x24. Each address has bit 15 set because the elements are single bytes.
TEST_P(Style16Burst, GoesInEvenBurstsOfSixteenAndALoneByte)
{
    const BurstCase &c = GetParam();
    openPart(kPart16, 16);
    std::vector<mi_u32> values(c.bytes);
    std::iota(values.begin(), values.end(), 0x41u);
    ASSERT_EQ(mi_WriteVarBurst(cam, 3, 0x20, c.bytes, 1, values.data()), MI_CAMERA_SUCCESS);
    EXPECT_EQ(written(0x098C), c.addressWrites);
    EXPECT_EQ(written(0x0990).size(), c.addressWrites.size()); // each burst starts at the data register
    for (mi_u32 i = 0; i < c.bytes; ++i)
        EXPECT_EQ(sim.var(3, 0x20 + i, 1), values[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, Style16Burst,
                         ::testing::Values(BurstCase{5, {0xA320, 0xA324}}, BurstCase{40, {0xA320, 0xA330, 0xA340}},
                                           BurstCase{1, {0xA320}}));

// Eight 4-byte values make 32 bytes from 0x1FF8. Two values fit below the edge, at 0xEFF8 under
// base 0x1000. The other six follow under base 0x2000: five (20 bytes, 0x14) at 0xE000 and the
// last at 0xE014.
TEST_F(McuTest, Style71BurstChunksAtTheWindowEdge)
{
    openPart(kPart71, 71);
    std::vector<mi_u32> values(8);
    std::iota(values.begin(), values.end(), 0x10000001u);
    ASSERT_EQ(mi_WriteSfrBurst(cam, 0, 0x1FF8, 8, 4, values.data()), MI_CAMERA_SUCCESS);
    EXPECT_EQ(written(0x0040), (std::vector<mi_u32>{0x1000, 0x2000}));
    EXPECT_EQ(written(0xEFF8).size(), 1u);
    EXPECT_EQ(written(0xE000).size(), 1u);
    EXPECT_EQ(written(0xE014).size(), 1u);
    for (mi_u32 i = 0; i < 8; ++i)
        EXPECT_EQ(sim.memory(0, 0x1FF8 + 4 * i, 4), values[i]) << i;
}

// The count of 0 is turned down before the cache is touched, so the value stored by the preceding
// write is still there.
TEST_F(McuTest, EmptyBurstAnswersSixteenAndInvalidatesNothing)
{
    openPart(kPart16, 16);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "VAR_3_10", "", 3), MI_CAMERA_SUCCESS);
    mi_u32 v = 0;
    EXPECT_EQ(mi_WriteVarBurst(cam, 3, 0x10, 0, 2, &v), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_TRUE(cached("VAR_3_10", &v));
}

// A burst drops the cached values in its range and does not store the new ones. The read must
// therefore reach the bus and return 0x4444, not the earlier 3.
TEST_F(McuTest, BurstLeavesItsRangeForTheDeviceToAnswer)
{
    openPart(kPart55, 55);
    mi_InvalidateRegCache(cam);
    useCache(1);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "MEM_0C10", "", 3), MI_CAMERA_SUCCESS);
    mi_u32 fresh[2] = {0x4444, 0x5555};
    ASSERT_EQ(mi_WriteSfrBurst(cam, 1, 0x0C10, 2, 2, fresh), MI_CAMERA_SUCCESS);
    bus.clearLog();
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "MEM_0C10", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x4444u);
    EXPECT_FALSE(bus.log.empty());
}

// Values count up from the start of each call, so 0x601 in the second slot needs one call for both
// elements; two calls of one element would leave 0x600 there.
int answer_all(_mi_camera_t *, mi_u32, mi_u32, mi_u32, mi_u32, mi_u32 count, mi_u32 *vals)
{
    for (mi_u32 i = 0; i < count; ++i)
        vals[i] = 0x600 + i;
    return MI_CAMERA_SUCCESS;
}

TEST_F(McuTest, TransportSystemRegisterFunctionTakesTheWholeRequest)
{
    openPart(kPart16, 16);
    cam->context->rawReadSysRegister = answer_all;
    cam->context->rawWriteSysRegister = answer_all;
    mi_u32 values[2] = {1, 2};
    EXPECT_EQ(mi_WriteVarBurst(cam, 3, 0x10, 2, 2, values), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_ReadVars(cam, 3, 0x10, 2, 2, values), MI_CAMERA_SUCCESS);
    EXPECT_EQ(values[1], 0x601u);
    // With these functions set, the window registers are bypassed entirely, yet the cache is still
    // kept up to date.
    EXPECT_TRUE(bus.log.empty());
    mi_u32 v = 0;
    EXPECT_TRUE(cached("VAR_3_10", &v));
    EXPECT_EQ(v, 0x600u);
}

// ---- indirect registers -----------------------------------------------------------------

TEST_F(McuTest, IndirectRegistersUseTheSecondNamesWhenTheFirstAreMissing)
{
    openPart({"NV1160", {mcu::kIndirect}}, 16);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "IND_20", "", 0x55), MI_CAMERA_SUCCESS);
    EXPECT_EQ(written(0x3600), (std::vector<mi_u32>{0x20}));
    EXPECT_EQ(written(0x3604), (std::vector<mi_u32>{0x55}));
    sim.regs[0x3602] = 0x99;
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "IND_20", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x99u);
    EXPECT_GE(_GetRegCacheValueAddr(cam, MI_IND_ADDR, 0, 0x20, &v), 0);
    mi_u32 values[3] = {};
    EXPECT_EQ(mi_ReadInds(cam, 0x20, 3, values), MI_CAMERA_SUCCESS);
    // The index register is written for each access, even when it already holds the right index:
    // one write, one read, then three for the list.
    EXPECT_EQ(written(0x3600), (std::vector<mi_u32>{0x20, 0x20, 0x20, 0x21, 0x22}));
}

TEST_F(McuTest, IndirectListAnswersItsFirstFailure)
{
    openPart({"NV1160", {mcu::kIndirect}}, 16);
    sim.failReads[0x3602] = {MI_I2C_TIMEOUT, MI_CAMERA_ERROR};
    mi_u32 values[2] = {7, 7};
    EXPECT_EQ(mi_ReadInds(cam, 0x20, 2, values), MI_I2C_TIMEOUT);
    EXPECT_EQ(values[0], 0u);
}

// The register itself is described but no index or data register is, so both directions fail, and
// the read clears its answer.
TEST_F(McuTest, IndirectWithoutRegistersAnswersOne)
{
    openPart({"NV1160", {"IND_20 = {0x20, INDS, 0xFFFF, RW, 0, \"\", \"\"}\n"}}, 16);
    mi_u32 v = 9;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "IND_20", "", &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(mi_WriteSensorRegStr(cam, "IND_20", "", 1), MI_CAMERA_ERROR);
}

} // namespace

namespace {

// The demo sensor with an on-chip processor, every space by name.
TEST_F(McuTest, DemoProcessorSensorIsReachedByName)
{
    ASSERT_EQ(_init_global_context(cam), MI_CAMERA_SUCCESS);
    load(std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV1550-demo.sdat");
    sim_processor_attach(cam, &bus, &sim, 55);
    mi_InvalidateRegCache(cam);
    useCache(1);
    // Values are placed straight into the simulated chip, behind the library's back, so the reads
    // below must fetch them over the bus.
    sim.setVar(9, 0x14, 4, 0x00028000);
    sim.setMemory(0, 0x1040, 2, 0x0107);
    bus.devices[0x48][0x0000] = 0x2440;
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "CAM_OUTPUT_WIDTH", "", 800), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "CAM_SENSOR_CONTROL", "FLIP", 1), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "SFR_GPIO_DATA", "", 0x00F0), MI_CAMERA_SUCCESS);
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "AE_GAIN", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x00028000u);
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "RAM_PATCH_ID", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x0107u);
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "FAR_CHIP_ID", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x2440u);
    EXPECT_EQ(sim.var(18, 0x04, 2), 800u);
    // FLIP is bit 1 of its register: writing 1 to the field stores 1 << 1, which is 2.
    EXPECT_EQ(sim.var(18, 0x00, 2), 2u);
    EXPECT_EQ(sim.memory(1, 0x1070, 2), 0x00F0u);
    // The earlier write left 800 in the cache, so reading the width back causes no traffic.
    bus.clearLog();
    ASSERT_EQ(mi_ReadSensorRegStr(cam, "CAM_OUTPUT_WIDTH", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 800u);
    EXPECT_TRUE(bus.log.empty());
}

} // namespace
