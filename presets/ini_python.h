// How the interpreter reaches its Python host: whether an interpreter is
// loaded, the preset file the host's scripts see, and running source text.
// The table starts with a host that has no interpreter; the embedding
// fills it when it loads one, and tests put a recording host in it.
#pragma once

#include "camera/std_string.h"

class CPython;

struct ini_python_ops_t {
    bool (*loaded)(CPython *host);
    CStdStr<char> (*get_ThisIniFile)(CPython *host);
    void (*set_ThisIniFile)(CPython *host, const char *fileName);
    // source text, label of the source in Python's error reports.
    int (*Run)(CPython *host, const char *source, const char *label);
};

extern ini_python_ops_t g_IniPython;
