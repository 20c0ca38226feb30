/*
 * Checks the data home that the environment names and words a warning for the first problem found,
 * or returns an empty string when there is none. The checks run from the variable itself to the
 * folder and then its contents, each relying on the one before. Files are tested by the variable's
 * raw bytes; decoded text serves only for the messages.
 */
#include "datahome.h"

#include "devicelib/mi_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("VistrelX", text);
}

// Only the lowered copy is matched, so "A.SDAT" counts, while the file is opened to the tests
// under its real spelling. stat() follows links, so a link to a regular file counts too.
bool readable_description(const QByteArray &file)
{
    const QByteArray name = file.toLower();
    struct stat st;
    return (name.endsWith(".sdat") || name.endsWith(".xsdat")) && stat(file.constData(), &st) == 0 &&
           S_ISREG(st.st_mode) && access(file.constData(), R_OK) == 0;
}

// By the home's bytes: a name that is not UTF-8 has no text that names it.
bool holds_descriptions(const QByteArray &home)
{
    const QByteArray folder = home + "/sensor_data";
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return false;
    bool found = false;
    for (const dirent *entry = readdir(dir); entry && !found; entry = readdir(dir))
        found = readable_description(folder + "/" + entry->d_name);
    closedir(dir);
    return found;
}

} // namespace

QString shownFolder(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
}

// MI_HOME_DEV, when set, is the one the device library takes.
QString dataHomeWarning()
{
    // An empty MI_HOME_DEV is treated like an unset one, and MI_HOME is then examined instead.
    const char *name = qEnvironmentVariableIsEmpty("MI_HOME_DEV") ? "MI_HOME" : "MI_HOME_DEV";
    const QString variable = QString::fromLatin1(name);
    const QString fallback = shownFolder(QString::fromLocal8Bit(mi_Home()));
    if (!qEnvironmentVariableIsSet(name))
        return tr("%1 is not set: sensor descriptions, presets and board files are looked for in \"%2\".")
            .arg(variable, fallback);
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        return tr("%1 is empty: sensor descriptions, presets and board files are looked for in \"%2\".")
            .arg(variable, fallback);
    struct stat home;
    const QString path = shownFolder(QFile::decodeName(value));
    if (stat(value.constData(), &home) != 0)
        return tr("%1 names \"%2\", which does not exist: no sensor descriptions, presets or board files will be "
                  "found there.")
            .arg(variable, path);
    if (!S_ISDIR(home.st_mode))
        return tr("%1 names \"%2\", which is a file, not a folder: no sensor descriptions, presets or board files "
                  "will be found there.")
            .arg(variable, path);
    // One readable description is enough; a missing or unreadable sensor_data folder gives the
    // same warning as an empty one.
    if (!holds_descriptions(value))
        return tr("%1 names \"%2\", which holds no sensor descriptions (no *.sdat or *.xsdat file in its "
                  "sensor_data folder): no board's sensor can be identified.")
            .arg(variable, path);
    return {};
}
