// The file a section is loaded from (LOAD=file,section, a toolbar button, a
// script's load_preset) is named as it was asked or where it was found
// beside the running preset file: a message never names a third path.
#include "preset_fixture.h"

#include <unistd.h>

namespace {

struct PathCase {
    const char *name;
    const char *running; // the running preset file; "@" stands for the test's folder
    const char *asked;
    const char *named; // the file the message names
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name;
}

class PresetFilePath : public PresetTest, public ::testing::WithParamInterface<PathCase> {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        folder.write("here.ini", "[Other]\nREG=0x3000,1\n");
        // Relative names that exist are taken from the working folder.
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
    }
    std::string at(const char *text) const
    {
        std::string s(text);
        for (size_t i = s.find('@'); i != std::string::npos; i = s.find('@', i + folder.path().size()))
            s.replace(i, 1, folder.path());
        return s;
    }
};

} // namespace

TEST_P(PresetFilePath, MessageNamesTheFileAsAskedOrAsFound)
{
    const PathCase &c = GetParam();
    ini->SetFileName(at(c.running).c_str());
    EXPECT_EQ(ini->LoadSection(at(c.asked).c_str(), "X", 0), MI_INI_SUCCESS);
    ASSERT_EQ(messages.size(), 1u);
    const std::string expected = "Missing section: X\n\nFile:  " + at(c.named) + "\n";
    EXPECT_EQ(messages[0].rfind(expected, 0), 0u) << messages[0];
    EXPECT_EQ(ini->m_strFileName, at(c.running));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PresetFilePath,
    ::testing::Values(PathCase{"RelativeMissingWithoutARunningFile", "", "no/such.ini", "no/such.ini"},
                      PathCase{"RelativeMissingBesideABareRunningName", "p.ini", "no/such.ini", "no/such.ini"},
                      PathCase{"RelativeMissingBesideTheRunningFile", "@/p.ini", "no/such.ini", "@/no/such.ini"},
                      PathCase{"RelativeMissingBesideARunningFileAtTheRoot", "/p.ini", "no/such.ini", "/no/such.ini"},
                      PathCase{"BackslashesBesideTheRunningFile", "@/p.ini", "no\\such.ini", "@/no/such.ini"},
                      PathCase{"RelativeFoundInTheWorkingFolder", "", "here.ini", "here.ini"},
                      PathCase{"AbsoluteFound", "@/p.ini", "@/here.ini", "@/here.ini"},
                      PathCase{"AbsoluteMissingWithoutARunningFile", "", "@/gone.ini", "@/gone.ini"},
                      PathCase{"AbsoluteMissingBesideTheRunningFile", "@/p.ini", "@/gone.ini", "@/gone.ini"}),
    [](const ::testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });
