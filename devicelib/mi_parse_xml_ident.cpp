// The identification elements of an XML sensor description: part-number and
// product-variant rules, identification alternatives and version steps.
#include "mi_parse_xml.h"

#include <cstring>

namespace {

// Lists of the XML form hold one value less than the rule records: a tenth
// value is reported and ends the list.
const mi_u32 kMaxListValues = MI_MAX_RULE_VALUES - 1;

// Replaces the whole list through xml_list, whose negative results mean a value that does not read
// (-2) or too many values (-1). After -2 *count keeps what it had.
void values_attr(_xml_parse_state_t *s, const xml_attr_t &a, mi_u32 *values, mi_u32 *count, const char *what)
{
    int n = xml_list(a.value, values, kMaxListValues);
    if (n == -2)
        return xml_bad_value(s, a);
    if (n == -1) {
        // An overlong list is reported but still used: the count becomes kMaxListValues, so the
        // rule goes on with the values that fitted.
        xml_syntax(s, MI_CHIP_DESC_ERROR, what);
        n = static_cast<int>(kMaxListValues);
    }
    *count = static_cast<mi_u32>(n);
}

// "a:b", or "a" alone leaving b as it was.
void pair_attr(_xml_parse_state_t *s, const xml_attr_t &a, mi_u32 *first, mi_u32 *second)
{
    // The pair form is tried first and a lone number second; only when both fail is the value
    // reported. Since "a" alone leaves the second number as it was, callers must set its default
    // beforehand.
    if (!xml_pair(a.value, first, second) && !xml_int(a.value, first))
        xml_bad_value(s, a);
}

void copy_value(char *out, size_t size, const xml_attr_t &a)
{
    copy_cut(out, size, a.value, strlen(a.value));
}

// ---- part-number and product-variant rules -------------------------------------------

void rule_attr(_xml_parse_state_t *s, const xml_attr_t &a, mi_part_rule_t *r, const char *what)
{
    // Attributes with other names are passed over without a report.
    if (xml_is(a, "name"))
        copy_value(r->number, sizeof r->number, a);
    else if (xml_is(a, "reg"))
        copy_value(r->regName, sizeof r->regName, a);
    else if (xml_is(a, "serial"))
        xml_number(s, a, &r->shipAddr);
    else if (xml_is(a, "addr"))
        pair_attr(s, a, &r->regAddr, &r->addrSize);
    else if (xml_is(a, "mask"))
        pair_attr(s, a, &r->mask, &r->dataSize);
    else if (xml_is(a, "value"))
        values_attr(s, a, r->values, &r->numValues, what);
}

// An unconditional variant rule names the variant at once, as in the text
// form, so that both forms of one description read the same.
void rule_element(_xml_parse_state_t *s, const char **attrs, bool variant)
{
    _mi_common_context_t *ctx = s->sp.ctx;
    mi_u32 *count = variant ? &ctx->numVariantRules : &ctx->numPartRules;
    // With the table full the element is dropped without a report, and it sets neither the
    // sensor's part number nor its variant.
    if (*count == MI_MAX_ID_RULES)
        return;
    // Built locally and appended after the last attribute, so the count never covers a half-read
    // rule. A value that does not read is reported, yet the rule is still appended.
    mi_part_rule_t r{};
    // Widths that hold when addr or mask comes without its ":b" part: addr="0x10" keeps 8,
    // addr="0x10:16" sets 16.
    r.addrSize = 8;
    r.dataSize = 16;
    xml_attr_t a;
    for (int i = 0; xml_next_attr(attrs, &i, &a);)
        rule_attr(s, a, &r, variant ? "variant" : "part_number");
    (variant ? ctx->variantRules : ctx->partRules)[(*count)++] = r;
    _mi_sensor_t *sensor = s->sensor;
    // The first part rule with a non-empty name supplies the part number; later ones leave it
    // alone.
    if (!variant && !sensor->part_number[0])
        copy_cut(sensor->part_number, sizeof r.number, r.number, strlen(r.number));
    // Unconditional means neither a ship address nor a register name. Unlike the part number this
    // is overwritten each time, so the last such rule wins.
    if (variant && r.shipAddr == 0 && r.regName[0] == 0)
        copy_cut(sensor->product_variant, sizeof r.number, r.number, strlen(r.number));
}

// ---- alternatives ------------------------------------------------------------------------

void or_match(_xml_parse_state_t *s)
{
    _mi_common_context_t *ctx = s->sp.ctx;
    // With no room left alt becomes null, so that the criteria that follow are ignored instead of
    // being added to the previous alternative. Once null it stays null here, whatever further
    // or_match elements come.
    if (!s->alt || ctx->numAlternatives >= MI_MAX_ID_RULES) {
        s->alt = nullptr;
        return;
    }
    s->alt = &ctx->alternatives[ctx->numAlternatives++];
}

// Takes the alternative's next serial slot and returns a pointer into it, so later attributes fill
// the stored rule directly. Null when all four slots are used.
mi_serial_rule_t *new_serial(_xml_parse_state_t *s, const xml_attr_t &a)
{
    mi_id_alternative_t *alt = s->alt;
    if (alt->numSerial == 4)
        return nullptr;
    mi_serial_rule_t *r = &alt->serial[alt->numSerial++];
    memset(r, 0, sizeof *r);
    // Default widths, the reverse of those in rule_element: 16 for the address and 8 for the data.
    r->addrSize = 16;
    r->dataSize = 8;
    xml_number(s, a, &r->shipAddr);
    return r;
}

// Attributes apply in document order: after `serial` they fill that serial
// rule, before it (or after `reg`) the extra descriptor.
void extra_match(_xml_parse_state_t *s, const char **attrs)
{
    // There is one extra descriptor per alternative, so a second extra_match element writes over
    // the same one. In reg="R" mask="1" serial="0x20" mask="0xFF:8", mask 1 goes to the descriptor
    // and 0xFF with size 8 to the serial rule.
    mi_reg_rule_t *desc = &s->alt->extraDesc;
    mi_serial_rule_t *serial = nullptr;
    bool dropped = false;
    xml_attr_t a;
    for (int i = 0; xml_next_attr(attrs, &i, &a);) {
        if (xml_is(a, "reg")) {
            copy_value(desc->regName, sizeof desc->regName, a);
            serial = nullptr;
            dropped = false;
        } else if (xml_is(a, "serial")) {
            serial = new_serial(s, a);
            // A refused serial also leaves the pointer null, which otherwise means "fill the
            // descriptor". The flag keeps the attributes of a fifth serial out of the descriptor
            // until a reg ends the skipping.
            dropped = serial == nullptr;
        } else if (dropped) {
            continue;
        } else if (xml_is(a, "addr")) {
            // The descriptor has no address of its own here, so addr before any serial has no
            // effect.
            if (serial)
                pair_attr(s, a, &serial->regAddr, &serial->addrSize);
        } else if (xml_is(a, "mask")) {
            if (serial)
                pair_attr(s, a, &serial->mask, &serial->dataSize);
            else
                xml_number(s, a, &desc->mask);
        } else if (xml_is(a, "value")) {
            if (serial)
                values_attr(s, a, serial->values, &serial->numValues, "extra_match");
            else
                values_attr(s, a, desc->values, &desc->numValues, "extra_match");
        }
    }
}

// ---- version steps, reads and the reset-if rule -----------------------------------------------

// reg, mask and value of a rule-like element.
void reg_rule_attr(_xml_parse_state_t *s, const xml_attr_t &a, char *reg, mi_u32 *mask, mi_u32 *values,
                   mi_u32 *count, const char *what)
{
    // The size is fixed, so reg must point to a buffer of at least 256 characters.
    if (xml_is(a, "reg"))
        copy_cut(reg, 256, a.value, strlen(a.value));
    else if (xml_is(a, "mask"))
        xml_number(s, a, mask);
    else if (xml_is(a, "value"))
        values_attr(s, a, values, count, what);
}

void version_step(_xml_parse_state_t *s, const char *name, const char **attrs, bool wait)
{
    mi_id_alternative_t *alt = s->alt;
    // An eleventh step is reported under its element's name and left out; the ten before it stay.
    if (alt->numSteps == 10) {
        xml_syntax(s, MI_CHIP_DESC_ERROR, name);
        return;
    }
    mi_version_step_t step{};
    // Stands for "no timeout given" and is stored as -1 in the step's time. A write always keeps
    // it, because only a wait reads the timeout attribute.
    mi_u32 timeout = static_cast<mi_u32>(-1);
    xml_attr_t a;
    for (int i = 0; xml_next_attr(attrs, &i, &a);) {
        // A write takes one number, while a wait's value goes on to reg_rule_attr and may be a
        // list.
        if (!wait && xml_is(a, "value")) {
            xml_number(s, a, &step.values[0]);
            step.numValues = 1;
        } else if (wait && xml_is(a, "timeout")) {
            xml_number(s, a, &timeout);
        } else {
            reg_rule_attr(s, a, step.regName, &step.mask, step.values, &step.numValues, name);
        }
    }
    // A write without a value attribute still counts one value, the 0 from the zero-filled step.
    if (!wait)
        step.numValues = 1;
    step.time = static_cast<int>(timeout);
    // Writes and waits share this array, which keeps them in document order.
    alt->steps[alt->numSteps++] = step;
}

// Fills r in place and touches only the fields whose attributes are present. A repeated reset-if
// element therefore changes just what it names, while version_read passes a fresh zero-filled
// rule.
void reg_rule(_xml_parse_state_t *s, const char **attrs, mi_reg_rule_t *r, const char *what)
{
    xml_attr_t a;
    for (int i = 0; xml_next_attr(attrs, &i, &a);)
        reg_rule_attr(s, a, r->regName, &r->mask, r->values, &r->numValues, what);
}

void version_read(_xml_parse_state_t *s, const char *name, const char **attrs)
{
    mi_id_alternative_t *alt = s->alt;
    // A fifth read is reported and left out.
    if (alt->numReads == 4) {
        xml_syntax(s, MI_CHIP_DESC_ERROR, name);
        return;
    }
    mi_reg_rule_t r{};
    reg_rule(s, attrs, &r, name);
    alt->reads[alt->numReads++] = r;
}

enum {
    ID_PART_NUMBER = 1,
    ID_PRODUCT_VARIANT,
    ID_OR_MATCH,
    ID_EXTRA_MATCH,
    ID_WRITE,
    ID_WAITFOR,
    ID_READ,
    ID_RESETIF,
};

const mi_field_t identification_elements[] = {
    {ID_PART_NUMBER, "part_number"},     {ID_PRODUCT_VARIANT, "product_variant"},
    {ID_OR_MATCH, "or_match"},           {ID_EXTRA_MATCH, "extra_match"},
    {ID_WRITE, "version_reg_write"},     {ID_WAITFOR, "version_reg_waitfor"},
    {ID_READ, "version_reg_read"},       {ID_RESETIF, "version_reg_resetif"},
};

// Needs a current alternative, since each handler here uses s->alt without checking it;
// xml_identification_element makes that check.
void criterion(_xml_parse_state_t *s, int id, const char *name, const char **attrs)
{
    switch (id) {
    case ID_EXTRA_MATCH:
        return extra_match(s, attrs);
    case ID_WRITE:
    case ID_WAITFOR:
        return version_step(s, name, attrs, id == ID_WAITFOR);
    case ID_READ:
        return version_read(s, name, attrs);
    // Only ID_RESETIF arrives here, as the caller deals with the rule elements and or_match
    // itself.
    default:
        return reg_rule(s, attrs, &s->alt->resetIf, "version_reg_restif");
    }
}

} // namespace

// The 1 says that the name was recognised, not that anything was stored: a criterion without a
// current alternative is consumed with no effect.
int xml_identification_element(_xml_parse_state_t *s, const char *name, const char **attrs)
{
    int id = get_field(name, identification_elements,
                       static_cast<int>(sizeof identification_elements / sizeof identification_elements[0]));
    if (id < 0)
        return 0;
    // These rules belong to the camera's context and not to an alternative, so they are read
    // whether or not one is current.
    if (id == ID_PART_NUMBER || id == ID_PRODUCT_VARIANT)
        rule_element(s, attrs, id == ID_PRODUCT_VARIANT);
    else if (id == ID_OR_MATCH)
        or_match(s);
    else if (s->alt)
        criterion(s, id, name, attrs);
    return 1;
}
