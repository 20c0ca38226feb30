#include "misc_integ.h"

#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_reglookup.h"

#include <cmath>

void _initSensorControl_Integ(_mi_sensorControl_t *) {}

double misc_getExposure(_mi_sensorControl_t *record)
{
    return record ? record->exposure : 0.0;
}

// SMIA-style sensors read a row in LINE_LENGTH_PCK clocks whatever the
// output width; without it a row lasts its width.
double misc_computeRowTime(_mi_sensorControl_t *record, mi_u32, mi_u32 lineWidth)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    if (part < 3 || part > 118)
        return 1;
    if (mi_ExistsRegister(cam, "LINE_LENGTH_PCK"))
        if (mi_u32 line = _readRegister(cam, "LINE_LENGTH_PCK", "", 1))
            return line;
    return lineWidth ? lineWidth : 1;
}

void misc_setSnapshotShutterWidth(_mi_sensorControl_t *record, mi_u32 shutterWidth, mi_u32 shutterDelay,
                                  mi_regList_t *list)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || !list)
        return;
    double present = misc_computeRowTime(record, shutterDelay, cam->sensor->width);
    double full = misc_computeRowTime(record, shutterDelay, cam->sensor->full_width);
    double rows = full > 0 ? std::floor(shutterWidth * present / full) : shutterWidth;
    const char *coarse = record->integ_reg[0] ? record->integ_reg : "COARSE_INTEGRATION_TIME";
    misc_AppendRegListWrite(list, coarse, "", rows >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<mi_u32>(rows), 1);
    const char *fine = record->fine_integ_reg[0] ? record->fine_integ_reg : "FINE_INTEGRATION_TIME";
    if (mi_ExistsRegister(cam, fine))
        misc_AppendRegListWrite(list, fine, "", shutterDelay, 1);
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
