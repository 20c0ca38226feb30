/*
 * Walks the chain of dumps and each dump's chain of blocks, appending to the caller's string
 * without clearing it. Far access is asked for once, before the walk. Each block that passes the
 * filter goes to prepareMsg, which turns value indexes into addresses and looks up their registers
 * through register_at.
 */
#include "reg_description.h"

#include "ini_saveregs.h"
#include "inifile.h"

#include "camera/value_text.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"
#include "sensorlib/misc_regdump.h"

#include <algorithm>

namespace {

// Relies on the far address types being numbered contiguously between these two.
bool far_type(int type)
{
    return type >= MI_FAR1_REG_ADDR && type <= MI_FAR2_SFR_ADDR;
}

// The description's register at that address in the block's space, looked
// for from the block's first register on.
const _mi_reg_data_t *register_at(const _mi_sensor_t &s, const _misc_regBlock_ &block, long long address)
{
    for (mi_u32 i = static_cast<mi_u32>(std::max(block.first_index, 0)); i < s.num_regs; ++i) {
        const _mi_reg_data_t &reg = s.regs[i];
        // A register without an address space record counts as space 0.
        if (reg.reg_addr == address && misc_addrTypeFromReg(&reg) == block.addr_type &&
            (reg.addr_space_rec ? static_cast<int>(reg.addr_space_rec->value) : 0) == block.space_select)
            return &reg;
    }
    return nullptr;
}

} // namespace

void prepareMsg(int index, int count, const _misc_regBlock_ *block, CStdStr<char> &out, _mi_camera_t *camera)
{
    const _mi_sensor_t *s = camera ? camera->sensor : nullptr;
    if (!s || !block || !block->values)
        return;
    // Clamped to the block: index 2 and count 5 on a block of 4 values give values 2 and 3.
    for (int i = std::max(index, 0); i < std::min(index + count, block->count); ++i) {
        // Widened before multiplying, so a large index times the increment cannot overflow int.
        long long address = block->first_address + static_cast<long long>(i) * block->increment;
        const _mi_reg_data_t *reg = register_at(*s, *block, address);
        if (!reg)
            continue;
        auto value = static_cast<unsigned>(block->values[i]);
        out += Key2Str(GetKey(camera, 0, reg, nullptr)) + "= " +
               RegParams2Str(camera, reg, nullptr, value, 0, 0, nullptr) + "\n";
    }
}

void GetRegDescription(_mi_camera_t *camera, _misc_regDump_ *dump, CStdStr<char> &out)
{
    mi_u32 far = 0;
    // A null camera or a failed mode read counts as far access denied.
    bool farAllowed = camera && mi_getMode(camera, MI_ALLOW_FAR_ACCESS, &far) == MI_CAMERA_SUCCESS && far != 0;
    CStdStr<char> title;
    for (; dump; dump = dump->next)
        for (const _misc_regBlock_ *b = dump->blocks; b; b = b->next) {
            if (b->skip == 1 || (far_type(b->addr_type) && !farAllowed))
                continue;
            // The last title outlives untitled blocks and the step to the next dump, so A,
            // untitled, A prints A once.
            if (b->comment_flag && b->comment && title != b->comment) {
                title = b->comment;
                out += FormatStr("\n//  %s:\n", title.c_str());
            }
            prepareMsg(0, b->count, b, out, camera);
        }
}
