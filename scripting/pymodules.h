// The built-in modules the interpreter host registers before the
// interpreter starts, and the module-wide state the host feeds them.
#pragma once

#include "scripting/pyhelpers.h"

struct _mi_camera_t;
struct CSensorState;

PyMODINIT_FUNC PyInit_midlib();
PyMODINIT_FUNC PyInit_apbase();
PyMODINIT_FUNC PyInit_vistrel();

// Written only by the host, read by the modules; both hold the interpreter
// lock while they do.
constexpr int kMaxScriptCameras = 50;
extern _mi_camera_t *g_pCameras[kMaxScriptCameras];
extern int g_nNumCameras;
extern int g_nCurrentCam;
extern CSensorState *g_pSensorState;
// The host's sensor state as a script call may use it: null outside a call
// counted in (scripting/camera_use.h), whose door may be shut.
CSensorState *HostState();

void PyMidlib_pCameraChanged(_mi_camera_t **cameras, int count, int current);
void PyMidlib_pSensorStateChanged(CSensorState *state);
// Add midlib's eight types, or its constants, to a module; false on failure.
bool AddMidlibTypes(PyObject *module);
bool AddMidlibConstants(PyObject *module);
