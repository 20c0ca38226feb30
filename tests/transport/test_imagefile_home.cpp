// The data home and the sensor-data folder below it, where the image-file
// camera's side files find far-sensor descriptions. Each case names its
// home, which the device library computes again when named anew.
#include "temp_folder.h"

#include "devicelib/mi_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Environment variables and the working directory belong to the whole process, so the fixture
// clears the two variables before and after each case and puts the directory back. Otherwise one
// case's home would show up in the next.
class DataHome : public ::testing::Test {
  protected:
    void SetUp() override
    {
        unsetenv("MI_HOME_DEV");
        unsetenv("MI_HOME");
        m_cwd = std::filesystem::current_path();
    }
    void TearDown() override
    {
        // A case's TempFolder is a local of the test body and is already destroyed here, so the
        // process must be moved out of it before another case asks for the current path.
        std::filesystem::current_path(m_cwd);
        unsetenv("MI_HOME_DEV");
        unsetenv("MI_HOME");
    }
    std::filesystem::path m_cwd;
};

TEST_F(DataHome, MiHomeLosesOneTrailingSlash)
{
    setenv("MI_HOME", "/opt/data/", 1);
    EXPECT_STREQ(mi_Home(), "/opt/data");
    EXPECT_STREQ(mi_SensorData(), "/opt/data/sensor_data");
}

// A home named again is taken; the text handed out before keeps its value.
TEST_F(DataHome, TheDevelopersHomeComesFirstAndTextsHandedOutStay)
{
    setenv("MI_HOME_DEV", "/dev/home", 1);
    setenv("MI_HOME", "/opt/data", 1);
    const char *first = mi_Home();
    EXPECT_STREQ(first, "/dev/home");
    setenv("MI_HOME_DEV", "/elsewhere", 1);
    EXPECT_STREQ(mi_Home(), "/elsewhere");
    EXPECT_STREQ(mi_SensorData(), "/elsewhere/sensor_data");
    EXPECT_STREQ(first, "/dev/home");
}

TEST_F(DataHome, RootStaysRoot)
{
    setenv("MI_HOME", "/", 1);
    // Cutting the trailing slash here as well would leave an empty home, so a lone slash is kept.
    EXPECT_STREQ(mi_Home(), "/");
}

TEST_F(DataHome, WithoutVariablesTheFoldersAboveAreTried)
{
    TempFolder dir;
    std::filesystem::create_directories(dir.path() + "/data");
    std::filesystem::create_directories(dir.path() + "/a/b");
    std::filesystem::current_path(dir.path() + "/a/b");
    // The folder one step up from a/b holds no data folder, the one two steps up does. The answer
    // stays relative to the working directory.
    EXPECT_STREQ(mi_Home(), "../../data");
    EXPECT_STREQ(mi_SensorData(), "../../data/sensor_data");
}

TEST_F(DataHome, WithoutADataFolderTheGrandparentIsTheHome)
{
    TempFolder dir;
    std::filesystem::create_directories(dir.path() + "/a/b");
    std::filesystem::current_path(dir.path() + "/a/b");
    EXPECT_STREQ(mi_Home(), "../..");
}

TEST_F(DataHome, AnOverLongHomeIsRefusedNotCut)
{
    std::string longHome = "/" + std::string(300, 'h');
    setenv("MI_HOME_DEV", longHome.c_str(), 1);
    setenv("MI_HOME", "/opt/data", 1);
    // Capturing starts ahead of the first mi_Home call, because that call writes the message.
    testing::internal::CaptureStderr();
    EXPECT_STREQ(mi_Home(), "") << "no other folder silently takes its place";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("MI_HOME_DEV is too long"), std::string::npos)
        << "the user learns which variable was refused";
    EXPECT_STREQ(mi_SensorData(), "");
    setenv("MI_HOME_DEV", "/fixed/later", 1);
    EXPECT_STREQ(mi_Home(), "/fixed/later") << "an empty home is computed again";
}

TEST_F(DataHome, AHomeThatCannotHoldItsSensorDataIsRefusedWhole)
{
    // This home has 256 characters, and "/sensor_data" adds 12 more to make 268. The home is
    // refused for the sake of the longer path built from it.
    std::string home = "/" + std::string(255, 's');
    setenv("MI_HOME", home.c_str(), 1);
    EXPECT_STREQ(mi_Home(), "");
    EXPECT_STREQ(mi_SensorData(), "");
    // Here 247 characters and 12 more make 259, or 260 bytes with the closing zero, and both texts
    // must still come back uncut.
    std::string longest = "/" + std::string(246, 's');
    setenv("MI_HOME", longest.c_str(), 1);
    EXPECT_EQ(mi_Home(), longest);
    EXPECT_EQ(mi_SensorData(), longest + "/sensor_data");
}

} // namespace
