// The dialogs and dock panels the main window builds for a started camera.
// Least forms: each offers what the window calls and shows a little of the
// camera; their own features are built elsewhere.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QWidget>

class CApBase;
class CIniFile;
class QLabel;
class VistrelX;

// The information panel: sensor, image size and frame rates.
class InfoDlg : public QWidget {
    Q_OBJECT
  public:
    explicit InfoDlg(VistrelX *window);
    void setCamera(CApBase *camera);
    void Refresh();
    int refreshes() const { return m_nRefreshes; }

  private:
    CApBase *m_pApBase = nullptr;
    QLabel *m_pText;
    int m_nRefreshes = 0;
};

// The firmware debug console of boards that have one.
class DebugDlg : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit DebugDlg(VistrelX *window);
    bool isSupported() const;
    bool isEnabled() const { return m_bEnabled; }

  private:
    VistrelX *m_pWindow;
    bool m_bEnabled = false;
};

class RegisterSearchDlg : public QDialog {
    Q_OBJECT
  public:
    explicit RegisterSearchDlg(VistrelX *window);
    void setCamera(CApBase *camera) { m_pApBase = camera; }

  private:
    CApBase *m_pApBase = nullptr;
};

class PresetsDlg : public QDialog {
    Q_OBJECT
  public:
    PresetsDlg(VistrelX *window, CIniFile *ini);
    void setIniFilePath(const QString &path) { m_sPath = path; }
    QString iniFilePath() const { return m_sPath; }

  private:
    CIniFile *m_pIni;
    QString m_sPath;
};

#include "scriptabledlg.h"
