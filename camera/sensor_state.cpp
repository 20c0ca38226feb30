/*
 * Connects the per-camera host block to the camera object and runs preset sections from ini files.
 * A call through a slot arrives with the host context, which is cast back to CApBase; register
 * writes and commands go to its methods, while logging, prompts, options and script text go to the
 * callbacks stored in it. Each callback gets its own context word, picked by the matching AP_CB
 * index. The block is created with an empty host context, so until one is bound the register
 * functions answer MI_CAMERA_ERROR and the callback functions fall back to their defaults.
 */
#include "sensor_state.h"

#include "apbase.h"
#include "display.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_reglookup.h"
#include "presets/inifile.h"
#include "scripting/cpython.h"
#include "sensorlib/misc_reglist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

CSensorState *new_SensorState(_mi_camera_t *camera, _mi_sensorControl_t *sensorControl)
{
    // The braces zero the whole record, so the host context and each slot not assigned below read
    // as null, which is how callers recognise an empty slot.
    auto *s = new (std::nothrow) CSensorState{};
    if (!s)
        return nullptr;
    s->pCamera = camera;
    s->pSensorControl = sensorControl;
    s->nWord6 = 1;
    s->SetRegister = g_SetRegister;
    s->SetRegisterAddr = g_SetRegisterAddr;
    s->SetRegisterList = g_SetRegisterList;
    s->SendCommand = g_SendCommand;
    s->GetSaveDir = g_GetSaveDir;
    s->SetOption = g_SetOption;
    s->RefreshSensorFile = g_RefreshSensorFile;
    s->MultipleChoice = g_MultipleChoice;
    s->BeginAccessRegs = g_BeginAccessRegs;
    s->EndAccessRegs = g_EndAccessRegs;
    s->LogComment = g_LogComment;
    s->LogDebugTrace = g_LogDebugTrace;
    s->ErrorMessage = g_ErrorMessage;
    s->ScriptOutput = g_ScriptOutput;
    s->ScriptInput = g_ScriptInput;
    s->ScriptInputFree = g_ScriptInputFree;
    return s;
}

void delete_SensorState(CSensorState *state)
{
    delete state;
}

// Wraps the write in a one-entry list on the stack, valid only during the call. True means the
// slot was called, not that the write worked: that answer is in *result, which stays untouched
// when false is returned.
bool SetBitfieldThroughList(CSensorState *state, const char *reg, const char *bitfield, unsigned value, int *result)
{
    if (!state || !state->SetRegisterList || !state->pHostContext || !reg || !bitfield)
        return false;
    mi_regListEntry_t entry{};
    // The names are copied into fixed arrays; snprintf cuts a longer one and still ends it with a
    // zero.
    snprintf(entry.reg_name, sizeof entry.reg_name, "%s", reg);
    snprintf(entry.bitfield_name, sizeof entry.bitfield_name, "%s", bitfield);
    entry.value = value;
    // g_SetRegisterList skips entries that are not pending, so without this the write would be
    // dropped and still answer 0.
    entry.pending = 1;
    mi_regList_t one{&entry, 1, 1};
    const int r = state->SetRegisterList(state->pHostContext, &one);
    if (result)
        *result = r;
    return true;
}

// ---- the slot functions --------------------------------------------------------------

namespace {

CApBase *ap(void *host)
{
    // A cast from void * adjusts nothing, so the context must have been stored as a CApBase
    // pointer, not as a pointer to another base or derived type.
    return static_cast<CApBase *>(host);
}

const apbase_callbacks_t &callbacks(void *host)
{
    // Stands in for a null host with every callback empty. It is static because a reference to it
    // is returned.
    static const apbase_callbacks_t none{};
    return host ? ap(host)->m_Callbacks : none;
}

} // namespace

int g_SetRegister(void *host, const char *regName, unsigned value)
{
    if (!host)
        return MI_CAMERA_ERROR;
    _mi_reg_data_t *reg = mi_FindRegister(ap(host)->m_pCamera, regName);
    return ap(host)->SetSensorRegisterPtr(reg, value, nullptr);
}

int g_SetRegisterAddr(void *host, int spaceType, unsigned spaceValue, unsigned address, int dataBits, unsigned value)
{
    if (!host)
        return MI_CAMERA_ERROR;
    return ap(host)->SetSensorRegisterAddr(spaceType, spaceValue, address, dataBits, value, nullptr);
}

// Every pending entry is written even after a failure; the answer is the
// first failure, so a caller never takes a failed list as written.
int g_SetRegisterList(void *host, mi_regList_t *list)
{
    if (!host || !list)
        return MI_CAMERA_ERROR;
    int first = 0;
    for (mi_u32 i = 0; i < list->count; ++i) {
        const mi_regListEntry_t &e = list->items[i];
        // The flag is only read here, never cleared, so handing in the same list again repeats its
        // writes.
        if (!e.pending)
            continue;
        int r = ap(host)->SetSensorRegister(e.reg_name, e.bitfield_name, e.value, nullptr);
        if (r && !first)
            first = r;
    }
    return first;
}

int g_SendCommand(void *host, unsigned first, unsigned second, unsigned char *data, unsigned *dataSize, unsigned third,
                  unsigned char *reply, unsigned *replySize)
{
    if (!host)
        return MI_CAMERA_ERROR;
    // The slot's first two arguments reach the method in the opposite order; keep the swap when
    // changing either signature.
    return ap(host)->SendCommand(second, first, data, dataSize, third, reply, replySize);
}

int g_BeginAccessRegs(void *host)
{
    const apbase_callbacks_t &cb = callbacks(host);
    return cb.BeginAccessRegs ? cb.BeginAccessRegs(cb.context[AP_CB_BEGIN_ACCESS_REGS]) : 0;
}

int g_EndAccessRegs(void *host)
{
    const apbase_callbacks_t &cb = callbacks(host);
    return cb.EndAccessRegs ? cb.EndAccessRegs(cb.context[AP_CB_END_ACCESS_REGS]) : 0;
}

int g_GetSaveDir(void *host, char *buffer, int size)
{
    const apbase_callbacks_t &cb = callbacks(host);
    return cb.GetSaveDir ? cb.GetSaveDir(cb.context[AP_CB_GET_SAVE_DIR], buffer, size) : 0;
}

int g_SetOption(void *host, const char *name, const char *text, int value)
{
    const apbase_callbacks_t &cb = callbacks(host);
    return cb.SetOption ? cb.SetOption(cb.context[AP_CB_SET_OPTION], name, text, value) : 0;
}

// Turns the array of choices into the single block the callback takes: the texts one after
// another, each closed by a zero, with an empty text at the end. Without a callback the answer is
// 1 if there are choices and 0 if not; -1 means no memory for the block.
int g_MultipleChoice(void *host, const char *prompt, const char *const *choices)
{
    // For "Yes" and "No" this reaches 2 + 5 + 4 = 11 bytes, of which the texts and their zeros use
    // 7.
    size_t room = 2, count = 0;
    for (; choices && choices[count]; ++count)
        room += strlen(choices[count]) + 2;
    const apbase_callbacks_t &cb = callbacks(host);
    if (!cb.MultipleChoice)
        return count > 0 ? 1 : 0;
    // calloc supplies the zeros behind the last text, which mark the end of the list; the copy
    // loop does not write them.
    char *block = static_cast<char *>(calloc(room, 1));
    if (!block)
        return -1;
    char *at = block;
    // stpcpy returns the position of the closing zero, so one further is where the next text
    // starts.
    for (size_t i = 0; i < count; ++i)
        at = stpcpy(at, choices[i]) + 1;
    int answer = cb.MultipleChoice(cb.context[AP_CB_MULTIPLE_CHOICE], prompt, block);
    free(block);
    return answer;
}

int g_LogComment(void *host, const char *text)
{
    const apbase_callbacks_t &cb = callbacks(host);
    return cb.LogComment ? cb.LogComment(cb.context[AP_CB_LOG_COMMENT], text) : 0;
}

int g_LogDebugTrace(void *host, const char *text)
{
    const apbase_callbacks_t &cb = callbacks(host);
    return cb.LogDebugTrace ? cb.LogDebugTrace(cb.context[AP_CB_LOG_DEBUG_TRACE], text) : 0;
}

int g_ErrorMessage(void *host, const char *text, unsigned flags)
{
    const apbase_callbacks_t &cb = callbacks(host);
    // Without a callback this answers 1, where the other int callbacks without a choice to make
    // answer 0.
    return cb.ErrorMessage ? cb.ErrorMessage(cb.context[AP_CB_ERROR_MESSAGE], text, flags) : 1;
}

void g_ScriptOutput(void *host, int stream, const char *text)
{
    const apbase_callbacks_t &cb = callbacks(host);
    if (cb.ScriptOutput)
        cb.ScriptOutput(cb.context[AP_CB_SCRIPT_OUTPUT], stream, text);
}

char *g_ScriptInput(void *host, int stream)
{
    const apbase_callbacks_t &cb = callbacks(host);
    return cb.ScriptInput ? cb.ScriptInput(cb.context[AP_CB_SCRIPT_INPUT], stream) : nullptr;
}

void g_ScriptInputFree(void *host, char *text)
{
    const apbase_callbacks_t &cb = callbacks(host);
    if (cb.ScriptInputFree)
        cb.ScriptInputFree(cb.context[AP_CB_SCRIPT_INPUT_FREE], text);
}

int g_RefreshSensorFile(void *host, const char *file)
{
    const apbase_callbacks_t &cb = callbacks(host);
    return cb.RefreshSensorFile ? cb.RefreshSensorFile(cb.context[AP_CB_REFRESH_SENSOR_FILE], file) : 0;
}

void g_StateChanged(void *host, TState state, int value)
{
    const apbase_callbacks_t &cb = callbacks(host);
    // A callback takes over completely: the display's capture state machine is stepped only when
    // none is set.
    if (cb.StateChanged) {
        cb.StateChanged(cb.context[AP_CB_STATE_CHANGED], CColorPipe::State2Str(state), value);
        return;
    }
    if (state == CAPTURE_MODE && host && ap(host)->m_pDisplay)
        ap(host)->m_pDisplay->AP_CaptureStateMachine();
}

// ---- running a preset section -----------------------------------------------------

namespace {

constexpr int kImageFilePartId = 36;

const char *default_section(_mi_camera_t *cam, CIniFile &ini)
{
    // Only this sensor type can select the other section, and only if the ini file has it;
    // otherwise the name stays "Demo Initialization".
    bool imageFile = cam && cam->sensor && cam->sensor->sensor_type == kImageFilePartId;
    return imageFile && ini.SectionExists("ColorPipe State") ? "ColorPipe State" : "Demo Initialization";
}

} // namespace

// Picks the file, then the section, and keeps the status in the calling thread's result, which is
// also the return value. If no default file name can be settled, no section is loaded and that
// status is returned.
int CApBase::LoadIniPreset(const char *fileName, const char *sectionName, bool *sectionRan)
{
    CIniFile ini(m_pSensorState);
    ini.m_pPython = m_pPython;
    // The interpreter gets the cameras and the host block before any section is loaded, so that
    // scripts started from the preset find them.
    if (m_pPython) {
        m_pPython->set_pCameras(m_pCameras, m_nNumCameras, m_n);
        m_pPython->set_pSensorState(m_pSensorState);
    }
    if (fileName && *fileName) {
        ini.SetFileName(fileName);
        *tl_pnRet() = 0;
    } else {
        *tl_pnRet() = ini.DefaultFileName();
    }
    const char *section = sectionName;
    if (!section || !*section) {
        // Runs only when the caller named no section, and before the default one; the value
        // returned by this load is not used.
        if (*tl_pnRet() == 0 && ini.SectionExists("Python:"))
            ini.LoadSection("Python:", 0);
        section = default_section(m_pCamera, ini);
    }
    bool ran = false;
    if (*tl_pnRet() == 0 || *tl_pnRet() == MI_INI_SUCCESS) {
        *tl_pnRet() = ini.LoadSection(section, 0);
        // Read after the chosen section's load; stays false when the file step failed.
        ran = ini.m_bSectionRan;
    }
    if (sectionRan)
        *sectionRan = ran;
    return *tl_pnRet();
}
