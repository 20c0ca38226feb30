/*
 * Hands URLs and local files to a replaceable opener and reports failures in a modal warning. A
 * file goes through an existence check first and then takes the same route as any URL, so a
 * failure yields one warning, from whichever step failed.
 */
#include "desktop_open.h"

#include "path_bytes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

#include <sys/stat.h>

#include <atomic>

namespace {

bool desktop_open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

// Atomic, so a replacement on another thread can't be read half-written. It is never null, which
// lets OpenOnDesktop call it unchecked.
std::atomic<DesktopOpener> gOpener{desktop_open};

} // namespace

void SetDesktopOpener(DesktopOpener opener)
{
    gOpener.store(opener ? opener : desktop_open);
}

namespace {

// Blocks until the user closes the box. The callers only mark their text for translation; it is
// translated here, before %1 is filled in.
void tell(QWidget *parent, const char *why, const QString &what)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("VistrelX", "VistrelX"),
                    QCoreApplication::translate("VistrelX", why).arg(what), QMessageBox::Ok, parent);
    box.setObjectName("DesktopOpenFailed");
    box.exec();
}

} // namespace

bool OpenOnDesktop(QWidget *parent, const QUrl &url)
{
    if (gOpener.load()(url))
        return true;
    const QString what = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    tell(parent, QT_TRANSLATE_NOOP("VistrelX", "Could not open \"%1\": the desktop has no application that takes it."),
         what);
    return false;
}

// Handed over, a missing file would be blamed on the desktop, or fail out of
// the user's sight in the application the desktop starts.
bool OpenFileOnDesktop(QWidget *parent, const QByteArray &path)
{
    struct stat st;
    // Any existing entry passes, folders included. The raw bytes go to stat, and the path is
    // decoded only for the warning.
    if (!path.isEmpty() && stat(path.constData(), &st) == 0)
        return OpenOnDesktop(parent, LocalFileUrl(path));
    tell(parent, QT_TRANSLATE_NOOP("VistrelX", "Could not open \"%1\": the file does not exist."),
         QDir::toNativeSeparators(QFile::decodeName(path)));
    return false;
}
