// Qt's text of a path turned back into the bytes of the file it names: a
// part that Qt shows as text with its odd bytes replaced is taken as the
// path held it before, or as the folder spells it where one entry shows as
// that text.
#include "gui/pages/path_bytes.h"
#include "temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct SpeltCase {
    const char *name;
    std::vector<std::string> made; // folders under a fresh temporary folder
    std::string asked;             // the path below it, as Qt shows it
    std::string held;              // the bytes below it the path held before; "" for none
    std::string expected;          // the bytes below it
    bool named = true;             // the text picks one entry of each folder
};

void PrintTo(const SpeltCase &c, std::ostream *os)
{
    *os << c.name;
}

class PathSpelling : public ::testing::TestWithParam<SpeltCase> {};

} // namespace

TEST_P(PathSpelling, TakesEachPartAsTheFolderSpellsIt)
{
    // Qt's own temporary folder cannot remove entries whose names are not
    // UTF-8.
    TempFolder root;
    const std::string &base = root.path();
    for (const std::string &folder : GetParam().made)
        ASSERT_TRUE(std::filesystem::create_directories(base + "/" + folder));
    const QString shown = QFile::decodeName(QByteArray::fromStdString(base + "/" + GetParam().asked));
    const QByteArray held =
        GetParam().held.empty() ? QByteArray() : QByteArray::fromStdString(base + "/" + GetParam().held);
    bool named = !GetParam().named;
    EXPECT_EQ(PathBytes(shown, held, &named).toStdString(), base + "/" + GetParam().expected);
    EXPECT_EQ(named, GetParam().named);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PathSpelling,
    ::testing::Values(
        SpeltCase{"Utf8AsItIs", {}, "\xC4\xB0stanbul/shot", "", "\xC4\xB0stanbul/shot"},
        SpeltCase{"Latin1FolderAndFile", {"l\xE4nge/k\xF6rper"}, "l\xE4nge/k\xF6rper", "", "l\xE4nge/k\xF6rper"},
        // A still's name is the stem its files are named after: it does
        // not exist yet, its folder does.
        SpeltCase{"NameNotThereYet", {"shots-\xE4"}, "shots-\xE4/capture", "", "shots-\xE4/capture"},
        // Neither entry is the one the text names: the answer is no path
        // to make.
        SpeltCase{"TwoEntriesShownAlike", {"x\xE4", "x\xF6"}, "x\xE4/f", "", "x\xEF\xBF\xBD/f", false},
        // What the path held before an edit of its last part decides.
        SpeltCase{"TwoEntriesShownAlikeTheHeldOneKept", {"x\xE4", "x\xF6"}, "x\xF6/f2", "x\xF6/f", "x\xF6/f2"},
        SpeltCase{"HeldBesideTheReplacementsOwnBytes", {"x\xE4", "x\xEF\xBF\xBD"}, "x\xE4/f2", "x\xE4/f", "x\xE4/f2"},
        SpeltCase{"HeldDeeperThanTheText", {"h\xE4me", "h\xF6me"}, "h\xE4me/Documents/shots", "h\xE4me",
                  "h\xE4me/Documents/shots"},
        // A held path of other folders decides nothing.
        SpeltCase{"HeldElsewhere", {"x\xE4", "x\xF6", "y"}, "x\xE4/f", "y/x\xE4/f", "x\xEF\xBF\xBD/f", false},
        // Text the user typed whole keeps its own spelling, held or not.
        SpeltCase{"TypedReplacementCharacter", {"x\xE4"}, "x\xEF\xBF\xBD\xEF\xBF\xBD/f", "x\xE4/f",
                  "x\xEF\xBF\xBD\xEF\xBF\xBD/f"}),
    [](const ::testing::TestParamInfo<SpeltCase> &info) { return std::string(info.param.name); });
