// The program-driven two-context family: read mode, resizer and output
// format each in a context A and B that "CONTEXT_CONTROL" selects, with
// on-chip snapshot programs switching between them. The members share
// their rules; a member's differences are the parameters below.
#pragma once

#include "sensorlib/misc_families.h"

#include <cstddef>
#include <cstdint>

// The bits of "DARK_ROWS_COLS_REG" the dark-row and dark-column counts use.
struct psoc_dark_bits_t {
    mi_u32 rowsNum;
    bool rowsShow, rowsEnable, colsShow, colsEnable;
};

struct psoc_family_t {
    // Dark rows and columns; `overSizedHidden` is an over-sized window whose
    // border is not shown.
    void (*dark)(const psoc_dark_bits_t &bits, bool overSizedHidden, int64_t *rows, int64_t *cols);
    // A skipped window is cut down to an even size.
    bool evenSkippedWindow = false;
    // The pixel clock's edge follows the output: falling for 10-bit bypass.
    bool pixclkPolarity = false;
    // Only the read-mode context is read from the chip for the active size;
    // the output-format and resize contexts follow writes, so the cache holds.
    bool cachedFormatContexts = false;
};

// Bayer phase of the active output, 0 for processed 8-bit Bayer; 0.
int _getBayerPattern_JostelSOC(_mi_camera_t *camera, unsigned *phase);
// Polls "PROGRAM_ADVANCE" past the cache every 5 ms until the chip clears
// it or `ms` runs out.
void _waitForProgramAdvance(_mi_camera_t *camera, int ms);

unsigned regControl_JostelSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_JostelSOC(_mi_camera_t *camera);
void _setSnapshotMode_JostelSOC(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                                double shutterTime, double shutterDelay, mi_regList_t *list);
int _takeSnapshot_JostelSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int clear);
int _is_ViewFinder_JostelSOC(_mi_camera_t *camera);
void _zoneSize_JostelSOC(_mi_camera_t *camera, int *width, int *height);
void _get_skip_JostelSOC(_mi_camera_t *camera, unsigned *rowSkip, unsigned *colSkip);

unsigned regControl_TarnexSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_TarnexSOC(_mi_camera_t *camera);
void _setSnapshotMode_TarnexSOC(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                                double shutterTime, double shutterDelay, mi_regList_t *list);
int _takeSnapshot_TarnexSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int clear);
int _is_ViewFinder_TarnexSOC(_mi_camera_t *camera);
void _zoneSize_TarnexSOC(_mi_camera_t *camera, int *width, int *height);
void _get_skip_TarnexSOC(_mi_camera_t *camera, unsigned *rowSkip, unsigned *colSkip);

unsigned regControl_UlmretSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_UlmretSOC(_mi_camera_t *camera);
void _setSnapshotMode_UlmretSOC(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                                double shutterTime, double shutterDelay, mi_regList_t *list);
int _takeSnapshot_UlmretSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int clear);
int _is_ViewFinder_UlmretSOC(_mi_camera_t *camera);
void _zoneSize_UlmretSOC(_mi_camera_t *camera, int *width, int *height);
void _get_skip_UlmretSOC(_mi_camera_t *camera, unsigned *rowSkip, unsigned *colSkip);
// What the two halves of the part-20 member share.
int computeSize_UlmretSOC(_mi_camera_t *camera);
int _computeNextSize_UlmretSOC(_mi_camera_t *camera, mi_u32 program);
void _getColorpipeRelated_UlmretSOC(_mi_sensorControl_t *record);
// 0x12 for a vertical blank too short, 0x10 for binning with row skipping, else 4.
unsigned _vblank_check(mi_u32 vblank, bool binning, bool rowSkip);
unsigned _HorzBlank_UlmretSOC(_mi_camera_t *camera, mi_u32 hblank);
unsigned _VertBlank_UlmretSOC(_mi_camera_t *camera, mi_u32 vblank);

unsigned regControl_GromelSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_GromelSOC(_mi_camera_t *camera);

// What the members share, given the member's rules.
namespace psoc {

struct Size {
    int64_t width, height;
};

struct Write {
    _mi_sensorControl_t *record;
    _mi_camera_t *camera;
    _mi_reg_data_t *reg;
    mi_u32 oldValue, newValue, mask;
    int testOnly;
    const psoc_family_t *family;
};

// Cached, 0 for what the description lacks; `device` past the cache.
mi_u32 read(_mi_camera_t *camera, const char *name);
mi_u32 device(_mi_camera_t *camera, const char *name);
// The active context (0 A, 1 B) of "READ_MODE_CONTEXT", "RESIZE_CONTEXT"
// or "OUTPUTFMTCTL_CONTEXT", read from the chip.
int active(_mi_camera_t *camera, const char *which);

bool changed(const Write &w, const char *field);
// The new value's bits when they changed under the write mask, else the
// old value's; shifted down.
mi_u32 effective(const Write &w, const char *field);
bool setInNew(const Write &w, const char *field);

bool border(_mi_camera_t *camera);
// Dark counts of the window that hides its border when over-sized: rows
// + 13 or + 5, columns 26 or 22.
void borderDark(const psoc_dark_bits_t &bits, bool overSizedHidden, int64_t *rows, int64_t *cols);
// The program's configuration register; null above 4.
const char *programConfig(mi_u32 program);
// The image type the output-format bits select.
mi_u32 decodeOutput(mi_u32 outputMode, mi_u32 bayerOut, mi_u32 rgbFormat);
psoc_dark_bits_t darkBits(_mi_camera_t *camera);
void dark(const psoc_family_t &f, _mi_camera_t *camera, int64_t *rows, int64_t *cols);
// Factor 2, 4 or 0 (no skipping) of read-mode context r.
void skip(_mi_camera_t *camera, int r, bool fromChip, unsigned *rowSkip, unsigned *colSkip);
int64_t bypassExtent(const psoc_family_t &f, int64_t window, unsigned factor, int64_t dark, bool border);
Size bypassSize(const psoc_family_t &f, _mi_camera_t *camera, int r);
bool bypass10(_mi_camera_t *camera, int c);
bool bypass82(_mi_camera_t *camera, int c);
bool bypassNow(_mi_camera_t *camera);
mi_u32 outputType(_mi_camera_t *camera, int c);
// The resizer's output without the border, never below 0.
Size processedSize(_mi_camera_t *camera, int z, bool withBorder);
Size processedSize(_mi_camera_t *camera, int z);

int push(_mi_camera_t *camera, int64_t width, int64_t height, int bits = 0, int clocks = 0);
int computeSize(const psoc_family_t &f, _mi_camera_t *camera, int r, int c, int z);
int computeActiveSize(const psoc_family_t &f, _mi_camera_t *camera);
// The size program p will switch to; nothing for a program above 4.
int computeNextSize(const psoc_family_t &f, _mi_camera_t *camera, mi_u32 program);
void pipeFacts(_mi_sensorControl_t *record);
// The facts without the Bayer phase: chroma offset, colour standard, black
// level and luma clip.
void levelFacts(_mi_sensorControl_t *record);

// A member's register table, compared without regard to case, in order.
struct Row {
    const char *name;
    unsigned (*handler)(const Write &w);
};
unsigned dispatch(const Row *rows, size_t count, const psoc_family_t &f, _mi_sensorControl_t *record,
                  _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask, int testOnly);
template <size_t N>
unsigned dispatch(const Row (&rows)[N], const psoc_family_t &f, _mi_sensorControl_t *record, _mi_reg_data_t *reg,
                  mi_u32 oldValue, mi_u32 newValue, mi_u32 mask, int testOnly)
{
    return dispatch(rows, N, f, record, reg, oldValue, newValue, mask, testOnly);
}

// Register rows the members share.
unsigned pipeFactsRow(const Write &w);
// Reset and standby; `disable` is the member's output-off bit.
unsigned reset(const Write &w, void (*rederive)(_mi_sensorControl_t *record), const char *disable = "OUTPUT_DISABLE");
// A resizer size of context z; only the running context is pushed, a
// height times `heightScale`.
unsigned resizeSize(const Write &w, int z, bool horizontal, bool inBypass, int activeZ, mi_u32 heightScale);
unsigned setOrClear(const Write &w, const char *field, bool maskApplied);
unsigned programAdvance(const Write &w);
unsigned darkRowsCols(const Write &w, bool rowsEnableCounts);
unsigned readModeB(const Write &w, bool pushEitherContext);
// Any of the output-format bits changed.
bool formatChanged(const Write &w);
unsigned formatOutput(const Write &w, int c, bool zoomOnlyInBypass);
int playCapable(_mi_camera_t *camera, bool chipEnable, const char *gateField);
void snapshotMode(const psoc_family_t &f, _mi_sensorControl_t *record, int on, mi_regList_t *list, bool ledBlanks);
// `lostFrameLength`: a grab that loses the board still stores its length.
int takeSnapshot(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                 int *taken, mi_regList_t *list, int clear, int attempts, bool lostFrameLength = false);
int isViewFinder(_mi_camera_t *camera);
void zoneSize(_mi_camera_t *camera, int *width, int *height);
void activeSkip(_mi_camera_t *camera, unsigned *rowSkip, unsigned *colSkip);

} // namespace psoc
