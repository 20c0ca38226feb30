// A processor whose sequencer feeds two outputs (part id 55): preview on
// output 0 and capture on output 1, each with its own size, format, JPEG
// mode, thumbnail and quality scales; "CAM_CONTEXT" names the one that
// streams. The core's Bayer data may also bypass the processor (10-bit, or
// 8+2 in two clocks). An output argument of -1 means the streaming one.
#pragma once

#include "quilden_soc_frames.h"
#include "quildensoc_shared.h"

#include "sensorlib/misc_families.h"

// Roles.
unsigned regControl_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly);
int misc_play_capable_QuildenSOC(_mi_camera_t *camera);
int _is_ViewFinder_QuildenSOC(_mi_camera_t *camera);
int _isFirmwareRunning_QuildenSOC(_mi_camera_t *camera);
int _getBayerPattern_QuildenSOC(_mi_camera_t *camera, unsigned *phase);
int _saveSnapshot_QuildenSOC(_mi_sensorControl_t *record);
void _restoreSnapshot_QuildenSOC(_mi_sensorControl_t *record, void **saved);
int _halfPress_QuildenSOC(_mi_camera_t *camera, int on, mi_regList_t *list);
void _setSnapshotMode_QuildenSOC(_mi_sensorControl_t *record, int on);
int _startSnapshot_QuildenSOC(_mi_sensorControl_t *record, int count, mi_regList_t *list);
int _takeSnapshot_QuildenSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                             int count, int *taken, mi_regList_t *list, int pureRaw);
int _endSnapshot_QuildenSOC(_mi_sensorControl_t *record, mi_regList_t *list);

// Module functions.
bool is_Bypass_10_QuildenSOC(_mi_camera_t *camera);
bool is_Bypass_8_2_QuildenSOC(_mi_camera_t *camera);
void _computeSize_QuildenSOC_Regs(_mi_camera_t *camera, int64_t *width, int64_t *height);
void _computeSize_QuildenSOC_Seq(_mi_sensorControl_t *record, int output, int64_t *width, int64_t *height);
mi_u32 get_output_format_QuildenSOC_seq(_mi_camera_t *camera, int output);
int _updateImageType_QuildenSOC(_mi_sensorControl_t *record, bool fromFirmware, int output);
int updateImageType_Seq_QuildenSOC(_mi_sensorControl_t *record, int output);
int updateImageType_Regs_QuildenSOC(_mi_sensorControl_t *record);
int _getColorpipeRelated_QuildenSOC(_mi_sensorControl_t *record, int fromFirmware, int output);
int _getRxRelated_QuildenSOC(_mi_sensorControl_t *record, int fromFirmware, int output);

// The hook's handlers, each with the hook's arguments.
unsigned _colorpipeRelated_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                      mi_u32 newValue, mi_u32 mask, int testOnly);
unsigned _rxRelated_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly);
unsigned _mcuBootMode_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                 mi_u32 mask, int testOnly);
unsigned _resetAndMiscControl_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                         mi_u32 newValue, mi_u32 mask, int testOnly);
unsigned _pllControl_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                mi_u32 mask, int testOnly);
unsigned _pllDividers1_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                  mi_u32 mask, int testOnly);

// The zoom-window rows ("COLOR_PIPELINE_CONTROL", "ZOOM_WINDOW_X0" to
// "ZOOM_WINDOW_Y1", "X_RATIO", "Y_RATIO"), which the per-state sequencer
// chip shares with its own bypass test; *matched tells whether the write
// was one of them.
struct soc_write_t;
unsigned quilden_zoomRow(const soc_write_t &w, bool (*inBypass)(_mi_camera_t *camera), bool *matched);

// The name other sequencer families give their own poll lives in their
// headers; this family's keeps it in its own namespace.
namespace quilden {
// 0 once "SEQ_CMD" reads 0, 1 when the reads ran out; 0 at once without
// the variable or while the firmware is held.
int wait_for_cmd_completion(_mi_camera_t *camera, int milliseconds);
} // namespace quilden
