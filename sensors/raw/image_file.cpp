/*
 * Tells the colour processing how to read raw data that was loaded from image files. A write to
 * DATA_PEDESTAL or PIXEL_ORDER goes from regControl_BITMAP to _colorpipeRelated_BITMAP, which
 * renews the Bayer phase, component order and black level in the record. Other writes renew the
 * size of the focal planes when the frames came from an array imager. The LVDS link test reads a
 * board register and shares no state with the rest.
 */
#include "image_file.h"

#include "fornik.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_reglookup.h"
#include "sensorlib/misc_helpers.h"


namespace {

// The component order of each Bayer phase, first byte to last.
constexpr uint8_t kComponentOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 1, 0, 3}, {3, 0, 1, 2}};

constexpr mi_u32 kBoardDevice = 0x40;
constexpr mi_u32 kLinkStatus = 1;

bool is_array_imager(const _mi_sensor_t *sensor)
{
    const _mi_sensor_t *far = sensor ? sensor->far1_sensor : nullptr;
    return far && (far->sensor_type == 105 || far->sensor_type == 118);
}

} // namespace

int _colorpipeRelated_BITMAP(_mi_sensorControl_t *record, const char *, mi_u32, mi_u32, mi_u32, int testOnly)
{
    if (testOnly)
        return 0;
    _mi_camera_t *cam = record->camera;
    if (mi_ExistsRegister(cam, "PIXEL_ORDER")) {
        mi_u32 phase = _readRegister(cam, "PIXEL_ORDER", nullptr, 1);
        record->bayer_pattern = static_cast<int32_t>(phase);
        // The table has four rows. A larger phase is still stored in bayer_pattern but leaves the
        // component offsets as they were.
        if (phase < 4)
            for (int i = 0; i < 4; ++i)
                record->ycbcr_offsets[i] = kComponentOrder[phase][i];
    } else {
        record->bayer_pattern = 0;
        for (int i = 0; i < 4; ++i)
            record->ycbcr_offsets[i] = kComponentOrder[0][i];
    }
    record->true_black_enable = 1;
    if (mi_ExistsRegister(cam, "DATA_PEDESTAL")) {
        record->true_black_level = static_cast<int32_t>(_readRegister(cam, "DATA_PEDESTAL", nullptr, 1));
        // The register's mask gives the full scale the black level is measured against: 0x3FF
        // gives 1024.
        record->true_black_scale = static_cast<int32_t>(mi_FindRegister(cam, "DATA_PEDESTAL")->mask + 1);
    }
    return 0;
}

unsigned regControl_BITMAP(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    const char *name = reg ? reg->unique_desc : "";
    if (!osal_stricmp(name, "DATA_PEDESTAL") || !osal_stricmp(name, "PIXEL_ORDER"))
        return static_cast<unsigned>(_colorpipeRelated_BITMAP(record, name, oldValue, newValue, mask, testOnly));
    _mi_sensor_t *sensor = record->camera->sensor;
    if (is_array_imager(sensor)) {
        _fillFocalPlaneInformation_FORNIK(record);
        misc_ai_frame_info &ai = record->ai_frame_info;
        // A layout with no columns or rows keeps its old plane size instead of dividing by zero. A
        // width of 3000 in 3 columns gives planes of 1000.
        if (ai.columns)
            ai.plane_width = record->focal_planes.plane_width = static_cast<uint16_t>(sensor->width / ai.columns);
        if (ai.rows)
            ai.plane_height = record->focal_planes.plane_height = static_cast<uint16_t>(sensor->height / ai.rows);
    }
    return 0;
}

int _is_LVDS_connected_RR(_mi_camera_t *camera)
{
    mi_u32 value = 0;
    if (mi_readRegister(camera, kBoardDevice, kLinkStatus, &value) != MI_CAMERA_SUCCESS)
        return 0;
    return (value & 0x3) == 0x1 ? 1 : 0;
}
