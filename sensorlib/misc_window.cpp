// The output window: its size and first row and column, by family.
#include "misc_geometry.h"

#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_reglookup.h"

#include <cstdio>
#include <string>

namespace {

// The register names of one axis of the window.
struct Axis {
    // One table per axis lets window_size and window_start run the same code for rows and columns.
    // Which of the names apply depends on the part.
    const char *size, *sizeA, *sizeB;
    const char *end, *start, *endCb, *startCb;
    const char *reserved;
    const char *windowStart, *windowStartA, *windowStartB;
    const char *camEnd, *camStart; // after the CAMn_CTX_x_ prefix
    bool columns;
};

const Axis kRows = {"ROW_WINDOW_SIZE_REG",
                    "ROW_WINDOW_SIZE_CONTEXTA_REG",
                    "ROW_WINDOW_SIZE_CONTEXTB_REG",
                    "Y_ADDR_END",
                    "Y_ADDR_START",
                    "Y_ADDR_END_CB",
                    "Y_ADDR_START_CB",
                    "RESERVED_SENSOR_03",
                    "ROW_WINDOW_START_REG",
                    "ROW_WINDOW_START_CONTEXTA_REG",
                    "ROW_WINDOW_START_CONTEXTB_REG",
                    "Y_ADDR_END",
                    "Y_ADDR_START",
                    false};
const Axis kColumns = {"COL_WINDOW_SIZE_REG",
                       "COL_WINDOW_SIZE_CONTEXTA_REG",
                       "COL_WINDOW_SIZE_CONTEXTB_REG",
                       "X_ADDR_END",
                       "X_ADDR_START",
                       "X_ADDR_END_CB",
                       "X_ADDR_START_CB",
                       "RESERVED_SENSOR_04",
                       "COL_WINDOW_START_REG",
                       "COL_WINDOW_START_CONTEXTA_REG",
                       "COL_WINDOW_START_CONTEXTB_REG",
                       "X_ADDR_END",
                       "X_ADDR_START",
                       true};

// Reads through the register cache; the last argument 0 would go to the device.
int reg(_mi_camera_t *cam, const char *name)
{
    return static_cast<int>(_readRegister(cam, name, "", 1));
}

int span(_mi_camera_t *cam, const char *end, const char *start)
{
    // Both ends belong to the window, hence the 1: end 1083 and start 4 give 1080.
    return reg(cam, end) - reg(cam, start) + 1;
}

bool flag(_mi_camera_t *cam, const char *name)
{
    return _readRegister(cam, name, nullptr, 1) != 0;
}

// The register set of a co-processor head: camera and context pick it.
std::string cam_set(int camera, bool contextB)
{
    char prefix[16];
    // Camera 1 is CAM2 in the register names and any other value is CAM1, so camera 1 in context B
    // gives "CAM2_CTX_B_".
    snprintf(prefix, sizeof prefix, "CAM%d_CTX_%c_", camera == 1 ? 2 : 1, contextB ? 'B' : 'A');
    return prefix;
}

bool digital_context_b(mi_u32 part, _mi_camera_t *cam)
{
    // The part list is tested first, so the flag is read only on parts that are listed.
    return misc_partIn(part, {64, 65, 84, 89, 91, 92, 98, 108}) && flag(cam, "DIGITAL_TEST:CONTEXT_B");
}

bool size_register_family(mi_u32 part, bool columns)
{
    // Part ids outside the known range go to size_register_or_span, which checks that a register
    // exists before it reads it.
    if (part < 8 || part > 117)
        return true;
    if (columns && (part == 95 || part == 99))
        return false;
    return misc_partIn(part, {9,  10, 11, 12, 17, 18, 19, 21, 22,  29,  30,  31,  32,  35,  36,  40,  54,
                              58, 71, 73, 81, 83, 85, 86, 94, 95, 99, 103, 105, 110, 111, 113, 114});
}

// A cached 0 of these size registers means the cache has not seen it yet.
int plain_size(_mi_camera_t *cam, const Axis &a)
{
    // Taken as the size itself, without the 1 that size_register_or_span adds.
    int v = reg(cam, a.size);
    if (a.columns && v == 0)
        v = static_cast<int>(_readRegister(cam, a.size, "", 0));
    return v;
}

int size_register_or_span(_mi_camera_t *cam, const Axis &a)
{
    // The register holds the size less one: 1079 means 1080 rows. If neither it nor the address
    // pair exists, the size in the sensor's description is used.
    if (mi_ExistsRegister(cam, a.size))
        return reg(cam, a.size) + 1;
    if (mi_ExistsRegister(cam, a.end))
        return span(cam, a.end, a.start);
    return static_cast<int>(a.columns ? cam->sensor->width : cam->sensor->height);
}

int window_size(_mi_sensorControl_t *record, const Axis &a)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    mi_u32 part = cam->sensor->sensor_type;
    bool b = record->context_b != 0;
    // The special cases must stay ahead of the general tests below, because a part may match both:
    // 95 and 99 are in the size-register list, yet their columns come from an address pair.
    if (misc_partIn(part, {8, 13, 14, 15, 16, 20, 26, 28}))
        return plain_size(cam, a);
    if (part == 24)
        return reg(cam, mi_ExistsRegister(cam, a.size) ? a.size : a.reserved);
    if (part == 49 || part == 53)
        return reg(cam, flag(cam, "CONTROL_MODE_REG:CONTEXTB_ENABLE") ? a.sizeB : a.sizeA) + 1;
    if (a.columns && (part == 95 || part == 99))
        return span(cam, "CAM_SENSOR_CFG_X_ADDR_END", "CAM_SENSOR_CFG_X_ADDR_START");
    // The active camera is asked for only on the three parts where it matters. Part 44 uses a
    // camera set for either camera; 46 and 56 do so only for camera 1 and otherwise end at the
    // plain address pair.
    int active = misc_partIn(part, {44, 46, 56}) ? misc_getActiveCam(record) : 0;
    if (part == 44 || (misc_partIn(part, {46, 56}) && active == 1)) {
        std::string set = cam_set(active, b);
        // The joined names are temporaries that live until span returns, so their pointers hold
        // for the whole call.
        return span(cam, (set + a.camEnd).c_str(), (set + a.camStart).c_str());
    }
    if (digital_context_b(part, cam))
        return span(cam, a.endCb, a.startCb);
    if (size_register_family(part, a.columns))
        return size_register_or_span(cam, a);
    return span(cam, a.end, a.start);
}

int window_start(_mi_sensorControl_t *record, const Axis &a)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    mi_u32 part = cam->sensor->sensor_type;
    int active = misc_partIn(part, {44, 46, 56}) ? misc_getActiveCam(record) : 0;
    if (part == 44 || (misc_partIn(part, {46, 56}) && active == 1))
        return reg(cam, (cam_set(active, record->context_b != 0) + a.camStart).c_str());
    if (part == 49 || part == 53)
        return reg(cam, flag(cam, "CONTROL_MODE_REG:CONTEXTB_ENABLE") ? a.windowStartB : a.windowStartA);
    if (digital_context_b(part, cam))
        return reg(cam, a.startCb);
    mi_u32 v = 0;
    // The address register wins where both exist; with neither the start is 0.
    misc_readFirst(cam, {a.start, a.windowStart}, &v);
    return static_cast<int>(v);
}

} // namespace

bool misc_has(_mi_camera_t *camera, const char *name)
{
    char r[MISC_NAME_SIZE], f[MISC_NAME_SIZE];
    // The name may be a register alone or "REGISTER:BITFIELD", and the split decides which
    // existence test applies. An empty register part counts as absent.
    bool combined = misc_splitRegisterBitfield(name, r, f) != 0;
    return r[0] && (combined ? mi_ExistsBitfield(camera, r, f) : mi_ExistsRegister(camera, r));
}

bool misc_readIfExists(_mi_camera_t *camera, const char *name, mi_u32 *value)
{
    // Tested first so that an absent name gives 0 without a read being tried.
    bool exists = misc_has(camera, name);
    *value = exists ? _readRegister(camera, name, nullptr, 1) : 0;
    return exists;
}

int misc_readChecked(_mi_camera_t *camera, const char *name, bool device, mi_u32 *value)
{
    *value = 0;
    // An absent register is success with value 0, so an error here means that a read really
    // failed. With device set the cache is bypassed.
    return misc_has(camera, name) ? _readRegisterResult(camera, name, nullptr, device ? 0 : 1, value)
                                  : MI_CAMERA_SUCCESS;
}

mi_u32 misc_readOr0(_mi_camera_t *camera, const char *name)
{
    mi_u32 v = 0;
    // The result is dropped, so the caller cannot tell an absent register from one that holds 0.
    misc_readIfExists(camera, name, &v);
    return v;
}

bool misc_readFirst(_mi_camera_t *camera, std::initializer_list<const char *> names, mi_u32 *value)
{
    // The first name that exists ends the search even if its value is 0, so the order of the names
    // is their priority.
    for (const char *name : names)
        if (misc_readIfExists(camera, name, value))
            return true;
    *value = 0;
    return false;
}

int misc_getWindowHeight(_mi_sensorControl_t *record)
{
    // A null record, camera or sensor gives 0 here and in the three calls below.
    return window_size(record, kRows);
}

int misc_getWindowWidth(_mi_sensorControl_t *record)
{
    return window_size(record, kColumns);
}

int misc_getWindowY(_mi_sensorControl_t *record)
{
    return window_start(record, kRows);
}

int misc_getWindowX(_mi_sensorControl_t *record)
{
    return window_start(record, kColumns);
}
