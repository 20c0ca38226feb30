// Still capture, state changes, register writes with side effects and the
// interface refresh.
#include "vistrelx.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "gui/dialogs/dialogs.h"
#include "gui/pages/controlpage.h"
#include "gui/pages/imagectrldlg.h"
#include "gui/pages/sensorctrldlg.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QDockWidget>

void VistrelX::onReset() {}
void VistrelX::onFullAuto() {}
void VistrelX::onPreview() {}
void VistrelX::onLock() {}
void VistrelX::onSnapshot() {}
void VistrelX::onBestPic() {}
void VistrelX::onGrab() {}
void VistrelX::onStillOverVideo() {}
void VistrelX::onSnapshotLock() {}
void VistrelX::onSensorModeSelect(QAction *) {}
void VistrelX::onCheckSensorState() {}
void VistrelX::onRegChanged(int nAddrType, uint nAddrSpace, uint nAddr, uint, uint nValue, int nSpaceMask)
{
    if (!m_pSensorCtrlDlg)
        return;
    if (m_pImageCtrlDlg)
        m_pImageCtrlDlg->Check(nAddrType, nAddrSpace, nAddr, nValue, nSpaceMask);
    m_pSensorCtrlDlg->Check(nAddrType, nAddrSpace, nAddr, nValue, nSpaceMask);
}

void VistrelX::onStateChanged(int nState, int nValue)
{
    if (nState == DISPLAY_ZOOM_PERCENT)
        onDisplayZoomPercent(nValue);
    if (m_pSensorCtrlDlg)
        m_pSensorCtrlDlg->onStateChanged(static_cast<TState>(nState), nValue);
    if (m_pImageCtrlDlg)
        m_pImageCtrlDlg->onStateChanged(static_cast<TState>(nState), nValue);
}

void VistrelX::captureFileChanged()
{
    if (!inMainThread()) {
        refreshAllDialogs(false);
        return;
    }
    ControlPage *page = m_pImageCtrlDlg ? m_pImageCtrlDlg->currentPage() : nullptr;
    if (page && page == m_pImageCtrlDlg->imageSavePage())
        page->OnSetActive();
}

// A write with side effects runs with the stream stopped. The after-write
// slot pops exactly the stops the before-write slot pushed: their flags
// differ, and a stop left pushed would stop the camera for good.
void VistrelX::onBeforeSetSensorReg(const char *, uint, int nSideEffects)
{
    if (nSideEffects == 0)
        return;
    ++m_nWriteStops;
    pushPlayState(Stop);
}

void VistrelX::onAfterSetSensorReg(const char *, uint, int)
{
    int pushed = m_nWriteStops.load();
    while (pushed > 0 && !m_nWriteStops.compare_exchange_weak(pushed, pushed - 1)) {
    }
    if (pushed <= 0)
        return;
    refreshAllDialogs(false);
    popPlayState(Stop);
}

// ---- the interface refresh ----------------------------------------------------------

namespace {

// Disabled while there is no camera; the camera branch enables its own.
const int kCameraCommands[] = {150,   196,   151,   33434, 152,   153,   154,   155,   156,   157,   170,
                               171,   172,   173,   174,   179,   184,   180,   183,   158,   159,   160,
                               161,   162,   163,   193,   194,   195,   164,   189,   186,   187,   192,
                               188,   191,   166,   167,   168,   169,   33305, 33347, 33433, 33304, 178,
                               182,   185,   57634, 33358, 33359, 57636, 33303, 33353};
const int kAlwaysWithCamera[] = {150, 152, 196, 151, 167, 168, 33305, 178, 182, 57634, 57636, 33353, 33303, 33304};
const int kMouseTypes[] = {290, 291, 292, 293};

} // namespace

void VistrelX::onUpdateUi()
{
    if (!m_pApBase) {
        for (int id : kCameraCommands)
            action(id)->setEnabled(false);
        m_pMouseSelectGroup->setEnabled(false);
        return;
    }
    for (int id : kAlwaysWithCamera)
        action(id)->setEnabled(true);
    const struct {
        int id;
        QWidget *dock;
    } docks[] = {{153, m_pRegisterDock}, {33434, m_pScriptDock}, {179, m_pPythonDock}, {184, m_pDebugDock}};
    for (const auto &d : docks)
        action(d.id)->setEnabled(d.dock != nullptr);
    const struct {
        int id;
        QWidget *dialog;
    } dialogs[] = {{152, m_pPresetsDlg}, {196, m_pImageCtrlDlg}, {151, m_pSensorCtrlDlg}};
    for (const auto &d : dialogs)
        action(d.id)->setChecked(d.dialog && d.dialog->isVisible());
    action(177)->setChecked(m_bToolbarLabels);
    m_pMouseSelectGroup->setEnabled(true);
    const int mode = m_pApBase->m_pDisplay ? m_pApBase->m_pDisplay->MouseMode() : m_Mouse.nMode;
    for (int t = 0; t < 4; ++t)
        action(kMouseTypes[t])->setChecked(mode == t);
    action(295)->setChecked(mode == 4);
    const int state = playStateInForce();
    for (int id : {158, 159, 160})
        action(id)->setEnabled(true);
    action(158)->setChecked(state == 2);
    action(159)->setChecked(state == 1);
    action(160)->setChecked(state == 0);
    action(163)->setChecked(m_bFullAuto[m_pApBase->m_n]);
    updateUiUserToolbar();
}
