// Register-format helpers of the preset language: the address and value
// masks, the page, the keyword that writes a register, and the encodings of
// firmware-variable and memory addresses.
#include "inifile.h"
#include "ini_device.h"

#include "camera/reg_helpers.h"

#include "devicelib/mi_sensor.h"
#include "devicelib/mi_mcustyle.h"

namespace {

unsigned low_mask(unsigned bits)
{
    // Shifting a 32-bit value by 32 is undefined, so full width is handled apart; 8 bits give
    // 0xFF.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

int space_of(const _mi_reg_data_t *reg)
{
    return AddrTypeFromReg(reg);
}

const _mi_addr_space_list_t *spaces(_mi_camera_t *cam)
{
    return cam && cam->sensor ? cam->sensor->addr_spaces : nullptr;
}

bool styles_44_54_55(int style)
{
    return style == 44 || style == 54 || style == 55;
}

// Keys by width in bytes: {1 byte, 4 bytes, otherwise}.
TKey by_bytes(unsigned mask, TKey one, TKey four, TKey other)
{
    // The result is used as a width in bytes; widths other than 1 and 4 share the last key.
    int bytes = VarMaskToIs8(mask);
    return bytes == 1 ? one : bytes == 4 ? four : other;
}

} // namespace

// Plain registers take their address width from the sensor, or 32 bits without one, and far
// registers from their address space record. The remaining spaces use 16 bits, and a null register
// gives a mask that cuts nothing.
unsigned AddrMask(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (!reg)
        return 0xFFFFFFFFu;
    int space = space_of(reg);
    if (space == MI_REG_ADDR)
        return low_mask(cam && cam->sensor ? cam->sensor->reg_addr_size : 32);
    if (space == MI_FAR1_REG_ADDR || space == MI_FAR2_REG_ADDR)
        return low_mask(reg->addr_space_rec->far_addr_size);
    return 0xFFFF;
}

unsigned AddrPage(_mi_camera_t *, const _mi_reg_data_t *reg)
{
    return reg && reg->addr_space_rec ? reg->addr_space_rec->value : 0;
}

// Plain and far registers have a page only if the sensor lists a select register for them. For
// MI_SFR_ADDR the answer depends on the address style, and GetKey uses it to choose between the
// MEM and SFR keywords.
bool HasPage(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    const _mi_addr_space_list_t *list = spaces(cam);
    switch (space_of(reg)) {
    case MI_REG_ADDR:
        return list && list->read_select_reg;
    case MI_IND_ADDR:
        return false;
    case MI_SFR_ADDR: {
        int style = mi_McuAddrStyle(cam);
        return style == 54 || style == 55;
    }
    case MI_FAR1_REG_ADDR:
        return list && list->far1_select_reg;
    case MI_FAR2_REG_ADDR:
        return list && list->far2_select_reg;
    default:
        return true;
    }
}

int DataSize(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    return ini_dataSize(cam, reg);
}

unsigned DataMask(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    int bits = reg ? DataSize(cam, reg) : 32;
    // The register's own mask is added so that bits above the data size survive: 8 bits with mask
    // 0x1FF give 0x1FF. A null register counts as 32 bits, so reg is not touched then.
    return bits >= 32 ? 0xFFFFFFFFu : (low_mask(static_cast<unsigned>(bits)) | reg->mask);
}

// Mode 2 overrides the address space, and a bitfield changes the keyword only for plain registers.
TKey GetKey(_mi_camera_t *cam, int mode, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield)
{
    if (!reg)
        return KEY_UNKNOWN;
    if (mode == 2)
        return KEY_FIELD_WR;
    switch (space_of(reg)) {
    case MI_REG_ADDR:
        return bitfield ? KEY_BITFIELD : KEY_REG;
    case MI_MCU_ADDR:
        return by_bytes(reg->mask, KEY_VAR8, KEY_VAR32, KEY_VAR);
    case MI_SFR_ADDR:
        if (HasPage(cam, reg))
            return by_bytes(reg->mask, KEY_MEM8, KEY_MEM32, KEY_MEM);
        // No separate keyword for 4 bytes in this space: they share KEY_SFR with the 2-byte width,
        // as the far spaces below do with theirs.
        return by_bytes(reg->mask, KEY_SFR8, KEY_SFR, KEY_SFR);
    case MI_IND_ADDR:
        return KEY_IND;
    case MI_FAR1_REG_ADDR:
        return KEY_FAR1;
    case MI_FAR2_REG_ADDR:
        return KEY_FAR2;
    case MI_FAR1_MCU_ADDR:
        return by_bytes(reg->mask, KEY_FAR1_VAR8, KEY_FAR1_VAR, KEY_FAR1_VAR);
    case MI_FAR2_MCU_ADDR:
        return by_bytes(reg->mask, KEY_FAR2_VAR8, KEY_FAR2_VAR, KEY_FAR2_VAR);
    case MI_FAR1_SFR_ADDR:
        return by_bytes(reg->mask, KEY_FAR1_SFR8, KEY_FAR1_SFR, KEY_FAR1_SFR);
    case MI_FAR2_SFR_ADDR:
        return by_bytes(reg->mask, KEY_FAR2_SFR8, KEY_FAR2_SFR, KEY_FAR2_SFR);
    default:
        return KEY_UNKNOWN;
    }
}

// Carries what MakeVarAddress drops for MI_SFR_ADDR: the address's top bit and, except in style
// 44, the low two page bits at bits 6 and 7. Style 54, page 3, address 0x9000 gives 0x80C0.
unsigned MakeVarAccess(int style, int space, unsigned page, unsigned address)
{
    if (space != MI_SFR_ADDR || !styles_44_54_55(style))
        return 0;
    unsigned bits = address & 0x8000;
    if (style != 44)
        bits += (page << 6) & 0xFF;
    return bits;
}

unsigned MakeVarAccess(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (!reg)
        return 0;
    return MakeVarAccess(mi_McuAddrStyle(cam), space_of(reg), reg->addr_space, reg->reg_addr);
}

// Packs page, offset and width into one word, with bit 15 marking a one-byte access. For
// MI_MCU_ADDR, page 2, offset 5 and one byte, style 44 gives 0x8805 and a style outside 44, 54 and
// 55 gives 0xA205; with two bytes the latter is 0x2205. Other spaces give 0.
unsigned MakeVarAddress(int style, int space, unsigned page, unsigned address, int widthBytes)
{
    unsigned byte = widthBytes == 1 ? 0x8000 : 0;
    if (space == MI_SFR_ADDR)
        return (address & 0x7FFF) + byte;
    if (space != MI_MCU_ADDR)
        return 0;
    if (styles_44_54_55(style))
        return ((page << 10) | (address & 0x3FF)) + byte;
    return (page << 8) | (address & 0xFF) | (widthBytes == 1 ? 0xA000 : 0x2000);
}

unsigned MakeVarAddress(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (!reg)
        return 0;
    int bytes = VarMaskToIs8(DataMask(cam, reg));
    return MakeVarAddress(mi_McuAddrStyle(cam), space_of(reg), reg->addr_space, reg->reg_addr, bytes);
}

unsigned RegDirectAddr(_mi_camera_t *cam, const _mi_reg_data_t *reg, unsigned base)
{
    if (!reg)
        return 0;
    int style = mi_McuDirectStyle(cam);
    if (style == 55)
        return MakeVarAddress(cam, reg) | 0x8000;
    // Style 71 moves the register's distance from base up to 0xE000: register 0x3012 with base
    // 0x3000 becomes 0xE012. Styles other than 55 and 71 give 0.
    return style == 71 ? reg->reg_addr - base + 0xE000 : 0;
}
