// The default preset file name: candidates derived from the description's
// path, tried one at a time on disk, and the string operations behind them.
#include "devicelib/mi_strings.h"
#include "temp_folder.h"
#include "test_camera.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Fixture that gives each test a temporary home with the sensor_data and apps_data folders and a
// camera described by ABC-REV2-DEV.sdat. Tests change the description, the part rules or the files
// on disk, then read the chosen name through answer().
class PresetName : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cam = make_test_camera();
        // Zeroed memory makes every text field of the record an empty string until describe() or a
        // test fills it.
        cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
        std::filesystem::create_directories(home.path() + "/sensor_data");
        std::filesystem::create_directories(home.path() + "/apps_data");
        describe(home.path() + "/sensor_data/ABC-REV2-DEV.sdat", "ABC", "X1234567890");
        strcpy(cam->sensor->version_name, "ES3");
    }
    void TearDown() override
    {
        // The fixture allocated this record itself, so it frees it before the camera goes. A test
        // may already have freed it and left null, which free() accepts.
        free(cam->sensor);
        cam->sensor = nullptr;
        free_test_camera(cam);
    }
    void describe(const std::string &file, const char *name, const char *partNumber)
    {
        strcpy(cam->sensor->file_name, file.c_str());
        strcpy(cam->sensor->sensor_name, name);
        strcpy(cam->sensor->part_number, partNumber);
    }
    // Appends one part rule. A non-empty regName makes the rule conditional, and such a rule
    // yields no candidate names.
    void addRule(const char *number, const char *regName = "")
    {
        mi_part_rule_t &r = cam->context->partRules[cam->context->numPartRules++];
        strcpy(r.number, number);
        strcpy(r.regName, regName);
    }
    std::string answer()
    {
        char buffer[512];
        EXPECT_EQ(mi_DefaultIniFile(cam, buffer, sizeof buffer), 0);
        return buffer;
    }
    std::string apps(const std::string &name) const { return home.path() + "/apps_data/" + name; }

    TempFolder home;
    _mi_camera_t *cam = nullptr;
};

TEST_F(PresetName, CandidatesAreTriedInOrder)
{
    addRule("COND", "SOME_REG");
    addRule("R98765432109");
    // ABC-REV2-DEV.sdat gives the first name, and the second drops -DEV. The part number
    // X1234567890 follows with the revision suffix, whole and then cut to X1234567, and the
    // unconditional rule's number goes the same way. Names ending in the version name ES3 come
    // last. COND appears nowhere because its rule has a regName.
    const char *const order[] = {
        "ABC-REV2-DEV.ini",  "ABC-REV2.ini",     "X1234567890-REV2.ini", "X1234567-REV2.ini",
        "R98765432109-REV2.ini", "R9876543-REV2.ini", "X1234567890-ES3.ini",  "R98765432109-ES3.ini",
    };
    EXPECT_EQ(answer(), apps("ABC-REV2.ini")) << "nothing on disk: the shortened first candidate";
    // Each candidate alone is the answer; with every later one present too,
    // it still wins.
    for (int i = 7; i >= 0; --i) {
        // Files pile up as i falls, so at i = 3 candidates 3 to 7 all exist and 3 must win.
        // Counting upwards would leave candidate 0 on disk and hide the others.
        home.write("apps_data/" + std::string(order[i]));
        EXPECT_EQ(answer(), apps(order[i])) << "candidate " << i;
    }
}

TEST_F(PresetName, ConditionalRulesAreNotTried)
{
    addRule("COND", "SOME_REG");
    // This file would be found if the conditional rule were tried, so the fallback answer shows
    // that it was skipped.
    home.write("apps_data/COND-REV2.ini");
    EXPECT_EQ(answer(), apps("ABC-REV2.ini"));
}

TEST_F(PresetName, EightCharacterPartNumberIsTriedWhole)
{
    strcpy(cam->sensor->part_number, "P2345678");
    home.write("apps_data/P2345678-REV2.ini");
    EXPECT_EQ(answer(), apps("P2345678-REV2.ini"));
    // Nine characters now: P23456789-REV2.ini is not on disk, so the cut form P2345678 finds the
    // file written above.
    strcpy(cam->sensor->part_number, "P23456789");
    EXPECT_EQ(answer(), apps("P2345678-REV2.ini")) << "a longer one is also tried cut to 8 characters";
}

TEST_F(PresetName, EmptySensorNameSkipsPartNumbers)
{
    cam->sensor->sensor_name[0] = 0;
    home.write("apps_data/X1234567890-REV2.ini");
    EXPECT_EQ(answer(), apps("ABC-REV2.ini"));
}

TEST_F(PresetName, DescriptionOutsideSensorData)
{
    // With no sensor_data folder in the path there is no apps_data to switch to, so the preset is
    // named beside the description.
    describe(home.path() + "/x.xsdat", "X", "");
    EXPECT_EQ(answer(), home.path() + "/x.ini");
}

TEST_F(PresetName, ImageFileCamera)
{
    // The three checks build up the order: shot.ini is the fallback when nothing exists,
    // shot_info.txt is taken when it is the only file, and shot.ini wins once both exist.
    describe(home.path() + "/shot.raw", "", "");
    EXPECT_EQ(answer(), home.path() + "/shot.ini");
    home.write("shot_info.txt");
    EXPECT_EQ(answer(), home.path() + "/shot_info.txt");
    home.write("shot.ini");
    EXPECT_EQ(answer(), home.path() + "/shot.ini");
}

// The data home's presets serve an image that has none beside it, before
// its side file.
TEST_F(PresetName, ImageFileCameraFindsItsPresetInTheDataHome)
{
    // Pointing the data home at the temporary folder makes its apps_data the one that apps()
    // names.
    setenv("MI_HOME", home.path().c_str(), 1);
    std::filesystem::create_directories(home.path() + "/images");
    describe(home.path() + "/images/demo.raw", "", "");
    home.write("images/demo_info.txt");
    home.write("apps_data/demo.ini");
    EXPECT_EQ(answer(), apps("demo.ini"));
    home.write("images/demo.ini");
    EXPECT_EQ(answer(), home.path() + "/images/demo.ini") << "a preset beside the image wins";
    // The environment belongs to the whole process, so the variable must not reach later tests.
    // Failed EXPECT checks do not leave the test early, so this line still runs.
    unsetenv("MI_HOME");
}

TEST_F(PresetName, BufferIsAlwaysTerminated)
{
    std::string full = apps("ABC-REV2.ini");
    char small[8];
    // Filling with 'z' ensures that a terminator found later was written by the call.
    memset(small, 'z', sizeof small);
    ASSERT_EQ(mi_DefaultIniFile(cam, small, sizeof small), 0);
    // Eight bytes hold seven characters and the terminator. A cut answer still counts as success,
    // while a null buffer or a size of zero answers 1.
    EXPECT_EQ(std::string(small), full.substr(0, 7));
    EXPECT_EQ(mi_DefaultIniFile(cam, nullptr, 8), 1);
    EXPECT_EQ(mi_DefaultIniFile(cam, small, 0), 1);
}

TEST_F(PresetName, NameBeyondTheWorkingBufferWritesNothing)
{
    // Every field fits its record, but folder, part number and version name
    // together do not fit a path.
    std::string folder = home.path() + "/" + std::string(150, 'f') + "/sensor_data/";
    // The folder name, part number and version name alone come to 150 + 200 + 200 = 550
    // characters.
    describe(folder + "ABC-REV2.sdat", "ABC", std::string(200, 'P').c_str());
    strcpy(cam->sensor->version_name, std::string(200, 'V').c_str());
    char buffer[600] = "untouched";
    EXPECT_EQ(mi_DefaultIniFile(cam, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "untouched");
    free(cam->sensor);
    // A camera without a sensor record must also answer 1. The null pointer keeps TearDown from
    // freeing the record twice.
    cam->sensor = nullptr;
    EXPECT_EQ(mi_DefaultIniFile(cam, buffer, sizeof buffer), 1);
}

// ---- string operations -------------------------------------------------------------------

TEST(StringOps, Trim)
{
    char text[] = "  a b \t";
    EXPECT_STREQ(_StringTrim(text), "a b");
    char blanks[] = "   ";
    EXPECT_STREQ(_StringTrim(blanks), "");
}

TEST(StringOps, Replace)
{
    char out[64];
    // The result is 1 when something was replaced and 0 otherwise. Without a match, or with an
    // empty search text, the output still receives a copy of the input.
    EXPECT_EQ(_ReplaceString("a.sdat.sdat", out, ".sdat", ".ini"), 1);
    EXPECT_STREQ(out, "a.ini.sdat") << "the first occurrence only";
    EXPECT_EQ(_ReplaceString("abc", out, "", "x"), 0);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(_ReplaceString("abc", out, "z", "x"), 0);
    EXPECT_STREQ(out, "abc");
    // Source and destination may be the same buffer, at least when the replacement is shorter, as
    // here.
    char inPlace[64] = "ABC-DEV.ini";
    EXPECT_EQ(_ReplaceString(inPlace, inPlace, "-DEV.", "."), 1);
    EXPECT_STREQ(inPlace, "ABC.ini");
}

TEST(StringOps, LeftAndRight)
{
    char out[16];
    _LeftString("abcdef", out, 3);
    EXPECT_STREQ(out, "abc");
    _LeftString("ab", out, 5);
    EXPECT_STREQ(out, "ab");
    // The number is a start offset, not a length: offset 4 of "abcdef" leaves "ef".
    _RightString("abcdef", out, 4);
    EXPECT_STREQ(out, "ef");
    _RightString("abc", out, 7);
    EXPECT_STREQ(out, "") << "past the end: nothing";
}

} // namespace
