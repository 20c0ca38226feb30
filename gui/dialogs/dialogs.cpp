/*
 * Gives the info panel a short text for the current camera and decides whether a firmware console
 * is offered. setCamera stores the pointer and calls Refresh, which rewrites the label from the
 * sensor description; isSupported follows the window's camera to the same kind of description.
 * Missing pointers on the way yield "No camera" or false.
 */
#include "dialogs.h"

#include "vistrelx.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "devicelib/mi_reglookup.h"

#include <QLabel>
#include <QVBoxLayout>

InfoDlg::InfoDlg(VistrelX *window) : QWidget(window), m_pText(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    m_pText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(m_pText);
}

void InfoDlg::setCamera(CApBase *camera)
{
    m_pApBase = camera;
    Refresh();
}

void InfoDlg::Refresh()
{
    // Counted before the camera test, so calls without a camera count too.
    ++m_nRefreshes;
    const _mi_camera_t *cam = m_pApBase ? m_pApBase->m_pCamera : nullptr;
    if (!cam || !cam->sensor) {
        m_pText->setText(tr("No camera"));
        return;
    }
    const _mi_sensor_t *s = cam->sensor;
    m_pText->setText(tr("Sensor: %1\nPart: %2\nImage: %3 x %4")
                         .arg(QString::fromUtf8(s->sensor_name), QString::fromUtf8(s->part_number))
                         .arg(s->width)
                         .arg(s->height));
}

DebugDlg::DebugDlg(VistrelX *window) : QPlainTextEdit(window), m_pWindow(window)
{
    setReadOnly(true);
}

// The co-processor families with a firmware console, or any description
// with the console buffer register.
bool DebugDlg::isSupported() const
{
    CApBase *camera = m_pWindow ? m_pWindow->camera() : nullptr;
    if (!camera || !camera->m_pSensorControl || !camera->m_pCamera || !camera->m_pCamera->sensor)
        return false;
    switch (camera->m_pCamera->sensor->sensor_type) {
    case 71:
    case 103:
    case 110:
    case 111:
        return true;
    default:
        // Other types qualify by either register name; the second lookup runs just when the first
        // finds nothing.
        return mi_FindRegister(camera->m_pCamera, "CON_BUF_0_1") || mi_FindRegister(camera->m_pCamera, "CON_BUF_0");
    }
}

RegisterSearchDlg::RegisterSearchDlg(VistrelX *window) : QDialog(window)
{
    setWindowTitle(tr("Register Search"));
}
