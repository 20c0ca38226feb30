#include "misc_gain.h"
#include "misc_reglist.h"

#include <cmath>

void _initSensorControl_Gains(_mi_sensorControl_t *) {}

double misc_calcGainRegValue(_mi_sensorControl_t *record, int32_t code)
{
    if (!record)
        return 0.0;
    auto convert = record->gain_functions.regToValue;
    return convert ? convert(record, static_cast<mi_u32>(code)) : 1.0;
}

double misc_calcGlobalGainRegValue(_mi_sensorControl_t *record, int32_t code)
{
    if (!record)
        return 0.0;
    auto convert = record->gain_functions.globalRegToValue;
    return convert ? convert(record, static_cast<mi_u32>(code)) : 1.0;
}

int32_t misc_calcGainValueReg(_mi_sensorControl_t *record, double gain)
{
    if (!record)
        return 0;
    const misc_gain_functions_t &f = record->gain_functions;
    if (f.valueToStep && f.stepToReg)
        return f.stepToReg(record, f.valueToStep(record, gain));
    double step = record->gain_step > 0 ? record->gain_step : 1.0;
    return static_cast<int32_t>(std::lround(gain / step));
}

namespace {

void append_gain(mi_regList_t *list, const char *reg, double wanted, double current, int32_t code, int force)
{
    if (reg[0] && (force || wanted != current))
        misc_AppendRegListWrite(list, reg, nullptr, static_cast<mi_u32>(code), 1);
}

} // namespace

void misc_setGainValues(_mi_sensorControl_t *record, double global, double red, double green1, double green2,
                        double blue, mi_regList_t *list, int force)
{
    if (!record || !list)
        return;
    auto or_current = [](double g, double current) { return g == 0 ? current : g; };
    global = or_current(global, record->global_gain);
    append_gain(list, record->global_gain_reg, global, record->global_gain, misc_calcGainValueReg(record, global),
                force);
    const double wanted[4] = {or_current(red, record->red_gain), or_current(green1, record->green1_gain),
                              or_current(green2, record->green2_gain), or_current(blue, record->blue_gain)};
    const double current[4] = {record->red_gain, record->green1_gain, record->green2_gain, record->blue_gain};
    const char *regs[4] = {record->red_gain_reg, record->green1_gain_reg, record->green2_gain_reg,
                           record->blue_gain_reg};
    for (int i = 0; i < 4; ++i)
        append_gain(list, regs[i], wanted[i], current[i], misc_calcGainValueReg(record, wanted[i]), force);
}
