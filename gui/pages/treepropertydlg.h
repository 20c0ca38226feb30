// The image-control and sensor-control dialogs: pages of properties over a
// camera's sensor state. Least form: the calls the main window makes.
#pragma once

#include "colorpipe/colorpipe.h"

#include <QDialog>

struct CSensorState;

class TreePropertyDlg : public QDialog {
    Q_OBJECT
  public:
    TreePropertyDlg(QWidget *parent, CSensorState *state, const QString &title);
    void addPages() {}
    void refresh(bool) { ++m_nRefreshes; }
    void onStateChanged(TState, int) {}
    void Check(int, unsigned, unsigned, unsigned, int) {}
    int refreshes() const { return m_nRefreshes; }

  protected:
    CSensorState *m_pSensorState;
    int m_nRefreshes = 0;
};

class ImageCtrlDlg : public TreePropertyDlg {
    Q_OBJECT
  public:
    ImageCtrlDlg(QWidget *parent, CSensorState *state) : TreePropertyDlg(parent, state, tr("Image Control")) {}
};

class SensorCtrlDlg : public TreePropertyDlg {
    Q_OBJECT
  public:
    SensorCtrlDlg(QWidget *parent, CSensorState *state) : TreePropertyDlg(parent, state, tr("Sensor Control")) {}
};
