// Sensor families and the routes from part ids to them. Each dispatcher of
// the sensor support library has its own route table (rows of part ids per
// family, kept as data); a family registers one record of handlers under its
// token. A part without a route, a family that is not registered, or a
// record without the role's handler gets the dispatcher's neutral answer.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

enum misc_family {
    MISC_NO_FAMILY,
    MISC_Abrolt,
    MISC_BITMAP,
    MISC_Bexmor,
    MISC_BexmorSOCJ,
    MISC_Caldrin,
    MISC_CaldrinSOC,
    MISC_Dorvik,
    MISC_DorvikST,
    MISC_FORNIK,
    MISC_Falsen,
    MISC_FendrilSOC,
    MISC_GAVRIK,
    MISC_Gorvat,
    MISC_GromelSOC,
    MISC_HaltorSOC,
    MISC_Hesnar,
    MISC_Ilbrek,
    MISC_Ivrand,
    MISC_IvrandSOC,
    MISC_JORVEN,
    MISC_JarvolSOC,
    MISC_JostelSOC,
    MISC_KESTOV2,
    MISC_KarnupSOC,
    MISC_Lomrik,
    MISC_Lusten,
    MISC_MORDAX,
    MISC_NesdorSOC,
    MISC_Nuvrel,
    MISC_Orvask,
    MISC_QuildenSOC,
    MISC_SolvekSOC,
    MISC_Sulvar,
    MISC_TarnexSOC,
    MISC_UlmretSOC,
    MISC_ZAMHD,
    MISC_Zennik,
    MISC_FAMILY_COUNT
};

// The dispatchers that route by part id.
enum misc_role {
    MISC_ROLE_REG_CONTROL,
    MISC_ROLE_PLAY_CAPABLE,
    MISC_ROLE_CMD_CONTROL,
    MISC_ROLE_VIEWFINDER,
    MISC_ROLE_FIRMWARE_RUNNING,
    MISC_ROLE_BAYER_PATTERN,
    MISC_ROLE_SKIP,
    MISC_ROLE_OUT_MODE,
    MISC_ROLE_BUFFER_SIZE,
    MISC_ROLE_DVS_CROP,
    MISC_ROLE_COUNT
};

using misc_regcontrol_hook_t = unsigned (*)(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                            mi_u32 newValue, mi_u32 mask, int testOnly);

// One family's handlers; any may be null.
struct misc_family_t {
    misc_regcontrol_hook_t regControl;
    int (*play_capable)(_mi_camera_t *camera);
    unsigned (*cmdControl)(_mi_sensorControl_t *record, int command, int testOnly);
    int (*is_ViewFinder)(_mi_camera_t *camera);
    int (*isFirmwareRunning)(_mi_camera_t *camera);
    int (*getBayerPattern)(_mi_camera_t *camera, unsigned *phase);
    void (*get_skip)(_mi_camera_t *camera, unsigned *xSkip, unsigned *ySkip);
    int (*getOutMode)(_mi_camera_t *camera, int *mode1, int *mode2);
    int (*setOutMode)(_mi_camera_t *camera, int a, int b, int c, mi_regList_t *list);
    int (*updateBufferSize)(_mi_sensorControl_t *record);
    int (*getDvsCrop)(_mi_sensorControl_t *record, unsigned char *frame, int length, int *x, int *y);
};

// Registers (or, with null, withdraws) a family's handlers. Families register
// before any camera streams; the record must outlive its registration.
void misc_registerFamily(misc_family token, const misc_family_t *handlers);
const misc_family_t *misc_familyHandlers(misc_family token);

// The family a dispatcher routes the part id to; MISC_NO_FAMILY for none.
misc_family misc_routeFamily(misc_role role, mi_u32 part);
// The registered handlers for the camera's part id in that dispatcher, or null.
const misc_family_t *misc_route(misc_role role, const _mi_camera_t *camera);

// A plug-in transport library's optional hooks, consulted for cameras whose
// transport is a plug-in. Null until a plug-in library loads.
struct misc_plugin_entries_t {
    misc_regcontrol_hook_t RegControlDLL;
    int (*PlayCapableDLL)(_mi_camera_t *camera);
    int (*IsViewfinderDLL)(_mi_camera_t *camera);
};
void misc_setPluginEntries(const misc_plugin_entries_t *entries);
// Each plug-in camera may come from a library of its own: the plug-in
// transport answers a camera's entries (null for none). Once set, it is asked
// in place of the single set above.
using misc_plugin_lookup_t = const misc_plugin_entries_t *(*)(const _mi_camera_t *camera);
void misc_setPluginLookup(misc_plugin_lookup_t lookup);
// The entries for the camera when its transport is a plug-in, else null.
const misc_plugin_entries_t *misc_pluginEntries(const _mi_camera_t *camera);
