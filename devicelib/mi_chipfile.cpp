// Board configuration files and the chip description files they name.
#include "mi_board.h"
#include "mi_modes.h"
#include "mi_parse_sdat.h"

#include <cstdlib>
#include <cstring>

namespace {

#define COUNT_OF(t) static_cast<int>(sizeof(t) / sizeof((t)[0]))

// Ids 2, 3 and 5 are listed so that these sections are recognised and skipped without a message;
// parse_chip_section reads only 1 and 4.
const mi_field_t chip_sections[] = {
    {1, "CHIP_DESCRIPTOR"}, {2, "OPTIONAL"}, {3, "ADDR_SPACE"}, {4, "REGISTERS"}, {5, "SUBDEVICES"},
};
// The end-of-file id lies one past the last section id. A new section must not take the value 6
// unless this moves too, or the loop in mi_ParseChipFile would stop at it.
enum { CHIP_SEC_DESCRIPTOR = 1, CHIP_SEC_REGISTERS = 4, CHIP_SEC_EOF = 6 };

// The SERIAL and I2C spellings share an id, so either sets the same chip field, and a later line
// replaces the value of an earlier one.
const mi_field_t chip_desc_fields[] = {
    {1, "CHIPNAME"},      {2, "SERIAL_BASE_ADDRESS"}, {2, "I2C_BASE_ADDRESS"}, {3, "SERIAL_ADDR_SIZE"},
    {3, "I2C_ADDR_SIZE"}, {4, "SERIAL_DATA_SIZE"},    {4, "I2C_DATA_SIZE"},    {4, "I2C_REG_SIZE"},
};

#define MI_CHIP_MAX_BITFIELDS 33

// State handed through the section parsers. Path and chip are borrowed from the caller of
// mi_ParseChipFile, and the registers read end up owned by that chip.
struct chip_parse_t {
    sdat_reader_t rd;
    const char *path;
    _mi_chip_t *chip;
};

// The result of mi_syntaxerror is passed back and becomes the section's code in most callers. The
// line number is the reader's current one, so call this before reading further.
int chip_syntax(chip_parse_t *p, int code, const char *text, const char *fileText)
{
    return mi_syntaxerror(code, text, fileText, p->rd.lineNo, __FILE__, "mi_ParseChipFile", __LINE__);
}

// ---- CHIP_DESCRIPTOR ----

bool read_sizes(const char *value, mi_u32 *out, bool allow32)
{
    // Accepts 8 or 16, and 32 only for data sizes. On failure `out` is untouched: a data size of
    // 24 is refused and the default of 16 stays.
    sdat_scan_t s{value};
    mi_u32 v = 0;
    if (!scan_int(&s, &v) || !(v == 8 || v == 16 || (allow32 && v == 32)))
        return false;
    *out = v;
    return true;
}

// Takes up to seven addresses and makes the first one the provisional base, which _checkChipMatch
// may replace later. A negative count is stored as seven but still answers false, so the line is
// also reported.
bool read_chip_bases(_mi_chip_t *chip, const char *value)
{
    sdat_scan_t s{value};
    int n = scan_values(&s, chip->base_addrs, 7);
    chip->num_base_addrs = n < 0 ? 7 : static_cast<mi_u32>(n);
    chip->base_addr = chip->base_addrs[0];
    return n > 0;
}

// False makes the caller report the line. That covers a bad value as well as a key missing from
// chip_desc_fields.
bool apply_chip_desc_key(_mi_chip_t *chip, int id, const char *value)
{
    switch (id) {
    case 1:
        extract_string(value, chip->chip_name, sizeof chip->chip_name);
        return true;
    case 2:
        return read_chip_bases(chip, value);
    case 3:
        return read_sizes(value, &chip->addr_size, false);
    case 4:
        return read_sizes(value, &chip->data_size, true);
    default:
        return false;
    }
}

int parse_chip_descriptor_section(chip_parse_t *p)
{
    // The registers must be released before the memset, which would wipe the only pointer to them.
    // A descriptor section therefore also drops registers read earlier in the file.
    _freeChipRegs(p->chip);
    memset(p->chip, 0, sizeof *p->chip);
    // Defaults for a descriptor that names no sizes: 8-bit addresses and 16-bit data.
    p->chip->addr_size = 8;
    p->chip->data_size = 16;
    int rc = MI_PARSE_SUCCESS;
    while (get_line(&p->rd) && !end_section(p->rd.line)) {
        char key[80];
        const char *value = nullptr;
        // A line that cannot be split into key and value ends the section at once, while a bad key
        // or value below is only noted and reading goes on.
        if (!split_key(p->rd.line, key, sizeof key, &value))
            return chip_syntax(p, MI_CHIP_DESC_ERROR, p->rd.line, p->path);
        int id = get_field(key, chip_desc_fields, COUNT_OF(chip_desc_fields));
        if (strlen(value) > 79 || !apply_chip_desc_key(p->chip, id, value))
            rc = chip_syntax(p, MI_CHIP_DESC_ERROR, p->rd.line, "");
    }
    return rc;
}

// ---- REGISTERS ----

// Version-1 register lines only; the space word is ignored.
bool chip_register_line(chip_parse_t *p, reg_line_t *r)
{
    // The length limits apply to the space word and the access word. A line the reader marked as
    // too long is refused before it is scanned, since its text may be incomplete.
    return !p->rd.tooLong && scan_register(p->rd.line, 1, r) && strlen(r->space) <= 9 && strlen(r->rw) <= 3;
}

bool chip_bitfield_line(chip_parse_t *p, bitfield_line_t *b)
{
    return !p->rd.tooLong && scan_bitfield(p->rd.line, b, true);
}

mi_u32 count_chip_registers(chip_parse_t *p, bool *bad)
{
    // Uses the same two line tests as the second pass, so that both agree on what a register line
    // is. `bad` matters to the caller only when nothing was counted.
    return count_register_lines(
        &p->rd, [p](reg_line_t *r) { return chip_register_line(p, r); },
        [p](bitfield_line_t *b) { return chip_bitfield_line(p, b); },
        [p, bad] { *bad = chip_syntax(p, MI_PARSE_REG_ERROR, p->rd.line, p->path) != 0; });
}

void fill_chip_register(const reg_line_t &r, _mi_reg_data_t *reg)
{
    copy_cut(reg->unique_desc, sizeof reg->unique_desc, r.name, strlen(r.name));
    reg->reg_addr = r.addr;
    reg->mask = r.mask;
    reg->default_val = r.defaultVal;
    reg->rw = _rwType(r.rw);
    reg->addr_span = 1;
    reg->datatype = 1;
    // The rest of the line holds two texts in a row: extract_string answers where the first one
    // ended, and the second is read from there.
    const char *rest = extract_string(r.rest, reg->display_name, sizeof reg->display_name);
    extract_string(rest, reg->detail, sizeof reg->detail);
}

bool add_chip_bitfield(_mi_reg_data_t *reg, const bitfield_line_t &b)
{
    // All 33 places are allocated with the first bitfield, so adding one never moves the array. A
    // 34th bitfield or a failed allocation answers false; trim_bitfields gives back the unused
    // places at the end.
    if (!reg->bitfields)
        reg->bitfields = static_cast<mi_bitfield_t *>(calloc(MI_CHIP_MAX_BITFIELDS, sizeof(mi_bitfield_t)));
    if (!reg->bitfields || reg->num_bitfields >= MI_CHIP_MAX_BITFIELDS)
        return false;
    mi_bitfield_t *bf = &reg->bitfields[reg->num_bitfields++];
    copy_cut(bf->name, sizeof bf->name, b.name, strlen(b.name));
    bf->mask = b.mask;
    bf->rw = _rwType(b.rw);
    bf->datatype = 1;
    const char *rest = extract_string(b.rest, bf->display_name, sizeof bf->display_name);
    extract_string(rest, bf->detail, sizeof bf->detail);
    return true;
}

// One line of the second pass; `current` is the register bitfields go to
// (null after a line that was skipped). Answers 32 or the line's code.
int take_chip_line(chip_parse_t *p, mi_u32 limit, _mi_reg_data_t **current)
{
    _mi_chip_t *chip = p->chip;
    reg_line_t r{};
    bitfield_line_t b{};
    // Bitfields are tested first because they belong to the register before them. After a refused
    // register `current` is null, so its bitfields are dropped quietly instead of landing on an
    // earlier register.
    if (chip_bitfield_line(p, &b)) {
        if (*current && !add_chip_bitfield(*current, b))
            return chip_syntax(p, MI_PARSE_REG_ERROR, p->rd.line, p->path);
        return MI_PARSE_SUCCESS;
    }
    *current = nullptr;
    if (!chip_register_line(p, &r))
        return chip_syntax(p, MI_PARSE_REG_ERROR, p->rd.line, p->path);
    // Names must be unique within the chip: the second of two equal names is reported and left
    // out, and the first stays as it is.
    if (_regId(chip->regs, static_cast<int>(chip->num_regs), r.name) >= 0)
        return chip_syntax(p, MI_DUPLICATE_DESC_ERROR, r.name, p->path);
    // Keeps the second pass inside the array sized by the first, even if the two passes should see
    // different lines.
    if (chip->num_regs == limit)
        return chip_syntax(p, MI_PARSE_REG_ERROR, p->rd.line, p->path);
    *current = &chip->regs[chip->num_regs++];
    fill_chip_register(r, *current);
    return MI_PARSE_SUCCESS;
}

// Shrinks each array to its real length, for example from 33 places to 5. If realloc fails, the
// larger array is still valid and is kept; a full array needs no change.
void trim_bitfields(_mi_chip_t *chip)
{
    for (mi_u32 i = 0; i < chip->num_regs; ++i) {
        _mi_reg_data_t *reg = &chip->regs[i];
        if (!reg->bitfields || reg->num_bitfields == MI_CHIP_MAX_BITFIELDS)
            continue;
        void *exact =
            reg->num_bitfields ? realloc(reg->bitfields, reg->num_bitfields * sizeof(mi_bitfield_t)) : nullptr;
        if (exact || !reg->num_bitfields) {
            if (!reg->num_bitfields)
                free(reg->bitfields);
            reg->bitfields = static_cast<mi_bitfield_t *>(exact);
        }
    }
}

// Reads the section twice: once to count registers, then again to fill an array of exactly that
// size. A bad line does not stop the second pass, so the good registers are kept and the last
// error is the one returned.
int parse_chip_registers(chip_parse_t *p)
{
    long start = sdat_tell(&p->rd);
    int startLine = p->rd.lineNo;
    bool bad = false;
    mi_u32 count = count_chip_registers(p, &bad);
    // A second section replaces the registers of the first.
    _freeChipRegs(p->chip);
    if (count == 0)
        return bad ? MI_PARSE_REG_ERROR : MI_PARSE_SUCCESS;
    p->chip->regs = static_cast<_mi_reg_data_t *>(calloc(count, sizeof(_mi_reg_data_t)));
    if (!p->chip->regs)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
    // The line number is put back together with the file position, so messages from the second
    // pass name the right line.
    sdat_seek(&p->rd, start, startLine);
    int rc = MI_PARSE_SUCCESS;
    _mi_reg_data_t *current = nullptr;
    while (get_line(&p->rd) && !end_section(p->rd.line)) {
        int result = take_chip_line(p, count, &current);
        if (result != MI_PARSE_SUCCESS)
            rc = result;
    }
    trim_bitfields(p->chip);
    return rc;
}

// An unknown section is reported but does not fail the file, so the sections after it are still
// read. The two parsed sections pass their own code on.
int parse_chip_section(chip_parse_t *p, int id)
{
    switch (id) {
    case CHIP_SEC_DESCRIPTOR:
        return parse_chip_descriptor_section(p);
    case CHIP_SEC_REGISTERS:
        return parse_chip_registers(p);
    case -1:
        chip_syntax(p, MI_UKNOWN_SECTION_ERROR, p->rd.line, "");
        skip_section(&p->rd);
        return MI_PARSE_SUCCESS;
    default:
        skip_section(&p->rd);
        return MI_PARSE_SUCCESS;
    }
}

} // namespace

// The chip must be zeroed or hold registers from an earlier parse, since the sections free what
// they find in it. After an error it may be partly filled, and the caller still has to release it
// with _freeChipRegs.
int mi_ParseChipFile(_mi_camera_t *, const char *path, _mi_chip_t *chip)
{
    if (!path || !chip)
        return MI_CAMERA_ERROR;
    char text[OSAL_MAX_PATH + 20];
    // The 20 extra bytes cover the fixed words before the path; snprintf cuts a path longer than
    // that.
    snprintf(text, sizeof text, "parsing file %s", path);
    mi_Msglog(MI_LOG_DEBUG, text, __FILE__, __func__, __LINE__);
    chip_parse_t p{};
    p.path = path;
    p.chip = chip;
    // A board file may name any path: a device or a pipe would never end.
    p.rd.fp = osal_fopen_regular(path, "rb");
    if (!p.rd.fp)
        return MI_ERRORLOG(MI_PARSE_FILE_ERROR, "");
    int rc = MI_PARSE_SUCCESS;
    // Stops at the end of the file or after the first section that answers anything but success;
    // later sections are then not read.
    for (int id;
         rc == MI_PARSE_SUCCESS && (id = get_section(&p.rd, chip_sections, COUNT_OF(chip_sections))) != CHIP_SEC_EOF;)
        rc = parse_chip_section(&p, id);
    fclose(p.rd.fp);
    return rc;
}

// ---- chip match ----------------------------------------------------------------------

namespace {

// With a version register the value read must equal its default from the chip file: a default of
// 0x12 and a reading of 0x13 is no match. Without one, a successful read of the first register is
// enough, so the chip must have at least one.
bool chip_answers(_mi_camera_t *cam, const _mi_chip_t *chip, int versionReg, mi_u32 base)
{
    mi_u32 value = 0;
    if (versionReg >= 0) {
        const _mi_reg_data_t &reg = chip->regs[versionReg];
        return mi_readRegister(cam, base, reg.reg_addr, &value) == MI_CAMERA_SUCCESS && value == reg.default_val;
    }
    return mi_readRegister(cam, base, chip->regs[0].reg_addr, &value) == MI_CAMERA_SUCCESS;
}

} // namespace

int _checkChipMatch(_mi_camera_t *cam, _mi_chip_t *chip)
{
    if (!cam || !cam->context || !chip)
        return 0;
    // The register sizes must be those of the chip before anything is read from it. They stay set
    // on the camera afterwards, whether or not the chip answers.
    _SetMode(cam, MI_REG_ADDR_SIZE, chip->addr_size);
    _SetMode(cam, MI_REG_DATA_SIZE, chip->data_size);
    int versionReg = _regId(chip->regs, static_cast<int>(chip->num_regs), "CHIP_VERSION_REG");
    // Without a version register or any register there is nothing to read
    // that could tell whether the chip is there.
    if (versionReg < 0 && chip->num_regs == 0)
        return 0;
    mi_u32 n = chip->num_base_addrs < 8 ? chip->num_base_addrs : 8;
    // Addresses are tried in file order and the first that answers wins. If none does, base_addr
    // keeps its earlier value.
    for (mi_u32 i = 0; i < n; ++i) {
        if (chip_answers(cam, chip, versionReg, chip->base_addrs[i])) {
            chip->base_addr = chip->base_addrs[i];
            return 1;
        }
    }
    return 0;
}

// ---- board configuration file ----------------------------------------------------------

void _getDirectoryName(const char *path, char *folder)
{
    // `folder` must hold OSAL_MAX_PATH characters. "conf/MI_1007.cfg" gives "conf/", with the
    // slash kept so a file name can be appended directly. A folder part too long for the buffer
    // gives an empty text.
    if (!folder)
        return;
    folder[0] = 0;
    const char *slash = path ? strrchr(path, '/') : nullptr;
    size_t len = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    if (len < OSAL_MAX_PATH)
        copy_cut(folder, OSAL_MAX_PATH, path, len);
}

namespace {

// Tests by really opening the file, so one that exists but cannot be read counts as missing.
bool opens(const char *path)
{
    FILE *fp = osal_fopen_regular(path, "rb");
    if (fp)
        fclose(fp);
    return fp != nullptr;
}

// The first file of the folder matching the pattern whose chip answers.
bool find_answering_chip(_mi_camera_t *cam, char *folder, char *pattern, char *name)
{
    osal_find_file_t *find = osal_open_find_file(folder);
    bool found = false;
    for (int more = osal_find_first_file(find, pattern); more && !found; more = osal_find_next_file(find)) {
        char path[OSAL_MAX_PATH];
        // A path that does not fit is skipped, as a cut one could name a different file.
        if (snprintf(path, sizeof path, "%s/%s", folder, find->name) >= static_cast<int>(sizeof path))
            continue;
        _mi_chip_t scratch{};
        // The parse result is not looked at: what counts is whether the chip read so far answers.
        // A file that gave no registers fails in _checkChipMatch.
        mi_ParseChipFile(cam, path, &scratch);
        found = _checkChipMatch(cam, &scratch) == 1;
        // The scratch chip owns its registers and is made anew for each file, so they are released
        // on every round, match or not.
        _freeChipRegs(&scratch);
        if (found)
            osal_strcpy_s(name, OSAL_MAX_PATH, path);
    }
    osal_close_find_file(find);
    return found;
}

} // namespace

// Tries the name as given, then inside the board file's folder, then as a search pattern in that
// folder. The last step reads registers of the camera to choose a file. `name` is rewritten only
// when the second or third way succeeds.
int get_chip_fileName(_mi_camera_t *cam, const char *boardFile, char *name)
{
    if (!name || !name[0])
        return 0;
    if (opens(name))
        return 1;
    char folder[OSAL_MAX_PATH];
    _getDirectoryName(boardFile, folder);
    char joined[OSAL_MAX_PATH];
    if (snprintf(joined, sizeof joined, "%s%s", folder, name) < static_cast<int>(sizeof joined) && opens(joined))
        return osal_strcpy_s(name, OSAL_MAX_PATH, joined) == 0;
    // The search puts its own "/" between folder and file, so the trailing one is removed here. A
    // folder of just "/" has length 1 and is kept.
    size_t len = strlen(folder);
    if (len > 1 && folder[len - 1] == '/')
        folder[len - 1] = 0;
    // A board file named without a folder is searched for in the current directory.
    if (!folder[0])
        osal_strcpy_s(folder, sizeof folder, ".");
    char pattern[OSAL_MAX_PATH];
    // The pattern needs its own copy because `name` is also where the found path is written.
    osal_strcpy_s(pattern, sizeof pattern, name);
    return find_answering_chip(cam, folder, pattern, name) ? 1 : 0;
}

namespace {

// The chip file a CHIP_FILE line names: the text between the double quotes
// of the one word after "="; false for any other line.
bool chip_file_line(const char *line, char *name)
{
    const char *p = line + strspn(line, " \t");
    if (strncmp(p, "CHIP_FILE", 9) != 0)
        return false;
    // Nine characters are skipped, the length of "CHIP_FILE". A longer key such as CHIP_FILES then
    // fails the test for "=".
    p += 9;
    p += strspn(p, " \t");
    if (*p != '=')
        return false;
    p += 1 + strspn(p + 1, " \t");
    size_t len = strcspn(p, " \t");
    // 259 characters plus the terminator fill `word` exactly. The length includes the quotes, so
    // "a.x" in quotes counts as 5.
    if (len == 0 || len > 259 || *p != '"')
        return false;
    char word[260];
    copy_cut(word, sizeof word, p, len);
    extract_string(word, name, OSAL_MAX_PATH);
    return name[0] != 0;
}

// The next CHIP_FILE line whose file resolves; its path in `name`.
bool next_chip_file(_mi_camera_t *cam, sdat_reader_t *rd, const char *boardFile, char *name)
{
    // Lines that name no usable file are passed over without a message. Resolving a pattern may
    // talk to the camera, so a call can be more than a file read.
    while (get_line(rd))
        if (!rd->tooLong && chip_file_line(rd->line, name) && get_chip_fileName(cam, boardFile, name))
            return true;
    return false;
}

} // namespace

// Goes through the board file twice, first to count the chip files that resolve and then to parse
// them into an array of that size. The chips already on the camera are released only once the new
// file is open, so a failed open leaves them in place.
int _parseBoardConfigFile(_mi_camera_t *cam, const char *startPath)
{
    char boardFile[OSAL_MAX_PATH];
    if (!cam || !_getConfigFile(cam, startPath, boardFile))
        return 0;
    sdat_reader_t rd{};
    rd.fp = osal_fopen_regular(boardFile, "rb");
    if (!rd.fp)
        return MI_ERRORLOG(MI_PARSE_FILE_ERROR, "");
    // The chips of an earlier board file would be lost under the new array.
    _freeBoardData(cam);
    char name[OSAL_MAX_PATH];
    int count = 0;
    while (next_chip_file(cam, &rd, boardFile, name))
        ++count;
    auto *chips = count ? static_cast<_mi_chip_t *>(calloc(static_cast<size_t>(count), sizeof(_mi_chip_t))) : nullptr;
    int n = 0;
    sdat_seek(&rd, 0, 0);
    // Patterns are resolved again in this pass and the answer may change, so `n` is held below the
    // count. If fewer resolve, the spare elements stay zeroed and num_chips tells the real number.
    while (chips && n < count && next_chip_file(cam, &rd, boardFile, name)) {
        mi_ParseChipFile(cam, name, &chips[n]);
        // The chip is listed whether or not it answers. The call is made for its effect on
        // base_addr, which otherwise stays at the first address in the chip file.
        _checkChipMatch(cam, &chips[n++]);
    }
    fclose(rd.fp);
    if (chips) {
        // From here the camera owns the array and the registers inside it.
        cam->chip = chips;
        cam->num_chips = n;
    }
    return MI_PARSE_SUCCESS;
}

