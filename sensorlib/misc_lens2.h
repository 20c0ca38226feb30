// The zoned (piecewise-quadratic) lens-shading register set: per colour
// channel a horizontal and a vertical curve of eight zones around an optical
// centre, a global offset and four corner factors. The record holds both
// the register codes and their values as real numbers; the codec moves
// between the two and turns a changed record into a list of the writes that
// differ from the sensor's current set.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

#include <cstdint>

struct misc_pwq2params_t {
    int32_t knee_x[9];
    int32_t knee_y[9];
    double fx[4], fy[4];
    double dfdx[4], dfdy[4];
    double d2fdx2[4][8], d2fdy2[4][8];
    double global_offset;
    double k_factor[4][4];
    double zero_threshold;
    double corner_offset;
    double corner_factor_x;
    double corner_factor_y;
    int32_t shift_col, shift_row;
    int32_t zone_x1, zone_x2, zone_x0, zone_x3, zone_x4, zone_x5;
    int32_t zone_y1, zone_y2, zone_y0, zone_y3, zone_y4, zone_y5;
    int32_t center_offset_x, center_offset_y;
    int32_t reg_fx[4], reg_fy[4], reg_df_dx[4], reg_df_dy[4];
    int32_t reg_second_deriv_x[4][8], reg_second_deriv_y[4][8];
    int32_t x_zones, y_zones;
    int32_t divisor_deriv_1_x, divisor_deriv_1_y;
    int32_t x_doubled, y_doubled;
    int32_t reg_global_offset;
    int32_t reg_k_factor[4][4];
    int32_t sign[4][4];
    int32_t corner_factor_exp_x, corner_factor_exp_y;
    int32_t corner_2xfactor, corner_4xfactor;
    int32_t reg_zero_threshold;
    int32_t neg_pedestal, auto_corner;
};

// 8 unsupported part; else the enable bit (also with a null record).
int misc_getLc2Registers(_mi_sensorControl_t *sc, misc_pwq2params_t *p);
int misc_getLc2Zones(_mi_sensorControl_t *sc, misc_pwq2params_t *p);
int misc_Lc2RegsToZones(_mi_sensorControl_t *sc, misc_pwq2params_t *p);
int misc_getLc2CurveRegisters(_mi_sensorControl_t *sc, misc_pwq2params_t *p);
int misc_Lc2RegsToMath(_mi_sensorControl_t *sc, misc_pwq2params_t *p);
int misc_Lc2ZonesToRegs(_mi_sensorControl_t *sc, misc_pwq2params_t *p);
int misc_Lc2MathToRegs(_mi_sensorControl_t *sc, misc_pwq2params_t *p);
int misc_Lc2SnapToRegs(_mi_sensorControl_t *sc, misc_pwq2params_t *p);
// Appends the writes where `current` (may be null) differs from `next`; 1.
int misc_setLc2RegList(_mi_sensorControl_t *sc, misc_pwq2params_t *next, misc_pwq2params_t *current,
                       mi_regList_t *list);
int misc_setLc2Registers(_mi_sensorControl_t *sc, misc_pwq2params_t *p, mi_regList_t *list);

// Part-id tests of the zoned set.
bool misc_Lc2Supported(_mi_sensorControl_t *sc);
// Knees coded as absolute positions / 32 (else relative to the centre in 4s).
bool misc_Lc2Absolute(mi_u32 part);
