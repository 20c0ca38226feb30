// The integration group's start: the default master clock by part id and
// which registers (or firmware variables) hold the integration time.
#include "misc_integ.h"

#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_reglookup.h"

#include <cstdio>

namespace {

struct ClockRow {
    std::initializer_list<mi_u32> parts;
    int32_t hz;
};

int32_t default_master_clock(_mi_camera_t *cam, mi_u32 part)
{
    static const ClockRow rows[] = {
        {{8, 12, 58, 83, 94}, 48000000},
        {{10}, 12000000},
        {{15}, 36000000},
        {{16, 23, 37, 38, 39, 44, 45, 47, 74, 106}, 24000000},
        {{22, 33, 50, 57, 60, 63, 69, 70, 84, 85, 87, 88, 90, 96, 97, 100, 101, 107, 109, 112, 116, 117}, 96000000},
        {{25, 27, 34, 41, 42, 46, 48, 52, 55, 56, 62, 68, 80, 82}, 64000000},
        {{30}, 5400000},
        {{40, 73}, 49500000},
        {{43, 51, 59, 67, 77, 78, 93}, 120000000},
        {{49, 53}, 26670000},
        {{66, 79}, 11000000},
        {{72}, 13500000},
        {{89, 98}, 74250000},
        {{102}, 37333000},
        {{113}, 58320000},
    };
    // For these two parts the clock depends on the board, not the sensor alone. Without a camera
    // the newer board's 48 MHz is assumed.
    if (part == 7 || part == 9) {
        bool oldBoard = cam && (cam->product_id == MI_PALLET_1 || cam->product_id == MI_PALLET_1A);
        return oldBoard ? 12000000 : 48000000;
    }
    for (const ClockRow &row : rows)
        if (misc_partIn(part, row.parts))
            return row.hz;
    // A part in no row, including an unknown one, runs from 27 MHz.
    return 27000000;
}

void set_name(char *dst, const char *name)
{
    // The destination must hold MISC_NAME_SIZE characters. A longer name is cut but still
    // terminated.
    snprintf(dst, MISC_NAME_SIZE, "%s", name);
}

// Callers use the mask as the largest value the register can hold, so 0xFFFF gives a limit of
// 65535. A missing register gives 0, which they must not store as a limit.
int32_t mask_of(_mi_camera_t *cam, const char *name)
{
    const _mi_reg_data_t *reg = mi_FindRegister(cam, name);
    return reg ? static_cast<int32_t>(reg->mask) : 0;
}

mi_u32 read(_mi_camera_t *cam, const char *name)
{
    return _readRegister(cam, name, nullptr, 1);
}

// Names stored without an existence check; a missing register keeps the
// limit it had, so that a later mask of 0 cannot forbid every exposure.
void use_coarse(_mi_sensorControl_t *r, const char *name)
{
    set_name(r->integ_reg, name);
    if (int32_t m = mask_of(r->camera, name))
        r->max_integ_rows = m;
}

// Neither init function gives max_fine_integ a starting value, so with a missing register the
// record keeps whatever it held before.
void use_fine(_mi_sensorControl_t *r, const char *name)
{
    set_name(r->fine_integ_reg, name);
    if (int32_t m = mask_of(r->camera, name))
        r->max_fine_integ = m;
}

// The limits are the registers' described defaults, not values read from the device. A null or
// missing maximum gives 65535, and a missing minimum gives the caller's fallback.
void frame_limits(_mi_sensorControl_t *r, const char *minName, int32_t minFallback, const char *maxName)
{
    _mi_camera_t *cam = r->camera;
    r->min_frame_length =
        mi_ExistsRegister(cam, minName) ? static_cast<int32_t>(_getRegDefault(cam, minName)) : minFallback;
    r->max_frame_length =
        maxName && mi_ExistsRegister(cam, maxName) ? static_cast<int32_t>(_getRegDefault(cam, maxName)) : 0xFFFF;
}

// The row count is split over two registers, the upper one holding what lies above 16 bits.
void discover_split_width(_mi_sensorControl_t *r)
{
    use_coarse(r, "INTEG_TIME_REG");
    set_name(r->integ_upper_reg, "SHUTTER_WIDTH_HI");
    mi_u32 upper = _confirmBitmask(r->camera, "SHUTTER_WIDTH_HI:SHUTTER_WIDTH_UPPER", 0);
    // Descriptions without the bitfield fall back to the mask of the whole upper register.
    if (!upper)
        upper = static_cast<mi_u32>(mask_of(r->camera, "SHUTTER_WIDTH_HI"));
    // An upper mask of 0x0F gives 15 * 65536 + 65535 = 1048575 rows; with none the limit is 65535.
    // This has to follow use_coarse, which sets the same field from the lower register alone.
    // Upper masks up to 0x7FFF fit the signed field.
    r->max_integ_rows = static_cast<int32_t>(upper * 65536u + 65535u);
    use_fine(r, "SHUTTER_DELAY_REG");
}

void discover_context_ab(_mi_sensorControl_t *r)
{
    // The context is sampled once here, and the stored names keep pointing at it until discovery
    // runs again. A failed read selects context A.
    bool b = read(r->camera, "CONTROL_MODE_REG:CONTEXTB_ENABLE") != 0;
    use_coarse(r, b ? "COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTB" : "COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTA");
    use_fine(r, b ? "FINE_SHUTTER_WIDTH_TOTAL_CONTEXTB" : "FINE_SHUTTER_WIDTH_TOTAL_CONTEXTA");
}

void discover_digital_context(_mi_sensorControl_t *r, bool aeRegister)
{
    _mi_camera_t *cam = r->camera;
    // With auto exposure enabled its own register is used whatever the context. The flag is tested
    // first, so parts that pass false never read AE_CTRL_REG.
    if (aeRegister && read(cam, "AE_CTRL_REG:AE_ENABLE"))
        use_coarse(r, "AE_COARSE_INTEGRATION_TIME");
    else
        use_coarse(r, read(cam, "DIGITAL_TEST:CONTEXT_B") ? "COARSE_INTEGRATION_TIME_CB" : "COARSE_INTEGRATION_TIME");
}

struct FallbackName {
    const char *coarse;
    const char *frameLength;
};

// Looks for known register names in the description. Later finds replace earlier ones, so the
// order of the tests is the order of rising preference.
void discover_by_description(_mi_sensorControl_t *r)
{
    _mi_camera_t *cam = r->camera;
    if (mi_ExistsRegister(cam, "COARSE_INTEGRATION_TIME")) {
        use_coarse(r, "COARSE_INTEGRATION_TIME");
        frame_limits(r, "FRAME_LENGTH_LINES", 1, "MAX_FRAME_LENGTH_LINES");
    }
    // A far sensor's register replaces a plain one found above, together with the frame limits.
    if (mi_ExistsRegister(cam, "FAR1.COARSE_INTEGRATION_TIME")) {
        use_coarse(r, "FAR1.COARSE_INTEGRATION_TIME");
        frame_limits(r, "FAR1.FRAME_LENGTH_LINES", 32, "FAR1.MAX_FRAME_LENGTH_LINES");
    }
    // A hit here changes the coarse name and row limit but leaves the frame limits of the steps
    // above.
    for (const char *name : {"INTEG_TIME_REG", "COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTA"})
        if (mi_ExistsRegister(cam, name))
            use_coarse(r, name);
    for (const char *name : {"SHUTTER_DELAY_REG", "FINE_SHUTTER_WIDTH_TOTAL_CONTEXTA"})
        if (mi_ExistsRegister(cam, name))
            use_fine(r, name);
    // The fallbacks are tried when nothing was found so far, which relies on _initIntegReg having
    // emptied the name first.
    if (r->integ_reg[0])
        return;
    static const FallbackName fallbacks[] = {
        {"COARSE_INTEGRATION_TIME_", "FRAME_LENGTH_LINES_"},
        {"COARSE_INTEGRATION_TIME__", "FRAME_LENGTH_LINES__"},
        {"COARSE_INTEGRATION_TIME_FP1", "FRAME_LENGTH_LINES"},
        {"CAM_EXP_CTRL_COARSE_INTEGRATION_TIME", "CAM_SENSOR_CFG_FRAME_LENGTH_LINES"},
    };
    for (const FallbackName &f : fallbacks)
        if (mi_ExistsRegister(cam, f.coarse)) {
            // The first fallback that exists wins, unlike the tests above. The null maximum name
            // leaves the longest frame at 65535 lines.
            use_coarse(r, f.coarse);
            frame_limits(r, f.frameLength, 1, nullptr);
            return;
        }
}

struct FirmwareRow {
    std::initializer_list<mi_u32> parts;
    const char *name;
};

void discover_firmware_variable(_mi_sensorControl_t *r)
{
    static const FirmwareRow rows[] = {
        {{16, 23, 39, 47}, "AE_R9"},
        {{38}, "COARSE_INTEGRATION_TIME"},
        {{44, 46, 56}, "CAM1_CTX_A_COARSE_INTEGRATION_TIME"},
        {{62}, "CAM1_CTL_COARSE_INTEGRATION_TIME"},
        {{66, 79}, "INT_COARSE_INTEGRATION_TIME"},
        {{95, 99}, "CAM_EXP_CTRL_COARSE_INTEGRATION_TIME"},
    };
    _mi_camera_t *cam = r->camera;
    // This uses the camera's own part, not misc_integPartId, because the variable belongs to the
    // co-processor's firmware and not to its head sensor.
    mi_u32 part = misc_partId(cam);
    for (const FirmwareRow &row : rows)
        if (misc_partIn(part, row.parts))
            set_name(r->fw_integ_var, row.name);
    // When the description has the advanced variable, it replaces the name from the table.
    if ((part == 66 || part == 79) && mi_ExistsRegister(cam, "ADVANCED_COARSE_INTEGRATION_TIME"))
        set_name(r->fw_integ_var, "ADVANCED_COARSE_INTEGRATION_TIME");
    // Names from the table are not yet checked, so one the description lacks is dropped here. A
    // non-empty fw_integ_var thus names an existing register.
    if (r->fw_integ_var[0] && !mi_ExistsRegister(cam, r->fw_integ_var))
        r->fw_integ_var[0] = '\0';
}

// Discovery by the integration part id; false when the description decides.
bool discover_by_part(_mi_sensorControl_t *r, mi_u32 part)
{
    if (misc_partIn(part, {12, 22, 40, 73, 85}))
        discover_split_width(r);
    else if (part == 49 || part == 53)
        discover_context_ab(r);
    else if (misc_partIn(part, {64, 65, 91, 92, 108})) {
        discover_digital_context(r, true);
        // _initIntegReg does not reset the HDR limits, so this branch sets both itself.
        r->min_integ_rows_hdr = 16;
        r->max_integ_rows_hdr = 672;
    } else if (part == 84)
        discover_digital_context(r, false);
    else if (part == 89 || part == 98) {
        // As for part 84, auto exposure is not consulted, but these parts allow a longer HDR
        // integration of 1120 rows.
        discover_digital_context(r, false);
        r->min_integ_rows_hdr = 16;
        r->max_integ_rows_hdr = 1120;
    } else
        return false;
    return true;
}

} // namespace

mi_u32 misc_integPartId(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    if (part != 110)
        return part;
    // A head that is unknown (0) or reports 110 again leaves the co-processor's own id, so the
    // answer for such a camera is never 0.
    int head = misc_getSensorHeadType(cam, 0);
    return head > 0 && head != 110 ? static_cast<mi_u32>(head) : 110;
}

void _initIntegReg(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || !record->camera->sensor)
        return;
    // Names must be emptied before discovery: an old integ_reg would suppress the fallbacks in
    // discover_by_description, and an old firmware variable would outlive a change of part. The
    // row and frame limits are kept unless discovery replaces them.
    record->integ_reg[0] = record->integ_upper_reg[0] = record->fine_integ_reg[0] = '\0';
    record->fw_integ_var[0] = record->fw_fine_integ_var[0] = '\0';
    mi_u32 part = misc_integPartId(record);
    if (!discover_by_part(record, part))
        discover_by_description(record);
    // Runs after either way of discovery, since a part may have both a register and a firmware
    // variable.
    discover_firmware_variable(record);
}

void _initSensorControl_Integ(_mi_sensorControl_t *record)
{
    if (!record)
        return;
    // Defaults come first because discovery overwrites just what it finds. Reversing the order
    // would lose, for example, the 1120-row HDR limit of part 89.
    record->integ_reg[0] = record->integ_upper_reg[0] = record->fine_integ_reg[0] = '\0';
    record->min_integ_rows = 1;
    record->min_integ_rows_hdr = 16;
    record->max_integ_rows_hdr = 672;
    record->min_frame_length = 1;
    record->max_frame_length = 0xFFFF;
    record->master_clock = default_master_clock(record->camera, misc_integPartId(record));
    // A camera without a register read function keeps the defaults and empty register names, as
    // discovery has to read context and mode bits.
    if (record->camera && record->camera->readSensorRegisters)
        _initIntegReg(record);
}
