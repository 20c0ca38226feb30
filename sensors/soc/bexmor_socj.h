// The Bexmor core with an on-chip processor, a sequencer with a preview (A)
// and a capture (B) context, and a JPEG encoder that ends each frame with a
// 32-bit end-status word (part id 16). In bypass the core's own Bayer data
// pass; otherwise a zoom window of the core image, optionally decimated.
#pragma once

#include "sensorlib/misc_families.h"

#include <cstdint>

unsigned regControl_BexmorSOCJ(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly);
int misc_play_capable_BexmorSOCJ(_mi_camera_t *camera);
int _isFirmwareRunning_BexmorSOCJ(_mi_camera_t *camera);
int _is_ViewFinder_BexmorSOCJ(_mi_camera_t *camera);
int _getBayerPattern_BexmorSOC(_mi_camera_t *camera, unsigned *phase);
void _setSnapshotMode_BexmorSOCJ(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                                 double shutterTime, double shutterDelay, mi_regList_t *list);
void *_saveSnapshot_BexmorSOCJ(_mi_sensorControl_t *record);
void _restoreSnapshot_BexmorSOCJ(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
int _takeSnapshot_BexmorSOCJ(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                             int count, int *taken, mi_regList_t *list, int pureRaw);

// The end-status-word frame: 0 rebuilt, 1 bad or no frame, 4 shorter than
// its spoof frame, 16 not a JPEG image type (buffer untouched).
int _insertJpegHeader_BexmorSOCJ(_mi_sensorControl_t *sc, unsigned char *frame, int *length, mi_regList_t *list);
// Quality-scaled standard tables, luma then chroma, into dest (128 bytes).
int _FwJpegQscale_BexmorSOCJ(_mi_camera_t *camera, int scale, unsigned char *dest);
int _touchJpegQtable(_mi_sensorControl_t *sc, int set, int scale);
// Reads the encoder's three table sets back through its indirect port.
void _JPEGGetQuantTable_BexmorSOCJ(_mi_sensorControl_t *sc, mi_regList_t *list);
// The frame-buffer size of the JPEG sensors, pushed to the camera.
int _updateBufferSize_BexmorSOCJ(_mi_sensorControl_t *sc);

// What the module's files share. A context is 0 (A), 1 (B) or -1 (the
// output registers in force).
int _getColorpipeRelated_BexmorSOCJ(_mi_sensorControl_t *record, int useContext, int context);
int _getRxRelated_BexmorSOCJ(_mi_sensorControl_t *record);
int wait_for_cmd_completion(_mi_camera_t *camera);
namespace bsocj {
// Image type and port format from the sequencer's view of a context.
void updateImageType_Seq(_mi_camera_t *camera, int context);
} // namespace bsocj
struct bsocj_size_t {
    int64_t width;
    int64_t height;
};
// The context's output size: the raw size in bypass, else its variables.
bsocj_size_t bsocj_outputSize(_mi_camera_t *camera, int context);
void bsocj_push(_mi_camera_t *camera, int64_t width, int64_t height, int bits = 0, int clocks = 0);
