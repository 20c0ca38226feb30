/*
 * Builds the dialog's three pages and puts the supported ones into its tree. The constructor
 * creates no page, so addPages has to run before imageSavePage can return anything but null.
 */
#include "imagectrldlg.h"

#include "ic_demosaicing.h"
#include "ic_imagesave.h"
#include "ic_snapshot.h"

ImageCtrlDlg::ImageCtrlDlg(QWidget *parent, CSensorState *state) : TreePropertyDlg(parent), m_pSensorState(state)
{
    setWindowTitle(tr("Image Control"));
}

ControlPage *ImageCtrlDlg::imageSavePage() const
{
    return m_pImageSave;
}

void ImageCtrlDlg::addPages()
{
    m_pDemosaicing = new IC_Demosaicing(this, m_pSensorState);
    if (m_pDemosaicing->IsSupported())
        addPage(QIcon(":/SensorControl/images/demosaic.png"), tr("Data Interpretation"), m_pDemosaicing);
    m_pSnapshot = new IC_Snapshot(this, m_pSensorState);
    if (m_pSnapshot->IsSupported())
        addPage(QIcon(":/SensorControl/images/still.png"), tr("Snapshot"), m_pSnapshot);
    // The pointer is kept even if the page stays out of the tree, so imageSavePage can still hand
    // it out.
    m_pImageSave = new IC_ImageSave(this, m_pSensorState);
    if (m_pImageSave->IsSupported())
        addPage(QIcon(":/SensorControl/images/save.png"), tr("Image Save Options"), m_pImageSave);
    finishedAddingPages();
    // Pages are selected by title, so this text must match the one given to addPage above.
    selectPage(tr("Data Interpretation"));
}
