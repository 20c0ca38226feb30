// The program's build type, version and build date, its logo, the maker's
// legal notice and the credits of the image libraries. Modal; main thread.
#pragma once

#include <QDialog>

class QLabel;

class AboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDlg(QWidget *parent);

    // "Build Type:   <type>\n\nVersion:\t<version>\nBuild Date:\t<mm/dd/yyyy>"
    static QString buildText();
};
