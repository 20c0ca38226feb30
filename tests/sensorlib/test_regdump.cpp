// The register-dump plan: runs of at most 32 bytes, split where a register
// cannot be read, and read back from the device in blocks.
#include "mcu_fixture.h"
#include "sensor_rig.h"

#include "sensorlib/misc_regdump.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <vector>

namespace {

// The part of a dump block that the splitting tests compare: where it starts, how many values it
// holds and how far apart their addresses are.
struct BlockShape {
    int first, count, increment;
};

// Holds one dump for each test and releases it afterwards, including when an assertion ends the
// test early.
class RegDump : public SensorRig {
  protected:
    void TearDown() override
    {
        // Released before the base fixture takes down its own state. A test that never built a
        // dump passes null, which the function accepts.
        misc_freeRegDump(dump);
        SensorRig::TearDown();
    }
    // Copies the linked list into a vector in list order. Without a dump the vector is empty, so a
    // size check fails cleanly and no null pointer is followed.
    std::vector<BlockShape> shapes() const
    {
        std::vector<BlockShape> out;
        for (_misc_regBlock_ *b = dump ? dump->blocks : nullptr; b; b = b->next)
            out.push_back({b->first_address, b->count, b->increment});
        return out;
    }
    _misc_regDump_ *dump = nullptr;
};

// 16-bit values two addresses apart: 0x3000 to 0x301E fill 32 bytes.
std::string run_of(unsigned from, int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += reg_line("R" + std::to_string(from + 2 * i), from + 2 * i);
    return lines;
}

TEST_F(RegDump, ThirtyTwoBytesMakeOneBlockAndTheNextRegisterStartsAnother)
{
    // Seventeen values of two bytes make 34 bytes. The first sixteen, 0x3000 to 0x301E, fill a
    // block, and the one at 0x3020 has to open the next.
    describe("DUMPER", run_of(0x3000, 17));
    dump = misc_buildRegDump4All(&record);
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->dump_id, -1);
    std::vector<BlockShape> s = shapes();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].first, 0x3000);
    EXPECT_EQ(s[0].count, 16);
    EXPECT_EQ(s[0].increment, 2);
    EXPECT_EQ(s[1].first, 0x3020);
    EXPECT_EQ(s[1].count, 1);
    // Only the head of the list carries the first_block mark. The count of the dump below is in
    // blocks, not in registers.
    EXPECT_EQ(dump->blocks->first_block, 1);
    EXPECT_EQ(dump->blocks->next->first_block, 0);
    EXPECT_EQ(dump->count, 2);
}

TEST_F(RegDump, WriteOnlyRegisterAndDataPortsSplitTheRun)
{
    // Five registers two addresses apart would otherwise fit in one run. The write-only W and the
    // data port are left out, and a run must not reach across either gap, so A, B and C stand
    // alone.
    describe("DUMPER", reg_line("A", 0x3000) + reg_line("W", 0x3002, 0, "WO") + reg_line("B", 0x3004) +
                           reg_line("SEQ_DATA_PORT", 0x3006) + reg_line("C", 0x3008));
    dump = misc_buildRegDump4All(&record);
    std::vector<BlockShape> s = shapes();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].first, 0x3000);
    EXPECT_EQ(s[1].first, 0x3004);
    EXPECT_EQ(s[2].first, 0x3008);
    for (const BlockShape &b : s)
        EXPECT_EQ(b.count, 1);
}

TEST_F(RegDump, ValuesAreReadFromTheDeviceWithTheCacheOff)
{
    describe("DUMPER", run_of(0x3000, 3));
    dump = misc_buildRegDump4All(&record);
    ASSERT_NE(dump, nullptr);
    // The cache is on when the dump is taken, so the test covers both reading past it and putting
    // the mode back afterwards.
    useCache(1);
    // Values that differ from the described default of 0 and from one another: address 0x3000
    // holds 0x100 + 0x3000 = 0x3100.
    for (unsigned a : {0x3000u, 0x3002u, 0x3004u})
        deviceReg(a) = 0x100 + a;
    misc_getRegisterStates(&record, dump);
    EXPECT_EQ(dump->states_valid, 1);
    ASSERT_EQ(dump->blocks->count, 3);
    EXPECT_EQ(dump->blocks->values[0], 0x3100);
    EXPECT_EQ(dump->blocks->values[2], 0x3104);
    mi_u32 cache = 0;
    ASSERT_EQ(mi_getMode(cam, MI_USE_REG_CACHE, &cache), MI_CAMERA_SUCCESS);
    EXPECT_EQ(cache, 1u) << "the cache mode comes back";
}

// The dump of a processor's spaces: each block read the way its space is
// reached, a value of several words put together first word highest.
class DumpPaths : public McuTest {
  protected:
    void TearDown() override
    {
        // The dump goes first, then the record it was built from, and last the camera set-up in
        // McuTest. This fixture owns its record, so it has to destroy it itself.
        misc_freeRegDump(dump);
        misc_destroySensorControl(&record);
        McuTest::TearDown();
    }
    // Call it once openPart has set up the camera, since both the record and the dump plan are
    // made from it.
    void build()
    {
        misc_initSensorControl(cam, &record);
        dump = misc_buildRegDump4All(&record);
        ASSERT_NE(dump, nullptr);
    }
    // Looks for the address space as well as the address, because the same number can occur in
    // several spaces: 0x10 is a firmware variable in one case and a far register in another.
    // Returns null if no block starts there.
    const _misc_regBlock_ *block(int type, int first) const
    {
        for (const _misc_regBlock_ *b = dump->blocks; b; b = b->next)
            if (b->addr_type == type && b->first_address == first)
                return b;
        return nullptr;
    }
    _mi_sensorControl_t record{};
    _misc_regDump_ *dump = nullptr;
};

// Two 16-bit variables next to each other, at 0x10 and 0x12, so they are expected in one block of
// two values.
const char *const kTwoVariables = "VAR_3_10 = {0x10, DRV3, 0xFFFF, RW, 0, \"\", \"\"}\n"
                                  "VAR_3_12 = {0x12, DRV3, 0xFFFF, RW, 0, \"\", \"\"}\n";

// One way of reaching a space: the part and window style to open, the values to plant in the
// simulator, the block to look up, and what it must hold after reading.
struct PathCase {
    const char *name;
    mcu::Part part;
    int style;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // simulator and camera as arguments.
    void (*seed)(SimProcessor &sim, _mi_camera_t *cam);
    int type, first;
    std::vector<int32_t> values;
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name;
}

class DumpPath : public DumpPaths, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DumpPath, ReadsTheBlockThroughItsSpace)
{
    const PathCase &c = GetParam();
    openPart(c.part, c.style);
    // The simulator is filled and any camera mode is set before the plan is built and read,
    // because FarRegisterOfTwoWords allows far access here.
    c.seed(sim, cam);
    build();
    misc_getRegisterStates(&record, dump);
    const _misc_regBlock_ *b = block(c.type, c.first);
    ASSERT_NE(b, nullptr);
    // Compares the whole block, so a wrong number of values fails as well as a wrong value.
    EXPECT_EQ(std::vector<int32_t>(b->values, b->values + b->count), c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, DumpPath,
    ::testing::Values(
        PathCase{"FirmwareVariables",
                 {"NV1160", {mcu::kWindow16, kTwoVariables}},
                 16,
                 [](SimProcessor &sim, _mi_camera_t *) {
                     // Two variables, one read plan: both values must come back from a single
                     // block, in address order.
                     sim.setVar(3, 0x10, 2, 0x1234);
                     sim.setVar(3, 0x12, 2, 0x5678);
                 },
                 MI_MCU_ADDR,
                 0x10,
                 {0x1234, 0x5678}},
        PathCase{"ProcessorMemory",
                 {"NV1440", {mcu::kWindow16, mcu::kWindow44, mcu::kMemory}},
                 44,
                 [](SimProcessor &sim, _mi_camera_t *) { sim.setMemory(0, 0x1040, 2, 0x1111); },
                 MI_SFR_ADDR,
                 0x1040,
                 {0x1111}},
        PathCase{"WideMemory",
                 {"NV1440", {mcu::kWindow16, mcu::kWindow44, mcu::kMemory}},
                 44,
                 [](SimProcessor &sim, _mi_camera_t *) { sim.setMemory(0, 0x1044, 4, 0x12345678); },
                 MI_SFR_ADDR,
                 0x1044,
                 {0x12345678}},
        PathCase{"Indirect",
                 {"NV1160", {mcu::kIndirect}},
                 16,
                 [](SimProcessor &sim, _mi_camera_t *) { sim.regs[0x3602] = 0x99; },
                 MI_IND_ADDR,
                 0x20,
                 {0x99}},
        PathCase{
            "RegisterOfTwoWords",
            {"NV1160", {"WIDE = {0x3000, CORE, 2, 0xFFFFFFFF, RW, 0, \"\", \"\"}\n"}, 0, "0x48 8 16", "0x52 8 16", 2},
            16,
            [](SimProcessor &sim, _mi_camera_t *) {
                // The word at the lower address is the high half: 0x1234 at 0x3000 and 0x5678 at
                // 0x3002 make 0x12345678.
                sim.regs[0x3000] = 0x1234;
                sim.regs[0x3002] = 0x5678;
            },
            MI_REG_ADDR,
            0x3000,
            {0x12345678}},
        PathCase{"FarRegisterOfTwoWords",
                 {"NV1710",
                  {mcu::spanned(mcu::kAdvanced), mcu::spanned(mcu::kDma),
                   "FAR_WIDE = {0x10, FAR, 2, 0xFFFF, RW, 0, \"\", \"\"}\n"},
                  0,
                  "0x48 8 8",
                  "0x52 8 8",
                  2},
                 71,
                 [](SimProcessor &sim, _mi_camera_t *cam) {
                     // The far device has 8-bit data, so the two words are bytes: 0x12 at 0x10 and
                     // 0x34 at 0x11 make 0x1234.
                     sim.far[0x48] = {8, 8, {{0x10, 0x12}, {0x11, 0x34}}, {}};
                     mi_setMode(cam, MI_ALLOW_FAR_ACCESS, 0x48);
                 },
                 MI_FAR1_REG_ADDR,
                 0x10,
                 {0x1234}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DumpPaths, TheFirstFailedReadEndsTheWalk)
{
    openPart({"NV1160", {mcu::kWindow16, kTwoVariables}}, 16);
    sim.setVar(3, 0x10, 2, 0x1234);
    build();
    useCache(1);
    // Set after build, so only the walk over the blocks meets the failures. Several are queued so
    // that a repeated read does not succeed at once.
    sim.failReads[0x098C] = std::deque<int>(8, MI_I2C_TIMEOUT);
    misc_getRegisterStates(&record, dump);
    // The dump still counts as valid after a failed read, so valid states do not mean that every
    // value was read.
    EXPECT_EQ(dump->states_valid, 1);
    const _misc_regBlock_ *variables = block(MI_MCU_ADDR, 0x10);
    ASSERT_NE(variables, nullptr);
    // The simulator holds 0x1234 for this variable; 0 shows that the block was not filled.
    EXPECT_EQ(variables->values[0], 0) << "not read after the failure";
    mi_u32 cache = 0;
    ASSERT_EQ(mi_getMode(cam, MI_USE_REG_CACHE, &cache), MI_CAMERA_SUCCESS);
    // The cache mode has to be restored on the failure path too.
    EXPECT_EQ(cache, 1u);
}

TEST(RegDumpWidth, MaskGivesTheByteWidth)
{
    // The highest set bit decides the width: 0x100 already needs two bytes. The result goes from 2
    // straight to 4, so 0x10000 does not give 3.
    for (auto [mask, bytes] : {std::pair<mi_u32, int>{0xFF, 1}, {0x100, 2}, {0xFFFF, 2}, {0x10000, 4}})
        EXPECT_EQ(misc_varMaskToIs8(mask), bytes) << mask;
    misc_freeRegDump(nullptr);
    EXPECT_EQ(misc_buildRegDump4All(nullptr), nullptr);
}

} // namespace
