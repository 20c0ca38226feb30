/*
 * Fills the dialog with the exposure page when the sensor supports it; otherwise the base class
 * shows the text from noPagesText, worded for an image file or a sensor.
 */
#include "sensorctrldlg.h"

#include "sc_exposure.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"

SensorCtrlDlg::SensorCtrlDlg(QWidget *parent, CSensorState *state) : TreePropertyDlg(parent), m_pSensorState(state)
{
    setWindowTitle(tr("Sensor Control"));
}

void SensorCtrlDlg::addPages()
{
    m_pExposure = new SC_Exposure(this, m_pSensorState);
    if (m_pExposure->IsSupported())
        addPage(QIcon(":/SensorControl/images/exposure.png"), tr("Exposure"), m_pExposure);
    // Gives the list its model, so it comes before selectPage, which does nothing when no page was
    // added.
    finishedAddingPages();
    selectPage(tr("Exposure"));
}

QString SensorCtrlDlg::noPagesText() const
{
    const _mi_camera_t *cam = m_pSensorState ? m_pSensorState->pCamera : nullptr;
    if (cam && cam->transport_type == MI_TRANSPORT_IMAGE_FILE)
        return tr("No pages for an image file: it has no sensor to control.");
    // Without a camera or sensor the text still reads whole, with "this sensor" as the name.
    const QString name = cam && cam->sensor ? QString::fromUtf8(cam->sensor->sensor_name) : tr("this sensor");
    return tr("No pages for %1: the Exposure page needs a sensor whose integration time and colour gains "
              "this program can set.")
        .arg(name);
}
