// The least gain writes the still-capture roles need: a code through the
// record's conversion slots and one write per named gain register. They are
// weak so that the full gain model, where it is linked, is the one used.
#include "misc_gain.h"

#include "misc_helpers.h"

__attribute__((weak)) int32_t misc_calcGainValueReg(_mi_sensorControl_t *record, double gain)
{
    if (!record || !record->gain_functions.valueToStep || !record->gain_functions.stepToReg)
        return 0;
    return record->gain_functions.stepToReg(record, record->gain_functions.valueToStep(record, gain));
}

namespace {

void append_gain(_mi_sensorControl_t *record, const char *name, double gain, mi_regList_t *list, int force)
{
    if (!name[0] || gain == 0)
        return;
    mi_u32 code = static_cast<mi_u32>(misc_calcGainValueReg(record, gain));
    if (force || _readRegister(record->camera, name, nullptr, 1) != code)
        misc_AppendRegListWrite(list, name, "", code, 1);
}

} // namespace

__attribute__((weak)) void misc_setGainValues(_mi_sensorControl_t *record, double global, double red, double green1,
                                              double green2, double blue, mi_regList_t *list, int force)
{
    if (!record || !record->camera || !list)
        return;
    append_gain(record, record->global_gain_reg, global, list, force);
    append_gain(record, record->green1_gain_reg, green1, list, force);
    append_gain(record, record->green2_gain_reg, green2, list, force);
    append_gain(record, record->red_gain_reg, red, list, force);
    append_gain(record, record->blue_gain_reg, blue, list, force);
}
