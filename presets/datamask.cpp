/*
 * Derives a register's width in bits from its address type, and from that width the mask of the
 * bits its value may use.
 */
#include "datamask.h"

#include "devicelib/mi_access.h"

namespace {

bool is_variable_type(mi_u32 type)
{
    return type == MI_MCU_ADDR || type == MI_SFR_ADDR || type == MI_FAR1_MCU_ADDR || type == MI_FAR1_SFR_ADDR ||
           type == MI_FAR2_MCU_ADDR || type == MI_FAR2_SFR_ADDR;
}

} // namespace

int DataSize(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (!reg)
        return 0;
    mi_u32 type = reg->addr_space_rec ? reg->addr_space_rec->type : static_cast<mi_u32>(MI_REG_ADDR);
    if (is_variable_type(type))
        return reg->mask <= 0xFF ? 8 : reg->mask <= 0xFFFF ? 16 : 32;
    mi_u32 span = reg->addr_span ? reg->addr_span : 1;
    mi_u32 busType = type == MI_IND_ADDR ? static_cast<mi_u32>(MI_REG_ADDR) : type;
    // A span of 2 on a 16-bit bus gives 32.
    return static_cast<int>(span * _regDataSize(cam, busType));
}

mi_u32 DataMask(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    int bits = DataSize(cam, reg);
    // Shifting a 32-bit 1 by 32 or more is undefined, so such widths leave here.
    if (!reg || bits <= 0 || bits >= 32)
        return 0xFFFFFFFFu;
    return ((1u << bits) - 1) | reg->mask;
}
