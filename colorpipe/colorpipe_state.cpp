// The state store: name look-ups, user states, the integer interface and the
// callback rule. What a state does besides being stored is in
// colorpipe_state_hand.cpp; the text interface in colorpipe_state_text.cpp.
#include "colorpipe.h"

#include "camera/reg_helpers.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/misc_integ.h"

#include <cstring>
#include <string>

namespace {

// User states are kept under the name lower-cased byte by byte.
std::string state_key(const char *name)
{
    // A null pointer cannot initialise a std::string, so a null name is looked up as an empty key.
    std::string key(name ? name : "");
    for (char &c : key)
        c = static_cast<char>(osal_tolower(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

// User names are tried before the built-in table. The setters by name create a user entry only
// when no built-in state and no entry of the other user map has that name, so the order of the
// look-ups settles no conflict.
TState CColorPipe::Str2State(const char *name)
{
    if (!name)
        return UNKNOWN_STATE;
    std::string key = state_key(name);
    {
        // The lock covers the two user maps only. It is released before the scan of State, which
        // compares names without regard to case.
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        if (m_UserStates.count(key))
            return USER_DEFINED;
        if (m_UserStrStates.count(key))
            return USER_DEFINED_STRING;
    }
    for (const TStateName &row : State)
        if (osal_stricmp(row.name, name) == 0)
            return static_cast<TState>(row.id);
    return UNKNOWN_STATE;
}

const char *CColorPipe::State2Str(TState state)
{
    for (const TStateName &row : State)
        if (row.id == state)
            return row.name;
    return "<unknown state>";
}

// For the two user kinds, n is a zero-based position in the map's iteration order, so adding a
// user state can shift the names behind it. A negative n or one past the end gives an empty text;
// for other states n is ignored.
const char *CColorPipe::State2Str(TState state, int n)
{
    if (state != USER_DEFINED && state != USER_DEFINED_STRING)
        return State2Str(state);
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    // Keys are never removed, so a key's text stays valid for the pipe's life.
    if (state == USER_DEFINED) {
        for (const auto &[key, value] : m_UserStates)
            if (n-- == 0)
                return key.c_str();
    } else {
        for (const auto &[key, value] : m_UserStrStates)
            if (n-- == 0)
                return key.c_str();
    }
    return "";
}

void CColorPipe::FireState(TState state, int value)
{
    if (m_pfnStateChanged)
        m_pfnStateChanged(m_pStateContext, state, value);
}

// Returns the value to store and, for SC_REPORTED and SC_ZERO only, also writes it to *reported.
// Under the other rules the caller keeps reporting the value it was given. With limits 0 to 100, a
// value of 150 is stored as 0 under SC_ZERO and as 100 under the other clamping rules.
int CColorPipe::ClampState(const TStateInfo &info, int value, int *reported) const
{
    int stored = value;
    if (info.clamp == SC_ZERO)
        stored = value < info.lo || value > info.hi ? 0 : value;
    else if (info.clamp != SC_NONE)
        stored = value < info.lo ? info.lo : value > info.hi ? info.hi : value;
    if (info.clamp == SC_REPORTED || info.clamp == SC_ZERO)
        *reported = stored;
    return stored;
}

int CColorPipe::GetState(TState state) const
{
    if (!IsTableState(state))
        return 0;
    const TStateInfo &info = g_StateInfo[state];
    // A write-only state reads as 0 whatever was last stored in it.
    if (info.flags & SF_WO)
        return 0;
    switch (info.kind) {
    case SK_INT:
    case SK_FLAG:
        return m_nState[state].load();
    case SK_REC:
    case SK_RECFLAG:
        return GetRecordInt(state);
    case SK_MODE: {
        // Starts at 0 so that the state reads 0 when there is no camera to ask.
        mi_u32 value = 0;
        if (Camera())
            mi_getMode(Camera(), info.mode, &value);
        return static_cast<int>(value);
    }
    case SK_HAND:
        return GetStateHand(state);
    case SK_OBJ:
        return GetStateObj(state);
    default:
        return 0;
    }
}

// The order is clamp, store, effect, callback. Effects such as SetExposureZones read the stored
// word back, so the store has to come first.
void CColorPipe::SetState(TState state, int value)
{
    if (!IsTableState(state)) {
        // A state outside the table has no storage here, but the callback still hears of it with
        // the unclamped value.
        FireState(state, value);
        return;
    }
    const TStateInfo &info = g_StateInfo[state];
    // A text state's silence belongs to its text setter.
    bool fire = !(info.flags & SF_SILENT) || IsTextStateKind(info.kind);
    // Nothing is stored or clamped for a read-only state. Setting one only passes the value on to
    // the callback, unless the state is silent.
    if (info.flags & SF_RO) {
        if (fire)
            FireState(state, value);
        return;
    }
    // Both report variables start as the caller's own state and value. ClampState may replace the
    // value, and SetStateHand may replace both: DISPLAY_ZOOM is reported as DISPLAY_ZOOM_PERCENT.
    int reported = value;
    int stored = ClampState(info, value, &reported);
    TState reportState = state;
    switch (info.kind) {
    case SK_INT:
        m_nState[state] = stored;
        break;
    case SK_FLAG:
        m_nState[state] = stored != 0;
        break;
    case SK_REC:
    case SK_RECFLAG:
        SetRecordInt(state, info.kind == SK_RECFLAG ? stored != 0 : stored);
        break;
    case SK_MODE:
        if (Camera())
            mi_setMode(Camera(), info.mode, static_cast<mi_u32>(stored));
        break;
    case SK_HAND:
        SetStateHand(state, stored, &reportState, &reported);
        break;
    case SK_OBJ:
        SetStateObj(state, stored);
        break;
    default:
        break;
    }
    // The effect gets the clamped value, not the 0 or 1 kept for a flag: an unclamped flag set to
    // 5 is stored as 1 but its effect sees 5.
    if (info.flags & SF_EFFECT)
        StateEffect(state, stored);
    if (fire)
        FireState(reportState, reported);
}

// A user state answers straight from the map. Any other name goes through Str2State to the enum
// form, where an unknown name is resolved like any other state.
int CColorPipe::GetState(const char *name)
{
    std::string key = state_key(name);
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        auto it = m_UserStates.find(key);
        if (it != m_UserStates.end())
            return it->second;
    }
    return GetState(Str2State(name));
}

// An existing user state is overwritten in place with no callback. A built-in name takes the enum
// path with its clamping, effect and callback, and an unknown name becomes a new user state.
void CColorPipe::SetState(const char *name, int value)
{
    if (!name)
        return;
    std::string key = state_key(name);
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        auto it = m_UserStates.find(key);
        if (it != m_UserStates.end()) {
            it->second = value;
            return;
        }
    }
    TState state = Str2State(name);
    // USER_DEFINED can turn up here although the first look-up failed, because another thread may
    // add the name between the two locks. It then falls through to the plain map write below,
    // which creates or overwrites alike.
    if (state != UNKNOWN_STATE && state != USER_DEFINED) {
        SetState(state, value);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    m_UserStates[key] = value;
}

// For a user state the returned text is the map entry's own buffer, not a copy, so it lasts only
// until that state's text is set again.
const char *CColorPipe::GetStateStr(const char *name)
{
    std::string key = state_key(name);
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        auto it = m_UserStrStates.find(key);
        if (it != m_UserStrStates.end())
            return it->second.c_str();
    }
    return GetStateStr(Str2State(name));
}

void CColorPipe::SetStateStr(const char *name, const char *text)
{
    if (!name)
        return;
    std::string key = state_key(name);
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        auto it = m_UserStrStates.find(key);
        if (it != m_UserStrStates.end()) {
            // A null text is stored as an empty one, as it is for a new entry below.
            it->second = text ? text : "";
            return;
        }
    }
    TState state = Str2State(name);
    // A name that already holds an integer user state resolves to USER_DEFINED and goes to the
    // enum setter, so it never gets a second entry in the text map.
    if (state != UNKNOWN_STATE && state != USER_DEFINED_STRING) {
        SetStateStr(state, text);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    m_UserStrStates[key] = text ? text : "";
}

// When StateRecordField finds no field the state reads as 0, and SetRecordInt drops the write in
// the same case.
int CColorPipe::GetRecordInt(TState state) const
{
    mi_shared_t<int32_t> *field = StateRecordField(m_pSensorControl, state);
    return field ? mi_loadShared(*field) : 0;
}

void CColorPipe::SetRecordInt(TState state, int value)
{
    if (mi_shared_t<int32_t> *field = StateRecordField(m_pSensorControl, state))
        mi_storeShared(*field, value);
}

double CColorPipe::RecordDouble(const mi_shared_t<double> *field) const
{
    return mi_loadShared(*field);
}

void CColorPipe::SetRecordDouble(mi_shared_t<double> *field, double value)
{
    mi_storeShared(*field, value);
}

// Needs still mode on, and a capture mode that is non-zero with best picture off. Capture mode 11
// counts even with best picture on: mode 3 with best picture set gives false, mode 11 gives true.
bool CColorPipe::InSnapshotState() const
{
    if (!GetState(STILL_MODE))
        return false;
    int capture = GetState(CAPTURE_MODE);
    return (capture && !GetState(BEST_PICTURE_MODE)) || capture == 11;
}

// The same test as InSnapshotState with still mode off, so for one set of state values the two are
// never both true.
bool CColorPipe::InCaptureState() const
{
    if (GetState(STILL_MODE))
        return false;
    int capture = GetState(CAPTURE_MODE);
    return (capture && !GetState(BEST_PICTURE_MODE)) || capture == 11;
}

// Returns 0 for a missing camera, an unknown register, a failed read or an unknown bitfield name,
// so a result of 0 does not prove that the register was read.
unsigned CColorPipe::GetBitfield(const char *reg, const char *bitfield, bool useCache)
{
    _mi_camera_t *cam = Camera();
    _mi_reg_data_t *record = cam && reg ? mi_FindRegister(cam, reg) : nullptr;
    if (!record)
        return 0;
    mi_u32 cacheMode = 0;
    // The cache mode belongs to the camera, not to this call, so it is saved here and put back
    // right after the read, before any of the later returns.
    mi_getMode(cam, MI_USE_REG_CACHE, &cacheMode);
    mi_setMode(cam, MI_USE_REG_CACHE, useCache ? 1 : 0);
    mi_u32 value = 0;
    if (mi_ReadSensorReg(cam, record, &value) != 0)
        value = 0;
    mi_setMode(cam, MI_USE_REG_CACHE, cacheMode);
    // Without a bitfield name the whole register value is the answer; GetRegister relies on this.
    if (!bitfield)
        return value;
    for (unsigned i = 0; i < record->num_bitfields; ++i)
        if (osal_stricmp(record->bitfields[i].name, bitfield) == 0)
            return BitMaskAdjust(record->bitfields[i].mask, value, false);
    return 0;
}

unsigned CColorPipe::GetRegister(const char *reg, bool useCache)
{
    return GetBitfield(reg, nullptr, useCache);
}

double CColorPipe::CalculateExposureTime(unsigned rows, unsigned fine) const
{
    return m_pSensorControl ? misc_computeExposureTime(m_pSensorControl, rows, fine) : 0.0;
}
