// The register access layer: direct-window translations, field reads,
// register-format helpers and the keyword that writes a register.
#include "preset_fixture.h"

#include "devicelib/mi_reglookup.h"

namespace {

// Checks how CIniFile maps addresses in the direct window onto variables or processor memory,
// reads fields, and picks the keyword for a register's line. Most tests first load a fixture
// description, which also puts the fake bus under the camera, and then look registers up by name
// to compare pointers. The camera's modes, a saved context or explicit arguments decide where a
// window address leads, and the tests take these sources in turn. The encoding table at the end
// works without a camera and covers packing a variable's page, address and width into one word.
class WindowAccess : public PresetTest {
  protected:
    void setMode(int mode, mi_u32 value) { ASSERT_EQ(mi_setMode(cam, mode, value), MI_CAMERA_SUCCESS); }
    _mi_reg_data_t *reg(const char *name) { return mi_FindRegister(cam, name); }
};

TEST_F(WindowAccess, DirectWindowReachesVariablesOrMemoryByTheModes)
{
    load("presets/nv1550_window.sdat");
    setMode(MI_XDMA_LOGICAL, 1);
    // 0x8C25 lies 0x0C25 into the window; in logical mode that is driver 0x0C25 >> 10 = 3 and
    // offset 0x25. The page 7 passed in plays no part.
    EXPECT_EQ(ini->FindRegister(0x8C25, 7, MI_REG_ADDR), reg("DRV3_OFFSET25"));
    setMode(MI_XDMA_LOGICAL, 0);
    setMode(MI_XDMA_PHY_REGION, 1);
    // In physical mode the A15 setting supplies the top address bit, so 1 leads to 0x8C25 in
    // memory and 0 would lead to 0x0C25.
    setMode(MI_XDMA_PHY_A15, 1);
    EXPECT_EQ(ini->FindRegister(0x8C25, 7, MI_REG_ADDR), reg("RAM_8C25"));
    // Below the window nothing is translated.
    EXPECT_EQ(ini->FindRegister(0x0000, 0, MI_REG_ADDR), reg("CHIP_VERSION_REG"));

    unsigned address = 0x8C25, page = 9;
    int space = MI_REG_ADDR;
    // The first argument selects logical mode although the camera is now in physical mode, so the
    // arguments count here and not the camera. The page 9 is overwritten with 3.
    ini->TranslateDirectVar(1, 0, 0, address, page, space);
    EXPECT_EQ(std::tie(address, page, space), std::make_tuple(0x25u, 3u, int(MI_MCU_ADDR)));
}

TEST_F(WindowAccess, SavedContextTranslatesOnlyWhenKnown)
{
    load("presets/nv1550_window.sdat");
    unsigned address = 0x8C25, page = 0;
    int space = MI_REG_ADDR;
    ini->TranslateDirectVarThis(address, page, space);
    EXPECT_EQ(std::tie(address, page, space), std::make_tuple(0x8C25u, 0u, int(MI_REG_ADDR)));
    // The three entries stand for logical mode, region and A15. Until the ones needed are known,
    // the address must come back unchanged.
    ini->m_SaveRegContext[0] = 0; // physical, region and A15 still unknown
    ini->TranslateDirectVarThis(address, page, space);
    EXPECT_EQ(space, int(MI_REG_ADDR));
    ini->m_SaveRegContext[1] = 2;
    ini->m_SaveRegContext[2] = 0;
    ini->TranslateDirectVarThis(address, page, space);
    // Region 2 becomes the page, and A15 = 0 clears the top bit of 0x8C25.
    EXPECT_EQ(std::tie(address, page, space), std::make_tuple(0x0C25u, 2u, int(MI_SFR_ADDR)));
}

TEST_F(WindowAccess, AdvancedWindowReachesMemoryFromTheBase)
{
    load("presets/nv1710_advanced.sdat");
    setMode(MI_XDMA_ADV_BASE, 0x10000);
    // The window starts at 0xE000, so offset 4 is added to the base: 0x10000 + 4 = 0x10004.
    EXPECT_EQ(ini->FindRegister(0xE004, 5, MI_REG_ADDR), reg("MEM_10004"));
    unsigned address = 0xF000, page = 5;
    int space = MI_REG_ADDR;
    ini->TranslateDirectVar(address, page, space);
    EXPECT_EQ(std::tie(address, page, space), std::make_tuple(0xF000u, 5u, int(MI_REG_ADDR)));
    // The assignment yields address itself, so the method can still change it through the
    // reference. The base comes from the argument and not from the mode set above: 0x20000 + 0x10.
    ini->TranslateDirectVarZAMHD(0x20000, address = 0xE010, page, space);
    EXPECT_EQ(std::tie(address, page, space), std::make_tuple(0x20010u, 0u, int(MI_SFR_ADDR)));
}

TEST_F(WindowAccess, FieldValuesAndAMissingRegisterWithoutBusTraffic)
{
    load("presets/nv1010_regs16.sdat");
    // The field covers mask 0x0300, so 0x0201 gives 0x0200 >> 8 = 2. Names match without regard to
    // case; an unknown field or a zero mask gives the whole register.
    deviceReg(0x3040) = 0x0201;
    EXPECT_EQ(ini->GetRegisterAdjustValue("READ_MODE", "skip_mode"), 2u);
    EXPECT_EQ(ini->GetRegisterAdjustValue("READ_MODE", "NOPE"), 0x0201u);
    EXPECT_EQ(ini->GetRegisterAdjustValue(MI_REG_ADDR, 0, 0x3040, 0x0300), 2u);
    EXPECT_EQ(ini->GetRegisterAdjustValue(MI_REG_ADDR, 0, 0x3040, 0), 0x0201u);
    bus.clearLog();
    int calls = bus.rawCalls;
    EXPECT_EQ(ini->GetRegisterAdjustValue("NO_SUCH_REG", "X"), 0u);
    EXPECT_EQ(bus.rawCalls, calls);
    EXPECT_FALSE(ini->IsMultiPage());
}

TEST_F(WindowAccess, ReadSlotAnswersInsteadOfTheDevice)
{
    load("presets/nv1010_regs16.sdat");
    // The field write starts from this value: Skip_Mode = 1 sets 0x0100 within 0x0300 and the
    // other bits stay, so 0x0C00 becomes 0x0D00.
    state.GetRegister = [](void *, const char *, int) { return 0x0C00u; };
    recordWrites();
    int calls = bus.rawCalls;
    EXPECT_EQ(run("[Main]\nFIELD_WR=READ_MODE,Skip_Mode,1\n"), MI_INI_SUCCESS);
    EXPECT_EQ(writes, (std::vector<SlotWrite>{{-1, 0, 0, 0, 0x0D00, "READ_MODE"}}));
    EXPECT_EQ(bus.rawCalls, calls);
}

// Sensors whose processor memory takes a page (style 54) or not (style 16).
const char *kStyle16 = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1160\"\nSHIP_BASE_ADDRESS = 0x90\n[END]\n"
                       "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n"
                       "[ADDR_SPACE]\nCORE = {0, \"core\"}\nRAM = {MEM, 0, \"memory\"}\n[END]\n"
                       "[REGISTERS]\nMEM_BYTE = {0x1040, RAM, 0xFF, RW, 0, \"\", \"\"}\n[END]\n";

// Stands in for the camera's getMode and reports direct variable access as off. For other modes it
// claims success and leaves the value as the caller set it.
int no_direct_access(_mi_camera_t *, int mode, mi_u32 *value)
{
    if (mode == MI_DIRECT_VAR_ACCESS)
        *value = 0;
    return MI_CAMERA_SUCCESS;
}

TEST_F(WindowAccess, KeyOfTheLineThatWritesARegister)
{
    load("presets/nv1010_regs16.sdat");
    _mi_reg_data_t *readMode = reg("READ_MODE");
    EXPECT_EQ(GetKey(cam, 0, reg("MODE_VAR"), nullptr), KEY_VAR8);
    EXPECT_EQ(GetKey(cam, 0, reg("GAIN_VAR"), nullptr), KEY_VAR);
    EXPECT_EQ(GetKey(cam, 0, readMode, nullptr), KEY_REG);
    EXPECT_EQ(GetKey(cam, 0, readMode, &readMode->bitfields[0]), KEY_BITFIELD);
    // Asked with 2 instead of 0, the same whole register gets the field-write keyword.
    EXPECT_EQ(GetKey(cam, 2, readMode, nullptr), KEY_FIELD_WR);
    EXPECT_EQ(GetKey(cam, 0, nullptr, nullptr), KEY_UNKNOWN);
    EXPECT_EQ(ini->KeyStr(readMode, nullptr), "REG");
    EXPECT_EQ(AddrMask(cam, readMode), 0xFFFFu);
    EXPECT_EQ(DataMask(cam, reg("MODE_VAR")), 0xFFu);
}

TEST_F(WindowAccess, MemoryKeyDependsOnTheAddressStyle)
{
    load("presets/nv1550_window.sdat");
    cam->getMode = no_direct_access;
    EXPECT_EQ(GetKey(cam, 0, reg("SFR_WORD"), nullptr), KEY_MEM);
    EXPECT_EQ(GetKey(cam, 0, reg("DRV3_BYTE"), nullptr), KEY_VAR8);
    cam->getMode = nullptr;

    // The camera holds one parsed description, so the first is released before the second is
    // parsed into it; TearDown releases the last.
    _freeSensor(cam);
    ASSERT_EQ(mi_ParseSensorFile(cam, preset(kStyle16, "s16.sdat").c_str(), nullptr), MI_PARSE_SUCCESS);
    EXPECT_EQ(GetKey(cam, 0, reg("MEM_BYTE"), nullptr), KEY_SFR8);
}

struct EncodingCase {
    int style, space;
    unsigned page, address;
    int bytes;
    // The expected results: address_ from MakeVarAddress and access from MakeVarAccess.
    unsigned address_, access;
};

void PrintTo(const EncodingCase &c, std::ostream *os)
{
    *os << "style " << c.style << " space " << c.space << " page " << c.page << " address " << c.address;
}

class VarEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(VarEncoding, PacksPageAddressAndWidth)
{
    const EncodingCase &c = GetParam();
    EXPECT_EQ(MakeVarAddress(c.style, c.space, c.page, c.address, c.bytes), c.address_);
    EXPECT_EQ(MakeVarAccess(c.style, c.space, c.page, c.address), c.access);
}

// Style 54 packs page 3, address 0x425 and one byte as 3 << 10, plus 0x425 & 0x3FF = 0x25, plus
// 0x8000 for the byte width: 0x8C25. Style 16 shifts the page by 8 and keeps 8 address bits, so
// 0x125 becomes 0x2325. The last case has a space that is not encoded, and both results are 0.
INSTANTIATE_TEST_SUITE_P(Styles, VarEncoding,
                         ::testing::Values(EncodingCase{55, MI_MCU_ADDR, 3, 0x25, 2, 0x0C25, 0},
                                           EncodingCase{54, MI_MCU_ADDR, 3, 0x425, 1, 0x8C25, 0},
                                           EncodingCase{16, MI_MCU_ADDR, 3, 0x125, 2, 0x2325, 0},
                                           EncodingCase{16, MI_MCU_ADDR, 3, 0x25, 1, 0xA325, 0},
                                           EncodingCase{54, MI_SFR_ADDR, 2, 0x8123, 2, 0x0123, 0x8080},
                                           EncodingCase{44, MI_SFR_ADDR, 2, 0x8123, 1, 0x8123, 0x8000},
                                           EncodingCase{16, MI_SFR_ADDR, 2, 0x8123, 2, 0x0123, 0},
                                           EncodingCase{55, MI_IND_ADDR, 2, 0x10, 2, 0, 0}));

} // namespace
