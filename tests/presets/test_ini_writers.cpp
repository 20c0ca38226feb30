// Preset lines composed by the interpreter land in its in-memory sink in the
// texts the interpreter reads; single keys are read from the file.
#include "preset_fixture.h"

namespace {

using IniWriters = PresetTest;

TEST_F(IniWriters, ComposedLinesHaveTheReadableForms)
{
    ini->SetFileName(preset("[Main]\nREG=0x3000,1\n").c_str());
    ini->SaveFieldString("Main", "NAME", 12, "c");
    ini->SaveState("Main", "WB Speed", 3);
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
    ini->SetFileName(preset("[Keys]\nName = Vistrel\nCount=42\nEmpty=\n").c_str());
    char text[16];
    EXPECT_EQ(ini->readProfileString("Keys", "name", text, 16), 0);
    EXPECT_STREQ(text, "Vistrel");
    int n = 0;
    EXPECT_EQ(ini->readProfileInt("Keys", "Count", &n), 0);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(ini->readProfileInt("Keys", "Empty", &n), 1);
    EXPECT_EQ(ini->readProfileString("Keys", "Missing", text, 16), 1);
}

} // namespace
