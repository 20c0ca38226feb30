// What the camera object reports to the window. The camera object calls
// these on whatever thread uses it; only the main thread touches widgets,
// so register and state reports from other threads are queued to it.
#include "callbacks.h"

#include "vistrelx.h"
#include "window_thread.h"

#include "camera/apbase.h"
#include "devicelib/mi_farsensor.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_thread_checker.h"
#include "gui/registers/registerdlg.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "gui/dialogs/dialogs.h"
#include "gui/dialogs/console_text.h"
#include "gui/dialogs/pythondlg.h"

#include "gui/dialogs/multiplechoice.h"
#include "camera/sensor_state.h"
#include "scripting/camera_use.h"

#include <QMessageBox>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr int kPlayRequestPause = 0;
constexpr int kPlayRequestStop = 2;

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

// Presets and scripts that change the format ask for a stop (2) or a pause
// (0) around it; the sensor state's host is the camera object, so the
// window is the one that holds it.
int SetPlayState_Callback(void *host, int request, int push)
{
    VistrelX *window = VistrelX::existing();
    if (!window || !window->camera() || !host)
        return 0;
    if (request != kPlayRequestStop && request != kPlayRequestPause)
        return 0;
    const VistrelX::PlayState kind = request == kPlayRequestStop ? VistrelX::Stop : VistrelX::Pause;
    if (push)
        window->pushPlayState(kind);
    else
        window->popPlayState(kind);
    return 0;
}

} // namespace

// ---- the message box ----------------------------------------------------------------

namespace {

struct ButtonSet {
    unsigned kind;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
};

// Kinds 0 and 7 to 15 fall back to the first row.
const ButtonSet kButtonSets[] = {
    {BOX_OK, QMessageBox::Ok, QMessageBox::Information},
    {BOX_OK_CANCEL, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Warning},
    {BOX_ABORT_RETRY_IGNORE, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Warning},
    {BOX_YES_NO_CANCEL, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Question},
    {BOX_YES_NO, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question},
    {BOX_RETRY_CANCEL, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Warning},
    {BOX_CANCEL_RETRY_IGNORE, QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Warning},
};

const struct {
    unsigned bits;
    QMessageBox::Icon icon;
} kIcons[] = {
    {BOX_ICON_WARNING, QMessageBox::Warning},
    {BOX_ICON_QUESTION, QMessageBox::Question},
    {BOX_ICON_CRITICAL, QMessageBox::Critical},
    {BOX_ICON_INFORMATION, QMessageBox::Information},
};

const struct {
    QMessageBox::StandardButton button;
    int answer;
} kAnswers[] = {
    {QMessageBox::Cancel, BOX_ANSWER_CANCEL}, {QMessageBox::Abort, BOX_ANSWER_ABORT},
    {QMessageBox::Retry, BOX_ANSWER_RETRY},   {QMessageBox::Ignore, BOX_ANSWER_IGNORE},
    {QMessageBox::Yes, BOX_ANSWER_YES},       {QMessageBox::No, BOX_ANSWER_NO},
    {QMessageBox::Close, BOX_ANSWER_CLOSE},   {QMessageBox::Help, BOX_ANSWER_HELP},
};

ButtonSet buttons_of(unsigned flags)
{
    for (const ButtonSet &set : kButtonSets)
        if (set.kind == (flags & BOX_KIND_MASK))
            return set;
    return kButtonSets[0];
}

QMessageBox::Icon icon_of(unsigned flags, QMessageBox::Icon fallback)
{
    for (const auto &row : kIcons)
        if (row.bits == (flags & BOX_ICON_MASK))
            return row.icon;
    return fallback;
}

int answer_of(int button)
{
    for (const auto &row : kAnswers)
        if (row.button == button)
            return row.answer;
    return BOX_ANSWER_OK;
}

int show_message_box(QWidget *parent, const QString &text, unsigned flags)
{
    const ButtonSet set = buttons_of(flags);
    QMessageBox box(icon_of(flags, set.icon), "VistrelX", text, set.buttons, parent);
    return answer_of(box.exec());
}

// The choices arrive as one block of texts, each ended by a NUL, the block
// by an empty text.
int ask_choice(QWidget *parent, const char *prompt, const char *choices)
{
    MultipleChoice dialog(parent);
    dialog.SetPrompt(prompt ? prompt : "");
    for (const char *c = choices; c && *c; c += strlen(c) + 1)
        dialog.AddChoice(c);
    dialog.HideButtons();
    return dialog.exec() == QDialog::Accepted ? dialog.choice() : -1;
}

// The window is no longer the one scripts reach: it is ending. By address
// only, as it may be gone.
bool window_ending(const VistrelX *window)
{
    const std::shared_lock<std::shared_mutex> use(VistrelX::scriptUse());
    return VistrelX::usable() != window;
}

// A box asked of a window that is ending never comes up: its thread waits
// in the window's end for the asking thread, and the user has left.
WindowCall AskWindow(VistrelX *window, const std::function<void()> &show)
{
    const WindowCall ran = RunOnWindowThread(
        window,
        [&] {
            if (!window_ending(window))
                show();
        },
        [window] { return window_ending(window); });
    return ran == WindowCall::Needless ? WindowCall::Dropped : ran;
}

} // namespace

// Presets and scripts run on threads of their own too: the box is made on
// the window's thread while the asking thread waits for its answer. A box
// that never came up, its window gone first or its thread parted from the
// window's, answers as a cancelled one: nothing goes on in the user's name.
int ErrorMessage_Callback(void *context, const char *text, unsigned flags)
{
    auto *window = static_cast<VistrelX *>(context);
    const QString message = QString::fromUtf8(text ? text : "");
    int answer = BOX_ANSWER_CANCEL;
    if (AskWindow(window, [&] { answer = show_message_box(window, message, flags); }) == WindowCall::Late)
        TellWindowLate(window, "message box", "it is answered Cancel");
    return answer;
}

int MultipleChoice_Callback(void *context, const char *prompt, const char *choices)
{
    auto *window = static_cast<VistrelX *>(context);
    int answer = -1;
    if (AskWindow(window, [&] { answer = ask_choice(window, prompt, choices); }) == WindowCall::Late)
        TellWindowLate(window, "choice", "it is answered as cancelled");
    return answer;
}

void TellWindowLate(VistrelX *window, const char *asked, const char *outcome)
{
    if (!window)
        return;
    const QString line = QString("The window did not come to a script thread's %1 within %2 s (it was busy, or "
                                 "waiting for that thread): %3.\n")
                             .arg(QString::fromUtf8(asked))
                             .arg(WindowTakesMs() / 1000.0)
                             .arg(QString::fromUtf8(outcome));
    window->ScriptOutput(1, line.toUtf8().constData());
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
    cb.MultipleChoice = MultipleChoice_Callback;
    cb.ScriptOutput = ScriptOutput_Callback;
    cb.RefreshSensorFile = RefreshSensorFile_Callback;
    for (int slot : {AP_CB_SET_SENSOR_REGISTER, AP_CB_BEFORE_SET_SENSOR_REG, AP_CB_AFTER_SET_SENSOR_REG,
                     AP_CB_BEGIN_ACCESS_REGS, AP_CB_END_ACCESS_REGS, AP_CB_STATE_CHANGED,
                     AP_CB_MULTIPLE_CHOICE, AP_CB_ERROR_MESSAGE, AP_CB_SCRIPT_OUTPUT, AP_CB_REFRESH_SENSOR_FILE})
        cb.context[slot] = window;
    if (CSensorState *state = window->camera()->m_pSensorState)
        state->SetPlayState = SetPlayState_Callback;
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
    if (CSensorState *state = window->camera()->m_pSensorState)
        state->SetPlayState = nullptr;
}

// ---- the window's side --------------------------------------------------------------

void VistrelX::emitRegChanged(int nAddrType, unsigned nAddrSpace, unsigned nAddr, unsigned nDataBits,
                              unsigned nValue, int nSpaceMask)
{
    if (inMainThread())
        onRegChanged(nAddrType, nAddrSpace, nAddr, nDataBits, nValue, nSpaceMask);
    else if (m_RegReports.Post({nAddrType, nAddrSpace, nAddr, nDataBits, nValue, nSpaceMask}))
        Q_EMIT regChanged(nAddrType, nAddrSpace, nAddr, nDataBits, nValue, nSpaceMask);
}

// The queued report stands for every write of the register since it was
// queued; the last one's value is shown.
void VistrelX::onRegReported(int nAddrType, uint nAddrSpace, uint nAddr, uint, uint, int)
{
    RegReports::Report last{};
    if (m_RegReports.Take(nAddrType, nAddrSpace, nAddr, last))
        onRegChanged(last.addrType, last.space, last.address, last.dataBits, last.value, last.spaceMask);
}

void VistrelX::emitBeforeSetSensorReg(const char *szRegisterName, unsigned nValue, int nSideEffects)
{
    if (inMainThread()) {
        onBeforeSetSensorReg(szRegisterName, nValue, nSideEffects);
        return;
    }
    ++m_nQueuedWriteStops;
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

// Whether each open begin of this thread paused the stream, innermost
// last, and for which window: the answer of the mode test may change before
// the end (a plug-in's mode, a failed read), and an end must never pop a
// pause it did not push, nor one of a window gone before it.
struct AccessMark {
    std::uint64_t window;
    bool paused;
};
thread_local std::vector<AccessMark> t_accessMarks;

void VistrelX::BeginAccessRegs()
{
    const bool pause = m_pApBase && !inCameraThread() && !inDisplayThread() && access_pauses(m_pApBase);
    t_accessMarks.push_back({m_nWindow, pause});
    if (pause)
        pushPlayState(Pause);
}

void VistrelX::EndAccessRegs()
{
    const auto own = std::find_if(t_accessMarks.rbegin(), t_accessMarks.rend(),
                                  [this](const AccessMark &m) { return m.window == m_nWindow; });
    if (own == t_accessMarks.rend())
        return;
    const bool paused = own->paused;
    t_accessMarks.erase(std::next(own).base());
    if (paused)
        popPlayState(Pause);
}

// A script's thread may write while the window's thread deletes the
// console (a camera starting again): only the window's thread looks the
// console up, and text from another thread reaches it as a copy of its own.
// Without a console when it arrives the text is dropped.
void VistrelX::ScriptOutput(int stream, const char *text)
{
    if (!text)
        return;
    if (!inMainThread()) {
        Q_EMIT scriptOutput(stream, console_copy(text));
        return;
    }
    if (!m_pPythonDlg)
        return;
    if (stream == 1)
        m_pPythonDlg->StderrData(text);
    else
        m_pPythonDlg->StdoutData(text);
}

// Gathered with the rest of the threads' text and appended at the next
// turn: a thread's flood of prints costs the window one append a turn.
void VistrelX::onScriptOutput(int, const char *copy)
{
    if (m_pPythonDlg) {
        m_pPythonDlg->Gather(copy);
        return;
    }
    takeOver(copy);
    delete[] copy;
}

int VistrelX::RefreshSensorFile(const char *path)
{
    _mi_sensorControl_t *record = m_pApBase ? m_pApBase->m_pSensorControl : nullptr;
    if (!record || !record->camera)
        return 1;
    // The refresh frees the register arrays that the grab and display
    // threads read, so it runs with both stopped; a script's call on
    // another thread may be inside them too, and one that outlasts the wait
    // leaves the description as it is, which is answered as a time-out.
    const bool stop = !inCameraThread() && !inDisplayThread();
    if (stop)
        pushPlayState(Stop);
    int result = MI_CAMERA_TIMEOUT;
    {
        const ScriptCameraDoor door(ScriptCameraDoor::Frees::Description, record->camera);
        if (door.Drained())
            result = mi_RefreshSensorFile(record->camera, path);
    }
    if (stop)
        popPlayState(Stop);
    // The register pages follow the new description; widgets only here.
    if (result == MI_PARSE_SUCCESS && inMainThread() && m_pRegisterDlg)
        m_pRegisterDlg->CreatePageSelection();
    return result;
}
