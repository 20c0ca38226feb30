/*
 * Passes each service call to the handler of the sensor's family, found from the part and the
 * service's role. A missing family or handler yields kNoService, or 0 for far-sensor detection.
 * Embedded data has its own choice of family for parts 0 and 19, made from the bitfields the
 * sensor describes. Far-sensor detection also prepares the access mode beforehand and updates the
 * record's camera count afterwards.
 */
#include "misc_services.h"

#include "misc_families.h"
#include "misc_parts.h"
#include "misc_regcontrol.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"

namespace {

// The answer of a part whose family does not offer the service.
constexpr int kNoService = 8;

// Far sensors of the firmware-driven co-processors answer only while the
// firmware runs, and only with far access handed to the firmware.
int far_sensors_of(_mi_camera_t *cam, misc_family token, const misc_family_t *f)
{
    const bool needsFirmware = token == MISC_KESTOV2 || token == MISC_JarvolSOC || token == MISC_MORDAX;
    if (needsFirmware && !misc_isFirmwareRunning(cam))
        return 0;
    // MISC_MORDAX needs the firmware running too, but its far access mode is left as it is. The
    // mode has to be set before the handler runs.
    if (token == MISC_KESTOV2 || token == MISC_JarvolSOC)
        mi_setMode(cam, MI_ALLOW_FAR_ACCESS, 0);
    return f->detectFarSensors(cam);
}

// For parts 0 and 19 the first bitfield found decides, so the order of the tests counts; with none
// of them present MISC_KarnupSOC is taken.
const misc_family_t *embedded_data_family(_mi_camera_t *cam)
{
    const mi_u32 part = misc_partId(cam);
    if (part != 0 && part != 19)
        return misc_route(MISC_ROLE_EMBEDDED_DATA, cam);
    if (mi_ExistsBitfield(cam, "OUTPUT_FORMAT_TEST", "FM_DEBUG_DATA_ENABLE"))
        return misc_familyHandlers(MISC_SolvekSOC);
    if (mi_ExistsBitfield(cam, "SMIA_TEST", "EMBEDDED_DATA") ||
        mi_ExistsBitfield(cam, "EMBEDDED_DATA_CTRL", "EMBEDDED_DATA"))
        return misc_familyHandlers(MISC_Caldrin);
    return misc_familyHandlers(MISC_KarnupSOC);
}

} // namespace

int misc_detectFarSensors(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    const misc_family token = misc_routeFamily(MISC_ROLE_FAR_SENSORS, misc_partId(cam));
    const misc_family_t *f = misc_familyHandlers(token);
    if (!f || !f->detectFarSensors)
        return 0;
    const int result = far_sensors_of(cam, token, f);
    // The JarvolSOC boards carry the image on FAR1, the others on FAR2.
    if (token == MISC_KESTOV2 || token == MISC_ZAMHD) {
        // Looked at only after the handler has run, as detection is what loads the far
        // descriptions. The count is raised to 2 but not lowered here, and the handler's result
        // does not affect it.
        if (cam->sensor->far2_sensor)
            record->num_cameras = 2;
    } else if (token == MISC_JarvolSOC && cam->sensor->far1_sensor) {
        record->num_cameras = 2;
    }
    return result;
}

int misc_getDefects(_mi_camera_t *camera, mi_u32 *defects, int capacity, int *count)
{
    const misc_family_t *f = misc_route(MISC_ROLE_DEFECTS, camera);
    // The handler's own result is passed on unchanged, so 8 stands for a missing handler only as
    // far as the handler does not return it too.
    return f && f->getDefects ? f->getDefects(camera, defects, capacity, count) : kNoService;
}

int misc_writeDefects(_mi_camera_t *camera, const mi_u32 *defects, int count, mi_regList_t *list)
{
    const misc_family_t *f = misc_route(MISC_ROLE_DEFECTS, camera);
    return f && f->writeDefects ? f->writeDefects(camera, defects, count, list) : kNoService;
}

int misc_setEmbeddedData(_mi_camera_t *camera, int on, mi_regList_t *list)
{
    // These four parts succeed with nothing written and nothing added to the list, so a caller
    // sees 0 here and not 8.
    if (misc_partIn(misc_partId(camera), {71, 103, 110, 111}))
        return 0;
    const misc_family_t *f = camera && camera->sensor ? embedded_data_family(camera) : nullptr;
    return f && f->setEmbeddedData ? f->setEmbeddedData(camera, on, list) : kNoService;
}

int misc_getHistgramStatVars(_mi_sensorControl_t *record, const mi_u32 *words, int count, int *bins, int *binCount,
                             int *stats, int *statCount)
{
    // A null record is routed as a null camera; the handler itself is given the record, not the
    // camera.
    const misc_family_t *f = misc_route(MISC_ROLE_HISTOGRAM, record ? record->camera : nullptr);
    return f && f->getHistgramStatVars ? f->getHistgramStatVars(record, words, count, bins, binCount, stats, statCount)
                                       : kNoService;
}
