// Preset files read as sections and lines: headers, keys, hidden and
// Python sections, long sections and files that are not presets at all.
#include "preset_fixture.h"

#include <cstring>

namespace {

// Writes small preset files and reads them back both through the section functions and by running
// them. A command section comes back as consecutive null-terminated strings closed by an empty
// one, which the fixture splits into lines, while a Python section comes back as one raw text.
// Buffers are allocated by the reading functions and must go back through the matching free
// function. The later tests cover section names, the default file name, the test for an address
// space, and input that is no preset.
class IniReading : public PresetTest {
  protected:
    // The strings of a read command section.
    static std::vector<std::string> lines(const char *buffer, int count)
    {
        std::vector<std::string> out;
        // Each step jumps over a string and its terminator; the walk ends at the empty closing
        // string or at count, whichever comes first.
        for (int at = 0; at < count && buffer[at]; at += static_cast<int>(strlen(buffer + at)) + 1)
            out.emplace_back(buffer + at);
        return out;
    }
};

TEST_F(IniReading, HeadersAndKeysWithBlanksOrAnotherCaseReadAsTheSame)
{
    load("presets/nv1010_regs16.sdat");
    recordWrites();
    EXPECT_EQ(run("  [  mAIN ]  \n  r E g  =   0x3000, 0x0005  \nnot a command\n"), MI_INI_SUCCESS);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (SlotWrite{0, 0, 0x3000, 0, 5, ""}));
    EXPECT_TRUE(messages.empty());

    char *buffer = nullptr;
    std::string path = preset("[Main]\n  PYTHON =   print( 'a  b' )  \nno equals sign\n", "q.ini");
    int count = GetSensorIniSection(path.c_str(), "MAIN", buffer, 0, false);
    EXPECT_EQ(lines(buffer, count), std::vector<std::string>{"PYTHON=print( 'a  b' )"});
    // The two extra characters are the string's own terminator and the closing empty string.
    EXPECT_EQ(count, static_cast<int>(strlen("PYTHON=print( 'a  b' )")) + 2);
    FreeSensorIniSection(buffer);
    // Freeing also resets the caller's pointer, so the buffer can be passed to the next read.
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(IniReading, HiddenSectionIsRunByItsPlainNameButDoesNotExistUnderIt)
{
    load("presets/nv1010_regs16.sdat");
    recordWrites();
    ini->SetFileName(preset("[Hidden: Reset]\nREG=0x3002,7\n").c_str());
    EXPECT_FALSE(ini->SectionExists("Reset"));
    EXPECT_TRUE(ini->SectionExists("Hidden: Reset"));
    // Loading falls back to the name with the "Hidden: " prefix when the plain one is absent;
    // SectionExists does not, which is why it denied "Reset" above.
    EXPECT_EQ(ini->LoadSection(SECTION_RESET, 0), MI_INI_SUCCESS);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, 0x3002u);
    // A name that already holds the prefix is tried only as it stands.
    char *buffer = nullptr;
    // The missing blank after the colon is enough to make this a different name from "Hidden:
    // Reset".
    EXPECT_EQ(GetSensorIniSection(ini->m_strFileName.c_str(), "Hidden:Reset", buffer, 0, false), 0);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(IniReading, EmptySectionReadsAsTheClosingStringAndRunsAsNothing)
{
    std::string path = preset("[Empty]\n; a comment only\n\n[Next]\nREG=1,2\n");
    char *buffer = nullptr;
    // The count of 1 is the closing empty string alone, which tells an empty section from a
    // missing one, where the count is 0.
    EXPECT_EQ(GetSensorIniSection(path.c_str(), "Empty", buffer, 0, false), 1);
    FreeSensorIniSection(buffer);
    ini->SetFileName(path.c_str());
    EXPECT_TRUE(ini->SectionExists("Empty"));
    EXPECT_EQ(ini->LoadSection("Empty", 0), MI_INI_SUCCESS);
    EXPECT_TRUE(messages.empty());
}

TEST_F(IniReading, PythonSectionIsRawAndEndsOnlyAtABracketInColumnZero)
{
    // The indented bracket line belongs to the script, but the one in column zero is taken as a
    // header, so "lost = 2" falls outside the section. Carriage returns are dropped from the text.
    std::string path = preset("[Python:]\r\nx = 1\r\n  [y for y in range(3)]\r\n[z for z in ()]\nlost = 2\n");
    char *buffer = nullptr;
    int count = GetSensorIniSection(path.c_str(), "python:", buffer, 0, false);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer), "x = 1\n  [y for y in range(3)]\n");
    // Unlike a command section, the count here leaves out the terminator.
    EXPECT_EQ(count, static_cast<int>(strlen(buffer)));
    FreeSensorIniSection(buffer);
}

TEST_F(IniReading, SectionsLongerThanTheFirstBufferReadWhole)
{
    std::string body, python;
    for (int i = 0; i < 1200; ++i) {
        body += "REG=0x3000," + std::to_string(i) + "\n";
        python += "value_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    std::string path = preset("[Long]\n" + body + "[Python: Long]\n" + python);
    char *buffer = nullptr;
    int count = GetSensorIniSection(path.c_str(), "Long", buffer, 0, false);
    std::vector<std::string> read = lines(buffer, count);
    ASSERT_EQ(read.size(), 1200u);
    EXPECT_EQ(read.back(), "REG=0x3000,1199");
    // The 1200 lines take 18090 characters with their terminators, so a buffer of 8192 has to grow
    // without losing what was already read.
    EXPECT_GT(count, 8192);
    FreeSensorIniSection(buffer);

    count = GetSensorIniSection(path.c_str(), "Python: Long", buffer, 0, false);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer), python);
    EXPECT_EQ(count, static_cast<int>(python.size()));
    FreeSensorIniSection(buffer);
}

TEST_F(IniReading, SectionNamesAndWellKnownNames)
{
    std::string path = preset("[Reset]\nREG=1,2\n[ Python: ]\nx=1\n");
    char *names = nullptr;
    int count = GetSensorIniSectionNames(path.c_str(), names, 0);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(std::string(names), "Reset");
    EXPECT_EQ(std::string(names + 6), " Python: ");
    // "Reset" takes 6 characters with its terminator and " Python: " takes 10, as the blanks
    // inside the brackets are kept; the closing empty string is not counted.
    EXPECT_EQ(count, 6 + 10);
    FreeSensorIniSectionNames(names);
    EXPECT_EQ(GetSensorIniSectionNames((path + ".none").c_str(), names, 0), 0);
    EXPECT_EQ(names, nullptr);

    EXPECT_EQ(Section2Str(TSection(34)), "Python:");
    EXPECT_EQ(Section2Str(TSection(36)), "");
    EXPECT_EQ(Str2Section("Half Button OFF"), TSection(33));
    // This lookup is case-sensitive and gives TSection(0) for a name it does not know, whereas the
    // Python and Hidden tests below ignore case.
    EXPECT_EQ(Str2Section("half button off"), TSection(0));
    EXPECT_TRUE(CIniFile::PythonSection("My python: tools"));
    EXPECT_TRUE(CIniFile::HiddenSection("hidden: x"));
}

TEST_F(IniReading, DefaultFileIsTheDescriptionsCompanionInTheApplicationData)
{
    load("presets/nv1010_regs16.sdat");
    std::string home = folder.path();
    std::filesystem::create_directories(home + "/apps_data");
    snprintf(cam->sensor->file_name, sizeof cam->sensor->file_name, "%s/sensor_data/NV1010-DEV.sdat", home.c_str());
    EXPECT_EQ(ini->DefaultFileName(), 0);
    // Without a file named after the full description, the name is cut at the dash, and it is set
    // although this test creates no NV1010.ini. Once NV1010-DEV.ini exists, the longer name wins.
    EXPECT_EQ(ini->m_strFileName, home + "/apps_data/NV1010.ini");
    folder.write("apps_data/NV1010-DEV.ini");
    EXPECT_EQ(ini->DefaultFileName(), 0);
    EXPECT_EQ(ini->m_strFileName, home + "/apps_data/NV1010-DEV.ini");

    CIniFile bare(nullptr);
    bare.SetFileName("kept.ini");
    // An object built with a null pointer has no description to derive a name from: it returns 1
    // and keeps its file name.
    EXPECT_EQ(bare.DefaultFileName(), 1);
    EXPECT_EQ(bare.m_strFileName, "kept.ini");
}

struct AddrSpaceCase {
    const char *name;
    const char *value;
    bool expected;
};

void PrintTo(const AddrSpaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExistsAddrSpace : public ::testing::TestWithParam<AddrSpaceCase> {};

TEST_P(ExistsAddrSpace, CountsFourCommasBeforeLoadOrDelay)
{
    EXPECT_EQ(CIniFile::ExistsAddrSpace(GetParam().value), GetParam().expected);
}

// A poll with an address space has a fourth comma ahead of LOAD or DELAY: "1,0x3000,0xFF,!=0," has
// four, "0x3000,0xFF,!=0," three. If neither word occurs the answer is false, even with four
// commas.
INSTANTIATE_TEST_SUITE_P(
    Values, ExistsAddrSpace,
    ::testing::Values(AddrSpaceCase{"FiveFields", "1,0x3000,0xFF,!=0,DELAY=10,TIMEOUT=5", true},
                      AddrSpaceCase{"FourFields", "0x3000,0xFF,!=0,DELAY=10,TIMEOUT=5", false},
                      AddrSpaceCase{"LowerCaseDelay", "1,0x3000,0xFF,!=0,delay=10", true},
                      AddrSpaceCase{"BeforeLoad", "1,0x3000,0xFF,!=0,LOAD=Next,DELAY=10", true},
                      AddrSpaceCase{"NeitherLoadNorDelay", "1,0x3000,0xFF,!=0,TIMEOUT=5", false}),
    [](const ::testing::TestParamInfo<AddrSpaceCase> &info) { return std::string(info.param.name); });

// Files that are no presets: each gives a message or nothing, never a
// crash or a run that does not end.
TEST_F(IniReading, HostileFilesGiveMessagesOrSkips)
{
    load("presets/nv1010_regs16.sdat");
    recordWrites();
    std::string longLine = "REG=0x3000,1" + std::string(5000, ' ') + "REG=0x3002,2\n";
    // Read in pieces of 4095 characters: the rest of the line reads as a
    // line of its own.
    EXPECT_EQ(run("[Main]\n" + longLine), MI_INI_SUCCESS);
    // The first piece holds the 12 characters of the first command and 4083 blanks; the second
    // starts with the other 917 blanks, and its command is run as well.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], (SlotWrite{0, 0, 0x3002, 0, 2, ""}));

    writes.clear();
    // The explicit length carries the text past the embedded null, where a plain string would end.
    // The literal is split after \0 because the digits that follow would otherwise be read as part
    // of the octal escape.
    EXPECT_EQ(run(std::string("[Main]\nREG=0x30\0" "02,3\nREG=0x3002,4\n", 35)), MI_INI_SUCCESS);
    ASSERT_FALSE(writes.empty());
    // Just the last write is checked: what the line with the null does is left open, but the line
    // after it must still run.
    EXPECT_EQ(writes.back(), (SlotWrite{0, 0, 0x3002, 0, 4, ""}));

    // /dev/zero never ends and has no line break, /tmp is a directory, and the last path does not
    // exist; all three must behave as a file without sections.
    for (const char *path : {"/dev/zero", "/tmp", "/no/such/file.ini"}) {
        messages.clear();
        ini->SetFileName(path);
        EXPECT_FALSE(ini->SectionExists("Main"));
        EXPECT_EQ(ini->LoadSection("Main", 0), MI_INI_SUCCESS) << path;
        ASSERT_EQ(messages.size(), 1u) << path;
        EXPECT_EQ(messages[0].rfind("Missing section: Main\n\n", 0), 0u);
        char *buffer = nullptr;
        EXPECT_EQ(GetSensorIniSection(path, "Python:", buffer, 0, false), 0);
        EXPECT_EQ(GetSensorIniSectionNames(path, buffer, 0), 0);
    }
}

} // namespace
