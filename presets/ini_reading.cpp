// Preset files at the level of files, sections and lines: finding and
// reading one section, the list of section names, and the small look-ups
// the windows and the interpreter use.
#include "inifile.h"
#include "ini_device.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_osal.h"
#include "devicelib/mi_strings.h"
#include "camera/winport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

// Section2Str uses the id as an index, so the rows must stay in id order without gaps. Row 0, with
// its empty name, stands for an unknown section.
const TSectionRow Section[SECTION_COUNT] = {
    {TSection(0), ""},
    {TSection(1), "Reset"},
    {TSection(2), "Vistrel Initialization"},
    {TSection(3), "Kavrin Initialization"},
    {TSection(4), "Demo Initialization"},
    {TSection(5), "Monochrome Initialization"},
    {TSection(6), "Color Processing ON"},
    {TSection(7), "Color Processing OFF"},
    {TSection(8), "Viewfinder ON"},
    {TSection(9), "Viewfinder OFF"},
    {TSection(10), "Video Capture ON"},
    {TSection(11), "Video Capture OFF"},
    {TSection(12), "Viewfinder ON SEC"},
    {TSection(13), "Viewfinder OFF SEC"},
    {TSection(14), "Video Capture ON SEC"},
    {TSection(15), "Video Capture OFF SEC"},
    {TSection(16), "Video ON"},
    {TSection(17), "Video ON SEC"},
    {TSection(18), "Bypass Mode ON"},
    {TSection(19), "Bypass Mode OFF"},
    {TSection(20), "Last Session"},
    {TSection(21), "Zoom"},
    {TSection(22), "Pan A"},
    {TSection(23), "Pan B"},
    {TSection(24), "Data Types"},
    {TSection(25), "Pre Still Capture"},
    {TSection(26), "Post Still Capture"},
    {TSection(27), "Pre Still Capture SEC"},
    {TSection(28), "Post Still Capture SEC"},
    {TSection(29), "Camera 1"},
    {TSection(30), "Camera 2"},
    {TSection(31), "Camera 3"},
    {TSection(32), "Half Button ON"},
    {TSection(33), "Half Button OFF"},
    {TSection(34), "Python:"},
    {TSection(35), "Register Tabs"},
};

// Tried in this order, the bare name first; the null ends the search loops.
const char *const g_szPrefix[4] = {"", "Hidden:", "Hidden: ", nullptr};

namespace {

constexpr int kFirstBufferSize = 8192;

// Only a regular file is read: a folder reads as nothing and a device such
// as /dev/zero would never reach the end of a line.
bool regular_file(const char *path)
{
    return path && *path && osal_is_regular_file(path);
}

// A null text becomes an empty string. The unsigned char parameter keeps bytes above 127 from
// reaching osal_toupper as negative numbers.
CStdStr<char> upper(const char *text)
{
    CStdStr<char> s(text ? text : "");
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(osal_toupper(c)); });
    return s;
}

// A trimmed "[name]" header line naming `name` (text up to its last ']').
bool python_header(char *line, const char *name)
{
    // Works in place and cuts the line at its last ']', so a name that itself holds a ']' can
    // still match. Blanks around and inside the brackets and the case of letters make no
    // difference.
    char *text = _StringTrim(line);
    char *close = strrchr(text, ']');
    if (text[0] != '[' || !close)
        return false;
    *close = 0;
    return osal_stricmp(_StringTrim(text + 1), name) == 0;
}

// Appends a body line without its carriage returns, cut to the room left
// (one byte stays for the closing zero).
void append_raw(char *buffer, int size, int &used, const char *line)
{
    // Text beyond the room is dropped here; GetSensorIniSection notices the full buffer by the
    // count and reads again into a larger one.
    for (const char *p = line; *p && used < size - 1; ++p)
        if (*p != '\r')
            buffer[used++] = *p;
}

// The raw text of a "Python:" section: every line after its header up to a
// line with '[' in its first column.
int read_python_section(const char *path, const char *name, char *buffer, int size)
{
    buffer[0] = 0;
    FILE *f = path && *path ? osal_fopen_regular(path, "r") : nullptr;
    if (!f)
        return 0;
    // As large as the result buffer: a body line too long for it fills the result as well, which
    // makes the caller retry with twice the size. If the allocation fails, the loop is skipped and
    // the section reads as empty.
    char *line = static_cast<char *>(malloc(static_cast<size_t>(size)));
    int used = 0;
    bool found = false;
    while (line && fgets(line, size, f)) {
        if (!found) {
            found = python_header(line, name);
            continue;
        }
        // Only the first column counts, so an indented '[' in a Python list stays part of the
        // source.
        if (line[0] == '[')
            break;
        append_raw(buffer, size, used, line);
    }
    free(line);
    fclose(f);
    buffer[used] = 0;
    return used;
}

// Python source depends on its line breaks and indentation, so it is read raw; the other sections
// go through the profile reader.
int read_section(const char *path, const char *name, bool python, char *buffer, int size)
{
    if (python)
        return read_python_section(path, name, buffer, size);
    if (!regular_file(path))
        return 0;
    return GetPrivateProfileSection(name, buffer, size, path);
}

} // namespace

// Copies the pointers once, so a later change in the state does not reach this object by itself. A
// null state leaves the members with their initial values.
CIniFile::CIniFile(CSensorState *state)
{
    if (!state)
        return;
    m_pSensorState = state;
    m_pCamera = state->pCamera;
    m_pSensorControl = state->pSensorControl;
    m_pColorPipe = state->pColorPipe;
    ResetSaveRegContext();
}

void CIniFile::ResetSaveRegContext()
{
    std::fill(std::begin(m_SaveRegContext), std::end(m_SaveRegContext), 0xFFFFFFFFu);
}

// The file name is replaced only on success; after a failure the earlier name stays in use.
int CIniFile::DefaultFileName()
{
    char path[512] = {};
    int result = mi_DefaultIniFile(m_pCamera, path, sizeof path);
    if (result == 0)
        m_strFileName = path;
    return result;
}

void CIniFile::SetFileName(const char *path)
{
    m_strFileName = path ? path : "";
}

// Looks for the exact name without the hidden prefixes. A section with an empty body counts as
// absent.
bool CIniFile::SectionExists(const char *name)
{
    // Small on purpose: only whether the count is above zero matters, and a cut-off result still
    // gives a positive count.
    char buffer[32];
    const char *path = m_strFileName.c_str();
    return regular_file(path) && GetPrivateProfileSection(name ? name : "", buffer, sizeof buffer, path) > 0;
}

bool CIniFile::SectionExists(TSection id)
{
    return SectionExists(Section2Str(id).c_str());
}

// The mark may stand anywhere in the name, so "Hidden: Python: x" is a Python section as well as a
// hidden one.
bool CIniFile::PythonSection(const char *name)
{
    return upper(name).find("PYTHON:") != std::string::npos;
}

bool CIniFile::HiddenSection(const char *name)
{
    return upper(name).find("HIDDEN:") != std::string::npos;
}

// True when exactly four commas stand before the first LOAD or, if there is none, before the first
// DELAY: "1, 2, 3, 4, LOAD" passes, "1, 2, 3, LOAD" does not.
bool CIniFile::ExistsAddrSpace(CStdStr<char> value)
{
    CStdStr<char> u = upper(value.c_str());
    size_t end = u.find("LOAD");
    if (end == std::string::npos)
        end = u.find("DELAY");
    if (end == std::string::npos)
        return false;
    // The first character is left out of the count; the min keeps the range valid when the keyword
    // opens the text and end is 0.
    return std::count(u.begin() + std::min<size_t>(1, end), u.begin() + end, ',') == 4;
}

CStdStr<char> Section2Str(TSection id)
{
    return Section[id >= 0 && id < SECTION_COUNT ? id : 0].name;
}

// Unlike the section search in files, this match depends on case; a null or unknown name gives
// section 0.
TSection Str2Section(const char *name)
{
    for (const TSectionRow &row : Section)
        if (name && strcmp(row.name, name) == 0)
            return row.id;
    return TSection(0);
}

bool IsIniFilenameSystemMapped(const char *)
{
    return false;
}

// Tries the name with its prefixes and doubles the buffer until the text fits with `reserve` bytes
// to spare. The caller releases the buffer with FreeSensorIniSection, even after a 0: with
// exactName an empty result still hands over an allocated buffer.
int GetSensorIniSection(const char *path, const char *name, char *&buffer, int reserve, bool exactName)
{
    buffer = nullptr;
    const char *section = name ? name : "";
    bool python = CIniFile::PythonSection(section);
    bool hidden = CIniFile::HiddenSection(section);
    int size = kFirstBufferSize;
    for (int prefix = 0;;) {
        buffer = new (std::nothrow) char[static_cast<size_t>(size)];
        if (!buffer)
            return 0;
        CStdStr<char> tried = CStdStr<char>(g_szPrefix[prefix]) + section;
        int count = read_section(path, tried.c_str(), python, buffer, size);
        // A count this close to the size may mean cut-off text or too little spare room. With
        // reserve 0, a count of 8190 or more in 8192 bytes leads to a second read with 16384,
        // under the same prefix.
        if (count >= size - reserve - 2) {
            FreeSensorIniSection(buffer);
            // The largest size tried is 1 << 30; doubling that would overflow the int.
            if (size > (1 << 29))
                return 0;
            size *= 2;
            continue;
        }
        if (count > 0)
            return count;
        if (exactName)
            return 0;
        FreeSensorIniSection(buffer);
        // A name that already holds the hidden mark gets no further prefix.
        if (hidden || !g_szPrefix[++prefix])
            return 0;
    }
}

namespace {

constexpr int kLineSize = 4096;

// Pieces of lines as the profile reader reads them, counting the lines of
// the file; `began` tells whether the piece starts a line.
struct LineReader {
    FILE *file;
    int number = 0;
    bool began = false;
    bool lineStart = true;
    bool next(char *piece)
    {
        if (!fgets(piece, kLineSize, file))
            return false;
        began = lineStart;
        // A line longer than kLineSize - 1 characters arrives in several pieces, and only its
        // first one counts: 5000 characters come as two pieces but raise the number by 1.
        number += began ? 1 : 0;
        lineStart = strchr(piece, '\n') != nullptr;
        return true;
    }
};

// The section's header is found as the profile reader finds it, and its
// body ends where that reader ends it: at a line with '[' in its first
// column that holds a ']'. False when there is no such header.
bool open_headers_of(const char *path, const char *name, std::vector<OpenHeader> &found)
{
    FILE *f = osal_fopen_regular(path, "r");
    if (!f)
        return false;
    char piece[kLineSize];
    LineReader lines{f};
    bool inBody = false;
    while (lines.next(piece)) {
        bool closed = strchr(piece, ']') != nullptr;
        // Checked on the untrimmed piece, because an indented "[...]" does not end the body.
        if (inBody && lines.began && piece[0] == '[' && closed)
            break;
        char *text = _StringTrim(piece);
        if (text[0] != '[')
            continue;
        // Inside the body, a text that opens with '[' but has no ']' is collected with its line
        // number, counted from 1.
        if (inBody && !closed) {
            found.push_back({lines.number, text});
        } else if (!inBody && closed) {
            *strchr(text, ']') = 0;
            inBody = osal_stricmp(_StringTrim(text + 1), name) == 0;
        }
    }
    fclose(f);
    return inBody;
}

} // namespace

std::vector<OpenHeader> OpenHeaders(const char *path, const char *name)
{
    std::vector<OpenHeader> found;
    const char *section = name ? name : "";
    if (!regular_file(path))
        return found;
    // Follows the prefix order of GetSensorIniSection and stops at the first spelling whose header
    // is in the file. Spellings without a header add nothing to the result.
    for (int prefix = 0; g_szPrefix[prefix]; ++prefix) {
        CStdStr<char> tried = CStdStr<char>(g_szPrefix[prefix]) + section;
        if (open_headers_of(path, tried.c_str(), found) || CIniFile::HiddenSection(section))
            break;
    }
    return found;
}

// Clearing the caller's pointer makes a second call do nothing.
void FreeSensorIniSection(char *&buffer)
{
    delete[] buffer;
    buffer = nullptr;
}

// Hands over a buffer only with a positive count; a return of 0 leaves the pointer null.
int GetSensorIniSectionNames(const char *path, char *&buffer, int reserve)
{
    buffer = nullptr;
    if (!regular_file(path))
        return 0;
    for (unsigned size = kFirstBufferSize; size <= (1u << 29); size *= 2) {
        buffer = new (std::nothrow) char[size];
        if (!buffer)
            return 0;
        unsigned count = GetPrivateProfileSectionNames(buffer, size, path);
        if (count == 0)
            break;
        // Compared as signed numbers: a reserve of 9000 makes the limit for 8192 bytes negative
        // and forces a larger buffer, where unsigned arithmetic would wrap to a huge limit.
        if (static_cast<long>(count) < static_cast<long>(size) - reserve - 2)
            return static_cast<int>(count);
        FreeSensorIniSectionNames(buffer);
    }
    FreeSensorIniSectionNames(buffer);
    return 0;
}

void FreeSensorIniSectionNames(char *&buffer)
{
    delete[] buffer;
    buffer = nullptr;
}
