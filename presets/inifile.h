// One preset file and its interpreter.
#pragma once

#include "camera/std_string.h"

class CPython;
struct CSensorState;

// Threads: used by the thread that made it, for the length of one preset run.
class CIniFile {
  public:
    explicit CIniFile(CSensorState *state) : m_pSensorState(state) {}
    ~CIniFile() = default;
    CIniFile(const CIniFile &) = delete;
    CIniFile &operator=(const CIniFile &) = delete;

    // Makes the sensor's default preset file the current file; 0 or a
    // preset error code.
    int DefaultFileName();
    // Makes the named file the current file.
    void SetFileName(const char *path);
    bool SectionExists(const char *name);
    // Runs one section; MI_INI_SUCCESS or another mi_error_code.
    int LoadSection(const char *name, int reserved);

    CSensorState *m_pSensorState;
    CPython *m_pPython = nullptr; // the interpreter host of "Python:" sections
    CStdStr<char> m_strFileName;
};

// The names of all sections as consecutive zero-terminated strings; bytes
// of the block, 0 (and a null block) when the file has none.
int GetSensorIniSectionNames(const char *path, char *&buffer, int reserve);
void FreeSensorIniSectionNames(char *&buffer);
