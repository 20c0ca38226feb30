#include "desktop_open.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QUrl>

#include <atomic>

namespace {

bool desktop_open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

std::atomic<DesktopOpener> gOpener{desktop_open};

} // namespace

void SetDesktopOpener(DesktopOpener opener)
{
    gOpener.store(opener ? opener : desktop_open);
}

bool OpenOnDesktop(QWidget *parent, const QUrl &url)
{
    if (gOpener.load()(url))
        return true;
    const QString what = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    QMessageBox box(
        QMessageBox::Warning, QCoreApplication::translate("VistrelX", "VistrelX"),
        QCoreApplication::translate("VistrelX", "Could not open \"%1\": the desktop has no application that takes it.")
            .arg(what),
        QMessageBox::Ok, parent);
    box.setObjectName("DesktopOpenFailed");
    box.exec();
    return false;
}
