// Sensor registers by name and address: spans, bitfields, refused spaces and
// the page select.
#include "reg_fixture.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

// The span is two 8-bit transfers, so 0x1234 must leave as 0x12 for the lower address and 0x34 for
// the next one.
TEST_F(RegTest, SpanningRegisterGoesOutMostSignificantFirstAndComesBackJoined)
{
    open("nv1020_spans.sdat");
    ASSERT_EQ(mi_WriteSensorReg(cam, reg("COARSE_INTEGRATION_TIME"), 0x1234), MI_CAMERA_SUCCESS);
    // Fatal on purpose: the entries are indexed below, and a shorter log would be read past its
    // end.
    ASSERT_EQ(bus.log.size(), 2u);
    EXPECT_EQ(bus.log[0].addr, 0x0202u);
    EXPECT_EQ(bus.log[0].value, 0x12u);
    EXPECT_EQ(bus.log[1].addr, 0x0203u);
    EXPECT_EQ(bus.log[1].value, 0x34u);
    // These bytes differ from those just written, so the read by name passes only if it joins 0xAB
    // and 0xCD from the device.
    deviceReg(0x0202) = 0xAB;
    deviceReg(0x0203) = 0xCD;
    mi_u32 v = 0;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "COARSE_INTEGRATION_TIME", "", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0xABCDu);
}

TEST_F(RegTest, FarProcessorSpacesAreRefused)
{
    open("nv1080_paged8.sdat");
    // A non-zero start value shows that the refused read itself stores the zero; an untouched
    // output would still hold 0x55.
    mi_u32 v = 0x55;
    EXPECT_EQ(mi_ReadSensorRegAddr(cam, MI_FAR1_MCU_ADDR, 0x33, 0x10, 2, &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(mi_WriteSensorRegAddr(cam, MI_FAR2_SFR_ADDR, 0x33, 0x10, 2, 1), MI_CAMERA_ERROR);
    // The refusal has to come before any transfer, so not even a page select may show up in the
    // log.
    EXPECT_TRUE(bus.log.empty());
}

TEST_F(RegTest, MissingRegisterOrBitfieldAnswersOneWithZero)
{
    open("nv1010_plain16.sdat");
    mi_u32 v = 0x55;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "NO_SUCH_REG", "", &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 0u);
    v = 0x55;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "READ_MODE", "NO_SUCH_FIELD", &v), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(mi_WriteSensorRegStr(cam, "READ_MODE", "NO_SUCH_FIELD", 1), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_ReadSensorReg(cam, nullptr, &v), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_WriteSensorReg(cam, nullptr, 1), MI_CAMERA_ERROR);
    // This covers the refused writes too: an unknown field name must not fall back to writing the
    // whole of READ_MODE.
    EXPECT_TRUE(bus.log.empty());
}

TEST_F(RegTest, FailedReadLeavesZeroAndCachesNothing)
{
    open("nv1010_plain16.sdat");
    useCache(1);
    deviceReg(0x3002) = 9;
    // Exactly one transfer times out, which is the read below.
    bus.timeouts = 1;
    mi_u32 v = 0x55;
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("Y_ADDR_START"), &v), MI_I2C_TIMEOUT);
    EXPECT_EQ(v, 0u);
    // The cache must have no entry for the register. Had the zero of the failed read been stored,
    // later reads would take it for the device's value.
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_ERROR);
}

// ---- bitfields -----------------------------------------------------------------------

const char *kFieldSensor = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1010\"\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"
                           "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n"
                           "[REGISTERS]\nCONTROL = {0x3040, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                           "\t{ NIBBLE, 0x0F00, RW, \"\", \"\"}\n[END]\n";

// One value written to NIBBLE, and what the whole register must then hold when it started as
// 0xABCD.
struct FieldCase {
    mi_u32 value, expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing parameter,
// which would otherwise be shown as raw bytes.
void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << "0x" << std::hex << c.value << " -> 0x" << c.expected;
}

class BitfieldWrite : public RegTest, public ::testing::WithParamInterface<FieldCase> {};

// A value wider than its field is cut to the field: the neighbours keep
// their bits.
TEST_P(BitfieldWrite, ReplacesOnlyTheFieldsBits)
{
    load(write("f.sdat", kFieldSensor));
    // The mask 0x0F00 covers the B of 0xABCD. Writing 0x15 keeps only its low four bits, 0x5,
    // which move up by eight to give 0xA5CD.
    deviceReg(0x3040) = 0xABCD;
    // The field is declared as NIBBLE; lower case here and upper case in the read below check that
    // the lookup ignores case.
    EXPECT_EQ(mi_WriteSensorRegStr(cam, "CONTROL", "nibble", GetParam().value), MI_CAMERA_SUCCESS);
    EXPECT_EQ(deviceReg(0x3040), GetParam().expected);
    mi_u32 v = 0;
    EXPECT_EQ(mi_ReadSensorRegStr(cam, "CONTROL", "NIBBLE", &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, (GetParam().expected >> 8) & 0xF);
}

// A value that fits, one with a bit above the field, one that clears it and one with every bit
// set. The last would spill into the A if it were not cut.
INSTANTIATE_TEST_SUITE_P(Cases, BitfieldWrite,
                         ::testing::Values(FieldCase{0x5, 0xA5CD}, FieldCase{0x15, 0xA5CD}, FieldCase{0x0, 0xA0CD},
                                           FieldCase{0xFFFFFFFF, 0xAFCD}));

// An empty and a null field name both mean no field, so all 16 bits are replaced and nothing of
// the old value is merged in.
TEST_F(RegTest, EmptyBitfieldNameWritesTheWholeRegister)
{
    load(write("f.sdat", kFieldSensor));
    deviceReg(0x3040) = 0xABCD;
    EXPECT_EQ(mi_WriteSensorRegStr(cam, "CONTROL", "", 0x1234), MI_CAMERA_SUCCESS);
    EXPECT_EQ(deviceReg(0x3040), 0x1234u);
    EXPECT_EQ(mi_WriteSensorRegStr(cam, "CONTROL", nullptr, 0x4321), MI_CAMERA_SUCCESS);
    EXPECT_EQ(deviceReg(0x3040), 0x4321u);
}

// Writing a field needs the register's old value to keep the neighbouring bits, and the single
// timeout hits that read. Going on with a zero in its place would write 0x0100 and wipe the other
// digits.
TEST_F(RegTest, BitfieldWriteAfterAFailedReadWritesNothing)
{
    load(write("f.sdat", kFieldSensor));
    deviceReg(0x3040) = 0xABCD;
    bus.timeouts = 1;
    EXPECT_EQ(mi_WriteSensorRegStr(cam, "CONTROL", "NIBBLE", 1), MI_I2C_TIMEOUT);
    EXPECT_EQ(deviceReg(0x3040), 0xABCDu);
    // An unchanged register could also come from a write that failed, so the log must show that
    // none went out.
    EXPECT_EQ(bus.count(ship(), 0x3040, 'W'), 0);
}

// ---- what the cache keeps -------------------------------------------------------------

struct WidthCase {
    // Bits per transfer and transfers per register; their product is what the board can keep, such
    // as 24 bits for three transfers of 8.
    mi_u32 dataBits, span;
};

void PrintTo(const WidthCase &c, std::ostream *os)
{
    *os << c.span << " x " << c.dataBits << " bits";
}

class CachedWrite : public RegTest, public ::testing::WithParamInterface<WidthCase> {};

// A value wider than the register's transfers is cut by the bus; the cache
// must then answer what the board kept, not what was sent. Every bit on its
// own and every run of low ones, through registers of one to four
// transfers of each width.
TEST_P(CachedWrite, AnswersWhatTheBoardKept)
{
    const WidthCase &c = GetParam();
    const std::string text = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1010\"\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"
                             "[OPTIONAL]\nSDAT_VERSION = 2\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = " +
                             std::to_string(c.dataBits) +
                             "\n[END]\n[ADDR_SPACE]\nREG = {0, \"Registers\"}\n[END]\n"
                             "[REGISTERS]\nWIDE = {0x3000, REG, " +
                             std::to_string(c.span) + ", 0xFFFFFFFF, RW, 0, \"\", \"\"}\n[END]\n";
    load(write("w.sdat", text.c_str()));
    useCache(1);
    _mi_reg_data_t *wide = reg("WIDE");
    ASSERT_NE(wide, nullptr);
    std::vector<mi_u32> values = {0xFFFFFFFFu};
    // For k = 4 this adds 0x10 and 0x0F. All ones is listed separately above because it would need
    // a shift by 32, which is undefined for a 32-bit value.
    for (int k = 0; k < 32; ++k)
        values.insert(values.end(), {1u << k, (1u << k) - 1});
    for (mi_u32 value : values) {
        ASSERT_EQ(mi_WriteSensorReg(cam, wide, value), MI_CAMERA_SUCCESS);
        mi_u32 cached = 0, kept = 0;
        ASSERT_EQ(mi_ReadSensorReg(cam, wide, &cached), MI_CAMERA_SUCCESS);
        // Without this, both reads could be answered from the cache and would agree whatever the
        // board held. The order matters: cached answer first, then the board's.
        mi_InvalidateRegCache(cam);
        ASSERT_EQ(mi_ReadSensorReg(cam, wide, &kept), MI_CAMERA_SUCCESS);
        EXPECT_EQ(cached, kept) << "after 0x" << std::hex << value;
    }
}

// No pair exceeds 32 bits, the width of the value; 8 x 4, 16 x 2 and 32 x 1 reach it exactly.
INSTANTIATE_TEST_SUITE_P(Widths, CachedWrite,
                         ::testing::Values(WidthCase{8, 1}, WidthCase{8, 2}, WidthCase{8, 3}, WidthCase{8, 4},
                                           WidthCase{16, 1}, WidthCase{16, 2}, WidthCase{32, 1}),
                         [](const auto &info) {
                             // Names such as "3x8" keep to the letters and digits GoogleTest
                             // accepts in a test name.
                             return std::to_string(info.param.span) + "x" + std::to_string(info.param.dataBits);
                         });

// ---- page select ---------------------------------------------------------------------

struct PageCase {
    // The switch given to the cache, and how many writes of the page register 0xF0 the four
    // transfers below must cause.
    mi_u32 useCache;
    int selects;
};

void PrintTo(const PageCase &c, std::ostream *os)
{
    *os << "cache switch " << c.useCache;
}

class PageSelect : public RegTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageSelect, WrittenOnceWithTheCacheOnBeforeEveryTransferWithItOff)
{
    open("nv1080_paged8.sdat");
    useCache(GetParam().useCache);
    mi_u32 v = 0;
    // Three reads here and one write after them stay on page 1: one select is enough with the
    // cache on, four are due with it off.
    for (mi_u32 addr : {0x20u, 0x21u, 0x22u})
        EXPECT_EQ(mi_ReadSensorRegAddr(cam, MI_REG_ADDR, 1, addr, 1, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_WriteSensorRegAddr(cam, MI_REG_ADDR, 1, 0x23, 1, 4), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.count(ship(), 0xF0, 'W'), GetParam().selects);
    EXPECT_EQ(deviceReg(0xF0), 1u);
    EXPECT_EQ(bus.wrongPage, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageSelect, ::testing::Values(PageCase{1, 1}, PageCase{0, 4}));

// The two registers lie on different pages, so going there and back takes three selects.
// Remembering more than the last page would wrongly drop the third.
TEST_F(RegTest, PageChangeIsSelectedEvenWithTheCacheOn)
{
    open("nv1080_paged8.sdat");
    useCache(1);
    EXPECT_EQ(mi_WriteSensorReg(cam, reg("ROW_START_IFP"), 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_WriteSensorReg(cam, reg("ROW_START"), 2), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_WriteSensorReg(cam, reg("ROW_START_IFP"), 3), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.count(ship(), 0xF0, 'W'), 3);
    EXPECT_EQ(bus.wrongPage, 0);
}

TEST_F(RegTest, FailedPageSelectIsNotRemembered)
{
    open("nv1080_paged8.sdat");
    useCache(1);
    bus.timeouts = 1; // the select write
    // The write still answers success though its select timed out, and its data goes out under the
    // page selected before; wrongPage counts that transfer.
    EXPECT_EQ(mi_WriteSensorReg(cam, reg("ROW_START_IFP"), 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.wrongPage, 1);
    EXPECT_EQ(mi_WriteSensorReg(cam, reg("ROW_START_IFP"), 2), MI_CAMERA_SUCCESS);
    // The one select counted belongs to the second write. Had the failed one been remembered, this
    // would be 0 and wrongPage would reach 2.
    EXPECT_EQ(bus.count(ship(), 0xF0, 'W'), 1);
    EXPECT_EQ(bus.wrongPage, 1);
}

// A read can come from one imager only, while a write may reach several. GAIN_BC covers the set 6,
// bits 1 and 2: the read puts index 1 in 0xF0, the write puts the whole set in 0xF1.
TEST_F(RegTest, ArrayImagerReadSelectsTheLowestImagerByIndex)
{
    open("nv2050_array8.sdat");
    mi_u32 v = 0;
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("GAIN_BC"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(deviceReg(0xF0), 1u);
    EXPECT_EQ(mi_WriteSensorReg(cam, reg("GAIN_BC"), 3), MI_CAMERA_SUCCESS);
    EXPECT_EQ(deviceReg(0xF1), 6u);
}

// The read select holds an imager index, the page a set of imagers: a
// cached index that equals the next page's value is no reason to skip.
TEST_F(RegTest, ArrayImagerComparesTheCachedIndexNotThePage)
{
    open("nv2050_array8.sdat");
    useCache(1);
    mi_u32 v = 0;
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("GAIN_C"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(deviceReg(0xF0), 2u);
    // The cached index is now 2, and the set holding only imager 1 is also 2. Comparing those two
    // would skip the select and read imager 2 again.
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("GAIN_B"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(deviceReg(0xF0), 1u);
}

} // namespace
