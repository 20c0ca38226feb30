// The program started on a data home in a folder whose name is not UTF-8
// (a Latin-1 "ä", the byte 0xE4), as a folder made under another locale or
// copied from another system is named: the home is found without a word,
// the board's raw sensor lists its presets, and a still saved into a folder
// of such a name that a script chose opens again through Re-Open after a
// restart; a home beside folders whose names show as the same text keeps
// its stills in it.
#include "demo_board_rig.h"
#include "scoped_env.h"
#include "temp_folder.h"

#include "app/datahome.h"
#include "app/options.h"
#include "gui/dialogs/presetsdlg.h"
#include "gui/pages/desktop_open.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<QUrl> gHandedToDesktop;

bool hand_to_desktop(const QUrl &url)
{
    gHandedToDesktop.push_back(url);
    return true;
}

// The demo data home's folders, and the board's plug-in, linked into a home
// whose own folder's name holds the byte 0xE4.
class Latin1Home : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        home = root.path() + "/latin1-\xE4rger/demo_home";
        fs::create_directories(home + "/Plugins");
        for (const char *sub : {"sensor_data", "apps_data", "board_data"})
            fs::create_directory_symlink(std::string(VISTREL_DEMO_DATA) + "/" + sub, home + "/" + sub);
        fs::create_symlink(VISTREL_DEMOBOARD, home + "/Plugins/demoboard.so");
        setenv("MI_HOME", home.c_str(), 1);
        gHandedToDesktop.clear();
        SetDesktopOpener(hand_to_desktop);
    }
    void TearDown() override
    {
        SetDesktopOpener(nullptr);
        WindowTest::TearDown();
    }
    // The probe of every transport, as at start: the board's raw sensor is
    // chosen, and the wizard's list is kept before it is cancelled.
    void startTheRawSensor()
    {
        ModalScript script({[](QWidget *choice) {
                                int row = 0;
                                while (row < CApBase::m_nNumCameras &&
                                       std::string(CApBase::m_pCameras[row]->sensor->sensor_name) != "NV1890")
                                    ++row;
                                choice->findChild<QListWidget *>("listWidget_Cameras")->setCurrentRow(row);
                                press("pushButton_Ok")(choice);
                            },
                            [this](QWidget *wizard) {
                                auto *sections = wizard->findChild<QComboBox *>("comboBox_DefaultSection");
                                for (int i = 0; i < sections->count(); ++i)
                                    wizardSections << sections->itemText(i);
                                press("pushButton_Cancel")(wizard);
                            }});
        window->onProbeForDevices();
        ASSERT_TRUE(app_rig::wait_until([&] { return window->camera() != nullptr; }, 60000));
        ASSERT_EQ(script.seen, (std::vector<std::string>{"CameraChoice", "StartupWizDlg"}));
        ASSERT_STREQ(window->camera()->m_pCamera->sensor->sensor_name, "NV1890");
    }
    // One still saved as a BMP alone; *saved lists the folder's files after.
    void takeABmpStill(CCapture *capture, const std::string &folder, std::vector<std::string> *saved)
    {
        CColorPipe *pipe = window->camera()->m_pColorPipe;
        for (TState save : {SAVE_RAW, SAVE_TXT, SAVE_PNG, SAVE_JPEG, SAVE_DNG, SAVE_RAW_PNG})
            pipe->SetState(save, 0);
        pipe->SetState(SAVE_24BPP_BMP, 1);
        ASSERT_NO_FATAL_FAILURE(app_rig::take_one_still(window, capture));
        for (const auto &entry : fs::directory_iterator(folder))
            saved->push_back(entry.path().string());
    }
    TempFolder root;
    std::string home;
    QStringList wizardSections;
};

QStringList listed(const PresetsDlg &presets)
{
    QStringList names;
    for (int i = 0; i < presets.sectionList()->count(); ++i)
        names << presets.sectionList()->item(i)->text();
    return names;
}

} // namespace

TEST_F(Latin1Home, IsFoundWithoutAWordAndTheBoardListsItsPresets)
{
    EXPECT_EQ(dataHomeWarning().toStdString(), "");
    ASSERT_NO_FATAL_FAILURE(startTheRawSensor());
    auto *presets = window->findChild<PresetsDlg *>();
    ASSERT_NE(presets, nullptr);
    const std::string file = home + "/apps_data/NV1890-demo.ini";
    EXPECT_EQ(presets->iniFile().toStdString(), file);
    const QStringList sections = {"Demo Initialization", "Long Exposure", "Short Exposure", "Colour Bars"};
    EXPECT_EQ(listed(*presets).mid(0, 4).join(", ").toStdString(), sections.join(", ").toStdString());
    EXPECT_EQ(wizardSections.mid(0, 4).join(", ").toStdString(), sections.join(", ").toStdString());
    {
        ModalScript boxes({answer_box()});
        presets->findChild<QPushButton *>("pushButton_Edit")->click();
        EXPECT_EQ(boxes.seen, std::vector<std::string>{});
    }
    ASSERT_EQ(gHandedToDesktop.size(), 1u) << "the file was not handed to the desktop";
    EXPECT_EQ(gHandedToDesktop[0].toEncoded().toStdString(),
              "file://" + QByteArray::fromStdString(file).toPercentEncoding("/").toStdString());
}

TEST_F(Latin1Home, AStillSavedWhereAScriptSaidReopensAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(startTheRawSensor());
    const std::string folder = root.path() + "/stills-\xE4";
    fs::create_directory(folder);
    // The script names the folder as Python's own file functions give it,
    // and prints it.
    ASSERT_NO_FATAL_FAILURE(app_rig::run_script(*window, "root = b'" + root.path() + "'"));
    ASSERT_NO_FATAL_FAILURE(app_rig::run_script(*window, "import os, vistrel\n"
                                                         "p = os.fsdecode(root + b'/stills-\\xe4/shot')\n"
                                                         "vistrel.setoption_str('Capture File', p)\n"
                                                         "assert vistrel.getoption_str('Capture File') == p\n"
                                                         "print(p)\n"));
    CCapture *capture = window->captureObject();
    ASSERT_EQ(std::string(capture->m_strCaptureFile.c_str()), folder + "/shot");
    std::vector<std::string> saved;
    ASSERT_NO_FATAL_FAILURE(takeABmpStill(capture, folder, &saved));
    ASSERT_EQ(saved.size(), 1u);
    const std::string still = saved[0];
    EXPECT_EQ(still.rfind(folder + "/shot", 0), 0u) << still;

    {
        ModalScript script({press("pushButton_Cancel")});
        window->probePath(QByteArray::fromStdString(still));
    }
    ASSERT_NE(window->camera(), nullptr);
    ASSERT_NO_FATAL_FAILURE(restart_and_reopen(window, still));
    EXPECT_EQ(window->camera()->m_pCamera->transport_type, 0x10u) << "the image-file camera plays it";
}

namespace {

// Folders beside the home whose names show as the same text.
struct HomeBesideCase {
    const char *name;
    std::vector<std::string> beside;
};

void PrintTo(const HomeBesideCase &c, std::ostream *os)
{
    *os << c.name;
}

class Latin1HomeBeside : public Latin1Home, public ::testing::WithParamInterface<HomeBesideCase> {};

} // namespace

// A home folder of such a name: the still's default folder is made in it,
// not in a folder of another name beside it, whatever its neighbours are
// called, and the first still goes there.
TEST_P(Latin1HomeBeside, TheStillsDefaultFolderIsMadeInTheHome)
{
    const std::string user = root.path() + "/h\xE4me";
    fs::create_directory(user);
    for (const std::string &other : GetParam().beside)
        fs::create_directory(root.path() + "/" + other);
    delete window;
    const ScopedEnv home("HOME", user);
    window = VistrelX::instance();
    ASSERT_NO_FATAL_FAILURE(startTheRawSensor());
    CCapture *capture = window->captureObject();
    const std::string folder = user + "/Documents/Norvane Imaging";
    EXPECT_EQ(std::string(capture->m_strCaptureFile.c_str()), folder + "/capture");
    ASSERT_TRUE(fs::is_directory(folder));
    std::vector<std::string> made;
    for (const auto &entry : fs::directory_iterator(root.path()))
        made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    std::vector<std::string> expected = GetParam().beside;
    expected.insert(expected.end(), {"h\xE4me", "latin1-\xE4rger"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected) << "a folder was made beside the home";

    std::vector<std::string> saved;
    ASSERT_NO_FATAL_FAILURE(takeABmpStill(capture, folder, &saved));
    EXPECT_EQ(saved, std::vector<std::string>{folder + "/capture0000.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Neighbours, Latin1HomeBeside,
                         ::testing::Values(HomeBesideCase{"Alone", {}}, HomeBesideCase{"BesideAnother", {"h\xF6me"}},
                                           HomeBesideCase{"BesideAnotherAndTheReplacementsOwn",
                                                          {"h\xF6me", "h\xEF\xBF\xBDme"}}),
                         [](const auto &info) { return std::string(info.param.name); });
