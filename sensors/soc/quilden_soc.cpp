// The two-output processor's register-change hook.
#include "quilden_soc.h"

#include "soc_hook.h"

unsigned regControl_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly)
{
    soc_write_t w{};
    if (!soc_hookWrite(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    if (w.is("JPEG_HW_UPDATE"))
        return _jpegHwUpdate_QuildenSOC(record, reg, oldValue, newValue, mask, testOnly);
    return 0;
}
