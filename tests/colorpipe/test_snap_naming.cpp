// Numbered snapshot names: the free number in the folder, the last one in
// use, the folder made when missing, and the name built from them.
#include "temp_folder.h"

#include "colorpipe/snap_naming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Str = CStdStr<char>;

// Checks the numbering of snapshot files against real temporary folders: bBuildSnapFileName
// searches for a number and may create the folder, while NextFileName only puts a given number
// into a name. The mode steers both: 1 asks for a free number, 2 for the last one in use, and 0
// leaves name and counter as they are. The counter is passed by pointer and serves as both the
// start of the search and its result.
struct NumberCase {
    std::vector<std::string> present;
    int start;
    int mode;
    int expected;
};
class SnapNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(SnapNumber, FindsTheNumberFromTheCounterOn)
{
    TempFolder dir;
    const NumberCase &c = GetParam();
    for (const std::string &f : c.present)
        dir.write(f, "x");
    Str name(dir.path() + "/snap.raw");
    int n = c.start;
    ASSERT_TRUE(bBuildSnapFileName(name, &n, c.mode));
    EXPECT_EQ(n, c.expected);
    EXPECT_EQ(name, dir.path() + "/snap.raw") << "the search leaves the name alone";
}
// The extension does not matter: snap0001.txt occupies number 1, so mode 1 answers 2 and mode 2
// answers 1. Another stem such as other0001.raw does not count, and a start of 3 is kept although
// 1 and 2 are free.
INSTANTIATE_TEST_SUITE_P(Folders, SnapNumber,
                         ::testing::Values(NumberCase{{"snap0000.raw", "snap0001.txt"}, 0, 1, 2},
                                           NumberCase{{"snap0000.raw", "snap0001.txt"}, 0, 2, 1},
                                           NumberCase{{}, 5, 1, 5}, NumberCase{{}, 0, 2, 0},
                                           NumberCase{{"snap0000.raw", "other0001.raw"}, 0, 1, 1},
                                           NumberCase{{"snap0000.raw"}, 3, 1, 3}));

TEST(SnapNaming, NameWithoutFolderLivesInTheCurrentOne)
{
    Str name("snap.raw");
    NextFileName(name, 3, 1);
    EXPECT_EQ(name, "./snap0003.raw");
    Str big("/d/snap.raw");
    // Four digits are a minimum width, so a larger number is written in full.
    NextFileName(big, 12345, 1);
    EXPECT_EQ(big, "/d/snap12345.raw");
    Str kept("/d/snap.raw");
    NextFileName(kept, 3, 0);
    EXPECT_EQ(kept, "/d/snap.raw");
}

TEST(SnapNaming, MissingFolderIsMadeOneLevelDeep)
{
    TempFolder dir;
    Str name(dir.path() + "/new/snap.raw");
    int n = 0;
    EXPECT_TRUE(bBuildSnapFileName(name, &n, 1));
    EXPECT_TRUE(fs::is_directory(dir.path() + "/new"));
    // Both a and b are missing here, so the call fails and must not leave a half-made path behind.
    Str deep(dir.path() + "/a/b/snap.raw");
    EXPECT_FALSE(bBuildSnapFileName(deep, &n, 1));
    EXPECT_FALSE(fs::exists(dir.path() + "/a"));
}

TEST(SnapNaming, EmptyNameFailsAndModeZeroDoesNothing)
{
    Str empty;
    int n = 4;
    EXPECT_FALSE(bBuildSnapFileName(empty, &n, 1));
    NextFileName(empty, 4, 1);
    EXPECT_TRUE(empty.empty());
    Str missing("/no/such/parent/here/snap.raw");
    // Mode 0 succeeds even for a folder that cannot be made, because it does not look at the
    // folder.
    EXPECT_TRUE(bBuildSnapFileName(missing, &n, 0));
    EXPECT_EQ(n, 4);
}

TEST(SnapNaming, FileNameSearchSkipsLongerNumberedNames)
{
    TempFolder dir;
    // The long name begins with p0000, so number 0 is expected to count as taken and 1 is the
    // first free one. Unlike the snapshot search, this call also writes the number into the name.
    dir.write("p00000001.raw");
    Str name(dir.path() + "/p.raw");
    int n = 0;
    ASSERT_TRUE(bBuildFileName(name, &n, 1));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(name, dir.path() + "/p0001.raw");
}

} // namespace
