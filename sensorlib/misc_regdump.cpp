#include "misc_regdump.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_farreg.h"
#include "devicelib/mi_mcuvar.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMaxBlockBytes = 32;

// Ports whose reads have side effects are never dumped.
bool passed_over(const _mi_reg_data_t &reg)
{
    if (reg.rw == MI_RW_WRITEONLY)
        return true;
    for (const char *port : {"INDIRECT_DATA", "INDIRECT_READ", "INDIRECT_WRITE", "SEQ_DATA_PORT"})
        if (osal_stricmp(reg.unique_desc, port) == 0)
            return true;
    return false;
}

int space_select(const _mi_reg_data_t &reg)
{
    return reg.addr_space_rec ? static_cast<int>(reg.addr_space_rec->value) : 0;
}

int increment_of(_mi_camera_t *cam, const _mi_reg_data_t &first, int type, int dataBits)
{
    if (type >= 10)
        return 1;
    switch (type) {
    case MI_REG_ADDR:
    case MI_IND_ADDR:
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR:
        return std::max(1, mi_GetAddrIncrement(cam, cam->sensor->ship_addr, static_cast<mi_u32>(type))) *
               static_cast<int>(std::max<mi_u32>(1, first.addr_span));
    default:
        return std::max(1, dataBits / 8);
    }
}

// The block's byte size were it to end at address; count follows.
long long block_bytes(const _misc_regBlock_ &b, long long address, int &count)
{
    count = static_cast<int>((address - b.first_address) / b.increment + 1);
    return static_cast<long long>(b.data_bits) * count / 8;
}

bool fits(_mi_camera_t *cam, const _misc_regBlock_ &b, const _mi_reg_data_t &reg)
{
    if (passed_over(reg) || space_select(reg) != b.space_select || misc_addrTypeFromReg(&reg) != b.addr_type ||
        misc_dataSize(cam, &reg) != b.data_bits || static_cast<long long>(reg.reg_addr) < b.first_address)
        return false;
    int count = 0;
    long long bytes = block_bytes(b, reg.reg_addr, count);
    return bytes >= 1 && bytes <= kMaxBlockBytes;
}

_misc_regBlock_ *open_block(_mi_camera_t *cam, const _mi_reg_data_t &reg, int index)
{
    auto *b = static_cast<_misc_regBlock_ *>(calloc(1, sizeof(_misc_regBlock_)));
    if (!b)
        return nullptr;
    b->first_address = static_cast<int32_t>(reg.reg_addr);
    b->mask = static_cast<int32_t>(reg.mask);
    b->first_index = index;
    b->data_bits = misc_dataSize(cam, &reg);
    b->space_select = space_select(reg);
    b->addr_type = misc_addrTypeFromReg(&reg);
    b->enabled = 1;
    b->increment = increment_of(cam, reg, b->addr_type, b->data_bits);
    return b;
}

// Values of REG and far REG spaces: n words of the space's width per value,
// the first word most significant.
int read_words(_mi_camera_t *cam, _misc_regBlock_ &b, int wordBits)
{
    int n = std::max(1, b.data_bits / std::max(1, wordBits));
    std::vector<mi_u32> words(static_cast<size_t>(b.count) * n);
    auto count = static_cast<mi_u32>(words.size());
    int r = b.addr_type == MI_REG_ADDR
                ? mi_readSensorRegisters(cam, b.space_select, b.first_address, count, words.data())
                : mi_ReadFarRegs(cam, b.addr_type, b.space_select, b.first_address, count, words.data());
    if (r != MI_CAMERA_SUCCESS)
        return r;
    for (int i = 0; i < b.count; ++i) {
        unsigned long long v = 0;
        for (int k = 0; k < n; ++k)
            v = v << wordBits | words[static_cast<size_t>(i) * n + k];
        b.values[i] = static_cast<int32_t>(v);
    }
    return MI_CAMERA_SUCCESS;
}

int read_block(_mi_camera_t *cam, _misc_regBlock_ &b)
{
    auto *values = reinterpret_cast<mi_u32 *>(b.values);
    auto count = static_cast<mi_u32>(b.count), width = static_cast<mi_u32>(b.data_bits / 8);
    switch (b.addr_type) {
    case MI_REG_ADDR:
        return read_words(cam, b, static_cast<int>(cam->sensor->reg_data_size));
    case MI_MCU_ADDR:
        return mi_ReadVars(cam, b.space_select, b.first_address, count, width, values);
    case MI_SFR_ADDR:
        return mi_ReadSfrs(cam, b.space_select, b.first_address, count, width, values);
    case MI_IND_ADDR:
        return mi_ReadInds(cam, b.first_address, count, values);
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR:
        return read_words(cam, b, static_cast<int>(_regDataSize(cam, static_cast<mi_u32>(b.addr_type))));
    default:
        return MI_CAMERA_SUCCESS;
    }
}

} // namespace

int misc_varMaskToIs8(mi_u32 mask)
{
    return mask < 0x100 ? 1 : mask < 0x10000 ? 2 : 4;
}

int misc_addrTypeFromReg(const _mi_reg_data_t *reg)
{
    return reg && reg->addr_space_rec ? static_cast<int>(reg->addr_space_rec->type) : 0;
}

int misc_dataSize(_mi_camera_t *camera, const _mi_reg_data_t *reg)
{
    if (!reg)
        return 0;
    int span = static_cast<int>(reg->addr_span);
    int type = misc_addrTypeFromReg(reg);
    if (type == MI_REG_ADDR)
        return camera && camera->sensor ? static_cast<int>(camera->sensor->reg_data_size) * span : 0;
    if (type == MI_IND_ADDR || type >= 10)
        return span * 16;
    if (type == MI_FAR1_REG_ADDR || type == MI_FAR2_REG_ADDR)
        return static_cast<int>(reg->addr_space_rec->far_data_size) * span;
    return misc_varMaskToIs8(reg->mask) * 8;
}

_misc_regDump_ *misc_buildRegDump4All(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    const _mi_sensor_t *s = cam ? cam->sensor : nullptr;
    if (!s)
        return nullptr;
    auto *dump = static_cast<_misc_regDump_ *>(calloc(1, sizeof(_misc_regDump_)));
    if (!dump)
        return nullptr;
    dump->dump_id = -1;
    _misc_regBlock_ **link = &dump->blocks, *block = nullptr;
    int last = 0;
    for (int i = 0; i < static_cast<int>(s->num_regs); ++i) {
        const _mi_reg_data_t &reg = s->regs[i];
        if (block && fits(cam, *block, reg)) {
            last = static_cast<int>(reg.reg_addr);
            continue;
        }
        if (block) {
            block_bytes(*block, last, block->count);
            block->values = static_cast<int32_t *>(calloc(static_cast<size_t>(block->count), sizeof(int32_t)));
            block = nullptr;
        }
        if (passed_over(reg))
            continue;
        if (!(block = open_block(cam, reg, i)))
            break;
        block->first_block = dump->count == 0;
        last = static_cast<int>(reg.reg_addr);
        *link = block;
        link = &block->next;
        ++dump->count;
    }
    if (block) {
        block_bytes(*block, last, block->count);
        block->values = static_cast<int32_t *>(calloc(static_cast<size_t>(block->count), sizeof(int32_t)));
    }
    return dump;
}

void misc_getRegisterStates(_mi_sensorControl_t *record, _misc_regDump_ *dump)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 cache = 0;
    bool restore = cam && cam->sensor && mi_getMode(cam, MI_USE_REG_CACHE, &cache) == MI_CAMERA_SUCCESS;
    if (restore)
        mi_setMode(cam, MI_USE_REG_CACHE, 0);
    bool failed = !cam || !cam->sensor;
    for (_misc_regDump_ *d = dump; d; d = d->next) {
        for (_misc_regBlock_ *b = d->blocks; b && !failed; b = b->next)
            if (b->values && b->count > 0 && !b->skip && b->enabled == 1)
                failed = read_block(cam, *b) != MI_CAMERA_SUCCESS;
        if (!failed || d == dump)
            d->states_valid = 1;
    }
    if (restore)
        mi_setMode(cam, MI_USE_REG_CACHE, cache);
}

void misc_freeRegDump(_misc_regDump_ *dump)
{
    while (dump) {
        for (_misc_regBlock_ *b = dump->blocks; b;) {
            _misc_regBlock_ *next = b->next;
            free(b->values);
            free(b->comment);
            free(b);
            b = next;
        }
        _misc_regDump_ *next = dump->next;
        free(dump);
        dump = next;
    }
}
