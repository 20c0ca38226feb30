// INI profile reader of the class layers' portability layer. Unlike the
// device library's section reader it knows no comments: the preset language
// gives ';' and "//" their meaning itself.
#include "winport.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_strings.h"

#include <algorithm>
#include <cstring>

namespace {

// A longer line is read on as if its rest were the next line.
constexpr int LINE_SIZE = 4096;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_space(char c)
{
    return osal_isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads trimmed lines until a header naming the section; false at the end.
bool seek_section(FILE *f, const char *section, char *line)
{
    while (fgets(line, LINE_SIZE, f)) {
        _StringTrim(line);
        char *close = strchr(line, ']');
        if (line[0] != '[' || !close)
            continue;
        *close = 0;
        if (osal_stricmp(_StringTrim(line + 1), section) == 0)
            return true;
    }
    return false;
}

// The line without leading blanks and without trailing blanks and control
// characters (line ends included); cut in place.
char *strip_line(char *line)
{
    while (is_blank(*line))
        ++line;
    osal_trim_line_end(line);
    return line;
}

// Writes "key=value" (white space left out of the key) cut to `room`
// characters, then a zero byte; answers the position behind it.
char *put_entry(char *out, int room, const char *line, const char *eq)
{
    char *end = out + room;
    for (const char *k = line; k <= eq; ++k)
        if (!is_space(*k) && out < end)
            *out++ = *k;
    const char *value = eq + 1;
    while (is_blank(*value))
        ++value;
    while (*value && out < end)
        *out++ = *value++;
    *out++ = 0;
    return out;
}

// Copies the entries of the section the stream stands in; answers the
// position of the final zero byte.
char *copy_entries(FILE *f, char *buffer, int size, char *line)
{
    char *o = buffer;
    while (fgets(line, LINE_SIZE, f)) {
        if (line[0] == '[' && strchr(line, ']'))
            break;
        int room = size - static_cast<int>(o - buffer) - 2;
        if (room < 0)
            break;
        char *text = strip_line(line);
        const char *eq = strchr(text, '=');
        if (*text && eq)
            o = put_entry(o, room, text, eq);
    }
    return o;
}

} // namespace

bool FindNextSection(FILE *file)
{
    if (!file)
        return false;
    bool lineStart = true;
    for (int c = fgetc(file); c != EOF; c = fgetc(file)) {
        if (c == '\n')
            lineStart = true;
        else if (lineStart && c == '[')
            return true;
        else if (!osal_isspace(c))
            lineStart = false;
    }
    return false;
}

unsigned GetPrivateProfileSectionNames(char *buffer, unsigned size, const char *path)
{
    if (!buffer)
        return size >= 2 ? size - 2 : 0;
    memset(buffer, 0, size);
    // Without two bytes not even the closing empty string fits.
    FILE *f = size >= 2 && path ? osal_fopen_regular(path, "r") : nullptr;
    if (!f)
        return 0;
    unsigned used = 0;
    char line[LINE_SIZE];
    while (FindNextSection(f) && fgets(line, sizeof line, f)) {
        char *close = strchr(line, ']');
        if (!close)
            continue;
        *close = 0;
        size_t len = static_cast<size_t>(close - line);
        // An empty name would end the packed list and hide every later one.
        if (len == 0)
            continue;
        size_t room = size - used;
        if (len + 1 >= room) {
            // A cut name would name another section, and the list must stay
            // closed: drop the name that does not fit and signal it.
            used = size - 2;
            break;
        }
        memcpy(buffer + used, line, len + 1);
        used += static_cast<unsigned>(len + 1);
    }
    fclose(f);
    return used;
}

int GetPrivateProfileSection(const char *section, char *buffer, int size, const char *path)
{
    if (!buffer || !section || !path || size <= 0)
        return 0;
    FILE *f = osal_fopen_regular(path, "r");
    if (!f)
        return 0;
    char line[LINE_SIZE];
    if (!seek_section(f, section, line)) {
        fclose(f);
        return 0;
    }
    char *o = copy_entries(f, buffer, size, line);
    *o = 0;
    fclose(f);
    return static_cast<int>(o - buffer) + 1;
}
