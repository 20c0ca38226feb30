// The start-up wizard offered once per camera and probe: load the
// initialisation section, software colour processing, monochrome, play.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;

class StartupWizDlg : public QDialog {
    Q_OBJECT
  public:
    explicit StartupWizDlg(QWidget *parent);

    // -1 hides the box and leaves the value alone, 0 unchecked, 1 checked.
    int m_nLoadDefault = -1;
    int m_nColorProcessing = -1;
    int m_nMonochrome = -1;
    int m_nPlayOnStart = -1;
    // The preset file by its bytes, as the camera named it.
    QByteArray m_IniFile;
    QString m_sDefaultSection;
    bool m_bFirstShow = true;

    QComboBox *sections() const { return m_pSections; }

  public Q_SLOTS:
    void onFinish();
    void onCancel();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void fillSections();
    QCheckBox *m_pLoadDefault;
    QCheckBox *m_pColorProcessing;
    QCheckBox *m_pMonochrome;
    QCheckBox *m_pPlayOnStart;
    QComboBox *m_pSections;
};
