/*
 * Walks two parsed descriptions in step and turns the first field that differs into one line of
 * text. A single differ_t goes by reference through the compare helpers, and once it holds a
 * difference later checks leave it alone, so the order of the calls decides what is reported. The
 * sensor comes first, with its own fields, then its address spaces, then its registers and their
 * bitfields; the camera context follows with its part rules, variant rules and alternatives. Each
 * count is compared before the elements it counts, so a missing element is reported as a differing
 * count.
 */
#include "sdat_compare.h"

#include <cstring>
#include <sstream>

namespace {

// Keeps the first difference of a whole comparison. One object must serve the entire walk, since a
// second one would record a first difference of its own.
struct differ_t {
    std::ostringstream first;
    bool found = false;

    // Both values must have the same type, because T is deduced from each of them. Integers print
    // in decimal: a width of 0x280 against 0x500 gives "width: 640 / 1280".
    template <class T> void same(const std::string &what, const T &x, const T &y)
    {
        // Once a difference is held, callers may go on walking without checking for it; nothing
        // more is appended.
        if (found || x == y)
            return;
        first << what << ": " << x << " / " << y;
        found = true;
    }
    // Compares the characters, not the pointers, as each description may hold its own copy of a
    // string. A null pointer becomes "(null)", so it can be compared and printed, and it differs
    // from an empty string.
    void text(const std::string &what, const char *x, const char *y)
    {
        same(what, std::string(x ? x : "(null)"), std::string(y ? y : "(null)"));
    }
};

// Compares two value lists, the counts first. With counts 3 and 2 the ".count" line is recorded as
// "3 / 2", and the loop then looks only at indexes 0 and 1.
void compare_values(differ_t &d, const std::string &what, mi_u32 nx, const mi_u32 *x, mi_u32 ny, const mi_u32 *y)
{
    d.same(what + ".count", nx, ny);
    // The third bound keeps the index below MI_MAX_RULE_VALUES even when both counts are larger.
    for (mi_u32 i = 0; i < nx && i < ny && i < MI_MAX_RULE_VALUES; ++i)
        d.same(what + "[" + std::to_string(i) + "]", x[i], y[i]);
}

void compare_space(differ_t &d, const std::string &what, const _mi_addr_space_t &x, const _mi_addr_space_t &y)
{
    d.text(what + ".name", x.name, y.name);
    d.text(what + ".description", x.description, y.description);
    d.same(what + ".value", x.value, y.value);
    d.same(what + ".type", x.type, y.type);
    d.same(what + ".far_ship_addr", x.far_ship_addr, y.far_ship_addr);
    d.same(what + ".far_addr_size", x.far_addr_size, y.far_addr_size);
    d.same(what + ".far_data_size", x.far_data_size, y.far_data_size);
}

// Compares the select registers and the spaces in list order; the same spaces in another order
// count as a difference.
void compare_spaces(differ_t &d, const _mi_addr_space_list_t *x, const _mi_addr_space_list_t *y)
{
    // Whether a list is present is compared as a bool, so a list on the first side only reads
    // "addr_spaces: 1 / 0". Two absent lists are equal, and the return below keeps either null
    // from being dereferenced.
    d.same("addr_spaces", x != nullptr, y != nullptr);
    if (!x || !y)
        return;
    d.same("read_select_reg", x->read_select_reg, y->read_select_reg);
    d.same("write_select_reg", x->write_select_reg, y->write_select_reg);
    d.same("far1_select_reg", x->far1_select_reg, y->far1_select_reg);
    d.same("far2_select_reg", x->far2_select_reg, y->far2_select_reg);
    d.same("num_spaces", x->num_spaces, y->num_spaces);
    for (mi_u32 i = 0; i < x->num_spaces && i < y->num_spaces; ++i)
        compare_space(d, "space[" + std::to_string(i) + "]", x->spaces[i], y->spaces[i]);
}

// Turns a register's pointer into its sensor's space list into a position that can be compared
// between two sensors, whose lists lie at different addresses. A pointer to spaces + 2 gives 2.
// The subtraction is valid only when the pointer lies within that same sensor's list.
long space_index(const _mi_sensor_t *s, const _mi_reg_data_t &reg)
{
    // -1 cannot be mistaken for a position in the list, so a register without a space differs from
    // one in space 0.
    if (!reg.addr_space_rec || !s->addr_spaces)
        return -1;
    return static_cast<long>(reg.addr_space_rec - s->addr_spaces->spaces);
}

void compare_bitfield(differ_t &d, const std::string &what, const mi_bitfield_t &x, const mi_bitfield_t &y)
{
    d.text(what + ".name", x.name, y.name);
    d.same(what + ".mask", x.mask, y.mask);
    d.same(what + ".rw", x.rw, y.rw);
    d.text(what + ".display_name", x.display_name, y.display_name);
    d.text(what + ".detail", x.detail, y.detail);
    d.same(what + ".datatype", x.datatype, y.datatype);
    d.same(what + ".minimum", x.minimum, y.minimum);
    d.same(what + ".maximum", x.maximum, y.maximum);
    d.same(what + ".confidential", x.confidential, y.confidential);
}

// Compares the registers at the same position in both sensors; i must be below both num_regs.
// Registers are not looked up by name, so two that have swapped places show as a differing
// unique_desc.
void compare_register(differ_t &d, const _mi_sensor_t *a, const _mi_sensor_t *b, mi_u32 i)
{
    const _mi_reg_data_t &x = a->regs[i];
    const _mi_reg_data_t &y = b->regs[i];
    // The label takes the first sensor's name for the register, so a difference reads like "reg
    // GAIN.mask: 65535 / 255".
    std::string what = std::string("reg ") + x.unique_desc;
    d.text(what + ".unique_desc", x.unique_desc, y.unique_desc);
    d.same(what + ".reg_addr", x.reg_addr, y.reg_addr);
    d.same(what + ".addr_space", x.addr_space, y.addr_space);
    d.same(what + ".mask", x.mask, y.mask);
    d.same(what + ".default_val", x.default_val, y.default_val);
    d.same(what + ".rw", x.rw, y.rw);
    d.text(what + ".display_name", x.display_name, y.display_name);
    d.text(what + ".detail", x.detail, y.detail);
    d.same(what + ".addr_span", x.addr_span, y.addr_span);
    // Each register is resolved against its own sensor; mixing a's register with b's list would
    // subtract unrelated pointers.
    d.same(what + ".addr_space_rec", space_index(a, x), space_index(b, y));
    d.same(what + ".datatype", x.datatype, y.datatype);
    d.same(what + ".minimum", x.minimum, y.minimum);
    d.same(what + ".maximum", x.maximum, y.maximum);
    d.same(what + ".volat", x.volat, y.volat);
    d.same(what + ".confidential", x.confidential, y.confidential);
    d.same(what + ".num_bitfields", x.num_bitfields, y.num_bitfields);
    for (mi_u32 k = 0; k < x.num_bitfields && k < y.num_bitfields; ++k)
        compare_bitfield(d, what + ".bitfield[" + std::to_string(k) + "]", x.bitfields[k], y.bitfields[k]);
}

// Both sensors must be non-null. The scalar fields go first, so a wrong width is reported ahead of
// anything in the registers.
void compare_sensor(differ_t &d, const _mi_sensor_t *a, const _mi_sensor_t *b)
{
    d.text("sensor_name", a->sensor_name, b->sensor_name);
    d.same("sensor_type", a->sensor_type, b->sensor_type);
    d.same("full_width", a->full_width, b->full_width);
    d.same("full_height", a->full_height, b->full_height);
    d.same("width", a->width, b->width);
    d.same("height", a->height, b->height);
    d.same("zoom", a->zoom, b->zoom);
    d.same("pixel_bytes", a->pixel_bytes, b->pixel_bytes);
    d.same("pixel_bits", a->pixel_bits, b->pixel_bits);
    d.same("buffer_size", a->buffer_size, b->buffer_size);
    d.same("image_type", a->image_type, b->image_type);
    d.same("ship_addr", a->ship_addr, b->ship_addr);
    d.same("reg_addr_size", a->reg_addr_size, b->reg_addr_size);
    d.same("reg_data_size", a->reg_data_size, b->reg_data_size);
    d.same("version", a->version, b->version);
    d.text("part_number", a->part_number, b->part_number);
    d.text("version_name", a->version_name, b->version_name);
    d.text("product_variant", a->product_variant, b->product_variant);
    // Only the number of long descriptions is compared here, not their contents.
    d.same("num_long_descs", a->num_long_descs, b->num_long_descs);
    // The far sensors are compared by presence alone; the walk does not descend into them.
    d.same("far1_sensor", a->far1_sensor != nullptr, b->far1_sensor != nullptr);
    d.same("far2_sensor", a->far2_sensor != nullptr, b->far2_sensor != nullptr);
    // The spaces come before the registers, so a changed list is reported itself rather than
    // through the register indexes that depend on it.
    compare_spaces(d, a->addr_spaces, b->addr_spaces);
    d.same("num_regs", a->num_regs, b->num_regs);
    for (mi_u32 i = 0; i < a->num_regs && i < b->num_regs; ++i)
        compare_register(d, a, b, i);
}

// A rule's address and data sizes mean something only for a serial rule.
void compare_rule(differ_t &d, const std::string &what, const mi_part_rule_t &x, const mi_part_rule_t &y)
{
    d.text(what + ".number", x.number, y.number);
    d.text(what + ".reg_name", x.regName, y.regName);
    d.same(what + ".ship_addr", x.shipAddr, y.shipAddr);
    d.same(what + ".mask", x.mask, y.mask);
    compare_values(d, what + ".values", x.numValues, x.values, y.numValues, y.values);
    // Testing x alone is enough: if the two ship addresses differ, that is already recorded. With
    // both at 0 the register address is left out too, along with the sizes.
    if (!x.shipAddr)
        return;
    d.same(what + ".reg_addr", x.regAddr, y.regAddr);
    d.same(what + ".addr_size", x.addrSize, y.addrSize);
    d.same(what + ".data_size", x.dataSize, y.dataSize);
}

void compare_reg_rule(differ_t &d, const std::string &what, const mi_reg_rule_t &x, const mi_reg_rule_t &y)
{
    d.text(what + ".reg_name", x.regName, y.regName);
    d.same(what + ".mask", x.mask, y.mask);
    compare_values(d, what + ".values", x.numValues, x.values, y.numValues, y.values);
}

// Labels grow with each level: compare_context passes "alternative[0]", the step loop adds
// ".step[2]" and compare_values adds "[1]" to ".values", giving "alternative[0].step[2].values[1]:
// 5 / 6".
void compare_alternative(differ_t &d, const std::string &what, const mi_id_alternative_t &x,
                         const mi_id_alternative_t &y)
{
    compare_reg_rule(d, what + ".extra_desc", x.extraDesc, y.extraDesc);
    compare_reg_rule(d, what + ".reset_if", x.resetIf, y.resetIf);
    d.same(what + ".num_steps", x.numSteps, y.numSteps);
    // The literal 10 here, and the 4 in the two loops below, cap the index whatever the parsed
    // counts say.
    for (mi_u32 i = 0; i < x.numSteps && i < y.numSteps && i < 10; ++i) {
        std::string step = what + ".step[" + std::to_string(i) + "]";
        d.text(step + ".reg_name", x.steps[i].regName, y.steps[i].regName);
        d.same(step + ".mask", x.steps[i].mask, y.steps[i].mask);
        d.same(step + ".time", x.steps[i].time, y.steps[i].time);
        compare_values(d, step + ".values", x.steps[i].numValues, x.steps[i].values, y.steps[i].numValues,
                       y.steps[i].values);
    }
    d.same(what + ".num_reads", x.numReads, y.numReads);
    for (mi_u32 i = 0; i < x.numReads && i < y.numReads && i < 4; ++i)
        compare_reg_rule(d, what + ".read[" + std::to_string(i) + "]", x.reads[i], y.reads[i]);
    d.same(what + ".num_serial", x.numSerial, y.numSerial);
    for (mi_u32 i = 0; i < x.numSerial && i < y.numSerial && i < 4; ++i) {
        const mi_serial_rule_t &s = x.serial[i], &t = y.serial[i];
        std::string serial = what + ".serial[" + std::to_string(i) + "]";
        d.same(serial + ".ship_addr", s.shipAddr, t.shipAddr);
        d.same(serial + ".reg_addr", s.regAddr, t.regAddr);
        d.same(serial + ".addr_size", s.addrSize, t.addrSize);
        d.same(serial + ".data_size", s.dataSize, t.dataSize);
        d.same(serial + ".mask", s.mask, t.mask);
        compare_values(d, serial + ".values", s.numValues, s.values, t.numValues, t.values);
    }
}

// Both contexts must be non-null. Part and variant rules share compare_rule and are told apart
// only by their label.
void compare_context(differ_t &d, const _mi_common_context_t *x, const _mi_common_context_t *y)
{
    d.same("bits_per_clock", x->bitsPerClock, y->bitsPerClock);
    d.same("clocks_per_pixel", x->clocksPerPixel, y->clocksPerPixel);
    d.same("pixclk_polarity", x->pixclkPolarity, y->pixclkPolarity);
    d.same("hdr", x->hdr, y->hdr);
    // Of the rx array only the bit depth entry takes part in the comparison.
    d.same("rx_bit_depth", x->rx[MI_RX_IDX_BIT_DEPTH], y->rx[MI_RX_IDX_BIT_DEPTH]);
    d.same("num_base_addrs", x->numBaseAddrs, y->numBaseAddrs);
    for (mi_u32 i = 0; i < x->numBaseAddrs && i < MI_MAX_BASE_ADDRS; ++i)
        d.same("base_addr[" + std::to_string(i) + "]", x->baseAddrs[i], y->baseAddrs[i]);
    d.same("num_part_rules", x->numPartRules, y->numPartRules);
    for (mi_u32 i = 0; i < x->numPartRules && i < y->numPartRules && i < MI_MAX_ID_RULES; ++i)
        compare_rule(d, "part_rule[" + std::to_string(i) + "]", x->partRules[i], y->partRules[i]);
    d.same("num_variant_rules", x->numVariantRules, y->numVariantRules);
    for (mi_u32 i = 0; i < x->numVariantRules && i < y->numVariantRules && i < MI_MAX_ID_RULES; ++i)
        compare_rule(d, "variant_rule[" + std::to_string(i) + "]", x->variantRules[i], y->variantRules[i]);
    d.same("num_alternatives", x->numAlternatives, y->numAlternatives);
    for (mi_u32 i = 0; i < x->numAlternatives && i < y->numAlternatives && i < MI_MAX_ID_RULES; ++i)
        compare_alternative(d, "alternative[" + std::to_string(i) + "]", x->alternatives[i], y->alternatives[i]);
}

} // namespace

std::string compare_descriptions(const _mi_sensor_t *a, const _mi_common_context_t *ca, const _mi_sensor_t *b,
                                 const _mi_common_context_t *cb)
{
    differ_t d;
    // A sensor on one side only is itself the difference; with none on either side the walk moves
    // on to the contexts.
    d.same("sensor", a != nullptr, b != nullptr);
    if (a && b)
        compare_sensor(d, a, b);
    d.same("context", ca != nullptr, cb != nullptr);
    if (ca && cb)
        compare_context(d, ca, cb);
    // The stream is still empty when nothing differed, which gives the "" that means equal.
    return d.first.str();
}
