// The image save options page: the file formats of a saved still, the JPEG
// quality, the save file name and its numbering, and Save and Done while a
// still waits to be saved.
#pragma once

#include "controlpage.h"
#include "ui_ic_imagesave.h"

class CCapture;
class QListWidgetItem;

class IC_ImageSave : public ControlPage {
    Q_OBJECT
  public:
    IC_ImageSave(TreePropertyDlg *dialog, CSensorState *state);

    bool IsSupported() override { return true; }
    void OnSetActive() override;
    void OnLeaveActive() override {}
    void OnAutoUpdate(int state, int value) override;
    bool IsFormatControlSupported() override { return false; }
    void SetIntFormat(EFormat format) override;
    EFormat GetIntFormat() override { return m_nFormat; }

    void CheckButtons();
    void UpdateValues();
    void EnableControls();

  public Q_SLOTS:
    void onRawFormatChanged(QListWidgetItem *item);
    void onRawFormatClicked(QListWidgetItem *item);
    void onRgbFormatChanged(QListWidgetItem *item);
    void onRgbFormatClicked(QListWidgetItem *item);
    void onQualityChanged(const QString &text);
    void onPathChanged(const QString &text);
    void onAutoSave();
    void onMouseRect();
    void onTxt();
    void onBrowse();
    void onSave();
    void onFolder();
    void onDone();

  private:
    CCapture *capture() const;
    void formatChanged(QListWidgetItem *item);
    void toggle(QListWidgetItem *item);
    QString qualityText();
    void showQuality();
    bool takePath(const QString &text);
    void onPathEntered();
    QString refusedPath(const QString &text);

    Ui_IC_ImageSave ui;
    QListWidgetItem *m_pItems[12];
};
