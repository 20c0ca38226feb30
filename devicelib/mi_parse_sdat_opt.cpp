// The OPTIONAL section: sizes, versions and the identification rules.
#include "mi_parse_sdat.h"
#include "mi_probe.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// A new key needs a value here, a row in optional_fields and a case in optional_key or
// identification_key. Without the case it is accepted and does nothing, because the last default
// answers ok.
enum {
    OPT_EXTRA_DESC_REG = 1,
    OPT_SENSOR_VERSION,
    OPT_FULL_WIDTH,
    OPT_FULL_HEIGHT,
    OPT_PART_NUMBER,
    OPT_VERSION_REG_WRITE,
    OPT_VERSION_REG_WAITFOR,
    OPT_VERSION_REG_READ,
    OPT_VERSION_REG_RESETIF,
    OPT_VERSION_NAME,
    OPT_REG_ADDR_SIZE,
    OPT_REG_DATA_SIZE,
    OPT_EXTRA_DESC_VAL,
    OPT_SDAT_VERSION,
    OPT_EXTRA_DESC_MASK,
    OPT_EXTRA_SERIAL_REG,
    OPT_OR_MATCH,
    OPT_PRODUCT_VARIANT,
};

const mi_field_t optional_fields[] = {
    {OPT_EXTRA_DESC_REG, "EXTRA_DESC_REG"},
    {OPT_SENSOR_VERSION, "SENSOR_VERSION"},
    {OPT_FULL_WIDTH, "FULL_WIDTH"},
    {OPT_FULL_HEIGHT, "FULL_HEIGHT"},
    {OPT_PART_NUMBER, "PART_NUMBER"},
    {OPT_VERSION_REG_WRITE, "VERSION_REG_WRITE"},
    {OPT_VERSION_REG_WAITFOR, "VERSION_REG_WAITFOR"},
    {OPT_VERSION_REG_READ, "VERSION_REG_READ"},
    {OPT_VERSION_REG_RESETIF, "VERSION_REG_RESETIF"},
    {OPT_VERSION_NAME, "VERSION_NAME"},
    {OPT_REG_ADDR_SIZE, "REG_ADDR_SIZE"},
    {OPT_REG_DATA_SIZE, "REG_DATA_SIZE"},
    {OPT_EXTRA_DESC_VAL, "EXTRA_DESC_VAL"},
    {OPT_SDAT_VERSION, "SDAT_VERSION"},
    {OPT_EXTRA_DESC_MASK, "EXTRA_DESC_MASK"},
    {OPT_EXTRA_SERIAL_REG, "EXTRA_SERIAL_REG"},
    {OPT_OR_MATCH, "OR_MATCH"},
    {OPT_PRODUCT_VARIANT, "PRODUCT_VARIANT"},
};

// Key handlers answer ok or bad. The -1 of the scanning helpers stays below them: depending on the
// rule, it becomes bad or drops the line without an error.
const int ok = MI_PARSE_SUCCESS;
// The poll count is time + 1 tenths, which must stay an int.
const mi_u32 MAX_WAIT_MS = SDAT_MAX_SIZE - 1;
const int bad = MI_CHIP_DESC_ERROR;

// Rules go to the newest alternative, so the place of an OR_MATCH line decides which group a rule
// joins. The count must be at least 1, which reset_identification sees to.
mi_id_alternative_t *current_alternative(_mi_common_context_t *ctx)
{
    return &ctx->alternatives[ctx->numAlternatives - 1];
}

// "NAME, mask, value-or-list": the head shared by the register rules.
bool scan_rule_head(sdat_scan_t *s, char *name, size_t size, mi_u32 *mask)
{
    return scan_field(s, name, size, ",") && scan_char(s, ',') && scan_int(s, mask) && scan_char(s, ',');
}

// Reads a value or list into values; answers ok, bad for too many values
// (the first `max` kept) and -1 when nothing scans.
int scan_rule_values(sdat_scan_t *s, mi_u32 *values, mi_u32 *count, mi_u32 max)
{
    int n = scan_values(s, values, max);
    if (n == 0)
        return -1;
    *count = n < 0 ? max : static_cast<mi_u32>(n);
    return n < 0 ? bad : ok;
}

int reg_rule(const char *value, mi_reg_rule_t *rule)
{
    sdat_scan_t s{value};
    // Built in a local copy, so a line that fails to scan leaves the stored rule alone. Too many
    // values is different: the shortened rule is stored and the line is still reported.
    mi_reg_rule_t r{};
    if (!scan_rule_head(&s, r.regName, sizeof r.regName, &r.mask))
        return bad;
    int rc = scan_rule_values(&s, r.values, &r.numValues, MI_MAX_RULE_VALUES);
    if (rc < 0)
        return bad;
    *rule = r;
    return rc;
}

// The time after the values, when one is given. A negative time would turn
// the wait into a write, and one past MAX_WAIT_MS cannot be counted in polls.
bool scan_wait_time(sdat_scan_t *s, mi_u32 *time)
{
    if (!scan_char(s, ','))
        return true;
    // The look-ahead works on a copy, so the real scan starts from the same place. A comma with no
    // number after it keeps the caller's default, while a number that is out of range fails the
    // line.
    sdat_scan_t look = *s;
    mi_u32 any = 0;
    return !scan_int(&look, &any) || scan_bounded(s, MAX_WAIT_MS, time);
}

// Writes and waits share one list in file order, and the time tells them apart: -1 marks a write,
// zero or more a wait. For a wait with no time given, 500 is stored.
int version_step(_mi_common_context_t *ctx, const char *value, bool wait)
{
    mi_id_alternative_t *alt = current_alternative(ctx);
    // An eleventh step is an error, unlike a fifth read or serial rule, which is dropped without a
    // report.
    if (alt->numSteps == 10)
        return bad;
    sdat_scan_t s{value};
    mi_version_step_t step{};
    if (!scan_rule_head(&s, step.regName, sizeof step.regName, &step.mask))
        return bad;
    int rc = ok;
    if (wait) {
        rc = scan_rule_values(&s, step.values, &step.numValues, MI_MAX_RULE_VALUES);
        mi_u32 time = 500;
        if (!scan_wait_time(&s, &time))
            return bad;
        step.time = static_cast<int>(time);
    } else {
        // A write takes exactly one value; a wait may list several.
        rc = scan_int(&s, &step.values[0]) ? ok : -1;
        step.numValues = 1;
        step.time = -1;
    }
    if (rc < 0)
        return bad;
    alt->steps[alt->numSteps++] = step;
    return rc;
}

int version_read(_mi_common_context_t *ctx, const char *value)
{
    mi_id_alternative_t *alt = current_alternative(ctx);
    if (alt->numReads == 4)
        return ok;
    mi_reg_rule_t r{};
    int rc = reg_rule(value, &r);
    // reg_rule fills the rule only when the line could be scanned, so an empty name means there is
    // nothing to keep. A rule cut short for too many values is kept, although its line is
    // reported.
    if (r.regName[0])
        alt->reads[alt->numReads++] = r;
    return rc;
}

// "ship, reg : addrSize, mask : dataSize, value-or-list".
bool scan_serial_head(sdat_scan_t *s, mi_u32 *ship, mi_u32 *reg, mi_u32 *addrSize, mi_u32 *mask, mi_u32 *dataSize)
{
    return scan_int(s, ship) && scan_char(s, ',') && scan_int(s, reg) && scan_char(s, ':') && scan_int(s, addrSize) &&
           scan_char(s, ',') && scan_int(s, mask) && scan_char(s, ':') && scan_int(s, dataSize);
}

int extra_serial(_mi_common_context_t *ctx, const char *value)
{
    mi_id_alternative_t *alt = current_alternative(ctx);
    if (alt->numSerial == 4)
        return ok;
    mi_serial_rule_t r{};
    r.addrSize = 16;
    r.dataSize = 8;
    sdat_scan_t s{value};
    // A line whose head does not scan is dropped and counts as ok, so it cannot fail the section.
    if (!scan_serial_head(&s, &r.shipAddr, &r.regAddr, &r.addrSize, &r.mask, &r.dataSize))
        return ok;
    int rc = ok;
    // The values are optional: without them the rule is stored with a count of zero. Up to
    // MI_MAX_RULE_VALUES - 1 are taken, one fewer than for register rules.
    if (scan_char(&s, ','))
        rc = scan_rule_values(&s, r.values, &r.numValues, MI_MAX_RULE_VALUES - 1);
    alt->serial[alt->numSerial++] = r;
    return rc < 0 ? ok : rc;
}

int extra_desc_values(_mi_common_context_t *ctx, const char *value)
{
    // The register, mask and value keys each fill their own part of one rule, so they may come in
    // any order, but an OR_MATCH between them would split them over two alternatives.
    mi_reg_rule_t *desc = &current_alternative(ctx)->extraDesc;
    sdat_scan_t s{value};
    int rc = scan_rule_values(&s, desc->values, &desc->numValues, MI_MAX_RULE_VALUES);
    return rc < 0 ? bad : rc;
}

// The qualifier of a part-number or variant rule; -1 drops the line.
int rule_qualifier(sdat_scan_t *s, mi_part_rule_t *r)
{
    char word[16];
    // With nothing after the quoted number the rule stays zeroed, which part_rule takes as
    // unconditional.
    if (scan_done(s))
        return ok;
    if (!scan_field(s, word, sizeof word, " \t"))
        return -1;
    // SERIAL is followed by the serial head and SENSOR by a register name and mask; both then need
    // at least one value. Any other word drops the line.
    if (osal_stricmp(word, "SERIAL") == 0) {
        if (!scan_serial_head(s, &r->shipAddr, &r->regAddr, &r->addrSize, &r->mask, &r->dataSize) || !scan_char(s, ','))
            return -1;
    } else if (osal_stricmp(word, "SENSOR") != 0 || !scan_rule_head(s, r->regName, sizeof r->regName, &r->mask)) {
        return -1;
    }
    return scan_rule_values(s, r->values, &r->numValues, MI_MAX_RULE_VALUES - 1);
}

int part_rule(sdat_parse_t *p, const char *value, bool variant)
{
    mi_u32 *count = variant ? &p->ctx->numVariantRules : &p->ctx->numPartRules;
    mi_part_rule_t *rules = variant ? p->ctx->variantRules : p->ctx->partRules;
    // A full table or a value without a quote is passed over without an error. The quote test
    // comes first because the number is taken from the quoted text.
    if (*count == MI_MAX_ID_RULES || !strchr(value, '"'))
        return ok;
    mi_part_rule_t r{};
    sdat_scan_t s{extract_string(value, r.number, sizeof r.number)};
    int rc = rule_qualifier(&s, &r);
    if (rc < 0)
        return ok;
    // Both forms of qualifier are recognised by what they fill in, a ship address or a register
    // name.
    bool unconditional = r.shipAddr == 0 && r.regName[0] == 0;
    char *target = variant ? p->sensor->product_variant : p->sensor->part_number;
    // An unconditional rule names the part at once. A part number is also taken from the first
    // rule even when conditional, so with "A" conditional and then "B" plain the record holds A,
    // then B; a variant stays unset until B. The size used is that of the rule's number, so both
    // target fields must be at least as large.
    if (unconditional || (!variant && *count == 0))
        copy_cut(target, sizeof r.number, r.number, strlen(r.number));
    rules[(*count)++] = r;
    return rc;
}

int version_name(_mi_sensor_t *sensor, const char *value)
{
    const char *quote = strchr(value, '"');
    const char *p = quote ? quote + 1 : value;
    // The name ends at the first blank, tab or quote, even inside quotes: "REV 2" is stored as
    // REV.
    copy_cut(sensor->version_name, sizeof sensor->version_name, p, strcspn(p, " \t\""));
    return ok;
}

int scan_word(const char *value, char *out, size_t size)
{
    sdat_scan_t s{value};
    return scan_field(&s, out, size, " \t") ? ok : bad;
}

int bus_size(const char *value, mi_u32 *out)
{
    mi_u32 v = 0;
    sdat_scan_t s{value};
    // A refused size, such as 24, leaves the earlier one in place.
    if (!scan_int(&s, &v) || (v != 8 && v != 16 && v != 32))
        return bad;
    *out = v;
    return ok;
}

int read_number(const char *value, mi_u32 *out)
{
    sdat_scan_t s{value};
    return scan_int(&s, out) ? ok : bad;
}

int read_size(const char *value, mi_u32 *out)
{
    sdat_scan_t s{value};
    return scan_bounded(&s, SDAT_MAX_SIZE, out) ? ok : bad;
}

// Reports a syntax error of the line, and for a bus size what it should be.
int report(sdat_parse_t *p, int id)
{
    SDAT_SYNTAX(p, bad);
    if (id == OPT_REG_ADDR_SIZE)
        MI_ERRORLOG(bad, "register address size should be 8, 16 or 32");
    if (id == OPT_REG_DATA_SIZE)
        MI_ERRORLOG(bad, "register data size should be 8, 16 or 32");
    return bad;
}

int or_match(sdat_parse_t *p)
{
    if (p->ctx->numAlternatives == MI_MAX_ID_RULES) {
        SDAT_SYNTAX(p, bad);
        return ok; // reported, but the section goes on
    }
    // The entry being opened is already empty, since reset_identification clears the whole array.
    // Keys on later lines fill it.
    ++p->ctx->numAlternatives;
    return ok;
}

int identification_key(sdat_parse_t *p, int id, const char *value)
{
    _mi_common_context_t *ctx = p->ctx;
    mi_id_alternative_t *alt = current_alternative(ctx);
    switch (id) {
    case OPT_EXTRA_DESC_REG:
        return scan_word(value, alt->extraDesc.regName, sizeof alt->extraDesc.regName);
    case OPT_EXTRA_DESC_MASK:
        return read_number(value, &alt->extraDesc.mask);
    case OPT_EXTRA_DESC_VAL:
        return extra_desc_values(ctx, value);
    case OPT_VERSION_REG_WRITE:
    case OPT_VERSION_REG_WAITFOR:
        return version_step(ctx, value, id == OPT_VERSION_REG_WAITFOR);
    case OPT_VERSION_REG_READ:
        return version_read(ctx, value);
    case OPT_VERSION_REG_RESETIF:
        // Each alternative has one reset condition, so a repeated key replaces the earlier one.
        return reg_rule(value, &alt->resetIf);
    case OPT_EXTRA_SERIAL_REG:
        return extra_serial(ctx, value);
    case OPT_PART_NUMBER:
    case OPT_PRODUCT_VARIANT:
        return part_rule(p, value, id == OPT_PRODUCT_VARIANT);
    default:
        return ok;
    }
}

// Handles the keys that set plain values of the record, along with the description version. The
// rest are passed to identification_key, which works on the current alternative.
int optional_key(sdat_parse_t *p, int id, const char *value)
{
    _mi_sensor_t *sensor = p->sensor;
    switch (id) {
    case OPT_SENSOR_VERSION:
        return read_number(value, &sensor->version);
    case OPT_FULL_WIDTH:
        return read_size(value, &sensor->full_width);
    case OPT_FULL_HEIGHT:
        return read_size(value, &sensor->full_height);
    case OPT_VERSION_NAME:
        return version_name(sensor, value);
    case OPT_REG_ADDR_SIZE:
        return bus_size(value, &sensor->reg_addr_size);
    case OPT_REG_DATA_SIZE:
        return bus_size(value, &sensor->reg_data_size);
    case OPT_SDAT_VERSION:
        return read_number(value, &p->ctx->descVersion);
    default:
        return identification_key(p, id, value);
    }
}

// Used when the file gives no name: version 2 becomes ES2 for sensor type 7 and REV2 for type 4.
// The type comes from SENSORNAME, so the chip descriptor has to precede this section for the
// prefix to be right.
void default_version_name(_mi_sensor_t *sensor)
{
    static const mi_u32 engineeringParts[] = {3, 7, 8, 9, 10, 12};
    if (sensor->version_name[0])
        return;
    const char *prefix = "REV";
    for (mi_u32 t : engineeringParts)
        if (sensor->sensor_type == t)
            prefix = "ES";
    snprintf(sensor->version_name, sizeof sensor->version_name, "%s%u", prefix, sensor->version);
}

} // namespace

int parse_optional(sdat_parse_t *p)
{
    int rc = ok;
    while (get_line(&p->rd) && !end_section(p->rd.line)) {
        char key[80];
        const char *value = nullptr;
        // OR_MATCH stands alone on its line, so a failed split cannot be judged until the key is
        // looked up. This relies on split_key filling in the key even when it finds no value.
        bool split = split_key(p->rd.line, key, sizeof key, &value);
        int id = get_field(key, optional_fields, sizeof optional_fields / sizeof optional_fields[0]);
        if (id == OPT_OR_MATCH) {
            or_match(p);
            continue;
        }
        if (!split)
            return SDAT_SYNTAX(p, bad);
        // An unknown key is ignored. A bad value of a known key is reported and fails the section
        // at its end, after the other lines have been read.
        int result = id < 0 ? ok : optional_key(p, id, value);
        if (result != ok)
            rc = report(p, id);
    }
    // Waits for the last line, because SENSOR_VERSION and VERSION_NAME may come in any order.
    default_version_name(p->sensor);
    if (rc != ok)
        return rc;
    // The size check is handed only the camera, so the description is hung on it for the call and
    // taken off before either return. It follows the loop because REG_ADDR_SIZE may stand on any
    // line.
    sdat_hang_t h = sdat_hang(p);
    int fits = _checkAddrSize(p->cam, p->ctx->probeAddrSize);
    sdat_unhang(h);
    if (!fits)
        return MI_ERRORLOG(MI_SENSOR_DOES_NOT_MATCH, "Early reject: Register address size does not match");
    return ok;
}
