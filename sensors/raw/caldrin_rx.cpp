// How the generic SMIA-style family's pixels reach the board's receiver:
// parallel, CCP, MIPI or WexLan, told through the receiver modes with the
// type set last.
#include "caldrin.h"

#include "sensorlib/misc_parts.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

namespace {

constexpr mi_u32 kCcp = 1, kMipi = 2, kWexlan = 3;

mi_u32 first_of(_mi_camera_t *cam, std::initializer_list<const char *> names, mi_u32 fallback, bool *found = nullptr)
{
    for (const char *name : names)
        if (smia_exists(cam, name)) {
            if (found)
                *found = true;
            return smia_read(cam, name);
        }
    return fallback;
}

// 1 parallel when the sensor drives its parallel port; 0 when the port
// is off or absent.
bool parallel(_mi_camera_t *cam)
{
    bool found = false;
    mi_u32 on = first_of(cam, {"RESET_REGISTER:PARALLEL_EN", "RESET_REGISTER:BIT_7"}, 0, &found);
    if (!found || !on)
        return false;
    if (on == 1)
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
    return true;
}

mi_u32 wexlan_mode(_mi_camera_t *cam)
{
    mi_u32 select = first_of(
        cam, {"WEXLAN_CONTROL_STATUS:MODE_SELECT", "WEXLAN_CONTROL_STATUS:MODE_SELECT_MIPI", "WEXLAN_MODE_SELECT"}, 0);
    bool found = false;
    mi_u32 streaming = first_of(cam, {"WEXLAN_CONTROL_STATUS:STREAMING_MODE"}, 0, &found);
    if (!found)
        streaming = smia_exists(cam, "WEXLAN_SP_PROTOCOL") ? !smia_read(cam, "WEXLAN_SP_PROTOCOL") : 0;
    if (select == 1)
        return streaming ? mi_u32{MI_RX_WEXLAN_SPS} : mi_u32{MI_RX_WEXLAN_SPP};
    return select == 2 ? mi_u32{MI_RX_WEXLAN_DSLR} : mi_u32{MI_RX_WEXLAN_S};
}

void set_wexlan(_mi_camera_t *cam, mi_u32 lanes, mi_u32 depth)
{
    mi_setMode(cam, MI_RX_LANES, lanes);
    mi_setMode(cam, MI_RX_BIT_DEPTH, depth);
    mi_setMode(cam, MI_RX_MODE, wexlan_mode(cam));
    mi_setMode(cam, MI_RX_SYNC_CODE, first_of(cam, {"WEXLAN_SYNC_PATT", "RESERVED_MFR_31C4"}, 0xF555));
    mi_setMode(cam, MI_RX_MSB_FIRST, first_of(cam, {"WEXLAN_CONTROL_STATUS:OUTPUT_MSB_FIRST"}, 0));
}

} // namespace

void _getRxRelated_Caldrin(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_u32 part = misc_partId(cam);
    if (parallel(cam))
        return;
    bool serial = false;
    mi_u32 format = first_of(cam, {"SERIAL_FORMAT", "RESERVED_MFR_31AE"}, 0, &serial);
    mi_u32 iface = serial ? format >> 8 : kCcp, lanes = serial ? format & 0xFF : 1;
    // Only a CCP link marks the record serial; the parts forced onto one
    // receiver below keep what their serial format says.
    if (iface == kCcp)
        mi_updateShared(record->serial_interface, 1);
    if (part == 52)
        iface = kCcp;
    else if (part == 116)
        iface = kMipi;
    const int32_t ccpFormat = static_cast<int32_t>(smia_read(cam, "CCP_DATA_FORMAT"));
    mi_updateShared(record->ccp_data_format, ccpFormat);
    mi_u32 depth = static_cast<mi_u32>(ccpFormat) & 0xFF;
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, static_cast<mi_u32>(mi_loadShared(record->embedded_data_on)));
    bool compressing = misc_partIn(part, {96, 97, 101, 102, 107, 112, 116, 117});
    mi_updateShared(record->compress, 0);
    if (iface == kMipi) {
        mi_setMode(cam, MI_RX_LANES, lanes);
        mi_setMode(cam, MI_RX_BIT_DEPTH, depth);
        mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, first_of(cam, {"CCP2_CHANNEL_IDENTIFIER"}, 0));
        mi_updateShared(record->compress, compressing ? 1 : 0);
        mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
        return;
    }
    if (iface == kWexlan) {
        set_wexlan(cam, lanes, depth);
        mi_updateShared(record->compress, compressing ? 2 : 0);
        mi_setMode(cam, MI_RX_TYPE, MI_RX_WEXLAN);
        return;
    }
    mi_setMode(cam, MI_RX_BIT_DEPTH, depth);
    // A serial format naming neither CCP, MIPI nor WexLan gets CCP unclassed.
    if (!serial || iface == kCcp || part == 52)
        mi_setMode(cam, MI_RX_CLASS, first_of(cam, {"CCP2_SIGNALLING_MODE"}, 1));
    mi_setMode(cam, MI_RX_TYPE, MI_RX_CCP);
}

// Older heads keep the embedded-data switch in a reserved register: bit 0
// turns it on, bit 8 must stay clear.
int _setEmbeddedData_Caldrin(_mi_camera_t *camera, int on, mi_regList_t *list)
{
    const bool smia = mi_ExistsRegister(camera, "SMIA_TEST");
    if (!smia && !mi_ExistsRegister(camera, "RESERVED_MFR_3064"))
        return 8;
    if (!list)
        return 0;
    if (smia) {
        misc_AppendRegListWrite(list, "SMIA_TEST", "EMBEDDED_DATA", on ? 1 : 0, 1);
        return 0;
    }
    mi_u32 v = 0;
    if (misc_QueryRegList(camera, list, "RESERVED_MFR_3064", "", &v) != 0)
        v = 0;
    misc_AppendRegListWrite(list, "RESERVED_MFR_3064", "", (v & ~0x101u) | (on ? 1u : 0u), 1);
    return 0;
}
