// Qt's text of a path turned back into the bytes of the file it names: a
// part that Qt shows as text with its odd bytes replaced is taken as the
// folder spells it, where one entry shows as that text.
#include "gui/pages/path_bytes.h"

#include <QFile>
#include <QTemporaryDir>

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
    std::string expected;          // the bytes below it
};

void PrintTo(const SpeltCase &c, std::ostream *os)
{
    *os << c.name;
}

class PathSpelling : public ::testing::TestWithParam<SpeltCase> {};

} // namespace

TEST_P(PathSpelling, TakesEachPartAsTheFolderSpellsIt)
{
    QTemporaryDir root;
    const std::string base = QFile::encodeName(root.path()).toStdString();
    for (const std::string &folder : GetParam().made)
        ASSERT_TRUE(std::filesystem::create_directories(base + "/" + folder));
    const QString shown = QFile::decodeName(QByteArray::fromStdString(base + "/" + GetParam().asked));
    EXPECT_EQ(PathBytes(shown).toStdString(), base + "/" + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PathSpelling,
    ::testing::Values(SpeltCase{"Utf8AsItIs", {}, "\xC4\xB0stanbul/shot", "\xC4\xB0stanbul/shot"},
                      SpeltCase{
                          "Latin1FolderAndFile", {"l\xE4nge/k\xF6rper"}, "l\xE4nge/k\xF6rper", "l\xE4nge/k\xF6rper"},
                      // A still's name is the stem its files are named after: it does
                      // not exist yet, its folder does.
                      SpeltCase{"NameNotThereYet", {"shots-\xE4"}, "shots-\xE4/capture", "shots-\xE4/capture"},
                      SpeltCase{"TwoEntriesShownAlike", {"x\xE4", "x\xF6"}, "x\xE4/f", "x\xEF\xBF\xBD/f"}),
    [](const ::testing::TestParamInfo<SpeltCase> &info) { return std::string(info.param.name); });
