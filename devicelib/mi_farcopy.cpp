// Far registers through the firmware's register copy, register lists with
// the far ones grouped, and the far-bus probe.
#include "mi_farreg.h"
#include "mi_access.h"
#include "mi_mcuvar.h"
#include "mi_modes.h"
#include "mi_regcache.h"
#include "mi_reglookup.h"
#include "mi_sensorreg.h"

#include <cstdio>
#include <vector>

namespace {

// The three registers of one of the firmware's eight copy slots.
struct slot_t {
    // A pointer is null when its register is not found under the slot's name, so callers test
    // complete() or the single pointer they need.
    _mi_reg_data_t *address, *value, *control;
    bool complete() const { return address && value && control; }
};

// Looks the three registers up by name on each call and keeps nothing; for i = 3 the first name is
// "CAM_ADAPT_GPR_3_ADDRESS".
slot_t slot_regs(_mi_camera_t *cam, int i)
{
    char a[64], v[64], c[64];
    snprintf(a, sizeof a, "CAM_ADAPT_GPR_%d_ADDRESS", i);
    snprintf(v, sizeof v, "CAM_ADAPT_GPR_%d_VALUE_ABOVE_TH", i);
    snprintf(c, sizeof c, "CAM_ADAPT_GPR_%d_GPR_CONTROL", i);
    return {_registerLookup(cam, -1, a), _registerLookup(cam, -1, v), _registerLookup(cam, -1, c)};
}

bool copy_type(_mi_camera_t *cam)
{
    return cam->sensor->sensor_type == 95 || cam->sensor->sensor_type == 99;
}

// The firmware copies far registers only in its running state (49).
int firmware_running(_mi_camera_t *cam)
{
    mi_u32 state = 0;
    int rc;
    if (_mi_reg_data_t *reg = _registerLookup(cam, -1, "SYSMGR_CURRENT_STATE")) {
        rc = _readFresh(cam, reg, &state);
    } else {
        // Without a description of the state register the state is read as a firmware variable.
        // The scope object lives to the end of this block and so covers that read.
        mi_reg_cache_scope_t uncached(0);
        rc = _ReadVarNolock(cam, nullptr, 23, 3, 1, &state);
    }
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    return state == 49 ? MI_CAMERA_SUCCESS : MI_ERRORLOG(MI_I2C_TIMEOUT, "firmware not running");
}

// Polls the slot's control until its busy state (low three bits) is idle.
int wait_idle(_mi_camera_t *cam, _mi_reg_data_t *control, int tries)
{
    // There is no delay between polls: the limit is a number of reads, not a time. A failed read
    // ends the wait at once with its own code, and only a control that stays busy gives the
    // timeout.
    for (int i = 0; i < tries; ++i) {
        mi_u32 v = 0;
        int rc = _readFresh(cam, control, &v);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
        if ((v & 7) == 0)
            return MI_CAMERA_SUCCESS;
    }
    return MI_I2C_TIMEOUT;
}

// Accepts null entries, so lists with gaps can be passed in. Write-only registers do not count, as
// there is nothing to read from them.
bool entry_is_far(_mi_reg_data_t *reg)
{
    return reg && _farRegister(reg) && reg->rw != MI_RW_WRITEONLY;
}

} // namespace

// Writes one far register through slot 0: wait until the slot is idle, load it, start it, then
// wait until it is idle again. When far access is not allowed or the slot's registers are not all
// found, it returns success without writing.
int _farCopyWrite(const far_target_t &t, mi_u32 value)
{
    _mi_camera_t *cam = t.cam;
    slot_t s = slot_regs(cam, 0);
    if (!_farAccessAllowed(cam) || !s.complete())
        return MI_CAMERA_SUCCESS;
    int rc = firmware_running(cam);
    if (rc == MI_CAMERA_SUCCESS)
        rc = wait_idle(cam, s.control, 200);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // The total width is the data size in bits times the number of addresses spanned: 16 bits over
    // a span of 2 makes 32 and is refused before the slot is touched.
    if (t.ds * (t.reg->addr_span ? t.reg->addr_span : 1) == 32)
        return MI_ERRORLOG(MI_SENSOR_NOT_SUPPORTED, "32-bit far registers cannot be copied");
    // Address and value must both be in the slot before the copy is started. Each step runs only
    // if the one before it succeeded, so a failed write cannot start a copy with stale contents.
    rc = _WriteSensorRegNolock(cam, s.address, t.reg->reg_addr);
    if (rc == MI_CAMERA_SUCCESS)
        rc = _WriteSensorRegNolock(cam, s.control, 1);
    if (rc == MI_CAMERA_SUCCESS)
        rc = _WriteSensorRegNolock(cam, s.value, value);
    mi_u32 control = 0;
    if (rc == MI_CAMERA_SUCCESS)
        rc = _readFresh(cam, s.control, &control);
    // Only the low three bits are replaced and the rest of the control is kept: 0x0101 becomes
    // 0x0105. Those bits then read as busy until the copy is done.
    if (rc == MI_CAMERA_SUCCESS)
        rc = _WriteSensorRegNolock(cam, s.control, (control & ~7u) | 5);
    if (rc == MI_CAMERA_SUCCESS)
        rc = wait_idle(cam, s.control, 200);
    if (rc == MI_CAMERA_SUCCESS) {
        // The cache takes the new value only after the slot has gone idle, so a failed or
        // timed-out copy leaves the cached value as it was.
        _SetRegCacheValueReg(cam, t.reg, value);
        _farWritten(t);
    }
    return rc;
}

// The described registers at the requested addresses go as one far-only
// list; each spreads its value over as many values as it spans.
int _farCopyRead(const far_target_t &t, mi_u32 count, mi_u32 *values)
{
    _mi_camera_t *cam = t.cam;
    if (!_farAccessAllowed(cam) || !slot_regs(cam, 0).complete())
        return MI_CAMERA_SUCCESS;
    if (!t.described)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far registers not described");
    mi_u32 step = static_cast<mi_u32>(mi_GetAddrIncrement(cam, cam->sensor->ship_addr, t.type));
    std::vector<_mi_reg_data_t *> regs;
    std::vector<mi_u32> at;
    // e counts values, not registers. A register spanning 2 found at e = 0 fills values 0 and 1,
    // and the next lookup is at e = 2. An address without a register advances by one and leaves
    // its value untouched.
    for (mi_u32 e = 0; e < count;) {
        _mi_reg_data_t *reg = mi_FindRegisterAddr(cam, t.reg->reg_addr + e * step, t.page, t.type);
        mi_u32 span = reg && reg->addr_span ? reg->addr_span : 1;
        if (reg) {
            regs.push_back(reg);
            at.push_back(e);
        }
        e += span;
    }
    std::vector<mi_u32> read(regs.size(), 0);
    // The results must start at 0: the list reader marks an unreached entry only while its result
    // still says success.
    std::vector<int> results(regs.size(), 0);
    int rc = _ReadSensorRegs_FarOnlyNoLock(cam, static_cast<mi_u32>(regs.size()), regs.data(), read.data(),
                                           results.data());
    for (size_t k = 0; k < regs.size(); ++k) {
        mi_u32 span = regs[k]->addr_span ? regs[k]->addr_span : 1;
        // The first value gets the highest bits: with 8-bit data and a span of 2, 0x1234 is
        // shifted by 8 to give 0x12, then by 0 to give 0x34. The second condition drops the part
        // of a last register that reaches past count. A shift of 32 or more would be undefined, so
        // it yields 0.
        for (mi_u32 j = 0; j < span && at[k] + j < count; ++j) {
            mi_u32 shift = t.ds * (span - 1 - j);
            values[at[k] + j] = shift >= 32 ? 0 : (read[k] >> shift) & ((1u << (t.ds & 31)) - 1);
        }
        // A failure of the whole list is kept; otherwise the first failing register sets the
        // return code, while the remaining values are still filled in.
        if (rc == MI_CAMERA_SUCCESS)
            rc = results[k];
    }
    return rc;
}

// ---- groups of far registers ------------------------------------------------------------

namespace {

// Remembers which list entry each slot is copying, so that the values can be collected after the
// wait. The entry array has no initial value and must be filled with -1 before use.
struct group_t {
    int entry[8]; // list position given to each slot, -1 for none
    int lastGiven = -1;
};

// Gives the far entry a free slot from *slot on; false when none was free.
bool give_slot(_mi_camera_t *cam, _mi_reg_data_t *reg, int index, int *slot, group_t *g, int *result)
{
    // The slot number belongs to the caller and only moves forward, so a slot is tried at most
    // once per group. A slot that fails leaves its error in *result and the next one is tried; a
    // busy slot is passed over without an error.
    for (; *slot < 8; ++*slot) {
        slot_t s = slot_regs(cam, *slot);
        mi_u32 control = 0;
        int rc = s.control ? _readFresh(cam, s.control, &control) : MI_CAMERA_NOT_SUPPORTED;
        if (rc != MI_CAMERA_SUCCESS) {
            *result = rc;
            continue;
        }
        if (control & 7)
            continue;
        rc = s.address ? _WriteSensorRegNolock(cam, s.address, reg->reg_addr) : MI_CAMERA_NOT_SUPPORTED;
        // Writing 4 starts the read copy, so the address has to be in place first.
        if (rc == MI_CAMERA_SUCCESS)
            rc = _WriteSensorRegNolock(cam, s.control, 4);
        if (rc != MI_CAMERA_SUCCESS) {
            *result = rc;
            continue;
        }
        g->lastGiven = *slot;
        // Stepping past the slot here makes the next entry start its search behind it.
        g->entry[(*slot)++] = index;
        return true;
    }
    return false;
}

} // namespace

// An entry that finds every slot left busy starts the next group rather
// than being passed over with a value that was never read. The group waits
// for the last slot it started: a slot that was busy with something else
// says nothing about this group's copies.
int _ReadSensorRegs_OneGroupFarOnlyNoLock(_mi_camera_t *cam, mi_u32 count, _mi_reg_data_t **regs, mi_u32 *values,
                                          int *results, mi_u32 *position)
{
    group_t g;
    for (int &e : g.entry)
        e = -1;
    int slot = 0, given = 0;
    mi_u32 i = *position;
    // A break leaves i on the entry that got no slot, so the next group begins with it. With ten
    // far entries and all slots free, the first call takes entries 0 to 7 and sets the position to
    // 8, and the second takes 8 and 9.
    for (; i < count && slot < 8; ++i) {
        if (!entry_is_far(regs[i]))
            continue;
        if (!give_slot(cam, regs[i], static_cast<int>(i), &slot, &g, &results[i]))
            break;
        ++given;
    }
    *position = i;
    if (!given)
        return MI_CAMERA_ERROR;
    int rc = wait_idle(cam, slot_regs(cam, g.lastGiven).control, 200);
    // rc is shared by all slots of the group: after a failed wait or read, the later slots are not
    // read, and their entries get 0 and the same error.
    for (int s = 0; s < 8; ++s) {
        if (g.entry[s] < 0)
            continue;
        int k = g.entry[s];
        _mi_reg_data_t *valueReg = slot_regs(cam, s).value;
        if (rc == MI_CAMERA_SUCCESS && !valueReg)
            rc = MI_CAMERA_NOT_SUPPORTED;
        if (rc == MI_CAMERA_SUCCESS)
            rc = _readFresh(cam, valueReg, &values[k]);
        if (rc == MI_CAMERA_SUCCESS) {
            // Only 16 bits of the slot's value are kept, and the cache receives the cut value too.
            values[k] &= 0xFFFF;
            _SetRegCacheValueReg(cam, regs[k], values[k]);
        } else {
            values[k] = 0;
        }
        results[k] = rc;
    }
    // Failed copies are reported per entry in results, not by this return value, so the caller's
    // loop goes on with the next group.
    return MI_CAMERA_SUCCESS;
}

namespace {

// Far entries that no group reached carry the failure that stopped them.
void mark_unread(mi_u32 from, mi_u32 count, _mi_reg_data_t **regs, mi_u32 *values, int *results, int rc)
{
    for (mi_u32 i = from; i < count; ++i)
        if (entry_is_far(regs[i]) && results[i] == MI_CAMERA_SUCCESS) {
            // An entry that already carries an error from its slots is left alone, so the more
            // specific code survives.
            values[i] = 0;
            results[i] = rc;
        }
}

} // namespace

// Reads only the far entries and leaves the others untouched. The caller must have set results to
// 0 beforehand. If far access is not allowed, no entry is changed and success is returned.
int _ReadSensorRegs_FarOnlyNoLock(_mi_camera_t *cam, mi_u32 count, _mi_reg_data_t **regs, mi_u32 *values,
                                  int *results)
{
    if (!_farAccessAllowed(cam))
        return MI_CAMERA_SUCCESS;
    int rc = MI_CAMERA_SUCCESS;
    // Sensors without the copy slots read their far registers one by one, and rc is then the code
    // of the last one read.
    if (!copy_type(cam)) {
        for (mi_u32 i = 0; i < count; ++i)
            if (entry_is_far(regs[i]))
                rc = results[i] = _ReadSensorRegNolock(cam, regs[i], &values[i]);
        return rc;
    }
    // If the firmware is not running, the loop is skipped with the position at 0, so every far
    // entry is marked with that error.
    rc = firmware_running(cam);
    mi_u32 position = 0;
    while (rc == MI_CAMERA_SUCCESS && position < count) {
        mi_u32 before = position;
        rc = _ReadSensorRegs_OneGroupFarOnlyNoLock(cam, count, regs, values, results, &position);
        // A group that reported success without advancing would otherwise be repeated forever.
        if (rc == MI_CAMERA_SUCCESS && position == before)
            rc = MI_CAMERA_ERROR;
    }
    if (rc != MI_CAMERA_SUCCESS)
        mark_unread(position, count, regs, values, results, rc);
    return rc;
}

namespace {

// Checks only the first and last slot; one missing in between is still caught by give_slot, which
// tests each slot it uses.
bool slots_for_lists(_mi_camera_t *cam)
{
    return copy_type(cam) && slot_regs(cam, 0).complete() && slot_regs(cam, 7).complete();
}

} // namespace

int mi_ReadSensorRegs(_mi_camera_t *cam, mi_u32 count, _mi_reg_data_t **regs, mi_u32 *values, int *results)
{
    if (!cam || !cam->context || !cam->sensor || !regs || !values)
        return MI_CAMERA_ERROR;
    std::vector<int> own(count, 0);
    int *res = results ? results : own.data();
    // Cleared before any read, so skipped entries come back as 0 with success, and the far-only
    // pass can tell which entries have no result yet.
    for (mi_u32 i = 0; i < count; ++i) {
        values[i] = 0;
        res[i] = 0;
    }
    // Held until return, so both passes run under one lock; the functions called below do not take
    // it themselves.
    mi_reg_lock_t lock(cam);
    bool grouped = slots_for_lists(cam);
    int last = MI_CAMERA_SUCCESS;
    for (mi_u32 i = 0; i < count; ++i) {
        // Far registers are put off to the grouped pass only when the slots are there; otherwise
        // they are read here like the rest.
        if (!regs[i] || regs[i]->rw == MI_RW_WRITEONLY || (grouped && _farRegister(regs[i])))
            continue;
        last = res[i] = _ReadSensorRegNolock(cam, regs[i], &values[i]);
        if (last != MI_CAMERA_SUCCESS)
            values[i] = 0;
    }
    // The code of this pass is not returned: failures of grouped far entries are found in the
    // results array.
    if (grouped)
        _ReadSensorRegs_FarOnlyNoLock(cam, count, regs, values, res);
    return last;
}

// ---- far-bus probe -----------------------------------------------------------------------

namespace {

// A bus scan by the processor's firmware: the address goes to a command
// block in its memory, and a status word tells whether it was acknowledged.
bool answers_71(_mi_camera_t *cam, mi_u32 ship)
{
    // The word at 0x94002 goes last because it starts the scan. Its value 0x11 has bit 0 set,
    // which is polled below as busy.
    if (_WriteSfrNolock(cam, 0, 0x94006, 2, ship) != MI_CAMERA_SUCCESS ||
        _WriteSfrNolock(cam, 0, 0x9400A, 2, 0) != MI_CAMERA_SUCCESS ||
        _WriteSfrNolock(cam, 0, 0x94002, 2, 0x11) != MI_CAMERA_SUCCESS)
        return false;
    for (int i = 0; i < 50; ++i) {
        mi_u32 v = 0;
        if (_ReadSfrNolock(cam, nullptr, 0, 0x94002, 2, &v) != MI_CAMERA_SUCCESS)
            return false;
        // With bit 0 clear the scan is over and bit 4 gives the answer: 0x00 means acknowledged,
        // 0x10 means not. Fifty busy reads or a failed access count as no answer.
        if (!(v & 1))
            return !(v & 0x10);
    }
    return false;
}

bool answers_103(_mi_camera_t *cam, mi_u32 ship)
{
    // Same handshake with four-byte words: the status word is cleared before the last write starts
    // the scan, so an old status cannot be taken for the new one.
    const mi_u32 writes[4][2] = {{0x290008, ship}, {0x29000C, 0}, {0x290004, 0}, {0x290000, 1}};
    for (const auto &w : writes)
        if (_WriteSfrNolock(cam, 0, w[0], 4, w[1]) != MI_CAMERA_SUCCESS)
            return false;
    for (int i = 0; i < 50; ++i) {
        mi_u32 v = 0;
        if (_ReadSfrNolock(cam, nullptr, 0, 0x290000, 4, &v) != MI_CAMERA_SUCCESS)
            return false;
        if (!(v & 1)) {
            mi_u32 status = 0;
            // The status sits in a word of its own and is read only once bit 0 of the start word
            // has cleared; bit 3 set means no acknowledgement.
            return _ReadSfrNolock(cam, nullptr, 0, 0x290004, 4, &status) == MI_CAMERA_SUCCESS && !(status & 8);
        }
    }
    return false;
}

} // namespace

// Fills the far-access map, which has one bit for each even ship address. Sensor types that are
// not probed get all bits set, so no address is ruled out for them.
int mi_ProbeFarBus(_mi_camera_t *cam)
{
    mi_global_context_t *g = cam && cam->context ? cam->context->global : nullptr;
    if (!g || !cam->sensor)
        return MI_CAMERA_SUCCESS;
    mi_u32 type = cam->sensor->sensor_type;
    if (type != 71 && type != 103 && type != 110 && type != 111) {
        for (mi_u32 &word : g->farAccess)
            word = 0xFFFFFFFFu;
        return MI_CAMERA_SUCCESS;
    }
    mi_InvalidateRegCache(cam);
    for (mi_u32 &word : g->farAccess)
        word = 0;
    // Type 110 skips the scan and keeps an empty map; types 103 and 111 share one probe.
    for (mi_u32 ship = 2; ship <= 254 && type != 110; ship += 2) {
        mi_u32 &word = g->farAccess[ship / 64];
        // Each word covers 32 even addresses, a range of 64: ship 0x90 (144) falls in word 2, and
        // 72 & 31 selects bit 8.
        mi_u32 bit = 1u << ((ship >> 1) & 31);
        if (!(word & bit) && (type == 71 ? answers_71(cam, ship) : answers_103(cam, ship)))
            word |= bit;
    }
    _SetMode(cam, MI_ALLOW_FAR_ACCESS, 0);
    return MI_CAMERA_SUCCESS;
}
