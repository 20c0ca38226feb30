// A path kept in the settings store is the bytes the user chose: a file or
// folder name that is not UTF-8, or one far from ASCII, or a long one, comes
// back after a restart as it was, and the next still goes into that folder
// and nowhere else. UTF-8 stays text in the store, as it always was.
#include "app/options.h"
#include "demo_board_rig.h"
#include "colorpipe/capture.h"
#include "live_rig.h"
#include "modal_script.h"
#include "scripting/vistrel_bridge.h"

#include <QTemporaryDir>

#include <algorithm>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct StoredName {
    const char *name;
    std::string folder; // under a fresh temporary folder, one level or more
    bool utf8;
};

void PrintTo(const StoredName &c, std::ostream *os)
{
    *os << c.name;
}

std::string long_name()
{
    std::string part;
    for (int i = 0; i < 60; ++i)
        part += "d\xC3\xA9"; // 180 bytes of "dé"
    return part + "/" + part + "\xE9" + "/" + std::string(200, 'x');
}

const StoredName kNames[] = {
    {"Latin1", "caf\xE9 na\xEFve", false},
    {"InvalidUtf8", "bad\xC3\x28 seq\xFF\xFE end\x80", false},
    {"FourByteUtf8", "pic \xF0\x9F\x93\xB7 \xF0\x90\x8D\x88", true},
    {"LongMixed", long_name(), false},
    {"PlainUtf8", "Gr\xC3\xBC\xC3\x9F" "e \xC4\xB0stanbul", true},
};

// Every entry under the folder, as bytes relative to it.
std::vector<std::string> entries(const std::string &root)
{
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(root))
        found.push_back(fs::relative(e.path(), root).string());
    return found;
}

class StoredPaths : public WindowTest, public ::testing::WithParamInterface<StoredName> {
  protected:
    std::string made(const QTemporaryDir &root)
    {
        const std::string folder = root.path().toStdString() + "/" + GetParam().folder;
        fs::create_directories(folder);
        EXPECT_TRUE(fs::is_directory(folder));
        return folder;
    }
    void restart()
    {
        window->close();
        delete window;
        CApBase::Cleanup();
        window = VistrelX::instance();
        ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    }
};

} // namespace

TEST_P(StoredPaths, TheStoreGivesBackTheBytesAndKeepsUtf8AsText)
{
    const std::string path = "/tmp/" + GetParam().folder + "/file.ini";
    COptions("NV-Paths").SetStr("Last Ini File", path.c_str());
    COptions options("NV-Paths");
    EXPECT_EQ(options.GetStr("Last Ini File", ""), path);
    EXPECT_EQ(options.GetStr("Absent Key", path.c_str()), path) << "a default is handed back whole too";
    if (GetParam().utf8) {
        EXPECT_EQ(options.value("Last Ini File").toString(), QString::fromUtf8(path));
    }
}

TEST_P(StoredPaths, CaptureFolderComesBackAfterARestartAndTakesTheNextStill)
{
    QTemporaryDir root;
    const std::string folder = made(root);
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    window->captureObject()->m_strCaptureFile = folder + "/shot";
    ASSERT_NO_FATAL_FAILURE(restart());
    CCapture *capture = window->captureObject();
    ASSERT_EQ(std::string(capture->m_strCaptureFile.c_str()), folder + "/shot");

    CColorPipe *pipe = window->camera()->m_pColorPipe;
    pipe->SetState(SAVE_RAW, 1);
    std::vector<std::string> before = entries(root.path().toStdString());
    ASSERT_NO_FATAL_FAILURE(app_rig::take_one_still(window, capture));
    std::vector<std::string> added;
    for (const std::string &e : entries(root.path().toStdString()))
        if (std::find(before.begin(), before.end(), e) == before.end())
            added.push_back(e);
    ASSERT_FALSE(added.empty()) << "no file was saved";
    for (const std::string &e : added)
        EXPECT_EQ(fs::path(root.path().toStdString() + "/" + e).parent_path().string(), folder)
            << "a still went to " << e;
}

TEST_P(StoredPaths, ScriptsSetAndReadTheBytes)
{
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    const std::string file = "/tmp/" + GetParam().folder + "/shot";
    for (const char *key : {"Capture File", "Last Image File", "My Own Path"}) {
        g_vistrelBridge.com_SetOptionStr(key, file.c_str());
        std::string read;
        g_vistrelBridge.com_GetOptionStr(key, read, "");
        EXPECT_EQ(read, file) << key;
    }
    EXPECT_EQ(std::string(window->captureObject()->m_strCaptureFile.c_str()), file);
}

// The image-file camera holds 255 characters of its path: a longer one is
// not a file it can open, so it is not offered again.
TEST_P(StoredPaths, LastImageFileIsOfferedAgainAndReopensAfterARestart)
{
    QTemporaryDir root;
    const std::string folder = made(root);
    const std::string image = folder + "/demo_bayer.raw";
    if (image.size() > 255)
        GTEST_SKIP() << "longer than the camera keeps";
    const std::string demo = app_rig::demo_image();
    fs::copy_file(demo, image);
    fs::copy_file(demo.substr(0, demo.size() - 4) + "_info.txt", folder + "/demo_bayer_info.txt");
    ASSERT_EQ(CApBase::DeviceProbe(image.c_str()), 0);
    {
        ModalScript script({press("pushButton_Cancel")});
        window->setProbeOutcome(0, false);
        window->onProbeFinished();
    }
    ASSERT_NE(window->camera(), nullptr);
    restart_and_reopen(window, image);
}

INSTANTIATE_TEST_SUITE_P(Names, StoredPaths, ::testing::ValuesIn(kNames),
                         [](const auto &info) { return std::string(info.param.name); });
