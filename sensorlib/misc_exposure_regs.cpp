// The integration, blanking and gain registers as the families name them.
#include "misc_geometry.h"

#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"

namespace {

// With useCache 0 the value comes from the device. The name may be a register or a REG:BITFIELD
// pair.
mi_u32 read(_mi_camera_t *cam, const char *name, int useCache = 1)
{
    return _readRegister(cam, name, nullptr, useCache);
}

bool context_b_enabled(_mi_camera_t *cam)
{
    return read(cam, "CONTROL_MODE_REG:CONTEXTB_ENABLE") != 0;
}

// These parts keep a second set of integration registers, with names ending in _CB, and
// DIGITAL_TEST:CONTEXT_B tells which set is in force.
bool digital_context_part(mi_u32 part)
{
    return misc_partIn(part, {64, 65, 84, 89, 91, 92, 98, 108});
}

mi_u32 first_present(_mi_camera_t *cam, std::initializer_list<const char *> names)
{
    mi_u32 v = 0;
    misc_readFirst(cam, names, &v);
    return v;
}

// On-chip-processor sensors with 8-bit addresses page their registers: the
// page is kept and put back around the device reads.
mi_u32 soc_integ_time(_mi_camera_t *cam)
{
    const _mi_reg_data_t *page = nullptr;
    mi_u32 saved = 0;
    if (cam->sensor->reg_addr_size == 8 && mi_ExistsRegister(cam, "ADDR_SPACE_SEL"))
        page = mi_FindRegister(cam, "ADDR_SPACE_SEL");
    // If the current page cannot be read there is nothing valid to put back, so the restore below
    // is switched off.
    if (page && cam->readRegister && cam->readRegister(cam, cam->sensor->ship_addr, page->reg_addr, &saved) != 0)
        page = nullptr;
    mi_u32 v = mi_ExistsRegister(cam, "INTEG_TIME_REG") ? read(cam, "INTEG_TIME_REG", 0) : 0;
    // The upper half of the width sits in its own register: a high word of 1 and a low word of
    // 0x0200 make 0x10200.
    if (mi_ExistsRegister(cam, "SHUTTER_WIDTH_HI"))
        v |= read(cam, "SHUTTER_WIDTH_HI", 0) << 16;
    // Must follow both reads, since they may move the page; other code that uses the raw address
    // would otherwise land on the wrong one.
    if (page && cam->writeRegister)
        cam->writeRegister(cam, cam->sensor->ship_addr, page->reg_addr, saved);
    return v;
}

// The same two-register width as soc_integ_time, but through the cache and without touching the
// page.
mi_u32 plain_integ_time(_mi_camera_t *cam)
{
    mi_u32 v = mi_ExistsRegister(cam, "INTEG_TIME_REG") ? read(cam, "INTEG_TIME_REG") : 0;
    if (mi_ExistsRegister(cam, "SHUTTER_WIDTH_HI"))
        v |= read(cam, "SHUTTER_WIDTH_HI") << 16;
    return v;
}

// A cached 0 of these blanking registers is read again from the device.
mi_u32 context_blank(_mi_camera_t *cam, const char *select, const char *b, const char *a)
{
    const char *name = read(cam, select) ? b : a;
    mi_u32 v = read(cam, name);
    return v ? v : read(cam, name, 0);
}

} // namespace

mi_u32 misc_getShutterWidth(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    mi_u32 part = cam->sensor->sensor_type;
    if (part == 49 || part == 53)
        return read(cam, context_b_enabled(cam) ? "COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTB"
                                                : "COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTA");
    // This test has to come before the list of names: COARSE_INTEGRATION_TIME is the first entry
    // there and is the first context's register, so in context B the list would report the wrong
    // context's time.
    if (digital_context_part(part))
        return read(cam, read(cam, "DIGITAL_TEST:CONTEXT_B") ? "COARSE_INTEGRATION_TIME_CB"
                                                              : "COARSE_INTEGRATION_TIME");
    mi_u32 v = 0;
    if (misc_readFirst(cam,
                       {"COARSE_INTEGRATION_TIME", "COARSE_INTEGRATION_TIME_", "COARSE_INTEGRATION_TIME__",
                        "CAM_EXP_CTRL_COARSE_INTEGRATION_TIME", "FAR1.COARSE_INTEGRATION_TIME"},
                       &v))
        return v;
    // Reached only when none of the listed names gave a value; the older register pair is then
    // read by the route that suits the sensor.
    return mi_IsSOC(cam) ? soc_integ_time(cam) : plain_integ_time(cam);
}

mi_u32 misc_getShutterDelay(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    if (part == 49 || part == 53)
        return read(cam, context_b_enabled(cam) ? "FINE_SHUTTER_WIDTH_TOTAL_CONTEXTB"
                                                : "FINE_SHUTTER_WIDTH_TOTAL_CONTEXTA");
    // As with the shutter width, the context is settled before the shared name
    // FINE_INTEGRATION_TIME can be picked from the list.
    if (digital_context_part(part))
        return read(cam, read(cam, "DIGITAL_TEST:CONTEXT_B") ? "FINE_INTEGRATION_TIME_CB" : "FINE_INTEGRATION_TIME");
    return cam ? first_present(cam, {"FINE_INTEGRATION_TIME", "CAM_EXP_CTRL_FINE_INTEGRATION_TIME",
                                     "FAR1.FINE_INTEGRATION_TIME", "SHUTTER_DELAY_REG"})
               : 0;
}

mi_u32 misc_getHBlank(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    // These parts have a select bit for each blanking direction, so the horizontal and vertical
    // blanking can come from different contexts.
    if (misc_partIn(part, {8, 14, 15, 16, 20}))
        return context_blank(cam, "CONTEXT_CONTROL:HBLANK_SELECT", "HORZ_BLANK_B", "HORZ_BLANK_A");
    if (part == 49 || part == 53)
        return read(cam, context_b_enabled(cam) ? "HORZ_BLANK_CONTEXTB_REG" : "HORZ_BLANK_CONTEXTA_REG");
    return cam ? first_present(cam, {"HORZ_BLANK_REG", "HORZ_BLANK"}) : 0;
}

mi_u32 misc_getVBlank(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    if (misc_partIn(part, {8, 14, 15, 16, 20}))
        return context_blank(cam, "CONTEXT_CONTROL:VBLANK_SELECT", "VERT_BLANK_B", "VERT_BLANK_A");
    // On these two parts the register holds one more than the blanking: a reading of 10 answers 9.
    if (part == 13 || part == 28)
        return read(cam, "VERT_BLANK_REG") - 1;
    if (part == 49 || part == 53)
        return read(cam, context_b_enabled(cam) ? "VERT_BLANK_CONTEXTB_REG" : "VERT_BLANK_CONTEXTA_REG");
    return cam ? first_present(cam, {"VERT_BLANK_REG", "VERT_BLANK"}) : 0;
}

mi_u32 misc_getGainReg(_mi_camera_t *camera)
{
    mi_u32 part = misc_partId(camera);
    if (part == 49 || part == 53)
        return read(camera, context_b_enabled(camera) ? "GLOBAL_GAIN_CONTEXTB_REG" : "GLOBAL_GAIN_CONTEXTA_REG");
    // Of the eight digital-context parts only these two choose the gain by context; the other six
    // go through the name list.
    if (part == 89 || part == 98)
        return read(camera, read(camera, "CONTROL_MODE_REG:CONTEXT_B") ? "GREEN1_GAIN_CB" : "GREEN1_GAIN");
    // A single register answers for the gain: the first green channel's where it is described, or
    // a global gain on parts that have one.
    return camera ? first_present(camera, {"GREEN1_GAIN", "GREEN1_GAIN_REG", "ANALOGUE_GAIN_CODE_GREENR",
                                           "GLOBAL_GAIN_REG", "FAR1.GREEN1_GAIN"})
                  : 0;
}
