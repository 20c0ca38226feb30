// The detail pane under the register tree: the current row's value with a
// "Set" button and a slider over its range, mask, limits, default and data
// type, one check box per register bit, the detail text and the sensor
// description's file name. Writes go through the tree model, so they are
// converted and read back as edits in the tree are.
#pragma once

#include "ui_regview.h"

#include <QModelIndex>
#include <QWidget>

class BitfieldCheckboxDelegate;
class RegisterModel;
class RegModelItem;

// Main thread only. The updating counter keeps the pane's own setting of
// its controls from reaching the device.
class RegisterViewWidget : public QWidget {
    Q_OBJECT

  public:
    explicit RegisterViewWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    void setModel(RegisterModel *model);
    const Ui_RegView &form() const { return ui; }
    QModelIndex currentIndex() const { return m_CurrentIndex; }

  public Q_SLOTS:
    void UpdateRegisterInfo(const QModelIndex &index, bool cached);
    void OnRgstrValueRefresh();
    void OnButtonSet();
    void OnButtonDefault();
    void OnRgstrBit(int col);
    void OnEnterPressedValue();
    void OnSliderValuePosChanged(int position);
    void OnRefreshAllRegisters();
    void OnModelDataChanged();
    void OnModelReset();

  private:
    struct Range {
        double lo = 0, hi = 0, step = 0;
        int steps = 0;
    };
    void fillBitTables();
    bool concernsCurrent(const QModelIndex &first, const QModelIndex &last) const;
    bool usable() const;
    // Nothing is current: the controls that act on a row are disabled.
    void showNothing();
    void showBits(unsigned value, unsigned changeable, bool wide);
    Range rangeOf(const RegModelItem &item) const;
    void showSlider(const RegModelItem &item, unsigned value, bool writeOnly);
    void showTexts(const RegModelItem &item, bool bitfield);
    void finishWrite();
    void showWriteStatus();

    Ui_RegView ui;
    BitfieldCheckboxDelegate *m_pDelegate;
    RegisterModel *m_pModel = nullptr;
    QModelIndex m_CurrentIndex;
    unsigned m_nPaneMask = 0;
    int m_nPaneType = 0;
    Range m_Range;
    int m_nUpdating = 0;
};
