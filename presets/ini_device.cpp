/*
 * Answers 0 for no register, 16 bits per addr_span unit under MI_IND_ADDR, and otherwise what
 * RegSizeFromReg gives.
 */
#include "ini_device.h"

#include "camera/reg_helpers.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

int ini_dataSize(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (!reg)
        return 0;
    if (AddrTypeFromReg(reg) == MI_IND_ADDR)
        return static_cast<int>(reg->addr_span) * 16;
    return RegSizeFromReg(cam, reg);
}
