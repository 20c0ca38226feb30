// The mode-table raw sensors GAVRIK (part id 58) and JORVEN (part id 113):
// nine preset modes chosen by "NEXT_MODE", columns read out in scrambled
// groups that the colour pipeline's descrambler puts back, pixels over a
// 24-lane WexLan port.
#pragma once

#include "sensorlib/misc_families.h"

// One preset mode. The descrambler's inputs of a mode sit in the record's
// fields as the descramble stage takes them:
//   variant      -> `gavrik_mode`, the row mode of each group of four rows;
//   the nine column positions (first + i x step) -> `gavrik_rows`, the nine
//                   entries it repairs; a first entry of -1 turns repair off;
//   pair a       -> `gavrik_inner`, the {first, last} range of entries 1 to 7
//                   (repeated for each of the seven);
//   pair b       -> `gavrik_outer`, the range of entries 0 and 8;
//   active area  -> `active_area_rect` {left, top, right, bottom};
//   optical black -> `optical_black_rect`, in the same order.
struct gavrik_mode_t {
    const char *label;
    int widthUnits; // of 24 pixels
    int height;     // rows; JORVEN measures its own
    int variant;
    int obRect[4];     // first column, first row, last column, last row
    int activeRect[4]; // JORVEN: only the columns, rows from the measurement
    int columnFirst;   // -1: the mode has no positions (pairs kept)
    int columnStep;
    int pairA[2];
    int pairB[2];
};

extern const gavrik_mode_t gavrik_modes[9];
extern const gavrik_mode_t jorven_modes[9];

unsigned regControl_GAVRIK(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
unsigned regControl_JORVEN(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_GAVRIK(_mi_camera_t *camera);
int misc_play_capable_JORVEN(_mi_camera_t *camera);
int _is_ViewFinder_GAVRIK(_mi_camera_t *camera);
int _is_ViewFinder_JORVEN(_mi_camera_t *camera);
int _getBayerPattern_JORVEN(_mi_camera_t *camera, unsigned *phase);

// 0, or 0x20 for a mode outside the tables (nothing is then written).
unsigned _compute_dimensions_GAVRIK(_mi_sensorControl_t *record, int *mode, int *width, int *height);
unsigned _compute_dimensions_JORVEN(_mi_sensorControl_t *record, int *width, int *height);
unsigned _getColorpipeRelated_GAVRIK(_mi_sensorControl_t *record);
unsigned _getColorpipeRelated_JORVEN(_mi_sensorControl_t *record);
void _getRxRelated_GAVRIK(_mi_sensorControl_t *record);
void _getRxRelated_JORVEN(_mi_sensorControl_t *record);
