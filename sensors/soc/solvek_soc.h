// The JPEG-capable sequencer chip whose firmware keeps one output setup per
// operating state: preview (3), capture (4) and video (6), in variables
// named by the state. "sequencerSetup_status" holds the state,
// "sequencerSetup_cmd" takes commands and "sequencerSetup_wait" holds the
// sequencer back before a capture. A state argument of -1 means the state
// "sequencerSetup_status" holds.
#pragma once

#include "sensorlib/misc_families.h"

#include <cstdint>

// Roles.
unsigned regControl_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_SolvekSOC(_mi_camera_t *camera);
int _is_ViewFinder_SolvekSOC(_mi_camera_t *camera);
int _isFirmwareRunning_SolvekSOC(_mi_camera_t *camera);
// Nothing is saved: null.
void *_saveSnapshot_SolvekSOC(_mi_sensorControl_t *record);
// The image type of the preview state; nothing was saved, so none comes back.
void _restoreSnapshot_SolvekSOC(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);

// Geometry and formats.
mi_u32 _computeSize_SolvekSOC(mi_u32 first, mi_u32 last, int scale, mi_u32 ratio);
// The state's output size: the core window in bypass, else its firmware
// size, else the pipe's input size (640 x 480 for zeros).
void _computeSize_SolvekSOC_Seq(_mi_sensorControl_t *record, int state, int64_t *width, int64_t *height);
mi_u32 _translate_format_SolvekSOC(mi_u32 code, int speedTags);
mi_u32 _compute_output_format_SolvekSOC(int jpegOn, int speedTags, mi_u32 formatType, mi_u32 rgbIndex);
mi_u32 get_output_format_SolvekSOC_seq(_mi_sensorControl_t *record, int state, int ignoreThumbnail);
// Sets the image type and pushes the port format; the push's result.
int _updateImageType_SolvekSOC(_mi_sensorControl_t *record, bool bypass10, bool bypass82, bool fromFirmware,
                               int state);

// Facts for the colour pipeline and the board's receiver; 0.
int _getColorpipeRelated_SolvekSOC(_mi_sensorControl_t *record, int fromFirmware, int state);
int _getRxRelated_SolvekSOC(_mi_sensorControl_t *record, int fromFirmware, int state);
int _getBayerPattern_SolvekSOC(_mi_camera_t *camera, unsigned *phase);

// Hook handlers, with the hook's arguments and its flag word.
unsigned _colorpipeRelated_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                     mi_u32 newValue, mi_u32 mask, int testOnly);
unsigned _rxRelated_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
unsigned _pllControl_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly);
unsigned _pllDividers1_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                 mi_u32 newValue, mi_u32 mask, int testOnly);

// JPEG frames, tables and stills.
int _insertJpegHeader_SolvekSOC(_mi_sensorControl_t *record, int selector, unsigned char *frame, int *length);
void _touchJpegQtables_SolvekSOC(_mi_sensorControl_t *record, int state);
void _JPEGGetQuantTable_SolvekSOC(_mi_sensorControl_t *record, mi_regList_t *list);
int _setSnapshotMode_SolvekSOC(_mi_sensorControl_t *record, int on, mi_regList_t *list);
int _startSnapshot_SolvekSOC(_mi_sensorControl_t *record, int count, mi_regList_t *list);
int _takeSnapshot_SolvekSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int pureRaw);
int _endSnapshot_SolvekSOC(_mi_sensorControl_t *record, mi_regList_t *list);

// The chip's own command poll; the other sequencer chips have theirs under
// the same name.
namespace solvek {
// 0 when "sequencerSetup_cmd" reads 0 or 13 (or there is nothing to wait
// for), 1 after timeoutMs.
int wait_for_cmd_completion(_mi_camera_t *camera, int timeoutMs);

// What the module's files share: registers read past the cache or
// through it, 0 for one the description lacks.
mi_u32 chip(_mi_camera_t *camera, const char *name);
mi_u32 cached(_mi_camera_t *camera, const char *name);
bool bypass10(_mi_camera_t *camera);
bool bypass82(_mi_camera_t *camera);
// A state of -1 resolved through "sequencerSetup_status".
int resolve(_mi_camera_t *camera, int state);
} // namespace solvek
