// The polynomial lens-shading register set: per colour channel a 2-D
// polynomial gain around an optical centre, on many sensors a radial term,
// on some three radial gain sets for three colour temperatures and on some
// whole coefficient tables per illuminant that the firmware blends. The
// record holds codes and reals of plane 0; the codec knows which parts have
// which registers and under which names.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

#include <cstdint>

struct misc_polypoint_t {
    int32_t x;
    int32_t y;
};

struct misc_polyparams_t {
    int32_t order;
    misc_polypoint_t center[16];
    double coef[16][4][9][9];
    double apga[4];
    double apga_q14[3][4];
    int32_t reg_center_x;
    int32_t reg_center_y;
    int32_t reg_coef[16][4][9][9];
    int32_t reg_apga[4];
    int32_t reg_apga_q14[3][4];
};

// Feature tests by part id (and, for part 0, by the registers present).
bool _lc3_supported(_mi_sensorControl_t *sc);
bool _has_apga(_mi_sensorControl_t *sc);
bool _has_apga_lmr(_mi_sensorControl_t *sc);
bool _has_autopga(_mi_sensorControl_t *sc);
bool _kestov2_names(_mi_sensorControl_t *sc);
bool _Fendrilsoc_names(_mi_sensorControl_t *sc);
bool _Solveksoc_names(_mi_sensorControl_t *sc);
void _get_center_offsets(_mi_sensorControl_t *sc, int *x, int *y);

// Name builders; the buffers hold 64 characters. An empty name means the
// sensor has no such register.
const char *_center_x_name(_mi_sensorControl_t *sc);
const char *_center_y_name(_mi_sensorControl_t *sc);
char *_poly_reg_name(_mi_sensorControl_t *sc, char *buffer, int channel, int i, int j);
char *_apga_reg_name(_mi_sensorControl_t *sc, char *buffer, int channel);
char *_apga_q14_name(_mi_sensorControl_t *sc, char *buffer, int set, int channel);
char *_apga_temp_name(_mi_sensorControl_t *sc, char *buffer, int set);
char *_autopga_var_name(_mi_sensorControl_t *sc, char *buffer, int table, int channel, int i, int j);
char *_autopga_center_x_name(_mi_sensorControl_t *sc, char *buffer, int table);
char *_autopga_center_y_name(_mi_sensorControl_t *sc, char *buffer, int table);

// Offset-binary Q14 gains; out-of-range gains clamp to the code range.
mi_u32 misc_Lc3GainToQ14(double gain);
double misc_Lc3Q14ToGain(mi_u32 code);

int misc_getLc3Registers(_mi_sensorControl_t *sc, misc_polyparams_t *p);
int misc_getLc3RegistersPga(_mi_sensorControl_t *sc, misc_polyparams_t *p, int table);
int misc_getLc3Origin(_mi_sensorControl_t *sc, misc_polyparams_t *p);
int misc_getLc3PolyRegisters(_mi_sensorControl_t *sc, misc_polyparams_t *p);
int misc_Lc3RegsToOrigin(_mi_sensorControl_t *sc, misc_polyparams_t *p);
int misc_Lc3OriginToRegs(_mi_sensorControl_t *sc, misc_polyparams_t *p);
int misc_Lc3RegsToMath(_mi_sensorControl_t *sc, misc_polyparams_t *p);
int misc_Lc3MathToRegs(_mi_sensorControl_t *sc, misc_polyparams_t *p, int precision);
int misc_Lc3SnapToRegs(_mi_sensorControl_t *sc, misc_polyparams_t *p, int precision);
// Selector: 0 whole set, 1 centre and radial terms, 2..4 L/M/R gain set,
// 5..7 per-illuminant table, 10 make the tables take effect.
int misc_setLc3RegList(_mi_sensorControl_t *sc, misc_polyparams_t *next, misc_polyparams_t *current, int selector,
                       int temperature, mi_regList_t *list);
int misc_setLc3Registers(_mi_sensorControl_t *sc, misc_polyparams_t *p, int selector, int temperature,
                         mi_regList_t *list);

// One preset line applied to either record (either may be null).
void misc_LcIniCommand(_mi_sensorControl_t *sc, const char *line, struct misc_pwq2params_t *pwq2,
                       misc_polyparams_t *poly);
