// Program entry: the Qt application and the one main window.
#include "vistrelx.h"

#include <QApplication>
#include <QTimer>

namespace {

// Ours, not a real site: the settings store is keyed by it.
constexpr const char *kOrganisationDomain = "norvane-imaging.example";

} // namespace

int main(int argc, char *argv[])
{
    auto *app = new QApplication(argc, argv);
    QApplication::setOrganizationName("Norvane Imaging");
    QApplication::setOrganizationDomain(kOrganisationDomain);
    QApplication::setApplicationName("VistrelX");
    Q_INIT_RESOURCE(sensorcontrol);
    VistrelX *window = VistrelX::instance();
    window->show();
    QTimer::singleShot(10, window, &VistrelX::onFirstStartup);
    QApplication::exec();
    delete window;
    delete app;
    return 0;
}
