// The register gate: every sensor-register write through the camera object
// is tested for its side effects, offered to the user interface, written,
// and followed up.
#include "apbase.h"

#include "reg_helpers.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/misc_follow.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_stream.h"

#include <algorithm>
#include <thread>
#include <vector>

// ---- reads ------------------------------------------------------------------------

int CApBase::GetSensorRegisterPtr(_mi_reg_data_t *reg, unsigned *value, unsigned useCache)
{
    if (!reg || !value || reg->rw == MI_RW_WRITEONLY || !m_pCamera)
        return *tl_pnRet() = MI_CAMERA_ERROR;
    if (useCache && mi_GetRegCacheValueReg(m_pCamera, reg, value) == MI_CAMERA_SUCCESS)
        return *tl_pnRet() = MI_CAMERA_SUCCESS;
    return *tl_pnRet() = mi_ReadSensorRegCache(m_pCamera, reg, useCache, value);
}

int CApBase::GetSensorRegister(const char *regName, const char *bitfieldName, unsigned *value, unsigned useCache)
{
    _mi_reg_data_t *reg = mi_FindRegister(m_pCamera, regName);
    if (!bitfieldName || !*bitfieldName)
        return GetSensorRegisterPtr(reg, value, useCache);
    mi_bitfield_t *bf = mi_FindBitfield(m_pCamera, regName, bitfieldName);
    if (!bf) {
        if (value)
            *value = 0;
        return *tl_pnRet() = MI_CAMERA_ERROR;
    }
    int r = GetSensorRegisterPtr(reg, value, useCache);
    if (r == MI_CAMERA_SUCCESS)
        *value = BitMaskAdjust(bf->mask, *value, false);
    return r;
}

// ---- the gate ---------------------------------------------------------------------

// The cached value, or the device's on a miss; a write-only register is
// never read.
unsigned CApBase::OldValueFor(_mi_reg_data_t *reg)
{
    mi_u32 old = 0;
    if (reg->rw == MI_RW_WRITEONLY)
        return 0;
    if (mi_GetRegCacheValueReg(m_pCamera, reg, &old) != MI_CAMERA_SUCCESS && mi_ReadSensorReg(m_pCamera, reg, &old))
        old = 0;
    return old;
}

int CApBase::TestSetSensorRegisterPtr(_mi_reg_data_t *reg, unsigned newValue, unsigned oldValue, unsigned *oldOut)
{
    if (!reg || !m_pCamera)
        return 0;
    int flags = 0;
    if (newValue & ~reg->mask)
        flags |= APBASE_OUTSIDE_MASK;
    if (oldOut)
        *oldOut = oldValue = OldValueFor(reg);
    flags |= static_cast<int>(misc_regControl(m_pSensorControl, reg, oldValue, newValue, reg->mask, 1));
    if (reg->rw == MI_RW_READONLY)
        flags |= APBASE_READ_ONLY;
    const apbase_callbacks_t &cb = m_Callbacks;
    if (flags && cb.BeforeSetSensorReg &&
        cb.BeforeSetSensorReg(cb.context[AP_CB_BEFORE_SET_SENSOR_REG], reg->unique_desc, newValue, flags) == 0)
        flags |= APBASE_REFUSED;
    return flags;
}

void CApBase::ReportRegister(_mi_reg_data_t *reg, unsigned value)
{
    const apbase_callbacks_t &cb = m_Callbacks;
    if (!cb.SetSensorRegister)
        return;
    const _mi_addr_space_t *space = reg->addr_space_rec;
    cb.SetSensorRegister(cb.context[AP_CB_SET_SENSOR_REGISTER], space ? static_cast<int>(space->type) : 0,
                         space ? space->value : 0, reg->reg_addr, RegSizeFromReg(m_pCamera, reg), value, 0);
}

namespace {

// The register the calling thread's gate writes now: the gate follows it
// itself once the write is done, with the values before and after, and
// tells the pages of it, or, after a format change, deliberately not.
thread_local const _mi_reg_data_t *t_gateWrites = nullptr;
// What the calling thread's writes must still be due for.
thread_local const CApBase::WriteDue *t_writeDue = nullptr;

} // namespace

CApBase::WriteDueScope::WriteDueScope(const WriteDue &due) : m_Due(due), m_pOuter(t_writeDue)
{
    t_writeDue = &m_Due;
}

CApBase::WriteDueScope::~WriteDueScope()
{
    t_writeDue = m_pOuter;
}

// Writes that did not pass the gate are followed as the gate follows its
// own; the gate's own register is left to the gate.
void CApBase::RegistersWritten(void *self, const mi_reg_written_t *writes, mi_u32 count)
{
    auto *ap = static_cast<CApBase *>(self);
    std::vector<mi_reg_written_t> others;
    for (mi_u32 i = 0; i < count; ++i)
        if (writes[i].reg != t_gateWrites)
            others.push_back(writes[i]);
    std::vector<misc_regWrite_t> followed =
        misc_writesOf(ap->m_pSensorControl, others.data(), static_cast<mi_u32>(others.size()));
    ap->FollowWrites(followed.data(), static_cast<mi_u32>(followed.size()), true);
}

int CApBase::AfterSetSensorRegister(_mi_reg_data_t *reg, unsigned newValue, unsigned oldValue)
{
    if (!reg || !m_pCamera)
        return 0;
    misc_regWrite_t write{reg, oldValue, newValue, reg->mask, 1, 1, 0};
    return FollowWrites(&write, 1, false);
}

namespace {

const char *name_of(const misc_regWrite_t *w)
{
    return w && w->reg && !(w->flags & MISC_REBUILD_PIPELINE) ? w->reg->unique_desc : nullptr;
}

} // namespace

// The record follows the writes, the camera object does what their flags
// ask, the host is told, and the pages hear each register with what it was
// last given; one whose value is not known is left to their next refresh,
// and after a format change deliberately none. Writes that did not pass
// the gate have had no test to tell the host a write was coming: it is told
// now, as the write is over, so that it brackets their consequences as the
// gate's (it may stop the stream; it cannot refuse what has happened).
int CApBase::FollowWrites(misc_regWrite_t *writes, mi_u32 count, bool openBracket)
{
    const int flags = static_cast<int>(misc_regsWritten(m_pSensorControl, writes, count));
    const misc_regWrite_t *cause = std::find_if(writes, writes + count, [](const auto &w) { return w.flags != 0; });
    const unsigned value = cause != writes + count ? cause->newValue : 0;
    const apbase_callbacks_t &cb = m_Callbacks;
    if (flags && openBracket && cb.BeforeSetSensorReg)
        cb.BeforeSetSensorReg(cb.context[AP_CB_BEFORE_SET_SENSOR_REG], name_of(cause), value, flags);
    if ((flags & MISC_REBUILD_PIPELINE) && m_pColorPipe)
        m_pColorPipe->Create(m_pSensorControl);
    if ((flags & MISC_MASTER_CLOCK_CHANGED) && misc_DetectMasterClock(m_pSensorControl, 1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        misc_DetectMasterClock(m_pSensorControl, 0);
    }
    if (flags && cb.AfterSetSensorReg)
        cb.AfterSetSensorReg(cb.context[AP_CB_AFTER_SET_SENSOR_REG], name_of(cause), value, flags);
    for (mi_u32 i = 0; i < count; ++i)
        if (name_of(&writes[i]) && writes[i].known)
            ReportRegister(writes[i].reg, writes[i].newValue);
    return flags;
}

// Whoever was told a write was coming is told it is over, also when the
// write failed or left nothing to follow up: a host that stopped its stream
// for the write must be able to start it again.
void CApBase::CloseWriteBracket(_mi_reg_data_t *reg, unsigned value, int testFlags)
{
    const apbase_callbacks_t &cb = m_Callbacks;
    if (cb.AfterSetSensorReg)
        cb.AfterSetSensorReg(cb.context[AP_CB_AFTER_SET_SENSOR_REG], reg->unique_desc, value, testFlags);
}

int CApBase::SetSensorRegisterPtr(_mi_reg_data_t *reg, unsigned value, int *flagsOut)
{
    return WriteThroughGate(reg, ~0u, value, flagsOut);
}

// The value before the write, and the bits outside the mask, are read again
// under the same hold of the register lock as the write: between the test's
// read and the write the callbacks may have let another thread write the
// register, and the follow-up decides from that value what the write moved.
// Whether a write owed from earlier is still due is asked there too. The
// hold ends, and with it the follow-ups of other registers, before the
// gate's own register is given back to them.
int CApBase::WriteUnderLock(_mi_reg_data_t *reg, unsigned mask, unsigned useCache, unsigned *value, unsigned *old,
                            bool *written)
{
    misc_followPause(MISC_PAUSE_WRITE);
    const _mi_reg_data_t *outer = t_gateWrites;
    t_gateWrites = reg;
    int r = MI_CAMERA_SUCCESS;
    {
        const mi_reg_lock_t hold(m_pCamera);
        *written = !t_writeDue || t_writeDue->due(t_writeDue->context, reg);
        if (*written && mask == ~0u) {
            *old = OldValueFor(reg);
            r = mi_WriteSensorReg(m_pCamera, reg, *value);
        } else if (*written) {
            r = mi_WriteSensorRegMasked(m_pCamera, reg, mask, *value, useCache, old, value);
        }
    }
    t_gateWrites = outer;
    return r;
}

// The test and the callbacks run outside the register lock: the before-write
// callback may wait for the stream threads, which take the lock themselves.
// What the hooks write is the gate's business, not the user's, also when a
// preset or a script sent the write.
int CApBase::WriteThroughGate(_mi_reg_data_t *reg, unsigned mask, unsigned value, int *flagsOut)
{
    const mi_user_writes_scope_t gates(false);
    if (!reg || !m_pCamera) {
        *tl_pnFlags() = 0;
        if (flagsOut)
            *flagsOut = 0;
        return *tl_pnRet() = MI_CAMERA_ERROR;
    }
    // A bitfield write that came by a road of whole registers puts its field
    // alone, as the camera object's own does. It is known for this write
    // before the callbacks, which may turn the window's events and so start
    // other writes on this thread.
    mi_u32 useCache = 0;
    if (mask == ~0u)
        mask = mi_TakeFieldWriteMask(m_pCamera, reg, &useCache);
    unsigned old = 0;
    int flags = TestSetSensorRegisterPtr(reg, value, 0, &old);
    const bool offered = flags != 0 && m_Callbacks.BeforeSetSensorReg;
    int r = MI_CAMERA_SUCCESS;
    if (!(flags & APBASE_REFUSED)) {
        const int testFlags = flags;
        bool written = false;
        r = WriteUnderLock(reg, mask, useCache, &value, &old, &written);
        if (!written)
            flags = 0;
        else if (r == MI_CAMERA_SUCCESS)
            flags = AfterSetSensorRegister(reg, value, old);
        if (offered && (r != MI_CAMERA_SUCCESS || flags == 0))
            CloseWriteBracket(reg, value, testFlags);
    }
    *tl_pnFlags() = flags;
    if (flagsOut)
        *flagsOut = flags;
    return *tl_pnRet() = r;
}

// A bitfield the register does not have is refused: the value was meant
// for a few bits, and written whole it would overwrite the others.
int CApBase::SetSensorRegister(const char *regName, const char *bitfieldName, unsigned value, int *flags)
{
    _mi_reg_data_t *reg = mi_FindRegister(m_pCamera, regName);
    if (!reg || !bitfieldName || !*bitfieldName)
        return SetSensorRegisterPtr(reg, value, flags);
    mi_bitfield_t *bf = mi_FindBitfield(m_pCamera, regName, bitfieldName);
    unsigned old = 0;
    if (!bf) {
        *tl_pnFlags() = 0;
        if (flags)
            *flags = 0;
        return *tl_pnRet() = MI_CAMERA_ERROR;
    }
    if (int r = GetSensorRegisterPtr(reg, &old, 0))
        return r;
    const unsigned bits = BitMaskAdjust(bf->mask, value, true);
    return WriteThroughGate(reg, bf->mask, (old & ~bf->mask) | bits, flags);
}

int CApBase::SetSensorRegisterAddr(int spaceType, unsigned spaceValue, unsigned address, int dataBits, unsigned value,
                                   int *flags)
{
    if (!m_pCamera)
        return *tl_pnRet() = MI_CAMERA_ERROR;
    _mi_reg_data_t *reg = mi_FindRegisterAddr(m_pCamera, address, spaceValue, spaceType);
    if (reg && (dataBits == 0 || dataBits == RegSizeFromReg(m_pCamera, reg)))
        return SetSensorRegisterPtr(reg, value, flags);
    int span = RegSizeToSpan(m_pCamera, spaceType, spaceValue, address, dataBits);
    int r = mi_WriteSensorRegAddr(m_pCamera, spaceType, spaceValue, address, span, value);
    const apbase_callbacks_t &cb = m_Callbacks;
    // Only a write that happened is reported as a changed register.
    if (r == MI_CAMERA_SUCCESS && cb.SetSensorRegister)
        cb.SetSensorRegister(cb.context[AP_CB_SET_SENSOR_REGISTER], spaceType, spaceValue, address, dataBits, value, 0);
    return *tl_pnRet() = r;
}
