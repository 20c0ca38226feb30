/*
 * Turns gains into register codes and back for two models, the colour gains and the global gain,
 * and splits a total gain between them. Each conversion builds a Model afresh from the record,
 * which takes either the user's table or the sensor family's functions; a gain becomes a step and
 * the step a code. misc_setAdjGainRegisters picks gains the ladders can reach and passes them to
 * misc_setGainValues, which appends the global write to the caller's list ahead of the colour
 * writes. User tables are kept sorted by gain, since selecting one takes the record's range from
 * its first and last row.
 */
#include "misc_gain.h"

#include "misc_gain_families.h"
#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_parts.h"
#include "misc_regcontrol.h"
#include "misc_shared.h"

#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// One of the two gain models: its user table, its family functions and the
// record's range for its gains.
struct Model {
    bool table;
    // Borrowed from the record, and _gainTableAddRow may move them, so a Model is built for one
    // conversion and not kept.
    const misc_gainTableRow_t *rows;
    int32_t count;
    int32_t (*stepToReg)(_mi_sensorControl_t *, int32_t);
    int32_t (*valueToStep)(_mi_sensorControl_t *, double);
    double (*regToValue)(_mi_sensorControl_t *, mi_u32);
    double lo, hi;
};

// A table stands in for the formulas only while it is selected and has rows.
Model colour_model(const _mi_sensorControl_t *r)
{
    const misc_gain_functions_t &f = r->gain_functions;
    return {r->gain_table_select == 1 && r->gain_table_count > 0,
            r->gain_table_rows,
            r->gain_table_count,
            f.stepToReg,
            f.valueToStep,
            f.regToValue,
            r->min_gain,
            r->max_gain};
}

Model global_model(const _mi_sensorControl_t *r)
{
    const misc_gain_functions_t &f = r->gain_functions;
    return {r->global_table_select == 1 && r->global_table_count > 0,
            r->global_table_rows,
            r->global_table_count,
            f.globalStepToReg,
            f.globalValueToStep,
            f.globalRegToValue,
            r->min_global_gain,
            r->max_global_gain};
}

// Every gain that becomes a register code passes here, from the gain writers
// as from the sensors' own still gains, and a gain can be anything a user
// typed or a script passed. Above the record's range it takes the top; below
// it, or when it is no gain at all (not a number, zero, negative), the
// bottom: never a code past the ladder's end or one of 0x.
double on_ladder(double gain, const Model &m)
{
    // Written as a negated test because a comparison with a NaN is false, which sends it to the
    // bottom too. With a range of 1 to 16, 0.5 gives 1 and 20 gives 16.
    if (!(gain > m.lo))
        return m.lo;
    return gain < m.hi ? gain : std::max(m.lo, m.hi);
}

int32_t value_step(_mi_sensorControl_t *r, const Model &m, double gain)
{
    gain = on_ladder(gain, m);
    if (m.table)
        return _gainTableValue(m.rows, m.count, gain);
    return m.valueToStep ? m.valueToStep(r, gain) : 0;
}

int32_t step_reg(_mi_sensorControl_t *r, const Model &m, int32_t step)
{
    if (m.table)
        return _gainTableCode(m.rows, m.count, step);
    return m.stepToReg ? m.stepToReg(r, step) : 0;
}

double reg_value(_mi_sensorControl_t *r, const Model &m, int32_t code)
{
    if (m.table)
        return _gainTableReg(m.rows, m.count, code);
    return m.regToValue ? m.regToValue(r, static_cast<mi_u32>(code)) : 1.0;
}

} // namespace

// ---- conversions --------------------------------------------------------------

int32_t misc_calcGainValueStep(_mi_sensorControl_t *record, double gain)
{
    return record ? value_step(record, colour_model(record), gain) : 0;
}

int32_t misc_calcGainStepReg(_mi_sensorControl_t *record, int32_t step)
{
    return record ? step_reg(record, colour_model(record), step) : 0;
}

double misc_calcGainRegValue(_mi_sensorControl_t *record, int32_t code)
{
    return record ? reg_value(record, colour_model(record), code) : 0.0;
}

int32_t misc_calcGainValueReg(_mi_sensorControl_t *record, double gain)
{
    return misc_calcGainStepReg(record, misc_calcGainValueStep(record, gain));
}

double misc_calcGainStepValue(_mi_sensorControl_t *record, int32_t step)
{
    return misc_calcGainRegValue(record, misc_calcGainStepReg(record, step));
}

int32_t misc_calcGainRegStep(_mi_sensorControl_t *record, int32_t code)
{
    return misc_calcGainValueStep(record, misc_calcGainRegValue(record, code));
}

int32_t misc_calcGlobalGainValueStep(_mi_sensorControl_t *record, double gain)
{
    return record ? value_step(record, global_model(record), gain) : 0;
}

int32_t misc_calcGlobalGainStepReg(_mi_sensorControl_t *record, int32_t step)
{
    return record ? step_reg(record, global_model(record), step) : 0;
}

double misc_calcGlobalGainRegValue(_mi_sensorControl_t *record, int32_t code)
{
    return record ? reg_value(record, global_model(record), code) : 0.0;
}

int32_t misc_calcGlobalGainValueReg(_mi_sensorControl_t *record, double gain)
{
    return misc_calcGlobalGainStepReg(record, misc_calcGlobalGainValueStep(record, gain));
}

double misc_calcGlobalGainStepValue(_mi_sensorControl_t *record, int32_t step)
{
    return misc_calcGlobalGainRegValue(record, misc_calcGlobalGainStepReg(record, step));
}

int32_t misc_calcGlobalGainRegStep(_mi_sensorControl_t *record, int32_t code)
{
    return misc_calcGlobalGainValueStep(record, misc_calcGlobalGainRegValue(record, code));
}

// ---- totals and the green range -------------------------------------------------

double misc_getGain(_mi_sensorControl_t *record)
{
    if (!record)
        return 0.0;
    double global = record->global_gain_reg[0] ? record->global_gain.load() : 1.0;
    return global * (record->green1_gain_reg[0] ? record->green1_gain.load() : 1.0);
}

double misc_minGreenGain(_mi_sensorControl_t *record)
{
    if (!record)
        return 0.0;
    // Red and blue are green times their ratios, so the smallest of the three must still reach
    // min_gain. With min_gain 1, a red ratio of 0.5 and a blue ratio of 1.6, green starts at 2,
    // where red is 1.
    return record->min_gain / std::min({1.0, record->red_ratio.load(), record->blue_ratio.load()});
}

double misc_maxGreenGain(_mi_sensorControl_t *record)
{
    if (!record)
        return 0.0;
    // The same from above: max_gain 16 and a blue ratio of 1.6 allow green up to 10, where blue is
    // 16, unless green_gain_limit is lower.
    return std::min(record->green_gain_limit.load(),
                    record->max_gain / std::max({1.0, record->red_ratio.load(), record->blue_ratio.load()}));
}

// ---- splitting a total gain -------------------------------------------------------

namespace {

// A hair above the value, so that a gain that sits exactly on a step is not
// truncated to the one below.
constexpr double kNudge = 1.0 / (1 << 20);

double global_reachable(_mi_sensorControl_t *r, double v)
{
    return misc_calcGlobalGainStepValue(r, misc_calcGlobalGainValueStep(r, v));
}

// The largest global gain that does not exceed the share the colour gains
// cannot carry.
double first_global(_mi_sensorControl_t *r, double total, double lo)
{
    if (!r->global_gain_reg[0])
        return 1.0;
    // total / lo is the global gain needed while green sits at its minimum: total 6 and lo 2 ask
    // for 3. Should the ladder answer with more, one step down keeps the colour share from falling
    // under lo.
    double v = global_reachable(r, total / lo);
    if (v > total / lo)
        v = misc_calcGlobalGainStepValue(r, misc_calcGlobalGainValueStep(r, v) - 1);
    // The upper limit is applied last, so it wins over min_global_gain.
    return std::min(r->global_gain_limit.load(), std::max(v, r->min_global_gain));
}

} // namespace

double misc_setAdjGainRegisters(_mi_sensorControl_t *record, double total, mi_regList_t *list, int force)
{
    if (!record)
        return 0.0;
    // The split takes three rounds: a first global gain, green for what is left, then the global
    // gain again to make up for green's rounding. With a global ladder of 1, 2, 4, 8 that rounds
    // down, colour steps of 0.25 from 1 and no tighter limits, a total of 6 gives 4, then 1.5,
    // then 6 / 1.5 = 4, and 6 is returned. Without colour gains the first global gain stands.
    bool colour = record->green1_gain_reg[0] != '\0';
    double lo = colour ? misc_minGreenGain(record) : 1.0;
    double hi = colour ? misc_maxGreenGain(record) : 1023.0;
    double g = first_global(record, total, lo);
    double green = 1, red = 1, blue = 1;
    if (colour) {
        double t = std::max(lo, std::min(hi, total / g));
        green = misc_calcGainStepValue(record, misc_calcGainValueStep(record, t + kNudge));
        // A head with a global ladder but no register to write it to keeps
        // 1x: the total is what the writes set.
        if (record->global_gain_reg[0]) {
            double share =
                std::min(record->global_gain_limit.load(), std::max(total / green, record->min_global_gain));
            g = global_reachable(record, share + kNudge);
        }
        red = green * record->red_ratio;
        blue = green * record->blue_ratio;
    }
    if (list)
        misc_setGainValues(record, g, red, green, green, blue, list, force);
    return g * green;
}

void misc_setAwbGainValues(_mi_sensorControl_t *, double, double, double, mi_regList_t *) {}

// ---- writing gains ------------------------------------------------------------------

namespace {

mi_u32 current_value(_mi_sensorControl_t *r, const char *name)
{
    return _readRegister(r->camera, name, nullptr, 1);
}

void append_if_differs(_mi_sensorControl_t *r, const char *name, mi_u32 value, mi_regList_t *list)
{
    if (mi_ExistsRegister(r->camera, name) && current_value(r, name) != value)
        misc_AppendRegListWrite(list, name, nullptr, value, 1);
}

// Early versions of part 97 bias their analogue stage by the global gain.
void part97_bias(_mi_sensorControl_t *r, double global, mi_regList_t *list)
{
    // Below 1.5 the codes with bit 15 set are used. Once the registers hold their values, a gain
    // that stays on the same side of 1.5 adds no writes.
    bool low = global < 1.5;
    append_if_differs(r, "DAC_LD_24_25", low ? 0xB458 : 0x3458, list);
    append_if_differs(r, "RESERVED_MFR_3EE4", low ? 0xB458 : 0x3458, list);
    append_if_differs(r, "DAC_LD_10_11", low ? 0xB49D : 0x249D, list);
    append_if_differs(r, "RESERVED_MFR_3ED6", low ? 0xB49D : 0x249D, list);
}

mi_u32 gain_part(_mi_sensorControl_t *r)
{
    // For part 110 the type of its sensor head serves as the part number, so the part lists in
    // misc_setGainValues match the head.
    mi_u32 part = misc_partId(r->camera);
    return part == 110 ? static_cast<mi_u32>(misc_getSensorHeadType(r->camera, 0)) : part;
}

void write_global(_mi_sensorControl_t *r, double global, mi_regList_t *list, int force)
{
    if (!r->global_gain_reg[0] || global == 0)
        return;
    // Codes are compared, not gains: two gains on the same step cause no second write, and the
    // bias registers are then left alone too.
    mi_u32 code = static_cast<mi_u32>(misc_calcGlobalGainValueReg(r, global));
    if (!force && code == current_value(r, r->global_gain_reg))
        return;
    misc_AppendRegListWrite(list, r->global_gain_reg, nullptr, code, 1);
    const _mi_sensor_t *s = r->camera ? r->camera->sensor : nullptr;
    if (s && s->sensor_type == 97 && s->version <= 2)
        part97_bias(r, global, list);
}

} // namespace

// Queues one colour gain. An empty register name or a gain of 0 is skipped, and unless forced an
// unchanged code ends the method before the part-specific writes as well.
void _setGainValueRegister(_mi_sensorControl_t *record, const char *name, double gain, mi_regList_t *list, int force)
{
    if (!record || !name || !name[0] || gain == 0)
        return;
    mi_u32 code = static_cast<mi_u32>(misc_calcGainValueReg(record, gain));
    if (!force && code == current_value(record, name))
        return;
    misc_AppendRegListWrite(list, name, nullptr, code, 1);
    _mi_camera_t *cam = record->camera;
    mi_u32 part = misc_partId(cam);
    // Of the colour gains only green1 decides this bit. It is on from a gain of 4 and is queued
    // only when it has to flip: going from 4 to 3.5 turns it off, going from 4 to 4.5 adds
    // nothing.
    if (part == 85 && strcmp(name, record->green1_gain_reg) == 0) {
        mi_u32 enable = _readRegister(cam, "TX_LOW_VOLTAGE", "ENABLE", 1);
        if (gain >= 4 && enable == 0)
            misc_AppendRegListWrite(list, "TX_LOW_VOLTAGE", "ENABLE", 1, 1);
        else if (gain < 4 && enable == 1)
            misc_AppendRegListWrite(list, "TX_LOW_VOLTAGE", "ENABLE", 0, 1);
    }
    if (part == 95 || part == 99)
        misc_AppendRegListWrite(list, "CAM_SENSOR_CONTROL_REQUEST", "CAM_SENSOR_CONTROL_WB_REQUEST", 1, 1);
}

void misc_setGainValues(_mi_sensorControl_t *record, double global, double red, double green1, double green2,
                        double blue, mi_regList_t *list, int force)
{
    if (!record)
        return;
    _mi_sensorControl_t *r = record;
    double want[5] = {global, red, green1, green2, blue};
    const double now[5] = {mi_loadShared(r->global_gain), mi_loadShared(r->red_gain),
                           mi_loadShared(r->green1_gain), mi_loadShared(r->green2_gain),
                           mi_loadShared(r->blue_gain)};
    bool changed = false;
    for (int i = 0; i < 5; ++i) {
        // A 0 takes the present gain, so it never counts as a change. A present gain that is
        // itself 0 stays 0, and its writer skips it.
        if (want[i] == 0)
            want[i] = now[i];
        changed = changed || want[i] != now[i];
    }
    mi_u32 part = gain_part(r);
    // The hold is opened only for a forced or changed set. The same flag closes it at the end, so
    // the pair matches and the gain writes lie between.
    bool hold = misc_partIn(part, {97, 101, 102, 105, 107, 112, 116, 117, 118}) && (force || changed);
    if (hold)
        misc_AppendRegListWrite(list, "GROUPED_PARAMETER_HOLD", nullptr, 1, 1);
    // Taken after the hold entry, so that a grown count means a global write and not the hold.
    mi_u32 before = list ? list->count : 0;
    write_global(r, want[0], list, force);
    // A new global gain changes what the colour codes mean on these parts.
    if (list && list->count != before && misc_partIn(part, {97, 101, 102, 107, 112, 116, 117}))
        force = 1;
    _setGainValueRegister(r, r->green1_gain_reg, want[2], list, force);
    _setGainValueRegister(r, r->green2_gain_reg, want[3], list, force);
    _setGainValueRegister(r, r->red_gain_reg, want[1], list, force);
    _setGainValueRegister(r, r->blue_gain_reg, want[4], list, force);
    if (hold)
        misc_AppendRegListWrite(list, "GROUPED_PARAMETER_HOLD", nullptr, 0, 1);
}

// ---- user tables --------------------------------------------------------------------

// A gain that is not a number has no place in the order; such a row is
// dropped like one that finds no room.
void _gainTableAddRow(misc_gainTableRow_t **rows, int32_t *count, int32_t *capacity, double gain, int32_t code)
{
    if (!std::isfinite(gain))
        return;
    // Capacity 0 means there is no block to grow yet. The old pointer is freed and replaced only
    // once the new block exists, so a failed allocation changes nothing.
    if (*capacity == 0) {
        auto *fresh = static_cast<misc_gainTableRow_t *>(malloc(32 * sizeof(misc_gainTableRow_t)));
        if (!fresh)
            return;
        free(*rows);
        *rows = fresh;
        *capacity = 32;
        *count = 0;
    }
    misc_gainTableRow_t *t = *rows;
    int32_t kept = 0;
    // Rows with the same code or nearly the same gain are squeezed out first, so codes and gains
    // stay unique: adding (2.5, 16) to (1, 0), (2, 16) drops the second row. Doing this before the
    // room check lets a full table replace a row without growing.
    for (int32_t i = 0; i < *count; ++i)
        if (t[i].code != code && !(std::fabs(t[i].gain - gain) < 1e-5))
            t[kept++] = t[i];
    *count = kept;
    if (*count == *capacity) {
        // The table is still full here only if no row was dropped, and a failed realloc leaves the
        // old block alone, so giving up keeps the table as it was. 32 rows become 64.
        auto *grown = static_cast<misc_gainTableRow_t *>(realloc(t, 2 * sizeof(misc_gainTableRow_t) * *capacity));
        if (!grown)
            return;
        *rows = t = grown;
        *capacity *= 2;
    }
    int32_t at = 0;
    while (at < *count && t[at].gain <= gain)
        ++at;
    memmove(t + at + 1, t + at, sizeof(misc_gainTableRow_t) * static_cast<size_t>(*count - at));
    t[at] = {gain, code};
    ++*count;
}

int32_t misc_gainTableSet(_mi_sensorControl_t *record, double gain, int32_t code)
{
    // Load the rows first and select afterwards, since the range is taken from the rows at
    // selection. The return is 0 even when the row is dropped.
    if (record)
        _gainTableAddRow(&record->gain_table_rows, &record->gain_table_count, &record->gain_table_capacity, gain, code);
    return 0;
}

int32_t misc_globalGainTableSet(_mi_sensorControl_t *record, double gain, int32_t code)
{
    if (record)
        _gainTableAddRow(&record->global_table_rows, &record->global_table_count, &record->global_table_capacity,
                         gain, code);
    return 0;
}

int32_t misc_gainTableReset(_mi_sensorControl_t *record, int32_t which)
{
    // Only the count is cleared; the block and its capacity stay for the next rows. With no rows
    // the model uses the family functions even while the table is selected.
    if (record && which == 1)
        record->gain_table_count = 0;
    return 0;
}

int32_t misc_globalGainTableReset(_mi_sensorControl_t *record, int32_t which)
{
    if (record && which == 1)
        record->global_table_count = 0;
    return 0;
}

int32_t misc_gainTableSelect(_mi_sensorControl_t *record, int32_t which)
{
    if (!record)
        return 0;
    // The range on_ladder clamps to becomes that of the table: the first row has the lowest gain,
    // the last the highest. Selecting 1 with an empty table, or a value other than 0 and 1,
    // changes nothing.
    if (which == 1 && record->gain_table_count > 0) {
        record->gain_table_select = 1;
        record->min_gain = record->gain_table_rows[0].gain;
        record->max_gain = record->gain_table_rows[record->gain_table_count - 1].gain;
    } else if (which == 0) {
        record->gain_table_select = 0;
        _initBuiltinMinMaxGains(record);
    }
    return 0;
}

int32_t misc_globalGainTableSelect(_mi_sensorControl_t *record, int32_t which)
{
    if (!record)
        return 0;
    if (which == 1 && record->global_table_count > 0) {
        record->global_table_select = 1;
        record->min_global_gain = record->global_table_rows[0].gain;
        record->max_global_gain = record->global_table_rows[record->global_table_count - 1].gain;
    } else if (which == 0) {
        record->global_table_select = 0;
        _initBuiltinMinMaxGlobalGains(record);
    }
    return 0;
}

// ---- re-synchronising -------------------------------------------------------------

int32_t misc_syncGainRegs(_mi_sensorControl_t *record)
{
    if (!record || !record->camera)
        return 0;
    _mi_camera_t *cam = record->camera;
    const char *names[5] = {record->global_gain_reg, record->red_gain_reg, record->green1_gain_reg,
                            record->green2_gain_reg, record->blue_gain_reg};
    unsigned flags = 0;
    for (const char *name : names) {
        char reg[MISC_NAME_SIZE];
        // A gain's name may carry a bitfield; the lookups below work on whole registers, so only
        // the register part is kept.
        misc_splitRegisterBitfield(name, reg, nullptr);
        flags = 0;
        if (!reg[0] || !mi_ExistsRegister(cam, reg))
            continue;
        _mi_reg_data_t *r = mi_FindRegister(cam, reg);
        if (!r)
            continue;
        // The cached value is taken before the register is read, so that a read which renews the
        // cache cannot hide the old value. Old and new then go to misc_regControl together with
        // the register's mask.
        mi_u32 cached = 0;
        bool known = mi_GetRegCacheValueReg(cam, r, &cached) >= 0;
        mi_u32 fresh = _readRegister(cam, reg, "", 0);
        // Without a cached value nothing is known to have changed.
        flags = misc_regControl(record, r, known ? cached : fresh, fresh, r->mask, 0);
    }
    return static_cast<int32_t>(flags);
}
