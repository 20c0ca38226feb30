/*
 * Turns a text description into lines, section ids and values. get_line fills the reader's one
 * line buffer, get_section and split_key look into that buffer, and the scan functions then move a
 * cursor over the value text. Pointers handed out point into the buffer, so they hold only until
 * the next line is read. A scanner for a single value or field leaves the cursor in place when it
 * fails, so the caller can try another form at the same spot.
 */
#include "mi_sdat_reader.h"
#include "mi_ascii.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

const char *skip_blanks(const char *p)
{
    while (*p && blank(*p))
        ++p;
    return p;
}

// One physical line; false at the end of the file.
bool read_physical(sdat_reader_t *rd)
{
    size_t len = 0;
    int c = EOF;
    rd->tooLong = false;
    while ((c = getc(rd->fp)) != EOF && c != '\n') {
        // A NUL byte would end the line's text where it stands, and a
        // damaged line could pass for a blank one: it stays visible.
        if (len + 1 < sizeof rd->line)
            rd->line[len++] = c == 0 ? '?' : static_cast<char>(c);
        else
            rd->tooLong = true;
    }
    rd->line[len] = 0;
    // A last line without a line end still counts; only an end of file with nothing read before it
    // ends the reading.
    if (c == EOF && len == 0 && !rd->tooLong)
        return false;
    while (len > 0 && rd->line[len - 1] == '\r')
        rd->line[--len] = 0;
    ++rd->lineNo;
    return true;
}

bool is_comment(const char *line)
{
    const char *p = skip_blanks(line);
    return *p == 0 || *p == ';' || (p[0] == '/' && p[1] == '/');
}

// A sign counts only with a digit right after it, so strtoll always consumes something and the
// list loop in extract_val moves forward.
bool number_start(const char *p)
{
    if (*p == '-' || *p == '+')
        ++p;
    return osal_isdigit(static_cast<unsigned char>(*p)) != 0;
}

mi_u32 read_number(const char **p)
{
    char *end = nullptr;
    // Base 0 takes 0x10 as 16 and 010 as 8. The cast keeps the low 32 bits, so -1 becomes
    // 0xFFFFFFFF.
    long long v = strtoll(*p, &end, 0);
    *p = end;
    return static_cast<mi_u32>(static_cast<unsigned long long>(v));
}

} // namespace

int get_line(sdat_reader_t *rd)
{
    if (rd->held) {
        rd->held = false;
        return 1;
    }
    int count = 0;
    while (read_physical(rd)) {
        ++count;
        if (!is_comment(rd->line))
            return count;
    }
    rd->line[0] = 0;
    return 0;
}

void unget_line(sdat_reader_t *rd)
{
    rd->held = true;
}

bool end_section(const char *line)
{
    return osal_strnicmp(skip_blanks(line), "[END]", 5) == 0;
}

// Lines outside a header, stray [END] lines among them, are passed over. A name of 80 or more
// characters counts as unknown.
int get_section(sdat_reader_t *rd, const mi_field_t *table, int count)
{
    while (get_line(rd)) {
        const char *p = skip_blanks(rd->line);
        const char *close = strchr(p, ']');
        if (*p != '[' || !close || end_section(p))
            continue;
        char name[80];
        if (static_cast<size_t>(close - p - 1) >= sizeof name)
            return -1;
        copy_cut(name, sizeof name, p + 1, static_cast<size_t>(close - p - 1));
        return get_field(_StringTrim(name), table, count);
    }
    return 6;
}

void skip_section(sdat_reader_t *rd)
{
    while (get_line(rd) && !end_section(rd->line)) {
    }
}

long sdat_tell(sdat_reader_t *rd)
{
    return ftell(rd->fp);
}

// The line number must come from the caller, since a file position doesn't tell it. A held line
// belongs to the old position and is dropped.
void sdat_seek(sdat_reader_t *rd, long pos, int lineNo)
{
    fseek(rd->fp, pos, SEEK_SET);
    rd->lineNo = lineNo;
    rd->held = false;
}

void copy_cut(char *buffer, size_t size, const char *text, size_t len)
{
    if (!buffer || size == 0)
        return;
    if (len >= size)
        len = size - 1;
    memcpy(buffer, text, len);
    buffer[len] = 0;
}

const char *extract_string(const char *text, char *buffer, size_t size)
{
    if (size > 0)
        buffer[0] = 0;
    const char *open = text ? strchr(text, '"') : nullptr;
    if (!open)
        return text ? text + strlen(text) : text;
    const char *start = open + 1;
    const char *close = strchr(start, '"');
    size_t len = close ? static_cast<size_t>(close - start) : strlen(start);
    // With size 8, "abcdefghij" becomes "abcd..."; the four bytes copied last include the
    // terminator.
    if (size >= 4 && len > size - 1) {
        copy_cut(buffer, size, start, size - 4);
        memcpy(buffer + size - 4, "...", 4);
    } else {
        copy_cut(buffer, size, start, len);
    }
    return close ? close + 1 : start + len;
}

bool scan_int(sdat_scan_t *s, mi_u32 *out)
{
    const char *p = skip_blanks(s->p);
    if (!number_start(p))
        return false;
    *out = read_number(&p);
    s->p = p;
    return true;
}

// Unlike scan_int, this refuses a negative, overflowing or too large number instead of wrapping
// it. errno is cleared first because strtoll sets it only on an error.
bool scan_bounded(sdat_scan_t *s, mi_u32 max, mi_u32 *out)
{
    const char *p = skip_blanks(s->p);
    if (!number_start(p))
        return false;
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(p, &end, 0);
    if (errno == ERANGE || v < 0 || static_cast<unsigned long long>(v) > max)
        return false;
    *out = static_cast<mi_u32>(v);
    s->p = end;
    return true;
}

bool scan_char(sdat_scan_t *s, char c)
{
    const char *p = skip_blanks(s->p);
    if (*p != c)
        return false;
    s->p = p + 1;
    return true;
}

// The stop character isn't consumed: "Gain , 3" with stop "," gives "Gain" and leaves the cursor
// on the comma for scan_char.
bool scan_field(sdat_scan_t *s, char *out, size_t size, const char *stops)
{
    const char *p = skip_blanks(s->p);
    size_t len = strcspn(p, stops);
    const char *end = p + len;
    while (len > 0 && blank(p[len - 1]))
        --len;
    if (len == 0 || len >= size)
        return false;
    copy_cut(out, size, p, len);
    s->p = end;
    return true;
}

int extract_val(const char **text, mi_u32 *out)
{
    const char *p = *text;
    while (*p && *p != ')' && !number_start(p))
        ++p;
    // The cursor stays on the parenthesis so that scan_values can take it.
    if (!*p || *p == ')') {
        *text = p;
        return 0;
    }
    *out = read_number(&p);
    *text = p;
    return 1;
}

int scan_values(sdat_scan_t *s, mi_u32 *values, mi_u32 max)
{
    if (!scan_char(s, '('))
        return scan_int(s, &values[0]) ? 1 : 0;
    mi_u32 count = 0;
    mi_u32 v = 0;
    while (extract_val(&s->p, &v)) {
        // Checked after a value was found, so a list of exactly max values passes and one more
        // answers -1.
        if (count == max)
            return -1;
        values[count++] = v;
    }
    scan_char(s, ')');
    return static_cast<int>(count);
}

bool scan_done(sdat_scan_t *s)
{
    return *skip_blanks(s->p) == 0;
}

// The key runs up to the first blank, so a blank must stand before the "=". The value points into
// line and is not copied.
bool split_key(const char *line, char *key, size_t keySize, const char **value)
{
    const char *p = skip_blanks(line);
    size_t len = 0;
    while (p[len] && !blank(p[len]))
        ++len;
    key[0] = 0;
    *value = nullptr;
    if (len == 0 || len >= keySize)
        return false;
    copy_cut(key, keySize, p, len);
    p = skip_blanks(p + len);
    if (*p != '=')
        return false;
    p = skip_blanks(p + 1);
    if (!*p)
        return false;
    *value = p;
    return true;
}

// For "AB CD" out holds "AB" and the answer is false.
bool StringCopyandCheckSpace(const char *text, char *out, size_t size)
{
    const char *p = skip_blanks(text);
    size_t len = strlen(p);
    while (len > 0 && blank(p[len - 1]))
        --len;
    size_t word = 0;
    while (word < len && !blank(p[word]))
        ++word;
    copy_cut(out, size, p, word);
    return word == len;
}
