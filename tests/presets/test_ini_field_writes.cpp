// A preset's masked write without a host, by the device library: a write of
// the register's other bits that lands after the preset read the register
// stays.
#include "preset_fixture.h"
#include "transfer_hold.h"

#include "devicelib/mi_sensorreg.h"

namespace {

struct FieldLine {
    const char *label;
    const char *line;
    mi_u32 addr;
    mi_u32 field; // the bits the line gives the register
    mi_u32 mask;
};

void PrintTo(const FieldLine &c, std::ostream *os)
{
    *os << c.label;
}

class PresetFieldWrite : public PresetTest, public ::testing::WithParamInterface<FieldLine> {};

TEST_P(PresetFieldWrite, KeepsWhatAnotherWriterPutInSinceItsRead)
{
    load("presets/nv1010_regs16.sdat");
    const FieldLine &c = GetParam();
    deviceReg(c.addr) = 0x1234;
    int other = -1;
    {
        // Bit 15, outside every field of the lines.
        const TransferHold hold(cam, c.addr, [&] {
            mi_u32 v = 0;
            other = mi_ReadSensorRegAddr(cam, MI_REG_ADDR, 0, c.addr, 1, &v) ||
                    mi_WriteSensorRegAddr(cam, MI_REG_ADDR, 0, c.addr, 1, v | 0x8000);
        });
        EXPECT_EQ(run(std::string("[Main]\n") + c.line + "\n"), MI_INI_SUCCESS);
    }
    EXPECT_EQ(other, MI_CAMERA_SUCCESS) << "the other writer never ran";
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(deviceReg(c.addr), (0x1234u & ~c.mask) | 0x8000u | c.field);
}

INSTANTIATE_TEST_SUITE_P(Writers, PresetFieldWrite,
                         ::testing::Values(FieldLine{"BitfieldOfADescribedRegister", "BITFIELD=0x3040,0x0300,2", 0x3040,
                                                     0x0200, 0x0300},
                                           FieldLine{"BitfieldAtAnUndescribedAddress", "BITFIELD=0x3100,0x00F0,3",
                                                     0x3100, 0x0030, 0x00F0},
                                           FieldLine{"FieldWrByName", "FIELD_WR=READ_MODE,Skip_Mode,1", 0x3040,
                                                     0x0100, 0x0300}),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
