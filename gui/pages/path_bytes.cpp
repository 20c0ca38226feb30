#include "path_bytes.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// The entry of a folder whose name Qt shows as the given text. Empty when
// no single entry fits.
QByteArray entry_shown_as(const QByteArray &folder, const QString &text)
{
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return {};
    QByteArray found;
    int matches = 0;
    while (const dirent *entry = readdir(dir))
        if (QFile::decodeName(entry->d_name) == text && ++matches == 1)
            found = entry->d_name;
    closedir(dir);
    return matches == 1 ? found : QByteArray();
}

} // namespace

QByteArray PathBytes(const QString &path)
{
    const QByteArray whole = QFile::encodeName(path);
    struct stat st;
    if (whole.isEmpty() || lstat(whole.constData(), &st) == 0)
        return whole;
    const QStringList parts = path.split('/');
    QByteArray built;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray folder = i == 0 ? QByteArray(".") : built.isEmpty() ? QByteArray("/") : built;
        const QByteArray head = i == 0 ? QByteArray() : built + "/";
        QByteArray next = head + QFile::encodeName(parts[i]);
        if (!parts[i].isEmpty() && lstat(next.constData(), &st) != 0) {
            const QByteArray spelt = entry_shown_as(folder, parts[i]);
            if (!spelt.isEmpty())
                next = head + spelt;
        }
        built = next;
    }
    return built;
}

// Absolute and cleaned as QDir::cleanPath cleans text: no empty or "."
// parts, and ".." taking back the part before it.
QUrl LocalFileUrl(const QByteArray &path)
{
    QByteArray absolute = path;
    if (!path.startsWith('/')) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            absolute = QByteArray(cwd) + "/" + path;
    }
    QList<QByteArray> kept;
    for (const QByteArray &part : absolute.split('/')) {
        if (part == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (!part.isEmpty() && part != ".") {
            kept.append(part);
        }
    }
    const QByteArray cleaned = "/" + kept.join('/');
    return QUrl::fromEncoded("file://" + cleaned.toPercentEncoding("/"), QUrl::StrictMode);
}
