// A section converted between variable, memory and indirect lines and the
// writes of the sensor's access registers, both ways, on a sensor reached
// through its access registers and on one with a direct window; and the
// argument texts of direct-window and burst lines.
#include "preset_fixture.h"

#include "presets/ini_saveregs.h"

#include "devicelib/mi_reglookup.h"

namespace {

using Lines = std::vector<CStdStr<char>>;

// Shared ground for the conversion tests: it loads a sensor, passes a section body through one of
// the two converters and hands back the composed lines. Those lines live in the parser and build
// up, so a test that converts twice clears m_ComposedLines in between.
class IniConvert : public PresetTest {
  protected:
    // The fixture's processor reached through its access registers only.
    void indirectSensor() { processorSensor(54); }
    // Part 54 of version 1 has no direct window; part 55 has one.
    void processorSensor(unsigned part)
    {
        // The part and version are overwritten after the load, so one sensor file serves both ways
        // of access.
        load("presets/nv1540_indirect.sdat");
        cam->sensor->sensor_type = part;
        cam->sensor->version = 1;
    }
    Lines converted(const std::string &body, bool toRegisters)
    {
        // The converters take a section name and read it from the current file, so the body has to
        // be written out and set first.
        ini->SetFileName(preset("[Main]\n" + body).c_str());
        if (toRegisters)
            ini->ConvertIndirecttoReg("Main");
        else
            ini->ConvertRegToIndirect("Main");
        return ini->m_ComposedLines;
    }
};

// One preset line and the register lines it must turn into on the given part; the test also uses
// them in the other direction.
struct ConvertCase {
    const char *name;
    unsigned part;
    const char *line;
    std::vector<const char *> registers;
};

class IndirectLines : public IniConvert, public ::testing::WithParamInterface<ConvertCase> {};

// Each line becomes the access-register writes; read back, they give the
// line of the register they reach.
TEST_P(IndirectLines, BecomeAccessRegisterWritesAndBack)
{
    const ConvertCase &c = GetParam();
    processorSensor(c.part);
    // Builds the wanted strings from the plain literals, so the two lists can be compared whole.
    Lines want(c.registers.begin(), c.registers.end());
    EXPECT_EQ(converted(std::string(c.line) + "\n", true), want);
    std::string written;
    // The expected lines are fed back complete with their trailing comments, so the way back must
    // also cope with those.
    for (const auto &line : want)
        written += line + "\n";
    // Without this the lines of the first conversion would still be in the list, and the size
    // check below would fail.
    ini->m_ComposedLines.clear();
    Lines back = converted(written, false);
    ASSERT_EQ(back.size(), 1u);
    // The line that comes back carries a comment naming the register, which the case does not
    // list, so the text is cut at the comment mark. If there is none, find gives npos and the
    // whole line is compared.
    EXPECT_EQ(back[0].substr(0, back[0].find(" \t//")), c.line);
}

// A variable's address is the driver number shifted up by 10 plus the offset, with 0x8000 added
// for a byte: driver 1, offset 4 gives 0x0400 + 0x0004 + 0x8000 = 0x8404, and the word at offset 6
// gives 0x0406. A byte travels in the upper half of the data register, 0x12 as 0x1200, and a long
// is split with its high word first. Memory address 0x9040 is written as 0x1040, without its top
// bit.
INSTANTIATE_TEST_SUITE_P(
    Style54, IndirectLines,
    ::testing::Values(
        ConvertCase{"ByteVariable",
                    54,
                    "VAR8= 1, 0x0004, 0x12",
                    {"REG= 0x098E, 0x8404 \t// LOGICAL_ADDRESS_ACCESS [DRV1_BYTE]",
                     "REG= 0x0990, 0x1200 \t// MCU_VARIABLE_DATA0"}},
        ConvertCase{"MaskedWord",
                    54,
                    "VAR= 1, 0x0006, 0x00F0, 0x0003",
                    {"REG= 0x098E, 0x0406 \t// LOGICAL_ADDRESS_ACCESS [DRV1_WORD]",
                     "BITFIELD= 0x0990, 0x00F0, 0x0003 \t// MCU_VARIABLE_DATA0::bitmask0xF0"}},
        ConvertCase{"LongVariable",
                    54,
                    "VAR32= 1, 0x0008, 0x12345678",
                    {"REG= 0x098E, 0x0408 \t// LOGICAL_ADDRESS_ACCESS [DRV1_LONG]",
                     "REG= 0x0990, 0x1234 \t// MCU_VARIABLE_DATA0", "REG= 0x0992, 0x5678 \t// MCU_VARIABLE_DATA1"}},
        ConvertCase{"MemoryWord",
                    54,
                    "MEM= 2, 0x9040, 0x55AA",
                    {"REG= 0x0982, 0x8080 \t// ACCESS_CTL_STAT",
                     "REG= 0x098A, 0x1040 \t// PHYSICAL_ADDRESS_ACCESS [RAM_9040]",
                     "REG= 0x0990, 0x55AA \t// MCU_VARIABLE_DATA0"}},
        ConvertCase{"IndirectRegister",
                    54,
                    "IND= 0x0010, 0x0007",
                    {"REG= 0x0A00, 0x0010 \t// INDIRECT_ADDR", "REG= 0x0A02, 0x0007 \t// INDIRECT_DATA"}}),
    [](const auto &info) { return std::string(info.param.name); });

// With a direct window the address register is written when the kind of
// access changes, and the value goes to the window.
INSTANTIATE_TEST_SUITE_P(Style55, IndirectLines,
                         ::testing::Values(ConvertCase{"ByteVariable",
                                                       55,
                                                       "VAR8= 1, 0x0004, 0x12",
                                                       {"REG= 0x098E, 0x8404 \t// LOGICAL_ADDRESS_ACCESS [DRV1_BYTE]",
                                                        "REG= 0x8404, 0x12 \t// DRV1_BYTE"}},
                                           ConvertCase{"MemoryWord",
                                                       55,
                                                       "MEM= 2, 0x9040, 0x55AA",
                                                       {"REG= 0x0982, 0x8080 \t// ACCESS_CTL_STAT",
                                                        "REG= 0x098A, 0x1040 \t// PHYSICAL_ADDRESS_ACCESS [RAM_9040]",
                                                        "REG= 0x9040, 0x55AA \t// RAM_9040"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniConvert, OtherLinesAreKeptAndTheAddressFormatComesBack)
{
    indirectSensor();
    // Set by hand so the check at the end can tell that the conversion gave the mode back.
    ini->m_nSaveMode = 2;
    Lines out = converted("DELAY=10\nFIELD_WR=DRV1_WORD, LEVEL, 2 // why\nREG=0x3000,1\n", true);
    // Only the FIELD_WR line changes. LEVEL becomes its mask 0x00F0 with the value 2 unshifted,
    // and the line's own comment moves into brackets; the DELAY and REG lines keep even their
    // spacing.
    EXPECT_EQ(out,
              (Lines{"DELAY=10", "REG= 0x098E, 0x0406 \t// LOGICAL_ADDRESS_ACCESS [DRV1_WORD]",
                     "BITFIELD= 0x0990, 0x00F0, 0x0002 \t// MCU_VARIABLE_DATA0::bitmask0xF0 [why]", "REG=0x3000,1"}));
    EXPECT_EQ(ini->m_nSaveMode, 2);
}

TEST_F(IniConvert, DirectWindowStylesWriteTheWindowAddress)
{
    load("presets/nv1550_window.sdat");
    // One line is enough here, as the variable has an address of its own: 0x8000 + (3 << 10) +
    // 0x25 = 0x8C25.
    EXPECT_EQ(converted("VAR= 3, 0x25, 7\n", true), (Lines{"REG= 0x8C25, 0x0007 \t// DRV3_OFFSET25"}));
    ini->m_ComposedLines.clear();
    // Which of variables or memory the window shows is not known here.
    EXPECT_EQ(converted("REG= 0x8C25, 0x0007\n", false), (Lines{"REG=0x8C25, 0x0007"}));
}

TEST_F(IniConvert, MissingSectionIsReported)
{
    indirectSensor();
    ini->SetFileName(preset("[Main]\nDELAY=1\n").c_str());
    ini->ConvertIndirecttoReg("Other");
    ini->ConvertRegToIndirect("Other");
    // One message from each converter. The check after it stops the test before messages[0] could
    // be read from an empty list.
    EXPECT_EQ(messages.size(), 2u);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].rfind("Missing section Other", 0), 0u) << messages[0];
    EXPECT_EQ(flags, 48u);
    EXPECT_TRUE(ini->m_ComposedLines.empty());
}

// The same variable is saved before and after m_bSaveDirect is set: first as one VAR8 line, then
// as an address write and a data write. CHIP_VERSION_REG is saved as a plain REG line even with
// the flag on. The lines of all three calls collect in order.
TEST_F(IniConvert, SaveRegGoesThroughTheAccessRegistersWhenAsked)
{
    indirectSensor();
    ini->SetFileName(preset("[Main]\n").c_str());
    ini->SaveReg("Out", "DRV1_BYTE", 0x12, nullptr);
    ini->m_bSaveDirect = true;
    ini->SaveReg("Out", "DRV1_BYTE", 0x12, nullptr);
    ini->SaveReg("Out", "CHIP_VERSION_REG", 1, nullptr);
    EXPECT_EQ(
        ini->m_ComposedLines,
        (Lines{"VAR8= 1, 0x0004, 0x12 \t// DRV1_BYTE", "REG= 0x098E, 0x8404 \t// LOGICAL_ADDRESS_ACCESS [DRV1_BYTE]",
               "REG= 0x0990, 0x1200 \t// MCU_VARIABLE_DATA0", "REG= 0x0000, 0x0001 \t// CHIP_VERSION_REG"}));
}

TEST_F(IniConvert, DirectWindowArguments)
{
    load("presets/nv1550_window.sdat");
    _mi_reg_data_t *var = mi_FindRegister(cam, "DRV3_OFFSET25");
    ASSERT_NE(var, nullptr);
    mi_bitfield_t field = MaskBitfield(0xF0);
    // A null comment gives the register's name as the comment, while the text "nocomment" leaves
    // it out. With a bitfield, its mask goes between address and value, and the value 7 stays
    // unshifted.
    EXPECT_EQ(RegDirectParams2Str(cam, var, nullptr, 7, 0, 0, 0, nullptr), "0x8C25, 0x0007 \t// DRV3_OFFSET25");
    EXPECT_EQ(RegDirectParams2Str(cam, var, &field, 7, 0, 0, 0, "nocomment"), "0x8C25, 0x00F0, 0x0007");
}

// A burst of values for one register, with the address span to pretend it has; an empty text means
// that no burst line can be made.
struct BurstCase {
    const char *name;
    const char *fixture;
    const char *reg;
    unsigned span;
    std::vector<unsigned> values;
    const char *text;
};

class BurstArguments : public PresetTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstArguments, ValuesAreRepackedIntoWords)
{
    const BurstCase &c = GetParam();
    load(c.fixture);
    _mi_reg_data_t *reg = mi_FindRegister(cam, c.reg);
    ASSERT_NE(reg, nullptr);
    // The span is changed on a copy, so the sensor's own register table stays as loaded.
    _mi_reg_data_t copy = *reg;
    copy.addr_span = c.span;
    EXPECT_EQ(RegBurstParams2Str(cam, &copy, c.values.data(), int(c.values.size()), 0, 0, nullptr), c.text);
}

// Values are repacked into 16-bit words, high part first: with span 2, 0x12345678 becomes 0x1234,
// 0x5678, and on the 8-bit sensor 0x12 and 0x34 join into 0x1234. Three bytes would leave half a
// word, so the result is empty, as it is for a variable.
INSTANTIATE_TEST_SUITE_P(
    Widths, BurstArguments,
    ::testing::Values(BurstCase{"Sixteen",
                                "presets/nv1010_regs16.sdat",
                                "READ_MODE",
                                1,
                                {0x1234, 0x5678},
                                "0x3040, 0x1234, 0x5678 \t// READ_MODE"},
                      BurstCase{"ThirtyTwo",
                                "presets/nv1010_regs16.sdat",
                                "READ_MODE",
                                2,
                                {0x12345678},
                                "0x3040, 0x1234, 0x5678 \t// READ_MODE"},
                      BurstCase{"EightEvenCount",
                                "presets/nv1380_prom8.sdat",
                                "GAIN_HI",
                                1,
                                {0x12, 0x34},
                                "0x20, 0x1234 \t// GAIN_HI"},
                      BurstCase{"EightOddCount", "presets/nv1380_prom8.sdat", "GAIN_HI", 1, {0x12, 0x34, 0x56}, ""},
                      BurstCase{"VariableHasNone", "presets/nv1010_regs16.sdat", "GAIN_VAR", 1, {1}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
