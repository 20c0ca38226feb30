// The main window under test: offscreen, with a settings store of its own
// in a temporary folder, set before the application object exists.
#pragma once

#include "app/vistrelx.h"
#include "camera/apbase.h"
#include "devicelib/mi_errors.h"
#include "scripting/cpython.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace app_rig {

// Points the settings store at a fresh folder, and the home at an empty
// one inside it (no documents folder, so the window's default folders are
// made there, never in the user's own home); anew for each rig, so that
// what one test's window stores never reaches the next.
inline void use_temporary_settings()
{
    static std::unique_ptr<QTemporaryDir> dir;
    dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", dir->path().toUtf8());
    QDir(dir->path()).mkdir("home");
    qputenv("HOME", (dir->path() + "/home").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->path());
    QApplication::setOrganizationName("Norvane Imaging");
    QApplication::setApplicationName("VistrelX");
}

inline QApplication *application()
{
    static int argc = 1;
    static char name[] = "test_app";
    static char *argv[] = {name, nullptr};
    use_temporary_settings();
    if (!QApplication::instance())
        new QApplication(argc, argv);
    return static_cast<QApplication *>(QApplication::instance());
}

inline std::string demo_image()
{
    return std::string(VISTREL_DEMO_DATA) + "/images/demo_bayer.raw";
}

// A preset of one line, run by the camera object from a file in `folder`.
inline void run_preset_line(CApBase &camera, const QString &folder, const std::string &line)
{
    const QString path = folder + "/write.ini";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_GT(f.write(QByteArray("[Write]\n") + line.c_str() + "\n"), 0);
    f.close();
    ASSERT_EQ(camera.LoadIniPreset(path.toUtf8().constData(), "Write"), MI_INI_SUCCESS) << line;
}

// A script run by the window's interpreter.
inline void run_script(const VistrelX &window, const std::string &code)
{
    ASSERT_EQ(window.pythonHost()->RunSimpleString(code.c_str(), nullptr), 0) << code;
}

} // namespace app_rig

// A window per test; the camera slots are freed afterwards, and a data home
// the test named is forgotten.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *name : {"MI_HOME", "MI_HOME_DEV"})
            if (const char *value = getenv(name))
                homeVariables.emplace_back(name, value);
        app_rig::application();
        window = VistrelX::instance();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        delete window;
        CApBase::Cleanup();
        unsetenv("MI_HOME");
        unsetenv("MI_HOME_DEV");
        for (const auto &[name, value] : homeVariables)
            setenv(name, value.c_str(), 1);
    }
    VistrelX *window = nullptr;
    std::vector<std::pair<const char *, std::string>> homeVariables;
};
