// File, edit, view and help commands of the menus.
#include "vistrelx.h"

#include "options.h"

#include "camera/apbase.h"
#include "gui/dialogs/aboutdlg.h"
#include "gui/dialogs/dialogs.h"
#include "gui/pages/desktop_open.h"
#include "presets/inifile.h"

#include <QFileDialog>
#include <QToolBar>
#include <QUrl>

namespace {

// The project's own pages.
constexpr const char *kHomepage = "https://norvane-imaging.example/vistrelx/";
constexpr const char *kBugReport = "https://norvane-imaging.example/vistrelx/issues/new";

} // namespace

void VistrelX::onEditDefaultPresetsFile()
{
    if (m_pApBase && m_pDefaultIni)
        OpenFileOnDesktop(this, QFile::decodeName(m_pDefaultIni->m_strFileName.c_str()));
}

void VistrelX::onEditSensorFile()
{
    if (m_pApBase && m_pApBase->m_pCamera && m_pApBase->m_pCamera->sensor)
        OpenFileOnDesktop(this, QFile::decodeName(m_pApBase->m_pCamera->sensor->file_name));
}

// The choice goes to the presets dialog and is remembered per sensor; the
// rule that names a camera's default preset file stays as it was.
void VistrelX::onOpenPresetsFile()
{
    if (!m_pApBase || !m_pPresetsDlg)
        return;
    COptions options(m_pApBase);
    const std::string fallback = m_pPresetsDlg->iniFilePath().toUtf8().toStdString();
    const QString start = QString::fromUtf8(options.GetStr("Last Ini File", fallback.c_str()));
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Ini (Presets) File"), start,
                                                      tr("INI files (*.ini);;All Files (*.*)"));
    if (file.isEmpty() || !m_pPresetsDlg)
        return;
    m_pPresetsDlg->setIniFilePath(file);
    options.SetStr("Last Ini File", file.toUtf8().constData());
}

void VistrelX::onViewToolbar()
{
    ui.mainToolBar->setVisible(ui.mainToolBar->isHidden());
}

void VistrelX::onBugreport()
{
    OpenOnDesktop(this, QUrl(kBugReport));
}

void VistrelX::onHomepage()
{
    OpenOnDesktop(this, QUrl(kHomepage));
}

// Commands the menus offer that do nothing in this system.
void VistrelX::onOpenAddlPresetsFile() {}
void VistrelX::onRefreshRegList() {}
void VistrelX::onEditInViewer() {}
void VistrelX::onEditInViewerRaw() {}
void VistrelX::onHelp() {}
void VistrelX::onViewStatusBar() {}
void VistrelX::onRecord() {}
void VistrelX::onFullscreen() {}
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
