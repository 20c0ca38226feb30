/*
 * Reads the polynomial lens-shading registers into a misc_polyparams_t and converts between
 * register codes and real numbers. Part-id tests pick a naming style, the name builders turn
 * channel and indices into a register name, and rd fetches the code, giving 0 for an empty name.
 * Codes gather in the reg_ fields first; misc_Lc3RegsToMath then derives the reals and
 * misc_Lc3MathToRegs goes the other way. The record's order must be set before
 * misc_getLc3PolyRegisters runs, because it bounds the coefficient loops.
 */
#include "misc_lens3.h"

#include "devicelib/mi_reglookup.h"
#include "misc_helpers.h"
#include "misc_parts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Channel index 0 to 3 means red, green-red, blue, green-blue in all four spellings, so one index
// serves whichever naming style is chosen.
const char *const kColChA[4] = {"RD", "GR", "BL", "GB"};
const char *const kColChB[4] = {"R", "G1", "B", "G2"};
const char *const kColChFendril[4] = {"RED", "GREEN_RED", "BLUE", "GREEN_BLUE"};
const char *const kColChSolvek[4] = {"RED", "GREENRED", "BLUE", "GREENBLUE"};
const char *const kLmrFendril[3] = {"L", "M", "R"};
const char *const kLmrSolvek[3] = {"LEFT", "MIDDLE", "RIGHT"};
const char *const kTables[3] = {"A", "CWF", "D65"};

mi_u32 part(_mi_sensorControl_t *sc)
{
    return misc_partId(sc ? sc->camera : nullptr);
}

mi_u32 version(_mi_sensorControl_t *sc)
{
    return sc && sc->sensor ? sc->sensor->version : 0;
}

bool has(_mi_sensorControl_t *sc, const char *reg)
{
    return sc && sc->camera && mi_ExistsRegister(sc->camera, reg);
}

// The caller must have checked sc and its camera; an empty name gives 0 without a read, so absent
// registers look like zero codes.
int rd(_mi_sensorControl_t *sc, const char *reg)
{
    return reg[0] ? static_cast<int>(_readRegister(sc->camera, reg, "", 1)) : 0;
}

// The enable flag sits in one of three places depending on the part: the PGA_ENABLE bitfield, bit
// 3 of COLOR_PIPELINE_CONTROL for part 68, or bit 15 of POLY_SC_ENABLE. Each path reduces it to 0
// or 1, for instance 0x8000 >> 15 gives 1.
int enableBit(_mi_sensorControl_t *sc)
{
    mi_u32 id = part(sc);
    if (misc_partIn(id, {38, 39, 44, 46, 47, 54, 55, 56, 61, 62, 66, 72, 74, 75, 76, 79, 95, 99, 104, 106, 115}))
        return _readRegister(sc->camera, "COLOR_PIPELINE_CONTROL", "PGA_ENABLE", 0) ? 1 : 0;
    if (id == 68)
        return (_readRegister(sc->camera, "COLOR_PIPELINE_CONTROL", "", 0) >> 3) & 1;
    return (_readRegister(sc->camera, "POLY_SC_ENABLE", "", 0) >> 15) & 1;
}

// The digit of "1023" at the channel's position: the tables store the
// channels in the order green-red, red, blue, green-blue.
int tableSlot(int channel)
{
    static const int digit[4] = {1, 0, 2, 3};
    return digit[channel & 3];
}

} // namespace

bool _lc3_supported(_mi_sensorControl_t *sc)
{
    if (!sc || !sc->camera)
        return false;
    mi_u32 id = part(sc);
    if (id == 33)
        return version(sc) != 0;
    return misc_partIn(id, {0,  38, 39, 42, 43, 44, 46, 47, 48, 50,  51,  52,  54,  55,  56,  57,  59,  60,  61,
                            62, 63, 66, 67, 68, 69, 70, 72, 74, 75,  76,  77,  78,  79,  82,  84,  87,  88,  89,
                            90, 93, 95, 96, 97, 98, 99, 100, 101, 102, 104, 106, 107, 109, 115, 116, 117});
}

bool _has_apga(_mi_sensorControl_t *sc)
{
    mi_u32 id = part(sc);
    if (id == 76)
        return version(sc) == 1;
    if (id == 0)
        return has(sc, "P_RD_Q5");
    return misc_partIn(id, {60, 67, 72, 84, 86, 87, 88, 90, 93, 96, 97, 98, 100, 101, 102, 107, 109, 112, 116, 117});
}

bool _has_apga_lmr(_mi_sensorControl_t *sc)
{
    mi_u32 id = part(sc);
    return id == 72 || id == 76 || (id == 68 && has(sc, "PGASETUP_LEFT_REDQ14"));
}

bool _has_autopga(_mi_sensorControl_t *sc)
{
    // This probes registers rather than part ids, so one call covers both table naming styles and
    // a null sc gives false.
    return has(sc, "PGA_TABLE_A_DATA_0") || has(sc, "PGATABLED65_DATA_000");
}

// Part 76 passes this test and _Fendrilsoc_names as well. The callers that try this one first give
// it the plain centre and coefficient names, while the table name builders skip this test and give
// it PGA_TABLE names.
bool _kestov2_names(_mi_sensorControl_t *sc)
{
    mi_u32 id = part(sc);
    if (id == 0)
        return has(sc, "P_R_P0Q0");
    return misc_partIn(id, {44, 46, 54, 55, 56, 61, 62, 66, 72, 75, 76, 79, 95, 99, 104, 115});
}

bool _Fendrilsoc_names(_mi_sensorControl_t *sc)
{
    mi_u32 id = part(sc);
    return id == 76 || (id == 0 && has(sc, "PGA_TABLE_A_DATA_0"));
}

bool _Solveksoc_names(_mi_sensorControl_t *sc)
{
    mi_u32 id = part(sc);
    return id == 68 || (id == 0 && has(sc, "PGATABLEA_DATA_000"));
}

// The offset is what the centre registers hold beyond the centre kept in the record. On part 76, a
// column register of 832 stands for x = 832 - 32 = 800; parts not listed use 0.
void _get_center_offsets(_mi_sensorControl_t *sc, int *x, int *y)
{
    mi_u32 id = part(sc);
    int ox = 0, oy = 0;
    if (id == 54 || id == 61)
        ox = 16, oy = 12;
    else if (misc_partIn(id, {75, 104, 115}))
        ox = 48, oy = 40;
    else if (id == 76)
        ox = 32, oy = 32;
    else if (id == 98)
        ox = 22, oy = 28;
    else if (id == 101 || id == 116)
        ox = 8, oy = 8;
    *x = ox;
    *y = oy;
}

const char *_center_x_name(_mi_sensorControl_t *sc)
{
    if (_kestov2_names(sc))
        return "CENTER_COLUMN";
    // With the table naming styles the centre of the CWF table stands in for the whole set's
    // centre.
    if (_Fendrilsoc_names(sc))
        return "PGA_TABLE_CWF_CENTER_COLUMN";
    if (_Solveksoc_names(sc))
        return "PGATABLECWF_CENTERCOLUMN";
    return "POLY_ORIGIN_C";
}

const char *_center_y_name(_mi_sensorControl_t *sc)
{
    if (_kestov2_names(sc))
        return "CENTER_ROW";
    if (_Fendrilsoc_names(sc))
        return "PGA_TABLE_CWF_CENTER_ROW";
    if (_Solveksoc_names(sc))
        return "PGATABLECWF_CENTERROW";
    return "POLY_ORIGIN_R";
}

// Channel 1 with i 2 and j 3 gives P_G1_P2Q3 or P_GR_P2Q3. A sensor that fails the first test but
// has table names gets an empty string, so rd yields 0 and the writer skips the register.
char *_poly_reg_name(_mi_sensorControl_t *sc, char *buffer, int channel, int i, int j)
{
    channel &= 3;
    if (_kestov2_names(sc))
        snprintf(buffer, 64, "P_%s_P%dQ%d", kColChB[channel], i, j);
    else if (_Fendrilsoc_names(sc) || _Solveksoc_names(sc))
        buffer[0] = 0;
    else
        snprintf(buffer, 64, "P_%s_P%dQ%d", kColChA[channel], i, j);
    return buffer;
}

char *_apga_reg_name(_mi_sensorControl_t *, char *buffer, int channel)
{
    snprintf(buffer, 64, "P_%s_Q5", kColChA[channel & 3]);
    return buffer;
}

char *_apga_q14_name(_mi_sensorControl_t *sc, char *buffer, int set, int channel)
{
    set = set < 0 ? 0 : set > 2 ? 2 : set;
    channel &= 3;
    if (_Solveksoc_names(sc) && !_Fendrilsoc_names(sc))
        snprintf(buffer, 64, "PGASETUP_%s_%sQ14", kLmrSolvek[set], kColChSolvek[channel]);
    else
        snprintf(buffer, 64, "CAM_PGA_%s_CONFIG_%s_Q14", kLmrFendril[set], kColChFendril[channel]);
    return buffer;
}

char *_apga_temp_name(_mi_sensorControl_t *sc, char *buffer, int set)
{
    set = set < 0 ? 0 : set > 2 ? 2 : set;
    if (_Solveksoc_names(sc) && !_Fendrilsoc_names(sc))
        snprintf(buffer, 64, "PGASETUP_%s_COLORTEMP", kLmrSolvek[set]);
    else
        snprintf(buffer, 64, "CAM_PGA_%s_CONFIG_COLOUR_TEMP", kLmrFendril[set]);
    return buffer;
}

char *_autopga_var_name(_mi_sensorControl_t *sc, char *buffer, int table, int channel, int i, int j)
{
    table = table < 0 ? 0 : table > 2 ? 2 : table;
    // Each i takes 20 entries: four channel slots of five j values. With i 2, red (slot 1) and j 3
    // the entry is 40 + 5 + 3 = 48, written as 48 or 048 by style. Entries are distinct only while
    // j stays within 0 to 4.
    int entry = 20 * i + 5 * tableSlot(channel) + j;
    if (_Fendrilsoc_names(sc))
        snprintf(buffer, 64, "PGA_TABLE_%s_DATA_%d", kTables[table], entry);
    else if (_Solveksoc_names(sc))
        snprintf(buffer, 64, "PGATABLE%s_DATA_%03d", kTables[table], entry);
    else
        buffer[0] = 0;
    return buffer;
}

namespace {

char *autopgaCentreName(_mi_sensorControl_t *sc, char *buffer, int table, const char *word)
{
    table = table < 0 ? 0 : table > 2 ? 2 : table;
    if (_Fendrilsoc_names(sc))
        snprintf(buffer, 64, "PGA_TABLE_%s_CENTER_%s", kTables[table], word);
    else if (_Solveksoc_names(sc))
        snprintf(buffer, 64, "PGATABLE%s_CENTER%s", kTables[table], word);
    else
        buffer[0] = 0;
    return buffer;
}

} // namespace

char *_autopga_center_x_name(_mi_sensorControl_t *sc, char *buffer, int table)
{
    return autopgaCentreName(sc, buffer, table, "COLUMN");
}

char *_autopga_center_y_name(_mi_sensorControl_t *sc, char *buffer, int table)
{
    return autopgaCentreName(sc, buffer, table, "ROW");
}

// The code is the rounded gain * 16384 with its sign bit flipped, so codes rise with the gain:
// -2.0 gives 0, 0 gives 0x8000, 1.0 gives 0xC000, and 2.0 clamps to 32767 and gives 0xFFFF.
mi_u32 misc_Lc3GainToQ14(double gain)
{
    // keeping only the low 16 bits would turn a gain past 2.0 into a negative one
    double v = std::floor(16384 * gain + 0.5);
    int code = v > 32767 ? 32767 : v < -32768 ? -32768 : static_cast<int>(v);
    return (static_cast<mi_u32>(code) & 0xFFFF) ^ 0x8000;
}

double misc_Lc3Q14ToGain(mi_u32 code)
{
    // Flipping bit 15 back and casting to int16_t restores the sign, so 0xC000 gives 1.0; a zero
    // code means -2.0, not zero gain.
    return static_cast<int16_t>((code ^ 0x8000) & 0xFFFF) / 16384.0;
}

int misc_getLc3Registers(_mi_sensorControl_t *sc, misc_polyparams_t *p)
{
    if (!_lc3_supported(sc))
        return 8;
    // A null record turns the call into a query of the enable bit. The result 8 for an unsupported
    // part stays apart from the 0 or 1 of that bit.
    if (!p)
        return enableBit(sc);
    p->order = 4;
    misc_getLc3Origin(sc, p);
    int enabled = misc_getLc3PolyRegisters(sc, p);
    misc_Lc3RegsToMath(sc, p);
    return enabled;
}

namespace {

void readRadial(_mi_sensorControl_t *sc, misc_polyparams_t *p)
{
    char name[64];
    for (int c = 0; c < 4; ++c) {
        // Without the radial term its codes are cleared, but reg_apga_q14 keeps the caller's
        // values when the gain sets are not read.
        p->reg_apga[c] = _has_apga(sc) ? rd(sc, _apga_reg_name(sc, name, c)) : 0;
        if (_has_apga(sc) && _has_apga_lmr(sc))
            for (int s = 0; s < 3; ++s)
                p->reg_apga_q14[s][c] = rd(sc, _apga_q14_name(sc, name, s, c));
    }
}

int order(const misc_polyparams_t *p)
{
    return p->order < 0 ? 0 : p->order > 8 ? 8 : p->order;
}

} // namespace

int misc_getLc3RegistersPga(_mi_sensorControl_t *sc, misc_polyparams_t *p, int table)
{
    if (!p || !_has_autopga(sc))
        return misc_getLc3Registers(sc, p);
    if (!_lc3_supported(sc))
        return 8;
    char name[64];
    int ox, oy;
    _get_center_offsets(sc, &ox, &oy);
    // Order 4 matches the five-by-five layout of the tables. Codes above it keep what the caller's
    // record held, and misc_Lc3RegsToMath still converts them.
    p->order = 4;
    p->reg_center_x = rd(sc, _autopga_center_x_name(sc, name, table));
    p->reg_center_y = rd(sc, _autopga_center_y_name(sc, name, table));
    p->center[0] = {p->reg_center_x - ox, p->reg_center_y - oy};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= p->order; ++i)
            for (int j = 0; j <= p->order; ++j)
                p->reg_coef[0][c][i][j] = rd(sc, _autopga_var_name(sc, name, table, c, i, j));
    readRadial(sc, p);
    misc_Lc3RegsToMath(sc, p);
    return enableBit(sc);
}

int misc_getLc3Origin(_mi_sensorControl_t *sc, misc_polyparams_t *p)
{
    if (!p)
        return 0;
    if (!_lc3_supported(sc))
        return 8;
    p->reg_center_x = rd(sc, _center_x_name(sc));
    p->reg_center_y = rd(sc, _center_y_name(sc));
    return misc_Lc3RegsToOrigin(sc, p);
}

int misc_getLc3PolyRegisters(_mi_sensorControl_t *sc, misc_polyparams_t *p)
{
    if (!_lc3_supported(sc))
        return 8;
    if (p) {
        char name[64];
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i <= order(p); ++i)
                for (int j = 0; j <= order(p); ++j)
                    p->reg_coef[0][c][i][j] = rd(sc, _poly_reg_name(sc, name, c, i, j));
        readRadial(sc, p);
    }
    return enableBit(sc);
}

int misc_Lc3RegsToOrigin(_mi_sensorControl_t *sc, misc_polyparams_t *p)
{
    if (!p)
        return 0;
    int ox, oy;
    _get_center_offsets(sc, &ox, &oy);
    p->center[0] = {p->reg_center_x - ox, p->reg_center_y - oy};
    return 0;
}

int misc_Lc3OriginToRegs(_mi_sensorControl_t *sc, misc_polyparams_t *p)
{
    if (!p)
        return 0;
    int ox, oy;
    _get_center_offsets(sc, &ox, &oy);
    p->reg_center_x = p->center[0].x + ox;
    p->reg_center_y = p->center[0].y + oy;
    return 0;
}

int misc_Lc3RegsToMath(_mi_sensorControl_t *, misc_polyparams_t *p)
{
    if (!p)
        return 0;
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j)
                p->coef[0][c][i][j] = _float16ToFloat(static_cast<mi_u32>(p->reg_coef[0][c][i][j]) & 0xFFFF);
        p->apga[c] = _float16ToFloat(static_cast<mi_u32>(p->reg_apga[c]) & 0xFFFF);
        for (int s = 0; s < 3; ++s)
            p->apga_q14[s][c] = misc_Lc3Q14ToGain(static_cast<mi_u32>(p->reg_apga_q14[s][c]));
    }
    return 0;
}

// precision affects only the polynomial coefficients; the radial term is encoded with a fixed 16
// and the gain sets with their own Q14 codes.
int misc_Lc3MathToRegs(_mi_sensorControl_t *, misc_polyparams_t *p, int precision)
{
    if (!p)
        return 0;
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j)
                p->reg_coef[0][c][i][j] =
                    static_cast<int32_t>(_floatToFloat16(static_cast<float>(p->coef[0][c][i][j]), precision));
        p->reg_apga[c] = static_cast<int32_t>(_floatToFloat16(static_cast<float>(p->apga[c]), 16));
        for (int s = 0; s < 3; ++s)
            p->reg_apga_q14[s][c] = static_cast<int32_t>(misc_Lc3GainToQ14(p->apga_q14[s][c]));
    }
    return 0;
}

int misc_Lc3SnapToRegs(_mi_sensorControl_t *sc, misc_polyparams_t *p, int precision)
{
    misc_Lc3OriginToRegs(sc, p);
    misc_Lc3RegsToOrigin(sc, p);
    misc_Lc3MathToRegs(sc, p, precision);
    misc_Lc3RegsToMath(sc, p);
    return 0;
}
