// Program entry: the Qt application and the one main window.
#include "cmdline.h"
#include "datahome.h"
#include "options.h"
#include "vistrelx.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

// Ours, not a real site: the settings store is keyed by it.
constexpr const char *kOrganisationDomain = "norvane-imaging.example";

} // namespace

int main(int argc, char *argv[])
{
    int code = 0;
    if (commandLineEnds(argc, argv, false, &code))
        return code;
    auto *app = new QApplication(argc, argv);
    if (commandLineEnds(argc, argv, true, &code)) {
        delete app;
        return code;
    }
    QApplication::setOrganizationName("Norvane Imaging");
    QApplication::setOrganizationDomain(kOrganisationDomain);
    QApplication::setApplicationName("VistrelX");
    Q_INIT_RESOURCE(sensorcontrol);
    VistrelX *window = VistrelX::instance();
    window->show();
    // Said once at start; the program then goes on as it would.
    const QString homeWarning = dataHomeWarning();
    if (!homeWarning.isEmpty()) {
        fprintf(stderr, "%s\n", homeWarning.toLocal8Bit().constData());
        QMessageBox::warning(window, QObject::tr("VistrelX"), homeWarning);
    }
    QTimer::singleShot(10, window, &VistrelX::onFirstStartup);
    QApplication::exec();
    delete window;
    // A script's thread may outlive the window and ask for an option.
    COptions::SetApplicationEnded(true);
    delete app;
    return 0;
}
