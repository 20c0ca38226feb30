// What the two-output sequencer families share for their JPEG output: the
// frame rebuild, the thumbnail row-table check, the quantisation tables and
// the still grab loop (which the JarvolSOC family's stills use as well).
// The families differ only in the parameters below.
#pragma once

#include "jpeg_frame.h"

#include "sensorlib/misc_families.h"

#include <cstdint>

// How one family's frames differ.
struct quilden_frameRules_t {
    // Byte counts of the family's uncompressed outputs (2 x pixels): a
    // frame of one of them, or of one of them + 2048, is not JPEG data.
    int64_t rawSizes[3];
    int rawSizeCount;
    // The thumbnail rows ride inside the data the status block counts, so
    // a trusted data length grows by their records.
    bool rowsInData;
};

// The rebuild both families run: 0 rebuilt in place (the length out), 1 bad
// frame, 4 shorter than its spoof frame, 16 not a JPEG image type. Nothing
// is written past the sensor's buffer size; what would not fit answers 1.
int quilden_rebuildFrame(_mi_sensorControl_t *record, unsigned char *frame, int *length,
                         const quilden_frameRules_t &rules);

// The working record's layout flags from the record's block description:
// markers, sizes and the long length word.
misc_jpegStatus_t soc_statusLayout(const _mi_sensorControl_t *record);

// The frame the camera delivered, never more than its buffer holds.
int64_t quilden_frameLength(_mi_camera_t *camera);

// Where the filler before `position` starts (0 for none), passing whole
// words of filler first: a spoof frame is mostly filler.
int soc_paddingStart(_mi_camera_t *camera, const unsigned char *frame, int64_t position, int64_t length,
                     unsigned pattern);

// The thumbnail row-table check: 1 when the table does not hold up (drop
// the frame). Families differ in whether the block ends in an extra word,
// which end code the frame may close with and whether every row must start
// with the row start code or only while row markers are on.
int32_t soc_checkThumbnailRows(_mi_sensorControl_t *record, const unsigned char *frame, bool withExtraWord,
                               unsigned endCode, bool markersAlways);

// Table set `set` from a quality-scale register's default or present value;
// a register the description lacks leaves the set as it was.
void quilden_touchQtable(_mi_sensorControl_t *record, int set, const char *scaleRegister, int useDefault);
// The encoder's four tables read back through its indirect port: the
// auto-increment switch (REG:FIELD) set to `autoIncValue`, the address
// register to 0x8000, then 256 reads of "INDIRECT_DATA".
void soc_readEncoderTables(_mi_sensorControl_t *record, mi_regList_t *list, const char *autoIncrement,
                           mi_u32 autoIncValue, const char *addressRegister);

// Writes a register (or REG:FIELD) now and lists the write.
void soc_writeListed(_mi_camera_t *camera, const char *name, mi_u32 value, mi_regList_t *list);
// 0 once `variable` (past the cache) reads `state`, polled every 10 ms;
// 1 after the record's still-capture time-out (seconds); 0 at once for a
// time-out of 0 or less.
int soc_awaitCaptureState(_mi_sensorControl_t *record, const char *variable, mi_u32 state);

// The still grab loop of the sequencer families: count + 30 attempts while
// the sequencer stays in its capture state.
struct soc_stillLoop_t {
    const char *stateVariable; // read past the cache before each attempt
    mi_u32 captureState;       // any other state makes the attempt the last
    bool keepTaken;            // count on from the caller's taken value
    // Run before the answer, whether frames were taken or not; may be null.
    void (*finish)(_mi_sensorControl_t *record, mi_regList_t *list);
};
int soc_takeSequencedStills(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int pureRaw, const soc_stillLoop_t &loop);

// The roles of part 55 this file's pieces make up (the thumbnail check
// serves part 68 too).
int _insertJpegHeader_QuildenSOC(_mi_sensorControl_t *record, int selector, unsigned char *frame, int *length);
int32_t _checkThumbnail_QuildenSOC(_mi_sensorControl_t *record, const unsigned char *frame);
void _touchJpegQtables_QuildenSOC(_mi_sensorControl_t *record, int output, int useDefaults);
void _JPEGGetQuantTable_QuildenSOC(_mi_sensorControl_t *record, mi_regList_t *list);
unsigned _jpegHwUpdate_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                  mi_u32 mask, int testOnly);
