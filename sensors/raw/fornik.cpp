#include "fornik.h"

#include "sensorlib/misc_helpers.h"

namespace {

int32_t packing_factor(mi_u32 modulo)
{
    switch (modulo) {
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    case 5:
        return 16;
    default:
        return 1;
    }
}

} // namespace

void _fillFocalPlaneInformation_FORNIK(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    misc_ai_frame_info &ai = record->ai_frame_info;
    misc_focalPlanes_t &fp = record->focal_planes;
    ai.header_present = static_cast<int32_t>(_readRegister(cam, "MIPI_CONFIG_STATUS:MIPI_EMBEDDED_DATA", nullptr, 0));
    ai.slot_run = packing_factor(_readRegister(cam, "ARRAY_CONTROL_FP1:PACKING_MODULO_FP1", nullptr, 0));
    ai.columns = fp.columns = 4;
    ai.rows = fp.rows = 4;
    const mi_u32 mask = _readRegister(cam, "SENSOR_ASMASK", nullptr, 0);
    for (int n = 0; n < 16; ++n) {
        if (mask & (mi_u32{1} << n)) {
            ai.planes[n] = misc_ai_plane_t{};
            fp.planes[n] = misc_focalPlane_t{};
            continue;
        }
        ai.planes[n].present = 1;
        fp.planes[n].present = 1;
        fp.planes[n].v_scale = 1;
        fp.planes[n].h_scale = 1;
    }
}
