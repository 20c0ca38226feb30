// The sequencer family with a preview (A) and a capture (B) context, each
// with its own output size, crop, read mode and format in firmware
// variables; behind it an on-chip pipe or, in bypass, the core's own data.
#pragma once

#include "sensorlib/misc_families.h"

#include <cstdint>

unsigned regControl_CaldrinSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly);
int misc_play_capable_CaldrinSOC(_mi_camera_t *camera);
int _is_ViewFinder_CaldrinSOC(_mi_camera_t *camera);
int _isFirmwareRunning_CaldrinSOC(_mi_camera_t *camera);
int _getBayerPattern_CaldrinSOC(_mi_camera_t *camera, unsigned *phase);
void _setSnapshotMode_CaldrinSOC(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                                 double shutterTime, double shutterDelay, mi_regList_t *list);
void *_saveSnapshot_CaldrinSOC(_mi_sensorControl_t *record);
void _restoreSnapshot_CaldrinSOC(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
int _takeSnapshot_CaldrinSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                             int count, int *taken, mi_regList_t *list, int pureRaw);
// The colour pipeline's and the board receiver's facts for a context: 0 A,
// 1 B, -1 none (with `useContext` 0, the processed-output registers); 0.
int _getColorpipeRelated_CaldrinSOC(_mi_sensorControl_t *record, int useContext, int context);
int _getRxRelated_CaldrinSOC(_mi_sensorControl_t *record, int useContext, int context);
// Handlers of the register-write hook with its arguments and its flag word.
unsigned _mcuBootMode_CaldrinSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                 mi_u32 mask, int testOnly);
unsigned _resetReg_CaldrinSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
unsigned _resetAndMiscControl_CaldrinSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                         mi_u32 newValue, mi_u32 mask, int testOnly);
unsigned _pllControl_VandrelSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                mi_u32 mask, int testOnly);

// What the module's files share. A context is 0 (A), 1 (B) or -1: by the
// sequencer's state, which means B unless "SEQ_STATE" reads 3.
struct csoc_size_t {
    int64_t width;
    int64_t height;
    unsigned flags = 0;
};

// The family's own set, for its files only.
namespace caldrin {
bool is_Bypass_10(_mi_camera_t *camera);
bool is_Bypass_8_2(_mi_camera_t *camera);
bool is_Bypass_CaldrinSOC(_mi_camera_t *camera);
// Image type and port format from the context's output-format variable.
void updateImageType_Seq(_mi_camera_t *camera, int context);
// The core window in bypass; `written`, when given, is the register about
// to be written and `newValue` its value.
csoc_size_t _computeSize_CaldrinSOC_Bypass(_mi_camera_t *camera, const _mi_reg_data_t *written = nullptr,
                                           mi_u32 newValue = 0);
// A zoom bound pair scaled by the decimator's weight.
int64_t _computeSize_CaldrinSOC(_mi_camera_t *camera, mi_u32 lower, mi_u32 upper, bool decimator, mi_u32 weight);
// The zoom window; `decimator` -1 reads it from the device, else it is the
// bit to use.
csoc_size_t _computeSize_CaldrinSOC_Regs(_mi_camera_t *camera, int decimator = -1);
// The sequencer's size of the context: the core window in bypass, else its
// output variables; computeSize_CaldrinSOC_Seq takes the context by the
// sequencer's state.
csoc_size_t _computeSize_CaldrinSOC_Seq(_mi_camera_t *camera, int context);
csoc_size_t computeSize_CaldrinSOC_Seq(_mi_camera_t *camera);
} // namespace caldrin

int csoc_stateContext(_mi_camera_t *camera);
// Not from the sequencer's view: the format register when it exists.
void csoc_imageType(_mi_camera_t *camera, bool bypass10, bool bypass82);
// The image type the format bitfields in `value` select, and its clocks.
mi_u32 csoc_decodeFormat(const _mi_reg_data_t *reg, mi_u32 value, int *clocks);
// The same core-window scheme as other processor families apply it.
int64_t csoc_darkRows(mi_u32 dark, mi_u32 cc, bool binned);
struct csoc_bypass_rules_t {
    bool hold = true;         // an open grouped-parameter hold keeps the present size
    bool binning = true;      // the binning bits count
    bool extraColumns = true; // the dark control adds columns
    mi_u32 oddIncDefault = 0; // an odd increment the description lacks
    int64_t (*darkRows)(mi_u32 dark, mi_u32 cc, bool binned) = csoc_darkRows;
    // The family's last word on the size, before the 2-pixel floor.
    void (*finish)(_mi_camera_t *camera, const _mi_reg_data_t *written, mi_u32 newValue, int64_t *width,
                   int64_t *height) = nullptr;
};
csoc_size_t csoc_bypassSizeBy(_mi_camera_t *camera, const csoc_bypass_rules_t &rules,
                              const _mi_reg_data_t *written = nullptr, mi_u32 newValue = 0);
struct csoc_axis_t {
    const char *lower, *upper, *weight;
};
const csoc_axis_t &csoc_axis(bool horizontal);
// The context's output variables, bypass or not.
csoc_size_t csoc_outputSize(_mi_camera_t *camera, int context);
bool csoc_grouped(_mi_camera_t *camera);
void csoc_push(_mi_camera_t *camera, int64_t width, int64_t height, int bits = 0, int clocks = 0);
// Past the register cache: the firmware changes these by itself.
mi_u32 csoc_device(_mi_camera_t *camera, const char *name);
// Cached; 0 for a register or bitfield the description lacks.
mi_u32 csoc_read(_mi_camera_t *camera, const char *name);
bool csoc_exists(_mi_camera_t *camera, const char *name);
// RGB on a serial receiver: its bytes swapped, 555 under its serial name
// (and back to the parallel name on a parallel receiver).
void csoc_receiverSwaps(_mi_sensorControl_t *record);
