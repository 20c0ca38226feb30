/*
 * Turns a path shown as text back into the bytes of the file system, and such bytes into a URL.
 * Decoding a name that is not valid in the locale's encoding loses bytes, so the text is matched
 * against the path held before and then against the folders on disk. Both functions work on bytes
 * from there on, so no name is decoded and encoded again.
 */
#include "path_bytes.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// The entries of a folder whose names Qt shows as the given text: how many,
// and one of them.
struct ShownAs {
    QByteArray entry;
    int count = 0;
};

ShownAs entries_shown_as(const QByteArray &folder, const QString &text)
{
    ShownAs shown;
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return shown;
    while (const dirent *entry = readdir(dir))
        if (QFile::decodeName(entry->d_name) == text) {
            shown.entry = entry->d_name;
            ++shown.count;
        }
    closedir(dir);
    return shown;
}

} // namespace

QByteArray PathBytes(const QString &path, const QByteArray &held, bool *named)
{
    if (named)
        *named = true;
    const QByteArray whole = QFile::encodeName(path);
    struct stat st;
    // With no held path, a name that exists as encoded is taken at once. With one, the parts are
    // compared first, as a held folder may merely look the same.
    if (whole.isEmpty() || (held.isEmpty() && lstat(whole.constData(), &st) == 0))
        return whole;
    const QStringList parts = path.split('/');
    const QList<QByteArray> heldParts = held.split('/');
    bool onHeld = !held.isEmpty();
    QByteArray built;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray folder = i == 0 ? QByteArray(".") : built.isEmpty() ? QByteArray("/") : built;
        const QByteArray head = i == 0 ? QByteArray() : built + "/";
        // Once a part differs, the rest is looked up on disk: from held "/x/y" and text "/x/z",
        // "x" keeps its bytes and "z" is searched for in "/x".
        onHeld = onHeld && i < heldParts.size() && QFile::decodeName(heldParts[i]) == parts[i];
        if (onHeld) {
            built = head + heldParts[i];
            continue;
        }
        QByteArray next = head + QFile::encodeName(parts[i]);
        if (!parts[i].isEmpty() && lstat(next.constData(), &st) != 0) {
            const ShownAs shown = entries_shown_as(folder, parts[i]);
            // One look-alike gives its bytes, none means a new name, and several leave the path
            // unnamed.
            if (shown.count == 1)
                next = head + shown.entry;
            else if (shown.count > 1 && named)
                *named = false;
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
            // A ".." at the root has nothing to take back and is dropped: "/../a" becomes "/a".
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (!part.isEmpty() && part != ".") {
            kept.append(part);
        }
    }
    const QByteArray cleaned = "/" + kept.join('/');
    // Percent-encoding all but the slashes keeps a "#" or an undecodable byte as part of the path.
    return QUrl::fromEncoded("file://" + cleaned.toPercentEncoding("/"), QUrl::StrictMode);
}
