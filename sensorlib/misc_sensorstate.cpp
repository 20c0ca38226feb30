// The re-derivation of the sensor's state from its registers, and the trigger
// rules of the externally triggered sensors.
#include "misc_regcontrol.h"

#include "misc_clock.h"
#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_jpeg.h"
#include "misc_parts.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <cstdint>

namespace {

// Command, address and data-port registers: reading or replaying them would
// act on the sensor instead of describing it.
bool is_port_register(const char *name)
{
    static const char *const ports[] = {
        "SEQ_CMD",          "COMMAND_REGISTER",       "CTRL",                  "MCU_CMD_CODE",
        "sequencerSetup_cmd", "MCU_ADDRESS",          "LOGICAL_ADDR_ACCESS",   "LOGICAL_ADDRESS_ACCESS",
        "PHYSICAL_ADDR_ACCESS", "PHYSICAL_ADDRESS_ACCESS", "MCU_DATA_0",      "MCU_VARIABLE_DATA0",
        "ADVANCED_BASE",    "INDIRECT_DATA",          "INDIRECT_READ",         "INDIRECT_WRITE",
        "INDIRECT_ADDR",    "INDIRECT_ADDRESS",       "SEQ_DATA_PORT",
    };
    for (const char *p : ports)
        if (osal_stricmp(p, name) == 0)
            return true;
    return false;
}

bool skipped(const _mi_sensorControl_t *record, const _mi_reg_data_t &reg, mi_u32 part)
{
    if (reg.rw == MI_RW_READONLY || reg.rw == MI_RW_WRITEONLY)
        return true;
    mi_u32 space = _regSpaceType(&reg);
    if (space == MI_FAR1_REG_ADDR || space == MI_FAR2_REG_ADDR)
        return true;
    // An empty all-gain name means the sensor has no such register; it must
    // not take the unnamed registers (the image-file camera's) with it.
    if (is_port_register(reg.unique_desc) ||
        (record->all_gain_reg[0] && osal_stricmp(reg.unique_desc, record->all_gain_reg) == 0))
        return true;
    if (misc_partIn(part, {71, 103, 110, 111, 119}) && space == MI_SFR_ADDR)
        return true;
    return misc_partIn(part, {105, 118}) && reg.addr_space == 0xFFFF;
}

void open_output_format(_mi_camera_t *cam)
{
    for (const char *name : {"OUT0_WIDTH", "OUT0_HEIGHT", "OUT0_FMT"})
        if (mi_ExistsRegister(cam, name))
            if (_mi_reg_data_t *reg = mi_FindRegister(cam, name))
                reg->rw = MI_RW_READWRITE;
}

unsigned replay_registers(_mi_sensorControl_t *record, mi_u32 part)
{
    _mi_sensor_t *s = record->camera->sensor;
    unsigned flags = 0;
    for (mi_u32 i = 0; s->regs && i < s->num_regs; ++i) {
        _mi_reg_data_t *reg = &s->regs[i];
        if (skipped(record, *reg, part))
            continue;
        mi_u32 value = 0;
        if (mi_ReadSensorReg(record->camera, reg, &value) != MI_CAMERA_SUCCESS)
            break;
        flags |= misc_regControl(record, reg, reg->default_val, value, reg->mask, 0);
    }
    return flags;
}

void replay(_mi_sensorControl_t *record, const char *name, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask)
{
    if (_mi_reg_data_t *reg = mi_FindRegister(record->camera, name))
        misc_regControl(record, reg, oldValue, newValue, mask, 0);
}

// The firmware's command register is replayed once so that its hook learns
// the firmware's present state; its flags are not wanted.
void replay_command(_mi_sensorControl_t *record, mi_u32 part)
{
    _mi_camera_t *cam = record->camera;
    if (mi_ExistsRegister(cam, "SEQ_CMD"))
        return replay(record, "SEQ_CMD", 0, 6, 0xFF);
    if (mi_ExistsRegister(cam, "COMMAND_REGISTER"))
        return replay(record, "COMMAND_REGISTER", 0, 0, 0xFFFF);
    if (mi_ExistsRegister(cam, "sequencerSetup_cmd"))
        return replay(record, "sequencerSetup_cmd", 0, 6, 0xFFFF);
    const char *ctrl = part == 110 ? "CURRENT_CTRL" : "CTRL";
    if (!mi_ExistsRegister(cam, ctrl))
        return;
    _mi_reg_data_t *reg = mi_FindRegister(cam, ctrl);
    mi_u32 value = 0;
    if (reg && mi_ReadSensorReg(cam, reg, &value) != MI_CAMERA_SUCCESS)
        value = 0;
    if (reg)
        misc_regControl(record, reg, reg->default_val, value, 0xFFFF, 0);
}

// Board and record words hold what fits; out-of-range reals saturate.
mi_u32 to_u32(double v)
{
    return v <= 0 ? 0 : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<mi_u32>(v);
}

int32_t to_i32(double v)
{
    return v <= -2147483648.0 ? INT32_MIN : v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
}

mi_u32 line_length(_mi_camera_t *cam)
{
    for (const char *name : {"LINE_LENGTH_PCK", "LINE_LENGTH_PCK_"})
        if (mi_ExistsRegister(cam, name))
            return _readRegister(cam, name, "", 1);
    mi_u32 value = 0;
    if (mi_ReadSensorRegAddr(cam, MI_REG_ADDR, 0, 0x300C, 0, &value) != MI_CAMERA_SUCCESS)
        value = 0;
    return value;
}

} // namespace

unsigned misc_checkSensorState(_mi_sensorControl_t *record, unsigned options)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    mi_u32 part = misc_partId(cam);
    bool soc = mi_IsSOC(cam) != 0;
    if (soc)
        cam->sensor->image_type = MI_YCBCR;
    mi_u32 saved = 0;
    mi_getMode(cam, MI_USE_REG_CACHE, &saved);
    mi_setMode(cam, MI_USE_REG_CACHE, 0);
    if (part == 110)
        open_output_format(cam);
    unsigned flags = replay_registers(record, part);
    if (misc_isFirmwareRunning(cam))
        replay_command(record, part);
    if (!soc)
        record->context_b = misc_is_ViewFinder(cam) == 0 ? 1 : 0;
    mi_setMode(cam, MI_USE_REG_CACHE, saved);
    if (options & 1)
        misc_getQuantTable(record, nullptr);
    return flags;
}

// The width is cut to whole lines of at least three; the board counts the
// trigger's high and low times in input-clock periods. Without a master or an
// input clock there is nothing to count in, so nothing changes.
int misc_triggerWidthControl(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    if (part != 58 && part != 113)
        return 0;
    mi_u32 line = line_length(cam);
    if (line == 0 || record->master_clock <= 0)
        return 0;
    int32_t input = misc_getInputclkSpeed(record);
    if (input <= 0)
        return 0;
    double master = record->master_clock;
    mi_u32 periods = to_u32(master * record->trigger_width / 1e6);
    mi_u32 lines = periods / line;
    mi_u32 limit = part == 58 ? 3640 : 4158;
    mi_u32 high = lines > 3 ? lines : 3;
    mi_u32 low = lines + 5 >= limit ? 5 : limit - lines;
    record->trigger_width = to_i32(static_cast<double>(high) * line * 1e6 / master);
    double ratio = master / input;
    mi_setMode(cam, MI_TRIGGER_HIGH_WIDTH, to_u32(static_cast<double>(high) * line / ratio));
    mi_setMode(cam, MI_TRIGGER_LOW_WIDTH, to_u32(static_cast<double>(low) * line / ratio));
    return 0;
}

int triggercontrol_Ferrock(_mi_sensorControl_t *record)
{
    if (!record)
        return 0;
    record->trigger_width = to_i32(record->exposure * 1e6);
    return misc_triggerWidthControl(record);
}

int triggerImpulseControl_Ferrock(_mi_sensorControl_t *record)
{
    if (record && record->camera)
        mi_setMode(record->camera, MI_TRIGGER, 1);
    return 0;
}
