// The Registers dock: a page list with a "Search" button, the register tree
// and the detail pane of the current row. A page is one address space of
// the sensor, one of the board's chips, or the favourites.
#pragma once

#include "registermodel.h"
#include "ui_registerdlg.h"

#include "devicelib/mi_sensor.h"

#include <QDialog>

class CApBase;
class QTimer;
class VistrelX;

// Main thread only. The model is made when first needed and replaced on
// every Refresh; deleting it stores the formats and the favourites.
class RegisterDlg : public QDialog {
    Q_OBJECT

  public:
    // Page kinds carried by the page list's entries.
    enum PageKind { SensorPage = 0, ChipPage = 1, FavoritesPage = 2 };

    explicit RegisterDlg(VistrelX *mainWindow);
    ~RegisterDlg() override;

    void setCamera(CApBase *camera);
    void CreatePageSelection();
    void Refresh();
    bool isCurrentFavorite() const;
    void SetCurrentPage(_mi_reg_data_t *reg, int bit);
    void SelectRegister(int reg, int bit);
    void SelectRegister(_mi_reg_data_t *reg, mi_bitfield_t *bit);
    // A sensor register written elsewhere, as the camera object reports it.
    void RegisterWritten(int addrType, unsigned space, unsigned address);

    void setFormatAdr(int v);
    void setFormatSym(int v);
    void setFormatVal(int v);
    void setShowReserved(bool on);
    int formatAdr() const;
    int formatSym() const;
    int formatVal() const;
    bool showReserved() const;

    int tableWidth() const { return 400; }
    QSize sizeHint() const override;

    RegisterModel *model() const { return m_pModel; }
    const Ui_RegisterDlg &form() const { return ui; }

  public Q_SLOTS:
    void CreateModel();
    void OnBnClickedRgstrSearch();
    // While the dock is shown, every half second: the rows in view whose
    // registers change by themselves (counters, status) read them again.
    void RereadShownRows();

  private:
    void dropModel();
    void listPageAgain(const QString &text, const QVariant &kind, const QVariant &chip);
    // The row last shown is made current again after the page is listed
    // anew; where it is gone, nothing is current.
    void reselect();

    VistrelX *m_pMainWindow;
    CApBase *m_pApBase = nullptr;
    Ui_RegisterDlg ui;
    RegisterModel *m_pModel = nullptr;
    QTimer *m_pRereadTimer;
    RegisterModel::RowKey m_Shown;
};
