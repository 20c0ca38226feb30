#include "camera/path_utils.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <string>

struct PathCase {
    const char *path;
    const char *folderWithSeparator;
    const char *folder;
    const char *fileName;
    const char *extension;
    const char *nameOnly;
    const char *withoutExtension;
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << "'" << (c.path ? c.path : "(null)") << "'";
}

class PathParts : public testing::TestWithParam<PathCase> {};

TEST_P(PathParts, SplitAtEitherSeparator)
{
    const PathCase &c = GetParam();
    EXPECT_EQ(GetDirectoryFromPath(c.path, 1), c.folderWithSeparator);
    EXPECT_EQ(GetDirectoryFromPath(c.path, 0), c.folder);
    EXPECT_EQ(GetFileNameFromPath(c.path), c.fileName);
    EXPECT_EQ(GetFileExtentionOnlyFromPath(c.path), c.extension);
    EXPECT_EQ(GetFileNameOnlyFromPath(c.path), c.nameOnly);
    EXPECT_EQ(GetFileNameOnlyWOExtensionFromPath(c.path), c.withoutExtension);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathParts,
    testing::Values(PathCase{"C:\\data\\a.raw", "C:\\data\\", "C:\\data", "a.raw", "raw", "a", "C:\\data\\a"},
                    PathCase{"a.raw", "", "", "a.raw", "raw", "a", "a"},
                    PathCase{"/a.raw", "/", "", "a.raw", "raw", "a", "/a"},
                    PathCase{"dir/sub/", "dir/sub/", "dir/sub", "", "", "", "dir/sub/"},
                    PathCase{"name", "", "", "name", "", "name", "name"},
                    PathCase{"dir.v2/file", "dir.v2/", "dir.v2", "file", "", "file", "dir.v2/file"},
                    PathCase{"file.", "", "", "file.", "", "file", "file."},
                    PathCase{"x/y.tiff", "x/", "x", "y.tiff", "tiff", "y", "x/y"},
                    PathCase{"a/b.tar.gz", "a/", "a", "b.tar.gz", "gz", "b", "a/b.tar"},
                    PathCase{"d\\e/.hidden", "d\\e/", "d\\e", ".hidden", "hidden", "", "d\\e/"},
                    PathCase{"", "", "", "", "", "", ""}, PathCase{nullptr, "", "", "", "", "", ""}));

TEST(PathFolderPart, ExtraCharactersAreBoundedByThePath)
{
    EXPECT_EQ(GetDirectoryFromPath("ab/cd", 2), "ab/c");
    EXPECT_EQ(GetDirectoryFromPath("ab/cd", 10), "ab/cd");
    EXPECT_EQ(GetDirectoryFromPath("ab/cd", -5), "");
}

TEST(FileNameTaken, AnyEntryMatchingThePatternCounts)
{
    TempFolder tmp;
    tmp.write("snap0001.raw", "x");
    EXPECT_TRUE(IsFileNameTaken(tmp.path().c_str(), "snap0001.*"));
    EXPECT_TRUE(IsFileNameTaken(tmp.path().c_str(), "SNAP????.RAW"));
    EXPECT_FALSE(IsFileNameTaken(tmp.path().c_str(), "snap0002.*"));
    EXPECT_FALSE(IsFileNameTaken((tmp.path() + "/none").c_str(), "*"));
    EXPECT_FALSE(IsFileNameTaken(nullptr, "*"));
    EXPECT_FALSE(IsFileNameTaken(tmp.path().c_str(), nullptr));
}

TEST(FileNameTaken, BackslashFolderIsSearchedAndTheCallersTextKept)
{
    TempFolder tmp;
    std::filesystem::create_directory(tmp.path() + "/sub");
    tmp.write("sub/a.raw", "x");
    const std::string folder = tmp.path() + "\\sub";
    std::string copy = folder;
    EXPECT_TRUE(IsFileNameTaken(copy.c_str(), "*.raw"));
    EXPECT_EQ(copy, folder);
}

TEST(FileNameTaken, ViewerHandOffDoesNothing)
{
    EXPECT_EQ(SendToViewer("/tmp/x.raw"), 0);
    EXPECT_EQ(SendToViewer(nullptr), 0);
}
