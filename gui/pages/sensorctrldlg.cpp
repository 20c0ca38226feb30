#include "sensorctrldlg.h"

#include "sc_exposure.h"

SensorCtrlDlg::SensorCtrlDlg(QWidget *parent, CSensorState *state) : TreePropertyDlg(parent), m_pSensorState(state)
{
    setWindowTitle(tr("Sensor Control"));
}

void SensorCtrlDlg::addPages()
{
    m_pExposure = new SC_Exposure(this, m_pSensorState);
    if (m_pExposure->IsSupported())
        addPage(QIcon(":/SensorControl/images/exposure.png"), tr("Exposure"), m_pExposure);
    finishedAddingPages();
    selectPage(tr("Exposure"));
}
