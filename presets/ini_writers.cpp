// Preset lines composed by the interpreter. The preset file is never
// changed: each composed line goes to the interpreter's in-memory sink of
// composed lines, after the section it would extend was read.
#include "inifile.h"

#include "ini_text.h"

#include "camera/value_text.h"
#include "camera/winport.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

void CIniFile::AddLine(const char *section, const char *key, const char *arguments)
{
    Str text = Str(key) + "= " + arguments;
    char *buffer = nullptr;
    GetSensorIniSection(m_strFileName.c_str(), section, buffer, int(text.size()) + 2, false);
    FreeSensorIniSection(buffer);
    m_ComposedLines.push_back(text);
}

void CIniFile::AddBlankLine(const char *section)
{
    char *buffer = nullptr;
    GetSensorIniSection(m_strFileName.c_str(), section, buffer, 2, false);
    FreeSensorIniSection(buffer);
    m_ComposedLines.push_back(Str());
}

void CIniFile::SaveFieldString(const char *section, const char *name, int value, const char *comment)
{
    AddLine(section, "FIELD_WR", FormatStr("%s, %5d \t// %s", name, value, comment ? comment : "").c_str());
}

void CIniFile::SaveStateString(const char *section, const char *stateName, const char *text)
{
    if (text && *text)
        AddLine(section, "STATE", FormatStr("%s, %s", stateName, text).c_str());
}

void CIniFile::SaveState(const char *section, const char *stateName, int value)
{
    AddLine(section, "STATE", FormatStr("%s, %d", stateName, value).c_str());
}

void CIniFile::SaveLoad(const char *section, const char *text)
{
    AddLine(section, "LOAD", text);
}

int CIniFile::readProfileString(const char *section, const char *key, char *buffer, int size)
{
    if (!buffer || size < 1)
        return 1;
    buffer[0] = 0;
    std::vector<char> entries(1 << 16);
    int used = GetPrivateProfileSection(section, entries.data(), int(entries.size()), m_strFileName.c_str());
    for (int at = 0; at < used && entries[size_t(at)];) {
        const char *entry = entries.data() + at;
        const char *eq = strchr(entry, '=');
        if (eq && strcasecmp(ini_text::trimmed(Str(entry, size_t(eq - entry))).c_str(), key) == 0) {
            snprintf(buffer, size_t(size), "%s", ini_text::trimmed(eq + 1).c_str());
            break;
        }
        at += int(strlen(entry)) + 1;
    }
    return buffer[0] ? 0 : 1;
}

int CIniFile::readProfileInt(const char *section, const char *key, int *out)
{
    char text[81];
    if (readProfileString(section, key, text, int(sizeof text)) != 0)
        return 1;
    return out && sscanf(text, "%d", out) == 1 ? 0 : 1;
}
