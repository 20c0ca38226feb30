/*
 * Fills the DNG record from the colour pipeline and the sensor description, either of which may be
 * absent. Fields without a source stay zero from the initial clear. The texts go into the caller's
 * strings first, and the record is pointed at them last.
 */
#include "dng_metadata.h"

#include "colorpipe.h"
#include "image_description.h"

#include "devicelib/mi_camera.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipmatrix.h"
#include "sensorlib/misc_fuseid.h"

#include <cstdio>
#include <cstring>

namespace {

// Integration rows (high and low parts) and fine counts of the registers the
// sensor-control record names.
double exposure_time(CColorPipe &pipe)
{
    const _mi_sensorControl_t *record = pipe.SensorControl();
    if (!record)
        return 0.0;
    // An empty register name means the sensor has no such register, which then counts as 0.
    auto read = [&pipe](const char *name) { return name[0] ? pipe.GetRegister(name, true) : 0u; };
    // The upper register carries into bit 16: upper 1 and lower 200 make 65736 rows.
    unsigned rows = read(record->integ_upper_reg) * 65536u + read(record->integ_reg);
    return pipe.CalculateExposureTime(rows, read(record->fine_integ_reg));
}

} // namespace

CStdStr<char> FuseIdSerial(const char *report)
{
    // The marker is 8 characters long, hence the scan from at + 8. The scan stops at white space
    // or after 140 characters, which leaves room for the terminator.
    const char *at = report ? strstr(report, "FuseID: ") : nullptr;
    char word[141] = {};
    if (!at || sscanf(at + 8, "%140s", word) != 1)
        return {};
    return word;
}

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
            // Smaller matrices are skipped, leaving element 0 at zero, the mark for none.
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
        char report[1000] = {};
        if (misc_getFuseIDInfo(camera, 0, nullptr, report, 0) == 1)
            serial = FuseIdSerial(report);
    }
    if (pipe)
        meta.exposureTime = exposure_time(*pipe);
    // Taken after the last change to either string, since an assignment may move its text. The
    // caller must keep both unchanged while meta is in use.
    meta.model = model.c_str();
    meta.serialNumber = serial.c_str();
}
