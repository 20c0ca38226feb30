// The ADDR_SPACE, REGISTERS and SUBDEVICES sections.
#include "mi_parse_sdat.h"
#include "mi_farsensor.h"
#include "mi_identify.h"

#include <cstdlib>
#include <cstring>

// Turns three text sections of a sensor description into address spaces, registers with their
// bitfields, and merged far sensors. The parse functions pull lines from the shared reader in p
// until the section ends, the scan helpers split a line into fields, and the fill and store
// helpers write into p->sensor. An unreadable line is reported and passed over, so a section can
// yield both data and an error code. Registers hold raw pointers into the address space array, so
// replacing that list has to redirect them. Registers take two passes: count and reserve, then
// seek back and store.
_mi_addr_space_t *_get_addr_space(_mi_addr_space_list_t *list, const char *name)
{
    // A null list, a null array or a null name fails the loop condition, so it ends as "not
    // found". With duplicate names the earliest space wins.
    for (mi_u32 i = 0; list && list->spaces && name && i < list->num_spaces; ++i)
        if (osal_stricmp(list->spaces[i].name, name) == 0)
            return &list->spaces[i];
    return nullptr;
}

// ---- ADDR_SPACE ------------------------------------------------------------------

namespace {

// Some types have two spellings: "SFR" and "MEM" give the same type, as do "FAR1" and "FAR1_REG".
const mi_field_t addr_type_fields[] = {
    {MI_MCU_ADDR, "MCU"},           {MI_SFR_ADDR, "SFR"},           {MI_SFR_ADDR, "MEM"},
    {MI_IND_ADDR, "IND"},           {MI_FAR1_REG_ADDR, "FAR1"},     {MI_FAR1_REG_ADDR, "FAR1_REG"},
    {MI_FAR1_MCU_ADDR, "FAR1_MCU"}, {MI_FAR1_SFR_ADDR, "FAR1_SFR"}, {MI_FAR2_REG_ADDR, "FAR2"},
    {MI_FAR2_REG_ADDR, "FAR2_REG"}, {MI_FAR2_MCU_ADDR, "FAR2_MCU"}, {MI_FAR2_SFR_ADDR, "FAR2_SFR"},
};

} // namespace

// A word outside the table becomes 0, the type a space also keeps when its line has no type word,
// so callers cannot tell the two cases apart. The XML reader uses this too.
mi_u32 space_type(const char *word)
{
    int type = get_field(word, addr_type_fields, sizeof addr_type_fields / sizeof addr_type_fields[0]);
    return type < 0 ? 0u : static_cast<mi_u32>(type);
}

namespace {

// This is a range test on the enum values, so the far types must stay contiguous from
// MI_FAR1_REG_ADDR to MI_FAR2_SFR_ADDR, with no other type numbered in between.
bool far_type(mi_u32 type)
{
    return type >= MI_FAR1_REG_ADDR && type <= MI_FAR2_SFR_ADDR;
}

// "NAME =": the trimmed name before "=", one word only.
bool scan_line_name(sdat_scan_t *s, char *name, size_t size)
{
    char raw[256];
    if (!scan_field(s, raw, sizeof raw, "=") || !scan_char(s, '='))
        return false;
    return StringCopyandCheckSpace(raw, name, size);
}

// The numbers come from the description text, in the order base address, address size, data size.
// Reading stops at the first one missing: "144, 16" sets far_ship_addr to 144 and far_addr_size to
// 16, and leaves far_data_size as it was.
void read_far_numbers(_mi_addr_space_t *space)
{
    sdat_scan_t s{space->description};
    mi_u32 *fields[] = {&space->far_ship_addr, &space->far_addr_size, &space->far_data_size};
    for (mi_u32 *field : fields) {
        if (!scan_int(&s, field))
            return;
        // The result is ignored on purpose of the loop: a missing comma does not end it, only a
        // missing number does.
        scan_char(&s, ',');
    }
}

// "NAME = { [TYPE,] value, "description" }".
bool scan_space(const char *line, _mi_addr_space_t *space)
{
    sdat_scan_t s{line};
    char word[40];
    if (!scan_line_name(&s, space->name, sizeof space->name) || !scan_char(&s, '{'))
        return false;
    // The type word is optional, so a number is tried first. "A = { 1, "x" }" leaves the type at
    // 0, while "A = { MCU, 1, "x" }" takes the second route and sets MI_MCU_ADDR.
    if (!scan_int(&s, &space->value)) {
        if (!scan_field(&s, word, sizeof word, ",") || !scan_char(&s, ',') || !scan_int(&s, &space->value))
            return false;
        space->type = space_type(word);
    }
    if (!scan_char(&s, ','))
        return false;
    // Three characters are the least that a quoted text with content needs, as in "a" with its
    // quotes. With less, the description stays empty and the line is still accepted.
    if (strlen(s.p) >= 3)
        extract_string(s.p, space->description, sizeof space->description);
    // This has to follow extract_string, because read_far_numbers reads from the description just
    // stored.
    if (far_type(space->type))
        read_far_numbers(space);
    return true;
}

// A growing array with no destructor: whoever holds it must free items or hand them to
// install_spaces on the way out.
struct space_array_t {
    _mi_addr_space_t *items;
    mi_u32 count, capacity;
};

// Capacity goes 0, 50, 100, 200. When realloc fails the old block is still valid and still belongs
// to the caller, who has to free it.
bool push_space(space_array_t *a, const _mi_addr_space_t &space)
{
    if (a->count == a->capacity) {
        mi_u32 capacity = a->capacity ? a->capacity * 2 : 50;
        void *grown = realloc(a->items, capacity * sizeof(_mi_addr_space_t));
        if (!grown)
            return false;
        a->items = static_cast<_mi_addr_space_t *>(grown);
        a->capacity = capacity;
    }
    a->items[a->count++] = space;
    return true;
}

// Registers already read point into the list being replaced: they move to
// the space of the same name, or to the new list's first space.
void rebase_registers(_mi_sensor_t *sensor, _mi_addr_space_list_t *list)
{
    for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
        _mi_reg_data_t *reg = &sensor->regs[i];
        // A register read while there were no spaces has no record, and so no name to look up; it
        // is left as it is.
        if (!reg->addr_space_rec)
            continue;
        // The name is read through the old record, so the old array must still be allocated when
        // this runs.
        _mi_addr_space_t *space = _get_addr_space(list, reg->addr_space_rec->name);
        reg->addr_space = space ? space->value : 0;
        reg->addr_space_rec = space ? space : (list->num_spaces ? list->spaces : nullptr);
    }
}

// Replaces the whole list instead of adding to it, so a later section supersedes an earlier one.
// An empty section installs a list with zero spaces and a null array.
int install_spaces(_mi_sensor_t *sensor, space_array_t *a)
{
    auto *list = static_cast<_mi_addr_space_list_t *>(calloc(1, sizeof(_mi_addr_space_list_t)));
    void *exact = a->count ? realloc(a->items, a->count * sizeof(_mi_addr_space_t)) : nullptr;
    if (!list || (a->count && !exact)) {
        free(list);
        free(a->items);
        return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
    }
    if (!a->count)
        free(a->items);
    list->spaces = static_cast<_mi_addr_space_t *>(exact);
    list->num_spaces = a->count;
    // The order matters: registers are redirected while the old array still exists, and the old
    // list is freed after that.
    rebase_registers(sensor, list);
    if (sensor->addr_spaces)
        free(sensor->addr_spaces->spaces);
    free(sensor->addr_spaces);
    sensor->addr_spaces = list;
    return MI_PARSE_SUCCESS;
}

} // namespace

// Good lines are installed even when others were bad. An installation failure takes precedence in
// the return value; otherwise the code of the last bad line is returned.
int parse_addr_space(sdat_parse_t *p)
{
    int rc = MI_PARSE_SUCCESS;
    space_array_t spaces{};
    while (get_line(&p->rd) && !end_section(p->rd.line)) {
        // Declared inside the loop so that no type, description or far number carries over from
        // the previous line.
        _mi_addr_space_t space{};
        if (p->rd.tooLong || !scan_space(p->rd.line, &space)) {
            rc = SDAT_SYNTAX(p, MI_PARSE_ADDR_SPACE_ERROR);
            continue;
        }
        if (!push_space(&spaces, space)) {
            // Nothing has been installed at this point, so the sensor keeps the list it had.
            free(spaces.items);
            return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
        }
    }
    int installed = install_spaces(p->sensor, &spaces);
    return installed != MI_PARSE_SUCCESS ? installed : rc;
}

// ---- REGISTERS ---------------------------------------------------------------------

namespace {

// Demands a comma and then 1 to 760 characters. The result points into the caller's line and is
// not a copy, so it has to be used before that line changes.
bool scan_rest(sdat_scan_t *s, const char **rest)
{
    if (!scan_char(s, ',') || strlen(s->p) > 760 || strlen(s->p) == 0)
        return false;
    *rest = s->p;
    return true;
}

// A mask written in hexadecimal digits, with or without "0x".
bool scan_hex(sdat_scan_t *s, mi_u32 *out)
{
    const char *p = s->p;
    while (*p == ' ' || *p == '\t')
        ++p;
    char *end = nullptr;
    // Base 16 reads "10" as 16, so a mask needs no prefix to be taken as hexadecimal.
    unsigned long v = strtoul(p, &end, 16);
    // The scan position moves only on success; after a failure s still stands where it was.
    if (end == p)
        return false;
    *out = static_cast<mi_u32>(v);
    s->p = end;
    return true;
}

} // namespace

// "NAME = { addr, space, [span,] mask, RW, default, "display" "detail" }";
// the span appears from description format version 2 on.
bool scan_register(const char *line, mi_u32 descVersion, reg_line_t *r)
{
    sdat_scan_t s{line};
    if (!scan_field(&s, r->name, sizeof r->name, "=") || !scan_char(&s, '=') || !scan_char(&s, '{'))
        return false;
    if (!scan_int(&s, &r->addr) || !scan_char(&s, ',') || !scan_field(&s, r->space, sizeof r->space, ",") ||
        !scan_char(&s, ','))
        return false;
    // Before version 2 the span is 1 for each register. From version 2 on it is mandatory, and a
    // line without it is refused.
    r->span = 1;
    if (descVersion >= 2 && !(scan_int(&s, &r->span) && scan_char(&s, ',')))
        return false;
    return scan_int(&s, &r->mask) && scan_char(&s, ',') && scan_field(&s, r->rw, sizeof r->rw, ",") &&
           scan_char(&s, ',') && scan_int(&s, &r->defaultVal) && scan_rest(&s, &r->rest);
}

// "{ NAME, mask, RW, "display" "detail" }".
bool scan_bitfield(const char *line, bitfield_line_t *b, bool hexMask)
{
    sdat_scan_t s{line};
    if (!scan_char(&s, '{') || !scan_field(&s, b->name, sizeof b->name, ",") || !scan_char(&s, ','))
        return false;
    bool mask = hexMask ? scan_hex(&s, &b->mask) : scan_int(&s, &b->mask);
    return mask && scan_char(&s, ',') && scan_field(&s, b->rw, sizeof b->rw, ",") && scan_rest(&s, &b->rest);
}

// Only the first two letters count. Whatever starts with neither "RO" nor "WO", including an
// unknown or empty word, becomes read and write.
mi_u32 _rwType(const char *word)
{
    if (osal_strnicmp(word, "RO", 2) == 0)
        return MI_RW_READONLY;
    if (osal_strnicmp(word, "WO", 2) == 0)
        return MI_RW_WRITEONLY;
    return MI_RW_READWRITE;
}

namespace {

// Both passes of parse_registers use this test, so they agree on what a register line is. An
// overlong line fails before it is scanned.
bool is_register_line(sdat_parse_t *p, reg_line_t *r)
{
    return !p->rd.tooLong && scan_register(p->rd.line, p->ctx->descVersion, r);
}

bool is_bitfield_line(sdat_parse_t *p, bitfield_line_t *b)
{
    return !p->rd.tooLong && scan_bitfield(p->rd.line, b, false);
}

// Lines that are neither register nor bitfield lines are reported here and
// skipped again when stored.
mi_u32 get_num_regs(sdat_parse_t *p, bool *bad)
{
    *bad = false;
    return count_register_lines(
        &p->rd, [p](reg_line_t *r) { return is_register_line(p, r); },
        [p](bitfield_line_t *b) { return is_bitfield_line(p, b); },
        [p, bad] { *bad = SDAT_SYNTAX(p, MI_PARSE_REG_ERROR) != 0; });
}

// Reserves room without changing num_regs. With 10 registers and 5 more, slots 10 to 14 are
// cleared and wait to be filled. The array may move, so register pointers taken earlier become
// stale.
bool grow_registers(_mi_sensor_t *sensor, mi_u32 more)
{
    size_t total = static_cast<size_t>(sensor->num_regs) + more;
    void *grown = realloc(sensor->regs, total * sizeof(_mi_reg_data_t));
    if (!grown)
        return false;
    sensor->regs = static_cast<_mi_reg_data_t *>(grown);
    memset(sensor->regs + sensor->num_regs, 0, more * sizeof(_mi_reg_data_t));
    return true;
}

bool has_inner_space(const char *name)
{
    return strpbrk(name, " \t") != nullptr;
}

// Expects a cleared slot and a parsed line whose text is still in the reader. An unknown space
// name gives addr_space 0 together with the record of the first space, or a null record when there
// are no spaces.
void fill_register(sdat_parse_t *p, const reg_line_t &r, _mi_reg_data_t *reg)
{
    copy_cut(reg->unique_desc, sizeof reg->unique_desc, r.name, strlen(r.name));
    reg->reg_addr = r.addr;
    reg->mask = r.mask;
    reg->default_val = r.defaultVal;
    reg->addr_span = r.span;
    reg->datatype = 1;
    _mi_addr_space_list_t *list = p->sensor->addr_spaces;
    _mi_addr_space_t *space = _get_addr_space(list, r.space);
    reg->addr_space = space ? space->value : 0;
    reg->addr_space_rec = space ? space : (list && list->num_spaces ? list->spaces : nullptr);
    reg->rw = _rwType(r.rw);
    mi_u32 type = reg->addr_space_rec ? reg->addr_space_rec->type : 0u;
    // The span from the line is kept just for the three register address types; in other spaces it
    // is forced to 1.
    if (type != MI_REG_ADDR && type != MI_FAR1_REG_ADDR && type != MI_FAR2_REG_ADDR)
        reg->addr_span = 1;
    // The two quoted texts follow one another: the first call returns the place from which the
    // second reads the detail.
    const char *rest = extract_string(r.rest, reg->display_name, sizeof reg->display_name);
    extract_string(rest, reg->detail, sizeof reg->detail);
}

// Returns null for sensor types without a known select register, which makes note_select_reg do
// nothing. The listed types use one register for both directions, while 105 and 118 have separate
// ones.
const char *select_reg_name(mi_u32 type, bool read)
{
    static const mi_u32 pagedParts[] = {8, 10, 16, 20, 22, 24};
    for (mi_u32 t : pagedParts)
        if (t == type)
            return "ADDR_SPACE_SEL";
    if (type == 105 || type == 118)
        return read ? "2_WIRE_SERIAL_READ_INDEX" : "2_WIRE_SERIAL_WRITE_INDEX";
    return nullptr;
}

} // namespace

// Meant to be called twice for a register, once for reading and once for writing. For
// "ADDR_SPACE_SEL" both calls match, so a near register's address lands in both select fields; a
// far one goes to the field of its own connection. The text form passes anyAddrSize as false and
// so needs 8-bit addresses here.
void note_select_reg(_mi_sensor_t *sensor, const _mi_reg_data_t *reg, bool read, bool anyAddrSize)
{
    const char *name = select_reg_name(sensor->sensor_type, read);
    _mi_addr_space_list_t *list = sensor->addr_spaces;
    if (!name || !list || !reg->addr_space_rec || osal_stricmp(name, reg->unique_desc) != 0)
        return;
    if (reg->addr_space_rec->type == MI_FAR1_REG_ADDR)
        list->far1_select_reg = reg->reg_addr;
    else if (reg->addr_space_rec->type == MI_FAR2_REG_ADDR)
        list->far2_select_reg = reg->reg_addr;
    else if (anyAddrSize || sensor->reg_addr_size == 8)
        *(read ? &list->read_select_reg : &list->write_select_reg) = reg->reg_addr;
}

namespace {

void fill_bitfield(const bitfield_line_t &b, mi_bitfield_t *bf)
{
    copy_cut(bf->name, sizeof bf->name, b.name, strlen(b.name));
    bf->mask = b.mask;
    bf->rw = _rwType(b.rw);
    bf->datatype = 1;
    // The underscore is part of the test: "BIT_3" is marked confidential, "BITRATE" is not.
    bf->confidential = osal_strnicmp(b.name, "BIT_", 4) == 0 || osal_strnicmp(b.name, "BITS_", 5) == 0;
    const char *rest = extract_string(b.rest, bf->display_name, sizeof bf->display_name);
    extract_string(rest, bf->detail, sizeof bf->detail);
}

// The bitfield array grows as lines come: a register may carry any number.
bool push_bitfield(_mi_reg_data_t *reg, mi_u32 *capacity, const bitfield_line_t &b)
{
    // Capacity runs 8, 16, 32 and lives with the caller, because the register itself stores just
    // the count.
    if (reg->num_bitfields == *capacity) {
        mi_u32 grown = *capacity ? *capacity * 2 : 8;
        void *items = realloc(reg->bitfields, grown * sizeof(mi_bitfield_t));
        if (!items)
            return false;
        reg->bitfields = static_cast<mi_bitfield_t *>(items);
        *capacity = grown;
    }
    mi_bitfield_t *bf = &reg->bitfields[reg->num_bitfields++];
    // realloc leaves the added part uninitialised, so the slot is cleared before it is filled.
    memset(bf, 0, sizeof *bf);
    fill_bitfield(b, bf);
    return true;
}

// Reads the bitfield lines under a register; the first other line is handed
// back. The register owns its array from the first line on.
int read_bitfields(sdat_parse_t *p, _mi_reg_data_t *reg)
{
    // Starting from 0 assumes that the register has no bitfields yet, which the cleared slot
    // provides.
    mi_u32 capacity = 0;
    bitfield_line_t b{};
    while (get_line(&p->rd)) {
        // The line that ends the section is handed back as well, so that parse_registers sees it
        // and stops. An unreadable line goes back the same way and is reported there.
        if (end_section(p->rd.line) || !is_bitfield_line(p, &b)) {
            unget_line(&p->rd);
            break;
        }
        if (!push_bitfield(reg, &capacity, b))
            return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
    }
    // If the shrink fails, the larger array remains valid and is kept.
    if (reg->num_bitfields && reg->num_bitfields < capacity) {
        void *exact = realloc(reg->bitfields, reg->num_bitfields * sizeof(mi_bitfield_t));
        if (exact)
            reg->bitfields = static_cast<mi_bitfield_t *>(exact);
    }
    return MI_PARSE_SUCCESS;
}

bool paged(sdat_parse_t *p)
{
    return p->sensor->reg_addr_size == 8 && sdat_is_soc(p);
}

// Searches counted registers, so a register still being filled does not find itself.
bool stored(sdat_parse_t *p, const char *name)
{
    return _regId(p->sensor->regs, static_cast<int>(p->sensor->num_regs), name) >= 0;
}

} // namespace

// While the probe parses, a description whose chip version cannot match
// is abandoned as soon as the registers the check needs are known.
int early_chip_version_check(sdat_parse_t *p, const _mi_reg_data_t *reg)
{
    if (!p->ctx->probeParse)
        return MI_PARSE_SUCCESS;
    bool isPaged = paged(p);
    // For a paged sensor whichever of the two registers comes second triggers the check:
    // CHIP_VERSION_REG first does nothing, and ADDR_SPACE_SEL after it runs the match. Otherwise
    // CHIP_VERSION_REG is enough.
    bool run = (osal_stricmp(reg->unique_desc, "CHIP_VERSION_REG") == 0 && (!isPaged || stored(p, "ADDR_SPACE_SEL"))) ||
               (osal_stricmp(reg->unique_desc, "ADDR_SPACE_SEL") == 0 && isPaged && stored(p, "CHIP_VERSION_REG"));
    if (!run)
        return MI_PARSE_SUCCESS;
    sdat_hang_t h = sdat_hang(p);
    int match = _checkSensorMatch(p->cam, 1);
    // Undone before the result is tested, so that both ways out have passed it.
    sdat_unhang(h);
    if (!match)
        return MI_ERRORLOG(MI_SENSOR_DOES_NOT_MATCH, "Early reject: CHIP_VERSION_REG does not match");
    // A successful match clears the flag, so later registers skip the check.
    p->ctx->probeParse = 0;
    return MI_PARSE_SUCCESS;
}

namespace {

// One register line: 0 stored, or the code that rejected it (the slot is
// left empty).
int store_register(sdat_parse_t *p, const reg_line_t &r)
{
    _mi_sensor_t *sensor = p->sensor;
    _mi_reg_data_t *reg = &sensor->regs[sensor->num_regs];
    // Runs before read_bitfields, which moves the reader on while r.rest still points into the
    // current line.
    fill_register(p, r, reg);
    if (has_inner_space(reg->unique_desc)) {
        // num_regs has not moved, so the next register line reuses this slot and needs it empty
        // again.
        memset(reg, 0, sizeof *reg);
        return SDAT_SYNTAX(p, MI_PARSE_REG_ERROR);
    }
    note_select_reg(sensor, reg, true, false);
    note_select_reg(sensor, reg, false, false);
    if (stored(p, reg->unique_desc)) {
        mi_syntaxerror(MI_DUPLICATE_DESC_ERROR, reg->unique_desc, sensor->file_name, p->rd.lineNo, __FILE__, __func__,
                       __LINE__);
        memset(reg, 0, sizeof *reg);
        return MI_DUPLICATE_DESC_ERROR;
    }
    reg->confidential = osal_strnicmp(reg->unique_desc, "RESERVED_", 9) == 0;
    int rc = read_bitfields(p, reg);
    ++sensor->num_regs; // owned from here, even when the bitfields ran out of memory
    return rc == MI_PARSE_SUCCESS ? 0 : rc;
}

} // namespace

// Returns the last error seen while still keeping the registers that were stored. Running out of
// memory and an early mismatch end the section at once.
int parse_registers(sdat_parse_t *p)
{
    // Counting consumes the lines, so the position and line number are saved first for the second
    // pass.
    long start = sdat_tell(&p->rd);
    int startLine = p->rd.lineNo;
    bool bad = false;
    mi_u32 count = get_num_regs(p, &bad);
    // A section of nothing but unreadable lines is a failure, not an empty
    // register list.
    if (count == 0)
        return bad ? MI_PARSE_REG_ERROR : MI_PARSE_SUCCESS;
    if (!grow_registers(p->sensor, count))
        return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
    sdat_seek(&p->rd, start, startLine);
    mi_u32 limit = p->sensor->num_regs + count;
    int rc = MI_PARSE_SUCCESS;
    reg_line_t r{};
    while (get_line(&p->rd) && !end_section(p->rd.line)) {
        // Keeps the second pass from writing beyond the slots that were reserved from the count.
        if (p->sensor->num_regs == limit)
            return SDAT_SYNTAX(p, MI_PARSE_REG_ERROR);
        if (!is_register_line(p, &r)) {
            rc = SDAT_SYNTAX(p, MI_PARSE_REG_ERROR);
            continue;
        }
        int result = store_register(p, r);
        if (result == MI_CAMERA_ERROR)
            return result;
        if (result != 0) {
            rc = result;
            continue;
        }
        int early = early_chip_version_check(p, &p->sensor->regs[p->sensor->num_regs - 1]);
        if (early != MI_PARSE_SUCCESS)
            return early;
    }
    return rc;
}

// ---- SUBDEVICES ----------------------------------------------------------------------

namespace {

struct subdevice_line_t {
    char prefix[80];
    char connection[16];
    mi_u32 addr;
    char file[256];
};

// "PREFIX = { FAR1|FAR2, address, "file" }".
bool scan_subdevice(const char *line, subdevice_line_t *d)
{
    sdat_scan_t s{line};
    if (!scan_field(&s, d->prefix, sizeof d->prefix, "=") || !scan_char(&s, '=') || !scan_char(&s, '{') ||
        !scan_field(&s, d->connection, sizeof d->connection, ",") || !scan_char(&s, ',') || !scan_int(&s, &d->addr) ||
        !scan_char(&s, ','))
        return false;
    // The file name must be quoted, and an empty name is refused further down.
    if (!strchr(s.p, '"'))
        return false;
    extract_string(s.p, d->file, sizeof d->file);
    return d->file[0] != 0;
}

} // namespace

int parse_subdevices(sdat_parse_t *p)
{
    int rc = MI_PARSE_SUCCESS;
    while (get_line(&p->rd) && !end_section(p->rd.line)) {
        // Far sensors are merged into existing address spaces. Without them the lines are still
        // consumed, which leaves the reader at the end of the section.
        if (!p->sensor->addr_spaces)
            continue;
        // Cleared so that connection is a valid empty string when scanning stops early; the
        // comparison below reads it even then.
        subdevice_line_t d{};
        bool scanned = !p->rd.tooLong && strlen(p->rd.line) <= 511 && scan_subdevice(p->rd.line, &d);
        mi_u32 type = osal_stricmp(d.connection, "FAR1") == 0   ? MI_FAR1_REG_ADDR
                      : osal_stricmp(d.connection, "FAR2") == 0 ? MI_FAR2_REG_ADDR
                                                                : 0;
        if (!scanned || type == 0) {
            rc = SDAT_SYNTAX(p, MI_PARSE_REG_ERROR);
            continue;
        }
        // A far sensor that fails does not stop the ones after it, and the last failing code is
        // returned.
        int result = mi_ParseFarSensorFile(p->cam, d.prefix, static_cast<int>(type), d.addr, d.file, p->sensor);
        if (result != MI_PARSE_SUCCESS)
            rc = result;
    }
    return rc;
}
