// Skipping, mirror and flip, view-finder context, output mode and Bayer phase.
#include "misc_families.h"
#include "misc_geometry.h"

#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"

#include <string>

namespace {

mi_u32 read(_mi_camera_t *cam, const std::string &name)
{
    return _readRegister(cam, name.c_str(), nullptr, 1);
}

// A skip field that reads 3 means every other row or column.
int odd_inc(_mi_camera_t *cam, const std::string &name)
{
    return read(cam, name) == 3 ? 2 : 1;
}

std::string head_set(int camera, bool contextB)
{
    return std::string("CAM") + (camera == 1 ? "2" : "1") + "_CTX_" + (contextB ? "B_" : "A_");
}

void skip_of_head_set(_mi_sensorControl_t *record, bool firstOnly, int *rows, int *cols)
{
    _mi_camera_t *cam = record->camera;
    bool b = read(cam, "CMGR_N_CURRENT_SENSOR_CONTEXT") != 0;
    int active = firstOnly ? 0 : misc_getActiveCam(record);
    std::string set = head_set(active, b);
    *rows = odd_inc(cam, set + "READ_MODE:" + set + "Y_ODDADDR_INC");
    *cols = odd_inc(cam, set + "READ_MODE:" + set + "X_ODDADDR_INC");
}

void skip_of_read_mode_ab(_mi_sensorControl_t *record, int *rows, int *cols)
{
    _mi_camera_t *cam = record->camera;
    std::string r = record->context_b ? "READ_MODE_B:" : "READ_MODE_A:";
    bool bin = read(cam, r + "BIN_EN") != 0;
    *rows = bin || read(cam, r + "ROW_SKIP_EN") ? 2 : 1;
    *cols = bin || read(cam, r + "COLUMN_SKIP_EN") ? 2 : 1;
}

void skip_of_family(_mi_camera_t *cam, int *rows, int *cols)
{
    const misc_family_t *family = misc_route(MISC_ROLE_SKIP, cam);
    unsigned r = 1, c = 1;
    if (family && family->get_skip)
        family->get_skip(cam, &r, &c);
    *rows = static_cast<int>(r);
    *cols = static_cast<int>(c);
}

int mirror_flip(_mi_camera_t *cam, const std::string &mirror, const std::string &flip)
{
    return (read(cam, mirror) ? 1 : 0) + (read(cam, flip) ? 2 : 0);
}

bool has_field(_mi_camera_t *cam, const char *reg, const char *field)
{
    return mi_ExistsBitfield(cam, reg, field) != 0;
}

// The register whose low two bits hold mirror and flip; empty for none.
std::string orientation_register(_mi_sensorControl_t *record, mi_u32 part)
{
    bool b = record->context_b != 0;
    if (misc_partIn(part, {8, 14, 16, 20}))
        return "READ_MODE_B";
    if (misc_partIn(part, {23, 38, 39, 47, 74, 106}))
        return b ? "MODE_SENSOR_READ_MODE_B" : "MODE_SENSOR_READ_MODE_A";
    if (misc_partIn(part, {44, 46, 56}))
        return head_set(misc_getActiveCam(record), b) + "READ_MODE";
    if (part == 55)
        return b ? "CAM_CORE_B_ORIENTATION" : "CAM_CORE_A_ORIENTATION";
    if (part == 62)
        return head_set(0, b) + "READ_MODE";
    if (part == 68) {
        static const char *const byContext[] = {"SENSORBIN2SKIP2_ORIENTATION", "SENSORFULLRES_ORIENTATION",
                                                "SENSORVIDEO_ORIENTATION"};
        return record->context_b >= 0 && record->context_b <= 2 ? byContext[record->context_b] : "";
    }
    if (misc_partIn(part, {71, 103, 111}))
        return "ORIENTATION";
    return "";
}

int generic_orientation(_mi_camera_t *cam)
{
    if (mi_ExistsRegister(cam, "IMAGE_ORIENTATION"))
        return mirror_flip(cam, "IMAGE_ORIENTATION:HORIZ_MIRROR", "IMAGE_ORIENTATION:VERT_FLIP");
    if (has_field(cam, "READ_MODE_REG", "FLIP_ROW"))
        return mirror_flip(cam, "READ_MODE_REG:FLIP_COL", "READ_MODE_REG:FLIP_ROW");
    if (mi_ExistsRegister(cam, "READ_MODE2_REG")) {
        if (read(cam, "CONTROL_MODE_REG:CONTEXTB_ENABLE"))
            return mirror_flip(cam, "READ_MODE2_REG:FLIP_COL_CONTEXTB", "READ_MODE2_REG:FLIP_ROWCONTEXTB");
        return mirror_flip(cam, "READ_MODE_REG:FLIP_COL_CONTEXTA", "READ_MODE_REG:FLIP_ROW_CONTEXTA");
    }
    if (has_field(cam, "READ_MODE_REG", "READ_MODE_REG_LEFT_RT"))
        return mirror_flip(cam, "READ_MODE_REG:READ_MODE_REG_LEFT_RT", "READ_MODE_REG:READ_MODE_REG_BOT_TOP");
    if (has_field(cam, "READ_MODE_2", "MIRROR_COL"))
        return mirror_flip(cam, "READ_MODE_2:MIRROR_COL", "READ_MODE_2:MIRROR_ROW");
    if (has_field(cam, "READ_MODE_B", "READ_MODE_REG_LEFT_RT"))
        return mirror_flip(cam, "READ_MODE_B:READ_MODE_REG_LEFT_RT", "READ_MODE_B:READ_MODE_REG_BOT_TOP");
    if (has_field(cam, "READ_MODE", "HORIZ_MIRROR"))
        return mirror_flip(cam, "READ_MODE:HORIZ_MIRROR", "READ_MODE:VERT_FLIP");
    return 0;
}

int read_orientation(_mi_sensorControl_t *record, mi_u32 part)
{
    _mi_camera_t *cam = record->camera;
    if (part == 10)
        return static_cast<int>(_bitValue(read(cam, "READ_MODE_REG"), 0xC000));
    std::string table = orientation_register(record, part);
    if (!table.empty())
        return static_cast<int>(_bitValue(read(cam, table), 3));
    if (misc_partIn(part, {61, 72, 75, 76, 104, 115}))
        return mirror_flip(cam, "CAM_SENSOR_CONTROL_READ_MODE:CAM_SENSOR_CONTROL_HORZ_MIRROR_EN",
                           "CAM_SENSOR_CONTROL_READ_MODE:CAM_SENSOR_CONTROL_VERT_FLIP_EN");
    if (part == 66 || part == 79)
        return mirror_flip(cam, "READ_MODE:HORIZ_MIRROR", "READ_MODE:VERT_FLIP");
    return generic_orientation(cam);
}

} // namespace

void misc_getSkip(_mi_sensorControl_t *record, int *rowSkip, int *colSkip)
{
    int rows = 1, cols = 1;
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    if (misc_partIn(part, {8, 14, 20}))
        skip_of_family(cam, &rows, &cols);
    else if (part == 16)
        skip_of_read_mode_ab(record, &rows, &cols);
    else if (misc_partIn(part, {23, 37, 38, 39, 47, 66, 68, 74, 79, 106})) {
        rows = odd_inc(cam, "READ_MODE:Y_ODD_INC");
        cols = odd_inc(cam, "READ_MODE:X_ODD_INC");
    } else if (misc_partIn(part, {44, 46, 56, 62}))
        skip_of_head_set(record, part == 62, &rows, &cols);
    else if (part == 55) {
        std::string core = read(cam, "CAM_CONTEXT") ? "CAM_CORE_B_" : "CAM_CORE_A_";
        rows = odd_inc(cam, core + "SKIP_Y_CORE:" + core + "CORE_Y_ODDADDR_INC");
        cols = odd_inc(cam, core + "SKIP_X_CORE:" + core + "CORE_X_ODDADDR_INC");
    } else if (part == 84) {
        bool b = read(cam, "DIGITAL_TEST:CONTEXT_B") != 0;
        rows = odd_inc(cam, b ? "Y_ODD_INC_CB" : "Y_ODD_INC");
        cols = odd_inc(cam, b ? "X_ODD_INC_CB" : "X_ODD_INC");
    }
    if (rowSkip)
        *rowSkip = rows;
    if (colSkip)
        *colSkip = cols;
}

int misc_getOrientation(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    mi_u32 part = cam->sensor->sensor_type;
    if (part != 36)
        record->orientation = read_orientation(record, part);
    return record->orientation;
}

int misc_progressive(_mi_camera_t *camera)
{
    mi_u32 part = misc_partId(camera);
    if (part == 24)
        return read(camera, "FORMAT_OUTPUT_CONTROL2B:BYPASS_10") && read(camera, "CHIP_CR:DOUT_SEL") == 2 &&
               read(camera, "VIDEO_OUT_FORMAT:OUT_FORMAT") == 3;
    if (part == 54)
        return read(camera, "PARALLEL_BUS_CTRL:PARALLEL_BUS_SEL") < 5;
    if (misc_partIn(part, {75, 104, 115}))
        return read(camera, "CAM_FRAME_SCAN_CONTROL:CAM_FRAME_SCAN_MODE") == 1;
    return 1;
}

int misc_is_ViewFinder(_mi_camera_t *camera)
{
    const misc_plugin_entries_t *plugin = misc_pluginEntries(camera);
    if (plugin && plugin->IsViewfinderDLL)
        return plugin->IsViewfinderDLL(camera);
    const misc_family_t *family = misc_route(MISC_ROLE_VIEWFINDER, camera);
    if (family && family->is_ViewFinder)
        return family->is_ViewFinder(camera);
    mi_u32 part = misc_partId(camera);
    return part >= 7 && part <= 117 ? 1 : 0;
}

// Only the program-driven families describe their zones.
void misc_AWB_ZoneSize(_mi_camera_t *camera, int *width, int *height)
{
    const misc_family_t *family = misc_route(MISC_ROLE_ZONE_SIZE, camera);
    if (family && family->zoneSize) {
        family->zoneSize(camera, width, height);
        return;
    }
    if (width)
        *width = 32;
    if (height)
        *height = 32;
}

// Families differ in which arguments they take: the first three take all,
// GromelSOC the last two and the list, the others the second and the list.
int misc_getOutMode(_mi_camera_t *camera, int *mode1, int *mode2)
{
    const misc_family_t *family = misc_route(MISC_ROLE_OUT_MODE, camera);
    if (!family || !family->getOutMode)
        return camera && camera->sensor ? static_cast<int>(camera->sensor->image_type) : 0;
    misc_family f = misc_routeFamily(MISC_ROLE_OUT_MODE, misc_partId(camera));
    bool all = f == MISC_TarnexSOC || f == MISC_JostelSOC || f == MISC_UlmretSOC;
    return family->getOutMode(camera, all ? mode1 : nullptr, mode2);
}

void misc_setOutMode(_mi_camera_t *camera, int a, int b, int c, mi_regList_t *list)
{
    const misc_family_t *family = misc_route(MISC_ROLE_OUT_MODE, camera);
    if (!family || !family->setOutMode)
        return;
    misc_family f = misc_routeFamily(MISC_ROLE_OUT_MODE, misc_partId(camera));
    if (f == MISC_TarnexSOC || f == MISC_JostelSOC || f == MISC_UlmretSOC)
        family->setOutMode(camera, a, b, c, list);
    else if (f == MISC_GromelSOC)
        family->setOutMode(camera, 0, b, c, list);
    else
        family->setOutMode(camera, 0, b, 0, list);
}

int misc_getBayerPattern(_mi_camera_t *camera, unsigned *pattern)
{
    if (!pattern || !mi_IsBayer(camera))
        return 0;
    const misc_family_t *family = misc_route(MISC_ROLE_BAYER_PATTERN, camera);
    unsigned phase = 0;
    if (family && family->getBayerPattern)
        family->getBayerPattern(camera, &phase);
    if (phase == *pattern)
        return 0;
    *pattern = phase;
    return 1;
}

int misc_getDvsCrop(_mi_sensorControl_t *record, unsigned char *frame, int length, int *x, int *y)
{
    const misc_family_t *family = misc_route(MISC_ROLE_DVS_CROP, record ? record->camera : nullptr);
    return family && family->getDvsCrop ? family->getDvsCrop(record, frame, length, x, y) : 8;
}
