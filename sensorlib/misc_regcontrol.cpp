#include "misc_regcontrol.h"

#include "misc_gain.h"
#include "misc_follow.h"
#include "misc_helpers.h"
#include "misc_integ.h"
#include "misc_shared.h"
#include "misc_stream.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "devicelib/mi_shared.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// The gain code a write leaves in the configured register or bitfield.
mi_u32 gain_code(_mi_sensorControl_t *record, const char *name, mi_u32 newValue, mi_u32 mask)
{
    mi_u32 m = _confirmBitmask(record->camera, name, mask);
    return m == mask ? newValue : _bitValue(newValue, m);
}

bool names(const char *configured, const _mi_reg_data_t *reg)
{
    return configured[0] && _regCompare(reg->unique_desc, configured) == 0;
}

// The rows in force integrate for another time when the row they are
// counted in gets longer or shorter.
bool moves_row_time(_mi_sensorControl_t *r, const std::vector<const char *> &rowTime, const _mi_reg_data_t *reg,
                    mi_u32 oldValue, mi_u32 newValue, mi_u32 mask)
{
    for (const char *name : rowTime)
        if (names(name, reg) && _bitChanged(oldValue, newValue, mask & _confirmBitmask(r->camera, name, ~0u)))
            return true;
    return false;
}

bool names_gain(const _mi_sensorControl_t *r, const _mi_reg_data_t *reg)
{
    for (const char *name : {r->global_gain_reg, r->red_gain_reg, r->green1_gain_reg, r->green2_gain_reg,
                             r->blue_gain_reg, r->all_gain_reg})
        if (names(name, reg))
            return true;
    return false;
}

// Several configured names may match one write; each is stored.
void store_gains(_mi_sensorControl_t *r, const _mi_reg_data_t *reg, mi_u32 newValue, mi_u32 mask)
{
    if (names(r->global_gain_reg, reg))
        mi_updateShared(r->global_gain,
                         misc_calcGlobalGainRegValue(r, gain_code(r, r->global_gain_reg, newValue, mask)));
    const struct {
        const char *name;
        mi_shared_t<double> *gain;
    } colours[] = {{r->red_gain_reg, &r->red_gain},
                   {r->green1_gain_reg, &r->green1_gain},
                   {r->green2_gain_reg, &r->green2_gain},
                   {r->blue_gain_reg, &r->blue_gain}};
    for (const auto &c : colours)
        if (names(c.name, reg))
            mi_updateShared(*c.gain, misc_calcGainRegValue(r, gain_code(r, c.name, newValue, mask)));
    if (names(r->all_gain_reg, reg)) {
        double g = misc_calcGainRegValue(r, _bitValue(newValue, _confirmBitmask(r->camera, r->all_gain_reg, mask)));
        for (const auto &c : colours)
            mi_updateShared(*c.gain, g);
    }
}

// What a gain register holds now: a write on another thread may have landed
// after this one.
mi_u32 value_now(const _mi_sensorControl_t *r, const _mi_reg_data_t *reg, mi_u32 written)
{
    mi_u32 now = 0;
    return r->camera && mi_GetRegCacheLastValueReg(r->camera, reg, &now) == MI_CAMERA_SUCCESS ? now : written;
}

// The pages and auto exposure read the gains on their own threads while
// this runs on the thread that writes, and several threads may write.
void refresh_gains(_mi_sensorControl_t *r, const _mi_reg_data_t *reg, mi_u32 newValue, mi_u32 mask)
{
    if (!names_gain(r, reg))
        return;
    misc_followRegisters(
        r->gain_asks, [&] { return value_now(r, reg, newValue); },
        [&](mi_u32 value) { store_gains(r, reg, value, mask); });
}

// With the sensor's firmware running, the rows are read from its variables.
bool names_integration(const _mi_sensorControl_t *r, const _mi_reg_data_t *reg)
{
    return names(r->integ_reg, reg) || names(r->fine_integ_reg, reg) || names(r->fw_integ_var, reg) ||
           names(r->fw_fine_integ_var, reg);
}

// Whether the write moves the time the rows in force integrate for. Asked
// before any hook runs: a hook may load descriptions that move the register
// array. The row time's registers are found by computing it: once for all
// the writes followed together.
bool moves_exposure(_mi_sensorControl_t *r, std::optional<std::vector<const char *>> &rowTime,
                    const misc_regWrite_t &w)
{
    if (names_integration(r, w.reg))
        return true;
    if (!rowTime)
        rowTime = misc_rowTimeRegisters(r);
    // A write whose value is not known is taken as a change of every bit.
    return w.known ? moves_row_time(r, *rowTime, w.reg, w.oldValue, w.newValue, w.mask)
                   : moves_row_time(r, *rowTime, w.reg, 0, ~0u, ~0u);
}

// What a write leaves the exposure computed from besides registers. A
// family's hook may move it: a skip or window write narrows the output a
// row is counted at, a mode write switches the context, a hook may load
// another description.
struct ExposureInputs {
    const _mi_sensor_t *sensor;
    mi_u32 part, width, height;
    int32_t contextB, cameras, masterClock;
    bool operator==(const ExposureInputs &) const = default;
};

ExposureInputs exposure_inputs(const _mi_sensorControl_t *r)
{
    const _mi_sensor_t *s = r->camera ? r->camera->sensor : nullptr;
    if (!s)
        return {nullptr, 0, 0, 0, r->context_b, r->num_cameras, r->master_clock};
    return {s, s->sensor_type, mi_loadShared(s->width), mi_loadShared(s->height), r->context_b, r->num_cameras,
            r->master_clock};
}

// The record's main stream follows the sensor's current size; with flags
// that make the cache stale after a real write, the cache is dropped.
unsigned finish(_mi_sensorControl_t *record, unsigned flags, int testOnly)
{
    _mi_camera_t *cam = record->camera;
    misc_followSensorSize(record);
    if (!testOnly && (flags & MISC_CACHE_STALE) && cam)
        mi_InvalidateRegCache(cam);
    return flags;
}

// The family's register hook, and a plug-in transport's own.
unsigned hooks(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask,
               int testOnly)
{
    const misc_family_t *family = misc_route(MISC_ROLE_REG_CONTROL, record->camera);
    unsigned flags = family && family->regControl ? family->regControl(record, reg, oldValue, newValue, mask, testOnly)
                                                   : 0;
    const misc_plugin_entries_t *plugin = misc_pluginEntries(record->camera);
    if (plugin && plugin->RegControlDLL)
        flags |= plugin->RegControlDLL(record, reg, oldValue, newValue, mask, testOnly);
    return flags;
}

// The registers array the camera's description keeps now.
struct Described {
    const _mi_sensor_t *sensor;
    const _mi_reg_data_t *regs;
    mi_u32 count;
    bool operator==(const Described &) const = default;
};

Described described(const _mi_camera_t *cam)
{
    const _mi_sensor_t *s = cam ? cam->sensor : nullptr;
    return {s, s ? s->regs : nullptr, s ? s->num_regs : 0};
}

// After a hook loaded another description the writes' registers are found
// again by name; one it no longer has is dropped.
void find_again(_mi_camera_t *cam, misc_regWrite_t *writes, const std::vector<std::string> &names)
{
    for (size_t i = 0; i < names.size(); ++i)
        writes[i].reg = mi_ExistsRegister(cam, names[i].c_str()) ? mi_FindRegister(cam, names[i].c_str()) : nullptr;
}

} // namespace

unsigned misc_regControl(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                         mi_u32 mask, int testOnly)
{
    if (!record || !reg)
        return 0;
    if (testOnly)
        return finish(record, hooks(record, reg, oldValue, newValue, mask, 1), 1);
    misc_regWrite_t write{reg, oldValue, newValue, mask, 1, 1, 0};
    return misc_regsWritten(record, &write, 1);
}

unsigned misc_regsWritten(_mi_sensorControl_t *record, misc_regWrite_t *writes, mi_u32 count)
{
    if (!record || !writes || !count)
        return 0;
    bool exposure = false;
    std::optional<std::vector<const char *>> rowTime;
    std::vector<std::string> names;
    for (mi_u32 i = 0; i < count; ++i) {
        exposure = exposure || moves_exposure(record, rowTime, writes[i]);
        names.emplace_back(writes[i].reg->unique_desc);
    }
    // The time is computed after the hooks, as a window write moves the
    // output size the row is counted at, and a context write the record's
    // context. What a hook moves is no register the computation reads, so
    // it is compared across the hooks.
    const ExposureInputs before = exposure_inputs(record);
    Described now = described(record->camera);
    unsigned flags = 0;
    for (mi_u32 i = 0; i < count; ++i) {
        misc_regWrite_t &w = writes[i];
        if (!w.reg || !w.known)
            continue;
        refresh_gains(record, w.reg, w.newValue, w.mask);
        w.flags = w.hook ? hooks(record, w.reg, w.oldValue, w.newValue, w.mask, 0) : 0;
        flags |= w.flags;
        if (!(described(record->camera) == now)) {
            find_again(record->camera, writes, names);
            now = described(record->camera);
        }
        // The next hook reads the registers this one changed besides.
        if ((w.flags & MISC_CACHE_STALE) && i + 1 < count && record->camera)
            mi_InvalidateRegCache(record->camera);
    }
    if (exposure || !(exposure_inputs(record) == before))
        misc_getExposure(record);
    return finish(record, flags, 0);
}

// Gains are read from the chip when the cache lost them, as the user's
// writes are for their hook; other registers are followed by name then:
// a follow-up of a long firmware load must not read every variable back.
std::vector<misc_regWrite_t> misc_writesOf(_mi_sensorControl_t *record, const mi_reg_written_t *writes,
                                           mi_u32 count)
{
    std::vector<misc_regWrite_t> followed;
    _mi_camera_t *cam = record ? record->camera : nullptr;
    // What the registers hold now is read after the writes' hold of the
    // register lock: a later write may have landed, and is followed from
    // what it found, which these writes left.
    misc_followPause(MISC_PAUSE_WRITE);
    for (mi_u32 i = 0; cam && i < count; ++i) {
        const mi_reg_written_t &t = writes[i];
        mi_u32 now = 0;
        const bool read = (t.byUser || names_gain(record, t.reg)) && t.reg->rw != MI_RW_WRITEONLY;
        const bool known = mi_GetRegCacheLastValueReg(cam, t.reg, &now) == MI_CAMERA_SUCCESS ||
                           (read && mi_ReadSensorReg(cam, t.reg, &now) == MI_CAMERA_SUCCESS);
        // A value the cache did not know before is taken as changed in every bit.
        const mi_u32 old = t.beforeKnown ? t.before : ~now & t.reg->mask;
        followed.push_back({t.reg, old, now, t.reg->mask, t.byUser, known ? 1 : 0, 0});
    }
    return followed;
}

unsigned _chipEnableReg(_mi_sensorControl_t *, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask)
{
    mi_u32 m = mask & _get_bitfieldmask(reg, "CHIP_ENABLE");
    if (!_bitChanged(oldValue, newValue, m))
        return 0;
    return (newValue & m) ? MISC_OUTPUT_STARTS : MISC_OUTPUT_STOPS;
}

unsigned _controlMode(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                      mi_u32 mask)
{
    return _chipEnableReg(record, reg, oldValue, newValue, mask);
}

int get_rgb_format(int index)
{
    static const int formats[] = {MI_RGB565, MI_RGB555, MI_RGB444X, MI_RGBX444};
    return index >= 0 && index < 4 ? formats[index] : 0;
}

int misc_play_capable(_mi_camera_t *camera)
{
    if (!camera || camera->transport_type == MI_TRANSPORT_NULL)
        return 0;
    const misc_plugin_entries_t *plugin = misc_pluginEntries(camera);
    if (plugin && plugin->PlayCapableDLL)
        return plugin->PlayCapableDLL(camera);
    const misc_family_t *family = misc_route(MISC_ROLE_PLAY_CAPABLE, camera);
    return family && family->play_capable ? family->play_capable(camera) : 1;
}

int misc_isFirmwareRunning(_mi_camera_t *camera)
{
    const misc_family_t *family = misc_route(MISC_ROLE_FIRMWARE_RUNNING, camera);
    return family && family->isFirmwareRunning ? family->isFirmwareRunning(camera) : 0;
}

unsigned misc_cmdControl(_mi_sensorControl_t *record, int command, int testOnly)
{
    if (!record)
        return 0;
    const misc_family_t *family = misc_route(MISC_ROLE_CMD_CONTROL, record->camera);
    unsigned flags = family && family->cmdControl ? family->cmdControl(record, command, testOnly) : 0;
    return finish(record, flags, testOnly);
}
