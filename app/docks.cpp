// Dialogs and docks bound to the current camera: built per camera start,
// placed as the sensor's group last left them, refreshed together.
#include "vistrelx.h"

#include "options.h"

#include "camera/apbase.h"
#include "gui/dialogs/dialogs.h"
#include "gui/dialogs/pythondlg.h"
#include "gui/pages/imagectrldlg.h"
#include "gui/pages/sensorctrldlg.h"
#include "gui/registers/registerdlg.h"
#include "presets/inifile.h"

#include <QAction>
#include <QDockWidget>

namespace {

// The commands that show and hide the docks createDocks() makes: Info,
// Registers, User Control Panel, Python Console, Debug Console.
constexpr int kDockCommands[] = {150, 153, 33434, 179, 184};

} // namespace

QDockWidget *VistrelX::makeDock(const char *title, QWidget *content, Qt::DockWidgetAreas allowed, int command)
{
    auto *dock = new QDockWidget(tr(title), this);
    dock->setObjectName(title);
    dock->setAllowedAreas(allowed);
    dock->setWidget(content);
    // Checked while the dock is shown, as its own toggle-view action is: a
    // dock in a tab behind another is still shown.
    QAction *toggle = action(command);
    connect(dock, &QDockWidget::visibilityChanged, toggle, [dock, toggle] { toggle->setChecked(!dock->isHidden()); });
    return dock;
}

// A dock goes to its area (in a tab beside another dock when one is
// given); the sensor's stored layout, restored once every dock exists,
// moves it where the user left it.
void VistrelX::placeDock(QDockWidget *dock, Qt::DockWidgetArea area, bool shown, QDockWidget *tabWith)
{
    addDockWidget(area, dock);
    if (tabWith)
        tabifyDockWidget(tabWith, dock);
    dock->setVisible(shown);
}

void VistrelX::createDialogs()
{
    if (m_pApBase)
        createDocks();
    {
        COptions options(m_pApBase);
        m_bWindowStateRestored = restorePlacement(options);
    }
    // A dock placed hidden signals nothing, and the checks would stay as
    // the last camera's docks left them.
    syncDockCommands();
    if (m_pDefaultIni) {
        // Filling the dialog's list also sets the preset commands and the
        // user toolbar.
        m_pPresetsDlg = new PresetsDlg(this, m_pDefaultIni);
        m_pPresetsDlg->setIniFile(QByteArray::fromStdString(m_pDefaultIni->m_strFileName));
    } else {
        onDefaultIniChanged();
    }
    watchDialogs();
    publishLiveOptions();
}

void VistrelX::createDocks()
{
    const Qt::DockWidgetAreas sides = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea;
    m_pInfoDlg = new InfoDlg(this);
    m_pInfoDock = makeDock("Info", m_pInfoDlg, sides, 150);
    m_pInfoDlg->setCamera(m_pApBase);
    placeDock(m_pInfoDock, Qt::LeftDockWidgetArea, true);
    m_pImageCtrlDlg = new ImageCtrlDlg(this, m_pApBase->m_pSensorState);
    m_pImageCtrlDlg->addPages();
    m_pSensorCtrlDlg = new SensorCtrlDlg(this, m_pApBase->m_pSensorState);
    m_pSensorCtrlDlg->addPages();
    m_pRegisterDlg = new RegisterDlg(this);
    m_pRegisterDock = makeDock("Registers", m_pRegisterDlg, sides, 153);
    m_pRegisterDlg->setCamera(m_pApBase);
    m_pScriptDlg = new QScriptableDlg(this);
    m_pScriptDock = makeDock("User Control Panel", m_pScriptDlg, Qt::AllDockWidgetAreas, 33434);
    placeDock(m_pRegisterDock, Qt::RightDockWidgetArea, false);
    placeDock(m_pScriptDock, Qt::RightDockWidgetArea, false, m_pRegisterDock);
    m_pSearchDlg = new RegisterSearchDlg(this);
    m_pSearchDlg->setCamera(m_pApBase);
    m_pSearchDlg->hide();
    m_pPythonDlg = new PythonDlg(this, this);
    m_pPythonDock = makeDock("Python Console", m_pPythonDlg, Qt::AllDockWidgetAreas, 179);
    placeDock(m_pPythonDock, Qt::BottomDockWidgetArea, false);
    m_pDebugDlg = new DebugDlg(this);
    if (!m_pDebugDlg->isSupported()) {
        delete m_pDebugDlg;
        m_pDebugDlg = nullptr;
        return;
    }
    m_pDebugDock = makeDock("Debug Console", m_pDebugDlg, Qt::AllDockWidgetAreas, 184);
    placeDock(m_pDebugDock, Qt::BottomDockWidgetArea, false);
}

namespace {

// Deletes a dock after keeping its panel's geometry in the open group.
template <typename Panel> void drop_dock(COptions &options, QDockWidget *&dock, Panel *&panel, const char *key)
{
    if (!dock)
        return;
    if (panel)
        options.setValue(key, panel->saveGeometry());
    delete dock;
    dock = nullptr;
    panel = nullptr;
}

} // namespace

void VistrelX::destroyDialogs()
{
    COptions options(m_pApBase);
    if (m_pInfoDock && m_pRegisterDock && m_pScriptDock) {
        savePlacement(options);
    }
    drop_dock(options, m_pInfoDock, m_pInfoDlg, "Info/geometry");
    delete m_pPresetsDlg;
    m_pPresetsDlg = nullptr;
    delete m_pImageCtrlDlg;
    m_pImageCtrlDlg = nullptr;
    delete m_pSensorCtrlDlg;
    m_pSensorCtrlDlg = nullptr;
    if (m_pRegisterDock) {
        delete m_pSearchDlg;
        m_pSearchDlg = nullptr;
    }
    drop_dock(options, m_pRegisterDock, m_pRegisterDlg, "Register/geometry");
    drop_dock(options, m_pScriptDock, m_pScriptDlg, "ScriptList/geometry");
    drop_dock(options, m_pPythonDock, m_pPythonDlg, "Python/geometry");
    if (m_pDebugDock && m_pDebugDlg)
        options.SetBool(static_cast<TOptionID>(100), m_pDebugDlg->isEnabled());
    drop_dock(options, m_pDebugDock, m_pDebugDlg, "Debug/geometry");
    syncDockCommands();
    publishLiveOptions();
}

void VistrelX::syncDockCommands()
{
    for (int id : kDockCommands) {
        const QWidget *dock = dialogOf(id);
        action(id)->setChecked(dock && !dock->isHidden());
    }
}

// ---- refresh -----------------------------------------------------------------------

void VistrelX::refreshAllDialogs(bool now)
{
    if (!now)
        m_bRefreshPending = true;
    else if (inMainThread())
        onRefreshAllDialogs();
    else
        action(33354)->trigger();
}

void VistrelX::onRefreshAllDialogs()
{
    m_bRefreshPending = false;
    if (!m_bAutoRefreshDialogs)
        return;
    if (m_pInfoDlg)
        m_pInfoDlg->Refresh();
    if (m_pImageCtrlDlg)
        m_pImageCtrlDlg->refresh(false);
    if (m_pSensorCtrlDlg)
        m_pSensorCtrlDlg->refresh(false);
    if (m_pRegisterDlg)
        m_pRegisterDlg->Refresh();
}

// ---- toggling ----------------------------------------------------------------------

QWidget *VistrelX::dialogOf(int id) const
{
    switch (id) {
    case 150:
        return m_pInfoDock;
    case 151:
        return m_pSensorCtrlDlg;
    case 152:
        return m_pPresetsDlg;
    case 153:
        return m_pRegisterDock;
    case 179:
        return m_pPythonDock;
    case 184:
        return m_pDebugDock;
    case 196:
        return m_pImageCtrlDlg;
    case 33434:
        return m_pScriptDock;
    case 57636:
        return m_pSearchDlg;
    default:
        return nullptr;
    }
}

void VistrelX::onToggleDialog(int id)
{
    // Shown, not visible: a dock in a tab behind another is shown.
    if (QWidget *target = dialogOf(id))
        target->setVisible(target->isHidden());
}

void VistrelX::showRegisterDock()
{
    if (m_pRegisterDock && m_pRegisterDock->isHidden())
        m_pRegisterDock->show();
}
