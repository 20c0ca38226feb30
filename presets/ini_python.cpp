/*
 * Answers for an absent Python host: nothing loaded, no preset file, file names dropped, runs
 * failing with -1.
 */
#include "ini_python.h"

namespace {

bool not_loaded(CPython *)
{
    return false;
}

CStdStr<char> no_file(CPython *)
{
    return {};
}

void ignore_file(CPython *, const char *) {}

int cannot_run(CPython *, const char *, const char *)
{
    return -1;
}

} // namespace

ini_python_ops_t g_IniPython = {not_loaded, no_file, ignore_file, cannot_run};
