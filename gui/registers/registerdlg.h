// The register browser of the Registers dock. Least form: the calls the
// main window makes.
#pragma once

#include <QDialog>

class CApBase;
class VistrelX;

class RegisterDlg : public QDialog {
    Q_OBJECT
  public:
    explicit RegisterDlg(VistrelX *mainWindow);
    void setCamera(CApBase *camera) { m_pApBase = camera; }
    void CreatePageSelection() {}
    void Refresh() { ++m_nRefreshes; }
    int refreshes() const { return m_nRefreshes; }

  private:
    CApBase *m_pApBase = nullptr;
    int m_nRefreshes = 0;
};
