// The apbase module's functions, and the state access that the vistrel
// module shares with it.
#pragma once

#include "scripting/pyhelpers.h"

class CColorPipe;
struct CSensorState;

PyMethodDef *ApbaseMethods();
// midlib's delay, shared by apbase.
PyObject *MidlibDelay(PyObject *, PyObject *args);
// The state's value: an int, or a string for a text state.
PyObject *ApbaseGetState(CColorPipe *pipe, const char *name);
// Sets the state; hwState, when given, also programs the sensor for the
// hardware gain and exposure states.
PyObject *ApbaseSetState(CColorPipe *pipe, const char *name, PyObject *value, CSensorState *hwState);
