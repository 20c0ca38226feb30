/*
 * Tests the register cache and the write watch against a fake bus and a simulated processor. The
 * first tests fill, read and drop cache entries, and count bus reads to tell a cached answer from
 * one fetched from the device. A table of register calls then drives two parameterized tests: one
 * compares what a registered watch heard, the other compares the cache with the chip after the
 * same call. A description has to be opened, loaded or built before registers are looked up,
 * because both the names and the cache entries depend on it. The last test covers a follow-up that
 * throws while the register lock is released.
 */
#include "mcu_fixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class RegCacheTest : public RegTest {};

TEST_F(RegCacheTest, EveryEntryStartsStaleSoTheFirstReadGoesToTheDevice)
{
    open("nv1010_plain16.sdat");
    useCache(1);
    // The value is planted in the device and not written through the library, so only a bus read
    // can deliver 0x0123.
    deviceReg(0x3002) = 0x0123;
    mi_u32 v = 0;
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x0123u);
    EXPECT_EQ(bus.count(ship(), 0x3002, 'R'), 1);
    // The count stays at 1: the first read filled the entry, so this one is answered without the
    // bus.
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.count(ship(), 0x3002, 'R'), 1);
}

TEST_F(RegCacheTest, FixedVolatileNamesAreNeverServedFromTheCache)
{
    // The two registers differ only in name and address, so a different number of bus reads below
    // comes from the name alone.
    load(write("v.sdat", std::string(kChip) +
                             "[REGISTERS]\nCOMMAND_REGISTER = {0x40, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                             "PLAIN = {0x42, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n[END]\n"));
    useCache(1);
    ASSERT_EQ(mi_WriteSensorReg(cam, reg("COMMAND_REGISTER"), 7), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_WriteSensorReg(cam, reg("PLAIN"), 9), MI_CAMERA_SUCCESS);
    // Drops whatever the two writes logged, so the counts below belong to the two reads alone.
    bus.clearLog();
    mi_u32 v = 0;
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("COMMAND_REGISTER"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("PLAIN"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.count(ship(), 0x40, 'R'), 1);
    EXPECT_EQ(bus.count(ship(), 0x42, 'R'), 0);
}

TEST_F(RegCacheTest, StaleEntryAnswersOneAndStillHandsBackTheOldValue)
{
    open("nv1010_plain16.sdat");
    _mi_reg_data_t *r = reg("Y_ADDR_START");
    _SetRegCacheValueReg(cam, r, 0x55);
    mi_u32 v = 0;
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, r, &v), MI_CAMERA_SUCCESS);
    mi_InvalidateRegCacheReg(cam, r);
    // Clearing v shows that the failing call itself stores 0x55 and that it is not left over from
    // the successful look-up.
    v = 0;
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, r, &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 0x55u);
}

TEST_F(RegCacheTest, IndexOutsideTheCacheAnswersMinusOneWithoutAValue)
{
    open("nv1010_plain16.sdat");
    // 99 is a marker: a call refused for its index must leave the caller's variable alone.
    mi_u32 v = 99;
    EXPECT_EQ(_GetRegCacheValueI(cam, -1, &v), -1);
    // Valid indexes run from 0 to num_regs - 1, so num_regs is the first one past the end, for
    // reading and writing alike.
    EXPECT_EQ(_GetRegCacheValueI(cam, static_cast<int>(cam->sensor->num_regs), &v), -1);
    EXPECT_EQ(_SetRegCacheValueI(cam, static_cast<int>(cam->sensor->num_regs), 1), -1);
    EXPECT_EQ(v, 99u);
}

TEST_F(RegCacheTest, InvalidatingByNameChangesOnlyThatRegister)
{
    open("nv1010_plain16.sdat");
    // Each entry holds its own index, so a mix-up between entries shows at once. The look-up by
    // index returns the cached value as its result, entry 5 answering 5, while the look-up by
    // register returns a status.
    for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
        _SetRegCacheValueI(cam, static_cast<int>(i), i);
    // A name that is not in the description and a null name must both leave every entry valid,
    // which the loop below checks.
    mi_InvalidateRegCacheRegName(cam, "NO_SUCH_REGISTER");
    mi_InvalidateRegCacheRegName(cam, nullptr);
    mi_u32 v;
    for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
        EXPECT_EQ(_GetRegCacheValueI(cam, static_cast<int>(i), &v), static_cast<int>(i));
    // The lower-case spelling must still find READ_MODE, so the drop by name ignores case.
    mi_InvalidateRegCacheRegName(cam, "read_mode");
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("READ_MODE"), &v), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_SUCCESS);
}

TEST_F(RegCacheTest, SensorResetKeepsTheCacheUntilReleased)
{
    open("nv1010_plain16.sdat");
    _mi_reg_data_t *r = reg("Y_ADDR_START");
    _SetRegCacheValueReg(cam, r, 1);
    mi_u32 v;
    // The look-up between the two calls separates the halves of the reset: the entry must survive
    // the 1 and go stale with the 0, so a drop at the wrong half fails here.
    EXPECT_EQ(_SetMode(cam, MI_SENSOR_RESET, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, r, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(_SetMode(cam, MI_SENSOR_RESET, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, r, &v), MI_CAMERA_ERROR);
}

TEST_F(RegCacheTest, RangeInvalidationBySpaceWithAListByAddressWithout)
{
    open("nv1080_paged8.sdat");
    _SetRegCacheValueReg(cam, reg("ROW_START"), 1);
    _SetRegCacheValueReg(cam, reg("ROW_START_IFP"), 2);
    // This part has a list of address spaces, so space 1 alone decides what is dropped and the
    // bounds 0 and 0 play no part. ROW_START_IFP at address 0x01 goes stale although it lies
    // outside those bounds, and ROW_START at the same address in space 0 stays.
    _InvalidateRegCacheRange(cam, MI_REG_ADDR, 1, 0, 0);
    mi_u32 v;
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("ROW_START"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("ROW_START_IFP"), &v), MI_CAMERA_ERROR);
}

TEST_F(RegCacheTest, RangeInvalidationByAddressWithoutAList)
{
    open("nv1010_plain16.sdat");
    for (const char *name : {"CHIP_VERSION_REG", "Y_ADDR_START", "READ_MODE"})
        _SetRegCacheValueReg(cam, reg(name), 1);
    // Without a list the bounds decide, and the end is exclusive: Y_ADDR_START at 0x3002 is
    // dropped, while READ_MODE at 0x3040 stays valid.
    _InvalidateRegCacheRange(cam, MI_REG_ADDR, 0, 0x3002, 0x3040);
    mi_u32 v;
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("CHIP_VERSION_REG"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("READ_MODE"), &v), MI_CAMERA_SUCCESS);
}

TEST_F(RegCacheTest, ArrayImagerWriteUpdatesEveryImagerItReached)
{
    open("nv2050_array8.sdat");
    ASSERT_TRUE(mi_IsArrayImager(cam));
    // One write through GAIN_AC must fill the entries of both GAIN_A and GAIN_C. GAIN_B was not
    // reached, so its entry has to stay stale.
    _SetRegCacheValueReg(cam, reg("GAIN_AC"), 0x77);
    mi_u32 v = 0;
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("GAIN_A"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x77u);
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("GAIN_C"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("GAIN_B"), &v), MI_CAMERA_ERROR);
}

TEST_F(RegCacheTest, PageSelectCacheKnowsNoneUnknownAndValue)
{
    open("nv1010_plain16.sdat");
    // 0 is the answer for a part without pages, which is different from a page that is not known
    // yet.
    EXPECT_EQ(_GetCachedReadAddrSpaceValue(cam), 0);
    // Torn down and set up by hand so that the second part starts with a fresh fixture.
    // GoogleTest's own TearDown then ends the second round.
    TearDown();
    SetUp();
    open("nv1080_paged8.sdat");
    // -1 says that the part has pages but the selected one is unknown, so it must not be mistaken
    // for page 0.
    EXPECT_EQ(_GetCachedReadAddrSpaceValue(cam), -1);
    // On this part a page set for writing is also the page for reading, so both look-ups must
    // answer 1.
    _SetCachedWriteAddrSpaceValue(cam, 1);
    EXPECT_EQ(_GetCachedReadAddrSpaceValue(cam), 1);
    EXPECT_EQ(_GetCachedWriteAddrSpaceValue(cam), 1);
}

} // namespace

// ---- the write watch -------------------------------------------------------------

namespace {

// One register the watch reported, with all bits written to it. The defaulted comparison lets
// whole lists be compared, so order, names and masks must all agree.
struct Told {
    std::string reg;
    mi_u32 mask;
    bool operator==(const Told &) const = default;
};

void PrintTo(const Told &t, std::ostream *os)
{
    *os << t.reg << " 0x" << std::hex << t.mask;
}

// The registers through which the library reaches the others: their own
// writes are the path, not what a call was asked to write.
bool access_register(const std::string &name)
{
    // rfind with start position 0 can match only at the beginning, so each entry is a prefix:
    // MCU_DATA_ covers MCU_DATA_0 and MCU_DATA_1, while a name with DMA_ in its middle is not
    // caught.
    for (const char *prefix :
         {"MCU_ADDRESS", "MCU_DATA_", "MCU_VARIABLE_DATA0", "PHYSICAL_ADDR", "LOGICAL_ADDRESS", "ACCESS_CTL_STAT",
          "ADVANCED_BASE", "INDIRECT_", "I2C_MASTER", "TXBUFFER", "DMA_", "ADDR_SPACE_SEL"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The bits written of each register, in the order first heard.
void note(void *told, const _mi_reg_data_t *reg, mi_u32 mask)
{
    // The context pointer is the vector handed to mi_SetRegisterWatch, so that vector has to live
    // until the watch is cleared.
    auto &list = *static_cast<std::vector<Told> *>(told);
    if (access_register(reg->unique_desc))
        return;
    for (Told &t : list)
        if (t.reg == reg->unique_desc) {
            // A later report for the same register widens its mask and adds no entry: 0x0F
            // followed by 0xF0 ends as one entry with 0xFF.
            t.mask |= mask;
            return;
        }
    list.push_back({reg->unique_desc, mask});
}

// Declared ahead because WatchCase takes WriteWatch in its function pointers, while WriteWatch
// needs the complete WatchCase as its test parameter.
class WriteWatch;

// What the watch hears of one register call: each register it wrote that
// held, with the bits written, whichever way it was asked for.
struct WatchCase {
    // Also becomes the end of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char *label;
    // Prepares the part. It runs before the watch is set, so writes made here are not in the
    // expected list.
    void (*open)(WriteWatch &t);
    // Makes the call under test. The tests ignore its result, because the failing rows are
    // expected to return an error.
    int (*call)(WriteWatch &t);
    // In the order first heard; empty for reads and for writes that failed.
    std::vector<Told> told;
    bool readBack = true; // the simulated chip answers a read of what was written
};

void PrintTo(const WatchCase &c, std::ostream *os)
{
    *os << c.label;
}

// The table's lambdas are not members of the fixture, so the public methods here hand them the
// camera, the bus and the simulated processor.
class WriteWatch : public McuTest, public ::testing::WithParamInterface<WatchCase> {
  public:
    void plain() { open("nv1010_plain16.sdat"); }
    void part(const mcu::Part &p, int style)
    {
        openPart(p, style);
        mi_InvalidateRegCache(cam); // the access state read from the processor
    }
    _mi_camera_t *camera() { return cam; }
    FakeTransport &board() { return bus; }
    SimProcessor &processor() { return sim; }
    mi_u32 shipAddress() const { return ship(); }
};

// One part for each way of reaching a register. The table opens them, in this order, with the
// styles 16, 55, 71, 44 and 0; keep part and style together when adding a row.
const mcu::Part kWindowPart{"NV1160", {mcu::kWindow16, mcu::kVariables, mcu::kMemory, mcu::kIndirect}};
const mcu::Part kDirectPart{"NV1550", {mcu::kWindow54, mcu::kVariables, mcu::kMemory}};
const mcu::Part kBasePart{"NV1710", {mcu::kAdvanced, mcu::kMemory}};
const mcu::Part kFarBusPart{"NV1440", {mcu::kWindow16, mcu::kWindow44, mcu::kI2cMaster, mcu::kFar}};
const mcu::Part kFarPart{"NV1080", {mcu::kFar}};

// Reports success without storing anything, so the library takes the write as done although the
// simulated processor has not changed.
int answer_written(_mi_camera_t *, mi_u32, mi_u32, mi_u32, mi_u32, mi_u32, mi_u32 *)
{
    return MI_CAMERA_SUCCESS;
}

TEST_P(WriteWatch, HearsTheWritesThatHeld)
{
    GetParam().open(*this);
    std::vector<Told> told;
    mi_SetRegisterWatch(cam, note, &told);
    GetParam().call(*this);
    EXPECT_EQ(told, GetParam().told);
    // Emptied so that the second run of the same call shows whether a cleared watch still reports.
    told.clear();
    mi_ClearRegisterWatch(cam, &bus); // not the watch's own context
    mi_ClearRegisterWatch(cam, &told);
    GetParam().call(*this);
    EXPECT_TRUE(told.empty());
}

// Whatever way the call took, each register it reached is then answered
// from the cache with what the chip holds, also when the cache held the
// register's earlier value.
TEST_P(WriteWatch, CacheAnswersWhatTheChipHolds)
{
    if (!GetParam().readBack)
        GTEST_SKIP() << "the chip's value cannot be read back";
    GetParam().open(*this);
    // Reads one register by name. The scope object lives until the lambda returns, so the choice
    // of cache holds for this one read.
    auto read = [&](const std::string &name, mi_u32 useCache) {
        mi_u32 v = 0xDEAD;
        mi_reg_cache_scope_t scope(useCache);
        EXPECT_EQ(mi_ReadSensorRegStr(cam, name.c_str(), "", &v), MI_CAMERA_SUCCESS) << name;
        return v;
    };
    // Reads from the chip first, so that an earlier value is known before the call. A write path
    // that neither updates nor drops the entry would then leave the old value for the comparison
    // below to find. Rows with an empty list make the call but compare nothing.
    for (const Told &t : GetParam().told)
        read(t.reg, 0);
    GetParam().call(*this);
    for (const Told &t : GetParam().told) {
        const mi_u32 cached = read(t.reg, 1); // before the chip's read refreshes it
        EXPECT_EQ(cached, read(t.reg, 0)) << t.reg;
    }
}

// A write of a whole register is expected with the mask ~0u whatever the register's width, a
// bitfield write with the bits of its field only, such as 0x8000 for VERT_FLIP.
INSTANTIATE_TEST_SUITE_P(
    Calls, WriteWatch,
    ::testing::Values(
        WatchCase{"ByName",
                  [](WriteWatch &t) { t.plain(); },
                  [](WriteWatch &t) { return mi_WriteSensorRegStr(t.camera(), "Y_ADDR_START", "", 5); },
                  {{"Y_ADDR_START", ~0u}}},
        WatchCase{"ByAddress",
                  [](WriteWatch &t) { t.plain(); },
                  [](WriteWatch &t) { return mi_WriteSensorRegAddr(t.camera(), MI_REG_ADDR, 0, 0x3002, 1, 5); },
                  {{"Y_ADDR_START", ~0u}}},
        WatchCase{"Bitfield",
                  [](WriteWatch &t) { t.plain(); },
                  [](WriteWatch &t) { return mi_WriteSensorRegStr(t.camera(), "READ_MODE", "VERT_FLIP", 1); },
                  {{"READ_MODE", 0x8000u}}},
        WatchCase{"Burst",
                  [](WriteWatch &t) { t.plain(); },
                  [](WriteWatch &t) {
                      // Two values go out, but only Y_ADDR_START is expected: the address that
                      // follows must not produce a report.
                      mi_u32 values[2] = {5, 6};
                      return mi_writeSensorRegisters(t.camera(), 0, 0x3002, 2, values);
                  },
                  {{"Y_ADDR_START", ~0u}}},
        WatchCase{"ShipAddress",
                  [](WriteWatch &t) { t.plain(); },
                  [](WriteWatch &t) { return mi_writeRegister(t.camera(), t.shipAddress(), 0x3002, 5); },
                  {{"Y_ADDR_START", ~0u}}},
        WatchCase{"ShipAddressBurst",
                  [](WriteWatch &t) { t.plain(); },
                  [](WriteWatch &t) {
                      mi_u32 values[2] = {0x8000, 0x1234};
                      return mi_writeRegisters(t.camera(), t.shipAddress(), 0x3040, 2, values);
                  },
                  {{"READ_MODE", ~0u}}},
        WatchCase{"Alias",
                  [](WriteWatch &t) { t.part(kWindowPart, 16); },
                  [](WriteWatch &t) {
                      // 0x2310 points the window at VAR_3_10, with the 3 in the second digit and
                      // 0x10 in the low byte. The write to MCU_DATA_0 then lands in that variable,
                      // and the watch must name the variable.
                      const int rc = mi_WriteSensorRegStr(t.camera(), "MCU_ADDRESS", "", 0x2310);
                      // A failed address write ends the call, as the data would otherwise go
                      // wherever the window pointed before.
                      return rc ? rc : mi_WriteSensorRegStr(t.camera(), "MCU_DATA_0", "", 5);
                  },
                  {{"VAR_3_10", ~0u}}},
        WatchCase{"DirectWindowAlias",
                  [](WriteWatch &t) { t.part(kDirectPart, 55); },
                  [](WriteWatch &t) {
                      // 0x0C10 is 3 << 10 plus 0x10, which selects VAR_3_10. The data is then
                      // written at 0x8C10, which is 0x8000 plus the same number.
                      const int rc = mi_WriteSensorRegStr(t.camera(), "LOGICAL_ADDRESS_ACCESS", "", 0x0C10);
                      return rc ? rc : mi_WriteSensorRegAddr(t.camera(), MI_REG_ADDR, 0, 0x8C10, 1, 5);
                  },
                  {{"VAR_3_10", ~0u}}},
        WatchCase{"VariableBitfield",
                  [](WriteWatch &t) { t.part(kWindowPart, 16); },
                  [](WriteWatch &t) {
                      // The value is already in place under the mask: 0x0050 is a 5 in bits 4 to
                      // 7. The watch must hear 0x00F0 and not the whole variable.
                      return mi_WriteSensorRegMasked(t.camera(), mi_FindRegister(t.camera(), "VAR_3_45"), 0x00F0,
                                                     0x0050, 0, nullptr, nullptr);
                  },
                  {{"VAR_3_45", 0x00F0u}}},
        // The simulated processor keeps no indirect registers to read back.
        WatchCase{"Indirect",
                  [](WriteWatch &t) { t.part(kWindowPart, 16); },
                  [](WriteWatch &t) { return mi_WriteSensorRegStr(t.camera(), "IND_20", "", 7); },
                  {{"IND_20", ~0u}},
                  false},
        WatchCase{"VariableBurst",
                  [](WriteWatch &t) { t.part(kWindowPart, 16); },
                  [](WriteWatch &t) {
                      // Two values of two bytes starting at 0x10 reach 0x10 and 0x12, so two
                      // reports are due, in address order.
                      mi_u32 values[2] = {0x40, 0};
                      return mi_WriteVarBurst(t.camera(), 3, 0x10, 2, 2, values);
                  },
                  {{"VAR_3_10", ~0u}, {"VAR_3_12", ~0u}}},
        WatchCase{"VariableBurstDirect",
                  [](WriteWatch &t) { t.part(kDirectPart, 55); },
                  [](WriteWatch &t) {
                      mi_u32 values[2] = {0x40, 0};
                      return mi_WriteVarBurst(t.camera(), 3, 0x10, 2, 2, values);
                  },
                  {{"VAR_3_10", ~0u}, {"VAR_3_12", ~0u}}},
        WatchCase{"SfrBurst",
                  [](WriteWatch &t) { t.part(kDirectPart, 55); },
                  [](WriteWatch &t) {
                      mi_u32 values[2] = {9, 0};
                      return mi_WriteSfrBurst(t.camera(), 1, 0x0C10, 2, 2, values);
                  },
                  {{"MEM_0C10", ~0u}}},
        WatchCase{"SfrBurstThroughTheBase",
                  [](WriteWatch &t) { t.part(kBasePart, 71); },
                  [](WriteWatch &t) {
                      // Three values of two bytes cover 0x1040, 0x1042 and 0x1044. Only the first
                      // and the last are expected, so the address between them must stay silent.
                      mi_u32 values[3] = {1, 2, 3};
                      return mi_WriteSfrBurst(t.camera(), 0, 0x1040, 3, 2, values);
                  },
                  {{"MEM_1040", ~0u}, {"MEM_1044", ~0u}}},
        WatchCase{"SystemRegisters",
                  [](WriteWatch &t) {
                      t.part(kWindowPart, 16);
                      // Set after the part is opened, so opening runs without the hook. The
                      // reports must equal those of the VariableBurst row, which makes the same
                      // call without it.
                      t.camera()->context->rawWriteSysRegister = answer_written;
                  },
                  [](WriteWatch &t) {
                      mi_u32 values[2] = {0x40, 0};
                      return mi_WriteVarBurst(t.camera(), 3, 0x10, 2, 2, values);
                  },
                  {{"VAR_3_10", ~0u}, {"VAR_3_12", ~0u}}},
        WatchCase{"Far",
                  [](WriteWatch &t) { t.part(kFarPart, 0); },
                  [](WriteWatch &t) { return mi_WriteSensorRegStr(t.camera(), "FAR_GAIN", "", 0x1234); },
                  {{"FAR_GAIN", ~0u}}},
        WatchCase{"FarThroughTheBusMaster",
                  [](WriteWatch &t) {
                      t.part(kFarBusPart, 44);
                      // Puts a device at 0x48 behind the simulated bus master, so that the far
                      // write has something to answer it.
                      t.processor().far[0x48] = {8, 16, {}, {}};
                  },
                  [](WriteWatch &t) { return mi_WriteSensorRegStr(t.camera(), "FAR_GAIN", "", 0x1234); },
                  {{"FAR_GAIN", ~0u}}},
        WatchCase{"Read",
                  [](WriteWatch &t) { t.plain(); },
                  [](WriteWatch &t) {
                      mi_u32 v = 0;
                      return mi_ReadSensorRegStr(t.camera(), "Y_ADDR_START", "", &v);
                  },
                  {}},
        WatchCase{"VariableRead",
                  [](WriteWatch &t) { t.part(kWindowPart, 16); },
                  [](WriteWatch &t) {
                      // Reading through the window also writes the registers that steer it. note
                      // leaves those out, so the list must stay empty.
                      mi_u32 values[2] = {};
                      return mi_ReadVars(t.camera(), 3, 0x10, 2, 2, values);
                  },
                  {}},
        WatchCase{"FailedWrite",
                  [](WriteWatch &t) { t.plain(); },
                  [](WriteWatch &t) {
                      // Set in the call and not in open, so that the fake bus fails this very
                      // write, and fails it again when the test repeats the call.
                      t.board().timeouts = 1;
                      return mi_WriteSensorRegStr(t.camera(), "Y_ADDR_START", "", 5);
                  },
                  {}},
        WatchCase{"FailedShipAddressWrite",
                  [](WriteWatch &t) { t.plain(); },
                  [](WriteWatch &t) {
                      t.board().timeouts = 1;
                      return mi_writeRegister(t.camera(), t.shipAddress(), 0x3002, 5);
                  },
                  {}}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace

// A follow-up that throws out of the hold whose end ran it (the camera
// object's reaches into the pages and the record): the writing thread
// follows its next write again, and clearing the follow-up from another
// thread, as a camera object does when it goes, returns.
TEST_F(RegTest, FollowUpThatThrowsLeavesFollowingAsItWas)
{
    open("nv1010_plain16.sdat");
    // Hides the Told of the write watch inside this test; here it counts the calls and decides
    // which one throws.
    struct Told {
        int calls = 0;
        bool fail = true;
    } told;
    mi_SetRegisterFollowUp(
        cam,
        [](void *context, const mi_reg_written_t *, mi_u32) {
            auto *t = static_cast<Told *>(context);
            ++t->calls;
            // exchange clears the flag before the throw, so only the first call fails and the
            // follow-up of the second write ends normally.
            if (std::exchange(t->fail, false))
                throw std::runtime_error("the follow-up failed");
        },
        &told);
    // Holding the lock across the write puts the follow-up off until the release. That is why the
    // write answers success and the exception comes out of _releaseRegisterLock.
    _getRegisterLock(cam);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "Y_ADDR_START", "", 5), MI_CAMERA_SUCCESS);
    EXPECT_THROW(_releaseRegisterLock(cam), std::runtime_error);
    ASSERT_EQ(told.calls, 1);

    // No outer hold this time, so the follow-up has run by the time the write returns and calls
    // goes from 1 to 2.
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "Y_ADDR_START", "", 6), MI_CAMERA_SUCCESS);
    EXPECT_EQ(told.calls, 2) << "the next write is followed";

    // The clear runs on its own thread because it may block for good. The future gives a wait with
    // a time limit, which join does not offer.
    std::promise<void> cleared;
    std::future<void> done = cleared.get_future();
    std::thread clearing([&] {
        mi_ClearRegisterFollowUp(cam, &told);
        cleared.set_value();
    });
    const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "clearing waits for a follow-up that no longer runs";
    if (!returned) // let the clearing thread go, so that the test can end
        std::atomic_ref<mi_u32>(cam->context->regFollowUpsRunning).store(0);
    // The thread uses told and cleared by reference, so it must have ended before they go out of
    // scope.
    clearing.join();
}
