// Camera start and the start-up wizard.
#include "vistrelx.h"

#include "callbacks.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "scripting/cpython.h"

void VistrelX::StartCamera(int n)
{
    ClearApbaseCallbacks(this);
    delete m_pApBase;
    m_pApBase = new CApBase(n);
    if (m_pApBase->m_n < 0) {
        delete m_pApBase;
        m_pApBase = nullptr;
        return;
    }
    if (CApBase::m_pPython) {
        CApBase::m_pPython->set_pCameras(CApBase::m_pCameras, CApBase::m_nNumCameras, n);
        CApBase::m_pPython->set_pSensorState(m_pApBase->m_pSensorState);
    }
    SetApbaseCallbacks(this);
    m_pApBase->CheckSensorState(0);
    if (m_pApBase->m_pDisplay) {
        m_pApBase->m_pDisplay->m_pMouse = &m_Mouse;
        m_pApBase->m_pDisplay->m_pRightMouse = &m_RightMouse;
    }
    BuildTabs();
}

QString VistrelX::defaultSection()
{
    return QString();
}

void VistrelX::StartupWizard() {}
void VistrelX::onDemoInit() {}

void VistrelX::onDefaultIniChanged()
{
    for (int id = 161; id <= 164; ++id)
        action(id)->setVisible(m_pDefaultIni != nullptr);
}

void VistrelX::restartPython() {}
