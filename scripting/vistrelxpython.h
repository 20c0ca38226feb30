// The main window's interpreter host: a CPython that also offers the
// application module to scripts.
#pragma once

#include "cpython.h"

class CVistrelxPython : public CPython {
  public:
    CVistrelxPython() = default;
    ~CVistrelxPython() override = default;
};
