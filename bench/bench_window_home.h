// The program's application object for a window benchmark: settings, home
// folder and data home in a temporary folder, never the user's own.
#pragma once

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

// `dataHome` is the data home the window probes; empty: "data" inside the
// temporary folder, which the caller fills.
inline QApplication *benchApplication(const QTemporaryDir &dir, const char *name, const QString &dataHome = {})
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QDir(dir.path()).mkpath("home");
    QDir(dir.path()).mkpath("data/sensor_data");
    qputenv("HOME", (dir.path() + "/home").toUtf8());
    qputenv("MI_HOME", (dataHome.isEmpty() ? dir.path() + "/data" : dataHome).toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    QApplication::setOrganizationName("Norvane Imaging");
    QApplication::setApplicationName("VistrelX");
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(name), nullptr};
    return new QApplication(argc, argv);
}
