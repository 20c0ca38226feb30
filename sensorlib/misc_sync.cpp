// The frame-synchronous hold of each sensor family: register writes made
// between a hold and its release take effect on the same frame.
#include "misc_helpers.h"
#include "misc_parts.h"
#include "misc_reglist.h"
#include "misc_stream.h"

#include "devicelib/mi_reglookup.h"

namespace {

// The register that holds back a family's writes; a null reg means the part has no such simple
// switch.
struct hold_t {
    const char *reg;
    const char *bitfield;
};

hold_t hold_of(mi_u32 part)
{
    if (misc_partIn(part, {3, 7, 9, 10, 12, 17, 22, 40, 73, 85}))
        return {"CONTROL_MODE_REG", "SYNC"};
    if (misc_partIn(part, {8, 14, 15, 16, 20, 24}))
        return {"RESET_REG", "SYNC_CHANGES"};
    if (misc_partIn(part, {23, 37, 38, 39, 45, 47, 74, 106}))
        return {"GROUPED_PARAMETER_HOLD_MASK_CORRUPTED_FRAMES", "GROUPED_PARAMETER_HOLD"};
    // The empty bitfield addresses the whole register, where the other groups name one field.
    if (misc_partIn(part, {25,  27,  33,  34,  41,  42,  43,  48,  50,  51,  52,  57, 59,
                           60,  63,  67,  69,  70,  77,  78,  80,  82,  87,  88,  90, 93,
                           96,  97,  100, 101, 102, 107, 109, 112, 116, 117}))
        return {"GROUPED_PARAMETER_HOLD", ""};
    return {nullptr, nullptr};
}

// The on-chip processor records a group of writes; a hold waits until the
// previous group has finished.
void atomic_record(_mi_camera_t *camera, int on, mi_regList_t *writes)
{
    if (on) {
        // Polls the device itself, as the chip clears the flag on its own. After 50 tries of 1 ms
        // the recording starts even if the flag is still set.
        for (int wait = 0; wait < 50 && _readRegister(camera, "ATOMIC", "FINISH", 0); ++wait)
            misc_sleep(1);
        misc_AppendRegListWrite(writes, "ATOMIC", "RECORD", 1, 1);
    } else if (_readRegister(camera, "ATOMIC", "RECORD", 0)) {
        // Queued only while a recording is open, so a release without a hold writes nothing.
        misc_AppendRegListWrite(writes, "ATOMIC", "FINISH", 1, 1);
    }
}

} // namespace

void misc_sync(_mi_camera_t *camera, int on, mi_regList_t *list)
{
    if (!camera)
        return;
    mi_regList_t writes{};
    // Without a list nothing can be written, and the caller is not told that the hold did not
    // happen.
    if (misc_CreateRegList(&writes, 40) != 0)
        return;
    const mi_u32 part = misc_partId(camera);
    const hold_t hold = hold_of(part);
    if (hold.reg)
        misc_AppendRegListWrite(&writes, hold.reg, hold.bitfield, on ? 1 : 0, 1);
    else if (part == 71)
        misc_AppendRegListWrite(&writes, "CTRL", "ATOMIC", on ? 1 : 2, 1);
    else if (misc_partIn(part, {103, 110, 111}))
        atomic_record(camera, on, &writes);
    // Parts without a hold leave the list empty and cause no bus traffic.
    if (writes.count) {
        SetRegList(camera, &writes);
        if (list)
            misc_AppendRegListtoRegList(list, &writes);
    }
    misc_DestroyRegList(&writes);
}
