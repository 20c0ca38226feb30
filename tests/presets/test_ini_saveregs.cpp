// SAVE_REGS: the numbered file in the preset's folder, the register
// patterns, the line text of paged and 8-bit registers, registers that
// cannot be read, and LOAD of the saved file bringing the values back.
#include "preset_fixture.h"

#include "presets/ini_saveregs.h"
#include "presets/reg_description.h"
#include "sensorlib/misc_regdump.h"

#include "devicelib/mi_reglookup.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Copies the whole stream buffer at once. A file that can't be opened gives an empty string, so a
// test comparing against expected text fails plainly where a missing file was the cause.
std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 8-bit addresses and 8-bit data, no pages.
const char kByteSensor[] = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1095\"\nSHIP_BASE_ADDRESS = 0x42\n[END]\n"
                           "[OPTIONAL]\nREG_ADDR_SIZE = 8\nREG_DATA_SIZE = 8\n[END]\n"
                           "[ADDR_SPACE]\nCORE = {0, \"Sensor core\"}\n[END]\n"
                           "[REGISTERS]\n"
                           "CHIP_ID = {0x00, CORE, 0xFF, RO, 0x95, \"Chip\", \"\"}\n"
                           "chip_mode = {0x01, CORE, 0xFF, RW, 0, \"Mode\", \"\"}\n"
                           "GAIN = {0x02, CORE, 0xFF, RW, 0, \"Gain\", \"\"}\n"
                           "TRIGGER = {0x03, CORE, 0xFF, WO, 0, \"Trigger\", \"\"}\n"
                           "[END]\n";

// Tests that don't load a stock sensor file call byteSensor() first. Registers are then plain
// bytes with an address and a value but no page.
class SaveRegs : public PresetTest {
  protected:
    // The ASSERT macros return from this helper alone, so a failed parse doesn't by itself end the
    // calling test. The fake transport goes in after the parse, so that later reads and writes
    // reach the bus object behind deviceReg().
    void byteSensor()
    {
        std::string sdat = preset(kByteSensor, "byte.sdat");
        ASSERT_EQ(mi_ParseSensorFile(cam, sdat.c_str(), nullptr), MI_PARSE_SUCCESS);
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        install_fake_transport(cam, &bus);
        register_test_camera(cam, MI_TRANSPORT_USB);
    }
    // The name must include the four-digit counter: a line naming regs.ini is looked up here as
    // regs0000.ini.
    std::string saved(const std::string &name) { return file_text(folder.path() + "/" + name); }
};

// The three fields are page 1, address 0x01 and value. The 4 put into the device comes back as
// four hex digits, 0x0004, where the 8-bit sensor's lines have two.
TEST_F(SaveRegs, PagedRegisterLineCarriesPageAddressAndValue)
{
    load("nv1080_paged8.sdat");
    deviceReg(0x01) = 4;
    EXPECT_EQ(run("[Main]\nSAVE_REGS=regs.ini, ROW_START_IFP\n"), MI_INI_SUCCESS);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(saved("regs0000.ini"), "[Saved Registers]\nREG= 1, 0x01, 0x0004 \t// ROW_START_IFP\n");
    EXPECT_GE(begins, 1);
    // Equal counts mean that no register access was left open after the save.
    EXPECT_EQ(begins, ends);
}

// Quotes around the name make no difference to the numbering: the second line counts on to 0001
// instead of overwriting 0000 or starting a series of its own.
TEST_F(SaveRegs, EachLineMakesTheNextNumberedFileBesideThePreset)
{
    byteSensor();
    deviceReg(0x02) = 0x3C;
    EXPECT_EQ(run("[Main]\nSAVE_REGS=regs.ini, GAIN\nSAVE_REGS=\"regs.ini\", GAIN\n"), MI_INI_SUCCESS);
    EXPECT_EQ(saved("regs0000.ini"), "[Saved Registers]\nREG= 0x02, 0x3C \t// GAIN\n");
    EXPECT_EQ(saved("regs0001.ini"), saved("regs0000.ini"));
}

// CHIP* also finds chip_mode, so case is ignored. A pattern with a colon chooses by address space,
// and core:* finds CORE. A line without a pattern takes all readable registers, hence the same
// checks for b and d. TRIGGER is write-only and must stay out of both.
TEST_F(SaveRegs, PatternsChooseRegistersAnyCaseAndSkipWriteOnlyOnes)
{
    byteSensor();
    EXPECT_EQ(run("[Main]\nSAVE_REGS=a.ini, CHIP*\nSAVE_REGS=b.ini, core:*\nSAVE_REGS=c.ini, other:*\n"
                  "SAVE_REGS=d.ini\n"),
              MI_INI_SUCCESS);
    std::string a = saved("a0000.ini");
    EXPECT_NE(a.find("CHIP_ID"), std::string::npos);
    EXPECT_NE(a.find("chip_mode"), std::string::npos);
    EXPECT_EQ(a.find("GAIN"), std::string::npos);
    for (const std::string &all : {saved("b0000.ini"), saved("d0000.ini")}) {
        EXPECT_NE(all.find("GAIN"), std::string::npos);
        EXPECT_EQ(all.find("TRIGGER"), std::string::npos);
    }
    // A pattern that matches nothing still makes a file, holding the section title alone.
    EXPECT_EQ(saved("c0000.ini"), "[Saved Registers]\n");
}

// A failed read leaves a comment in place of a REG= line. A zero written there would look like a
// real value and be put into the sensor by a later LOAD.
TEST_F(SaveRegs, UnreadableRegisterIsNamedNotSavedAsZero)
{
    byteSensor();
    bus.nackForever = true;
    EXPECT_EQ(run("[Main]\nSAVE_REGS=regs.ini, GAIN\n"), MI_INI_SUCCESS);
    EXPECT_EQ(saved("regs0000.ini"), "[Saved Registers]\n// GAIN not read\n");
}

// The first line has only a blank where the name belongs, the second a folder that doesn't exist.
// Two messages from one run show that the first error doesn't end it.
TEST_F(SaveRegs, MissingNameAndUnwritableFileAreReported)
{
    byteSensor();
    run("[Main]\nSAVE_REGS= , GAIN\nSAVE_REGS=no/such/deep/regs.ini\n");
    ASSERT_EQ(messages.size(), 2u) << (messages.empty() ? "" : messages[0]);
    // rfind with position 0 tests for a prefix: it yields 0 only if the message begins with the
    // text.
    EXPECT_EQ(messages[0].rfind("Bad SAVE_REGS line; need file name:\n\n", 0), 0u);
    EXPECT_EQ(messages[1].rfind("Couldn't open file for SAVE_REGS:\n\n", 0), 0u);
    EXPECT_EQ(flags, 0x31u);
}

// A regular file stands where the folder would have to be. The temporary stream closes at the end
// of its statement, so the file is on disk before the preset runs.
TEST_F(SaveRegs, AFolderThatCannotBeMadeNamesThePathTried)
{
    byteSensor();
    std::ofstream(folder.path() + "/plain") << "a file, not a folder";
    std::string name = folder.path() + "/plain/regs.ini";
    run("[Main]\nSAVE_REGS=" + name + ", GAIN\n");
    ASSERT_EQ(messages.size(), 1u);
    // the interpreter adds where the line stands after it
    std::string text = "Couldn't open file for SAVE_REGS:\n\n" + name + "\n\nSAVE_REGS=" + name + ", GAIN\n\nFile:";
    EXPECT_EQ(messages[0].substr(0, text.size()), text);
}

// The registers are zeroed between save and load, so 0x11 and 0x22 can only come from the file.
// The second LOAD argument has to match the section title that SAVE_REGS writes.
TEST_F(SaveRegs, LoadOfTheSavedFileWritesTheSameValues)
{
    byteSensor();
    deviceReg(0x01) = 0x11;
    deviceReg(0x02) = 0x22;
    ASSERT_EQ(run("[Main]\nSAVE_REGS=regs.ini, chip_mode, GAIN\n"), MI_INI_SUCCESS);
    deviceReg(0x01) = 0;
    deviceReg(0x02) = 0;
    std::string file = folder.path() + "/regs0000.ini";
    EXPECT_EQ(run("[Main]\nLOAD=" + file + ", Saved Registers\n"), MI_INI_SUCCESS);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(deviceReg(0x01), 0x11u);
    EXPECT_EQ(deviceReg(0x02), 0x22u);
}

// An empty bitfield name counts as the whole register. A named one adds its mask between address
// and value and its name after "::". The comment text " why " is trimmed and bracketed, while
// "nocomment" drops the trailing comment. With 2 as the fifth argument the name leads and the
// address form moves into the comment. A null register gives an empty text.
TEST_F(SaveRegs, LineTextForCommentsBitfieldsAndTheByNameForm)
{
    byteSensor();
    _mi_reg_data_t *gain = mi_FindRegister(cam, "GAIN");
    ASSERT_NE(gain, nullptr);
    mi_bitfield_t none{};
    mi_bitfield_t low{};
    snprintf(low.name, sizeof low.name, "LOW");
    low.mask = 0x0F;
    EXPECT_EQ(RegParams2Str(cam, gain, nullptr, 5, 0, 0, "nocomment"), "0x02, 0x05");
    EXPECT_EQ(RegParams2Str(cam, gain, &none, 5, 0, 0, nullptr), "0x02, 0x05 \t// GAIN");
    EXPECT_EQ(RegParams2Str(cam, gain, &low, 5, 0, 0, " why "), "0x02, 0x0F, 0x05 \t// GAIN::LOW [why]");
    EXPECT_EQ(RegParams2Str(cam, gain, nullptr, 5, 2, 0, nullptr), "GAIN, 0x05 \t// REG= 0x02, 0x05");
    EXPECT_EQ(RegParams2Str(cam, nullptr, nullptr, 5, 0, 0, nullptr), "");
}

// A snapshot's register dump reads as the lines SAVE_REGS writes.
TEST_F(SaveRegs, RegisterDumpIsWrittenAsPresetLinesUnderItsTitles)
{
    // The first block covers addresses 0x01 and 0x02, which are chip_mode and GAIN on this sensor.
    // The second starts at 0x05, where no register is described, so its 0x77 must not appear in
    // the text.
    byteSensor();
    int32_t firstValues[] = {5, 0x3C}, secondValues[] = {0x77};
    char title[] = "Core";
    _misc_regBlock_ second{};
    second.first_address = 0x05; // no register there
    second.count = 1;
    second.increment = 1;
    second.values = secondValues;
    _misc_regBlock_ first{};
    first.first_address = 0x01;
    first.count = 2;
    first.increment = 1;
    first.values = firstValues;
    first.first_index = 1;
    first.comment_flag = 1;
    first.comment = title;
    first.next = &second;
    _misc_regDump_ dump{};
    dump.blocks = &first;
    CStdStr<char> text;
    GetRegDescription(cam, &dump, text);
    EXPECT_EQ(text, "\n//  Core:\nREG= 0x01, 0x05 \t// chip_mode\nREG= 0x02, 0x3C \t// GAIN\n");
}

} // namespace
