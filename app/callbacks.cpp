// What the camera object reports to the window. The camera object calls
// these on whatever thread uses it; only the main thread touches widgets,
// so register and state reports from other threads are queued to it.
#include "callbacks.h"

#include "vistrelx.h"

#include "camera/apbase.h"
#include "devicelib/mi_farsensor.h"
#include "devicelib/mi_modes.h"
#include "gui/registers/registerdlg.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "gui/dialogs/dialogs.h"
#include "gui/dialogs/pythondlg.h"

#include <QMessageBox>

namespace {

VistrelX *window_of(void *context)
{
    auto *window = static_cast<VistrelX *>(context);
    return window && window->camera() ? window : nullptr;
}

bool on_stream_thread(VistrelX *window)
{
    return window->inCameraThread() || window->inDisplayThread();
}

void SetSensorRegister_Callback(void *context, int nAddrType, unsigned nAddrSpace, unsigned nAddr, int nDataBits,
                                unsigned nValue, unsigned nSpaceMask)
{
    if (VistrelX *window = window_of(context))
        window->emitRegChanged(nAddrType, nAddrSpace, nAddr, static_cast<unsigned>(nDataBits), nValue,
                               static_cast<int>(nSpaceMask));
}

// The window never refuses a write.
int BeforeSetSensorReg_Callback(void *context, const char *szRegisterName, unsigned nValue, int nSideEffects)
{
    VistrelX *window = window_of(context);
    if (window && nSideEffects != 0 && !on_stream_thread(window))
        window->emitBeforeSetSensorReg(szRegisterName, nValue, nSideEffects);
    return 1;
}

void AfterSetSensorReg_Callback(void *context, const char *szRegisterName, unsigned nValue, int nSideEffects)
{
    VistrelX *window = window_of(context);
    if (window && nSideEffects != 0 && !on_stream_thread(window))
        window->emitAfterSetSensorReg(szRegisterName, nValue, nSideEffects);
}

int BeginAccessRegs_Callback(void *context)
{
    if (VistrelX *window = window_of(context))
        window->BeginAccessRegs();
    return 0;
}

int EndAccessRegs_Callback(void *context)
{
    if (VistrelX *window = window_of(context))
        window->EndAccessRegs();
    return 0;
}

void StateChanged_Callback(void *context, const char *name, int nValue)
{
    VistrelX *window = window_of(context);
    if (window && window->camera()->m_pColorPipe)
        window->emitStateChanged(window->camera()->m_pColorPipe->Str2State(name), nValue);
}

void ScriptOutput_Callback(void *context, int stream, const char *text)
{
    if (VistrelX *window = window_of(context))
        window->ScriptOutput(stream, text);
}

int RefreshSensorFile_Callback(void *context, const char *path)
{
    VistrelX *window = window_of(context);
    return window ? window->RefreshSensorFile(path) : 1;
}

} // namespace

// ---- the message box ----------------------------------------------------------------

namespace {

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
};

ButtonSet buttons_of(unsigned flags)
{
    switch (flags & 0xF) {
    case 1:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Warning};
    case 2:
        return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Warning};
    case 3:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Question};
    case 4:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Question};
    case 5:
        return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Warning};
    case 6:
        return {QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Warning};
    default:
        return {QMessageBox::Ok, QMessageBox::Information};
    }
}

QMessageBox::Icon icon_of(unsigned flags, QMessageBox::Icon fallback)
{
    switch (flags & 0xF0) {
    case 0x10:
        return QMessageBox::Warning;
    case 0x20:
        return QMessageBox::Question;
    case 0x30:
        return QMessageBox::Critical;
    case 0x40:
        return QMessageBox::Information;
    default:
        return fallback;
    }
}

int answer_of(int button)
{
    switch (button) {
    case QMessageBox::Cancel:
        return 2;
    case QMessageBox::Abort:
        return 3;
    case QMessageBox::Retry:
        return 4;
    case QMessageBox::Ignore:
        return 5;
    case QMessageBox::Yes:
        return 6;
    case QMessageBox::No:
        return 7;
    case QMessageBox::Close:
        return 8;
    case QMessageBox::Help:
        return 9;
    default:
        return 1;
    }
}

} // namespace

int ErrorMessage_Callback(void *context, const char *text, unsigned flags)
{
    const ButtonSet set = buttons_of(flags);
    QMessageBox box(icon_of(flags, set.icon), "VistrelX", QString::fromUtf8(text ? text : ""), set.buttons,
                    static_cast<QWidget *>(static_cast<VistrelX *>(context)));
    return answer_of(box.exec());
}

// ---- installing -------------------------------------------------------------------

void SetApbaseCallbacks(VistrelX *window)
{
    if (!window || !window->camera())
        return;
    apbase_callbacks_t &cb = window->camera()->m_Callbacks;
    cb.SetSensorRegister = SetSensorRegister_Callback;
    cb.BeforeSetSensorReg = BeforeSetSensorReg_Callback;
    cb.AfterSetSensorReg = AfterSetSensorReg_Callback;
    cb.BeginAccessRegs = BeginAccessRegs_Callback;
    cb.EndAccessRegs = EndAccessRegs_Callback;
    cb.StateChanged = StateChanged_Callback;
    cb.ErrorMessage = ErrorMessage_Callback;
    cb.ScriptOutput = ScriptOutput_Callback;
    cb.RefreshSensorFile = RefreshSensorFile_Callback;
    for (int slot : {AP_CB_SET_SENSOR_REGISTER, AP_CB_BEFORE_SET_SENSOR_REG, AP_CB_AFTER_SET_SENSOR_REG,
                     AP_CB_BEGIN_ACCESS_REGS, AP_CB_END_ACCESS_REGS, AP_CB_STATE_CHANGED,
                     AP_CB_ERROR_MESSAGE, AP_CB_SCRIPT_OUTPUT, AP_CB_REFRESH_SENSOR_FILE})
        cb.context[slot] = window;
}

void ClearApbaseCallbacks(VistrelX *window)
{
    if (!window || !window->camera())
        return;
    apbase_callbacks_t &cb = window->camera()->m_Callbacks;
    cb.SetSensorRegister = nullptr;
    cb.BeforeSetSensorReg = nullptr;
    cb.AfterSetSensorReg = nullptr;
    cb.BeginAccessRegs = nullptr;
    cb.EndAccessRegs = nullptr;
    cb.StateChanged = nullptr;
    cb.MultipleChoice = nullptr;
    cb.ErrorMessage = nullptr;
    cb.ScriptOutput = nullptr;
    cb.RefreshSensorFile = nullptr;
    for (void *&context : cb.context)
        context = nullptr;
}

// ---- the window's side --------------------------------------------------------------

void VistrelX::emitRegChanged(int nAddrType, unsigned nAddrSpace, unsigned nAddr, unsigned nDataBits,
                              unsigned nValue, int nSpaceMask)
{
    if (inMainThread())
        onRegChanged(nAddrType, nAddrSpace, nAddr, nDataBits, nValue, nSpaceMask);
    else
        Q_EMIT regChanged(nAddrType, nAddrSpace, nAddr, nDataBits, nValue, nSpaceMask);
}

void VistrelX::emitBeforeSetSensorReg(const char *szRegisterName, unsigned nValue, int nSideEffects)
{
    if (inMainThread())
        onBeforeSetSensorReg(szRegisterName, nValue, nSideEffects);
    else
        Q_EMIT beforeSetSensorReg(szRegisterName, nValue, nSideEffects);
}

void VistrelX::emitAfterSetSensorReg(const char *szRegisterName, unsigned nValue, int nSideEffects)
{
    if (inMainThread())
        onAfterSetSensorReg(szRegisterName, nValue, nSideEffects);
    else
        Q_EMIT afterSetSensorReg(szRegisterName, nValue, nSideEffects);
}

void VistrelX::emitStateChanged(TState state, int nValue)
{
    if (inMainThread())
        onStateChanged(state, nValue);
    else
        Q_EMIT stateChanged(state, nValue);
}

namespace {

// Register access pauses the stream unless the board grabs while it is
// addressed.
bool access_pauses(CApBase *camera)
{
    if (!camera->m_pCamera)
        return false;
    mi_u32 simultaneous = 0;
    if (mi_getMode(camera->m_pCamera, MI_SIMUL_REG_FRAMEGRAB, &simultaneous) != MI_CAMERA_SUCCESS)
        simultaneous = 0;
    return simultaneous == 0;
}

} // namespace

void VistrelX::BeginAccessRegs()
{
    if (m_pApBase && access_pauses(m_pApBase) && !inCameraThread() && !inDisplayThread())
        pushPlayState(Pause);
}

void VistrelX::EndAccessRegs()
{
    if (m_pApBase && access_pauses(m_pApBase) && !inCameraThread() && !inDisplayThread())
        popPlayState(Pause);
}

// Without a console the text is dropped.
void VistrelX::ScriptOutput(int stream, const char *text)
{
    if (!m_pPythonDlg)
        return;
    if (stream == 1)
        m_pPythonDlg->StderrData(text);
    else
        m_pPythonDlg->StdoutData(text);
}

int VistrelX::RefreshSensorFile(const char *path)
{
    _mi_sensorControl_t *record = m_pApBase ? m_pApBase->m_pSensorControl : nullptr;
    if (!record || !record->camera)
        return 1;
    int result = mi_RefreshSensorFile(record->camera, path);
    // The register pages follow the new description; widgets only here.
    if (result == MI_PARSE_SUCCESS && inMainThread() && m_pRegisterDlg)
        m_pRegisterDlg->CreatePageSelection();
    return result;
}
