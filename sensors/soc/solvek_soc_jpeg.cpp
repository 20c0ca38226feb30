// The chip's JPEG tables: rebuilt from the quality scales of the state that
// streams, or read back from the encoder through its indirect port.
#include "solvek_soc.h"

#include "bexmor_socj.h"
#include "jpeg_frame.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_reglist.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"

#include <cstdio>

void _touchJpegQtables_SolvekSOC(_mi_sensorControl_t *record, int state)
{
    if (!record || !record->camera || !record->camera->sensor)
        return;
    _mi_camera_t *cam = record->camera;
    const int s = solvek::resolve(cam, state);
    // State 5 streams with the preview's scales.
    const char *prefix = s == 3 || s == 5 ? "preview" : s == 6 ? "video" : "capture";
    for (int set = 0; set < 2; ++set) {
        char name[64];
        snprintf(name, sizeof name, "%sJPEG_qscale_%d", prefix, set);
        if (misc_has(cam, name))
            _touchJpegQtable(record, set, static_cast<int>(solvek::cached(cam, name)));
    }
}

void _JPEGGetQuantTable_SolvekSOC(_mi_sensorControl_t *record, mi_regList_t *list)
{
    if (!record || !record->camera || !record->camera->sensor)
        return;
    _mi_camera_t *cam = record->camera;
    if (mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type))) {
        _touchJpegQtables_SolvekSOC(record, -1);
        return;
    }
    misc_WriteAppendSensorRegStr(cam, "INDIRECT_RAM_ACCESS_CTRL", "INDIRECT_ENABLE_AUTO_INC", 1, list);
    misc_WriteAppendSensorRegStr(cam, "INDIRECT_ADDRESS", "", 0x8000, list);
    for (int set = 0; set < 2; ++set)
        for (int component = 0; component < 2; ++component) {
            uint16_t multipliers[64];
            for (uint16_t &m : multipliers)
                m = static_cast<uint16_t>(solvek::chip(cam, "INDIRECT_DATA"));
            _quantFromMultipliers(multipliers, record->jpeg_qtables[set][component]);
        }
}
