// The Sensor Control dialog: the exposure page.
#pragma once

#include "treepropertydlg.h"

struct CSensorState;
class SC_Exposure;

class SensorCtrlDlg : public TreePropertyDlg {
    Q_OBJECT
  public:
    SensorCtrlDlg(QWidget *parent, CSensorState *state);
    void addPages();

  public Q_SLOTS:
    // Does nothing: the page hears of register changes through TreePropertyDlg::Check.
    void regChanged(int, unsigned) {}

  protected:
    QString noPagesText() const override;

  private:
    // Null until addPages, then set even when the page is not listed.
    SC_Exposure *m_pExposure = nullptr;
    CSensorState *m_pSensorState;
};
