// Which part a camera or one of its heads is, its names and full size.
#include "misc_geometry.h"

#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Our fictional parts report their development number as the chip id, the
// C variants one more. The table holds the plain sensors that can also sit
// behind a co-processor.
struct ChipRow {
    mi_u32 chipId;
    int part;
};

// Each decimal digit of the development number becomes one hex digit: part 5 gives 1050 and so
// 0x1050, part 118 gives 2180 and so 0x2180. The number is a multiple of ten, so the lowest hex
// digit stays 0 and the C variant's id, one more, cannot meet another part's.
mi_u32 chip_id_of(int part)
{
    int number = 1000 + part * 10; // NV1050 for part 5
    return static_cast<mi_u32>(((number / 1000) << 12) | (((number / 100) % 10) << 8) | (((number / 10) % 10) << 4));
}

const std::array<ChipRow, 75> &chip_table()
{
    // Built on the first call and constant afterwards. Rows the loop does not fill stay zero, so a
    // match on one could only yield part 0, the same answer as no match.
    static const std::array<ChipRow, 75> rows = [] {
        std::array<ChipRow, 75> t{};
        size_t n = 0;
        for (int part = 3; part <= 118 && n < t.size(); ++part) {
            // mi_IsSOC takes a camera, so each candidate part is put into a zeroed one with just
            // its sensor type filled in.
            _mi_sensor_t s{};
            s.sensor_type = static_cast<mi_u32>(part);
            _mi_camera_t cam{};
            cam.sensor = &s;
            if (mi_IsSOC(&cam) || part == 36 || part == 110)
                continue;
            t[n++] = ChipRow{chip_id_of(part), part};
        }
        return t;
    }();
    return rows;
}

int far_part(const _mi_sensor_t *far)
{
    // The callers here test the pointer first and read an id register when it is null, so they do
    // not meet the -1.
    return far ? static_cast<int>(far->sensor_type) : -1;
}

int type_from_register(_mi_camera_t *camera, const char *name)
{
    // A failed read gives chip id 0, which misc_sensorType turns into part 0, meaning no known
    // head.
    return misc_sensorType(_readRegister(camera, name, "", 1));
}

// The description a head's name comes from; null for a missing far sensor.
const _mi_sensor_t *head_description(const _mi_sensor_t *s, mi_u32 part, int cam, bool *known)
{
    *known = true;
    // For these parts both heads are far sensors, and the camera's own description names the
    // co-processor. An index other than 0 selects the second one.
    if (misc_partIn(part, {44, 71, 103, 110, 111, 119}))
        return cam == 0 ? s->far1_sensor : s->far2_sensor;
    // Here the camera's own description serves for every index but 1.
    if (misc_partIn(part, {46, 56}))
        return cam == 1 ? s->far1_sensor : s;
    *known = cam == 0;
    return cam == 0 ? s : nullptr;
}

struct HeadSize {
    std::initializer_list<mi_u32> parts;
    int width, height;
};

// Sizes by head part, for heads without a description. The outputs are written on a match alone,
// so the caller's earlier values survive a false. The head must be positive before the cast to
// unsigned; 42 gives 2048 x 1536.
bool full_size_of_head(int head, int *width, int *height)
{
    static const HeadSize sizes[] = {
        {{33, 60, 88, 90, 96, 97, 100, 112, 117}, 3264, 2448},
        {{41}, 640, 480},
        {{42, 48}, 2048, 1536},
        {{43, 51, 59, 67, 77, 78, 93}, 2592, 1944},
        {{82, 109}, 1600, 1200},
        {{84}, 2304, 1536},
        {{101}, 4000, 3000},
        {{107}, 4200, 3120},
        {{116}, 1936, 1096},
    };
    for (const HeadSize &s : sizes)
        if (head > 0 && misc_partIn(static_cast<mi_u32>(head), s.parts)) {
            *width = s.width;
            *height = s.height;
            return true;
        }
    return false;
}

// The far description the wanted head of a co-processor comes from.
const _mi_sensor_t *far_for_size(const _mi_sensor_t *s, mi_u32 part, int cam)
{
    // Head 1 of these parts is the first far sensor, while for the others head 0 is the first and
    // head 1 the second. Null means there is no description to take a size from.
    if (misc_partIn(part, {46, 56}))
        return cam == 1 ? s->far1_sensor : nullptr;
    return cam == 0 ? s->far1_sensor : cam == 1 ? s->far2_sensor : nullptr;
}

// "a-b" cut to the buffer: the two texts may each fill a whole buffer.
void join_bounded(char *out, size_t size, const char *a, const char *b)
{
    // The bound on i stops the read at the end of a name field that lacks a terminator; n + 1 <
    // size keeps one byte for the final zero. The size must be at least 1.
    size_t n = 0;
    for (const char *text : {a, "-", b})
        for (size_t i = 0; text[i] && i < MISC_NAME_SIZE && n + 1 < size; ++i)
            out[n++] = text[i];
    out[n] = '\0';
}

} // namespace

int misc_sensorType(mi_u32 chipId)
{
    // Both the plain id and the C variant's match: 0x1050 and 0x1051 give part 5. A chip id of 0,
    // as from a failed read, never matches.
    for (const ChipRow &row : chip_table())
        if (chipId && (row.chipId == chipId || row.chipId + 1 == chipId))
            return row.part;
    return 0;
}

const char *misc_sensorName(int partId)
{
    // Part 0 is misc_sensorType's answer for no match, so it gets the unknown text even if the
    // table has a row with that id.
    for (int i = 0; i < sensor_names_count; ++i)
        if (sensor_names[i].id == partId && partId != 0)
            return sensor_names[i].name;
    return "UNKNOWN SENSOR";
}

const char *misc_partNumber(int partId)
{
    // The texts live in static storage, so a returned pointer stays valid and needs no freeing.
    // Part 5 gives "VX1050".
    static const auto numbers = [] {
        std::array<std::array<char, 16>, MI_LAST_SENSOR_TYPE + 1> t{};
        for (int p = MI_FIRST_SENSOR_TYPE; p <= MI_LAST_SENSOR_TYPE; ++p)
            snprintf(t[static_cast<size_t>(p)].data(), 16, "VX%d", 1000 + p * 10);
        return t;
    }();
    if (partId < MI_FIRST_SENSOR_TYPE || partId > MI_LAST_SENSOR_TYPE)
        return "UNKNOWN";
    return numbers[static_cast<size_t>(partId)].data();
}

int misc_getSensorHeadType(_mi_camera_t *camera, int cam)
{
    if (!camera || !camera->sensor)
        return 0;
    const _mi_sensor_t *s = camera->sensor;
    mi_u32 part = s->sensor_type;
    // An attached far description wins over the id register, which saves a bus or cache read. A
    // result of 0 means that the head is absent or not recognised.
    if (part == 44) {
        if (cam == 0)
            return s->far1_sensor ? far_part(s->far1_sensor) : type_from_register(camera, "SENSOR1_ID");
        if (cam == 1)
            return s->far2_sensor ? far_part(s->far2_sensor) : type_from_register(camera, "SENSOR2_ID");
        return 0;
    }
    if ((part == 46 || part == 56) && cam == 1)
        return s->far1_sensor ? far_part(s->far1_sensor) : type_from_register(camera, "CMGR_SECONDARY_CAM_ID");
    if (part == 110 && cam == 0)
        return s->far1_sensor ? far_part(s->far1_sensor) : type_from_register(camera, "MODEL_ID_");
    // For the remaining cases -1 and 0 both mean the camera's own part, and higher indexes have no
    // head.
    return cam <= 0 ? static_cast<int>(part) : 0;
}

int misc_getActiveCam(_mi_sensorControl_t *record)
{
    if (!record || record->num_cameras <= 1)
        return 0;
    _mi_camera_t *cam = record->camera;
    mi_u32 part = misc_partId(cam);
    if (part == 44) {
        mi_u32 current = _readRegister(cam, "CMGR_P_CURRENT_CAM_ID", "", 1);
        // Head 1 is active when the current id is non-zero, a second head is known and the ids
        // agree; otherwise the answer is 0. The tests run in this order, so the secondary id is
        // read last.
        return current != 0 && misc_getSensorHeadType(cam, 1) != 0 &&
               _readRegister(cam, "CMGR_P_SECONDARY_CAM_ID", "", 1) == current;
    }
    // The field counts heads from 1, so 2 means head 1. A field of 0, also the result of a failed
    // read, gives -1; misc_getFullSize then keeps the camera's own size.
    if (misc_partIn(part, {71, 103, 111}))
        return static_cast<int>(_readRegister(cam, "SENSOR_SELECT:SENSOR", nullptr, 1)) - 1;
    return 0;
}

const char *misc_getCamName(_mi_camera_t *camera, int cam)
{
    // One buffer per thread: the next call on the same thread overwrites the name, so copy it to
    // keep it.
    thread_local char name[MISC_NAME_SIZE];
    name[0] = '\0';
    if (!camera || !camera->sensor)
        return name;
    bool known = false;
    const _mi_sensor_t *d = head_description(camera->sensor, camera->sensor->sensor_type, cam, &known);
    // An index the part does not have gives an empty name, whereas a head whose far description is
    // missing gives "unknown".
    if (!known)
        return name;
    if (!d)
        snprintf(name, sizeof name, "unknown");
    else
        join_bounded(name, sizeof name, d->part_number, d->version_name);
    return name;
}

void misc_getFullSize(_mi_sensorControl_t *record, int cam, int *width, int *height)
{
    _mi_camera_t *camera = record ? record->camera : nullptr;
    if (!camera || !camera->sensor || !width || !height)
        return;
    // The camera's own size is stored first, so that each later path that finds nothing better
    // still leaves a usable result.
    const _mi_sensor_t *s = camera->sensor;
    *width = static_cast<int>(s->full_width);
    *height = static_cast<int>(s->full_height);
    mi_u32 part = s->sensor_type;
    bool farParts = misc_partIn(part, {44, 71, 95, 99, 103, 111, 119});
    if (!farParts && !misc_partIn(part, {46, 56}))
        return;
    // For these parts -1 asks for the head now in use, which may cost register reads.
    if (farParts && cam == -1)
        cam = misc_getActiveCam(record);
    if (!farParts && cam == 0)
        return;
    if (const _mi_sensor_t *far = far_for_size(s, part, cam)) {
        *width = static_cast<int>(far->full_width);
        *height = static_cast<int>(far->full_height);
        return;
    }
    // Without a far description the head's part id picks the size. The result can be ignored
    // because a miss leaves the own size in place.
    full_size_of_head(misc_getSensorHeadType(camera, cam), width, height);
}

int misc_getFirmwareVersion(_mi_camera_t *camera, mi_u32 *out)
{
    mi_u32 part = misc_partId(camera);
    mi_u32 version = 0;
    // Versions with two halves put the major number in the upper 16 bits: major 2 and minor 5 give
    // 131077. A failed read counts as 0 and is not reported; 8 comes back just for parts without a
    // version register, with the output untouched.
    auto reg = [camera](const char *name) { return _readRegister(camera, name, "", 1); };
    if (part == 23)
        version = reg("MON_VER");
    else if (misc_partIn(part, {38, 39, 47, 74, 106}))
        version = reg("MON_MAJOR_VERSION") * 65536 + reg("MON_VER");
    else if (misc_partIn(part, {46, 55, 56, 61, 62, 66, 72, 75, 76, 79, 95, 99, 104, 115}))
        version = reg("MON_MAJOR_VERSION") * 65536 + reg("MON_MINOR_VERSION");
    else if (misc_partIn(part, {71, 103, 110, 111}))
        version = reg("FW_REVISION_NUMBER");
    else
        return 8;
    if (out)
        *out = version;
    return 0;
}
