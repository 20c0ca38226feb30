// Preset files run their Python through a table of the preset interpreter,
// so that presets build and test without an interpreter. Linking the
// embedding points that table at the real host.
#include "cpython.h"

#include "presets/ini_python.h"

namespace {

bool host_loaded(CPython *host)
{
    return host && host->IsLoaded();
}

CStdStr<char> host_file(CPython *host)
{
    return host ? CStdStr<char>(host->get_ThisIniFile().c_str()) : CStdStr<char>();
}

void host_set_file(CPython *host, const char *fileName)
{
    if (host)
        host->set_ThisIniFile(fileName);
}

int host_run(CPython *host, const char *source, const char *label)
{
    return host ? host->Run(source, label) : -1;
}

const bool g_installed = [] {
    g_IniPython = {host_loaded, host_file, host_set_file, host_run};
    return true;
}();

} // namespace
