// The register-dump plan: runs of at most 32 bytes, split where a register
// cannot be read, and read back from the device in blocks.
#include "sensor_rig.h"

#include "sensorlib/misc_regdump.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct BlockShape {
    int first, count, increment;
};

class RegDump : public SensorRig {
  protected:
    void TearDown() override
    {
        misc_freeRegDump(dump);
        SensorRig::TearDown();
    }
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
    EXPECT_EQ(dump->blocks->first_block, 1);
    EXPECT_EQ(dump->blocks->next->first_block, 0);
    EXPECT_EQ(dump->count, 2);
}

TEST_F(RegDump, WriteOnlyRegisterAndDataPortsSplitTheRun)
{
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
    useCache(1);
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

TEST(RegDumpWidth, MaskGivesTheByteWidth)
{
    for (auto [mask, bytes] : {std::pair<mi_u32, int>{0xFF, 1}, {0x100, 2}, {0xFFFF, 2}, {0x10000, 4}})
        EXPECT_EQ(misc_varMaskToIs8(mask), bytes) << mask;
    misc_freeRegDump(nullptr);
    EXPECT_EQ(misc_buildRegDump4All(nullptr), nullptr);
}

} // namespace
