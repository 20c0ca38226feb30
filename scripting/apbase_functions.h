// The apbase module's functions, and the state access that the vistrel
// module shares with it.
#pragma once

#include "scripting/pyhelpers.h"

#include <string>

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
// The text of __main__.__IniFileName (the preset file being run), "" when unset.
std::string RunningIniFile();
// load_preset's arguments: (section) in the running preset file, or (file,
// section). False with the parser's error set.
bool PresetArguments(PyObject *args, std::string &file, std::string &section);
