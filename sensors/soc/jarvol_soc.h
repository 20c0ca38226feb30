// Camera chips with a sequencer-driven firmware that can encode JPEG (part
// ids 46, 56 and 62), and the companion processor of the same family that
// has no array of its own (part id 44). The chip drives a primary and a
// secondary camera, each with a preview (A) and a capture (B) context; the
// firmware keeps per-camera, per-context variables named PRI_A_..., SEC_B_...
// A context argument of -1 means the record's context_b.
#pragma once

#include "sensorlib/misc_families.h"

#include <cstdint>
#include <initializer_list>

// Roles of the chip family.
unsigned regControl_JarvolSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_JarvolSOC(_mi_camera_t *camera);
int _is_ViewFinder_JarvolSOC(_mi_camera_t *camera);
int _isFirmwareRunning_JarvolSOC(_mi_camera_t *camera);
int _getBayerPattern_JarvolSOC(_mi_camera_t *camera, unsigned *phase);
void _setSnapshotMode_JarvolSOC(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                                double shutterTime, double shutterDelay, mi_regList_t *list);
void *_saveSnapshot_JarvolSOC(_mi_sensorControl_t *record);
void _restoreSnapshot_JarvolSOC(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
int _detectFarSensors_JarvolSOC(_mi_camera_t *camera);

// JPEG frames, thumbnails, tables and stills.
// 0 rebuilt, 1 bad frame, 4 shorter than its spoof frame, 16 not JPEG.
int _insertJpegHeader_JarvolSOC(_mi_sensorControl_t *record, unsigned char *frame, int *length, mi_regList_t *list);
// 1 when the frame's thumbnail row table does not hold up: drop the frame.
int32_t _checkThumbnail_JarvolSOC(_mi_sensorControl_t *record, const unsigned char *frame);
void _JPEGGetQuantTable_JarvolSOC(_mi_sensorControl_t *record, mi_regList_t *list);
int _halfPress_JarvolSOC(_mi_sensorControl_t *record, int on, mi_regList_t *list);
int _startSnapshot_JarvolSOC(_mi_sensorControl_t *record, int count, mi_regList_t *list, int pureRaw);
int _takeSnapshot_JarvolSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int pureRaw);
int _endSnapshot_JarvolSOC(_mi_sensorControl_t *record, mi_regList_t *list);

// Shared with the companion processor.
bool is_Bypass_10(_mi_camera_t *camera);
bool is_Bypass_8_4(_mi_camera_t *camera);
bool is_Bypass_JarvolSOC(_mi_camera_t *camera);
void _computeSize_JarvolSOC_Regs(_mi_sensorControl_t *record, int *width, int *height);
void _computeSize_JarvolSOC_Bypass(_mi_sensorControl_t *record, int *width, int *height);
void _computeSize_JarvolSOC_Seq(_mi_sensorControl_t *record, int *width, int *height, int context);
void computeSize_JarvolSOC_Seq(_mi_sensorControl_t *record, int *width, int *height);
int _get_output_format_seq(_mi_sensorControl_t *record, int context);
// Sets the image type and pushes the port format; the push's result.
int _updateImageType_JarvolSOC(_mi_sensorControl_t *record, bool bypass10, bool bypass8, bool fromFirmware,
                               int context);
int updateImageType_Seq(_mi_sensorControl_t *record, int context);
int updateImageType_Regs(_mi_sensorControl_t *record);
int _getColorpipeRelated_JarvolSOC(_mi_sensorControl_t *record, int fromFirmware, int context);
int _getRxRelated_JarvolSOC(_mi_sensorControl_t *record, int unused, int context);
// Table sets 0 and 1 from the camera's quality scales of the context (the
// description's defaults, or the present values).
void _touchJpegQtables_JarvolSOC(_mi_sensorControl_t *record, int secondary, int context, int fromDefaults);
unsigned _JpegQscale_JarvolSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 newValue, int testOnly);
// 0 when the sequencer took its command (the cache is then dropped), 1
// after timeoutMs.
int wait_for_cmd_completion(_mi_camera_t *camera, int timeoutMs);

// What the module's files share.
namespace jarvol {

// A per-camera, per-context variable: "PRI_A_IMAGE_WIDTH"; with a field,
// "PRI_A_CONFIG_JPEG_JP_MODE:PRI_A_CONFIG_JPEG_JP_ENABLE".
struct VarName {
    char text[128];
};
VarName var(int secondary, int context, const char *suffix, const char *field = nullptr);
// The record's active camera (1 secondary) and a context of -1 resolved.
int activeCam(_mi_sensorControl_t *record);
int resolve(_mi_sensorControl_t *record, int context);
mi_u32 cached(_mi_camera_t *camera, const char *name);
mi_u32 chip(_mi_camera_t *camera, const char *name);
bool hasField(_mi_camera_t *camera, const char *name);
// Width and height to the camera (0 keeps a value).
void pushSize(_mi_camera_t *camera, int width, int height);
// The JPEG facts of the active camera's context.
void jpegFacts(_mi_sensorControl_t *record, int context);

// The register-change rows the chip family and the companion processor
// share; each module brings its own sizes and its own hook for the
// variables reached through the data port.
struct Flavour {
    misc_regcontrol_hook_t self;
    void (*currentSize)(_mi_sensorControl_t *record, int *width, int *height);
    void (*bypassSize)(_mi_sensorControl_t *record, int *width, int *height);
    void (*contextSize)(_mi_sensorControl_t *record, int *width, int *height, int context);
    bool receivers;     // whether the rows recompute the receiver facts
    bool formatRefresh; // whether an output-format write refreshes the facts
};
extern const Flavour kJarvolFlavour;

// A context's size: the bypass window in bypass, else the firmware's
// output size of the context, else the zoom window (640 x 480 for zeros).
void contextSize(_mi_sensorControl_t *record, int *width, int *height, int context,
                 void (*bypassSize)(_mi_sensorControl_t *record, int *width, int *height));
// Snapshot mode: the capture context's size and type on, the preview's
// size off; then the tables and facts of that context.
void snapshotMode(_mi_sensorControl_t *record, int on, const Flavour &f);

struct Write {
    _mi_sensorControl_t *record;
    _mi_camera_t *cam;
    _mi_reg_data_t *reg;
    mi_u32 oldValue, newValue, mask;
    int testOnly;

    mi_u32 fieldMask(const char *field) const;
    // Changed under the write mask (and the field's mask).
    bool changed(const char *field) const;
    // Changed whatever the write mask says.
    bool changedAtAll(const char *field) const;
    bool inNew(const char *field) const;
    // The new value where the write changed the field, else the old one.
    mi_u32 effective(const char *field) const;
    bool wholeChanged() const;
    void push(int width, int height) const;
};

bool is(const _mi_reg_data_t *reg, std::initializer_list<const char *> names);
// Receiver (when the flavour keeps them) and colour-pipe facts.
void facts(const Write &w, const Flavour &f, bool fromFirmware, int context);
unsigned rowBypassN(const Write &w);
unsigned rowZoomBound(const Write &w, bool horizontal, bool lower);
unsigned rowWeight(const Write &w, bool horizontal);
unsigned rowCounts(const Write &w, const Flavour &f);
unsigned rowOutputFormat(const Write &w, bool refreshFacts);
unsigned rowFormatTest(const Write &w, const Flavour &f);
unsigned rowInterface(const Write &w, const Flavour &f);
unsigned rowPll(const Write &w);
unsigned rowPllDividers(const Write &w);
unsigned rowMcuData(const Write &w, const Flavour &f);
// The colour-pipe facts of the context in force follow the write.
unsigned colourRow(const Write &w);
// The rows both modules have: true when the register is one of them.
bool sharedRow(const Write &w, const Flavour &f, unsigned *flags);
// Standby's first steps: the answer when the write does not leave
// standby outside the test phase, else -1.
int64_t standbyCommon(const Write &w, unsigned reset);

} // namespace jarvol
