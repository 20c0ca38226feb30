/*
 * Shared groundwork for sensors that describe their register map as a table of names and handlers.
 * oldmap_regControl packs a write into an oldmap_write_t, picks the handler and returns its flags.
 * Handlers use the write's methods to ask what changed, then call the push and refresh helpers,
 * which leave the camera and record alone in test-only calls while the flags are still returned.
 */
#include "oldmap_kernel.h"

#include "image_file.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>

bool oldmap_write_t::changed(const char *field) const
{
    // A null field means the whole register. Bits outside the write mask are ignored: with old
    // 0x00, new 0x30 and mask 0x10, a field at 0x20 has not changed here, yet changedAtAll says it
    // has.
    mi_u32 m = field ? _get_bitfieldmask(reg, field) : reg->mask;
    return _bitChanged(oldValue, newValue, mask & m) != 0;
}

bool oldmap_write_t::changedAtAll(const char *field) const
{
    return _bitChanged(oldValue, newValue, _get_bitfieldmask(reg, field)) != 0;
}

mi_u32 oldmap_write_t::written(const char *field) const
{
    // Looks only at bits this write carries, unlike effective, which reads the field from the old
    // and new values merged under the mask.
    return _bitValue(newValue, mask & (field ? _get_bitfieldmask(reg, field) : reg->mask));
}

mi_u32 oldmap_write_t::effective(const char *field) const
{
    return _bitValue(pending.value, _get_bitfieldmask(reg, field));
}

mi_u32 oldmap_write_t::read(const char *name, const char *field) const
{
    return bexmor_input(camera, pending, name, field);
}

unsigned oldmap_regControl(std::span<const oldmap_row_t> rows, std::span<const oldmap_row_t> base,
                           _mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    // Handlers use the camera, sensor and register without checking them, so this test must stay
    // ahead of the dispatch.
    if (!cam || !cam->sensor || !reg)
        return 0;
    const oldmap_write_t w{record,   cam,  reg,      oldValue,
                           newValue, mask, testOnly, {reg, bexmor_effective(reg, oldValue, newValue, mask)}};
    // The part's own rows are searched before the base rows and the first match ends the search,
    // so a part overrides a base handler by listing the same name. Case is ignored.
    for (std::span<const oldmap_row_t> table : {rows, base})
        for (const oldmap_row_t &row : table)
            if (osal_stricmp(reg->unique_desc, row.name) == 0)
                return row.handler(w);
    return 0;
}

void oldmap_push(const oldmap_write_t &w, int64_t width, int64_t height)
{
    oldmap_pushDepth(w, width, height, 0, 0);
}

void oldmap_pushDepth(const oldmap_write_t &w, int64_t width, int64_t height, int bits, int clocks)
{
    if (w.testOnly)
        return;
    // Clamping comes before the cast to unsigned, otherwise a negative size would wrap to a huge
    // one: -8 becomes 0, and 3000000000 becomes 2147483647.
    auto fit = [](int64_t v) { return static_cast<mi_u32>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    mi_updateFrameSize(w.camera, fit(width), fit(height), bits, clocks);
}

unsigned oldmap_windowSize(const oldmap_write_t &w, int64_t width, int64_t height)
{
    if (!w.changed())
        return 0;
    oldmap_push(w, width, height);
    return 0x1;
}

unsigned oldmap_chipEnable(const oldmap_write_t &w)
{
    return _chipEnableReg(w.record, w.reg, w.oldValue, w.newValue, w.mask);
}

unsigned oldmap_refresh(const oldmap_write_t &w, int (*facts)(_mi_sensorControl_t *), unsigned result)
{
    if (!w.testOnly)
        facts(w.record);
    return result;
}

void oldmap_setContext(const oldmap_write_t &w, int (*viewFinder)(_mi_camera_t *))
{
    // The record holds the opposite of the callback's answer: nonzero from viewFinder stores 0.
    if (!w.testOnly)
        w.record->context_b = viewFinder(w.camera) ? 0 : 1;
}

int oldmap_playCapable(_mi_camera_t *camera)
{
    // Any nonzero reset bit rules out playing; after that, a CHIP_ENABLE bit in either register is
    // enough.
    if (misc_readOr0(camera, "RESET_REG"))
        return 0;
    return misc_readOr0(camera, "CHIP_ENABLE_REG:CHIP_ENABLE") || misc_readOr0(camera, "CONTROL_MODE_REG:CHIP_ENABLE")
               ? 1
               : 0;
}

int oldmap_playCapableOutsideSnapshot(_mi_camera_t *camera)
{
    return misc_readOr0(camera, "READ_MODE_1:SNAPSHOT_MODE") ? 0 : oldmap_playCapable(camera);
}

unsigned oldmap_monitorMode(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    return w.written() ? 0x2 : 0x4;
}

unsigned oldmap_captureNumber(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    // Only a change that leaves the written bits at zero is reported.
    return w.written() ? 0 : 0x20;
}

unsigned oldmap_lvdsSync(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    // A nonzero write without an LVDS connection gives 0x4, the same as writing zero.
    return w.written() && _is_LVDS_connected_RR(w.camera) ? 0x2 : 0x4;
}

unsigned oldmap_portBits(const oldmap_write_t &w)
{
    unsigned r = 0;
    if (w.changed("MASTER_SLAVE") && !w.effective("MASTER_SLAVE"))
        r |= 0x20;
    // The field is a disable bit, so setting it gives 0x4 and clearing it 0x2. Clearing
    // MASTER_SLAVE in the same write makes that 0x22.
    if (w.changed("DISABLE_PARALLEL_OUT"))
        r |= w.effective("DISABLE_PARALLEL_OUT") ? 0x4 : 0x2;
    return r;
}

int oldmap_evenPhase(_mi_camera_t *camera, const char *colStart, const char *rowStart, unsigned *phase)
{
    const bool dark = misc_readOr0(camera, "READ_MODE_REG:SHOW_DARK_ROWS") &&
                      misc_readOr0(camera, "READ_MODE_REG:READ_DARK_ROWS");
    // Bit 0 is set for an even column start and bit 1 for an even row start, with dark rows
    // flipping bit 1. Column 16 and row 54 give 3, or 1 with dark rows read out and shown.
    unsigned p = ((misc_readOr0(camera, colStart) & 1) == 0 ? 1u : 0u) |
                 ((((misc_readOr0(camera, rowStart) & 1) == 0) != dark ? 1u : 0u) << 1);
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

int oldmap_softResetClear(_mi_camera_t *camera)
{
    return misc_readOr0(camera, "RESET_REG:SOFT_RESET") ? 0 : 1;
}

// Sets rederive only when a live write releases the reset, telling the caller to work out its
// facts again. A test-only release still returns 0x45.
unsigned oldmap_softReset(const oldmap_write_t &w, bool *rederive)
{
    *rederive = false;
    if (!w.changed("SOFT_RESET"))
        return 0;
    if (w.effective("SOFT_RESET"))
        return 0x2;
    *rederive = !w.testOnly;
    return 0x45;
}

// Either output pointer may be null, and sizes are clamped to the range 0 to INT32_MAX.
void oldmap_storeSize(int64_t width, int64_t height, int *widthOut, int *heightOut)
{
    if (widthOut)
        *widthOut = static_cast<int>(std::clamp<int64_t>(width, 0, INT32_MAX));
    if (heightOut)
        *heightOut = static_cast<int>(std::clamp<int64_t>(height, 0, INT32_MAX));
}
