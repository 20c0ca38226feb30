#include "datahome.h"

#include "devicelib/mi_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("VistrelX", text);
}

bool holds_descriptions(const QString &home)
{
    const QDir folder(home + "/sensor_data");
    return !folder.entryList({"*.sdat", "*.xsdat"}, QDir::Files | QDir::Readable).isEmpty();
}

} // namespace

QString shownFolder(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
}

// MI_HOME_DEV, when set, is the one the device library takes.
QString dataHomeWarning()
{
    const char *name = qEnvironmentVariableIsEmpty("MI_HOME_DEV") ? "MI_HOME" : "MI_HOME_DEV";
    const QString variable = QString::fromLatin1(name);
    const QString fallback = shownFolder(QString::fromLocal8Bit(mi_Home()));
    if (!qEnvironmentVariableIsSet(name))
        return tr("%1 is not set: sensor descriptions, presets and board files are looked for in \"%2\".")
            .arg(variable, fallback);
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        return tr("%1 is empty: sensor descriptions, presets and board files are looked for in \"%2\".")
            .arg(variable, fallback);
    const QFileInfo home(value);
    const QString path = shownFolder(value);
    if (!home.exists())
        return tr("%1 names \"%2\", which does not exist: no sensor descriptions, presets or board files will be "
                  "found there.")
            .arg(variable, path);
    if (!home.isDir())
        return tr("%1 names \"%2\", which is a file, not a folder: no sensor descriptions, presets or board files "
                  "will be found there.")
            .arg(variable, path);
    if (!holds_descriptions(value))
        return tr("%1 names \"%2\", which holds no sensor descriptions (no *.sdat or *.xsdat file in its "
                  "sensor_data folder): no board's sensor can be identified.")
            .arg(variable, path);
    return {};
}
