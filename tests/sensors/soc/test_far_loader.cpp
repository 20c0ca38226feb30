// The far-sensor loader: which description files it tries, in which order and
// for which revisions, and how it marks one found under another revision.
#include "sensors/soc/far_loader.h"

#include "devicelib/mi_home.h"
#include "devicelib/mi_reglookup.h"
#include "sdat_fixture.h"
#include "temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char *const kMain = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1440\"\nSHIP_BASE_ADDRESS = 0xBA\n[END]\n"
                          "[OPTIONAL]\nREG_ADDR_SIZE = 16\n[END]\n"
                          "[ADDR_SPACE]\nCORE = {0, \"Core\"}\n[END]\n"
                          "[REGISTERS]\nCHIP_VERSION_REG = {0x00, CORE, 0xFFFF, RO, 0x1580, \"Chip\", \"\"}\n[END]\n";

// A far description whose version name is its own file name, so a test can
// tell which file was taken.
std::string far_text(const std::string &file, const std::string &versionName = "")
{
    const std::string tag = versionName.empty() ? file : versionName;
    // The extension picks the syntax, XML or bracketed sections. Both forms describe the same
    // sensor with one GAIN register at 0x3000, so the tests can look up GAIN whichever file was
    // taken.
    if (file.ends_with(".xsdat"))
        return "<?xml version=\"1.0\"?>\n<sensor name=\"NV1600\" ship_base_address=\"0x30\" version_name=\"" + tag +
               "\" reg_addr_size=\"16\" reg_data_size=\"8\">\n<registers>\n"
               "<reg name=\"GAIN\" addr=\"0x3000\" mask=\"0xFF\" rw=\"RW\"/>\n</registers>\n</sensor>\n";
    return "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1600\"\nSHIP_BASE_ADDRESS = 0x30\n[END]\n"
           "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 8\nVERSION_NAME = \"" +
           tag + "\"\n[END]\n[REGISTERS]\nGAIN = {0x3000, CORE, 0xFF, RW, 0, \"Gain\", \"\"}\n[END]\n";
}

// The data home is fixed once per process; each case runs in its own.
class FarLoaderBase : public SdatTest {
  protected:
    // Works only from SetUp: googletest leaves out the test body when SetUp skips or fails
    // fatally, whereas here the macros merely return from this helper.
    void useHome(const std::string &home)
    {
        m_sensorData = home + "/sensor_data";
        std::filesystem::create_directories(m_sensorData);
        setenv("MI_HOME", home.c_str(), 1);
        // The folder and MI_HOME must be in place before this call, because the answer stays fixed
        // for the process. If an earlier test fixed another home, the files written here would not
        // be found, hence the skip.
        if (m_sensorData != mi_SensorData())
            GTEST_SKIP() << "another data home was fixed earlier in this process";
        ASSERT_EQ(parseText(kMain), MI_PARSE_SUCCESS);
    }
    void TearDown() override
    {
        unsetenv("MI_HOME");
        SdatTest::TearDown();
    }
    // Needs useHome first, as m_sensorData is empty until then. Empty content stands for the
    // default text, whose version name is the file name.
    void addFar(const std::string &file, const std::string &content = "")
    {
        std::ofstream(m_sensorData + "/" + file, std::ios::binary) << (content.empty() ? far_text(file) : content);
    }
    std::string m_sensorData;
};

class FarLoader : public FarLoaderBase {
  protected:
    void SetUp() override
    {
        // The base fixture comes first because useHome already parses the main description through
        // it.
        FarLoaderBase::SetUp();
        useHome(m_home.path());
    }
    TempFolder m_home;
};

struct LoaderCase {
    const char *label;
    int part;
    int revision;
    std::vector<std::string> files;
    // A trailing "?" is the mark for a file of another revision: asking for 3 and finding only
    // VX1440-REV1.sdat gives "VX1440-REV1.sdat?".
    const char *taken; // the version name after loading; nullptr: nothing loaded
};

// Adds only the parameter interface; TestWithParam would bring in a second ::testing::Test base
// beside the fixture's own.
class FarLoaderSearch : public FarLoader, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(FarLoaderSearch, TakesTheFirstFileOfTheSearch)
{
    const LoaderCase &c = GetParam();
    for (const std::string &file : c.files)
        addFar(file);
    unsigned answer = _loadFarSdat_KESTOV2(cam, "FAR1", MI_FAR1_REG_ADDR, c.part, c.revision, 0x30);
    // A failed search must leave no trace: zero returned, no far sensor attached and no register
    // to be found under the FAR1 prefix.
    if (!c.taken) {
        EXPECT_EQ(answer, 0u);
        EXPECT_EQ(sensor()->far1_sensor, nullptr);
        EXPECT_EQ(mi_FindRegister(cam, "FAR1.GAIN"), nullptr);
        return;
    }
    EXPECT_EQ(answer, 0x100u);
    ASSERT_NE(sensor()->far1_sensor, nullptr);
    EXPECT_STREQ(sensor()->far1_sensor->version_name, c.taken);
    EXPECT_EQ(sensor()->far1_sensor->ship_addr, 0x30u);
    EXPECT_NE(mi_FindRegister(cam, "FAR1.GAIN"), nullptr);
    EXPECT_EQ(sensor()->far2_sensor, nullptr);
}

// Part 44 is named NV1440 and numbered VX1440; part 60 NV1600 and VX1600.
INSTANTIATE_TEST_SUITE_P(
    Cases, FarLoaderSearch,
    ::testing::Values(
        LoaderCase{"OwnRevisionFirst", 44, 2, {"NV1440-REV2-DEV.sdat", "NV1440-REV1-DEV.sdat"}, "NV1440-REV2-DEV.sdat"},
        LoaderCase{"Rev3OnlyRev1FoundInThirdPass", 44, 3, {"VX1440-REV1.sdat"}, "VX1440-REV1.sdat?"},
        LoaderCase{"Rev1WithoutRev1OnePass", 44, 1, {"NV1440-REV2-DEV.sdat", "NV1440-REV0-DEV.sdat"}, nullptr},
        LoaderCase{"Rev0TriesRev0First", 44, 0, {"NV1440-REV0-DEV.sdat", "NV1440-REV1-DEV.sdat"},
                   "NV1440-REV0-DEV.sdat"},
        LoaderCase{"Rev0ThenRev1", 44, 0, {"NV1440-REV1-DEV.sdat"}, "NV1440-REV1-DEV.sdat?"},
        LoaderCase{"Rev0NotRev2", 44, 0, {"NV1440-REV2-DEV.sdat"}, nullptr},
        LoaderCase{"Rev10ReachesRev4", 44, 10, {"NV1440-REV4-DEV.sdat"}, "NV1440-REV4-DEV.sdat?"},
        LoaderCase{"Rev10SkipsRev3", 44, 10, {"NV1440-REV3-DEV.sdat"}, nullptr},
        LoaderCase{"Rev10LastPassRev1", 44, 10, {"NV1440-REV3-DEV.sdat", "NV1440-REV1-DEV.sdat"},
                   "NV1440-REV1-DEV.sdat?"},
        LoaderCase{"Part90Rev2UsesPart60", 90, 2, {"NV1900-REV2-DEV.sdat", "NV1600-REV2-DEV.sdat"},
                   "NV1600-REV2-DEV.sdat"},
        LoaderCase{"Part90Rev1KeepsItsNames", 90, 1, {"NV1900-REV1-DEV.sdat", "NV1600-REV1-DEV.sdat"},
                   "NV1900-REV1-DEV.sdat"},
        LoaderCase{"FormsInOrder1", 44, 2,
                   {"NV1440-REV2-DEV.xsdat", "NV1440-REV2-DEV.sdat", "VX1440-REV2.xsdat", "VX1440-REV2.sdat"},
                   "NV1440-REV2-DEV.xsdat"},
        LoaderCase{"FormsInOrder2", 44, 2, {"NV1440-REV2-DEV.sdat", "VX1440-REV2.xsdat", "VX1440-REV2.sdat"},
                   "NV1440-REV2-DEV.sdat"},
        LoaderCase{"FormsInOrder3", 44, 2, {"VX1440-REV2.xsdat", "VX1440-REV2.sdat"}, "VX1440-REV2.xsdat"},
        LoaderCase{"FormsInOrder4", 44, 2, {"VX1440-REV2.sdat", "NV1440-REV1-DEV.xsdat"}, "VX1440-REV2.sdat"},
        LoaderCase{"NoFiles", 44, 2, {}, nullptr}),
    [](const ::testing::TestParamInfo<LoaderCase> &info) { return info.param.label; });

// The broken .xsdat is tried before the .sdat of the same name, so the search has to go on after a
// parse failure. The file then taken has the requested revision 2 and gets no mark.
TEST_F(FarLoader, FileThatDoesNotParseCountsAsMissing)
{
    addFar("NV1440-REV2-DEV.xsdat", "<sensor name=");
    addFar("NV1440-REV2-DEV.sdat");
    EXPECT_EQ(_loadFarSdat_KESTOV2(cam, "FAR1", MI_FAR1_REG_ADDR, 44, 2, 0x30), 0x100u);
    EXPECT_STREQ(sensor()->far1_sensor->version_name, "NV1440-REV2-DEV.sdat");
}

// Revision 2 is asked for and only REV1 exists, so the mark is due, and it must land in
// far2_sensor. The address also comes from the call: 0x32 replaces the 0x30 written in the file.
TEST_F(FarLoader, SecondFarSensorIsMarkedInItsOwnDescription)
{
    addFar("VX1440-REV1.sdat");
    EXPECT_EQ(_loadFarSdat_KESTOV2(cam, "FAR2", MI_FAR2_REG_ADDR, 44, 2, 0x32), 0x100u);
    ASSERT_NE(sensor()->far2_sensor, nullptr);
    EXPECT_STREQ(sensor()->far2_sensor->version_name, "VX1440-REV1.sdat?");
    EXPECT_EQ(sensor()->far2_sensor->ship_addr, 0x32u);
    EXPECT_EQ(sensor()->far1_sensor, nullptr);
    EXPECT_NE(mi_FindRegister(cam, "FAR2.GAIN"), nullptr);
}

// Both calls ask for revision 1, and a REV1 file for part 44 is present, so the first zero comes
// from the missing address and not from an empty folder.
TEST_F(FarLoader, NoAddressOrNoPartLoadsNothing)
{
    addFar("NV1440-REV1-DEV.sdat");
    addFar("UNKNOWN SENSOR-REV1-DEV.sdat");
    EXPECT_EQ(_loadFarSdat_KESTOV2(cam, "FAR1", MI_FAR1_REG_ADDR, 44, 1, 0), 0u);
    EXPECT_EQ(_loadFarSdat_KESTOV2(cam, "FAR1", MI_FAR1_REG_ADDR, 0, 1, 0x30), 0u);
    EXPECT_EQ(sensor()->far1_sensor, nullptr);
}

// The file's version name has 300 characters and its revision differs from the one asked for. The
// stored result is 254 letters plus "?", 255 in all: the mark takes the last place instead of
// running past it.
TEST_F(FarLoader, MarkStaysInsideAFullVersionName)
{
    addFar("NV1440-REV1-DEV.sdat", far_text("NV1440-REV1-DEV.sdat", std::string(300, 'v')));
    EXPECT_EQ(_loadFarSdat_KESTOV2(cam, "FAR1", MI_FAR1_REG_ADDR, 44, 2, 0x30), 0x100u);
    const std::string name = sensor()->far1_sensor->version_name;
    EXPECT_EQ(name, std::string(254, 'v') + "?");
}

// A sensor-data folder of 240 characters: every full name is over 255.
class FarLoaderLongHome : public FarLoaderBase {
  protected:
    // Derives from FarLoaderBase and not FarLoader, whose SetUp would fix the short temporary
    // folder as the data home before the long one is built.
    void SetUp() override
    {
        FarLoaderBase::SetUp();
        std::string home = m_root.path();
        // sizeof counts the terminating null, so it gives 13 for the 12 characters and the + 1
        // takes that back: 240 - 13 + 1 = 228, and 228 + 12 = 240.
        const size_t want = 240 - sizeof "/sensor_data" + 1;
        // Grows the path by a slash and at most 100 letters a pass, which keeps each folder name
        // well under the usual limit of 255. From 50 characters it goes to 151, then 228. A root
        // already longer than that skips the loop and fails the check below.
        while (home.size() < want)
            home += "/" + std::string(std::min<size_t>(100, want - home.size() - 1), 'd');
        ASSERT_EQ(home.size(), want);
        useHome(home);
    }
    TempFolder m_root;
};

TEST_F(FarLoaderLongHome, PathsOverTheLimitAreNotTried)
{
    ASSERT_EQ(m_sensorData.size(), 240u);
    // All four forms for revision 1 exist, so only the length can rule them out. Even the
    // shortest, VX1440-REV1.sdat, makes 240 + 1 + 16 = 257 characters.
    for (const char *file : {"NV1440-REV1-DEV.xsdat", "NV1440-REV1-DEV.sdat", "VX1440-REV1.xsdat", "VX1440-REV1.sdat"})
        addFar(file);
    EXPECT_EQ(_loadFarSdat_KESTOV2(cam, "FAR1", MI_FAR1_REG_ADDR, 44, 1, 0x30), 0u);
    EXPECT_EQ(sensor()->far1_sensor, nullptr);
}

} // namespace
