// Write lists of the polynomial lens-shading set and the preset lines that
// change a held set.
#include "misc_lens2.h"
#include "misc_lens3.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_reglookup.h"
#include "misc_helpers.h"
#include "misc_parts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Coefficients and radial terms go green-red first; the L/M/R gains keep
// their own order.
const int kCoefOrder[4] = {1, 0, 2, 3};
const int kLmrOrder[4] = {1, 0, 3, 2};

// Appends register writes for fields of next that differ from current. A null current disables the
// comparison, so a field is written whenever its register has a name; an empty name is skipped in
// both methods.
struct PolyWriter {
    mi_regList_t *list;
    const misc_polyparams_t *next;
    const misc_polyparams_t *current;
    // field must be a member of *next itself, passed by reference: its address is turned into an
    // offset that finds the old code in current, and a copy would give a meaningless one.
    void put(const char *reg, const int32_t &field)
    {
        if (!reg[0])
            return;
        auto offset = reinterpret_cast<const char *>(&field) - reinterpret_cast<const char *>(next);
        if (current && *reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(current) + offset) == field)
            return;
        misc_AppendRegListWrite(list, reg, "", static_cast<mi_u32>(field), 1);
    }
    void always(const char *reg, mi_u32 value)
    {
        if (reg[0])
            misc_AppendRegListWrite(list, reg, "", value, 1);
    }
};

// The highest index to write is at least 4 and at most 8: an order of 2 gives 4, 6 gives 6 and 12
// gives 8. A low order therefore still covers the five-by-five block, subject to the comparison in
// put.
int count(const misc_polyparams_t *p)
{
    int k = p && p->order > 4 ? p->order : 4;
    return k > 8 ? 8 : k;
}

// A negative table selects the ordinary coefficient registers, 0 to 2 one of the tables. With
// indices up to 4 the loop order visits table entries in rising order: for i 0, green-red gives 0
// to 4, red 5 to 9, blue 10 to 14 and green-blue 15 to 19.
void writeCoefficients(_mi_sensorControl_t *sc, PolyWriter &w, int table)
{
    char name[64];
    int k = count(w.next);
    for (int i = 0; i <= k; ++i)
        for (int c : kCoefOrder)
            for (int j = 0; j <= k; ++j) {
                if (table < 0)
                    _poly_reg_name(sc, name, c, i, j);
                else
                    _autopga_var_name(sc, name, table, c, i, j);
                w.put(name, w.next->reg_coef[0][c][i][j]);
            }
}

void writeCentreAndRadial(_mi_sensorControl_t *sc, PolyWriter &w)
{
    w.put(_center_x_name(sc), w.next->reg_center_x);
    w.put(_center_y_name(sc), w.next->reg_center_y);
    if (!_has_apga(sc))
        return;
    char name[64];
    for (int c : kCoefOrder) {
        _apga_reg_name(sc, name, c);
        // Part 76 gets zero in its radial registers whatever the record holds, and without
        // comparison. On a part that also has gain sets, the presence of these registers is
        // checked before a write.
        if (misc_partId(sc->camera) == 76)
            w.always(name, 0);
        else if (!_has_apga_lmr(sc) || mi_ExistsRegister(sc->camera, name))
            w.put(name, w.next->reg_apga[c]);
    }
}

// set must be 0 to 2: the name builders clamp it, but it indexes reg_apga_q14 directly. The
// temperature has no field to compare with, so it is written each time, the gains only where they
// changed.
void writeLmr(_mi_sensorControl_t *sc, PolyWriter &w, int set, int temperature)
{
    char name[64];
    w.always(_apga_temp_name(sc, name, set), static_cast<mi_u32>(temperature));
    for (int c : kLmrOrder)
        w.put(_apga_q14_name(sc, name, set, c), w.next->reg_apga_q14[set][c]);
}

// Table and gain set share one index, so table A goes with the L set, CWF with M and D65 with R.
// The temperature is used only when the part has gain sets.
void writeTable(_mi_sensorControl_t *sc, PolyWriter &w, int table, int temperature)
{
    char name[64];
    writeCoefficients(sc, w, table);
    w.put(_autopga_center_x_name(sc, name, table), w.next->reg_center_x);
    w.put(_autopga_center_y_name(sc, name, table), w.next->reg_center_y);
    if (_has_apga_lmr(sc))
        writeLmr(sc, w, table, temperature);
}

void firmwareCommands(_mi_sensorControl_t *sc, PolyWriter &w, int selector)
{
    if (misc_partId(sc->camera) != 68)
        return;
    if (selector >= 5 && selector <= 7 && _has_autopga(sc)) {
        // Selectors 5, 6 and 7 give 0x153, 0x253 and 0x353. The object number goes into the list
        // before sequencerSetup_cmd.
        w.always("sequencerSetup_manualobj", static_cast<mi_u32>(0x53 + 0x100 * (selector - 4)));
        w.always("sequencerSetup_cmd", 255);
    } else if (selector == 10) {
        if (sc->sensor && sc->sensor->version == 1) {
            w.always("pgaSetup_mode", 1);
            w.always("sequencerSetup_manualobj", 0x152);
            w.always("sequencerSetup_cmd", 255);
        } else {
            w.always("PGAOUTPUT_CURZONE", 4);
        }
    }
}

} // namespace

// The caller supplies the old record, or null to have everything selected written. The result is 1
// even if no write was needed or the part lacks what the selector asks for; 0 means a required
// argument was null.
int misc_setLc3RegList(_mi_sensorControl_t *sc, misc_polyparams_t *next, misc_polyparams_t *current, int selector,
                       int temperature, mi_regList_t *list)
{
    if (!list || !sc || !sc->camera)
        return 0;
    bool needsNew = (selector >= 0 && selector <= 7);
    if (needsNew && !next)
        return 0;
    PolyWriter w{list, next, current};
    if (selector == 0)
        writeCoefficients(sc, w, -1);
    if (selector == 0 || selector == 1)
        writeCentreAndRadial(sc, w);
    if (selector >= 2 && selector <= 4 && _has_apga(sc) && _has_apga_lmr(sc))
        writeLmr(sc, w, selector - 2, temperature);
    if (selector >= 5 && selector <= 7 && _has_autopga(sc))
        writeTable(sc, w, selector - 5, temperature);
    // The commands go in after the table data, and part 68 skips the consolidation below, so its
    // list keeps that order.
    firmwareCommands(sc, w, selector);
    if (misc_partId(sc->camera) != 68)
        misc_ConsolidateRegList(sc->camera, list);
    return 1;
}

// Reads the present registers first so that unchanged fields stay out of the list. Unlike
// misc_setLc3RegList it needs a record for every selector, 10 included, and past the checks it
// returns 1 whatever the inner call returned.
int misc_setLc3Registers(_mi_sensorControl_t *sc, misc_polyparams_t *p, int selector, int temperature,
                         mi_regList_t *list)
{
    if (!p || !list || !_lc3_supported(sc))
        return 0;
    // The record takes over 60 KB, which is a lot for a stack. Zeroed memory also matters: codes
    // above order 4 are not read, so they compare against 0.
    auto *current = static_cast<misc_polyparams_t *>(calloc(1, sizeof(misc_polyparams_t)));
    if (!current)
        return 0;
    current->order = 4;
    misc_getLc3Registers(sc, current);
    misc_setLc3RegList(sc, p, current, selector, temperature, list);
    free(current);
    return 1;
}

namespace {

// Builds each name the sensor would use and compares, so a preset must follow this sensor's own
// naming style. Coefficients beyond the record's order are not found, and table coefficients and
// gain sets are not searched.
int32_t *polyField(_mi_sensorControl_t *sc, const char *name, misc_polyparams_t *p)
{
    if (!osal_stricmp(name, _center_x_name(sc)))
        return &p->reg_center_x;
    if (!osal_stricmp(name, _center_y_name(sc)))
        return &p->reg_center_y;
    char built[64];
    int k = p->order < 0 ? 0 : p->order > 8 ? 8 : p->order;
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i <= k; ++i)
            for (int j = 0; j <= k; ++j)
                if (!osal_stricmp(name, _poly_reg_name(sc, built, c, i, j)))
                    return &p->reg_coef[0][c][i][j];
        if (!osal_stricmp(name, _apga_reg_name(sc, built, c)))
            return &p->reg_apga[c];
    }
    return nullptr;
}

// Names are matched per colour: four whole-register values first, then eight zones with an X and a
// Y bitfield. SECOND_DERIV_ZONE_3_GREEN::Y leads to reg_second_deriv_y[1][3].
int32_t *curveField(const char *name, misc_pwq2params_t *q)
{
    static const char *const colour[4] = {"RED", "GREEN", "BLUE", "GREEN2"};
    char built[64];
    for (int c = 0; c < 4; ++c) {
        const struct {
            const char *format;
            int32_t *field;
        } whole[4] = {{"FX_%s", &q->reg_fx[c]}, {"FY_%s", &q->reg_fy[c]}, {"DF_DX_%s", &q->reg_df_dx[c]},
                      {"DF_DY_%s", &q->reg_df_dy[c]}};
        for (const auto &w : whole) {
            snprintf(built, sizeof built, w.format, colour[c]);
            if (!osal_stricmp(name, built))
                return w.field;
        }
        for (int z = 0; z < 8; ++z)
            for (int axis = 0; axis < 2; ++axis) {
                snprintf(built, sizeof built, "SECOND_DERIV_ZONE_%d_%s::%c", z, colour[c], axis ? 'Y' : 'X');
                if (!osal_stricmp(name, built))
                    return axis ? &q->reg_second_deriv_y[c][z] : &q->reg_second_deriv_x[c][z];
            }
    }
    return nullptr;
}

// Two families of names lead to the same fields, and their numbers differ by one:
// ZONE_BOUNDS_X4_X5::X4 is zone_x4, while ZONE_X4Y4::ZONE_X4 is zone_x3.
int32_t *zoneField(const char *name, misc_pwq2params_t *q)
{
    static const char *const bounds[2][7] = {
        {"ZONE_BOUNDS_X0_X3::X0", "ZONE_BOUNDS_X1_X2::X1", "ZONE_BOUNDS_X1_X2::X2", "CENTER_OFFSET::X",
         "ZONE_BOUNDS_X0_X3::X3", "ZONE_BOUNDS_X4_X5::X4", "ZONE_BOUNDS_X4_X5::X5"},
        {"ZONE_BOUNDS_Y0_Y3::Y0", "ZONE_BOUNDS_Y1_Y2::Y1", "ZONE_BOUNDS_Y1_Y2::Y2", "CENTER_OFFSET::Y",
         "ZONE_BOUNDS_Y0_Y3::Y3", "ZONE_BOUNDS_Y4_Y5::Y4", "ZONE_BOUNDS_Y4_Y5::Y5"}};
    static const char *const xy[2][7] = {
        {"ZONE_X1Y1::ZONE_X1", "ZONE_X2Y2::ZONE_X2", "ZONE_X3Y3::ZONE_X3", "ZONE_CXCY::ZONE_X_CENTER",
         "ZONE_X4Y4::ZONE_X4", "ZONE_X5Y5::ZONE_X5", "ZONE_X6Y6::ZONE_X6"},
        {"ZONE_X1Y1::ZONE_Y1", "ZONE_X2Y2::ZONE_Y2", "ZONE_X3Y3::ZONE_Y3", "ZONE_CXCY::ZONE_Y_CENTER",
         "ZONE_X4Y4::ZONE_Y4", "ZONE_X5Y5::ZONE_Y5", "ZONE_X6Y6::ZONE_Y6"}};
    int32_t *fields[2][7] = {
        {&q->zone_x0, &q->zone_x1, &q->zone_x2, &q->center_offset_x, &q->zone_x3, &q->zone_x4, &q->zone_x5},
        {&q->zone_y0, &q->zone_y1, &q->zone_y2, &q->center_offset_y, &q->zone_y3, &q->zone_y4, &q->zone_y5}};
    for (int a = 0; a < 2; ++a)
        for (int k = 0; k < 7; ++k)
            if (!osal_stricmp(name, bounds[a][k]) || !osal_stricmp(name, xy[a][k]))
                return fields[a][k];
    return nullptr;
}

int32_t *controlField(const char *name, misc_pwq2params_t *q)
{
    // The table is built anew on each call because it holds pointers into q.
    const struct {
        const char *name;
        int32_t *field;
    } table[] = {
        {"LENS_CORRECTION_CONTROL::X_DOUBLED", &q->x_doubled},
        {"LENS_CORRECTION_CONTROL::Y_DOUBLED", &q->y_doubled},
        {"LENS_CORRECTION_CONTROL::DIVISOR_DERIV_1_X", &q->divisor_deriv_1_x},
        {"LENS_CORRECTION_CONTROL::DIVISOR_DERIV_1_Y", &q->divisor_deriv_1_y},
        {"LENS_CORRECTION_CONTROL::SHIFT_COL", &q->shift_col},
        {"LENS_CORRECTION_CONTROL::SHIFT_ROW", &q->shift_row},
        {"X2_FACTORS::X_ZONES", &q->x_zones},
        {"X2_FACTORS::Y_ZONES", &q->y_zones},
        {"GLOBAL_OFFSET_FXY_FUNCTION", &q->reg_global_offset},
        {"LENS_CORRECTION_CONTROL::SIGN", &q->sign[0][0]},
        {"K_FACTOR_IN_K_FX_FY", &q->reg_k_factor[0][0]},
        {"LENS_CORRECTION_CONTROL::CORNER_2XFACTOR", &q->corner_2xfactor},
        {"LENS_CORRECTION_CONTROL::CORNER_4XFACTOR", &q->corner_4xfactor},
        {"LENS_CORRECTION_CONTROL::CORNER_FACTOR_EXP_X", &q->corner_factor_exp_x},
        {"LENS_CORRECTION_CONTROL::CORNER_FACTOR_EXP_Y", &q->corner_factor_exp_y},
        {"LENS_CORRECTION_CONTROL::AUTO_CORNER", &q->auto_corner},
        {"CORNER_FACTOR_CONTROL::ZERO_THRESHOLD", &q->reg_zero_threshold},
        {"CORNER_FACTOR_CONTROL::NEG_PEDESTAL", &q->neg_pedestal},
    };
    for (const auto &t : table)
        if (!osal_stricmp(name, t.name))
            return t.field;
    return nullptr;
}

int32_t *cornerField(const char *name, misc_pwq2params_t *q)
{
    static const char *const word[4] = {"R", "G1", "B", "G2"};
    static const char *const corner[4] = {"TL", "TR", "BL", "BR"};
    // CF numbers for TL, TR, BL and BR. For the TL corner of G1, both K_FACTOR_IN_K_FX_FY_G1_TL
    // and CF_34_G1::CF_3_G1 lead to reg_k_factor[1][0].
    static const int cf[4] = {3, 4, 1, 2};
    char built[64];
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) {
            snprintf(built, sizeof built, "K_FACTOR_IN_K_FX_FY_%s_%s", word[c], corner[k]);
            if (!osal_stricmp(name, built))
                return &q->reg_k_factor[c][k];
            snprintf(built, sizeof built, "CF_%s_%s::CF_%d_%s", k < 2 ? "34" : "12", word[c], cf[k], word[c]);
            if (!osal_stricmp(name, built))
                return &q->reg_k_factor[c][k];
        }
    return nullptr;
}

int32_t *pwq2Field(const char *name, misc_pwq2params_t *q)
{
    if (int32_t *f = curveField(name, q))
        return f;
    if (int32_t *f = zoneField(name, q))
        return f;
    if (int32_t *f = controlField(name, q))
        return f;
    return cornerField(name, q);
}

// Accepts key=register,value or key=register,bitfield,value; the count of parsed parts tells
// which. FIELD_WR=ZONE_X4Y4,ZONE_X4,0x20 yields four parts, the name ZONE_X4Y4::ZONE_X4 and the
// value 32, which ends in zone_x3. Each record given is searched separately, so one line can
// change both.
void takeFieldwr(_mi_sensorControl_t *sc, const char *line, misc_pwq2params_t *pwq2, misc_polyparams_t *poly)
{
    char key[256], a[256], b[256], c[256];
    int n = sscanf(line, "%255[^=] = %255[^,] , %255[^,] , %255s", key, a, b, c);
    if (n < 3)
        return;
    char name[520];
    const char *valueText = n >= 4 ? c : b;
    _strtrim(a);
    if (n >= 4)
        snprintf(name, sizeof name, "%s::%s", a, _strtrim(b));
    else
        snprintf(name, sizeof name, "%s", a);
    int value = 0;
    if (sscanf(valueText, "%i", &value) != 1)
        return;
    if (pwq2)
        if (int32_t *f = pwq2Field(name, pwq2))
            *f = value;
    if (poly)
        if (int32_t *f = polyField(sc, name, poly))
            *f = value;
}

// The numbers after the key, comma-separated, in C notation; -1 when one of
// them is not a number or there are more than `most`.
int argumentNumbers(const char *line, long long *out, int most)
{
    const char *p = strchr(line, '=');
    if (!p)
        return -1;
    int n = 0;
    for (++p;; ++p) {
        char *end = nullptr;
        long long v = strtoll(p, &end, 0);
        // end equals p when no digits follow, as after a trailing comma. Checking n before the
        // store keeps out from being overrun.
        if (end == p || n == most)
            return -1;
        out[n++] = v;
        while (osal_isspace(static_cast<unsigned char>(*end)))
            ++end;
        if (*end == 0)
            return n;
        if (*end != ',')
            return -1;
        p = end;
    }
}

// The register a REG or BITFIELD line addresses: its address space comes
// first when all `most` numbers are given, else it is 0.
_mi_reg_data_t *lineRegister(_mi_sensorControl_t *sc, const char *line, long long *n, int most, int &count)
{
    count = argumentNumbers(line, n, most);
    // This also catches the -1 of a malformed line. With most 3, two numbers mean address and
    // value, three mean space, address and value; the value is therefore n[count - 1] in either
    // form.
    if (count < most - 1)
        return nullptr;
    const bool spaced = count == most;
    return mi_FindRegisterAddr(sc->camera, static_cast<mi_u32>(n[spaced ? 1 : 0]),
                               spaced ? static_cast<mi_u32>(n[0]) : 0, MI_REG_ADDR);
}

void takeBitfieldValue(_mi_sensorControl_t *sc, const _mi_reg_data_t *reg, const char *bitfield, mi_u32 value,
                       misc_pwq2params_t *pwq2, misc_polyparams_t *poly)
{
    char produced[600];
    // Going through a text line reuses the parser and the name lookup of takeFieldwr, so a raw
    // address and a named line end in the same field.
    snprintf(produced, sizeof produced, "FIELD_WR=%s,%s,0x%X", reg->unique_desc, bitfield, value);
    takeFieldwr(sc, produced, pwq2, poly);
}

unsigned maskShift(mi_u32 mask)
{
    // Counts the zeros below the lowest set bit: 0xFF00 gives 8. The test of mask itself ends the
    // loop for a zero mask.
    unsigned shift = 0;
    while (mask && !(mask & 1u))
        mask >>= 1, ++shift;
    return shift;
}

// REG=[space,]address,value: the register's name, or each of its bitfields.
void takeReg(_mi_sensorControl_t *sc, const char *line, misc_pwq2params_t *pwq2, misc_polyparams_t *poly)
{
    long long n[3];
    int count = 0;
    const _mi_reg_data_t *reg = lineRegister(sc, line, n, 3, count);
    if (!reg)
        return;
    const mi_u32 value = static_cast<mi_u32>(n[count - 1]);
    // The lookups know K_FACTOR_IN_ registers by their bare name, without a bitfield part, so the
    // value goes in whole even when the register has bitfields.
    if (!reg->num_bitfields || !osal_strnicmp(reg->unique_desc, "K_FACTOR_IN_", 12)) {
        char produced[600];
        snprintf(produced, sizeof produced, "FIELD_WR=%s,%lld", reg->unique_desc, n[count - 1]);
        takeFieldwr(sc, produced, pwq2, poly);
        return;
    }
    for (mi_u32 i = 0; i < reg->num_bitfields; ++i) {
        const mi_bitfield_t &b = reg->bitfields[i];
        // A value of 0x1234 under the mask 0xFF00 gives 0x12; bitfields whose name no lookup knows
        // change nothing.
        takeBitfieldValue(sc, reg, b.name, (value & b.mask) >> maskShift(b.mask), pwq2, poly);
    }
}

// BITFIELD=[space,]address,mask,value: the bitfield with exactly that mask.
void takeBitfield(_mi_sensorControl_t *sc, const char *line, misc_pwq2params_t *pwq2, misc_polyparams_t *poly)
{
    long long n[4];
    int count = 0;
    const _mi_reg_data_t *reg = lineRegister(sc, line, n, 4, count);
    if (!reg)
        return;
    const mi_u32 mask = static_cast<mi_u32>(n[count - 2]);
    for (mi_u32 i = 0; i < reg->num_bitfields; ++i)
        if (reg->bitfields[i].mask == mask) {
            // The value is taken as already aligned to bit 0, so it is not shifted as in takeReg.
            takeBitfieldValue(sc, reg, reg->bitfields[i].name, static_cast<mi_u32>(n[count - 1]), pwq2, poly);
            return;
        }
}

} // namespace

void misc_LcIniCommand(_mi_sensorControl_t *sc, const char *line, misc_pwq2params_t *pwq2, misc_polyparams_t *poly)
{
    if (!sc || !sc->camera || !line)
        return;
    char text[256];
    // The cuts below work on a copy, and they come before the search for = so that one inside a
    // comment is not taken for the key's.
    snprintf(text, sizeof text, "%s", line);
    if (char *cut = strstr(text, "//"))
        *cut = 0;
    if (char *cut = strchr(text, ';'))
        *cut = 0;
    char key[128];
    const char *eq = strchr(text, '=');
    if (!eq || eq - text >= static_cast<long>(sizeof key))
        return;
    memcpy(key, text, static_cast<size_t>(eq - text));
    key[eq - text] = 0;
    _strtrim(key);
    if (!osal_stricmp(key, "field_wr"))
        takeFieldwr(sc, text, pwq2, poly);
    else if (!osal_stricmp(key, "reg"))
        takeReg(sc, text, pwq2, poly);
    else if (!osal_stricmp(key, "bitfield"))
        takeBitfield(sc, text, pwq2, poly);
}
