/*
 * Carries writes to a firmware data port through to the variable behind it, waits for the
 * firmware, and derives the shared facts of the on-chip-processor families. A port description
 * names the registers that select a variable; soc_portWrite uses it to find that variable and runs
 * the family's hook on it as if it had been written directly. The command and doorbell waits share
 * one bounded poll, while the sequencer state has its own loop. After a firmware start, cached
 * values are dropped before anything is derived again.
 */
#include "soc_firmware.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "devicelib/mi_shared.h"


// The logical-access switch is a field of the address register itself and may come from the cache.
// The closing true means the address is written back only if it has moved.
const soc_port_t kMcuAddressPort = {
    "MCU_DATA_0",
    "MCU_ADDRESS:SELECT_LOGICAL_ACCESS",
    1,
    false,
    "MCU_ADDRESS",
    "MCU_ADDRESS:DRIVER_ID",
    "MCU_ADDRESS:DRIVER_VARIABLE",
    true,
};

// Here the switch sits in a separate status register, must read 2 and is read from the device.
const soc_port_t kLogicalAddressPort = {
    "MCU_VARIABLE_DATA0",
    "ACCESS_CTL_STAT:PHYSICAL_ACCESS_STATE",
    2,
    true,
    "LOGICAL_ADDRESS_ACCESS",
    "LOGICAL_ADDRESS_ACCESS:LOGICAL_ACCESS_DRV_NUM",
    "LOGICAL_ADDRESS_ACCESS:LOGICAL_ACCESS_OFFSET",
    false,
};

// The first port's data and address registers combined with the second port's access test.
const soc_port_t kAccessStatePort = {
    "MCU_DATA_0",
    "ACCESS_CTL_STAT:PHYSICAL_ACCESS_STATE",
    2,
    true,
    "MCU_ADDRESS",
    "MCU_ADDRESS:DRIVER_ID",
    "MCU_ADDRESS:DRIVER_VARIABLE",
    false,
};

namespace {

// The poll's pause in milliseconds, and the divisor that turns a time bound into a number of
// reads.
constexpr int kStepMs = 10;

mi_u32 device_read(_mi_camera_t *cam, const char *name)
{
    return _readRegister(cam, name, nullptr, 0);
}

// The firmware changes these by itself, so the cache cannot answer; a
// failed read is told apart from a 0.
int poll_state(_mi_camera_t *cam, const char *name, const char *field)
{
    mi_u32 saved = 0, v = 0;
    // The caller's cache mode is put back before the result is looked at, so a failed read cannot
    // leave the cache switched off.
    mi_getMode(cam, MI_USE_REG_CACHE, &saved);
    mi_setMode(cam, MI_USE_REG_CACHE, 0);
    int rc = mi_ReadSensorRegStr(cam, name, field, &v);
    mi_setMode(cam, MI_USE_REG_CACHE, saved);
    // poll() takes -1 as a failure and gives up at once instead of waiting out its bound.
    if (rc != MI_CAMERA_SUCCESS)
        return -1;
    return v == 0 ? 0 : 1;
}

// Stale or not, the cache slot holds the variable's last value; without a
// cache the data register's old value stands in.
mi_u32 variable_old_value(_mi_camera_t *cam, const _mi_reg_data_t *var, mi_u32 dataOld)
{
    mi_u32 v = dataOld;
    mi_GetRegCacheValueReg(cam, var, &v);
    return v;
}

void give_address_back(_mi_camera_t *cam, const soc_port_t &port, mi_u32 saved)
{
    if (port.restoreOnlyIfMoved && device_read(cam, port.address) == saved)
        return;
    mi_WriteSensorRegStr(cam, port.address, "", saved);
}

// done() answers 0 done, 1 pending, anything else a failure.
template <typename Done> int poll(int boundMs, Done done)
{
    // A bound of 25 ms gives two reads; one below 10 ms, even 0, still gives one.
    int reads = boundMs / kStepMs > 0 ? boundMs / kStepMs : 1;
    for (int i = 0; i < reads; ++i) {
        int state = done();
        if (state == 0)
            return 0;
        if (state != 1)
            return 1;
        misc_sleep(kStepMs);
    }
    return 1;
}

} // namespace

bool soc_portWrite(const soc_port_t &port, misc_regcontrol_hook_t hook, _mi_sensorControl_t *record,
                   _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32, int testOnly, unsigned *flags)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    // False tells the caller that the write was not for this port; flags is then left untouched.
    if (!cam || !reg || osal_stricmp(reg->unique_desc, port.data) != 0)
        return false;
    mi_u32 logical = _readRegister(cam, port.logical, nullptr, port.logicalFromDevice ? 0 : 1);
    if (logical != port.logicalValue)
        return false;
    *flags = 0;
    // Taken before the hook runs, since the hook may move the address by reading other variables.
    mi_u32 saved = device_read(cam, port.address);
    mi_u32 driver = _readRegister(cam, port.driver, nullptr, 1);
    mi_u32 offset = _readRegister(cam, port.offset, nullptr, 1);
    _mi_reg_data_t *var = mi_FindRegisterAddr(cam, offset, driver, MI_MCU_ADDR);
    // A description that places the data register among the variables
    // would send the hook back to this port for ever.
    if (var && var->mask <= 0xFFFF && osal_stricmp(var->unique_desc, port.data) != 0)
        *flags = hook(record, var, variable_old_value(cam, var, oldValue), newValue, var->mask, testOnly);
    // Only a test run puts the address back; after a real write it stays where the hook left it.
    if (testOnly)
        give_address_back(cam, port, saved);
    // The port has handled the write even when no variable matched; flags is then 0.
    return true;
}

int soc_waitSequencer(_mi_camera_t *camera, int boundMs)
{
    return poll(boundMs, [camera] { return poll_state(camera, "SEQ_CMD", ""); });
}

void soc_pipeFacts(_mi_sensorControl_t *record, unsigned phase)
{
    _mi_camera_t *cam = record->camera;
    mi_updateShared(record->ccp_data_format, 0x0A0A);
    mi_updateShared(record->jpeg_stream_flag, 0); // no speed tags from these encoders
    mi_updateShared(record->thumbnail_type, 6);
    mi_updateShared(record->thumbnail_chroma_offset, 128);
    mi_updateShared(record->bayer_pattern, static_cast<int32_t>(phase));
    soc_blackAndLumaClip(record);
    mi_updateShared(record->chroma_offset, misc_readOr0(cam, "YUV_YCBCR_CONTROL:ADD_128") ? 128 : 0);
}

void soc_blackAndLumaClip(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_updateShared(record->true_black_level, misc_getDarkTarget(record));
    mi_updateShared(record->true_black_enable, misc_getDarkTargetEnable(cam));
    int srgb = 0;
    // Both limits come packed in one value: 0xF010 gives a low clip of 16 and a high clip of 240.
    int clip = misc_getLumaClip(cam, &srgb);
    mi_updateShared(record->luma_clip_lo, clip & 0xFF);
    mi_updateShared(record->luma_clip_hi, (clip >> 8) & 0xFF);
    mi_updateShared(record->srgb_color_standard, srgb);
}

int soc_waitSequencerState(_mi_sensorControl_t *record, mi_u32 state)
{
    if (record->still_capture_timeout <= 0)
        return 0;
    // 200 polls of 5 ms make one second, so a time-out of 2 allows 400 polls, plus the time the
    // reads take. The product is 64-bit so that a large time-out cannot overflow.
    int64_t polls = int64_t{record->still_capture_timeout} * 200;
    for (int64_t i = 0; i < polls; ++i) {
        if (device_read(record->camera, "SEQ_STATE") == state)
            return 0;
        misc_sleep(5);
    }
    return 1;
}

int soc_waitDoorbell(_mi_camera_t *camera, int boundMs)
{
    // A chip without the command register has no doorbell to wait for, which counts as done.
    if (!mi_ExistsRegister(camera, "COMMAND_REGISTER"))
        return 0;
    return poll(boundMs, [camera] { return poll_state(camera, "COMMAND_REGISTER", "DOORBELL"); });
}

unsigned soc_firmwareStarted(_mi_sensorControl_t *record, int testOnly, int waitMs, bool dropCache,
                             void (*rederive)(_mi_sensorControl_t *record), unsigned answer)
{
    if (testOnly || !record || !record->camera)
        return answer;
    // The order matters: the firmware gets its time first, then the stale cache goes, so that
    // rederive works from values read after the start.
    misc_sleep(waitMs);
    if (dropCache)
        mi_InvalidateRegCache(record->camera);
    if (rederive)
        rederive(record);
    return answer;
}
