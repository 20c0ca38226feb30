// The chip's JPEG frames, rebuilt as the two-output family rebuilds them
// with this chip's three uncompressed sizes and its thumbnail rows counted
// in the data; and its tables, rebuilt from the quality scales of the state
// that streams or read back from the encoder through its indirect port.
#include "solvek_soc.h"

#include "quilden_soc_frames.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"

#include <cstdio>

int _insertJpegHeader_SolvekSOC(_mi_sensorControl_t *record, int, unsigned char *frame, int *length)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 16;
    quilden_frameRules_t rules{};
    // Whichever state streams, a frame of any state's raw size is no JPEG.
    for (const char *state : {"preview", "capture", "video"}) {
        char w[64], h[64];
        snprintf(w, sizeof w, "%sOutputFormat_outputWidth", state);
        snprintf(h, sizeof h, "%sOutputFormat_outputHeight", state);
        rules.rawSizes[rules.rawSizeCount++] = 2 * int64_t{solvek::cached(cam, w)} * solvek::cached(cam, h);
    }
    rules.rowsInData = true;
    return quilden_rebuildFrame(record, frame, length, rules);
}

void _touchJpegQtables_SolvekSOC(_mi_sensorControl_t *record, int state)
{
    if (!record || !record->camera || !record->camera->sensor)
        return;
    const int s = solvek::resolve(record->camera, state);
    // State 5 streams with the preview's scales.
    const char *prefix = s == 3 || s == 5 ? "preview" : s == 6 ? "video" : "capture";
    for (int set = 0; set < 2; ++set) {
        char name[64];
        snprintf(name, sizeof name, "%sJPEG_qscale_%d", prefix, set);
        quilden_touchQtable(record, set, name, 0);
    }
}

void _JPEGGetQuantTable_SolvekSOC(_mi_sensorControl_t *record, mi_regList_t *list)
{
    if (!record || !record->camera || !record->camera->sensor)
        return;
    if (mi_IsJpegImageType(static_cast<int>(record->camera->sensor->image_type))) {
        _touchJpegQtables_SolvekSOC(record, -1);
        return;
    }
    soc_readEncoderTables(record, list, "INDIRECT_RAM_ACCESS_CTRL:INDIRECT_ENABLE_AUTO_INC", 1, "INDIRECT_ADDRESS");
}
