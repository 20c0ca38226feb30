#include "mi_prom.h"

// No PROM record reader is built into the library yet: every load reports
// that nothing was loaded, and the caller keeps its current settings.

int mi_LoadPromLensCalibration(_mi_camera_t *, mi_u32, const char *)
{
    return MI_INI_LOAD_ERROR;
}

int mi_LoadPromColorCorrection(_mi_camera_t *, mi_u32, const char *)
{
    return MI_INI_LOAD_ERROR;
}

int mi_LoadPromScratchpad(_mi_camera_t *, mi_u32, const char *, mi_u32)
{
    return MI_INI_LOAD_ERROR;
}
