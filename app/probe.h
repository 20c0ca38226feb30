// The background probe, its splash and the choice among several cameras.
#pragma once

#include "marked_thread.h"

#include <QDialog>
#include <QSplashScreen>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

// Runs only the camera object's probe; its finished() reaches the window on
// the main thread. What the probe noted for the user on this thread (why it
// refused, what it left out) is kept for the window, which reads it once the
// thread has finished.
class ProbeThread : public MarkedThread {
    Q_OBJECT
  public:
    ProbeThread(int *result, const char *sensorFile, const char *library);

    const std::string &sensorFile() const { return m_sSensorFile; }
    const std::string &reason() const { return m_sReason; }
    const std::vector<std::string> &problems() const { return m_Problems; }

  Q_SIGNALS:
    // What the probe is busy with for long (a very large image being read).
    void progress(const QString &text);

  protected:
    void run() override;

  private:
    int *m_pResult;
    std::string m_sSensorFile;
    std::string m_sLibrary;
    bool m_bSensorFile;
    bool m_bLibrary;
    std::string m_sReason;
    std::vector<std::string> m_Problems;
};

// A desktop may show the splash without giving it the keyboard, which then
// stays with the window the user was in: while the splash is up, Esc in any
// window of the program's that no dialog holds cancels the probe as Esc on
// the splash itself does.
class ProbeSplash : public QSplashScreen {
    Q_OBJECT
  public:
    ProbeSplash();
    void showProgress(const QString &text);

  Q_SIGNALS:
    void cancelled();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void drawContents(QPainter *painter) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void cancel();
};

class CameraChoice : public QDialog {
    Q_OBJECT
  public:
    explicit CameraChoice(QWidget *parent);
    int choice() const;
    QListWidget *cameras() const { return m_pList; }

  private:
    QListWidget *m_pList;
};
