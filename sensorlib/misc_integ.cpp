#include "misc_integ.h"
#include "misc_geometry.h"
#include "misc_reglist.h"

#include <cmath>

void _initSensorControl_Integ(_mi_sensorControl_t *) {}

double misc_getExposure(_mi_sensorControl_t *record)
{
    return record ? record->exposure : 0.0;
}

void misc_findExposureRegisters(_mi_sensorControl_t *record, double seconds, mi_u32 *rows, mi_u32 *fine)
{
    *rows = 0;
    *fine = 0;
    if (!record || record->pixel_clock <= 0 || !std::isfinite(seconds) || seconds <= 0)
        return;
    double line = static_cast<double>(misc_getWindowWidth(record)) + misc_getHBlank(record);
    if (line <= 0)
        return;
    double n = std::round(seconds * record->pixel_clock / line);
    *rows = n >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<mi_u32>(n);
}

void misc_setExposureRegisters(_mi_sensorControl_t *record, mi_u32 rows, mi_u32 fine, mi_regList_t *list)
{
    if (!record || !list)
        return;
    misc_AppendRegListWrite(list, record->integ_reg, nullptr, rows, 1);
    misc_AppendRegListWrite(list, record->fine_integ_reg, nullptr, fine, 1);
}
