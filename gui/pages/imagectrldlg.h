// The Image Control dialog: data interpretation, snapshot and image saving.
#pragma once

#include "treepropertydlg.h"

struct CSensorState;
class IC_Demosaicing;
class IC_ImageSave;
class IC_Snapshot;

class ImageCtrlDlg : public TreePropertyDlg {
    Q_OBJECT
  public:
    ImageCtrlDlg(QWidget *parent, CSensorState *state);
    void addPages();
    // The image-save page, whether or not it is in the tree.
    ControlPage *imageSavePage() const;

  public Q_SLOTS:
    void stateChanged(TState state, int value) { onStateChanged(state, value); }

  private:
    IC_Demosaicing *m_pDemosaicing = nullptr;
    IC_ImageSave *m_pImageSave = nullptr;
    IC_Snapshot *m_pSnapshot = nullptr;
    CSensorState *m_pSensorState;
};
