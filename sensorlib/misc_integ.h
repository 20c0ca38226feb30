// Integration time and exposure: which registers hold the integration time,
// how long a row and a frame take in the current read-out mode, how seconds
// map to whole rows plus a fine (sub-row) value and back, and the writes
// that set them. Times are counts of master-clock periods; a master clock of
// 0 gives times of 0 rather than a division by it.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

#include <vector>

// The part id the integration rules use: the head sensor's for the
// co-processor part 110 (110 itself when it has none).
mi_u32 misc_integPartId(_mi_sensorControl_t *record);

// Master-clock periods per row, at least 1; 1 also means "unknown".
int32_t misc_computeRowTime(_mi_sensorControl_t *record, int32_t shutterDelay, int32_t outWidth);
// The registers, or REG:BITFIELD names, the exposure of the rows in force is
// counted from, besides the rows and the fine value: those the row time, the
// read-out overhead and the clock divider read for the part in its present
// context and mode (the context and mode registers among them), and every
// line length the record's context may choose. A write to one of them may
// change how long the rows in force integrate; a write of any other leaves
// it. Reads through the register cache.
std::vector<const char *> misc_rowTimeRegisters(_mi_sensorControl_t *record);
int32_t misc_shutterDelayLimit(_mi_sensorControl_t *record, int32_t rowTime, int32_t skip);
int32_t misc_overheadTime(_mi_sensorControl_t *record);
double misc_computeExposureTime(_mi_sensorControl_t *record, mi_u32 rows, mi_u32 fine);
// Seconds per frame from the timing registers; 0 when unknown. With
// `useOneRow` an integration longer than the frame does not stretch it.
double misc_computeFrameTime(_mi_sensorControl_t *record, int32_t useOneRow);
int32_t misc_constrainShutterDelay(_mi_sensorControl_t *record, int32_t rows, int32_t fine);
int32_t misc_findExposureRegisters(_mi_sensorControl_t *record, double seconds, mi_u32 *rows, int32_t *fine);

int32_t misc_getExposureRegisters(_mi_sensorControl_t *record, int32_t *fine);
// The current exposure time in seconds, also kept in the record.
double misc_getExposure(_mi_sensorControl_t *record);
// Stores a time the caller computed from the rows it writes; when a write on
// another thread asked for the time meanwhile, it is read from the
// registers instead.
void misc_storeExposure(_mi_sensorControl_t *record, uint64_t asked, double seconds);
double misc_getExposureMin(_mi_sensorControl_t *record);
double misc_getExposureMax(_mi_sensorControl_t *record);
double misc_getExposureV2(_mi_sensorControl_t *record);

void misc_setExposureRegisters(_mi_sensorControl_t *record, mi_u32 rows, int32_t fine, mi_regList_t *list);
void misc_setSnapshotShutterWidth(_mi_sensorControl_t *record, mi_u32 rows, int32_t fine, mi_regList_t *list);
void misc_setExposureV2(_mi_sensorControl_t *record, double seconds, int32_t *rowsOut, int32_t *fineOut,
                        mi_regList_t *list);
// The early versions of part 101 cannot integrate longer than the frame:
// the line is lengthened instead. Reads "frame_length_lines_" and
// "line_length_pck_", may shorten *rows and queues the new line length;
// true when it did.
bool misc_tradeLineLength(_mi_sensorControl_t *record, mi_u32 *rows, mi_regList_t *list);

// On-chip auto exposure: 1 on, 0 off, 8 not supported / 0 done, 8 not supported.
int32_t misc_getAutoExposure(_mi_sensorControl_t *record);
int32_t misc_setAutoExposure(_mi_sensorControl_t *record, int32_t on, mi_regList_t *list);

void _initIntegReg(_mi_sensorControl_t *record);

// One detected face of a status block: the rectangle (top-left x, y,
// bottom-right x, y), smile, left and right blink, mouth open, yaw, roll
// and pitch; then nine landmark points (x, y) and nine further words.
struct misc_statusFace_t {
    int32_t valid;
    int32_t values[11];
    int32_t landmarks[18];
    int32_t extra[9];
};

// An embedded-status record: the co-processor decoders' part, then the word
// array (post-view row offsets) and the byte buffer (firmware-variable
// data, data_size of them filled) sized from the record's status sizes.
struct misc_statusInfo_t {
    int32_t decoder[64];
    int32_t word_count;
    int32_t *words;
    int32_t byte_count;
    uint8_t *bytes;
    int32_t data_size;
    int32_t frame_number, bracketing_index, iso, temperature, green_gain, exposure, frame_rate, scene, num_faces,
        blinked, blur;
    int32_t histogram[32];
    int32_t histogram_present;
    int32_t face_count;
    misc_statusFace_t faces[16];
    int32_t block_flags;
    int32_t data_length, middle_length, header_length, jpeg_end;
    int32_t status;
};

misc_statusInfo_t *misc_newStatusInfo(_mi_sensorControl_t *record);
void misc_freeStatusInfo(misc_statusInfo_t *info);
misc_statusInfo_t *misc_decodeStatusBlock(_mi_sensorControl_t *record, int32_t kind, uint8_t *data, int32_t size,
                                          int32_t *out1, int32_t *out2);
int32_t misc_getDataBlock(_mi_sensorControl_t *record, int32_t kind, uint8_t *data, int32_t size, char *dst,
                          int32_t len);
// 1 when the frame's embedded thumbnail table is bad.
int32_t misc_checkThumbnail(_mi_sensorControl_t *record, const unsigned char *frame);
