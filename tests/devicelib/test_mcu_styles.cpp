// Processor access styles, the access state and the windows onto variables
// and memory.
#include "mcu_fixture.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using mcu::Part;

struct StyleCase {
    const char *label;
    Part part;
    mi_u32 directAllowed;
    int direct, access;
};

void PrintTo(const StyleCase &c, std::ostream *os)
{
    *os << c.label;
}

class Styles : public McuTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(Styles, FollowPartVersionRegistersAndDirectAccessSwitch)
{
    const StyleCase &c = GetParam();
    openPart(c.part, 0);
    cam->getMode = _GetMode; // a transport that has the mode slot
    ASSERT_EQ(mi_setMode(cam, MI_DIRECT_VAR_ACCESS, c.directAllowed), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_McuDirectStyle(cam), c.direct);
    EXPECT_EQ(mi_McuAddrStyle(cam), c.access);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, Styles,
    ::testing::Values(StyleCase{"54v1", {"NV1540", {mcu::kWindow54}, 1}, 1, 0, 54},
                      StyleCase{"54v2on", {"NV1540", {mcu::kWindow54}, 2}, 1, 55, 55},
                      StyleCase{"54v2off", {"NV1540", {mcu::kWindow54}, 2}, 0, 0, 54},
                      StyleCase{"plain44", {"NX0001", {mcu::kWindow16, mcu::kWindow44}}, 1, 0, 44},
                      StyleCase{"plain55", {"NX0001", {mcu::kWindow54}}, 1, 55, 55},
                      StyleCase{"plain71", {"NX0001", {mcu::kAdvanced}}, 1, 71, 71},
                      StyleCase{"plain0", {"NX0001", {}}, 1, 0, 0},
                      StyleCase{"16", {"NV1160", {mcu::kWindow16}}, 1, 0, 16},
                      StyleCase{"119", {"NV2190", {}}, 1, 71, 71}));

TEST_F(McuTest, NoDescriptionHasNoStyle)
{
    EXPECT_EQ(mi_McuDirectStyle(cam), 0);
    EXPECT_EQ(mi_McuAddrStyle(cam), 0);
    EXPECT_EQ(mi_McuAddrStyle(nullptr), 0);
}

// ---- access state ------------------------------------------------------------------

struct CtlCase {
    bool logical;
    mi_u32 region, a15;
    mi_u32 expectLogical;
};

class AccessCtlRead : public McuTest, public ::testing::WithParamInterface<CtlCase> {};

TEST_P(AccessCtlRead, RefreshesTheStateAfterInvalidation)
{
    const CtlCase &c = GetParam();
    openPart({"NV1550", {mcu::kWindow54, mcu::kVariables}}, 55);
    sim.logical = c.logical;
    sim.region = c.region;
    sim.a15 = c.a15;
    mi_InvalidateRegCache(cam);
    EXPECT_EQ(reads(0x0982), 1);
    EXPECT_EQ(xdma(MI_XDMA_LOGICAL), c.expectLogical);
    EXPECT_EQ(xdma(MI_XDMA_PHY_REGION), c.region);
    EXPECT_EQ(xdma(MI_XDMA_PHY_A15), c.a15);
}

// 0x41: logical, region 1, bit 15 set; 0x04: physical, region 0, bit 15 clear.
INSTANTIATE_TEST_SUITE_P(Values, AccessCtlRead,
                         ::testing::Values(CtlCase{true, 1, 1, 1}, CtlCase{false, 0, 0, 0}));

TEST_F(McuTest, AdvancedBaseIsReadBackOnInvalidation)
{
    openPart({"NV1710", {mcu::kAdvanced, mcu::kMemory}}, 71);
    sim.regs[0x0040] = 0x12000;
    mi_InvalidateRegCache(cam);
    EXPECT_EQ(xdma(MI_XDMA_ADV_BASE), 0x12000u);
}

TEST_F(McuTest, FailedRefreshLeavesTheStateUnknown)
{
    openPart({"NV1550", {mcu::kWindow54, mcu::kVariables}}, 55);
    sim.failReads[0x0982] = {MI_I2C_TIMEOUT};
    mi_InvalidateRegCache(cam);
    EXPECT_EQ(xdma(MI_XDMA_LOGICAL), MI_XDMA_UNKNOWN);
    EXPECT_EQ(xdma(MI_XDMA_PHY_A15), MI_XDMA_UNKNOWN);
}

// A failed write of an addressing register leaves the processor's mode in
// doubt: the state forgets it, so the next access writes the register again.
TEST_F(McuTest, FailedAccessControlWriteIsWrittenAgainNextTime)
{
    openPart({"NV1550", {mcu::kWindow54, mcu::kMemory}}, 55);
    mi_InvalidateRegCache(cam);
    sim.failAddressWrites = 1;
    EXPECT_EQ(mi_WriteSensorReg(cam, reg("MEM_0C10"), 0x55), MI_I2C_TIMEOUT);
    EXPECT_EQ(xdma(MI_XDMA_PHY_REGION), MI_XDMA_UNKNOWN);
    EXPECT_EQ(xdma(MI_XDMA_PHY_A15), MI_XDMA_UNKNOWN);
    mi_u32 v = 0;
    EXPECT_FALSE(cached("MEM_0C10", &v));
    EXPECT_EQ(mi_WriteSensorReg(cam, reg("MEM_0C10"), 0x55), MI_CAMERA_SUCCESS);
    EXPECT_EQ(written(0x0982), (std::vector<mi_u32>{0x40}));
    EXPECT_EQ(sim.memory(1, 0x0C10, 2), 0x55u);
}

// ---- windows onto variables and memory ---------------------------------------------------

TEST_F(McuTest, Style16DataWriteUpdatesTheVariableTheAddressNames)
{
    openPart({"NV1160", {mcu::kWindow16, mcu::kVariables}}, 16);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "MCU_ADDRESS", "", 0x2345), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "MCU_DATA_0", "", 0x1777F), MI_CAMERA_SUCCESS);
    mi_u32 v = 0;
    EXPECT_TRUE(cached("VAR_3_45", &v));
    EXPECT_EQ(v, 0x777Fu);
    EXPECT_EQ(sim.var(3, 0x45, 2), 0x777Fu);
}

TEST_F(McuTest, Style55BusWindowIsTheVariableAndIsWrittenDirectly)
{
    openPart({"NV1550", {mcu::kWindow54, mcu::kVariables}}, 55);
    mi_InvalidateRegCache(cam);
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0x8C10, 0, MI_REG_ADDR), reg("VAR_3_10"));
    bus.clearLog();
    ASSERT_EQ(mi_WriteSensorRegAddr(cam, MI_REG_ADDR, 0, 0x8C10, 1, 0x1234), MI_CAMERA_SUCCESS);
    ASSERT_EQ(bus.log.size(), 1u);
    EXPECT_EQ(bus.log[0].addr, 0x8C10u);
    EXPECT_EQ(sim.var(3, 0x10, 2), 0x1234u);
    mi_u32 v = 0;
    EXPECT_TRUE(cached("VAR_3_10", &v));
    EXPECT_EQ(v, 0x1234u);
}

TEST_F(McuTest, UnknownStateChangesNoAliasEntry)
{
    openPart({"NV1550", {mcu::kWindow54, mcu::kVariables}}, 55);
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0x8C10, 0, MI_REG_ADDR), nullptr);
    EXPECT_EQ(mi_WriteSensorRegAddr(cam, MI_REG_ADDR, 0, 0x8C10, 1, 0x1234), MI_CAMERA_SUCCESS);
    mi_u32 v = 0;
    EXPECT_FALSE(cached("VAR_3_10", &v));
}

TEST_F(McuTest, Style71WindowIsTheMemoryAtTheBase)
{
    openPart({"NV1710", {mcu::kAdvanced, mcu::kMemory}}, 71);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "ADVANCED_BASE", "", 0x12000), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0xE345, 0, MI_REG_ADDR), reg("MEM_12345"));
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0xF345, 0, MI_REG_ADDR), nullptr);
    ASSERT_EQ(mi_WriteSensorRegAddr(cam, MI_REG_ADDR, 0, 0xE345, 1, 0xBEEF), MI_CAMERA_SUCCESS);
    EXPECT_EQ(sim.memory(0, 0x12345, 2), 0xBEEFu);
    mi_u32 v = 0;
    EXPECT_TRUE(cached("MEM_12345", &v));
    EXPECT_EQ(v, 0xBEEFu);
}

// A window register written and then read through the cache answers what
// was written, whether or not the write resolved to a described variable or
// memory register, and whatever the access state.
struct WindowCase {
    const char *label;
    Part part;
    int style;
    const char *window;
    void (*prepare)(_mi_camera_t *cam); // addressing set up before the write
};

void PrintTo(const WindowCase &c, std::ostream *os)
{
    *os << c.label;
}

const char *kWindowAt8C20 = "WIN_8C20 = {0x8C20, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";
const char *kWindowAtE345 = "WIN_E345 = {0xE345, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";
const char *kPlain = "PLAIN_0100 = {0x0100, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";

void stateUnknown(_mi_camera_t *) {}
void stateKnown(_mi_camera_t *cam)
{
    mi_InvalidateRegCache(cam);
}
void addressOf(_mi_camera_t *cam, const char *reg, mi_u32 value)
{
    mi_InvalidateRegCache(cam);
    ASSERT_EQ(mi_WriteSensorRegStr(cam, reg, "", value), MI_CAMERA_SUCCESS);
}

class WindowWrite : public McuTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowWrite, IsWhatACachedReadAnswersNext)
{
    const WindowCase &c = GetParam();
    openPart(c.part, c.style);
    c.prepare(cam);
    useCache(1);
    mi_u32 v = 0;
    ASSERT_EQ(mi_ReadSensorRegStr(cam, c.window, "", &v), MI_CAMERA_SUCCESS); // caches what the chip holds
    ASSERT_EQ(mi_WriteSensorRegStr(cam, c.window, "", 0x5A5A), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_ReadSensorRegStr(cam, c.window, "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x5A5Au);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, WindowWrite,
    ::testing::Values(
        WindowCase{"NotAWindow", {"NX0001", {kPlain}}, 0, "PLAIN_0100", stateUnknown},
        WindowCase{"Style16UndescribedVariable", {"NV1160", {mcu::kWindow16, mcu::kVariables}}, 16, "MCU_DATA_0",
                   [](_mi_camera_t *cam) { addressOf(cam, "MCU_ADDRESS", 0x2399); }},
        WindowCase{"Style16DescribedVariable", {"NV1160", {mcu::kWindow16, mcu::kVariables}}, 16, "MCU_DATA_0",
                   [](_mi_camera_t *cam) { addressOf(cam, "MCU_ADDRESS", 0x2345); }},
        WindowCase{"Style44StateUnknown", {"NX0001", {mcu::kWindow16, mcu::kWindow44, mcu::kVariables}}, 44,
                   "MCU_DATA_0", stateUnknown},
        WindowCase{"Style44UndescribedVariable", {"NX0001", {mcu::kWindow16, mcu::kWindow44, mcu::kVariables}}, 44,
                   "MCU_DATA_0", [](_mi_camera_t *cam) { addressOf(cam, "MCU_ADDRESS", 0x0C99); }},
        WindowCase{"Style54StateUnknown", {"NV1540", {mcu::kWindow54, mcu::kVariables}, 1}, 54,
                   "MCU_VARIABLE_DATA0", stateUnknown},
        WindowCase{"Style54DescribedVariable", {"NV1540", {mcu::kWindow54, mcu::kVariables}, 1}, 54,
                   "MCU_VARIABLE_DATA0", [](_mi_camera_t *cam) { addressOf(cam, "LOGICAL_ADDRESS_ACCESS", 0x0C10); }},
        WindowCase{"Style55StateUnknown", {"NV1550", {mcu::kWindow54, mcu::kVariables, kWindowAt8C20}}, 55,
                   "WIN_8C20", stateUnknown},
        WindowCase{"Style55UndescribedVariable", {"NV1550", {mcu::kWindow54, mcu::kVariables, kWindowAt8C20}}, 55,
                   "WIN_8C20", stateKnown},
        WindowCase{"Style71BaseUnknown", {"NV1710", {mcu::kAdvanced, mcu::kMemory, kWindowAtE345}}, 71, "WIN_E345",
                   stateUnknown},
        WindowCase{"Style71UndescribedMemory", {"NV1710", {mcu::kAdvanced, mcu::kMemory, kWindowAtE345}}, 71,
                   "WIN_E345", [](_mi_camera_t *cam) { addressOf(cam, "ADVANCED_BASE", 0x13000); }}),
    [](const auto &info) { return std::string(info.param.label); });

// A window written while the addressing register's last write failed
// reaches whatever the processor points at: the address before, or the one
// tried when the write reached the chip and only its acknowledge was lost.
// The watch hears every described place it may have reached, and once the
// register is written again neither the window nor those places answer a
// cached read with what they held before.
struct PendingScenario {
    int style;
    std::vector<std::string> blocks;
    const char *addressing;
    mi_u32 other, target; // the write lands where `target` points
    const char *window;
    const char *otherPlace, *targetPlace; // the described registers they name, if any
};

const char *kWindowAt8C10 = "WIN_8C10 = {0x8C10, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";
const char *kWindowAtE040 = "WIN_E040 = {0xE040, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";

// Logical addresses: 0x2345 (style 16) and 0x0C45 are VAR_3_45, 0x2310 and
// 0x0C10 VAR_3_10. On style 55 the window itself is the address; on style 71
// the base is, and the one at 0x2000 names nothing described.
const PendingScenario kPendingScenarios[] = {
    {16, {mcu::kWindow16, mcu::kVariables}, "MCU_ADDRESS", 0x2345, 0x2310, "MCU_DATA_0", "VAR_3_45", "VAR_3_10"},
    {44, {mcu::kWindow16, mcu::kWindow44, mcu::kVariables}, "MCU_ADDRESS", 0x0C45, 0x0C10, "MCU_DATA_0", "VAR_3_45",
     "VAR_3_10"},
    {54, {mcu::kWindow54, mcu::kVariables}, "LOGICAL_ADDRESS_ACCESS", 0x0C45, 0x0C10, "MCU_VARIABLE_DATA0",
     "VAR_3_45", "VAR_3_10"},
    {55, {mcu::kWindow54, mcu::kVariables, kWindowAt8C10}, "ACCESS_CTL_STAT", 0, 0, "WIN_8C10", "VAR_3_10", "VAR_3_10"},
    {71, {mcu::kAdvanced, mcu::kMemory, kWindowAtE040}, "ADVANCED_BASE", 0x2000, 0x1000, "WIN_E040", nullptr,
     "MEM_1040"},
};

const PendingScenario *scenario(int style)
{
    for (const PendingScenario &s : kPendingScenarios)
        if (s.style == style)
            return &s;
    return nullptr;
}

struct PendingWindowCase {
    std::string label;
    std::string part; // the first part the library gives the style
    int style;
    bool reached; // the tried address reached the chip (else the one before is kept)
};

void PrintTo(const PendingWindowCase &c, std::ostream *os)
{
    *os << c.label;
}

// Each access style the library gives a part it names, with the tried
// address reached and with the address before kept.
std::vector<PendingWindowCase> pendingWindowCases()
{
    std::vector<PendingWindowCase> cases;
    std::vector<int> seen;
    for (int i = 0; i < sensor_names_count; ++i) {
        _mi_sensor_t sensor{};
        sensor.sensor_type = static_cast<mi_u32>(sensor_names[i].id);
        _mi_common_context_t context{};
        _mi_camera_t camera{};
        camera.context = &context;
        camera.sensor = &sensor;
        const int style = mi_McuAddrStyle(&camera);
        if (style == 0 || std::find(seen.begin(), seen.end(), style) != seen.end())
            continue;
        seen.push_back(style);
        const std::string label = "Style" + std::to_string(style);
        cases.push_back({label + "TriedAddressReached", sensor_names[i].name, style, true});
        cases.push_back({label + "AddressBeforeKept", sensor_names[i].name, style, false});
    }
    return cases;
}

class WindowWriteAfterFailedAddressing : public McuTest, public ::testing::WithParamInterface<PendingWindowCase> {
  protected:
    void SetUp() override
    {
        McuTest::SetUp();
        const PendingWindowCase &c = GetParam();
        s = scenario(c.style);
        ASSERT_NE(s, nullptr) << "no scenario for style " << c.style;
        openPart({c.part, s->blocks}, c.style);
        mi_InvalidateRegCache(cam);
        useCache(1);
    }

    // The described places the window may reach: the target and, when it is
    // another one, what the other address names.
    std::vector<const char *> places() const
    {
        if (!s->otherPlace || !strcmp(s->otherPlace, s->targetPlace))
            return {s->targetPlace};
        return {s->otherPlace, s->targetPlace};
    }

    // The places hold values of their own and are cached; the window is
    // written after a failed write of the addressing register, then the
    // register is written again with what the chip holds.
    void writeThroughTheWindow()
    {
        const PendingWindowCase &c = GetParam();
        for (const char *name : places()) {
            const mi_u32 seed = name == s->targetPlace ? 0x1111 : 0x3333;
            mi_u32 v = 0;
            ASSERT_EQ(mi_WriteSensorRegStr(cam, name, "", seed), MI_CAMERA_SUCCESS);
            ASSERT_EQ(mi_ReadSensorRegStr(cam, name, "", &v), MI_CAMERA_SUCCESS);
            ASSERT_EQ(v, seed);
        }
        const mi_u32 before = c.reached ? s->other : s->target, tried = c.reached ? s->target : s->other;
        ASSERT_EQ(mi_WriteSensorRegStr(cam, s->addressing, "", before), MI_CAMERA_SUCCESS);
        (c.reached ? sim.lostAckAddressWrites : sim.failAddressWrites) = 1;
        ASSERT_NE(mi_WriteSensorRegStr(cam, s->addressing, "", tried), MI_CAMERA_SUCCESS);
        mi_SetRegisterWatch(cam, hear, &heard);
        ASSERT_EQ(mi_WriteSensorRegStr(cam, s->window, "", 0x2222), MI_CAMERA_SUCCESS);
        mi_ClearRegisterWatch(cam, &heard);
        ASSERT_EQ(mi_WriteSensorRegStr(cam, s->addressing, "", s->target), MI_CAMERA_SUCCESS);
    }

    static void hear(void *heard, const _mi_reg_data_t *reg, mi_u32)
    {
        static_cast<std::set<std::string> *>(heard)->insert(reg->unique_desc);
    }

    const PendingScenario *s = nullptr;
    std::set<std::string> heard;
};

TEST_P(WindowWriteAfterFailedAddressing, LeavesNoCachedValueFromBefore)
{
    writeThroughTheWindow();
    mi_u32 v = 0;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, s->window, "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x2222u);
    for (const char *name : places()) {
        SCOPED_TRACE(name);
        mi_u32 chip = 0;
        EXPECT_EQ(mi_ReadSensorRegStr(cam, name, "", &v), MI_CAMERA_SUCCESS);
        useCache(0);
        EXPECT_EQ(mi_ReadSensorRegStr(cam, name, "", &chip), MI_CAMERA_SUCCESS);
        useCache(1);
        EXPECT_EQ(v, chip);
        if (name == s->targetPlace) {
            EXPECT_EQ(chip, 0x2222u) << "the processor pointed at the target";
        }
    }
}

TEST_P(WindowWriteAfterFailedAddressing, IsHeardAtEveryPlaceItMayHaveReached)
{
    writeThroughTheWindow();
    for (const char *name : places())
        EXPECT_TRUE(heard.count(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Styles, WindowWriteAfterFailedAddressing, ::testing::ValuesIn(pendingWindowCases()),
                         [](const auto &info) { return info.param.label; });

// On style 71 memory is one flat space: the region of a register does not
// keep it from being found.
TEST_F(McuTest, FlatMemoryStylesIgnoreTheRegion)
{
    openPart({"NV1710", {mcu::kAdvanced, mcu::kMemory}}, 71);
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0x0C10, 0, MI_SFR_ADDR), reg("MEM_0C10"));
}

TEST_F(McuTest, PagedMemoryStylesTellRegionsApart)
{
    openPart({"NV1550", {mcu::kWindow54, mcu::kMemory}}, 55);
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0x0C10, 0, MI_SFR_ADDR), nullptr);
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0x0C10, 1, MI_SFR_ADDR), reg("MEM_0C10"));
}

} // namespace
