// The vistrel functions that run preset sections on the main window's camera
// and build the rows of its user control panel.
#pragma once

#include "scripting/pyhelpers.h"

PyObject *VistrelLoadPreset(PyObject *, PyObject *args);
PyObject *VistrelOpenIniFile(PyObject *, PyObject *args);
PyObject *VistrelAddCheckBox(PyObject *, PyObject *args, PyObject *kwds);
PyObject *VistrelAddSpinBox(PyObject *, PyObject *args, PyObject *kwds);
PyObject *VistrelAddFloatSpinBox(PyObject *, PyObject *args, PyObject *kwds);
PyObject *VistrelAddListBox(PyObject *, PyObject *args, PyObject *kwds);
PyObject *VistrelAddEditBox(PyObject *, PyObject *args, PyObject *kwds);
PyObject *VistrelRefreshControl(PyObject *, PyObject *args);
PyObject *VistrelSetRefreshInterval(PyObject *, PyObject *args);
PyObject *VistrelGetRefreshInterval(PyObject *, PyObject *args);
