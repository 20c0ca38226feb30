// The rules that decide whether a description is the camera's sensor, the
// part number and variant, and the later search for the ship address.
#include "mi_identify.h"
#include "mi_modes.h"
#include "mi_probe.h"
#include "mi_regcache.h"
#include "mi_reglookup.h"
#include "mi_sensorreg.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The calling thread's register sizes, changed for one transfer.
struct saved_sizes_t {
    _mi_thread_context_t *entry;
    mi_u32 addr, data;
};

// The returned struct holds both the old sizes and the thread entry they came from, so
// restore_sizes puts them back in that entry without another lookup. A call must be paired with
// restore_sizes before the thread does other transfers, which would otherwise run with the wrong
// sizes.
saved_sizes_t use_sizes(_mi_camera_t *cam, mi_u32 addrSize, mi_u32 dataSize)
{
    _mi_thread_context_t *entry = _thread_local_context(cam);
    saved_sizes_t saved{entry, entry->addrSize, entry->dataSize};
    entry->addrSize = addrSize;
    entry->dataSize = dataSize;
    return saved;
}

void restore_sizes(const saved_sizes_t &saved)
{
    saved.entry->addrSize = saved.addr;
    saved.entry->dataSize = saved.data;
}

// Reads a register by plain device and register address, with sizes given for this transfer alone.
// The old sizes come back whether or not the read worked.
int read_device(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 addrSize, mi_u32 dataSize, mi_u32 *value)
{
    saved_sizes_t saved = use_sizes(cam, addrSize, dataSize);
    int rc = mi_readRegister(cam, ship, addr, value);
    restore_sizes(saved);
    return rc;
}

// Cuts the masked bits out and shifts them down to bit 0: value 0x1234 under mask 0x0F00 gives 2.
// A zero mask means the whole value, and must be tested first because __builtin_ctz is undefined
// for zero.
mi_u32 field_of(mi_u32 value, mi_u32 mask)
{
    return mask ? (value & mask) >> __builtin_ctz(mask) : value;
}

// An empty list matches nothing, so a rule that lists no values fails here unless its caller
// handles that case first.
bool in_list(mi_u32 value, const mi_u32 *values, mi_u32 count)
{
    for (mi_u32 i = 0; i < count && i < MI_MAX_RULE_VALUES; ++i)
        if (values[i] == value)
            return true;
    return false;
}

_mi_reg_data_t *sensor_reg(_mi_camera_t *cam, const char *name)
{
    _mi_sensor_t *s = cam->sensor;
    // A null or empty name is treated like an unknown one: the result is null, and each caller
    // decides whether that passes or fails its rule.
    int i = name && *name ? _regId(s->regs, static_cast<int>(s->num_regs), name) : -1;
    return i < 0 ? nullptr : &s->regs[i];
}

// Identification reads the bus, never a remembered value.
int read_uncached(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value)
{
    return mi_ReadSensorRegCache(cam, reg, 0, value);
}

// A read with the page-select registers put back afterwards.
int read_keeping_page(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value)
{
    mi_u32 rd = 0, wr = 0;
    // A selector that is absent or unreadable is saved as 0xFFFFFFFF, and _resetAddrSpace leaves
    // such a selector alone, so a failed save never writes a made-up page.
    _getCurrAddrSpaceVal(cam, &rd, &wr);
    int rc = read_uncached(cam, reg, value);
    _resetAddrSpace(cam, rd, wr);
    return rc;
}

// Only the bits under the register's mask count: with mask 0xFFF0 and default 0x1234, a reading of
// 0x1235 is accepted too.
bool is_chip_version(const _mi_reg_data_t *reg, mi_u32 value)
{
    return (value & reg->mask) == (reg->default_val & reg->mask);
}

void pulse_reset(_mi_camera_t *cam)
{
    mi_setMode(cam, MI_SENSOR_RESET, 1);
    mi_setMode(cam, MI_SENSOR_RESET, 0);
}

// Tries the base addresses in order; the ship address stays at the one
// that answered with the chip version, or the last one tried.
bool chip_version_matches(_mi_camera_t *cam, _mi_reg_data_t *version)
{
    _mi_common_context_t *ctx = cam->context;
    mi_u32 n = ctx->numBaseAddrs < MI_MAX_BASE_ADDRS ? ctx->numBaseAddrs : MI_MAX_BASE_ADDRS;
    for (mi_u32 i = 0; i < n; ++i) {
        mi_u32 base = ctx->baseAddrs[i];
        // Set before the skip below, so when no base answers correctly the address left behind is
        // the last of the list, even if that one was skipped.
        cam->sensor->ship_addr = base;
        if (_unusedBase(cam, base))
            continue;
        mi_u32 value = 0;
        int rc = read_keeping_page(cam, version, &value);
        // Only a missing acknowledge marks the address as unused, which spares later checks from
        // asking there again. Other errors and a wrong chip version leave it open to another try.
        if (rc == MI_I2C_NACK_ERROR)
            _setUnusedBase(cam, base);
        else if (rc == MI_CAMERA_SUCCESS && is_chip_version(version, value))
            return true;
    }
    return false;
}

// ---- the rules of one alternative ----

// 1 when the sensor was reset because the register is not in order.
int version_reset_if(_mi_camera_t *cam, const mi_reg_rule_t &rule)
{
    // A rule with a zero mask is no rule. Neither that, an unknown register nor a failed read
    // causes a reset.
    _mi_reg_data_t *reg = rule.mask ? sensor_reg(cam, rule.regName) : nullptr;
    mi_u32 value = 0;
    if (!reg || read_uncached(cam, reg, &value) != MI_CAMERA_SUCCESS)
        return 0;
    value = field_of(value, rule.mask);
    // With values listed, the field must be one of them; with none, it must equal the same field
    // of the register's default. Both sides are shifted down: mask 0x00F0 turns a reading of
    // 0x0035 into 3.
    bool inOrder =
        rule.numValues ? in_list(value, rule.values, rule.numValues) : value == field_of(reg->default_val, rule.mask);
    if (inOrder)
        return 0;
    pulse_reset(cam);
    return 1;
}

// An unknown or unnamed register passes, but a failed read of a known one fails. The reading
// passes if it equals the default under the mask, or if its shifted field is in the rule's list.
bool extra_descriptor_passes(_mi_camera_t *cam, const mi_reg_rule_t &rule)
{
    _mi_reg_data_t *reg = sensor_reg(cam, rule.regName);
    if (!reg)
        return true;
    mi_u32 mask = rule.mask ? rule.mask : reg->mask;
    mi_u32 value = 0;
    if (read_keeping_page(cam, reg, &value) != MI_CAMERA_SUCCESS)
        return false;
    if ((value & mask) == (reg->default_val & mask))
        return true;
    return in_list(field_of(value, mask), rule.values, rule.numValues);
}

// Times from 0 to 8 count as timed here, although run_version_steps neither writes nor waits for
// them. One such step is enough to drop the pauses after the writes.
bool any_timed_step(const mi_id_alternative_t &alt, mi_u32 steps)
{
    for (mi_u32 i = 0; i < steps; ++i)
        if (alt.steps[i].time >= 0)
            return true;
    return false;
}

// A description may ask for a wait of weeks: a cancelled probe ends it.
void wait_for(_mi_camera_t *cam, _mi_reg_data_t *reg, const mi_version_step_t &step)
{
    // One try is made per 10 units of time: 9 and 18 give one try, 19 gives two. The sum is 64
    // bits wide so that adding 1 to the largest time cannot overflow. Running out of tries is not
    // reported; the version reads that follow decide.
    for (int64_t tries = (int64_t{step.time} + 1) / 10; tries > 0 && !g_cancel_all_probes; --tries) {
        mi_u32 value = 0;
        if (read_uncached(cam, reg, &value) == MI_CAMERA_SUCCESS &&
            in_list(field_of(value, step.mask), step.values, step.numValues))
            return;
        osal_sleep(10);
    }
}

// Runs the steps; remembers the old value of each register written.
void run_version_steps(_mi_camera_t *cam, const mi_id_alternative_t &alt, mi_u32 steps, mi_u32 *old, bool *wrote)
{
    // Decided for the list as a whole: the writes are followed by a fixed sleep only if no step
    // has a time of its own.
    bool pause = !any_timed_step(alt, steps);
    for (mi_u32 i = 0; i < steps; ++i) {
        const mi_version_step_t &step = alt.steps[i];
        _mi_reg_data_t *reg = sensor_reg(cam, step.regName);
        if (!reg)
            continue;
        if (step.time < 0) {
            // A negative time marks a write. The flag is set only when the old value was really
            // read, and fuse_rev_passes puts back just those registers.
            wrote[i] = read_uncached(cam, reg, &old[i]) == MI_CAMERA_SUCCESS;
            mi_u32 shift = step.mask ? __builtin_ctz(step.mask) : 0;
            // Only the masked field changes: old value 0x1234, mask 0x0F00 and step value 5 write
            // 0x1534.
            mi_WriteSensorReg(cam, reg, (old[i] & ~step.mask) | ((step.values[0] << shift) & step.mask));
            if (pause)
                osal_sleep(50);
        } else if (step.time >= 9) {
            wait_for(cam, reg, step);
        }
    }
}

// Looks registers up without a null test, so it relies on fuse_rev_passes having found each name
// beforehand. The first failed read or unlisted value ends it.
bool version_reads_match(_mi_camera_t *cam, const mi_id_alternative_t &alt, mi_u32 reads)
{
    for (mi_u32 i = 0; i < reads; ++i) {
        const mi_reg_rule_t &rule = alt.reads[i];
        mi_u32 value = 0;
        if (read_uncached(cam, sensor_reg(cam, rule.regName), &value) != MI_CAMERA_SUCCESS ||
            !in_list(field_of(value, rule.mask), rule.values, rule.numValues))
            return false;
    }
    return true;
}

bool fuse_rev_passes(_mi_camera_t *cam, const mi_id_alternative_t &alt)
{
    mi_u32 reads = alt.numReads < 4 ? alt.numReads : 4;
    mi_u32 steps = alt.numSteps < 10 ? alt.numSteps : 10;
    // Without version reads there is nothing to judge, so the steps are not run either.
    if (reads == 0)
        return true;
    // Done before the first step, so an alternative naming an unknown register is refused without
    // writing to the sensor.
    for (mi_u32 i = 0; i < reads; ++i)
        if (!sensor_reg(cam, alt.reads[i].regName))
            return false;
    mi_u32 rd = 0, wr = 0;
    _getCurrAddrSpaceVal(cam, &rd, &wr);
    mi_u32 old[10] = {};
    bool wrote[10] = {};
    run_version_steps(cam, alt, steps, old, wrote);
    // A wait cut short by a cancel proves nothing about the sensor.
    bool pass = !g_cancel_all_probes && version_reads_match(cam, alt, reads);
    // Undone last to first because two steps may write the same register. If it held 1 and the
    // steps wrote 2 and then 3, the saved values are 1 and 2; going backwards writes 2 and then 1,
    // the original.
    for (mi_u32 i = steps; i-- > 0;)
        if (wrote[i])
            mi_WriteSensorReg(cam, sensor_reg(cam, alt.steps[i].regName), old[i]);
    // The selectors come last, since the register writes above may have switched pages themselves.
    _resetAddrSpace(cam, rd, wr);
    return pass;
}

// A data size of 0 asks for the device to be absent, and the probe then uses 16 bits. Otherwise
// the device must answer with a listed value. An error other than a missing acknowledge fails the
// entry in both cases, as it proves neither.
bool serial_entry_passes(_mi_camera_t *cam, const mi_serial_rule_t &e)
{
    mi_u32 value = 0;
    if (!_unusedBase(cam, e.shipAddr)) {
        int rc = read_device(cam, e.shipAddr, e.regAddr, e.addrSize, e.dataSize ? e.dataSize : 16, &value);
        if (rc == MI_I2C_NACK_ERROR)
            _setUnusedBase(cam, e.shipAddr);
        else if (rc != MI_CAMERA_SUCCESS)
            return false;
    }
    // Asked again because the read above may just have marked the address; this covers both an old
    // and a new finding.
    bool absent = _unusedBase(cam, e.shipAddr) != 0;
    if (e.dataSize == 0)
        return absent;
    return !absent && in_list(field_of(value, e.mask), e.values, e.numValues);
}

bool extra_serial_passes(_mi_camera_t *cam, const mi_id_alternative_t &alt)
{
    mi_u32 n = alt.numSerial < 4 ? alt.numSerial : 4;
    for (mi_u32 i = 0; i < n; ++i)
        if (!serial_entry_passes(cam, alt.serial[i]))
            return false;
    return true;
}

// Tries the alternatives in order; *reset tells whether a reset rule fired.
bool alternative_matches(_mi_camera_t *cam, bool *reset)
{
    _mi_common_context_t *ctx = cam->context;
    // A count of zero still tries the first alternative.
    mi_u32 n = ctx->numAlternatives == 0 ? 1 : (ctx->numAlternatives < 4 ? ctx->numAlternatives : 4);
    for (mi_u32 i = 0; i < n; ++i) {
        const mi_id_alternative_t &alt = ctx->alternatives[i];
        if (version_reset_if(cam, alt.resetIf))
            *reset = true;
        // The checks stop at the first failure, so the version steps are not run when the extra
        // register already rules the alternative out. Once set, the reset flag stays set through
        // later alternatives.
        if (extra_descriptor_passes(cam, alt.extraDesc) && fuse_rev_passes(cam, alt) && extra_serial_passes(cam, alt))
            return true;
    }
    return false;
}

} // namespace

// Answers 1 for a match and leaves the sensor's ship address at the base that answered. With
// skipRules the chip version alone decides. If a reset rule fired but nothing matched in the end,
// the sensor is reset once more.
int _checkSensorMatch(_mi_camera_t *cam, int skipRules)
{
    if (!cam || !cam->context || !cam->sensor || cam->context->numBaseAddrs == 0)
        return 0;
    _mi_reg_data_t *version = sensor_reg(cam, "CHIP_VERSION_REG");
    if (!version || !chip_version_matches(cam, version))
        return 0;
    if (skipRules)
        return 1;
    bool reset = false;
    bool match = alternative_matches(cam, &reset);
    // The board is asked about last, and only for a type 3 sensor that otherwise matches, because
    // the question may write to the sensor.
    if (match && cam->sensor->sensor_type == 3 && _is_Lomrik_board(cam))
        match = false;
    if (!match && reset)
        pulse_reset(cam);
    return match ? 1 : 0;
}

// The board is known by 0x8212 in register 0 of the device at 0xE0. If bit 0 of its register 16 is
// set, 1 is written to the sensor's register 40, still with 8-bit addresses and 16-bit data.
// Neither that second read nor the write affects the answer.
int _is_Lomrik_board(_mi_camera_t *cam)
{
    saved_sizes_t saved = use_sizes(cam, 8, 16);
    mi_u32 value = 0;
    int answer = 0;
    if (mi_readRegister(cam, 0xE0, 0, &value) == MI_CAMERA_SUCCESS && value == 0x8212) {
        if (mi_readRegister(cam, 0xE0, 16, &value) == MI_CAMERA_SUCCESS && (value & 1))
            mi_writeRegister(cam, cam->sensor->ship_addr, 40, 1);
        answer = 1;
    }
    restore_sizes(saved);
    return answer;
}

// ---- part number and variant -------------------------------------------------------------

namespace {

// "REG" or "REG.BITFIELD" of the description.
int read_named(_mi_camera_t *cam, const char *name, mi_u32 *value)
{
    // A copy, because the name is cut in two at the dot.
    char reg[256];
    snprintf(reg, sizeof reg, "%s", name);
    char *dot = strchr(reg, '.');
    if (dot)
        *dot = 0;
    _mi_reg_data_t *r = sensor_reg(cam, reg);
    mi_bitfield_t *bf = r && dot ? _bitfieldLookup(r, dot + 1) : nullptr;
    // A bitfield that was named but not found is an error, so the whole register is never compared
    // in its place.
    if (!r || (dot && !bf))
        return MI_CAMERA_ERROR;
    int rc = read_uncached(cam, r, value);
    // The field is already shifted down here, and rule_matches applies the rule's own mask to the
    // result: a bitfield mask of 0x00F0 makes 0x0035 a 3, and the rule's mask then works on 3.
    if (bf)
        *value = field_of(*value, bf->mask);
    return rc;
}

bool rule_matches(_mi_camera_t *cam, const mi_part_rule_t &rule)
{
    mi_u32 value = 0;
    int rc = rule.regName[0] ? read_named(cam, rule.regName, &value)
                             : read_device(cam, rule.shipAddr, rule.regAddr, rule.addrSize, rule.dataSize, &value);
    return rc == MI_CAMERA_SUCCESS && in_list(field_of(value, rule.mask), rule.values, rule.numValues);
}

// The first rule that matches ends the search. Rules with neither register name nor ship address
// are fall-backs, the later replacing the earlier: fall-back A, rule B, fall-back C gives B if B
// matches and C if not. With no winner the field keeps its text.
void run_rules(_mi_camera_t *cam, const mi_part_rule_t *rules, mi_u32 count, char *field, size_t size)
{
    const mi_part_rule_t *winner = nullptr;
    for (mi_u32 i = 0; i < count && i < MI_MAX_ID_RULES; ++i) {
        const mi_part_rule_t &rule = rules[i];
        if (!rule.regName[0] && !rule.shipAddr) {
            winner = &rule; // a fall-back, unless a later rule matches
            continue;
        }
        if (rule_matches(cam, rule)) {
            winner = &rule;
            break;
        }
    }
    if (winner)
        snprintf(field, size, "%s", winner->number);
}

} // namespace

// Answers success even when no rule matched or the camera is incomplete, so the caller learns
// nothing from the result about whether the fields changed.
int mi_DetectPartNumber(_mi_camera_t *cam)
{
    if (!cam || !cam->context || !cam->sensor)
        return MI_CAMERA_SUCCESS;
    _mi_common_context_t *ctx = cam->context;
    _mi_sensor_t *s = cam->sensor;
    run_rules(cam, ctx->partRules, ctx->numPartRules, s->part_number, sizeof s->part_number);
    run_rules(cam, ctx->variantRules, ctx->numVariantRules, s->product_variant, sizeof s->product_variant);
    return MI_CAMERA_SUCCESS;
}

// Tries the present address first, then the listed bases, including those marked unused. On
// failure the old ship address is put back.
int mi_DetectSensorBaseAddr(_mi_camera_t *cam)
{
    _mi_reg_data_t *version = cam && cam->context && cam->sensor ? sensor_reg(cam, "CHIP_VERSION_REG") : nullptr;
    if (!version)
        return MI_CAMERA_ERROR;
    _mi_sensor_t *s = cam->sensor;
    mi_u32 old = s->ship_addr;
    mi_u32 value = 0;
    if (read_uncached(cam, version, &value) == MI_CAMERA_SUCCESS && is_chip_version(version, value))
        return MI_CAMERA_SUCCESS;
    const _mi_common_context_t *ctx = cam->context;
    for (mi_u32 i = 0; i < ctx->numBaseAddrs && i < MI_MAX_BASE_ADDRS; ++i) {
        s->ship_addr = ctx->baseAddrs[i];
        if (read_uncached(cam, version, &value) == MI_CAMERA_SUCCESS && is_chip_version(version, value)) {
            // The cached values were taken at the old address and may not hold at the new one.
            mi_InvalidateRegCache(cam);
            return MI_CAMERA_SUCCESS;
        }
    }
    s->ship_addr = old;
    return MI_CAMERA_ERROR;
}

// ---- page-select registers ---------------------------------------------------------------

namespace {

// Stands for a selector that the sensor lacks or that could not be read.
const mi_u32 kUnknownSelect = 0xFFFFFFFFu;

mi_u32 read_select(_mi_camera_t *cam, mi_u32 selectReg)
{
    mi_u32 value = 0;
    const _mi_sensor_t *s = cam->sensor;
    if (read_device(cam, s->ship_addr, selectReg, s->reg_addr_size, s->reg_data_size, &value) != MI_CAMERA_SUCCESS)
        return kUnknownSelect;
    return value;
}

bool write_select(_mi_camera_t *cam, mi_u32 selectReg, mi_u32 value)
{
    const _mi_sensor_t *s = cam->sensor;
    saved_sizes_t saved = use_sizes(cam, s->reg_addr_size, s->reg_data_size);
    int rc = mi_writeRegister(cam, s->ship_addr, selectReg, value);
    restore_sizes(saved);
    return rc == MI_CAMERA_SUCCESS;
}

const _mi_addr_space_list_t *select_list(_mi_camera_t *cam)
{
    return cam && cam->context && cam->sensor ? cam->sensor->addr_spaces : nullptr;
}

} // namespace

int _getCurrAddrSpaceVal(_mi_camera_t *cam, mi_u32 *readSel, mi_u32 *writeSel)
{
    *readSel = *writeSel = kUnknownSelect;
    const _mi_addr_space_list_t *list = select_list(cam);
    if (list && list->read_select_reg) {
        *readSel = read_select(cam, list->read_select_reg);
        // An unreadable selector is cached as unknown too, so no stale page stays in the cache.
        _SetCachedReadAddrSpaceValue(cam, *readSel);
    }
    if (list && list->write_select_reg) {
        *writeSel = read_select(cam, list->write_select_reg);
        _SetCachedWriteAddrSpaceValue(cam, *writeSel);
    }
    return MI_CAMERA_SUCCESS;
}

int _resetAddrSpace(_mi_camera_t *cam, mi_u32 readSel, mi_u32 writeSel)
{
    const _mi_addr_space_list_t *list = select_list(cam);
    if (list && list->read_select_reg && readSel != kUnknownSelect) {
        bool ok = write_select(cam, list->read_select_reg, readSel);
        // After a failed write the selector may hold either page, so the cache must not claim one.
        _SetCachedReadAddrSpaceValue(cam, ok ? readSel : kUnknownSelect);
    }
    if (list && list->write_select_reg && writeSel != kUnknownSelect) {
        bool ok = write_select(cam, list->write_select_reg, writeSel);
        _SetCachedWriteAddrSpaceValue(cam, ok ? writeSel : kUnknownSelect);
    }
    return MI_CAMERA_SUCCESS;
}
