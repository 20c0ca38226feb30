// The start-up choices: probe, open a sensor description or an image file,
// re-open a recent description, continue without a camera, or exit.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// A picture read from the working folder's "Resources" as shipped beside
// the program, else the compiled-in copy.
QPixmap wizard_picture();

class StartupDlg : public QDialog {
    Q_OBJECT
  public:
    enum Result { Exit = 10, Continue = 11, Probe = 12, Sensor = 13, File = 14, Reopen = 15 };

    explicit StartupDlg(QWidget *parent);
    // The option id of the recent file chosen for Re-Open; -1 before.
    int reopenOption() const { return m_nReopen; }
    QComboBox *recentFiles() const { return m_pFiles; }

  public Q_SLOTS:
    void onProbeAtStartup();
    void onProbe();
    void onSensor();
    void onFile();
    void onReopen();
    void onContinue();
    void onExit();

  private:
    QPushButton *button(const char *name, const QString &text, void (StartupDlg::*slot)());
    int m_nReopen = -1;
    QCheckBox *m_pProbeAtStartup = nullptr;
    QComboBox *m_pFiles = nullptr;
};
