// Black-level readers: whether the sensor corrects its own black level, the
// level and the scale it is counted in.
#include "misc_clock.h"

#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_parts.h"
#include "misc_shared.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"

namespace {

// Takes the full scale from the width of a field: a mask of 0x3FF gives 1024 and 0xFFF gives 4096.
// This holds for masks whose set bits run up from bit 0.
int32_t mask_scale(_mi_camera_t *cam, const char *name)
{
    // A zero mask falls back to the mask of the register itself; if that is not found either, the
    // result is 1.
    mi_u32 m = _confirmBitmask(cam, name, 0);
    if (!m) {
        const _mi_reg_data_t *reg = mi_FindRegister(cam, name);
        m = reg ? reg->mask : 0;
    }
    return static_cast<int32_t>(m + 1);
}

// A pedestal default of 101 or more is counted in the 12-bit scale.
int32_t pedestal_scale(_mi_camera_t *cam, const char *name)
{
    // The default decides, not the current value, so writing the register does not change the
    // scale. A default of 42 gives 1024, one of 168 gives 4096.
    return _getRegDefault(cam, name) < 101 ? 1024 : 4096;
}

// Tries the registers in the same order as kBlackRegisters, so that the scale belongs to the
// register generic_target reads the level from. Keep the two orders in step.
int32_t generic_scale(_mi_camera_t *cam)
{
    if (mi_ExistsRegister(cam, "DATA_PEDESTAL"))
        return pedestal_scale(cam, "DATA_PEDESTAL");
    if (mi_ExistsRegister(cam, "DARK_TARGET_REG"))
        return mask_scale(cam, "DARK_TARGET_REG");
    if (mi_ExistsRegister(cam, "NOISE_CONSTANT"))
        return 1024;
    if (mi_ExistsBitfield(cam, "ROW_NOISE_CONTROL_REG", "ROW_NOISE_CONSTANT"))
        return mask_scale(cam, "ROW_NOISE_CONTROL_REG:ROW_NOISE_CONSTANT");
    if (mi_ExistsRegister(cam, "ROW_BLACK_TARGET"))
        return mask_scale(cam, "ROW_BLACK_TARGET");
    return 1024;
}

// Gives the number that the scale is chosen by. For some parts this is the type of the sensor head
// behind them, which for four of them depends on the active camera; otherwise it is the part
// number itself. Part 36 without a far sensor description also keeps its own number.
int head_part(_mi_sensorControl_t *record, mi_u32 part)
{
    _mi_camera_t *cam = record->camera;
    if (part == 36 && cam->sensor->far1_sensor)
        return static_cast<int>(cam->sensor->far1_sensor->sensor_type);
    if (misc_partIn(part, {44, 46, 56, 110}))
        return misc_getSensorHeadType(cam, misc_getActiveCam(record));
    return static_cast<int>(part);
}

// For head 44, camera 0 reads FAR1 and camera 1 reads FAR2; for the other heads only camera 1 has
// a far pedestal to look at. No name, or a name the description lacks, gives 1024.
int32_t far_pedestal_scale(_mi_sensorControl_t *record, int h)
{
    _mi_camera_t *cam = record->camera;
    int active = misc_getActiveCam(record);
    const char *name = nullptr;
    if (h == 44)
        name = active == 0 ? "FAR1.DATA_PEDESTAL" : active == 1 ? "FAR2.DATA_PEDESTAL" : nullptr;
    else if (active == 1)
        name = "FAR1.DATA_PEDESTAL";
    return name && mi_ExistsRegister(cam, name) ? pedestal_scale(cam, name) : 1024;
}

bool generic_head(int h)
{
    // The range test comes first, so a negative head counts as generic and never reaches the
    // unsigned cast.
    return h < 3 || h > 117 ||
           misc_partIn(static_cast<mi_u32>(h), {4,  5,  6,  7,  18, 19, 21, 26, 28, 29, 30, 31, 32, 35,  36,  53,  58,
                                                68, 71, 81, 83, 86, 94, 95, 99, 103, 105, 110, 111, 113, 114});
}

// The first black-level register the description has.
const char *const kBlackRegisters[] = {"DATA_PEDESTAL", "DARK_TARGET_REG", "NOISE_CONSTANT",
                                       "ROW_NOISE_CONTROL_REG:ROW_NOISE_CONSTANT", "ROW_BLACK_TARGET"};

// Writes the value only when a register was found; otherwise the caller's value stays as it was.
bool generic_target(_mi_camera_t *cam, int32_t *value)
{
    for (const char *name : kBlackRegisters)
        if (misc_has(cam, name)) {
            *value = static_cast<int32_t>(misc_readOr0(cam, name));
            return true;
        }
    return false;
}

// An output stage that replaces the raw data switches the correction off.
bool output_bypasses_correction(_mi_camera_t *cam)
{
    for (const char *field : {"USE_LC", "FM_PGA_BYPASS_ENABLE", "FM_DCNR_OUTPUT"})
        if (mi_ExistsBitfield(cam, "OUTPUT_FORMAT_TEST", field) && _readRegister(cam, "OUTPUT_FORMAT_TEST", field, 1))
            return true;
    return false;
}

} // namespace

int misc_getDarkTargetEnable(_mi_camera_t *camera)
{
    if (!camera || !camera->sensor || output_bypasses_correction(camera))
        return 0;
    mi_u32 type = camera->sensor->image_type;
    // These image types report no correction whatever the registers say; 8-bit Bayer does so only
    // on an SOC.
    if ((mi_IsSOC(camera) && type == MI_BAYER_8) || type == MI_BAYER_12_HDR || type == MI_BAYER_14_HDR)
        return 0;
    // Each register context has its own enable bit, so the context in use picks the one to read.
    if (misc_has(camera, "CONTROL_MODE_REG:CONTEXTB_ENABLE"))
        return misc_readOr0(camera, misc_readOr0(camera, "CONTROL_MODE_REG:CONTEXTB_ENABLE")
                                        ? "ROW_NOISE_CONTROL:NOISE_CORR_EN_CONTEXTB"
                                        : "ROW_NOISE_CONTROL:NOISE_CORR_EN_CONTEXTA") != 0;
    // The first switch the description has decides alone; with neither present, the correction
    // counts as on.
    for (const char *name : {"ROW_NOISE_CONTROL:NOISE_CORR_EN", "DARK_CONTROL:ROW_NOISE_CORRECTION_EN"})
        if (misc_has(camera, name))
            return misc_readOr0(camera, name) != 0;
    return 1;
}

// Reads the current level from the register that fits the part and the active camera, then from
// the generic list. The result is counted in the scale of misc_getDarkTargetScale, and is 0
// without a camera or sensor.
int32_t misc_getDarkTarget(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    mi_u32 part = misc_partId(cam);
    int active = misc_getActiveCam(record);
    if (part == 44) {
        // Camera 1 uses the second pedestal, and so does any other camera when the first is
        // absent. If the second is absent too, control falls through to the generic registers.
        bool second = active == 1 || !misc_has(cam, "FAR1.DATA_PEDESTAL");
        if (!second)
            return static_cast<int32_t>(misc_readOr0(cam, "FAR1.DATA_PEDESTAL"));
        if (misc_has(cam, "FAR2.DATA_PEDESTAL"))
            return static_cast<int32_t>(misc_readOr0(cam, "FAR2.DATA_PEDESTAL"));
    }
    if (part == 46 || part == 56)
        return static_cast<int32_t>(misc_readOr0(cam, active == 1 ? "FAR1.DATA_PEDESTAL" : "DATA_PEDESTAL"));
    if (part == 89 && mi_loadShared(record->altm_active) && mi_loadShared(record->compress) == 0)
        return static_cast<int32_t>(misc_readOr0(cam, "ALTM_OUT_PEDESTAL"));
    int32_t value = 0;
    if (generic_target(cam, &value))
        return value;
    // Part 36 without a level register gets the nominal 42 in 1024 of its scale: 4096 * 42 >> 10
    // is 168.
    return part == 36 ? (misc_getDarkTargetScale(record) * 42) >> 10 : 0;
}

// Returns the whole register, even where the level is only a bitfield of it, and does not consider
// the active camera. Null when the camera is null or has none of these.
_mi_reg_data_t *misc_getDarkTargetName(_mi_camera_t *camera)
{
    for (const char *name : {"DATA_PEDESTAL", "FAR1.DATA_PEDESTAL", "DARK_TARGET_REG", "NOISE_CONSTANT",
                             "ROW_NOISE_CONTROL_REG", "ROW_BLACK_TARGET"})
        if (camera && mi_ExistsRegister(camera, name))
            return mi_FindRegister(camera, name);
    return nullptr;
}

// Returns the number of steps in the full range, so a level means something only together with it.
// The tests run from the special to the general: output mode and image type win over the part, and
// the part's head decides last.
int32_t misc_getDarkTargetScale(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 1024;
    mi_u32 part = misc_partId(cam);
    if (part == 89 && mi_loadShared(record->compress) == 3)
        return 1;
    mi_u32 type = cam->sensor->image_type;
    // 2 to the power 20 here and 2 to the power 16 below, matching the bit depth of the image
    // type.
    if (type == MI_BAYER_20)
        return 0x100000;
    if (type == MI_BAYER_16)
        return 0x10000;
    if (cam->product_id == MI_TORMUL && part == 39)
        return 4096;
    int h = head_part(record, part);
    if (misc_partIn(static_cast<mi_u32>(h), {12, 22, 33, 40, 43, 50, 51, 55, 57, 59, 63, 64, 65, 69, 70, 73, 77, 78,
                                             84, 85, 87, 89, 91, 92, 98, 102, 108}))
        return 4096;
    if (h == 44 || h == 46 || h == 56)
        return far_pedestal_scale(record, h);
    // A head in none of the lists gets 1024 without a look at its registers.
    return generic_head(h) ? generic_scale(cam) : 1024;
}
