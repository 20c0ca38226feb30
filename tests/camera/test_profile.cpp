/*
 * Checks the readers that turn INI files into packed lists, which are strings laid end to end,
 * each with its null, and closed by an empty string. Each test writes a small file into a
 * temporary folder, has the code under test fill a plain char buffer, and mostly takes that buffer
 * apart again with unpack to compare names or entries. The two readers count differently: the list
 * of section names is counted without its closing null, the entries of one section with it. They
 * also answer differently when room runs out, size - 2 for the names and the full size for the
 * entries.
 */
#include "camera/winport.h"

#include "ini_value_ends.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

// The strings of a packed list, up to its closing empty string, read only
// within the buffer.
std::vector<std::string> unpack(const char *buffer, size_t size)
{
    std::vector<std::string> items;
    size_t at = 0;
    while (at < size && buffer[at]) {
        // The search for the null stops at the end of the buffer, so a list without one fails the
        // check below instead of reading past it. In that case at becomes size + 1, which ends the
        // loop and fails the last check as well.
        size_t len = strnlen(buffer + at, size - at);
        EXPECT_LT(at + len, size) << "a string runs off the end of the buffer";
        items.emplace_back(buffer + at, len);
        at += len + 1;
    }
    EXPECT_LT(at, size) << "the list has no closing empty string";
    return items;
}

using Strings = std::vector<std::string>;

} // namespace

// ---- section names ------------------------------------------------------------

TEST(ProfileSectionNames, ListsEveryHeaderInFileOrder)
{
    TempFolder tmp;
    std::string file = tmp.write("p.ini", "[A]\nx = 1\n[B]\ny=2\n");
    char buffer[8192];
    // The count is that of "A\0B\0", 4 characters; the closing null is written but not counted.
    EXPECT_EQ(GetPrivateProfileSectionNames(buffer, sizeof buffer, file.c_str()), 4u);
    EXPECT_EQ(unpack(buffer, sizeof buffer), (Strings{"A", "B"}));
}

TEST(ProfileSectionNames, KeepsBlanksInsideTheBracketsAndSkipsBrokenHeaders)
{
    TempFolder tmp;
    // Only a bracket that is the first non-blank of its line opens a header, and it must close on
    // that line, so the second and third lines give nothing. The count is 6 + 1 for " Demo " and 4
    // + 1 for "Last", 12 in all.
    std::string file = tmp.write("p.ini", " [ Demo ] \nv=[not a header]\n[Open\n\t[Last]\n");
    char buffer[256];
    unsigned used = GetPrivateProfileSectionNames(buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(unpack(buffer, sizeof buffer), (Strings{" Demo ", "Last"}));
    EXPECT_EQ(used, 12u);
}

TEST(ProfileSectionNames, AnEmptyNameHidesNoLaterSection)
{
    TempFolder tmp;
    // An empty name packed as it stands would be the empty string that closes the list, and a
    // caller would never see A or B. It is left out, while the name of one blank is a real string:
    // 2 + 2 + 2 = 6.
    std::string file = tmp.write("p.ini", "[]\n[A]\n[ ]\n[B]\n");
    char buffer[64];
    EXPECT_EQ(GetPrivateProfileSectionNames(buffer, sizeof buffer, file.c_str()), 6u);
    EXPECT_EQ(unpack(buffer, sizeof buffer), (Strings{"A", " ", "B"}));
}

TEST(ProfileSectionNames, PipesAndFoldersReadAsMissingFiles)
{
    TempFolder tmp;
    std::string fifo = tmp.path() + "/p.ini";
    // Opening a pipe that has no writer normally blocks, and /dev/zero never comes to an end, so a
    // reader that took either for a plain file would hang here rather than fail.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    char buffer[64];
    for (const std::string &path : {fifo, tmp.path(), std::string("/dev/zero")}) {
        EXPECT_EQ(GetPrivateProfileSectionNames(buffer, sizeof buffer, path.c_str()), 0u) << path;
        EXPECT_EQ(GetPrivateProfileSection("A", buffer, sizeof buffer, path.c_str()), 0) << path;
    }
}

TEST(ProfileSectionNames, NamesThatDoNotFitAreDroppedAndTheListStaysClosed)
{
    TempFolder tmp;
    std::string file = tmp.write("p.ini", "[A]\n[B]\n[Third]\n");
    // The whole list takes 2 + 2 + 6 characters and the closing null, 11. With 9, A and B fit and
    // Third does not, yet the answer is 7 and not the 4 characters used. With 2 not even A fits
    // beside the closing null, and size - 2 is 0, the same answer as for a missing file.
    for (unsigned size : {2u, 3u, 4u, 5u, 9u}) {
        std::vector<char> buffer(size, 'x');
        unsigned used = GetPrivateProfileSectionNames(buffer.data(), size, file.c_str());
        EXPECT_EQ(used, size - 2) << "size " << size << ": the answer signals that the names did not fit";
        Strings names = unpack(buffer.data(), size);
        for (const std::string &name : names)
            EXPECT_TRUE(name == "A" || name == "B") << "no cut name, size " << size;
    }
    std::vector<char> fits(11, 'x');
    EXPECT_EQ(GetPrivateProfileSectionNames(fits.data(), 11, file.c_str()), 10u);
    EXPECT_EQ(unpack(fits.data(), fits.size()), (Strings{"A", "B", "Third"}));
}

TEST(ProfileSectionNames, MissingFileAndTinyOrNullBuffers)
{
    TempFolder tmp;
    std::string file = tmp.write("p.ini", "[A]\n");
    char buffer[16] = "junk";
    EXPECT_EQ(GetPrivateProfileSectionNames(buffer, sizeof buffer, (tmp.path() + "/none.ini").c_str()), 0u);
    EXPECT_EQ(buffer[0], 0) << "the buffer is emptied first";
    // A null buffer is answered like one that is too small, 100 - 2 = 98, with nothing written.
    EXPECT_EQ(GetPrivateProfileSectionNames(nullptr, 100, file.c_str()), 98u);
    EXPECT_EQ(GetPrivateProfileSectionNames(nullptr, 1, file.c_str()), 0u);
    char one = 'x';
    // For sizes below 2 the unsigned size - 2 would wrap to a huge count, so these must answer 0.
    // One character still has room for the closing null; a size of 0 has room for nothing.
    EXPECT_EQ(GetPrivateProfileSectionNames(&one, 1, file.c_str()), 0u) << "never a wrapped-around count";
    EXPECT_EQ(one, 0);
    EXPECT_EQ(GetPrivateProfileSectionNames(&one, 0, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileSectionNames(buffer, sizeof buffer, nullptr), 0u);
}

TEST(ProfileSectionNames, FindNextSectionStopsBehindTheBracket)
{
    TempFolder tmp;
    std::string file = tmp.write("p.ini", "x=[y]\n  [One]\n");
    FILE *f = fopen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The search passes over the bracket inside a value and leaves the file position just after
    // the "[", so the caller reads the name itself from there. The second call finds no further
    // header before the end of the file.
    EXPECT_TRUE(FindNextSection(f));
    char rest[16] = {};
    ASSERT_NE(fgets(rest, sizeof rest, f), nullptr);
    EXPECT_STREQ(rest, "One]\n");
    EXPECT_FALSE(FindNextSection(f));
    fclose(f);
    EXPECT_FALSE(FindNextSection(nullptr));
}

// ---- one section ----------------------------------------------------------------

struct SectionCase {
    const char *name;
    const char *content;
    const char *section;
    // Characters in the list with every null counted, the closing one too. 0 means the section was
    // not found, whereas a section without entries gives 1.
    int expected;
    Strings entries;
};

void PrintTo(const SectionCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProfileSection : public testing::TestWithParam<SectionCase> {};

TEST_P(ProfileSection, PacksTheEntries)
{
    const SectionCase &c = GetParam();
    TempFolder tmp;
    std::string file = tmp.write("p.ini", c.content);
    char buffer[1024];
    // The filler makes a missing null show up, as the buffer holds no zero that the reader did not
    // write.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileSection(c.section, buffer, sizeof buffer, file.c_str()), c.expected);
    if (c.expected > 0) {
        EXPECT_EQ(unpack(buffer, sizeof buffer), c.entries);
    }
}

// Each expected count is the sum of length + 1 over the entries, plus 1 for the close: "a=1" and
// "b=2" make 4 + 4 + 1 = 9. Blanks vanish from the whole key but only from the ends of the value.
// Lines without '=' are skipped, which is why the indented header and the "//" line leave no
// entry, while "; A = 1" passes as a key named ";A".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileSection,
    testing::Values(
        SectionCase{"SectionNameWithoutCase", "[A]\nx = 1\n[B]\ny=2\n", "a", 5, {"x=1"}},
        SectionCase{"BlankPaddedHeader", " [ Demo ] \nGain = 2 x\n", "demo", 10, {"Gain=2 x"}},
        SectionCase{"KeyLosesInnerBlanks", "[S]\nReg Name = 0x10  \r\n", "S", 14, {"RegName=0x10"}},
        SectionCase{"EmptySection", "[S]\n[T]\nv=1\n", "S", 1, {}},
        SectionCase{"UnknownSection", "[S]\nv=1\n", "T", 0, {}},
        SectionCase{"IndentedHeaderDoesNotEnd", "[S]\na=1\n  [Next]\nb=2\n[Next]\nc=3\n", "S", 9, {"a=1", "b=2"}},
        SectionCase{"CommentsAreNotKnown", "[S]\n; A = 1\n// note\nk=v ; x\n", "S", 14, {";A=1", "k=v ; x"}},
        SectionCase{"ValueKeepsItsEquals", "[S]\n\tk\t=\ta=b\n", "S", 7, {"k=a=b"}},
        SectionCase{"FirstEqualHeaderWins", "[S]\na=1\n[s]\nb=2\n", "S", 5, {"a=1"}},
        SectionCase{"LastLineWithoutLineEnd", "[S]\nk=v", "S", 5, {"k=v"}}));

TEST(ProfileSectionLimits, EntriesThatFindNoRoomAreCut)
{
    TempFolder tmp;
    std::string file = tmp.write("p.ini", "[S]\nabc=1\nde=22\nf=3\n");
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileSection("S", buffer, sizeof buffer, file.c_str()), 8);
    // At most size - 2 characters are kept so that two nulls always follow. Of 8, "abc=1" and its
    // null take those 6; of 4, only "ab" is left of the first entry. Comparing by explicit length
    // brings the nulls into the check.
    EXPECT_EQ(std::string(buffer, 8), std::string("abc=1\0\0\0", 8));

    char tiny[4];
    memset(tiny, 'x', sizeof tiny);
    EXPECT_EQ(GetPrivateProfileSection("S", tiny, sizeof tiny, file.c_str()), 4);
    EXPECT_EQ(std::string(tiny, 4), std::string("ab\0\0", 4));

    char one = 'x';
    EXPECT_EQ(GetPrivateProfileSection("S", &one, 1, file.c_str()), 1);
    EXPECT_EQ(one, 0);
}

TEST(ProfileSectionLimits, LongLinesGoOnAsTheNextLine)
{
    TempFolder tmp;
    std::string longValue(5000, 'v');
    std::string file = tmp.write("p.ini", "[S]\nk=" + longValue + "\nz=1\n");
    std::vector<char> buffer(16384, 'x');
    int n = GetPrivateProfileSection("S", buffer.data(), static_cast<int>(buffer.size()), file.c_str());
    Strings entries = unpack(buffer.data(), buffer.size());
    ASSERT_EQ(entries.size(), 2u) << "the line's rest holds no '=' and is skipped";
    // A line is taken in pieces of 4095 characters, so "k=" leaves room for 4093 of the 5000
    // letters. The remaining 907 come as a line of their own.
    EXPECT_EQ(entries[0], "k=" + std::string(4093, 'v'));
    EXPECT_EQ(entries[1], "z=1");
    EXPECT_EQ(n, 4095 + 1 + 4 + 1);
}

TEST(ProfileSectionLimits, BadArgumentsAnswerZero)
{
    TempFolder tmp;
    std::string file = tmp.write("p.ini", "[S]\nk=v\n");
    char buffer[32];
    EXPECT_EQ(GetPrivateProfileSection(nullptr, buffer, sizeof buffer, file.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileSection("S", nullptr, sizeof buffer, file.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileSection("S", buffer, 0, file.c_str()), 0);
    // The size is a signed int here, so a negative one can arrive and must be turned away before
    // it is used as a length.
    EXPECT_EQ(GetPrivateProfileSection("S", buffer, -5, file.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileSection("S", buffer, sizeof buffer, nullptr), 0);
    EXPECT_EQ(GetPrivateProfileSection("S", buffer, sizeof buffer, (tmp.path() + "/none.ini").c_str()), 0);
}

TEST(ProfileSectionLimits, HeaderLongerThanALineIsNeitherListedNorFound)
{
    TempFolder tmp;
    std::string longName(5000, 'n');
    std::string file = tmp.write("p.ini", "[" + longName + "]\nk=1\n[Short]\nv=2\n");
    char names[16384];
    GetPrivateProfileSectionNames(names, sizeof names, file.c_str());
    // The name is too long to find its closing bracket in one piece of the line, so the header
    // counts as broken. Both readers must agree on that, or a listed name could not be looked up.
    EXPECT_EQ(unpack(names, sizeof names), (Strings{"Short"})) << "no cut name stands for the long one";
    char buffer[64];
    EXPECT_EQ(GetPrivateProfileSection(longName.c_str(), buffer, sizeof buffer, file.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileSection("short", buffer, sizeof buffer, file.c_str()), 5);
    EXPECT_STREQ(buffer, "v=2");
}

// ---- value ends ------------------------------------------------------------------

class ProfileValueEnd : public testing::TestWithParam<std::tuple<const char *, const char *>> {};

// The bytes of a multi-byte UTF-8 letter are 0x80 and above, which are negative where char is
// signed. A trim that compares plain chars with a blank would take them for controls and eat the
// end of the value.
TEST_P(ProfileValueEnd, KeepsEveryLetterAndDropsBlanksAndControls)
{
    const auto [value, end] = GetParam();
    TempFolder tmp;
    std::string file = tmp.write("p.ini", std::string("[S]\nPath=") + value + end);
    char buffer[256];
    ASSERT_GT(GetPrivateProfileSection("S", buffer, sizeof buffer, file.c_str()), 0);
    EXPECT_EQ(unpack(buffer, sizeof buffer), (Strings{std::string("Path=") + value}));
}

// Combine pairs each last letter with each line end, so a fault in one pairing is reported by
// itself.
INSTANTIATE_TEST_SUITE_P(Utf8, ProfileValueEnd,
                         testing::Combine(testing::ValuesIn(kLastLetters), testing::ValuesIn(kLineEnds)));
