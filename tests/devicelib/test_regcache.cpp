#include "reg_fixture.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

class RegCacheTest : public RegTest {};

TEST_F(RegCacheTest, EveryEntryStartsStaleSoTheFirstReadGoesToTheDevice)
{
    open("nv1010_plain16.sdat");
    useCache(1);
    deviceReg(0x3002) = 0x0123;
    mi_u32 v = 0;
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x0123u);
    EXPECT_EQ(bus.count(ship(), 0x3002, 'R'), 1);
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.count(ship(), 0x3002, 'R'), 1);
}

TEST_F(RegCacheTest, FixedVolatileNamesAreNeverServedFromTheCache)
{
    load(write("v.sdat", std::string(kChip) +
                             "[REGISTERS]\nCOMMAND_REGISTER = {0x40, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                             "PLAIN = {0x42, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n[END]\n"));
    useCache(1);
    ASSERT_EQ(mi_WriteSensorReg(cam, reg("COMMAND_REGISTER"), 7), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_WriteSensorReg(cam, reg("PLAIN"), 9), MI_CAMERA_SUCCESS);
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
    v = 0;
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, r, &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 0x55u);
}

TEST_F(RegCacheTest, IndexOutsideTheCacheAnswersMinusOneWithoutAValue)
{
    open("nv1010_plain16.sdat");
    mi_u32 v = 99;
    EXPECT_EQ(_GetRegCacheValueI(cam, -1, &v), -1);
    EXPECT_EQ(_GetRegCacheValueI(cam, static_cast<int>(cam->sensor->num_regs), &v), -1);
    EXPECT_EQ(_SetRegCacheValueI(cam, static_cast<int>(cam->sensor->num_regs), 1), -1);
    EXPECT_EQ(v, 99u);
}

TEST_F(RegCacheTest, InvalidatingByNameChangesOnlyThatRegister)
{
    open("nv1010_plain16.sdat");
    for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
        _SetRegCacheValueI(cam, static_cast<int>(i), i);
    mi_InvalidateRegCacheRegName(cam, "NO_SUCH_REGISTER");
    mi_InvalidateRegCacheRegName(cam, nullptr);
    mi_u32 v;
    for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
        EXPECT_EQ(_GetRegCacheValueI(cam, static_cast<int>(i), &v), static_cast<int>(i));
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
    EXPECT_EQ(_GetCachedReadAddrSpaceValue(cam), 0);
    TearDown();
    SetUp();
    open("nv1080_paged8.sdat");
    EXPECT_EQ(_GetCachedReadAddrSpaceValue(cam), -1);
    _SetCachedWriteAddrSpaceValue(cam, 1);
    EXPECT_EQ(_GetCachedReadAddrSpaceValue(cam), 1);
    EXPECT_EQ(_GetCachedWriteAddrSpaceValue(cam), 1);
}

} // namespace

// ---- the write watch -------------------------------------------------------------

namespace {

struct Told {
    std::string reg;
    mi_u32 mask;
    bool operator==(const Told &) const = default;
};

void PrintTo(const Told &t, std::ostream *os)
{
    *os << t.reg << " 0x" << std::hex << t.mask;
}

void note(void *told, const _mi_reg_data_t *reg, mi_u32 mask)
{
    static_cast<std::vector<Told> *>(told)->push_back({reg->unique_desc, mask});
}

// What the watch hears of one register call: each write that held, as the
// described register and the bits written, whichever way it was asked for.
struct WatchCase {
    const char *label;
    int (*call)(_mi_camera_t *cam, FakeTransport &bus);
    std::vector<Told> told;
};

void PrintTo(const WatchCase &c, std::ostream *os)
{
    *os << c.label;
}

class WriteWatch : public RegTest, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(WriteWatch, HearsTheWritesThatHeld)
{
    open("nv1010_plain16.sdat");
    std::vector<Told> told;
    mi_SetRegisterWatch(cam, note, &told);
    GetParam().call(cam, bus);
    EXPECT_EQ(told, GetParam().told);
    told.clear();
    mi_ClearRegisterWatch(cam, &bus); // not the watch's own context
    mi_ClearRegisterWatch(cam, &told);
    GetParam().call(cam, bus);
    EXPECT_TRUE(told.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WriteWatch,
    ::testing::Values(
        WatchCase{"ByName",
                  [](_mi_camera_t *cam, FakeTransport &) { return mi_WriteSensorRegStr(cam, "Y_ADDR_START", "", 5); },
                  {{"Y_ADDR_START", ~0u}}},
        WatchCase{"ByAddress",
                  [](_mi_camera_t *cam, FakeTransport &) {
                      return mi_WriteSensorRegAddr(cam, MI_REG_ADDR, 0, 0x3002, 1, 5);
                  },
                  {{"Y_ADDR_START", ~0u}}},
        WatchCase{"Bitfield",
                  [](_mi_camera_t *cam, FakeTransport &) {
                      return mi_WriteSensorRegStr(cam, "READ_MODE", "VERT_FLIP", 1);
                  },
                  {{"READ_MODE", 0x8000u}}},
        WatchCase{"Burst",
                  [](_mi_camera_t *cam, FakeTransport &) {
                      mi_u32 values[2] = {5, 6};
                      return mi_writeSensorRegisters(cam, 0, 0x3002, 2, values);
                  },
                  {{"Y_ADDR_START", ~0u}}},
        WatchCase{"Read",
                  [](_mi_camera_t *cam, FakeTransport &) {
                      mi_u32 v = 0;
                      return mi_ReadSensorRegStr(cam, "Y_ADDR_START", "", &v);
                  },
                  {}},
        WatchCase{"FailedWrite",
                  [](_mi_camera_t *cam, FakeTransport &bus) {
                      bus.timeouts = 1;
                      return mi_WriteSensorRegStr(cam, "Y_ADDR_START", "", 5);
                  },
                  {}}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
