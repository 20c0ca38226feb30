#include "dng_metadata.h"

#include "colorpipe.h"
#include "image_description.h"

#include "devicelib/mi_camera.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipmatrix.h"

#include <cstring>

void CreateDngMetadata(dng_MetaData &meta, CColorPipe *pipe, _mi_camera_t *camera, CStdStr<char> &model,
                       CStdStr<char> &serial, int x, int y)
{
    memset(&meta, 0, sizeof meta);
    meta.make = "Norvane";
    meta.software = "Norvane Vistrel";
    model.clear();
    serial.clear();
    if (pipe) {
        meta.monochrome = pipe->GetState(MONOCHROME);
        RawFileFacts facts = GetRawFileFacts(pipe, x, y);
        meta.bayerPhase = static_cast<unsigned>(facts.phase) & 3;
        meta.blackLevel = pipe->ActiveTrueBlack();
        if (CMipCCorrect *corrector = pipe->ColorCorrector()) {
            const CMatrix &m = *corrector->GetCurrentCCMSat();
            if (m.m_nRows >= 3 && m.m_nCols >= 3)
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        meta.colorMatrix[r][c] = m[r][c];
        }
    }
    const _mi_sensor_t *sensor = camera ? camera->sensor : nullptr;
    if (sensor) {
        model = sensor->part_number;
        if (sensor->version_name[0])
            model += CStdStr<char>("-") + sensor->version_name;
    }
    meta.model = model.c_str();
    meta.serialNumber = serial.c_str();
}
