// Long-description entries, the long-description file and their look-up.
#include "mi_longdesc.h"
#include "mi_parse_xml.h"
#include "mi_reglookup.h"

#include <cstdlib>
#include <cstring>

// ---- entries -----------------------------------------------------------------------

namespace {

// A null text stays null, and append_entry relies on that to mark an entry that belongs to the
// register itself. The copy comes from strdup and is released with free.
char *dup_text(const char *text)
{
    return text ? strdup(text) : nullptr;
}

// Makes room for one more entry, doubling the capacity: 2, 4, 8. The table belongs to the sensor
// but its capacity is kept in the parse state. If realloc fails, the old table and capacity stay
// as they were.
bool grow_entries(_xml_parse_state_t *s)
{
    _mi_sensor_t *sensor = s->sensor;
    if (sensor->num_long_descs < s->longDescCap)
        return true;
    mi_u32 cap = s->longDescCap ? s->longDescCap * 2 : 2;
    void *grown = realloc(sensor->long_descs, cap * sizeof(mi_long_desc_t));
    if (!grown)
        return false;
    sensor->long_descs = static_cast<mi_long_desc_t *>(grown);
    s->longDescCap = cap;
    return true;
}

// Needs a free slot, so grow_entries has to succeed first. The count rises only once the names are
// copied, so an entry that failed half-way is not part of the table.
bool append_entry(_mi_sensor_t *sensor, const char *reg, const char *bitfield)
{
    mi_long_desc_t *entry = &sensor->long_descs[sensor->num_long_descs];
    entry->reg_name = dup_text(reg);
    entry->bitfield_name = dup_text(bitfield);
    entry->text = nullptr;
    if (!entry->reg_name || (bitfield && !entry->bitfield_name)) {
        free(entry->reg_name);
        free(entry->bitfield_name);
        return false;
    }
    ++sensor->num_long_descs;
    return true;
}

} // namespace

// Opens an entry for the current register or bitfield. The depth is counted even when no entry is
// made, because xml_end_long_desc lowers it for each closing tag; longDesc at -1 means that no
// entry is open.
void xml_start_long_desc(_xml_parse_state_t *s)
{
    ++s->longDescDepth;
    s->longDesc = -1;
    // A bitfield that is open but was not found must stop here; otherwise its text would be filed
    // under the register as a whole.
    if (!s->reg || s->regDepth <= 0 || (s->bitfieldDepth > 0 && !s->bitfield))
        return;
    if (!grow_entries(s) ||
        !append_entry(s->sensor, s->reg->unique_desc, s->bitfieldDepth > 0 ? s->bitfield->name : nullptr)) {
        MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
        return;
    }
    // An index is kept rather than a pointer, since a later realloc may move the table.
    s->longDesc = static_cast<int>(s->sensor->num_long_descs) - 1;
    s->textLen = 0;
    s->textCap = 0;
}

void xml_end_long_desc(_xml_parse_state_t *s)
{
    --s->longDescDepth;
    s->longDesc = -1;
}

// ---- the long-description file -------------------------------------------------------------

namespace {

// attrs alternates names and values and ends with a null; names compare without regard to case. A
// null list, or a name that is not in it, gives null.
const char *attr_of(const char **attrs, const char *name)
{
    for (int i = 0; attrs && attrs[i]; i += 2)
        if (osal_stricmp(attrs[i], name) == 0)
            return attrs[i + 1];
    return nullptr;
}

// A file written for another part or another version of the description
// loads nothing.
bool sensor_fits(_xml_parse_state_t *s, const char **attrs)
{
    char value[XML_MAX_ATTRIBUTE + 1];
    const char *name = attr_of(attrs, "name");
    // An attribute that is absent does not count against the file; just one that is present and
    // differs refuses it, as does a version that is not a number.
    if (name) {
        xml_text(name, value, sizeof value);
        if (static_cast<mi_u32>(_sensorTypeFromName(value)) != s->sensor->sensor_type)
            return false;
    }
    const char *version = attr_of(attrs, "version");
    mi_u32 v = 0;
    if (version) {
        xml_text(version, value, sizeof value);
        if (!xml_int(value, &v) || v != s->sensor->version)
            return false;
    }
    return true;
}

void start_reg(_xml_parse_state_t *s, const char **attrs)
{
    char value[XML_MAX_ATTRIBUTE + 1] = "";
    const char *name = attr_of(attrs, "name");
    if (name)
        xml_text(name, value, sizeof value);
    int i = _regId(s->sensor->regs, static_cast<int>(s->sensor->num_regs), value);
    // An unknown register leaves reg null but still counts towards regDepth, so the closing tag
    // balances and descriptions inside it are skipped.
    s->reg = i < 0 ? nullptr : &s->sensor->regs[i];
    s->bitfield = nullptr;
    ++s->regDepth;
}

void start_bitfield(_xml_parse_state_t *s, const char **attrs)
{
    char value[XML_MAX_ATTRIBUTE + 1] = "";
    const char *name = attr_of(attrs, "name");
    if (name)
        xml_text(name, value, sizeof value);
    s->bitfield = _bitfieldLookup(s->reg, value);
    ++s->bitfieldDepth;
}

// Answers nonzero for a sensor element that does not fit, and for elements not named here once the
// parse result is no longer success.
int _startLongDescElement(void *user, const char *name, const char **attrs)
{
    auto *s = static_cast<_xml_parse_state_t *>(user);
    if (osal_stricmp(name, "sensor") == 0)
        return !sensor_fits(s, attrs);
    if (osal_stricmp(name, "reg") == 0)
        start_reg(s, attrs);
    else if (osal_stricmp(name, "bitfield") == 0)
        start_bitfield(s, attrs);
    else if (osal_stricmp(name, "long_desc") == 0)
        xml_start_long_desc(s);
    else
        return s->result != MI_PARSE_SUCCESS;
    return 0;
}

// Mirrors the start handler: each depth raised there is lowered here, and the current register or
// bitfield is cleared so that later text cannot attach to it.
int _endLongDescElement(void *user, const char *name)
{
    auto *s = static_cast<_xml_parse_state_t *>(user);
    if (osal_stricmp(name, "reg") == 0) {
        --s->regDepth;
        s->reg = nullptr;
    } else if (osal_stricmp(name, "bitfield") == 0) {
        --s->bitfieldDepth;
        s->bitfield = nullptr;
    } else if (osal_stricmp(name, "long_desc") == 0) {
        xml_end_long_desc(s);
    } else {
        return s->result != MI_PARSE_SUCCESS;
    }
    return 0;
}

const xml_handlers_t long_desc_handlers = {_startLongDescElement, _endLongDescElement, _characters, _errorHandler};

// The description's name with ".ldat" in place of its extension.
bool default_path(const _mi_sensor_t *sensor, char *out, size_t size)
{
    const char *name = sensor->file_name;
    const char *slash = strrchr(name, '/');
    const char *back = strrchr(name, '\\');
    // The base starts after the last separator of either kind, so that a dot in a directory name
    // is not taken for the extension: "a.b/cam" becomes "a.b/cam.ldat".
    const char *base = slash && (!back || slash > back) ? slash + 1 : (back ? back + 1 : name);
    const char *dot = strrchr(base, '.');
    // Measured from the start of the whole name, not of the base, which keeps the directory in the
    // result.
    size_t stem = dot ? static_cast<size_t>(dot - name) : strlen(name);
    int n = snprintf(out, size, "%.*s.ldat", static_cast<int>(stem), name);
    // snprintf answers the length the full text would need, so a value of size or more means the
    // path was cut and must not be opened.
    return n > 0 && static_cast<size_t>(n) < size;
}

} // namespace

int _parseXmlLongDescFile(_mi_camera_t *cam, const char *path)
{
    if (!cam || !cam->context || !cam->sensor || !path)
        return MI_CAMERA_ERROR;
    FILE *fp = xml_open(path);
    if (!fp) {
        char text[OSAL_MAX_PATH + 40];
        snprintf(text, sizeof text, "unable to open file %s", path);
        return MI_ERRORLOG(MI_PARSE_FILE_ERROR, text);
    }
    // The parse state lives just for this call; the entries it produces go into cam->sensor and
    // outlast it.
    _xml_parse_state_t s;
    xml_init_state(&s, cam, cam->sensor);
    int made = xml_parse_file(fp, &long_desc_handlers, &s, &s.parser);
    fclose(fp);
    return made == 0 ? s.result : MI_PARSE_FILE_ERROR;
}

int mi_ParseLongDescFile(_mi_camera_t *cam, const char *path)
{
    if (!cam || !cam->sensor)
        return MI_CAMERA_ERROR;
    // Declared outside the if because path may point into it until the last call below.
    char derived[256];
    if (!path) {
        if (!default_path(cam->sensor, derived, sizeof derived))
            return MI_ERRORLOG(MI_PARSE_FILE_ERROR, "long-description file name too long");
        path = derived;
    }
    char text[OSAL_MAX_PATH + 40];
    snprintf(text, sizeof text, "parsing file %s", path);
    mi_Msglog(MI_LOG_DEBUG, text, __FILE__, __func__, __LINE__);
    return _parseXmlLongDescFile(cam, path);
}

// ---- look-up -----------------------------------------------------------------------------

namespace {

// A file that is missing or broken is not read again: the table gets one
// empty entry, which no look-up matches.
bool load_once(_mi_camera_t *cam)
{
    _mi_sensor_t *sensor = cam->sensor;
    // A file that parses but yields no entries counts as a failure too. Whatever a broken file had
    // already added is freed before the placeholder goes in.
    if (mi_ParseLongDescFile(cam, nullptr) == MI_PARSE_SUCCESS && sensor->num_long_descs)
        return true;
    _freeLongDescs(sensor);
    sensor->long_descs = static_cast<mi_long_desc_t *>(calloc(1, sizeof(mi_long_desc_t)));
    // A count of 1 keeps mi_GetLongDescription from loading again. If even calloc fails, the count
    // stays 0 and the next request tries the file once more.
    sensor->num_long_descs = sensor->long_descs ? 1 : 0;
    return false;
}

bool has_text(const char *text)
{
    return text && *text;
}

// Relies on the entries of one register standing together: once its run has been seen, the next
// other name ends the search. With A, A.x, B in the table, a search for A.y stops at B.
const mi_long_desc_t *find_entry(const _mi_sensor_t *sensor, const char *regName, const char *bitfieldName)
{
    bool seen = false;
    for (mi_u32 i = 0; i < sensor->num_long_descs; ++i) {
        const mi_long_desc_t *e = &sensor->long_descs[i];
        if (!e->reg_name)
            continue;
        if (osal_stricmp(e->reg_name, regName) != 0) {
            if (seen)
                return nullptr;
            continue;
        }
        seen = true;
        // Without a bitfield name, just an entry that has none itself matches, so a bitfield's
        // text is not given out as the register's.
        if (has_text(bitfieldName) ? has_text(e->bitfield_name) && osal_stricmp(e->bitfield_name, bitfieldName) == 0
                                   : !has_text(e->bitfield_name))
            return e;
    }
    return nullptr;
}

} // namespace

// regName is compared with the unique_desc stored by xml_start_long_desc. The first request loads
// the file as a side effect, changing the sensor's table.
int mi_GetLongDescription(_mi_camera_t *cam, const char *regName, const char *bitfieldName, char *buffer, int size)
{
    if (!buffer || size <= 1)
        return MI_CAMERA_ERROR;
    // Cleared before the remaining checks, so that a failure after this point leaves an empty
    // string instead of old contents.
    buffer[0] = 0;
    if (!cam || !cam->sensor || !has_text(regName))
        return MI_CAMERA_ERROR;
    if (!cam->sensor->num_long_descs && !load_once(cam))
        return MI_CAMERA_ERROR;
    const mi_long_desc_t *e = find_entry(cam->sensor, regName, bitfieldName);
    if (!e)
        return MI_CAMERA_ERROR;
    // A text longer than the buffer is cut rather than dropped.
    const char *text = e->text ? e->text : "";
    copy_cut(buffer, static_cast<size_t>(size), text, strlen(text));
    return MI_CAMERA_SUCCESS;
}
