#include "scripting/pymodules.h"

_mi_camera_t *g_pCameras[kMaxScriptCameras];
int g_nNumCameras;
int g_nCurrentCam;
CSensorState *g_pSensorState;

namespace {

PyModuleDef midlibmodule = {
    PyModuleDef_HEAD_INIT, "midlib", "midlib extensions", -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit_midlib()
{
    return PyModule_Create(&midlibmodule);
}

void PyMidlib_pCameraChanged(_mi_camera_t **cameras, int count, int current)
{
    // A list longer than the table is cut rather than written past its end.
    if (count < 0 || !cameras)
        count = 0;
    if (count > kMaxScriptCameras)
        count = kMaxScriptCameras;
    for (int i = 0; i < count; ++i)
        g_pCameras[i] = cameras[i];
    g_nNumCameras = count;
    g_nCurrentCam = current;
}

void PyMidlib_pSensorStateChanged(CSensorState *state)
{
    g_pSensorState = state;
}
