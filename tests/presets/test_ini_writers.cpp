// Preset lines composed by the interpreter land in its in-memory sink in the
// texts the interpreter reads; single keys are read from the file.
#include "prom_fixture.h"

#include <algorithm>

namespace {

using IniWriters = PresetTest;

TEST_F(IniWriters, ComposedLinesHaveTheReadableForms)
{
    // The file only names the target here; composed lines are collected in m_ComposedLines, in
    // call order.
    ini->SetFileName(preset("[Main]\nREG=0x3000,1\n").c_str());
    ini->SaveFieldString("Main", "NAME", 12, "c");
    ini->SaveState("Main", "WB Speed", 3);
    // An empty text composes no line at all, so these six calls give five lines.
    ini->SaveStateString("Main", "Gamma", "");
    ini->SaveStateString("Main", "Lens Curve Red", "1 2 3");
    ini->SaveLoad("Main", "Other");
    ini->AddBlankLine("Main");
    EXPECT_EQ(ini->m_ComposedLines, (std::vector<CStdStr<char>>{"FIELD_WR= NAME,    12 \t// c", "STATE= WB Speed, 3",
                                                                "STATE= Lens Curve Red, 1 2 3", "LOAD= Other", ""}));
    EXPECT_EQ(ini->writeProfileInt("Main", "X", 1), 0);
}

TEST_F(IniWriters, SingleKeysAreReadFromTheFile)
{
    // Blanks around "=" are not part of the value, and keys are found in any letter case: "name"
    // below finds "Name".
    ini->SetFileName(preset("[Keys]\nName = Vistrel\nCount=42\nEmpty=\n").c_str());
    char text[16];
    EXPECT_EQ(ini->readProfileString("Keys", "name", text, 16), 0);
    EXPECT_STREQ(text, "Vistrel");
    int n = 0;
    // Zero means a value was read. An integer key with nothing after "=" gives 1, as does a key
    // that is not there.
    EXPECT_EQ(ini->readProfileInt("Keys", "Count", &n), 0);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(ini->readProfileInt("Keys", "Empty", &n), 1);
    EXPECT_EQ(ini->readProfileString("Keys", "Missing", text, 16), 1);
}

TEST_F(IniWriters, RegisterAndBitfieldLinesByName)
{
    load("presets/nv1010_regs16.sdat");
    ini->SetFileName(preset("[Main]\n").c_str());
    // The bitfield line carries the mask and the field's own value, 0x0001, not the value shifted
    // up to 0x4000.
    ini->SaveBitfield("Main", "READ_MODE", "MIRROR", 1);
    // Names that the sensor data does not know compose nothing, so six calls leave four lines.
    ini->SaveBitfield("Main", "READ_MODE", "NO_SUCH_FIELD", 1);
    ini->SaveReg("Main", "NO_SUCH_REG", 1, nullptr);
    ini->SaveReg("Main", "Y_ADDR_START", 4, "row");
    // A variable is written as VAR8 with its page and offset, and its value has two hex digits
    // instead of four.
    ini->SaveReg("Main", "MODE_VAR", 2, nullptr);
    // Up to here registers are written by number with the name as a comment. Mode 2 turns this
    // round: the name leads and the numeric form becomes the comment.
    ini->m_nSaveMode = 2;
    ini->SaveReg("Main", "Y_ADDR_START", 4, nullptr);
    EXPECT_EQ(ini->m_ComposedLines,
              (std::vector<CStdStr<char>>{"BITFIELD= 0x3040, 0x4000, 0x0001 \t// READ_MODE::MIRROR",
                                          "REG= 0x3002, 0x0004 \t// Y_ADDR_START [row]",
                                          "VAR8= 1, 0x0008, 0x02 \t// MODE_VAR",
                                          "FIELD_WR= Y_ADDR_START, 0x0004 \t// REG= 0x3002, 0x0004"}));
}

using IniPipeWriters = PromPipeTest;

TEST_F(IniPipeWriters, ColourPipeStatesAreSavedWithTheUserStates)
{
    ini->SetFileName(preset("[Main]\n").c_str());
    // The first name is a state the pipe knows, and it keeps its spelling in the saved line; the
    // next two are added as user states.
    pipe.SetState("WB Speed", 3);
    pipe.SetState("My Int", 5);
    pipe.SetStateStr("My Text", "abc");
    ini->SaveColorPipe("Main");
    const auto &lines = ini->m_ComposedLines;
    auto has = [&](const char *text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    // Tests for a prefix, for states whose value the test does not fix.
    auto starts = [&](const char *prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const auto &l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("STATE= WB Speed, 3"));
    // the pipe keeps user-state names in lower case
    EXPECT_TRUE(has("STATE= my int, 5"));
    EXPECT_TRUE(has("STATE= my text, abc"));
    EXPECT_TRUE(starts("STATE= Display Zoom Percent, "));
    EXPECT_FALSE(starts("STATE= Lens 1 Curve Red,")) << "only the first lens curve off array imagers";
    EXPECT_FALSE(starts("STATE= Gain Table,"));
    EXPECT_FALSE(starts("STATE= <"));
}

} // namespace
