// The ZAM-HD image co-processors (part ids 71, 103, 110, 111): firmware with
// three output contexts (0 preview, 1 snapshot, 2 video), each with its own
// format, size, host interface and status structure. Part 71 is the first
// generation; 103, 110 and 111 are the NEVRAK generation, and 110 has one
// output whose registers carry the prefix "OUT0_".
//
// The record's own names stand for the module's facts: `update_hold` is the
// atomic-update hold, `auto_shutter_flags[0]` and `[2]` the smile and
// face-count releases, `compress` the packed-Bayer mode, `dvs_enable` and
// `dvs_margin_x`/`_y` the stabilisation facts, `jpeg_stream_flag` the
// speed tags, `status_word_count` the post-view rows of the status
// structure and `status_byte_size` its NEVRAK data bytes.
#pragma once

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_integ.h"

#include <cstddef>

// Register-change hook and small roles.
unsigned regControl_ZAMHD(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                          mi_u32 mask, int testOnly);
int misc_play_capable_ZAMHD();
int _is_ViewFinder_ZAMHD(_mi_camera_t *camera);
int _isFirmwareRunning_ZAMHD(_mi_camera_t *camera);
int _getBayerPattern_ZAMHD(_mi_camera_t *camera, unsigned *phase);
int _setSnapshotMode_ZAMHD(_mi_sensorControl_t *record, int on);
int _saveSnapshot_ZAMHD();
void _restoreSnapshot_ZAMHD(_mi_sensorControl_t *record, mi_regList_t **list);
int _updateBufferSize_ZAMHD(_mi_sensorControl_t *record);
void _touchJpegQtables_ZAMHD();

// Derivations for one context (0, 1, 2; -1 the current one where allowed).
// A context outside 0 to 2 names no register, so everything reads 0.
void _updateImageType_ZAMHD(_mi_camera_t *camera, mi_shared_t<int32_t> *compress, int context);
void _computeSize_ZAMHD_Seq(_mi_sensorControl_t *record, int *width, int *height, int context);
int _getColorpipeRelated_ZAMHD(_mi_sensorControl_t *record, int context);
int _getRxRelated_ZAMHD(_mi_sensorControl_t *record, int context);

// Frames: 0 rebuilt, 1 failed, 16 not a JPEG frame with anything to do.
int _insertJpegHeader_ZAMHD(_mi_sensorControl_t *record, int selector, unsigned char *frame, int *length);
int _relocatePostview_ZAMHD(_mi_sensorControl_t *record, unsigned char *frame, int length, int blockStart,
                            misc_statusInfo_t *info);
void _reorderJpeg_ZAMHD(_mi_camera_t *camera, unsigned char *frame, int length, misc_statusInfo_t *info);
int _relocateHeader_ZAMHD(_mi_sensorControl_t *record, unsigned char *frame, int length);
int _getDvsCrop_ZAMHD(_mi_sensorControl_t *record, unsigned char *frame, int length, int *x, int *y);

// Half-press, shutter release and firmware stills.
int _halfPress_ZAMHD(_mi_sensorControl_t *record, int on, mi_regList_t *list);
int _pollHalfPressState_ZAMHD(_mi_sensorControl_t *record);
int _shutterReleaseTriggered_ZAMHD(_mi_sensorControl_t *record);
int _startSnapshot_ZAMHD(_mi_sensorControl_t *record, int count, mi_regList_t *list);
int _endSnapshot_ZAMHD(_mi_sensorControl_t *record, mi_regList_t *list);
int _takeSnapshot_ZAMHD(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                        int count, int *taken, mi_regList_t *list, int pureRaw);

// The firmware console: new ring text into text (size bytes, always
// terminated); consume tells the firmware how far the text was taken.
int _pollDebugOutput_ZAMHD(_mi_sensorControl_t *record, char *text, int size, int consume);

// What the module's files share.
namespace zamhd {
// The context's register names; null where the part or context has none.
struct ContextRegs {
    const char *format;
    const char *width;
    const char *height;
    const char *hinf;
    const char *mipi;
    const char *spoofW;
    const char *spoofH;
    const char *ss;
    const char *dvsRange;
    const char *enable;
    const char *postview; // bitfield of format
};
ContextRegs contextRegs(mi_u32 part, int context);
// REG:FIELD (or REG alone) through the cache; 0 for a null or missing name.
mi_u32 read(_mi_camera_t *camera, const char *reg, const char *field = nullptr);
mi_u32 readChip(_mi_camera_t *camera, const char *reg, const char *field = nullptr);
// "CTRL:CNTX", or "CURRENT_CTRL:CNTX" on part 110.
const char *contextField(mi_u32 part);
// The context the firmware runs, kept in the record; -1 stands for it.
int current(const _mi_sensorControl_t *record, int context);
// Image type, bits per clock 8, clocks per pixel, compression for a format.
struct Format {
    int type;
    int clocks;
    int32_t compress;
};
Format format(mi_u32 part, mi_u32 ft, mi_u32 fst, bool speedTags, mi_u32 sensorType);
// Bytes per post-view pixel by the thumbnail type.
int postviewPixelBytes(int thumbnailType);
// Image type, size pushed and both fact sets for the context.
void refresh(_mi_sensorControl_t *record, int context);
// Where the frame rebuilding takes its scratch areas (malloc when null), so
// that a test can refuse one.
using Allocator = void *(*)(size_t size);
void setScratchAllocator(Allocator allocator);
} // namespace zamhd
