#include "cpython.h"

// No interpreter is embedded yet; the host only remembers what it is told.
bool CPython::LoadInterpreter(const wchar_t *)
{
    return false;
}

void CPython::set_pCameras(_mi_camera_t **cameras, int count, int current)
{
    m_pCameras = cameras;
    m_nCameras = count;
    m_nCurrent = current;
}

void CPython::set_pSensorState(CSensorState *state)
{
    m_pSensorState = state;
}
