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
    MISC_NEVRAK,
    MISC_OLVERN,
    MISC_Brastel,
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
    MISC_ROLE_SNAPSHOT_MODE,
    MISC_ROLE_FLASH_LAMP,
    MISC_ROLE_SAVE_SNAPSHOT,
    MISC_ROLE_RESTORE_SNAPSHOT,
    MISC_ROLE_TAKE_SNAPSHOT,
    MISC_ROLE_FIRMWARE_STILL,
    MISC_ROLE_STATUS_BLOCK,
    MISC_ROLE_DATA_BLOCK,
    MISC_ROLE_THUMBNAIL,
    MISC_ROLE_JPEG_HEADER,
    MISC_ROLE_JPEG_GET_QUANT,
    MISC_ROLE_JPEG_SET_QUANT,
    MISC_ROLE_JPEG_SET_HUFFMAN,
    MISC_ROLE_HALF_PRESS,
    MISC_ROLE_ACTIVE_CAM,
    MISC_ROLE_SHUTTER_RELEASE,
    MISC_ROLE_SNAPSHOT_WB,
    MISC_ROLE_DEBUG_OUTPUT,
    MISC_ROLE_FAR_SENSORS,
    MISC_ROLE_ZONE_SIZE,
    MISC_ROLE_DEFECTS,
    MISC_ROLE_EMBEDDED_DATA,
    MISC_ROLE_HISTOGRAM,
    MISC_ROLE_COUNT
};

using misc_regcontrol_hook_t = unsigned (*)(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                            mi_u32 newValue, mi_u32 mask, int testOnly);

// One family's handlers; any may be null.
struct misc_family_t {
    misc_regcontrol_hook_t regControl = nullptr;
    int (*play_capable)(_mi_camera_t *camera) = nullptr;
    unsigned (*cmdControl)(_mi_sensorControl_t *record, int command, int testOnly) = nullptr;
    int (*is_ViewFinder)(_mi_camera_t *camera) = nullptr;
    int (*isFirmwareRunning)(_mi_camera_t *camera) = nullptr;
    int (*getBayerPattern)(_mi_camera_t *camera, unsigned *phase) = nullptr;
    // Row factor first, then column factor; 1 where there is no skipping.
    void (*get_skip)(_mi_camera_t *camera, unsigned *rowSkip, unsigned *colSkip) = nullptr;
    int (*getOutMode)(_mi_camera_t *camera, int *mode1, int *mode2) = nullptr;
    int (*setOutMode)(_mi_camera_t *camera, int a, int b, int c, mi_regList_t *list) = nullptr;
    int (*updateBufferSize)(_mi_sensorControl_t *record) = nullptr;
    int (*getDvsCrop)(_mi_sensorControl_t *record, unsigned char *frame, int length, int *x, int *y) = nullptr;
    // Still capture. Snapshot mode gets every argument the dispatcher has;
    // a family uses what its sensor needs. The saved record belongs to the
    // family that made it: its restore frees it.
    void (*setSnapshotMode)(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                            double shutterTime, double shutterDelay, mi_regList_t *list) = nullptr;
    void (*setFlashLamp)(_mi_sensorControl_t *record, int on, mi_regList_t *list) = nullptr;
    void *(*saveSnapshot)(_mi_sensorControl_t *record) = nullptr;
    void (*restoreSnapshot)(_mi_sensorControl_t *record, void **saved, mi_regList_t *list) = nullptr;
    int (*takeSnapshot)(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                        int count, int *taken, mi_regList_t *list, int pureRaw) = nullptr;
    // Stills the sensor's firmware sequences: started before the grab and
    // ended after it.
    int (*startSnapshot)(_mi_sensorControl_t *record, int count, mi_regList_t *list, int pureRaw) = nullptr;
    int (*endSnapshot)(_mi_sensorControl_t *record, mi_regList_t *list) = nullptr;
    // The co-processors' shutter half-press (the request into the list; the
    // poll stores the state in the record), far-sensor selection, smile
    // shutter and still white-balance matrix (nine values row by row).
    int (*halfPress)(_mi_sensorControl_t *record, int on, mi_regList_t *list) = nullptr;
    int (*pollHalfPressState)(_mi_sensorControl_t *record) = nullptr;
    int (*setActiveCam)(_mi_camera_t *camera, int cam, mi_regList_t *list) = nullptr;
    int (*shutterReleaseTriggered)(_mi_sensorControl_t *record) = nullptr;
    void (*setBaseMatrix)(_mi_camera_t *camera, const double *matrix, mi_regList_t *list) = nullptr;
    void (*getBaseMatrix)(_mi_camera_t *camera, double *matrix) = nullptr;
    // Embedded status, data blocks and thumbnail tables of the co-processor
    // families.
    struct misc_statusInfo_t *(*decodeStatusBlock)(_mi_sensorControl_t *record, int32_t kind, uint8_t *data,
                                                   int32_t size, int32_t *out1, int32_t *out2) = nullptr;
    int32_t (*getDataBlock)(_mi_sensorControl_t *record, int32_t kind, uint8_t *data, int32_t size, char *dst,
                            int32_t len) = nullptr;
    int32_t (*checkThumbnail)(_mi_sensorControl_t *record, const unsigned char *frame) = nullptr;
    // JPEG output: completes a grabbed frame in place (the length in and
    // out; the list may be null), and moves the encoder's tables.
    int (*insertJpegHeader)(_mi_sensorControl_t *record, unsigned char *data, int *length,
                            mi_regList_t *list) = nullptr;
    void (*getQuantTable)(_mi_sensorControl_t *record, mi_regList_t *list) = nullptr;
    void (*setQuantTable)(_mi_sensorControl_t *record, mi_regList_t *list) = nullptr;
    void (*setHuffmanTable)(_mi_sensorControl_t *record, mi_regList_t *list) = nullptr;
    void (*scaledQuantTable)(_mi_sensorControl_t *record, int qscale, unsigned char *out) = nullptr;
    // The firmware console: the characters copied into text (size bytes,
    // terminated); advance moves the firmware's read pointer past them.
    int (*pollDebugOutput)(_mi_sensorControl_t *record, char *text, int size, int advance) = nullptr;
    // Co-processor services: loading the far sensors' descriptions, the
    // white-balance zone, the defect-pixel table, embedded register data in
    // the frame and the histogram statistics.
    int (*detectFarSensors)(_mi_camera_t *camera) = nullptr;
    void (*zoneSize)(_mi_camera_t *camera, int *width, int *height) = nullptr;
    int (*getDefects)(_mi_camera_t *camera, mi_u32 *defects, int capacity, int *count) = nullptr;
    int (*writeDefects)(_mi_camera_t *camera, const mi_u32 *defects, int count, mi_regList_t *list) = nullptr;
    int (*setEmbeddedData)(_mi_camera_t *camera, int on, mi_regList_t *list) = nullptr;
    int (*getHistgramStatVars)(_mi_sensorControl_t *record, const mi_u32 *words, int count, int *bins,
                               int *binCount, int *stats, int *statCount) = nullptr;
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
