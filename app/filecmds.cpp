// File, edit, view and help commands of the menus.
#include "vistrelx.h"

#include "gui/dialogs/aboutdlg.h"

void VistrelX::onEditDefaultPresetsFile() {}
void VistrelX::onEditSensorFile() {}
void VistrelX::onOpenPresetsFile() {}
void VistrelX::onOpenAddlPresetsFile() {}
void VistrelX::onRefreshRegList() {}
void VistrelX::onEditInViewer() {}
void VistrelX::onEditInViewerRaw() {}
void VistrelX::onHelp() {}
void VistrelX::onViewToolbar() {}
void VistrelX::onViewStatusBar() {}
void VistrelX::onRecord() {}
void VistrelX::onFullscreen() {}
void VistrelX::onBugreport() {}
void VistrelX::onHomepage() {}
void VistrelX::onSelectCamera(int) {}
void VistrelX::onSelectSubCamera(int) {}
void VistrelX::onSelectPresetsDlg(int) {}
void VistrelX::onSelectDocument(int) {}
void VistrelX::onPluginDlg(int) {}
void VistrelX::onPluginButton(int) {}

// Without a parent, as the program's own window rather than the camera's.
void VistrelX::onAbout()
{
    AboutDlg about(nullptr);
    about.show();
    about.exec();
}
