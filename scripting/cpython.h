// The camera objects' interpreter host: which cameras and which sensor state
// a preset's Python code runs on.
#pragma once

struct _mi_camera_t;
struct CSensorState;

// Threads: made once by the first bound camera object; set by the thread
// that runs a preset before it runs.
class CPython {
  public:
    CPython() = default;
    virtual ~CPython() = default;
    CPython(const CPython &) = delete;
    CPython &operator=(const CPython &) = delete;

    // True when the interpreter is ready.
    bool LoadInterpreter(const wchar_t *programName);
    void set_pCameras(_mi_camera_t **cameras, int count, int current);
    virtual void set_pSensorState(CSensorState *state);

    _mi_camera_t **m_pCameras = nullptr;
    int m_nCameras = 0;
    int m_nCurrent = 0;
    CSensorState *m_pSensorState = nullptr;
};
