// The simulated board's camera bound as the window binds it, with the
// camera object's own interpreter host, which the first camera object
// starts and nothing else ends. The test ends it, so that the next test of
// the program starts without an interpreter, as it would in a process of
// its own.
#pragma once

#include "../camera/stream_rig.h"

#include "camera/apbase.h"
#include "scripting/cpython.h"

class CameraHostRig : public StreamRig {
  protected:
    void TearDown() override
    {
        if (CApBase::m_pPython) {
            CApBase::m_pPython->set_pSensorState(nullptr);
            CApBase::m_pPython->set_pCameras(nullptr, 0, 0);
        }
        delete CApBase::m_pPython;
        CApBase::m_pPython = nullptr;
        StreamRig::TearDown();
    }
};
