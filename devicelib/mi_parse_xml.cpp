// The XML form of a sensor description: the sensor, address spaces,
// registers and bitfields.
#include "mi_parse_xml.h"
#include "mi_datatypes.h"
#include "mi_farsensor.h"
#include "mi_imagetypes.h"
#include "mi_probe.h"
#include "mi_reglookup.h"
#include "mi_ascii.h"

#include <cstdlib>
#include <cstring>

// Builds a sensor from XML through parser callbacks. The entry function opens the file and runs it
// with a handler table; the start handler maps an element name to an id and calls the matching
// start function, which reads the attributes, and the end handler closes counters and trims
// arrays. One state object carries the current register and bitfield, nesting depths, array
// capacities and the result. Arrays grow by doubling, so pointers into them have to be renewed or
// dropped after a move. Register rules and the chip version check are shared with the text reader
// through the embedded sp state.
#define COUNT_OF(t) static_cast<int>(sizeof(t) / sizeof((t)[0]))

// ---- shared state and handlers ----------------------------------------------------------

void xml_init_state(_xml_parse_state_t *s, _mi_camera_t *cam, _mi_sensor_t *sensor)
{
    memset(s, 0, sizeof *s);
    s->cam = cam;
    s->sensor = sensor;
    // Index 0 is a valid entry, so -1 stands for "no long description open".
    s->longDesc = -1;
    s->alt = &cam->context->alternatives[0];
    s->result = MI_PARSE_SUCCESS;
    // sp is the text parser's state; filling it lets shared helpers such as
    // early_chip_version_check run from here.
    s->sp.cam = cam;
    s->sp.ctx = cam->context;
    s->sp.sensor = sensor;
    // Long descriptions continue from what the sensor already holds. The register and space
    // capacities start at 0 instead, so the sensor is expected to come without registers or
    // spaces.
    s->longDescCap = sensor->num_long_descs;
}

// Reports and nothing more: callers that want the description to fail must set s->result
// themselves.
void xml_syntax(_xml_parse_state_t *s, int code, const char *text)
{
    mi_syntaxerror(code, text, s->sensor->file_name, xml_current_line(s->parser), __FILE__, __func__, __LINE__);
}

void _errorHandler(void *user, int code, const char *message, int line, int column)
{
    auto *s = static_cast<_xml_parse_state_t *>(user);
    // An earlier failure is kept and reported under its own code; the general parse error is used
    // when nothing had gone wrong before.
    if (s->result == MI_PARSE_SUCCESS)
        s->result = MI_SENSOR_FILE_PARSE_ERROR;
    char text[300];
    snprintf(text, sizeof text, "XML parsing error: \"%s\" Code: %d Line: %d Col: %d", message ? message : "", code,
             line, column);
    mi_syntaxerror(s->result, text, s->sensor->file_name, line, __FILE__, __func__, __LINE__);
}

namespace {

// Appends to a fixed text of 256 characters, keeping at most 255.
void append_detail(char *detail, const char *text, int len)
{
    size_t have = strnlen(detail, 255);
    // Whatever does not fit is dropped: with 250 characters present and 10 arriving, 5 are taken
    // and the terminator goes to index 255.
    size_t take = static_cast<size_t>(len) < 255 - have ? static_cast<size_t>(len) : 255 - have;
    memcpy(detail + have, text, take);
    detail[have + take] = 0;
}

// Inside a bitfield the target is that bitfield or nothing. Text under a refused bitfield is
// therefore dropped and does not end up in the register's detail.
char *detail_target(_xml_parse_state_t *s)
{
    if (s->bitfieldDepth > 0)
        return s->bitfield ? s->bitfield->detail : nullptr;
    if (s->regDepth > 0 && s->reg)
        return s->reg->detail;
    return nullptr;
}

// Text comes with a length, so the terminator is added here and counted in need. With 60
// characters stored and 10 arriving, need is 71 and the capacity goes from 64 to 128. s->longDesc
// must be a valid index.
bool append_entry_text(_xml_parse_state_t *s, const char *text, int len)
{
    mi_long_desc_t *entry = &s->sensor->long_descs[s->longDesc];
    size_t need = s->textLen + static_cast<size_t>(len) + 1;
    if (need > s->textCap) {
        size_t cap = s->textCap ? s->textCap : 64;
        while (cap < need)
            cap *= 2;
        void *grown = realloc(entry->text, cap);
        if (!grown)
            return false;
        entry->text = static_cast<char *>(grown);
        s->textCap = cap;
    }
    memcpy(entry->text + s->textLen, text, static_cast<size_t>(len));
    s->textLen += static_cast<size_t>(len);
    entry->text[s->textLen] = 0;
    return true;
}

} // namespace

// Appends instead of overwriting, so text that arrives in several calls is joined. Detail text
// takes precedence over a long description, and text outside both is ignored. Non-zero is returned
// when memory runs out.
int _characters(void *user, const char *text, int len)
{
    auto *s = static_cast<_xml_parse_state_t *>(user);
    if (s->detailDepth > 0) {
        char *detail = detail_target(s);
        if (detail)
            append_detail(detail, text, len);
        return 0;
    }
    if (s->longDescDepth > 0 && s->longDesc >= 0 && !append_entry_text(s, text, len)) {
        s->result = MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
        return 1;
    }
    return 0;
}

// ---- attribute helpers ---------------------------------------------------------------------

bool xml_next_attr(const char **attrs, int *i, xml_attr_t *a)
{
    // attrs holds names and values in turn and ends with a null name. A null array counts as
    // having no attributes.
    if (!attrs || !attrs[*i])
        return false;
    a->name = attrs[*i];
    // The value is a converted copy limited to the size of a->value, whereas a->name still points
    // into the parser's array.
    xml_text(attrs[*i + 1], a->value, sizeof a->value);
    *i += 2;
    return true;
}

bool xml_is(const xml_attr_t &a, const char *name)
{
    return osal_stricmp(a.name, name) == 0;
}

// Marks the description as failed but does not stop the attribute loop, so further bad values are
// reported too.
void xml_bad_value(_xml_parse_state_t *s, const xml_attr_t &a)
{
    char text[XML_MAX_ATTRIBUTE + 80];
    snprintf(text, sizeof text, "%s=\"%s\"", a.name, a.value);
    xml_syntax(s, MI_SENSOR_FILE_PARSE_ERROR, text);
    s->result = MI_SENSOR_FILE_PARSE_ERROR;
}

void xml_number(_xml_parse_state_t *s, const xml_attr_t &a, mi_u32 *out)
{
    if (!xml_int(a.value, out))
        xml_bad_value(s, a);
}

namespace {

void copy_text(char *out, size_t size, const xml_attr_t &a)
{
    copy_cut(out, size, a.value, strlen(a.value));
}

// The first letter decides: "Yes" gives 1, a word starting with P gives 2, and anything else, an
// empty value included, gives 0.
mi_u32 confidential_of(const char *value)
{
    char c = static_cast<char>(osal_toupper(static_cast<unsigned char>(value[0])));
    return c == 'Y' ? 1u : (c == 'P' ? 2u : 0u);
}

// An unknown type name falls back to 1, the same type that registers and bitfields start with.
mi_u32 datatype_of(const char *value)
{
    int type = mi_DataTypeFromString(value);
    return type < 0 ? 1u : static_cast<mi_u32>(type);
}

// "min max", converted by the data type; unset words stay 0.
void range_of(const char *value, mi_u32 type, mi_u32 mask, mi_u32 *minimum, mi_u32 *maximum)
{
    // The width 1023 in the format relies on these buffers holding at least 1024 characters, so it
    // has to be lowered if XML_MAX_ATTRIBUTE ever drops below 1023.
    char low[XML_MAX_ATTRIBUTE + 1] = "", high[XML_MAX_ATTRIBUTE + 1] = "";
    if (sscanf(value, "%1023s %1023s", low, high) < 1)
        return;
    *minimum = mi_Str2Int(static_cast<int>(type), low, mask);
    // A single word sets just the minimum: "10 200" fills both limits, while "10" leaves the
    // maximum unchanged.
    if (high[0])
        *maximum = mi_Str2Int(static_cast<int>(type), high, mask);
}

} // namespace

// ---- sensor --------------------------------------------------------------------------------

namespace {

const mi_field_t xml_image_types[] = {
    {MI_BAYER_10, "BAYER"},      {MI_BAYER_STEREO, "BAYER_STEREO"}, {MI_YCBCR, "YCBCR"},
    {MI_BAYER_12_HDR, "BAYER_HDR"}, {MI_BAYER_10_IHDR, "BAYER_IHDR"}, {MI_JPEG, "JPEG"},
};

// Register widths other than 8, 16 and 32 would divide by zero or shift
// past the word in the access layers, so they are refused as in text.
void bus_size(_xml_parse_state_t *s, const xml_attr_t &a, mi_u32 *out)
{
    mi_u32 v = 0;
    // *out is written for an accepted width alone; a refused one leaves the former size in place
    // and sets the result.
    if (xml_int(a.value, &v) && (v == 8 || v == 16 || v == 32)) {
        *out = v;
        return;
    }
    char text[XML_MAX_ATTRIBUTE + 80];
    snprintf(text, sizeof text, "%s=\"%s\"", a.name, a.value);
    xml_syntax(s, MI_CHIP_DESC_ERROR, text);
    MI_ERRORLOG(MI_CHIP_DESC_ERROR, xml_is(a, "reg_addr_size") ? "register address size should be 8, 16 or 32"
                                                           : "register data size should be 8, 16 or 32");
    s->result = MI_CHIP_DESC_ERROR;
}

// Adds to the base addresses already in the context, so the sensor's own address is the first of
// the whole list, not necessarily the first of this attribute.
void base_addresses(_xml_parse_state_t *s, const xml_attr_t &a)
{
    mi_u32 values[MI_MAX_BASE_ADDRS];
    int n = xml_list(a.value, values, MI_MAX_BASE_ADDRS);
    if (n == -2)
        return xml_bad_value(s, a);
    _mi_common_context_t *ctx = s->sp.ctx;
    // -2 has been dealt with above as a bad value. Another negative count is taken to mean that
    // the whole array was filled.
    int count = n < 0 ? MI_MAX_BASE_ADDRS : n;
    for (int i = 0; i < count; ++i) {
        // Filling stops one short of the array size, so the last slot of baseAddrs is left unused
        // here.
        if (ctx->numBaseAddrs == MI_MAX_BASE_ADDRS - 1) {
            s->result = MI_ERRORLOG(MI_SENSOR_FILE_PARSE_ERROR, "Early reject: Too many alternate SHIP base addresses");
            break;
        }
        ctx->baseAddrs[ctx->numBaseAddrs++] = values[i];
    }
    s->sensor->ship_addr = ctx->baseAddrs[0];
}

void add_part_rule(_xml_parse_state_t *s, const char *number)
{
    _mi_common_context_t *ctx = s->sp.ctx;
    // When the table is full, further rules are dropped without a report.
    if (ctx->numPartRules == MI_MAX_ID_RULES)
        return;
    mi_part_rule_t *r = &ctx->partRules[ctx->numPartRules++];
    memset(r, 0, sizeof *r);
    copy_cut(r->number, sizeof r->number, number, strlen(number));
}

void sensor_geometry(_xml_parse_state_t *s, const xml_attr_t &a)
{
    _mi_sensor_t *sensor = s->sensor;
    if (xml_is(a, "width")) {
        mi_u32 width = sensor->width;
        xml_number(s, a, &width);
        sensor->width = width;
        // The full size defaults to the plain size, in either attribute order: width 640 sets
        // full_width to 640 until an explicit 800 replaces it, and an 800 read first is not zero
        // and so stays.
        if (!sensor->full_width)
            sensor->full_width = width;
    } else if (xml_is(a, "height")) {
        mi_u32 height = sensor->height;
        xml_number(s, a, &height);
        sensor->height = height;
        if (!sensor->full_height)
            sensor->full_height = height;
    } else if (xml_is(a, "full_width")) {
        xml_number(s, a, &sensor->full_width);
    } else if (xml_is(a, "full_height")) {
        xml_number(s, a, &sensor->full_height);
    }
}

void sensor_port(_xml_parse_state_t *s, const xml_attr_t &a)
{
    _mi_common_context_t *ctx = s->sp.ctx;
    if (xml_is(a, "bits_per_clock")) {
        xml_number(s, a, &ctx->bitsPerClock);
        // The bit depth is kept in two places, which have to change together.
        ctx->rx[MI_RX_IDX_BIT_DEPTH] = ctx->bitsPerClock;
    } else if (xml_is(a, "clocks_per_pixel")) {
        xml_number(s, a, &ctx->clocksPerPixel);
    } else if (xml_is(a, "pixel_clock_polarity")) {
        xml_number(s, a, &ctx->pixclkPolarity);
    }
}

void sensor_attr(_xml_parse_state_t *s, const xml_attr_t &a)
{
    _mi_sensor_t *sensor = s->sensor;
    if (xml_is(a, "name")) {
        copy_text(sensor->sensor_name, sizeof sensor->sensor_name, a);
        // The type follows from the name. The select register lookup depends on it later, so the
        // sensor element has to come before its registers.
        sensor->sensor_type = static_cast<mi_u32>(_sensorTypeFromName(sensor->sensor_name));
    } else if (xml_is(a, "part_number")) {
        // Cut to the size of the rule's number field, so that the sensor and the rule made from
        // the same value hold equal text.
        copy_cut(sensor->part_number, sizeof(mi_part_rule_t::number), a.value, strlen(a.value));
        add_part_rule(s, a.value);
    } else if (xml_is(a, "version")) {
        xml_number(s, a, &sensor->version);
    } else if (xml_is(a, "version_name")) {
        copy_text(sensor->version_name, sizeof sensor->version_name, a);
    } else if (xml_is(a, "image_type")) {
        int type = get_field(a.value, xml_image_types, COUNT_OF(xml_image_types));
        // An unknown image type is not an error; the value already in the sensor stays.
        if (type >= 0)
            sensor->image_type = static_cast<mi_u32>(type);
    } else if (xml_is(a, "reg_addr_size")) {
        bus_size(s, a, &sensor->reg_addr_size);
    } else if (xml_is(a, "reg_data_size")) {
        bus_size(s, a, &sensor->reg_data_size);
    } else if (xml_is(a, "ship_base_address")) {
        base_addresses(s, a);
    } else {
        // Both helpers ignore names they do not know, so an unknown sensor attribute has no
        // effect.
        sensor_geometry(s, a);
        sensor_port(s, a);
    }
}

// Stereo images are settled as 8 bits without asking _pixelBits. For the others the call needs the
// camera, hence the sdat_hang and sdat_unhang pair around it.
mi_u32 xml_pixel_bits(_xml_parse_state_t *s)
{
    if (s->sensor->image_type == MI_BAYER_STEREO)
        return 8;
    sdat_hang_t h = sdat_hang(&s->sp);
    mi_u32 bits = static_cast<mi_u32>(_pixelBits(s->cam));
    sdat_unhang(h);
    return bits;
}

// Every check runs and reports; any failure rejects the description.
bool early_checks(_xml_parse_state_t *s)
{
    sdat_parse_t *p = &s->sp;
    bool ok = true;
    if (!any_usable_address(p))
        ok = early_reject("Early reject: There is no SHIP_BASE_ADDRESS, or no device at the base address(es)") == 0;
    sdat_hang_t h = sdat_hang(p);
    if (!_checkAddrSize(s->cam, p->ctx->probeAddrSize))
        ok = early_reject("Early reject: Register address size does not match") == 0;
    sdat_unhang(h);
    // Read once, because the two opposite wishes below are both tested against it.
    bool soc = sdat_is_soc(p);
    if (p->ctx->probeSocOnly && !soc)
        ok = early_reject("Early reject: Wanted SOC and file is not SOC") == 0;
    if (p->ctx->probeNonSocOnly && soc)
        ok = early_reject("Early reject: Wanted non-SOC and file is SOC") == 0;
    return ok;
}

// The frame size and the early checks depend on several attributes together, so they wait until
// the whole list has been read.
int start_sensor(_xml_parse_state_t *s, const char **attrs)
{
    xml_attr_t a;
    for (int i = 0; xml_next_attr(attrs, &i, &a);)
        sensor_attr(s, a);
    if (!finish_image_format(&s->sp, xml_pixel_bits(s))) {
        s->result = MI_ERRORLOG(MI_CHIP_DESC_ERROR, "frame size of the description does not fit 32 bits");
        return 1;
    }
    if (!early_checks(s))
        s->result = MI_SENSOR_DOES_NOT_MATCH;
    // Only a mismatch returns non-zero here. A bad attribute value stays recorded in s->result
    // while reading goes on.
    return s->result == MI_SENSOR_DOES_NOT_MATCH;
}

} // namespace

// ---- address spaces ---------------------------------------------------------------------

namespace {

// Registers point into the space array: after it moved, each points to the
// space at the same index of the new array.
void rebase_by_index(_mi_sensor_t *sensor, const _mi_addr_space_t *old, _mi_addr_space_t *now)
{
    for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
        _mi_reg_data_t *reg = &sensor->regs[i];
        if (!reg->addr_space_rec)
            continue;
        // The index is the distance from the start of the old array: a record at old + 3 becomes
        // now + 3. This pointer arithmetic needs the old array to be still allocated.
        reg->addr_space_rec = now + (reg->addr_space_rec - old);
        reg->addr_space = reg->addr_space_rec->value;
    }
}

bool grow_spaces(_xml_parse_state_t *s)
{
    _mi_addr_space_list_t *list = s->sensor->addr_spaces;
    if (list->num_spaces < s->spaceCap)
        return true;
    mi_u32 cap = s->spaceCap ? s->spaceCap * 2 : 2;
    _mi_addr_space_t *old = list->spaces;
    // A new block with a copy is used instead of realloc, because realloc could release the old
    // array before the registers' positions in it were worked out. Capacity goes 2, 4, 8.
    auto *grown = static_cast<_mi_addr_space_t *>(malloc(cap * sizeof(_mi_addr_space_t)));
    if (!grown)
        return false;
    if (list->num_spaces)
        memcpy(grown, old, list->num_spaces * sizeof(_mi_addr_space_t));
    rebase_by_index(s->sensor, old, grown);
    free(old);
    list->spaces = grown;
    s->spaceCap = cap;
    return true;
}

// Far base and sizes have attributes of their own here, unlike the text form, which takes them
// from the description.
void space_attr(_xml_parse_state_t *s, const xml_attr_t &a, _mi_addr_space_t *space)
{
    if (xml_is(a, "name"))
        copy_text(space->name, sizeof space->name, a);
    else if (xml_is(a, "type"))
        space->type = space_type(a.value);
    else if (xml_is(a, "value"))
        xml_number(s, a, &space->value);
    else if (xml_is(a, "desc"))
        copy_text(space->description, sizeof space->description, a);
    else if (xml_is(a, "far_base"))
        xml_number(s, a, &space->far_ship_addr);
    else if (xml_is(a, "far_addr_size"))
        xml_number(s, a, &space->far_addr_size);
    else if (xml_is(a, "far_data_size"))
        xml_number(s, a, &space->far_data_size);
}

// Spaces are appended one at a time to the sensor's list, which the first of them creates. A space
// is counted after its attributes have been read.
int start_space(_xml_parse_state_t *s, const char **attrs)
{
    _mi_sensor_t *sensor = s->sensor;
    if (!sensor->addr_spaces) {
        sensor->addr_spaces = static_cast<_mi_addr_space_list_t *>(calloc(1, sizeof(_mi_addr_space_list_t)));
        s->spaceCap = 0;
    }
    if (!sensor->addr_spaces || !grow_spaces(s)) {
        s->result = MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
        return 1;
    }
    _mi_addr_space_t *space = &sensor->addr_spaces->spaces[sensor->addr_spaces->num_spaces];
    // The slot comes from malloc or was copied over no further than the count, so it holds no
    // defined content yet.
    memset(space, 0, sizeof *space);
    xml_attr_t a;
    for (int i = 0; xml_next_attr(attrs, &i, &a);)
        space_attr(s, a, space);
    ++sensor->addr_spaces->num_spaces;
    return 0;
}

// The array is cut to its count while no register points into it.
void end_addr_spaces(_xml_parse_state_t *s)
{
    _mi_addr_space_list_t *list = s->sensor->addr_spaces;
    if (!list || s->sensor->num_regs || !list->num_spaces || list->num_spaces == s->spaceCap)
        return;
    void *exact = realloc(list->spaces, list->num_spaces * sizeof(_mi_addr_space_t));
    if (!exact)
        return;
    list->spaces = static_cast<_mi_addr_space_t *>(exact);
    // The capacity must follow the cut, or grow_spaces would hand out slots that no longer exist.
    s->spaceCap = list->num_spaces;
}

} // namespace

// ---- registers and bitfields ----------------------------------------------------------------

namespace {

// 8 bits give 0xFF and 16 give 0xFFFF. 32 is handled apart because shifting a 32-bit value by 32
// is undefined.
mi_u32 data_mask(mi_u32 bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// realloc may move the array, which would leave s->reg stale; start_reg clears that pointer before
// it calls this.
bool grow_registers(_xml_parse_state_t *s)
{
    _mi_sensor_t *sensor = s->sensor;
    if (sensor->num_regs < s->regCap)
        return true;
    mi_u32 cap = s->regCap ? s->regCap * 2 : 2;
    void *grown = realloc(sensor->regs, cap * sizeof(_mi_reg_data_t));
    if (!grown)
        return false;
    sensor->regs = static_cast<_mi_reg_data_t *>(grown);
    s->regCap = cap;
    return true;
}

// Follows the rule of fill_register: an unknown name gives addr_space 0 with the first space's
// record, or a null record when the sensor has no spaces.
void register_space(_xml_parse_state_t *s, _mi_reg_data_t *reg, const char *name)
{
    _mi_addr_space_list_t *list = s->sensor->addr_spaces;
    _mi_addr_space_t *space = _get_addr_space(list, name);
    reg->addr_space = space ? space->value : 0;
    reg->addr_space_rec = space ? space : (list && list->num_spaces ? list->spaces : nullptr);
}

// The mask comes from the sensor's data width, and the space is the last one read so far. A
// register without a "space" attribute thus belongs to the latest space, provided that spaces
// precede registers in the document.
void register_defaults(_xml_parse_state_t *s, _mi_reg_data_t *reg)
{
    memset(reg, 0, sizeof *reg);
    reg->addr_span = 1;
    reg->mask = data_mask(s->sensor->reg_data_size);
    reg->rw = MI_RW_READWRITE;
    reg->datatype = 1;
    _mi_addr_space_list_t *list = s->sensor->addr_spaces;
    if (list && list->num_spaces) {
        reg->addr_space_rec = &list->spaces[list->num_spaces - 1];
        reg->addr_space = reg->addr_space_rec->value;
    }
}

// Attributes shared by registers and bitfields; false when not one of them.
bool common_attr(const xml_attr_t &a, mi_u32 *rw, char *display, mi_u32 *datatype, mi_u32 *confidential)
{
    // display is written with a fixed limit of 256, so both structures that pass their
    // display_name here must keep at least that size.
    if (xml_is(a, "rw"))
        *rw = _rwType(a.value);
    else if (xml_is(a, "display_name"))
        copy_text(display, 256, a);
    else if (xml_is(a, "datatype"))
        *datatype = datatype_of(a.value);
    else if (xml_is(a, "confidential"))
        *confidential = confidential_of(a.value);
    else
        return false;
    return true;
}

void register_attr(_xml_parse_state_t *s, const xml_attr_t &a, _mi_reg_data_t *reg)
{
    if (common_attr(a, &reg->rw, reg->display_name, &reg->datatype, &reg->confidential))
        return;
    if (xml_is(a, "name"))
        copy_text(reg->unique_desc, sizeof reg->unique_desc, a);
    else if (xml_is(a, "addr"))
        xml_number(s, a, &reg->reg_addr);
    else if (xml_is(a, "space"))
        register_space(s, reg, a.value);
    else if (xml_is(a, "span"))
        xml_number(s, a, &reg->addr_span);
    else if (xml_is(a, "mask"))
        xml_number(s, a, &reg->mask);
    else if (xml_is(a, "default"))
        xml_number(s, a, &reg->default_val);
    else if (xml_is(a, "volatile"))
        reg->volat = a.value[0] == 'Y' || a.value[0] == 'y';
}

// Returns the parser's raw text, which is why apply_range puts it through xml_text before use.
const char *attr_value(const char **attrs, const char *name)
{
    for (int i = 0; attrs && attrs[i]; i += 2)
        if (osal_stricmp(attrs[i], name) == 0)
            return attrs[i + 1];
    return nullptr;
}

// Without a range attribute both limits keep their cleared value of 0.
void apply_range(const char **attrs, mi_u32 type, mi_u32 mask, mi_u32 *minimum, mi_u32 *maximum)
{
    const char *range = attr_value(attrs, "range");
    if (!range)
        return;
    char value[XML_MAX_ATTRIBUTE + 1];
    xml_text(range, value, sizeof value);
    range_of(value, type, mask, minimum, maximum);
}

bool duplicate_register(_xml_parse_state_t *s, const _mi_reg_data_t *reg)
{
    // The register being read is not counted yet, so it cannot be found as its own duplicate.
    if (_regId(s->sensor->regs, static_cast<int>(s->sensor->num_regs), reg->unique_desc) < 0)
        return false;
    xml_syntax(s, MI_DUPLICATE_DESC_ERROR, reg->unique_desc);
    // The duplicate fails the whole description in the end, but elements after it are still read
    // and checked.
    s->result = MI_DUPLICATE_DESC_ERROR;
    return true;
}

int start_reg(_xml_parse_state_t *s, const char **attrs)
{
    ++s->regDepth;
    // Cleared before anything can fail, so that children of a refused register find no register to
    // attach to.
    s->reg = nullptr;
    s->bitfield = nullptr;
    s->bitfieldCap = 0;
    if (!grow_registers(s)) {
        s->result = MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
        return 1;
    }
    _mi_sensor_t *sensor = s->sensor;
    _mi_reg_data_t *reg = &sensor->regs[sensor->num_regs];
    register_defaults(s, reg);
    xml_attr_t a;
    for (int i = 0; xml_next_attr(attrs, &i, &a);)
        register_attr(s, a, reg);
    // The range reads in the register's final data type and mask, wherever
    // it stands among the attributes.
    apply_range(attrs, reg->datatype, reg->mask, &reg->minimum, &reg->maximum);
    // num_regs has not moved and s->reg is still null: the next register reuses the slot, and
    // bitfields and details under this one are ignored.
    if (duplicate_register(s, reg))
        return 0;
    mi_u32 type = reg->addr_space_rec ? reg->addr_space_rec->type : 0u;
    if (type != MI_REG_ADDR && type != MI_FAR1_REG_ADDR && type != MI_FAR2_REG_ADDR)
        reg->addr_span = 1;
    // The last argument is true, so unlike the text form the near select registers are noted for
    // each address size.
    note_select_reg(sensor, reg, true, true);
    note_select_reg(sensor, reg, false, true);
    // Counted before the early check, as in the text form, which also passes on a register that is
    // already part of the list.
    ++sensor->num_regs;
    s->reg = reg;
    if (early_chip_version_check(&s->sp, reg) == MI_PARSE_SUCCESS)
        return 0;
    // Unlike the text form, the XML form clears the flag on a mismatch too.
    s->sp.ctx->probeParse = 0;
    s->result = MI_SENSOR_DOES_NOT_MATCH;
    return 1;
}

void end_reg(_xml_parse_state_t *s)
{
    --s->regDepth;
    _mi_reg_data_t *reg = s->reg;
    // A refused register leaves reg null and skips this. If the shrink fails, the larger array
    // stays in use.
    if (reg && reg->num_bitfields && reg->num_bitfields < s->bitfieldCap) {
        void *exact = realloc(reg->bitfields, reg->num_bitfields * sizeof(mi_bitfield_t));
        if (exact)
            reg->bitfields = static_cast<mi_bitfield_t *>(exact);
    }
    s->reg = nullptr;
    s->bitfieldCap = 0;
}

bool grow_bitfields(_xml_parse_state_t *s)
{
    _mi_reg_data_t *reg = s->reg;
    if (reg->num_bitfields < s->bitfieldCap)
        return true;
    // Capacity goes 33, 66, 132. The array may move, which is why start_bitfield drops the current
    // bitfield pointer before growing.
    mi_u32 cap = s->bitfieldCap ? s->bitfieldCap * 2 : 33;
    void *grown = realloc(reg->bitfields, cap * sizeof(mi_bitfield_t));
    if (!grown)
        return false;
    reg->bitfields = static_cast<mi_bitfield_t *>(grown);
    s->bitfieldCap = cap;
    return true;
}

void bitfield_attr(_xml_parse_state_t *s, const xml_attr_t &a, mi_bitfield_t *bf)
{
    if (common_attr(a, &bf->rw, bf->display_name, &bf->datatype, &bf->confidential))
        return;
    if (xml_is(a, "name"))
        copy_text(bf->name, sizeof bf->name, a);
    else if (xml_is(a, "mask"))
        xml_number(s, a, &bf->mask);
}

int start_bitfield(_xml_parse_state_t *s, const char **attrs)
{
    // Counted even when the bitfield is then ignored, because its end tag lowers the depth
    // regardless.
    ++s->bitfieldDepth;
    s->bitfield = nullptr;
    if (!s->reg || s->regDepth <= 0)
        return 0;
    if (!grow_bitfields(s)) {
        s->result = MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
        return 1;
    }
    _mi_reg_data_t *reg = s->reg;
    mi_bitfield_t *bf = &reg->bitfields[reg->num_bitfields];
    memset(bf, 0, sizeof *bf);
    bf->rw = MI_RW_READWRITE;
    bf->datatype = 1;
    xml_attr_t a;
    for (int i = 0; xml_next_attr(attrs, &i, &a);)
        bitfield_attr(s, a, bf);
    // The range is read against the mask moved down to bit 0: 0xF0 has four trailing zeros and
    // becomes 0x0F. A zero mask is kept apart because __builtin_ctz(0) is undefined.
    apply_range(attrs, bf->datatype, bf->mask ? bf->mask >> __builtin_ctz(bf->mask) : 0, &bf->minimum, &bf->maximum);
    // A repeated name is reported but leaves s->result alone. The count does not move, so the slot
    // is used again, and with no current bitfield the text under it is dropped.
    if (_bitfieldLookup(reg, bf->name)) {
        xml_syntax(s, MI_DUPLICATE_DESC_ERROR, bf->name);
        return 0;
    }
    ++reg->num_bitfields;
    s->bitfield = bf;
    return 0;
}

} // namespace

// ---- details, far sensors and the element dispatch ------------------------------------------

namespace {

void start_detail(_xml_parse_state_t *s)
{
    ++s->detailDepth;
    char *detail = detail_target(s);
    // Emptied here because _characters appends: a second detail element replaces the first instead
    // of extending it.
    if (detail)
        detail[0] = 0;
}

// The merge may move the register and space arrays to exact sizes.
void after_far_merge(_xml_parse_state_t *s)
{
    _mi_sensor_t *sensor = s->sensor;
    // Capacity is set to the count, so the next element is sure to grow the array: 5 registers
    // mean a capacity of 5, then 10.
    s->regCap = sensor->num_regs;
    s->spaceCap = sensor->addr_spaces ? sensor->addr_spaces->num_spaces : 0;
    s->reg = nullptr;
    s->bitfield = nullptr;
}

void start_far_sensor(_xml_parse_state_t *s, const char **attrs)
{
    char prefix[81] = "", file[256] = "";
    // A missing connection attribute means FAR1. An unrecognised word gives 0, and the element is
    // then skipped without a report.
    int connection = MI_FAR1_REG_ADDR;
    mi_u32 base = 0;
    xml_attr_t a;
    for (int i = 0; xml_next_attr(attrs, &i, &a);) {
        if (xml_is(a, "name"))
            copy_text(prefix, sizeof prefix, a);
        else if (xml_is(a, "sdat"))
            copy_text(file, sizeof file, a);
        else if (xml_is(a, "base"))
            xml_number(s, a, &base);
        else if (xml_is(a, "connection"))
            connection = osal_stricmp(a.value, "FAR1") == 0   ? MI_FAR1_REG_ADDR
                         : osal_stricmp(a.value, "FAR2") == 0 ? MI_FAR2_REG_ADDR
                                                              : 0;
    }
    // A far sensor needs a name, a file and existing address spaces, so the spaces have to come
    // earlier in the document.
    if (!connection || !prefix[0] || !file[0] || !s->sensor->addr_spaces)
        return;
    mi_ParseFarSensorFile(s->cam, prefix, connection, base, file, s->sensor);
    after_far_merge(s);
}

// Runs at the end of both the registers and the sensor element. If nothing was added in between,
// the second call finds count and capacity equal and returns.
void cut_registers(_xml_parse_state_t *s)
{
    _mi_sensor_t *sensor = s->sensor;
    if (!sensor->num_regs || sensor->num_regs == s->regCap)
        return;
    void *exact = realloc(sensor->regs, sensor->num_regs * sizeof(_mi_reg_data_t));
    if (!exact)
        return;
    sensor->regs = static_cast<_mi_reg_data_t *>(exact);
    s->regCap = sensor->num_regs;
    // The array may have moved, so the pointer to a current register is dropped with it.
    s->reg = nullptr;
}

// Numbering starts at 1 because the start handler treats only ids above 0 as known elements.
enum {
    EL_SENSOR = 1,
    EL_ADDR_SPACES,
    EL_SPACE,
    EL_REGISTERS,
    EL_REG,
    EL_BITFIELD,
    EL_DETAIL,
    EL_LONG_DESC,
    EL_FAR_SENSOR,
};

// addr_spaces and registers need no work at their start tag, but they are listed because the end
// handler trims the arrays there.
const mi_field_t sdat_elements[] = {
    {EL_SENSOR, "sensor"}, {EL_ADDR_SPACES, "addr_spaces"}, {EL_SPACE, "space"},          {EL_REGISTERS, "registers"},
    {EL_REG, "reg"},       {EL_BITFIELD, "bitfield"},       {EL_DETAIL, "detail"},        {EL_LONG_DESC, "long_desc"},
    {EL_FAR_SENSOR, "far_sensor"},
};

int start_element(_xml_parse_state_t *s, int id, const char **attrs)
{
    switch (id) {
    case EL_SENSOR:
        return start_sensor(s, attrs);
    case EL_SPACE:
        return start_space(s, attrs);
    case EL_REG:
        return start_reg(s, attrs);
    case EL_BITFIELD:
        return start_bitfield(s, attrs);
    case EL_DETAIL:
        start_detail(s);
        return 0;
    case EL_LONG_DESC:
        xml_start_long_desc(s);
        return 0;
    case EL_FAR_SENSOR:
        start_far_sensor(s, attrs);
        return 0;
    default:
        return 0;
    }
}

int _startSdatElement(void *user, const char *name, const char **attrs)
{
    auto *s = static_cast<_xml_parse_state_t *>(user);
    int id = get_field(name, sdat_elements, COUNT_OF(sdat_elements));
    if (id > 0)
        return start_element(s, id, attrs);
    // Names outside the table are offered to the identification reader. If it does not take the
    // element either, an error recorded earlier is passed back as non-zero.
    if (xml_identification_element(s, name, attrs))
        return 0;
    return s->result != MI_PARSE_SUCCESS;
}

// Each depth counter lowered here was raised by the matching start function, so a start function
// must raise its counter before any early return.
int _endSdatElement(void *user, const char *name)
{
    auto *s = static_cast<_xml_parse_state_t *>(user);
    switch (get_field(name, sdat_elements, COUNT_OF(sdat_elements))) {
    case EL_SENSOR:
    case EL_REGISTERS:
        cut_registers(s);
        return 0;
    case EL_REG:
        end_reg(s);
        return 0;
    case EL_BITFIELD:
        --s->bitfieldDepth;
        s->bitfield = nullptr;
        return 0;
    case EL_DETAIL:
        --s->detailDepth;
        return 0;
    case EL_LONG_DESC:
        xml_end_long_desc(s);
        return 0;
    case EL_ADDR_SPACES:
        end_addr_spaces(s);
        return 0;
    default:
        // For other elements the end tag passes an earlier failure back, while the cases above
        // return 0 even after an error.
        return s->result != MI_PARSE_SUCCESS;
    }
}

const xml_handlers_t sdat_handlers = {_startSdatElement, _endSdatElement, _characters, _errorHandler};

// The three empty handlers accept everything, so that a second reading tests the form of the
// document and leaves the sensor unchanged.
int no_element(void *, const char *, const char **)
{
    return 0;
}

int no_end(void *, const char *)
{
    return 0;
}

int no_text(void *, const char *, int)
{
    return 0;
}

// The error handler is shared with the real parse, so the user pointer must be the same kind of
// state object, with its sensor set.
const xml_handlers_t check_handlers = {no_element, no_end, no_text, _errorHandler};

// A description rejected at its first elements was read no further, so a
// document broken further on would be taken for another sensor's. When the
// file was named rather than come upon in a search, the rest is read too:
// a malformed document is a parse error, whatever its first elements said.
void check_rejected_document(FILE *fp, _xml_parse_state_t *s)
{
    rewind(fp);
    // Reset so that _errorHandler can record a parse error; it would otherwise keep the mismatch.
    // If the second reading finds nothing wrong, or cannot be completed, the mismatch is put back.
    s->result = MI_PARSE_SUCCESS;
    if (xml_parse_file(fp, &check_handlers, s, &s->parser) != 0 || s->result == MI_PARSE_SUCCESS)
        s->result = MI_SENSOR_DOES_NOT_MATCH;
}

} // namespace

int _parseXmlSensorFile(_mi_camera_t *cam, _mi_sensor_t *sensor, const char *path)
{
    // Bad arguments return before anything is opened or logged.
    if (!cam || !cam->context || !sensor || !path)
        return MI_CAMERA_ERROR;
    char text[OSAL_MAX_PATH + 40];
    snprintf(text, sizeof text, "parsing file %s", path);
    mi_Msglog(MI_LOG_DEBUG, text, __FILE__, __func__, __LINE__);
    FILE *fp = xml_open(path);
    if (!fp) {
        snprintf(text, sizeof text, "unable to open file %s", path);
        return MI_ERRORLOG(MI_PARSE_FILE_ERROR, text);
    }
    _xml_parse_state_t s;
    xml_init_state(&s, cam, sensor);
    // Has to be read before parsing, because the chip version check clears probeParse on the way.
    const bool searching = cam->context->probeParse != 0;
    int made = xml_parse_file(fp, &sdat_handlers, &s, &s.parser);
    // The second reading rewinds the same file, so it must come before fclose.
    if (made == 0 && s.result == MI_SENSOR_DOES_NOT_MATCH && !searching)
        check_rejected_document(fp, &s);
    fclose(fp);
    // A failure of xml_parse_file itself outranks the result gathered by the handlers.
    return made == 0 ? s.result : MI_PARSE_FILE_ERROR;
}
