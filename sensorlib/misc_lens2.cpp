/*
 * Translates a zoned, piecewise-quadratic lens-shading set between register codes and real
 * numbers, and turns a changed record into a list of register writes. Reading fetches the knee
 * codes, then the curve codes, and finally derives the real values. Codes and values sit side by
 * side in one record, but only codes are compared and written, so edited knees or curve values
 * have to be encoded before a setter is called. Knees are encoded before curves, because the
 * overflow test for the curves walks along the knees. The part id decides register names, code
 * widths and scales throughout.
 */
#include "misc_lens2.h"

#include "devicelib/mi_reglookup.h"
#include "misc_helpers.h"
#include "misc_parts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Channel tables share one index order, with the second green at 3. Corners run top left, top
// right, bottom left, bottom right, and k_factor and reg_k_factor use the same order.
const char *const kColour[4] = {"RED", "GREEN", "BLUE", "GREEN2"};
const char *const kCornerWord[4] = {"R", "G1", "B", "G2"};
const char *const kCorner[4] = {"TL", "TR", "BL", "BR"};
const char *const kLcc = "LENS_CORRECTION_CONTROL";

// Flipping the sign bit and subtracting its weight extends the sign without branches: for 8 bits,
// 0xFE becomes 126 after the flip and -2 after subtracting 128. Bits above the given width are
// dropped first.
int sext(int v, int bits)
{
    int m = 1 << (bits - 1);
    v &= (1 << bits) - 1;
    return (v ^ m) - m;
}

// Halves round upwards, so 2.5 gives 3 and -2.5 gives -2. The limit of one thousand million is
// applied before the cast, because converting a double that does not fit an int is undefined.
int rnd(double v)
{
    double r = std::floor(v + 0.5);
    return r > 1e9 ? 1000000000 : r < -1e9 ? -1000000000 : static_cast<int>(r);
}

int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

int rd(_mi_sensorControl_t *sc, const char *reg, const char *bf = "")
{
    return static_cast<int>(_readRegister(sc->camera, reg, bf, 1));
}

mi_u32 part(_mi_sensorControl_t *sc)
{
    return misc_partId(sc->camera);
}

// Parts whose knees are coded as distances from the optical centre in steps of 4 pixels. Their
// vertical axis also has its own derivative scales and counts each step twice in the overflow
// test.
bool relativeZones(mi_u32 id)
{
    return misc_partIn(id, {16, 23, 26, 29, 37});
}

// A subset of the parts in misc_Lc2Absolute. They keep an X and a Y knee together in one ZONE_XnYn
// register and use 8-bit corner codes; the absolute parts 25 and 27 use the ZONE_BOUNDS names
// instead.
bool zoneXY(mi_u32 id)
{
    return misc_partIn(id, {22, 40, 73, 85});
}

bool signMagnitudeCorners(mi_u32 id)
{
    return misc_partIn(id, {23, 25, 27, 29, 37});
}

bool part23v2(_mi_sensorControl_t *sc)
{
    return part(sc) == 23 && sc->sensor && sc->sensor->version > 1;
}

// The register and bitfield of knee k (1..7) of an axis.
void kneeName(bool xy, int axis, int k, char *reg, char *bf)
{
    // Both buffers must hold 64 characters. Knees 0 and 8 are the frame edges and have no
    // register, so k must stay within 1 to 7.
    char a = axis ? 'Y' : 'X';
    if (xy) {
        if (k == 4) {
            snprintf(reg, 64, "ZONE_CXCY");
            snprintf(bf, 64, "ZONE_%c_CENTER", a);
        } else {
            // The centre has a register of its own and is left out of the numbering, so knee 5 is
            // found in ZONE_X4Y4.
            int n = k < 4 ? k : k - 1;
            snprintf(reg, 64, "ZONE_X%dY%d", n, n);
            snprintf(bf, 64, "ZONE_%c%d", a, n);
        }
        return;
    }
    // Two knees share each bounds register, and not always neighbours: 1 and 5 are both in X0_X3,
    // as digits 0 and 3. Knee 5 of the vertical axis therefore becomes ZONE_BOUNDS_Y0_Y3 with
    // bitfield Y3.
    static const char *const regs[8] = {"", "X0_X3", "X1_X2", "X1_X2", "", "X0_X3", "X4_X5", "X4_X5"};
    static const int digit[8] = {0, 0, 1, 2, 0, 3, 4, 5};
    if (k == 4) {
        snprintf(reg, 64, "CENTER_OFFSET");
        snprintf(bf, 64, "%c", a);
        return;
    }
    char pair[8];
    snprintf(pair, sizeof pair, "%s", regs[k]);
    if (axis)
        for (char &c : pair)
            if (c == 'X')
                c = 'Y';
    snprintf(reg, 64, "ZONE_BOUNDS_%s", pair);
    snprintf(bf, 64, "%c%d", a, digit[k]);
}

// The code field of knee k (1..7).
int32_t *kneeCode(misc_pwq2params_t *p, int axis, int k)
{
    int32_t *x[8] = {nullptr, &p->zone_x0, &p->zone_x1, &p->zone_x2, &p->center_offset_x,
                     &p->zone_x3, &p->zone_x4, &p->zone_x5};
    int32_t *y[8] = {nullptr, &p->zone_y0, &p->zone_y1, &p->zone_y2, &p->center_offset_y,
                     &p->zone_y3, &p->zone_y4, &p->zone_y5};
    return axis ? y[k] : x[k];
}

int fullSize(_mi_sensorControl_t *sc, int axis)
{
    // With a size of 0 the knees are all clamped to 0 and the overflow test has no steps to walk.
    if (!sc->sensor)
        return 0;
    return static_cast<int>(axis ? sc->sensor->full_height : sc->sensor->full_width);
}

// The scales of an axis: first-derivative G and second-derivative F.
void axisScales(mi_u32 id, int axis, double &g, double &f)
{
    bool narrow = axis == 1 && relativeZones(id);
    g = narrow ? 16384.0 : 32768.0;
    f = narrow ? 262144.0 : 1048576.0;
}

// One axis of a record with its scales: G and F of the derivatives and E,
// the doubling factor of the second derivatives.
struct AxisView {
    // The pointers lead into the record itself, so writing through a view changes the record. Only
    // the three scales are copies, taken when the view is made.
    double *start, *first, (*second)[8];
    int32_t *regStart, *regFirst, (*regSecond)[8];
    int32_t *mask, *divisor, *doubled;
    int32_t *knee;
    double g = 0, f = 0, e = 1;
};

AxisView axisView(misc_pwq2params_t *p, int axis, mi_u32 id)
{
    AxisView v = axis ? AxisView{p->fy, p->dfdy, p->d2fdy2, p->reg_fy, p->reg_df_dy, p->reg_second_deriv_y,
                                 &p->y_zones, &p->divisor_deriv_1_y, &p->y_doubled, p->knee_y}
                      : AxisView{p->fx, p->dfdx, p->d2fdx2, p->reg_fx, p->reg_df_dx, p->reg_second_deriv_x,
                                 &p->x_zones, &p->divisor_deriv_1_x, &p->x_doubled, p->knee_x};
    axisScales(id, axis, v.g, v.f);
    v.e = (*v.doubled & 1) + 1;
    return v;
}

double cornerValue(mi_u32 id, int code, int sign)
{
    // The same factor of -0.5 looks different per part: code 512 with a separate sign of 1 on part
    // 16, 0x780 in two's complement on part 26, 0xC0 on the zoneXY parts and 0x600 on the rest.
    if (id == 16)
        return (sign ? -1.0 : 1.0) * (code & 0x3FF) / 1024.0;
    if (id == 26)
        return sext(code, 11) / 256.0;
    if (zoneXY(id))
        return ((code & 0x80) ? -1.0 : 1.0) * (code & 0x7F) / 128.0;
    return ((code & 0x400) ? -1.0 : 1.0) * (code & 0x3FF) / 1024.0;
}

int cornerCode(mi_u32 id, double k, int32_t *sign)
{
    // Only part 16 keeps its sign outside the code, so *sign is left untouched for the others.
    // Magnitudes saturate just below 1, for example at 1023/1024.
    if (id == 16) {
        *sign = k < 0 ? 1 : 0;
        return std::min(rnd(1024 * std::fabs(k)), 1023);
    }
    if (id == 26)
        return clampi(rnd(256 * k), -1024, 1023) & 0x7FF;
    // Parts 25 and 27 are rounded to 7 bits of magnitude, then shifted by 3 into the 11-bit form
    // that cornerValue reads: 0.5 gives 64, stored as 512, and the sign moves from 0x80 to 0x400.
    if (zoneXY(id) || id == 25 || id == 27) {
        int c = std::min(rnd(128 * std::fabs(k)), 127) + (k < 0 ? 0x80 : 0);
        return zoneXY(id) ? c : c << 3;
    }
    return std::min(rnd(1024 * std::fabs(k)), 1023) + (k < 0 ? 0x400 : 0);
}

// Rounds up to the next power of two and stops at 3: a factor of 3 gives exponent 2, which decodes
// to 4.
int exponentOf(double factor)
{
    return factor <= 1 ? 0 : factor <= 2 ? 1 : factor <= 4 ? 2 : 3;
}

int enableBit(_mi_sensorControl_t *sc)
{
    mi_u32 id = part(sc);
    if (id == 26)
        return rd(sc, "COLORPIPE_CONTROL", "LENS_CORRECTION_ENABLE") ? 1 : 0;
    if (id == 25 || id == 27)
        return rd(sc, "LENS_CORRECTION", "ENABLE") ? 1 : 0;
    if (zoneXY(id))
        return rd(sc, kLcc, "ENABLE") ? 1 : 0;
    return rd(sc, "COLOR_PIPELINE_CONTROL", "LENS_SHADING") ? 1 : 0;
}

void readZoneMasks(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    // Some parts offer the mask as one field per axis, others as eight single bits. Either way bit
    // z belongs to zone z, so doubled zones 0 and 3 give 9.
    if (mi_ExistsBitfield(sc->camera, "X2_FACTORS", "X_ZONES")) {
        p->x_zones = rd(sc, "X2_FACTORS", "X_ZONES");
        p->y_zones = rd(sc, "X2_FACTORS", "Y_ZONES");
        return;
    }
    for (int axis = 0; axis < 2; ++axis) {
        int mask = 0;
        for (int z = 0; z < 8; ++z) {
            char bf[32];
            snprintf(bf, sizeof bf, "FII_EXPT_%c_ZONE%d", axis ? 'Y' : 'X', z);
            mask += (rd(sc, "X2_FACTORS", bf) & 1) << z;
        }
        (axis ? p->y_zones : p->x_zones) = mask;
    }
}

void readChannelCurves(_mi_sensorControl_t *sc, misc_pwq2params_t *p, int c)
{
    char name[64];
    const char *word = kColour[c];
    snprintf(name, sizeof name, "FX_%s", word), p->reg_fx[c] = rd(sc, name);
    snprintf(name, sizeof name, "FY_%s", word), p->reg_fy[c] = rd(sc, name);
    snprintf(name, sizeof name, "DF_DX_%s", word), p->reg_df_dx[c] = rd(sc, name);
    snprintf(name, sizeof name, "DF_DY_%s", word), p->reg_df_dy[c] = rd(sc, name);
    for (int z = 0; z < 8; ++z) {
        snprintf(name, sizeof name, "SECOND_DERIV_ZONE_%d_%s", z, word);
        p->reg_second_deriv_x[c][z] = rd(sc, name, "X");
        p->reg_second_deriv_y[c][z] = rd(sc, name, "Y");
    }
}

void readExponents(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    p->corner_factor_exp_x = rd(sc, kLcc, "CORNER_FACTOR_EXP_X");
    p->corner_factor_exp_y = rd(sc, kLcc, "CORNER_FACTOR_EXP_Y");
    p->reg_zero_threshold = rd(sc, "CORNER_FACTOR_CONTROL", "ZERO_THRESHOLD");
    p->neg_pedestal = rd(sc, "CORNER_FACTOR_CONTROL", "NEG_PEDESTAL");
    p->auto_corner = rd(sc, kLcc, "AUTO_CORNER");
}

// The register and bitfield of corner k of channel c.
void cornerName(mi_u32 id, int c, int k, char *reg, char *bf)
{
    const char *w = kCornerWord[c];
    // An empty bitfield name is kept for the parts whose corner fills a register by itself; the
    // zoneXY branch overwrites it.
    bf[0] = 0;
    if (id == 26)
        snprintf(reg, 64, "LENS_K_FACTOR_%s_Q%d", w, k);
    else if (zoneXY(id)) {
        // The top corners are in the "34" register and the bottom ones in "12", so corner 0 (top
        // left) maps to field 3 and corner 2 (bottom left) to field 1.
        static const int field[4] = {3, 4, 1, 2};
        snprintf(reg, 64, "CF_%s_%s", k < 2 ? "34" : "12", w);
        snprintf(bf, 64, "CF_%d_%s", field[k], w);
    } else
        snprintf(reg, 64, "K_FACTOR_IN_K_FX_FY_%s_%s", w, kCorner[k]);
}

void readCorners(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    mi_u32 id = part(sc);
    if (zoneXY(id))
        readExponents(sc, p);
    // This part has a single factor and sign for the whole chip. Copying them to all 16 places
    // lets the decoding loop treat it like the others.
    if (id == 16) {
        int s = rd(sc, kLcc, "SIGN"), k = rd(sc, "K_FACTOR_IN_K_FX_FY");
        for (int c = 0; c < 4; ++c)
            for (int q = 0; q < 4; ++q)
                p->sign[c][q] = s, p->reg_k_factor[c][q] = k;
    } else if (id == 26 || zoneXY(id) || signMagnitudeCorners(id)) {
        for (int c = 0; c < 4; ++c)
            for (int q = 0; q < 4; ++q) {
                char reg[64], bf[64];
                cornerName(id, c, q, reg, bf);
                p->reg_k_factor[c][q] = rd(sc, reg, bf);
            }
    }
    // With the zoneXY test above, this covers exactly the parts of misc_Lc2Absolute, for which
    // writeControls writes the same five fields.
    if (id == 25 || id == 27)
        readExponents(sc, p);
    if (part23v2(sc)) {
        p->corner_2xfactor = rd(sc, kLcc, "CORNER_2XFACTOR");
        p->corner_4xfactor = rd(sc, kLcc, "CORNER_4XFACTOR");
    }
}

} // namespace

bool misc_Lc2Absolute(mi_u32 id)
{
    return misc_partIn(id, {22, 25, 27, 40, 73, 85});
}

bool misc_Lc2Supported(_mi_sensorControl_t *sc)
{
    if (!sc || !sc->camera)
        return false;
    mi_u32 id = part(sc);
    if (misc_partIn(id, {16, 23, 26, 27, 29, 37, 40, 73, 85}))
        return true;
    // Parts 22 and 25 qualify only from sensor version 7 on, and not at all without a sensor
    // record. misc_getLc2Zones tests the part id alone and so also serves their earlier versions.
    return (id == 22 || id == 25) && sc->sensor && sc->sensor->version > 6;
}

int misc_getLc2Registers(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    if (!misc_Lc2Supported(sc))
        return 8;
    if (!p)
        return misc_getLc2CurveRegisters(sc, nullptr);
    // The conversion to real numbers must come last, since it works on the codes that the curve
    // read has just stored.
    misc_getLc2Zones(sc, p);
    int enabled = misc_getLc2CurveRegisters(sc, p);
    misc_Lc2RegsToMath(sc, p);
    return enabled;
}

int misc_getLc2Zones(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    if (!p || !sc || !sc->camera)
        return 0;
    mi_u32 id = part(sc);
    if (!relativeZones(id) && !misc_Lc2Absolute(id))
        return 8;
    for (int axis = 0; axis < 2; ++axis)
        for (int k = 1; k < 8; ++k) {
            char reg[64], bf[64];
            kneeName(zoneXY(id), axis, k, reg, bf);
            *kneeCode(p, axis, k) = rd(sc, reg, bf);
        }
    return misc_Lc2RegsToZones(sc, p);
}

int misc_Lc2RegsToZones(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    if (!p || !sc || !sc->camera)
        return 0;
    bool absolute = misc_Lc2Absolute(part(sc));
    for (int axis = 0; axis < 2; ++axis) {
        int size = fullSize(sc, axis);
        int32_t *knee = axis ? p->knee_y : p->knee_x;
        // The centre code is signed. With a width of 2048 and code 0xFE (-2) the centre is 1024 -
        // 8 = 1016; a code of 50 then puts knee 3 at 816 and knee 5 at 1216.
        int c = size / 2 + 4 * sext(*kneeCode(p, axis, 4), 8);
        for (int k = 1; k < 8; ++k) {
            int code = *kneeCode(p, axis, k);
            if (absolute)
                knee[k] = code * 32;
            else
                knee[k] = k == 4 ? c : k < 4 ? c - 4 * code : c + 4 * code;
        }
        knee[0] = 0;
        knee[8] = size;
        // Codes can point outside the frame, as a distance may reach 4 * 255 = 1020 pixels, so the
        // knees are brought back into 0 to size.
        for (int k = 0; k < 9; ++k)
            knee[k] = clampi(knee[k], 0, size);
    }
    return 0;
}

int misc_getLc2CurveRegisters(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    if (!misc_Lc2Supported(sc))
        return 8;
    if (!p)
        return enableBit(sc);
    p->x_doubled = rd(sc, kLcc, "X_DOUBLED");
    p->y_doubled = rd(sc, kLcc, "Y_DOUBLED");
    p->divisor_deriv_1_x = rd(sc, kLcc, "DIVISOR_DERIV_1_X");
    p->divisor_deriv_1_y = rd(sc, kLcc, "DIVISOR_DERIV_1_Y");
    for (int c = 0; c < 3; ++c)
        readChannelCurves(sc, p, c);
    p->reg_global_offset = rd(sc, "GLOBAL_OFFSET_FXY_FUNCTION");
    readZoneMasks(sc, p);
    // Cleared before readCorners, which fills in what the part really has. Zero is the neutral
    // value for the exponents and factor bits: misc_Lc2RegsToMath then arrives at a corner factor
    // of 1.
    p->corner_factor_exp_x = p->corner_factor_exp_y = p->corner_2xfactor = p->corner_4xfactor = 0;
    p->reg_zero_threshold = p->neg_pedestal = p->auto_corner = p->shift_col = p->shift_row = 0;
    if (mi_ExistsBitfield(sc->camera, kLcc, "SHIFT_COL")) {
        p->shift_col = rd(sc, kLcc, "SHIFT_COL");
        p->shift_row = rd(sc, kLcc, "SHIFT_ROW");
    }
    if (mi_ExistsRegister(sc->camera, "FX_GREEN2")) {
        readChannelCurves(sc, p, 3);
    } else {
        // Without a second green, its curve is zeroed so that old contents of the record cannot
        // influence the maxima that are taken over all four channels when encoding.
        p->reg_fx[3] = p->reg_fy[3] = p->reg_df_dx[3] = p->reg_df_dy[3] = 0;
        for (int z = 0; z < 8; ++z)
            p->reg_second_deriv_x[3][z] = p->reg_second_deriv_y[3][z] = 0;
    }
    readCorners(sc, p);
    return enableBit(sc);
}

int misc_Lc2RegsToMath(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    if (!p || !sc || !sc->camera)
        return 0;
    mi_u32 id = part(sc);
    for (int axis = 0; axis < 2; ++axis) {
        AxisView v = axisView(p, axis, id);
        // The divisor is an exponent shared by both derivatives of the axis; a larger one means
        // finer steps and a smaller range.
        double scale = std::ldexp(1.0, *v.divisor);
        for (int c = 0; c < 4; ++c) {
            v.start[c] = (v.regStart[c] & 0xFFF) / 512.0;
            v.first[c] = sext(v.regFirst[c], 12) / scale / v.g;
            for (int z = 0; z < 8; ++z) {
                // A set mask bit doubles the zone's codes for all channels. Code 64 with the bit
                // set, divisor 3, no axis doubling and an F of 1048576 gives 64 * 2 / 8 / 1048576,
                // or 2 to the power of -16.
                int m = (*v.mask >> z) & 1 ? 2 : 1;
                v.second[c][z] = sext(v.regSecond[c][z], 8) * m * v.e / scale / v.f;
            }
        }
    }
    int off = sext(p->reg_global_offset, 8);
    // The two families differ in sign and zero point: an offset of 0.5 is code 48 on absolute
    // parts and 0xF0 (-16) on the others.
    p->global_offset = misc_Lc2Absolute(id) ? off / 32.0 - 1 : -off / 32.0;
    p->zero_threshold = (p->reg_zero_threshold & 0xFF) / 8192.0;
    for (int c = 0; c < 4; ++c)
        for (int q = 0; q < 4; ++q)
            p->k_factor[c][q] = cornerValue(id, p->reg_k_factor[c][q], p->sign[c][q]);
    p->corner_factor_y = std::ldexp(1.0, p->corner_factor_exp_y);
    // The two factor bits act as extra exponent steps of 1 and 2. A part without them has zeros
    // here, so one formula serves both kinds.
    p->corner_factor_x = std::ldexp(1.0, p->corner_factor_exp_x + p->corner_2xfactor + 2 * p->corner_4xfactor);
    p->corner_offset = 0.0;
    return 0;
}

int misc_Lc2ZonesToRegs(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    if (!p || !sc || !sc->camera)
        return 0;
    mi_u32 id = part(sc);
    if (!relativeZones(id) && !misc_Lc2Absolute(id))
        return 8;
    int s = misc_Lc2Absolute(id) ? 32 : 4;
    for (int axis = 0; axis < 2; ++axis) {
        int size = fullSize(sc, axis);
        int32_t *knee = axis ? p->knee_y : p->knee_x;
        knee[0] = 0;
        knee[8] = size;
        // Rounds to the nearest multiple of s, which must be a power of two for the mask to work:
        // 1018 becomes 1020 in steps of 4 and 1024 in steps of 32. The last knee is rounded too,
        // so a size of 1000 turns into 992 until misc_Lc2RegsToZones restores it.
        for (int k = 0; k < 9; ++k)
            knee[k] = (clampi(knee[k], 0, size) + s / 2) & ~(s - 1);
        for (int k = 1; k < 8; ++k) {
            int32_t *code = kneeCode(p, axis, k);
            if (s == 32)
                *code = knee[k] / 32;
            else if (k == 4) // the 8-bit codes reach 512 before to 508 after the middle
                *code = clampi((knee[4] - size / 2) / 4, -128, 127) & 0xFF;
            else
                *code = clampi((k < 4 ? knee[4] - knee[k] : knee[k] - knee[4]) / 4, 0, 255);
        }
    }
    return 0;
}

namespace {

void quantiseAxis(AxisView &v, int n)
{
    double g = v.g, f = v.f, e = v.e;
    double scale = std::ldexp(1.0, n);
    *v.divisor = n;
    *v.mask = 0;
    // The mask has to be complete before codes are made. One bit serves four channels, so the
    // largest value decides: if it would need code 200, the bit is set and 100 is stored, and the
    // other channels of that zone take the coarser step as well.
    for (int z = 0; z < 8; ++z) {
        double most = 0;
        for (int c = 0; c < 4; ++c)
            most = std::max(most, std::fabs(v.second[c][z]));
        if (most / e * f * scale > 127)
            *v.mask |= 1 << z;
    }
    for (int c = 0; c < 4; ++c) {
        v.regStart[c] = clampi(rnd(512 * v.start[c]), 0, 4095);
        v.regFirst[c] = clampi(rnd(g * v.first[c] * scale), -2048, 2047) & 0xFFF;
        for (int z = 0; z < 8; ++z) {
            int m = (*v.mask >> z) & 1 ? 2 : 1;
            v.regSecond[c][z] = clampi(rnd(v.second[c][z] / m / e * scale * f), -128, 127) & 0xFF;
        }
    }
}

// The hardware accumulates the second derivatives along the axis; a sum that
// leaves its 17-bit range would wrap on the chip.
bool axisOverflows(const AxisView &v, int size, int repeat)
{
    for (int c = 0; c < 4; ++c) {
        // The sum starts at 32 times the first-derivative code. With 2047 that is 65504, so a
        // second derivative of 32 already reaches 65536 at the first step and counts as an
        // overflow.
        long acc = sext(v.regFirst[c], 12) * 32L;
        int zone = 0;
        long d = sext(v.regSecond[c][0], 8) * ((*v.mask & 1) ? 2 : 1);
        for (int p = 0; p < size; ++p) {
            // Moves on by at most one zone per step and expects ascending knees. Where two knees
            // coincide, the zone between them still contributes one step.
            if (zone < 7 && p >= v.knee[zone + 1]) {
                ++zone;
                d = sext(v.regSecond[c][zone], 8) * ((*v.mask >> zone) & 1 ? 2 : 1);
            }
            acc += d * repeat;
            if (acc < -65535 || acc > 65535)
                return true;
        }
    }
    return false;
}

int chooseDivisor(const AxisView &v)
{
    double g = v.g, f = v.f, e = v.e;
    double u = 0, t = 0;
    for (int c = 0; c < 4; ++c) {
        u = std::max(u, std::fabs(g * v.first[c]));
        for (int z = 0; z < 8; ++z)
            t = std::max(t, std::fabs(f * v.second[c][z]));
    }
    // Tries the finest divisor first. The limit of 254 is twice 127, because quantiseAxis can
    // still halve a zone's codes through the mask. If the largest first derivative is 100 in units
    // of G, 1600 fits at n = 4 but 3200 at n = 5 does not. The fallback 0 is not tested; codes
    // beyond the range are clamped later.
    for (int n = 7; n >= 1; --n)
        if (std::ldexp(u, n) <= 2047 && std::ldexp(t, n) / e <= 254)
            return n;
    return 0;
}

void encodeCorners(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    mi_u32 id = part(sc);
    if (part23v2(sc)) {
        int most = 0;
        // Picks the smallest common factor of 1, 2 or 4 that lets the largest product fit 10 bits,
        // and rescales the record so the products stay the same. A factor of 0.3 with a common 4
        // makes 1.2, or 1229 in 1024ths, so the common factor becomes 2 and the stored one 0.6.
        for (auto &row : p->k_factor)
            for (double k : row)
                most = std::max(most, rnd(std::fabs(k * p->corner_factor_x) * 1024));
        double d = most > 2046 ? 4 : most > 1023 ? 2 : 1;
        for (auto &row : p->k_factor)
            for (double &k : row)
                k *= p->corner_factor_x / d;
        p->corner_factor_x = d;
        p->corner_factor_y = 1.0;
    }
    bool absolute = misc_Lc2Absolute(id);
    p->corner_factor_exp_x = absolute ? exponentOf(p->corner_factor_x) : 0;
    p->corner_factor_exp_y = absolute ? exponentOf(p->corner_factor_y) : 0;
    p->corner_2xfactor = p->corner_4xfactor = 0;
    if (part23v2(sc)) {
        if (p->corner_factor_x > 2)
            p->corner_4xfactor = 1;
        else if (p->corner_factor_x > 1)
            p->corner_2xfactor = 1;
    }
    // Comes after the rescaling above, so that the codes match the common factor just chosen.
    for (int c = 0; c < 4; ++c)
        for (int q = 0; q < 4; ++q)
            p->reg_k_factor[c][q] = cornerCode(id, p->k_factor[c][q], &p->sign[c][q]);
}

} // namespace

int misc_Lc2MathToRegs(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    if (!p || !sc || !sc->camera)
        return 0;
    mi_u32 id = part(sc);
    for (int axis = 0; axis < 2; ++axis) {
        AxisView v = axisView(p, axis, id);
        int repeat = axis == 1 && relativeZones(id) ? 2 : 1;
        // Each lower divisor halves the codes, and with them the accumulated sum, until the curve
        // no longer overflows; at 0 the result is taken as it is. The test reads the knees, which
        // must therefore be in place before this call.
        for (int n = chooseDivisor(v);; --n) {
            quantiseAxis(v, n);
            if (n == 0 || !axisOverflows(v, fullSize(sc, axis), repeat))
                break;
        }
    }
    int off = misc_Lc2Absolute(id) ? rnd(32 * p->global_offset) + 32 : rnd(-32 * p->global_offset);
    p->reg_global_offset = clampi(off, -128, 127) & 0xFF;
    p->reg_zero_threshold = clampi(rnd(8192 * p->zero_threshold), 0, 255);
    encodeCorners(sc, p);
    return 0;
}

int misc_Lc2SnapToRegs(_mi_sensorControl_t *sc, misc_pwq2params_t *p)
{
    // Knees go first because the curve encoding depends on them. Decoding afterwards leaves the
    // record with the rounded values the registers can express, so a caller sees the real effect
    // of its settings.
    misc_Lc2ZonesToRegs(sc, p);
    misc_Lc2RegsToZones(sc, p);
    if (p)
        misc_Lc2MathToRegs(sc, p);
    misc_Lc2RegsToMath(sc, p);
    return 0;
}

namespace {

struct Writer {
    mi_regList_t *list;
    const misc_pwq2params_t *next;
    const misc_pwq2params_t *current;
    // The same field of the current record, at the same offset.
    void put(const char *reg, const char *bf, const int32_t &field)
    {
        // Finds the matching field in the other record by its byte distance from the start of
        // *next. The argument must therefore be a member of *next itself; a local copy would give
        // a meaningless distance. Without a current record each field is appended.
        auto offset = reinterpret_cast<const char *>(&field) - reinterpret_cast<const char *>(next);
        if (current && *reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(current) + offset) == field)
            return;
        misc_AppendRegListWrite(list, reg, bf, static_cast<mi_u32>(field), 1);
    }
};

void writeChannel(Writer &w, mi_u32 id, int c)
{
    const misc_pwq2params_t *n = w.next;
    char name[64], bf[64];
    const char *word = kColour[c];
    snprintf(name, sizeof name, "FX_%s", word), w.put(name, "", n->reg_fx[c]);
    snprintf(name, sizeof name, "FY_%s", word), w.put(name, "", n->reg_fy[c]);
    snprintf(name, sizeof name, "DF_DX_%s", word), w.put(name, "", n->reg_df_dx[c]);
    snprintf(name, sizeof name, "DF_DY_%s", word), w.put(name, "", n->reg_df_dy[c]);
    for (int z = 0; z < 8; ++z) {
        snprintf(name, sizeof name, "SECOND_DERIV_ZONE_%d_%s", z, word);
        w.put(name, "X", n->reg_second_deriv_x[c][z]);
        w.put(name, "Y", n->reg_second_deriv_y[c][z]);
    }
    // Part 16 stops here because its single corner factor belongs to the chip and is written once
    // in writeControls.
    if (id == 16 || !(id == 26 || zoneXY(id) || signMagnitudeCorners(id)))
        return;
    for (int q = 0; q < 4; ++q) {
        cornerName(id, c, q, name, bf);
        w.put(name, bf, n->reg_k_factor[c][q]);
    }
}

void writeControls(Writer &w, _mi_sensorControl_t *sc, mi_u32 id)
{
    const misc_pwq2params_t *n = w.next;
    if (id == 16) {
        // The first entry stands for all 16; the others do not reach the chip on this part.
        w.put(kLcc, "SIGN", n->sign[0][0]);
        w.put("K_FACTOR_IN_K_FX_FY", "", n->reg_k_factor[0][0]);
    }
    w.put("GLOBAL_OFFSET_FXY_FUNCTION", "", n->reg_global_offset);
    w.put(kLcc, "X_DOUBLED", n->x_doubled);
    w.put(kLcc, "Y_DOUBLED", n->y_doubled);
    w.put(kLcc, "DIVISOR_DERIV_1_X", n->divisor_deriv_1_x);
    w.put(kLcc, "DIVISOR_DERIV_1_Y", n->divisor_deriv_1_y);
    w.put(kLcc, "SHIFT_COL", n->shift_col);
    w.put(kLcc, "SHIFT_ROW", n->shift_row);
    w.put("X2_FACTORS", "X_ZONES", n->x_zones);
    w.put("X2_FACTORS", "Y_ZONES", n->y_zones);
    if (misc_Lc2Absolute(id)) {
        w.put(kLcc, "CORNER_FACTOR_EXP_X", n->corner_factor_exp_x);
        w.put(kLcc, "CORNER_FACTOR_EXP_Y", n->corner_factor_exp_y);
        w.put("CORNER_FACTOR_CONTROL", "ZERO_THRESHOLD", n->reg_zero_threshold);
        w.put("CORNER_FACTOR_CONTROL", "NEG_PEDESTAL", n->neg_pedestal);
        w.put(kLcc, "AUTO_CORNER", n->auto_corner);
    } else if (part23v2(sc)) {
        w.put(kLcc, "CORNER_2XFACTOR", n->corner_2xfactor);
        w.put(kLcc, "CORNER_4XFACTOR", n->corner_4xfactor);
    }
}

void writeZones(Writer &w, mi_u32 id)
{
    // The bound registers in the order the chip latches them.
    static const int boundsOrder[7] = {2, 3, 1, 5, 6, 7, 4};
    static const int xyOrder[7] = {1, 2, 3, 5, 6, 7, 4};
    // Both orders keep knees of one register together: in the bounds order 2 and 3 share X1_X2, 1
    // and 5 share X0_X3, and 6 and 7 share X4_X5.
    const int *order = zoneXY(id) ? xyOrder : boundsOrder;
    // kneeCode wants a non-const record, but the field is merely read. The pointer still leads
    // into *next, as Writer::put requires.
    misc_pwq2params_t *n = const_cast<misc_pwq2params_t *>(w.next);
    for (int step = 0; step < 14; ++step) {
        // centres last: x knees, y knees, then the centre pair
        int axis = step < 6 ? 0 : step < 12 ? 1 : step - 12;
        // Steps 0 to 5 and 6 to 11 walk the first six entries of the order; steps 12 and 13 are
        // the horizontal and vertical centre.
        int k = step < 12 ? order[step % 6] : 4;
        char reg[64], bf[64];
        kneeName(zoneXY(id), axis, k, reg, bf);
        w.put(reg, bf, *kneeCode(n, axis, k));
    }
}

} // namespace

int misc_setLc2RegList(_mi_sensorControl_t *sc, misc_pwq2params_t *next, misc_pwq2params_t *current,
                       mi_regList_t *list)
{
    if (!list || !next || !sc || !sc->camera)
        return 0;
    if (current) {
        // Changes the caller's record: the axis doubling follows the current set, so put finds
        // both bits equal and appends no write for them.
        next->x_doubled = current->x_doubled;
        next->y_doubled = current->y_doubled;
    }
    mi_u32 id = part(sc);
    Writer w{list, next, current};
    // The second green is sent ahead of blue, and part 16 has no writes for it.
    for (int c : {0, 1, 3, 2})
        if (!(c == 3 && id == 16))
            writeChannel(w, id, c);
    writeControls(w, sc, id);
    writeZones(w, id);
    misc_ConsolidateRegList(sc->camera, list);
    return 1;
}

int misc_setLc2Registers(_mi_sensorControl_t *sc, misc_pwq2params_t *p, mi_regList_t *list)
{
    if (!p || !list || !misc_Lc2Supported(sc))
        return 0;
    // Starts zeroed because the read stores corner signs for part 16 alone, while the decoding
    // passes them on for every part.
    misc_pwq2params_t current{};
    misc_getLc2Registers(sc, &current);
    misc_setLc2RegList(sc, p, &current, list);
    return 1;
}
