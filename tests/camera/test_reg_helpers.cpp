// Register size, span and mask helpers, and register values as text by
// data type.
#include "camera/reg_helpers.h"
#include "camera/value_text.h"

#include "devicelib/mi_datatypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

// The flag picks the direction: true shifts a value up to the mask's lowest set bit and then masks
// it, false masks first and shifts down. For 0x0F00 that is 0x5 << 8 = 0x500 one way and (0x1234 &
// 0x0F00) >> 8 = 2 the other. A mask of 0 means no field, and the value passes unchanged. The
// pointer form does the same in place.
TEST(RegHelpers, MasksMoveValuesInAndOut)
{
    EXPECT_EQ(BitMaskAdjust(0x0F00, 0x5, true), 0x500u);
    EXPECT_EQ(BitMaskAdjust(0x0F00, 0x1234, false), 0x2u);
    EXPECT_EQ(BitMaskAdjust(0x0F00, 0x15, true), 0x500u) << "bits beyond the field are dropped";
    EXPECT_EQ(BitMaskAdjust(0, 0x1234, true), 0x1234u);
    unsigned v = 0x30;
    BitMaskAdjust(0x30, &v, false);
    EXPECT_EQ(v, 3u);
    EXPECT_TRUE(ContinuousMask(0x0FF0));
    EXPECT_FALSE(ContinuousMask(0x0F0F));
    // A run that reaches bit 31 is an edge case, since adding its lowest bit overflows 32 bits. A
    // mask of 0 has no run and so is not continuous.
    EXPECT_TRUE(ContinuousMask(0x80000000));
    EXPECT_TRUE(ContinuousMask(0xFFFFFFFF));
    EXPECT_FALSE(ContinuousMask(0));
}

TEST(RegHelpers, WidthCodes)
{
    // From a mask or a size the code is the number of bytes, rounded up to a usual width, so 12
    // bits give 2. In the other direction 0 and 2 both mean 16 bits, and the 32-bit mask is
    // checked with the code 3, not 4.
    EXPECT_EQ(VarMaskToIs8(0xFF), 1);
    EXPECT_EQ(VarMaskToIs8(0x100), 2);
    EXPECT_EQ(VarMaskToIs8(0x10000), 4);
    EXPECT_EQ(is8toVarMask(1), 0xFFu);
    EXPECT_EQ(is8toVarMask(0), 0xFFFFu);
    EXPECT_EQ(is8toVarMask(2), 0xFFFFu);
    EXPECT_EQ(is8toVarMask(3), 0xFFFFFFFFu);
    EXPECT_EQ(VarSizeToIs8(12), 2);
}

struct SpanCase {
    int type;
    // 0 asks for the span that the address type has by default.
    int bits;
    int span;
};

class RegSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(RegSpan, OnASensorWithSixteenBitRegisters)
{
    // The records are zeroed except for the register width, so the span can only come from that,
    // the address type and the bit count.
    _mi_sensor_t sensor{};
    sensor.reg_data_size = 16;
    _mi_camera_t cam{};
    cam.sensor = &sensor;
    const SpanCase &c = GetParam();
    EXPECT_EQ(RegSizeToSpan(&cam, c.type, 0, 0x10, c.bits), c.span);
}

// Spans count addresses, not bytes. In the sensor's own space an address holds 16 bits, so 32 bits
// take 2 and 8 bits still take 1. The other types here behave as byte addresses: 32 bits take 4,
// 24 take 3, and 9 are rounded up to 2.
INSTANTIATE_TEST_SUITE_P(Types, RegSpan,
                         ::testing::Values(SpanCase{MI_REG_ADDR, 32, 2}, SpanCase{MI_REG_ADDR, 8, 1},
                                           SpanCase{MI_REG_ADDR, 0, 1}, SpanCase{MI_MCU_ADDR, 0, 2},
                                           SpanCase{MI_IND_ADDR, 32, 4}, SpanCase{MI_FAR1_REG_ADDR, 0, 2},
                                           SpanCase{MI_FAR2_REG_ADDR, 24, 3}, SpanCase{12, 9, 2}));

TEST(RegHelpers, SizesFromRegisterAndAddress)
{
    _mi_sensor_t far{};
    far.reg_data_size = 8;
    _mi_sensor_t sensor{};
    sensor.reg_data_size = 16;
    sensor.far1_sensor = &far;
    _mi_camera_t cam{};
    cam.sensor = &sensor;
    EXPECT_EQ(RegSizeFromAddr(&cam, MI_SFR_ADDR, 0, 0x40), 16);
    EXPECT_EQ(RegSizeFromAddr(&cam, MI_REG_ADDR, 0, 0x40), 16);
    EXPECT_EQ(RegSizeFromAddr(&cam, MI_FAR1_REG_ADDR, 0, 0x40), 8);
    // No second far sensor is set, so the size falls back to the main sensor's 16 bits, while the
    // first far sensor answers with its own 8.
    EXPECT_EQ(RegSizeFromAddr(&cam, MI_FAR2_REG_ADDR, 0, 0x40), 16);
    _mi_addr_space_t space{};
    space.type = MI_FAR1_REG_ADDR;
    space.far_data_size = 8;
    _mi_reg_data_t reg{};
    reg.addr_span = 2;
    reg.mask = 0xFFFF;
    reg.addr_space_rec = &space;
    // The size is the span times the bits held by one address: 2 x 8 = 16 in the far and MCU
    // spaces. Without an address space record the sensor's register width is used, 2 x 16 = 32.
    EXPECT_EQ(RegSizeFromReg(&cam, &reg), 16);
    space.type = MI_MCU_ADDR;
    EXPECT_EQ(RegSizeFromReg(&cam, &reg), 16);
    reg.addr_space_rec = nullptr;
    EXPECT_EQ(RegSizeFromReg(&cam, &reg), 32);
    EXPECT_EQ(RegSizeFromReg(&cam, nullptr), 0);
    EXPECT_EQ(AddrTypeFromReg(nullptr), 0);
}

TEST(RegHelpers, BurstsRegroupMostSignificantFirst)
{
    const unsigned bytes[] = {0x12, 0x34, 0x56, 0x78};
    // The caller owns the returned array and frees it with delete[], hence the array form of
    // unique_ptr.
    std::unique_ptr<unsigned[]> packed(BurstReformatValues(8, bytes, 4, 16));
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed[0], 0x1234u);
    EXPECT_EQ(packed[1], 0x5678u);
    const unsigned word[] = {0x1234};
    std::unique_ptr<unsigned[]> split(BurstReformatValues(16, word, 1, 8));
    ASSERT_TRUE(split);
    EXPECT_EQ(split[0], 0x12u);
    EXPECT_EQ(split[1], 0x34u);
    // 3 bytes are 24 bits and hold one whole 16-bit value; the third byte is dropped.
    EXPECT_EQ(BurstReformatCount(8, 3, 16), 1);
    EXPECT_EQ(BurstReformatCount(8, 3, 0), 0);
    EXPECT_EQ(BurstReformatValues(8, bytes, 4, 0), nullptr);
    EXPECT_EQ(BurstReformatValues(-8, bytes, 4, 8), nullptr) << "a negative width is no request";
    const unsigned big[] = {0xAABBCCDD, 0x11223344};
    // Equal widths of 32 bits matter on their own, as shifting a 32-bit unsigned by 32 is
    // undefined in C++.
    std::unique_ptr<unsigned[]> same(BurstReformatValues(32, big, 2, 32));
    ASSERT_TRUE(same);
    EXPECT_EQ(same[1], 0x11223344u);
}

// A burst is one run of bytes, most significant first, whatever the width
// it is cut into: `count` values of `bits` bits made of the bytes 0x01,
// 0x02, ... in turn.
std::vector<unsigned> cut_bytes(int bits, int count)
{
    std::vector<unsigned> values;
    for (int i = 0; i < count; ++i) {
        unsigned v = 0;
        // i * bits / 8 is the number of bytes used by earlier values. With 16 bits, value 0 is
        // 0x0102 and value 1 takes bytes 2 + 1 and 2 + 2, giving 0x0304. The longest run in these
        // tests is 9 x 4 = 36 bytes, so a byte never overflows into its neighbour.
        for (int b = 0; b < bits / 8; ++b)
            v = v << 8 | static_cast<unsigned>(i * bits / 8 + b + 1);
        values.push_back(v);
    }
    return values;
}

class BurstRegroup : public testing::TestWithParam<std::tuple<int, int>> {};

// Every output is as wide as asked; bytes that make no whole output are
// left over at the end.
TEST_P(BurstRegroup, KeepsTheRunOfBytes)
{
    const auto [from, to] = GetParam();
    for (int count = 1; count <= 9; ++count) {
        SCOPED_TRACE(testing::Message() << from << " to " << to << " bits, " << count << " values");
        std::vector<unsigned> source = cut_bytes(from, count);
        // Integer division drops the incomplete output: 9 bytes to 32 bits give 72 / 32 = 2 values
        // with one byte over.
        int n = from * count / to;
        ASSERT_EQ(BurstReformatCount(from, count, to), n);
        std::unique_ptr<unsigned[]> out(BurstReformatValues(from, source.data(), count, to));
        // Too few bytes for one output give a null pointer, not an empty array, and there is
        // nothing to turn back.
        if (n == 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_TRUE(out);
        EXPECT_EQ(std::vector<unsigned>(out.get(), out.get() + n), cut_bytes(to, n));
        std::unique_ptr<unsigned[]> back(BurstReformatValues(to, out.get(), n, from));
        // Only the bytes that made it into whole outputs can return: the 2 values from 9 bytes
        // give back 32 * 2 / 8 = 8. When the first cut is to an equal or narrower width, every
        // value comes back.
        int whole = to * n / from;
        ASSERT_TRUE(back);
        EXPECT_EQ(std::vector<unsigned>(back.get(), back.get() + whole), cut_bytes(from, whole));
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, BurstRegroup, testing::Combine(testing::Values(8, 16, 32), testing::Values(8, 16, 32)),
                         [](const testing::TestParamInfo<std::tuple<int, int>> &info) {
                             return "From" + std::to_string(std::get<0>(info.param)) + "To" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(ValueText, ByDataTypeMatchesTheDeviceLibrary)
{
    char expect[256];
    for (int type : {int(MI_HEX), int(MI_UNSIGNED), int(MI_SIGNED), MI_UFIXED1 + 7, int(MI_FLOAT16)}) {
        // The device library's answer is the measure, so no text is spelled out here. It has to be
        // written first, because the parsing check below feeds this same text to both sides.
        mi_Int2Str(type, 0x1A5, 0x3FF, expect, sizeof expect);
        EXPECT_EQ(FormatInt2Str(type, 0x1A5, 0x3FF), expect) << "type " << type;
        EXPECT_EQ(FormatStr2Int(type, expect, 0x3FF), mi_Str2Int(type, expect, 0x3FF));
        EXPECT_DOUBLE_EQ(FormatInt2Double(type, 0x1A5, 0x3FF), mi_Int2Double(type, 0x1A5, 0x3FF));
        EXPECT_DOUBLE_EQ(FormatMaximum(type, 0x3FF), mi_DataTypeMaximum(type, 0x3FF));
        EXPECT_DOUBLE_EQ(FormatMinimum(type, 0x3FF), mi_DataTypeMinimum(type, 0x3FF));
        EXPECT_DOUBLE_EQ(FormatStep(type, 0x3FF), mi_DataTypeStep(type));
        // The name must lead back to the very type it came from.
        EXPECT_EQ(FormatFromName(Format2Name(type).c_str()), type);
    }
    mi_Double2Str(MI_UFIXED1 + 7, 2.5, 0x3FF, expect, sizeof expect);
    EXPECT_EQ(FormatDouble2Str(MI_UFIXED1 + 7, 2.5, 0x3FF), expect);
    EXPECT_EQ(FormatDouble2Int(MI_UFIXED1 + 7, 2.5, 0x3FF), mi_Double2Int(MI_UFIXED1 + 7, 2.5, 0x3FF));
}
