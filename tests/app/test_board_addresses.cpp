// A register address wider than the demonstration board's 16-bit bus,
// written every way a user has, through the window on the board's NV1890:
// it is refused with the reason a USB board gives, nothing reaches the board
// (ANALOG_GAIN, at the address's low bits, keeps its value, and the wide
// address reads nothing back), and the address in range is written as
// before.
#include "demo_board_rig.h"
#include "temp_folder.h"
#include "writes_by_address.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_reason.h"

#include <string>

namespace {

class WideOnBoard;
using WritePath = WriteByAddress<WideOnBoard>;

constexpr mi_u32 kGain = 0x3028; // ANALOG_GAIN
constexpr mi_u32 kWide = 0x10000 | kGain;

void PrintTo(const WritePath &p, std::ostream *os)
{
    *os << p.name;
}

class WideOnBoard : public DemoBoardWindow, public ::testing::WithParamInterface<WritePath> {
  public:
    int script(mi_u32 addr, mi_u32 value) { return script_write_by_address(window->pythonHost(), addr, value); }
    int preset(const std::string &line)
    {
        const std::string file = folder.write("write.ini", "[Write]\n" + line + "\n");
        return window->camera()->LoadIniPreset(file.c_str(), "Write");
    }
    using DemoBoardWindow::cam;
    mi_u32 ship() const { return cam()->sensor->ship_addr; }
    int bits() const { return 16; }

    TempFolder folder;
};

TEST_P(WideOnBoard, IsRefusedAndReachesNoRegister)
{
    const WritePath &p = GetParam();
    const mi_u32 before = board("ANALOG_GAIN");
    ASSERT_NE(before, 0x0055u);
    mi_clearReason();

    EXPECT_EQ(p.write(*this, kWide, 0x0055), p.refused);
    EXPECT_STREQ(mi_firstReason(), "register address 0x13028 does not fit in 16-bit bus addresses");
    EXPECT_EQ(board("ANALOG_GAIN"), before);
    mi_u32 back = 0xDEAD;
    mi_reg_cache_scope_t uncached(0);
    EXPECT_EQ(mi_readSensorRegisters(cam(), 0, kWide, 1, &back), MI_CAMERA_ERROR) << "read back " << hex(back);

    EXPECT_EQ(p.write(*this, kGain, 0x0055), p.written) << "the address in range";
    EXPECT_EQ(board("ANALOG_GAIN"), 0x0055u);
}

INSTANTIATE_TEST_SUITE_P(Paths, WideOnBoard, ::testing::ValuesIn(writes_by_address<WideOnBoard>()),
                         [](const ::testing::TestParamInfo<WritePath> &info) { return std::string(info.param.name); });

} // namespace
