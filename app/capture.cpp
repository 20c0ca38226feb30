// Still capture, state changes, register writes with side effects and the
// interface refresh.
#include "vistrelx.h"

#include "callbacks.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/sensor_state.h"
#include "colorpipe/capture.h"
#include "devicelib/mi_imagetypes.h"
#include "presets/inifile.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_snapshot.h"
#include "gui/dialogs/dialogs.h"
#include "gui/pages/controlpage.h"
#include "gui/pages/imagectrldlg.h"
#include "gui/pages/sensorctrldlg.h"
#include "gui/registers/registerdlg.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QDockWidget>
#include <QTimer>

#include <utility>

namespace {

// The kinds of still a capture command asks for ("Still Mode").
enum StillMode { STILL_GRAB = 0, STILL_SNAPSHOT = 1, STILL_LOCK = 2, STILL_BEST_PICTURE = 4, STILL_OVER_VIDEO = 5 };

// The capture states the window acts on ("Capture State").
enum CaptureStep {
    CAPTURE_IDLE = 0,
    CAPTURE_REQUESTED = 1,
    CAPTURE_COLLECT = 3,
    CAPTURE_SAVE = 7,
    CAPTURE_DONE = 8,
    CAPTURE_FAILED = 10,
    CAPTURE_AFTER_TRIGGER = 11,
    CAPTURE_START = 13,
};

enum SensorMode { MODE_PREVIEW = 0, MODE_SNAPSHOT = 1, MODE_VIDEO = 2 };

constexpr int kPreviewModeCommand = 193;
constexpr int kViewerSend = 2;
constexpr int kLockListCapacity = 8;

// The section each sensor-mode command loads.
struct ModeSection {
    int command;
    const char *section;
};
const ModeSection kModeSections[] = {
    {193, "Viewfinder ON"},
    {194, "Viewfinder OFF"},
    {195, "Video ON"},
};

} // namespace

_mi_sensorControl_t *VistrelX::sensorRecord() const
{
    return m_pApBase ? m_pApBase->m_pSensorControl : nullptr;
}

// The secondary camera's variant of a section while that camera streams.
QByteArray VistrelX::cameraSection(const char *name) const
{
    QByteArray section(name);
    if (misc_getActiveCam(sensorRecord()) == 1)
        section += " SEC";
    return section;
}

bool VistrelX::loadSectionIfExists(const char *name)
{
    if (!m_pDefaultIni || !name || !*name || !m_pDefaultIni->SectionExists(name))
        return false;
    m_pDefaultIni->LoadSection(name, 0);
    return true;
}

void VistrelX::runCaptureMachine()
{
    if (m_pApBase && m_pApBase->m_pDisplay)
        m_pApBase->m_pDisplay->AP_CaptureStateMachine();
}

// Outside the stops the display thread may be preparing a still's frame,
// seconds of work on a slow machine: the window does not wait for it but
// comes back on a later turn, for the newest state that still waits.
void VistrelX::runCaptureStep(int state)
{
    CDisplay *display = m_pApBase ? m_pApBase->m_pDisplay : nullptr;
    const bool busy = display && display->AP_TryCaptureStep(state) == CDisplay::kCaptureBusy;
    m_nCaptureStepDue = busy ? state : -1;
    if (busy)
        comeBackForCapture();
}

void VistrelX::comeBackForCapture()
{
    if (std::exchange(m_bComingBack, true))
        return;
    QTimer::singleShot(1, this, [this] {
        m_bComingBack = false;
        if (m_nCaptureStepDue >= 0)
            runCaptureStep(m_nCaptureStepDue);
        if (std::exchange(m_bRestoreDue, false))
            updateStreamStatus();
    });
}

// The first press of a capture command starts a capture, the next ends it.
void VistrelX::onCapture(int mode)
{
    CColorPipe *pipe = m_pApBase ? m_pApBase->m_pColorPipe : nullptr;
    if (!pipe)
        return;
    const int state = pipe->GetState(CAPTURE_MODE);
    if (state == CAPTURE_IDLE) {
        pipe->SetState(STILL_MODE, mode);
        pipe->SetState(CAPTURE_MODE, CAPTURE_REQUESTED);
        return;
    }
    const bool collecting = state == CAPTURE_REQUESTED || state == CAPTURE_COLLECT;
    if (collecting && pipe->GetState(BEST_PICTURE_MODE) != 0) {
        const int still = pipe->GetState(STILL_MODE);
        if (still == STILL_BEST_PICTURE)
            pipe->SetState(CAPTURE_MODE, CAPTURE_AFTER_TRIGGER);
        else if (still == STILL_OVER_VIDEO)
            pipe->SetState(SEND_TO_VIEWER, kViewerSend);
        return;
    }
    // While the view held the still the stream brought nothing, so a Play,
    // Pause or Stop pressed meanwhile left only a request the user could
    // not see served; the Snapshot that ends the still gives the live
    // stream back, as the status bar promised, whatever was pressed.
    const bool held = holdsStill();
    pipe->SetState(CAPTURE_MODE, CAPTURE_DONE);
    if (held)
        requestPlaying();
}

void VistrelX::onCaptureState(int state)
{
    CColorPipe *pipe = m_pApBase ? m_pApBase->m_pColorPipe : nullptr;
    if (!pipe)
        return;
    const bool still = pipe->GetState(STILL_MODE) != STILL_GRAB;
    switch (state) {
    case CAPTURE_REQUESTED:
    case CAPTURE_SAVE:
    case CAPTURE_START:
    case CAPTURE_DONE:
        pushPlayState(Stop);
        if (state == CAPTURE_START && still)
            loadSectionIfExists(cameraSection("Pre Still Capture").constData());
        runCaptureMachine();
        if (state == CAPTURE_DONE && still)
            loadSectionIfExists(cameraSection("Post Still Capture").constData());
        popPlayState(Stop);
        break;
    case CAPTURE_FAILED:
        if (CSensorState *s = m_pApBase->m_pSensorState; s && s->ErrorMessage)
            s->ErrorMessage(s->pHostContext, "Still capture failed.", BOX_OK);
        runCaptureStep(state);
        break;
    default:
        runCaptureStep(state);
        break;
    }
}

// A lens-shading calibration runs on the display thread and reports on
// "Detect Lens Shading Req."; one that refused its frame is told here, once.
void VistrelX::tellLensRefusal()
{
    CColorPipe *pipe = m_pApBase ? m_pApBase->m_pColorPipe : nullptr;
    const std::string why = pipe ? pipe->TakeLensRefusal() : std::string();
    if (why.empty())
        return;
    if (CSensorState *s = m_pApBase->m_pSensorState; s && s->ErrorMessage)
        s->ErrorMessage(s->pHostContext, why.c_str(), BOX_OK | BOX_ICON_WARNING);
}

void VistrelX::onSnapshot()
{
    if (m_pApBase)
        onCapture(STILL_SNAPSHOT);
}

void VistrelX::onBestPic()
{
    if (m_pApBase)
        onCapture(STILL_BEST_PICTURE);
}

void VistrelX::onGrab()
{
    if (m_pApBase)
        onCapture(STILL_GRAB);
}

void VistrelX::onStillOverVideo()
{
    if (m_pApBase)
        onCapture(STILL_OVER_VIDEO);
}

void VistrelX::onSnapshotLock()
{
    if (m_pApBase)
        onCapture(STILL_LOCK);
}

// ---- commands that run preset sections ----------------------------------------------

void VistrelX::onFullAuto()
{
    if (!m_pApBase || !m_pDefaultIni)
        return;
    pushPlayState(Pause);
    m_bFullAuto[m_pApBase->m_n] = !m_bFullAuto[m_pApBase->m_n];
    loadSectionIfExists("Color Processing ON");
    refreshAllDialogs(true);
    popPlayState(Pause);
}

void VistrelX::onReset()
{
    if (!m_pApBase || !m_pDefaultIni)
        return;
    if (m_pApBase->m_pColorPipe && m_pApBase->m_pColorPipe->InCaptureState())
        return;
    pushPlayState(Stop);
    if (!mi_IsSOC(m_pApBase->m_pCamera) && m_bFullAuto[m_pApBase->m_n])
        onFullAuto();
    loadSectionIfExists("Reset");
    refreshAllDialogs(false);
    popPlayState(Stop);
}

void VistrelX::onLock()
{
    if (!m_pApBase)
        return;
    mi_regList_t list{};
    if (misc_CreateRegList(&list, kLockListCapacity) != 0)
        return;
    BeginAccessRegs();
    _mi_sensorControl_t *record = sensorRecord();
    const bool held = record && record->half_press_state != 0;
    if (!loadSectionIfExists(held ? "Half Button OFF" : "Half Button ON"))
        misc_halfPress(record, held ? 0 : 1, &list);
    if (CSensorState *s = m_pApBase->m_pSensorState; s && s->SetRegisterList)
        s->SetRegisterList(s->pHostContext, &list);
    EndAccessRegs();
    misc_DestroyRegList(&list);
}

void VistrelX::onCheckSensorState()
{
    pushPlayState(Stop);
    if (m_pApBase)
        m_pApBase->CheckSensorState(0);
    refreshAllDialogs(true);
    popPlayState(Stop);
}

void VistrelX::onSensorModeSelect(QAction *act)
{
    if (!m_pApBase || !m_pDefaultIni)
        return;
    pushPlayState(Stop);
    const char *base = "";
    for (const ModeSection &m : kModeSections)
        if (act && act == action(m.command))
            base = m.section;
    const QByteArray section = *base ? cameraSection(base) : QByteArray();
    CColorPipe *pipe = m_pApBase->m_pColorPipe;
    if (!section.isEmpty() && m_pDefaultIni->SectionExists(section.constData())) {
        if (pipe && pipe->GetState(BEST_PICTURE_MODE) != 0) {
            if (m_pApBase->m_pDisplay && m_pApBase->m_pDisplay->m_pCapture)
                m_pApBase->m_pDisplay->m_pCapture->EndSnapshot();
            pipe->SetState(CAPTURE_MODE, CAPTURE_DONE);
        }
        if (!(pipe && pipe->InCaptureState())) {
            m_pDefaultIni->LoadSection(section.constData(), 0);
            refreshAllDialogs(false);
        }
    }
    popPlayState(Stop);
}

void VistrelX::onPreview()
{
    if (!m_pApBase)
        return;
    _mi_sensorControl_t *record = sensorRecord();
    const bool preview = record && record->context_b == MODE_PREVIEW;
    const bool bestPicture = m_pApBase->m_pColorPipe && m_pApBase->m_pColorPipe->GetState(BEST_PICTURE_MODE) != 0;
    onSensorModeSelect(action(bestPicture || !preview ? kPreviewModeCommand : kPreviewModeCommand + 1));
}

void VistrelX::onRegChanged(int nAddrType, uint nAddrSpace, uint nAddr, uint, uint nValue, int nSpaceMask)
{
    if (m_pRegisterDlg)
        m_pRegisterDlg->RegisterWritten(nAddrType, nAddrSpace, nAddr);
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
    if (nState == CAPTURE_MODE)
        onCaptureState(nValue);
    if (nState == DETECT_LENS_SHADING_REQ)
        tellLensRefusal();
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

// Another thread's writes arrive queued, a stop and a restart each. A script
// writing in a loop queues them faster than the window can stop, restart
// and refresh for every one, and the window would then be busy for minutes
// after the script ended: one stop is held from the first queued write to
// the last, and the dialogs are refreshed once, when no further write waits.
void VistrelX::onThreadBeforeSetSensorReg()
{
    --m_nQueuedWriteStops;
    if (m_bThreadWriteStop)
        return;
    m_bThreadWriteStop = true;
    pushPlayState(Stop);
}

void VistrelX::onThreadAfterSetSensorReg()
{
    if (!m_bThreadWriteStop || m_nQueuedWriteStops.load() > 0)
        return;
    m_bThreadWriteStop = false;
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
    // What the window's commands and panes changed since, for scripts'
    // threads (dialogs shown and hidden are published as they change).
    publishLiveOptions();
    updateStreamStatus();
    tellUnsavedSettings();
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
    updateStillCommands();
    updateUiUserToolbar();
}

// The sensor modes, the still commands and what the sensor offers of them.
void VistrelX::updateStillCommands()
{
    _mi_sensorControl_t *record = sensorRecord();
    CColorPipe *pipe = m_pApBase->m_pColorPipe;
    const int mode = record ? record->context_b : MODE_PREVIEW;
    for (int m = MODE_PREVIEW; m <= MODE_VIDEO; ++m) {
        action(kPreviewModeCommand + m)->setEnabled(true);
        action(kPreviewModeCommand + m)->setChecked(mode == m);
    }
    action(164)->setEnabled(true);
    action(164)->setChecked(mode == MODE_PREVIEW);
    action(163)->setChecked(m_bFullAuto[m_pApBase->m_n]);
    action(189)->setEnabled(true);
    action(189)->setChecked(pipe && pipe->InCaptureState());
    action(186)->setEnabled(misc_halfPress(record, 0, nullptr) == 0);
    action(186)->setChecked(record && record->half_press_state != 0);
    action(187)->setEnabled(true);
    action(187)->setChecked((record && record->auto_shutter_flags[0] != 0) || (pipe && pipe->InSnapshotState()));
    action(192)->setEnabled(misc_supportsSnapshotLock(record) == 0);
    action(188)->setEnabled(misc_supportsBestPic(record) == 0);
    action(191)->setEnabled(misc_supportsBestPic(record) == 0);
}
