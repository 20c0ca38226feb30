// The options store: table look-ups, defaults, sensor groups and text.
#include "app/options.h"
#include "app_rig.h"
#include "modal_script.h"

#include <QMessageBox>

#include <fstream>
#include <ostream>
#include <set>
#include <string>

namespace {

// Tests that store settings or probe cameras build on this fixture; those that only read the
// tables do without it.
class OptionsTest : public ::testing::Test {
  protected:
    void SetUp() override { app_rig::application(); }
    // A test body's locals are destroyed before this runs, so the CApBase objects a test declares
    // are gone by the time of the clean-up.
    void TearDown() override { CApBase::Cleanup(); }
};

// An id of -1 marks a key the look-up must not find.
struct KeyCase {
    const char *key;
    int id;
};

// GoogleTest finds this by the argument's type and names a failing case by its key.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << '"' << c.key << '"';
}

class OptionKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(OptionKeys, KeyFindsItsIdIgnoringCase)
{
    // "Unknown Option" must give -1 although FindOption answers that very text for an id without a
    // row: 125 gives "Unknown Option", which gives -1, not 125.
    EXPECT_EQ(COptions::FindOption(GetParam().key), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Table, OptionKeys,
                         ::testing::Values(KeyCase{"probe at startup", 186}, KeyCase{"Sensor Name", 207},
                                           KeyCase{"JPEG QUALITY (1-100)", 227}, KeyCase{"Not An Option", -1},
                                           KeyCase{"Unknown Option", -1}));

TEST(OptionTables, IdsAndKeysAreUniqueAcrossBothTables)
{
    EXPECT_EQ(g_OptionsCount, 196);
    EXPECT_EQ(g_StringOptionsCount, 52);
    // A duplicate collapses in a set, so one repeated id or key leaves fewer than 196 + 52 = 248
    // entries.
    std::set<int> ids;
    std::set<std::string> keys;
    for (int i = 0; i < g_OptionsCount; ++i) {
        ids.insert(g_Options[i].id);
        // Keys are compared in lower case because the look-up ignores case: two keys differing
        // only in case would be one key to it.
        keys.insert(QString(g_Options[i].key).toLower().toStdString());
    }
    for (int i = 0; i < g_StringOptionsCount; ++i) {
        ids.insert(g_StringOptions[i].id);
        keys.insert(QString(g_StringOptions[i].key).toLower().toStdString());
    }
    EXPECT_EQ(ids.size(), 248u);
    EXPECT_EQ(keys.size(), 248u);
    // The numbering has gaps at 125 and 171; the tests below use these as ids without a row, so
    // giving either one a row breaks them.
    EXPECT_EQ(ids.count(125), 0u);
    EXPECT_EQ(ids.count(171), 0u);
}

TEST(OptionTables, IdWithoutRowIsUnknownOption)
{
    EXPECT_STREQ(COptions::FindOption(static_cast<TOptionID>(125)), "Unknown Option");
    // -1 is what the look-up by key returns on failure, so passing that result back in must give
    // the placeholder text.
    EXPECT_STREQ(COptions::FindOption(static_cast<TOptionID>(-1)), "Unknown Option");
    EXPECT_STREQ(COptions::FindOption(static_cast<TOptionID>(211)), "Last Image File");
    EXPECT_EQ(COptions::FindOptionDefaultInt(static_cast<TOptionID>(125)), 0);
    EXPECT_FALSE(COptions::FindOptionDefaultBool(static_cast<TOptionID>(171)));
}

TEST_F(OptionsTest, EmptyStoreAnswersTheTableDefaults)
{
    COptions options;
    EXPECT_EQ(options.GetInt(OPT_PROBE_AT_STARTUP), 1);
    EXPECT_EQ(options.GetInt(OPT_JPEG_QUALITY), -1);
    EXPECT_TRUE(options.GetBool(OPT_USER_TOOLBAR_SHOW));
    EXPECT_EQ(options.GetInt("RAM Capture MB", 5), 5) << "the caller's default, not the table's";
    EXPECT_EQ(options.GetStr(OPT_STARTUP_DEFAULTS, "none"), "none");
}

TEST_F(OptionsTest, ValueWrittenByOneAccessorReadsWithAnother)
{
    COptions options;
    // 7 rather than 1 shows that a number other than 1 also reads as true.
    options.SetInt(OPT_PLAY_ON_START, 7);
    EXPECT_TRUE(options.GetBool(OPT_PLAY_ON_START));
    options.SetInt(OPT_PLAY_ON_START, 0);
    EXPECT_FALSE(options.GetBool(OPT_PLAY_ON_START));
    options.SetBool(OPT_PLAY_ON_START, true);
    EXPECT_EQ(options.GetInt(OPT_PLAY_ON_START), 1) << "a truth value reads as a number too";
    // Written as text under the key and read as a number under the id, so this checks both the
    // conversion and that the two name one entry.
    options.SetStr("Script Timeout", "12");
    EXPECT_EQ(options.GetInt(static_cast<TOptionID>(242)), 12);
    options.SetInt(static_cast<TOptionID>(125), 3);
    EXPECT_EQ(options.GetInt("Unknown Option", 0), 3) << "an id without a row stores under that key";
}

TEST_F(OptionsTest, NonAsciiPathRoundTripsAsUtf8)
{
    const char *path = "/home/jürgen/Müller/nv.sdat";
    {
        // The writing object ends with this block, so the value is read back through a fresh
        // COptions and not from the one that set it.
        COptions options;
        options.SetStr(OPT_LAST_SENSOR_FILE_1, path);
    }
    COptions options;
    EXPECT_EQ(options.GetStr(OPT_LAST_SENSOR_FILE_1, ""), path);
    EXPECT_EQ(options.GetStr("No Such Path", "/tmp/Ünïcode"), "/tmp/Ünïcode");
}

TEST_F(OptionsTest, CamerasOfOneSensorShareItsGroup)
{
    ASSERT_EQ(CApBase::DeviceProbe(app_rig::demo_image().c_str()), 0);
    CApBase first(0), second(0);
    const std::string name = first.m_pCamera->sensor->sensor_name;
    ASSERT_FALSE(name.empty());
    {
        COptions options(&first);
        EXPECT_STREQ(options.group(), name.c_str());
        // With nothing stored this option reads 1, so storing 0 tells a value found in the group
        // from a mere default.
        options.SetInt(OPT_PLAY_ON_START, 0);
    }
    COptions shared(&second);
    EXPECT_EQ(shared.GetInt(OPT_PLAY_ON_START), 0);
    COptions top;
    EXPECT_EQ(top.GetInt(OPT_PLAY_ON_START), 1) << "the program-wide value is untouched";
}

TEST_F(OptionsTest, CameraWithoutDescriptionReadsTopLevel)
{
    ASSERT_EQ(CApBase::DeviceProbe(app_rig::demo_image().c_str()), 0);
    // The probe gives no camera at index 7, which leaves m_pCamera null; the options then have no
    // sensor name to take a group from.
    CApBase unbound(7);
    ASSERT_EQ(unbound.m_pCamera, nullptr);
    {
        COptions top;
        top.SetInt(OPT_PLAY_ON_START, 0);
    }
    COptions options(&unbound);
    EXPECT_EQ(options.group(), nullptr);
    EXPECT_EQ(options.GetInt(OPT_PLAY_ON_START), 0);
}

// The settings store moved where it cannot be written: under a file, which
// no folder can be made in, whoever runs the test.
class UnwritableSettings : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        const QString file = QSettings().fileName();
        // Cuts the last two parts of the path, organisation folder and file name, to get back the
        // folder setPath takes: "/x/Norvane Imaging/VistrelX.conf" gives "/x".
        home = file.left(file.lastIndexOf('/', file.lastIndexOf('/') - 1));
        std::ofstream((dir.path() + "/file").toStdString()) << "a file, not a folder";
        // The path holds for the whole process and only for QSettings objects made after this
        // call, so the old one had to be read first.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/file/config");
    }
    void TearDown() override
    {
        // Put back before the base class tears down; otherwise later tests would go on using a
        // path under this test's temporary folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home);
        WindowTest::TearDown();
    }
    // Answers the next message box and keeps its text.
    ModalScript::Step keep(std::vector<std::string> &told)
    {
        // The list is captured by reference, so it must outlive the script; the tests declare it
        // first for that reason.
        return [&told](QWidget *box) {
            told.push_back((box->objectName() + ": " + static_cast<QMessageBox *>(box)->text()).toStdString());
            static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
        };
    }
    std::string expected() const
    {
        return "SettingsNotSaved: The settings could not be saved to \"" + dir.path().toStdString() +
               "/file/config/Norvane Imaging/VistrelX.conf\": the file or its folder cannot be written. Options "
               "changed in this session will not be kept.";
    }
    QTemporaryDir dir;
    QString home;
};

TEST_F(UnwritableSettings, AreToldOnceHoweverManyWritesFail)
{
    std::vector<std::string> told;
    // One step more than the messages expected: a second message would be answered and kept, and
    // then fail the comparison.
    ModalScript script({keep(told), keep(told)});
    for (int i = 0; i < 3; ++i) {
        COptions options;
        options.SetInt(OPT_TOOLBAR_LABELS, i);
        window->onUpdateUi();
    }
    EXPECT_EQ(told, std::vector<std::string>{expected()});
}

// A store that could be written again between two failures fails anew:
// the second failure is told as well.
TEST_F(UnwritableSettings, AreToldAgainForAFailureAfterTheStoreWasWritten)
{
    std::vector<std::string> told;
    ModalScript script({keep(told), keep(told), keep(told)});
    // The first round fails and is told, the second writes and tells nothing, the third fails and
    // is told again: two messages from three rounds.
    for (bool writable : {false, true, false}) {
        // The same store made writable, then not again: a folder, then a
        // file, in the way.
        QDir(dir.path() + "/file").removeRecursively();
        // The path is a folder after a writable round and a file otherwise; each of the two
        // removals handles one kind, so the name is free either way.
        QFile::remove(dir.path() + "/file");
        if (writable)
            ASSERT_TRUE(QDir(dir.path()).mkdir("file"));
        else
            std::ofstream((dir.path() + "/file").toStdString()) << "a file, not a folder";
        {
            COptions options;
            options.SetInt(OPT_TOOLBAR_LABELS, writable);
        }
        window->onUpdateUi();
    }
    EXPECT_EQ(told, std::vector<std::string>(2, expected()));
}

TEST_F(UnwritableSettings, AreToldWhenTheWindowCloses)
{
    std::vector<std::string> told;
    ModalScript script({keep(told), keep(told)});
    // The test stores nothing itself and never calls onUpdateUi, so closing has to bring up the
    // message on its own.
    window->close();
    EXPECT_EQ(told, std::vector<std::string>{expected()});
}

} // namespace
