// The sections of a preset file, each run by activating it or with Load.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <QWidget>

class CApBase;
class CIniFile;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class VistrelX;

// The sections of one preset file, each run by activating it or with Load.
// Main thread only; the list shows the file as it was when last filled.
class PresetsDlg : public QDialog {
    Q_OBJECT
  public:
    PresetsDlg(VistrelX *window, CIniFile *ini);
    // Points the preset file at the path's bytes, refills the list and runs
    // the file's "Python:" section when it has one.
    void setIniFile(const QByteArray &file);
    // The same for a path in Qt's text (a dialog's, a dropped file's).
    void setIniFilePath(const QString &path);
    QByteArray iniFile() const;
    // The path as shown.
    QString iniFilePath() const;
    void FillSectionList();
    // Runs the section with streaming stopped; nothing without a camera.
    void loadSection(const char *name);
    QListWidget *sectionList() const { return m_pList; }

  public Q_SLOTS:
    void onLoad();
    void onItemActivated(QListWidgetItem *item);
    void onReload();
    void onEdit();

  protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    VistrelX *m_pWindow;
    CIniFile *m_pIni;
    QLabel *m_pPath;
    QListWidget *m_pList;
};

// The section names of a preset file in file order; none when it cannot be
// read or has no sections.
QStringList IniSectionNames(const QByteArray &file);
