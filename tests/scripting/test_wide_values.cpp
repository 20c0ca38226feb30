// A script's integer that 32 bits do not hold, on every road a script writes
// a register value (a register by name, by address, its call form, its log-
// free value, a list going out as a burst, a bitfield, a board chip's
// register, a far register): refused whole with ValueError naming where it
// was going and that one's range, and nothing reaches the board.
#include "midlib_rig.h"

#include "devicelib/mi_sensor.h"

#include <string>
#include <vector>

namespace {

// The rig's sensor with registers of 8, 11, 16 and 32 bits instead.
std::string widths_sensor()
{
    const std::string rig = kMidlibSensor;
    return rig.substr(0, rig.find("[REGISTERS]")) + R"([REGISTERS]
R8 = {0x3100, CORE, 0x00FF, RW, 0x0007, "", ""}
R11 = {0x3102, CORE, 0x07FF, RW, 0x0007, "", ""}
R16 = {0x3104, CORE, 0xFFFF, RW, 0x0007, "", ""}
	{ LOW, 0x000F, RW, "", ""}
R32 = {0x3106, CORE, 0xFFFFFFFF, RW, 0x0007, "", ""}
[END]
)";
}

struct Road {
    const char *name;
    const char *script; // {V} stands for the number
    const char *target; // as the refusal names it
    const char *range;
};

struct WideCase {
    Road road;
    const char *label;
    const char *number;
};

void PrintTo(const WideCase &c, std::ostream *os)
{
    *os << c.road.name << "_" << c.label;
}

const Road kRoads[] = {
    {"Value8", "reg.R8.value = {V}", "register R8", "(0x0 to 0xFF)"},
    {"Value11", "reg.R11.value = {V}", "register R11", "(0x0 to 0x7FF)"},
    {"Value16", "reg.R16.value = {V}", "register R16", "(0x0 to 0xFFFF)"},
    {"Value32", "reg.R32.value = {V}", "register R32", "(0x0 to 0xFFFFFFFF)"},
    {"Assigned", "reg.R8 = {V}", "register R8", "(0x0 to 0xFF)"},
    {"Called", "reg.R11({V})", "register R11", "(0x0 to 0x7FF)"},
    {"ByAddress", "reg.reg(0x3100).value = {V}", "register R8", "(0x0 to 0xFF)"},
    {"Nolog", "reg.R16.value_nolog = {V}", "register R16", "(0x0 to 0xFFFF)"},
    {"ListFirst", "reg.R16 = [{V}, 3]", "register R16", "(0x0 to 0xFFFF)"},
    {"ListLast", "reg.R32.value = [3, 4, {V}]", "register R32", "(0x0 to 0xFFFFFFFF)"},
    {"Bitfield", "reg.R16.LOW = {V}", "bitfield LOW of register R16", "(0x0 to 0xF)"},
    {"AdHocBitfield", "midlib.Bitfield(reg.R16, mask=0x0FF0).value = {V}", "bitfield 0xFF0 of register R16",
     "(0x0 to 0xFF)"},
    {"Chip", "midlib.Camera().chip(0).reg.FPGA_CTRL = {V}", "register FPGA_CTRL", "(0x0 to 0xFFFF)"},
    {"ChipList", "midlib.Camera().chip(0).reg.FPGA_CTRL = [1, {V}]", "register FPGA_CTRL", "(0x0 to 0xFFFF)"},
    {"Far", "midlib.Register(addr=0x10, far_ship_addr=0x6C).value = {V}", "register at 0x10", "(0x0 to 0xFFFF)"},
};

const std::pair<const char *, const char *> kNumbers[] = {
    {"TwoTo32", "2**32"},           {"TwoTo32Plus5", "2**32 + 5"},     {"TwoTo32Plus16", "2**32 + 0x10"},
    {"TwoTo64Plus5", "2**64 + 5"},  {"MinusTwoTo32Plus5", "-2**32 + 5"}, {"BelowIntMin", "-2**31 - 1"},
    {"TwoTo100", "2**100"},
};

std::vector<WideCase> every_case()
{
    std::vector<WideCase> cases;
    for (const Road &road : kRoads)
        for (const auto &[label, number] : kNumbers)
            cases.push_back({road, label, number});
    return cases;
}

class WideValues : public MidlibRig, public ::testing::WithParamInterface<WideCase> {
  protected:
    void SetUp() override
    {
        MidlibRig::SetUp();
        _freeSensor(cam);
        ASSERT_EQ(mi_ParseSensorFile(cam, write("widths.sdat", widths_sensor()).c_str(), nullptr), MI_PARSE_SUCCESS);
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        for (mi_u32 address : {0x3100u, 0x3102u, 0x3104u, 0x3106u})
            device(address) = 0x7;
    }
    static std::string with(const char *script, const char *number)
    {
        std::string text = script;
        text.replace(text.find("{V}"), 3, number);
        return text;
    }
    // Every write the bus saw, by device and address.
    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        for (const SimBusOp &op : bus.log)
            if (op.op == 'W')
                out.push_back(std::to_string(op.ship) + ":" + std::to_string(op.addr));
        return out;
    }
};

TEST_P(WideValues, AreRefusedNamingTheRangeAndWriteNothing)
{
    const WideCase &c = GetParam();
    const auto before = bus.devices;
    bus.clearLog();
    const std::string refused = run(with(c.road.script, c.number));
    EXPECT_NE(refused.find("ValueError"), std::string::npos) << refused;
    EXPECT_NE(refused.find(std::string(c.road.target) + " " + c.road.range), std::string::npos) << refused;
    EXPECT_EQ(refused.find('%'), std::string::npos) << refused;
    EXPECT_EQ(writes(), std::vector<std::string>{}) << refused;
    EXPECT_EQ(bus.devices, before);
}

INSTANTIATE_TEST_SUITE_P(Roads, WideValues, ::testing::ValuesIn(every_case()), [](const auto &info) {
    return std::string(info.param.road.name) + "_" + info.param.label;
});

// The same roads take the numbers 32 bits hold whole, bit patterns such as
// -1 included where the width takes them.
TEST_F(MidlibRig, NumbersOfThirtyTwoBitsStillLand)
{
    ASSERT_EQ(run("reg.GAIN.value = 0xFFFF\nassert reg.GAIN.value == 0xFFFF\n"
                  "reg.GAIN = [1, 0xABCD]\nassert reg.GAIN.burst_read(2) == [1, 0xABCD]\n"
                  "reg.CTRL.MODE = -1\nassert reg.CTRL.MODE.value == 0xF\n"
                  "midlib.Camera().chip(0).reg.FPGA_CTRL = 0x1234\n"),
              "");
    EXPECT_EQ(device(0x3010), 0x1u);
    EXPECT_EQ(device(0x3012) & 0x00F0u, 0x00F0u);
    EXPECT_EQ(bus.devices[0x64][0x10], 0x1234u);
    EXPECT_NE(run("reg.GAIN.value = -1").find("does not fit the 16 bits of register GAIN (0x0 to 0xFFFF)"),
              std::string::npos);
}

} // namespace
