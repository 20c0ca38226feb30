// What the host-command families' register-write hooks share: the hook's
// arguments as one value, the "changed under the write mask" test, code
// lists kept as ranges, and the PLL rule that a new master clock follows
// any PLL change unless the PLL is bypassed.
#pragma once

#include "caldrin_soc.h"
#include "quildensoc_shared.h"
#include "soc_firmware.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"

#include <initializer_list>

struct soc_write_t {
    _mi_sensorControl_t *record;
    _mi_camera_t *camera;
    _mi_reg_data_t *reg;
    mi_u32 oldValue, newValue, mask;
    int testOnly;

    // A bitfield changed under the write mask.
    bool changed(const char *field) const
    {
        return _bitChanged(oldValue, newValue, mask & _get_bitfieldmask(reg, field)) != 0;
    }
    bool changedBits(mi_u32 bits) const { return _bitChanged(oldValue, newValue, mask & bits) != 0; }
    mi_u32 fieldNew(const char *field) const { return _bitValue(newValue, _get_bitfieldmask(reg, field)); }
    mi_u32 fieldOld(const char *field) const { return _bitValue(oldValue, _get_bitfieldmask(reg, field)); }
    bool hasField(const char *field) const { return _get_bitfieldmask(reg, field) != 0; }
    bool is(const char *name) const { return osal_stricmp(reg->unique_desc, name) == 0; }
};

// False without a sensor to act on.
inline bool soc_hookWrite(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                          mi_u32 mask, int testOnly, soc_write_t *w)
{
    if (!record || !record->camera || !record->camera->sensor || !reg)
        return false;
    *w = soc_write_t{record, record->camera, reg, oldValue, newValue, mask, testOnly};
    return true;
}

struct soc_codeRange_t {
    mi_u32 first, last;
};

inline bool soc_inCodes(mi_u32 code, std::initializer_list<soc_codeRange_t> codes)
{
    for (const soc_codeRange_t &r : codes)
        if (code >= r.first && code <= r.last)
            return true;
    return false;
}

// "PLL_CONTROL": a bypass change always moves the master clock; while
// bypassed nothing else matters.
inline unsigned soc_pllControl(const soc_write_t &w, std::initializer_list<const char *> fields)
{
    if (w.changed("PLL_BYPASS"))
        return 0x80;
    if (w.fieldNew("PLL_BYPASS"))
        return 0;
    for (const char *f : fields)
        if (w.changed(f))
            return 0x80;
    return 0;
}

// The hook of a family whose firmware variables are written through the
// logical address port: a variable write comes back to `self` as the
// variable's own write; any other goes to the family's handlers.
inline unsigned soc_logicalPortHook(misc_regcontrol_hook_t self, unsigned (*handlers)(const soc_write_t &w),
                                    _mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                    mi_u32 mask, int testOnly)
{
    soc_write_t w{};
    if (!soc_hookWrite(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    unsigned flags = 0;
    if (soc_portWrite(kLogicalAddressPort, self, record, reg, oldValue, newValue, mask, testOnly, &flags))
        return flags;
    return handlers(w);
}

// A frame size pushed as it stands (bits and clocks left alone).
inline void soc_push(_mi_camera_t *camera, const csoc_size_t &s)
{
    csoc_push(camera, s.width, s.height);
}

// 0x11 for a size with no area, else 0x1.
inline unsigned soc_sizeFlags(const csoc_size_t &s)
{
    return s.width == 0 || s.height == 0 ? 0x11 : 0x1;
}

// A size that differs from the present one is pushed (not in a test):
// 0x1, or 0x10 for a size with no area; 0 for the present size.
inline unsigned soc_pushIfChanged(const soc_write_t &w, const csoc_size_t &s)
{
    if (s.width == w.camera->sensor->width && s.height == w.camera->sensor->height)
        return 0;
    if (!w.testOnly)
        soc_push(w.camera, s);
    return s.width == 0 || s.height == 0 ? 0x10 : 0x1;
}

// The pipe's zoom window, read from the chip; `stereo` doubles the width
// while the board puts two images side by side.
inline csoc_size_t soc_zoomWindowSize(_mi_camera_t *camera, bool stereo)
{
    const int scale = csoc_read(camera, "COLOR_PIPELINE_CONTROL:SCALE_ENABLE") != 0;
    csoc_size_t s{_computeSize_QuildenSOC(csoc_device(camera, "ZOOM_WINDOW_X0"), csoc_device(camera, "ZOOM_WINDOW_X1"),
                                          scale, csoc_device(camera, "X_RATIO")),
                  _computeSize_QuildenSOC(csoc_device(camera, "ZOOM_WINDOW_Y0"), csoc_device(camera, "ZOOM_WINDOW_Y1"),
                                          scale, csoc_device(camera, "Y_RATIO"))};
    mi_u32 mode = 0;
    if (stereo && mi_getMode(camera, MI_STEREO_MODE, &mode) == MI_CAMERA_SUCCESS && mode == 2)
        s.width *= 2;
    return s;
}

// The sensor's clock written: the master clock as it stands, the pixel
// clock by the array's ratio.
inline unsigned soc_pixelClock(const soc_write_t &w)
{
    if (w.testOnly)
        return 0;
    w.record->master_clock = static_cast<int32_t>(w.newValue);
    w.record->pixel_clock = static_cast<int32_t>(w.newValue / misc_getArrayPixclkRatio(w.record));
    return 0;
}
