#include "inifile.h"

#include "devicelib/mi_errors.h"

// The interpreter reads no preset file yet: every file is reported as one
// that cannot be loaded, so no caller takes a section as run.
int CIniFile::DefaultFileName()
{
    return MI_INI_LOAD_ERROR;
}

void CIniFile::SetFileName(const char *) {}

bool CIniFile::SectionExists(const char *)
{
    return false;
}

int CIniFile::LoadSection(const char *, int)
{
    return MI_INI_LOAD_ERROR;
}

int GetSensorIniSectionNames(const char *, char *&buffer, int)
{
    buffer = nullptr;
    return 0;
}

void FreeSensorIniSectionNames(char *&buffer)
{
    delete[] buffer;
    buffer = nullptr;
}
