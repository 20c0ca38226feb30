// File, edit, view and help commands of the menus.
#include "vistrelx.h"

#include "options.h"

#include "camera/apbase.h"
#include "gui/dialogs/aboutdlg.h"
#include "gui/dialogs/dialogs.h"
#include "gui/pages/desktop_open.h"
#include "gui/pages/path_bytes.h"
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
        OpenFileOnDesktop(this, QByteArray::fromStdString(m_pDefaultIni->m_strFileName));
}

void VistrelX::onEditSensorFile()
{
    if (m_pApBase && m_pApBase->m_pCamera && m_pApBase->m_pCamera->sensor)
        OpenFileOnDesktop(this, QByteArray(m_pApBase->m_pCamera->sensor->file_name));
}

// The choice goes to the presets dialog and is remembered per sensor; the
// rule that names a camera's default preset file stays as it was.
void VistrelX::onOpenPresetsFile()
{
    if (!m_pApBase || !m_pPresetsDlg)
        return;
    COptions options(m_pApBase);
    const QByteArray fallback = m_pPresetsDlg->iniFile();
    const QByteArray last = QByteArray::fromStdString(options.GetStr("Last Ini File", fallback.constData()));
    const QString start = QFile::decodeName(last);
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Ini (Presets) File"), start,
                                                      tr("INI files (*.ini);;All Files (*.*)"));
    if (file.isEmpty() || !m_pPresetsDlg)
        return;
    const QByteArray chosen = PathBytes(file, last);
    m_pPresetsDlg->setIniFile(chosen);
    options.SetStr("Last Ini File", chosen.constData());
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
