// A script's bitfield write without a host, by the device library: a write
// of the register's other bits that lands after the script read the
// register stays.
#include "midlib_rig.h"
#include "transfer_hold.h"

#include "devicelib/mi_sensorreg.h"

namespace {

struct FieldCase {
    const char *label;
    const char *script;
    mi_u32 field; // the bits the script's field gives CTRL
    mi_u32 mask;
};

void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.label;
}

class ScriptFieldWrite : public MidlibRig, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ScriptFieldWrite, KeepsWhatAnotherWriterPutInSinceItsRead)
{
    int other = -1;
    {
        // The field named first of the case twins, 0x0003, takes 2.
        const TransferHold hold(cam, 0x3012, [&] { other = mi_WriteSensorRegStr(cam, "CTRL", "dup", 2); });
        mi_InvalidateRegCache(cam);
        EXPECT_EQ(run(GetParam().script), "");
    }
    EXPECT_EQ(other, MI_CAMERA_SUCCESS) << "the other writer never ran";
    EXPECT_EQ(device(0x3012), (0x1234u & ~(0x0003u | GetParam().mask)) | 0x0002u | GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(Writers, ScriptFieldWrite,
                         ::testing::Values(FieldCase{"DescribedField", "reg.CTRL.MODE = 0xA", 0x00A0, 0x00F0},
                                           FieldCase{"AdHocField", "midlib.Bitfield(reg.CTRL, mask=0x0F00).value = 1",
                                                     0x0100, 0x0F00}),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
